// Cut faces, nodes and sections on a ~1.3M-face model with ten limbs, each
// cut once: the stages that scan every model face.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "cage/cage_builder.h"
#include "cage/sections_detail.h"
#include "fixtures/fixtures.h"

namespace {

const int kLimbs = 10;
const double kCutDistance = 1.9;  // from the body's centre, along each limb

std::vector<Eigen::Vector3d> limbDirections() {
  // Fibonacci points: evenly spread directions.
  std::vector<Eigen::Vector3d> directions;
  const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < kLimbs; ++i) {
    // Heights are the midpoints of kLimbs equal bands: with 10 limbs z runs from 0.9 at i = 0 to
    // -0.9 at i = 9, so r stays above zero and each direction has unit length.
    const double z = 1.0 - 2.0 * (i + 0.5) / kLimbs;
    const double r = std::sqrt(1.0 - z * z);
    directions.emplace_back(r * std::cos(golden * i), r * std::sin(golden * i), z);
  }
  return directions;
}

// The benchmarks share one builder, and the stages overwrite its labels and side lists; the copies
// beside it let a benchmark put back the input its stage expects.
struct Scene {
  CageBuilder builder;
  Eigen::VectorXi cutLabels;                 // after labelCutFaces
  Eigen::VectorXi nodeLabels;                // after segmentNodes
  std::vector<std::vector<int>> nodeSides;   // after segmentNodes
  bool ready = false;
};

Scene& scene() {
  // Built on the first call and kept until the process ends, so one model serves the whole run.
  static Scene* s = [] {
    auto* sc = new Scene;
    const std::vector<Eigen::Vector3d> directions = limbDirections();
    // Eight subdivisions give 20 * 4^8 = 1,310,720 faces.
    const TriMesh mesh = makeLimbedShape(directions, 1.5, 16.0, 8);
    CageBuilder& b = sc->builder;
    b.model.setMesh(mesh.V, mesh.F);
    for (const Eigen::Vector3d& a : directions) {
      CutSlide slide;
      slide.center = kCutDistance * a;
      slide.normal = a;
      slide.axisU = a.unitOrthogonal();
      // Completes a right-handed unit frame: axisU x axisV gives the normal back.
      slide.axisV = a.cross(slide.axisU);
      slide.radiusU = 0.35;
      slide.radiusV = 0.3;
      b.cutSlides.push_back(slide);
    }
    if (!b.labelCutFaces()) return sc;
    // Copied now because segmentNodes replaces the cut labels with node labels in the same vector.
    sc->cutLabels = b.faceLabels;
    b.segmentNodes();
    sc->nodeLabels = b.faceLabels;
    sc->nodeSides = b.nodeSides;
    b.solveSlideOrientations();
    sc->ready = true;
    return sc;
  }();
  return *s;
}

// The first call builds the scene here, ahead of the timing loop, which keeps that cost out of the
// results. On false the state is already skipped and the caller must return.
bool prepare(benchmark::State& state) {
  if (!scene().ready) {
    state.SkipWithError("a slide missed its limb");
    return false;
  }
  state.counters["faces"] = scene().builder.model.faceCount;
  return true;
}

void BM_LabelCutFaces(benchmark::State& state) {
  if (!prepare(state)) return;
  CageBuilder& b = scene().builder;
  for (auto _ : state) benchmark::DoNotOptimize(b.labelCutFaces());
}

void BM_SegmentNodes(benchmark::State& state) {
  if (!prepare(state)) return;
  CageBuilder& b = scene().builder;
  for (auto _ : state) {
    // The previous iteration left node labels, so the cut labels are copied back with the clock
    // stopped.
    state.PauseTiming();
    b.faceLabels = scene().cutLabels;
    state.ResumeTiming();
    b.segmentNodes();
  }
  state.counters["nodes"] = static_cast<double>(b.nodeSides.size());
}

void BM_GatherSectionFaces(benchmark::State& state) {
  if (!prepare(state)) return;
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const CageBuilder& b = scene().builder;
  std::vector<std::vector<int>> slideFaces, nodeFaces;
  for (auto _ : state) {
    sections_detail::gatherSectionFacesLoop(scene().nodeLabels, b.model.faceCount,
                                            static_cast<int>(b.cutSlides.size()),
                                            scene().nodeSides, slideFaces, nodeFaces);
    benchmark::DoNotOptimize(slideFaces.data());
  }
}

void BM_ComputeSections(benchmark::State& state) {
  if (!prepare(state)) return;
  omp_set_num_threads(static_cast<int>(state.range(0)));
  CageBuilder& b = scene().builder;
  // BM_LabelCutFaces leaves cut labels in the shared builder, so the node labels go back before
  // any section is computed.
  b.faceLabels = scene().nodeLabels;
  for (auto _ : state) {
    state.PauseTiming();
    b.nodeSides = scene().nodeSides;  // the caps' codes are appended each call
    state.ResumeTiming();
    b.computeSections();
  }
  state.counters["sections"] = static_cast<double>(b.sections.size());
}

}  // namespace

// Wall time, because the calling thread's processor time would miss work done on other OpenMP
// threads.
BENCHMARK(BM_LabelCutFaces)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentNodes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherSectionFaces)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSections)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
