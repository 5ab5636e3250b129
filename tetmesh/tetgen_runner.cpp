#include "tetmesh/tetgen_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::string& programSetting() {
  static std::string program = "tetgen";
  return program;
}

// A folder of our own under the system's temporary directory, removed with its
// content when the guard goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "quill-tetgen-XXXXXX").string();
    if (ec) pattern = "/tmp/quill-tetgen-XXXXXX";
    if (mkdtemp(pattern.data())) dir = pattern;
  }
  ~PrivateFolder() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  bool ok() const { return !dir.empty(); }
  std::string file(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

void appendNumber(std::string& out, double x) {
  char buffer[32];
  // Shortest text that reads back as the same double, whatever the locale.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, long long x) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  out.append(buffer, result.ptr);
}

// The surface as a TetGen .smesh file (nodes numbered from 0, no holes, no
// regions), each distinct facet once.
bool writeSurface(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  std::vector<std::array<int, 3>> facets;
  std::set<std::array<int, 3>> seen;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const std::array<int, 3> c = {F(f, 0), F(f, 1), F(f, 2)};
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    std::array<int, 3> key = c;
    std::sort(key.begin(), key.end());
    if (seen.insert(key).second) facets.push_back(c);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(V.rows() * 64 + F.rows() * 24 + 64));
  appendNumber(text, static_cast<long long>(V.rows()));
  text += " 3 0 0\n";
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    appendNumber(text, static_cast<long long>(v));
    for (int k = 0; k < 3; ++k) {
      text += ' ';
      appendNumber(text, V(v, k));
    }
    text += '\n';
  }
  appendNumber(text, static_cast<long long>(facets.size()));
  text += " 0\n";
  for (const auto& c : facets) {
    text += '3';
    for (int k = 0; k < 3; ++k) {
      text += ' ';
      appendNumber(text, static_cast<long long>(c[k]));
    }
    text += '\n';
  }
  text += "0\n0\n";
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

bool readWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// Whitespace-separated numbers of a TetGen output file; '#' starts a comment
// that runs to the end of the line.
class Tokens {
 public:
  explicit Tokens(const std::string& text) : p(text.data()), end(text.data() + text.size()) {}

  bool next(long long& x) {
    if (!skip()) return false;
    const auto r = std::from_chars(p, end, x);
    if (r.ec != std::errc() || !separated(r.ptr)) return false;
    p = r.ptr;
    return true;
  }
  bool next(double& x) {
    if (!skip()) return false;
    const auto r = std::from_chars(p, end, x);
    if (r.ec != std::errc() || !separated(r.ptr)) return false;
    p = r.ptr;
    return true;
  }

 private:
  const char* p;
  const char* end;

  bool skip() {
    while (p < end) {
      if (*p == '#') {
        while (p < end && *p != '\n') ++p;
      } else if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
      } else {
        return true;
      }
    }
    return false;
  }
  bool separated(const char* q) const {
    return q == end || *q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == '#';
  }
};

// Bounds on the per-line extras, far above what TetGen writes; they keep a
// corrupt header from asking for absurd amounts of memory.
constexpr long long maxExtraColumns = 64;

bool readNodes(const std::string& path, Eigen::MatrixXd& TV, long long& base) {
  std::string text;
  if (!readWholeFile(path, text)) return false;
  Tokens tokens(text);
  long long n, dim, attributes, markers;
  if (!tokens.next(n) || !tokens.next(dim) || !tokens.next(attributes) || !tokens.next(markers))
    return false;
  if (n < 0 || dim != 3 || attributes < 0 || attributes > maxExtraColumns || markers < 0 ||
      markers > 1)
    return false;
  // A node line holds at least four numbers and their separators.
  if (n > static_cast<long long>(text.size()) / 8) return false;
  TV.resize(n, 3);
  for (long long i = 0; i < n; ++i) {
    long long index;
    if (!tokens.next(index)) return false;
    if (i == 0) base = index;
    if ((base != 0 && base != 1) || index != base + i) return false;
    for (int k = 0; k < 3; ++k)
      if (!tokens.next(TV(i, k))) return false;
    double extra;
    for (long long a = 0; a < attributes + markers; ++a)
      if (!tokens.next(extra)) return false;
  }
  if (n == 0) base = 0;
  return TV.allFinite();
}

bool readTetrahedra(const std::string& path, long long base, Eigen::Index vertexCount,
                    Eigen::MatrixXi& TT) {
  std::string text;
  if (!readWholeFile(path, text)) return false;
  Tokens tokens(text);
  long long n, corners, attributes;
  if (!tokens.next(n) || !tokens.next(corners) || !tokens.next(attributes)) return false;
  if (n < 0 || corners != 4 || attributes < 0 || attributes > maxExtraColumns) return false;
  // A tetrahedron line holds at least five numbers and their separators.
  if (n > static_cast<long long>(text.size()) / 10) return false;
  TT.resize(n, 4);
  for (long long i = 0; i < n; ++i) {
    long long index;
    if (!tokens.next(index) || index != base + i) return false;
    for (int k = 0; k < 4; ++k) {
      long long corner;
      if (!tokens.next(corner)) return false;
      corner -= base;
      if (corner < 0 || corner >= vertexCount) return false;
      TT(i, k) = static_cast<int>(corner);
    }
    double extra;
    for (long long a = 0; a < attributes; ++a)
      if (!tokens.next(extra)) return false;
  }
  return true;
}

void sleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

using Deadline = std::chrono::steady_clock::time_point;

enum class ChildWait { Ended, TimedOut, Failed };

// Reaps the child when it ends before the deadline. The mesher's run
// is tens of milliseconds, so its exit is waited on, not polled for: a
// process descriptor becomes readable the moment the child ends. Kernels
// without one get a poll with growing pauses.
ChildWait waitForChild(pid_t pid, Deadline deadline, int& status) {
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd p{pidfd, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (r > 0) {
        ended = true;
        break;
      }
      if (r < 0 && errno != EINTR) break;
    }
    close(pidfd);
    if (!ended) return ChildWait::TimedOut;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return ChildWait::Failed;
    }
    return ChildWait::Ended;
  }
#endif
  int pauseMs = 1;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return ChildWait::Ended;
    if (r < 0 && errno != EINTR) return ChildWait::Failed;
    if (std::chrono::steady_clock::now() > deadline) return ChildWait::TimedOut;
    sleepMs(pauseMs);
    pauseMs = std::min(pauseMs * 2, 50);
  }
}

// Runs the program with the argument list, waiting at most the time limit.
// True only for a normal exit with status 0.
bool runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The child reads nothing; keep it off our terminal's input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Our buffered output goes first, so the child's lines follow it in order.
  std::cout.flush();
  std::fflush(stdout);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(tetgenTimeLimitSeconds);
  int status = 0;
  const ChildWait waited = waitForChild(pid, deadline, status);
  if (waited == ChildWait::Failed) return false;
  if (waited == ChildWait::TimedOut) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const std::string& tetgenProgram() { return programSetting(); }

void setTetgenProgram(const std::string& program) { programSetting() = program; }

bool tetrahedralize(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                    const std::string& switches, Eigen::MatrixXd& TV, Eigen::MatrixXi& TT) {
  TV.resize(0, 3);
  TT.resize(0, 4);
  if (V.cols() != 3 || F.cols() != 3 || !V.allFinite()) return false;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k)
      if (F(f, k) < 0 || F(f, k) >= V.rows()) return false;
  try {
    PrivateFolder folder;
    if (!folder.ok()) return false;
    const std::string input = folder.file("surface.smesh");
    if (!writeSurface(input, V, F)) return false;
    if (!runChild({tetgenProgram(), switches, input})) return false;
    Eigen::MatrixXd nodes;
    Eigen::MatrixXi tets;
    long long base = 0;
    if (!readNodes(folder.file("surface.1.node"), nodes, base)) return false;
    if (!readTetrahedra(folder.file("surface.1.ele"), base, nodes.rows(), tets)) return false;
    TV = std::move(nodes);
    TT = std::move(tets);
    return true;
  } catch (const std::bad_alloc&) {
    TV.resize(0, 3);
    TT.resize(0, 4);
    return false;
  }
}
