/*
 * Checks the mesh helpers on closed and open fixture meshes and on hand-written lists of a few
 * triangles. Fixtures store a vertex per row, so helpers that want columns get the transpose. Face
 * adjacency is built first and then handed to the open-edge count, so both must come from the same
 * faces.
 */
#include <gtest/gtest.h>

#include "fixtures/boxes.h"
#include "fixtures/fixtures.h"
#include "meshops/mesh_ops.h"

namespace {

struct FixtureCase {
  const char* name;
  TriMesh mesh;
};

std::vector<FixtureCase> closedFixtures() {
  return {{"capsule", makeCapsule()},
          {"torus", makeTorus()},
          {"icosphere", makeIcosphere(1.0, 2)},
          {"four limbs", makeFourLimbs(3)},
          {"two shells", makeTwoShells()}};
}

TEST(Fixtures, ClosedOrientedWithPositiveVolume) {
  for (const auto& c : closedFixtures()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(isClosedAndOriented(c.mesh.F));
    EXPECT_GT(signedVolume(c.mesh.V, c.mesh.F), 0.0);
  }
  // The open mesh is the counter-case: a check that accepted every mesh would pass the loop above.
  EXPECT_FALSE(isClosedAndOriented(makeOpenCapsule().F));
}

TEST(MeshOps, AdjacencyIsSymmetricAndSharesTheEdge) {
  for (const auto& c : closedFixtures()) {
    SCOPED_TRACE(c.name);
    const Eigen::MatrixXi& F = c.mesh.F;
    Eigen::MatrixXi TT;
    triangleTriangleAdjacency(F, TT);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      for (int k = 0; k < 3; ++k) {
        const int g = TT(f, k);
        // Fatal on failure, because g is used as a row of F below and -1 would read outside it.
        ASSERT_GE(g, 0);
        // Two faces wound alike run along their shared edge in opposite directions: if face f
        // holds 0 to 1, its neighbour must hold 1 to 0.
        const int a = F(f, k), b = F(f, (k + 1) % 3);
        int found = -1;
        for (int l = 0; l < 3; ++l)
          if (F(g, l) == b && F(g, (l + 1) % 3) == a) found = l;
        ASSERT_GE(found, 0) << "face " << f << " edge " << k;
        EXPECT_EQ(TT(g, found), f);
      }
    }
  }
}

TEST(MeshOps, OpenEdgesGetMinusOne) {
  const TriMesh m = makeOpenCapsule();
  Eigen::MatrixXi TT;
  triangleTriangleAdjacency(m.F, TT);
  EXPECT_EQ((TT.array() == -1).count(), 3);
}

TEST(MeshOps, CountOpenEdges) {
  // Repeated corners make zero-length edges, which are no edges.
  Eigen::MatrixXi degenerate(1, 3);
  // Its steps are 0-0, 0-1 and 1-0: the first is skipped and the other two pair up, so nothing is
  // open.
  degenerate << 0, 0, 1;
  struct Case {
    const char* name;
    Eigen::MatrixXi F;
    long long open;
  };
  // An edge is open when it is used once. The fin shares one edge with the box and has its other
  // two to itself, hence 2; a triangle listed twice uses its edges twice, hence 0 although both
  // copies run the same way.
  const std::vector<Case> cases = {
      {"closed", makeIcosphere(1.0, 1).F, 0},
      {"one face removed", makeOpenCapsule().F, 3},
      {"fin", makeBoxWithFin().F, 2},
      {"face twice over", (Eigen::MatrixXi(2, 3) << 0, 1, 2, 0, 1, 2).finished(), 0},
      {"triangle with a repeated corner", degenerate, 0},
      {"no faces", Eigen::MatrixXi(0, 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXi TT;
    triangleTriangleAdjacency(c.F, TT);
    EXPECT_EQ(countOpenEdges(c.F, TT), c.open);
  }
}

TEST(MeshOps, OrientedVolume) {
  for (const auto& c : closedFixtures()) {
    SCOPED_TRACE(c.name);
    // Far from the origin, where a sum about the origin would lose digits.
    const TriMesh far = translated(c.mesh, Eigen::Vector3d(3e6, -2e6, 1e6));
    const double expected = signedVolume(c.mesh.V, c.mesh.F);
    for (const TriMesh* m : {&c.mesh, &far}) {
      const Eigen::MatrixXd V = m->V.transpose();
      double magnitude = 0.0;
      // At the far offset single products reach 6e18, where neighbouring doubles lie 1024 apart,
      // so the 1e-9 tolerance fails unless the sum is taken about a nearer point.
      EXPECT_NEAR(orientedVolume(V, m->F, &magnitude), expected, 1e-9 * std::abs(expected));
      EXPECT_GE(magnitude, std::abs(expected) * (1 - 1e-9));
      EXPECT_NEAR(orientedVolume(V, reversed(*m).F, nullptr), -expected,
                  1e-9 * std::abs(expected));
    }
  }
  // Starts at -1 so that the 0 below must have been written by the call.
  double magnitude = -1.0;
  EXPECT_EQ(orientedVolume(Eigen::MatrixXd(3, 0), Eigen::MatrixXi(0, 3), &magnitude), 0.0);
  EXPECT_EQ(magnitude, 0.0);
}

TEST(MeshOps, NormalsDiagonalBarycentres) {
  Eigen::MatrixXd V(3, 4);
  V << 0, 1, 0, 0,  //
      0, 0, 1, 0,   //
      0, 0, 0, 1;
  Eigen::MatrixXi F(2, 3);
  F << 0, 1, 2,  //
      0, 0, 0;   // zero area
  Eigen::MatrixXd N;
  perFaceNormals(V, F, Eigen::Vector3d::Zero(), N);
  EXPECT_TRUE(N.col(0).isApprox(Eigen::Vector3d(0, 0, 1)));
  EXPECT_EQ(N.col(1), Eigen::Vector3d::Zero());
  Eigen::MatrixXd VN;
  perVertexNormals(V, F, N, VN);
  EXPECT_TRUE(VN.col(1).isApprox(Eigen::Vector3d(0, 0, 1)));
  // Vertex 3 belongs to no face, so its sum of normals stays zero and must not turn into NaN.
  EXPECT_EQ(VN.col(3), Eigen::Vector3d::Zero());
  EXPECT_DOUBLE_EQ(boundingBoxDiagonal(V), std::sqrt(3.0));
  Eigen::MatrixXd BC;
  barycenter(V, F, BC);
  EXPECT_TRUE(BC.col(0).isApprox(Eigen::Vector3d(1.0 / 3, 1.0 / 3, 0)));
  std::vector<std::vector<int>> VF;
  vertexTriangleAdjacency(4, F, VF);
  // Face 1 names vertex 0 at all three corners and is listed once per corner.
  EXPECT_EQ(VF[0], (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(VF[3], std::vector<int>{});
}

TEST(MeshOps, ClosedSurfaceHasEveryEdgeAsOftenBothWays) {
  const TriMesh cube = makeBox(Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones());
  const TriMesh other = makeBox(Eigen::Vector3d(0.5, 0.5, 0.5), Eigen::Vector3d(2, 2, 2));
  Eigen::MatrixXi oneFlipped = cube.F;
  oneFlipped.row(3) = Eigen::RowVector3i(cube.F(3, 0), cube.F(3, 2), cube.F(3, 1));
  Eigen::MatrixXi withSliver(cube.F.rows() + 2, 3);  // plus faces of a repeated corner
  // Both slivers cancel themselves: 0, 0, 5 goes 0 to 5 and back, 3, 7, 3 goes 3 to 7 and back.
  withSliver << cube.F, 0, 0, 5, 3, 7, 3;
  Eigen::MatrixXi doubledOpen(2, 3);  // a triangle and its reverse: no boundary
  doubledOpen << 0, 1, 2, 0, 2, 1;
  Eigen::MatrixXi twiceOneWay(2, 3);  // the same triangle twice: boundary twice
  twiceOneWay << 0, 1, 2, 0, 1, 2;
  const TriMesh crossing = concatenate(cube, other);
  struct Case {
    const char* name;
    Eigen::MatrixXi F;
    bool closed;
  };
  // Closed here means that an edge is run as often one way as the other, not that just two faces
  // meet there: the doubled cube has its edges twice each way and passes, the triangle twice one
  // way has 0 to 1 twice and 1 to 0 never.
  const std::vector<Case> cases = {
      {"cube", cube.F, true},
      {"torus", makeTorus().F, true},
      {"crossing cubes", crossing.F, true},
      {"cube and its reverse", concatenate(cube, reversed(cube)).F, true},
      {"cube twice", concatenate(cube, cube).F, true},
      {"faces with a repeated corner", withSliver, true},
      {"triangle both ways", doubledOpen, true},
      {"no faces", Eigen::MatrixXi(0, 3), true},
      {"one face turned", oneFlipped, false},
      {"open capsule", makeOpenCapsule().F, false},
      {"cube without a face", cube.F.topRows(11), false},
      {"triangle twice one way", twiceOneWay, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isClosedSurface(c.F), c.closed);
  }
}

}  // namespace
