#include <random>

#include <benchmark/benchmark.h>

#include "fixtures/ellipse_points.h"
#include "model/ellipse_fit.h"

// Both fits are serial and linear in the points (one pass for the centroid,
// one for the projection, one for the scatter matrix); the solves are 6 x 6
// and 5 x 5. Two sizes each show the scaling.

namespace {

SpaceEllipse benchEllipse() {
  std::mt19937 rng(42);
  return randomSpaceEllipse(rng);
}

void BM_FitCutSlideEllipse(benchmark::State& state) {
  const SpaceEllipse e = benchEllipse();
  const Eigen::MatrixXd points = sampleEllipse3d(e, static_cast<int>(state.range(0)), 0.02,
                                                 0.01, 1);
  Eigen::Vector3d center, normal, axisU, axisV;
  double radiusU = 0, radiusV = 0;
  for (auto _ : state) {
    fitCutSlideEllipse(points, center, normal, axisU, axisV, radiusU, radiusV);
    benchmark::DoNotOptimize(radiusU);
    benchmark::DoNotOptimize(radiusV);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FitCutSlideEllipse)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RefitCutSlideEllipse(benchmark::State& state) {
  const SpaceEllipse e = benchEllipse();
  const Eigen::MatrixXd points = sampleEllipse3d(e, static_cast<int>(state.range(0)), 0.02,
                                                 0.01, 2);
  const Eigen::Vector3d axisU = e.semiAxis1.normalized(), axisV = e.semiAxis2.normalized();
  Eigen::Vector3d center;
  double radiusU = 0, radiusV = 0;
  for (auto _ : state) {
    refitCutSlideEllipse(points, e.normal, axisU, axisV, center, radiusU, radiusV);
    benchmark::DoNotOptimize(radiusU);
    benchmark::DoNotOptimize(radiusV);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefitCutSlideEllipse)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
