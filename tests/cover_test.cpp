#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "cage/cage_builder.h"
#include "cage/cover_detail.h"
#include "fixtures/fixtures.h"

namespace {

using cover_detail::CoverNode;
using cover_detail::CoverTargetPass;
using cover_detail::kChunkSize;
using cover_detail::kRejectedScore;
// Vertices per work item of the pass.
constexpr int kItemSize = kChunkSize * cover_detail::kItemChunks;
using Vec = Eigen::Vector3d;

// The model as the stage sees it: points with hand-set normals, faces (which
// only carry the node labels) and a hand-set length scale.
void setModel(CageBuilder& b, const std::vector<Vec>& points, const std::vector<Vec>& normals,
              const std::vector<std::array<int, 3>>& faces, const std::vector<int>& labels,
              double bboxDiagonal, int nodeCount) {
  Eigen::MatrixXd V(points.size(), 3);
  for (size_t i = 0; i < points.size(); ++i) V.row(i) = points[i].transpose();
  Eigen::MatrixXi F(faces.size(), 3);
  for (size_t f = 0; f < faces.size(); ++f) F.row(f) << faces[f][0], faces[f][1], faces[f][2];
  b.model.setMesh(V, F);
  for (size_t i = 0; i < normals.size(); ++i) b.model.vertexNormals.col(i) = normals[i];
  b.model.bboxDiagonal = bboxDiagonal;
  b.faceLabels = Eigen::Map<const Eigen::VectorXi>(labels.data(), labels.size());
  b.nodeSides.assign(nodeCount, {});
}

// Model vertex v alone in its own face, labelled with its node.
void setPointModel(CageBuilder& b, const std::vector<Vec>& points, const std::vector<Vec>& normals,
                   const std::vector<int>& nodes, double bboxDiagonal, int nodeCount) {
  std::vector<std::array<int, 3>> faces;
  for (int v = 0; v < static_cast<int>(points.size()); ++v) faces.push_back({v, v, v});
  setModel(b, points, normals, faces, nodes, bboxDiagonal, nodeCount);
}

void setCage(CageBuilder& b, const std::vector<Vec>& vertices,
             const std::vector<std::array<int, 3>>& faces, const std::vector<int>& faceNode) {
  b.cage.vertexCount = static_cast<int>(vertices.size());
  b.cage.vertices.resize(3, vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) b.cage.vertices.col(i) = vertices[i];
  b.cage.faceCount = static_cast<int>(faces.size());
  b.cage.faces.resize(faces.size(), 3);
  for (size_t f = 0; f < faces.size(); ++f)
    b.cage.faces.row(f) << faces[f][0], faces[f][1], faces[f][2];
  b.cageFaceNode = faceNode;
}

// The triangle (0,0,0), (4,0,0), (0,4,0): normal +z, D = 256, so the
// barycentric coordinates of the points used below are exact.
const std::vector<Vec> kTriangle = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};

bool sameBits(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// The first vertex of the face's node list with the largest score + push
// above 0, straight from coverScore; -1 for none.
int referenceTarget(const CageBuilder& b, int f, double push) {
  double best = 0.0;
  int g = -1;
  for (const int v : b.nodeVertices[b.cageFaceNode[f]]) {
    const double s = b.coverScore(v, f) + push;
    if (s > best) {
      best = s;
      g = v;
    }
  }
  return g;
}

Eigen::MatrixXd runTargetPass(CageBuilder& b, bool& converged) {
  b.assignVerticesToNodes();
  b.updateCageFaceFrames();
  CoverTargetPass pass;
  pass.init(b.model, b.nodeVertices, b.cageFaceNode);
  Eigen::MatrixXd targets;
  converged = pass.run(b.cage, b.cageFaceCenters, b.cageFaceNormals,
                       b.model.bboxDiagonal * b.coverExp, b.model.bboxDiagonal * b.coverEps,
                       targets);
  return targets;
}

TEST(Cover, EarlyReturns) {
  {
    SCOPED_TRACE("no cage faces");
    CageBuilder b;
    setPointModel(b, {{1, 1, 1}}, {{0, 0, 1}}, {0}, 1.0, 1);
    setCage(b, kTriangle, {}, {});
    b.nodeVertices = {{7, 8}};
    EXPECT_EQ(b.coverCage(), 0);
    EXPECT_EQ(b.nodeVertices, (std::vector<std::vector<int>>{{7, 8}}));
    EXPECT_EQ(b.cageFaceCenters.size(), 0);
  }
  for (const int rep : {0, -3}) {
    SCOPED_TRACE("coverRep " + std::to_string(rep));
    CageBuilder b;
    b.coverRep = rep;
    // The vertex lies far outside, so any iteration would move the cage.
    setPointModel(b, {{1, 1, 2}, {1, 1, 3}}, {{0, 0, 1}, {0, 0, 1}}, {1, -2}, 1.0, 2);
    setCage(b, kTriangle, {{0, 1, 2}}, {1});
    b.nodeVertices = {{7}};
    const Eigen::MatrixXd before = b.cage.vertices;
    EXPECT_EQ(b.coverCage(), rep);
    EXPECT_EQ(b.nodeVertices, (std::vector<std::vector<int>>{{}, {0}}));
    EXPECT_EQ(b.cageFaceCenters.size(), 0);
    EXPECT_TRUE(sameBits(b.cage.vertices, before));
  }
}

// bboxDiagonal 1 and coverEps 0.25: eps is exactly 0.25, and a vertex at
// height z over the triangle's interior scores exactly z.
TEST(Cover, ConvergenceAgainstTolerance) {
  struct Case {
    std::string name;
    double z;
    bool converges;
  };
  const std::vector<Case> cases = {
      {"below the face", -0.5, true},
      {"on the face", 0.0, true},
      {"exactly eps outside", 0.25, true},
      {"beyond eps", 0.375, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.coverEps = 0.25;
    setPointModel(b, {{1, 1, c.z}}, {{0, 0, 1}}, {0}, 1.0, 1);
    setCage(b, kTriangle, {{0, 1, 2}}, {0});
    b.updateCageFaceFrames();
    ASSERT_EQ(b.coverScore(0, 0), c.z);
    const Eigen::MatrixXd before = b.cage.vertices;
    const int n = b.coverCage();
    if (c.converges) {
      EXPECT_EQ(n, 0);
      EXPECT_TRUE(sameBits(b.cage.vertices, before));
    } else {
      EXPECT_GT(n, 0);
      EXPECT_FALSE(sameBits(b.cage.vertices, before));
    }
  }
}

// Facing and inside tests at their exact boundaries, through coverScore and
// through the packed target pass, which must agree.
TEST(Cover, CandidateBoundaries) {
  struct Case {
    std::string name;
    Vec point, normal;
    bool degenerateFace;
    double score;
  };
  const Vec up(0, 0, 1);
  const std::vector<Case> cases = {
      {"interior", {1, 1, 0.5}, up, false, 0.5},
      {"on an edge (alpha 0)", {2, 2, 0.5}, up, false, 0.5},
      {"on a corner (alpha 1)", {0, 0, 0.5}, up, false, 0.5},
      {"just past an edge", {2.25, 2, 0.5}, up, false, kRejectedScore},
      {"beside the triangle", {-1, 1, 0.5}, up, false, kRejectedScore},
      {"perpendicular normal", {1, 1, 0.5}, {1, 0, 0}, false, 0.5},
      {"normal slightly against", {1, 1, 0.5}, {1, 0, -1e-9}, false, kRejectedScore},
      {"normal against", {1, 1, 0.5}, -up, false, kRejectedScore},
      {"zero-area face", {1, 0, 0.5}, up, true, kRejectedScore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    setPointModel(b, {c.point}, {c.normal}, {0}, 1.0, 1);
    if (c.degenerateFace)
      setCage(b, {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}, {0});
    else
      setCage(b, kTriangle, {{0, 1, 2}}, {0});
    b.updateCageFaceFrames();
    EXPECT_EQ(b.coverScore(0, 0), c.score);
    bool converged = false;
    const Eigen::MatrixXd targets = runTargetPass(b, converged);
    const Vec expected = c.score > 0 ? c.point : Vec(b.cageFaceCenters.col(0));
    EXPECT_EQ(Vec(targets.col(0)), expected);
    EXPECT_EQ(converged, !(c.score > b.coverEps));
  }
}

// Equal best scores keep the earlier vertex of the node's list, also when the
// two lie in different chunks or work items of the pass; the target is pushed
// along the face normal.
TEST(Cover, TiesKeepTheLowerVertex) {
  struct Case {
    std::string name;
    int count, first, second;
  };
  const std::vector<Case> cases = {
      {"one chunk", 10, 3, 7},
      {"later chunks", 3 * kChunkSize + 5, kChunkSize + 1, 2 * kChunkSize + 2},
      {"later items", 3 * kItemSize + 5, kItemSize + 1, 2 * kItemSize + 2},
      {"first and last", 2 * kItemSize + 1, 0, 2 * kItemSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec> points(c.count, Vec(1, 1, 0.25)), normals(c.count, Vec(0, 0, 1));
    points[c.first] = Vec(0.5, 0.5, 0.75);
    points[c.second] = Vec(1.5, 1.0, 0.75);
    CageBuilder b;
    b.coverExp = 0.5;  // push 0.5
    setPointModel(b, points, normals, std::vector<int>(c.count, 0), 1.0, 1);
    setCage(b, kTriangle, {{0, 1, 2}}, {0});
    bool converged = true;
    const Eigen::MatrixXd targets = runTargetPass(b, converged);
    EXPECT_FALSE(converged);
    EXPECT_EQ(Vec(targets.col(0)), Vec(0.5, 0.5, 1.25));
    EXPECT_EQ(referenceTarget(b, 0, 0.5), c.first);
  }
}

// Of two equal best scores, the earlier in the list wins also when the chunk
// order puts the later one first: here the earlier lies at the far end of
// the grid's first axis, the later near its start.
TEST(Cover, TiesAcrossChunksInReversedOrder) {
  const int count = 4 * kChunkSize;
  const int early = 2, late = count - 3;
  // Filler over the triangle, rejected as it faces away; the ties at 0.75.
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec> points, normals(count, Vec(0, 0, -1));
  for (int j = 0; j < count; ++j)
    points.push_back(Vec(0.2 + 1.8 * unit(rng), 0.2 + unit(rng), unit(rng)));
  points[early] = Vec(1.95, 1.15, 0.75);
  points[late] = Vec(0.2, 0.2, 0.75);
  normals[early] = normals[late] = Vec(0, 0, 1);
  CageBuilder b;
  setPointModel(b, points, normals, std::vector<int>(count, 0), 1.0, 1);
  setCage(b, kTriangle, {{0, 1, 2}}, {0});
  b.assignVerticesToNodes();
  CoverNode node;
  cover_detail::buildCoverNode(b.model, b.nodeVertices[0], node);
  int earlySlot = -1, lateSlot = -1;
  for (int s = 0; s < count; ++s) {
    if (node.listIndex[s] == early) earlySlot = s;
    if (node.listIndex[s] == late) lateSlot = s;
  }
  ASSERT_LT(lateSlot / kChunkSize, earlySlot / kChunkSize);
  bool converged = true;
  const Eigen::MatrixXd targets = runTargetPass(b, converged);
  EXPECT_EQ(referenceTarget(b, 0, 0.0), early);
  EXPECT_EQ(Vec(targets.col(0)), points[early]);
}

// A node's points in chunk order: every list position once, with its
// vertex's position and normal; within a chunk in list order; chunks that lie
// together (boxes far smaller than the node's); the bounds of those chunks.
TEST(Cover, NodeChunksKeepTheListOrderAndLieTogether) {
  struct Case {
    std::string name;
    int count;
    bool withNan;
  };
  const std::vector<Case> cases = {
      {"empty", 0, false},
      {"one point", 1, false},
      {"one short of a chunk", kChunkSize - 1, false},
      {"one chunk", kChunkSize, false},
      {"one over a chunk", kChunkSize + 1, false},
      {"sphere", 5000, false},
      {"sphere with a point not a number", 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.count);
    std::normal_distribution<double> gauss;
    // Points on the unit sphere, in a shuffled list over a larger model.
    std::vector<Vec> points, normals;
    for (int v = 0; v < 2 * c.count; ++v) {
      const Vec x = Vec(gauss(rng), gauss(rng), gauss(rng)).normalized();
      points.push_back(x);
      normals.push_back(x);
    }
    CageBuilder b;
    setPointModel(b, points, normals, std::vector<int>(points.size(), 0), 1.0, 1);
    std::vector<int> list(points.size());
    for (size_t v = 0; v < list.size(); ++v) list[v] = static_cast<int>(v);
    std::shuffle(list.begin(), list.end(), rng);
    list.resize(c.count);
    // The loader refuses such a coordinate; the stage must still cope.
    if (c.withNan)
      b.model.vertices(1, list[c.count / 2]) = std::numeric_limits<double>::quiet_NaN();
    CoverNode node;
    cover_detail::buildCoverNode(b.model, list, node);
    const cover_detail::NodePoints& p = node.points;
    ASSERT_EQ(p.size(), c.count);
    ASSERT_EQ(static_cast<int>(node.listIndex.size()), c.count);
    std::vector<int> seen(c.count, 0);
    for (int s = 0; s < c.count; ++s) {
      const int j = node.listIndex[s];
      ASSERT_TRUE(j >= 0 && j < c.count);
      ++seen[j];
      const int v = list[j];
      const double stored[6] = {p.x[s], p.y[s], p.z[s], p.nx[s], p.ny[s], p.nz[s]};
      const double model[6] = {b.model.vertices(0, v),      b.model.vertices(1, v),
                               b.model.vertices(2, v),      b.model.vertexNormals(0, v),
                               b.model.vertexNormals(1, v), b.model.vertexNormals(2, v)};
      ASSERT_EQ(std::memcmp(stored, model, sizeof stored), 0) << "slot " << s;
      if (s % kChunkSize > 0) {
        ASSERT_LT(node.listIndex[s - 1], j) << "slot " << s;
      }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.count);
    cover_detail::ChunkBounds expected;
    cover_detail::boundChunks(p, expected);
    ASSERT_EQ(node.chunks.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k) {
      const cover_detail::ChunkBox &box = node.chunks.boxes[k], &other = expected.boxes[k];
      EXPECT_EQ(box.bounded, other.bounded);
      EXPECT_EQ(std::memcmp(box.corner, other.corner, sizeof box.corner), 0) << "chunk " << k;
    }
    for (int a = 0; a < 3; ++a) EXPECT_EQ(node.chunks.reach[a], expected.reach[a]);
    if (c.count >= 1000) {
      double diagonals = 0.0;
      int bounded = 0;
      for (const cover_detail::ChunkBox& box : node.chunks.boxes) {
        if (!box.bounded) continue;
        ++bounded;
        diagonals += (Vec(box.corner[1][0], box.corner[1][1], box.corner[1][2]) -
                      Vec(box.corner[0][0], box.corner[0][1], box.corner[0][2]))
                         .norm();
      }
      EXPECT_EQ(bounded, node.chunks.size() - (c.withNan ? 1 : 0));
      // The sphere's box has a diagonal of 2 sqrt(3), as has nearly every
      // box of 64 points drawn at random from it.
      EXPECT_LT(diagonals / bounded, 1.2);
    }
  }
}

// Random clouds in two nodes, a tenth of their points copies from a small
// pool so that equal scores are common, against random faces (some of zero
// area): the pass picks what the serial scan over coverScore picks.
TEST(Cover, TargetPassMatchesTheDirectScanOnRandomClouds) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto randomVec = [&] { return Vec(unit(rng), unit(rng), unit(rng)); };
    std::vector<Vec> pool;
    for (int i = 0; i < 30; ++i) pool.push_back(randomVec());
    std::vector<Vec> points, normals;
    std::vector<int> nodes;
    for (int v = 0; v < 6000; ++v) {
      points.push_back(v % 10 == 0 ? pool[v % pool.size()] : randomVec());
      normals.push_back(v % 7 == 0 ? Vec(0, 0, 1) : randomVec().normalized());
      nodes.push_back(v % 3 == 0 ? 1 : 0);
    }
    std::vector<Vec> vertices;
    std::vector<std::array<int, 3>> faces;
    std::vector<int> faceNode;
    for (int f = 0; f < 40; ++f) {
      const int first = static_cast<int>(vertices.size());
      for (int k = 0; k < 3; ++k) vertices.push_back(1.2 * randomVec());
      if (f % 13 == 0) vertices.back() = vertices[first];
      faces.push_back({first, first + 1, first + 2});
      faceNode.push_back(f % 2);
    }
    for (const double coverExp : {0.0, 0.05, -0.05}) {
      SCOPED_TRACE("coverExp " + std::to_string(coverExp));
      CageBuilder b;
      b.coverExp = coverExp;
      setPointModel(b, points, normals, nodes, 1.0, 2);
      setCage(b, vertices, faces, faceNode);
      bool converged = false;
      const Eigen::MatrixXd targets = runTargetPass(b, converged);
      for (int f = 0; f < b.cage.faceCount; ++f) {
        const int g = referenceTarget(b, f, coverExp);
        const Vec expected =
            g == -1 ? Vec(b.cageFaceCenters.col(f))
                    : Vec(b.model.vertices.col(g) + coverExp * b.cageFaceNormals.col(f));
        EXPECT_EQ(Vec(targets.col(f)), expected) << "face " << f;
      }
    }
  }
}

// A vertex belongs to the node of the lowest-numbered labelled face that
// contains it, and only that node's faces may target it.
TEST(Cover, VertexNodesFollowTheLowestLabelledFace) {
  CageBuilder b;
  // Vertex 5 is in face 1 (node 1) and face 2 (node 0); 0 and 1 only in a cut
  // face; 6 in no face.
  const std::vector<Vec> points = {{1, 1, 9},   {1, 1, 9},     {1, 1, 0.5}, {1, 1, 0.25},
                                   {1, 1, 0.25}, {0.5, 0.5, 2}, {1, 1, 9}};
  setModel(b, points, std::vector<Vec>(points.size(), Vec(0, 0, 1)),
           {{0, 1, 2}, {5, 3, 4}, {4, 5, 2}, {0, 1, 1}}, {-2, 1, 0, -3}, 1.0, 2);
  // Two copies of the triangle, one per node.
  setCage(b, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
          {{0, 1, 2}, {3, 4, 5}}, {0, 1});
  bool converged = true;
  const Eigen::MatrixXd targets = runTargetPass(b, converged);
  EXPECT_EQ(b.nodeVertices, (std::vector<std::vector<int>>{{2}, {3, 4, 5}}));
  EXPECT_EQ(Vec(targets.col(0)), points[2]);
  EXPECT_EQ(Vec(targets.col(1)), points[5]);
}

// The block-wise assignment equals the serial loop, at any thread count.
TEST(Cover, VertexNodesMatchTheSerialLoop) {
  const int vertexCount = 5000, faceCount = 20000;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> vertex(0, vertexCount - 1), label(-4, 5);
  Eigen::MatrixXi F(faceCount, 3);
  Eigen::VectorXi labels(faceCount);
  for (int f = 0; f < faceCount; ++f) {
    F.row(f) << vertex(rng), vertex(rng), vertex(rng);
    labels[f] = label(rng);
  }
  std::vector<int> serial(vertexCount, -1);
  for (int f = 0; f < faceCount; ++f)
    for (int c = 0; c < 3; ++c)
      if (labels[f] >= 0 && serial[F(f, c)] == -1) serial[F(f, c)] = labels[f];
  const int savedThreads = omp_get_max_threads();
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    omp_set_num_threads(threads);
    std::vector<int> vertexNode;
    cover_detail::assignVertexNodes(F, labels, vertexCount, vertexNode);
    EXPECT_EQ(vertexNode, serial);
  }
  omp_set_num_threads(savedThreads);
}

// The slide-plane term pulls exactly the corners of cut slides' sections
// (vertex i with i / 4 below the slide count) onto the slide's plane.
TEST(Cover, SlideTermOnlyForCutSlideCorners) {
  struct Case {
    std::string name;
    std::vector<CutSlide> slides;
    double capCornerX, capCornerY;  // expected for vertices 4..6
  };
  CutSlide slideX, slideY;
  slideX.center = Vec(2, 0, 0);
  slideX.normal = Vec(1, 0, 0);
  slideY.center = Vec(0, 3, 0);
  slideY.normal = Vec(0, 1, 0);
  const std::vector<Case> cases = {
      {"one slide: 4..7 are end-cap corners", {slideX}, 0.0, 0.0},
      {"two slides: 4..7 belong to slide 1", {slideX, slideY}, 0.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.coverRep = 1;
    b.cutSlides = c.slides;
    setPointModel(b, {{1, 1, 0.5}}, {{0, 0, 1}}, {0}, 1.0, 1);
    // The same triangle on vertices 0..2 and on 4..6; 3 and 7 are used by no
    // face and end at the origin.
    std::vector<Vec> vertices = kTriangle;
    vertices.push_back({5, 5, 5});
    vertices.insert(vertices.end(), kTriangle.begin(), kTriangle.end());
    vertices.push_back({5, 5, 5});
    setCage(b, vertices, {{0, 1, 2}, {4, 5, 6}}, {0, 0});
    ASSERT_EQ(b.coverCage(), 1);
    // One face each: its plane fixes z at the target's height; the slide's
    // plane, where present, fixes the coordinate along its normal.
    for (int i : {0, 1, 2}) {
      SCOPED_TRACE("vertex " + std::to_string(i));
      EXPECT_NEAR(b.cage.vertices(0, i), 2.0, 1e-12);
      EXPECT_NEAR(b.cage.vertices(2, i), 0.5, 1e-12);
    }
    for (int i : {4, 5, 6}) {
      SCOPED_TRACE("vertex " + std::to_string(i));
      EXPECT_NEAR(b.cage.vertices(0, i), c.capCornerX, 1e-12);
      EXPECT_NEAR(b.cage.vertices(1, i), c.capCornerY, 1e-12);
      EXPECT_NEAR(b.cage.vertices(2, i), 0.5, 1e-12);
    }
    EXPECT_EQ(Vec(b.cage.vertices.col(3)), Vec::Zero());
    EXPECT_EQ(Vec(b.cage.vertices.col(7)), Vec::Zero());
  }
}

// Zero distances and zero-area faces leave every corner finite, and the
// corners of sound faces near the model. The cage is a
// tetrahedron (0..3) away from the origin, with corner 0 on its slide's
// centre, and a zero-area face (0, 4, 5) whose centroid is corner 0, so that
// face targets a point on the vertex.
TEST(Cover, DegenerateCasesStayFinite) {
  struct Case {
    std::string name;
    Vec spread;  // corners 4 and 5 at corner 0 -+ spread
    double coverExp;
  };
  const std::vector<Case> cases = {
      {"zero-area face centred on a corner", {1, 1, 1}, 0.0},
      {"collapsed face", {0, 0, 0}, 0.0},
      {"zero-area face with a push", {1, 1, 1}, 0.1},
  };
  const Vec offset(10, 20, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.coverRep = 5;
    b.coverExp = c.coverExp;
    CutSlide slide;
    slide.center = offset;
    slide.normal = Vec(0, 0, 1);
    b.cutSlides = {slide};
    const Vec slanted = Vec(1, 1, 1).normalized();
    // A vertex outside the slanted face keeps the cage moving; another sits
    // on corner 0.
    setPointModel(b, {offset + Vec(1.5, 1.5, 1.5), offset}, {slanted, slanted}, {0, 0}, 1.0, 1);
    const std::vector<Vec> start = {offset,          offset + Vec(4, 0, 0), offset + Vec(0, 4, 0),
                                    offset + Vec(0, 0, 4), offset + c.spread,  offset - c.spread};
    setCage(b, start, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 4, 5}}, {0, 0, 0, 0, 0});
    EXPECT_GT(b.coverCage(), 0);
    EXPECT_TRUE(b.cage.vertices.allFinite()) << b.cage.vertices;
    // A NaN weight would send the corner to the origin, about 37 away.
    for (int i = 0; i < 4; ++i)
      EXPECT_LT((b.cage.vertices.col(i) - start[i]).norm(), 10.0) << "corner " << i;
  }
}

// A cage inside a sphere, ring vertices 0..3 on the slide x = 0 and the poles
// 4, 5 as end-cap corners; model faces split into two nodes by x.
void setSphereScene(CageBuilder& b) {
  const TriMesh sphere = makeIcosphere(1.0, 5);
  b.model.setMesh(sphere.V, sphere.F);
  b.faceLabels.resize(b.model.faceCount);
  for (int f = 0; f < b.model.faceCount; ++f)
    b.faceLabels[f] = b.model.faceBarycenters(0, f) > 0 ? 1 : (f % 17 == 0 ? -2 : 0);
  b.nodeSides.assign(2, {});
  CutSlide slide;
  slide.normal = Vec(1, 0, 0);
  b.cutSlides = {slide};
  const double r = 0.6;
  const std::vector<Vec> vertices = {{0.1, r, 0.05}, {0, 0, r}, {-0.05, -r, 0}, {0, 0.02, -r},
                                     {r, 0.1, 0},    {-r, 0, 0.1}};
  std::vector<std::array<int, 3>> faces;
  std::vector<int> faceNode;
  for (int q = 0; q < 4; ++q) {
    faces.push_back({(q + 1) % 4, q, 5});  // x < 0 side, outward
    faceNode.push_back(0);
    faces.push_back({q, (q + 1) % 4, 4});
    faceNode.push_back(1);
  }
  setCage(b, vertices, faces, faceNode);
}

// The packed, itemised target pass picks what the serial scan over
// coverScore picks, at every iteration's frames.
TEST(Cover, TargetPassMatchesTheDirectScan) {
  for (const double coverExp : {0.0, 0.01}) {
    SCOPED_TRACE("coverExp " + std::to_string(coverExp));
    CageBuilder b;
    b.coverExp = coverExp;
    setSphereScene(b);
    const double push = b.model.bboxDiagonal * coverExp;
    for (int iteration = 0; iteration < 3; ++iteration) {
      bool converged = false;
      const Eigen::MatrixXd targets = runTargetPass(b, converged);
      for (int f = 0; f < b.cage.faceCount; ++f) {
        const int g = referenceTarget(b, f, push);
        const Vec expected = g == -1 ? Vec(b.cageFaceCenters.col(f))
                                     : Vec(b.model.vertices.col(g) + push * b.cageFaceNormals.col(f));
        EXPECT_EQ(Vec(targets.col(f)), expected) << "face " << f;
      }
      std::vector<std::vector<int>> incident;
      incident.assign(b.cage.vertexCount, {});
      for (int f = 0; f < b.cage.faceCount; ++f)
        for (int k = 0; k < 3; ++k) incident[b.cage.faces(f, k)].push_back(f);
      cover_detail::solveCoverVertices(incident, targets, b.cageFaceNormals, b.cutSlides,
                                       b.coverReg, 1e-6, b.cage.vertices);
    }
  }
}

// Same cage, node lists and iteration count at 1 and 8 threads.
TEST(Cover, SameBitsAtOneAndEightThreads) {
  const int savedThreads = omp_get_max_threads();
  std::vector<CageBuilder> runs(2);
  std::vector<int> counts(2);
  const int threadCounts[2] = {1, 8};
  for (int r = 0; r < 2; ++r) {
    omp_set_num_threads(threadCounts[r]);
    setSphereScene(runs[r]);
    counts[r] = runs[r].coverCage();
  }
  omp_set_num_threads(savedThreads);
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(runs[0].nodeVertices, runs[1].nodeVertices);
  EXPECT_TRUE(sameBits(runs[0].cage.vertices, runs[1].cage.vertices));
  EXPECT_TRUE(sameBits(runs[0].cageFaceNormals, runs[1].cageFaceNormals));
}

// After a run that reports convergence, no model vertex of a node lies more
// than eps outside a cage face of that node (within the face's projection and
// facing it); the cage stays finite.
void expectCovered(const CageBuilder& b, int iterations) {
  ASSERT_GT(b.cage.faceCount, 0);
  EXPECT_TRUE(b.cage.vertices.allFinite());
  ASSERT_LT(iterations, b.coverRep);
  const double eps = b.model.bboxDiagonal * b.coverEps;
  for (int f = 0; f < b.cage.faceCount; ++f) {
    for (const int v : b.nodeVertices[b.cageFaceNode[f]]) {
      ASSERT_LE(b.coverScore(v, f), eps) << "face " << f << ", model vertex " << v;
    }
  }
}

TEST(Cover, ConvergedCageCoversItsNodes) {
  {
    SCOPED_TRACE("sphere scene");
    CageBuilder b;
    b.coverRep = 200;
    setSphereScene(b);
    const int n = b.coverCage();
    EXPECT_GT(n, 0);
    expectCovered(b, n);
  }
  {
    SCOPED_TRACE("four limbs through the pipeline");
    const TriMesh mesh = makeFourLimbs(4);
    CageBuilder b;
    b.verbose = 0;
    b.rmSelfInt = false;
    b.coverRep = 200;
    b.model.setMesh(mesh.V, mesh.F);
    const Vec z(0, 0, 1);
    for (const Vec& a : {Vec(1, 0, 0), Vec(-1, 0, 0), Vec(0, 1, 0), Vec(0, -1, 0)}) {
      CutSlide slide;
      ASSERT_TRUE(fitSlideAcross(b.model, 1.5 * a, a, z, slide));
      b.cutSlides.push_back(slide);
    }
    // The stages of recompute before the self-intersection removal, to see
    // the count.
    ASSERT_TRUE(b.labelCutFaces());
    b.segmentNodes();
    b.solveSlideOrientations();
    b.buildCage();
    const int n = b.coverCage();
    EXPECT_GT(n, 0);
    expectCovered(b, n);
  }
}

}  // namespace
