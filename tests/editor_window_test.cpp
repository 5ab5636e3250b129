// The editor in its real window: an X server of the test's own, Mesa's
// software renderer, real pointer and key events, frames read back from the
// screen. Each scenario is one program run.
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/editor_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/x_session.h"
#include "meshio/mesh_writer.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kWait = 90.0;  // seconds: a loaded machine renders slowly
// Places in the panel: the "Model" and "Rm_SelfInt" check boxes, and the
// "Export Orientations" button.
const Eigen::Vector2i kModelCheckbox(20, 152), kParameterCheckbox(20, 347),
    kExportOrientationsButton(110, 122);

// The 3-D view without the two panels in the top left corner.
int inView(const Frame& f, const std::function<bool(int, int, int)>& test) {
  return f.count(0, 420, f.width, f.height, test) + f.count(450, 0, f.width, 420, test);
}

bool yellow(int r, int g, int b) {
  return r > 90 && g > 90 && std::abs(r - g) < 40 && b < 0.6 * std::min(r, g);
}
// The slides face the camera at about 55 degrees: plain ones shade to a red
// of about 85, highlighted ones to about 170.
bool darkRed(int r, int g, int b) { return r > 40 && r < 130 && g < 0.4 * r && b < 0.4 * r; }
bool brightRed(int r, int g, int b) { return r > 130 && g < 40 && b < 40; }

// A frame test: thousands of pixels changed since `before` (the camera moved).
std::function<bool(const Frame&)> changedFrom(const std::vector<std::uint8_t>& before) {
  return [&before](const Frame& g) {
    size_t differing = 0;
    for (size_t i = 0; i < g.rgb.size() && i < before.size(); i += 3) differing += g.rgb[i] != before[i];
    return differing > 5000;
  };
}

// Keeps a frame that a check did not expect where QUILL_SHOT_DIR names a folder.
void keep(const Frame& f, const std::string& name) {
  if (const char* dir = std::getenv("QUILL_SHOT_DIR")) f.writePpm(std::string(dir) + "/" + name + ".ppm");
}
bool black(int r, int g, int b) { return r < 40 && g < 40 && b < 40; }

// Three limbs leaning towards the camera, so that the slides across them
// face it at an angle rather than edge-on.
const std::vector<Eigen::Vector3d> kLimbs = {Eigen::Vector3d(1, 0, 0.7).normalized(),
                                             Eigen::Vector3d(-1, 0, 0.7).normalized(),
                                             Eigen::Vector3d(0, 1, 0.7).normalized()};

TriMesh limbedModel() { return makeLimbedShape(kLimbs, 1.5, 8.0, 4); }

// The slides across the given limbs, fitted as a stroke would be.
std::vector<CutSlide> slidesAcross(const TriMesh& model, const std::vector<int>& limbs) {
  ModelMesh m;
  m.verbose = 0;
  m.setMesh(model.V, model.F);
  std::vector<CutSlide> slides;
  for (int limb : limbs) {
    const Eigen::Vector3d a = kLimbs[limb];
    CutSlide s;
    EXPECT_TRUE(fitSlideAcross(m, 1.6 * a, a, a.cross(Eigen::Vector3d::UnitY()).normalized(), s));
    slides.push_back(s);
  }
  return slides;
}

// The program, its files and its X server, and the camera it starts with.
class WindowScenario {
 public:
  WindowScenario(const std::vector<CutSlide>& slides) : model(limbedModel()) {
    EXPECT_TRUE(writeMesh(dir.file("model.obj"), model.V, model.F));
    CageBuilder writer;
    writer.cutSlides = slides;
    CaptureStdout();
    EXPECT_TRUE(writer.saveProject(dir.file("project.txt")));
    GetCapturedStdout();
    // The dialog answers what the test last wrote into `answer`; "cancel" cancels.
    writeFileText(dir.file("zenity"),
                  "#!/bin/sh\nanswer=$(cat '" + dir.file("answer") + "')\n"
                  "[ \"$answer\" = cancel ] && exit 1\nprintf '%s\\n' \"$answer\"\n");
    chmod(dir.file("zenity").c_str(), 0755);
    writeFileText(dir.file("answer"), "cancel");

    // The start-up view and its fitted camera, composed here as the program does.
    camera = std::make_unique<EditorScene>(model, slides);

    if (!x.ok()) return;
    const char* path = std::getenv("PATH");
    program = std::make_unique<RunningProgram>(
        QUILL_PROGRAM, std::vector<std::string>{"-I", "model.obj", "-O", "project.txt"},
        dir.path(),
        std::vector<std::pair<std::string, std::string>>{
            {"DISPLAY", x.name()},
            {"PATH", dir.path() + ":" + (path ? path : "/usr/bin:/bin")},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"MESA_GL_VERSION_OVERRIDE", "3.2"},
            {"MESA_GLSL_VERSION_OVERRIDE", "150"},
            {"LP_NUM_THREADS", "2"},
            {"OMP_NUM_THREADS", "2"}});
  }

  // Waits for the first frame with the model in it and gives the window
  // the keyboard.
  bool started() {
    if (!x.ok() || !program) return false;
    if (!x.waitForFrame([](const Frame& f) { return inView(f, yellow) > 5000; }, kWait, &frame))
      return false;
    return x.xdotool({"search", "--name", "Interactive Quillform", "windowfocus"});
  }

  Eigen::Vector2i pixelOf(const Eigen::Vector3d& p) const { return camera->pixelOf(p); }
  bool moveTo(const Eigen::Vector2i& p) {
    return x.xdotool({"mousemove", std::to_string(p(0)), std::to_string(p(1))});
  }
  // A drag with the xdotool button (1 left, 2 middle, 3 right) through the points.
  bool drag(int button, const std::vector<Eigen::Vector2i>& through) {
    bool ok = moveTo(through.front());
    ok = ok && x.xdotool({"mousedown", std::to_string(button)});
    for (size_t i = 1; i < through.size(); ++i) ok = ok && moveTo(through[i]);
    return ok && x.xdotool({"mouseup", std::to_string(button)});
  }
  std::vector<Eigen::Vector2i> across(int limb, double at) const {
    std::vector<Eigen::Vector2i> px;
    for (int i = 0; i <= 12; ++i)
      px.push_back(pixelOf(at * kLimbs[limb] + Eigen::Vector3d(0, -1.0 + i / 6.0, 0)));
    return px;
  }
  bool type(const std::string& keys) { return x.xdotool({"key", "--delay", "100", keys}); }
  // The project file written by "s", read back.
  size_t savedSlides(size_t& from) {
    writeFileText(dir.file("project.txt"), "");
    if (!type("s")) return 0;
    from = program->waitForOutput("Saving \"project.txt\"... Done!\n", kWait, from);
    CageBuilder reader;
    reader.verbose = 0;
    if (from == std::string::npos || !reader.loadProject(dir.file("project.txt"))) return 9999;
    return reader.cutSlides.size();
  }

  TempDir dir;
  TriMesh model;
  XSession x;
  std::unique_ptr<EditorScene> camera;
  std::unique_ptr<RunningProgram> program;
  Frame frame;
};

// Window opening, panel shortcuts, file buttons, parameters, camera, Escape.
TEST(EditorWindow, ShowsTheProjectAndAnswersKeysButtonsAndTheCamera) {
  WindowScenario s(slidesAcross(limbedModel(), {0, 1, 2}));
  ASSERT_TRUE(s.x.ok()) << "no X server could be started";
  ASSERT_TRUE(s.started()) << "no window with the model appeared\n" << s.program->output();
  Frame& f = s.frame;
  EXPECT_GT(inView(f, darkRed), 200) << "no slides in the first frame";
  EXPECT_GT(inView(f, black), 200) << "no cage edges in the first frame";
  size_t from = s.program->waitForOutput("Loading \"project.txt\"... Done!\n", kWait);
  ASSERT_NE(from, std::string::npos);

  // "1" hides the model and shows it again.
  ASSERT_TRUE(s.type("1"));
  EXPECT_TRUE(s.x.waitForFrame([](const Frame& g) { return inView(g, yellow) < 50; }, kWait, &f))
      << "\"1\" did not hide the model";
  keep(f, "hidden");
  ASSERT_TRUE(s.type("1"));
  EXPECT_TRUE(s.x.waitForFrame([](const Frame& g) { return inView(g, yellow) > 5000; }, kWait, &f))
      << "\"1\" did not show the model again";

  // "s" writes the project to the "-O" name without a dialog.
  EXPECT_EQ(s.savedSlides(from), 3u);

  // CTRL+e with a name writes the cage; cancelled it writes nothing.
  writeFileText(s.dir.file("answer"), s.dir.file("cage.obj"));
  ASSERT_TRUE(s.type("ctrl+e"));
  from = s.program->waitForOutput("Saving \"" + s.dir.file("cage.obj") + "\"... Done!\n", kWait, from);
  ASSERT_NE(from, std::string::npos) << s.program->output();
  ModelMesh cage;
  cage.verbose = 0;
  EXPECT_TRUE(cage.loadModel(s.dir.file("cage.obj")));
  EXPECT_GT(cage.faceCount, 0);
  writeFileText(s.dir.file("answer"), "cancel");
  ASSERT_TRUE(s.type("ctrl+e"));
  const size_t cancelled = s.program->waitForOutput("Saving \"\"... ", kWait, from);
  ASSERT_NE(cancelled, std::string::npos) << s.program->output();

  // A parameter switched in the panel recomputes.
  ASSERT_TRUE(s.moveTo(kParameterCheckbox));
  ASSERT_TRUE(s.x.xdotool({"click", "1"}));
  from = s.program->waitForOutput("Recomputing (3): ", kWait, cancelled);
  ASSERT_NE(from, std::string::npos) << s.program->output();
  const std::string afterCancel = s.program->output().substr(cancelled, from - cancelled);
  EXPECT_EQ(afterCancel.find("Done!"), std::string::npos) << afterCancel;
  from = s.program->waitForOutput("Done!\n", kWait, from);

  // A display toggle clicked in the panel shows at once.
  ASSERT_TRUE(s.moveTo(kModelCheckbox));
  ASSERT_TRUE(s.x.xdotool({"click", "1"}));
  EXPECT_TRUE(s.x.waitForFrame([](const Frame& g) { return inView(g, yellow) < 50; }, kWait, &f))
      << "the panel's \"Model\" did not hide the model";
  keep(f, "panel-hidden");
  ASSERT_TRUE(s.x.xdotool({"click", "1"}));
  EXPECT_TRUE(s.x.waitForFrame([](const Frame& g) { return inView(g, yellow) > 5000; }, kWait, &f))
      << "the panel's \"Model\" did not show the model again";
  keep(f, "panel-shown");

  // A left drag that starts on the panel draws no stroke, and the button it
  // started on is not pressed.
  std::vector<Eigen::Vector2i> fromPanel = s.across(0, 1.6);
  fromPanel.insert(fromPanel.begin(), kExportOrientationsButton);
  ASSERT_TRUE(s.drag(1, fromPanel));
  EXPECT_EQ(s.savedSlides(from), 3u) << s.program->output().substr(cancelled);
  EXPECT_EQ(s.program->output().find("Saving \"\"... ", cancelled), std::string::npos);

  // A right drag rotates, a middle drag pans, the wheel zooms.
  const auto centroidX = [](const Frame& g) {
    double sum = 0;
    int n = 0;
    for (int y = 420; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const std::uint8_t* p = g.at(x, y);
        if (yellow(p[0], p[1], p[2])) sum += x, ++n;
      }
    return n ? sum / n : 0.0;
  };
  ASSERT_TRUE(s.x.waitForStill(f, kWait));
  const std::vector<std::uint8_t> before = f.rgb;
  ASSERT_TRUE(s.drag(3, {{640, 600}, {700, 600}, {760, 590}, {820, 580}}));
  EXPECT_TRUE(s.x.waitForFrame(changedFrom(before), kWait, &f)) << "the right drag moved nothing";
  keep(f, "rotated");
  ASSERT_TRUE(s.x.waitForStill(f, kWait));
  const double x0 = centroidX(f);
  ASSERT_TRUE(s.drag(2, {{640, 600}, {680, 600}, {720, 600}, {760, 600}}));
  EXPECT_TRUE(s.x.waitForFrame([&](const Frame& g) { return centroidX(g) > x0 + 60; }, kWait, &f))
      << "the middle drag did not pan: " << centroidX(f) << " against " << x0;
  keep(f, "panned");
  ASSERT_TRUE(s.x.waitForStill(f, kWait));
  const int area = inView(f, yellow);
  ASSERT_TRUE(s.moveTo({900, 500}));
  ASSERT_TRUE(s.x.xdotool({"click", "--repeat", "4", "--delay", "50", "4"}));
  EXPECT_TRUE(s.x.waitForFrame([&](const Frame& g) { return inView(g, yellow) > area * 1.2; },
                               kWait, &f))
      << "the wheel did not zoom: " << inView(f, yellow) << " against " << area;
  keep(f, "zoomed");

  // Escape right after "s": the save is made, then the window closes and the
  // program ends normally.
  ASSERT_TRUE(s.x.xdotool({"key", "--delay", "0", "s", "Escape"}));
  EXPECT_NE(s.program->waitForOutput("Saving \"project.txt\"... Done!\n", kWait, from),
            std::string::npos);
  EXPECT_EQ(s.program->waitForExit(kWait), 0);
}

// Strokes that add a slide, the rollback, delete mode, Escape.
TEST(EditorWindow, StrokesAddSlidesAndDeleteModeRemovesThem) {
  WindowScenario s(slidesAcross(limbedModel(), {1, 2}));
  ASSERT_TRUE(s.x.ok()) << "no X server could be started";
  ASSERT_TRUE(s.started()) << "no window with the model appeared\n" << s.program->output();
  size_t from = s.program->waitForOutput("Loading \"project.txt\"... Done!\n", kWait);
  ASSERT_NE(from, std::string::npos);
  from = s.program->waitForOutput("Done!\n", kWait, from);  // the start-up recompute

  // A left drag across the free limb adds a slide.
  ASSERT_TRUE(s.drag(1, s.across(0, 1.6)));
  from = s.program->waitForOutput("Adding cut slide: Recomputing (3): ", kWait, from);
  ASSERT_NE(from, std::string::npos) << s.program->output();
  from = s.program->waitForOutput("Done!\n", kWait, from);
  EXPECT_EQ(s.savedSlides(from), 3u);

  // The same place again overlaps it: taken out again.
  ASSERT_TRUE(s.drag(1, s.across(0, 1.6)));
  from = s.program->waitForOutput(
      "Adding cut slide: Recomputing (4): FAILED: Intersect with a previous cut! Recomputing (3): ",
      kWait, from);
  ASSERT_NE(from, std::string::npos) << s.program->output();
  from = s.program->waitForOutput("Done!\n", kWait, from);

  // Space held over a slide turns it bright red; a click removes it.
  const CutSlide target = slidesAcross(s.model, {1})[0];
  Frame f;
  ASSERT_TRUE(s.moveTo(s.pixelOf(target.center)));
  ASSERT_TRUE(s.x.waitForStill(f, kWait));
  const int redBefore = inView(f, brightRed);
  ASSERT_TRUE(s.x.xdotool({"keydown", "space"}));
  ASSERT_TRUE(s.moveTo(s.pixelOf(target.center) + Eigen::Vector2i(2, 1)));
  EXPECT_TRUE(s.x.waitForFrame(
      [&](const Frame& g) { return inView(g, brightRed) > redBefore + 150; }, kWait, &f))
      << inView(f, brightRed) << " bright red pixels, " << redBefore << " before";
  keep(f, "highlight");
  ASSERT_TRUE(s.x.xdotool({"click", "1"}));
  from = s.program->waitForOutput("Removing cut plane: Recomputing (2): ", kWait, from);
  ASSERT_NE(from, std::string::npos) << s.program->output();
  from = s.program->waitForOutput("Done!\n", kWait, from);
  ASSERT_TRUE(s.x.xdotool({"keyup", "space"}));
  EXPECT_EQ(s.savedSlides(from), 2u);

  // A right drag rotates and adds nothing.
  ASSERT_TRUE(s.x.waitForStill(f, kWait));
  const std::vector<std::uint8_t> before = f.rgb;
  ASSERT_TRUE(s.drag(3, {{640, 650}, {700, 650}, {760, 640}}));
  EXPECT_TRUE(s.x.waitForFrame(changedFrom(before), kWait));
  EXPECT_EQ(s.savedSlides(from), 2u);

  ASSERT_TRUE(s.type("Escape"));
  EXPECT_EQ(s.program->waitForExit(kWait), 0);
}

}  // namespace
