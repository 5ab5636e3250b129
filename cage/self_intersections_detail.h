#pragma once
#include <Eigen/Core>

#include "cage/cage_mesh.h"

// Pieces of the self-intersection removal, exposed for tests and benchmarks.
namespace self_intersections_detail {

// The one line printed, whatever the verbose flags, when the stage keeps the
// cage unchanged because it could not rebuild it.
inline constexpr const char* notRemovedWarning =
    "Warning: self-intersections could not be removed; the cage is kept as it was.\n";

// The rows j of TT (tetrahedra, 4 columns) with W[j] > 0.5, in ascending j.
// Exactly 0.5 and NaN are not kept.
Eigen::MatrixXi keptTetrahedra(const Eigen::MatrixXi& TT, const Eigen::VectorXd& W);

// Replaces the cage by the boundary of the kept tetrahedra (rows of 4 into TV,
// rows of 3 doubles), facing out: each boundary triangle's corners reversed
// for positively oriented tetrahedra (TetGen's), kept as they come when the
// tetrahedra's total volume is negative. The vertices of the kept tetrahedra
// are numbered by first use over them (corners 0..3 of each in turn);
// vertices of no kept tetrahedron are dropped.
void cageFromTetrahedra(const Eigen::MatrixXd& TV, const Eigen::MatrixXi& kept,
                        CageMesh& cage);

// Wall-clock times of the last call of CageBuilder::removeSelfIntersections,
// milliseconds; zero for the steps it did not reach.
struct Timings {
  double splitMs = 0.0;
  double tetrahedraMs = 0.0;
  double windingMs = 0.0;  // centroids, winding numbers and the new cage
};
const Timings& lastTimings();

}  // namespace self_intersections_detail
