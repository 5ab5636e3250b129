#include "meshops/boundary_facets.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {
const int kFaceCorners[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
}

void boundaryFacets(const Eigen::MatrixXi& T, Eigen::MatrixXi& B) {
  const int n = static_cast<int>(T.rows());
  struct Entry {
    std::array<int, 3> key;  // sorted corners
    int slot;                // 4 * tetrahedron + face
  };
  std::vector<Entry> entries(static_cast<std::size_t>(n) * 4);
  for (int t = 0; t < n; ++t) {
    for (int k = 0; k < 4; ++k) {
      Entry& e = entries[4 * t + k];
      for (int c = 0; c < 3; ++c) e.key[c] = T(t, kFaceCorners[k][c]);
      std::sort(e.key.begin(), e.key.end());
      e.slot = 4 * t + k;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<char> single(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].key == entries[i].key) ++j;
    if (j == i + 1) single[entries[i].slot] = 1;
    i = j;
  }
  int count = 0;
  for (char s : single) count += s;
  B.resize(count, 3);
  int row = 0;
  for (int slot = 0; slot < 4 * n; ++slot) {
    if (!single[slot]) continue;
    const int t = slot / 4, k = slot % 4;
    for (int c = 0; c < 3; ++c) B(row, c) = T(t, kFaceCorners[k][c]);
    ++row;
  }
}
