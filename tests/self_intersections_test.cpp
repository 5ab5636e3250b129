/*
 * Exercises the removal of self-intersections from a cage, first step by step and then as the
 * builder's whole stage. A surface is split where it crosses itself, filled with tetrahedra by an
 * external mesher, reduced to the tetrahedra whose winding number exceeds one half, and replaced
 * by the boundary of what remains. Test meshes and the mesher's matrices hold a point per row,
 * while cages and the winding number code hold a point per column, hence the many transposes.
 * Tests that change the thread count, the mesher's program or TMPDIR put the old value back, since
 * those outlive a single test. Output of the mesher is captured from stdout, and one capture must
 * end before the next begins.
 */
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "fixtures/boxes.h"
#include "fixtures/fixtures.h"
#include "meshops/boundary_facets.h"
#include "meshops/winding_number.h"
#include "remesh/self_intersect.h"
#include "tetmesh/tetgen_runner.h"

namespace detail = self_intersections_detail;

namespace {

const Eigen::Vector3d kZero = Eigen::Vector3d::Zero();
const Eigen::Vector3d kOne = Eigen::Vector3d::Ones();

// Signed volume: positive when d lies on the side to which (b - a) x (c - a) points. The origin
// followed by the unit points on x, y and z gives 1/6; swapping any two corners flips the sign.
double tetVolume(const Eigen::MatrixXd& TV, const Eigen::MatrixXi& TT, Eigen::Index t) {
  const Eigen::Vector3d a = TV.row(TT(t, 0)), b = TV.row(TT(t, 1)), c = TV.row(TT(t, 2)),
                        d = TV.row(TT(t, 3));
  return (b - a).dot((c - a).cross(d - a)) / 6.0;
}

CageMesh cageOf(const TriMesh& m) {
  CageMesh cage;
  cage.vertices = m.V.transpose();
  cage.faces = m.F;
  // The counts are fields of their own beside the matrices, so both have to be filled for a
  // consistent cage.
  cage.vertexCount = static_cast<int>(m.V.rows());
  cage.faceCount = static_cast<int>(m.F.rows());
  return cage;
}

// Equal field by field; NaN coordinates count as equal to NaN.
bool sameCage(const CageMesh& a, const CageMesh& b) {
  // Sizes come first because Eigen's coefficient-wise comparisons below require operands of equal
  // size.
  if (a.vertexCount != b.vertexCount || a.faceCount != b.faceCount ||
      a.vertices.rows() != b.vertices.rows() || a.vertices.cols() != b.vertices.cols() ||
      a.faces.rows() != b.faces.rows() || a.faces.cols() != b.faces.cols())
    return false;
  // NaN == NaN is false, so without the second clause a cage holding a NaN would differ from its
  // own copy, and the non-finite case of KeepsTheCageWhenItCannotRebuildIt could not pass.
  const auto x = a.vertices.array(), y = b.vertices.array();
  return ((x == y) || (x.isNaN() && y.isNaN())).all() && a.faces == b.faces;
}

// The builder's stage on a hand-made cage, with its console output.
struct StageRun {
  CageMesh cage;
  std::string output;
};

// Runs the stage alone on a fresh builder, leaving the input as it was for comparison. The
// function opens a stdout capture itself, so callers must not have one open: GoogleTest aborts on
// a second capture.
StageRun runStage(const CageMesh& input, int verbose = 0) {
  CageBuilder builder;
  builder.verbose = verbose;
  builder.cage = input;
  testing::internal::CaptureStdout();  // fd 1, so the mesher's lines too
  builder.removeSelfIntersections();
  StageRun run;
  run.output = testing::internal::GetCapturedStdout();
  run.cage = builder.cage;
  return run;
}

// Restores the mesher's program and the temporary directory at scope end.
class RunnerSettings {
 public:
  // The value of TMPDIR is copied into a string because a later setenv may invalidate the pointer
  // that getenv returned. hadTmp tells an unset variable from one set to an empty string.
  RunnerSettings() : program(tetgenProgram()) {
    const char* t = std::getenv("TMPDIR");
    hadTmp = t != nullptr;
    if (t) tmp = t;
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so a fake
  // mesher never leaks into the tests that follow.
  ~RunnerSettings() {
    setTetgenProgram(program);
    if (hadTmp)
      setenv("TMPDIR", tmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string program;
  std::string tmp;
  bool hadTmp = false;
};

void writeScript(const std::string& path, const std::string& body) {
  writeFileText(path, "#!/bin/sh\n" + body);
  // The file is started as a program in place of the mesher, which needs the execute permission as
  // well as the #! line.
  chmod(path.c_str(), 0755);
}

// ---------------------------------------------------------------------------

TEST(WindingNumber, CountsEnclosuresWithSign) {
  const TriMesh cube = makeBox(kZero, kOne);
  const TriMesh inner = makeBox({0.25, 0.25, 0.25}, {0.75, 0.75, 0.75});
  struct Case {
    const char* name;
    TriMesh surface;
    Eigen::Vector3d point;
    double expected;
  };
  // Numbers add up over the parts of a surface: a point in both boxes gets 1 + 1 = 2, one between
  // the shells gets 1 + 0 = 1, and turning all faces round negates the result.
  const std::vector<Case> cases = {
      {"inside", cube, {0.3, 0.6, 0.2}, 1.0},
      {"outside", cube, {1.5, 0.5, 0.5}, 0.0},
      {"far outside", cube, {-40, 3, 7}, 0.0},
      {"enclosed twice", concatenate(cube, inner), {0.5, 0.5, 0.5}, 2.0},
      {"between the shells", concatenate(cube, inner), {0.1, 0.5, 0.5}, 1.0},
      {"reversed", reversed(cube), {0.5, 0.5, 0.5}, -1.0},
      {"torus hole", makeTorus(), {0, 0, 0}, 0.0},
      {"torus tube", makeTorus(), {2, 0, 0}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXd W;
    // The single point is a 3 x 1 matrix, thus one query column and one number in W.
    windingNumber(c.surface.V.transpose(), c.surface.F, c.point, W);
    ASSERT_EQ(W.size(), 1);
    EXPECT_NEAR(W[0], c.expected, 1e-9);
  }
}

TEST(WindingNumber, SameAtOneAndFourThreads) {
  const TriMesh sphere = makeIcosphere(1.0, 3);
  // Random gives coordinates in [-1, 1]; scaled by 1.5 they spread over a cube that holds the unit
  // sphere, so points inside and outside both occur.
  const Eigen::MatrixXd Q = Eigen::MatrixXd::Random(3, 500) * 1.5;
  Eigen::VectorXd one, four;
  // omp_set_num_threads stays in force after the test, so the earlier limit is kept here and set
  // again below.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  windingNumber(sphere.V.transpose(), sphere.F, Q, one);
  omp_set_num_threads(4);
  windingNumber(sphere.V.transpose(), sphere.F, Q, four);
  omp_set_num_threads(threads);
  // Exact equality on purpose: the result may not depend on how the points are shared out, not
  // even in the last bit.
  EXPECT_EQ(one, four);
}

// Fixes both order and winding of the faces. Row k leaves out corner k, and by the right-hand rule
// it faces that corner, so the faces of a tetrahedron with positive volume point inwards.
TEST(BoundaryFacets, SingleFacesInTetrahedronOrder) {
  Eigen::MatrixXi one(1, 4);
  one << 4, 5, 6, 7;
  Eigen::MatrixXi B;
  boundaryFacets(one, B);
  Eigen::MatrixXi expected(4, 3);
  expected << 5, 7, 6, 4, 6, 7, 4, 7, 5, 4, 5, 6;
  EXPECT_EQ(B, expected);

  // Two tetrahedra on the common face (0, 1, 2): it goes, the six others stay
  // in the order of the tetrahedra.
  Eigen::MatrixXi two(2, 4);
  // Both tetrahedra have the common face as the one opposite their last corner, listed as (0, 1,
  // 2) in the first and (0, 2, 1) in the second. The opposite windings are what two positive
  // tetrahedra on either side of a face produce.
  two << 0, 1, 2, 3, 0, 2, 1, 4;
  boundaryFacets(two, B);
  Eigen::MatrixXi pair(6, 3);
  pair << 1, 3, 2, 0, 2, 3, 0, 3, 1,  // first: all but the one opposite corner 3
      2, 4, 1, 0, 1, 4, 0, 4, 2;      // second: likewise
  EXPECT_EQ(B, pair);
  // B still holds the six rows of the previous call, so zero rows shows that the output is
  // replaced and not appended to.
  boundaryFacets(Eigen::MatrixXi(0, 4), B);
  EXPECT_EQ(B.rows(), 0);
}

// ---------------------------------------------------------------------------

TEST(TetgenRunner, FillsAClosedSurfaceWithPositiveTetrahedra) {
  struct Case {
    const char* name;
    TriMesh surface;
  };
  const std::vector<Case> cases = {{"cube", makeBox(kZero, kOne)},
                                   {"icosphere", makeIcosphere(1.0, 2)},
                                   {"torus", makeTorus(2.0, 0.5, 24, 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd TV;
    Eigen::MatrixXi TT;
    testing::internal::CaptureStdout();
    // The switches ask tetgen to fill a closed surface (p), to refine for quality with a ratio
    // bound of 2 (q2), and to leave the surface facets unsplit (Y).
    const bool ok = tetrahedralize(c.surface.V, c.surface.F, "-pq2Y", TV, TT);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << log;
    EXPECT_NE(log.find("tetrahedra"), std::string::npos);  // the mesher's own report
    ASSERT_GT(TT.rows(), 0);
    double volume = 0.0;
    for (Eigen::Index t = 0; t < TT.rows(); ++t) {
      const double v = tetVolume(TV, TT, t);
      // Checked per tetrahedron because the sum alone could hide a negative one cancelling an
      // overlap elsewhere.
      EXPECT_GT(v, 0.0) << "tetrahedron " << t;
      volume += v;
    }
    // With all volumes positive, a sum equal to the volume under the surface means the mesh fills
    // the solid.
    EXPECT_NEAR(volume, signedVolume(c.surface.V, c.surface.F), 1e-9);
    // "Y": the surface points are the first nodes, unmoved.
    ASSERT_GE(TV.rows(), c.surface.V.rows());
    // Compared bit for bit, not within a tolerance: windingCells finds surface vertices in the
    // mesh by their exact coordinates, and one moved by a single rounding step makes it refuse.
    EXPECT_EQ(TV.topRows(c.surface.V.rows()), c.surface.V);
  }
}

TEST(TetgenRunner, FailuresOfTheChildGiveFalseAndLeaveNoFiles) {
  RunnerSettings restore;
  TempDir scratch;
  const std::string tmp = scratch.file("tmp");
  // The directory for temporary files is kept apart from the scripts, which lie one level up, so
  // whatever is found in it at the end was left by the runner.
  std::filesystem::create_directory(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  writeScript(scratch.file("exit3"), "exit 3\n");
  writeScript(scratch.file("nothing"), "exit 0\n");
  // The script signals its own shell, so the child ends by a signal and has no ordinary exit
  // status.
  writeScript(scratch.file("crash"), "kill -SEGV $$\n");
  // Valid headers that promise more than the files hold, or a corner beyond
  // the nodes.
  writeScript(scratch.file("short"),
              "b=\"${2%.smesh}\"\n"
              "printf '4 3 0 0\\n0 0 0 0\\n1 1 0 0\\n' > \"$b.1.node\"\n"
              "printf '1 4 0\\n0 0 1 2 3\\n' > \"$b.1.ele\"\n");
  // The second argument is the path of the .smesh input; cutting off that suffix gives the base to
  // which the results' .1.node and .1.ele are added. Here the nodes are numbered 0 to 3 and the
  // tetrahedron names a corner 4.
  writeScript(scratch.file("badindex"),
              "b=\"${2%.smesh}\"\n"
              "printf '4 3 0 0\\n0 0 0 0\\n1 1 0 0\\n2 0 1 0\\n3 0 0 1\\n' > \"$b.1.node\"\n"
              "printf '1 4 0\\n0 0 1 2 4\\n' > \"$b.1.ele\"\n");
  // At three doubles a node, the announced count would need about 96 terabytes, so a reader that
  // allocates by the header before looking at the contents would fail here.
  writeScript(scratch.file("huge"),
              "b=\"${2%.smesh}\"\n"
              "printf '4000000000000 3 0 0\\n0 0 0 0\\n' > \"$b.1.node\"\n"
              "printf '1 4 0\\n0 0 1 2 3\\n' > \"$b.1.ele\"\n");
  // The same files, well formed and numbered from 1, are read.
  writeScript(scratch.file("onebased"),
              "b=\"${2%.smesh}\"\n"
              "printf '4 3 0 1\\n1 0 0 0 1\\n2 1 0 0 1\\n3 0 1 0 1\\n4 0 0 1 1\\n' > "
              "\"$b.1.node\"\n"
              "printf '# comment\\n1 4 1\\n1 1 2 3 4 7\\n' > \"$b.1.ele\"\n");

  const TriMesh cube = makeBox(kZero, kOne);
  // The boxes share the cube from 0.5 to 1, so their facets cross, which the real mesher refuses.
  // This is why the stage splits the surface before meshing.
  const TriMesh overlapping = concatenate(cube, makeBox(0.5 * kOne, 1.5 * kOne));
  struct Case {
    const char* name;
    std::string program;
    TriMesh surface;
    bool ok;
  };
  // The case with crossing facets starts the real tetgen by name and needs it to be found; the
  // others use the scripts above or a path where nothing exists.
  const std::vector<Case> cases = {
      {"no such program", scratch.file("missing-program"), cube, false},
      {"non-zero exit", scratch.file("exit3"), cube, false},
      {"no output", scratch.file("nothing"), cube, false},
      {"killed by a signal", scratch.file("crash"), cube, false},
      {"fewer nodes than announced", scratch.file("short"), cube, false},
      {"corner beyond the nodes", scratch.file("badindex"), cube, false},
      {"absurd count", scratch.file("huge"), cube, false},
      {"mesher refuses crossing facets", "tetgen", overlapping, false},
      {"numbered from one", scratch.file("onebased"), cube, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setTetgenProgram(c.program);
    // Both outputs start out filled, so the zero rows expected after a failure show that they were
    // cleared and hold no stale mesh.
    Eigen::MatrixXd TV = Eigen::MatrixXd::Ones(2, 3);
    Eigen::MatrixXi TT = Eigen::MatrixXi::Ones(2, 4);
    testing::internal::CaptureStdout();
    const bool ok = tetrahedralize(c.surface.V, c.surface.F, "-pq2Y", TV, TT);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      ASSERT_EQ(TT.rows(), 1);
      // Corners 1 2 3 4 in the file become 0 1 2 3. The 7 after them is an attribute and the last
      // 1 on each node line a boundary marker; neither may end up in the result.
      EXPECT_EQ(TT.row(0), Eigen::RowVector4i(0, 1, 2, 3));
      EXPECT_EQ(TV.row(3), Eigen::RowVector3d(0, 0, 1));
    } else {
      EXPECT_EQ(TV.rows(), 0);
      EXPECT_EQ(TT.rows(), 0);
    }
    // Holds after success as well as after each kind of failure, and as the directory is shared by
    // the cases, a leftover shows in the case that made it first.
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "temporary files left behind";
  }
}

// ---------------------------------------------------------------------------

TEST(SelfIntersectionDetail, KeepsOnlyWindingAboveOneHalf) {
  Eigen::MatrixXi TT(6, 4);
  // Each row is different, so the rows kept can be told apart below.
  for (int j = 0; j < 6; ++j) TT.row(j) << j, j + 1, j + 2, j + 3;
  Eigen::VectorXd W(6);
  // The limit is strict: 0.5 itself is dropped and the next double above it is kept. NaN fails
  // every comparison and is dropped too. That leaves rows 1, 3 and 5, in their old order.
  W << 0.5, std::nextafter(0.5, 1.0), std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0, 2.0;
  const Eigen::MatrixXi kept = detail::keptTetrahedra(TT, W);
  ASSERT_EQ(kept.rows(), 3);
  EXPECT_EQ(kept.row(0), TT.row(1));
  EXPECT_EQ(kept.row(1), TT.row(3));
  EXPECT_EQ(kept.row(2), TT.row(5));
}

TEST(SelfIntersectionDetail, CageFromTetrahedraNumbersByFirstUse) {
  // Two positive tetrahedra on a common face, corners listed out of order,
  // and two mesh vertices that no kept tetrahedron uses.
  Eigen::MatrixXd TV(7, 3);
  TV << 9, 9, 9,  //
      0, 0, 0,    //
      1, 0, 0,    //
      0, 1, 0,    //
      0, 0, 1,    //
      8, 8, 8,    //
      0, 0, -1;
  // Corners are listed out of order so that numbering by first use differs from numbering by mesh
  // index. Vertices 0 and 5, at (9, 9, 9) and (8, 8, 8), appear in no row and must not reach the
  // cage.
  Eigen::MatrixXi kept(2, 4);
  kept << 4, 1, 3, 2,  // (0,0,1), (0,0,0), (0,1,0), (1,0,0): positive
      6, 1, 2, 3;
  for (Eigen::Index t = 0; t < kept.rows(); ++t) ASSERT_GT(tetVolume(TV, kept, t), 0.0);
  CageMesh cage;
  detail::cageFromTetrahedra(TV, kept, cage);
  ASSERT_EQ(cage.vertexCount, 5);
  ASSERT_EQ(cage.vertices.cols(), 5);
  // First use: 4, 1, 3, 2, then 6.
  const int order[5] = {4, 1, 3, 2, 6};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cage.vertices.col(i), TV.row(order[i]).transpose()) << "vertex " << i;
  // Two tetrahedra have eight faces; the common one occurs twice and drops out, leaving six.
  EXPECT_EQ(cage.faceCount, 6);
  EXPECT_EQ(cage.faces.rows(), 6);
  EXPECT_TRUE(isClosedAndOriented(cage.faces));
  // Two tetrahedra of volume 1/6 each. The positive sign also shows that the faces point outwards.
  EXPECT_NEAR(signedVolume(cage.vertices.transpose(), cage.faces), 1.0 / 3.0, 1e-15);
}

TEST(SelfIntersectionDetail, CageFromTetrahedraFacesOutwardsForEitherOrientation) {
  // A mesher's tetrahedral mesh of a box, as given and with every tetrahedron
  // mirrored by swapping two corners.
  const TriMesh box = makeBox(kZero, {2, 1, 1});
  Eigen::MatrixXd TV;
  Eigen::MatrixXi TT;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(tetrahedralize(box.V, box.F, "-pq2Y", TV, TT));
  testing::internal::GetCapturedStdout();
  Eigen::MatrixXi mirrored = TT;
  // Exchanging two corners negates the volume of every tetrahedron without moving a point.
  mirrored.col(0).swap(mirrored.col(1));
  struct Case {
    const char* name;
    Eigen::MatrixXi kept;
  };
  const std::vector<Case> cases = {{"positive tetrahedra", TT},
                                   {"negative tetrahedra", mirrored}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageMesh cage;
    detail::cageFromTetrahedra(TV, c.kept, cage);
    EXPECT_TRUE(isClosedAndOriented(cage.faces));
    // The box measures 2 x 1 x 1. Faces pointing inwards would give -2, so this catches a missing
    // turn for either sign.
    EXPECT_NEAR(signedVolume(cage.vertices.transpose(), cage.faces), 2.0, 1e-12);
  }
}

// A tetrahedron per point, with that point as its centroid.
void tetrahedraAt(const std::vector<Eigen::Vector3d>& centroids, Eigen::MatrixXd& TV,
                  Eigen::MatrixXi& TT) {
  // With offsets that sum to zero, the mean of the four corners is the given point.
  const Eigen::Vector3d offsets[4] = {
      {0.1, 0, 0}, {-0.1, 0.1, 0}, {0, -0.1, 0.1}, {0, 0, -0.1}};  // summing to zero
  // Node 4 * t + k belongs to tetrahedron t alone. No nodes are shared, so a NaN centroid spoils
  // just its own tetrahedron.
  const int n = static_cast<int>(centroids.size());
  TV.resize(4 * n, 3);
  TT.resize(n, 4);
  for (int t = 0; t < n; ++t)
    for (int k = 0; k < 4; ++k) {
      TV.row(4 * t + k) = (centroids[t] + offsets[k]).transpose();
      TT(t, k) = 4 * t + k;
    }
}

TEST(SelfIntersectionDetail, OneNumberPerCellUnlessNearOneHalf) {
  // The unit cube without its side x = 1: from any point of that side's
  // square the other five subtend half the sphere, so (1, 0.3, 0.6) has the
  // number 0.5 without lying on a face. Each tetrahedron's number must be,
  // bit for bit, the own number of the tetrahedron named in `source`.
  const TriMesh cube = makeBox(kZero, kOne);
  // Relies on makeBox listing the two faces of the side x = 1 last. The assertion on sideNumber
  // below fails if that order changes.
  const Eigen::MatrixXi openBox = cube.F.topRows(10);
  const Eigen::Vector3d inside(0.5, 0.5, 0.5), outside(2, 2, 2), onSide(1, 0.3, 0.6);
  const Eigen::Vector3d nan = Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  Eigen::VectorXd sideNumber;
  windingNumber(cube.V.transpose(), openBox, onSide, sideNumber);
  ASSERT_LT(std::abs(sideNumber[0] - 0.5), detail::cellWindingMargin);
  struct Case {
    const char* name;
    std::vector<Eigen::Vector3d> centroids;
    std::vector<int> cellOf;  // empty: no cells
    std::vector<int> source;
    int evaluated;
  };
  // Some cells mix points inside and outside on purpose, so a copied number can be told from an
  // evaluated one. In the first case one evaluation serves all three tetrahedra. In the fourth,
  // cell 0 starts near one half, so tetrahedra 0 and 2 are both evaluated, while cell 1 evaluates
  // 1 and copies it to 3: three evaluations for four tetrahedra.
  const std::vector<Case> cases = {
      {"one cell, one number", {inside, outside, outside}, {0, 0, 0}, {0, 0, 0}, 1},
      {"two cells", {outside, inside, inside, outside}, {0, 1, 1, 0}, {0, 1, 1, 0}, 2},
      {"first near one half", {onSide, inside, outside}, {0, 0, 0}, {0, 1, 2}, 3},
      {"one cell of two near one half", {onSide, inside, outside, outside}, {0, 1, 0, 1},
       {0, 1, 2, 1}, 3},
      {"first not finite", {nan, inside}, {0, 0}, {0, 1}, 2},
      {"no cells", {onSide, inside, outside}, {}, {0, 1, 2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd TV;
    Eigen::MatrixXi TT;
    tetrahedraAt(c.centroids, TV, TT);
    Eigen::MatrixXd own(3, static_cast<Eigen::Index>(c.centroids.size()));
    for (std::size_t t = 0; t < c.centroids.size(); ++t) own.col(t) = c.centroids[t];
    Eigen::VectorXd ownW;
    windingNumber(cube.V.transpose(), openBox, own, ownW);
    Eigen::VectorXi cellOf(static_cast<Eigen::Index>(c.cellOf.size()));
    for (std::size_t t = 0; t < c.cellOf.size(); ++t) cellOf[t] = c.cellOf[t];
    // maxCoeff needs at least one entry, so the case without cells gets its count separately.
    const int cellCount = cellOf.size() ? cellOf.maxCoeff() + 1 : 0;
    Eigen::VectorXd W;
    const int evaluated =
        detail::tetrahedronWindingNumbers(cube.V, openBox, TV, TT, cellOf, cellCount, W);
    EXPECT_EQ(evaluated, c.evaluated);
    ASSERT_EQ(W.size(), TT.rows());
    for (Eigen::Index t = 0; t < W.size(); ++t) {
      // The expected value comes from evaluating the centroid of the source tetrahedron directly,
      // so equality shows from where each number was taken.
      const double expected = ownW[c.source[t]];
      EXPECT_TRUE(W[t] == expected || (std::isnan(W[t]) && std::isnan(expected)))
          << "tetrahedron " << t << ": " << W[t] << " instead of " << expected;
    }
  }
}

// Cells let one winding number stand for many tetrahedra, which holds only if the number cannot
// change inside a cell. So the surface, once opposite faces cancel, has to be closed and made up
// of faces of the mesh; otherwise windingCells returns false.
TEST(SelfIntersectionDetail, WindingCellsOnlyForAClosedSurfaceTheMesherKept) {
  const TriMesh cube = makeBox(kZero, kOne);
  Eigen::MatrixXd TV;
  Eigen::MatrixXi TT;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(tetrahedralize(cube.V, cube.F, "-pq2Y", TV, TT));
  testing::internal::GetCapturedStdout();
  Eigen::MatrixXd moved = cube.V;
  // The smallest step a double can make is already enough: matching is by exact position, without
  // tolerance.
  moved(2, 1) = std::nextafter(moved(2, 1), 2.0);
  // The corners listed backwards: the mesher's numbers are not the surface's.
  const Eigen::MatrixXd backwards = cube.V.colwise().reverse();
  // Vertex i of the cube is row 7 - i of the reversed list, so the faces still join the same
  // points. The surface is unchanged, and just a lookup by position can see that.
  const Eigen::MatrixXi backwardsF = 7 - cube.F.array();
  // Corner 0 also as a second vertex, used by one face: open by index,
  // closed in space, as after a split whose rounding made two points equal.
  Eigen::MatrixXd twoAtOne(9, 3);
  twoAtOne << cube.V, cube.V.row(0);
  Eigen::MatrixXi twoAtOneF = cube.F;
  twoAtOneF(0, 0) = 8;
  // Four points away from the cube: a sheet there, both ways, cancels and
  // needs no tetrahedra (the mesher drops such sheets, points and all), a
  // closed shell there does.
  Eigen::MatrixXd withFarPoints(12, 3);
  withFarPoints << cube.V, 5, 5, 5, 6, 5, 5, 5, 6, 5, 5, 5, 6;
  Eigen::MatrixXi farSheet(cube.F.rows() + 2, 3);
  farSheet << cube.F, 8, 9, 10, 8, 10, 9;
  Eigen::MatrixXi farShell(cube.F.rows() + 4, 3);
  farShell << cube.F, 9, 11, 10, 8, 10, 11, 8, 11, 9, 8, 9, 10;
  // A sheet both ways across the diagonal of the side z = 0, where no
  // tetrahedron can have a face; and that side split along its other
  // diagonal, closed still but with triangles of no tetrahedron.
  Eigen::MatrixXi across(cube.F.rows() + 2, 3);
  across << cube.F, 1, 2, 3, 1, 3, 2;
  Eigen::MatrixXi otherDiagonal = cube.F;
  // The first two faces of the cube form the side z = 0, split along 0-3; these two split it along
  // 1-2.
  otherDiagonal.row(0) << 0, 2, 1;
  otherDiagonal.row(1) << 1, 2, 3;
  Eigen::MatrixXi twice(2 * cube.F.rows(), 3);
  twice << cube.F, cube.F;
  // The copy goes at the end, so the indices in TT stay valid. Equal points in the surface can be
  // merged, but in the mesh they make the vertex at that position ambiguous, and the call has to
  // refuse.
  Eigen::MatrixXd meshTwoAtOne(TV.rows() + 1, 3);  // two mesh vertices at one point
  meshTwoAtOne << TV, TV.row(0);
  struct Case {
    const char* name;
    Eigen::MatrixXd VV;
    Eigen::MatrixXi FF;
    Eigen::MatrixXd TV;
    bool cells;
  };
  const std::vector<Case> cases = {
      {"the cube", cube.V, cube.F, TV, true},
      {"the cube, each face twice", cube.V, twice, TV, true},
      {"numbered otherwise", backwards, backwardsF, TV, true},
      {"two surface vertices at one point", twoAtOne, twoAtOneF, TV, true},
      {"a sheet both ways, away", withFarPoints, farSheet, TV, true},
      {"a sheet both ways, across a side", cube.V, across, TV, true},
      {"open surface", cube.V, cube.F.topRows(11), TV, false},
      {"a vertex moved", moved, cube.F, TV, false},
      {"a closed shell away", withFarPoints, farShell, TV, false},
      {"a side split the other way", cube.V, otherDiagonal, TV, false},
      {"two mesh vertices at one point", cube.V, cube.F, meshTwoAtOne, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXi cellOf;
    // Starts at a value that is no valid count, so the zero expected after a refusal must have
    // been written by the call.
    int cellCount = -1;
    EXPECT_EQ(detail::windingCells(c.VV, c.FF, c.TV, TT, cellOf, cellCount), c.cells);
    // The inside of the cube is one connected region without surface faces in it, hence one cell.
    EXPECT_EQ(cellCount, c.cells ? 1 : 0);
    EXPECT_EQ(cellOf.size(), c.cells ? TT.rows() : 0);
  }
}

// The split surface and its tetrahedra, as the stage makes them.
struct SplitAndMeshed {
  Eigen::MatrixXd VV, TV;
  Eigen::MatrixXi FF, TT;
};

// On false, out may be partly filled and must not be used. The capture is closed before returning
// in either case, so callers can assert on the result.
bool splitAndMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, SplitAndMeshed& out) {
  if (!remeshSelfIntersections(V, F, out.VV, out.FF)) return false;
  testing::internal::CaptureStdout();
  const bool ok = tetrahedralize(out.VV, out.FF, "-pq2Y", out.TV, out.TT);
  testing::internal::GetCapturedStdout();
  return ok;
}

// The cells keep exactly the tetrahedra that evaluating every centroid keeps,
// with the same integer on every tetrahedron, and evaluate fewer points.
void expectCellsAgreeWithEveryCentroid(const SplitAndMeshed& m) {
  Eigen::VectorXi cellOf;
  int cellCount = 0;
  ASSERT_TRUE(detail::windingCells(m.VV, m.FF, m.TV, m.TT, cellOf, cellCount));
  Eigen::VectorXd reference, byCell;
  // An empty cell list with a count of 0 makes every centroid be evaluated, which serves as the
  // reference.
  detail::tetrahedronWindingNumbers(m.VV, m.FF, m.TV, m.TT, Eigen::VectorXi(), 0, reference);
  const int evaluated =
      detail::tetrahedronWindingNumbers(m.VV, m.FF, m.TV, m.TT, cellOf, cellCount, byCell);
  const Eigen::MatrixXi kept = detail::keptTetrahedra(m.TT, byCell);
  const Eigen::MatrixXi keptByEach = detail::keptTetrahedra(m.TT, reference);
  // Eigen compares matrices of equal size, so the row counts are asserted first. The comparison
  // after it also covers the order of the rows.
  ASSERT_EQ(kept.rows(), keptByEach.rows());
  EXPECT_TRUE(kept == keptByEach);
  for (Eigen::Index t = 0; t < m.TT.rows(); ++t)
    ASSERT_NEAR(byCell[t], reference[t], 1e-6) << "tetrahedron " << t;
  EXPECT_LT(evaluated, m.TT.rows());
  // Without this, two empty results would agree and the test would prove nothing.
  EXPECT_GT(keptByEach.rows(), 0);
}

TEST(SelfIntersectionDetail, CellsKeepWhatEveryCentroidKeepsOnRandomBoxSoups) {
  // Boxes on a quarter grid overlap on shared planes, edges and corners; the
  // others lie anywhere. Some face inwards, some sit inside others, so the
  // numbers reach below 0 and above 1.
  for (int seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    // The engine's sequence is fixed by the seed, but the C++ standard leaves the distributions'
    // algorithms open, so another standard library may draw other boxes from the same seeds.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> quarter(0, 6), size(2, 5), count(2, 4), coin(0, 3);
    std::uniform_real_distribution<double> real(0.0, 1.5), length(0.5, 1.25);
    // Odd seeds use the grid. Multiples of 0.25 are exact in binary, so planes meant to coincide
    // really do; even seeds draw real numbers instead.
    const bool onGrid = seed % 2 == 1;
    TriMesh soup;
    const int boxes = count(random);
    for (int b = 0; b < boxes; ++b) {
      Eigen::Vector3d lo, extent;
      for (int k = 0; k < 3; ++k) {
        lo[k] = onGrid ? 0.25 * quarter(random) : real(random);
        extent[k] = onGrid ? 0.25 * size(random) : length(random);
      }
      TriMesh box = makeBox(lo, lo + extent);
      // About one box in four after the first is turned inwards and subtracts 1 where it lies. The
      // first one is never turned.
      if (b > 0 && coin(random) == 0) box = reversed(box);
      soup = b == 0 ? box : concatenate(soup, box);
    }
    SplitAndMeshed m;
    ASSERT_TRUE(splitAndMesh(soup.V, soup.F, m));
    expectCellsAgreeWithEveryCentroid(m);
  }
}

TEST(SelfIntersectionDetail, CellsKeepWhatEveryCentroidKeepsOnPipelineCages) {
  // Cover cages of limbed fixtures, as made and pushed out until neighbouring
  // hulls cross.
  struct Case {
    const char* name;
    TriMesh mesh;
    std::vector<Eigen::Vector3d> limbs;
    double cut;
    double coverExp;
  };
  const std::vector<Eigen::Vector3d> four = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  std::vector<Eigen::Vector3d> five;  // in the plane z = 0, 72 degrees apart
  for (int i = 0; i < 5; ++i)
    five.emplace_back(std::cos(1.2566370614359172 * i), std::sin(1.2566370614359172 * i), 0.0);
  const std::vector<Case> cases = {
      {"four limbs pushed out", makeFourLimbs(3), four, 1.5, 0.1},
      {"five limbs", makeLimbedShape(five, 1.5, 8.0, 3), five, 1.6, 0.0},
      {"five limbs pushed out", makeLimbedShape(five, 1.5, 8.0, 3), five, 1.6, 0.05},
      {"four limbs pushed far out", makeFourLimbs(3), four, 1.5, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.verbose = 0;
    b.model.verbose = 0;
    b.coverExp = c.coverExp;
    ASSERT_TRUE(b.model.setMesh(c.mesh.V, c.mesh.F));
    for (const Eigen::Vector3d& a : c.limbs) {
      CutSlide slide;
      // The cut lies at distance c.cut along the limb, with the slide's axis along it. The five
      // directions come from cos and sin and are unit length only up to rounding, so they are
      // normalised here.
      ASSERT_TRUE(fitSlideAcross(b.model, c.cut * a, a.normalized(), a.unitOrthogonal(), slide));
      b.cutSlides.push_back(slide);
    }
    // With the removal off, recompute leaves the raw cover cage, which the test then splits and
    // meshes itself.
    b.rmSelfInt = false;
    ASSERT_TRUE(b.recompute());
    SplitAndMeshed m;
    ASSERT_TRUE(splitAndMesh(b.cage.vertices.transpose(), b.cage.faces, m));
    expectCellsAgreeWithEveryCentroid(m);
  }
}

// ---------------------------------------------------------------------------

TEST(RemoveSelfIntersections, GivesTheBoundaryOfTheEnclosedSolid) {
  TriMesh tilted = makeIcosphere(1.0, 2);
  tilted.V *= Eigen::AngleAxisd(0.4, Eigen::Vector3d(3, 1, 2).normalized()).toRotationMatrix();
  const TriMesh shifted = translated(makeIcosphere(1.0, 2), {1.1, 0.2, -0.1});
  // A square sheet away from the cube, both ways: it encloses nothing, and
  // the mesher leaves out its points.
  const TriMesh sheet = makeTwoSidedSquare(Eigen::Vector3d(3, 0, 0));
  struct Case {
    const char* name;
    TriMesh cage;
    double minVolume, maxVolume;  // bounds of the result's volume
  };
  // Expected volumes count shared space once. Overlapping cubes: 1 + 1 - 0.5^3 = 1.875. Coplanar
  // overlap: 2 - 0.5 * 0.5 * 1 = 1.75. The stack: 1 + 1 + 0.75, less the overlap 0.75 * 0.5 * 0.25
  // = 0.09375 of the upper two, gives 2.65625. The sphere with its copies has the number 1 + 1 - 1
  // = 1 inside and stays whole. For the two overlapping spheres the volume is merely bounded, by
  // the larger one and by the sum.
  const std::vector<Case> cases = {
      {"cube", makeBox(kZero, kOne), 1.0 - 1e-12, 1.0 + 1e-12},
      {"overlapping cubes", concatenate(makeBox(kZero, kOne), makeBox(0.5 * kOne, 1.5 * kOne)),
       1.875 - 1e-12, 1.875 + 1e-12},
      {"cubes with coplanar overlaps",
       concatenate(makeBox(kZero, kOne), makeBox({0.5, 0.5, 0}, {1.5, 1.5, 1})), 1.75 - 1e-12,
       1.75 + 1e-12},
      {"cubes sharing a side", concatenate(makeBox(kZero, kOne), makeBox({1, 0, 0}, {2, 1, 1})),
       2.0 - 1e-12, 2.0 + 1e-12},
      {"cube and a loose sheet both ways", concatenate(makeBox(kZero, kOne), sheet),
       1.0 - 1e-12, 1.0 + 1e-12},
      {"cube inside a cube",
       concatenate(makeBox(kZero, kOne), makeBox(0.25 * kOne, 0.75 * kOne)), 1.0 - 1e-12,
       1.0 + 1e-12},
      {"icosphere with a copy and a reversed copy",
       concatenate(tilted, concatenate(tilted, reversed(tilted))),
       signedVolume(tilted.V, tilted.F) - 1e-12, signedVolume(tilted.V, tilted.F) + 1e-12},
      {"stack of boxes on shifted, partly shared planes",
       concatenate(concatenate(makeBox(kZero, kOne), makeBox({0.25, 0, 1}, {1.25, 1, 2})),
                   makeBox({0, 0.5, 1.75}, {1, 1.5, 2.5})),
       2.65625 - 1e-12, 2.65625 + 1e-12},
      {"overlapping icospheres", concatenate(tilted, shifted),
       std::max(signedVolume(tilted.V, tilted.F), signedVolume(shifted.V, shifted.F)),
       signedVolume(tilted.V, tilted.F) + signedVolume(shifted.V, shifted.F)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StageRun run = runStage(cageOf(c.cage));
    const CageMesh& cage = run.cage;
    EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    // Fatal, because maxCoeff below needs a matrix that is not empty.
    ASSERT_GT(cage.faceCount, 0);
    EXPECT_EQ(cage.faces.rows(), cage.faceCount);
    EXPECT_EQ(cage.vertices.cols(), cage.vertexCount);
    EXPECT_LT(cage.faces.maxCoeff(), cage.vertexCount);
    EXPECT_TRUE(isClosedAndOriented(cage.faces));
    const Eigen::MatrixXd rows = cage.vertices.transpose();
    const double volume = signedVolume(rows, cage.faces);
    EXPECT_GE(volume, c.minVolume);
    EXPECT_LE(volume, c.maxVolume);
    EXPECT_FALSE(soupHasCrossings(rows, cage.faces));
    // Decided by cells, with fewer points evaluated than tetrahedra.
    const detail::Timings& t = detail::lastTimings();
    EXPECT_GT(t.cells, 0);
    EXPECT_LT(t.evaluatedPoints, t.tetrahedra);
  }
}

TEST(RemoveSelfIntersections, CageWithoutCrossingsStillGoesThroughEveryStep) {
  const TriMesh sphere = makeIcosphere(1.0, 2);
  const StageRun run = runStage(cageOf(sphere));
  const CageMesh& cage = run.cage;
  EXPECT_NE(run.output.find("tetrahedra"), std::string::npos);  // the mesher ran
  EXPECT_TRUE(isClosedAndOriented(cage.faces));
  EXPECT_NEAR(signedVolume(cage.vertices.transpose(), cage.faces),
              signedVolume(sphere.V, sphere.F), 1e-12);
  // Nothing crosses, so the splitting adds no faces, and the mesher is told not to split any
  // either.
  EXPECT_EQ(cage.faceCount, sphere.F.rows());
  // The quality refinement adds a point inside: it stays, as a cage vertex of
  // no face.
  EXPECT_GT(cage.vertexCount, sphere.V.rows());
  // Tells vertices of some face from those the mesher put inside: the former must still lie on the
  // unit sphere, the latter clearly within it.
  std::vector<bool> used(cage.vertexCount, false);
  for (Eigen::Index f = 0; f < cage.faces.rows(); ++f)
    for (int k = 0; k < 3; ++k) used[cage.faces(f, k)] = true;
  int surfacePoints = 0;
  for (int v = 0; v < cage.vertexCount; ++v) {
    const double r = cage.vertices.col(v).norm();
    if (used[v]) {
      ++surfacePoints;
      EXPECT_NEAR(r, 1.0, 1e-12);
    } else {
      EXPECT_LT(r, 0.99);
    }
  }
  EXPECT_EQ(surfacePoints, sphere.V.rows());
}

TEST(RemoveSelfIntersections, SameAtOneAndFourThreads) {
  const TriMesh soup = concatenate(makeIcosphere(1.0, 2),
                                   translated(makeIcosphere(0.8, 2), {0.9, 0.4, 0.2}));
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const StageRun one = runStage(cageOf(soup));
  omp_set_num_threads(4);
  const StageRun four = runStage(cageOf(soup));
  omp_set_num_threads(threads);
  // Covers the whole stage, including the numbering of vertices and faces, without any tolerance.
  EXPECT_TRUE(sameCage(one.cage, four.cage));
}

TEST(RemoveSelfIntersections, KeepsTheCageWhenItCannotRebuildIt) {
  RunnerSettings restore;
  const TriMesh cube = makeBox(kZero, kOne);
  TriMesh nonFinite = cube;
  nonFinite.V(3, 1) = std::numeric_limits<double>::quiet_NaN();
  TriMesh collinear = cube;  // every face of zero area
  // With y and z zeroed, all corners lie on the x axis and no face has any area.
  collinear.V.col(1).setZero();
  collinear.V.col(2).setZero();
  struct Case {
    const char* name;
    TriMesh cage;
    std::string program;
    bool mesherRuns;
  };
  // The reversed cube has the number -1 inside, so no tetrahedron passes one half. That shows only
  // after meshing, so here the mesher's own lines come before the warning. In the other cases the
  // stage gives up without any output from the mesher.
  const std::vector<Case> cases = {
      {"inward faces: nothing inside", reversed(cube), "tetgen", true},
      {"mesher missing", cube, "/nonexistent/tetgen", false},
      {"non-finite vertex", nonFinite, "tetgen", false},
      {"nothing left after the splitting", collinear, "tetgen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setTetgenProgram(c.program);
    const CageMesh input = cageOf(c.cage);
    for (int verbose : {0, 1}) {
      SCOPED_TRACE(verbose);
      const StageRun run = runStage(input, verbose);
      EXPECT_TRUE(sameCage(run.cage, input));
      const std::string line = detail::notRemovedWarning;
      const std::size_t at = run.output.find(line);
      ASSERT_NE(at, std::string::npos) << run.output;
      EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << "printed twice";
      // One line of its own, also after the builder's open timing line.
      if (!c.mesherRuns) {
        // A verbose run puts a line break before the warning, to end a line the builder may have
        // left open; a quiet run prints the warning alone.
        EXPECT_EQ(run.output, (verbose ? "\n" : "") + line);
      }
      // The warning, with its own line end, is the last thing printed.
      EXPECT_EQ(at + line.size(), run.output.size());
      // A warning at the very start of the output has no character before it to check.
      if (at > 0) {
        EXPECT_EQ(run.output[at - 1], '\n');
      }
    }
  }
}

TEST(RemoveSelfIntersections, CrossingCoverCageFromThePipeline) {
  // Pushed out far enough, the hulls of neighbouring limbs run into each other.
  const TriMesh mesh = makeFourLimbs(4);
  CageBuilder b;
  b.verbose = 0;
  b.model.verbose = 0;
  b.coverExp = 0.1;
  b.model.setMesh(mesh.V, mesh.F);
  for (const Eigen::Vector3d& a : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(-1, 0, 0),
                                   Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, -1, 0)}) {
    CutSlide slide;
    ASSERT_TRUE(fitSlideAcross(b.model, 1.5 * a, a, a.unitOrthogonal(), slide));
    b.cutSlides.push_back(slide);
  }
  b.rmSelfInt = false;
  ASSERT_TRUE(b.recompute());
  // A copy, because the second recompute replaces b.cage.
  const CageMesh cover = b.cage;
  const Eigen::MatrixXd coverRows = cover.vertices.transpose();
  // Makes sure that the input really crosses itself; otherwise the checks on the repaired cage
  // would pass without testing anything.
  ASSERT_TRUE(soupHasCrossings(coverRows, cover.faces));

  b.rmSelfInt = true;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(b.recompute());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  const CageMesh& cage = b.cage;
  const Eigen::MatrixXd rows = cage.vertices.transpose();
  EXPECT_TRUE(isClosedAndOriented(cage.faces));
  EXPECT_FALSE(soupHasCrossings(rows, cage.faces));
  // Space enclosed twice now counts once.
  const double volume = signedVolume(rows, cage.faces);
  EXPECT_GT(volume, 0.0);
  // The signed volume of the cover counts doubly enclosed space twice, so removing the overlap
  // must make it strictly smaller.
  EXPECT_LT(volume, signedVolume(coverRows, cover.faces));
  // The same model vertices lie inside as before.
  Eigen::VectorXd before, after;
  // Cage and model vertices are already stored as columns, so nothing is transposed here.
  windingNumber(cover.vertices, cover.faces, b.model.vertices, before);
  windingNumber(cage.vertices, cage.faces, b.model.vertices, after);
  int inside = 0;
  for (Eigen::Index v = 0; v < before.size(); ++v) {
    // Only the side of one half is compared: a vertex inside two hulls may go from 2 to 1 and
    // still be inside.
    EXPECT_EQ(before[v] > 0.5, after[v] > 0.5) << "model vertex " << v;
    if (after[v] > 0.5) ++inside;
  }
  // Guards against agreement merely because no model vertex lies inside either cage.
  EXPECT_GT(inside, 0);
}

TEST(RemoveSelfIntersections, CageWithoutFacesIsUntouched) {
  CageMesh input;
  input.vertices = Eigen::MatrixXd::Random(3, 5);
  input.vertexCount = 5;
  input.faces.resize(0, 3);
  const StageRun run = runStage(input, 1);
  EXPECT_TRUE(sameCage(run.cage, input));
  // Even a verbose run prints nothing, neither a timing nor the warning: a cage without faces is
  // not a failure.
  EXPECT_EQ(run.output, "");
}

}  // namespace
