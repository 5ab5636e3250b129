#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "cage/node_hull.h"
#include "fixtures/fixtures.h"

namespace {

using Quad = NodeHull::Quad;

// A hull set up in the caller's order: sized for the quads whose corners are
// the columns of `corners` (four per quad), every column written.
NodeHull makeHull(const Eigen::MatrixXd& corners, bool flip) {
  const int quads = static_cast<int>(corners.cols()) / 4;
  NodeHull hull;
  hull.init(4 * quads, 8 * quads - 4);
  hull.flipEnabled = flip;
  for (int x = 0; x < 4 * quads; ++x) {
    hull.vertices.col(x) = corners.col(x);
    hull.vertexCount += 1;
  }
  return hull;
}

Quad quadOf(int i) { return {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}; }

Eigen::MatrixXi usedFaces(const NodeHull& hull) { return hull.faces.topRows(hull.faceCount); }

Eigen::RowVector3i row(int a, int b, int c) { return Eigen::RowVector3i(a, b, c); }

int edgeCount(const NodeHull& hull) {
  int directed = 0;
  for (const auto& m : hull.edgeFace) directed += static_cast<int>(m.size());
  return directed / 2;
}

// The hull invariants with h quads added.
void expectHullInvariants(const NodeHull& hull, int h) {
  ASSERT_EQ(hull.faceCount, 8 * h - 4);
  EXPECT_EQ(edgeCount(hull), 12 * h - 6);
  EXPECT_TRUE(isClosedAndOriented(usedFaces(hull)));
  // edgeFace holds exactly the directed edges of the faces.
  int directed = 0;
  for (const auto& m : hull.edgeFace) directed += static_cast<int>(m.size());
  EXPECT_EQ(directed, 3 * hull.faceCount);
  for (int f = 0; f < hull.faceCount; ++f) {
    for (int c = 0; c < 3; ++c) {
      const int a = hull.faces(f, c), b = hull.faces(f, (c + 1) % 3);
      ASSERT_TRUE(hull.edgeFace[a].count(b)) << "face " << f;
      EXPECT_EQ(hull.edgeFace[a].at(b), f);
    }
  }
}

// Unit square in z = 0, counter-clockwise about +z.
Eigen::MatrixXd frontSquare() {
  Eigen::MatrixXd V(3, 4);
  V << 1, -1, -1, 1,  //
      1, 1, -1, -1,   //
      0, 0, 0, 0;
  return V;
}

Eigen::MatrixXd stack(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  Eigen::MatrixXd V(3, a.cols() + b.cols());
  V << a, b;
  return V;
}

// Square of half-side s centred at `centre` in the plane with normal n,
// counter-clockwise about n.
Eigen::MatrixXd squareFacing(const Eigen::Vector3d& centre, const Eigen::Vector3d& n, double s) {
  const Eigen::Vector3d u = n.unitOrthogonal();
  const Eigen::Vector3d v = n.cross(u);
  Eigen::MatrixXd V(3, 4);
  const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int c = 0; c < 4; ++c) V.col(c) = centre + s * (signs[c][0] * u + signs[c][1] * v);
  return V;
}

TEST(NodeHullStart, PillowFacesAndCageFaces) {
  struct Case {
    std::string name;
    bool slide;
    std::vector<bool> cageFaces;
  };
  const std::vector<Case> cases = {
      {"cut-slide quad", true, {false, false, true, true}},
      {"end-cap quad", false, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeHull hull = makeHull(frontSquare(), true);
    hull.startHull({0, 1, 2, 3}, c.slide);
    expectHullInvariants(hull, 1);
    EXPECT_EQ(hull.faces.row(0), row(0, 1, 2));
    EXPECT_EQ(hull.faces.row(1), row(2, 3, 0));
    EXPECT_EQ(hull.faces.row(2), row(3, 2, 1));
    EXPECT_EQ(hull.faces.row(3), row(1, 0, 3));
    EXPECT_EQ(edgeCount(hull), 6);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(hull.isCageFace(f), c.cageFaces[f]) << "face " << f;
    EXPECT_DOUBLE_EQ(hull.totalArea, 4.0);
    EXPECT_TRUE(hull.weightedCenterSum.isZero());
  }
}

TEST(NodeHullStart, StartSetsTheAreaSumsRatherThanAdding) {
  NodeHull hull = makeHull(frontSquare(), true);
  hull.totalArea = 100.0;  // init leaves it alone
  hull.weightedCenterSum = Eigen::Vector3d(5, 5, 5);
  hull.init(4, 4);
  EXPECT_TRUE(hull.weightedCenterSum.isZero());
  EXPECT_EQ(hull.totalArea, 100.0);
  for (int x = 0; x < 4; ++x) {
    hull.vertices.col(x) = frontSquare().col(x) + Eigen::Vector3d(0, 0, 3);
    hull.vertexCount += 1;
  }
  hull.startHull({0, 1, 2, 3}, true);
  EXPECT_DOUBLE_EQ(hull.totalArea, 4.0);
  EXPECT_TRUE(hull.weightedCenterSum.isApprox(Eigen::Vector3d(0, 0, 12)));
}

// After a cut-slide start only q1-q3 is a candidate: the back faces are
// replaced whatever the direction of the new quad.
TEST(NodeHullInsert, FirstInsertionAfterSlideStartReplacesTheBack) {
  struct Case {
    std::string name;
    Eigen::Vector3d centre, normal;
  };
  const std::vector<Case> cases = {
      {"behind", {0, 0, -2}, {0, 0, -1}},
      {"in front", {0, 0, 2}, {0, 0, 1}},
      {"beside", {3, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeHull hull = makeHull(stack(frontSquare(), squareFacing(c.centre, c.normal, 0.5)), false);
    hull.startHull({0, 1, 2, 3}, true);
    hull.insertQuad(quadOf(1), false);
    expectHullInvariants(hull, 2);
    EXPECT_EQ(hull.faces.row(0), row(0, 1, 2));
    EXPECT_EQ(hull.faces.row(1), row(2, 3, 0));
    EXPECT_EQ(hull.faces.row(4), row(4, 5, 6));
    EXPECT_EQ(hull.faces.row(5), row(6, 7, 4));
    for (int f : {2, 3}) EXPECT_GE(hull.faces.row(f).maxCoeff(), 4) << "face " << f;
    EXPECT_FALSE(hull.edgeFace[1].count(3));
  }
}

// After an end-cap start both diagonals meet the hull centre, so their edge
// normals are compared with the new quad's direction; a perpendicular
// direction ties and the first diagonal in scan order (q0-q2) wins.
TEST(NodeHullInsert, FirstInsertionAfterEndCapStartFollowsTheEdgeNormals) {
  struct Case {
    std::string name;
    Eigen::Vector3d centre, normal;
    bool backReplaced;  // q1-q3 chosen, else q0-q2
  };
  const std::vector<Case> cases = {
      {"behind: the back faces' side", {0, 0, -2}, {0, 0, -1}, true},
      {"in front", {0, 0, 2}, {0, 0, 1}, false},
      {"beside: equal scores", {3, 0, 0}, {1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeHull hull = makeHull(stack(frontSquare(), squareFacing(c.centre, c.normal, 0.5)), false);
    hull.startHull({0, 1, 2, 3}, false);
    hull.insertQuad(quadOf(1), false);
    expectHullInvariants(hull, 2);
    const std::vector<int> kept = c.backReplaced ? std::vector<int>{0, 1} : std::vector<int>{2, 3};
    const Eigen::MatrixXi pillow = (Eigen::MatrixXi(4, 3) << 0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3)
                                       .finished();
    for (int f : kept) EXPECT_EQ(hull.faces.row(f), pillow.row(f)) << "face " << f;
    const int replaced = c.backReplaced ? 2 : 0;
    for (int f : {replaced, replaced + 1})
      EXPECT_GE(hull.faces.row(f).maxCoeff(), 4) << "face " << f;
    if (c.backReplaced) {
      EXPECT_FALSE(hull.edgeFace[1].count(3));
    } else {
      EXPECT_FALSE(hull.edgeFace[0].count(2));
    }
  }
}

// A box: a cut-slide square in z = 0 and an end cap in z = -2 facing away.
// Without flips every face is that of the insertion steps, ids in order.
TEST(NodeHullInsert, WithoutFlipsTheFacesAreThoseOfTheInsertionSteps) {
  Eigen::MatrixXd cap(3, 4);
  cap << 1, 1, -1, -1,  //
      1, -1, -1, 1,     //
      -2, -2, -2, -2;
  NodeHull hull = makeHull(stack(frontSquare(), cap), false);
  hull.startHull({0, 1, 2, 3}, true);
  hull.insertQuad(quadOf(1), false);
  // Chosen edge {1, 3}, ring (1, 0, 3, 2), rotation t = 3: r = (7, 4, 5, 6).
  const Eigen::MatrixXi expected = (Eigen::MatrixXi(12, 3) << 0, 1, 2,  //
                                    2, 3, 0,                            //
                                    2, 1, 7,                            //
                                    7, 6, 2,                            //
                                    4, 5, 6,                            //
                                    6, 7, 4,                            //
                                    1, 0, 4,                            //
                                    4, 7, 1,                            //
                                    0, 3, 5,                            //
                                    5, 4, 0,                            //
                                    3, 2, 6,                            //
                                    6, 5, 3)
                                       .finished();
  EXPECT_EQ(usedFaces(hull), expected);
  expectHullInvariants(hull, 2);
  EXPECT_NEAR(signedVolume(hull.vertices.transpose(), usedFaces(hull)), 8.0, 1e-12);
  EXPECT_DOUBLE_EQ(hull.totalArea, 8.0);
  EXPECT_TRUE(hull.weightedCenterSum.isApprox(Eigen::Vector3d(0, 0, -8)));
}

TEST(NodeHullInsert, CageFacesOfTwoQuads) {
  struct Case {
    std::string name;
    bool secondIsSlide;
    int cageFaces;
  };
  const std::vector<Case> cases = {
      {"two cut-slide quads", true, 8},
      {"a cut-slide quad and an end cap", false, 10},
  };
  for (const bool flip : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (flip ? ", flips on" : ", flips off"));
      const Eigen::MatrixXd corners =
          stack(frontSquare(), squareFacing({0.2, 0.1, -2}, Eigen::Vector3d(0.1, 0, -1).normalized(), 0.7));
      NodeHull hull = makeHull(corners, flip);
      hull.startHull({0, 1, 2, 3}, true);
      hull.insertQuad(quadOf(1), c.secondIsSlide);
      expectHullInvariants(hull, 2);
      int count = 0;
      for (int f = 0; f < hull.faceCount; ++f) count += hull.isCageFace(f);
      EXPECT_EQ(count, c.cageFaces);
    }
  }
}

// Equal rotation sums: the diamond below the square is as near the ring at
// shifts 2 and 3; the smaller shift wins, which puts q2 after the ring edge
// ring3 -> ring0 in the first freed face.
TEST(NodeHullInsert, EqualRotationSumsTakeTheSmallerShift) {
  Eigen::MatrixXd diamond(3, 4);
  diamond << 2, 0, -2, 0,  //
      0, -2, 0, 2,         //
      -1, -1, -1, -1;
  NodeHull hull = makeHull(stack(frontSquare(), diamond), false);
  hull.startHull({0, 1, 2, 3}, true);
  hull.insertQuad(quadOf(1), false);
  expectHullInvariants(hull, 2);
  EXPECT_EQ(hull.faces.row(2), row(2, 1, 6));
  EXPECT_EQ(hull.faces.row(3), row(6, 5, 2));
}

// Degenerate input has no defined direction or normal: the first candidate
// in scan order and the quad's own order are taken, and the hull stays whole.
TEST(NodeHullInsert, DegenerateInputStillGivesAClosedHull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    Eigen::MatrixXd second;
    bool startIsSlide;
    std::vector<int> keptPillowFaces;  // unchanged faces of the start
  };
  Eigen::MatrixXd sameCentre = squareFacing({0, 0, 0}, {1, 0, 0}, 0.5);
  Eigen::MatrixXd nanQuad = Eigen::MatrixXd::Constant(3, 4, nan);
  const std::vector<Case> cases = {
      // d1 = 0/0: of the end-cap pillow's diagonals q0-q2 comes first.
      {"centroid at the hull centre", sameCentre, false, {2, 3}},
      {"corners not a number", nanQuad, true, {0, 1}},
  };
  const Eigen::MatrixXi pillow =
      (Eigen::MatrixXi(4, 3) << 0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3).finished();
  for (const bool flip : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (flip ? ", flips on" : ", flips off"));
      NodeHull hull = makeHull(stack(frontSquare(), c.second), flip);
      hull.startHull({0, 1, 2, 3}, c.startIsSlide);
      hull.insertQuad(quadOf(1), false);
      expectHullInvariants(hull, 2);
      if (flip) continue;  // later flips may touch the start's faces
      for (int f : c.keptPillowFaces) EXPECT_EQ(hull.faces.row(f), pillow.row(f));
    }
  }
  // Not-a-number rotation sums keep t = 0: the first freed face ends at q0.
  NodeHull hull = makeHull(stack(frontSquare(), nanQuad), false);
  hull.startHull({0, 1, 2, 3}, true);
  hull.insertQuad(quadOf(1), false);
  EXPECT_EQ(hull.faces.row(2), row(2, 1, 4));
}

// Every quad collapsed to one point: zero areas, a centre of 0/0, no normal
// anywhere. Insertions still close the hull and the flip passes end.
TEST(NodeHullInsert, ZeroSizeQuadsStillGiveAClosedHull) {
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flips on" : "flips off");
    NodeHull hull = makeHull(Eigen::MatrixXd::Ones(3, 16), flip);
    hull.startHull({0, 1, 2, 3}, true);
    for (int i = 1; i < 4; ++i) {
      hull.insertQuad(quadOf(i), i % 2 == 0);
      expectHullInvariants(hull, i + 1);
    }
  }
}

// The box of the insertion test: its side rectangles are flat, so flipping a
// side diagonal changes no normal.
NodeHull boxHull() {
  Eigen::MatrixXd cap(3, 4);
  cap << 1, 1, -1, -1,  //
      1, -1, -1, 1,     //
      -2, -2, -2, -2;
  NodeHull hull = makeHull(stack(frontSquare(), cap), false);
  hull.startHull({0, 1, 2, 3}, true);
  hull.insertQuad(quadOf(1), false);
  return hull;
}

TEST(NodeHullFlip, RefusedFlipsLeaveTheHullAsItWas) {
  struct Case {
    std::string name;
    bool slideStart;
    int i, j;
  };
  const std::vector<Case> pillowCases = {
      {"quad side", true, 0, 1},
      {"cut-slide diagonal", true, 0, 2},
      {"would create the cut-slide diagonal", true, 1, 3},
      {"would create an existing edge", false, 1, 3},
      {"would create an existing edge, other diagonal", false, 0, 2},
  };
  for (const Case& c : pillowCases) {
    SCOPED_TRACE(c.name);
    NodeHull hull = makeHull(frontSquare(), true);
    hull.startHull({0, 1, 2, 3}, c.slideStart);
    const Eigen::MatrixXi before = usedFaces(hull);
    EXPECT_FALSE(hull.tryFlip(c.i, c.j));
    EXPECT_EQ(usedFaces(hull), before);
    expectHullInvariants(hull, 1);
  }
  // A flat side of the box: the same energy after the flip is no gain.
  NodeHull hull = boxHull();
  const Eigen::MatrixXi before = usedFaces(hull);
  EXPECT_GT(hull.flipEnergy(4, 7, 1, 0), 0.0);
  EXPECT_EQ(hull.flipEnergy(4, 7, 1, 0), hull.flipEnergy(7, 1, 0, 4));
  EXPECT_FALSE(hull.tryFlip(1, 4));
  hull.flipEnabled = true;
  hull.flipEdges();
  EXPECT_EQ(usedFaces(hull), before);
}

// Bending sum over all hull edges; a flip changes it by its pair's energy drop.
double bendingSum(const NodeHull& hull) {
  double sum = 0.0;
  for (int i = 0; i < hull.vertexCount; ++i) {
    for (const auto& [j, f] : hull.edgeFace[i]) {
      if (j <= i) continue;
      const int g = hull.edgeFace[j].at(i);
      const Eigen::Vector3d d =
          hull.faceNormal(hull.faces(f, 0), hull.faces(f, 1), hull.faces(f, 2)) -
          hull.faceNormal(hull.faces(g, 0), hull.faces(g, 1), hull.faces(g, 2));
      sum += d.squaredNorm() * d.squaredNorm();
    }
  }
  return sum;
}

// The gain rule: a flip needs E_after < 0.999999999 E_before. A flat box side
// is bent by moving one corner; for a small bend the pair's energy drop is a
// tiny fraction of its energy, for a larger one it is not.
TEST(NodeHullFlip, FlipNeedsMoreThanRoundingGain) {
  // Side y = 1 is the pair (4, 7, 1), (1, 0, 4) on the diagonal 1-4; the flip
  // would make the diagonal 7-0. Move corner 7 out of the plane.
  bool sawSmallGain = false, sawLargeGain = false;
  for (double bend = 1e-12; bend < 0.5; bend *= 3.0) {
    for (const double sign : {-1.0, 1.0}) {
      NodeHull hull = boxHull();
      hull.vertices(1, 7) += sign * bend;
      const double before = hull.flipEnergy(4, 7, 1, 0);
      const double after = hull.flipEnergy(7, 1, 0, 4);
      const bool worth = after < before * 0.999999999;
      const double gain = (before - after) / before;
      if (gain > 0 && !worth) sawSmallGain = true;
      if (worth) sawLargeGain = true;
      const double sumBefore = bendingSum(hull);
      SCOPED_TRACE("bend " + std::to_string(sign * bend));
      EXPECT_EQ(hull.tryFlip(1, 4), worth);
      expectHullInvariants(hull, 2);
      if (worth) {
        EXPECT_EQ(hull.faces.row(hull.edgeFace[1].at(0)), row(1, 0, 7));
        EXPECT_NEAR(bendingSum(hull), sumBefore - (before - after), 1e-9 * sumBefore);
      }
    }
  }
  EXPECT_TRUE(sawSmallGain);
  EXPECT_TRUE(sawLargeGain);
}

// Random layouts of a node: rectangles around a centre, facing outward.
struct Layout {
  Eigen::MatrixXd corners;  // 3 x 4K
  std::vector<bool> slide;
};

Layout randomLayout(std::mt19937& rng, int quads) {
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Layout layout;
  layout.corners.resize(3, 4 * quads);
  const Eigen::Vector3d centre(gauss(rng), gauss(rng), gauss(rng));
  for (int i = 0; i < quads; ++i) {
    const Eigen::Vector3d n = Eigen::Vector3d(gauss(rng), gauss(rng), gauss(rng)).normalized();
    Eigen::Vector3d u = Eigen::Vector3d(gauss(rng), gauss(rng), gauss(rng));
    u = (u - u.dot(n) * n).normalized();
    const Eigen::Vector3d v = n.cross(u);
    const Eigen::Vector3d c = centre + (1.0 + uniform(rng)) * n;
    const double ru = 0.1 + 0.5 * uniform(rng), rv = 0.1 + 0.5 * uniform(rng);
    const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k)
      layout.corners.col(4 * i + k) = c + signs[k][0] * ru * u + signs[k][1] * rv * v;
    layout.slide.push_back(uniform(rng) < 0.7);
  }
  return layout;
}

TEST(NodeHullProperty, EveryInsertionKeepsAClosedSphere) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> quadCount(2, 9);
  for (int trial = 0; trial < 150; ++trial) {
    const Layout layout = randomLayout(rng, quadCount(rng));
    const int quads = static_cast<int>(layout.slide.size());
    for (const bool flip : {false, true}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (flip ? ", flips on" : ", flips off"));
      NodeHull hull = makeHull(layout.corners, flip);
      hull.startHull(quadOf(0), layout.slide[0]);
      expectHullInvariants(hull, 1);
      int slideQuads = layout.slide[0];
      for (int i = 1; i < quads; ++i) {
        hull.insertQuad(quadOf(i), layout.slide[i]);
        ASSERT_NO_FATAL_FAILURE(expectHullInvariants(hull, i + 1));
        slideQuads += layout.slide[i];
        // The own faces of the cut-slide quads stay, and they are the only
        // faces that are not cage faces.
        for (int s = 0; s <= i; ++s) {
          if (!layout.slide[s]) continue;
          const int first = s == 0 ? 0 : 4 + 8 * (s - 1);
          EXPECT_EQ(hull.faces.row(first), row(4 * s, 4 * s + 1, 4 * s + 2));
          EXPECT_EQ(hull.faces.row(first + 1), row(4 * s + 2, 4 * s + 3, 4 * s));
        }
        int nonCage = 0;
        for (int f = 0; f < hull.faceCount; ++f) nonCage += !hull.isCageFace(f);
        EXPECT_EQ(nonCage, 2 * slideQuads);
      }
      if (!flip) continue;
      // The passes end only when no single edge is worth flipping.
      for (int i = 0; i < hull.vertexCount; ++i) {
        for (const auto& entry : hull.edgeFace[i]) {
          if (entry.first <= i) continue;
          NodeHull probe = hull;
          EXPECT_FALSE(probe.tryFlip(i, entry.first)) << i << "-" << entry.first;
        }
      }
    }
  }
}

// Flips on a hull built without them: every accepted flip keeps the hull whole
// and lowers the total bending by its pair's energy drop.
TEST(NodeHullProperty, AcceptedFlipsLowerTheBending) {
  std::mt19937 rng(7);
  int accepted = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Layout layout = randomLayout(rng, 6);
    NodeHull hull = makeHull(layout.corners, false);
    hull.startHull(quadOf(0), layout.slide[0]);
    for (int i = 1; i < 6; ++i) hull.insertQuad(quadOf(i), layout.slide[i]);
    for (int i = 0; i < hull.vertexCount; ++i) {
      for (const auto& entry : hull.edgeFace[i]) {
        const int j = entry.first;
        if (j <= i) continue;
        NodeHull probe = hull;
        const int o1 = probe.oppositeVertex(i, j), o2 = probe.oppositeVertex(j, i);
        const int f1 = probe.edgeFace[i].at(j), f2 = probe.edgeFace[j].at(i);
        const double drop = probe.flipEnergy(j, o1, i, o2) - probe.flipEnergy(o1, i, o2, j);
        const double before = bendingSum(probe);
        if (!probe.tryFlip(i, j)) continue;
        ++accepted;
        expectHullInvariants(probe, 6);
        EXPECT_EQ(probe.faces.row(f1), row(i, o2, o1));
        EXPECT_EQ(probe.faces.row(f2), row(j, o1, o2));
        EXPECT_GT(drop, 0.0);
        EXPECT_NEAR(bendingSum(probe), before - drop, 1e-9 * before);
      }
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST(NodeHullFlip, DisabledFlipsDoNothing) {
  Layout layout;
  std::mt19937 rng(3);
  layout = randomLayout(rng, 5);
  NodeHull hull = makeHull(layout.corners, false);
  hull.startHull(quadOf(0), true);
  for (int i = 1; i < 5; ++i) hull.insertQuad(quadOf(i), layout.slide[i]);
  const Eigen::MatrixXi before = usedFaces(hull);
  hull.flipEdges();
  EXPECT_EQ(usedFaces(hull), before);
  hull.flipEnabled = true;
  hull.flipEdges();
  EXPECT_EQ(hull.faceCount, before.rows());
  expectHullInvariants(hull, 5);
}

}  // namespace
