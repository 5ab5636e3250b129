/*
 * Checks the command line, the configuration file and the batch exports on two levels. Some tests
 * start the built program in a temporary folder and compare its standard output, standard error,
 * exit status and the files it leaves. Others call the parser or the configuration reader in this
 * process and look at the global variables they fill. Those globals outlive a test, so the
 * in-process tests call resetGlobals before they start and again when they finish. Batch tests
 * share a fixture that writes one model and two project files into a fresh folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <iomanip>
#include <locale>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "fixtures/boxes.h"
#include "fixtures/fixtures.h"
#include "fixtures/run_program.h"

namespace {

// Runs the built program inside `workDir`, without a display.
RunResult runProgram(const std::vector<std::string>& args, const std::string& workDir) {
  // The leading :: is needed: inside this namespace the two-argument function hides the global
  // one, so an unqualified call with three arguments would not compile.
  return ::runProgram(QUILL_PROGRAM, args, workDir);
}

// Compared with the whole of standard output, so each space, dash and line end counts. A change to
// the program's help text must be repeated here exactly.
const std::string kUsage =
    std::string(79, '-') + "\n" +
    "          Interactive Quillform          \n" + std::string(79, '-') + "\n" +
    "Tessavo.exe [Options]\n"
    "[Options]\n"
    "    -I x       Input file name (off, obj, ply). Default is blank (to be selected).\n"
    "    -O x       Output file name (txt). Default is blank (to be selected).\n"
    "    -CAGE x    Export cage to file x (off, obj, ply). No interface.\n"
    "    -CUT x     Export cut slides to file x (off, obj, ply). No interface.\n"
    "    -ORIENT x  Export orientations to file x (off, obj, ply). No interface.\n"
    "    -CONF x    Configuration file name. Default is blank.\n"
    "    -DBG x     Debug info x=(0-no print, 1-brief, 2-log). Default is 1.\n";

// Turns a mesh into OFF text: the header, the vertex and face counts with a zero edge count, then
// one line per vertex and one per triangle.
std::string offText(const TriMesh& mesh) {
  std::ostringstream out;
  // The classic locale keeps a point as decimal mark and puts no separators into large counts,
  // whatever the global locale is.
  out.imbue(std::locale::classic());
  // Seventeen significant digits are enough for a double to survive the trip through text
  // unchanged.
  out << std::setprecision(17) << "OFF\n" << mesh.V.rows() << ' ' << mesh.F.rows() << " 0\n";
  for (Eigen::Index v = 0; v < mesh.V.rows(); ++v)
    out << mesh.V(v, 0) << ' ' << mesh.V(v, 1) << ' ' << mesh.V(v, 2) << '\n';
  for (Eigen::Index f = 0; f < mesh.F.rows(); ++f)
    out << "3 " << mesh.F(f, 0) << ' ' << mesh.F(f, 1) << ' ' << mesh.F(f, 2) << '\n';
  return out.str();
}

// The last number is the slide count, here 0. With a count above zero, each slide follows as a
// line with one number and four lines of three numbers, of which the first is the centre and the
// second the normal.
const std::string kNoSlidesProject =
    "LAMBDA 4\nCOVER_EXP 0\nCOVER_EPS 0.001\nCOVER_REP 20\nCOVER_REG 0.1\n\n0\n";

// Two slides across the capsule's cylinder.
const std::string kTwoSlidesProject =
    "LAMBDA 4\nCOVER_EXP 0\nCOVER_EPS 0.001\nCOVER_REP 20\nCOVER_REG 0.1\n\n2\n"
    "0\n0 0 0\n0 0 1\n1 0 0\n0 1 0\n"
    "1\n0 0 1\n0 0 1\n0.5 0 0\n0 0.5 0\n";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Used to count records in exported OBJ text. Callers pass the prefix with its trailing space, so
// that "v " does not also count lines such as "vn".
int countLinesStartingWith(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream in(text);
  std::string line;
  // Calling rfind with position 0 can match only at the very start of the line, which makes it a
  // prefix test that does not scan the rest.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) ++count;
  return count;
}

// A folder with a model and two projects, for batch runs.
class BatchRun : public testing::Test {
 protected:
  // Runs before each test of the fixture. The model is the same capsule throughout, so tests
  // differ only in arguments and in the extra files they write.
  void SetUp() override {
    writeFileText(dir.file("model.off"), offText(makeCapsule(1.0, 2.0, 16, 8, 4)));
    writeFileText(dir.file("empty.txt"), kNoSlidesProject);
    writeFileText(dir.file("two.txt"), kTwoSlidesProject);
  }
  // The folder is the working directory, so tests pass bare file names and can expect the same
  // bare names in the program's messages.
  RunResult run(const std::vector<std::string>& args) { return runProgram(args, dir.path()); }
  // GoogleTest builds a new fixture object for each test, so files never carry over from one test
  // to another. Cases looped over inside one test do share the folder.
  TempDir dir;
};

// Puts the file names, tuning values and debug flags back to a known start. The numbers come from
// a new CageBuilder instead of being repeated here, so a changed default needs no edit. A test
// that sets some further global has to have it added here.
void resetGlobals() {
  for (std::string* s : {&inputFileName, &projectFileName, &cageFileName, &cutSlidesFileName,
                         &orientationsFileName, &configFileName})
    s->clear();
  const CageBuilder defaults;
  cageBuilder.alignLambda = defaults.alignLambda;
  cageBuilder.coverExp = defaults.coverExp;
  cageBuilder.coverEps = defaults.coverEps;
  cageBuilder.coverRep = defaults.coverRep;
  cageBuilder.coverReg = defaults.coverReg;
  // The debug flags are set by hand to the "on" state. A case that expects 1 after a failed parse
  // relies on this start value.
  cageBuilder.verbose = 1;
  cageBuilder.model.verbose = 1;
  cageBuilder.cage.verbose = true;
}

}  // namespace

// Arguments are taken in pairs of name and value, and one bad pair rejects the whole line. With
// "-I model.off extra.txt -O p.txt", extra.txt lands where an option name belongs, so usage is
// printed although -I was fine.
TEST(CommandLine, MalformedLinePrintsUsageAndExitsZero) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"unknown option", {"-x", "a"}},
      {"option name with extra letters", {"-CUTS", "out.obj"}},
      {"option name cut short", {"-C", "out.obj"}},
      {"stray file name", {"model.off"}},
      {"stray argument in an option's place", {"-I", "model.off", "extra.txt", "-O", "p.txt"}},
      {"bad option after good ones", {"-cage", "c.obj", "-i", "m.off", "--O", "p.txt"}},
      {"last option without value", {"-I"}},
      {"trailing option without value", {"-I", "m.off", "-O", "p.txt", "-CAGE"}},
      {"trailing debug switch without value", {"-DBG"}},
      {"help", {"-h"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runProgram(c.args, dir.path());
    // Equality with the full text also shows that no loading message came before or after the
    // usage.
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.status, 0);
  }
  // Nothing loaded, nothing written.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Tells from the output which path a well-formed line selects. -CAGE or -CUT needs both a model
// and a project name, and the model is asked for first: "-CAGE c.obj" lacks both but reports only
// the model. -ORIENT alone does not ask for them in this way.
TEST(CommandLine, RunSelection) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // In the last case -I takes "-O" as its value, so -CAGE is read as the next option and the
  // project name is still empty. That gives "No output file name!" and not the usage text.
  const std::vector<Case> cases = {
      // The interactive run: without a display it loads what it is given and ends.
      {"no arguments", {}, ""},
      {"orientation export alone", {"-ORIENT", "o.obj", "-I", "m.off", "-O", "p.txt"},
       "Loading \"m.off\"... Failed!\n"},
      {"missing configuration file", {"-conf", "absent.txt"}, ""},
      {"cage without model", {"-CAGE", "c.obj"}, "No input model file name!\n"},
      {"lower-case cut without model", {"-cut", "s.obj", "-O", "p.txt"},
       "No input model file name!\n"},
      {"mixed-case cut without project", {"-Cut", "s.obj", "-i", "m.off"},
       "No output file name!\n"},
      {"batch errors print with debug off", {"-DBG", "0", "-CAGE", "c.obj"},
       "No input model file name!\n"},
      {"value that looks like an option", {"-I", "-O", "-CAGE", "c.obj"},
       "No output file name!\n"},
  };
  // The folder holds no m.off, so a case that gets as far as loading shows "Failed!" and stops
  // there, without trying p.txt.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runProgram(c.args, dir.path());
    EXPECT_EQ(r.out, c.out);
    // Errors also end with status 0, so the printed text is what tells the cases apart.
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Calls the parser directly to see what it stores. A debug value ends up as 0 or 1: 2 and -3 both
// give 1, while "on" gives 0.
TEST(CommandLine, ParserStoresValuesVerbatimAndSetsDebugFlags) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    int verbose;
  };
  // A failed parse does not roll back: "-DBG 0 -BAD x" returns false, yet the flags stay at 0.
  const std::vector<Case> cases = {
      {"debug 0", {"-DBG", "0"}, true, 0},
      {"debug 2 acts as 1", {"-dbg", "2"}, true, 1},
      {"debug not a number", {"-Dbg", "on"}, true, 0},
      {"last debug wins", {"-DBG", "0", "-DBG", "1"}, true, 1},
      {"negative debug", {"-DBG", "-3"}, true, 1},
      {"debug before a bad option keeps its value", {"-DBG", "0", "-BAD", "x"}, false, 0},
      {"debug without value", {"-DBG"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobals();
    // The first entry stands for the program name, which argc counts as it does in main.
    std::vector<std::string> copies = {"tessavo"};
    copies.insert(copies.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside copies, so that vector must be complete before this
    // loop and must not grow afterwards.
    for (auto& a : copies) argv.push_back(a.data());
    // C and C++ promise a null pointer at argv[argc]. It is added to the array but left out of the
    // count passed on.
    argv.push_back(nullptr);
    EXPECT_EQ(parseCommandLine(static_cast<int>(copies.size()), argv.data()), c.ok);
    EXPECT_EQ(cageBuilder.verbose, c.verbose);
    EXPECT_EQ(cageBuilder.model.verbose, c.verbose);
    // This flag is a bool while the other two are ints, hence the comparison with zero.
    EXPECT_EQ(cageBuilder.cage.verbose, c.verbose != 0);
  }

  resetGlobals();
  // Mixes three rules: option names match in any case, values keep their case and may begin with a
  // dash, and a repeated option replaces the earlier value, so last.off wins over "My Model.OFF".
  std::vector<std::string> copies = {"tessavo", "-i", "My Model.OFF", "-O", "-dash.txt",
                                     "-CaGe", "c.Obj", "-cut", "S.off", "-orient",
                                     "o.obj", "-CONF", "conf.TXT", "-I", "last.off"};
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_TRUE(parseCommandLine(static_cast<int>(copies.size()), argv.data()));
  EXPECT_EQ(inputFileName, "last.off");
  EXPECT_EQ(projectFileName, "-dash.txt");
  EXPECT_EQ(cageFileName, "c.Obj");
  EXPECT_EQ(cutSlidesFileName, "S.off");
  EXPECT_EQ(orientationsFileName, "o.obj");
  EXPECT_EQ(configFileName, "conf.TXT");
  resetGlobals();
}

// Keywords may come in any order and unknown words are passed over, but a bad value ends the
// reading. In "COVER_REG 0.3 COVER_REP x LAMBDA 2.5" the 0.3 is kept, x stops the reader, and
// LAMBDA stays at its default.
TEST(ConfigFile, ReadsTheFourKeywordsAndStopsAtABadValue) {
  struct Case {
    const char* name;
    std::string text;
    double alignLambda, coverEps;
    int coverRep;
    double coverReg;
  };
  // Supplies the expected value for each field that a case leaves alone.
  const CageBuilder d;
  const std::vector<Case> cases = {
      {"two keywords", "COVER_REP 5 LAMBDA 2.5", 2.5, d.coverEps, 5, d.coverReg},
      {"all four, any white space", "LAMBDA\t2.5\r\nCOVER_EPS 1e-2\n\n COVER_REP 5\vCOVER_REG .3",
       2.5, 0.01, 5, 0.3},
      {"COVER_EXP is not read", "COVER_EXP 0.5 COVER_REP 5 LAMBDA 2.5", 2.5, d.coverEps, 5,
       d.coverReg},
      {"word in place of a number stops", "LAMBDA abc COVER_EPS 0.01", d.alignLambda,
       d.coverEps, d.coverRep, d.coverReg},
      {"earlier values stay", "COVER_REG 0.3 COVER_REP x LAMBDA 2.5", d.alignLambda, d.coverEps,
       d.coverRep, 0.3},
      {"keyword at the end", "COVER_REP 5 LAMBDA", d.alignLambda, d.coverEps, 5, d.coverReg},
      {"keywords are case-sensitive", "lambda 2.5 Cover_Rep 5 COVER_REG 0.3", d.alignLambda,
       d.coverEps, d.coverRep, 0.3},
      {"last one wins", "LAMBDA 1 LAMBDA 2 LAMBDA 3", 3.0, d.coverEps, d.coverRep, d.coverReg},
      {"overflow stops", "COVER_EPS 1e999 LAMBDA 2.5", d.alignLambda, d.coverEps, d.coverRep,
       d.coverReg},
      {"empty file", "", d.alignLambda, d.coverEps, d.coverRep, d.coverReg},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobals();
    // Differs from the 0.5 that one case gives for COVER_EXP, so a reader that began to accept the
    // keyword would be noticed below.
    cageBuilder.coverExp = 0.75;
    configFileName = dir.file("conf.txt");
    writeFileText(configFileName, c.text);
    // GoogleTest allows one capture of standard output at a time, so each one must be ended by
    // GetCapturedStdout before the next case begins.
    testing::internal::CaptureStdout();
    readConfigFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Exact comparison is right here: the text and the literal name the same decimal number and
    // round to the same double.
    EXPECT_EQ(cageBuilder.alignLambda, c.alignLambda);
    EXPECT_EQ(cageBuilder.coverEps, c.coverEps);
    EXPECT_EQ(cageBuilder.coverRep, c.coverRep);
    EXPECT_EQ(cageBuilder.coverReg, c.coverReg);
    EXPECT_EQ(cageBuilder.coverExp, 0.75);
  }
  resetGlobals();
}

// With a comma as decimal mark, a stream that followed the global locale would read "2.5" as 2 and
// stop at the point. The exact 2.5 below shows that the reader does not depend on it.
TEST(ConfigFile, DecimalPointWhateverTheUserLocale) {
  struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  TempDir dir;
  resetGlobals();
  configFileName = dir.file("conf.txt");
  writeFileText(configFileName, "LAMBDA 2.5 COVER_EPS 0.01");
  // The locale object takes ownership of the facet, so the plain new needs no delete. The call
  // returns the former global locale, kept for putting back.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
  readConfigFile();
  // Restored before the checks, so that neither their messages nor later tests run under the comma
  // locale.
  std::locale::global(previous);
  EXPECT_EQ(cageBuilder.alignLambda, 2.5);
  EXPECT_EQ(cageBuilder.coverEps, 0.01);
  resetGlobals();
}

// Relies on the order of the two reads: the configuration first sets LAMBDA to 2.5 and COVER_REP
// to 5, then the project replaces them with 3 and 20.
TEST(ConfigFile, ProjectFileOverridesIt) {
  TempDir dir;
  resetGlobals();
  // Has to come after resetGlobals, which sets the flag back to 1.
  cageBuilder.verbose = 0;
  configFileName = dir.file("conf.txt");
  writeFileText(configFileName, "LAMBDA 2.5 COVER_REP 5");
  writeFileText(dir.file("p.txt"),
                "LAMBDA 3\nCOVER_EXP 0\nCOVER_EPS 0.001\nCOVER_REP 20\nCOVER_REG 0.1\n\n0\n");
  readConfigFile();
  // Without this check in between, the test would also pass if the configuration file had never
  // been read.
  EXPECT_EQ(cageBuilder.alignLambda, 2.5);
  EXPECT_TRUE(cageBuilder.loadProject(dir.file("p.txt")));
  EXPECT_EQ(cageBuilder.alignLambda, 3.0);
  EXPECT_EQ(cageBuilder.coverRep, 20);
  resetGlobals();
}

// The options are given as orientations, slides, cage, but the files are saved as cage, slides,
// orientations. The export order is fixed and does not follow the command line.
TEST_F(BatchRun, ExportsInOrderWithTheirMessages) {
  const RunResult r = run({"-I", "model.off", "-O", "empty.txt", "-ORIENT", "o.obj", "-CUT",
                           "s.obj", "-CAGE", "c.off"});
  EXPECT_EQ(r.status, 0);
  // A pattern is used because the timings change from run to run. The number in brackets after
  // "Recomputing" is the slide count, and regex_match demands that the whole output fits.
  const std::regex expected(
      "Loading \"model\\.off\"\\.\\.\\. Done!\n"
      "Loading \"empty\\.txt\"\\.\\.\\. Done!\n"
      "Recomputing \\(0\\): \\d+\\(ms\\) - 0 iter\\(s\\), \\d+\\(ms\\), \\d+\\(ms\\)   Done!\n"
      "Saving \"c\\.off\"\\.\\.\\. Done!\n"
      "Saving \"s\\.obj\"\\.\\.\\. Done!\n"
      "Saving \"o\\.obj\"\\.\\.\\. Done!\n");
  EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
  EXPECT_EQ(readFileText(dir.file("c.off")).rfind("OFF", 0), 0u);
  EXPECT_TRUE(exists(dir.file("s.obj")));
  EXPECT_TRUE(exists(dir.file("o.obj")));
}

// Debug 0 silences the loading, recomputing and cage messages, but the slide and orientation
// exports still report themselves.
TEST_F(BatchRun, DebugSwitch) {
  struct Case {
    const char* name;
    std::vector<std::string> dbg;
    bool verbose;
  };
  const std::vector<Case> cases = {
      {"0", {"-DBG", "0"}, false},
      {"not a number", {"-dbg", "on"}, false},
      {"2 acts as 1", {"-DBG", "2"}, true},
      {"last one wins", {"-DBG", "0", "-DBG", "1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-I", "model.off", "-O", "empty.txt", "-CAGE", "c.obj",
                                     "-CUT", "s.obj", "-ORIENT", "o.obj"};
    args.insert(args.end(), c.dbg.begin(), c.dbg.end());
    // The cases share one folder, so an old c.obj would satisfy the existence check at the end
    // even if this run wrote none.
    std::filesystem::remove(dir.file("c.obj"));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    // Expected in both modes: it is the entire output when quiet, and the part right after the
    // cage message when verbose.
    const std::string framed = "Saving \"s.obj\"... Done!\nSaving \"o.obj\"... Done!\n";
    if (c.verbose) {
      EXPECT_EQ(r.out.rfind("Loading \"model.off\"... Done!\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Saving \"c.obj\"... Done!\n" + framed), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, framed);
    }
    EXPECT_TRUE(exists(dir.file("c.obj")));
  }
}

// A failed export prints no "Done!" and no line end, so the next message continues on the same
// line. The same empty project exports without trouble to s.obj in the tests above.
TEST_F(BatchRun, FailedExportDoesNotStopTheLaterOnes) {
  const RunResult r = run({"-DBG", "0", "-I", "model.off", "-O", "empty.txt", "-CUT",
                           "s.ply", "-ORIENT", "o.obj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Saving \"s.ply\"... Saving \"o.obj\"... Done!\n");
  EXPECT_FALSE(exists(dir.file("s.ply")));
  EXPECT_TRUE(exists(dir.file("o.obj")));
}

TEST_F(BatchRun, UnreadableInputWritesNoExport) {
  // Ends before the slide count, which is enough to make the project unreadable.
  writeFileText(dir.file("short.txt"), "LAMBDA 4\nCOVER_EXP 0\nCOVER_EPS 0.001\n"
                                       "COVER_REP 20\nCOVER_REG 0.1\n");
  struct Case {
    const char* name;
    std::string model, project, out;
  };
  // Loading goes model first, then project, and stops at the first failure. That is why a missing
  // model leaves no line about empty.txt.
  const std::vector<Case> cases = {
      {"missing model", "absent.off", "empty.txt", "Loading \"absent.off\"... Failed!\n"},
      {"missing project", "model.off", "absent.txt",
       "Loading \"model.off\"... Done!\nLoading \"absent.txt\"... Failed!\n"},
      {"truncated project", "model.off", "short.txt",
       "Loading \"model.off\"... Done!\nLoading \"short.txt\"... Failed!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run({"-I", c.model, "-O", c.project, "-CAGE", "c.obj", "-CUT", "s.obj",
                             "-ORIENT", "o.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(exists(dir.file("c.obj")));
    EXPECT_FALSE(exists(dir.file("s.obj")));
    EXPECT_FALSE(exists(dir.file("o.obj")));
  }
}

// A FIFO, a device or a folder named as any of the three input files is
// refused at once with a message naming it; the run carries on as for any
// file that cannot be read. A FIFO opened before the check would block the
// run, which the timeout then ends (status -1).
TEST_F(BatchRun, InputsThatAreNotRegularFilesAreRefusedPromptly) {
  ASSERT_EQ(mkfifo(dir.file("fifo.obj").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
  // A link to /dev/null gives a device under a name in the folder without the rights that creating
  // a device node would need.
  ASSERT_EQ(symlink("/dev/null", dir.file("device.obj").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.file("device.txt").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder.obj").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("folder.txt").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string named;      // the file the message names
    bool cageWritten;       // a configuration file that cannot be read stops nothing
  };
  std::vector<Case> cases;
  // Three kinds of file in three roles give nine cases. Spelling the type as std::string lets the
  // names be joined with + below.
  for (const std::string kind : {"fifo", "device", "folder"}) {
    cases.push_back({"model", {"-I", kind + ".obj", "-O", "empty.txt"}, kind + ".obj", false});
    cases.push_back({"project", {"-I", "model.off", "-O", kind + ".txt"}, kind + ".txt", false});
    cases.push_back({"configuration",
                     {"-CONF", kind + ".txt", "-I", "model.off", "-O", "empty.txt"},
                     kind + ".txt", true});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.named);
    std::filesystem::remove(dir.file("c.obj"));
    // Added to each case, so that a written c.obj shows whether the run got past its inputs.
    c.args.insert(c.args.end(), {"-CAGE", "c.obj"});
    // Calls the global function directly because the two-argument wrapper has no way to pass the
    // time limit, 30.0 here.
    const RunResult r = ::runProgram(QUILL_PROGRAM, c.args, dir.path(), {}, 30.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\"" + c.named + "\": not a regular file\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(exists(dir.file("c.obj")), c.cageWritten) << r.out;
  }
}

// The two load warnings reach the batch run's standard error, once each load.
TEST_F(BatchRun, ModelsTheCageCannotCoverAreToldOfOnce) {
  // Must match the capsule written by SetUp, so that the two altered models differ from model.off
  // only in their faces.
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  TriMesh open = capsule;
  // Keeps all rows but the first, which removes one triangle. Its three edges then belong to a
  // single face each, hence the "3 open edges" below. Reading from capsule and not from open
  // itself keeps the source intact while the target is resized.
  open.F = capsule.F.bottomRows(capsule.F.rows() - 1);
  writeFileText(dir.file("inward.off"), offText(reversed(capsule)));
  writeFileText(dir.file("open.off"), offText(open));
  struct Case {
    const char* name;
    std::string model, err;
  };
  const std::vector<Case> cases = {
      {"outward", "model.off", ""},
      {"inward", "inward.off",
       "Warning: the model's faces point inward; the cage will not cover it.\n"},
      {"open", "open.off", "Warning: the model has 3 open edges.\n"},
  };
  for (const auto& c : cases) {
    // The warnings are expected at both debug levels, unlike the loading messages on standard
    // output.
    for (const char* dbg : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.name) + ", -DBG " + dbg);
      const RunResult r =
          run({"-DBG", dbg, "-I", c.model, "-O", "empty.txt", "-CAGE", "c.obj"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// A slide centre too far out for the ray library misses the model: the
// slides are refused and the run ends normally instead of aborting.
TEST_F(BatchRun, SlideCentreBeyondTheRayRangeIsRefused) {
  // The project is well formed and loads with "Done!". The trouble lies in the first coordinate of
  // the centre, 3e18, so it can only show up in the recomputing step.
  writeFileText(dir.file("far.txt"),
                "LAMBDA 4\nCOVER_EXP 0\nCOVER_EPS 0.001\nCOVER_REP 20\nCOVER_REG 0.1\n\n1\n"
                "0\n3e18 0 0\n0 0 1\n1 0 0\n0 1 0\n");
  const RunResult r = run({"-I", "model.off", "-O", "far.txt", "-CAGE", "c.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the beginning is compared, since timings follow it.
  EXPECT_EQ(r.out.rfind("Loading \"model.off\"... Done!\nLoading \"far.txt\"... Done!\n"
                        "Recomputing (1): ",
                        0),
            0u)
      << r.out;
}

TEST_F(BatchRun, CutSlideExportHoldsEveryLoadedSlide) {
  const RunResult r = run({"-I", "model.off", "-O", "two.txt", "-CUT", "s.obj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Loading \"model.off\"... Done!\nLoading \"two.txt\"... Done!\n"
                        "Recomputing (2): ",
                        0),
            0u)
      << r.out;
  const std::string tail = "Saving \"s.obj\"... Done!\n";
  // Guards the next line: the sizes are unsigned, so a shorter output would wrap the subtraction
  // round and make substr throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  const std::string mesh = readFileText(dir.file("s.obj"));
  // Each slide adds 102 vertices and 200 faces, numbers that fit a closed, sphere-like triangle
  // surface: 2 * 102 - 4 = 200. Both slides go into the one file, so both counts double.
  EXPECT_EQ(countLinesStartingWith(mesh, "v "), 2 * 102);
  EXPECT_EQ(countLinesStartingWith(mesh, "f "), 2 * 200);
}

// A cage or orientation mesh with a non-finite coordinate is never written:
// its "Saving" part has no "Done!", standard error says why, and the file the
// user had stays; the other exports go on.
TEST_F(BatchRun, NonFiniteExportsAreRefusedAndTheOldFilesStay) {
  TriMesh big = makeCapsule(1.0, 2.0, 16, 8, 4);
  big.V *= 1e8;
  writeFileText(dir.file("big.off"), offText(big));
  // Shared start of both projects, ending with the slide count of 2, so exactly two slide records
  // must follow.
  const std::string params =
      "LAMBDA 4\nCOVER_EXP 0\nCOVER_EPS 0.001\nCOVER_REP 20\nCOVER_REG 0.1\n\n2\n";
  // The two slides of kTwoSlidesProject, scaled with the model.
  writeFileText(dir.file("big.txt"), params + "0\n0 0 0\n0 0 1\n1e8 0 0\n0 1e8 0\n"
                                              "1\n0 0 1e8\n0 0 1\n5e7 0 0\n0 5e7 0\n");
  // The normal 1e300 is itself a finite double, but its square, 1e600, is far beyond the largest
  // one, about 1.8e308.
  writeFileText(dir.file("huge.txt"), params + "0\n0 0 0\n0 0 1e300\n1 0 0\n0 1 0\n"
                                               "1\n0 0 1\n0 0 1\n0.5 0 0\n0 0.5 0\n");
  struct Case {
    const char* name;
    std::string model, project;
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"model far too large", "big.off", "big.txt", {"c.obj", "o.obj"}},
      {"slide normal of 1e300", "model.off", "huge.txt", {"o.obj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string saves, reasons;
    // The names are listed in the order of export, because the expected text is built in this
    // loop. For the first case it becomes: Saving "c.obj"... Saving "s.obj"... Done!, then on a
    // new line Saving "o.obj"... with nothing after it.
    for (const std::string file : {"c.obj", "s.obj", "o.obj"}) {
      // Puts known text in place before the run, so that a kept file can be told from a replaced
      // one.
      writeFileText(dir.file(file), "the user's file\n");
      const bool refused = std::count(c.refused.begin(), c.refused.end(), file) > 0;
      saves += "Saving \"" + file + "\"... " + (refused ? "" : "Done!\n");
      if (refused)
        reasons += "Cannot write \"" + file + "\": the mesh has non-finite coordinates\n";
    }
    const RunResult r = run({"-I", c.model, "-O", c.project, "-CAGE", "c.obj", "-CUT", "s.obj",
                             "-ORIENT", "o.obj"});
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), saves.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - saves.size()), saves) << r.out;
    EXPECT_EQ(r.err, reasons);
    for (const std::string file : {"c.obj", "s.obj", "o.obj"}) {
      const bool refused = std::count(c.refused.begin(), c.refused.end(), file) > 0;
      const std::string text = readFileText(dir.file(file));
      if (refused) {
        EXPECT_EQ(text, "the user's file\n") << file;
      } else {
        // The old text begins with "the", so a start of "v " proves that this file was replaced by
        // a mesh.
        EXPECT_EQ(text.rfind("v ", 0), 0u) << file;
      }
    }
    // Three files from SetUp, three written above and three exports make nine. A temporary file
    // left behind by a refused export would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              9);  // models, projects and exports: nothing left over
  }
}
