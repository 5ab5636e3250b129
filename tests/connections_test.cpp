/*
 * Checks two outputs of CageBuilder: segments from node centres to section centres, and thin
 * plates around the cut sections. The tests write the builder's slides, sections, node sides and
 * node centres directly, or leave them empty, so no earlier stage has to run. They then call one
 * or both build methods and compare the rows of the filled matrices with that state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"

namespace {

// axisU must be perpendicular to normal, since axisV is their cross product and has unit length
// only then. axisU, axisV and normal form a right-handed frame, on which the winding checks below
// depend.
CutSlide section(const Eigen::Vector3d& center, const Eigen::Vector3d& normal,
                 const Eigen::Vector3d& axisU, double radiusU, double radiusV) {
  CutSlide s;
  s.center = center;
  s.normal = normal.normalized();
  s.axisU = axisU.normalized();
  s.axisV = s.normal.cross(s.axisU);
  s.radiusU = radiusU;
  s.radiusV = radiusV;
  return s;
}

// Two slides between three nodes; the outer nodes carry end caps 2 and 3.
// Node 1 lists both slide sides; node 0 its slide side and its cap.
void setThreeNodeState(CageBuilder& b) {
  b.cutSlides = {section({1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1),
                 section({3, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2, 0.5)};
  // Sections start with the slides in the same order, so section i belongs to slide i; the caps
  // must come after them to get indices 2 and 3.
  b.sections = b.cutSlides;
  b.sections.push_back(section({-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 0.5, 0.5));
  b.sections.push_back(section({5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.5, 0.5));
  // Side s leads to section s / 2: node 1's sides 0 and 3 give sections 0 and 1, node 2's side 7
  // gives cap 3.
  b.nodeSides = {{1, 4}, {0, 3}, {2, 7}};
  b.nodeCenters.resize(3, 3);
  // The comma initialiser fills row by row, while a node is a column: node 1 sits at (2, 0.2, 0).
  b.nodeCenters << 0, 2, 4,  //
      0.1, 0.2, 0.3,         //
      0, 0, 0;
}

TEST(Connections, OneSegmentPerNodeSideInNodeOrder) {
  CageBuilder b;
  setThreeNodeState(b);
  Eigen::MatrixXd starts, ends;
  b.buildConnections(starts, ends);
  ASSERT_EQ(starts.rows(), 6);
  ASSERT_EQ(starts.cols(), 3);
  ASSERT_EQ(ends.rows(), 6);
  const int node[6] = {0, 0, 1, 1, 2, 2};
  const int sectionOf[6] = {0, 2, 0, 1, 1, 3};  // side / 2, end caps included
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(starts.row(i), b.nodeCenters.col(node[i]).transpose());
    EXPECT_EQ(ends.row(i), b.sections[sectionOf[i]].center.transpose());
  }
}

TEST(Connections, SidesLeftOutOfAHullStillGetSegments) {
  // A node whose side list holds more sides than any hull would use: all of
  // them are drawn, repeated sides included.
  CageBuilder b;
  setThreeNodeState(b);
  b.nodeSides[1] = {0, 3, 3, 0};
  Eigen::MatrixXd starts, ends;
  b.buildConnections(starts, ends);
  ASSERT_EQ(starts.rows(), 8);
  // Node 0 takes rows 0 and 1, so node 1's list fills rows 2 to 5: row 4 is the second 3 (section
  // 1), row 5 the second 0 (section 0).
  EXPECT_EQ(ends.row(4), b.sections[1].center.transpose());
  EXPECT_EQ(ends.row(5), b.sections[0].center.transpose());
}

TEST(OrientationMesh, TwoByOneSectionGivesAPlateAroundItsPlane) {
  CageBuilder b;
  const Eigen::Vector3d c(1, 2, 3);
  const CutSlide s = section(c, {1, 1, 0}, {0, 0, 1}, 2.0, 1.0);
  b.cutSlides = {s};
  b.sections = {s};
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  b.buildOrientationMesh(V, F);
  ASSERT_EQ(V.rows(), 8);
  ASSERT_EQ(V.cols(), 3);
  ASSERT_EQ(F.rows(), 4);
  ASSERT_EQ(F.cols(), 3);
  const Eigen::Vector2d signs[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const Eigen::Vector3d front = V.row(j).transpose() - c;
    // The back corners run in reverse, so vertex 7 - j lies behind vertex j: 7 behind 0, 4 behind
    // 3.
    const Eigen::Vector3d back = V.row(7 - j).transpose() - c;
    EXPECT_NEAR(front.dot(s.normal), 0.05, 1e-15);
    EXPECT_NEAR(back.dot(s.normal), -0.05, 1e-15);
    for (const Eigen::Vector3d& p : {front, back}) {
      EXPECT_NEAR(p.dot(s.axisU), 2.0 * signs[j](0), 1e-15);
      EXPECT_NEAR(p.dot(s.axisV), 1.0 * signs[j](1), 1e-15);
    }
  }
  Eigen::MatrixXi expected(4, 3);
  // Through that reversal, 4, 5, 6 visits the signs (1,-1), (-1,-1), (-1,1), which is clockwise
  // seen from the normal's side, so ascending indices still turn the back faces outward.
  expected << 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4;
  EXPECT_EQ(F, expected);
  // Front faces along the normal, back faces against it.
  for (int f = 0; f < 4; ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), e1 = V.row(F(f, 1)).transpose() - a,
                          e2 = V.row(F(f, 2)).transpose() - a;
    const double facing = e1.cross(e2).normalized().dot(s.normal);
    EXPECT_NEAR(facing, f < 2 ? 1.0 : -1.0, 1e-12) << "face " << f;
  }
}

TEST(OrientationMesh, CoversOnlySlidesWithSections) {
  struct Case {
    const char* name;
    int slides, sections;
    // Expected number of plates, the smaller of the two counts.
    int covered;
  };
  const std::vector<Case> cases = {
      {"slides and end caps", 2, 4, 2},
      {"a slide added since the last recompute", 3, 4, 3},  // the cap takes its place
      {"more slides than sections", 5, 4, 4},
      {"no sections", 2, 0, 0},
      {"no slides", 0, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    setThreeNodeState(b);
    // Added slides copy slide 0, centred at x = 1, while section 2 is centred at x = -1, so the
    // mean check below tells whether a plate follows its section or its slide.
    b.cutSlides.resize(c.slides, b.cutSlides[0]);
    b.sections.resize(c.sections);
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    b.buildOrientationMesh(V, F);
    EXPECT_EQ(V.rows(), 8 * c.covered);
    EXPECT_EQ(F.rows(), 4 * c.covered);
    EXPECT_EQ(V.cols(), 3);
    EXPECT_EQ(F.cols(), 3);
    for (int i = 0; i < c.covered; ++i) {
      // Slide i's plate is centred on section i.
      const Eigen::Vector3d mean = V.middleRows(8 * i, 8).colwise().mean().transpose();
      // The corner offsets cancel in the mean. isApprox is relative, which suits these centres
      // because none is the origin.
      EXPECT_TRUE(mean.isApprox(b.sections[i].center, 1e-12)) << "slide " << i;
      EXPECT_EQ(F.row(4 * i), Eigen::RowVector3i(8 * i, 8 * i + 1, 8 * i + 2));
    }
  }
}

TEST(Connections, NothingComputedGivesEmptyMatrices) {
  CageBuilder b;
  // The outputs start with two stale rows, so a call that returned without resizing them would
  // fail here.
  Eigen::MatrixXd starts = Eigen::MatrixXd::Ones(2, 3), ends = starts, V = starts;
  Eigen::MatrixXi F = Eigen::MatrixXi::Ones(2, 3);
  b.buildConnections(starts, ends);
  b.buildOrientationMesh(V, F);
  EXPECT_EQ(starts.rows(), 0);
  EXPECT_EQ(starts.cols(), 3);
  EXPECT_EQ(ends.rows(), 0);
  EXPECT_EQ(ends.cols(), 3);
  EXPECT_EQ(V.rows(), 0);
  EXPECT_EQ(V.cols(), 3);
  EXPECT_EQ(F.rows(), 0);
  EXPECT_EQ(F.cols(), 3);
}

}  // namespace
