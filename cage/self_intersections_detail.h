#pragma once
#include <Eigen/Core>

#include "cage/cage_mesh.h"

// Pieces of the self-intersection removal, exposed for tests and benchmarks.
namespace self_intersections_detail {

// The one line printed, whatever the verbose flags, when the stage keeps the
// cage unchanged because it could not rebuild it.
inline constexpr const char* notRemovedWarning =
    "Warning: self-intersections could not be removed; the cage is kept as it was.\n";

// A cell's winding number closer to 0.5 than this (or NaN) is not trusted
// for the whole cell: its tetrahedra are then evaluated one by one. The
// number of a closed surface is an integer off it and 0.5 on it, and the
// summed solid angles are good to far better than this margin.
inline constexpr double cellWindingMargin = 1e-3;

// The cells of the tetrahedra (TV, TT) apart from the split surface (VV, FF)
// on which one winding number holds for all their centroids: see
// tetrahedronCells. The surface is taken in space: corners at one position
// are one point, and a triangle and its reverse cancel. Every triangle left
// over must be a face of the tetrahedra, its corners found in TV by exactly
// equal coordinates. False, cellOf emptied and cellCount 0, when that is not
// sure: the surface is not closed (isClosedSurface; an open surface's number
// varies continuously), two vertices of TV coincide, a triangle left over has
// a corner at no vertex of TV or is no tetrahedron's face, or
// tetrahedronCells refuses.
bool windingCells(const Eigen::MatrixXd& VV, const Eigen::MatrixXi& FF, const Eigen::MatrixXd& TV,
                  const Eigen::MatrixXi& TT, Eigen::VectorXi& cellOf, int& cellCount);

// W: per tetrahedron (TV, TT) the winding number of its centroid with respect
// to the surface (VV, FF). With cells (cellOf per tetrahedron, cells numbered
// 0 .. cellCount - 1 by their lowest tetrahedron), each cell's first
// tetrahedron is evaluated and its number given to the whole cell, except
// for cells whose number lies within cellWindingMargin of 0.5: their
// tetrahedra are evaluated one by one. With cellOf empty every tetrahedron is
// evaluated, the reference. Returns the number of centroids evaluated.
int tetrahedronWindingNumbers(const Eigen::MatrixXd& VV, const Eigen::MatrixXi& FF,
                              const Eigen::MatrixXd& TV, const Eigen::MatrixXi& TT,
                              const Eigen::VectorXi& cellOf, int cellCount, Eigen::VectorXd& W);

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
  double cellsMs = 0.0;    // closedness check and flood fill of the cells
  double windingMs = 0.0;  // centroids, winding numbers and the new cage
  // Sizes of the same call: tetrahedra, their cells (0 when not used) and the
  // centroids whose winding number was computed.
  int tetrahedra = 0;
  int cells = 0;
  int evaluatedPoints = 0;
};
const Timings& lastTimings();

}  // namespace self_intersections_detail
