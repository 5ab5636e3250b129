#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "cage/cover_detail.h"

namespace {

using cover_detail::ChunkBounds;
using cover_detail::FaceReach;
using cover_detail::FaceTerms;
using cover_detail::kChunkSize;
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

// Chunks of kChunkSize points for the bounds' tests, and their marks.
struct Chunks {
  NodePoints points;
  ChunkBounds bounds;
  void add(const std::vector<Vec>& chunk, const Vec& normal) {
    for (int j = 0; j < kChunkSize; ++j) addPoint(points, chunk[j % chunk.size()], normal);
  }
  std::vector<unsigned char> marks(const FaceTerms& t, double push) {
    cover_detail::boundChunks(points, bounds);
    const FaceReach r = cover_detail::makeFaceReach(t, push, bounds.reach);
    std::vector<unsigned char> may(bounds.size());
    cover_detail::markChunks(r, bounds, 0, bounds.size(), may.data());
    return may;
  }
};

// Points of the box [lo, hi]: its corners, then uniform ones.
std::vector<Vec> boxPoints(const Vec& lo, const Vec& hi, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec> result;
  for (int c = 0; c < 8; ++c)
    result.push_back(Vec(c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]));
  while (static_cast<int>(result.size()) < kChunkSize)
    result.push_back(lo + Vec(unit(rng), unit(rng), unit(rng)).cwiseProduct(hi - lo));
  return result;
}

FaceTerms scaledFace(const Vec& p0, const Vec& p1, const Vec& p2, double scale, const Vec& offset) {
  return faceTerms(scale * p0 + offset, scale * p1 + offset, scale * p2 + offset);
}

// A chunk the bounds skip holds no point that scores above 0: over random
// boxes around faces of every kind, and over points on the faces' planes,
// edges and corners as far as rounding allows, where the score's rounding
// and the bound's decide (without the margins, some of these are skipped
// while they hold a candidate).
TEST(CoverChunkBounds, SkippedChunksHoldNoCandidate) {
  std::mt19937 rng(97);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  struct Face {
    std::string name;
    FaceTerms t;
  };
  const Vec a(0.3, -1.1, 0.4), b(1.7, 0.2, -0.5), c(-0.6, 0.9, 1.3);
  const Vec sliverTip(2.0, 1e-7, 0.0);
  std::vector<Face> faces = {
      {"exact triangle", exactTriangle()},
      {"general face", scaledFace(a, b, c, 1.0, Vec::Zero())},
      {"far from the origin", scaledFace(a, b, c, 1.0, Vec(1e6, -2e6, 3e5))},
      {"sliver", faceTerms({0, 0, 0}, {4, 0, 0}, sliverTip)},
      {"small", scaledFace(a, b, c, 1e-5, Vec(0.5, 0.25, -0.125))},
      {"large", scaledFace(a, b, c, 1e20, Vec(3e20, 0, 0))},
  };
  for (const Scene& scene : scenes())
    if (scene.face.scorable) faces.push_back({scene.name, scene.face});
  long long skipped = 0, kept = 0, nearCandidates = 0;
  for (const Face& face : faces) {
    SCOPED_TRACE(face.name);
    const FaceTerms& t = face.t;
    const Vec p2(t.p2[0], t.p2[1], t.p2[2]), e0(t.e0[0], t.e0[1], t.e0[2]),
        e1(t.e1[0], t.e1[1], t.e1[2]), n(t.normal[0], t.normal[1], t.normal[2]);
    const double size = std::max(e0.norm(), e1.norm());
    Chunks chunks;
    // Random boxes around the face, some flat along an axis.
    for (int i = 0; i < 300; ++i) {
      const Vec centre = p2 + 0.6 * (unit(rng) + 1.0) * e0 + 0.6 * (unit(rng) + 1.0) * e1 +
                         size * unit(rng) * n - 0.1 * (e0 + e1);
      Vec half = 0.25 * size * Vec(unit(rng) + 1.0, unit(rng) + 1.0, unit(rng) + 1.0);
      half[i % 4 < 3 ? i % 4 : 0] *= i % 8 < 4 ? 0.0 : 1.0;
      chunks.add(boxPoints(centre - half, centre + half, rng), n);
    }
    // One point per chunk on the plane, an edge or a corner, or a rounding
    // step off it.
    for (int i = 0; i < 600; ++i) {
      const double u = 0.7 * (unit(rng) + 1.0) - 0.2, v = 0.7 * (unit(rng) + 1.0) - 0.2;
      // On the plane, on two edges, or on a corner.
      const Vec x = i % 4 == 0   ? Vec(p2 + u * e0 + v * e1)
                    : i % 4 == 1 ? Vec(p2 + u * e0)
                    : i % 4 == 2 ? Vec(p2 + e0 + u * (e1 - e0))
                                 : Vec((i / 4) % 2 ? p2 + e1 : p2 + e0);
      const double lift = (i / 8) % 3 == 0 ? 0.0 : ((i / 8) % 3 == 1 ? 1e-15 : 0.25) * size;
      chunks.add({x + lift * n}, n);
    }
    for (const double push : {0.0, 0.01 * size, -0.01 * size}) {
      const std::vector<unsigned char> may = chunks.marks(t, push);
      for (int k = 0; k < chunks.bounds.size(); ++k) {
        const NodePoints& p = chunks.points;
        bool candidate = false;
        for (int j = k * kChunkSize; j < (k + 1) * kChunkSize; ++j) {
          const double s =
              cover_detail::pointScore(t, p.x[j], p.y[j], p.z[j], p.nx[j], p.ny[j], p.nz[j]) + push;
          candidate = candidate || s > 0.0;
        }
        ASSERT_FALSE(candidate && !may[k]) << "chunk " << k << ", push " << push;
        if (!may[k]) ++skipped;
        if (may[k]) ++kept;
        if (candidate && k >= 300) ++nearCandidates;
      }
    }
  }
  // The bounds skip much, and the cases on the boundaries hold candidates.
  EXPECT_GT(skipped, kept / 2);
  EXPECT_GT(nearCandidates, 1000);
}

// Boxes around the exact triangle (normal +z): which ones the bounds skip.
TEST(CoverChunkBounds, BoxesAwayFromTheFaceAreSkipped) {
  struct Case {
    std::string name;
    Vec lo, hi;
    double push;
    bool mayScore;
  };
  const std::vector<Case> cases = {
      {"over the triangle", {0.5, 0.5, 0.5}, {1, 1, 1}, 0.0, true},
      {"across the edge x = 0", {-0.5, 1, 1}, {0.5, 1.5, 2}, 0.0, true},
      {"one point on the edge x = 0", {0, 1, 1}, {0, 1, 1}, 0.0, true},
      {"one point on a corner", {4, 0, 1}, {4, 0, 1}, 0.0, true},
      {"one point just above the plane", {1, 1, 0x1p-1074}, {1, 1, 0x1p-1074}, 0.0, true},
      {"behind the plane", {0.5, 0.5, -2}, {1, 1, -1}, 0.0, false},
      {"behind, within the push", {0.5, 0.5, -1}, {1, 1, -0.5}, 1.0, true},
      {"behind, beyond the push", {0.5, 0.5, -2}, {1, 1, -1.5}, 1.0, false},
      {"beside the edge x = 0", {-3, 1, 1}, {-2, 2, 2}, 0.0, false},
      {"beside the edge y = 0", {1, -3, 1}, {2, -2, 2}, 0.0, false},
      {"past the hypotenuse", {3, 3, 1}, {4, 4, 2}, 0.0, false},
      {"past the far corner", {5, -1, 1}, {6, 0, 2}, 0.0, false},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunks chunks;
    chunks.add(boxPoints(c.lo, c.hi, rng), {0, 0, 1});
    EXPECT_EQ(chunks.marks(exactTriangle(), c.push)[0], c.mayScore ? 1 : 0);
  }
}

// Where the margins cannot be trusted, nothing is skipped: faces that cannot
// score or with terms or a push out of range, and chunks with a coordinate
// that is not finite or too large. Each chunk lies far behind the face.
TEST(CoverChunkBounds, FacesAndChunksOutOfRangeKeepEveryChunk) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Vec behind(1, 1, -10);
  struct Case {
    std::string name;
    FaceTerms face;
    double push;
    Vec behind;  // the chunk's points
    Vec odd;     // but one
  };
  FaceTerms flat = faceTerms({0, 0, 0}, {4, 0, 0}, {2, 0, 0});
  flat.normal[2] = 1.0;
  const Vec o = Vec::Zero();
  const FaceTerms tiny = scaledFace({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 1e-31, o);
  const FaceTerms far = scaledFace({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 1.0, Vec(0, 0, 1e31));
  const std::vector<Case> cases = {
      {"zero-area face", flat, 0.0, behind, behind},
      {"Gram determinant below the range", tiny, 0.0, 1e-31 * behind, 1e-31 * behind},
      {"face beyond the coordinate range", far, 0.0, behind, behind},
      {"push beyond the range", exactTriangle(), -1e31, behind, behind},
      {"push not a number", exactTriangle(), nan, behind, behind},
      {"a coordinate not a number", exactTriangle(), 0.0, behind, Vec(nan, 1, -10)},
      {"an infinite coordinate", exactTriangle(), 0.0, behind, Vec(1, 1, -inf)},
      {"a coordinate beyond the range", exactTriangle(), 0.0, behind, Vec(1, 1, -1e31)},
  };
  ASSERT_TRUE(tiny.scorable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunks chunks;
    std::vector<Vec> chunk(kChunkSize, c.behind);
    chunk[5] = c.odd;
    chunks.add(chunk, {0, 0, 1});
    EXPECT_EQ(chunks.marks(c.face, c.push)[0], 1);
  }
  // Without what is out of range, the chunk is skipped.
  Chunks plain;
  plain.add({behind}, {0, 0, 1});
  EXPECT_EQ(plain.marks(exactTriangle(), 0.0)[0], 0);
  Chunks small;
  small.add({1e-20 * behind}, {0, 0, 1});
  EXPECT_EQ(small.marks(scaledFace({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 1e-20, o), 0.0)[0], 0);
}

// Each chunk's box and whether it is bounded; the reach covers the bounded
// chunks only, and a last chunk may be partial.
TEST(CoverChunkBounds, BoxesOfTheChunks) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-4.0, 4.0);
  NodePoints p;
  const int count = 3 * kChunkSize + 7;
  for (int j = 0; j < count; ++j) addPoint(p, Vec(unit(rng), unit(rng), unit(rng)), {0, 0, 1});
  p.y[kChunkSize + 3] = -40.0;                                        // chunk 1, bounded
  p.z[2 * kChunkSize + 1] = std::numeric_limits<double>::infinity();  // chunk 2
  p.x[3 * kChunkSize + 6] = 1e31;                                     // chunk 3
  ChunkBounds b;
  cover_detail::boundChunks(p, b);
  ASSERT_EQ(b.size(), 4);
  double reach[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    const std::vector<double>* axes[3] = {&p.x, &p.y, &p.z};
    for (int a = 0; a < 3; ++a) {
      double mn = (*axes[a])[k * kChunkSize], mx = mn;
      for (int j = k * kChunkSize; j < std::min(count, (k + 1) * kChunkSize); ++j) {
        mn = std::min(mn, (*axes[a])[j]);
        mx = std::max(mx, (*axes[a])[j]);
      }
      EXPECT_EQ(b.boxes[k].corner[0][a], mn);
      EXPECT_EQ(b.boxes[k].corner[1][a], mx);
      if (k < 2) reach[a] = std::max({reach[a], std::abs(mn), std::abs(mx)});
    }
    EXPECT_EQ(b.boxes[k].bounded, k < 2);
  }
  EXPECT_EQ(b.reach[0], reach[0]);
  EXPECT_EQ(b.reach[1], 40.0);
  EXPECT_EQ(b.reach[2], reach[2]);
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
