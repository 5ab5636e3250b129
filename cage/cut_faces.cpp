#include <set>
#include <vector>

#include "cage/cage_builder.h"

bool CageBuilder::labelCutFaces() {
  faceLabels.setConstant(model.faceCount, -1);
  const int slideCount = static_cast<int>(cutSlides.size());

  // Every ray and every walk comes before any label, so a miss leaves all
  // labels at -1.
  std::vector<Eigen::VectorXi> bands(static_cast<size_t>(slideCount));
  for (int s = 0; s < slideCount; ++s) {
    const CutSlide& slide = cutSlides[static_cast<size_t>(s)];
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    if (!model.pickModelVertex(slide.center, slide.axisU, face, vertex, point)) return false;
    model.collectPlaneBandFaces(slide.center, slide.normal, face,
                                bands[static_cast<size_t>(s)]);
  }

  // A band holds each face once, so a face found labelled belongs to an
  // earlier slide's band.
  for (int s = 0; s < slideCount; ++s) {
    const Eigen::VectorXi& band = bands[static_cast<size_t>(s)];
    for (Eigen::Index i = 0; i < band.size(); ++i) {
      const int f = band[i];
      if (faceLabels[f] != -1) return false;
      faceLabels[f] = -(s + 2);
    }
  }
  return true;
}

void CageBuilder::segmentNodes() {
  nodeSides.clear();
  if (cutSlides.empty()) return;
  // Nodes are numbered in the order of their lowest face.
  int next = 0;
  std::vector<int> sides;
  for (int f = 0; f < model.faceCount; ++f) {
    if (faceLabels[f] != -1) continue;
    faceLabels[f] = next;
    collectNodeSides(f, sides);
    nodeSides.push_back(sides);
    ++next;
  }
}

void CageBuilder::collectNodeSides(int startFace, std::vector<int>& sides) {
  const int node = faceLabels[startFace];
  std::set<int> codes;
  // FIFO queue whose consumed part stays in place; a face is labelled when it
  // is queued, so it is queued once.
  std::vector<int> queue{startFace};
  for (size_t head = 0; head < queue.size(); ++head) {
    const int c = queue[head];
    for (int k = 0; k < 3; ++k) {
      const int g = model.faceAdjacency(c, k);
      if (g == -1) continue;  // open edge
      const int label = faceLabels[g];
      if (label == -1) {
        faceLabels[g] = node;
        queue.push_back(g);
      } else if (label <= -2) {
        // The side comes from the node's own face beside the cut: the cut
        // face itself may straddle the plane. On the plane counts as odd.
        const int s = -label - 2;
        const CutSlide& slide = cutSlides[static_cast<size_t>(s)];
        const double x =
            (model.faceBarycenters(0, c) - slide.center.x()) * slide.normal.x() +
            (model.faceBarycenters(1, c) - slide.center.y()) * slide.normal.y() +
            (model.faceBarycenters(2, c) - slide.center.z()) * slide.normal.z();
        codes.insert(x > 0 ? 2 * s : 2 * s + 1);
      }
    }
  }
  sides.assign(codes.begin(), codes.end());
}
