#include "app/app.h"

// Defined in one translation unit so that they are constructed in this order
// (and destroyed in the reverse one): the file names, then the builder.
std::string inputFileName;
std::string projectFileName;
std::string cageFileName;
std::string cutSlidesFileName;
std::string orientationsFileName;
std::string configFileName;
CageBuilder cageBuilder;
