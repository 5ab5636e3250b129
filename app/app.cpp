#include "app/app.h"

#include <cstdlib>
#include <iostream>

std::string inputFileName;
std::string projectFileName;
std::string cageFileName;
std::string cutSlidesFileName;
std::string orientationsFileName;
std::string configFileName;
CageBuilder cageBuilder;

// Not built yet.
int runMain(int argc, char** argv) {
  if (!parseCommandLine(argc, argv)) printUsage();
  if (!configFileName.empty()) readConfigFile();
  if (!cutSlidesFileName.empty() || !cageFileName.empty())
    runBatch();
  else
    runInteractive();
  return 0;
}

bool parseCommandLine(int argc, char** argv) { return true; }
void printUsage() { std::exit(0); }
void readConfigFile() {}
void runBatch() {}
void runInteractive() {
  std::cout << "The interactive editor is not available in this build.\n";
}
