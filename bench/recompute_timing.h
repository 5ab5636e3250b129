#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <iostream>

#include <benchmark/benchmark.h>

#include "cage/cage_builder.h"
#include "cage/self_intersections_detail.h"

// The mesher reports on our standard output at every call; keep it off the
// benchmark's table while a loop runs.
class QuietStdout {
 public:
  QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved = -1;
};

// Runs the recompute's phases once per benchmark iteration, timed one by one
// (the same calls in the same order as CageBuilder::recompute), with the
// steps of the self-intersection stage, and sets the state's counters. False,
// with the state skipped, when the slides were refused.
inline bool timeRecomputePhases(benchmark::State& state, CageBuilder& b) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point c) {
    return std::chrono::duration<double, std::milli>(c - a).count();
  };
  double stages = 0, cover = 0, removal = 0, split = 0, tets = 0, cells = 0, winding = 0;
  int coverFaces = 0;
  bool failed = false;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      if (!b.labelCutFaces()) {
        failed = true;
        break;
      }
      b.segmentNodes();
      b.solveSlideOrientations();
      b.buildCage();
      const auto t1 = Clock::now();
      b.coverCage();
      const auto t2 = Clock::now();
      coverFaces = b.cage.faceCount;
      b.removeSelfIntersections();
      const auto t3 = Clock::now();
      stages += ms(t0, t1);
      cover += ms(t1, t2);
      removal += ms(t2, t3);
      const auto& t = self_intersections_detail::lastTimings();
      split += t.splitMs;
      tets += t.tetrahedraMs;
      cells += t.cellsMs;
      winding += t.windingMs;
    }
  }
  if (failed) {
    state.SkipWithError("the slides were refused");
    return false;
  }
  using benchmark::Counter;
  const auto avg = Counter::kAvgIterations;
  state.counters["stagesMs"] = Counter(stages, avg);
  state.counters["coverMs"] = Counter(cover, avg);
  state.counters["selfIntMs"] = Counter(removal, avg);
  state.counters["splitMs"] = Counter(split, avg);
  state.counters["tetgenMs"] = Counter(tets, avg);
  state.counters["cellsMs"] = Counter(cells, avg);
  state.counters["windingMs"] = Counter(winding, avg);
  const auto& last = self_intersections_detail::lastTimings();
  state.counters["tets"] = last.tetrahedra;
  state.counters["cells"] = last.cells;
  state.counters["evaluated"] = last.evaluatedPoints;
  state.counters["coverFaces"] = coverFaces;
  return true;
}
