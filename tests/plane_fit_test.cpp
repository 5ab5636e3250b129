/*
 * Checks three plane functions against worked values and geometric identities: planeBasis builds a
 * frame (u, v) for a unit normal, fitPlanePca finds a centre and a normal from points, and
 * projectToPlane turns points into 2D coordinates in such a frame. Points are stored one per
 * column, in matrices of three rows. The fit and projection tests take their frames from
 * planeBasis, so an error there can make them fail too; look at the PlaneBasis results first.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "model/plane_fit.h"

namespace {

const double tol = 1e-12;  // unit-length quantities, exact up to rounding

void expectNear(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected, double t) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, t) << "actual " << actual.transpose()
                                                  << ", expected " << expected.transpose();
}

// The expected frames agree with u = n x a, normalised, and v = n x u, where a is the coordinate
// axis along which n has its smallest component in size. For n = (1,2,2)/3 that is x: n x a =
// (0,2,-2)/3 normalises to (0,1,-1)/s2, and n x u gives (-4,1,1)/(3 s2). Another tie-break or sign
// fails here even if the frame stays orthonormal.
TEST(PlaneBasis, PicksTheMostPerpendicularAxisAndIsRightHanded) {
  struct Case {
    const char* name;
    Eigen::Vector3d n, u, v;
  };
  const double s2 = std::sqrt(2.0);
  const std::vector<Case> cases = {
      {"z normal: x beats y on the tie", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"y normal", {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
      {"x normal", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"(1,2,2)/3", Eigen::Vector3d(1, 2, 2) / 3, Eigen::Vector3d(0, 1, -1) / s2,
       Eigen::Vector3d(-4, 1, 1) / (3 * s2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::Vector3d u, v;
    planeBasis(c.n, u, v);
    expectNear(u, c.u, tol);
    expectNear(v, c.v, tol);
    expectNear(u.cross(v), c.n, tol);
    EXPECT_NEAR(u.dot(c.n), 0.0, tol);
    EXPECT_NEAR(v.dot(c.n), 0.0, tol);
  }
}

TEST(PlaneBasis, FrameIsOrthonormalForRandomNormals) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    // Normalised triples of independent Gaussians spread evenly over the sphere, with no bias
    // towards the axes.
    const Eigen::Vector3d n = Eigen::Vector3d(g(rng), g(rng), g(rng)).normalized();
    Eigen::Vector3d u, v;
    planeBasis(n, u, v);
    ASSERT_NEAR(u.norm(), 1.0, tol);
    ASSERT_NEAR(v.norm(), 1.0, tol);
    ASSERT_NEAR(u.dot(v), 0.0, tol);
    ASSERT_NEAR((u.cross(v) - n).norm(), 0.0, tol);
  }
}

TEST(FitPlanePca, RecoversCentroidAndNormalOfPlanarPoints) {
  struct Case {
    const char* name;
    Eigen::Vector3d normal;  // unit
    Eigen::Vector3d origin;  // a point of the plane
    int count;
  };
  const std::vector<Case> cases = {
      {"plane z = 5, three points", {0, 0, 1}, {0, 0, 5}, 3},
      {"plane z = 5, many points", {0, 0, 1}, {0, 0, 5}, 50},
      {"tilted plane", Eigen::Vector3d(1, -2, 0.5).normalized(), {3, -1, 7}, 40},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-4.0, 4.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::Vector3d u, v;
    planeBasis(c.normal, u, v);
    Eigen::MatrixXd points(3, c.count);
    for (int j = 0; j < c.count; ++j) points.col(j) = c.origin + coord(rng) * u + coord(rng) * v;

    Eigen::Vector3d center, normal;
    fitPlanePca(points, center, normal);
    const Eigen::Vector3d mean = points.rowwise().mean();
    expectNear(center, mean, 1e-11);  // coordinates of size ~10
    EXPECT_NEAR(normal.norm(), 1.0, tol);
    // A plane has two opposite unit normals and either is accepted, hence the absolute value.
    EXPECT_NEAR(std::abs(normal.dot(c.normal)), 1.0, 1e-10);
    EXPECT_NEAR((center - c.origin).dot(c.normal), 0.0, 1e-10);
  }
}

// Points on a line leave the normal free to turn about it, so only its length and its right angle
// to the line are checked. The offsets j - 2 run from -2 to 2 and cancel, which puts the mean at
// (1,1,1).
TEST(FitPlanePca, CollinearPointsGiveAUnitNormalAcrossTheLine) {
  const Eigen::Vector3d direction = Eigen::Vector3d(1, 2, 3).normalized();
  Eigen::MatrixXd points(3, 5);
  for (int j = 0; j < 5; ++j) points.col(j) = Eigen::Vector3d(1, 1, 1) + (j - 2.0) * direction;
  Eigen::Vector3d center, normal;
  fitPlanePca(points, center, normal);
  expectNear(center, Eigen::Vector3d(1, 1, 1), 1e-12);
  EXPECT_NEAR(normal.norm(), 1.0, tol);
  EXPECT_NEAR(normal.dot(direction), 0.0, 1e-8);
}

TEST(ProjectToPlane, GivesInPlaneCoordinatesRelativeToCenter) {
  const Eigen::Vector3d n = Eigen::Vector3d(1, 2, 2) / 3;
  const Eigen::Vector3d center(2, -1, 4);
  Eigen::Vector3d u, v;
  planeBasis(n, u, v);
  struct Case {
    const char* name;
    Eigen::Vector3d point;
    Eigen::Vector2d expected;
  };
  // Offsets along n must drop out of the result: center + 2u - 3v + 0.7n gives (2,-3).
  const std::vector<Case> cases = {
      {"center", center, {0, 0}},
      {"center + u", center + u, {1, 0}},
      {"center + v", center + v, {0, 1}},
      {"center + 3.5 n", center + 3.5 * n, {0, 0}},
      {"center - 2 n", center - 2 * n, {0, 0}},
      {"off-plane combination", center + 2 * u - 3 * v + 0.7 * n, {2, -3}},
  };
  Eigen::MatrixXd points(3, cases.size());
  for (size_t j = 0; j < cases.size(); ++j) points.col(j) = cases[j].point;
  Eigen::MatrixXd coordinates(7, 1);  // resized by the call
  projectToPlane(points, center, n, u, v, coordinates);
  ASSERT_EQ(coordinates.rows(), 2);
  ASSERT_EQ(coordinates.cols(), static_cast<Eigen::Index>(cases.size()));
  for (size_t j = 0; j < cases.size(); ++j) {
    SCOPED_TRACE(cases[j].name);
    EXPECT_NEAR(coordinates(0, j), cases[j].expected.x(), 1e-12);
    EXPECT_NEAR(coordinates(1, j), cases[j].expected.y(), 1e-12);
  }

  // No points must give a 2x0 matrix, even though the output still holds the 2x6 result of the
  // call above.
  projectToPlane(Eigen::MatrixXd(3, 0), center, n, u, v, coordinates);
  EXPECT_EQ(coordinates.rows(), 2);
  EXPECT_EQ(coordinates.cols(), 0);
}

}  // namespace
