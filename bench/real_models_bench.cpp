// The recompute on real models, beside CGAL's alpha wrap of the same model.
//
// The models are read from the folder named by the environment variable
// QUILL_MODELS (every obj, off, ply, stl, wrl or mesh file in it); without it
// every benchmark is skipped. Slides are fitted to each model automatically:
// limb tips are found by farthest-point sampling of geodesic distance over the
// edge graph, each tip's limb is cut where the geodesic distance from the tip
// reaches a quarter of how far the tip stands out, and a slide is kept only
// when the recompute still accepts the set with it and its cover cage stays
// closed. A model is prepared the
// first time one of its benchmarks runs, outside the timed loops.
//
// The phases benchmark splits the recompute into the stages before the cover,
// the cover iterations and the self-intersection stage's steps (exact split,
// the mesher, cells, winding numbers with the new cage), with the numbers of
// tetrahedra, cells and evaluated centroids of the last run.
//
// After the table, a summary prints per model and thread count the medians of
// the recompute and of the recompute without the self-intersection stage,
// the alpha wrap's, and their ratios to it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Eigenvalues>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"
#include "fixtures/fixtures.h"
#include "meshops/mesh_ops.h"
#include "bench/alpha_wrap_timing.h"
#include "bench/recompute_timing.h"

namespace {

// Slide fitting. A tip is sampled while it stands out, geodesically, at least
// this fraction of the first (farthest) tip's distance from the centre.
constexpr double kTipFraction = 0.2;
constexpr int kMaxTips = 16;
// Where a limb is cut: this fraction of the tip's geodesic distance to the
// nearest earlier sample (centre or tip), back from the tip; shrunk by
// kCutShrink while the cut's loop is not a single one.
constexpr double kCutFraction = 0.25;
constexpr double kCutShrink = 0.7;
constexpr int kCutTries = 4;

// Standard output to a temporary file, for the mesher's lines and the stage's
// warning; restored and read back by finish().
class StdoutCapture {
 public:
  StdoutCapture() {
    std::cout.flush();
    std::fflush(stdout);
    file = std::tmpfile();
    saved = dup(STDOUT_FILENO);
    if (file) dup2(fileno(file), STDOUT_FILENO);
  }
  ~StdoutCapture() { finish(); }
  std::string finish() {
    std::string text;
    if (saved < 0) return text;
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    saved = -1;
    if (!file) return text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    file = nullptr;
    return text;
  }

 private:
  std::FILE* file = nullptr;
  int saved = -1;
};

// Undirected edge graph of the model, edge weights their lengths.
struct EdgeGraph {
  std::vector<std::vector<std::pair<int, double>>> next;

  explicit EdgeGraph(const ModelMesh& model) : next(model.vertexCount) {
    std::vector<std::pair<int, int>> edges;
    for (int f = 0; f < model.faceCount; ++f)
      for (int k = 0; k < 3; ++k) {
        const int a = model.faces(f, k), b = model.faces(f, (k + 1) % 3);
        if (a != b) edges.emplace_back(std::min(a, b), std::max(a, b));
      }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const auto& [a, b] : edges) {
      const double length = (model.vertices.col(a) - model.vertices.col(b)).norm();
      next[a].emplace_back(b, length);
      next[b].emplace_back(a, length);
    }
  }

  // Dijkstra from the source; unreached vertices stay at infinity.
  std::vector<double> distances(int source) const {
    std::vector<double> d(next.size(), std::numeric_limits<double>::infinity());
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    d[source] = 0.0;
    queue.emplace(0.0, source);
    while (!queue.empty()) {
      const auto [dv, v] = queue.top();
      queue.pop();
      if (dv > d[v]) continue;
      for (const auto& [w, length] : next[v])
        if (dv + length < d[w]) {
          d[w] = dv + length;
          queue.emplace(d[w], w);
        }
    }
    return d;
  }
};

// The level line d = level of a vertex field over the model's faces: its
// length-weighted points (segment midpoints) and the number of its connected
// pieces (faces joined across crossed edges).
struct LevelLine {
  Eigen::MatrixXd points;  // 3 x segments
  Eigen::VectorXd weights;
  int pieces = 0;
};

LevelLine levelLine(const ModelMesh& model, const std::vector<double>& d, double level) {
  auto crosses = [&](int a, int b) {
    return std::isfinite(d[a]) && std::isfinite(d[b]) && ((d[a] < level) != (d[b] < level));
  };
  auto at = [&](int a, int b) -> Eigen::Vector3d {
    const double t = (level - d[a]) / (d[b] - d[a]);
    return model.vertices.col(a) + t * (model.vertices.col(b) - model.vertices.col(a));
  };
  std::vector<int> crossed;
  std::vector<Eigen::Vector3d> mids;
  std::vector<double> lengths;
  for (int f = 0; f < model.faceCount; ++f) {
    std::vector<Eigen::Vector3d> ends;
    for (int k = 0; k < 3; ++k) {
      const int a = model.faces(f, k), b = model.faces(f, (k + 1) % 3);
      if (crosses(a, b)) ends.push_back(at(a, b));
    }
    if (ends.size() != 2) continue;
    crossed.push_back(f);
    mids.push_back(0.5 * (ends[0] + ends[1]));
    lengths.push_back((ends[1] - ends[0]).norm());
  }
  LevelLine line;
  line.points.resize(3, static_cast<Eigen::Index>(mids.size()));
  line.weights.resize(static_cast<Eigen::Index>(mids.size()));
  for (std::size_t i = 0; i < mids.size(); ++i) {
    line.points.col(static_cast<Eigen::Index>(i)) = mids[i];
    line.weights[static_cast<Eigen::Index>(i)] = lengths[i];
  }
  std::vector<char> inLine(model.faceCount, 0), seen(model.faceCount, 0);
  for (int f : crossed) inLine[f] = 1;
  for (int f : crossed) {
    if (seen[f]) continue;
    ++line.pieces;
    std::vector<int> stack = {f};
    seen[f] = 1;
    while (!stack.empty()) {
      const int g = stack.back();
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        const int h = model.faceAdjacency(g, k);
        if (h < 0 || !inLine[h] || seen[h]) continue;
        if (!crosses(model.faces(g, k), model.faces(g, (k + 1) % 3))) continue;
        seen[h] = 1;
        stack.push_back(h);
      }
    }
  }
  return line;
}

// A slide across the limb of the tip, where the geodesic distance from the
// tip reaches `back`: through the weighted centroid of the level line, normal
// to its least-squares plane.
bool fitLimbSlide(ModelMesh& model, const std::vector<double>& fromTip, double back,
                  CutSlide& slide) {
  for (int attempt = 0; attempt < kCutTries; ++attempt, back *= kCutShrink) {
    const LevelLine line = levelLine(model, fromTip, back);
    if (line.pieces != 1 || line.points.cols() < 6) continue;
    const double total = line.weights.sum();
    const Eigen::Vector3d centre = line.points * line.weights / total;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (Eigen::Index i = 0; i < line.points.cols(); ++i) {
      const Eigen::Vector3d r = line.points.col(i) - centre;
      scatter += line.weights[i] * r * r.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter);
    const Eigen::Vector3d normal = eigen.eigenvectors().col(0);
    CutSlide fitted;
    if (!fitSlideAcross(model, centre, normal, normal.unitOrthogonal(), fitted)) continue;
    if (!fitted.center.allFinite() || !fitted.normal.allFinite() ||
        !std::isfinite(fitted.radiusU) || !std::isfinite(fitted.radiusV) ||
        !(fitted.radiusU > 0.0) || !(fitted.radiusV > 0.0))
      continue;
    slide = fitted;
    return true;
  }
  return false;
}

// True when the recompute accepts the builder's slides, its cover cage has
// no hole (a node whose centre falls behind one of its sections leaves that
// section's quad open, and the cage then fails to enclose the model there),
// and its self-intersection stage rebuilds a closed cage.
bool recomputeAccepts(CageBuilder& b) {
  b.rmSelfInt = false;
  if (!b.recompute() || b.cage.faceCount == 0 || !isClosedSurface(b.cage.faces)) return false;
  b.rmSelfInt = true;
  StdoutCapture capture;
  const bool ok = b.recompute();
  const std::string output = capture.finish();
  return ok && b.cage.faceCount > 0 &&
         output.find(self_intersections_detail::notRemovedWarning) == std::string::npos &&
         isClosedAndOriented(b.cage.faces);
}

struct Model {
  std::string name;
  std::string path;
  std::unique_ptr<CageBuilder> builder;
  std::string problem;  // why the model cannot be benchmarked, empty when it can
  bool prepared = false;
};

std::vector<Model>& models() {
  static std::vector<Model> list;
  return list;
}

// Loads the model and fits its slides, once.
Model& prepared(int index) {
  Model& m = models()[index];
  if (m.prepared) return m;
  m.prepared = true;
  m.builder = std::make_unique<CageBuilder>();
  CageBuilder& b = *m.builder;
  b.verbose = 0;
  b.model.verbose = 0;
  {
    StdoutCapture capture;
    if (!b.model.loadModel(m.path)) {
      m.problem = "the model could not be read";
      return m;
    }
  }
  const ModelMesh& model = b.model;
  const EdgeGraph graph(model);
  // The centre sample: the vertex nearest the mean of the vertices.
  const Eigen::Vector3d mean = model.vertices.rowwise().mean();
  Eigen::Index root = 0;
  (model.vertices.colwise() - mean).colwise().squaredNorm().minCoeff(&root);
  std::vector<double> nearest = graph.distances(static_cast<int>(root));
  double firstTip = 0.0;
  for (int t = 0; t < kMaxTips; ++t) {
    int tip = -1;
    double standsOut = 0.0;
    for (int v = 0; v < model.vertexCount; ++v)
      if (std::isfinite(nearest[v]) && nearest[v] > standsOut) {
        standsOut = nearest[v];
        tip = v;
      }
    if (tip < 0) break;
    if (t == 0) firstTip = standsOut;
    if (standsOut < kTipFraction * firstTip) break;
    const std::vector<double> fromTip = graph.distances(tip);
    for (int v = 0; v < model.vertexCount; ++v) nearest[v] = std::min(nearest[v], fromTip[v]);
    CutSlide slide;
    if (!fitLimbSlide(b.model, fromTip, kCutFraction * standsOut, slide)) continue;
    b.cutSlides.push_back(slide);
    if (!recomputeAccepts(b)) b.cutSlides.pop_back();
  }
  if (b.cutSlides.empty())
    m.problem = "no slide was accepted";
  else if (!recomputeAccepts(b))
    m.problem = "the slides were refused";
  return m;
}

void setModelCounters(benchmark::State& state, const CageBuilder& b) {
  state.counters["slides"] = static_cast<double>(b.cutSlides.size());
  state.counters["modelFaces"] = b.model.faceCount;
  state.counters["cageFaces"] = b.cage.faceCount;
}

// The model's builder with its slides, or null with the state skipped and
// the reason when it could not be prepared.
CageBuilder* readyBuilder(benchmark::State& state, int index) {
  Model& m = prepared(index);
  if (!m.problem.empty()) {
    state.SkipWithError(m.problem.c_str());
    return nullptr;
  }
  return m.builder.get();
}

// Restores the builder's switch and the thread count at scope end.
class RunSettings {
 public:
  RunSettings(CageBuilder& b, int threads) : builder(b), threads(omp_get_max_threads()) {
    omp_set_num_threads(threads);
  }
  ~RunSettings() {
    omp_set_num_threads(threads);
    builder.rmSelfInt = true;
  }

 private:
  CageBuilder& builder;
  int threads;
};

// The recompute's phases, timed one by one (the same calls in the same order
// as CageBuilder::recompute), and the steps of the self-intersection stage.
// Argument: threads.
void realPhases(benchmark::State& state, int index) {
  CageBuilder* builder = readyBuilder(state, index);
  if (!builder) return;
  CageBuilder& b = *builder;
  RunSettings settings(b, static_cast<int>(state.range(0)));
  b.rmSelfInt = true;
  if (!timeRecomputePhases(state, b)) return;
  setModelCounters(state, b);
}

void realRecompute(benchmark::State& state, int index, bool rmSelfInt) {
  CageBuilder* builder = readyBuilder(state, index);
  if (!builder) return;
  CageBuilder& b = *builder;
  RunSettings settings(b, static_cast<int>(state.range(0)));
  b.rmSelfInt = rmSelfInt;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      const bool ok = b.recompute();
      benchmark::DoNotOptimize(ok);
    }
  }
  setModelCounters(state, b);
}

// The peer on the same model.
void realAlphaWrap(benchmark::State& state, int index) {
  Model& m = prepared(index);
  if (!m.builder || m.builder->model.faceCount == 0) {
    state.SkipWithError("the model could not be read");
    return;
  }
  timeAlphaWrap(state, m.builder->model);
}

void skipWithoutModels(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.SkipWithError("QUILL_MODELS is not set to a folder of models");
}

const std::vector<int> kThreads = {1, 8};

// Benchmark names: <kind>/<model>[/<threads>].
const char* const kRecompute = "RealRecompute";
const char* const kWithout = "RealRecomputeWithoutSelfIntersections";
const char* const kAlphaWrap = "RealAlphaWrap";

void registerModels() {
  const char* folder = std::getenv("QUILL_MODELS");
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  if (folder && *folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() && (ext == ".obj" || ext == ".off" || ext == ".ply" ||
                                      ext == ".stl" || ext == ".wrl" || ext == ".mesh"))
        paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    benchmark::RegisterBenchmark("RealModels", skipWithoutModels);
    return;
  }
  for (const auto& p : paths) {
    Model m;
    m.name = p.stem().string();
    m.path = p.string();
    models().push_back(std::move(m));
  }
  for (int i = 0; i < static_cast<int>(models().size()); ++i) {
    const std::string& name = models()[i].name;
    auto* phases = benchmark::RegisterBenchmark(("RealPhases/" + name).c_str(),
                                                [i](benchmark::State& s) { realPhases(s, i); });
    auto* full = benchmark::RegisterBenchmark(
        (std::string(kRecompute) + "/" + name).c_str(),
        [i](benchmark::State& s) { realRecompute(s, i, true); });
    auto* without = benchmark::RegisterBenchmark(
        (std::string(kWithout) + "/" + name).c_str(),
        [i](benchmark::State& s) { realRecompute(s, i, false); });
    for (auto* b : {phases, full, without}) {
      for (int t : kThreads) b->Arg(t);
      b->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((std::string(kAlphaWrap) + "/" + name).c_str(),
                                 [i](benchmark::State& s) { realAlphaWrap(s, i); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// The console table as usual, and every run's wall time per iteration kept
// by name for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  std::map<std::string, std::vector<double>> times;  // ms per iteration, per repetition

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        times[r.run_name.function_name +
              (r.run_name.args.empty() ? "" : "/" + r.run_name.args)]
            .push_back(1e3 * r.real_accumulated_time /
                                          static_cast<double>(r.iterations));
    ConsoleReporter::ReportRuns(runs);
  }

  static double median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  double medianOf(const std::string& name) const {
    const auto it = times.find(name);
    return it == times.end() ? std::numeric_limits<double>::quiet_NaN() : median(it->second);
  }

  void printSummary() const {
    bool any = false;
    for (const Model& m : models()) {
      const double wrap = medianOf(std::string(kAlphaWrap) + "/" + m.name);
      for (int t : kThreads) {
        const std::string suffix = "/" + m.name + "/" + std::to_string(t);
        const double full = medianOf(kRecompute + suffix);
        const double without = medianOf(kWithout + suffix);
        if (std::isnan(full) && std::isnan(without)) continue;
        if (!any) {
          std::cout << "\nMedian wall times (ms) and ratios to the alpha wrap\n"
                    << std::left << std::setw(20) << "model" << std::right << std::setw(7)
                    << "slides" << std::setw(8) << "threads" << std::setw(11) << "recompute"
                    << std::setw(11) << "noSelfInt" << std::setw(11) << "alphaWrap"
                    << std::setw(11) << "full/wrap" << std::setw(11) << "no/wrap" << "\n";
          any = true;
        }
        const int slides = m.builder ? static_cast<int>(m.builder->cutSlides.size()) : 0;
        std::cout << std::left << std::setw(20) << m.name << std::right << std::setw(7)
                  << slides << std::setw(8) << t << std::fixed << std::setprecision(1)
                  << std::setw(11) << full << std::setw(11) << without << std::setw(11)
                  << wrap << std::setprecision(3) << std::setw(11) << full / wrap
                  << std::setw(11) << without / wrap << "\n";
        std::cout.unsetf(std::ios::floatfield);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerModels();
  // Colour only on a terminal, as the library's own reporter does by default.
  SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
