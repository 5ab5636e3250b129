#include "cage/cage_builder.h"

// Not built yet: no slide cuts any face.
bool CageBuilder::labelCutFaces() {
  faceLabels.setConstant(model.faceCount, -1);
  return true;
}

void CageBuilder::segmentNodes() { nodeSides.clear(); }

void CageBuilder::collectNodeSides(int startFace, std::vector<int>& sides) { sides.clear(); }
