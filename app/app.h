#pragma once
#include <string>

#include "cage/cage_builder.h"

// The program's globals, constructed before main in this order.
extern std::string inputFileName;
extern std::string projectFileName;
extern std::string cageFileName;
extern std::string cutSlidesFileName;
extern std::string orientationsFileName;
extern std::string configFileName;
extern CageBuilder cageBuilder;

int runMain(int argc, char** argv);
bool parseCommandLine(int argc, char** argv);
[[noreturn]] void printUsage();
void readConfigFile();
void runBatch();
// The cut-slide and orientation exports of the batch run and the panel.
void saveCutSlides(const std::string& fileName);
void saveOrientations(const std::string& fileName);
void runInteractive();
