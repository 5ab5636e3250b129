#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <omp.h>

#include <Eigen/Geometry>

#include "cage/cage_assembly_detail.h"
#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"

namespace {

constexpr int kSlides = 50;

// A long capsule cut by 50 parallel slides, taken once through the stages
// before the assembly: 51 nodes, each hull of two quads. `preparedSides` keeps
// the node sides as the nodes left them, since the sections extend them.
struct PreparedCapsule {
  CageBuilder builder;
  std::vector<std::vector<int>> preparedSides;

  PreparedCapsule() {
    builder.verbose = 0;
    builder.model.verbose = 0;
    const TriMesh capsule = makeCapsule(1.0, 50.0, 32, 500, 8);
    builder.model.setMesh(capsule.V, capsule.F);
    for (int s = 0; s < kSlides; ++s) {
      CutSlide slide;
      // Between rings of vertices, which lie every 0.2 along z.
      const Eigen::Vector3d point(0, 0, -48.9 + 2.0 * s);
      fitSlideAcross(builder.model, point, Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX(),
                     slide);
      builder.cutSlides.push_back(slide);
    }
    builder.labelCutFaces();
    builder.segmentNodes();
    builder.solveSlideOrientations();
    preparedSides = builder.nodeSides;
  }
};

PreparedCapsule& preparedCapsule() {
  static PreparedCapsule prepared;
  return prepared;
}

// buildCage as the recompute runs it, sections included; the node sides are
// restored outside the timed part.
void BM_BuildCage(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  PreparedCapsule& prepared = preparedCapsule();
  CageBuilder& builder = prepared.builder;
  for (auto _ : state) {
    state.PauseTiming();
    builder.nodeSides = prepared.preparedSides;
    state.ResumeTiming();
    builder.buildCage();
    benchmark::DoNotOptimize(builder.cage.faces.data());
  }
  state.counters["faces"] = builder.cage.faceCount;
}
BENCHMARK(BM_BuildCage)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The assembly after the sections alone, on the capsule's sections.
void BM_AssembleCapsule(benchmark::State& state) {
  PreparedCapsule& prepared = preparedCapsule();
  CageBuilder& builder = prepared.builder;
  builder.nodeSides = prepared.preparedSides;
  builder.buildCage();
  for (auto _ : state) {
    cage_assembly_detail::assembleCage(builder);
    benchmark::DoNotOptimize(builder.cage.faces.data());
  }
  state.counters["faces"] = builder.cage.faceCount;
}
BENCHMARK(BM_AssembleCapsule)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One node with 50 slides around it and a capped leaf beyond each: the centre
// hull grows to 50 quads, the case where the edge scans and flip passes cost.
void BM_AssembleStar(benchmark::State& state) {
  const int slides = static_cast<int>(state.range(0));
  CageBuilder builder;
  builder.model.bboxDiagonal = 10.0;
  builder.cutSlides.assign(slides, CutSlide());
  builder.nodeSides.assign(1, {});
  std::vector<CutSlide> caps;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int s = 0; s < slides; ++s) {
    // Fibonacci sphere: evenly spread directions.
    const double z = 1.0 - 2.0 * (s + 0.5) / slides, r = std::sqrt(1.0 - z * z);
    const Eigen::Vector3d n(r * std::cos(golden * s), r * std::sin(golden * s), z);
    CutSlide section;
    section.center = 3.0 * n;
    section.normal = n;
    section.axisU = n.unitOrthogonal();
    section.axisV = n.cross(section.axisU);
    section.radiusU = 0.3;
    section.radiusV = 0.2;
    builder.sections.push_back(section);
    section.center = 4.0 * n;
    caps.push_back(section);
    builder.nodeSides[0].push_back(2 * s + 1);
    builder.nodeSides.push_back({2 * s, 2 * (slides + s) + 1});
  }
  builder.sections.insert(builder.sections.end(), caps.begin(), caps.end());
  for (auto _ : state) {
    cage_assembly_detail::assembleCage(builder);
    benchmark::DoNotOptimize(builder.cage.faces.data());
  }
  state.counters["faces"] = builder.cage.faceCount;
}
BENCHMARK(BM_AssembleStar)->Arg(kSlides)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
