#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "cage/cage_builder.h"
#include "cage/cover_detail.h"
#include "fixtures/fixtures.h"

namespace {

// A limbed body cut twice across every limb, at these distances from its centre.
constexpr double kInnerCut = 1.4, kOuterCut = 2.0;

std::unique_ptr<CageBuilder> makeCutLimbs(const std::vector<Eigen::Vector3d>& limbs,
                                          int subdivisions) {
  auto b = std::make_unique<CageBuilder>();
  b->verbose = 0;
  b->model.verbose = 0;
  b->rmSelfInt = false;
  const TriMesh mesh = makeLimbedShape(limbs, 1.5, 8.0, subdivisions);
  b->model.setMesh(mesh.V, mesh.F);
  for (const Eigen::Vector3d& a : limbs) {
    const Eigen::Vector3d across = a.unitOrthogonal();
    for (const double distance : {kInnerCut, kOuterCut}) {
      CutSlide slide;
      if (fitSlideAcross(b->model, distance * a, a, across, slide)) b->cutSlides.push_back(slide);
    }
  }
  return b;
}

// Five limbs, ten slides, 20 * 4^8 = 1.3M model faces; the cage inputs of the
// first cover iteration, built once.
struct TargetPassScene {
  std::unique_ptr<CageBuilder> builder;
  cover_detail::CoverTargetPass pass;
  bool ready = false;

  TargetPassScene() {
    builder = makeCutLimbs({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, 8);
    CageBuilder& b = *builder;
    if (b.cutSlides.size() != 10 || !b.labelCutFaces()) return;
    b.segmentNodes();
    b.solveSlideOrientations();
    b.buildCage();
    if (b.cage.faceCount == 0) return;
    b.assignVerticesToNodes();
    b.updateCageFaceFrames();
    pass.init(b.model, b.nodeVertices, b.cageFaceNode);
    ready = true;
  }
};

TargetPassScene& targetPassScene() {
  static TargetPassScene scene;
  return scene;
}

void BM_CoverTargetPass(benchmark::State& state) {
  TargetPassScene& scene = targetPassScene();
  if (!scene.ready) {
    state.SkipWithError("the pipeline gave no cage");
    return;
  }
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  CageBuilder& b = *scene.builder;
  const double eps = b.model.bboxDiagonal * b.coverEps;
  const double push = b.model.bboxDiagonal * b.coverExp;
  Eigen::MatrixXd targets;
  for (auto _ : state) {
    const bool converged =
        scene.pass.run(b.cage, b.cageFaceCenters, b.cageFaceNormals, push, eps, targets);
    benchmark::DoNotOptimize(converged);
    benchmark::DoNotOptimize(targets.data());
  }
  omp_set_num_threads(savedThreads);
  state.SetItemsProcessed(state.iterations() * scene.pass.scoreCount());
  state.counters["cageFaces"] = b.cage.faceCount;
  state.counters["modelFaces"] = b.model.faceCount;
}
BENCHMARK(BM_CoverTargetPass)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole recompute without the self-intersection removal: four limbs,
// eight slides, 20 * 4^6 = 82k model faces.
void BM_RecomputeWithoutSelfIntersections(benchmark::State& state) {
  static std::unique_ptr<CageBuilder> builder =
      makeCutLimbs({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 6);
  CageBuilder& b = *builder;
  if (b.cutSlides.size() != 8) {
    state.SkipWithError("a slide could not be fitted");
    return;
  }
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const bool ok = b.recompute();
    benchmark::DoNotOptimize(ok);
  }
  omp_set_num_threads(savedThreads);
  state.counters["cageFaces"] = b.cage.faceCount;
}
BENCHMARK(BM_RecomputeWithoutSelfIntersections)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
