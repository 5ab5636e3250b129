// Strokes, new cut slides, delete mode and the input callbacks, driven
// through the viewer's handlers with a camera set in code.
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor.h"
#include "fixtures/editor_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/slide_fixtures.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using viewer::Viewer;

const Eigen::RowVector3d kRed(1, 0, 0);

Eigen::Index redSegments(const viewer::ViewerData& d) {
  Eigen::Index n = 0;
  for (Eigen::Index i = 0; i < d.lines.rows(); ++i)
    if (d.lines.row(i).rightCols(3).isApprox(kRed)) ++n;
  return n;
}

// The release handler's console output, with the recompute lines in it.
std::string released(EditorScene& scene, Viewer::MouseButton button = Viewer::Left) {
  CaptureStdout();
  scene.release(button);
  return GetCapturedStdout();
}

bool sameSlides(const std::vector<CutSlide>& a, const std::vector<CutSlide>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].center != b[i].center || a[i].normal != b[i].normal || a[i].radiusU != b[i].radiusU)
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// The stroke.

TEST(Stroke, AClickOrATwoPointDragIsRejectedAndItsSegmentsVanish) {
  EditorScene scene(makeFourLimbs(3));
  const Eigen::Vector3d onLimb(1.5, 0, 0);

  scene.moveTo(scene.pixelOf(onLimb));
  scene.press(Viewer::Left);
  EXPECT_TRUE(scene.viewer.down);
  EXPECT_EQ(scene.viewer.mouse_mode, Viewer::None);
  EXPECT_TRUE(slideStroke.points.empty());  // the press itself picks nothing
  EXPECT_EQ(released(scene), "");
  EXPECT_TRUE(cageBuilder.cutSlides.empty());

  scene.leftDrag({{1.5, -0.1, 0}, {1.5, 0.0, 0}, {1.5, 0.1, 0}}, 1, false);
  ASSERT_EQ(slideStroke.points.size(), 2u);
  EXPECT_EQ(slideStroke.pointFaces.size(), 2u);
  EXPECT_EQ(redSegments(scene.viewer.data), 1);
  EXPECT_EQ(released(scene), "");
  EXPECT_TRUE(cageBuilder.cutSlides.empty());
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());
  EXPECT_EQ(redSegments(scene.viewer.data), 0);  // the release composed the view
}

TEST(Stroke, PointsLieOnTheModelFaceUnderTheCursor) {
  EditorScene scene(makeFourLimbs(3));
  scene.leftDrag(acrossLimbX(1.5), 3, false);
  ASSERT_GE(slideStroke.points.size(), 10u);
  const ModelMesh& m = cageBuilder.model;
  for (size_t i = 0; i < slideStroke.points.size(); ++i) {
    const int f = slideStroke.pointFaces[i];
    const Eigen::Vector3d a = m.vertices.col(m.faces(f, 0)), b = m.vertices.col(m.faces(f, 1)),
                          c = m.vertices.col(m.faces(f, 2));
    const Eigen::Vector3d n = (b - a).cross(c - a).normalized();
    EXPECT_LT(std::abs(n.dot(slideStroke.points[i] - a)), 1e-5);
    EXPECT_GT(slideStroke.points[i].z(), 0.0);  // the side the camera sees
  }
  // One segment per point after the first, joining successive points.
  const Eigen::MatrixXd& lines = scene.viewer.data.lines;
  ASSERT_EQ(lines.rows(), static_cast<Eigen::Index>(slideStroke.points.size()) - 1);
  EXPECT_TRUE(lines.row(0).head<3>().transpose().isApprox(slideStroke.points[0]));
  EXPECT_TRUE(lines.row(0).segment<3>(3).transpose().isApprox(slideStroke.points[1]));
  scene.release(Viewer::Left);
}

TEST(Stroke, NothingIsPickedBeforeAModelOrOffTheModel) {
  EditorScene empty(TriMesh{});
  empty.moveTo({600, 400});
  empty.press(Viewer::Left);
  for (int x = 600; x < 700; x += 10) empty.moveTo({x, 400});
  EXPECT_TRUE(slideStroke.points.empty());
  EXPECT_EQ(empty.viewer.data.lines.rows(), 0);
  EXPECT_EQ(released(empty), "");

  // Off the limb and back: no points in between, one straight segment.
  EditorScene scene(makeFourLimbs(3));
  scene.moveTo(scene.pixelOf({1.5, 0.0, 0}));
  scene.press(Viewer::Left);
  scene.moveTo(scene.pixelOf({1.5, 0.1, 0}));
  scene.moveTo(scene.pixelOf({1.5, 3.0, 0}));  // beside the limb, off the model
  scene.moveTo(scene.pixelOf({1.6, 0.2, 0}));
  ASSERT_EQ(slideStroke.points.size(), 2u);
  const Eigen::MatrixXd& lines = scene.viewer.data.lines;
  ASSERT_EQ(lines.rows(), 1);
  EXPECT_TRUE(lines.row(0).head<3>().transpose().isApprox(slideStroke.points[0]));
  EXPECT_TRUE(lines.row(0).segment<3>(3).transpose().isApprox(slideStroke.points[1]));
}

TEST(Stroke, AcceptanceBoundsAtDiagonalTwo) {
  struct Case {
    double radiusU, radiusV;
    bool accepted;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {0.002, 0.5, true},   // the lower bound is inclusive
      {0.5, 0.002, true},   // in either order
      {0.001, 0.5, false}, {0.0019999, 0.5, false},
      {0.5, 1.0, false},    // the upper bound is exclusive
      {0.5, 0.9999, true},  {nan, 0.5, false},      {0.5, inf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radiusU << ", " << c.radiusV);
    EXPECT_EQ(SlideStroke::acceptableRadii(c.radiusU, c.radiusV, 2.0), c.accepted);
  }
}

TEST(Stroke, ADragAcrossALimbAddsASlideAroundIt) {
  EditorScene scene(makeFourLimbs(3));
  scene.leftDrag(acrossLimbX(1.5));
  ASSERT_EQ(cageBuilder.cutSlides.size(), 1u);
  const CutSlide& s = cageBuilder.cutSlides[0];
  EXPECT_NEAR(std::abs(s.normal.x()), 1.0, 0.1);
  EXPECT_NEAR(s.center.x(), 1.5, 0.25);
  EXPECT_NEAR(s.center.y(), 0.0, 0.05);
  EXPECT_NEAR(s.center.z(), 0.0, 0.05);  // fitted to the whole ring, not the stroke
  EXPECT_GT(std::min(s.radiusU, s.radiusV), 0.3);
  EXPECT_LT(std::max(s.radiusU, s.radiusV), 1.0);
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());
  EXPECT_EQ(slideView.faces.rows(), 200);  // composed with the new slide
}

// A point on the model along a ray from inside it, and the face hit.
Eigen::Vector3d surfacePoint(const Eigen::Vector3d& from, const Eigen::Vector3d& direction,
                             int& face) {
  int vertex;
  Eigen::Vector3d point;
  EXPECT_TRUE(cageBuilder.model.pickModelVertex(from, direction, face, vertex, point));
  return point;
}

// A stroke given point by point, as the picks would have made it.
void setStroke(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& dirs) {
  slideStroke.clear();
  for (size_t i = 0; i < from.size(); ++i) {
    int face = -1;
    slideStroke.points.push_back(surfacePoint(from[i], dirs[i], face));
    slideStroke.pointFaces.push_back(face);
  }
}

TEST(Stroke, TheSeedIsTheFirstStrokeFaceInThePlanesBand) {
  EditorScene scene(makeCapsule());
  // Three points round the waist (z = 0), the first of them under a face far
  // up the capsule.
  std::vector<Eigen::Vector3d> from(3, Eigen::Vector3d::Zero()), dirs;
  for (int i = 0; i < 3; ++i) dirs.emplace_back(std::cos(2.0 * i), std::sin(2.0 * i), 0.0);
  setStroke(from, dirs);
  int farFace = -1;
  surfacePoint(Eigen::Vector3d(0, 0, 1.5), Eigen::Vector3d(1, 0, 0), farFace);
  slideStroke.pointFaces[0] = farFace;
  CutSlide s;
  ASSERT_TRUE(slideStroke.makeCutSlide(s));
  EXPECT_NEAR(s.center.z(), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(s.normal.z()), 1.0, 1e-6);
  EXPECT_NEAR(s.radiusU, 1.0, 0.02);
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());

  // Every stroke face away from the plane: rejected, both arrays empty.
  setStroke(from, dirs);
  for (int& f : slideStroke.pointFaces) f = farFace;
  EXPECT_FALSE(slideStroke.makeCutSlide(s));
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());
}

TEST(Stroke, AStronglyCurvedStrokeWhosePlaneMissesItsFacesIsRejected) {
  EditorScene scene(makeIcosphere(1.0, 4));
  setStroke(std::vector<Eigen::Vector3d>(4, Eigen::Vector3d::Zero()),
            {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0.2, 1}});
  CutSlide untouched;
  untouched.radiusU = 42.0;
  EXPECT_FALSE(slideStroke.makeCutSlide(untouched));
  EXPECT_EQ(untouched.radiusU, 42.0);
  EXPECT_TRUE(slideStroke.points.empty() && slideStroke.pointFaces.empty());
}

TEST(Stroke, APlaneAcrossTwoLegsFitsOnlyTheSeedsLoop) {
  // Two legs down and apart; the plane y = -1.3 cuts each in its own loop.
  const TriMesh legs = makeLimbedShape({{0.7, -0.71, 0}, {-0.7, -0.71, 0}}, 1.5, 8.0, 4);
  EditorScene scene(legs);
  std::vector<Eigen::Vector3d> from, dirs;
  for (int i = 0; i < 5; ++i) {
    from.emplace_back(1.28, -1.3, 0.0);
    dirs.emplace_back(std::cos(0.5 + 0.5 * i), 0.0, std::sin(0.5 + 0.5 * i));
  }
  setStroke(from, dirs);
  CutSlide s;
  ASSERT_TRUE(slideStroke.makeCutSlide(s));
  EXPECT_NEAR(s.center.y(), -1.3, 0.02);
  EXPECT_NEAR(s.center.x(), 1.28, 0.3);  // the right leg's ring, not the pair's
  EXPECT_LT(std::max(s.radiusU, s.radiusV), 1.0);  // one leg's oblique cut
}

// ---------------------------------------------------------------------------
// The key callbacks and delete mode.

TEST(EditMode, DeleteOrSpaceHoldsItAndAnyOtherKeyOrAnyReleaseEndsIt) {
  EditorScene scene(makeFourLimbs(2));
  struct Step {
    const char* name;
    bool press;  // else a release
    unsigned int key;
    char mode;
  };
  const std::vector<Step> steps = {
      {"space", true, 32, 'd'},        {"another key while space is held", true, 'X', 0},
      {"space repeats", true, 32, 'd'}, {"delete", true, 261, 'd'},
      {"a digit", true, '1', 0},        {"delete again", true, 261, 'd'},
      {"release of any key", false, 'X', 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.press)
      scene.keyDown(s.key);
    else
      scene.keyUp(s.key);
    EXPECT_EQ(editMode, s.mode);
  }
}

TEST(EditMode, AKeyReleaseClearsTheHighlightAndComposesTheView) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  scene.keyDown(32);
  const Eigen::Vector2i px = scene.pixelOf(fourLimbSlides()[2].center + Eigen::Vector3d(0, 0, 0.5));
  scene.moveTo(px);
  ASSERT_EQ(slideView.hovered, 2);
  showModel = false;  // as a "1" shortcut leaves it until the release
  scene.keyUp(32);
  EXPECT_EQ(editMode, 0);
  EXPECT_EQ(slideView.hovered, -1);
  EXPECT_EQ(scene.viewer.data.F.rows(), 4 * 200);
  EXPECT_TRUE(scene.viewer.data.F_material_diffuse.isApprox(
      Eigen::RowVector3d(0.5, 0, 0).replicate(800, 1)));
}

TEST(EditMode, HoverFollowsTheCursorOnlyWhileSlidesAreShown) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  const Eigen::Vector2i over = scene.pixelOf(fourLimbSlides()[0].center);
  scene.moveTo(over);
  EXPECT_EQ(slideView.hovered, -1);  // stroke mode: no hover
  scene.keyDown(5);
  scene.moveTo(over);
  EXPECT_EQ(slideView.hovered, 0);
  scene.moveTo({5, 795});
  EXPECT_EQ(slideView.hovered, -1);
  showCutSlides = false;
  scene.moveTo(over);
  EXPECT_EQ(slideView.hovered, -1);
}

TEST(DeleteMode, AClickRemovesTheHoveredSlideAndTheOthersMoveUp) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  const std::vector<CutSlide> before = cageBuilder.cutSlides;
  scene.keyDown(32);
  scene.moveTo(scene.pixelOf(before[1].center));
  ASSERT_EQ(slideView.hovered, 1);
  CaptureStdout();
  scene.press(Viewer::Left);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex("^Removing cut plane: Recomputing \\(3\\): ")))
      << out;
  EXPECT_TRUE(sameSlides(cageBuilder.cutSlides, {before[0], before[2], before[3]}));
  EXPECT_EQ(slideView.hovered, -1);
  EXPECT_EQ(slideView.faces.rows(), 600);
  EXPECT_TRUE(scene.viewer.down);  // the press handler still ran
  EXPECT_EQ(released(scene), "");  // a release in delete mode makes no slide

  // A second click without moving removes nothing and composes nothing.
  scene.viewer.data.clear_dirty();
  CaptureStdout();
  scene.press(Viewer::Left);
  EXPECT_EQ(GetCapturedStdout(), "");
  scene.release(Viewer::Left);
  EXPECT_EQ(cageBuilder.cutSlides.size(), 3u);
  EXPECT_EQ(scene.viewer.data.dirty, unsigned{viewer::ViewerData::DIRTY_NONE});
}

TEST(DeleteMode, AStrokeSurvivesTheInterruptionAndContinuesFromItsLastPoint) {
  EditorScene scene(makeFourLimbs(3));
  const std::vector<Eigen::Vector3d> across = acrossLimbX(1.5, 0.9, 9);
  scene.leftDrag({across.begin(), across.begin() + 5}, 3, false);
  const size_t firstPart = slideStroke.points.size();
  ASSERT_GE(firstPart, 4u);
  const Eigen::Vector3d last = slideStroke.points.back();

  scene.keyDown(32);
  EXPECT_EQ(released(scene), "");
  scene.keyUp(32);
  EXPECT_EQ(slideStroke.points.size(), firstPart);
  EXPECT_EQ(redSegments(scene.viewer.data), 0);  // the composition emptied the overlay

  scene.moveTo(scene.pixelOf(across[5]));
  scene.press(Viewer::Left);
  scene.moveTo(scene.pixelOf(across[6]));
  ASSERT_EQ(scene.viewer.data.lines.rows(), 1);
  EXPECT_TRUE(scene.viewer.data.lines.row(0).head<3>().transpose().isApprox(last));
  for (size_t i = 7; i < across.size(); ++i) scene.moveTo(scene.pixelOf(across[i]));
  CaptureStdout();
  scene.release(Viewer::Left);
  GetCapturedStdout();
  ASSERT_EQ(cageBuilder.cutSlides.size(), 1u);  // one slide from both parts
  EXPECT_NEAR(cageBuilder.cutSlides[0].center.y(), 0.0, 0.05);
}

// ---------------------------------------------------------------------------
// Releases that add slides.

TEST(SlideAdding, AnAcceptedSlideIsAppendedAndRecomputed) {
  EditorScene scene(makeFourLimbs(3), {fourLimbSlides()[1]});
  scene.moveTo({0, 0});
  scene.leftDrag(acrossLimbX(1.5), 4, false);
  const std::string out = released(scene);
  EXPECT_TRUE(std::regex_match(out, std::regex("Adding cut slide: Recomputing \\(2\\): .*Done!\n")))
      << out;
  ASSERT_EQ(cageBuilder.cutSlides.size(), 2u);
  EXPECT_GT(cageBuilder.cutSlides[1].center.x(), 1.0);  // appended last
  EXPECT_GT(cageBuilder.cage.faceCount, 0);
}

TEST(SlideAdding, ASlideOverlappingAnotherIsTakenOutAgainOnOneLine) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  const std::vector<CutSlide> slidesBefore = cageBuilder.cutSlides;
  const Eigen::MatrixXd cageVertices = cageBuilder.cage.vertices;
  const Eigen::MatrixXi cageFaces = cageBuilder.cage.faces;
  scene.leftDrag(acrossLimbX(1.5), 4, false);
  const std::string out = released(scene);
  EXPECT_TRUE(std::regex_match(
      out, std::regex("Adding cut slide: Recomputing \\(5\\): FAILED: Intersect with a previous "
                      "cut! Recomputing \\(4\\): [^\n]*Done!\n")))
      << out;
  EXPECT_TRUE(sameSlides(cageBuilder.cutSlides, slidesBefore));
  EXPECT_EQ(cageBuilder.cage.vertices, cageVertices);
  EXPECT_EQ(cageBuilder.cage.faces, cageFaces);
  EXPECT_EQ(slideView.faces.rows(), 800);
}

TEST(SlideAdding, QuietBuilderPrintsNothing) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  cageBuilder.verbose = 0;
  scene.leftDrag(acrossLimbX(1.5), 4, false);
  EXPECT_EQ(released(scene), "");
  EXPECT_EQ(cageBuilder.cutSlides.size(), 4u);
}

// ---------------------------------------------------------------------------
// The routing of buttons the editor relies on.

TEST(MouseRouting, RightAndMiddleDragsMoveTheCameraAndNeverDraw) {
  EditorScene scene(makeFourLimbs(3));
  for (const Viewer::MouseButton b : {Viewer::Right, Viewer::Middle}) {
    SCOPED_TRACE(b == Viewer::Right ? "right" : "middle");
    const Eigen::Matrix4f model = scene.viewer.core.model;
    scene.viewer.data.clear_dirty();
    scene.moveTo(scene.pixelOf({1.5, -0.5, 0}));
    scene.press(b);
    for (double y = -0.5; y <= 0.5; y += 0.1) scene.moveTo(scene.pixelOf({1.5, y, 0}));
    EXPECT_TRUE(slideStroke.points.empty());
    EXPECT_EQ(released(scene, b), "");
    EXPECT_EQ(scene.viewer.data.dirty, unsigned{viewer::ViewerData::DIRTY_NONE});  // composed nothing
    scene.viewer.core.update_matrices();
    EXPECT_FALSE(scene.viewer.core.model.isApprox(model));
    EXPECT_TRUE(cageBuilder.cutSlides.empty());
  }
}

TEST(MouseRouting, APressTakenByThePanelStillReleasesIntoTheEditor) {
  EditorScene scene(makeFourLimbs(3), fourLimbSlides());
  // The panel took the press: neither onMouseDown nor the press handler ran.
  showModel = false;  // what the click toggled
  EXPECT_EQ(released(scene), "");
  EXPECT_FALSE(scene.viewer.down);
  EXPECT_EQ(scene.viewer.data.F.rows(), 4 * 200);  // the toggle shows at once

  // The same click in delete mode composes nothing.
  scene.keyDown(32);
  showModel = true;
  scene.viewer.data.clear_dirty();
  EXPECT_EQ(released(scene), "");
  EXPECT_EQ(scene.viewer.data.dirty, unsigned{viewer::ViewerData::DIRTY_NONE});
}

// ---------------------------------------------------------------------------
// Strokes a user should not be able to break anything with.

void expectListRecomputes() {
  CageBuilder check = cageBuilder;
  check.verbose = 0;
  check.rmSelfInt = false;
  EXPECT_TRUE(check.recompute());
}

TEST(StrokeAbuse, ThousandsOfPointsAndAStrokeAcrossEverything) {
  EditorScene scene(makeFourLimbs(3), {fourLimbSlides()[0]});
  // Back and forth across the -x limb, 4000 motion events.
  std::vector<Eigen::Vector3d> zigzag;
  for (int i = 0; i < 100; ++i) zigzag.emplace_back(-1.5, i % 2 ? 0.8 : -0.8, 0);
  scene.leftDrag(zigzag, 40, false);
  EXPECT_GT(slideStroke.points.size(), 1000u);
  released(scene);
  EXPECT_LE(cageBuilder.cutSlides.size(), 2u);
  expectListRecomputes();

  // From one limb tip to the opposite one.
  const size_t count = cageBuilder.cutSlides.size();
  scene.leftDrag({{-2.6, 0, 0}, {2.6, 0, 0}}, 60, false);
  released(scene);
  EXPECT_LE(cageBuilder.cutSlides.size(), count + 1);
  expectListRecomputes();

  // A drag that leaves the window.
  scene.moveTo(scene.pixelOf({1.5, 0, 0}));
  scene.press(Viewer::Left);
  for (int x = 640; x < 3000; x += 100) scene.moveTo({x, -50});
  released(scene);
  expectListRecomputes();
}

TEST(StrokeAbuse, OpenEdgesAndDegenerateFacesCrashNothing) {
  TriMesh open = makeOpenCapsule();
  // Zero-area faces along the waist: a repeated corner.
  const Eigen::Index n = open.F.rows();
  open.F.conservativeResize(n + 3, 3);
  open.F.row(n) << 0, 0, 1;
  open.F.row(n + 1) << 5, 5, 5;
  open.F.row(n + 2) << 7, 8, 7;
  EditorScene scene(open);
  for (double z : {0.0, 1.9, -2.9}) {
    SCOPED_TRACE(z);
    const size_t count = cageBuilder.cutSlides.size();
    std::vector<Eigen::Vector3d> across;
    for (int i = 0; i < 9; ++i) across.emplace_back(-1.2 + 0.3 * i, 0.0, z);
    scene.leftDrag(across, 4, false);
    released(scene);
    EXPECT_LE(cageBuilder.cutSlides.size(), count + 1);
  }
}

}  // namespace
