/*
 * Tests how writeFileAtomically saves a file: text, mode, owner, links, error messages and what
 * stays in the folder. Tests built on a table hand it to runCases, which sets up a fresh folder
 * for each case, lists its names, lets a forked child do the write, and then compares the exit
 * status, the captured standard error and a second listing. A temporary file left behind shows up
 * as an extra name in that second listing. The fork keeps umask, file size limit and user changes
 * out of the test process, so only the exit status, the standard error and the files themselves
 * come back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/fixtures.h"
#include "util/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Body = std::function<bool(std::ostream&)>;

// Used as user id and group id alike, both for the child that drops root and for the file that
// changes owner.
constexpr uid_t kNobody = 65534;
// Exit statuses of the writing child besides 0 (written) and 1 (refused).
constexpr int kForeignException = 3;
// Makes runCases skip instead of fail. A setrlimit that fails in the child ends with this status
// too.
constexpr int kCannotDrop = 77;

// 16 bytes against the 13 of kNew, so an in-place write that did not cut the file would leave
// three old bytes at the end and fail the comparison.
const std::string kOld = "the user's file\n";
const std::string kNew = "the new text\n";

bool writeNew(std::ostream& out) {
  out << kNew;
  return static_cast<bool>(out);
}

// How the child that writes is set up.
struct Child {
  // Has no effect when the test runs as an ordinary user: the child then keeps that user.
  bool unprivileged = false;  // as nobody when the test runs as root
  // RLIM_INFINITY means that the child leaves its limit as inherited.
  rlim_t sizeLimit = RLIM_INFINITY;
  // With this default a newly created file is expected to have mode 0666 & ~022 = 0644.
  mode_t umask = 022;
};

struct ChildResult {
  // Stays -1 when the fork failed or a signal ended the child. No case expects that value, so both
  // show as a failure.
  int status = -1;
  std::string err;
};

// Runs writeFileAtomically in a child process, so that its umask, file size
// limit and user stay its own. Root passes every folder permission check;
// only an unprivileged child sees a folder that takes no new file.
ChildResult writeInChild(const std::string& path, const Body& body, const Child& how,
                         const std::string& folder) {
  // Must come before the fork: the child inherits the redirected standard error, and the parent
  // reads from it what the child wrote.
  CaptureStderr();
  const pid_t pid = fork();
  if (pid == 0) {
    ::umask(how.umask);
    if (how.unprivileged && geteuid() == 0) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        _exit(kCannotDrop);
      // Nobody must be able to reach the case's folder through all its parents. If not, every
      // write would fail for a reason the case is not about.
      if (access(folder.c_str(), X_OK) != 0) _exit(kCannotDrop);
    }
    if (how.sizeLimit != RLIM_INFINITY) {
      // By default, writing past the limit kills the process with this signal. Ignored, it lets
      // the write fail with EFBIG, which the cases expect in the message.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{how.sizeLimit, how.sizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotDrop);
    }
    int status = 1;
    try {
      status = writeFileAtomically(path, body) ? 0 : 1;
    } catch (...) {
      // Without this catch the exception would leave the child's branch and run on into the forked
      // copy of the test program.
      status = kForeignException;
    }
    std::cerr.flush();
    // _exit rather than exit or return, so the child does not run the exit handlers and
    // destructors of the test program it was copied from.
    _exit(status);
  }
  int status = 0;
  // Waits again when a signal interrupts the call; otherwise status could be read before the child
  // has ended.
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  ChildResult result;
  // Read only after the child has ended, so its whole output is there. It also runs after a failed
  // fork, because the capture must be closed before another can start.
  result.err = GetCapturedStderr();
  if (pid > 0 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Every name under root, relative; links are listed, never followed.
void collectNames(const fs::path& folder, const fs::path& root, std::set<std::string>& names) {
  for (const auto& e : fs::directory_iterator(folder)) {
    names.insert(e.path().lexically_relative(root).string());
    // symlink_status looks at the link itself, so a link to a folder is listed as a name and not
    // entered; links cannot lead out of root or into an endless walk.
    if (fs::is_directory(e.symlink_status())) collectNames(e.path(), root, names);
  }
}

std::set<std::string> listing(const std::string& root) {
  std::set<std::string> names;
  collectNames(root, root, names);
  return names;
}

// Lets the owner (and nobody, for the unprivileged child) into every folder.
void openFolders(const fs::path& folder) {
  // Comes before the loop because a folder must be readable and searchable for its entries to be
  // visited.
  chmod(folder.c_str(), 0755);
  for (const auto& e : fs::directory_iterator(folder))
    if (fs::is_directory(e.symlink_status())) openFolders(e.path());
}

struct stat lstatOf(const std::string& path) {
  // Zeroed, so that after a failed lstat the caller gets zeros along with the reported failure.
  // ASSERT_EQ cannot be used in a function that returns a value.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type.
// For a link this is the link's own mode, so the cases ask for the file behind it.
mode_t modeOf(const std::string& path) { return lstatOf(path).st_mode & 07777; }

std::string linkText(const std::string& path) {
  std::error_code ec;
  // With an error code the call does not throw: a path that is missing or no longer a link gives
  // an empty text, and the caller's comparison fails.
  return fs::read_symlink(path, ec).string();
}

void writeFileWithMode(const std::string& path, const std::string& text, mode_t mode) {
  writeFileText(path, text);
  // An explicit chmod, because the umask also cuts the mode of a created file: 0666 would become
  // 0644 under 022.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::string cannotWrite(const std::string& path, int error) {
  return "Cannot write \"" + path + "\": " + std::strerror(error) + "\n";
}

// The folder-relative checks of a case, run on the case's fresh folder.
using FolderStep = std::function<void(const TempDir&)>;
using FolderText = std::function<std::string(const TempDir&)>;

// The last three members have defaults, so a case that writes kNew with an ordinary child and adds
// no name can leave them out.
struct SaveCase {
  const char* name;
  FolderStep setUp;
  std::string target;  // the name the save is given, inside the folder
  int status;          // of the child: 0 written, 1 refused, kForeignException
  FolderText message;  // exact standard error; none when empty
  FolderStep check;    // content, mode and links afterwards
  Body body = writeNew;
  Child how = {};
  std::vector<std::string> created = {};  // names the save adds to the folder
};

// Each case on a fresh folder: the write's status and message, the names in
// the folder afterwards (nothing left behind but what the save made), then
// the case's own checks.
void runCases(const std::vector<SaveCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Lets an unprivileged child enter the folder, whatever mode it was created with.
    chmod(dir.path().c_str(), 0755);
    c.setUp(dir);
    // Taken after setUp and before the write, so the links and files of the case itself count as
    // expected.
    std::set<std::string> expected = listing(dir.path());
    expected.insert(c.created.begin(), c.created.end());
    const ChildResult r = writeInChild(dir.file(c.target), c.body, c.how, dir.path());
    if (r.status == kCannotDrop) {
      openFolders(dir.path());
      // Returns from runCases at once, so the remaining cases of the table are not run either; the
      // folders are opened again first.
      GTEST_SKIP() << "the writing child cannot run as an unprivileged user";
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message ? c.message(dir) : std::string()) << r.err;
    EXPECT_EQ(listing(dir.path()), expected);
    c.check(dir);
    openFolders(dir.path());
  }
}

TEST(AtomicFile, SavesKeepModeOwnerAndLinks) {
  const bool root = geteuid() == 0;
  // 251 + 4 = 255 bytes, the usual limit for one name, so a temporary name made by adding anything
  // to this one would be too long to create.
  const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
  const std::string longestNew = std::string(251, 'm') + ".txt";
  const std::vector<SaveCase> cases = {
      {"private file of another owner",
       [&](const TempDir& d) {
         writeFileWithMode(d.file("a.txt"), kOld, 0600);
         if (root) {
           // The child still writes as root here, so a replacement file would belong to root
           // unless the owner is carried over.
           ASSERT_EQ(chown(d.file("a.txt").c_str(), kNobody, kNobody), 0);
         }
       },
       "a.txt", 0, nullptr,
       [&](const TempDir& d) {
         EXPECT_EQ(readFileText(d.file("a.txt")), kNew);
         const struct stat st = lstatOf(d.file("a.txt"));
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         EXPECT_EQ(st.st_uid, root ? kNobody : geteuid());
         if (root) {
           EXPECT_EQ(st.st_gid, kNobody);
         }
       }},
      {"symbolic link",
       [](const TempDir& d) {
         writeFileWithMode(d.file("real.txt"), kOld, 0640);
         ASSERT_EQ(symlink("real.txt", d.file("link.txt").c_str()), 0);
       },
       "link.txt", 0, nullptr,
       [](const TempDir& d) {
         EXPECT_EQ(linkText(d.file("link.txt")), "real.txt");
         EXPECT_EQ(readFileText(d.file("real.txt")), kNew);
         EXPECT_EQ(modeOf(d.file("real.txt")), 0640u);
       }},
      {"chain of relative links through other folders",
       [](const TempDir& d) {
         fs::create_directory(d.file("sub"));
         fs::create_directory(d.file("other"));
         writeFileWithMode(d.file("other/real.txt"), kOld, 0646);
         // A relative link counts from the folder that holds it: sub/first leads to second in the
         // top folder, and that to other/real.txt. Resolving against the working directory would
         // miss both.
         ASSERT_EQ(symlink("../second", d.file("sub/first").c_str()), 0);
         ASSERT_EQ(symlink("other/real.txt", d.file("second").c_str()), 0);
       },
       "sub/first", 0, nullptr,
       [](const TempDir& d) {
         EXPECT_EQ(linkText(d.file("sub/first")), "../second");
         EXPECT_EQ(linkText(d.file("second")), "other/real.txt");
         EXPECT_EQ(readFileText(d.file("other/real.txt")), kNew);
         EXPECT_EQ(modeOf(d.file("other/real.txt")), 0646u);
       }},
      {"dangling absolute link creates the file it names",
       [](const TempDir& d) {
         fs::create_directory(d.file("sub"));
         ASSERT_EQ(symlink(d.file("sub/made.txt").c_str(), d.file("link.txt").c_str()), 0);
       },
       "link.txt", 0, nullptr,
       [](const TempDir& d) {
         EXPECT_EQ(linkText(d.file("link.txt")), d.file("sub/made.txt"));
         EXPECT_EQ(readFileText(d.file("sub/made.txt")), kNew);
         EXPECT_EQ(modeOf(d.file("sub/made.txt")), 0644u);
       },
       writeNew, {}, {"sub/made.txt"}},
      {"hard link",
       [](const TempDir& d) {
         writeFileWithMode(d.file("a.txt"), kOld, 0640);
         ASSERT_EQ(link(d.file("a.txt").c_str(), d.file("b.txt").c_str()), 0);
       },
       "a.txt", 0, nullptr,
       [](const TempDir& d) {
         const struct stat a = lstatOf(d.file("a.txt")), b = lstatOf(d.file("b.txt"));
         // Renaming a new file over a.txt would give it another inode and leave b.txt with the old
         // text. One shared inode and the new text under b.txt show that the file was rewritten in
         // place.
         EXPECT_EQ(a.st_ino, b.st_ino);
         EXPECT_EQ(a.st_nlink, 2u);
         EXPECT_EQ(a.st_mode & 07777, 0640u);
         EXPECT_EQ(readFileText(d.file("b.txt")), kNew);
       }},
      {"link to a device",
       [](const TempDir& d) { ASSERT_EQ(symlink("/dev/null", d.file("link.txt").c_str()), 0); },
       "link.txt", 0, nullptr,
       [](const TempDir& d) {
         EXPECT_EQ(linkText(d.file("link.txt")), "/dev/null");
         // Matters when the test runs as root, who could replace the device by a regular file.
         EXPECT_TRUE(S_ISCHR(lstatOf("/dev/null").st_mode));
       }},
      {"longest legal name, existing",
       [&](const TempDir& d) { writeFileWithMode(d.file(longest), kOld, 0600); }, longest, 0,
       nullptr,
       [&](const TempDir& d) {
         EXPECT_EQ(readFileText(d.file(longest)), kNew);
         EXPECT_EQ(modeOf(d.file(longest)), 0600u);
       }},
      {"longest legal name, new", [](const TempDir&) {}, longestNew, 0, nullptr,
       [&](const TempDir& d) {
         EXPECT_EQ(readFileText(d.file(longestNew)), kNew);
         EXPECT_EQ(modeOf(d.file(longestNew)), 0644u);
       },
       writeNew, {}, {longestNew}},
  };
  runCases(cases);
}

// The stream is still good when this returns false, so only the return value tells the writer to
// give up.
bool refuseHalfway(std::ostream& out) {
  out << "half";
  return false;
}

// A folder that takes no new file (as nobody when the test runs as root, whom
// folder permissions do not bind).
TEST(AtomicFile, ReadOnlyFolderRewritesAWritableFileInPlace) {
  // Builds the setUp step of a case; a fileMode of 0 means that the folder stays empty.
  auto readOnlyFolderWith = [](mode_t fileMode) {
    return [fileMode](const TempDir& d) {
      fs::create_directory(d.file("ro"));
      if (fileMode != 0) writeFileWithMode(d.file("ro/a.txt"), kOld, fileMode);
      // Comes last, since an ordinary user could not create a.txt once the folder is 0555.
      ASSERT_EQ(chmod(d.file("ro").c_str(), 0555), 0);
    };
  };
  auto oldKept = [](const TempDir& d) { EXPECT_EQ(readFileText(d.file("ro/a.txt")), kOld); };
  Child nobody;
  nobody.unprivileged = true;
  const std::vector<SaveCase> cases = {
      {"writable file", readOnlyFolderWith(0666), "ro/a.txt", 0, nullptr,
       [](const TempDir& d) {
         EXPECT_EQ(readFileText(d.file("ro/a.txt")), kNew);
         EXPECT_EQ(modeOf(d.file("ro/a.txt")), 0666u);
       },
       writeNew, nobody},
      {"read-only file", readOnlyFolderWith(0444), "ro/a.txt", 1,
       [](const TempDir& d) { return cannotWrite(d.file("ro/a.txt"), EACCES); }, oldKept,
       writeNew, nobody},
      {"new file", readOnlyFolderWith(0), "ro/a.txt", 1,
       [](const TempDir& d) { return cannotWrite(d.file("ro/a.txt"), EACCES); },
       [](const TempDir&) {}, writeNew, nobody},
      {"refusing body leaves the file untouched", readOnlyFolderWith(0666), "ro/a.txt", 1,
       [](const TempDir& d) { return "Writing \"" + d.file("ro/a.txt") + "\" failed\n"; },
       oldKept, refuseHalfway, nobody},
  };
  runCases(cases);
}

TEST(AtomicFile, NewFileGetsTheModeOfAnOrdinaryCreate) {
  for (const mode_t mask : {022, 027, 002, 077, 0}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    Child how;
    how.umask = mask;
    const ChildResult r = writeInChild(dir.file("new.txt"), writeNew, how, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // For example 0666 & ~027 = 0640 and 0666 & ~077 = 0600. A temporary file created with a
    // private mode and only renamed would fail for the wider masks. The trace prints the mask in
    // decimal, 022 as 18.
    EXPECT_EQ(modeOf(dir.file("new.txt")), 0666u & ~mask);
  }
}

TEST(AtomicFile, FailuresNameTheFileAndLeaveNoTemporary) {
  auto oldFile = [](const TempDir& d) { writeFileWithMode(d.file("a.txt"), kOld, 0640); };
  auto hardLinked = [](const TempDir& d) {
    writeFileWithMode(d.file("a.txt"), kOld, 0640);
    ASSERT_EQ(link(d.file("a.txt").c_str(), d.file("b.txt").c_str()), 0);
  };
  auto oldKept = [](const TempDir& d) {
    EXPECT_EQ(readFileText(d.file("a.txt")), kOld);
    EXPECT_EQ(modeOf(d.file("a.txt")), 0640u);
  };
  // For the in-place case this also demands that the body's refusal is known before the first byte
  // of the shared file changes.
  auto bothOldKept = [=](const TempDir& d) {
    oldKept(d);
    EXPECT_EQ(readFileText(d.file("b.txt")), kOld);
  };
  auto failed = [](const std::string& tail) {
    // Copies tail, which is a reference to an argument that may be gone when the message is built.
    return [=](const TempDir& d) {
      return "Writing \"" + d.file("a.txt") + "\" failed" + tail + "\n";
    };
  };
  auto nothing = [](const TempDir&) {};
  // 1048576 bytes against a limit of 4096, so the write must fail whatever the buffer sizes.
  const std::string large(1 << 20, 'x');  // far beyond the size limit below
  const Body writeLarge = [&](std::ostream& out) {
    out << large;
    return static_cast<bool>(out);
  };
  const Body throwHalfway = [](std::ostream& out) -> bool {
    out << "half";
    throw std::runtime_error("no memory left");
  };
  const Body throwForeign = [](std::ostream& out) -> bool {
    out << "half";
    // Not derived from std::exception, so there is no text to report: the case expects it to pass
    // through to the child's catch, with nothing printed and no temporary file left.
    throw 42;
  };
  Child limited;
  limited.sizeLimit = 4096;
  const std::string tooLarge = std::string(": ") + std::strerror(EFBIG);
  // The pipe case expects ENXIO, which a write-only open gives when it does not block and nobody
  // reads. A blocking open would wait for a reader, and the parent would hang in waitpid.
  const std::vector<SaveCase> cases = {
      {"missing folder", nothing, "missing/a.txt", 1,
       [](const TempDir& d) { return cannotWrite(d.file("missing/a.txt"), ENOENT); }, nothing},
      {"name of a folder", [](const TempDir& d) { fs::create_directory(d.file("a.txt")); },
       "a.txt", 1, [](const TempDir& d) { return cannotWrite(d.file("a.txt"), EISDIR); },
       [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d.file("a.txt"))); }},
      {"links in a loop",
       [](const TempDir& d) {
         ASSERT_EQ(symlink("b.lnk", d.file("a.lnk").c_str()), 0);
         ASSERT_EQ(symlink("a.lnk", d.file("b.lnk").c_str()), 0);
       },
       "a.lnk", 1, [](const TempDir& d) { return cannotWrite(d.file("a.lnk"), ELOOP); },
       [](const TempDir& d) { EXPECT_EQ(linkText(d.file("a.lnk")), "b.lnk"); }},
      {"pipe without a reader",
       [](const TempDir& d) { ASSERT_EQ(mkfifo(d.file("a.txt").c_str(), 0644), 0); }, "a.txt",
       1, [](const TempDir& d) { return cannotWrite(d.file("a.txt"), ENXIO); },
       [](const TempDir& d) { EXPECT_TRUE(S_ISFIFO(lstatOf(d.file("a.txt")).st_mode)); }},
      {"body refuses", oldFile, "a.txt", 1, failed(""), oldKept, refuseHalfway},
      {"body throws", oldFile, "a.txt", 1, failed(": no memory left"), oldKept, throwHalfway},
      {"body throws a foreign exception", oldFile, "a.txt", kForeignException, nullptr, oldKept,
       throwForeign},
      {"write fails at the size limit", oldFile, "a.txt", 1, failed(tooLarge), oldKept,
       writeLarge, limited},
      {"in place, body refuses", hardLinked, "a.txt", 1, failed(""), bothOldKept,
       refuseHalfway},
      {"in place, write fails part-way", hardLinked, "a.txt", 1,
       [](const TempDir& d) {
         return "Writing \"" + d.file("a.txt") + "\" failed part-way: " + std::strerror(EFBIG) +
                "; the file may be damaged\n";
       },
       [](const TempDir& d) {
         // The text is not compared, because a rewrite in place that stops part-way may leave any
         // mixture; the two names must still be one file.
         EXPECT_EQ(lstatOf(d.file("a.txt")).st_ino, lstatOf(d.file("b.txt")).st_ino);
       },
       writeLarge, limited},
  };
  runCases(cases);

  // Called directly, without a child, as no umask, limit or user plays a part here.
  CaptureStderr();
  EXPECT_FALSE(writeFileAtomically("", writeNew));
  EXPECT_EQ(GetCapturedStderr(), "Cannot write a file with an empty name\n");
}

}  // namespace
