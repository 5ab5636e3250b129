/*
 * Loads a file by opening it once and doing the type check, the size query and the reads on that
 * one descriptor, so that all three concern the same file even if the path is renamed meanwhile.
 * Bytes gather in a local string that reaches the caller only when complete.
 */
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Sole owner of the descriptor, closing it on every return; copying is deleted because a second
// owner would close the number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd; }

 private:
  int fd;
};

}  // namespace

FileRead readRegularFile(const std::string& path, std::string& content, std::string& error) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, before any
  // check could refuse it; for a regular file the flag means nothing.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    error = std::string("cannot open the file: ") + std::strerror(errno);
    return FileRead::CannotOpen;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    error = std::string("cannot open the file: ") + std::strerror(errno);
    return FileRead::CannotOpen;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return FileRead::NotRegular;
  }
  // The flag was needed for the open alone; the reads below run in ordinary blocking mode.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::string("cannot read the file: ") + std::strerror(errno);
    return FileRead::Failed;
  }
  std::string bytes;
  try {
    // The size is fixed here: bytes appended later are not read, and a reported size of 0 gives Ok
    // with empty content.
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::exception&) {
    error = "out of memory";
    return FileRead::Failed;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), &bytes[done], bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? std::string("read error: ") + std::strerror(errno)
                      : std::string("the file shrank while being read");
      return FileRead::Failed;
    }
    done += static_cast<size_t>(got);
  }
  content.swap(bytes);
  return FileRead::Ok;
}
