#include "meshops/mesh_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "util/team_size.h"

void perFaceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                    const Eigen::Vector3d& degenerate, Eigen::MatrixXd& N) {
  const int m = static_cast<int>(F.rows());
  N.resize(3, m);
#pragma omp parallel for schedule(static) if (worthATeam(m, 10))
  for (int f = 0; f < m; ++f) {
    const Eigen::Vector3d p0 = V.col(F(f, 0));
    const Eigen::Vector3d e1 = V.col(F(f, 1)) - p0, e2 = V.col(F(f, 2)) - p0;
    const Eigen::Vector3d c = e1.cross(e2);
    const double len = c.norm();
    N.col(f) = len == 0.0 ? degenerate : Eigen::Vector3d(c / len);
  }
}

void perVertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                      const Eigen::MatrixXd& faceNormals, Eigen::MatrixXd& N) {
  const int n = static_cast<int>(V.cols());
  const int m = static_cast<int>(F.rows());
  N.setZero(3, n);
  Eigen::MatrixXd weighted(3, m);
#pragma omp parallel for schedule(static) if (worthATeam(m, 10))
  for (int f = 0; f < m; ++f) {
    const Eigen::Vector3d p0 = V.col(F(f, 0));
    const Eigen::Vector3d e1 = V.col(F(f, 1)) - p0, e2 = V.col(F(f, 2)) - p0;
    const double area = 0.5 * e1.cross(e2).norm();
    weighted.col(f) = area * faceNormals.col(f);
  }
  // Serial scatter: the sum order per vertex is the face order, whatever the
  // thread count.
  for (int f = 0; f < m; ++f)
    for (int k = 0; k < 3; ++k) N.col(F(f, k)) += weighted.col(f);
#pragma omp parallel for schedule(static) if (worthATeam(n, 5))
  for (int v = 0; v < n; ++v) {
    const double len = N.col(v).norm();
    if (len > 0.0) N.col(v) /= len;
  }
}

void triangleTriangleAdjacency(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT) {
  const int m = static_cast<int>(F.rows());
  TT.setConstant(m, 3, -1);
  if (m == 0) return;
  // Bucket the half-edges by their lower vertex (a counting sort), then pair
  // the half-edges of one undirected edge inside each small bucket: linear in
  // the face count for bounded vertex degree.
  const int n = F.maxCoeff() + 1;
  std::vector<int> start(static_cast<size_t>(n) + 1, 0);
  for (int f = 0; f < m; ++f)
    for (int k = 0; k < 3; ++k) ++start[std::min(F(f, k), F(f, (k + 1) % 3)) + 1];
  for (int v = 0; v < n; ++v) start[v + 1] += start[v];
  struct HalfEdge {
    int upper;  // the edge's higher vertex
    int id;     // 3 * face + corner
  };
  std::vector<HalfEdge> halfEdges(static_cast<size_t>(m) * 3);
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int f = 0; f < m; ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      halfEdges[fill[std::min(a, b)]++] = {std::max(a, b), 3 * f + k};
    }
  // Each half-edge lies in exactly one bucket, so a bucket writes only the
  // entries of its own half-edges.
#pragma omp parallel for schedule(static) if (worthATeam(n, 20))
  for (int v = 0; v < n; ++v) {
    // Within a bucket, ascending by the upper vertex and then by half-edge id;
    // a manifold edge has exactly two half-edges, paired here.
    const auto first = halfEdges.begin() + start[v], last = halfEdges.begin() + start[v + 1];
    std::sort(first, last, [](const HalfEdge& x, const HalfEdge& y) {
      return x.upper != y.upper ? x.upper < y.upper : x.id < y.id;
    });
    for (auto i = first; i != last;) {
      auto j = i + 1;
      while (j != last && j->upper == i->upper) ++j;
      for (auto p = i; p + 1 < j; p += 2) {
        const int h0 = p->id, h1 = (p + 1)->id;
        TT(h0 / 3, h0 % 3) = h1 / 3;
        TT(h1 / 3, h1 % 3) = h0 / 3;
      }
      i = j;
    }
  }
}

long long countOpenEdges(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT) {
  const Eigen::Index m = F.rows();
  auto key = [](int a, int b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32) |
           static_cast<uint32_t>(std::max(a, b));
  };
  // Candidates: the edges of the half-edges left unpaired, which an edge used
  // an odd number of times (once, or by three faces) leaves.
  std::vector<uint64_t> candidates;
  for (Eigen::Index f = 0; f < m; ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (TT(f, k) == -1 && a != b) candidates.push_back(key(a, b));
    }
  if (candidates.empty()) return 0;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Uses of each candidate over every face; only half-edges whose lower
  // vertex starts a candidate need the search.
  const int n = F.maxCoeff() + 1;
  std::vector<unsigned char> lowerOfCandidate(static_cast<size_t>(n), 0);
  for (const uint64_t c : candidates) lowerOfCandidate[c >> 32] = 1;
  std::vector<int> uses(candidates.size(), 0);
  for (Eigen::Index f = 0; f < m; ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (a == b || !lowerOfCandidate[std::min(a, b)]) continue;
      const auto at = std::lower_bound(candidates.begin(), candidates.end(), key(a, b));
      if (at != candidates.end() && *at == key(a, b)) ++uses[at - candidates.begin()];
    }
  return std::count(uses.begin(), uses.end(), 1);
}

double orientedVolume(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double* magnitude) {
  double volume = 0.0, sum = 0.0;
  if (V.cols() > 0) {
    const Eigen::Vector3d centre = 0.5 * (V.rowwise().maxCoeff() + V.rowwise().minCoeff());
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      const Eigen::Vector3d a = V.col(F(f, 0)) - centre, b = V.col(F(f, 1)) - centre,
                            c = V.col(F(f, 2)) - centre;
      const double term = a.dot(b.cross(c));
      volume += term;
      sum += std::abs(term);
    }
  }
  if (magnitude) *magnitude = sum / 6.0;
  return volume / 6.0;
}

double boundingBoxDiagonal(const Eigen::MatrixXd& V) {
  if (V.cols() == 0) return 0.0;
  return (V.rowwise().maxCoeff() - V.rowwise().minCoeff()).norm();
}

void barycenter(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& BC) {
  const int m = static_cast<int>(F.rows());
  BC.resize(3, m);
#pragma omp parallel for schedule(static) if (worthATeam(m, 3))
  for (int f = 0; f < m; ++f) {
    BC.col(f) = (V.col(F(f, 0)) + V.col(F(f, 1)) + V.col(F(f, 2))) / 3.0;
  }
}

void vertexTriangleAdjacency(int n, const Eigen::MatrixXi& F,
                             std::vector<std::vector<int>>& VF) {
  VF.assign(std::max(n, 0), {});
  const int m = static_cast<int>(F.rows());
  for (int f = 0; f < m; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int v = F(f, k);
      if (v >= 0 && v < n) VF[v].push_back(f);
    }
  }
}

bool isClosedSurface(const Eigen::MatrixXi& F) {
  // Per directed use of an edge its undirected key and +1 or -1 by direction;
  // sorted by key, each key's run must sum to zero.
  std::vector<std::pair<std::pair<int, int>, int>> uses;
  uses.reserve(static_cast<std::size_t>(F.rows()) * 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (a < b) uses.push_back({{a, b}, 1});
      if (b < a) uses.push_back({{b, a}, -1});
    }
  std::sort(uses.begin(), uses.end());
  for (std::size_t i = 0; i < uses.size();) {
    int sum = 0;
    std::size_t j = i;
    for (; j < uses.size() && uses[j].first == uses[i].first; ++j) sum += uses[j].second;
    if (sum != 0) return false;
    i = j;
  }
  return true;
}
