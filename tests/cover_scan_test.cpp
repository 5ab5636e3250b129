#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "cage/cover_detail.h"

namespace {

using cover_detail::FaceTerms;
using cover_detail::kRejectedScore;
using cover_detail::NodePoints;
using cover_detail::ScanKernel;
using Vec = Eigen::Vector3d;

// The serial scan the kernels must reproduce: pointScore per position, the
// strict > in list order.
void referenceScan(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
                   double& best, int& index) {
  best = 0.0;
  index = -1;
  for (int j = begin; j < end; ++j) {
    const double s =
        cover_detail::pointScore(t, p.x[j], p.y[j], p.z[j], p.nx[j], p.ny[j], p.nz[j]) + push;
    if (s > best) {
      best = s;
      index = j;
    }
  }
}

uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

using ScanFunction = void (*)(const FaceTerms&, const NodePoints&, int, int, double, double&, int&);

testing::AssertionResult sameChoice(ScanFunction scan, const FaceTerms& t, const NodePoints& p,
                                    int begin, int end, double push) {
  double expectedBest = 0.0, best = 0.0;
  int expectedIndex = 0, index = 0;
  referenceScan(t, p, begin, end, push, expectedBest, expectedIndex);
  scan(t, p, begin, end, push, best, index);
  if (index == expectedIndex && bitsOf(best) == bitsOf(expectedBest))
    return testing::AssertionSuccess();
  std::ostringstream s;
  s.precision(17);
  s << "range [" << begin << ", " << end << "), push " << push << ": index " << index
    << ", best " << best << "; expected index " << expectedIndex << ", best " << expectedBest;
  return testing::AssertionFailure() << s.str();
}

void addPoint(NodePoints& p, const Vec& x, const Vec& n) {
  p.x.push_back(x[0]);
  p.y.push_back(x[1]);
  p.z.push_back(x[2]);
  p.nx.push_back(n[0]);
  p.ny.push_back(n[1]);
  p.nz.push_back(n[2]);
}

void setPoint(NodePoints& p, int j, const NodePoints& from, int k) {
  p.x[j] = from.x[k];
  p.y[j] = from.y[k];
  p.z[j] = from.z[k];
  p.nx[j] = from.nx[k];
  p.ny[j] = from.ny[k];
  p.nz[j] = from.nz[k];
}

FaceTerms faceTerms(const Vec& p0, const Vec& p1, const Vec& p2) {
  const Vec normal = (p1 - p0).cross(p2 - p0).normalized();
  return cover_detail::makeFaceTerms(p0, p1, p2, (p0 + p1 + p2) / 3.0, normal);
}

// The triangle (0,0,0), (4,0,0), (0,4,0) with normal +z: Gram determinant
// 256 and edge products that are small integers, so that the barycentric
// coordinates of points on a grid of halves are exact, and points on its
// edges and corners have a coordinate of exactly 0 or 1.
FaceTerms exactTriangle() { return faceTerms({0, 0, 0}, {4, 0, 0}, {0, 4, 0}); }

// A face with its candidates: points on the exact triangle's edges and
// corners, inside, just outside and beside it, normals with, across and
// against the face, at heights above, on and below it; or, for a general
// face, random points around it with random normals, points on its edges and
// corners, and normals across it.
struct Scene {
  std::string name;
  FaceTerms face;
  NodePoints pool;
};

std::vector<Scene> scenes() {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto randomVec = [&] { return Vec(unit(rng), unit(rng), unit(rng)); };
  std::vector<Scene> result;

  Scene exact{"exact triangle", exactTriangle(), {}};
  const std::vector<Vec> normals = {
      {0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1e-9}, Vec(1, 2, 3).normalized()};
  for (const double z : {0.75, 0.25, 0.0, -0.5})
    for (int i = -1; i <= 9; ++i)
      for (int k = -1; k <= 9; ++k)
        addPoint(exact.pool, {0.5 * i, 0.5 * k, z}, normals[(i + 2 * k + 8) % normals.size()]);
  result.push_back(exact);

  for (int f = 0; f < 3; ++f) {
    Scene general{"random face " + std::to_string(f), {}, {}};
    const Vec a = 2.0 * randomVec(), b = 2.0 * randomVec(), c = 2.0 * randomVec();
    general.face = faceTerms(a, b, c);
    for (int i = 0; i < 300; ++i) {
      // Mostly over the triangle, some beyond its edges.
      const double u = 0.6 * (unit(rng) + 1.0), v = 0.6 * (unit(rng) + 1.0) * (1.2 - u);
      const Vec x = c + u * (a - c) + v * (b - c) + 0.5 * unit(rng) * Vec(general.face.normal);
      addPoint(general.pool, x, randomVec().normalized());
    }
    // On the edges and corners as far as rounding allows: whether such a
    // point passes depends on the last bits of its barycentric coordinates.
    const Vec corners[3] = {a, b, c};
    for (int i = 0; i < 300; ++i) {
      const Vec& from = corners[i % 3];
      const Vec& to = corners[(i + 1) % 3];
      const double along = i < 30 ? 0.0 : 0.5 * (unit(rng) + 1.0);
      const Vec x = from + along * (to - from) + 0.25 * unit(rng) * Vec(general.face.normal);
      addPoint(general.pool, x, Vec(general.face.normal));
    }
    // Over the triangle, normals across the face as far as rounding allows:
    // the facing test depends on the last bits of the dot product.
    for (int i = 0; i < 200; ++i) {
      const double u = 0.5 * (unit(rng) + 1.0), v = 0.5 * (unit(rng) + 1.0) * (1.0 - u);
      const Vec n = Vec(general.face.normal).cross(randomVec()).normalized();
      addPoint(general.pool, c + u * (a - c) + v * (b - c) + Vec(general.face.normal), n);
    }
    result.push_back(general);
  }

  // Zero area: every point is rejected, whatever its place.
  Scene flat{"zero-area face", faceTerms({0, 0, 0}, {4, 0, 0}, {2, 0, 0}), {}};
  flat.face.normal[2] = 1.0;
  for (int i = 0; i < 40; ++i) addPoint(flat.pool, {0.1 * i, 0.0, 0.5}, {0, 0, 1});
  result.push_back(flat);
  return result;
}

template <ScanKernel kernel>
void scanWith(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
              double& best, int& index) {
  cover_detail::scanPoints(kernel, t, p, begin, end, push, best, index);
}

#if defined(__GNUC__) && !defined(__clang__)
// The AVX-512 kernel's source at its width, built here for the baseline
// instruction set (GCC splits each packet over narrower registers), so that
// its lane and tail logic runs on processors without AVX-512.
namespace eight_lanes {
using namespace cover_detail;
void scanScalar(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
                double& best, int& index) {
  referenceScan(t, p, begin, end, push, best, index);
}
constexpr int kLanes = 8;
#include "cage/cover_scan_packed.inc"
}  // namespace eight_lanes
#endif

struct Kernel {
  std::string name;
  ScanFunction scan;
  ScanKernel kernel;  // what the processor must support
};

std::vector<Kernel> kernels() {
  std::vector<Kernel> result = {
      {"Scalar", scanWith<ScanKernel::kScalar>, ScanKernel::kScalar},
      {"Avx2", scanWith<ScanKernel::kAvx2>, ScanKernel::kAvx2},
      {"Avx512", scanWith<ScanKernel::kAvx512>, ScanKernel::kAvx512},
  };
#if defined(__GNUC__) && !defined(__clang__)
  result.push_back({"EightLanesOnBaselineRegisters", eight_lanes::scanPacked, ScanKernel::kScalar});
#endif
  return result;
}

void PrintTo(const Kernel& k, std::ostream* out) { *out << k.name; }

class CoverScan : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!cover_detail::scanKernelSupported(GetParam().kernel))
      GTEST_SKIP() << "this processor cannot run the kernel";
  }
  ScanFunction scan() const { return GetParam().scan; }
};

// The test's own exact cases are what they claim: points on the exact
// triangle's edges and corners are candidates, a step past them is not.
TEST(CoverScanFixture, EdgePointsOfTheExactTriangle) {
  const FaceTerms t = exactTriangle();
  struct Case {
    std::string name;
    Vec point;
    bool candidate;
  };
  const std::vector<Case> cases = {
      {"corner (0,0) (alpha 1, beta 0)", {0, 0, 0.5}, true},
      {"corner (4,0) (alpha 0, beta 1)", {4, 0, 0.5}, true},
      {"corner (0,4) (gamma 1)", {0, 4, 0.5}, true},
      {"edge x = 0 (beta 0)", {0, 1.5, 0.5}, true},
      {"edge y = 0 (gamma 0)", {2.5, 0, 0.5}, true},
      {"hypotenuse (alpha 0)", {1.5, 2.5, 0.5}, true},
      {"past the hypotenuse", {2.5, 2, 0.5}, false},
      {"past the edge x = 0", {-0.5, 1, 0.5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = cover_detail::pointScore(t, c.point[0], c.point[1], c.point[2], 0, 0, 1);
    EXPECT_EQ(s, c.candidate ? 0.5 : kRejectedScore);
  }
}

// Each candidate alone among rejected points, at every lane and in the
// scalar tail, with ranges that start off a packet boundary: its score, bit
// for bit, or its rejection, must come out of the kernel.
TEST_P(CoverScan, EachPointAtEveryPosition) {
  constexpr int kLength = 29;  // neither a multiple of 4 nor of 8
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    // Rejected everywhere: the normal points against the face.
    NodePoints filler;
    const Vec against = -Vec(scene.face.normal[0], scene.face.normal[1], scene.face.normal[2]);
    for (int j = 0; j < kLength; ++j) addPoint(filler, Vec(scene.face.center[0], 0, 0), against);
    NodePoints p = filler;
    for (int k = 0; k < scene.pool.size(); ++k) {
      for (int q = 0; q < kLength; ++q) {
        setPoint(p, q, scene.pool, k);
        // A push large enough that every candidate scores above 0.
        for (const double push : {0.0, 16.0}) {
          for (const int begin : {0, 1, 3}) {
            if (q < begin) continue;
            ASSERT_TRUE(sameChoice(scan(), scene.face, p, begin, kLength, push))
                << "candidate " << k << " at " << q;
          }
        }
        setPoint(p, q, filler, q);
      }
    }
  }
}

// Random lists drawn from a small pool, so that equal best scores occur often
// and in different lanes and packets: the lowest position must win. Lengths
// around the packet widths and one that spans many packets.
TEST_P(CoverScan, RandomListsWithTies) {
  std::mt19937 rng(5);
  const std::vector<int> lengths = {0,  1,  2,  3,  4,  5,  7,  8,   9,
                                    12, 15, 16, 17, 31, 33, 64, 100, 1001};
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    for (const int poolSize : {3, 12, scene.pool.size()}) {
      std::uniform_int_distribution<int> pick(0, poolSize - 1);
      for (const int length : lengths) {
        for (int trial = 0; trial < 8; ++trial) {
          NodePoints p;
          const int total = length + 5;
          for (int j = 0; j < total; ++j) {
            addPoint(p, Vec::Zero(), Vec::Zero());
            setPoint(p, j, scene.pool, pick(rng));
          }
          for (const double push : {0.0, 0.125, 16.0}) {
            for (const int begin : {0, 1, 5}) {
              ASSERT_TRUE(sameChoice(scan(), scene.face, p, begin, begin + length, push))
                  << "pool " << poolSize << ", trial " << trial;
            }
          }
        }
      }
    }
  }
}

// A face that cannot score rejects every point; only a push that outweighs
// the rejected score lets one through, and then the first of the range.
TEST_P(CoverScan, UnscorableFace) {
  const Scene flat = scenes().back();
  ASSERT_FALSE(flat.face.scorable);
  for (const double push : {0.0, 16.0, 2e100}) {
    for (const int begin : {0, 3}) {
      EXPECT_TRUE(sameChoice(scan(), flat.face, flat.pool, begin, flat.pool.size(), push));
    }
  }
  double best = 0.0;
  int index = 0;
  scan()(flat.face, flat.pool, 3, flat.pool.size(), 2e100, best, index);
  EXPECT_EQ(index, 3);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CoverScan, testing::ValuesIn(kernels()),
                         [](const testing::TestParamInfo<Kernel>& info) { return info.param.name; });

// The pass runs the widest kernel the processor supports.
TEST(CoverScanDispatch, SelectsTheWidestSupportedKernel) {
  const ScanKernel selected = cover_detail::selectedScanKernel();
  EXPECT_TRUE(cover_detail::scanKernelSupported(selected));
  ScanKernel widest = ScanKernel::kScalar;
  for (const ScanKernel k : {ScanKernel::kAvx2, ScanKernel::kAvx512})
    if (cover_detail::scanKernelSupported(k)) widest = k;
  EXPECT_EQ(selected, widest);
}

}  // namespace
