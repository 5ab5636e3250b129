#pragma once
#include <Eigen/Core>

// Splits the triangles of a soup along their mutual intersections, in exact
// arithmetic. V: n x 3 rows, F: m x 3 rows into V.
//
// Output VV (rows of 3 doubles) and FF (rows of 3 ints into VV): every input
// face of non-zero area is replaced by triangles of the same orientation that
// meet the other output triangles only in shared vertices and edges; faces
// lying in one plane that overlap are triangulated together, so their common
// part appears as identical triangles (same corners) in each. Exactly equal
// input points are merged; zero-area faces are dropped; vertices are numbered
// by first use in FF, so every row of VV is used. The result is rounded to
// doubles once at the end, each coordinate down (toward minus infinity), and
// does not depend on the number of threads.
//
// Returns false (outputs unspecified) for malformed input (wrong column count,
// an index out of range, a non-finite coordinate) or when the exact
// computation failed (a library exception or lack of memory).
bool remeshSelfIntersections(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                             Eigen::MatrixXd& VV, Eigen::MatrixXi& FF);

// True when two faces of the soup (rows as above) cross, judged exactly on
// the given doubles: two faces without a common corner touch at all, or two
// faces with common corners meet beyond the hull of those corners (a shared
// vertex plus more, or coplanar faces on the same side of a shared edge).
// Faces with the same three corners count as one and the same triangle. A
// zero-area face counts as a crossing. Malformed input gives true.
bool soupHasCrossings(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
