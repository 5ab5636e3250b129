#include <chrono>
#include <iostream>

#include <Eigen/Geometry>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "meshops/boundary_facets.h"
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

}  // namespace

const Timings& lastTimings() { return timings; }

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

  const int tetCount = static_cast<int>(TT.rows());
  Eigen::MatrixXd BC(3, tetCount);
#pragma omp parallel for schedule(static) if (worthATeam(tetCount, 5))
  for (int t = 0; t < tetCount; ++t) {  // column t only
    BC.col(t) = (TV.row(TT(t, 0)) + TV.row(TT(t, 1)) + TV.row(TT(t, 2)) + TV.row(TT(t, 3)))
                    .transpose() /
                4.0;
  }
  Eigen::VectorXd W;
  windingNumber(VV.transpose(), FF, BC, W);
  const Eigen::MatrixXi kept = detail::keptTetrahedra(TT, W);
  if (kept.rows() == 0) {
    detail::timings.windingMs = detail::elapsedMs(t2, Clock::now());
    keepCage();
    return;
  }
  detail::cageFromTetrahedra(TV, kept, cage);
  detail::timings.windingMs = detail::elapsedMs(t2, Clock::now());
}
