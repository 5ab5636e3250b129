#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

#include <Eigen/Geometry>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "meshops/boundary_facets.h"
#include "meshops/mesh_ops.h"
#include "meshops/tet_cells.h"
#include "meshops/winding_number.h"
#include "remesh/self_intersect.h"
#include "tetmesh/tetgen_runner.h"
#include "util/team_size.h"

namespace self_intersections_detail {

namespace {

Timings timings;

// TetGen switches: tetrahedralise the surface as a piecewise linear complex,
// refine to a radius-edge ratio of at most 2, add no points on the surface.
// No quiet switch: the mesher reports its progress on our standard output.
const char* const tetgenSwitches = "-pq2Y";

// Tetrahedra whose centroid's winding number exceeds this lie inside.
constexpr double insideWinding = 0.5;

using Clock = std::chrono::steady_clock;

double elapsedMs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Centroids of the listed tetrahedra: column i for tetrahedron tets[i].
Eigen::MatrixXd centroids(const Eigen::MatrixXd& TV, const Eigen::MatrixXi& TT,
                          const std::vector<int>& tets) {
  const int count = static_cast<int>(tets.size());
  Eigen::MatrixXd BC(3, count);
#pragma omp parallel for schedule(static) if (worthATeam(count, 5))
  for (int i = 0; i < count; ++i) {  // column i only
    const int t = tets[i];
    BC.col(i) = (TV.row(TT(t, 0)) + TV.row(TT(t, 1)) + TV.row(TT(t, 2)) + TV.row(TT(t, 3)))
                    .transpose() /
                4.0;
  }
  return BC;
}

}  // namespace

const Timings& lastTimings() { return timings; }

bool windingCells(const Eigen::MatrixXd& VV, const Eigen::MatrixXi& FF, const Eigen::MatrixXd& TV,
                  const Eigen::MatrixXi& TT, Eigen::VectorXi& cellOf, int& cellCount) {
  cellOf.resize(0);
  cellCount = 0;
  if (VV.cols() != 3 || TV.cols() != 3) return false;
  if (FF.size() > 0 && (FF.minCoeff() < 0 || FF.maxCoeff() >= VV.rows())) return false;
  // Triangles are compared by their corners' positions: the split rounds to
  // doubles once, so distinct exact points can land on one, and the mesher
  // merges such points and renumbers its vertices.
  using Point = std::array<double, 3>;
  auto point = [](const Eigen::MatrixXd& M, Eigen::Index r) {
    return Point{M(r, 0), M(r, 1), M(r, 2)};
  };
  auto byPosition = [&](const Eigen::MatrixXd& M) {
    std::vector<int> order(static_cast<std::size_t>(M.rows()));
    for (int r = 0; r < static_cast<int>(M.rows()); ++r) order[r] = r;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Point pa = point(M, a), pb = point(M, b);
      return pa < pb || (pa == pb && a < b);
    });
    return order;
  };
  const std::vector<int> surfaceOrder = byPosition(VV), meshOrder = byPosition(TV);
  for (std::size_t i = 1; i < meshOrder.size(); ++i)
    if (point(TV, meshOrder[i - 1]) == point(TV, meshOrder[i])) return false;  // ambiguous
  // Per surface vertex the lowest vertex at its position.
  std::vector<int> place(static_cast<std::size_t>(VV.rows()));
  for (std::size_t i = 0; i < surfaceOrder.size(); ++i)
    place[surfaceOrder[i]] = i > 0 && point(VV, surfaceOrder[i]) == point(VV, surfaceOrder[i - 1])
                                 ? place[surfaceOrder[i - 1]]
                                 : surfaceOrder[i];
  Eigen::MatrixXi placed(FF.rows(), 3);
  for (Eigen::Index f = 0; f < FF.rows(); ++f)
    for (int k = 0; k < 3; ++k) placed(f, k) = place[FF(f, k)];
  if (!isClosedSurface(placed)) return false;

  // The surface as a sum of oriented triangles: a triangle and its reverse
  // cancel and add nothing to the winding number. The mesher drops such a
  // sheet, points and all, when the space on both its sides is outside; only
  // the triangles left over must be faces of the tetrahedra.
  struct Use {
    std::array<int, 3> key;  // sorted corners
    int sign;                // +1 when the corners came in an even order
  };
  std::vector<Use> uses;
  uses.reserve(static_cast<std::size_t>(FF.rows()));
  for (Eigen::Index f = 0; f < FF.rows(); ++f) {
    const int a = placed(f, 0), b = placed(f, 1), c = placed(f, 2);
    if (a == b || b == c || c == a) continue;  // no area
    Use u{{a, b, c}, ((a > b) + (a > c) + (b > c)) % 2 == 0 ? 1 : -1};
    std::sort(u.key.begin(), u.key.end());
    uses.push_back(u);
  }
  std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) { return x.key < y.key; });
  auto meshVertex = [&](int v) {
    const Point p = point(VV, v);
    const auto at = std::lower_bound(meshOrder.begin(), meshOrder.end(), p,
                                     [&](int r, const Point& q) { return point(TV, r) < q; });
    return at != meshOrder.end() && point(TV, *at) == p ? *at : -1;
  };
  std::vector<std::array<int, 3>> kept;
  for (std::size_t i = 0; i < uses.size();) {
    int net = 0;
    std::size_t j = i;
    for (; j < uses.size() && uses[j].key == uses[i].key; ++j) net += uses[j].sign;
    if (net != 0) {
      std::array<int, 3> corners;
      for (int k = 0; k < 3; ++k) {
        corners[k] = meshVertex(uses[i].key[k]);
        if (corners[k] < 0) return false;  // a corner the mesher dropped or moved
      }
      kept.push_back(corners);
    }
    i = j;
  }
  Eigen::MatrixXi surface(static_cast<Eigen::Index>(kept.size()), 3);
  for (std::size_t r = 0; r < kept.size(); ++r)
    for (int k = 0; k < 3; ++k) surface(static_cast<Eigen::Index>(r), k) = kept[r][k];
  return tetrahedronCells(TT, surface, cellOf, cellCount);
}

int tetrahedronWindingNumbers(const Eigen::MatrixXd& VV, const Eigen::MatrixXi& FF,
                              const Eigen::MatrixXd& TV, const Eigen::MatrixXi& TT,
                              const Eigen::VectorXi& cellOf, int cellCount, Eigen::VectorXd& W) {
  const int tetCount = static_cast<int>(TT.rows());
  const Eigen::MatrixXd surface = VV.transpose();
  W.resize(tetCount);
  std::vector<int> oneByOne;
  if (cellOf.size() == 0) {
    oneByOne.resize(tetCount);
    for (int t = 0; t < tetCount; ++t) oneByOne[t] = t;
  } else {
    // Cells are numbered by their lowest tetrahedron, so the first
    // tetrahedron of each new number met in order is that cell's first.
    std::vector<int> firsts;
    firsts.reserve(cellCount);
    for (int t = 0; t < tetCount; ++t)
      if (cellOf[t] == static_cast<int>(firsts.size())) firsts.push_back(t);
    Eigen::VectorXd cellW;
    windingNumber(surface, FF, centroids(TV, TT, firsts), cellW);
    std::vector<char> trusted(firsts.size());
    for (std::size_t c = 0; c < firsts.size(); ++c)
      trusted[c] = std::abs(cellW[c] - insideWinding) >= cellWindingMargin;  // NaN fails
    // A cell's first tetrahedron has its own number already.
    for (int t = 0; t < tetCount; ++t) {
      const int c = cellOf[t];
      if (trusted[c] || t == firsts[c])
        W[t] = cellW[c];
      else
        oneByOne.push_back(t);
    }
  }
  if (!oneByOne.empty()) {
    Eigen::VectorXd own;
    windingNumber(surface, FF, centroids(TV, TT, oneByOne), own);
    for (std::size_t i = 0; i < oneByOne.size(); ++i) W[oneByOne[i]] = own[i];
  }
  return static_cast<int>(oneByOne.size()) + (cellOf.size() == 0 ? 0 : cellCount);
}

Eigen::MatrixXi keptTetrahedra(const Eigen::MatrixXi& TT, const Eigen::VectorXd& W) {
  Eigen::Index count = 0;
  for (Eigen::Index j = 0; j < TT.rows(); ++j)
    if (W[j] > insideWinding) ++count;  // NaN fails the comparison
  Eigen::MatrixXi kept(count, 4);
  Eigen::Index row = 0;
  for (Eigen::Index j = 0; j < TT.rows(); ++j)
    if (W[j] > insideWinding) kept.row(row++) = TT.row(j);
  return kept;
}

void cageFromTetrahedra(const Eigen::MatrixXd& TV, const Eigen::MatrixXi& kept,
                        CageMesh& cage) {
  Eigen::MatrixXi B;
  boundaryFacets(kept, B);
  Eigen::VectorXi map = Eigen::VectorXi::Constant(TV.rows(), -1);
  int n = 0;
  for (Eigen::Index t = 0; t < kept.rows(); ++t)
    for (int k = 0; k < 4; ++k)
      if (map[kept(t, k)] < 0) map[kept(t, k)] = n++;
  cage.vertexCount = n;
  cage.vertices.resize(3, n);
  for (Eigen::Index j = 0; j < TV.rows(); ++j)
    if (map[j] >= 0) cage.vertices.col(map[j]) = TV.row(j).transpose();
  cage.faceCount = static_cast<int>(B.rows());
  cage.faces.resize(B.rows(), 3);
  // Of positive tetrahedra the boundary comes out facing into the solid, so it
  // is reversed. Their orientation is read from the summed volume, not assumed
  // of the mesher; unlike a per-tetrahedron sign, a flat sliver cannot tip it.
  double volume = 0.0;
  for (Eigen::Index t = 0; t < kept.rows(); ++t) {
    const Eigen::Vector3d a = TV.row(kept(t, 0)), b = TV.row(kept(t, 1)),
                          c = TV.row(kept(t, 2)), d = TV.row(kept(t, 3));
    volume += (b - a).dot((c - a).cross(d - a));
  }
  const bool reverse = !(volume < 0.0);
  for (Eigen::Index r = 0; r < B.rows(); ++r)
    for (int c = 0; c < 3; ++c) cage.faces(r, c) = map[B(r, reverse ? 2 - c : c)];
}

}  // namespace self_intersections_detail

void CageBuilder::removeSelfIntersections() {
  namespace detail = self_intersections_detail;
  using Clock = std::chrono::steady_clock;
  detail::timings = {};
  if (cage.faceCount == 0) return;
  // Keeping the cover cage beats replacing it by nothing: every failure below
  // leaves the cage as it came and says so once.
  auto keepCage = [&] {
    // With the builder's messages on, the recompute's timing line is still open.
    std::cout << (verbose ? "\n" : "") << detail::notRemovedWarning << std::flush;
  };
  if (!cage.vertices.allFinite()) {
    keepCage();
    return;
  }

  const auto t0 = Clock::now();
  const Eigen::MatrixXd V = cage.vertices.transpose();
  const Eigen::MatrixXi F = cage.faces;
  Eigen::MatrixXd VV;
  Eigen::MatrixXi FF;
  const bool split = remeshSelfIntersections(V, F, VV, FF) && FF.rows() > 0;
  const auto t1 = Clock::now();
  detail::timings.splitMs = detail::elapsedMs(t0, t1);
  if (!split) {
    keepCage();
    return;
  }

  Eigen::MatrixXd TV;
  Eigen::MatrixXi TT;
  const bool meshed = tetrahedralize(VV, FF, detail::tetgenSwitches, TV, TT);
  const auto t2 = Clock::now();
  detail::timings.tetrahedraMs = detail::elapsedMs(t1, t2);
  if (!meshed) {
    keepCage();
    return;
  }

  // Off a closed surface the winding number is constant on each cell of
  // tetrahedra; one centroid per cell decides for all of them.
  Eigen::VectorXi cellOf;
  int cellCount = 0;
  detail::windingCells(VV, FF, TV, TT, cellOf, cellCount);
  const auto t3 = Clock::now();
  detail::timings.cellsMs = detail::elapsedMs(t2, t3);
  detail::timings.tetrahedra = static_cast<int>(TT.rows());
  detail::timings.cells = cellCount;

  Eigen::VectorXd W;
  detail::timings.evaluatedPoints =
      detail::tetrahedronWindingNumbers(VV, FF, TV, TT, cellOf, cellCount, W);
  const Eigen::MatrixXi kept = detail::keptTetrahedra(TT, W);
  if (kept.rows() == 0) {
    detail::timings.windingMs = detail::elapsedMs(t3, Clock::now());
    keepCage();
    return;
  }
  detail::cageFromTetrahedra(TV, kept, cage);
  detail::timings.windingMs = detail::elapsedMs(t3, Clock::now());
}
