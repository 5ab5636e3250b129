/*
 * Times the cover step of the cage at two depths, the whole target pass and the bare scan kernels
 * under it, and then the recompute that contains it. The first two share one large scene, taken by
 * hand through the stages that come before the cover; the recompute has a smaller builder of its
 * own. Both builders are function-local statics, made on first use and outside the timed loops,
 * and a scene that is not usable turns into a skipped benchmark. The OpenMP thread count is global
 * state, so a benchmark that changes it puts it back after its loop.
 */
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

// The limbs must be unit vectors, since each serves both as the cut plane's normal and, scaled, as
// a point on it: the +x limb is cut at (1.4, 0, 0) and (2, 0, 0). A slide that does not fit is
// left out without a message, so callers compare the count with two per limb.
std::unique_ptr<CageBuilder> makeCutLimbs(const std::vector<Eigen::Vector3d>& limbs,
                                          int subdivisions) {
  auto b = std::make_unique<CageBuilder>();
  b->verbose = 0;
  b->model.verbose = 0;
  // Stays off for the builder's life; recompute() reads it, so the removal never enters the
  // timings here.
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
  // Set only after pass.init has run; until then the pass must not be used.
  bool ready = false;

  TargetPassScene() {
    builder = makeCutLimbs({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, 8);
    CageBuilder& b = *builder;
    // The calls below depend on their order: the cage is built from the nodes and oriented slides,
    // and the pass needs the node vertex lists and the face frames.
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
  // Argument 0 sets the count already in force, which changes nothing.
  omp_set_num_threads(state.range(0) > 0 ? static_cast<int>(state.range(0)) : savedThreads);
  CageBuilder& b = *scene.builder;
  // Both lengths are fractions of the bounding box diagonal, so they follow the model's scale.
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
// Argument 0: the default thread count.
BENCHMARK(BM_CoverTargetPass)->Arg(1)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// One thread scanning every cage face's whole node list with one kernel
// (0 scalar, 1 AVX2, 2 AVX-512), the scene of the target pass: the kernels
// side by side in one binary.
void BM_CoverScanKernel(benchmark::State& state) {
  TargetPassScene& scene = targetPassScene();
  if (!scene.ready) {
    state.SkipWithError("the pipeline gave no cage");
    return;
  }
  const auto kernel = static_cast<cover_detail::ScanKernel>(state.range(0));
  // Must come before any scan: an instruction the processor lacks would end the whole process, not
  // just this benchmark.
  if (!cover_detail::scanKernelSupported(kernel)) {
    state.SkipWithError("this processor cannot run the kernel");
    return;
  }
  CageBuilder& b = *scene.builder;
  // One set of separate coordinate arrays per node, filled from the model's column-per-vertex
  // matrices before the timing starts.
  std::vector<cover_detail::NodePoints> points(b.nodeVertices.size());
  for (size_t n = 0; n < points.size(); ++n) {
    for (const int v : b.nodeVertices[n]) {
      points[n].x.push_back(b.model.vertices(0, v));
      points[n].y.push_back(b.model.vertices(1, v));
      points[n].z.push_back(b.model.vertices(2, v));
      points[n].nx.push_back(b.model.vertexNormals(0, v));
      points[n].ny.push_back(b.model.vertexNormals(1, v));
      points[n].nz.push_back(b.model.vertexNormals(2, v));
    }
  }
  std::vector<cover_detail::FaceTerms> faces;
  long long evaluations = 0;
  for (int f = 0; f < b.cage.faceCount; ++f) {
    faces.push_back(cover_detail::makeFaceTerms(
        b.cage.vertices.col(b.cage.faces(f, 0)), b.cage.vertices.col(b.cage.faces(f, 1)),
        b.cage.vertices.col(b.cage.faces(f, 2)), b.cageFaceCenters.col(f),
        b.cageFaceNormals.col(f)));
    // A node's points count once for each cage face on it: two faces over 1000 points add 2000.
    evaluations += points[b.cageFaceNode[f]].size();
  }
  const double push = b.model.bboxDiagonal * b.coverExp;
  for (auto _ : state) {
    for (int f = 0; f < b.cage.faceCount; ++f) {
      const cover_detail::NodePoints& p = points[b.cageFaceNode[f]];
      // Reset for each face, so no scan starts from the best of the face before.
      double best = 0.0;
      int index = -1;
      cover_detail::scanPoints(kernel, faces[f], p, 0, p.size(), push, best, index);
      benchmark::DoNotOptimize(best);
      benchmark::DoNotOptimize(index);
    }
  }
  state.SetItemsProcessed(state.iterations() * evaluations);
}
BENCHMARK(BM_CoverScanKernel)
    ->Arg(static_cast<int>(cover_detail::ScanKernel::kScalar))
    ->Arg(static_cast<int>(cover_detail::ScanKernel::kAvx2))
    ->Arg(static_cast<int>(cover_detail::ScanKernel::kAvx512))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The whole recompute without the self-intersection removal: four limbs,
// eight slides, 20 * 4^6 = 82k model faces.
void BM_RecomputeWithoutSelfIntersections(benchmark::State& state) {
  // Both thread counts time this same builder.
  static std::unique_ptr<CageBuilder> builder =
      makeCutLimbs({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 6);
  CageBuilder& b = *builder;
  if (b.cutSlides.size() != 8) {
    state.SkipWithError("a slide could not be fitted");
    return;
  }
  const int savedThreads = omp_get_max_threads();
  // The argument goes to OpenMP as it is, so it must be positive; 0 does not mean the default
  // here.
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
