/*
 * Checks ellipse fitting in the plane and in tilted 3-D planes against ellipses whose centre, axes
 * and radii are known beforehand. Most tests build an ellipse, sample points from it with seeded
 * noise, run a fit and compare the result within a tolerance scaled by the largest semi-axis.
 * Since an axis may come back reversed, and the two axes in either order, comparisons go through
 * upToSign and try both pairings. The remaining tests cover conic coefficients without sampling,
 * degenerate point sets, an exact circle, and equal results from serial and parallel runs.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "fixtures/ellipse_points.h"
#include "model/ellipse_fit.h"
#include "model/ellipse_fit_detail.h"
#include "model/plane_fit.h"

namespace {

const double pi = 3.14159265358979323846;

// Conic coefficients (a, b, c, d, e, f) of the ellipse with the given centre
// and semi-axes r1 along angle phi, r2 across it; positive x^2 coefficient.
Eigen::VectorXd conicOf(const Eigen::Vector2d& centre, double phi, double r1, double r2) {
  // Expands p·u² + q·v² = 1, where u and v are the coordinates along and across phi, measured from
  // the centre. With phi = 30 degrees, r1 = 3 and r2 = 2, a = 0.75/9 + 0.25/4, about 0.146.
  const double co = std::cos(phi), s = std::sin(phi);
  const double p = 1 / (r1 * r1), q = 1 / (r2 * r2);
  const double a = p * co * co + q * s * s;
  const double b = 2 * (p - q) * s * co;
  const double c = p * s * s + q * co * co;
  const double x0 = centre.x(), y0 = centre.y();
  Eigen::VectorXd k(6);
  // Moving the centre to (x0, y0) changes only the linear and constant terms. The constant is
  // chosen so that the conic is -1 at the centre and 0 on the ellipse.
  k << a, b, c, -2 * a * x0 - b * y0, -2 * c * y0 - b * x0,
      a * x0 * x0 + b * x0 * y0 + c * y0 * y0 - 1;
  return k;
}

// Distance of `fitted` from +-`expected`, whichever sign is closer.
double upToSign(const Eigen::VectorXd& fitted, const Eigen::VectorXd& expected) {
  // The arguments are radius times unit axis, so a single distance covers errors in both length
  // and direction.
  return std::min((fitted - expected).norm(), (fitted + expected).norm());
}

// A conic and its multiples describe the same curve, so the size of the factor must cancel out.
// Its sign decides which axis comes first: here a positive conic puts radius 2 first and a negated
// one radius 3. In both cases axis2 is axis1 turned by +90 degrees.
TEST(EllipseFromConic, AxesCentreAndRadiiFollowTheConicSign) {
  const double s3 = std::sqrt(3.0) / 2;
  struct Case {
    const char* name;
    double scale;
    Eigen::Vector2d axis1, axis2;
    double r1, r2;
  };
  const std::vector<Case> cases = {
      {"positive", 1.0, {0.5, -s3}, {s3, 0.5}, 2, 3},
      {"positive, scaled", 250.0, {0.5, -s3}, {s3, 0.5}, 2, 3},
      {"negated", -1.0, {s3, 0.5}, {-0.5, s3}, 3, 2},
      {"negated, scaled", -0.004, {s3, 0.5}, {-0.5, s3}, 3, 2},
  };
  const Eigen::VectorXd conic = conicOf({1, 2}, pi / 6, 3, 2);
  // The case names rely on this sign: if the first coefficient were negative, "positive" and
  // "negated" would trade places.
  ASSERT_GT(conic(0), 0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::Vector2d centre, axis1, axis2;
    double r1, r2;
    ellipseFromConic(c.scale * conic, centre, axis1, axis2, r1, r2);
    EXPECT_NEAR((centre - Eigen::Vector2d(1, 2)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((axis1 - c.axis1).norm(), 0.0, 1e-12);
    EXPECT_NEAR((axis2 - c.axis2).norm(), 0.0, 1e-12);
    EXPECT_NEAR(r1, c.r1, 1e-12);
    EXPECT_NEAR(r2, c.r2, 1e-12);
  }
}

// Noise of 1% of the smaller semi-axis; the fits are then within a few
// percent of the largest semi-axis.
const double noiseFraction = 0.01;
// Multiplied by the largest semi-axis at each use: a largest semi-axis of 3 allows an error of
// 0.09.
const double fitTolerance = 0.03;

TEST(FitEllipse, RecoversNoisyEllipsesWithItsAxisConvention) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    const SpaceEllipse e = randomSpaceEllipse(rng);
    // Use the ellipse's x and y as a 2-D ellipse with a random in-plane angle.
    const double phi = std::uniform_real_distribution<double>(-pi, pi)(rng);
    const double ra = e.semiAxis1.norm(), rb = e.semiAxis2.norm();
    const Eigen::Vector2d dir(std::cos(phi), std::sin(phi));
    // semiB is semiA's direction turned by +90 degrees, so the pair is perpendicular for every
    // phi.
    const Eigen::Vector2d semiA = ra * dir, semiB = rb * Eigen::Vector2d(-dir.y(), dir.x());
    const Eigen::Vector2d centre = e.center.head<2>();
    const double rmax = std::max(ra, rb);
    const Eigen::MatrixXd points =
        sampleEllipse2d(centre, semiA, semiB, 300, noiseFraction * std::min(ra, rb), 100 + i);

    Eigen::Vector2d fitCentre, axis1, axis2;
    double r1, r2;
    fitEllipse(points, fitCentre, axis1, axis2, r1, r2);

    EXPECT_NEAR((fitCentre - centre).norm(), 0.0, fitTolerance * rmax);
    EXPECT_NEAR(axis1.norm(), 1.0, 1e-12);
    // Together with the next check this fixes the signs: axis1 points to the right half-plane and
    // axis2 follows counter-clockwise.
    EXPECT_GE(axis1.x(), 0.0);
    EXPECT_NEAR((axis2 - Eigen::Vector2d(-axis1.y(), axis1.x())).norm(), 0.0, 1e-12);
    // r1 belongs to axis1 and r2 to axis2, in either order of size.
    const double asIs = std::max(upToSign(r1 * axis1, semiA), upToSign(r2 * axis2, semiB));
    // Within a pairing the larger error counts, so both axes must match; the smaller of the two
    // pairings is then judged. If r1 comes back as the shorter radius while semiA is the longer,
    // only the swapped pairing is small.
    const double swapped = std::max(upToSign(r1 * axis1, semiB), upToSign(r2 * axis2, semiA));
    EXPECT_LT(std::min(asIs, swapped), fitTolerance * rmax);
  }
}

TEST(FitCutSlideEllipse, RecoversEllipsesInTiltedPlanes) {
  std::mt19937 rng(99);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    const SpaceEllipse e = randomSpaceEllipse(rng);
    const double rmin = std::min(e.semiAxis1.norm(), e.semiAxis2.norm());
    const double rmax = std::max(e.semiAxis1.norm(), e.semiAxis2.norm());
    const Eigen::MatrixXd points = sampleEllipse3d(e, 300, noiseFraction * rmin, 0.0, 500 + i);

    Eigen::Vector3d center, normal, axisU, axisV;
    double radiusU, radiusV;
    fitCutSlideEllipse(points, center, normal, axisU, axisV, radiusU, radiusV);

    // A plane has two unit normals, so either direction is accepted.
    EXPECT_NEAR(std::abs(normal.dot(e.normal)), 1.0, 1e-9);
    EXPECT_NEAR(normal.norm(), 1.0, 1e-12);
    EXPECT_NEAR(axisU.norm(), 1.0, 1e-12);
    EXPECT_NEAR(axisV.norm(), 1.0, 1e-12);
    EXPECT_NEAR(axisU.dot(normal), 0.0, 1e-12);
    // The frame must be right-handed, which ties the sign of axisV to those of axisU and the
    // normal.
    EXPECT_NEAR((axisU.cross(axisV) - normal).norm(), 0.0, 1e-12);
    Eigen::Vector3d u, v;
    planeBasis(normal, u, v);
    // The 3-D counterpart of axis1.x() >= 0: axisU lies on the positive side of the plane basis's
    // first vector.
    EXPECT_GE(axisU.dot(u), 0.0);

    EXPECT_NEAR((center - e.center).norm(), 0.0, fitTolerance * rmax);
    // These points have no off-plane scatter, so the centre must lie in the plane almost exactly,
    // although its in-plane position is only as good as the noise allows.
    EXPECT_NEAR((center - e.center).dot(e.normal), 0.0, 1e-9);
    const double asIs = std::max(upToSign(radiusU * axisU, e.semiAxis1),
                                 upToSign(radiusV * axisV, e.semiAxis2));
    const double swapped = std::max(upToSign(radiusU * axisU, e.semiAxis2),
                                    upToSign(radiusV * axisV, e.semiAxis1));
    EXPECT_LT(std::min(asIs, swapped), fitTolerance * rmax);
  }
}

TEST(RefitCutSlideEllipse, FitsCentreAndRadiiAlongTheGivenFrame) {
  std::mt19937 rng(5);
  const SpaceEllipse e = randomSpaceEllipse(rng, 1.5);
  const Eigen::Vector3d a = e.semiAxis1.normalized(), b = e.semiAxis2.normalized();
  const double ra = e.semiAxis1.norm(), rb = e.semiAxis2.norm();
  const double rmax = std::max(ra, rb);
  // Off-plane scatter too: the new centre stays in the plane of the centroid.
  const Eigen::MatrixXd points =
      sampleEllipse3d(e, 400, noiseFraction * std::min(ra, rb), 0.05 * rmax, 77);
  const Eigen::Vector3d centroid = points.rowwise().mean();

  struct Case {
    const char* name;
    Eigen::Vector3d axisU, axisV;
    double radiusU, radiusV;
  };
  // The radii must follow the axes they are given with, whichever is longer. Swapping the axes
  // flips the normal computed below, while reversing both leaves it unchanged.
  const std::vector<Case> cases = {
      {"along the axes", a, b, ra, rb},
      {"swapped axes", b, a, rb, ra},
      {"reversed axes", -a, -b, ra, rb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Vector3d normal = c.axisU.cross(c.axisV);
    Eigen::Vector3d normalIn = normal, axisUIn = c.axisU, axisVIn = c.axisV;
    // Starting values far from any right answer, so that an output left unwritten fails the
    // checks.
    Eigen::Vector3d center(123, 456, 789);
    double radiusU = -1, radiusV = -1;
    refitCutSlideEllipse(points, normalIn, axisUIn, axisVIn, center, radiusU, radiusV);

    EXPECT_EQ(normalIn, normal);
    EXPECT_EQ(axisUIn, c.axisU);
    EXPECT_EQ(axisVIn, c.axisV);
    EXPECT_NEAR((center - centroid).dot(normal), 0.0, 1e-9);
    // The scatter can shift the centroid's plane along the normal, so that component is removed
    // and only the in-plane error is compared.
    EXPECT_NEAR(((center - e.center) - (center - e.center).dot(normal) * normal).norm(), 0.0,
                fitTolerance * rmax);
    EXPECT_NEAR(radiusU, c.radiusU, fitTolerance * rmax);
    EXPECT_NEAR(radiusV, c.radiusV, fitTolerance * rmax);
  }
}

TEST(EllipseFits, DegenerateInputReturnsWithoutFailing) {
  struct Case {
    const char* name;
    Eigen::MatrixXd points;
    bool mustBeNonFinite;
  };
  const double nan = std::nan("");
  Eigen::MatrixXd five(2, 5), four(2, 4), line(2, 10), withNaN(2, 8);
  // The comma fill goes row by row: first all x, then all y. The points are (1, 0), (0, 2), (-1,
  // 0), (0, -2) and (0.7, 1.4), the last one just inside x² + y²/4 = 1.
  five << 1, 0, -1, 0, 0.7, 0, 2, 0, -2, 1.4;
  four << 1, 0, -1, 0, 0, 2, 0, -2;
  for (int j = 0; j < 10; ++j) {
    line(0, j) = j;
    line(1, j) = 2.0 * j + 1;
  }
  withNaN = sampleEllipse2d({0, 0}, {2, 0}, {0, 1}, 8, 0.01, 3);
  withNaN(0, 4) = nan;
  // For the cases marked false, it is enough that the fits return; their values are not checked.
  const std::vector<Case> cases = {
      {"five points", five, false}, {"four points", four, false},  {"collinear", line, false},
      {"no points", Eigen::MatrixXd(2, 0), true},  {"a NaN point", withNaN, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::Vector2d centre, axis1, axis2;
    double r1, r2;
    fitEllipse(c.points, centre, axis1, axis2, r1, r2);
    if (c.mustBeNonFinite) {
      // One non-finite radius is enough for a caller to recognise the failure.
      EXPECT_FALSE(std::isfinite(r1) && std::isfinite(r2));
    }
    fitAxisAlignedEllipse(c.points, centre, r1, r2);
    if (c.mustBeNonFinite) {
      EXPECT_FALSE(std::isfinite(r1) && std::isfinite(r2));
    }
  }
}

// Points without noise, 30 degrees apart on a circle of radius 2. A circle has no preferred axes,
// so their directions are not compared.
TEST(EllipseFits, ExactCircleGivesTheCircleOrNonFiniteValues) {
  Eigen::MatrixXd points(2, 12);
  for (int j = 0; j < 12; ++j)
    points.col(j) = Eigen::Vector2d(3, -1) + 2 * Eigen::Vector2d(std::cos(j * pi / 6),
                                                                std::sin(j * pi / 6));
  Eigen::Vector2d centre, axis1, axis2;
  double r1, r2;
  fitEllipse(points, centre, axis1, axis2, r1, r2);
  // Exact data may leave the fit without a finite answer, which is accepted; a finite answer has
  // to be the right circle.
  if (std::isfinite(r1) && std::isfinite(r2) && centre.allFinite()) {
    EXPECT_NEAR((centre - Eigen::Vector2d(3, -1)).norm(), 0.0, 1e-6);
    EXPECT_NEAR(r1, 2.0, 1e-6);
    EXPECT_NEAR(r2, 2.0, 1e-6);
  }
  fitAxisAlignedEllipse(points, centre, r1, r2);
  if (std::isfinite(r1) && std::isfinite(r2) && centre.allFinite()) {
    EXPECT_NEAR((centre - Eigen::Vector2d(3, -1)).norm(), 0.0, 1e-6);
    EXPECT_NEAR(r1, 2.0, 1e-6);
    EXPECT_NEAR(r2, 2.0, 1e-6);
  }
}

// The end-cap refits run on OpenMP workers: concurrent calls must give the
// results of serial ones, bit for bit.
TEST(EllipseFits, ConcurrentRefitsMatchSerialOnes) {
  std::mt19937 rng(31);
  const int count = 64;
  std::vector<SpaceEllipse> ellipses;
  std::vector<Eigen::MatrixXd> pointSets;
  for (int i = 0; i < count; ++i) {
    ellipses.push_back(randomSpaceEllipse(rng));
    // Filled before any parallel work because the generator is shared state; each set also has a
    // noise seed of its own.
    pointSets.push_back(sampleEllipse3d(ellipses.back(), 200, 0.02, 0.01, 900 + i));
  }
  // Reads only the shared inputs and writes only to `out`, so calls with different slots do not
  // interfere here. The outputs are condensed into five numbers.
  auto refit = [&](int i, Eigen::Matrix<double, 5, 1>& out) {
    const SpaceEllipse& e = ellipses[i];
    Eigen::Vector3d center;
    double ru, rv;
    refitCutSlideEllipse(pointSets[i], e.normal, e.semiAxis1.normalized(),
                         e.semiAxis2.normalized(), center, ru, rv);
    Eigen::Vector3d c2, n2, u2, v2;
    double r1, r2;
    fitCutSlideEllipse(pointSets[i], c2, n2, u2, v2, r1, r2);
    out << center.sum(), ru, rv, r1 + r2, c2.sum() + u2.sum();
  };
  // Both vectors get their full size up front, so no slot moves while the workers write.
  std::vector<Eigen::Matrix<double, 5, 1>> serial(count), parallel(count);
  for (int i = 0; i < count; ++i) refit(i, serial[i]);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < count; ++i) refit(i, parallel[i]);  // slot i only
  // Exact equality on purpose, with no tolerance. A NaN in either result would also fail, since
  // NaN never equals itself.
  for (int i = 0; i < count; ++i) EXPECT_EQ(serial[i], parallel[i]) << i;
}

}  // namespace
