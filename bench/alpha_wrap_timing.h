#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/alpha_wrap_3.h>

#include "model/model_mesh.h"

// The peer of the recompute: an alpha wrap of the same model (Portaneri et
// al., "Alpha Wrapping with an Offset", 2022), a different way to a coarse
// enclosing surface, with alpha a tenth and the offset a hundredth of the
// bounding-box diagonal.
inline void timeAlphaWrap(benchmark::State& state, const ModelMesh& model) {
  using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Point = Kernel::Point_3;
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(model.vertexCount));
  for (int v = 0; v < model.vertexCount; ++v)
    points.emplace_back(model.vertices(0, v), model.vertices(1, v), model.vertices(2, v));
  std::vector<std::array<std::size_t, 3>> faces(static_cast<std::size_t>(model.faceCount));
  for (int f = 0; f < model.faceCount; ++f)
    for (int k = 0; k < 3; ++k) faces[f][k] = static_cast<std::size_t>(model.faces(f, k));
  const double diagonal = model.bboxDiagonal;
  std::size_t wrapFaces = 0;
  for (auto _ : state) {
    CGAL::Surface_mesh<Point> wrap;
    CGAL::alpha_wrap_3(points, faces, diagonal / 10.0, diagonal / 100.0, wrap);
    wrapFaces = wrap.number_of_faces();
    benchmark::DoNotOptimize(wrapFaces);
  }
  state.counters["wrapFaces"] = static_cast<double>(wrapFaces);
  state.counters["modelFaces"] = model.faceCount;
}
