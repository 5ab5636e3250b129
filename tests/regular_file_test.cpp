/*
 * Checks that readRegularFile returns the content of regular files, also through a symbolic link,
 * and turns down folders, FIFOs, devices and missing paths promptly and without touching the
 * caller's string. Each path in a table is read on a thread of its own under a time limit, and the
 * outcome comes back through a future to be compared in the test's thread.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/fixtures.h"
#include "util/regular_file.h"

namespace {

struct Outcome {
  FileRead result = FileRead::Failed;
  std::string content, error;
};

// Reads on a thread of its own and waits at most `seconds`. A read that
// blocks (a FIFO opened before it was checked) is released by opening the
// FIFO's other end, so that a regression fails the test instead of hanging
// it; the thread owns copies of everything it uses.
bool readsPromptly(const std::string& path, double seconds, Outcome& outcome) {
  // The detached thread can outlive this call, so the promise is shared: it stays alive until
  // set_value has run, even after a timeout has been returned.
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> done = promise->get_future();
  std::thread([promise, path] {
    Outcome o;
    o.content = "untouched";
    o.result = readRegularFile(path, o.content, o.error);
    promise->set_value(std::move(o));
  }).detach();
  const auto wait = std::chrono::duration<double>(seconds);
  if (done.wait_for(wait) == std::future_status::ready) {
    outcome = done.get();
    return true;
  }
  for (int attempt = 0; attempt < 50; ++attempt) {
    // A non-blocking open for writing fails at once while no reader is there, hence the retries,
    // up to 50 with 100 ms between them. Closing the descriptor then gives the released reader end
    // of file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
  }
  // A read that had to be released still counts as blocked, and outcome is left as it was.
  return false;
}

TEST(RegularFile, OnlyARegularFileIsRead) {
  TempDir dir;
  // The explicit length keeps the bytes after the zero; without it the string would end after 12
  // characters.
  const std::string text("some\ncontent\0with a zero", 24);
  writeFileText(dir.file("text.txt"), text);
  writeFileText(dir.file("empty.txt"), "");
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("device").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("link to fifo").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("text.txt").c_str(), dir.file("link to text").c_str()), 0);
  struct Case {
    const char* name;
    std::string file;
    FileRead result;
    std::string content;  // on Ok; "untouched" otherwise
  };
  const std::vector<Case> cases = {
      {"text", "text.txt", FileRead::Ok, text},
      {"empty", "empty.txt", FileRead::Ok, ""},
      {"link to a regular file", "link to text", FileRead::Ok, text},
      {"missing", "absent.txt", FileRead::CannotOpen, "untouched"},
      {"empty name", "", FileRead::CannotOpen, "untouched"},
      {"folder", "folder", FileRead::NotRegular, "untouched"},
      {"FIFO without a writer", "fifo", FileRead::NotRegular, "untouched"},
      {"link to a FIFO", "link to fifo", FileRead::NotRegular, "untouched"},
      {"character device", "device", FileRead::NotRegular, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file.empty() ? std::string() : dir.file(c.file);
    Outcome o;
    ASSERT_TRUE(readsPromptly(path, 10.0, o)) << "the read blocked";
    EXPECT_EQ(o.result, c.result) << o.error;
    EXPECT_EQ(o.content, c.content);
    const std::string error = c.result == FileRead::Ok           ? ""
                              : c.result == FileRead::NotRegular ? "not a regular file"
                                                                 : "cannot open the file: ";
    EXPECT_EQ(o.error.substr(0, error.size()), error);
    // An empty expected prefix matches any message, so success also needs this check that no error
    // was set.
    EXPECT_EQ(o.error.empty(), error.empty()) << o.error;
  }
}

}  // namespace
