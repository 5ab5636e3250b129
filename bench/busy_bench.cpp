// The recompute on an idle machine and on one loaded by spinning processes
// that the benchmark starts before its timed loop and stops after it: what a
// user drawing strokes waits for while a render or a compile runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "fixtures/fixtures.h"
#include "fixtures/spinning_load.h"
#include "meshio/mesh_reader.h"
#include "util/team_size.h"
#include "bench/recompute_timing.h"

namespace {

// A spinning child ends by itself this long after its start, so that no load
// outlives a benchmark that hangs; one whose parent dies ends at once.
constexpr unsigned kLoadLimitSeconds = 300;

struct Scene {
  std::unique_ptr<CageBuilder> builder = std::make_unique<CageBuilder>();
  std::string problem;  // empty when the scene can be recomputed

  Scene() {
    builder->verbose = 0;
    builder->model.verbose = 0;
  }
};

// Four limbs cut twice each, eight slides on 20 * 4^6 = 82k model faces: the
// scene of the recompute benchmark.
Scene makeLimbScene() {
  Scene s;
  const std::vector<Eigen::Vector3d> limbs = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  const TriMesh mesh = makeLimbedShape(limbs, 1.5, 8.0, 6);
  CageBuilder& b = *s.builder;
  b.model.setMesh(mesh.V, mesh.F);
  for (const Eigen::Vector3d& a : limbs) {
    for (const double distance : {1.4, 2.0}) {
      CutSlide slide;
      if (fitSlideAcross(b.model, distance * a, a, a.unitOrthogonal(), slide))
        b.cutSlides.push_back(slide);
    }
  }
  if (b.cutSlides.size() != 8) s.problem = "a slide could not be fitted";
  return s;
}

// A model from the directory in QUILL_MODELS, with up to seven slides fitted
// like the fixture's: planes across the longest side of the bounding box, each
// seeded by rays from its centre along the two other sides. A slide stays when
// the recompute accepts it beside those kept before it.
Scene makeModelScene(const std::string& fileName) {
  Scene s;
  const char* dir = std::getenv("QUILL_MODELS");
  if (!dir) {
    s.problem = "QUILL_MODELS is not set";
    return s;
  }
  const std::string path = (std::filesystem::path(dir) / fileName).string();
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  CageBuilder& b = *s.builder;
  if (!readTriangleMesh(path, V, F) || !b.model.setMesh(V, F)) {
    s.problem = path + " could not be read";
    return s;
  }
  const Eigen::Vector3d low = b.model.vertices.rowwise().minCoeff();
  const Eigen::Vector3d high = b.model.vertices.rowwise().maxCoeff();
  const Eigen::Vector3d extent = high - low;
  int along = 0;
  extent.maxCoeff(&along);
  const Eigen::Vector3d normal = Eigen::Vector3d::Unit(along);
  b.rmSelfInt = false;
  QuietStdout quiet;
  for (const double t : {0.2, 0.8, 0.35, 0.65, 0.5}) {
    for (int side = 1; side <= 2; ++side) {
      for (const double sign : {1.0, -1.0}) {
        if (b.cutSlides.size() == 7) break;
        const Eigen::Vector3d point = 0.5 * (low + high) + (t - 0.5) * extent(along) * normal;
        const Eigen::Vector3d ray = sign * Eigen::Vector3d::Unit((along + side) % 3);
        CutSlide slide;
        if (!fitSlideAcross(b.model, point, normal, ray, slide)) continue;
        b.cutSlides.push_back(slide);
        if (!b.recompute()) b.cutSlides.pop_back();
      }
    }
  }
  b.rmSelfInt = true;
  if (b.cutSlides.size() < 3 || !b.recompute()) s.problem = path + ": too few slides fit";
  return s;
}

Scene& limbScene() {
  static Scene s = makeLimbScene();
  return s;
}

// Arguments: threads (0 keeps the default count), spinning processes in
// percent of the processors (0 for an idle machine, 500 for five per processor).
void busyRecompute(benchmark::State& state, Scene& s) {
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  CageBuilder& b = *s.builder;
  const int savedThreads = omp_get_max_threads();
  const int threads = static_cast<int>(state.range(0));
  if (threads > 0) omp_set_num_threads(threads);
  const int processors = affinityProcessorCount();
  const int spinners = static_cast<int>(state.range(1) * processors / 100);
  double tetgenMs = 0;
  bool refused = false, loadLost = false;
  {
    QuietStdout quiet;
    SpinningLoad load(spinners, kLoadLimitSeconds);
    if (spinners > 0 && !load.intact()) {
      loadLost = true;
    } else {
      for (auto _ : state) {
        if (!b.recompute()) {
          refused = true;
          break;
        }
        // The mesher runs as a child process: its share of the time does not
        // depend on this process's thread count.
        tetgenMs += static_cast<double>(self_intersections_detail::lastTimings().tetrahedraMs);
      }
      if (spinners > 0 && !load.intact()) loadLost = true;
    }
  }
  omp_set_num_threads(savedThreads);
  if (loadLost) {
    state.SkipWithError("the spinning processes did not all run through the loop");
    return;
  }
  if (refused) {
    state.SkipWithError("the slides were refused");
    return;
  }
  state.counters["tetgenMs"] = benchmark::Counter(tetgenMs, benchmark::Counter::kAvgIterations);
  state.counters["threads"] = threads > 0 ? threads : savedThreads;
  state.counters["spinners"] = spinners;
  state.counters["slides"] = static_cast<double>(b.cutSlides.size());
  state.counters["cageFaces"] = b.cage.faceCount;
  state.counters["modelFaces"] = b.model.faceCount;
}

void BM_BusyRecompute(benchmark::State& state) { busyRecompute(state, limbScene()); }
BENCHMARK(BM_BusyRecompute)
    ->ArgNames({"threads", "loadPercent"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 50})
    ->Args({0, 50})
    ->Args({1, 100})
    ->Args({0, 100})
    ->Args({1, 500})
    ->Args({0, 500})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The largest clean model among the test models, 100k faces.
void BM_BusyRecomputeModel(benchmark::State& state) {
  static Scene s = makeModelScene("scorpion.obj");
  busyRecompute(state, s);
}
BENCHMARK(BM_BusyRecomputeModel)
    ->ArgNames({"threads", "loadPercent"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 500})
    ->Args({0, 500})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the recompute pays to choose its team size: one small file on an idle
// machine, one per thread of this process on a busy one. Argument as above.
void BM_ThreadsForMachineLoad(benchmark::State& state) {
  const int processors = affinityProcessorCount();
  SpinningLoad load(static_cast<int>(state.range(0) * processors / 100), kLoadLimitSeconds);
  if (!load.intact()) {
    state.SkipWithError("the spinning processes did not start");
    return;
  }
  int threads = 0;
  for (auto _ : state) {
    threads = threadsForMachineLoad(processors);
    benchmark::DoNotOptimize(threads);
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_ThreadsForMachineLoad)
    ->ArgName("loadPercent")
    ->Arg(0)
    ->Arg(500)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
