#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"
#include "fixtures/spinning_load.h"
#include "util/team_size.h"

namespace {

// The spinning children of these tests end by themselves after this long.
constexpr unsigned kLoadLimitSeconds = 60;

TEST(TeamSize, RunnableTasksReadFromLoadavgText) {
  struct Case {
    const char* name;
    std::string text;
    int expected;
  };
  const std::vector<Case> cases = {
      {"idle", "0.52 0.41 0.30 1/250 1234\n", 1},
      {"busy", "81.20 79.03 60.11 87/1432 99812\n", 87},
      {"no line end", "0.00 0.00 0.00 3/9 7", 3},
      {"empty", "", -1},
      {"averages only", "0.52 0.41 0.30\n", -1},
      {"no slash", "0.52 0.41 0.30 12 1234\n", -1},
      {"no count", "0.52 0.41 0.30 /250 1234\n", -1},
      {"letters", "0.52 0.41 0.30 1a/250 1234\n", -1},
      {"too long", "0.52 0.41 0.30 12345678901/250 1234\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runnableTasksInLoadavg(c.text), c.expected);
  }
}

TEST(TeamSize, RunnableStateReadAfterTheCommandName) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"running", "4711 (tessavo) R 1 4711 4711 0 -1", true},
      {"sleeping", "4711 (tessavo) S 1 4711 4711 0 -1", false},
      {"disk wait", "4711 (tessavo) D 1 4711", false},
      {"name with a fake state", "4711 (a) R b) S 1 4711", false},
      {"name with parentheses", "4711 (gomp (x)) R 1 4711", true},
      {"cut after the name", "4711 (tessavo)", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(taskStatRunnable(c.text), c.expected);
  }
}

TEST(TeamSize, TeamTakesTheProcessorsOthersLeaveIdle) {
  struct Case {
    int wanted, processors, others, expected;
  };
  const std::vector<Case> cases = {
      {15, 15, 0, 15},  {15, 15, 3, 12}, {15, 15, 14, 1}, {15, 15, 15, 1},
      {15, 15, 75, 1},  {8, 15, 0, 8},   {8, 15, 10, 5},  {1, 15, 0, 1},
      {32, 15, 0, 15},  {4, 15, -2, 4},  {4, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.processors
                                    << " processors, " << c.others << " others");
    EXPECT_EQ(threadsBesideOthers(c.wanted, c.processors, c.others), c.expected);
  }
}

TEST(TeamSize, ShortLoopsRunAlone) {
  EXPECT_FALSE(worthATeam(0, 1000));
  EXPECT_FALSE(worthATeam(kTeamWorkNs / 10 - 1, 10));
  EXPECT_TRUE(worthATeam(kTeamWorkNs / 10, 10));
  // A million queries against a million faces does not overflow.
  EXPECT_TRUE(worthATeam(1000000LL * 1000000LL, 30));
}

// Three times as many spinning processes as processors: whatever else runs,
// and even with all of this process's threads runnable, the reading sees no
// idle processor; the scope gives the team size back.
TEST(TeamSize, SpinningProcessesLeaveOneThread) {
  const int processors = affinityProcessorCount();
  const int saved = omp_get_max_threads();
  SpinningLoad load(3 * processors, kLoadLimitSeconds);
  ASSERT_TRUE(load.intact());
  EXPECT_EQ(threadsForMachineLoad(processors), 1);
  omp_set_num_threads(6);
  {
    const MachineLoadThreads threads;
    EXPECT_EQ(threads.threads(), 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
  }
  EXPECT_EQ(omp_get_max_threads(), 6);
  {
    const MachineLoadThreads threads(false);
    EXPECT_EQ(threads.threads(), 6);
    EXPECT_EQ(omp_get_max_threads(), 6);
  }
  EXPECT_EQ(omp_get_max_threads(), 6);
  EXPECT_TRUE(load.intact());
  omp_set_num_threads(saved);
}

// Threads of this process that spin are counted as its own, so that the
// reading does not take them for other programs' load.
TEST(TeamSize, OwnSpinningThreadsAreCounted) {
  constexpr int kSpinners = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> spinners;
  for (int i = 0; i < kSpinners; ++i) {
    spinners.emplace_back([&] {
      started.fetch_add(1);
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (started.load() < kSpinners && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  const int runnable = runnableThreadsOfThisProcess();
  stop = true;
  for (std::thread& t : spinners) t.join();
  ASSERT_EQ(started.load(), kSpinners);
  // The spinners and the reader; a runnable thread waiting for a processor
  // still shows as runnable.
  EXPECT_GE(runnable, kSpinners + 1);
}

// Under load the recompute runs on fewer threads and still gives the cage of
// a fixed team, bit for bit, and gives the caller's team size back.
TEST(TeamSize, RecomputeUnderLoadGivesTheSameCage) {
  const TriMesh body = makeFourLimbs(4);
  const auto setUp = [&body](CageBuilder& b) {
    b.verbose = 0;
    b.model.verbose = 0;
    ASSERT_TRUE(b.model.setMesh(body.V, body.F));
    for (const Eigen::Vector3d& a : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(-1, 0, 0),
                                     Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, -1, 0)}) {
      CutSlide slide;
      ASSERT_TRUE(fitSlideAcross(b.model, 1.6 * a, a, Eigen::Vector3d(0, 0, 1), slide));
      b.cutSlides.push_back(slide);
    }
  };
  CageBuilder fixed, loaded;
  ASSERT_NO_FATAL_FAILURE(setUp(fixed));
  ASSERT_NO_FATAL_FAILURE(setUp(loaded));
  fixed.threadsFollowLoad = false;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  ASSERT_TRUE(fixed.recompute());
  {
    SpinningLoad load(3 * affinityProcessorCount(), kLoadLimitSeconds);
    ASSERT_TRUE(load.intact());
    ASSERT_TRUE(loaded.recompute());
  }
  EXPECT_EQ(omp_get_max_threads(), 4);
  omp_set_num_threads(saved);
  EXPECT_EQ(fixed.cage.vertices, loaded.cage.vertices);
  EXPECT_EQ(fixed.cage.faces, loaded.cage.faces);
  EXPECT_EQ(fixed.cageFaceNode, loaded.cageFaceNode);
}

}  // namespace
