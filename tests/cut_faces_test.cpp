#include <limits>
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"
#include "fixtures/slide_fixtures.h"

namespace {

using Sides = std::vector<std::vector<int>>;

// Node labels agree across every uncut edge, every node is connected from
// its lowest face, and nodes are numbered by their lowest face.
void expectConsistentNodes(const CageBuilder& b) {
  const ModelMesh& m = b.model;
  ASSERT_EQ(b.faceLabels.size(), m.faceCount);
  std::vector<int> lowestFace(b.nodeSides.size(), -1);
  for (int f = 0; f < m.faceCount; ++f) {
    const int label = b.faceLabels[f];
    ASSERT_NE(label, -1) << "face " << f;
    if (label < 0) continue;
    ASSERT_LT(label, static_cast<int>(b.nodeSides.size()));
    if (lowestFace[label] < 0) lowestFace[label] = f;
    for (int k = 0; k < 3; ++k) {
      const int g = m.faceAdjacency(f, k);
      if (g >= 0 && b.faceLabels[g] >= 0) {
        EXPECT_EQ(b.faceLabels[g], label);
      }
    }
  }
  for (size_t n = 1; n < lowestFace.size(); ++n) EXPECT_LT(lowestFace[n - 1], lowestFace[n]);
}

struct SegmentCase {
  const char* name;
  TriMesh mesh;
  std::vector<CutSlide> slides;
  Sides expectedSides;
};

TEST(CutFaces, NodesAndTheirSides) {
  // Face 0 of the capsule is at the bottom pole, so node 0 is the part below
  // the cut: side 1 for a normal along +z, side 0 for one along -z.
  const CutSlide torusSlide = makeCutSlide({0, 2, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  std::vector<SegmentCase> cases = {
      {"capsule, normal up", makeCapsule(), {capsuleMiddleSlide(1)}, {{1}, {0}}},
      {"capsule, normal down", makeCapsule(), {capsuleMiddleSlide(-1)}, {{0}, {1}}},
      {"open capsule", makeOpenCapsule(), {capsuleMiddleSlide(1)}, {{1}, {0}}},
      // The plane z = 0 also crosses the sphere, but only the ring reached
      // from the ray's hit is cut; the sphere is a node without sides.
      {"two shells", makeTwoShells(), {capsuleMiddleSlide(1)}, {{1}, {0}, {}}},
      // One cut through the tube: the rest of the torus meets both sides.
      {"torus", makeTorus(), {torusSlide}, {{0, 1}}},
      {"four limbs", makeFourLimbs(4), fourLimbSlides(), {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.model.setMesh(c.mesh.V, c.mesh.F);
    b.cutSlides = c.slides;
    ASSERT_TRUE(b.labelCutFaces());
    b.segmentNodes();
    expectConsistentNodes(b);
    if (!c.expectedSides.empty()) {
      EXPECT_EQ(b.nodeSides, c.expectedSides);
    } else {
      // Four limbs: the body bounded by all four slides and one tip per limb,
      // each on the outer side (normal pointing outwards).
      ASSERT_EQ(b.nodeSides.size(), 5u);
      int tips = 0;
      for (const auto& sides : b.nodeSides) {
        if (sides.size() == 4) {
          EXPECT_EQ(sides, (std::vector<int>{1, 3, 5, 7}));
        } else {
          ASSERT_EQ(sides.size(), 1u);
          EXPECT_EQ(sides[0] % 2, 0);
          ++tips;
        }
      }
      EXPECT_EQ(tips, 4);
    }
  }
}

TEST(CutFaces, CapsuleRingIsTheBandTouchingThePlane) {
  const TriMesh mesh = makeCapsule();
  CageBuilder b;
  b.model.setMesh(mesh.V, mesh.F);
  b.cutSlides = {capsuleMiddleSlide(1)};
  ASSERT_TRUE(b.labelCutFaces());
  int ring = 0;
  for (int f = 0; f < b.model.faceCount; ++f) {
    bool touches = false;
    for (int k = 0; k < 3; ++k) touches |= mesh.V(mesh.F(f, k), 2) == 0.0;
    EXPECT_EQ(b.faceLabels[f], touches ? -2 : -1) << "face " << f;
    ring += touches;
  }
  EXPECT_EQ(ring, 2 * 2 * 32);  // two rows of quads, two triangles each
  b.segmentNodes();
  for (int f = 0; f < b.model.faceCount; ++f) {
    if (b.faceLabels[f] < 0) continue;
    EXPECT_EQ(b.faceLabels[f], b.model.faceBarycenters(2, f) < 0 ? 0 : 1) << "face " << f;
  }
}

TEST(CutFaces, RefusedSlides) {
  const TriMesh capsule = makeCapsule();
  // Tilted plane through the origin: crosses the z = 0 ring.
  const CutSlide tilted = makeCutSlide({0, 0, 0}, Eigen::Vector3d(0.3, 0, 1).normalized(),
                                       {0, 1, 0}, {1, 0, 0});
  const CutSlide outside = makeCutSlide({0, 0, 10}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  // A slide fitted to too few points is not finite: its ray misses.
  CutSlide notFinite = capsuleMiddleSlide(1);
  notFinite.center.x() = std::numeric_limits<double>::quiet_NaN();
  CutSlide noAxis = capsuleMiddleSlide(1);
  noAxis.axisU.setZero();
  // Centres too far out for the ray library, which asserts on such rays.
  CutSlide farOut = capsuleMiddleSlide(1);
  farOut.center.x() = -3e18;
  CutSlide beyondFloat = capsuleMiddleSlide(1);
  beyondFloat.center.z() = 1e300;
  struct RefuseCase {
    const char* name;
    std::vector<CutSlide> slides;
    bool allUnlabelled;  // a miss comes before any label is written
  };
  const std::vector<RefuseCase> cases = {
      {"shared face, level first", {capsuleMiddleSlide(1), tilted}, false},
      {"shared face, tilted first", {tilted, capsuleMiddleSlide(1)}, false},
      {"ray misses", {outside}, true},
      {"later ray misses", {capsuleMiddleSlide(1), outside}, true},
      {"centre not a number", {notFinite}, true},
      {"zero probe direction", {noAxis}, true},
      {"centre beyond the ray range", {farOut}, true},
      {"centre beyond float", {beyondFloat}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.model.setMesh(capsule.V, capsule.F);
    b.cutSlides = c.slides;
    EXPECT_FALSE(b.labelCutFaces());
    ASSERT_EQ(b.faceLabels.size(), b.model.faceCount);
    const bool allUnlabelled = (b.faceLabels.array() == -1).all();
    EXPECT_EQ(allUnlabelled, c.allUnlabelled);
  }

  CageBuilder empty;  // no model: every ray misses
  empty.cutSlides = {capsuleMiddleSlide(1)};
  EXPECT_FALSE(empty.labelCutFaces());
}

TEST(CutFaces, NoSlides) {
  const TriMesh mesh = makeCapsule();
  CageBuilder b;
  b.model.setMesh(mesh.V, mesh.F);
  b.nodeSides = {{0}, {1}};  // left over from an earlier recompute
  ASSERT_TRUE(b.labelCutFaces());
  b.segmentNodes();
  EXPECT_TRUE(b.nodeSides.empty());
  ASSERT_EQ(b.faceLabels.size(), b.model.faceCount);
  EXPECT_TRUE((b.faceLabels.array() == -1).all());
}

// The side of a node face beside the cut, whose barycentre lies on, just
// above or just below the slide's plane; on the plane counts as odd.
TEST(CutFaces, BarycentreOnThePlaneGivesTheOddSide) {
  const TriMesh mesh = makeIcosphere(1.0, 1);
  CageBuilder b;
  b.model.setMesh(mesh.V, mesh.F);
  const int cut = 0;
  const int a = b.model.faceAdjacency(cut, 0);
  const int other1 = b.model.faceAdjacency(cut, 1), other2 = b.model.faceAdjacency(cut, 2);
  const Eigen::Vector3d ba = b.model.faceBarycenters.col(a);
  const Eigen::Vector3d mid =
      0.5 * (b.model.faceBarycenters.col(other1) + b.model.faceBarycenters.col(other2));
  const Eigen::Vector3d normal = (ba - mid).normalized();
  // The other two faces beside the cut lie clearly on the negative side.
  ASSERT_LT((b.model.faceBarycenters.col(other1) - ba).dot(normal), -1e-3);
  ASSERT_LT((b.model.faceBarycenters.col(other2) - ba).dot(normal), -1e-3);

  struct PlaneCase {
    const char* name;
    Eigen::Vector3d center;
    std::vector<int> sides;
  };
  const std::vector<PlaneCase> cases = {
      {"on the plane", ba, {1}},
      {"plane just below", ba - 1e-9 * normal, {0, 1}},
      {"plane just above", ba + 1e-9 * normal, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b.cutSlides = {makeCutSlide(c.center, normal, normal.unitOrthogonal(),
                                normal.cross(normal.unitOrthogonal()))};
    b.faceLabels.setConstant(b.model.faceCount, -1);
    b.faceLabels[cut] = -2;
    b.segmentNodes();
    EXPECT_EQ(b.nodeSides, Sides{c.sides});
  }
}

}  // namespace
