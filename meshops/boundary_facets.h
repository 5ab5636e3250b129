#pragma once
#include <Eigen/Core>

// The triangles that belong to exactly one tetrahedron of T (rows of 4
// vertex indices), in the order of the tetrahedra and, within one, in the
// face order opposite corner 0, 1, 2, 3:
//   (1, 3, 2), (0, 2, 3), (0, 3, 1), (0, 1, 2).
// For a tetrahedron whose fourth corner lies on the side of the right-handed
// normal of its first three (positive volume), each of these faces points
// into the tetrahedron, so the boundary of a positively oriented mesh comes
// out facing inwards. B: rows of 3 indices.
void boundaryFacets(const Eigen::MatrixXi& T, Eigen::MatrixXi& B);
