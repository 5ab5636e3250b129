/*
 * Runs the dialog as a child process whose standard output is a pipe, and turns what it prints and
 * its exit status into a path. Both entry points differ only in their arguments. The order is
 * fixed: spawn, close our write end, read to the end, then reap the child.
 */
#include "viewer/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

extern char** environ;

namespace viewer {

namespace {

std::string runDialog(std::vector<std::string> args) {
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made onto its standard output
  // does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::cerr << "Cannot open a file dialog: " << std::strerror(errno) << std::endl;
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this end stayed open here, the read loop would never see end of file.
  close(fds[1]);
  // The spawn call returns its error number instead of setting errno.
  if (spawned != 0) {
    close(fds[0]);
    if (spawned == ENOENT)
      std::cerr << "Cannot open a file dialog: zenity is not installed" << std::endl;
    else
      std::cerr << "Cannot open a file dialog: " << std::strerror(spawned) << std::endl;
    return "";
  }

  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) {
    std::cerr << "The file dialog ended abnormally" << std::endl;
    return "";
  }
  const int code = WEXITSTATUS(status);
  if (code == 1) return "";  // the user cancelled
  if (code != 0) {
    std::cerr << "The file dialog failed (zenity exit status " << code << ")" << std::endl;
    return "";
  }
  // Removes one line end only, so a file name that itself ends in a newline keeps it.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string file_dialog_open() { return runDialog({"zenity", "--file-selection"}); }

std::string file_dialog_save() {
  return runDialog({"zenity", "--file-selection", "--save", "--confirm-overwrite"});
}

}  // namespace viewer
