#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/alpha_wrap_3.h>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "fixtures/fixtures.h"
#include "bench/recompute_timing.h"

namespace {

// Four limbs cut twice each, at these distances from the body's centre: eight
// slides on 20 * 4^6 = 82k model faces.
constexpr double kInnerCut = 1.4, kOuterCut = 2.0;
constexpr int kSubdivisions = 6;

struct Scene {
  std::unique_ptr<CageBuilder> builder = std::make_unique<CageBuilder>();
  TriMesh mesh;
  bool ready = false;

  Scene() {
    const std::vector<Eigen::Vector3d> limbs = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    mesh = makeLimbedShape(limbs, 1.5, 8.0, kSubdivisions);
    CageBuilder& b = *builder;
    b.verbose = 0;
    b.model.verbose = 0;
    b.model.setMesh(mesh.V, mesh.F);
    for (const Eigen::Vector3d& a : limbs) {
      const Eigen::Vector3d across = a.unitOrthogonal();
      for (const double distance : {kInnerCut, kOuterCut}) {
        CutSlide slide;
        if (fitSlideAcross(b.model, distance * a, a, across, slide)) b.cutSlides.push_back(slide);
      }
    }
    ready = b.cutSlides.size() == 8;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The recompute's three reported phases, timed one by one (the same calls in
// the same order as CageBuilder::recompute), and the steps inside the
// last. Arguments: threads, coverExp in thousandths (0 is the default; pushed
// out by a tenth of the diagonal, the limbs' hulls cross).
void BM_RecomputePhases(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("a slide could not be fitted");
    return;
  }
  CageBuilder& b = *s.builder;
  b.rmSelfInt = true;
  const double defaultExp = b.coverExp;
  b.coverExp = 0.001 * static_cast<double>(state.range(1));
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const bool timed = timeRecomputePhases(state, b);
  omp_set_num_threads(savedThreads);
  b.coverExp = defaultExp;
  if (!timed) return;
  state.counters["cageFaces"] = b.cage.faceCount;
  state.counters["modelFaces"] = b.model.faceCount;
}
BENCHMARK(BM_RecomputePhases)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void recomputeLoop(benchmark::State& state, bool rmSelfInt) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("a slide could not be fitted");
    return;
  }
  CageBuilder& b = *s.builder;
  b.rmSelfInt = rmSelfInt;
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  {
    QuietStdout quiet;
    for (auto _ : state) {
      const bool ok = b.recompute();
      benchmark::DoNotOptimize(ok);
    }
  }
  omp_set_num_threads(savedThreads);
  b.rmSelfInt = true;
  state.counters["cageFaces"] = b.cage.faceCount;
  state.counters["modelFaces"] = b.model.faceCount;
}

void BM_Recompute(benchmark::State& state) { recomputeLoop(state, true); }
BENCHMARK(BM_Recompute)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RecomputeWithoutSelfIntersections(benchmark::State& state) {
  recomputeLoop(state, false);
}
BENCHMARK(BM_RecomputeWithoutSelfIntersections)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The peer: an alpha wrap of the same model (Portaneri et al., "Alpha Wrapping
// with an Offset", 2022), a different way to a coarse enclosing surface.
void BM_AlphaWrap(benchmark::State& state) {
  using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Point = Kernel::Point_3;
  Scene& s = scene();
  std::vector<Point> points;
  points.reserve(s.mesh.V.rows());
  for (Eigen::Index v = 0; v < s.mesh.V.rows(); ++v)
    points.emplace_back(s.mesh.V(v, 0), s.mesh.V(v, 1), s.mesh.V(v, 2));
  std::vector<std::array<std::size_t, 3>> faces(s.mesh.F.rows());
  for (Eigen::Index f = 0; f < s.mesh.F.rows(); ++f)
    for (int k = 0; k < 3; ++k) faces[f][k] = static_cast<std::size_t>(s.mesh.F(f, k));
  const double diagonal = s.builder->model.bboxDiagonal;
  std::size_t wrapFaces = 0;
  for (auto _ : state) {
    CGAL::Surface_mesh<Point> wrap;
    CGAL::alpha_wrap_3(points, faces, diagonal / 10.0, diagonal / 100.0, wrap);
    wrapFaces = wrap.number_of_faces();
    benchmark::DoNotOptimize(wrapFaces);
  }
  state.counters["wrapFaces"] = static_cast<double>(wrapFaces);
  state.counters["modelFaces"] = static_cast<double>(s.mesh.F.rows());
}
BENCHMARK(BM_AlphaWrap)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
