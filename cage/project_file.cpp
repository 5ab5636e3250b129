#include "cage/cage_builder.h"

// Not built yet.
bool CageBuilder::saveProject(const std::string& path) const { return false; }

bool CageBuilder::loadProject(const std::string& path) { return false; }
