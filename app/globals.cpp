#include "app/app.h"
#include "app/editor.h"

// Defined in one translation unit so that they are constructed in this order
// (and destroyed in the reverse one): the file names, the builder, then the
// editor's stroke and slide view, which refer to the builder.
std::string inputFileName;
std::string projectFileName;
std::string cageFileName;
std::string cutSlidesFileName;
std::string orientationsFileName;
std::string configFileName;
CageBuilder cageBuilder;
SlideStroke slideStroke;
SlideView slideView;

bool showModel = true;
bool showCutSlides = true;
int cageDisplay = CageEdges;
bool showConnections = false;
bool showOrientations = false;
char editMode = 0;
