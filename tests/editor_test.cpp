// The editor without a window: the panel, the view composition and the
// slide view, driven through the viewer's plain data and camera.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "app/editor.h"
#include "fixtures/editor_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/run_program.h"
#include "fixtures/slide_fixtures.h"
#include "meshio/mesh_writer.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Diffuse colours of a cut slide at rest and under the pointer. The tests compare them with rows
// of F_material_diffuse, which holds one row per face.
const Eigen::RowVector3d kSlide(0.5, 0, 0), kHovered(1, 0, 0);

// The result of find is dereferenced unchecked, so the viewer must already have its "Controllers"
// bar. The reference points into that viewer and must not outlive it.
viewer::SettingsBar& controllers(viewer::Viewer& v) { return *v.bars.find("Controllers"); }

// A limit on the size of the files this process writes, for its lifetime;
// writes past it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // The order matters: the old limit is saved first, and SIGXFSZ is ignored before the limit
  // drops. The signal's default action ends the process, so a write between the two steps could
  // otherwise kill the test run.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays as it was, because an unprivileged
    // process could not raise that one again in the destructor.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    // Undone in reverse: the limit goes back up while the signal is still ignored, so the low
    // limit never meets the default handler.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }
  // A copy would restore the limit and the handler a second time, at the end of its own lifetime.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  void (*previousHandler)(int) = nullptr;
};

// ---------------------------------------------------------------------------
// The panel.

TEST(ControllersPanel, EntriesInTheirGroupsWithTypesRangesShortcutsAndStartValues) {
  EditorScene scene(TriMesh{}, {}, true);
  viewer::SettingsBar& bar = controllers(scene.viewer);
  const double inf = std::numeric_limits<double>::infinity();
  enum Kind { Button, Variable };
  struct Row {
    const char* label;
    const char* group;
    Kind kind;
    int type;  // -1: the enumeration
    const char* key;
    double min, max, step;
    double start;
  };
  // The rows stand in the order of the bar's entries, because they are compared by index; a new
  // panel entry needs its row at the same place. Booleans start at 1 or 0, and the start value of
  // a button is not read.
  const std::vector<Row> rows = {
      {"Load Triangle Mesh", "File", Button, 0, "CTRL+o", -inf, inf, 0, 0},
      {"Save Project", "File", Button, 0, "s", -inf, inf, 0, 0},
      {"Save Project As", "File", Button, 0, "CTRL+a", -inf, inf, 0, 0},
      {"Export Cage", "File", Button, 0, "CTRL+e", -inf, inf, 0, 0},
      {"Export Cut Slides", "File", Button, 0, "", -inf, inf, 0, 0},
      {"Export Orientations", "File", Button, 0, "", -inf, inf, 0, 0},
      {"Model", "Display", Variable, viewer::TYPE_BOOLCPP, "1", -inf, inf, 0, 1},
      {"Cut Slides", "Display", Variable, viewer::TYPE_BOOLCPP, "2", -inf, inf, 0, 1},
      {"Cage", "Display", Variable, -1, "3", -inf, inf, 0, 1},
      {"Connections", "Display", Variable, viewer::TYPE_BOOLCPP, "4", -inf, inf, 0, 0},
      {"Orientations", "Display", Variable, viewer::TYPE_BOOLCPP, "5", -inf, inf, 0, 0},
      {"Line Width", "Display", Variable, viewer::TYPE_FLOAT, "", 1, 10, 1, 3},
      {"Align_Lambda", "Parameters", Variable, viewer::TYPE_DOUBLE, "", 0, inf, 0, 4},
      {"Flip_Edge", "Parameters", Variable, viewer::TYPE_BOOLCPP, "", -inf, inf, 0, 1},
      {"Cover_Exp", "Parameters", Variable, viewer::TYPE_DOUBLE, "", 0, 1, 0, 0},
      {"Cover_Eps", "Parameters", Variable, viewer::TYPE_DOUBLE, "", 0, 1, 0, 0.001},
      {"Cover_Rep", "Parameters", Variable, viewer::TYPE_INT32, "", 0, 100, 0, 20},
      {"Cover_Reg", "Parameters", Variable, viewer::TYPE_DOUBLE, "", 0, 1000, 0, 0.1},
      {"Rm_SelfInt", "Parameters", Variable, viewer::TYPE_BOOLCPP, "", -inf, inf, 0, 1},
  };
  // An assertion rather than an expectation, since the loop indexes both lists with the same i.
  ASSERT_EQ(bar.entries.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const viewer::BarEntry& e = bar.entries[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(e.label, r.label);
    EXPECT_EQ(e.group, r.group);
    EXPECT_EQ(e.kind == viewer::BarEntry::Kind::Button, r.kind == Button);
    // The enumeration has no constant to compare with, so the bars are asked whether the entry's
    // type is one of theirs.
    if (r.type == -1) {
      EXPECT_TRUE(scene.viewer.bars.isEnum(e.type));
    } else if (r.kind == Variable) {
      EXPECT_EQ(e.type, r.type);
    }
    // For an empty key this stays default-constructed, so an entry without a shortcut must equal a
    // default KeyShortcut.
    viewer::KeyShortcut expected;
    if (*r.key) {
      ASSERT_TRUE(viewer::parseShortcut(r.key, expected));
    }
    EXPECT_EQ(e.shortcut.key, expected.key);
    EXPECT_EQ(e.shortcut.modifiers, expected.modifiers);
    // Exact comparison is needed for the unbounded entries: infinity equals itself, while a
    // tolerance check would compute inf - inf, which is NaN.
    EXPECT_EQ(e.min, r.min);
    EXPECT_EQ(e.max, r.max);
    EXPECT_EQ(e.step, r.step);
    if (r.kind == Variable) {
      EXPECT_DOUBLE_EQ(e.value(), r.start);
    }
  }
  const viewer::BarEntry* cage = bar.find("Cage");
  ASSERT_EQ(cage->enumValues.size(), 3u);
  EXPECT_EQ(cage->enumValues[0], std::make_pair(0, std::string("-")));
  EXPECT_EQ(cage->enumValues[1], std::make_pair(1, std::string("E")));
  EXPECT_EQ(cage->enumValues[2], std::make_pair(2, std::string("E+F")));
}

TEST(ControllersPanel, StylesBothBarsAndTheWindow) {
  EditorScene scene(TriMesh{});
  viewer::Viewer& v = scene.viewer;
  EXPECT_EQ(v.window_title(), "Interactive Quillform");
  const viewer::SettingsBar& panel = controllers(v);
  EXPECT_EQ(panel.width, 200);
  EXPECT_EQ(panel.height, 370);
  EXPECT_EQ(panel.x, 10);
  EXPECT_EQ(panel.y, 10);
  EXPECT_TRUE(panel.darkText);
  EXPECT_DOUBLE_EQ(panel.refresh, 0.5);
  const viewer::SettingsBar& own = *v.bars.find("Viewer");
  EXPECT_TRUE(own.iconified);
  EXPECT_TRUE(own.darkText);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(panel.color[c], 191.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(own.color[c], 191.0f / 255.0f, 1e-6f);
  }
  EXPECT_TRUE(own.find("Center object") && own.find("Wireframe") && own.find("Show texture"));
  EXPECT_EQ(v.core.background_color, Eigen::Vector4f(1, 1, 1, 1));
  EXPECT_FALSE(v.core.show_lines);
  // The same 3 that the panel's "Line Width" entry shows as its start value.
  EXPECT_FLOAT_EQ(v.core.line_width, 3.0f);
}

// The bar exists before the configuration is read and before the project is loaded, and the same
// reference is asked after each. The entries must therefore fetch the current parameter when
// value() is called, not keep the number from when the panel was built.
TEST(ControllersPanel, ParametersShowTheConfigurationAndProjectValues) {
  TempDir dir;
  EditorScene scene(TriMesh{});
  writeFileText(dir.file("conf.txt"), "COVER_REP 5 LAMBDA 2.5 COVER_REG 7");
  configFileName = dir.file("conf.txt");
  readConfigFile();
  viewer::SettingsBar& bar = controllers(scene.viewer);
  EXPECT_DOUBLE_EQ(bar.find("Align_Lambda")->value(), 2.5);
  EXPECT_DOUBLE_EQ(bar.find("Cover_Rep")->value(), 5);
  EXPECT_DOUBLE_EQ(bar.find("Cover_Reg")->value(), 7);

  // A separate builder writes the project, so the global cageBuilder still holds 2.5 from the
  // configuration until loadProject replaces it with 1.25.
  CageBuilder other;
  other.alignLambda = 1.25;
  other.coverEps = 0.01;
  CaptureStdout();
  ASSERT_TRUE(other.saveProject(dir.file("project.txt")));
  cageBuilder.loadProject(dir.file("project.txt"));
  GetCapturedStdout();
  EXPECT_DOUBLE_EQ(bar.find("Align_Lambda")->value(), 1.25);  // the project's value holds
  EXPECT_DOUBLE_EQ(bar.find("Cover_Eps")->value(), 0.01);
}

TEST(ControllersPanel, EveryParameterEditStoresRecomputesAndRecomposes) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  ASSERT_TRUE(scene.recomputed);
  // The checks below read what the recompute prints.
  cageBuilder.verbose = 1;
  struct Case {
    // Reads the builder's member behind the entry, with booleans turned into 1 or 0 so that one
    // comparison serves every type.
    const char* label;
    double value;
    std::function<double()> field;
  };
  // Each value differs from the start value in the panel, for example Cover_Rep goes from 20 to 3,
  // so an edit that stores nothing is noticed. The edits add up, since all cases share one scene.
  const std::vector<Case> cases = {
      {"Align_Lambda", 2.0, [] { return cageBuilder.alignLambda; }},
      {"Flip_Edge", 0, [] { return cageBuilder.flipEdge ? 1.0 : 0.0; }},
      {"Cover_Exp", 0.01, [] { return cageBuilder.coverExp; }},
      {"Cover_Eps", 0.002, [] { return cageBuilder.coverEps; }},
      {"Cover_Rep", 3, [] { return static_cast<double>(cageBuilder.coverRep); }},
      {"Cover_Reg", 0.5, [] { return cageBuilder.coverReg; }},
      {"Rm_SelfInt", 0, [] { return cageBuilder.rmSelfInt ? 1.0 : 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A stray overlay segment: a composition empties the overlay first.
    scene.viewer.data.add_edges(Eigen::RowVector3d(0, 0, 0), Eigen::RowVector3d(9, 9, 9),
                                Eigen::RowVector3d(1, 0, 0));
    CaptureStdout();
    controllers(scene.viewer).find(c.label)->setValue(c.value);
    const std::string out = GetCapturedStdout();
    EXPECT_DOUBLE_EQ(c.field(), c.value);
    // rfind with position 0 can match at the very start only, which makes this a prefix test. The
    // 4 is the number of cut slides.
    EXPECT_EQ(out.rfind("Recomputing (4): ", 0), 0u) << out;
    EXPECT_NE(out.find("Done!\n"), std::string::npos) << out;
    // A line row holds start, end and colour, three numbers each. Cage edges are black, so the
    // last three columns must be zero; the stray red segment would leave a 1 there if the overlay
    // had not been emptied.
    const Eigen::MatrixXd& lines = scene.viewer.data.lines;
    // Without any row the loop below would pass without checking anything.
    ASSERT_GT(lines.rows(), 0);  // the cage edges
    for (Eigen::Index i = 0; i < lines.rows(); ++i)
      ASSERT_TRUE(lines.row(i).rightCols(3).isZero()) << "row " << i;
  }
}

// ---------------------------------------------------------------------------
// The file buttons, through a stand-in dialog.

class FileButtons : public testing::Test {
 protected:
  // Builds a fresh scene for each test, with a finished recompute, because the exports need a cage
  // to write.
  void SetUp() override {
    scene = std::make_unique<EditorScene>(makeFourLimbs(3), fourLimbSlides());
    ASSERT_TRUE(scene->recomputed);
  }
  void press(const char* label) { controllers(scene->viewer).find(label)->press(); }
  // Counts the dialog's runs by the lines in the "calls" file, which is handed to each
  // StandInDialog whose runs are counted. The count covers the whole test, not the time since the
  // last check.
  int dialogCalls() const {
    const std::string text = readFileText(dir.file("calls"));
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // Declared before the scene, so the directory is destroyed after it.
  TempDir dir;
  std::unique_ptr<EditorScene> scene;
};

TEST_F(FileButtons, SaveProjectAsksOnlyWhileThereIsNoName) {
  StandInDialog dialog(StandInDialog::answering(dir.file("chosen.txt"), dir.file("calls")));
  CaptureStdout();
  // The first press finds no project name and asks; the second reuses the chosen name. That gives
  // two saves in the output but one dialog call.
  press("Save Project");
  press("Save Project");
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(dialogCalls(), 1);
  EXPECT_EQ(projectFileName, dir.file("chosen.txt"));
  EXPECT_EQ(out, "Saving \"" + dir.file("chosen.txt") + "\"... Done!\nSaving \"" +
                     dir.file("chosen.txt") + "\"... Done!\n");
  // Reads the file back into a fresh builder, which shows that the second save over the same path
  // left a complete project with its four slides.
  CageBuilder reread;
  CaptureStdout();
  ASSERT_TRUE(reread.loadProject(projectFileName));
  GetCapturedStdout();
  EXPECT_EQ(reread.cutSlides.size(), 4u);

  CaptureStdout();
  press("Save Project As");
  GetCapturedStdout();
  // "Save Project As" asks although a name is known, which raises the running count from 1 to 2.
  EXPECT_EQ(dialogCalls(), 2);
}

TEST_F(FileButtons, ExportsWriteTheChosenFiles) {
  struct Case {
    const char* label;
    const char* name;
    // Points at the global that keeps the path chosen for this export, so the loop can check the
    // right one for each case.
    std::string* remembered;
    int faces;
  };
  // The fixture has four slides. Each is a mesh of 200 faces, hence 800, and the orientations come
  // to 16 faces for the same four.
  const std::vector<Case> cases = {
      {"Export Cage", "cage.obj", &cageFileName, cageBuilder.cage.faceCount},
      {"Export Cut Slides", "slides.off", &cutSlidesFileName, 800},
      {"Export Orientations", "orient.obj", &orientationsFileName, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file(c.name);
    StandInDialog dialog(StandInDialog::answering(path, dir.file("calls")));
    CaptureStdout();
    press(c.label);
    EXPECT_EQ(GetCapturedStdout(), "Saving \"" + path + "\"... Done!\n");
    EXPECT_EQ(*c.remembered, path);
    // The loader reads both formats, so the written face count is checked through a real parse of
    // the file. It is silenced because it runs outside the capture.
    ModelMesh written;
    written.verbose = 0;
    ASSERT_TRUE(written.loadModel(path));
    EXPECT_EQ(written.faceCount, c.faces);
  }
}

TEST_F(FileButtons, CancelledDialogsSaveNothingAndSayNoDone) {
  // A failing exit status without a path stands for the user closing the dialog.
  StandInDialog dialog("exit 1\n");
  for (const char* label : {"Export Cage", "Export Cut Slides", "Export Orientations"}) {
    SCOPED_TRACE(label);
    CaptureStdout();
    // Captured only to keep it out of the test log; what it says is not checked.
    CaptureStderr();
    press(label);
    GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "Saving \"\"... ");
  }
  CaptureStdout();
  CaptureStderr();
  press("Save Project");
  GetCapturedStderr();
  EXPECT_EQ(GetCapturedStdout(), "Saving \"\"... ");
  // The name must stay empty, because "Save Project" asks only while there is none; otherwise the
  // next press would skip the dialog.
  EXPECT_TRUE(projectFileName.empty());
}

TEST_F(FileButtons, AFailedSaveKeepsTheFileTheUserHad) {
  const std::string path = dir.file("project.txt");
  writeFileText(path, "the user's project\n");
  StandInDialog dialog(StandInDialog::answering(path, dir.file("calls")));
  CaptureStdout();
  CaptureStderr();
  {
    // The project's text runs past this file size limit, so that its writes
    // fail as on a full disk; the dialog's own files stay below it.
    FileSizeLimit limit(512);
    press("Save Project As");
  }
  const std::string err = GetCapturedStderr();
  // The line ends without "Done!", and the error text has to name the file instead.
  EXPECT_EQ(GetCapturedStdout(), "Saving \"" + path + "\"... ");
  EXPECT_NE(err.find("\"" + path + "\""), std::string::npos) << err;
  // The old text survives only if the save does not truncate or overwrite the target before its
  // new content has been written successfully.
  EXPECT_EQ(readFileText(path), "the user's project\n");
}

TEST_F(FileButtons, LoadingAModelResetsTheEditorAndAFailedLoadKeepsEverything) {
  // Set by hand so that the load below has a project name to clear.
  projectFileName = dir.file("project.txt");
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  ASSERT_TRUE(writeMesh(dir.file("capsule.obj"), capsule.V, capsule.F));

  {
    StandInDialog dialog(StandInDialog::answering(dir.file("missing.obj"), dir.file("calls")));
    // Taken before the press, to be compared with the state after the failed load.
    const int faces = cageBuilder.model.faceCount;
    const Eigen::Index shown = scene->viewer.data.F.rows();
    CaptureStdout();
    CaptureStderr();
    press("Load Triangle Mesh");
    GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "Loading \"" + dir.file("missing.obj") + "\"... Failed!\n");
    // The two names change even when the load fails: the input name becomes the path that was
    // tried, and the project name is cleared. The model, the slides and the composed view stay as
    // they were.
    EXPECT_EQ(inputFileName, dir.file("missing.obj"));
    EXPECT_TRUE(projectFileName.empty());
    EXPECT_EQ(cageBuilder.model.faceCount, faces);
    EXPECT_EQ(cageBuilder.cutSlides.size(), 4u);
    EXPECT_EQ(scene->viewer.data.F.rows(), shown);
  }

  // The failed load cleared the name, so it is set again. The unfinished stroke and the hovered
  // slide are planted too, so that the successful load has something to reset.
  projectFileName = dir.file("project.txt");
  slideStroke.points.push_back(Eigen::Vector3d::Zero());
  slideStroke.pointFaces.push_back(0);
  slideView.hovered = 2;
  StandInDialog dialog(StandInDialog::answering(dir.file("capsule.obj"), dir.file("calls")));
  CaptureStdout();
  press("Load Triangle Mesh");
  const std::string out = GetCapturedStdout();
  // The 0 shows that the slides were dropped before the recompute ran, not after it.
  EXPECT_EQ(out.rfind("Loading \"" + dir.file("capsule.obj") + "\"... Done!\nRecomputing (0): ", 0),
            0u)
      << out;
  EXPECT_TRUE(projectFileName.empty());
  EXPECT_TRUE(cageBuilder.cutSlides.empty());
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());
  EXPECT_EQ(slideView.hovered, -1);
  // With the model shown, the slide rows would begin right after its faces, so the offset equals
  // the new face count even with no slides left.
  EXPECT_EQ(slideView.faceOffset, capsule.F.rows());
  EXPECT_EQ(scene->viewer.data.F.rows(), capsule.F.rows());
}

// ---------------------------------------------------------------------------
// The view composition.

TEST(ViewComposition, BlocksAndOverlayFollowEveryToggle) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  ASSERT_TRUE(scene.recomputed);
  const ModelMesh& model = cageBuilder.model;
  const CageMesh& cage = cageBuilder.cage;
  ASSERT_GT(cage.faceCount, 0);
  Eigen::MatrixXd OV, connStarts, connEnds;
  Eigen::MatrixXi OF;
  cageBuilder.buildOrientationMesh(OV, OF);
  cageBuilder.buildConnections(connStarts, connEnds);
  // Each triangle has three edges and each edge belongs to two triangles, so 200 faces would give
  // 300 edges.
  const Eigen::Index cageEdges = cage.faceCount * 3 / 2;  // closed and consistently oriented

  // The 48 masks are the 2 * 2 * 3 * 2 * 2 combinations of the five settings, each met once. Mask
  // 33, for example: bit 0 shows the model, bit 1 hides the slides, 8 % 3 = 2 shows cage edges and
  // faces, 33 / 12 = 2 is even and hides the connections, 33 / 24 = 1 shows the orientations.
  for (int mask = 0; mask < 48; ++mask) {
    showModel = mask & 1;
    showCutSlides = mask & 2;
    cageDisplay = (mask >> 2) % 3;
    showConnections = (mask / 12) & 1;
    showOrientations = (mask / 24) & 1;
    SCOPED_TRACE(testing::Message() << "model " << showModel << " slides " << showCutSlides
                                    << " cage " << cageDisplay << " connections "
                                    << showConnections << " orientations " << showOrientations);
    updateView(scene.viewer);
    const viewer::ViewerData& d = scene.viewer.data;
    // The blocks are stacked in one mesh, so the expected rows are the sum over the shown ones. A
    // slide adds 102 vertices and 200 faces.
    const Eigen::Index nV = (showModel ? model.vertexCount : 0) + (showCutSlides ? 4 * 102 : 0) +
                            (cageDisplay == 2 ? cage.vertexCount : 0) +
                            (showOrientations ? OV.rows() : 0);
    const Eigen::Index nF = (showModel ? model.faceCount : 0) + (showCutSlides ? 4 * 200 : 0) +
                            (cageDisplay == 2 ? cage.faceCount : 0) +
                            (showOrientations ? OF.rows() : 0);
    ASSERT_EQ(d.V.rows(), nV);
    ASSERT_EQ(d.F.rows(), nF);
    ASSERT_EQ(d.F_material_diffuse.rows(), nF);
    // minCoeff and maxCoeff need a non-empty matrix. The bounds catch face indices that were
    // shifted past the vertices of the shown blocks.
    if (nF > 0) {
      EXPECT_GE(d.F.minCoeff(), 0);
      EXPECT_LT(d.F.maxCoeff(), nV);
    }
    EXPECT_EQ(slideView.faceOffset, showModel ? model.faceCount : 0);
    // Both cage modes, 1 and 2, draw the edges; only mode 2 adds the faces counted above.
    EXPECT_EQ(d.lines.rows(),
              (cageDisplay ? cageEdges : 0) + (showConnections ? connStarts.rows() : 0));
    EXPECT_EQ(d.points.rows(), 0);

    // Each block in its colour, at its place.
    Eigen::Index f = 0;
    // Checks the first and last row of a block and then moves f past it; an absent block moves
    // nothing. The calls must therefore follow the order in which the view stacks its blocks.
    const auto block = [&](bool present, Eigen::Index rows, const Eigen::RowVector3d& c) {
      if (!present) return;
      EXPECT_TRUE(d.F_material_diffuse.row(f).isApprox(c));
      EXPECT_TRUE(d.F_material_diffuse.row(f + rows - 1).isApprox(c));
      f += rows;
    };
    block(showModel, model.faceCount, Eigen::RowVector3d(1, 1, 0));
    block(showCutSlides, 800, kSlide);
    block(cageDisplay == 2, cage.faceCount, Eigen::RowVector3d(0, 0.6, 1));
    block(showOrientations, OF.rows(), Eigen::RowVector3d(0, 1, 0));
    // In the overlay the black cage edges come first and the green connections last, so one row at
    // each end tells them apart.
    if (cageDisplay) {
      EXPECT_TRUE(d.lines.row(0).rightCols(3).isZero());
    }
    if (showConnections) {
      EXPECT_TRUE(d.lines.bottomRows(1).rightCols(3).isApprox(Eigen::RowVector3d(0, 1, 0)));
    }
  }
}

TEST(ViewComposition, WithoutSlidesOnlyModelAndNothingOfTheCage) {
  EditorScene empty(TriMesh{});
  EXPECT_EQ(empty.viewer.data.V.rows(), 0);
  EXPECT_EQ(empty.viewer.data.F.rows(), 0);
  EXPECT_EQ(empty.viewer.data.lines.rows(), 0);
  EXPECT_EQ(slideView.faceOffset, 0);

  // Both scenes work on the same global builder, toggles and slide view, so the checks on the
  // empty one have to come before this line.
  EditorScene scene(makeFourLimbs(3));
  // Everything that depends on slides is switched on, yet without slides no cage, connection or
  // orientation rows may appear.
  cageDisplay = CageEdgesFaces;
  showConnections = showOrientations = true;
  updateView(scene.viewer);
  EXPECT_EQ(scene.viewer.data.F.rows(), cageBuilder.model.faceCount);
  EXPECT_EQ(scene.viewer.data.lines.rows(), 0);
}

TEST(ViewComposition, EachCageEdgeOnceFromTheListingWithTheSmallerIndexFirst) {
  EditorScene scene(makeFourLimbs(2));
  // One slide has to be there, because a view without slides shows nothing of the cage.
  cageBuilder.cutSlides = {fourLimbSlides()[0]};  // shown without a recompute
  CageMesh& cage = cageBuilder.cage;
  // The cage keeps its vertices as columns, while its faces are rows. The counts are separate
  // fields, so they are set by hand along with the matrices.
  cage.vertices = Eigen::MatrixXd::Random(3, 8);
  cage.faces.resize(2, 3);
  // An edge is drawn where a face lists it from the smaller to the larger index. Face (3, 7, 1)
  // gives 3-7 and 1-3 and skips 7-1; face (7, 3, 2) skips 7-3 and 3-2 and gives 2-7. The shared
  // edge thus appears once, in the order checked below.
  cage.faces << 3, 7, 1, 7, 3, 2;
  cage.vertexCount = 8;
  cage.faceCount = 2;
  updateView(scene.viewer);
  const Eigen::MatrixXd& lines = scene.viewer.data.lines;
  ASSERT_EQ(lines.rows(), 3);  // (3, 7) and (1, 3) from the first face, (2, 7) from the second
  // Builds the expected overlay row: both end points, then black.
  const auto segment = [&](int a, int b) {
    Eigen::Matrix<double, 1, 9> row;
    row << cage.vertices.col(a).transpose(), cage.vertices.col(b).transpose(), 0, 0, 0;
    return row;
  };
  EXPECT_TRUE(lines.row(0).isApprox(segment(3, 7)));
  EXPECT_TRUE(lines.row(1).isApprox(segment(1, 3)));
  EXPECT_TRUE(lines.row(2).isApprox(segment(2, 7)));
}

// ---------------------------------------------------------------------------
// The slide view.

// A flat grid of 1000 faces in z = -1 and the given slides facing the camera.
TriMesh thousandFaces() {
  TriMesh m;
  // 26 by 21 vertices span 25 by 20 cells, and two triangles per cell make the 1000 faces. The
  // grid runs from -5 to 5 in x and from -4 to 4 in y.
  m.V.resize(26 * 21, 3);
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 25; ++i) m.V.row(j * 26 + i) << i * 0.4 - 5, j * 0.4 - 4, -1;
  m.F.resize(1000, 3);
  int f = 0;
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 25; ++i) {
      // a is the cell's corner with the smallest x and y, a + 1 its neighbour in x, and a + 26 the
      // one in the next row. The last cell has a = 19 * 26 + 24 = 518, so a + 27 = 545 is the last
      // of the 546 vertices. Both triangles run counterclockwise seen from +z, where the camera
      // is.
      const int a = j * 26 + i;
      m.F.row(f++) << a, a + 1, a + 27;
      m.F.row(f++) << a, a + 27, a + 26;
    }
  return m;
}

std::vector<CutSlide> slidesInARow() {
  std::vector<CutSlide> slides;
  // The slides lie in z = 0 with centres 3 apart, far enough that they do not overlap.
  for (double x : {-3.0, 0.0, 3.0})
    slides.push_back(makeCutSlide({x, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0.6, 0.6));
  return slides;
}

// A scene shown without a recompute: the slide view needs none.
std::unique_ptr<EditorScene> sceneOfSlides(const TriMesh& model, std::vector<CutSlide> slides) {
  auto scene = std::make_unique<EditorScene>(model);
  // The slides go into the global builder after the scene is made, so the view must be composed
  // again before they show up in it.
  cageBuilder.cutSlides = std::move(slides);
  updateView(scene->viewer);
  // Lets a test attribute any dirty flag it finds later to its own actions.
  scene->viewer.data.clear_dirty();
  return scene;
}

TEST(SlideView, HighlightRowsStartAtTheFaceOffsetAndNeverPassTheLastRow) {
  for (const bool modelShown : {true, false}) {
    SCOPED_TRACE(modelShown ? "model shown" : "model hidden");
    auto scene = sceneOfSlides(thousandFaces(), {slidesInARow()[0], slidesInARow()[1]});
    showModel = modelShown;
    // The face offset is set by the composition, not by the toggle, so the view is composed again
    // after showModel changes.
    updateView(scene->viewer);
    scene->viewer.data.clear_dirty();
    const viewer::ViewerData& d = scene->viewer.data;
    // First row of slide 1: 1000 + 200 = 1200 with the model shown, 200 without it. Its block ends
    // at first + 199, and the row before it still belongs to slide 0.
    const int first = (modelShown ? 1000 : 0) + 200;
    ASSERT_EQ(slideView.faceOffset, modelShown ? 1000 : 0);
    slideView.setHighlight(1, true);
    EXPECT_TRUE(d.F_material_diffuse.row(first).isApprox(kHovered));
    EXPECT_TRUE(d.F_material_diffuse.row(first + 199).isApprox(kHovered));
    EXPECT_TRUE(d.F_material_diffuse.row(first - 1).isApprox(kSlide));
    // The other materials follow the diffuse red: ambient is a tenth of it, 0.1 here and 0.05 at
    // rest, and specular red is 0.27 plus that tenth, giving 0.37 and 0.32.
    EXPECT_TRUE(d.F_material_ambient.row(first).isApprox(Eigen::RowVector3d(0.1, 0, 0)));
    EXPECT_TRUE(d.F_material_specular.row(first).isApprox(Eigen::RowVector3d(0.37, 0.27, 0.27)));
    // Only the diffuse flag may be set, with a half-open range over this slide's 200 rows, so a
    // highlight does not mark the whole mesh as changed.
    EXPECT_EQ(d.dirty, unsigned{viewer::ViewerData::DIRTY_DIFFUSE});
    EXPECT_EQ(d.dirty_material_begin, first);
    EXPECT_EQ(d.dirty_material_end, first + 200);
    slideView.setHighlight(1, false);
    EXPECT_TRUE(d.F_material_diffuse.row(first).isApprox(kSlide));
    EXPECT_TRUE(d.F_material_ambient.row(first).isApprox(Eigen::RowVector3d(0.05, 0, 0)));
    EXPECT_TRUE(d.F_material_specular.row(first).isApprox(Eigen::RowVector3d(0.32, 0.27, 0.27)));

    // A third slide does not exist in the view: nothing written, nothing grown.
    const Eigen::MatrixXd before = d.F_material_diffuse;
    slideView.setHighlight(2, true);
    EXPECT_EQ(d.F_material_diffuse, before);
    EXPECT_EQ(d.F_material_ambient.rows(), before.rows());
  }
}

TEST(SlideView, HoverMovesTheHighlightFromSlideToSlideAndClearsOnAMiss) {
  auto scene = sceneOfSlides(thousandFaces(), slidesInARow());
  viewer::ViewerData& d = scene->viewer.data;
  const int offset = slideView.faceOffset;
  // Looks up one row inside the slide's 200 at the time of the call, so the same expression sees
  // later repaints. With an offset of 1000, slide 2 is read at row 1417.
  const auto colourOf = [&](int slide) { return d.F_material_diffuse.row(offset + 200 * slide + 17); };

  const Eigen::Vector2i on0 = scene->pixelOf({-3, 0.3, 0}), on2 = scene->pixelOf({3, -0.2, 0});
  slideView.hover(on0(0), on0(1));
  EXPECT_EQ(slideView.hovered, 0);
  EXPECT_TRUE(colourOf(0).isApprox(kHovered));

  // With the flags cleared, any repaint by the next hover would show up as a flag.
  d.clear_dirty();
  slideView.hover(on0(0) + 1, on0(1));  // the same slide again: nothing repainted
  EXPECT_EQ(d.dirty, unsigned{viewer::ViewerData::DIRTY_NONE});

  // Jumps straight from slide 0 to slide 2: the old highlight must be taken back, and slide 1 must
  // stay untouched.
  slideView.hover(on2(0), on2(1));
  EXPECT_EQ(slideView.hovered, 2);
  EXPECT_TRUE(colourOf(0).isApprox(kSlide));
  EXPECT_TRUE(colourOf(1).isApprox(kSlide));
  EXPECT_TRUE(colourOf(2).isApprox(kHovered));

  // A pixel outside the window hits no slide and so counts as a miss.
  slideView.hover(-1, -1);
  EXPECT_EQ(slideView.hovered, -1);
  EXPECT_TRUE(colourOf(2).isApprox(kSlide));

  // A composition clears the highlight without a hover.
  slideView.hover(on2(0), on2(1));
  updateView(scene->viewer);
  EXPECT_EQ(slideView.hovered, -1);
  EXPECT_TRUE(colourOf(2).isApprox(kSlide));
}

TEST(SlideView, SlidesSwitchedOnSinceTheCompositionAreNeitherPaintedNorHovered) {
  // Composed without the slide block: the cage faces follow the model's rows.
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  showCutSlides = false;
  cageDisplay = CageEdgesFaces;
  updateView(scene.viewer);
  const Eigen::MatrixXd before = scene.viewer.data.F_material_diffuse;
  showCutSlides = true;  // clicked in the panel, no composition yet
  // A pixel on the first slide, which a hover that trusted the toggle alone would hit. Painting it
  // would then start at the face offset, where the cage rows now lie.
  const Eigen::Vector2i px = scene.pixelOf(fourLimbSlides()[0].center);
  slideView.hover(px(0), px(1));
  EXPECT_EQ(slideView.hovered, -1);  // a delete click removes nothing unseen
  EXPECT_EQ(scene.viewer.data.F_material_diffuse, before);  // no cage face turned red
}

TEST(SlideView, ASlideBehindTheModelIsFoundThroughIt) {
  // The grid moved in front of the slides (towards the camera).
  TriMesh wall = thousandFaces();
  // The slides stay at z = 0, so the grid at z = 1 now hides them from the camera. The hover still
  // has to find slide 1, which means the model's faces do not block it.
  wall.V.col(2).setConstant(1.0);
  auto scene = sceneOfSlides(wall, slidesInARow());
  const Eigen::Vector2i px = scene->pixelOf({0, 0.2, 0});
  slideView.hover(px(0), px(1));
  EXPECT_EQ(slideView.hovered, 1);
}

TEST(SlideView, WithoutSlidesNothingIsHoveredAndTheIntersectorIsKept) {
  auto scene = sceneOfSlides(thousandFaces(), slidesInARow());
  const Eigen::Vector2i px = scene->pixelOf({0, 0.2, 0});
  slideView.hover(px(0), px(1));
  // Proves that the pixel hits a slide and that the intersector has been given geometry before the
  // slides go.
  ASSERT_EQ(slideView.hovered, 1);
  cageBuilder.cutSlides.clear();
  updateView(scene->viewer);
  EXPECT_EQ(slideView.faces.rows(), 0);
  EXPECT_TRUE(slideView.intersector.hasGeometry());  // left as it was, never asked
  // The kept geometry would still report a hit at this pixel, so the hover has to stop at the
  // empty slide view before it asks the intersector.
  slideView.hover(px(0), px(1));
  EXPECT_EQ(slideView.hovered, -1);
}

// ---------------------------------------------------------------------------
// The start of the interactive run, in a process without a display.

TEST(InteractiveStart, LoadsModelAndProjectThenEndsWithoutADisplay) {
  TempDir dir;
  const TriMesh limbs = makeFourLimbs(3);
  ASSERT_TRUE(writeMesh(dir.file("limbs.obj"), limbs.V, limbs.F));
  CageBuilder writer;
  writer.cutSlides = fourLimbSlides();
  CaptureStdout();
  ASSERT_TRUE(writer.saveProject(dir.file("project.txt")));
  GetCapturedStdout();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    bool whole;  // else the start of the output, the recompute's lines after it
  };
  // The model decides what happens next: without one, or with an unreadable one, the project is
  // not even announced, and a model alone triggers no recompute.
  const std::vector<Case> cases = {
      {"model and project", {"-I", "limbs.obj", "-O", "project.txt"},
       "Loading \"limbs.obj\"... Done!\nLoading \"project.txt\"... Done!\nRecomputing (4): ",
       false},
      {"model only", {"-I", "limbs.obj"}, "Loading \"limbs.obj\"... Done!\n", true},
      {"project without a model", {"-O", "project.txt"}, "", true},
      {"unreadable model", {"-I", "nothing.obj", "-O", "project.txt"},
       "Loading \"nothing.obj\"... Failed!\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are plain file names, resolved in the temporary directory, and the program's
    // messages repeat them as given.
    const RunResult r = runProgram(QUILL_PROGRAM, c.args, dir.path(), {{"PATH", "/usr/bin:/bin"}});
    // A missing window, and even an unreadable model, still end the program with status 0.
    EXPECT_EQ(r.status, 0);
    if (c.whole) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }
    // One line of its own, after the reader's report of an unreadable model.
    const size_t line = r.err.find("Cannot open the viewer window: ");
    ASSERT_NE(line, std::string::npos) << r.err;
    // The message must begin a line, and the first line break after it must be the last character
    // of the error output, so nothing may follow it.
    EXPECT_TRUE(line == 0 || r.err[line - 1] == '\n') << r.err;
    EXPECT_EQ(r.err.find('\n', line), r.err.size() - 1) << r.err;
  }
}

}  // namespace
