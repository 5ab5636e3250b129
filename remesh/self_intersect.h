#pragma once
#include <Eigen/Core>

// Splits the triangles of a soup along their mutual intersections, in exact
// arithmetic. V: n x 3 rows, F: m x 3. Output VV, FF: the split surface.
// Returns false (outputs unspecified) when the splitting could not be done.
bool remeshSelfIntersections(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                             Eigen::MatrixXd& VV, Eigen::MatrixXi& FF);
