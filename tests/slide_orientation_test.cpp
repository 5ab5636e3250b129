#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cage/cage_builder.h"
#include "cage/slide_orientation_detail.h"
#include "fixtures/slide_fixtures.h"

namespace {

using slide_orientation_detail::appendPairRows;
using slide_orientation_detail::orientationFromSolution;
using slide_orientation_detail::principalFourthRoot;

const double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A slide with the given unit normal and its frame turned by `angle` from a
// fixed right-handed frame of that normal; `mirrored` flips axisV.
CutSlide frameSlide(const Eigen::Vector3d& center, const Eigen::Vector3d& normal,
                    const Eigen::Vector3d& referenceU, double angle, double rU = 1.0,
                    double rV = 1.0, bool mirrored = false) {
  const Eigen::Vector3d refV = normal.cross(referenceU);
  const Eigen::Vector3d u = std::cos(angle) * referenceU + std::sin(angle) * refV;
  const Eigen::Vector3d v = normal.cross(u);
  return makeCutSlide(center, normal, u, mirrored ? Eigen::Vector3d(-v) : v, rU, rV);
}

// Section axisU of slide s in its solved orientation.
Eigen::Vector3d rotatedAxisU(const CageBuilder& b, int s) {
  const std::complex<double> z = b.slideOrientations[s];
  return z.real() * b.cutSlides[s].axisU + z.imag() * b.cutSlides[s].axisV;
}

// Distance of a unit vector from the nearest of +-a, +-c (a quarter-turn set).
double quarterTurnMisfit(const Eigen::Vector3d& x, const Eigen::Vector3d& a,
                         const Eigen::Vector3d& c) {
  return std::min({(x - a).norm(), (x + a).norm(), (x - c).norm(), (x + c).norm()});
}

void expectUnitInRange(const CageBuilder& b) {
  ASSERT_EQ(b.slideOrientations.size(), static_cast<Eigen::Index>(b.cutSlides.size()));
  for (Eigen::Index s = 0; s < b.slideOrientations.size(); ++s) {
    const std::complex<double> z = b.slideOrientations[s];
    ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag())) << "slide " << s;
    EXPECT_NEAR(std::abs(z), 1.0, 1e-12) << "slide " << s;
    const double t = std::arg(z);
    EXPECT_GT(t, -kPi / 4) << "slide " << s;
    EXPECT_LE(t, kPi / 4 + 1e-15) << "slide " << s;
  }
}

TEST(SlideOrientation, NoSlidesAndSingleSlide) {
  CageBuilder b;
  b.slideOrientations.setConstant(3, {0.0, 1.0});
  b.solveSlideOrientations();
  EXPECT_EQ(b.slideOrientations.size(), 0);

  // Only the per-slide rows: exactly the identity, for an elongated slide and
  // for a circular one whose rows all have weight 0.
  for (double rV : {0.5, 1.0}) {
    SCOPED_TRACE(rV);
    b.cutSlides = {makeCutSlide({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1.0, rV)};
    b.nodeSides = {{0}, {1}};
    b.solveSlideOrientations();
    ASSERT_EQ(b.slideOrientations.size(), 1);
    EXPECT_EQ(b.slideOrientations[0], std::complex<double>(1.0, 0.0));
  }
}

// Rows are (row, column, value) entries; gather them into a dense block.
Eigen::MatrixXd denseRows(const std::vector<Eigen::Triplet<double>>& entries, int rows,
                          int cols) {
  Eigen::MatrixXd D = Eigen::MatrixXd::Zero(rows, cols);
  for (const auto& t : entries) D(t.row(), t.col()) += t.value();
  return D;
}

TEST(SlideOrientation, ParallelPairRows) {
  const Eigen::Vector3d z(0, 0, 1), x(1, 0, 0);
  // Slide 0 elongated (r 1 and 0.5, v = 1.25), slide 1 circular of radius 2
  // (v = 8), centres 2 apart: W = sqrt(2 * 1.25) / 2.
  const CutSlide d = frameSlide({0, 0, 0}, z, x, 0.0, 1.0, 0.5);
  const double W = std::sqrt(2.5) / 2.0;
  struct RowCase {
    const char* name;
    CutSlide e;
    Eigen::Matrix2d R;  // the rows ask z_d = R z_e (z_e conjugated for a mirror)
  };
  Eigen::Matrix2d identity = Eigen::Matrix2d::Identity();
  Eigen::Matrix2d flipV;
  flipV << 1, 0, 0, -1;
  const std::vector<RowCase> cases = {
      {"identical frames", frameSlide({0, 0, 2}, z, x, 0.0, 2.0, 2.0), identity},
      // n_e = -n_d, u_e = u_d, v_e = -v_d: delta = -1.
      {"opposite normals", frameSlide({0, 0, 2}, -z, x, 0.0, 2.0, 2.0), flipV},
      // A quarter turn is invisible in the fourfold representation.
      {"quarter turn", frameSlide({0, 0, 2}, z, x, kPi / 2, 2.0, 2.0), identity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> rhs;
    ASSERT_TRUE(appendPairRows(d, c.e, 0, 1, 0, entries, rhs));
    ASSERT_EQ(rhs, (std::vector<double>{0.0, 0.0}));
    Eigen::MatrixXd expected(2, 4);
    expected << W, 0, -W * c.R(0, 0), -W * c.R(0, 1),  //
        0, W, -W * c.R(1, 0), -W * c.R(1, 1);
    EXPECT_LT((denseRows(entries, 2, 4) - expected).norm(), 1e-14);
  }
}

TEST(SlideOrientation, CaseThreshold) {
  // n_d . n_e is exactly cos(pi/4) as evaluated at run time: nearly parallel
  // (six entries); one step below it, or a NaN normal: crossing (two entries).
  const double c = std::cos(0.7853981633974483);
  const double below = std::nextafter(c, 0.0);
  const CutSlide d = makeCutSlide({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  auto tilted = [](double cosine) {
    const Eigen::Vector3d n(std::sqrt(1 - cosine * cosine), 0, cosine);
    const Eigen::Vector3d u(0, 1, 0);
    return makeCutSlide({3, 0, 0}, n, u, n.cross(u));
  };
  CutSlide nanSlide = tilted(c);
  nanSlide.normal.x() = kNaN;
  struct ThresholdCase {
    const char* name;
    CutSlide e;
    size_t entries;
  };
  const std::vector<ThresholdCase> cases = {
      {"equal", tilted(c), 6},
      {"just below", tilted(below), 2},
      {"NaN normal", nanSlide, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_EQ(d.normal.dot(tc.e.normal) == c, std::string(tc.name) == "equal");
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> rhs;
    ASSERT_TRUE(appendPairRows(d, tc.e, 0, 1, 4, entries, rhs));
    EXPECT_EQ(entries.size(), tc.entries);
    EXPECT_EQ(rhs.size(), 2u);
    for (const auto& t : entries) EXPECT_TRUE(t.row() == 4 || t.row() == 5);
  }
}

TEST(SlideOrientation, CrossingPairRowsAtARightAngle) {
  // The common line of z- and x-normal planes is y: J = +-i for slide d
  // (u_d = x, v_d = y) and +-1 for slide e (u_e = y), so P = 1 both ways and
  // the rows pull z towards 1.
  const CutSlide d = makeCutSlide({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  const CutSlide e = makeCutSlide({0, 0, 4}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const double W = std::sqrt(4.0) / 4.0;
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> rhs;
    const int first = swapped ? 1 : 0;
    ASSERT_TRUE(appendPairRows(swapped ? e : d, swapped ? d : e, first, 1 - first, 0, entries,
                               rhs));
    Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(2, 4);
    expected(0, 2 * first) = W;
    expected(1, 2 * first + 1) = W;
    EXPECT_EQ(denseRows(entries, 2, 4), expected);
    ASSERT_EQ(rhs.size(), 2u);
    EXPECT_NEAR(rhs[0], W, 1e-15);
    EXPECT_NEAR(rhs[1], 0.0, 1e-15);
  }
}

TEST(SlideOrientation, PairsLeftOut) {
  const CutSlide d = makeCutSlide({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  const CutSlide sameCentre = makeCutSlide({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  CutSlide nanCentre = sameCentre;
  nanCentre.center = {kNaN, 0, 0};
  struct LeftOutCase {
    const char* name;
    CutSlide e;
    int eIndex;
  };
  const std::vector<LeftOutCase> cases = {
      {"both sides of one slide", d, 0},
      {"coinciding centres", sameCentre, 1},
      {"NaN centre", nanCentre, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> rhs;
    EXPECT_FALSE(appendPairRows(d, c.e, 0, c.eIndex, 0, entries, rhs));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(rhs.empty());
  }
}

TEST(SlideOrientation, FourthRoot) {
  const std::complex<double> plus45(std::cos(kPi / 4), std::sin(kPi / 4));
  EXPECT_EQ(principalFourthRoot({1.0, 0.0}), std::complex<double>(1.0, 0.0));
  EXPECT_EQ(principalFourthRoot({1.0, -0.0}), std::complex<double>(1.0, 0.0));
  // z = -1 is a turn by +45 degrees, never -45, whatever the zero's sign.
  for (double zero : {0.0, -0.0}) {
    SCOPED_TRACE(std::signbit(zero) ? "-0" : "+0");
    EXPECT_LT(std::abs(principalFourthRoot({-1.0, zero}) - plus45), 1e-15);
    EXPECT_LT(std::abs(orientationFromSolution(-3.0, zero) - plus45), 1e-15);
  }
  EXPECT_LT(std::abs(orientationFromSolution(0.0, 2.0) -
                     std::complex<double>(std::cos(kPi / 8), std::sin(kPi / 8))),
            1e-15);
  EXPECT_LT(std::abs(orientationFromSolution(0.0, -2.0) -
                     std::complex<double>(std::cos(kPi / 8), -std::sin(kPi / 8))),
            1e-15);

  struct DegenerateCase {
    const char* name;
    double x0, x1;
  };
  const std::vector<DegenerateCase> cases = {
      {"zero", 0.0, 0.0}, {"NaN", kNaN, 1.0}, {"infinite", kInf, 0.0}, {"overflow", 1e300, 1e300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orientationFromSolution(c.x0, c.x1), std::complex<double>(1.0, 0.0));
  }
}

// Two slides of one node with parallel planes and frames turned by alpha:
// the circular slide follows the elongated one, so the two rotated frames
// agree up to a quarter turn.
TEST(SlideOrientation, ParallelSlidesAlignTheirFrames) {
  const Eigen::Vector3d z(0, 0, 1), x(1, 0, 0);
  struct AlignCase {
    const char* name;
    double alpha;
    bool opposite;  // slide 1 faces the other way (its frame mirrored in slide 0's)
    double expectedAngle;
  };
  const std::vector<AlignCase> cases = {
      {"same normal", 0.3, false, -0.3},
      {"same normal, beyond a quarter turn", 0.3 + kPi / 2, false, -0.3},
      {"same normal, negative", -0.6, false, 0.6},
      {"opposite normals", 0.3, true, 0.3},
      {"opposite normals, negative", -0.5, true, -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    const CutSlide s0 = frameSlide({0, 0, 0}, z, x, 0.0, 1.0, 0.4);
    const Eigen::Vector3d n1 = c.opposite ? Eigen::Vector3d(-z) : z;
    const Eigen::Vector3d u1 = std::cos(c.alpha) * x + std::sin(c.alpha) * z.cross(x);
    b.cutSlides = {s0, makeCutSlide({0, 0, 3}, n1, u1, n1.cross(u1), 0.7, 0.7)};
    b.nodeSides = {{0}, {1, 2}, {3}};
    b.solveSlideOrientations();
    expectUnitInRange(b);
    EXPECT_LT(std::abs(b.slideOrientations[0] - std::complex<double>(1.0, 0.0)), 1e-12);
    EXPECT_NEAR(std::arg(b.slideOrientations[1]), c.expectedAngle, 1e-12);
    EXPECT_LT(quarterTurnMisfit(rotatedAxisU(b, 1), rotatedAxisU(b, 0), z.cross(x)), 1e-12);
  }
}

// Crossing slides of one node: each circular slide's rotated frame follows
// the line in which the two planes meet.
TEST(SlideOrientation, CrossingSlidesFollowTheCommonLine) {
  for (double beta : {0.0, 0.2, -0.7, 1.3}) {
    SCOPED_TRACE(beta);
    CageBuilder b;
    const Eigen::Vector3d nd(0, 0, 1), ne = Eigen::Vector3d(1, 0, 0.3).normalized();
    b.cutSlides = {frameSlide({0, 0, 0}, nd, {1, 0, 0}, beta),
                   frameSlide({3, 0, 1}, ne, {0, 1, 0}, -beta)};
    b.nodeSides = {{0}, {1, 3}, {2}};
    b.solveSlideOrientations();
    expectUnitInRange(b);
    const Eigen::Vector3d line = nd.cross(ne).normalized();
    for (int s = 0; s < 2; ++s) {
      const Eigen::Vector3d n = b.cutSlides[s].normal;
      EXPECT_LT(quarterTurnMisfit(rotatedAxisU(b, s), line, n.cross(line)), 1e-12)
          << "slide " << s;
    }
    if (beta == 0.0) {
      // u_d already lies across the line: J = +-i, P = 1, the frame stays.
      EXPECT_LT(std::abs(b.slideOrientations[0] - std::complex<double>(1.0, 0.0)), 1e-15);
    }
  }
}

TEST(SlideOrientation, DegenerateInputsStayFiniteUnit) {
  const Eigen::Vector3d z(0, 0, 1), x(1, 0, 0);
  struct DegenerateCase {
    const char* name;
    std::vector<CutSlide> slides;
    std::vector<std::vector<int>> nodeSides;
    double alignLambda;
    bool allIdentity;
  };
  const std::vector<DegenerateCase> cases = {
      // One cut across a ring: a node with both sides of the slide.
      {"both sides in one node", {frameSlide({0, 0, 0}, z, x, 0, 1.0, 0.5)}, {{0, 1}}, 4.0, true},
      {"coinciding centres",
       {frameSlide({0, 0, 0}, z, x, 0, 1.0, 0.5), frameSlide({0, 0, 0}, x, {0, 1, 0}, 0.4)},
       {{0}, {1, 2}, {3}},
       4.0,
       false},
      {"circular slides, no pairs",
       {frameSlide({0, 0, 0}, z, x, 0.1), frameSlide({0, 0, 3}, z, x, 0.2)},
       {{0}, {1}, {2}, {3}},
       4.0,
       true},
      {"alignLambda 0, no pairs",
       {frameSlide({0, 0, 0}, z, x, 0.1, 1, 0.3), frameSlide({0, 0, 3}, z, x, 0.2, 1, 0.2)},
       {{0}, {1}, {2}, {3}},
       0.0,
       true},
      // A rotation common to the two related slides is left free.
      {"alignLambda 0, parallel pair",
       {frameSlide({0, 0, 0}, z, x, 0.1, 1, 0.3), frameSlide({0, 0, 3}, z, x, 0.2, 1, 0.2)},
       {{0}, {1, 2}, {3}},
       0.0,
       false},
      {"zero radii",
       {frameSlide({0, 0, 0}, z, x, 0.1, 0, 0), frameSlide({0, 0, 3}, z, x, 0.2, 0, 0)},
       {{0}, {1, 2}, {3}},
       4.0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CageBuilder b;
    b.cutSlides = c.slides;
    b.nodeSides = c.nodeSides;
    b.alignLambda = c.alignLambda;
    b.solveSlideOrientations();
    expectUnitInRange(b);
    if (c.allIdentity) {
      for (Eigen::Index s = 0; s < b.slideOrientations.size(); ++s)
        EXPECT_EQ(b.slideOrientations[s], std::complex<double>(1.0, 0.0)) << "slide " << s;
    }
  }
}

// A slide whose unknowns appear in no row does not spoil the others: the
// crossing pair keeps its solution, the isolated circular slide keeps its frame.
TEST(SlideOrientation, IsolatedSlideKeepsItsFrameWithoutSpoilingOthers) {
  const Eigen::Vector3d nd(0, 0, 1), ne = Eigen::Vector3d(1, 0, 0.3).normalized();
  CageBuilder b;
  b.alignLambda = 0.0;
  b.cutSlides = {frameSlide({0, 0, 0}, nd, {1, 0, 0}, 0.3),
                 frameSlide({3, 0, 1}, ne, {0, 1, 0}, 0.2),
                 frameSlide({9, 0, 0}, nd, {1, 0, 0}, 0.5)};
  b.nodeSides = {{0}, {1, 3}, {2}, {4}, {5}};
  b.solveSlideOrientations();
  expectUnitInRange(b);
  EXPECT_EQ(b.slideOrientations[2], std::complex<double>(1.0, 0.0));
  const Eigen::Vector3d line = nd.cross(ne).normalized();
  EXPECT_LT(quarterTurnMisfit(rotatedAxisU(b, 0), line, nd.cross(line)), 1e-12);
}

TEST(SlideOrientation, RandomLayoutsGiveUnitRotationsWithinAQuarterTurn) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::uniform_real_distribution<double> radius(0.1, 2.0);
  auto randomUnit = [&]() {
    Eigen::Vector3d v;
    do v = Eigen::Vector3d(uniform(rng), uniform(rng), uniform(rng));
    while (v.norm() < 0.1);
    return Eigen::Vector3d(v.normalized());
  };
  for (int layout = 0; layout < 200; ++layout) {
    SCOPED_TRACE(layout);
    CageBuilder b;
    const int slideCount = 1 + layout % 9;
    for (int s = 0; s < slideCount; ++s) {
      const Eigen::Vector3d n = randomUnit();
      const Eigen::Vector3d u = n.cross(randomUnit()).normalized();
      const bool mirrored = uniform(rng) < 0;
      b.cutSlides.push_back(makeCutSlide(5.0 * Eigen::Vector3d(uniform(rng), uniform(rng),
                                                               uniform(rng)),
                                         n, u, mirrored ? n.cross(-u) : n.cross(u),
                                         radius(rng), radius(rng)));
    }
    // Each side code once, spread over random nodes of ascending codes.
    const int nodeCount = 1 + layout % 5;
    b.nodeSides.assign(static_cast<size_t>(nodeCount), {});
    std::uniform_int_distribution<int> pickNode(0, nodeCount - 1);
    for (int code = 0; code < 2 * slideCount; ++code)
      b.nodeSides[static_cast<size_t>(pickNode(rng))].push_back(code);
    b.alignLambda = layout % 4 == 0 ? 0.0 : 4.0 * (uniform(rng) + 1.0);
    b.solveSlideOrientations();
    expectUnitInRange(b);
  }
}

}  // namespace
