/*
 * Tests the splitting of triangle soups along their crossings (remeshSelfIntersections) and the
 * judge that says whether crossings are left (soupHasCrossings). Small soups with known geometry
 * go through the splitter, and the result is checked with the judge, with area, volume and
 * orientation sums, and by its vertex numbering. The judge decides on both input and output there,
 * so the last test pins its answers down on hand-made contacts; when that one fails, the other
 * results mean little.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures/boxes.h"
#include "fixtures/fixtures.h"
#include "remesh/self_intersect.h"

namespace {

// Areas add up without sign, so overlapping or reversed faces do not cancel; only this sum would
// notice a lost pair of opposite faces.
double totalArea(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  double area = 0.0;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
    area += 0.5 * (b - a).cross(c - a).norm();
  }
  return area;
}

// Sum of area-weighted normals: for an open soup, a piece lost or flipped in
// the splitting changes it.
Eigen::Vector3d areaVector(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  // The factor one half is left out, so this is twice the area vector. That does not matter while
  // it is only compared with itself.
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
    sum += (b - a).cross(c - a);
  }
  return sum;
}

// Faces name points by their position in the list. Two faces share a corner only when they use the
// same index, not when two points have equal coordinates, and the judge's answers depend on that
// difference.
TriMesh triangles(std::initializer_list<Eigen::Vector3d> points,
                  std::initializer_list<Eigen::Vector3i> faces) {
  TriMesh m;
  m.V.resize(static_cast<Eigen::Index>(points.size()), 3);
  int i = 0;
  for (const auto& p : points) m.V.row(i++) = p.transpose();
  m.F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  i = 0;
  for (const auto& f : faces) m.F.row(i++) = f.transpose();
  return m;
}

struct SoupCase {
  const char* name;
  TriMesh soup;
  bool crossesBefore;  // the input itself has crossings (judged by its indices)
  int faces;           // faces after the splitting; -1: more than before
};

// The joined solids keep separate corners, so even boxes that merely touch count as crossing
// before the splitting. A box has 12 faces: an expected 24 means that both come out uncut and only
// their equal corners are merged. The three sphere copies keep three times the faces, so
// coinciding faces are not reduced to one.
std::vector<SoupCase> soupCases() {
  const Eigen::Vector3d zero = Eigen::Vector3d::Zero(), one = Eigen::Vector3d::Ones();
  const TriMesh cube = makeBox(zero, one);
  TriMesh tiltedSphere = makeIcosphere(1.0, 2);
  tiltedSphere.V *= Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized())
                        .toRotationMatrix();
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  return {
      {"capsule alone", capsule, false, static_cast<int>(capsule.F.rows())},
      {"overlapping cubes", concatenate(cube, makeBox(0.5 * one, 1.5 * one)), true, -1},
      {"cubes with coplanar overlaps",
       concatenate(cube, makeBox({0.5, 0.5, 0}, {1.5, 1.5, 1})), true, -1},
      {"cubes sharing a whole side", concatenate(cube, makeBox({1, 0, 0}, {2, 1, 1})), true,
       24},
      {"box half on another's side",
       concatenate(cube, makeBox({1, 0.25, 0.25}, {2, 0.75, 1.5})), true, -1},
      {"T-junctions on an edge", concatenate(cube, makeBox({1, 0, 0}, {2, 1, 0.5})), true, -1},
      {"overlapping icospheres",
       concatenate(tiltedSphere, translated(makeIcosphere(1.0, 2), {0.9, 0.3, 0.1})), true, -1},
      {"coplanar pair folded over a shared edge",
       triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1.5, 0}}, {{0, 1, 2}, {1, 0, 3}}), true,
       -1},
      {"copies of one sphere, one of them reversed",
       concatenate(tiltedSphere, concatenate(tiltedSphere, reversed(tiltedSphere))), true,
       3 * static_cast<int>(tiltedSphere.F.rows())},
      {"boxes meeting along an edge only", concatenate(cube, makeBox({1, 1, 0}, {2, 2, 1})), true,
       24},
      {"boxes meeting at a corner only", concatenate(cube, makeBox(one, 2 * one)), true, 24},
      {"stack of boxes on shifted, partly shared planes",
       concatenate(concatenate(cube, makeBox({0.25, 0, 1}, {1.25, 1, 2})),
                   makeBox({0, 0.5, 1.75}, {1, 1.5, 2.5})),
       true, -1},
      {"crossing pair sharing one corner",
       triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, -1}, {1, 1, 1}},
                 {{0, 1, 2}, {0, 3, 4}}),
       true, -1},
      {"three triangles crossing in one point",
       triangles({{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}, {0, -1, -1}, {0, 2, -1}, {0, -1, 2},
                  {-1, 0, -1}, {-1, 0, 2}, {2, 0, -1}},
                 {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}),
       true, -1},
  };
}

TEST(RemeshSelfIntersections, OutputHasNoCrossingsAndKeepsTheSurface) {
  for (const auto& c : soupCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(soupHasCrossings(c.soup.V, c.soup.F), c.crossesBefore);
    Eigen::MatrixXd VV;
    Eigen::MatrixXi FF;
    ASSERT_TRUE(remeshSelfIntersections(c.soup.V, c.soup.F, VV, FF));
    EXPECT_FALSE(soupHasCrossings(VV, FF));
    // The same surface with the same orientation, only cut into more pieces.
    const double scale = totalArea(c.soup.V, c.soup.F);
    // The tolerances are relative to the total area because the made points are rounded to
    // doubles, which shifts the sums slightly.
    EXPECT_NEAR(totalArea(VV, FF), scale, 1e-12 * scale);
    EXPECT_NEAR(signedVolume(VV, FF), signedVolume(c.soup.V, c.soup.F), 1e-12 * scale);
    EXPECT_LT((areaVector(VV, FF) - areaVector(c.soup.V, c.soup.F)).norm(), 1e-12 * scale);
    if (c.faces < 0)
      EXPECT_GT(FF.rows(), c.soup.F.rows());
    else
      EXPECT_EQ(FF.rows(), c.faces);
    // Every vertex is used, and numbered by first use.
    int next = 0;
    for (Eigen::Index f = 0; f < FF.rows(); ++f)
      for (int k = 0; k < 3; ++k) {
        // next is the lowest number not seen yet, so a larger index would mean that one was
        // skipped. Faces (0, 1, 2), (1, 0, 3) pass and leave next at 4; a first face (0, 2, 1)
        // fails at its 2, when next is 1.
        ASSERT_LE(FF(f, k), next);
        if (FF(f, k) == next) ++next;
      }
    EXPECT_EQ(next, VV.rows());
    // Bit for bit the same with one thread: faces are split in parallel.
    const int team = omp_get_max_threads();
    omp_set_num_threads(1);
    Eigen::MatrixXd VV1;
    Eigen::MatrixXi FF1;
    // The answer is stored and the thread count restored before it is asserted: a failed ASSERT
    // leaves the test at once, and the setting would stay at one thread for the tests after it.
    const bool alone = remeshSelfIntersections(c.soup.V, c.soup.F, VV1, FF1);
    omp_set_num_threads(team);
    ASSERT_TRUE(alone);
    // The sizes have to agree before memcmp, which reads VV.size() doubles from both matrices.
    // Unlike ==, it also tells 0.0 from -0.0.
    ASSERT_EQ(VV1.rows(), VV.rows());
    ASSERT_EQ(FF1.rows(), FF.rows());
    EXPECT_EQ(std::memcmp(VV1.data(), VV.data(), sizeof(double) * VV.size()), 0);
    EXPECT_EQ(FF1, FF);
  }
}

TEST(RemeshSelfIntersections, RoundsMadePointsDown) {
  // A's plane is 3x + z = 0; B's lower edge crosses it at x = -1/3, whose
  // nearest double lies above it.
  const TriMesh soup = triangles({{0, -1, 0}, {0, 2, 0}, {-1, 0.5, 3}, {-1, 0.2, 1}, {1, 0.2, 1},
                                  {0, 0.2, 2}},
                                 {{0, 1, 2}, {3, 4, 5}});
  Eigen::MatrixXd VV;
  Eigen::MatrixXi FF;
  ASSERT_TRUE(remeshSelfIntersections(soup.V, soup.F, VV, FF));
  // The division already yields the nearest double, just above the exact -1/3, so one step down
  // gives the largest double that is not above it.
  const double below = std::nextafter(-1.0 / 3.0, -std::numeric_limits<double>::infinity());
  int found = 0;
  // B's lower edge has y = 0.2 and z = 1 throughout, so those coordinates must come out exactly,
  // while the window on x finds the point whatever its last bits are. Finding it once shows that
  // both triangles use one common vertex.
  for (Eigen::Index v = 0; v < VV.rows(); ++v)
    if (VV(v, 1) == 0.2 && VV(v, 2) == 1.0 && VV(v, 0) > -0.4 && VV(v, 0) < -0.3) {
      EXPECT_EQ(VV(v, 0), below);
      ++found;
    }
  EXPECT_EQ(found, 1);
}

TEST(RemeshSelfIntersections, CoplanarOverlapsAreCutAlike) {
  // Two coplanar triangles overlapping in a square's corner region: the common
  // part must come out as the same triangles in both, so that a mesher can
  // take it once.
  const TriMesh soup = triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1.5, 1.5, 0},
                                  {-0.5, 1.5, 0}, {1.5, -0.5, 0}},
                                 {{0, 1, 2}, {3, 4, 5}});
  Eigen::MatrixXd VV;
  Eigen::MatrixXi FF;
  ASSERT_TRUE(remeshSelfIntersections(soup.V, soup.F, VV, FF));
  EXPECT_FALSE(soupHasCrossings(VV, FF));
  // The common part is the hexagon (1, 0), (1.5, 0), (1.5, 0.5), (0.5, 1.5), (0, 1.5), (0, 1).
  // Both triangles contain it, so cutting it alike gives pairs of faces with the same three
  // indices.
  int identical = 0;
  for (Eigen::Index f = 0; f < FF.rows(); ++f)
    for (Eigen::Index g = f + 1; g < FF.rows(); ++g) {
      Eigen::Vector3i a = FF.row(f), b = FF.row(g);
      // Sorting the copied corners makes faces equal even if they start at another corner or run
      // the other way round.
      std::sort(a.data(), a.data() + 3);
      std::sort(b.data(), b.data() + 3);
      if (a == b) ++identical;
    }
  EXPECT_GT(identical, 0);
}

TEST(RemeshSelfIntersections, MergesEqualPointsAndDropsZeroAreaFaces) {
  TriMesh soup = makeBox(Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones());
  // A second copy of every corner, used by the top's faces, and two faces of
  // no area (a repeated corner, three collinear corners).
  soup.V.conservativeResize(16, 3);
  // Row 8 + i becomes a copy of corner i, so 12, 13, 15 and 14 in the top's faces stand for
  // corners 4, 5, 7 and 6. Corner 0 loses its copy again when row 8 is overwritten.
  soup.V.bottomRows(8) = soup.V.topRows(8);
  soup.V.row(8) << 0.5, 0, 0;  // on the edge from corner 0 to corner 1
  soup.F.row(2) << 12, 13, 15;
  soup.F.row(3) << 12, 15, 14;
  soup.F.conservativeResize(14, 3);
  soup.F.row(12) << 0, 0, 3;
  soup.F.row(13) << 0, 8, 1;
  Eigen::MatrixXd VV;
  Eigen::MatrixXi FF;
  ASSERT_TRUE(remeshSelfIntersections(soup.V, soup.F, VV, FF));
  // The two faces without area go, which takes 14 down to 12, and so does the midpoint in row 8
  // that only one of them used. It lies on an edge of the box but must not cut the faces there.
  EXPECT_EQ(FF.rows(), 12);
  EXPECT_EQ(VV.rows(), 8);
  // The top's faces used indices of their own, so the surface can only be closed if the copies
  // were merged with the original corners.
  EXPECT_TRUE(isClosedAndOriented(FF));
  EXPECT_NEAR(signedVolume(VV, FF), 1.0, 1e-15);
}

TEST(RemeshSelfIntersections, RefusesMalformedInput) {
  const TriMesh cube = makeBox(Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones());
  struct Case {
    const char* name;
    TriMesh soup;
  };
  std::vector<Case> cases = {{"index out of range", cube}, {"negative index", cube},
                             {"not a number", cube}, {"infinite", cube}};
  // The box has corners 0 to 7, which makes 8 the first index out of range.
  cases[0].soup.F(3, 1) = 8;
  cases[1].soup.F(0, 0) = -1;
  cases[2].soup.V(5, 2) = std::numeric_limits<double>::quiet_NaN();
  cases[3].soup.V(0, 0) = std::numeric_limits<double>::infinity();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd VV;
    Eigen::MatrixXi FF;
    EXPECT_FALSE(remeshSelfIntersections(c.soup.V, c.soup.F, VV, FF));
    // For input it cannot judge, soupHasCrossings answers true, so a false also tells the caller
    // that indices and coordinates were valid.
    EXPECT_TRUE(soupHasCrossings(c.soup.V, c.soup.F));
  }
  Eigen::MatrixXd VV;
  Eigen::MatrixXi FF;
  // An empty soup is not malformed: the call succeeds and gives an empty result.
  EXPECT_TRUE(remeshSelfIntersections(Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3), VV, FF));
  EXPECT_EQ(FF.rows(), 0);
  EXPECT_EQ(VV.rows(), 0);
}

// Faces may meet only in what their shared indices span: one shared corner allows that point, two
// allow the edge between them, and three allow the whole face.
TEST(SoupHasCrossings, JudgesContactsBySharedCorners) {
  struct Case {
    const char* name;
    TriMesh soup;
    bool crosses;
  };
  // In the fold-over, (0.5, 0.2, 0) lies on the same side of the shared edge as (0, 1, 0), so the
  // flat faces overlap; the flat neighbour's (1, -1, 0) lies on the other side. In the case
  // touching along an edge, the faces share only index 0 but meet from x = 0 to x = 1, more than
  // that corner allows. A face without area counts as a crossing even when it is alone.
  const std::vector<Case> cases = {
      {"apart", triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                          {{0, 1, 2}, {3, 4, 5}}),
       false},
      {"corner on another's interior, no shared corner",
       triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, 0}, {1, 1, 1}, {0, 1, 1}},
                 {{0, 1, 2}, {3, 4, 5}}),
       true},
      {"hinge on a shared edge", triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                           {{0, 1, 2}, {1, 0, 3}}),
       false},
      {"flat neighbours across a shared edge",
       triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}}, {{0, 1, 2}, {1, 0, 3}}), false},
      {"fold-over on a shared edge",
       triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.2, 0}}, {{0, 1, 2}, {1, 0, 3}}),
       true},
      {"fan around a shared corner",
       triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                 {{0, 1, 2}, {0, 3, 4}}),
       false},
      {"shared corner, touching along an edge",
       triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, -1, 0}},
                 {{0, 1, 2}, {0, 3, 4}}),
       true},
      {"same corners twice", triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}),
       false},
      {"zero area", triangles({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(soupHasCrossings(c.soup.V, c.soup.F), c.crosses);
  }
}

}  // namespace
