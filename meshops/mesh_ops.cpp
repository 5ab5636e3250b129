#include "meshops/mesh_ops.h"

#include <algorithm>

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
