/*
 * Finds boundary faces by sorting: each face gets an orientation-free key and a slot, equal keys
 * form runs, and a run of length one marks its slot. A last pass over the slots in ascending order
 * writes the marked faces, their winding read again from T.
 */
#include "meshops/boundary_facets.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {
const int kFaceCorners[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
}

std::array<int, 3> tetrahedronFace(const Eigen::MatrixXi& T, int t, int k) {
  return {T(t, kFaceCorners[k][0]), T(t, kFaceCorners[k][1]), T(t, kFaceCorners[k][2])};
}

std::vector<TetrahedronFace> sortedTetrahedronFaces(const Eigen::MatrixXi& T) {
  const int n = static_cast<int>(T.rows());
  std::vector<TetrahedronFace> faces(static_cast<std::size_t>(n) * 4);
  for (int t = 0; t < n; ++t) {
    for (int k = 0; k < 4; ++k) {
      TetrahedronFace& e = faces[4 * t + k];
      e.key = tetrahedronFace(T, t, k);
      std::sort(e.key.begin(), e.key.end());
      e.slot = 4 * t + k;
    }
  }
  std::sort(faces.begin(), faces.end(), [](const TetrahedronFace& a, const TetrahedronFace& b) {
    // std::sort is not stable, so the slot decides between equal keys and keeps the order
    // reproducible.
    return a.key < b.key || (a.key == b.key && a.slot < b.slot);
  });
  return faces;
}

void boundaryFacets(const Eigen::MatrixXi& T, Eigen::MatrixXi& B) {
  const int n = static_cast<int>(T.rows());
  const std::vector<TetrahedronFace> entries = sortedTetrahedronFaces(T);
  std::vector<char> single(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].key == entries[i].key) ++j;
    // Runs of three or more are dropped just like interior pairs.
    if (j == i + 1) single[entries[i].slot] = 1;
    i = j;
  }
  int count = 0;
  for (char s : single) count += s;
  B.resize(count, 3);
  int row = 0;
  for (int slot = 0; slot < 4 * n; ++slot) {
    if (!single[slot]) continue;
    // Slot 11, for example, is face 3 of tetrahedron 2.
    const std::array<int, 3> face = tetrahedronFace(T, slot / 4, slot % 4);
    for (int c = 0; c < 3; ++c) B(row, c) = face[c];
    ++row;
  }
}
