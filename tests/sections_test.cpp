#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "cage/cage_builder.h"
#include "cage/sections_detail.h"
#include "fixtures/fixtures.h"
#include "fixtures/slide_fixtures.h"

namespace {

using Sides = std::vector<std::vector<int>>;

// Runs the stages up to the sections on a fresh builder.
void runToSections(CageBuilder& b) {
  ASSERT_TRUE(b.labelCutFaces());
  b.segmentNodes();
  b.solveSlideOrientations();
  b.computeSections();
}

bool sameBits(const Eigen::Vector3d& a, const Eigen::Vector3d& c) {
  return std::memcmp(a.data(), c.data(), 3 * sizeof(double)) == 0;
}

bool sameBits(const CutSlide& a, const CutSlide& c) {
  return sameBits(a.center, c.center) && sameBits(a.normal, c.normal) &&
         sameBits(a.axisU, c.axisU) && sameBits(a.axisV, c.axisV) &&
         std::memcmp(&a.radiusU, &c.radiusU, sizeof(double)) == 0 &&
         std::memcmp(&a.radiusV, &c.radiusV, sizeof(double)) == 0;
}

void expectRightHandedUnitFrame(const CutSlide& s) {
  EXPECT_NEAR(s.axisU.norm(), 1.0, 1e-12);
  EXPECT_NEAR(s.axisV.norm(), 1.0, 1e-12);
  EXPECT_NEAR(s.axisU.dot(s.normal), 0.0, 1e-12);
  EXPECT_LT((s.axisU.cross(s.axisV) - s.normal).norm(), 1e-12);
}

struct CapsuleCase {
  const char* name;
  double normalZ;
  Sides sides;
};

// One cut across the middle of the capsule: the slide section, then the caps
// of node 0 (below the cut, face 0 is the bottom pole) and node 1, each cap
// taking the parity opposite to its node's side.
TEST(Sections, CapsuleCutOnce) {
  const TriMesh mesh = makeCapsule();
  const std::vector<CapsuleCase> cases = {
      {"node 0 on the normal's side", -1.0, {{0, 3}, {1, 4}}},
      {"node 0 on the other side", 1.0, {{1, 2}, {0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.model.setMesh(mesh.V, mesh.F);
    b.cutSlides = {capsuleMiddleSlide(c.normalZ)};
    b.sections.resize(7);  // left over from an earlier recompute
    runToSections(b);
    EXPECT_EQ(b.nodeSides, c.sides);
    ASSERT_EQ(b.sections.size(), 3u);
    // The slide's own frame is x, y: right-handed only for the normal +z. The
    // section keeps axisU and makes axisV = normal x axisU.
    const CutSlide& section = b.sections[0];
    EXPECT_EQ(section.normal, b.cutSlides[0].normal);
    EXPECT_EQ(section.axisU, Eigen::Vector3d(1, 0, 0));
    EXPECT_EQ(section.axisV, Eigen::Vector3d(0, c.normalZ, 0));
    for (const CutSlide& s : b.sections) {
      expectRightHandedUnitFrame(s);
      EXPECT_EQ(s.normal, section.normal);
      EXPECT_EQ(s.axisU, section.axisU);
      EXPECT_EQ(s.axisV, section.axisV);
    }
    // Each cap sits on its node's side of the slide plane.
    for (int q = 0; q < 2; ++q) {
      const CutSlide& cap = b.sections[static_cast<size_t>(b.nodeSides[q][1] / 2)];
      const double offset = (cap.center - b.cutSlides[0].center).dot(section.normal);
      EXPECT_EQ(offset > 0, b.nodeSides[q][0] % 2 == 0) << "node " << q;
    }

    // Every call leaves k + m sections: again after a new segmentation, and
    // k once the caps' codes are in place (no node is one-sided any more).
    ASSERT_TRUE(b.labelCutFaces());
    b.segmentNodes();
    b.computeSections();
    EXPECT_EQ(b.sections.size(), 3u);
    EXPECT_EQ(b.nodeSides, c.sides);
    b.computeSections();
    EXPECT_EQ(b.sections.size(), 1u);
    EXPECT_EQ(b.nodeSides, c.sides);
  }
}

TEST(Sections, OrientationTurnsTheFrame) {
  const TriMesh mesh = makeCapsule();
  for (bool rightHanded : {true, false}) {
    for (double t : {0.0, 0.3, -0.7853981633974483, 0.7853981633974483}) {
      SCOPED_TRACE(::testing::Message() << "right-handed " << rightHanded << ", t " << t);
      CageBuilder b;
      b.model.setMesh(mesh.V, mesh.F);
      b.cutSlides = {capsuleMiddleSlide(rightHanded ? 1.0 : -1.0)};
      ASSERT_TRUE(b.labelCutFaces());
      b.segmentNodes();
      b.slideOrientations.resize(1);
      b.slideOrientations[0] = {std::cos(t), std::sin(t)};
      b.computeSections();
      const CutSlide& slide = b.cutSlides[0];
      const CutSlide& section = b.sections[0];
      const Eigen::Vector3d u = std::cos(t) * slide.axisU + std::sin(t) * slide.axisV;
      EXPECT_EQ(section.axisU, u);
      EXPECT_EQ(section.axisV, slide.normal.cross(u));
      expectRightHandedUnitFrame(section);
      if (t == 0.0) {
        EXPECT_EQ(section.axisV, rightHanded ? slide.axisV : Eigen::Vector3d(-slide.axisV));
      }
    }
  }
}

TEST(Sections, NoSlides) {
  CageBuilder b;
  const TriMesh mesh = makeCapsule();
  b.model.setMesh(mesh.V, mesh.F);
  b.sections.resize(4);
  b.nodeSides = {{0}, {1}};
  b.faceLabels.setConstant(b.model.faceCount, -1);
  b.computeSections();
  EXPECT_TRUE(b.sections.empty());
  EXPECT_EQ(b.nodeSides, (Sides{{0}, {1}}));
}

struct GatherCase {
  const char* name;
  TriMesh mesh;
  std::vector<CutSlide> slides;
  size_t sections;
};

// Per slide exactly its cut faces, per one-sided node exactly its faces, each
// list ascending; nodes with no side or with two get no list and no cap.
TEST(Sections, GatheredFaceListsAndCaps) {
  std::vector<GatherCase> cases = {
      {"two shells: sphere without sides", makeTwoShells(), {capsuleMiddleSlide(1)}, 3},
      {"torus: one node with both sides",
       makeTorus(),
       {makeCutSlide({0, 2, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
       1},
      {"four limbs", makeFourLimbs(4), fourLimbSlides(), 8},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.model.setMesh(c.mesh.V, c.mesh.F);
    b.cutSlides = c.slides;
    ASSERT_TRUE(b.labelCutFaces());
    b.segmentNodes();
    const int k = static_cast<int>(b.cutSlides.size());
    const Sides before = b.nodeSides;

    std::vector<std::vector<int>> slideFaces, nodeFaces;
    sections_detail::gatherSectionFacesLoop(b.faceLabels, b.model.faceCount, k, b.nodeSides,
                                            slideFaces, nodeFaces);
    std::vector<std::vector<int>> expectedSlide(static_cast<size_t>(k)),
        expectedNode(before.size());
    for (int f = 0; f < b.model.faceCount; ++f) {
      const int label = b.faceLabels[f];
      if (label < 0) expectedSlide[static_cast<size_t>(-label - 2)].push_back(f);
      else if (before[static_cast<size_t>(label)].size() == 1)
        expectedNode[static_cast<size_t>(label)].push_back(f);
    }
    EXPECT_EQ(slideFaces, expectedSlide);
    EXPECT_EQ(nodeFaces, expectedNode);

    b.solveSlideOrientations();
    b.computeSections();
    ASSERT_EQ(b.sections.size(), c.sections);
    // Caps numbered in ascending node order; other nodes' lists unchanged.
    int nextCap = k;
    for (size_t q = 0; q < before.size(); ++q) {
      if (before[q].size() != 1) {
        EXPECT_EQ(b.nodeSides[q], before[q]) << "node " << q;
        continue;
      }
      const int d = before[q][0];
      EXPECT_EQ(b.nodeSides[q], (std::vector<int>{d, 2 * nextCap + 1 - d % 2})) << "node " << q;
      const CutSlide& cap = b.sections[static_cast<size_t>(nextCap)];
      const CutSlide& slideSection = b.sections[static_cast<size_t>(d / 2)];
      EXPECT_EQ(cap.normal, slideSection.normal);
      EXPECT_EQ(cap.axisU, slideSection.axisU);
      EXPECT_EQ(cap.axisV, slideSection.axisV);
      ++nextCap;
    }
    EXPECT_EQ(static_cast<size_t>(nextCap), c.sections);
    for (const CutSlide& s : b.sections) expectRightHandedUnitFrame(s);
  }
}

// Face lists, cap numbering, side codes and fitted sections do not depend on
// the thread count.
TEST(Sections, SameBitsAtOneAndEightThreads) {
  const TriMesh mesh = makeFourLimbs(5);
  const int savedThreads = omp_get_max_threads();
  std::vector<CageBuilder> runs(2);
  const int threadCounts[2] = {1, 8};
  for (int r = 0; r < 2; ++r) {
    omp_set_num_threads(threadCounts[r]);
    runs[r].model.setMesh(mesh.V, mesh.F);
    runs[r].cutSlides = fourLimbSlides();
    runToSections(runs[r]);
  }
  omp_set_num_threads(savedThreads);
  EXPECT_EQ(runs[0].nodeSides, runs[1].nodeSides);
  ASSERT_EQ(runs[0].sections.size(), 8u);
  ASSERT_EQ(runs[0].sections.size(), runs[1].sections.size());
  for (size_t s = 0; s < runs[0].sections.size(); ++s)
    EXPECT_TRUE(sameBits(runs[0].sections[s], runs[1].sections[s])) << "section " << s;
}

// The whole pipeline on slides fitted across the four limbs; later stages are
// only run, not checked here.
TEST(Sections, FourLimbsPipeline) {
  const TriMesh mesh = makeFourLimbs(4);
  CageBuilder b;
  b.verbose = 0;
  b.rmSelfInt = false;
  b.model.setMesh(mesh.V, mesh.F);
  for (const CutSlide& hand : fourLimbSlides()) {
    CutSlide slide;
    ASSERT_TRUE(fitSlideAcross(b.model, hand.center, hand.normal, hand.axisU, slide));
    ASSERT_NEAR(std::abs(slide.normal.dot(hand.normal)), 1.0, 1e-6);
    b.cutSlides.push_back(slide);
  }
  ASSERT_TRUE(b.recompute());
  const int k = 4;
  ASSERT_EQ(b.faceLabels.size(), b.model.faceCount);
  EXPECT_TRUE((b.faceLabels.array() != -1).all());

  ASSERT_EQ(b.slideOrientations.size(), k);
  for (int s = 0; s < k; ++s) {
    const std::complex<double> z = b.slideOrientations[s];
    EXPECT_NEAR(std::abs(z), 1.0, 1e-12);
    EXPECT_GT(std::arg(z), -0.7853981633974483);
    EXPECT_LE(std::arg(z), 0.7853981633974484);
  }

  // The body meets every slide once; each tip has its slide's side and a cap.
  ASSERT_EQ(b.nodeSides.size(), 5u);
  ASSERT_EQ(b.sections.size(), 8u);
  std::set<int> slidesOfBody, caps;
  for (const auto& sides : b.nodeSides) {
    if (sides.size() == 4) {
      for (int code : sides) slidesOfBody.insert(code / 2);
      continue;
    }
    ASSERT_EQ(sides.size(), 2u);
    const int d = sides[0], cap = sides[1];
    ASSERT_LT(d, 2 * k);
    ASSERT_GE(cap, 2 * k);
    EXPECT_NE(d % 2, cap % 2);
    caps.insert(cap / 2);
    const CutSlide& slideSection = b.sections[static_cast<size_t>(d / 2)];
    const CutSlide& capSection = b.sections[static_cast<size_t>(cap / 2)];
    const double offset = (capSection.center - b.cutSlides[static_cast<size_t>(d / 2)].center)
                              .dot(slideSection.normal);
    EXPECT_EQ(offset > 0, d % 2 == 0);
  }
  EXPECT_EQ(slidesOfBody, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(caps, (std::set<int>{4, 5, 6, 7}));
  for (size_t s = 0; s < b.sections.size(); ++s) {
    SCOPED_TRACE(s);
    const CutSlide& section = b.sections[s];
    expectRightHandedUnitFrame(section);
    EXPECT_TRUE(std::isfinite(section.radiusU) && std::isfinite(section.radiusV));
    EXPECT_TRUE(section.center.allFinite());
  }
  // A limb is about one unit across where it is cut.
  for (int s = 0; s < k; ++s) {
    EXPECT_GT(std::abs(b.sections[s].radiusU), 0.1);
    EXPECT_LT(std::abs(b.sections[s].radiusU), 1.0);
  }
}

}  // namespace
