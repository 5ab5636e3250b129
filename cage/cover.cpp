#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/LU>

#include "cage/cage_builder.h"
#include "cage/cover_detail.h"
#include "meshops/mesh_ops.h"
#include "util/team_size.h"

namespace cover_detail {

FaceTerms makeFaceTerms(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1,
                        const Eigen::Vector3d& p2, const Eigen::Vector3d& center,
                        const Eigen::Vector3d& normal) {
  FaceTerms t;
  for (int a = 0; a < 3; ++a) {
    t.p2[a] = p2[a];
    t.e0[a] = p0[a] - p2[a];
    t.e1[a] = p1[a] - p2[a];
    t.center[a] = center[a];
    t.normal[a] = normal[a];
  }
  t.e00 = dot3(t.e0[0], t.e0[1], t.e0[2], t.e0[0], t.e0[1], t.e0[2]);
  t.e11 = dot3(t.e1[0], t.e1[1], t.e1[2], t.e1[0], t.e1[1], t.e1[2]);
  t.e01 = dot3(t.e0[0], t.e0[1], t.e0[2], t.e1[0], t.e1[1], t.e1[2]);
  t.gram = t.e00 * t.e11 - t.e01 * t.e01;
  t.scorable = t.gram > 0.0 && std::isfinite(t.gram);
  return t;
}

void assignVertexNodes(const Eigen::MatrixXi& faces, const Eigen::VectorXi& faceLabels,
                       int vertexCount, std::vector<int>& vertexNode) {
  const int faceCount = static_cast<int>(faces.rows());
  vertexNode.assign(static_cast<size_t>(vertexCount), -1);
  // Each block of consecutive faces fills its own vertex array; block 0
  // writes the result directly. Taking, per vertex, the first block that
  // reached it gives the serial loop's answer for any number of blocks.
  const int blockCount = std::max(1, std::min(omp_get_max_threads(), faceCount));
  std::vector<std::vector<int>> blockNode(static_cast<size_t>(blockCount - 1));
  // assignVerticesToNodesLoop
#pragma omp parallel for schedule(static)
  for (int b = 0; b < blockCount; ++b) {
    int* node = vertexNode.data();
    if (b > 0) {
      blockNode[b - 1].assign(static_cast<size_t>(vertexCount), -1);
      node = blockNode[b - 1].data();
    }
    const int begin = static_cast<int>(static_cast<long long>(faceCount) * b / blockCount);
    const int end = static_cast<int>(static_cast<long long>(faceCount) * (b + 1) / blockCount);
    for (int f = begin; f < end; ++f) {
      const int label = faceLabels[f];
      if (label < 0) continue;
      for (int c = 0; c < 3; ++c) {
        int& entry = node[faces(f, c)];
        if (entry == -1) entry = label;
      }
    }
  }
  if (blockCount == 1) return;
#pragma omp parallel for schedule(static)
  for (int v = 0; v < vertexCount; ++v) {
    for (int b = 1; b < blockCount && vertexNode[v] == -1; ++b) vertexNode[v] = blockNode[b - 1][v];
  }
}

namespace {

// Time per point of buildCoverNode's loops, for the team decisions.
constexpr long long kBuildNsPerPoint = 5;

// body(i) for i in [0, n), with a team when `team`. A parallel region whose
// if clause is false still costs a microsecond, several while a team's
// threads wait from an earlier loop: more than a small node's loops.
template <class Body>
void forEachIndex(int n, bool team, const Body& body) {
  if (!team) {
    for (int i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) body(i);
}

// The bits of a grid coordinate spread three apart, for Morton codes.
constexpr int kMaxGridBits = 6;
struct SpreadBits {
  int of[1 << kMaxGridBits];
  constexpr SpreadBits() : of() {
    for (int q = 0; q < (1 << kMaxGridBits); ++q)
      for (int b = 0; b < kMaxGridBits; ++b) of[q] |= ((q >> b) & 1) << (3 * b);
  }
};
constexpr SpreadBits kSpreadBits;

// Where each position of a node's list is stored when the node has more
// than one chunk: chunks cut from the points in the Morton order of their
// cells in a grid over the node's box of finite positions, with about one
// cell per point of a volume, so that a few points of a surface share a
// cell; within a chunk in list order.
void mortonChunkSlots(const ModelMesh& model, const std::vector<int>& list, bool team,
                      std::vector<int>& slot) {
  const int count = static_cast<int>(list.size());
  const int chunkCount = (count + kChunkSize - 1) / kChunkSize;
  // The box per block of the list first, then over the blocks in order.
  constexpr int kBoxBlocks = 16;
  const double inf = std::numeric_limits<double>::infinity();
  double blockBox[kBoxBlocks][6];
  forEachIndex(kBoxBlocks, team, [&](int k) {
    double* box = blockBox[k];
    for (int a = 0; a < 3; ++a) box[a] = inf, box[3 + a] = -inf;
    const int end = static_cast<int>(static_cast<long long>(count) * (k + 1) / kBoxBlocks);
    for (int j = static_cast<int>(static_cast<long long>(count) * k / kBoxBlocks); j < end; ++j) {
      for (int a = 0; a < 3; ++a) {
        const double c = model.vertices(a, list[j]);
        if (!std::isfinite(c)) continue;
        box[a] = std::min(box[a], c);
        box[3 + a] = std::max(box[3 + a], c);
      }
    }
  });
  double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  for (int k = 0; k < kBoxBlocks; ++k) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], blockBox[k][a]);
      hi[a] = std::max(hi[a], blockBox[k][3 + a]);
    }
  }
  int bits = 1;
  while (bits < kMaxGridBits && (1 << (3 * (bits + 1))) <= count) ++bits;
  const int cells = 1 << bits;
  double scale[3];
  for (int a = 0; a < 3; ++a) {
    const double s = cells / (hi[a] - lo[a]);
    scale[a] = hi[a] > lo[a] && std::isfinite(s) ? s : 0.0;
  }
  // slot[j]: first the cell of list position j, then its chunk (its rank in
  // cell order over kChunkSize), then its place in the chunk, the chunk's
  // points taken in list order.
  forEachIndex(count, team, [&](int j) {
    int code = 0;
    for (int a = 0; a < 3; ++a) {
      const double t = (model.vertices(a, list[j]) - lo[a]) * scale[a];
      const int q = t >= 0.0 ? (t < cells ? static_cast<int>(t) : cells - 1) : 0;
      code |= kSpreadBits.of[q] << a;
    }
    slot[j] = code;
  });
  std::vector<int> cellStart(static_cast<size_t>(1 << (3 * bits)) + 1, 0);
  for (int j = 0; j < count; ++j) ++cellStart[slot[j] + 1];
  for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
  for (int j = 0; j < count; ++j) slot[j] = cellStart[slot[j]]++ / kChunkSize;
  std::vector<int> chunkFill(static_cast<size_t>(chunkCount));
  for (int k = 0; k < chunkCount; ++k) chunkFill[k] = k * kChunkSize;
  for (int j = 0; j < count; ++j) slot[j] = chunkFill[slot[j]]++;
}

}  // namespace

void buildCoverNode(const ModelMesh& model, const std::vector<int>& list, CoverNode& node) {
  const int count = static_cast<int>(list.size());
  const bool team = worthATeam(count, kBuildNsPerPoint);
  NodePoints& p = node.points;
  for (std::vector<double>* a : {&p.x, &p.y, &p.z, &p.nx, &p.ny, &p.nz})
    a->resize(static_cast<size_t>(count));
  node.listIndex.resize(static_cast<size_t>(count));
  // The model read in list order, each point written to its slot; a single
  // chunk keeps the list order.
  const auto store = [&](int j, int s) {
    const int v = list[j];
    p.x[s] = model.vertices(0, v);
    p.y[s] = model.vertices(1, v);
    p.z[s] = model.vertices(2, v);
    p.nx[s] = model.vertexNormals(0, v);
    p.ny[s] = model.vertexNormals(1, v);
    p.nz[s] = model.vertexNormals(2, v);
    node.listIndex[s] = j;
  };
  if (count <= kChunkSize) {
    for (int j = 0; j < count; ++j) store(j, j);
  } else {
    std::vector<int> slot(static_cast<size_t>(count));
    mortonChunkSlots(model, list, team, slot);
    forEachIndex(count, team, [&](int j) { store(j, slot[j]); });
  }
  boundChunks(p, node.chunks, team);
}

void boundChunks(const NodePoints& p, ChunkBounds& b, bool team) {
  const int count = p.size();
  const int chunkCount = (count + kChunkSize - 1) / kChunkSize;
  b.boxes.resize(static_cast<size_t>(chunkCount));
  forEachIndex(chunkCount, team, [&](int k) {
    const int begin = k * kChunkSize, end = std::min(count, begin + kChunkSize);
    const double* c[3] = {p.x.data(), p.y.data(), p.z.data()};
    ChunkBox& box = b.boxes[k];
    bool bounded = true;
    for (int a = 0; a < 3; ++a) {
      double lo = c[a][begin], hi = c[a][begin];
      for (int j = begin; j < end; ++j) {
        bounded = bounded && std::isfinite(c[a][j]);
        lo = std::min(lo, c[a][j]);
        hi = std::max(hi, c[a][j]);
      }
      bounded = bounded && std::max(std::abs(lo), std::abs(hi)) <= kMaxBoundedCoordinate;
      box.corner[0][a] = lo;
      box.corner[1][a] = hi;
    }
    box.bounded = bounded;
  });
  for (int a = 0; a < 3; ++a) {
    b.reach[a] = 0.0;
    for (const ChunkBox& box : b.boxes)
      if (box.bounded)
        b.reach[a] = std::max({b.reach[a], std::abs(box.corner[0][a]), std::abs(box.corner[1][a])});
  }
}

void CoverTargetPass::init(const ModelMesh& model,
                           const std::vector<std::vector<int>>& nodeVertices,
                           const std::vector<int>& cageFaceNode) {
  modelMesh = &model;
  nodeLists = &nodeVertices;
  faceNode = cageFaceNode;
  const int nodeCount = static_cast<int>(nodeVertices.size());
  nodes.assign(static_cast<size_t>(nodeCount), {});
  // A large node with a team of its own; the small ones side by side.
  std::vector<int> smallNodes;
  long long smallPoints = 0;
  for (int n = 0; n < nodeCount; ++n) {
    const int count = static_cast<int>(nodeVertices[n].size());
    if (worthATeam(count, kBuildNsPerPoint)) {
      buildCoverNode(model, nodeVertices[n], nodes[n]);
    } else {
      smallNodes.push_back(n);
      smallPoints += count;
    }
  }
  forEachIndex(static_cast<int>(smallNodes.size()), worthATeam(smallPoints, kBuildNsPerPoint),
               [&](int i) {
                 const int n = smallNodes[i];
                 buildCoverNode(model, nodeVertices[n], nodes[n]);
               });

  // Cut every face's chunks into items of kItemChunks.
  const int faceCount = static_cast<int>(faceNode.size());
  items.clear();
  faceFirstItem.assign(static_cast<size_t>(faceCount) + 1, 0);
  scoreEvaluations = 0;
  for (int f = 0; f < faceCount; ++f) {
    faceFirstItem[f] = static_cast<int>(items.size());
    const CoverNode& node = nodes[faceNode[f]];
    scoreEvaluations += node.points.size();
    const int chunkCount = node.chunks.size();
    for (int c = 0; c < chunkCount; c += kItemChunks)
      items.push_back({f, c, std::min(chunkCount, c + kItemChunks)});
  }
  faceFirstItem[faceCount] = static_cast<int>(items.size());
  itemBest.resize(items.size());
  faceTerms.resize(static_cast<size_t>(faceCount));
  faceBest.resize(static_cast<size_t>(faceCount));
}

namespace {

// Time per candidate pair of the pass where its chunks are not skipped, for
// the team decision.
constexpr long long kScoreNsPerCandidate = 2;

// The larger score, of two equal ones the lower list position: the serial
// scan's choice whatever the order of the candidates. index -1 is none.
inline void keepBetter(double best, int index, double& keptBest, int& keptIndex) {
  if (index != -1 && (best > keptBest || (best == keptBest && index < keptIndex))) {
    keptBest = best;
    keptIndex = index;
  }
}

}  // namespace

bool CoverTargetPass::run(const CageMesh& cage, const Eigen::MatrixXd& faceCenters,
                          const Eigen::MatrixXd& faceNormals, double push, double eps,
                          Eigen::MatrixXd& targets) {
  const int faceCount = static_cast<int>(faceNode.size());
  targets.resize(3, faceCount);
  for (int f = 0; f < faceCount; ++f) {
    faceTerms[f] = makeFaceTerms(cage.vertices.col(cage.faces(f, 0)),
                                 cage.vertices.col(cage.faces(f, 1)),
                                 cage.vertices.col(cage.faces(f, 2)), faceCenters.col(f),
                                 faceNormals.col(f));
  }
  // coverTargetsLoop, in two parallel halves: the scores over the work items,
  // then per face its best vertex and target. Skipped chunks make the items'
  // costs uneven, hence the dynamic schedule; each item bounds its face anew,
  // cheaper than a loop (and a barrier) of its own.
  const auto scoreItem = [&](int i) {
    const ScoreItem& item = items[i];
    const CoverNode& node = nodes[faceNode[item.face]];
    const FaceTerms& t = faceTerms[item.face];
    unsigned char mayScore[kItemChunks];
    markChunks(makeFaceReach(t, push, node.chunks.reach), node.chunks, item.firstChunk,
               item.endChunk, mayScore);
    double best = 0.0;
    int index = -1;
    for (int k = item.firstChunk; k < item.endChunk; ++k) {
      if (!mayScore[k - item.firstChunk]) continue;
      double chunkBest;
      int chunkIndex;
      scanPoints(t, node.points, k * kChunkSize, std::min(node.points.size(), (k + 1) * kChunkSize),
                 push, chunkBest, chunkIndex);
      if (chunkIndex != -1) keepBetter(chunkBest, node.listIndex[chunkIndex], best, index);
    }
    itemBest[i] = {best, index};
  };
  const int itemCount = static_cast<int>(items.size());
  if (worthATeam(scoreEvaluations, kScoreNsPerCandidate)) {
#pragma omp parallel for schedule(dynamic, 4)
    for (int i = 0; i < itemCount; ++i) scoreItem(i);
  } else {
    for (int i = 0; i < itemCount; ++i) scoreItem(i);
  }
  forEachIndex(faceCount, worthATeam(faceCount, 20), [&](int f) {
    double best = 0.0;
    int index = -1;
    for (int i = faceFirstItem[f]; i < faceFirstItem[f + 1]; ++i)
      keepBetter(itemBest[i].best, itemBest[i].index, best, index);
    faceBest[f] = best;
    if (index != -1) {
      const int g = (*nodeLists)[faceNode[f]][index];
      targets.col(f) = modelMesh->vertices.col(g) + push * faceNormals.col(f);
    } else {
      targets.col(f) = faceCenters.col(f);
    }
  });
  // Per-face results read on this thread rather than a flag shared by the
  // loop's writers.
  bool converged = true;
  for (int f = 0; f < faceCount; ++f)
    if (faceBest[f] > eps) converged = false;
  return converged;
}

void solveCoverVertices(const std::vector<std::vector<int>>& incidentFaces,
                        const Eigen::MatrixXd& targets, const Eigen::MatrixXd& faceNormals,
                        const std::vector<CutSlide>& cutSlides, double coverReg,
                        double minDistance, Eigen::MatrixXd& cageVertices) {
  const int vertexCount = static_cast<int>(cageVertices.cols());
  const int slideCount = static_cast<int>(cutSlides.size());
  const double minSquared = minDistance * minDistance;
  // coverVertexSolveLoop: vertex i reads and writes only its own column.
  forEachIndex(vertexCount, worthATeam(vertexCount, 200), [&](int i) {
    const Eigen::Vector3d x = cageVertices.col(i);
    Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    const std::vector<int>& faces = incidentFaces[i];
    for (const int l : faces) {
      const Eigen::Vector3d t = targets.col(l);
      const Eigen::Vector3d n = faceNormals.col(l);
      const double w = 1.0 / std::max((t - x).squaredNorm(), minSquared);
      M.noalias() += (w * n) * n.transpose();
      b += (w * n.dot(t)) * n;
    }
    if (i / 4 < slideCount) {
      const CutSlide& slide = cutSlides[i / 4];
      const Eigen::Vector3d& c = slide.center;
      const Eigen::Vector3d& m = slide.normal;
      const double w = static_cast<double>(faces.size()) * coverReg /
                       std::max((x - c).squaredNorm(), minSquared);
      M.noalias() += (w * m) * m.transpose();
      b += (w * m.dot(c)) * m;
    }
    const Eigen::Vector3d y = Eigen::FullPivLU<Eigen::Matrix3d>(M).solve(b);
    // Overflowing weights can still make the solve non-finite; later stages
    // need finite corners.
    if (y.allFinite()) cageVertices.col(i) = y;
  });
}

}  // namespace cover_detail

int CageBuilder::coverCage() {
  if (cage.faceCount == 0) return 0;
  assignVerticesToNodes();
  std::vector<std::vector<int>> incidentFaces;
  vertexTriangleAdjacency(cage.vertexCount, cage.faces, incidentFaces);
  const double eps = model.bboxDiagonal * coverEps;
  const double push = model.bboxDiagonal * coverExp;
  const double minDistance = model.bboxDiagonal * cover_detail::kMinSolveDistanceFactor;
  if (coverRep <= 0) return coverRep;

  cover_detail::CoverTargetPass targetPass;
  targetPass.init(model, nodeVertices, cageFaceNode);
  Eigen::MatrixXd targets;
  for (int i = 0; i < coverRep; ++i) {
    updateCageFaceFrames();
    if (targetPass.run(cage, cageFaceCenters, cageFaceNormals, push, eps, targets)) return i;
    cover_detail::solveCoverVertices(incidentFaces, targets, cageFaceNormals, cutSlides,
                                     coverReg, minDistance, cage.vertices);
  }
  return coverRep;
}

void CageBuilder::assignVerticesToNodes() {
  std::vector<int> vertexNode;
  cover_detail::assignVertexNodes(model.faces, faceLabels, model.vertexCount, vertexNode);
  nodeVertices.assign(nodeSides.size(), {});
  for (int v = 0; v < model.vertexCount; ++v)
    if (vertexNode[v] != -1) nodeVertices[vertexNode[v]].push_back(v);
}

void CageBuilder::updateCageFaceFrames() {
  barycenter(cage.vertices, cage.faces, cageFaceCenters);
  perFaceNormals(cage.vertices, cage.faces, Eigen::Vector3d::Zero(), cageFaceNormals);
}

double CageBuilder::coverScore(int v, int f) const {
  const cover_detail::FaceTerms t = cover_detail::makeFaceTerms(
      cage.vertices.col(cage.faces(f, 0)), cage.vertices.col(cage.faces(f, 1)),
      cage.vertices.col(cage.faces(f, 2)), cageFaceCenters.col(f), cageFaceNormals.col(f));
  return cover_detail::pointScore(t, model.vertices(0, v), model.vertices(1, v),
                                  model.vertices(2, v), model.vertexNormals(0, v),
                                  model.vertexNormals(1, v), model.vertexNormals(2, v));
}
