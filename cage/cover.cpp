#include <omp.h>

#include <algorithm>
#include <cmath>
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

void CoverTargetPass::init(const ModelMesh& model,
                           const std::vector<std::vector<int>>& nodeVertices,
                           const std::vector<int>& cageFaceNode) {
  modelMesh = &model;
  nodeLists = &nodeVertices;
  faceNode = cageFaceNode;
  const int nodeCount = static_cast<int>(nodeVertices.size());
  nodePoints.assign(static_cast<size_t>(nodeCount), {});
  for (int n = 0; n < nodeCount; ++n) {
    const std::vector<int>& list = nodeVertices[n];
    NodePoints& p = nodePoints[n];
    const size_t count = list.size();
    for (std::vector<double>* a : {&p.x, &p.y, &p.z, &p.nx, &p.ny, &p.nz}) a->resize(count);
  }
  for (int n = 0; n < nodeCount; ++n) {
    const std::vector<int>& list = nodeVertices[n];
    NodePoints& p = nodePoints[n];
    const int count = static_cast<int>(list.size());
#pragma omp parallel for schedule(static) if (worthATeam(count, 3))
    for (int j = 0; j < count; ++j) {
      const int v = list[j];
      p.x[j] = model.vertices(0, v);
      p.y[j] = model.vertices(1, v);
      p.z[j] = model.vertices(2, v);
      p.nx[j] = model.vertexNormals(0, v);
      p.ny[j] = model.vertexNormals(1, v);
      p.nz[j] = model.vertexNormals(2, v);
    }
  }

  // Cut every face's node list into items of equal size, so that a static
  // schedule over the items balances nodes of very different sizes.
  const int faceCount = static_cast<int>(faceNode.size());
  items.clear();
  faceFirstItem.assign(static_cast<size_t>(faceCount) + 1, 0);
  scoreEvaluations = 0;
  for (int f = 0; f < faceCount; ++f) {
    faceFirstItem[f] = static_cast<int>(items.size());
    const int count = nodePoints[faceNode[f]].size();
    scoreEvaluations += count;
    for (int begin = 0; begin < count; begin += kScoreItemSize)
      items.push_back({f, begin, std::min(count, begin + kScoreItemSize)});
  }
  faceFirstItem[faceCount] = static_cast<int>(items.size());
  itemBest.resize(items.size());
  faceTerms.resize(static_cast<size_t>(faceCount));
  faceBest.resize(static_cast<size_t>(faceCount));
}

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
  // then per face its best vertex and target.
  const int itemCount = static_cast<int>(items.size());
#pragma omp parallel for schedule(static)
  for (int i = 0; i < itemCount; ++i) {
    const ScoreItem& item = items[i];
    scanPoints(faceTerms[item.face], nodePoints[faceNode[item.face]], item.begin, item.end, push,
               itemBest[i].best, itemBest[i].index);
  }
  // The items of a face, combined in list order with the same strict
  // comparison, give the serial scan's best and its first holder.
#pragma omp parallel for schedule(static) if (worthATeam(faceCount, 20))
  for (int f = 0; f < faceCount; ++f) {
    double best = 0.0;
    int index = -1;
    for (int i = faceFirstItem[f]; i < faceFirstItem[f + 1]; ++i) {
      if (itemBest[i].index != -1 && itemBest[i].best > best) {
        best = itemBest[i].best;
        index = itemBest[i].index;
      }
    }
    faceBest[f] = best;
    if (index != -1) {
      const int g = (*nodeLists)[faceNode[f]][index];
      targets.col(f) = modelMesh->vertices.col(g) + push * faceNormals.col(f);
    } else {
      targets.col(f) = faceCenters.col(f);
    }
  }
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
#pragma omp parallel for schedule(static) if (worthATeam(vertexCount, 200))
  for (int i = 0; i < vertexCount; ++i) {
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
  }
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
