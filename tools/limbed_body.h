/*
 * Builds the mesh in two stages: an icosahedron is split and pushed back onto the unit sphere
 * level by level, then each vertex slides along its own ray from the origin. The second stage
 * changes positions alone, so connectivity and winding come from the first. It reads the unit
 * vertices as directions, so it has to follow the last split.
 */
#pragma once
#include <array>
#include <map>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

// A closed genus-0 body with lobed limbs for the bundled example: an
// icosphere displaced radially, r(d) = 1 + limbLength * sum_i max(0, d . a_i)^8
// for unit limb directions a_i. Header-only, so that the tools need nothing
// beyond the core library.
namespace limbed_body {

struct Mesh {
  Eigen::MatrixXd V;  // nV x 3 rows
  Eigen::MatrixXi F;  // nF x 3 rows, outward-facing
};

// Unit icosphere with 20 * 4^subdivisions faces.
inline Mesh makeUnitIcosphere(int subdivisions) {
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<Eigen::Vector3d> points = {
      {-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
      {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  for (auto& p : points) p.normalize();
  std::vector<std::array<int, 3>> faces = {
      {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int level = 0; level < subdivisions; ++level) {
    // Keyed by edge, so that the two faces sharing an edge get one new vertex and the surface
    // stays closed. One level turns 12 points and 20 faces into 42 and 80.
    std::map<std::pair<int, int>, int> midpoints;
    const auto midpoint = [&](int a, int b) {
      // Neighbouring faces walk their common edge in opposite directions; sorting the ends gives
      // both the same key.
      const std::pair<int, int> key(std::min(a, b), std::max(a, b));
      const auto found = midpoints.find(key);
      if (found != midpoints.end()) return found->second;
      points.push_back((points[a] + points[b]).normalized());
      const int index = static_cast<int>(points.size()) - 1;
      midpoints.emplace(key, index);
      return index;
    };
    std::vector<std::array<int, 3>> finer;
    finer.reserve(faces.size() * 4);
    for (const auto& f : faces) {
      const int ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
      // Each child keeps its parent's turning sense, so the faces stay outward.
      finer.push_back({f[0], ab, ca});
      finer.push_back({f[1], bc, ab});
      finer.push_back({f[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    faces.swap(finer);
  }
  Mesh m;
  m.V.resize(static_cast<Eigen::Index>(points.size()), 3);
  for (size_t v = 0; v < points.size(); ++v) m.V.row(static_cast<Eigen::Index>(v)) = points[v];
  m.F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); ++f)
    m.F.row(static_cast<Eigen::Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
  return m;
}

// With limbLength 1.5 and perpendicular limbs, a vertex on a limb axis lands at radius 2.5, one
// midway between two at 1 + 2 * 1.5 / 16 = 1.1875.
inline Mesh makeLimbedBody(const std::vector<Eigen::Vector3d>& limbDirections,
                           double limbLength, int subdivisions) {
  Mesh m = makeUnitIcosphere(subdivisions);
  for (Eigen::Index v = 0; v < m.V.rows(); ++v) {
    const Eigen::Vector3d d = m.V.row(v).transpose();
    double r = 1.0;
    for (const Eigen::Vector3d& a : limbDirections) {
      // The power is even: without the clamp a limb would also grow on the opposite side.
      const double c = std::max(0.0, d.dot(a));
      r += limbLength * std::pow(c, 8.0);
    }
    m.V.row(v) = (r * d).transpose();
  }
  return m;
}

}  // namespace limbed_body
