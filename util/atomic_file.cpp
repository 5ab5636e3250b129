#include "util/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux gives up on a path after this many symbolic links (SYMLOOP_MAX).
constexpr int kMaxLinkHops = 40;
// Tries at a free temporary name; each collides only with another writer's.
constexpr int kTempNameTries = 100;
constexpr size_t kBufferBytes = 1 << 16;

// write(2) of all n bytes, resuming after partial writes and signals.
// Returns 0 or the errno value of the failure.
int writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, std::min<size_t>(n, SSIZE_MAX));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

// Output buffer over a file descriptor. Unlike a file stream it keeps the
// errno of the first failed write, so that the message gives the system's
// reason. Held, it writes nothing before commit(): a file rewritten in place
// is touched only once the body has produced its whole text.
class FileBuffer : public std::streambuf {
 public:
  FileBuffer(int fd, bool hold) : fd(fd), hold(hold) {
    if (!hold) {
      buffer.resize(kBufferBytes);
      setp(buffer.data(), buffer.data() + buffer.size());
    }
  }

  // Writes what is buffered or held; false with error() set on failure.
  bool commit() {
    if (hold) {
      if (err == 0) err = writeAll(fd, held.data(), held.size());
      held.clear();
      return err == 0;
    }
    return drain();
  }
  int error() const { return err; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return sync() == 0 ? 0 : ch;
    const char c = traits_type::to_char_type(ch);
    if (hold) {
      held.push_back(c);
      return ch;
    }
    if (!drain()) return traits_type::eof();
    *pptr() = c;
    pbump(1);
    return ch;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    const size_t count = static_cast<size_t>(n);
    if (hold) {
      held.append(s, count);
      return n;
    }
    if (count > static_cast<size_t>(epptr() - pptr())) {
      if (!drain()) return 0;
      // A block as large as the buffer goes straight to the file.
      if (count >= buffer.size()) {
        err = writeAll(fd, s, count);
        return err == 0 ? n : 0;
      }
    }
    std::memcpy(pptr(), s, count);
    pbump(static_cast<int>(count));
    return n;
  }

  int sync() override { return hold || drain() ? 0 : -1; }

 private:
  bool drain() {
    if (err != 0) return false;
    err = writeAll(fd, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer.data(), buffer.data() + buffer.size());
    return err == 0;
  }

  int fd;
  bool hold;
  int err = 0;
  std::vector<char> buffer;
  std::string held;
};

// The folder part of a path with its trailing '/', or "" for a bare name.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that path finally names, following symbolic links one by one so
// that a dangling link yields the file it would create. Returns 0 or an errno
// value.
int followLinks(const std::string& path, std::string& target) {
  std::string current = path;
  std::vector<char> link(PATH_MAX);
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    // A name that cannot be examined is not a link; opening it tells why.
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return 0;
    }
    const ssize_t n = readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
    if (n == 0) return ENOENT;
    const std::string next(link.data(), static_cast<size_t>(n));
    // A relative link is read from the folder that holds it.
    current = next[0] == '/' ? next : folderOf(current) + next;
  }
  return ELOOP;
}

// Six characters for a temporary's name; O_EXCL settles any collision, so
// they need only differ between processes and tries.
std::string randomSuffix() {
  static uint64_t counter = 0;
  uint64_t x = static_cast<uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  // splitmix64 finaliser
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char alphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(6, 'a');
  for (char& c : s) {
    c = alphabet[x % 62];
    x /= 62;
  }
  return s;
}

// The temporary and its descriptor, closed and removed on every way out
// unless kept.
struct TempFile {
  std::string name;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty() && !keep) ::unlink(name.c_str());
  }
};

void printCannotWrite(const std::string& path, int error) {
  std::cerr << "Cannot write \"" << path << "\": " << std::strerror(error) << std::endl;
}

void printFailed(const std::string& path, int error) {
  std::cerr << "Writing \"" << path << "\" failed";
  if (error != 0) std::cerr << ": " << std::strerror(error);
  std::cerr << std::endl;
}

void printDamaged(const std::string& path, int error) {
  std::cerr << "Writing \"" << path << "\" failed part-way: " << std::strerror(error)
            << "; the file may be damaged" << std::endl;
}

// fsync where the file system can sync; some cannot and say so with EINVAL.
int syncFile(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
  return errno;
}

// Runs the body on a stream into buffer; false (after its message) when the
// body refused, threw or the stream failed.
bool runBody(const std::string& path, FileBuffer& buffer,
             const std::function<bool(std::ostream&)>& body) {
  std::ostream out(&buffer);
  bool ok = false;
  try {
    ok = body(out);
    ok = static_cast<bool>(out.flush()) && ok;
  } catch (const std::exception& e) {
    std::cerr << "Writing \"" << path << "\" failed: " << e.what() << std::endl;
    return false;
  }
  if (!ok) printFailed(path, buffer.error());
  return ok;
}

// Rewrites the existing file in place: opened first, so that a file that
// cannot be written is found before the body runs, and truncated only when
// the body has made its whole text.
bool writeInPlace(const std::string& path, const std::string& target, bool regular,
                  const std::function<bool(std::ostream&)>& body) {
  TempFile file;  // no name: only the descriptor is closed
  // A pipe without a reader fails at once (ENXIO) instead of blocking the
  // program; once open, the writes block as usual.
  file.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | (regular ? 0 : O_NONBLOCK));
  if (file.fd < 0 ||
      (!regular && ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    printCannotWrite(path, errno);
    return false;
  }
  FileBuffer buffer(file.fd, true);
  if (!runBody(path, buffer, body)) return false;
  if (regular && ::ftruncate(file.fd, 0) != 0) {
    printFailed(path, errno);  // nothing written yet
    return false;
  }
  int error = buffer.commit() ? 0 : buffer.error();
  if (error == 0 && regular) error = syncFile(file.fd);
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    printDamaged(path, error);
    return false;
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path,
                         const std::function<bool(std::ostream&)>& body) {
  if (path.empty()) {
    std::cerr << "Cannot write a file with an empty name" << std::endl;
    return false;
  }
  std::string target;
  if (const int error = followLinks(path, target)) {
    printCannotWrite(path, error);
    return false;
  }
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    printCannotWrite(path, errno);
    return false;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    printCannotWrite(path, EISDIR);
    return false;
  }
  // A rename would leave a file's other names on the old text, and would put
  // a plain file in place of a device or pipe.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1))
    return writeInPlace(path, target, S_ISREG(old.st_mode), body);

  // Same folder as the target, so that the rename cannot cross file systems;
  // a short name, so that a target of the longest legal name still has one.
  TempFile temp;
  const std::string prefix = folderOf(target) + ".qtmp";
  for (int attempt = 0; attempt < kTempNameTries && temp.fd < 0; ++attempt) {
    const std::string name = prefix + randomSuffix();
    // A new file gets 0666 less the umask, as an ordinary create; a copy of
    // an existing one stays private until its own mode is set.
    temp.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     exists ? 0600 : 0666);
    if (temp.fd >= 0) temp.name = name;
    else if (errno != EEXIST) break;
  }
  if (temp.fd < 0) {
    const int error = errno;
    // A folder that takes no new file can still hold a writable file.
    if (exists && (error == EACCES || error == EPERM || error == EROFS))
      return writeInPlace(path, target, true, body);
    printCannotWrite(path, error);
    return false;
  }
  if (exists) {
    // The mode after the owner, whose change clears set-id bits. An
    // unprivileged process may still give the file its old group.
    if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0)
      (void)!::fchown(temp.fd, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(temp.fd, old.st_mode & 07777) != 0) {
      printCannotWrite(path, errno);
      return false;
    }
  }

  FileBuffer buffer(temp.fd, false);
  if (!runBody(path, buffer, body)) return false;
  int error = syncFile(temp.fd);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    printFailed(path, error);
    return false;
  }
  if (::rename(temp.name.c_str(), target.c_str()) != 0) {
    std::cerr << "Cannot replace \"" << path << "\": " << std::strerror(errno) << std::endl;
    return false;
  }
  temp.keep = true;
  return true;
}
