#include <array>
#include <utility>
#include <vector>

#include "cage/cage_assembly_detail.h"
#include "cage/cage_builder.h"
#include "cage/node_hull.h"
#include "cage/section_corners.h"

namespace {

// A node's centre must lie farther than this in front of a section's plane,
// on the node's side, for the section to enter its hull; fraction of bboxDiagonal.
constexpr double kKeptSideFactor = 0.001;
// Start of the running minimum of the farthest-first order; above any squared
// distance between unit vectors.
constexpr double kNoDistance = 1e100;

// Corner c of section s, at the given fraction of its semi-axes.
Eigen::Vector3d sectionCorner(const CutSlide& s, int c, double scale) {
  const int sx = sectionCornerSigns[c][0], sy = sectionCornerSigns[c][1];
  return s.center + scale * (sx * s.radiusU * s.axisU + sy * s.radiusV * s.axisV);
}

void writeSectionCorners(const std::vector<CutSlide>& sections, double scale,
                         Eigen::MatrixXd& vertices) {
  const int vertexCount = 4 * static_cast<int>(sections.size());
  vertices.resize(3, vertexCount);
  for (int v = 0; v < vertexCount; ++v) vertices.col(v) = sectionCorner(sections[v / 4], v % 4, scale);
}

}  // namespace

namespace cage_assembly_detail {

void assembleCage(CageBuilder& builder) {
  const std::vector<CutSlide>& sections = builder.sections;
  const int sectionCount = static_cast<int>(sections.size());
  const int nodeCount = static_cast<int>(builder.nodeSides.size());
  const int slideCount = static_cast<int>(builder.cutSlides.size());
  CageMesh& cage = builder.cage;

  // The hulls are built on half-size rectangles; only their connectivity
  // reaches the cage, whose corners end at the full semi-axes.
  cage.vertexCount = 4 * sectionCount;
  writeSectionCorners(sections, 0.5, cage.vertices);

  builder.nodeCenters.setZero(3, nodeCount);
  for (int n = 0; n < nodeCount; ++n) {
    double weightSum = 0.0;
    for (const int side : builder.nodeSides[n]) {
      const CutSlide& s = sections[side / 2];
      const double weight = s.radiusU * s.radiusV;
      builder.nodeCenters.col(n) += weight * s.center;
      weightSum += weight;
    }
    // A node without sides gets 0/0: no hull and no connection reads it.
    builder.nodeCenters.col(n) *= 1.0 / weightSum;
  }

  const double keptSideThreshold = kKeptSideFactor * builder.model.bboxDiagonal;
  builder.cageFaceNode.clear();
  std::vector<std::array<int, 3>> triangles;

  for (int n = 0; n < nodeCount; ++n) {
    const Eigen::Vector3d center = builder.nodeCenters.col(n);
    std::vector<int> keptSides;
    for (const int side : builder.nodeSides[n]) {
      const CutSlide& s = sections[side / 2];
      const Eigen::Vector3d towardsNode = side % 2 == 0 ? s.normal : Eigen::Vector3d(-s.normal);
      if ((center - s.center).dot(towardsNode) > keptSideThreshold) keptSides.push_back(side);
    }
    const int quadCount = static_cast<int>(keptSides.size());
    if (quadCount < 2) continue;
    builder.orderSidesFarthestFirst(keptSides);

    NodeHull hull;
    hull.init(4 * quadCount, 8 * quadCount - 4);
    hull.flipEnabled = builder.flipEdge;
    std::vector<int> cornerMap(4 * quadCount);
    for (int i = 0; i < quadCount; ++i) {
      const int side = keptSides[i];
      for (int c = 0; c < 4; ++c) {
        const int g = 4 * (side / 2) + sectionCornerOrder[side % 2][c];
        cornerMap[4 * i + c] = g;
        hull.vertices.col(4 * i + c) = cage.vertices.col(g);
        hull.vertexCount += 1;
      }
    }
    hull.startHull({0, 1, 2, 3}, keptSides[0] / 2 < slideCount);
    for (int i = 1; i < quadCount; ++i)
      hull.insertQuad({4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, keptSides[i] / 2 < slideCount);

    // The own faces of the cut-slide quads are dropped: the neighbour's hull
    // has the same corners there with the opposite winding.
    const int hullFaceCount = 8 * quadCount - 4;
    for (int f = 0; f < hullFaceCount; ++f) {
      if (!hull.isCageFace(f)) continue;
      triangles.push_back(
          {cornerMap[hull.faces(f, 0)], cornerMap[hull.faces(f, 1)], cornerMap[hull.faces(f, 2)]});
      builder.cageFaceNode.push_back(n);
    }
  }

  cage.faceCount = static_cast<int>(triangles.size());
  cage.faces.resize(cage.faceCount, 3);
  for (int f = 0; f < cage.faceCount; ++f)
    cage.faces.row(f) << triangles[f][0], triangles[f][1], triangles[f][2];

  writeSectionCorners(sections, 1.0, cage.vertices);
}

}  // namespace cage_assembly_detail

void CageBuilder::buildCage() {
  computeSections();
  cage_assembly_detail::assembleCage(*this);
}

void CageBuilder::orderSidesFarthestFirst(std::vector<int>& sides) const {
  const int count = static_cast<int>(sides.size());
  if (count <= 1) return;
  const auto signedNormal = [this](int side) -> Eigen::Vector3d {
    const Eigen::Vector3d& n = sections[side / 2].normal;
    return side % 2 == 1 ? n : Eigen::Vector3d(-n);
  };
  for (int i = 1; i < count; ++i) {
    int farthest = i;
    double farthestDistance = -1.0;
    for (int j = i; j < count; ++j) {
      const Eigen::Vector3d pj = signedNormal(sides[j]);
      double nearest = kNoDistance;
      for (int l = 0; l < i; ++l) {
        const double d = (signedNormal(sides[l]) - pj).squaredNorm();
        if (d < nearest) nearest = d;
      }
      if (nearest > farthestDistance) {
        farthestDistance = nearest;
        farthest = j;
      }
    }
    std::swap(sides[i], sides[farthest]);
  }
}
