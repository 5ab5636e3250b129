// The editor's work per user action, without a window: the composition,
// the hover repaint, one mouse move during a stroke or in delete mode, and
// the parts of a stroke release.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/editor.h"
#include "editor_scene.h"
#include "fixtures/fixtures.h"

namespace {

// One scene at a time: the editor's globals hold it.
EditorBenchScene& scene(int subdivisions, int slideCount) {
  static std::unique_ptr<EditorBenchScene> current;
  static std::pair<int, int> key;
  if (!current || key != std::make_pair(subdivisions, slideCount)) {
    current.reset();
    current = std::make_unique<EditorBenchScene>(subdivisions, slideCount);
    key = {subdivisions, slideCount};
  }
  return *current;
}

void setCounters(benchmark::State& state) {
  state.counters["faces"] = static_cast<double>(cageBuilder.model.faceCount);
  state.counters["slides"] = static_cast<double>(cageBuilder.cutSlides.size());
}

void BM_UpdateView(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 10);
  if (!s.ready) return state.SkipWithError("scene not built");
  for (auto _ : state) updateView(s.viewer);
  setCounters(state);
}

void BM_HoverRepaint(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 10);
  if (!s.ready) return state.SkipWithError("scene not built");
  bool on = false;
  for (auto _ : state) {
    on = !on;
    slideView.setHighlight(3, on);
    s.viewer.data.clear_dirty();  // as the draw after it does
  }
  setCounters(state);
}

// One motion event in delete mode: a ray cast at the slide mesh and, as the
// cursor crosses between two slides, a repaint of both.
void BM_DeleteModeMove(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 8);
  if (!s.ready) return state.SkipWithError("scene not built");
  const Eigen::Vector2i a = s.pixelOf(s.slides[0].center), b = s.pixelOf(s.slides[4].center);
  editMode = 'd';
  bool toA = false;
  for (auto _ : state) {
    toA = !toA;
    onMouseMove(s.viewer, toA ? a(0) : b(0), toA ? a(1) : b(1));
    s.viewer.data.clear_dirty();
  }
  editMode = 0;
  if (slideView.hovered < 0) state.SkipWithError("no slide under the cursor");
  setCounters(state);
}

// One motion event of a left drag: a ray cast at the model, a point and a
// segment.
void BM_StrokeMove(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 8);
  if (!s.ready) return state.SkipWithError("scene not built");
  s.viewer.down = true;
  s.viewer.mouse_mode = viewer::Viewer::None;
  const Eigen::Vector2i a = s.pixelOf({1.6, -0.3, 0}), b = s.pixelOf({1.6, 0.3, 0});
  int i = 0;
  for (auto _ : state) {
    const double t = (i++ % 64) / 63.0;
    onMouseMove(s.viewer, static_cast<int>(a(0) + t * (b(0) - a(0))),
                static_cast<int>(a(1) + t * (b(1) - a(1))));
    if (slideStroke.points.size() > 256) {  // a stroke of a realistic length
      slideStroke.clear();
      s.viewer.data.lines.resize(0, 9);
    }
  }
  s.viewer.down = false;
  if (slideStroke.points.empty()) state.SkipWithError("the stroke missed the model");
  slideStroke.clear();
  setCounters(state);
}

// The three parts of a stroke release across the free middle of the +x limb.
std::vector<Eigen::Vector2i> strokePixels(const EditorBenchScene& s) {
  std::vector<Eigen::Vector2i> px;
  for (int i = 0; i <= 40; ++i) px.push_back(s.pixelOf({1.7, -0.9 + 0.045 * i, 0}));
  return px;
}

void drawStroke(EditorBenchScene& s) {
  slideStroke.clear();
  for (const Eigen::Vector2i& p : strokePixels(s)) slideStroke.addPoint(p(0), p(1));
  s.viewer.data.lines.resize(0, 9);
}

void BM_ReleaseFit(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 8);
  if (!s.ready) return state.SkipWithError("scene not built");
  bool accepted = false;
  for (auto _ : state) {
    state.PauseTiming();
    drawStroke(s);
    state.ResumeTiming();
    CutSlide slide;
    accepted = slideStroke.makeCutSlide(slide);
  }
  if (!accepted) state.SkipWithError("the stroke was rejected");
  setCounters(state);
}

void BM_ReleaseRecompute(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 8);
  if (!s.ready) return state.SkipWithError("scene not built");
  drawStroke(s);
  CutSlide slide;
  if (!slideStroke.makeCutSlide(slide)) return state.SkipWithError("the stroke was rejected");
  cageBuilder.cutSlides.push_back(slide);
  bool ok = false;
  {
    QuietStdout quiet;
    for (auto _ : state) ok = cageBuilder.recompute();
  }
  setCounters(state);
  cageBuilder.cutSlides.pop_back();
  {
    QuietStdout quiet;
    cageBuilder.recompute();
  }
  if (!ok) state.SkipWithError("the recompute refused the new slide");
}

void BM_ReleaseCompose(benchmark::State& state) {
  EditorBenchScene& s = scene(static_cast<int>(state.range(0)), 8);
  if (!s.ready) return state.SkipWithError("scene not built");
  for (auto _ : state) updateView(s.viewer);
  setCounters(state);
}

}  // namespace

// 20 * 4^6 = 82k and 20 * 4^8 = 1.3M model faces.
BENCHMARK(BM_UpdateView)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HoverRepaint)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteModeMove)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeMove)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReleaseFit)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseRecompute)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReleaseCompose)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
