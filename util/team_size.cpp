#include "util/team_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The first bytes of a /proc file; /proc files are generated whole by each
// read, so one read of a small file sees a consistent state.
std::string readProcFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int runnableTasksInLoadavg(const std::string& text) {
  // Three averages, then "running/total".
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = text.find(' ', at);
    if (at == std::string::npos) return -1;
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) return -1;
  }
  const size_t slash = text.find('/', at);
  if (slash == std::string::npos || slash == at || slash - at > 9) return -1;
  int count = 0;
  for (size_t i = at; i < slash; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    count = 10 * count + (text[i] - '0');
  }
  return count;
}

bool taskStatRunnable(const std::string& text) {
  const size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 1] == ' ' &&
         text[nameEnd + 2] == 'R';
}

int runnableThreadsOfThisProcess() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int runnable = 0;
  std::string path;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    path = "/proc/self/task/";
    path += entry->d_name;
    path += "/stat";
    if (taskStatRunnable(readProcFile(path.c_str()))) ++runnable;
  }
  closedir(dir);
  return runnable;
}

int threadsBesideOthers(int wanted, int processors, int others) {
  const int idle = processors - std::max(others, 0);
  return std::max(1, std::min(wanted, idle));
}

int threadsForMachineLoad(int wanted) {
  if (wanted <= 1) return std::max(wanted, 1);
  const int runnable = runnableTasksInLoadavg(readProcFile("/proc/loadavg"));
  if (runnable < 0) return wanted;
  const int processors = processorCount();
  // Counting our own threads costs a file per thread: skip it while a full
  // team fits even if every runnable task but the caller were another's.
  if (runnable - 1 + wanted <= processors) return wanted;
  const int own = runnableThreadsOfThisProcess();
  const int others = runnable - std::max(own, 1);
  return threadsBesideOthers(wanted, processors, others);
}

MachineLoadThreads::MachineLoadThreads(bool enabled) : saved(omp_get_max_threads()) {
  chosen = enabled ? threadsForMachineLoad(saved) : saved;
  if (chosen != saved) omp_set_num_threads(chosen);
}

MachineLoadThreads::~MachineLoadThreads() {
  if (chosen != saved) omp_set_num_threads(saved);
}
