#pragma once
#include <string>

// How many threads a parallel loop should start. A team of threads meets at
// a barrier after every loop: a few microseconds on an idle machine, but on
// one whose processors other programs keep busy each barrier waits for the
// member the scheduler has put aside, for a time slice or more, while the
// others spin. There a team larger than the processors left idle is slower
// than one thread, and a short loop is slower in a team than alone.
// libgomp's own dynamic team size follows the 15-minute load average, too
// late for a compile that just started, and its passive waiting is read from
// the environment only at start-up and slows every loop on an idle machine.

// Serial work below which a loop runs on the calling thread, in nanoseconds
// on one core: a few team start-ups and joins on an idle machine.
inline constexpr long long kTeamWorkNs = 20000;

// For the if clause of a parallel loop of `iterations` that take about
// `nsPerIteration` each on one core.
constexpr bool worthATeam(long long iterations, long long nsPerIteration) {
  return iterations * nsPerIteration >= kTeamWorkNs;
}

// The runnable-task count of /proc/loadavg text ("0.52 0.41 0.30 3/250 1234"
// gives 3): an instantaneous count over the whole machine, the reader
// included. -1 when the text does not have that form.
int runnableTasksInLoadavg(const std::string& text);

// True when /proc/.../stat text shows a runnable task (state R). The command
// name in parentheses may itself hold spaces and parentheses.
bool taskStatRunnable(const std::string& text);

// This process's runnable threads, the caller among them, or -1 when they
// cannot be read. Team members spinning after an earlier loop count here.
int runnableThreadsOfThisProcess();

// The team size for `wanted` threads on `processors` processors while `others`
// runnable tasks of other processes compete for them: the processors they
// leave idle, at least 1, at most `wanted`.
int threadsBesideOthers(int wanted, int processors, int others);

// threadsBesideOthers with the machine's counts now: the processors this
// process may run on, and the runnable tasks that are not this process's own
// threads. `wanted` when the counts cannot be read.
int threadsForMachineLoad(int wanted);

// For its lifetime, caps the calling thread's OpenMP team size
// (omp_get_max_threads) to threadsForMachineLoad; restores it on destruction.
// The team size never changes results in this program, only speed.
class MachineLoadThreads {
 public:
  explicit MachineLoadThreads(bool enabled = true);
  ~MachineLoadThreads();
  MachineLoadThreads(const MachineLoadThreads&) = delete;
  MachineLoadThreads& operator=(const MachineLoadThreads&) = delete;

  int threads() const { return chosen; }

 private:
  int saved;
  int chosen;
};
