#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include <omp.h>

#include "cage/cage_assembly_detail.h"
#include "cage/cage_builder.h"
#include "cage/node_hull.h"
#include "cage/section_corners.h"
#include "fixtures/fixtures.h"

namespace {

using cage_assembly_detail::assembleCage;

CutSlide makeSection(const Eigen::Vector3d& center, const Eigen::Vector3d& normal, double radiusU,
                     double radiusV) {
  CutSlide s;
  s.center = center;
  s.normal = normal.normalized();
  s.axisU = s.normal.unitOrthogonal();
  s.axisV = s.normal.cross(s.axisU);
  s.radiusU = radiusU;
  s.radiusV = radiusV;
  return s;
}

// One slide in z = 0 splitting a tube into node 0 above and node 1 below,
// with the end caps in ascending node order: sections 0 (slide), 1 (cap of
// node 0), 2 (cap of node 1). bboxDiagonal 1000 puts the kept-side threshold
// at exactly 1.
void setUpTube(CageBuilder& builder, double capAbove, double capBelow) {
  builder.model.bboxDiagonal = 1000.0;
  builder.cutSlides.assign(1, CutSlide());
  const Eigen::Vector3d z(0, 0, 1);
  builder.sections = {makeSection({0, 0, 0}, z, 1.0, 0.5),
                      makeSection({0, 0, capAbove}, z, 1.0, 0.5),
                      makeSection({0, 0, capBelow}, z, 1.0, 0.5)};
  builder.nodeSides = {{0, 3}, {1, 4}};
}

Eigen::Vector3d fullCorner(const CutSlide& s, int c) {
  return s.center + sectionCornerSigns[c][0] * s.radiusU * s.axisU +
         sectionCornerSigns[c][1] * s.radiusV * s.axisV;
}

bool hasFace(const Eigen::MatrixXi& F, int a, int b, int c) {
  for (int f = 0; f < F.rows(); ++f) {
    for (int r = 0; r < 3; ++r) {
      if (F(f, r) == a && F(f, (r + 1) % 3) == b && F(f, (r + 2) % 3) == c) return true;
    }
  }
  return false;
}

TEST(CageAssembly, CornerTablesRunCounterClockwiseAndOppose) {
  const CutSlide s = makeSection({0, 0, 0}, {0, 0, 1}, 2.0, 1.0);
  for (int c = 0; c < 4; ++c) {
    const Eigen::Vector3d a = fullCorner(s, c) - s.center;
    const Eigen::Vector3d b = fullCorner(s, (c + 1) % 4) - s.center;
    EXPECT_GT(a.cross(b).dot(s.normal), 0.0) << "corner " << c;
    EXPECT_EQ(sectionCornerOrder[0][c], sectionCornerOrder[1][3 - c]);
  }
}

// The worked tube: 12 vertices, node 0's hull takes (3, 2, 1, 0) then
// (4, 5, 6, 7), node 1's (0, 1, 2, 3) then (11, 10, 9, 8); ten faces each,
// joined along the slide's rectangle into a closed box.
TEST(CageAssembly, OneSlideTube) {
  for (const bool flip : {true, false}) {
    SCOPED_TRACE(flip ? "flips on" : "flips off");
    CageBuilder builder;
    setUpTube(builder, 4.0, -4.0);
    builder.flipEdge = flip;
    assembleCage(builder);
    const CageMesh& cage = builder.cage;
    ASSERT_EQ(cage.vertexCount, 12);
    ASSERT_EQ(cage.vertices.cols(), 12);
    for (int v = 0; v < 12; ++v)
      EXPECT_TRUE(cage.vertices.col(v).isApprox(fullCorner(builder.sections[v / 4], v % 4)))
          << "vertex " << v;
    ASSERT_EQ(cage.faceCount, 20);
    ASSERT_EQ(cage.faces.rows(), 20);
    std::vector<int> expectedNodes(10, 0);
    expectedNodes.insert(expectedNodes.end(), 10, 1);
    EXPECT_EQ(builder.cageFaceNode, expectedNodes);
    // The end caps keep their own faces, in the hull's corner order; the
    // slide's own faces are dropped by both nodes.
    EXPECT_TRUE(hasFace(cage.faces.topRows(10), 4, 5, 6));
    EXPECT_TRUE(hasFace(cage.faces.topRows(10), 6, 7, 4));
    EXPECT_TRUE(hasFace(cage.faces.bottomRows(10), 11, 10, 9));
    EXPECT_TRUE(hasFace(cage.faces.bottomRows(10), 9, 8, 11));
    for (int f = 0; f < 20; ++f) {
      const bool onSlide = (cage.faces.row(f).array() < 4).all();
      EXPECT_FALSE(onSlide) << "face " << f;
      const bool node0 = f < 10;
      for (int r = 0; r < 3; ++r) {
        const int v = cage.faces(f, r);
        EXPECT_TRUE(v < 4 || (node0 ? v < 8 : v >= 8)) << "face " << f;
      }
    }
    EXPECT_TRUE(isClosedAndOriented(cage.faces));
    // A 2 x 1 x 8 box.
    EXPECT_NEAR(signedVolume(cage.vertices.transpose(), cage.faces), 16.0, 1e-9);
    ASSERT_EQ(builder.nodeCenters.cols(), 2);
    EXPECT_TRUE(builder.nodeCenters.col(0).isApprox(Eigen::Vector3d(0, 0, 2)));
    EXPECT_TRUE(builder.nodeCenters.col(1).isApprox(Eigen::Vector3d(0, 0, -2)));
  }
}

TEST(CageAssembly, NodeCentresAreWeightedBySectionArea) {
  CageBuilder builder;
  setUpTube(builder, 5.0, -4.0);
  builder.sections[1].radiusU = 3.0;  // weight 1.5 against the slide's 0.5
  builder.nodeSides.push_back({});    // a part no slide touches
  assembleCage(builder);
  ASSERT_EQ(builder.nodeCenters.cols(), 3);
  EXPECT_TRUE(builder.nodeCenters.col(0).isApprox(Eigen::Vector3d(0, 0, 3.75)));
  EXPECT_TRUE(builder.nodeCenters.col(2).array().isNaN().all());
  EXPECT_EQ(builder.cage.faceCount, 20);
}

// Node 1's centre must lie more than 0.001 bboxDiagonal (here 1) in front of
// each of its planes; a node keeping fewer than two sides adds no face, and
// its neighbour still drops the slide's faces, so the cage opens there.
TEST(CageAssembly, KeptSidesNeedTheCentreBeyondTheThreshold) {
  struct Case {
    std::string name;
    double capBelow;
    int faces;
  };
  const std::vector<Case> cases = {
      {"well beyond", -4.0, 20},
      {"exactly at the threshold", -2.0, 10},
      {"just beyond the threshold", -2.0000001, 20},
      {"cap on the far side of the slide", 1.0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder builder;
    setUpTube(builder, 4.0, c.capBelow);
    assembleCage(builder);
    EXPECT_EQ(builder.cage.vertexCount, 12);
    ASSERT_EQ(builder.cage.faceCount, c.faces);
    EXPECT_EQ(static_cast<int>(builder.cageFaceNode.size()), c.faces);
    for (int f = 0; f < c.faces; ++f) EXPECT_EQ(builder.cageFaceNode[f], f < 10 ? 0 : 1);
    EXPECT_EQ(isClosedAndOriented(builder.cage.faces), c.faces == 20);
  }
}

TEST(CageAssembly, FarthestFirstOrder) {
  struct Case {
    std::string name;
    std::vector<Eigen::Vector3d> normals;  // of sections 0, 1, ...
    std::vector<int> sides, expected;
  };
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const std::vector<Case> cases = {
      {"opposite first, then the widest gap",
       {z, Eigen::Vector3d(0.1, 0, 1).normalized(), -z, x},
       {0, 2, 4, 6},
       {0, 4, 6, 2}},
      // p = -normal for even sides, +normal for odd: side 3 points to +z.
      {"side parity signs the normal", {z, z, -z}, {0, 3, 5}, {0, 3, 5}},
      {"parity, swapped", {z, -z, z}, {0, 3, 5}, {0, 5, 3}},
      {"equal distances keep the earliest", {z, x, y, -x}, {0, 2, 4, 6}, {0, 2, 4, 6}},
      {"all equal keep the order", {z, z, z}, {0, 2, 4}, {0, 2, 4}},
      {"entry 0 never moves", {z, -z}, {2, 1}, {2, 1}},
      {"one entry", {z}, {1}, {1}},
      {"none", {z}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder builder;
    for (const Eigen::Vector3d& n : c.normals) builder.sections.push_back(makeSection({0, 0, 0}, n, 1, 1));
    std::vector<int> sides = c.sides;
    builder.orderSidesFarthestFirst(sides);
    EXPECT_EQ(sides, c.expected);
  }
}

// A star: node 0 in the middle with K slides facing away from it, and a leaf
// node beyond every slide, closed by its end cap.
void setUpStar(CageBuilder& builder, std::mt19937& rng, int slides) {
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  builder.model.bboxDiagonal = 10.0;
  builder.cutSlides.assign(slides, CutSlide());
  builder.sections.clear();
  builder.nodeSides.assign(1, {});
  // Well-spread directions: the vertices of an icosahedron, turned at random.
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<Eigen::Vector3d> directions;
  for (const double a : {-1.0, 1.0})
    for (const double b : {-g, g}) {
      directions.emplace_back(0, a, b);
      directions.emplace_back(a, b, 0);
      directions.emplace_back(b, 0, a);
    }
  std::shuffle(directions.begin(), directions.end(), rng);
  const Eigen::Matrix3d turn =
      Eigen::Quaterniond(gauss(rng), gauss(rng), gauss(rng), gauss(rng)).normalized().toRotationMatrix();
  std::vector<CutSlide> caps;
  for (int s = 0; s < slides; ++s) {
    const Eigen::Vector3d n = (turn * directions[s]).normalized();
    const double distance = 1.5 + uniform(rng);
    const double ru = 0.2 + 0.4 * uniform(rng), rv = 0.2 + 0.4 * uniform(rng);
    builder.sections.push_back(makeSection(distance * n, n, ru, rv));
    caps.push_back(builder.sections.back());
    caps.back().center += (1.0 + uniform(rng)) * n;
    builder.nodeSides[0].push_back(2 * s + 1);  // node 0 on the negative side
    builder.nodeSides.push_back({2 * s, 2 * (slides + s) + 1});
  }
  builder.sections.insert(builder.sections.end(), caps.begin(), caps.end());
}

TEST(CageAssemblyProperty, StarsGiveClosedCagesWithOrWithoutFlips) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> slideCount(2, 12);
  for (int trial = 0; trial < 60; ++trial) {
    const int k = slideCount(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", slides " + std::to_string(k));
    CageBuilder withFlips, without;
    std::mt19937 copy = rng;
    setUpStar(withFlips, rng, k);
    setUpStar(without, copy, k);
    without.flipEdge = false;
    assembleCage(withFlips);
    assembleCage(without);
    // Centre K slides: 6K - 4 faces; every leaf: one slide and its cap, 10.
    const int expectedFaces = (6 * k - 4) + 10 * k;
    ASSERT_EQ(withFlips.cage.faceCount, expectedFaces);
    ASSERT_EQ(without.cage.faceCount, expectedFaces);
    EXPECT_EQ(withFlips.cageFaceNode, without.cageFaceNode);
    EXPECT_EQ(withFlips.cage.vertices, without.cage.vertices);
    EXPECT_EQ(withFlips.cage.vertexCount, 8 * k);
    EXPECT_TRUE(isClosedAndOriented(withFlips.cage.faces));
    EXPECT_TRUE(isClosedAndOriented(without.cage.faces));
    for (int f = 0; f < expectedFaces; ++f)
      ASSERT_EQ(withFlips.cageFaceNode[f], f < 6 * k - 4 ? 0 : 1 + (f - (6 * k - 4)) / 10);
  }
}

// The centre node's faces of a star, grown again by hand from its sections'
// corners at the given fraction of the semi-axes, in the assembly's quad order.
Eigen::MatrixXi centreHullFaces(const CageBuilder& builder, double scale) {
  std::vector<int> sides = builder.nodeSides[0];
  builder.orderSidesFarthestFirst(sides);
  const int quads = static_cast<int>(sides.size());
  NodeHull hull;
  hull.init(4 * quads, 8 * quads - 4);
  hull.flipEnabled = builder.flipEdge;
  std::vector<int> cageVertex(4 * quads);
  for (int i = 0; i < quads; ++i) {
    const CutSlide& s = builder.sections[sides[i] / 2];
    for (int c = 0; c < 4; ++c) {
      const int corner = sectionCornerOrder[sides[i] % 2][c];
      cageVertex[4 * i + c] = 4 * (sides[i] / 2) + corner;
      hull.vertices.col(4 * i + c) =
          s.center + scale * (sectionCornerSigns[corner][0] * s.radiusU * s.axisU +
                              sectionCornerSigns[corner][1] * s.radiusV * s.axisV);
      hull.vertexCount += 1;
    }
  }
  const int slideCount = static_cast<int>(builder.cutSlides.size());
  hull.startHull({0, 1, 2, 3}, sides[0] / 2 < slideCount);
  for (int i = 1; i < quads; ++i)
    hull.insertQuad({4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, sides[i] / 2 < slideCount);
  std::vector<Eigen::RowVector3i> rows;
  for (int f = 0; f < hull.faceCount; ++f)
    if (hull.isCageFace(f))
      rows.emplace_back(cageVertex[hull.faces(f, 0)], cageVertex[hull.faces(f, 1)],
                        cageVertex[hull.faces(f, 2)]);
  Eigen::MatrixXi F(rows.size(), 3);
  for (size_t r = 0; r < rows.size(); ++r) F.row(r) = rows[r];
  return F;
}

// Edge choices, rotations and flips see rectangles of half the sections'
// size; only the connectivity reaches the full-size cage. The layouts are
// such that full-size rectangles would sometimes triangulate differently.
TEST(CageAssemblyProperty, HullsAreGrownOnHalfSizeCorners) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> slideCount(4, 12);
  int scaleMatters = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int k = slideCount(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", slides " + std::to_string(k));
    CageBuilder builder;
    setUpStar(builder, rng, k);
    assembleCage(builder);
    const Eigen::MatrixXi centre = builder.cage.faces.topRows(6 * k - 4);
    EXPECT_EQ(centre, centreHullFaces(builder, 0.5));
    scaleMatters += centre != centreHullFaces(builder, 1.0);
  }
  EXPECT_GT(scaleMatters, 0);
}

TEST(CageAssembly, NoSlidesGiveAnEmptyCage) {
  CageBuilder builder;
  setUpTube(builder, 4.0, -4.0);
  assembleCage(builder);  // something to replace
  ASSERT_GT(builder.cage.faceCount, 0);
  builder.cutSlides.clear();
  builder.nodeSides.clear();
  builder.buildCage();
  EXPECT_TRUE(builder.sections.empty());
  EXPECT_EQ(builder.cage.vertexCount, 0);
  EXPECT_EQ(builder.cage.vertices.cols(), 0);
  EXPECT_EQ(builder.cage.faceCount, 0);
  EXPECT_EQ(builder.cage.faces.rows(), 0);
  EXPECT_EQ(builder.nodeCenters.cols(), 0);
  EXPECT_TRUE(builder.cageFaceNode.empty());
}

}  // namespace

namespace {

// The whole construction on a generated body with four limbs, one slide
// across each: the centre keeps four slide sides, every limb its slide and
// its end cap, and the cage closes.
// One slide across each limb of the generated four-limbed body, fitted from
// the plane band as the editor fits a stroke's slide.
void setUpFourLimbs(CageBuilder& builder, const TriMesh& body) {
  builder.verbose = 0;
  builder.model.verbose = 0;
  builder.model.setMesh(body.V, body.F);
  builder.rmSelfInt = false;
  builder.coverRep = 0;
  const std::vector<Eigen::Vector3d> limbs = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const Eigen::Vector3d& a : limbs) {
    CutSlide slide;
    ASSERT_TRUE(fitSlideAcross(builder.model, 1.6 * a, a, Eigen::Vector3d(0, 0, 1), slide));
    builder.cutSlides.push_back(slide);
  }
}

TEST(CageAssemblyModel, FourLimbsGiveAClosedCage) {
  const TriMesh body = makeFourLimbs(4);
  for (const bool flip : {true, false}) {
    SCOPED_TRACE(flip ? "flips on" : "flips off");
    CageBuilder builder;
    ASSERT_NO_FATAL_FAILURE(setUpFourLimbs(builder, body));
    builder.flipEdge = flip;
    ASSERT_TRUE(builder.recompute());
    ASSERT_EQ(builder.nodeSides.size(), 5u);
    ASSERT_EQ(builder.sections.size(), 8u);
    EXPECT_EQ(builder.cage.vertexCount, 32);
    // Every node keeps its two or four sides: 6K - 4 for the centre, 6K - 2
    // for a limb with its end cap.
    ASSERT_EQ(builder.cage.faceCount, (6 * 4 - 4) + 4 * 10);
    EXPECT_EQ(static_cast<int>(builder.cageFaceNode.size()), builder.cage.faceCount);
    EXPECT_TRUE(isClosedAndOriented(builder.cage.faces));
    EXPECT_GT(signedVolume(builder.cage.vertices.transpose(), builder.cage.faces), 0.0);
    EXPECT_TRUE(std::is_sorted(builder.cageFaceNode.begin(), builder.cageFaceNode.end()));
  }
}

TEST(CageAssemblyModel, SameCageOnOneAndFourThreads) {
  const TriMesh body = makeFourLimbs(4);
  CageBuilder one, four;
  ASSERT_NO_FATAL_FAILURE(setUpFourLimbs(one, body));
  ASSERT_NO_FATAL_FAILURE(setUpFourLimbs(four, body));
  // Four threads even while other programs keep the processors busy.
  four.threadsFollowLoad = false;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ASSERT_TRUE(one.recompute());
  omp_set_num_threads(4);
  ASSERT_TRUE(four.recompute());
  omp_set_num_threads(saved);
  EXPECT_EQ(one.cage.vertices, four.cage.vertices);
  EXPECT_EQ(one.cage.faces, four.cage.faces);
  EXPECT_EQ(one.cageFaceNode, four.cageFaceNode);
}

}  // namespace
