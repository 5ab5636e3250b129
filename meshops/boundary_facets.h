#pragma once
#include <array>
#include <vector>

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

// One face of a tetrahedron of T: its corners in ascending order, and its
// slot 4 * t + k for face k (the order above) of tetrahedron t.
struct TetrahedronFace {
  std::array<int, 3> key;
  int slot;
};

// Every face of T's tetrahedra, sorted by corners and then by slot, so that
// the faces tetrahedra share stand side by side in a fixed order.
std::vector<TetrahedronFace> sortedTetrahedronFaces(const Eigen::MatrixXi& T);

// The corners of face k of tetrahedron t, in the order above.
std::array<int, 3> tetrahedronFace(const Eigen::MatrixXi& T, int t, int k);
