/*
 * Turns the argument list into the global file names and verbosity flags, and prints the help
 * text. Parsing stops at the first malformed pair, and pairs before it have already been stored by
 * then. A false result makes runMain call printUsage, which ends the process.
 */
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/app.h"

bool parseCommandLine(int argc, char** argv) {
  // Steps over option and value together: with argc 5 the options are at 1 and 3.
  for (int i = 1; i < argc; i += 2) {
    std::string option = argv[i];
    // Makes options case-insensitive, so "-cage" matches "-CAGE". Without the unsigned char cast a
    // negative char would be undefined behaviour in toupper.
    for (char& c : option) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string* target = nullptr;
    if (option == "-I")
      target = &inputFileName;
    else if (option == "-O")
      target = &projectFileName;
    else if (option == "-CAGE")
      target = &cageFileName;
    else if (option == "-CUT")
      target = &cutSlidesFileName;
    else if (option == "-ORIENT")
      target = &orientationsFileName;
    else if (option == "-CONF")
      target = &configFileName;
    else if (option != "-DBG")
      return false;

    // Every option takes a value; one that ends the line is as malformed as
    // an unknown option.
    if (i + 1 >= argc) return false;
    const char* value = argv[i + 1];
    if (target) {
      *target = value;
    } else {
      // Only -DBG gets here. atoi gives 0 for text that is not a number, which turns the messages
      // off.
      const bool on = std::atoi(value) != 0;
      cageBuilder.model.verbose = on ? 1 : 0;
      cageBuilder.cage.verbose = on;
      cageBuilder.verbose = on ? 1 : 0;
    }
  }
  return true;
}

void printUsage() {
  const std::string rule(79, '-');
  std::cout << rule << "\n"
            << "          Interactive Quillform          \n"
            << rule << "\n"
            << "Tessavo.exe [Options]\n"
            << "[Options]\n"
            << "    -I x       Input file name (off, obj, ply). Default is blank (to be selected).\n"
            << "    -O x       Output file name (txt). Default is blank (to be selected).\n"
            << "    -CAGE x    Export cage to file x (off, obj, ply). No interface.\n"
            << "    -CUT x     Export cut slides to file x (off, obj, ply). No interface.\n"
            << "    -ORIENT x  Export orientations to file x (off, obj, ply). No interface.\n"
            << "    -CONF x    Configuration file name. Default is blank.\n"
            << "    -DBG x     Debug info x=(0-no print, 1-brief, 2-log). Default is 1.\n";
  std::cout.flush();
  // Must not return, as the declaration is [[noreturn]].
  std::exit(0);
}
