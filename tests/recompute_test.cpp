#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cage/cage_builder.h"
#include "fixtures/fixtures.h"
#include "fixtures/slide_fixtures.h"

namespace {

// A builder on the default capsule with its middle slide.
void setUpCapsule(CageBuilder& b) {
  const TriMesh capsule = makeCapsule();
  ASSERT_TRUE(b.model.setMesh(capsule.V, capsule.F));
  b.cutSlides = {capsuleMiddleSlide(1)};
}

std::string recomputeOutput(CageBuilder& b, bool& result) {
  testing::internal::CaptureStdout();
  result = b.recompute();
  return testing::internal::GetCapturedStdout();
}

TEST(Recompute, NoSlidesGivesAnEmptyCage) {
  CageBuilder b;
  const TriMesh capsule = makeCapsule();
  ASSERT_TRUE(b.model.setMesh(capsule.V, capsule.F));
  bool ok = false;
  const std::string out = recomputeOutput(b, ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::regex_match(
      out, std::regex("Recomputing \\(0\\): \\d+\\(ms\\) - 0 iter\\(s\\), \\d+\\(ms\\), "
                      "\\d+\\(ms\\)   Done!\n")))
      << out;
  EXPECT_EQ(b.cage.vertexCount, 0);
  EXPECT_EQ(b.cage.faceCount, 0);
  EXPECT_EQ(b.cage.vertices.cols(), 0);
  EXPECT_EQ(b.cage.faces.rows(), 0);
}

TEST(Recompute, RefusedSlidesKeepTheLastSuccessfulResults) {
  CageBuilder b;
  setUpCapsule(b);
  b.rmSelfInt = false;
  bool ok = false;
  recomputeOutput(b, ok);
  ASSERT_TRUE(ok);
  ASSERT_GT(b.cage.faceCount, 0);
  const Eigen::MatrixXd vertices = b.cage.vertices;
  const Eigen::MatrixXi faces = b.cage.faces;
  const auto nodeSides = b.nodeSides;
  const auto sections = b.sections;

  // A second slide on the same ring claims its faces again.
  b.cutSlides.push_back(capsuleMiddleSlide(-1));
  const std::string out = recomputeOutput(b, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Recomputing (2): ");
  EXPECT_EQ(b.cage.vertices, vertices);
  EXPECT_EQ(b.cage.faces, faces);
  EXPECT_EQ(b.nodeSides, nodeSides);
  ASSERT_EQ(b.sections.size(), sections.size());
  for (size_t s = 0; s < sections.size(); ++s) EXPECT_EQ(b.sections[s].center, sections[s].center);
}

TEST(Recompute, SilentBuilderGivesTheSameCage) {
  CageBuilder loud, quiet;
  setUpCapsule(loud);
  setUpCapsule(quiet);
  quiet.verbose = 0;
  bool ok = false;
  recomputeOutput(loud, ok);
  ASSERT_TRUE(ok);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(quiet.recompute());
  const std::string out = testing::internal::GetCapturedStdout();
  // The mesher's own progress is not ours to silence; the builder's line is.
  EXPECT_EQ(out.find("Recomputing"), std::string::npos);
  EXPECT_EQ(out.find("iter(s)"), std::string::npos);
  EXPECT_EQ(quiet.cage.vertices, loud.cage.vertices);
  EXPECT_EQ(quiet.cage.faces, loud.cage.faces);
}

TEST(Recompute, WithoutSelfIntersectionRemovalTheCoverCageStays) {
  CageBuilder b;
  setUpCapsule(b);
  b.rmSelfInt = false;
  bool ok = false;
  recomputeOutput(b, ok);
  ASSERT_TRUE(ok);
  // The cover iterations never renumber: four corners per section remain.
  EXPECT_EQ(b.cage.vertexCount, 4 * static_cast<int>(b.sections.size()));
  EXPECT_EQ(static_cast<int>(b.cageFaceNode.size()), b.cage.faceCount);
  EXPECT_TRUE(b.cage.vertices.allFinite());
}

// Far from the model's own scale the solves overflow or underflow and the
// cage comes out non-finite: the recompute still reports success, as the
// stages ran, and says once, on a line of its own, that this cage cannot be
// exported.
TEST(Recompute, NonFiniteCageIsReportedOnce) {
  const TriMesh capsule = makeCapsule();
  const std::vector<std::pair<double, int>> cases = {
      {1.0, 1}, {1e8, 0}, {1e8, 1}, {1e-4, 0}, {1e-4, 1}};  // scale, verbose
  for (const auto& [scale, verbose] : cases) {
    SCOPED_TRACE(std::to_string(scale) + (verbose ? " verbose" : " quiet"));
    const bool finite = scale == 1.0;
    CageBuilder b;
    b.verbose = verbose;
    b.model.verbose = 0;
    b.rmSelfInt = !finite;  // the stage then declines the cage without the mesher
    ASSERT_TRUE(b.model.setMesh(capsule.V * scale, capsule.F));
    CutSlide slide = capsuleMiddleSlide(1);
    slide.radiusU *= scale;
    slide.radiusV *= scale;
    b.cutSlides = {slide};
    bool ok = false;
    const std::string out = recomputeOutput(b, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(b.cage.vertices.allFinite(), finite);
    const std::string line = nonFiniteCageWarning;
    const size_t at = out.find(line);
    if (finite) {
      EXPECT_EQ(at, std::string::npos) << out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "printed twice";
    EXPECT_EQ(at + line.size(), out.size()) << out;
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
  }
}

}  // namespace
