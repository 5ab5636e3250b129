/*
 * Checks how CageBuilder writes its parameters and cut slides to a text file and reads them back:
 * the exact text, the console messages and the state left after a failure. The save tests compare
 * the file byte for byte and expect a failed save to leave what was on disk alone. The load tests
 * feed hand-written text: parameters take effect one by one as they are read, while the slide list
 * is replaced only once the slides have been read in full. The tests work in a TempDir and capture
 * stdout, so the messages can be compared and do not clutter the test log.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"
#include "fixtures/slide_fixtures.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The radii 2 and 0.5 differ, so swapped axes show up, and the numbers are exact in binary, so
// they survive the trip through text without rounding.
CutSlide workedSlide() {
  return makeCutSlide({1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2.0, 0.5);
}

// The parameters a new CageBuilder starts with, in fixed notation with 20 decimals. That many
// digits show the stored double rather than the typed decimal: 0.1 appears as
// 0.10000000000000000555. The blank line at the end belongs to the format; the slide count comes
// right after it.
const char* const kDefaultHeader =
    "LAMBDA 4.00000000000000000000\n"
    "COVER_EXP 0.00000000000000000000\n"
    "COVER_EPS 0.00100000000000000002\n"
    "COVER_REP 20\n"
    "COVER_REG 0.10000000000000000555\n"
    "\n";

// workedSlide() as the first slide of a file: index, centre, normal, axis U times radius U, axis V
// times radius V. The radii have no line of their own: (2,0,0) stands for the axis (1,0,0) with
// radius 2, so loading has to split each vector into length and direction.
const char* const kWorkedBlock =
    "0\n"
    "1.00000000000000000000 2.00000000000000000000 3.00000000000000000000\n"
    "0.00000000000000000000 0.00000000000000000000 1.00000000000000000000\n"
    "2.00000000000000000000 0.00000000000000000000 0.00000000000000000000\n"
    "0.00000000000000000000 0.50000000000000000000 0.00000000000000000000\n";

// A tolerance of 0 asks for exact equality. A NaN in either slide fails the check, because
// comparisons with NaN are false.
void expectSameSlide(const CutSlide& a, const CutSlide& b, double tol) {
  EXPECT_LE((a.center - b.center).norm(), tol);
  EXPECT_LE((a.normal - b.normal).norm(), tol);
  EXPECT_LE((a.axisU - b.axisU).norm(), tol);
  EXPECT_LE((a.axisV - b.axisV).norm(), tol);
  EXPECT_NEAR(a.radiusU, b.radiusU, tol);
  EXPECT_NEAR(a.radiusV, b.radiusV, tol);
}

void expectSameSlides(const std::vector<CutSlide>& a, const std::vector<CutSlide>& b,
                      double tol) {
  // ASSERT leaves this helper only, not the calling test; it keeps the loop from indexing past the
  // end of b.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("slide " + std::to_string(i));
    expectSameSlide(a[i], b[i], tol);
  }
}

// Restores the global locale when the test ends, whatever it asserted.
class GlobalLocaleGuard {
 public:
  // std::locale::global installs the new locale and returns the one it replaces, so a single call
  // both switches and remembers.
  explicit GlobalLocaleGuard(const std::locale& loc) : previous(std::locale::global(loc)) {}
  ~GlobalLocaleGuard() { std::locale::global(previous); }

 private:
  std::locale previous;
};

// A user locale with a decimal comma and digit grouping.
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 means groups of three digits: under this locale a plain stream
  // prints 123456 as 123.456 and 1234.5 as 1.234,5.
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(ProjectFileSave, WritesTheExactText) {
  struct Case {
    const char* name;
    std::vector<CutSlide> slides;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"defaults, no slides", {}, std::string(kDefaultHeader) + "0\n"},
      {"worked slide", {workedSlide()}, std::string(kDefaultHeader) + "1\n" + kWorkedBlock},
      {"negative components",
       {workedSlide(),
        makeCutSlide({-1.5, 0, -0.25}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, 3.0, 0.25)},
       std::string(kDefaultHeader) + "2\n" + kWorkedBlock +
           "1\n"
           "-1.50000000000000000000 0.00000000000000000000 -0.25000000000000000000\n"
           "0.00000000000000000000 -1.00000000000000000000 0.00000000000000000000\n"
           "-3.00000000000000000000 0.00000000000000000000 0.00000000000000000000\n"
           "0.00000000000000000000 0.00000000000000000000 -0.25000000000000000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("project.txt");
    CageBuilder builder;
    builder.cutSlides = c.slides;
    // Google Test allows one stdout capture at a time, so each capture has to be collected before
    // the next one starts, here within the same pass of the loop.
    CaptureStdout();
    const bool ok = builder.saveProject(path);
    EXPECT_EQ(GetCapturedStdout(), "Saving \"" + path + "\"... Done!\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(readFileText(path), c.expected);
    // Only the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// Loading prints a recompute message as well as its own, so both calls run under one capture that
// must end up empty.
TEST(ProjectFileSave, SilentWhenNotVerbose) {
  TempDir dir;
  CageBuilder builder;
  builder.verbose = 0;
  CaptureStdout();
  EXPECT_TRUE(builder.saveProject(dir.file("p.txt")));
  EXPECT_TRUE(builder.loadProject(dir.file("p.txt")));
  EXPECT_EQ(GetCapturedStdout(), "");
}

// In each case the target cannot be written as a file. The message on stdout stops before "Done!",
// and the reason goes to stderr. The file inside the folder shows that a save aimed at a folder's
// name neither replaces the folder nor empties it.
TEST(ProjectFileSave, FailureReportsAndKeepsTheExistingFile) {
  TempDir dir;
  const std::string previous = "LAMBDA 1\nthe user's earlier project\n";
  struct Case {
    const char* name;
    std::string path;
  };
  std::filesystem::create_directory(dir.file("folder"));
  writeFileText(dir.file("folder/inside.txt"), previous);
  const std::vector<Case> cases = {
      {"missing folder", dir.file("missing/project.txt")},
      {"empty name", ""},
      {"name of a folder", dir.file("folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder builder;
    builder.cutSlides = {workedSlide()};
    CaptureStdout();
    CaptureStderr();
    const bool ok = builder.saveProject(c.path);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "Saving \"" + c.path + "\"... ");
    EXPECT_FALSE(ok);
    // With an empty path there is no name to look for, so any error text will do.
    if (c.path.empty()) {
      EXPECT_FALSE(err.empty());
    } else {
      EXPECT_NE(err.find("\"" + c.path + "\""), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  EXPECT_EQ(readFileText(dir.file("folder/inside.txt")), previous);
}

TEST(ProjectFileSave, WriteFailingMidwayKeepsTheExistingFile) {
  TempDir dir;
  const std::string path = dir.file("project.txt");
  const std::string previous = std::string(kDefaultHeader) + "1\n" + kWorkedBlock;
  writeFileText(path, previous);
  CageBuilder builder;
  builder.cutSlides.assign(200, workedSlide());  // far beyond the size limit below

  // A file size limit makes the writes fail after the first bytes, as a full
  // disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 512;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write call returns an error instead, and that is the path under test.
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  CaptureStdout();
  CaptureStderr();
  const bool ok = builder.saveProject(path);
  // The limit covers the whole process, including the files behind the captures and any test
  // report, so it is lifted before anything else is written.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(GetCapturedStdout(), "Saving \"" + path + "\"... ");
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_EQ(readFileText(path), previous);
  // A single entry means that no partly written helper file stays behind after the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ProjectFileLoad, ReadsTheWorkedSlideAndRecomputes) {
  TempDir dir;
  const std::string path = dir.file("project.txt");
  writeFileText(path,
                "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 0.005\nCOVER_REP 7\nCOVER_REG 0.3\n\n1\n" +
                    std::string(kWorkedBlock));
  CageBuilder builder;
  builder.flipEdge = false;
  // Three unrelated slides are in place first, so the final comparison shows that loading replaces
  // the list instead of adding to it.
  builder.cutSlides.assign(3, makeCutSlide({9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1));
  CaptureStdout();
  EXPECT_TRUE(builder.loadProject(path));
  const std::string out = GetCapturedStdout();
  // rfind with position 0 can match only at the very start, which makes this a prefix test; what
  // follows the recompute message is left open.
  EXPECT_EQ(out.rfind("Loading \"" + path + "\"... Done!\nRecomputing (1): ", 0), 0u) << out;
  EXPECT_EQ(builder.alignLambda, 2.5);
  EXPECT_EQ(builder.coverExp, 0.25);
  EXPECT_EQ(builder.coverEps, 0.005);
  EXPECT_EQ(builder.coverRep, 7);
  EXPECT_EQ(builder.coverReg, 0.3);
  EXPECT_FALSE(builder.flipEdge);  // not part of the file
  EXPECT_TRUE(builder.rmSelfInt);
  expectSameSlides(builder.cutSlides, {workedSlide()}, 0.0);
}

TEST(ProjectFileLoad, RoundTripOfRandomSlides) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-50.0, 50.0), radius(0.01, 20.0);
  auto unit = [&]() {
    Eigen::Vector3d v;
    // Short vectors are drawn again, so that normalising never divides by a length near zero.
    do {
      v << coord(rng), coord(rng), coord(rng);
    } while (v.norm() < 1.0);
    return Eigen::Vector3d(v.normalized());
  };
  CageBuilder saved;
  saved.alignLambda = 3.141592653589793;
  saved.coverExp = -0.0123456789;
  saved.coverEps = 1.0 / 3.0;
  saved.coverRep = 123456;
  saved.coverReg = 1e-7;
  for (int i = 0; i < 12; ++i) {
    const Eigen::Vector3d n = unit();
    // The cross product with a second random direction is perpendicular to n, and n.cross(u) below
    // completes an orthonormal frame, as the axes of a slide require.
    const Eigen::Vector3d u = n.cross(unit()).normalized();
    saved.cutSlides.push_back(makeCutSlide({coord(rng), coord(rng), coord(rng)}, n, u,
                                           n.cross(u), radius(rng), radius(rng)));
  }
  TempDir dir;
  const std::string path = dir.file("project.txt");
  CaptureStdout();
  ASSERT_TRUE(saved.saveProject(path));
  CageBuilder loaded;
  const bool ok = loaded.loadProject(path);
  GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(loaded.alignLambda, saved.alignLambda);
  EXPECT_DOUBLE_EQ(loaded.coverExp, saved.coverExp);
  EXPECT_DOUBLE_EQ(loaded.coverEps, saved.coverEps);
  EXPECT_EQ(loaded.coverRep, saved.coverRep);
  // Twenty decimals bound the absolute error, not the relative one. The text can be off by 5e-21,
  // while neighbouring doubles near 1e-7 lie about 1e-23 apart, so EXPECT_DOUBLE_EQ with its four
  // steps would be too strict here.
  EXPECT_NEAR(loaded.coverReg, saved.coverReg, 1e-19);
  // The axes are stored multiplied by their radii and normalised again on loading, which costs a
  // few roundings; hence a small tolerance instead of 0.
  expectSameSlides(loaded.cutSlides, saved.cutSlides, 1e-12);
}

// The reader goes by the order of the tokens alone. Each parameter is a word, whatever it says,
// followed by a number; then come the slide count and, per slide, an index and twelve numbers.
// Reading stops after the announced number of slides, so later text has no effect.
TEST(ProjectFileLoad, ReaderIgnoresKeywordsAndLineStructure) {
  const std::string block =
      "0\n1 2 3\n0 0 1\n2 0 0\n0 0.5 0\n"
      "1\n-4 5 -6\n0 1 0\n0 0 -3\n1 0 0\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"upper-case keywords",
       "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 0.005\nCOVER_REP 7\nCOVER_REG 0.3\n\n2\n" + block},
      {"lower-case keywords",
       "lambda 2.5\ncover_exp 0.25\ncover_eps 0.005\ncover_rep 7\ncover_reg 0.3\n\n2\n" + block},
      {"replaced keywords", "a 2.5\nb 0.25\nc 0.005\nd 7\ne 0.3\n2\n" + block},
      {"exponent forms",
       "LAMBDA 25e-1\nCOVER_EXP 2.5E-1\nCOVER_EPS 5e-3\nCOVER_REP 7\nCOVER_REG 3.0e-1\n\n2\n"
       "0\n1e0 2.0E+0 0.3e1\n0 0 1\n2e0 0 0\n0 5e-1 0\n"
       "1\n-4 5 -6\n0 1 0\n0 0 -3\n1 0 0\n"},
      {"CR LF line ends",
       "LAMBDA 2.5\r\nCOVER_EXP 0.25\r\nCOVER_EPS 0.005\r\nCOVER_REP 7\r\nCOVER_REG 0.3\r\n\r\n"
       "2\r\n0\r\n1 2 3\r\n0 0 1\r\n2 0 0\r\n0 0.5 0\r\n"
       "1\r\n-4 5 -6\r\n0 1 0\r\n0 0 -3\r\n1 0 0\r\n"},
      {"any white space",
       "  LAMBDA\t2.5 COVER_EXP\n\n0.25\tCOVER_EPS   0.005 COVER_REP\v7 COVER_REG\f0.3 2 0 1 2 3 "
       "0 0 1\t2 0 0 0 0.5 0 1 -4 5 -6 0 1 0 0 0 -3 1 0 0"},
      {"content after the last slide", "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 0.005\n"
                                       "COVER_REP 7\nCOVER_REG 0.3\n\n2\n" +
                                           block + "3\nnot read at all\n"},
  };
  // The second slide's U vector (0,0,-3) splits into radius 3 and axis (0,0,-1): the sign stays
  // with the axis and the radius is positive.
  const std::vector<CutSlide> expected = {
      workedSlide(), makeCutSlide({-4, 5, -6}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 3.0, 1.0)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFileText(dir.file("p.txt"), c.text);
    CageBuilder builder;
    CaptureStdout();
    const bool ok = builder.loadProject(dir.file("p.txt"));
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(builder.alignLambda, 2.5);
    EXPECT_EQ(builder.coverExp, 0.25);
    EXPECT_EQ(builder.coverEps, 0.005);
    EXPECT_EQ(builder.coverRep, 7);
    EXPECT_EQ(builder.coverReg, 0.3);
    expectSameSlides(builder.cutSlides, expected, 1e-15);
  }
}

// A failed load keeps the parameters read before the bad value but none of the slides, not even
// good ones that came before a bad one. For "infinite parameter" two values are read: alignLambda
// becomes 2.5 and coverExp 0.25, while coverEps stays at 0.001 and the rest at their defaults.
TEST(ProjectFileLoad, UnreadableValueFailsWithoutRecompute) {
  const std::string params =
      "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 0.005\nCOVER_REP 7\nCOVER_REG 0.3\n\n";
  const std::string slide = "0\n1 2 3\n0 0 1\n2 0 0\n0 0.5 0\n";
  struct Case {
    const char* name;
    std::string text;
    int parametersRead;  // how many of the five parameters the file sets before failing
  };
  // The axis cases aim at the split into length and direction. A zero vector has no direction;
  // 1e-320 squared underflows to 0, and 1e200 squared overflows to infinity, so a plain norm is
  // useless for both although the numbers themselves are finite. 2147483647 still fits a 32-bit
  // int and 99999999999 does not, yet both counts must end in the same failure.
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"keyword without value", "LAMBDA\n", 0},
      {"word in place of a number", "LAMBDA 2.5\nCOVER_EXP abc\n", 1},
      {"fraction in place of the count of iterations", "LAMBDA 2.5\nCOVER_EXP 0.25\n"
                                                       "COVER_EPS 0.005\nCOVER_REP x7\n", 3},
      {"nan parameter", "LAMBDA 2.5\nCOVER_EXP nan\n", 1},
      {"infinite parameter", "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS inf\n", 2},
      {"overflowing parameter", "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 1e999\n", 2},
      {"overflowing iteration count",
       "LAMBDA 2.5\nCOVER_EXP 0.25\nCOVER_EPS 0.005\nCOVER_REP 99999999999\n", 3},
      {"ends after the parameters", params, 5},
      {"count larger than the slides present", params + "2\n" + slide, 5},
      {"slide cut short", params + "1\n0\n1 2 3\n0 0 1\n2 0 0\n0 0.5\n", 5},
      {"negative count", params + "-1\n" + slide, 5},
      {"huge count", params + "2147483647\n" + slide, 5},
      {"count beyond an int", params + "99999999999\n" + slide, 5},
      {"zero axis U", params + "1\n0\n1 2 3\n0 0 1\n0 0 0\n0 0.5 0\n", 5},
      {"zero axis V", params + "1\n0\n1 2 3\n0 0 1\n2 0 0\n0 -0 0\n", 5},
      {"axis too short to normalise", params + "1\n0\n1 2 3\n0 0 1\n2 0 0\n0 1e-320 0\n", 5},
      {"axis too long to measure", params + "1\n0\n1 2 3\n0 0 1\n1e200 1e200 0\n0 0.5 0\n", 5},
      {"nan centre", params + "1\n0\n1 nan 3\n0 0 1\n2 0 0\n0 0.5 0\n", 5},
      {"infinite normal", params + "1\n0\n1 2 3\n0 0 -inf\n2 0 0\n0 0.5 0\n", 5},
      {"second slide bad", params + "2\n" + slide + "1\n1 2 3\n0 0 1\nNaN 0 0\n0 0.5 0\n", 5},
  };
  const std::vector<CutSlide> before = {
      makeCutSlide({9, 8, 7}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4, 5), workedSlide(),
      makeCutSlide({-1, -2, -3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 6, 7)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("p.txt");
    writeFileText(path, c.text);
    CageBuilder builder;
    builder.cutSlides = before;
    builder.coverExp = 0.75;  // a failed extraction would store 0 here
    CaptureStdout();
    const bool ok = builder.loadProject(path);
    // The whole output is compared, so a recompute message after the failure would show up here.
    EXPECT_EQ(GetCapturedStdout(), "Loading \"" + path + "\"... Failed!\n");
    EXPECT_FALSE(ok);
    const int n = c.parametersRead;
    EXPECT_EQ(builder.alignLambda, n > 0 ? 2.5 : 4.0);
    EXPECT_EQ(builder.coverExp, n > 1 ? 0.25 : 0.75);
    EXPECT_EQ(builder.coverEps, n > 2 ? 0.005 : 0.001);
    // An overflowing extraction stores the largest int and a failed one stores 0; neither may
    // reach the builder, which has to keep its 20.
    EXPECT_EQ(builder.coverRep, n > 3 ? 7 : 20);
    EXPECT_EQ(builder.coverReg, n > 4 ? 0.3 : 0.1);
    expectSameSlides(builder.cutSlides, before, 0.0);
  }
}

// The values differ from the defaults, so a load that reset the builder before opening the file
// would be noticed.
TEST(ProjectFileLoad, MissingFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("absent.txt");
  CageBuilder builder;
  builder.cutSlides = {workedSlide()};
  builder.alignLambda = 9.0;
  CaptureStdout();
  EXPECT_FALSE(builder.loadProject(path));
  EXPECT_EQ(GetCapturedStdout(), "Loading \"" + path + "\"... Failed!\n");
  EXPECT_EQ(builder.alignLambda, 9.0);
  expectSameSlides(builder.cutSlides, {workedSlide()}, 0.0);
}

TEST(ProjectFileLocale, DecimalPointWhateverTheUserLocale) {
  std::vector<std::pair<std::string, std::locale>> locales;
  locales.emplace_back("decimal comma",
                       std::locale(std::locale::classic(), new CommaNumpunct));
  try {
    locales.emplace_back("de_DE.UTF-8", std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    // Not installed here; the hand-made locale above covers the case.
  }
  for (const auto& [name, loc] : locales) {
    SCOPED_TRACE(name);
    // Streams take the global locale when they are constructed, so the guard has to come before
    // the save and load calls. It is declared before the early exits of ASSERT and undoes the
    // change at the end of each pass.
    GlobalLocaleGuard guard(loc);
    TempDir dir;
    const std::string path = dir.file("p.txt");
    CageBuilder builder;
    builder.alignLambda = 1234.5;
    builder.coverRep = 123456;
    builder.cutSlides = {workedSlide()};
    CaptureStdout();
    ASSERT_TRUE(builder.saveProject(path));
    const std::string text = readFileText(path);
    // 1234.5 and 123456 are large enough to be grouped, so this line and the next catch a
    // thousands separator as well as a decimal comma.
    EXPECT_EQ(text.rfind("LAMBDA 1234.50000000000000000000\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nCOVER_REP 123456\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    // Loading happens under the same foreign locale, where the point may count as a digit
    // separator, so the reader has to be independent of it too.
    CageBuilder loaded;
    const bool ok = loaded.loadProject(path);
    GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(loaded.alignLambda, 1234.5);
    EXPECT_EQ(loaded.coverRep, 123456);
    expectSameSlides(loaded.cutSlides, {workedSlide()}, 0.0);
  }
}
