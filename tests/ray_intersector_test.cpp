/*
 * Checks the limits RayIntersector puts on its input: rays, meshes and single coordinates outside
 * kCoordinateLimit, or not finite where that is required, are turned away. The tests build on a
 * box from -1 to 1 on each axis and pair refused values with accepted ones right at the limit, so
 * the bound is pinned from both sides. A refused ray must leave the caller's hit untouched, and a
 * refused mesh must leave the intersector without geometry.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "fixtures/boxes.h"
#include "raycast/ray_intersector.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLimit = RayIntersector::kCoordinateLimit;

// EXPECT is used because ASSERT contains a plain return and does not compile in a function that
// returns a value.
RayIntersector unitBox() {
  const TriMesh box = makeBox(Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(1, 1, 1));
  RayIntersector intersector;
  EXPECT_TRUE(intersector.init(box.V.cast<float>(), box.F));
  return intersector;
}

// Rays the ray library would assert on miss, leaving the hit as it was; the
// same rays pulled back within its range hit, so the refusal is no broader
// than the range.
TEST(RayIntersector, RaysBeyondTheLibraryRangeMiss) {
  const RayIntersector box = unitBox();
  // The next float above the limit is the smallest value that has to be refused.
  const float beyond = std::nextafter(kLimit, kInf);
  struct Ray {
    const char* name;
    Eigen::Vector3f origin, direction;
    float tnear, tfar;
  };
  const std::vector<Ray> cases = {
      {"origin just beyond the range", {-beyond, 0, 0}, {1, 0, 0}, 0.0f, kInf},
      {"origin far beyond", {0, 0, 3e18f}, {0, 0, -1}, 0.0f, kInf},
      {"negative origin beyond", {0, -1e30f, 0}, {0, 1, 0}, 0.0f, kInf},
      {"infinite origin", {kInf, 0, 0}, {-1, 0, 0}, 0.0f, kInf},
      {"NaN origin", {0, kNaN, 0}, {1, 0, 0}, 0.0f, kInf},
      {"direction beyond the range", {-5, 0, 0}, {beyond, 0, 0}, 0.0f, kInf},
      {"infinite direction", {-5, 0, 0}, {kInf, 0, 0}, 0.0f, kInf},
      {"NaN direction", {-5, 0, 0}, {1, kNaN, 0}, 0.0f, kInf},
      {"zero direction", {0, 0, 0}, {0, 0, 0}, 0.0f, kInf},
      {"negative tnear", {-5, 0, 0}, {1, 0, 0}, -1.0f, kInf},
      {"NaN tnear", {-5, 0, 0}, {1, 0, 0}, kNaN, kInf},
      {"NaN tfar", {-5, 0, 0}, {1, 0, 0}, 0.0f, kNaN},
      {"tfar below tnear", {-5, 0, 0}, {1, 0, 0}, 3.0f, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RayHit hit;
    // Arbitrary marks that a miss must not overwrite.
    hit.faceId = 77;
    hit.t = 5.0f;
    EXPECT_FALSE(box.intersectRay(c.origin, c.direction, hit, c.tnear, c.tfar));
    EXPECT_EQ(hit.faceId, 77);
    EXPECT_EQ(hit.t, 5.0f);
  }

  // From x = -5 the near face at x = -1 is reached at t = 4 for a unit direction, so the bounds
  // 3.5 and 4.5 just enclose the hit. An infinite tfar is allowed, unlike an infinite origin or
  // direction.
  const std::vector<Ray> hits = {
      {"origin at the range's edge", {-kLimit, 0.25f, 0.25f}, {1, 0, 0}, 0.0f, kInf},
      {"direction at the range's edge", {-5, 0.25f, 0.25f}, {kLimit, 0, 0}, 0.0f, kInf},
      {"tnear zero, tfar infinite", {-5, 0.25f, 0.25f}, {1, 0, 0}, 0.0f, kInf},
      {"bounds around the hit", {-5, 0.25f, 0.25f}, {1, 0, 0}, 3.5f, 4.5f},
  };
  for (const auto& c : hits) {
    SCOPED_TRACE(c.name);
    RayHit hit;
    EXPECT_TRUE(box.intersectRay(c.origin, c.direction, hit, c.tnear, c.tfar));
    EXPECT_GE(hit.faceId, 0);
  }
}

// A mesh reaching beyond the range is refused whole, leaving no geometry:
// every ray misses, as with no mesh at all.
TEST(RayIntersector, GeometryBeyondTheRangeIsRefused) {
  const TriMesh box = makeBox(Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(1, 1, 1));
  struct Case {
    const char* name;
    float coordinate;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"at the range's edge", kLimit, true},
      {"negative, at the edge", -kLimit, true},
      {"just beyond", std::nextafter(kLimit, kInf), false},
      {"negative, far beyond", -1e30f, false},
      {"infinite", kInf, false},
      {"NaN", kNaN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXf V = box.V.cast<float>();
    // A single bad coordinate, the y of vertex 7, is enough to have the whole mesh refused.
    V(7, 1) = c.coordinate;
    // The intersector already holds the unit box, which the ray below would hit. A miss after a
    // refused init therefore shows that the earlier geometry is gone too.
    RayIntersector intersector = unitBox();
    EXPECT_EQ(intersector.init(V, box.F), c.accepted);
    EXPECT_EQ(intersector.hasGeometry(), c.accepted);
    RayHit hit;
    EXPECT_EQ(intersector.intersectRay({-5, -0.5f, -0.5f}, {1, 0, 0}, hit), c.accepted);
  }
}

// The range is tested after rounding to float. Floats near the limit are roughly 1e-7 apart in
// relative terms, so limit * (1 + 1e-9) rounds back to the limit and passes, although as a double
// it is larger.
TEST(RayIntersector, CastableDoublesAreThoseWithinTheRangeAsFloats) {
  struct Case {
    const char* name;
    double x;
    bool castable;
  };
  // Widening a float to double is exact, so this is the same limit.
  const double limit = kLimit;
  const std::vector<Case> cases = {
      {"zero", 0.0, true},
      {"the limit", limit, true},
      {"minus the limit", -limit, true},
      {"rounds down to the limit", limit * (1 + 1e-9), true},
      {"rounds up beyond it", static_cast<double>(std::nextafter(kLimit, kInf)), false},
      {"beyond float", 1e300, false},
      {"minus beyond float", -1e300, false},
      {"infinite", std::numeric_limits<double>::infinity(), false},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RayIntersector::castable(c.x), c.castable);
  }
}

}  // namespace
