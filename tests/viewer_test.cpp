/*
 * Checks the viewer's mesh data, camera, mouse handling, settings bars and file dialog by calling
 * them directly and reading back the state they leave. Camera and input tests set fields on a core
 * or viewer, rebuild its matrices, then compare window positions from project or the fields that a
 * simulated drag changes. Bar tests bind entries to a small struct through raw pointers, so a key
 * press or a set value shows up in its members. Dialog tests run a shell script in place of the
 * real program and look at the returned name and the error output. Each test builds its own
 * objects; the PATH variable is the process-wide state changed here, and it is put back.
 */
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/editor_fixtures.h"
#include "fixtures/fixtures.h"
#include "raycast/ray_intersector.h"
#include "viewer/file_dialog.h"
#include "viewer/settings_bar.h"
#include "viewer/viewer.h"

namespace {

using viewer::Viewer;
using viewer::ViewerData;

// A tetrahedron: as many vertices as faces.
void setTetrahedron(ViewerData& data) {
  data.V.resize(4, 3);
  data.V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
  data.F.resize(4, 3);
  // Corners run counter-clockwise seen from outside: face 0, 2, 1 lies in z = 0 and its normal is
  // (0, 0, -1), away from corner 3.
  data.F << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3;
}

TEST(ViewerData, SetColorsDerivesThreeMaterialsPerFace) {
  ViewerData data;
  setTetrahedron(data);
  Eigen::MatrixXd C(4, 3);
  C << 1, 0, 0, 0.5, 0, 0, 0, 0.6, 1, 1, 1, 0;
  // Cleared first, so the diffuse bit checked below can only come from set_colors.
  data.dirty = ViewerData::DIRTY_NONE;
  ASSERT_TRUE(data.set_colors(C));
  EXPECT_TRUE(data.dirty & ViewerData::DIRTY_DIFFUSE);
  // Taken per face although the mesh has as many vertices as faces.
  EXPECT_TRUE(data.F_material_diffuse.isApprox(C));
  // Ambient is a tenth of the diffuse colour and specular is 0.27 plus a tenth of it. Diffuse red
  // 1 gives 0.1 and 0.37, red 0.5 gives 0.05 and 0.32, and a zero channel gives 0 and 0.27.
  EXPECT_TRUE(data.F_material_ambient.row(0).isApprox(Eigen::RowVector3d(0.1, 0, 0)));
  EXPECT_TRUE(data.F_material_specular.row(0).isApprox(Eigen::RowVector3d(0.37, 0.27, 0.27)));
  EXPECT_TRUE(data.F_material_ambient.row(1).isApprox(Eigen::RowVector3d(0.05, 0, 0)));
  EXPECT_TRUE(data.F_material_specular.row(1).isApprox(Eigen::RowVector3d(0.32, 0.27, 0.27)));

  ASSERT_TRUE(data.set_colors(Eigen::RowVector3d(0, 1, 0)));  // one row for all
  EXPECT_TRUE(data.F_material_diffuse.row(3).isApprox(Eigen::RowVector3d(0, 1, 0)));
  // Three rows fit neither four faces nor the single-row form. The refused call must leave the
  // earlier green in place, which the next line reads back.
  EXPECT_FALSE(data.set_colors(Eigen::MatrixXd::Ones(3, 3)));  // neither per face nor one
  EXPECT_TRUE(data.F_material_diffuse.row(3).isApprox(Eigen::RowVector3d(0, 1, 0)));
}

TEST(ViewerData, AddEdgesTakesOneColourOrOnePerSegment) {
  ViewerData data;
  data.clear_dirty();
  // Segment i runs from row i of a to row i of b, so both need the same number of rows.
  const Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2, 3), b = Eigen::MatrixXd::Ones(2, 3);
  ASSERT_TRUE(data.add_edges(a, b, Eigen::RowVector3d(1, 0, 0)));
  EXPECT_TRUE(data.dirty & ViewerData::DIRTY_OVERLAY_LINES);
  Eigen::MatrixXd colours(2, 3);
  colours << 0, 1, 0, 0, 0, 1;
  ASSERT_TRUE(data.add_edges(a, b, colours));
  // The second call appends to the first: 2 + 2 rows.
  ASSERT_EQ(data.lines.rows(), 4);
  // A row holds start point, end point and colour, three numbers each. Row 1 is the second segment
  // of the first call, so it also shows the single red being repeated.
  EXPECT_TRUE(data.lines.row(1).isApprox(
      (Eigen::Matrix<double, 1, 9>() << 0, 0, 0, 1, 1, 1, 1, 0, 0).finished()));
  EXPECT_TRUE(data.lines.row(3).rightCols(3).isApprox(Eigen::RowVector3d(0, 0, 1)));
  // Three end points for two starts, then three colours for two segments. Both are refused before
  // anything is appended, so the count stays at 4.
  EXPECT_FALSE(data.add_edges(a, Eigen::MatrixXd::Ones(3, 3), colours));
  EXPECT_FALSE(data.add_edges(a, b, Eigen::MatrixXd::Ones(3, 3)));
  EXPECT_EQ(data.lines.rows(), 4);
}

TEST(ViewerData, RepaintsMarkOnlyTheirRowsUntilAWholeUploadIsDue) {
  ViewerData data;
  data.clear_dirty();
  // The arguments are a first row and a count, and the stored end is exclusive: 1200 + 200 = 1400.
  data.mark_face_materials_dirty(1200, 200);
  EXPECT_TRUE(data.dirty & ViewerData::DIRTY_DIFFUSE);
  EXPECT_EQ(data.dirty_material_begin, 1200);
  EXPECT_EQ(data.dirty_material_end, 1400);
  // Rows 400 to 600 join the pending 1200 to 1400 as one covering range, 400 to 1400, including
  // the untouched rows between them.
  data.mark_face_materials_dirty(400, 200);
  EXPECT_EQ(data.dirty_material_begin, 400);
  EXPECT_EQ(data.dirty_material_end, 1400);
  // A whole repaint pending stays whole.
  setTetrahedron(data);
  data.set_colors(Eigen::RowVector3d(1, 1, 0));
  data.mark_face_materials_dirty(0, 2);
  // Equal begin and end means there is no partial range, so everything is uploaded. Had the
  // repaint narrowed it, the range would be 0 to 2.
  EXPECT_EQ(data.dirty_material_end, data.dirty_material_begin);
}

// A camera set in code: rotated, zoomed and shifted, on a 1280 x 800 viewport.
viewer::ViewerCore testCamera() {
  viewer::ViewerCore core;
  core.viewport = Eigen::Vector4f(0, 0, 1280, 800);
  // AngleAxis expects a unit axis, hence the normalized().
  core.trackball_angle = Eigen::Quaternionf(Eigen::AngleAxisf(0.6f, Eigen::Vector3f(1, 2, 0.5f).normalized()));
  core.model_zoom = 0.7f;
  core.model_translation = Eigen::Vector3f(0.3f, -0.2f, 0.1f);
  // Must follow the settings above: callers read view, model and proj straight from the core, and
  // those are built here.
  core.update_matrices();
  return core;
}

TEST(ViewerCore, ProjectAndUnprojectAreInverse) {
  const viewer::ViewerCore core = testCamera();
  const Eigen::Matrix4f modelView = core.view * core.model;
  for (const Eigen::Vector3f& p : {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, -1, 0.5f),
                                   Eigen::Vector3f(-0.8f, 0.4f, -1.2f)}) {
    const Eigen::Vector3f win = viewer::project(p, modelView, core.proj, core.viewport);
    // A window depth strictly between 0 and 1 puts the point between the near and far planes;
    // unproject needs that depth to get back to the same point.
    EXPECT_GT(win(2), 0.0f);
    EXPECT_LT(win(2), 1.0f);
    const Eigen::Vector3f back = viewer::unproject(win, modelView, core.proj, core.viewport);
    EXPECT_LT((back - p).norm(), 1e-4f) << p.transpose();
  }
  // The default camera looks down -z with +y up: +x is to the right, +y up.
  viewer::ViewerCore plain;
  plain.update_matrices();
  const Eigen::Matrix4f mv = plain.view * plain.model;
  const Eigen::Vector3f centre = viewer::project({0, 0, 0}, mv, plain.proj, plain.viewport);
  // The origin lands in the middle of the viewport, which is left at its default here: 1280 / 2
  // and 800 / 2.
  EXPECT_NEAR(centre(0), 640.0f, 1e-3f);
  EXPECT_NEAR(centre(1), 400.0f, 1e-3f);
  EXPECT_GT(viewer::project({1, 0, 0}, mv, plain.proj, plain.viewport)(0), centre(0));
  EXPECT_GT(viewer::project({0, 1, 0}, mv, plain.proj, plain.viewport)(1), centre(1));
  // A smaller depth is nearer, so +z points towards the camera.
  EXPECT_LT(viewer::project({0, 0, 1}, mv, plain.proj, plain.viewport)(2), centre(2));
}

TEST(ViewerCore, UnprojectOntoMeshFindsTheNearestFaceUnderThePixel) {
  // Two squares facing the camera, at z = 0 and z = 1 (nearer): faces 0, 1
  // and 2, 3.
  Eigen::MatrixXf V(8, 3);
  V << -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1;
  Eigen::MatrixXi F(4, 3);
  // Faces 0 and 1 use the far corners 0 to 3, faces 2 and 3 the near corners 4 to 7. Each square
  // is split along its x = y diagonal, and face 2 is the half with x >= y.
  F << 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7;
  RayIntersector intersector;
  ASSERT_TRUE(intersector.init(V, F));
  viewer::ViewerCore core;
  core.update_matrices();
  const Eigen::Matrix4f mv = core.view * core.model;

  const Eigen::Vector3f target(0.5f, -0.5f, 1.0f);  // in face 2
  const Eigen::Vector3f win = viewer::project(target, mv, core.proj, core.viewport);
  int fid = -1;
  Eigen::Vector3f bc;
  // Only the pixel is passed on, without the depth of win, so the choice of the near square has to
  // come from the ray.
  ASSERT_TRUE(viewer::unproject_onto_mesh(win.head<2>(), mv, core.proj, core.viewport,
                                          intersector, fid, bc));
  EXPECT_EQ(fid, 2);
  // The weights follow the face's corner order. For corners 4, 5 and 6 the target needs 0.25, 0.5
  // and 0.25: x = -0.25 + 0.5 + 0.25 = 0.5 and y = -0.25 - 0.5 + 0.25 = -0.5.
  const Eigen::Vector3f point = bc(0) * V.row(F(fid, 0)).transpose() +
                                bc(1) * V.row(F(fid, 1)).transpose() +
                                bc(2) * V.row(F(fid, 2)).transpose();
  EXPECT_LT((point - target).norm(), 1e-4f);
  EXPECT_NEAR(bc.sum(), 1.0f, 1e-6f);

  // An impossible face number as a marker: pixel (5, 5) misses both squares, and a miss must leave
  // fid untouched rather than reset it.
  fid = -7;
  EXPECT_FALSE(viewer::unproject_onto_mesh(Eigen::Vector2f(5, 5), mv, core.proj, core.viewport,
                                           intersector, fid, bc));
  EXPECT_EQ(fid, -7);
}

TEST(ViewerCore, FittingCentresTheMeshAndKeepsItInTheWindow) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  Eigen::MatrixXd V = capsule.V;
  // Moved off the origin, so a fit that ignored the vertices would fail the checks below.
  V.rowwise() += Eigen::RowVector3d(10, -4, 3);
  viewer::ViewerCore core;
  // Turned before fitting, so the mesh has to be centred and inside the window under a rotation
  // too.
  core.trackball_angle = Eigen::Quaternionf(Eigen::AngleAxisf(1.0f, Eigen::Vector3f::UnitX()));
  core.align_camera_center(V);
  core.update_matrices();
  const Eigen::Matrix4f mv = core.view * core.model;
  const Eigen::Vector3f centre =
      viewer::project(Eigen::Vector3f(10, -4, 3), mv, core.proj, core.viewport);
  EXPECT_NEAR(centre(0), 640.0f, 1e-2f);
  EXPECT_NEAR(centre(1), 400.0f, 1e-2f);
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    const Eigen::Vector3f w = viewer::project(V.row(v).transpose().cast<float>(), mv, core.proj,
                                              core.viewport);
    // ASSERT ends the test at the first vertex outside the window instead of reporting every one
    // of them.
    ASSERT_TRUE(w(0) > 0 && w(0) < 1280 && w(1) > 0 && w(1) < 800) << w.transpose();
  }
}

// A viewer showing a capsule, with its camera fitted.
void showCapsule(Viewer& v) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 16, 8, 4);
  v.data.V = capsule.V;
  v.data.F = capsule.F;
  v.core.viewport = Eigen::Vector4f(0, 0, 1280, 800);
  v.core.align_camera_center(v.data.V);
  // Tests project through the stored matrices right after this, so they have to include the fit.
  v.core.update_matrices();
}

void drag(Viewer& v, Viewer::MouseButton button, int x0, int y0, int x1, int y1) {
  // mouse_down takes no position, so the press point is wherever the last move left the cursor.
  v.mouse_move(x0, y0);
  v.mouse_down(button, 0);
  // Multiplying before dividing makes the fourth step land exactly on the end point: y from 400 to
  // 350 goes 388, 375, 363, 350. The button stays down, and a caller that needs the release sends
  // mouse_up itself.
  for (int i = 1; i <= 4; ++i) v.mouse_move(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
}

TEST(ViewerInput, ButtonsMapToNoneTranslationAndRotation) {
  struct Case {
    const char* name;
    Viewer::MouseButton button;
    int mode;
    bool rotates;
    bool translates;
  };
  const std::vector<Case> cases = {{"left", Viewer::Left, Viewer::None, false, false},
                                   {"middle", Viewer::Middle, Viewer::Translation, false, true},
                                   {"right", Viewer::Right, Viewer::Rotation, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    showCapsule(v);
    const Eigen::Quaternionf rotation = v.core.trackball_angle;
    const Eigen::Vector3f translation = v.core.model_translation;
    drag(v, c.button, 600, 400, 700, 350);
    EXPECT_TRUE(v.down);
    // A left press still sets down, but its mode is None, so the drag must move neither rotation
    // nor translation.
    EXPECT_EQ(v.mouse_mode, c.mode);
    // The press point stays fixed while the drag goes on to (700, 350).
    EXPECT_EQ(v.down_mouse_x, 600);
    EXPECT_EQ(v.down_mouse_y, 400);
    EXPECT_EQ(!v.core.trackball_angle.isApprox(rotation), c.rotates);
    EXPECT_EQ(!v.core.model_translation.isApprox(translation), c.translates);
    v.mouse_up(c.button, 0);
    EXPECT_FALSE(v.down);
    EXPECT_EQ(v.mouse_mode, Viewer::None);
  }
}

TEST(ViewerInput, MiddleDragMovesTheCentreWithTheCursor) {
  Viewer v;
  showCapsule(v);
  const Eigen::Vector3f centre = v.data.V.colwise().mean().transpose().cast<float>();
  const Eigen::Vector3f before =
      viewer::project(centre, v.core.view * v.core.model, v.core.proj, v.core.viewport);
  // Moves the cursor 100 to the right and 60 up, as mouse y grows downwards; hence +100 and +60 in
  // window coordinates.
  drag(v, Viewer::Middle, 640, 400, 740, 340);
  // The drag changes the translation, and the projection below needs matrices rebuilt from it.
  v.core.update_matrices();
  const Eigen::Vector3f after =
      viewer::project(centre, v.core.view * v.core.model, v.core.proj, v.core.viewport);
  EXPECT_NEAR(after(0) - before(0), 100.0f, 0.5f);
  EXPECT_NEAR(after(1) - before(1), 60.0f, 0.5f);  // window y grows upwards
}

TEST(ViewerInput, CallbacksComeFirstAndReleaseClearsDownBeforeItsCallback) {
  Viewer v;
  showCapsule(v);
  // Starts as true, so the false expected later proves both that the release callback ran and that
  // down was already cleared.
  bool downSeenByRelease = true;
  // Returning true claims the event and keeps the viewer's own handler from running.
  v.callback_mouse_down = [](Viewer&, int, int) { return true; };
  v.callback_mouse_up = [&](Viewer& viewer, int, int) {
    downSeenByRelease = viewer.down;
    return false;
  };
  v.mouse_down(Viewer::Right, 0);
  EXPECT_FALSE(v.down);  // the press handler never ran
  v.callback_mouse_down = nullptr;
  v.mouse_down(Viewer::Right, 0);
  v.mouse_up(Viewer::Right, 0);
  EXPECT_FALSE(downSeenByRelease);

  v.callback_mouse_move = [](Viewer&, int, int) { return true; };
  const Eigen::Quaternionf rotation = v.core.trackball_angle;
  // The same kind of drag rotates the model when no callback claims the moves, so an unchanged
  // rotation shows that they were held back.
  drag(v, Viewer::Right, 600, 400, 700, 300);
  EXPECT_TRUE(v.core.trackball_angle.isApprox(rotation));
}

TEST(ViewerInput, WheelZoomsInAndOut) {
  Viewer v;
  const float zoom = v.core.camera_zoom;
  v.mouse_scroll(1.0f);
  EXPECT_GT(v.core.camera_zoom, zoom);
  v.mouse_scroll(-1.0f);
  // One step back may only return to the starting zoom; the second has to go below it.
  v.mouse_scroll(-1.0f);
  EXPECT_LT(v.core.camera_zoom, zoom);
}

TEST(ViewerInput, CenterObjectFitsTheCameraAgain) {
  Viewer v;
  showCapsule(v);
  // Disturbs both values that the button has to restore, shift and zoom.
  v.core.model_translation += Eigen::Vector3f(5, 5, 5);
  v.core.camera_zoom = 3.0f;
  const viewer::BarEntry* center = v.bars.find("Viewer")->find("Center object");
  ASSERT_NE(center, nullptr);
  center->press();
  EXPECT_FLOAT_EQ(v.core.camera_zoom, 1.0f);
  EXPECT_LT(v.core.model_translation.norm(), 1e-6f);  // the capsule is centred at 0
}

// ---------------------------------------------------------------------------

struct BarFixture {
  bool flag = false;
  int choice = 0;
  float width = 3.0f;
  double stored = 0.0;
  int presses = 0;
};

void pressButton(void* data) { ++static_cast<BarFixture*>(data)->presses; }
// The casts in this setter and in the getter below hold because the variable is registered as
// TYPE_DOUBLE; another type would make them read or write the wrong number of bytes.
void setStored(const void* value, void* data) {
  static_cast<BarFixture*>(data)->stored = *static_cast<const double*>(value);
}
void getStored(void* value, void* data) {
  *static_cast<double*>(value) = static_cast<BarFixture*>(data)->stored;
}

TEST(SettingsBar, DefinitionsGiveGroupsRangesShortcutsAndLabels) {
  viewer::SettingsBars bars;
  BarFixture f;
  viewer::SettingsBar* bar = bars.newBar("Panel");
  ASSERT_TRUE(bar->addButton("Open", pressButton, &f, "group='File' key=CTRL+o"));
  ASSERT_TRUE(bar->addVarRW("Width", viewer::TYPE_FLOAT, &f.width,
                            "group='Display' min=1 max=10 step=1"));
  // Gives only a type id; the values and labels come from the enum= part of the entry's
  // definition.
  const int type = bars.defineEnum("Choice");
  ASSERT_TRUE(bar->addVarRW("Choice", type, &f.choice,
                            "group='Display' enum='0 { - }, 1 { E }, 2 {E+F}' key=3"));
  const viewer::BarEntry& open = bar->entries[0];
  EXPECT_EQ(open.group, "File");
  // A lower-case letter in a definition is stored as upper case and does not imply Shift.
  EXPECT_EQ(open.shortcut.key, 'O');
  EXPECT_EQ(open.shortcut.modifiers, viewer::MOD_CONTROL);
  const viewer::BarEntry& width = bar->entries[1];
  EXPECT_EQ(width.min, 1.0);
  EXPECT_EQ(width.max, 10.0);
  EXPECT_EQ(width.step, 1.0);
  const viewer::BarEntry& choice = bar->entries[2];
  ASSERT_EQ(choice.enumValues.size(), 3u);
  // Spaces inside the braces are trimmed: "{ - }" gives "-", just as "{E+F}" gives "E+F".
  EXPECT_EQ(choice.enumValues[0].second, "-");
  EXPECT_EQ(choice.enumValues[2].second, "E+F");
  EXPECT_EQ(choice.shortcut.key, '3');
  EXPECT_TRUE(bars.isEnum(choice.type));

  // In order: an unclosed quote, an unknown attribute, a modifier without a key, a range that is
  // no number, an enum value that is no number and an unknown modifier.
  for (const char* bad : {"group='File", "colour=1", "key=CTRL+", "min=abc",
                          "enum='0 { a }, x { b }'", "key=META+o"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bar->addButton("Bad", pressButton, &f, bad));
  }
  // A refused definition must not leave a half-made entry behind.
  EXPECT_EQ(bar->entries.size(), 3u);

  // The first word names the bar and the rest are its attributes. Colour channels are given as 0
  // to 255 and stored as 0 to 1, so 191 becomes about 0.749.
  ASSERT_TRUE(bars.define(" Panel size='200 370' position='10 10' color='191 191 191' "
                          "text=dark refresh=0.5"));
  EXPECT_EQ(bar->width, 200);
  EXPECT_EQ(bar->height, 370);
  EXPECT_EQ(bar->x, 10);
  EXPECT_NEAR(bar->color[0], 191.0f / 255.0f, 1e-6f);
  EXPECT_TRUE(bar->darkText);
  EXPECT_DOUBLE_EQ(bar->refresh, 0.5);
  ASSERT_TRUE(bars.define(" Panel iconified=true "));
  EXPECT_TRUE(bar->iconified);
  // Refused: no bar has this name. The next line fails because size needs two numbers.
  EXPECT_FALSE(bars.define(" Nobody iconified=true "));
  EXPECT_FALSE(bars.define(" Panel size='200' "));
}

TEST(SettingsBar, ShortcutsPressToggleAndStepWithExactModifiers) {
  viewer::SettingsBars bars;
  BarFixture f;
  viewer::SettingsBar* bar = bars.newBar("Panel");
  bar->addButton("Save", pressButton, &f, "key=s");
  bar->addButton("Open", pressButton, &f, "key=CTRL+o");
  bar->addVarRW("Flag", viewer::TYPE_BOOLCPP, &f.flag, "key=1");
  bar->addVarRW("Choice", bars.defineEnum("Choice"), &f.choice,
                "enum='0 { - }, 1 { E }, 2 {E+F}' key=3");

  // Modifiers must match exactly: Shift+S is not the plain s of "Save", and a plain O is not the
  // CTRL+o of "Open". Neither may press a button.
  EXPECT_FALSE(bars.pressShortcut('S', viewer::MOD_SHIFT));
  EXPECT_FALSE(bars.pressShortcut('O', 0));
  EXPECT_EQ(f.presses, 0);
  EXPECT_TRUE(bars.pressShortcut('S', 0));
  EXPECT_TRUE(bars.pressShortcut('O', viewer::MOD_CONTROL));
  EXPECT_EQ(f.presses, 2);

  EXPECT_TRUE(bars.pressShortcut('1', 0));
  EXPECT_TRUE(f.flag);
  bars.pressShortcut('1', 0);
  EXPECT_FALSE(f.flag);

  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    bars.pressShortcut('3', 0);
    seen.push_back(f.choice);
  }
  // Each press moves to the next listed value and wraps after the last: from 0 to 1, 2, 0, 1.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_FALSE(bars.pressShortcut('9', 0));
}

TEST(SettingsBar, ValuesAreClampedAndCallbackVariablesGoThroughTheirSetter) {
  viewer::SettingsBars bars;
  BarFixture f;
  viewer::SettingsBar* bar = bars.newBar("Panel");
  bar->addVarRW("Width", viewer::TYPE_FLOAT, &f.width, "min=1 max=10 step=1");
  bar->addVarCB("Stored", viewer::TYPE_DOUBLE, setStored, getStored, &f, "min=0 max=1");
  // Above the maximum, so the bound 10 is stored instead of 25.
  bar->find("Width")->setValue(25.0);
  EXPECT_FLOAT_EQ(f.width, 10.0f);
  // NaN compares false with both bounds, so clamping alone would let it through; the old value has
  // to stay.
  bar->find("Width")->setValue(std::nan(""));
  EXPECT_FLOAT_EQ(f.width, 10.0f);
  bar->find("Stored")->setValue(0.25);
  EXPECT_DOUBLE_EQ(f.stored, 0.25);
  f.stored = 0.75;  // read live
  EXPECT_DOUBLE_EQ(bar->find("Stored")->value(), 0.75);
  // The setter receives the clamped 0, not -3: callback variables obey their range as well.
  bar->find("Stored")->setValue(-3.0);
  EXPECT_DOUBLE_EQ(f.stored, 0.0);
}

// ---------------------------------------------------------------------------

TEST(FileDialog, ReturnsTheChosenPathWithoutItsLineEnd) {
  TempDir out;
  const std::string args = out.file("args");
  // The script writes its arguments to a file and then prints a path. The path contains spaces,
  // which must survive, and ends in echo's newline, which must be removed.
  StandInDialog dialog("echo \"$@\" > '" + args + "'\necho '/some where/model file.obj'\n");
  EXPECT_EQ(viewer::file_dialog_open(), "/some where/model file.obj");
  EXPECT_EQ(readFileText(args), "--file-selection\n");
  EXPECT_EQ(viewer::file_dialog_save(), "/some where/model file.obj");
  // The second run overwrites the recorded arguments, so this is the whole command line of the
  // save call alone.
  EXPECT_EQ(readFileText(args), "--file-selection --save --confirm-overwrite\n");
}

TEST(FileDialog, CancelFailureAndMissingProgramGiveTheEmptyName) {
  struct Case {
    const char* name;
    std::string body;
    bool message;
  };
  // Exit status 1 is the user's cancel and stays silent. Any output before another failing status,
  // here "half", must not be taken for a file name, and a message is expected.
  const std::vector<Case> cases = {{"cancel", "exit 1\n", false},
                                   {"failure", "echo half; exit 5\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInDialog dialog(c.body);
    testing::internal::CaptureStderr();
    EXPECT_EQ(viewer::file_dialog_save(), "");
    EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.message);
  }

  TempDir empty;
  // Copied into a string at once, because the pointer from getenv may not survive the setenv
  // below.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With only an empty folder on PATH, the dialog program cannot be found.
  setenv("PATH", empty.path().c_str(), 1);
  testing::internal::CaptureStderr();
  const std::string chosen = viewer::file_dialog_open();
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored before the checks, so later tests get the usual PATH whatever their result.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(chosen, "");
  EXPECT_EQ(err, "Cannot open a file dialog: zenity is not installed\n");
}

}  // namespace
