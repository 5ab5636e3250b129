/*
 * Checks how cut slides become a triangle mesh and how that mesh is written to OBJ and OFF files.
 * Each slide gives a block of 102 vertices, two tips and then a ring of 100 points, and a block of
 * 200 faces that join the ring to both tips. The first tests check these blocks by row number,
 * shape and orientation. The export tests build the same mesh with cutSlidesToMesh and compare it
 * with the numbers read back from the file, so both groups depend on the row order.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "fixtures/fixtures.h"
#include "model/slide_mesh.h"

namespace {

CutSlide exampleSlide() {
  CutSlide s;
  s.center = Eigen::Vector3d(0, 0, 0);
  s.normal = Eigen::Vector3d(0, 0, 1);
  s.axisU = Eigen::Vector3d(1, 0, 0);
  s.axisV = Eigen::Vector3d(0, 1, 0);
  s.radiusU = 2;
  s.radiusV = 1;
  return s;
}

// A slide with a right-handed tilted frame (axisU x axisV = normal).
CutSlide tiltedSlide(const Eigen::Vector3d& center, const Eigen::Vector3d& axis, double angle,
                     double radiusU, double radiusV) {
  // AngleAxisd expects a unit axis, hence the normalizing. The columns of a rotation matrix are
  // orthonormal and the third is the cross product of the first two, which gives the slide its
  // right-handed frame.
  const Eigen::Matrix3d R = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
  CutSlide s;
  s.center = center;
  s.axisU = R.col(0);
  s.axisV = R.col(1);
  s.normal = R.col(2);
  s.radiusU = radiusU;
  s.radiusV = radiusV;
  return s;
}

std::vector<CutSlide> threeSlides() {
  return {exampleSlide(), tiltedSlide({1, -2, 3}, {1, 1, 0}, 0.7, 0.5, 1.5),
          tiltedSlide({-4, 0, 1}, {0, 1, 2}, -2.1, 3, 0.25)};
}

TEST(CutSlidesToMesh, LaysOutTipsRingAndFansOfOneSlide) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cutSlidesToMesh({exampleSlide()}, V, F);
  // These are assertions because the row lookups below would run out of range on a smaller matrix.
  ASSERT_EQ(V.rows(), 102);
  ASSERT_EQ(V.cols(), 3);
  ASSERT_EQ(F.rows(), 200);
  ASSERT_EQ(F.cols(), 3);

  const double tol = 1e-12;  // coordinates of size ~3
  struct VertexCase {
    const char* name;
    int row;
    Eigen::Vector3d expected;
  };
  // Ring point j sits in row 2 + j at 3.6 degrees times j, so j = 25 is a quarter turn. The ring
  // is 1.5 times the ellipse, giving 1.5 * 2 = 3 on axisU and 1.5 * 1 on axisV. The tips lie 1% of
  // the mean radius off the plane: (2 + 1) * 0.5 * 0.01 = 0.015.
  const std::vector<VertexCase> vertices = {
      {"upper tip", 0, {0, 0, 0.015}},
      {"lower tip", 1, {0, 0, -0.015}},
      {"ring point 0 on axisU", 2, {3, 0, 0}},
      {"ring point 25 on axisV", 27, {0, 1.5, 0}},
      {"ring point 50", 52, {-3, 0, 0}},
  };
  for (const auto& c : vertices) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR((V.row(c.row).transpose() - c.expected).norm(), 0.0, tol);
  }

  struct FaceCase {
    const char* name;
    int row;
    Eigen::Vector3i expected;
  };
  // Ring segment j owns faces 2j (upper) and 2j + 1 (lower). The last segment, j = 99, joins row
  // 101 back to row 2. The lower fan lists its ring corners in the opposite order, so that it
  // faces away from the normal.
  const std::vector<FaceCase> faces = {
      {"first upper", 0, {0, 2, 3}},
      {"first lower", 1, {1, 3, 2}},
      {"last upper wraps", 198, {0, 101, 2}},
      {"last lower wraps", 199, {1, 2, 101}},
  };
  for (const auto& c : faces) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(F.row(c.row).transpose().eval(), c.expected);
  }

  // The upper fan faces the side the normal points to, the lower fan the other.
  for (int f = 0; f < 200; ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
    // The example normal is +z, so the sign of the cross product's z tells which side the triangle
    // faces.
    const double side = (b - a).cross(c - a).z();
    if (f % 2 == 0) {
      ASSERT_GT(side, 0.0) << f;
    } else {
      ASSERT_LT(side, 0.0) << f;
    }
  }
}

TEST(CutSlidesToMesh, EachSlideIsItsOwnClosedOutwardSurface) {
  const std::vector<CutSlide> slides = threeSlides();
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cutSlidesToMesh(slides, V, F);
  ASSERT_EQ(V.rows(), 306);
  ASSERT_EQ(F.rows(), 600);
  // Integer division of a face row by 200 gives its slide: row 450 belongs to slide 2, whose
  // vertices are rows 2 * 102 = 204 to 305.
  EXPECT_EQ(450 / 200, 2);
  EXPECT_GE(F.row(450).minCoeff(), 204);
  EXPECT_LE(F.row(450).maxCoeff(), 305);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Eigen::MatrixXi ownFaces = F.middleRows(200 * i, 200);
    EXPECT_GE(ownFaces.minCoeff(), 102 * i);
    EXPECT_LE(ownFaces.maxCoeff(), 102 * i + 101);
    // Shift to indices local to this slide, since ownVertices holds just its 102 rows.
    ownFaces.array() -= 102 * i;
    const Eigen::MatrixXd ownVertices = V.middleRows(102 * i, 102);
    EXPECT_TRUE(isClosedAndOriented(ownFaces));
    // The closedness check sees only indices and cannot tell inside from outside; the sign of the
    // volume does.
    EXPECT_GT(signedVolume(ownVertices, ownFaces), 0.0);

    // Ring on 1.5 times the slide's ellipse, in its plane.
    const CutSlide& s = slides[i];
    for (int j = 0; j < 100; ++j) {
      const Eigen::Vector3d d = ownVertices.row(2 + j).transpose() - s.center;
      // Dividing by the enlarged radii maps the ring onto the unit circle, whatever the slide's
      // size.
      const double x = d.dot(s.axisU) / (1.5 * s.radiusU);
      const double y = d.dot(s.axisV) / (1.5 * s.radiusV);
      ASSERT_NEAR(d.dot(s.normal), 0.0, 1e-12) << j;
      ASSERT_NEAR(x * x + y * y, 1.0, 1e-12) << j;
    }
    const double h = (s.radiusU + s.radiusV) * 0.5 * 0.01;
    EXPECT_NEAR((ownVertices.row(0).transpose() - (s.center + h * s.normal)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((ownVertices.row(1).transpose() - (s.center - h * s.normal)).norm(), 0.0, 1e-12);
  }

  // The first slide's rows do not depend on the slides after it.
  Eigen::MatrixXd V1;
  Eigen::MatrixXi F1;
  cutSlidesToMesh({slides[0]}, V1, F1);
  // Compared exactly, without a tolerance.
  EXPECT_EQ(V1, V.topRows(102));
  EXPECT_EQ(F1, F.topRows(200));
}

TEST(CutSlidesToMesh, NoSlidesGiveEmptyMatrices) {
  // Both matrices start filled, so rows left over from an earlier call would show.
  Eigen::MatrixXd V = Eigen::MatrixXd::Ones(5, 3);
  Eigen::MatrixXi F = Eigen::MatrixXi::Ones(5, 3);
  cutSlidesToMesh({}, V, F);
  EXPECT_EQ(V.rows(), 0);
  EXPECT_EQ(V.cols(), 3);
  EXPECT_EQ(F.rows(), 0);
  EXPECT_EQ(F.cols(), 3);
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

TEST(ExportCutSlides, WritesByTheLastExtensionExactly) {
  enum Format { None, Obj, Off };
  struct Case {
    const char* name;
    const char* fileName;
    Format format;
  };
  const std::vector<Case> cases = {
      {"lower-case off", "cut.off", Off},   {"upper-case OBJ", "cut.OBJ", Obj},
      {"mixed-case Off refused", "cut.Off", None}, {"last dot counts", "my.slides.obj", Obj},
      {"other format refused", "cut.ply", None},   {"no extension refused", "cut", None},
  };
  const std::vector<CutSlide> slides = threeSlides();
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cutSlidesToMesh(slides, V, F);
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.fileName);
    const bool written = exportCutSlides(slides, path);
    EXPECT_EQ(written, c.format != None);
    if (c.format == None) {
      EXPECT_FALSE(fileExists(path));
      continue;
    }
    const std::string text = readFileText(path);
    if (c.format == Obj) {
      // The space in the prefix keeps out other records such as "vn".
      const auto vLines = linesStartingWith(text, "v ");
      const auto fLines = linesStartingWith(text, "f ");
      ASSERT_EQ(vLines.size(), 306u);
      ASSERT_EQ(fLines.size(), 600u);
      std::istringstream firstFace(fLines[0].substr(2));
      int a, b, cc;
      firstFace >> a >> b >> cc;
      EXPECT_EQ(Eigen::Vector3i(a, b, cc), Eigen::Vector3i(1, 3, 4));  // one-based
      std::istringstream lastVertex(vLines.back().substr(2));
      Eigen::Vector3d p;
      lastVertex >> p.x() >> p.y() >> p.z();
      // Exact equality requires the file to carry enough digits for each double to read back
      // unchanged.
      EXPECT_EQ(p, V.row(305).transpose());
    } else {
      std::istringstream in(text);
      std::string header;
      long nV = -1, nF = -1, nE = -1;
      in >> header >> nV >> nF >> nE;
      EXPECT_EQ(header, "OFF");
      EXPECT_EQ(nV, 306);
      EXPECT_EQ(nF, 600);
      Eigen::Vector3d p;
      // Leaves the last vertex in p and the stream at the first face.
      for (int v = 0; v < 306; ++v) in >> p.x() >> p.y() >> p.z();
      EXPECT_EQ(p, V.row(305).transpose());
      int corners = 0, a = -1, b = -1, cc = -1;
      in >> corners >> a >> b >> cc;  // zero-based
      EXPECT_EQ(corners, 3);
      EXPECT_EQ(Eigen::Vector3i(a, b, cc), Eigen::Vector3i(0, 2, 3));
    }
  }
}

TEST(ExportCutSlides, NoSlidesWriteAnEmptyMeshAndBadFoldersFail) {
  TempDir dir;
  EXPECT_TRUE(exportCutSlides({}, dir.file("none.off")));
  std::istringstream in(readFileText(dir.file("none.off")));
  std::string header;
  // With -1 as the start, a header without counts cannot pass for an empty mesh.
  long nV = -1, nF = -1;
  in >> header >> nV >> nF;
  EXPECT_EQ(header, "OFF");
  EXPECT_EQ(nV, 0);
  EXPECT_EQ(nF, 0);

  EXPECT_FALSE(exportCutSlides(threeSlides(), dir.file("missing/folder/cut.obj")));
}

// A radius near the largest double overflows when the ring enlarges it, which
// gives a mesh no reader takes back: the export refuses it, keeping the file.
TEST(ExportCutSlides, NonFiniteMeshIsRefusedAndTheOldFileStays) {
  TempDir dir;
  const std::string path = dir.file("cut.obj");
  writeFileText(path, "the user's file\n");
  std::vector<CutSlide> slides = threeSlides();
  // One bad slide of three is enough to refuse the whole file.
  slides[1].radiusU = std::numeric_limits<double>::max();
  // Capturing has to begin before the export; GetCapturedStderr ends it and returns the text.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(exportCutSlides(slides, path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot write \"" + path + "\": the mesh has non-finite coordinates\n");
  // Fails if the export truncates the target before it has checked the coordinates.
  EXPECT_EQ(readFileText(path), "the user's file\n");
}

}  // namespace
