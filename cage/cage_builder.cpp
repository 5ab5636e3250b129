#include "cage/cage_builder.h"

#include <chrono>
#include <iostream>

#include "util/team_size.h"

namespace {

// Wall-clock milliseconds: the process clock of this platform counts
// processor time summed over the parallel threads.
using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace

bool CageBuilder::recompute() {
  // Chosen once per recompute from the machine's state now: a user drawing
  // strokes while a compile runs gets one thread instead of a team that waits
  // at every barrier for members the scheduler put aside.
  const MachineLoadThreads threads(threadsFollowLoad);
  if (verbose) std::cout << "Recomputing (" << cutSlides.size() << "): " << std::flush;
  const auto t0 = Clock::now();
  if (!labelCutFaces()) return false;
  segmentNodes();
  solveSlideOrientations();
  buildCage();
  const auto t1 = Clock::now();
  if (verbose) std::cout << elapsedMs(t0, t1) << "(ms)";
  const int iterations = coverCage();
  if (verbose) std::cout << " - " << iterations << " iter(s)";
  const auto t2 = Clock::now();
  if (verbose) std::cout << ", " << elapsedMs(t1, t2) << "(ms)" << std::flush;
  if (rmSelfInt) removeSelfIntersections();
  const auto t3 = Clock::now();
  if (verbose) std::cout << ", " << elapsedMs(t2, t3) << "(ms)   Done!\n" << std::flush;
  // Coordinates far from unit size can leave the cage non-finite; the user
  // learns it here, once, rather than only at the export.
  if (!cage.vertices.allFinite()) std::cout << nonFiniteCageWarning << std::flush;
  return true;
}
