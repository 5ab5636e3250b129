#pragma once
#include <Eigen/Core>

// Generalised winding number (Jacobson, Kavan and Sorkine-Hornung, "Robust
// Inside-Outside Segmentation using Generalized Winding Numbers", 2013) of
// each query point with respect to a triangle soup: the signed solid angles
// of its triangles seen from the point (Van Oosterom and Strackee, 1983),
// summed and divided by 4 pi. For a closed surface with outward faces: 1
// inside a region enclosed once, 2 inside one enclosed twice, 0 outside; the
// opposite sign for inward faces.
//
// V: 3 x n vertex columns; F: m x 3 rows into V; Q: 3 x q query columns.
// W: q values. A point on the surface gets the triangle's contribution 0
// there; a non-finite coordinate gives NaN.
void windingNumber(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                   const Eigen::MatrixXd& Q, Eigen::VectorXd& W);
