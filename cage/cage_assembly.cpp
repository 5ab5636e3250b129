#include "cage/cage_builder.h"

// Not built yet: an empty cage.
void CageBuilder::buildCage() {
  computeSections();
  cage.vertices.resize(3, 0);
  cage.faces.resize(0, 3);
  cage.vertexCount = 0;
  cage.faceCount = 0;
  nodeCenters.resize(3, 0);
  cageFaceNode.clear();
}

void CageBuilder::orderSidesFarthestFirst(std::vector<int>& sides) const {}
