#include "app/app.h"

#include <iostream>

int runMain(int argc, char** argv) {
  if (!parseCommandLine(argc, argv)) printUsage();
  if (!configFileName.empty()) readConfigFile();
  // An orientation export alone does not make a batch run.
  if (!cutSlidesFileName.empty() || !cageFileName.empty())
    runBatch();
  else
    runInteractive();
  std::cout.flush();
  return 0;
}
