/*
 * Exercises a model from loading, by file or by matrices, through picking a vertex with a ray to
 * collecting the faces near a plane by walking from a seed face. A load replaces vertices, faces,
 * derived data and ray geometry together or not at all, and the failure tests compare the model
 * with its earlier state to prove it. The plane walk must leave the model's face marks at zero,
 * ready for the next walk. Picks that miss leave their outputs alone, which the tests see by
 * presetting them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fixtures/boxes.h"
#include "fixtures/fixtures.h"
#include "meshio/mesh_writer.h"
#include "meshops/mesh_ops.h"
#include "model/model_mesh.h"

namespace {

// Silences the load messages; setMesh's result is not looked at, so use this for meshes it
// accepts.
ModelMesh modelOf(const TriMesh& m) {
  ModelMesh model;
  model.verbose = 0;
  model.setMesh(m.V, m.F);
  return model;
}

// Corner k of face 0 is vertex k, so tests can compare a picked vertex with a corner number.
TriMesh singleTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                       const Eigen::Vector3d& c) {
  TriMesh m;
  m.V.resize(3, 3);
  m.V.row(0) = a.transpose();
  m.V.row(1) = b.transpose();
  m.V.row(2) = c.transpose();
  m.F.resize(1, 3);
  m.F << 0, 1, 2;
  return m;
}

bool allMarksZero(const ModelMesh& model) { return (model.faceMarks.array() == 0).all(); }

// std::vector compares lists of unequal length as different and prints them in a failure, where
// Eigen's == requires equal sizes.
std::vector<int> asVector(const Eigen::VectorXi& v) { return std::vector<int>(v.data(), v.data() + v.size()); }

TEST(ModelMesh, FacePlaneDistance) {
  struct Case {
    const char* name;
    Eigen::Vector3d heights;  // signed distances of the corners along z
    double normalLength;
    double expected;
  };
  // The distance is that of the nearest corner, or 0 as soon as the corners lie on both sides or
  // one touches. It is not divided by the normal's length: heights 2, 3, 5 with a normal of length
  // 2 give 4.
  const std::vector<Case> cases = {
      {"all above", {2, 3, 5}, 1, 2},
      {"all below", {-4, -1, -3}, 1, 1},
      {"crossing", {-1, 0, 2}, 1, 0},
      {"touching", {0, 1, 3}, 1, 0},
      {"touching from below", {-3, 0, -1}, 1, 0},
      {"normal of length two", {2, 3, 5}, 2, 4},
      {"normal of length two, below", {-4, -1, -3}, 2, 2},
      {"nearest corner last", {5, 3, 2}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelMesh model = modelOf(singleTriangle({0, 0, c.heights(0)}, {1, 0, c.heights(1)},
                                                   {0, 1, c.heights(2)}));
    // The plane's point is away from the origin: only its offset along n counts.
    const Eigen::Vector3d p(7, -3, 0);
    EXPECT_EQ(model.facePlaneDistance(0, p, Eigen::Vector3d(0, 0, c.normalLength)), c.expected);
  }
}

// Two triangles across the edge x = edgeX (0 <= y <= 1): face 0 reaches back
// to x = -1, face 1 forward to x = 2. The bounding box does not depend on
// edgeX, so neither does the band threshold.
TriMesh twoFaceStrip(double edgeX) {
  TriMesh m;
  m.V.resize(4, 3);
  m.V << -1, 0.5, 0, edgeX, 0, 0, edgeX, 1, 0, 2, 0.5, 0;
  m.F.resize(2, 3);
  // Face 0 runs along the shared edge from 1 to 2 and face 1 from 2 to 1, so adjacency links them.
  m.F << 0, 1, 2, 2, 1, 3;
  return m;
}

TEST(ModelMesh, BandThresholdIsStrict) {
  // The strip spans 3 by 1, from x = -1 to 2 and y = 0 to 1, hence the square root of 10.
  const double diagonal = std::sqrt(10.0);
  const double threshold = diagonal * 1e-6;
  struct Case {
    const char* name;
    double edgeX;
    Eigen::Vector3d planePoint;
    int seed;
    std::vector<int> expected;
  };
  // Face 1's nearest corner lies at x = edgeX. Exactly at the threshold it stays out, one double
  // below it comes in. The seed is taken whatever its distance and still passes the walk on: from
  // face 1, 0.5 away from the plane, the walk reaches face 0, which crosses it.
  const std::vector<Case> cases = {
      {"nearest corner exactly at the threshold", threshold, {0, 0, 0}, 0, {0}},
      {"nearest corner just inside", std::nextafter(threshold, 0.0), {0, 0, 0}, 0, {0, 1}},
      {"far seed is kept alone", 0.5, {100, 0, 0}, 0, {0}},
      {"far seed, crossing neighbour joins", 0.5, {0, 0, 0}, 1, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelMesh model = modelOf(twoFaceStrip(c.edgeX));
    // Compared exactly, since a product differing in the last place would move the limit and spoil
    // the first two cases.
    ASSERT_EQ(model.bboxDiagonal, diagonal);
    ASSERT_EQ(model.bboxDiagonal * model.planeBandFactor, threshold);
    Eigen::VectorXi band;
    model.collectPlaneBandFaces(c.planePoint, Eigen::Vector3d(1, 0, 0), c.seed, band);
    EXPECT_EQ(asVector(band), c.expected);
    EXPECT_TRUE(allMarksZero(model));
  }
}

// A plane through the torus axis cuts the tube in two separate loops; a walk
// only follows the loop of its seed, and the two loops together are exactly
// the faces near the plane.
TEST(ModelMesh, BandFollowsOnlyTheSeedsLoop) {
  const TriMesh torus = makeTorus(2.0, 0.5, 48, 16);
  ModelMesh model = modelOf(torus);
  const Eigen::Vector3d p(0, 0, 0), n(0, 1, 0);
  const double threshold = model.bboxDiagonal * model.planeBandFactor;

  std::vector<int> bands[2];
  for (int side = 0; side < 2; ++side) {
    // The plane y = 0 holds the z axis and cuts the tube at x = 2 and x = -2; one seed is picked
    // on each side.
    const double x = side == 0 ? 2.0 : -2.0;
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    // From inside the tube, so the ray meets the tube's inner side.
    ASSERT_TRUE(model.pickModelVertex({x, 0.01, 0}, {0, 0, 1}, face, vertex, point));
    Eigen::VectorXi band;
    model.collectPlaneBandFaces(p, n, face, band);
    EXPECT_TRUE(allMarksZero(model));
    // A second walk from the same seed would differ if the first had left marks that hold it back.
    Eigen::VectorXi again;
    model.collectPlaneBandFaces(p, n, face, again);
    EXPECT_EQ(band, again);  // same faces, same order
    bands[side] = asVector(band);
    EXPECT_EQ(bands[side].front(), face);
    for (int f : bands[side])
      EXPECT_GT(model.faceBarycenters(0, f) * x, 0.0) << "face " << f << " on the other loop";
  }
  std::set<int> both(bands[0].begin(), bands[0].end());
  both.insert(bands[1].begin(), bands[1].end());
  // The sizes add up only when no face is in both bands.
  EXPECT_EQ(both.size(), bands[0].size() + bands[1].size());
  // The seeds go in first, as a walk keeps its seed even when it lies beyond the threshold; the
  // scan over all faces then serves as the reference.
  std::set<int> near{bands[0].front(), bands[1].front()};
  for (int f = 0; f < model.faceCount; ++f)
    if (model.facePlaneDistance(f, p, n) < threshold) near.insert(f);
  EXPECT_EQ(both, near);
  EXPECT_GE(bands[0].size(), 32u);  // at least once around the tube
}

// Rays straight down onto the unit right triangle at the point with corner
// weights w: u = w1 and v = w2 come back exactly for binary fractions, so the
// ties are real ties (0.2 or 0.4 would be rounded to float first).
TEST(ModelMesh, PickChoosesTheHeaviestCornerLowerOnTies) {
  const ModelMesh model = modelOf(singleTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
  struct Case {
    const char* name;
    double w1, w2;
    int corner;
  };
  // The weight of corner 0 is 1 - w1 - w2. So 0.375 and 0.25 leave 0.375 for it, a tie that it
  // wins over corner 1, while 0.5 and 0.5 leave it 0 and corner 1 wins over corner 2.
  const std::vector<Case> cases = {
      {"tie of corners 1 and 2 keeps 1", 0.375, 0.375, 1},
      {"tie of corners 0 and 1 keeps 0", 0.375, 0.25, 0},
      {"corner 2 heaviest", 0.3, 0.4, 2},
      {"middle of edge 1-2", 0.5, 0.5, 1},
      {"corner 0 heaviest", 0.25, 0.25, 0},
      {"corner 1 heaviest", 0.6, 0.3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    ASSERT_TRUE(model.pickModelVertex({c.w1, c.w2, 1}, {0, 0, -1}, face, vertex, point));
    EXPECT_EQ(face, 0);
    EXPECT_EQ(vertex, c.corner);
    // The ray is cast in float, hence the tolerance; z can be compared exactly because the face
    // lies in z = 0.
    EXPECT_NEAR(point.x(), c.w1, 1e-6);
    EXPECT_NEAR(point.y(), c.w2, 1e-6);
    EXPECT_EQ(point.z(), 0.0);
  }
}

TEST(ModelMesh, PickFromInsideHitsTheBackSide) {
  const TriMesh capsule = makeCapsule();
  const ModelMesh model = modelOf(capsule);
  Eigen::MatrixXd faceNormals;
  perFaceNormals(model.vertices, model.faces, Eigen::Vector3d::Zero(), faceNormals);
  struct Case {
    const char* name;
    Eigen::Vector3d origin, direction;
  };
  // The direction need not have unit length: the second one is 4 long.
  const std::vector<Case> cases = {
      {"sideways", {0, 0, 0}, {1, 0.1, 0}},
      {"along the axis, not unit", {0, 0, 0.5}, {0, 0, 4}},
      {"down", {0.2, 0.1, 1}, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    ASSERT_TRUE(model.pickModelVertex(c.origin, c.direction, face, vertex, point));
    // Ray and normal point the same way, so the face is met from behind; leaving out back faces
    // would make these picks miss.
    EXPECT_GT(faceNormals.col(face).dot(c.direction), 0.0);  // leaving the model
    const Eigen::RowVector3i corners = model.faces.row(face);
    EXPECT_TRUE(vertex == corners(0) || vertex == corners(1) || vertex == corners(2));
    // The point lies on the ray, on the face's plane.
    const Eigen::Vector3d d = c.direction.normalized();
    const Eigen::Vector3d offset = point - c.origin;
    // Taking away the part along d leaves the distance from the ray, good to float precision. The
    // distance from the plane below is held far tighter, which needs a point computed from the
    // face's own corners in double.
    EXPECT_NEAR((offset - offset.dot(d) * d).norm(), 0.0, 1e-5);
    EXPECT_GT(offset.dot(d), 0.0);
    EXPECT_NEAR(faceNormals.col(face).dot(point - model.vertices.col(corners(0))), 0.0, 1e-12);
  }
  // Outward from far away the ray misses, and the outputs stay.
  int face = 7, vertex = 8;
  Eigen::Vector3d point(1, 2, 3);
  EXPECT_FALSE(model.pickModelVertex({10, 10, 10}, {1, 0, 0}, face, vertex, point));
  EXPECT_EQ(face, 7);
  EXPECT_EQ(vertex, 8);
  EXPECT_EQ(point, Eigen::Vector3d(1, 2, 3));
}

// From inside a closed surface a ray aimed exactly at a shared edge must
// meet it rather than slip between the two faces; so must one aimed at a
// vertex from a centre of symmetry, as a probe ray along a slide axis is.
TEST(ModelMesh, PickFromInsideThroughSharedEdgesAndVerticesHits) {
  struct Case {
    const char* name;
    TriMesh mesh;
    Eigen::Vector3d inside;
    // Set for the two meshes whose inside point is their centre.
    bool throughVertices;
  };
  const std::vector<Case> cases = {
      {"icosphere from its centre", makeIcosphere(1.0, 3), {0, 0, 0}, true},
      {"capsule from its centre", makeCapsule(), {0, 0, 0}, true},
      {"capsule from off the axis", makeCapsule(), {0.3, -0.2, 0.7}, false},
      {"torus from inside the tube", makeTorus(2.0, 0.5, 48, 16), {2, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelMesh model = modelOf(c.mesh);
    // The direction is not normalised, so target itself lies one direction length from the start.
    // Any hit will do, as on the torus a nearer wall can stand before the target.
    auto hits = [&](const Eigen::Vector3d& target) {
      int face = -1, vertex = -1;
      Eigen::Vector3d point;
      return model.pickModelVertex(c.inside, target - c.inside, face, vertex, point);
    };
    int edgeMisses = 0, vertexMisses = 0;
    // A shared edge is tried twice, once from each of its faces, so one miss may count as two.
    for (int f = 0; f < model.faceCount; ++f)
      for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d a = model.vertices.col(model.faces(f, k));
        const Eigen::Vector3d b = model.vertices.col(model.faces(f, (k + 1) % 3));
        if (!hits(0.5 * (a + b))) ++edgeMisses;
      }
    if (c.throughVertices)
      for (int v = 0; v < model.vertexCount; ++v)
        if (!hits(model.vertices.col(v))) ++vertexMisses;
    EXPECT_EQ(edgeMisses, 0);
    EXPECT_EQ(vertexMisses, 0);
  }
}

// Sends a ray down the z axis from z = 5 and expects a miss. The odd starting values show that a
// miss writes none of the outputs.
void expectPickMissesUntouched(const ModelMesh& model) {
  int face = 7, vertex = 8;
  Eigen::Vector3d point(1, 2, 3);
  EXPECT_FALSE(model.pickModelVertex({0, 0, 5}, {0, 0, -1}, face, vertex, point));
  EXPECT_EQ(face, 7);
  EXPECT_EQ(vertex, 8);
  EXPECT_EQ(point, Eigen::Vector3d(1, 2, 3));
}

TEST(ModelMesh, EmptyModels) {
  SCOPED_TRACE("never loaded");
  // No mesh has been given yet, so the pick must cope with a model that has no ray geometry.
  ModelMesh fresh;
  EXPECT_EQ(fresh.vertexCount, 0);
  EXPECT_EQ(fresh.faceCount, 0);
  EXPECT_EQ(fresh.bboxDiagonal, 0.0);
  expectPickMissesUntouched(fresh);

  // A model replaced by a file with no vertices is empty and picks nothing.
  TempDir dir;
  const std::string capsulePath = dir.file("capsule.obj"), emptyPath = dir.file("empty.obj");
  const TriMesh capsule = makeCapsule();
  ASSERT_TRUE(writeMesh(capsulePath, capsule.V, capsule.F));
  writeFileText(emptyPath, "# no vertices\n");
  ModelMesh model;
  model.verbose = 0;
  ASSERT_TRUE(model.loadModel(capsulePath));
  // Loading an empty file succeeds and replaces the model; it is not treated as a failure that
  // keeps the capsule.
  ASSERT_TRUE(model.loadModel(emptyPath));
  EXPECT_EQ(model.vertexCount, 0);
  EXPECT_EQ(model.faceCount, 0);
  EXPECT_EQ(model.vertices.cols(), 0);
  EXPECT_EQ(model.faces.rows(), 0);
  EXPECT_EQ(model.faceMarks.size(), 0);
  EXPECT_EQ(model.bboxDiagonal, 0.0);
  // Were the old ray geometry kept, a pick would return faces that the model no longer has.
  EXPECT_FALSE(model.intersector.hasGeometry());
  expectPickMissesUntouched(model);
}

TEST(ModelMesh, LoadDerivesEverythingAndFailedLoadKeepsIt) {
  TempDir dir;
  const TriMesh capsule = makeCapsule();
  TriMesh sphere = makeIcosphere(1.0, 2);
  // Moved to x = 10, so the ray down the z axis that meets the capsule misses the sphere.
  sphere.V.col(0).array() += 10.0;
  const std::string capsulePath = dir.file("capsule.off"), spherePath = dir.file("sphere.obj");
  ASSERT_TRUE(writeMesh(capsulePath, capsule.V, capsule.F));
  ASSERT_TRUE(writeMesh(spherePath, sphere.V, sphere.F));

  ModelMesh model;
  model.verbose = 0;
  ASSERT_TRUE(model.loadModel(capsulePath));
  // The model holds a vertex per column, the fixtures one per row.
  EXPECT_EQ(model.vertices, capsule.V.transpose());
  EXPECT_EQ(model.faces, capsule.F);
  EXPECT_EQ(model.vertexCount, capsule.V.rows());
  EXPECT_EQ(model.faceCount, capsule.F.rows());
  EXPECT_EQ(model.vertexNormals.cols(), capsule.V.rows());
  EXPECT_EQ(model.faceBarycenters.cols(), capsule.F.rows());
  EXPECT_EQ(model.faceAdjacency.rows(), capsule.F.rows());
  EXPECT_EQ((model.faceAdjacency.array() == -1).count(), 0);
  EXPECT_NEAR(model.bboxDiagonal, std::sqrt(4.0 + 4.0 + 36.0), 1e-12);
  EXPECT_EQ(model.faceMarks.size(), capsule.F.rows());
  EXPECT_TRUE(allMarksZero(model));

  // Copies, not references, as the model after each failed load must be compared with its state
  // before.
  const Eigen::MatrixXd vertexNormals = model.vertexNormals;
  const Eigen::MatrixXi adjacency = model.faceAdjacency;
  const Eigen::MatrixXd barycenters = model.faceBarycenters;
  const double diagonal = model.bboxDiagonal;
  int face0 = -1, vertex0 = -1;
  Eigen::Vector3d point0;
  ASSERT_TRUE(model.pickModelVertex({0, 0, 0}, {1, 0, 0}, face0, vertex0, point0));

  struct Case {
    const char* name;
    std::string path;
  };
  // Well formed up to its one vertex; the face then names vertices 2 and 3.
  writeFileText(dir.file("bad.obj"), "v 0 0 0\nf 1 2 3\n");
  const std::vector<Case> failures = {{"missing file", dir.file("missing.obj")},
                                      {"malformed file", dir.file("bad.obj")},
                                      {"unknown extension", dir.file("capsule.xyz")}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.loadModel(c.path));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(model.vertices, capsule.V.transpose());
    EXPECT_EQ(model.faces, capsule.F);
    EXPECT_EQ(model.vertexNormals, vertexNormals);
    EXPECT_EQ(model.faceAdjacency, adjacency);
    EXPECT_EQ(model.faceBarycenters, barycenters);
    EXPECT_EQ(model.bboxDiagonal, diagonal);
    EXPECT_EQ(model.faceCount, capsule.F.rows());
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    // The same pick must give the same face, which shows that the ray geometry was kept along with
    // the matrices.
    ASSERT_TRUE(model.pickModelVertex({0, 0, 0}, {1, 0, 0}, face, vertex, point));
    EXPECT_EQ(face, face0);
    EXPECT_EQ(vertex, vertex0);
  }

  // A later load replaces all of it, the intersector included.
  ASSERT_TRUE(model.loadModel(spherePath));
  EXPECT_EQ(model.faceCount, sphere.F.rows());
  expectPickMissesUntouched(model);  // the capsule is gone
  int face = -1, vertex = -1;
  Eigen::Vector3d point;
  // Straight down on the sphere's top at z = 1; the flat faces lie a little inside the true
  // sphere, hence 0.05.
  ASSERT_TRUE(model.pickModelVertex({10, 0, 5}, {0, 0, -1}, face, vertex, point));
  EXPECT_NEAR(point.z(), 1.0, 0.05);
}

// A mesh whose faces name vertices it does not have is refused before
// anything reads through those indices; the model in use stays whole.
TEST(ModelMesh, MeshWithMissingVerticesKeepsThePreviousModel) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 8, 2, 2);
  const TriMesh sphere = makeIcosphere(1.0, 1);
  struct Case {
    const char* name;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
  };
  Eigen::MatrixXi beyond = sphere.F, negative = sphere.F;
  // The first index that is out of range, as valid ones end at rows - 1.
  beyond(3, 1) = static_cast<int>(sphere.V.rows());
  negative(0, 2) = -1;
  // Covers wrong shapes as well as wrong indices: the quads name vertex 0 alone, which exists, so
  // their four columns are what must be refused.
  const std::vector<Case> cases = {
      {"index one past the last vertex", sphere.V, beyond},
      {"negative index", sphere.V, negative},
      {"faces without vertices", Eigen::MatrixXd(0, 3), sphere.F},
      {"quads", sphere.V, Eigen::MatrixXi::Zero(2, 4)},
      {"two coordinates per vertex", sphere.V.leftCols(2), sphere.F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelMesh model = modelOf(capsule);
    const ModelMesh before = model;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.setMesh(c.V, c.F));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(model.vertices, before.vertices);
    EXPECT_EQ(model.faces, before.faces);
    EXPECT_EQ(model.vertexNormals, before.vertexNormals);
    EXPECT_EQ(model.faceAdjacency, before.faceAdjacency);
    EXPECT_EQ(model.faceBarycenters, before.faceBarycenters);
    EXPECT_EQ(model.faceMarks, before.faceMarks);
    EXPECT_EQ(model.vertexCount, before.vertexCount);
    EXPECT_EQ(model.faceCount, before.faceCount);
    EXPECT_EQ(model.bboxDiagonal, before.bboxDiagonal);
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    EXPECT_TRUE(model.pickModelVertex({0, 0, 0}, {1, 0, 0}, face, vertex, point));
  }
}

TEST(ModelMesh, LoadMessages) {
  TempDir dir;
  const TriMesh capsule = makeCapsule(1.0, 2.0, 8, 2, 2);
  const std::string good = dir.file("model.obj"), missing = dir.file("missing.obj");
  ASSERT_TRUE(writeMesh(good, capsule.V, capsule.F));
  struct Case {
    const char* name;
    int verbose;
    std::string path;
    bool ok;
    std::string out;
  };
  // Progress goes to standard output and is silenced by verbose 0.
  const std::vector<Case> cases = {
      {"success", 1, good, true, "Loading \"" + good + "\"... Done!\n"},
      {"failure", 1, missing, false, "Loading \"" + missing + "\"... Failed!\n"},
      {"quiet success", 0, good, true, ""},
      {"quiet failure", 0, missing, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelMesh model;
    model.verbose = c.verbose;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(model.loadModel(c.path), c.ok);
    // Ends the capture and drops the text: a failed load explains itself on standard error even
    // when quiet, which other tests check.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

// Compared as a whole, so a change of wording in the model needs the same change here.
const char* const kInwardWarning =
    "Warning: the model's faces point inward; the cage will not cover it.\n";

std::string openEdgesWarning(int n) {
  return "Warning: the model has " + std::to_string(n) + " open edges.\n";
}

// The load tells about models that the cage cannot cover (inward faces,
// holes), whatever the verbose flag, and still uses them exactly as read.
TEST(ModelMesh, LoadWarnsOfInwardFacesAndOpenEdges) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  TriMesh open = capsule;
  // Six sides less the two that lie on their shared edge leave 4 open edges.
  open.F = capsule.F.topRows(capsule.F.rows() - 2);  // two neighbouring faces removed
  // A small reversed shell inside an outward one: a cavity, outward overall.
  const TriMesh box = makeBox(Eigen::Vector3d(-3, -3, -3), Eigen::Vector3d(3, 3, 3));
  // The outer box encloses 216 and the reversed one takes away 8; the sum of 208 is positive, so
  // there is no warning.
  const TriMesh cavity =
      concatenate(box, reversed(makeBox(Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(1, 1, 1))));
  const TriMesh farOut = translated(capsule, Eigen::Vector3d(1e7, -1e7, 1e7));
  // A square and its reverse: closed, but enclosing nothing.
  const TriMesh sheet = makeTwoSidedSquare(Eigen::Vector3d::Zero());
  struct Case {
    const char* name;
    TriMesh mesh;
    std::string err;
  };
  // Direction is told of closed models only: the reversed open one gets the edge warning alone.
  // The sheet's volume is 0, which does not count as inward.
  const std::vector<Case> cases = {
      {"closed outward", capsule, ""},
      {"closed inward", reversed(capsule), kInwardWarning},
      {"inward far from the origin", reversed(farOut), kInwardWarning},
      {"outward far from the origin", farOut, ""},
      {"outward with an inward cavity", cavity, ""},
      {"closed sheet enclosing nothing", sheet, ""},
      {"open", open, openEdgesWarning(4)},
      {"open and inward: only the edges are told", reversed(open), openEdgesWarning(4)},
      {"one face removed", makeOpenCapsule(), openEdgesWarning(3)},
      {"edge of three faces is not open", makeBoxWithFin(), openEdgesWarning(2)},
      {"single triangle", singleTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), openEdgesWarning(3)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (int verbose : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (verbose ? ", verbose" : ", quiet"));
      const std::string path = dir.file("model.obj");
      ASSERT_TRUE(writeMesh(path, c.mesh.V, c.mesh.F));
      ModelMesh model;
      model.verbose = verbose;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const bool ok = model.loadModel(path);
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(out, verbose ? "Loading \"" + path + "\"... Done!\n" : "");
      EXPECT_EQ(model.faces, c.mesh.F);
      EXPECT_EQ(model.vertices, c.mesh.V.transpose());
    }
  }
}

// A model that cannot be ray cast is refused at load, naming the file; the
// model in use stays whole.
TEST(ModelMesh, CoordinatesBeyondTheRayRangeAreRefused) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 8, 2, 2);
  TempDir dir;
  const std::string capsulePath = dir.file("capsule.obj");
  ASSERT_TRUE(writeMesh(capsulePath, capsule.V, capsule.F));
  struct Case {
    const char* name;
    double coordinate;
    bool accepted;
  };
  // The limit lies between 1e18 and 1.9e18 in size, and negative values are held to a limit too;
  // 1e300 would not even fit a float.
  const std::vector<Case> cases = {
      {"far but within", 1e18, true},
      {"just beyond", 1.9e18, false},
      {"negative beyond", -3e18, false},
      {"beyond float", 1e300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriMesh sphere = makeIcosphere(1.0, 1);
    // A single coordinate out of range is enough to refuse the mesh.
    sphere.V(5, 2) = c.coordinate;
    const std::string path = dir.file("far.obj");
    ASSERT_TRUE(writeMesh(path, sphere.V, sphere.F));
    ModelMesh model;
    model.verbose = 0;
    ASSERT_TRUE(model.loadModel(capsulePath));
    const ModelMesh before = model;
    testing::internal::CaptureStderr();
    const bool loaded = model.loadModel(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.accepted) << err;
    if (c.accepted) {
      EXPECT_EQ(model.faceCount, sphere.F.rows());
      // An accepted mesh has replaced the capsule, so the checks for an untouched model do not
      // apply.
      continue;
    }
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find("beyond the range that can be ray cast"), std::string::npos) << err;
    EXPECT_EQ(model.vertices, before.vertices);
    EXPECT_EQ(model.faces, before.faces);
    EXPECT_EQ(model.faceAdjacency, before.faceAdjacency);
    EXPECT_EQ(model.bboxDiagonal, before.bboxDiagonal);
    EXPECT_TRUE(model.intersector.hasGeometry());
    int face = -1, vertex = -1;
    Eigen::Vector3d point;
    EXPECT_TRUE(model.pickModelVertex({0, 0, 0}, {1, 0, 0}, face, vertex, point));

    // The same mesh given directly is refused too.
    testing::internal::CaptureStderr();
    // No file is involved here, so the message is only required to exist, not to name a path.
    EXPECT_FALSE(model.setMesh(sphere.V, sphere.F));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(model.vertices, before.vertices);
  }
}

// A pick whose origin or direction the ray library could not take misses
// instead of stopping the program.
TEST(ModelMesh, PickBeyondTheRayRangeMisses) {
  const ModelMesh model = modelOf(makeCapsule());
  struct Case {
    const char* name;
    Eigen::Vector3d origin, direction;
  };
  // Each of these rays points at or starts inside the capsule and would meet it if it could be
  // cast, so the miss must come from its size. The direction counts by itself: 2e18 is refused
  // even from the origin.
  const std::vector<Case> cases = {
      {"origin beyond the range", {-3e18, 0, 0}, {1, 0, 0}},
      {"origin beyond float", {0, 0, -1e300}, {0, 0, 1}},
      {"direction beyond the range", {0, 0, 0}, {2e18, 0, 0}},
      {"direction beyond float", {0, 0, 0}, {0, 1e300, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int face = -7, vertex = -7;
    Eigen::Vector3d point(1, 2, 3);
    EXPECT_FALSE(model.pickModelVertex(c.origin, c.direction, face, vertex, point));
    EXPECT_EQ(face, -7);
    EXPECT_EQ(vertex, -7);
    EXPECT_EQ(point, Eigen::Vector3d(1, 2, 3));
  }
}

}  // namespace
