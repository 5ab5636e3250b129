#include "meshops/tet_cells.h"

#include <algorithm>
#include <array>
#include <vector>

#include "meshops/boundary_facets.h"

namespace {

using Key = std::array<int, 3>;  // sorted corners

Key sortedKey(int a, int b, int c) {
  Key key = {a, b, c};
  std::sort(key.begin(), key.end());
  return key;
}

}  // namespace

bool tetrahedronCells(const Eigen::MatrixXi& T, const Eigen::MatrixXi& S, Eigen::VectorXi& cellOf,
                      int& cellCount) {
  cellOf.resize(0);
  cellCount = 0;
  const int n = static_cast<int>(T.rows());

  // Faces shared by tetrahedra stand side by side, in a fixed order.
  const std::vector<TetrahedronFace> faces = sortedTetrahedronFaces(T);

  std::vector<Key> surface;
  surface.reserve(static_cast<std::size_t>(S.rows()));
  for (Eigen::Index f = 0; f < S.rows(); ++f) {
    const Key key = sortedKey(S(f, 0), S(f, 1), S(f, 2));
    if (key[0] == key[1] || key[1] == key[2]) continue;
    surface.push_back(key);
  }
  std::sort(surface.begin(), surface.end());
  surface.erase(std::unique(surface.begin(), surface.end()), surface.end());

  // Both lists sorted: one merge walk finds every surface triangle among the
  // faces and pairs the tetrahedra across the other shared faces.
  std::vector<int> across(faces.size(), -1);  // per slot the tetrahedron across, or -1
  std::size_t s = 0;
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i + 1;
    while (j < faces.size() && faces[j].key == faces[i].key) ++j;
    if (j - i > 2) return false;
    // A surface triangle that sorts before this face is no tetrahedron's.
    if (s < surface.size() && surface[s] < faces[i].key) return false;
    const bool onSurface = s < surface.size() && surface[s] == faces[i].key;
    if (onSurface) ++s;
    if (j - i == 2 && !onSurface) {
      across[faces[i].slot] = faces[i + 1].slot / 4;
      across[faces[i + 1].slot] = faces[i].slot / 4;
    }
    i = j;
  }
  if (s < surface.size()) return false;

  cellOf = Eigen::VectorXi::Constant(n, -1);
  std::vector<int> stack;
  for (int first = 0; first < n; ++first) {
    if (cellOf[first] >= 0) continue;
    const int cell = cellCount++;
    cellOf[first] = cell;
    stack.push_back(first);
    while (!stack.empty()) {
      const int t = stack.back();
      stack.pop_back();
      for (int k = 0; k < 4; ++k) {
        const int u = across[4 * t + k];
        if (u < 0 || cellOf[u] >= 0) continue;
        cellOf[u] = cell;
        stack.push_back(u);
      }
    }
  }
  return true;
}
