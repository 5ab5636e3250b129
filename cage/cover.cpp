#include "cage/cage_builder.h"

// Not built yet.
int CageBuilder::coverCage() {
  if (cage.faceCount == 0) return 0;
  return 0;
}

void CageBuilder::assignVerticesToNodes() {}

void CageBuilder::updateCageFaceFrames() {}

double CageBuilder::coverScore(int v, int f) const { return -1e100; }
