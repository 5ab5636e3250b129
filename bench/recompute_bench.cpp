#include <benchmark/benchmark.h>
#include <omp.h>

#include <iostream>
#include <memory>
#include <vector>

#include "bench/alpha_wrap_timing.h"
#include "bench/recompute_timing.h"
#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "fixtures/fixtures.h"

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

// The peer on the same model.
void BM_AlphaWrap(benchmark::State& state) { timeAlphaWrap(state, scene().builder->model); }
BENCHMARK(BM_AlphaWrap)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
