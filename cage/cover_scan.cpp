// The scan kernels of the cover target pass and the bounds that let it skip
// chunks. This file is compiled with -ffp-contract=off (see CMakeLists.txt):
// the AVX2 and AVX-512 kernels run on processors with FMA, and a fused
// multiply-add would round differently from the scalar score.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cage/cover_detail.h"

// The packed kernels need GCC's target pragmas; other compilers get the
// scalar one.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define QUILL_COVER_SCAN_X86 1
#endif

namespace cover_detail {
namespace {

// Scores go through a small buffer so that their computation is a plain
// loop; the choice follows in list order.
void scanScalar(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
                double& best, int& index) {
  constexpr int kTile = 256;
  double s[kTile];
  best = 0.0;
  index = -1;
  for (int tile = begin; tile < end; tile += kTile) {
    const int n = std::min(kTile, end - tile);
    const double* x = p.x.data() + tile;
    const double* y = p.y.data() + tile;
    const double* z = p.z.data() + tile;
    const double* nx = p.nx.data() + tile;
    const double* ny = p.ny.data() + tile;
    const double* nz = p.nz.data() + tile;
    for (int j = 0; j < n; ++j) s[j] = pointScore(t, x[j], y[j], z[j], nx[j], ny[j], nz[j]) + push;
    for (int j = 0; j < n; ++j) {
      if (s[j] > best) {
        best = s[j];
        index = tile + j;
      }
    }
  }
}

#ifdef QUILL_COVER_SCAN_X86

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
constexpr int kLanes = 4;
#include "cage/cover_scan_packed.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
constexpr int kLanes = 8;
#include "cage/cover_scan_packed.inc"
}  // namespace avx512
#pragma GCC pop_options

#endif  // QUILL_COVER_SCAN_X86

using ScanFunction = void (*)(const FaceTerms&, const NodePoints&, int, int, double, double&, int&);

ScanFunction scanFunction(ScanKernel kernel) {
  switch (kernel) {
#ifdef QUILL_COVER_SCAN_X86
    case ScanKernel::kAvx512:
      return avx512::scanPacked;
    case ScanKernel::kAvx2:
      return avx2::scanPacked;
#endif
    default:
      return scanScalar;
  }
}

}  // namespace

bool scanKernelSupported(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::kScalar:
      return true;
#ifdef QUILL_COVER_SCAN_X86
    case ScanKernel::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case ScanKernel::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

ScanKernel selectedScanKernel() {
  static const ScanKernel selected = [] {
    for (const ScanKernel k : {ScanKernel::kAvx512, ScanKernel::kAvx2})
      if (scanKernelSupported(k)) return k;
    return ScanKernel::kScalar;
  }();
  return selected;
}

void scanPoints(ScanKernel kernel, const FaceTerms& t, const NodePoints& p, int begin, int end,
                double push, double& best, int& index) {
  scanFunction(kernel)(t, p, begin, end, push, best, index);
}

void scanPoints(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
                double& best, int& index) {
  static const ScanFunction selected = scanFunction(selectedScanKernel());
  selected(t, p, begin, end, push, best, index);
}

namespace {

// The margins of FaceReach's bounds. Over a point p with |p[a]| <= reach[a],
// the score's distance differs from the exact n . (p - c) by at most 4 units
// of roundoff (u = 2^-53) times Q = sum_a |n[a]| (reach[a] + |c[a]|), and its
// alpha from the exact value of the stored terms, sum_a G[a] (p[a] - p2[a]),
// by at most 8u times sum_a K[a] (reach[a] + |p2[a]|), where
// K[a] = (|e0[a]| e11 + |e1[a]| |e01|) / D bounds |G[a]|; beta likewise with
// e0 and e1 (and e00 and e11) swapped. A bound computed here and in
// markChunks rounds by at most some 20u of the same sums. The margin takes
// 2^-40 of them, far beyond all that, plus a floor for the absolute error of
// results below the normal range: with the terms and coordinates limited as
// in makeFaceReach such an error stays below 2^-470.
constexpr double kMarginFactor = 0x1p-40;
constexpr double kMarginFloor = 0x1p-300;
// D within these limits keeps 1 / D and the products over it in range.
constexpr double kMinReachGram = 0x1p-400, kMaxReachGram = 0x1p400;

}  // namespace

FaceReach makeFaceReach(const FaceTerms& t, double push, const double reach[3]) {
  FaceReach r{};
  r.usable = false;
  r.push = push;
  const auto bounded = [](double v) { return std::abs(v) <= kMaxBoundedCoordinate; };
  bool ok = t.scorable && t.gram >= kMinReachGram && t.gram <= kMaxReachGram && bounded(push);
  for (int a = 0; a < 3; ++a)
    ok = ok && bounded(t.p2[a]) && bounded(t.e0[a]) && bounded(t.e1[a]) && bounded(t.center[a]) &&
         bounded(t.normal[a]) && bounded(reach[a]);
  if (!ok) return r;
  // v . o and the margin over points within reach of the origin, for a bound
  // v . corner - v . o whose rounding, like that of the score itself, stays
  // below a few units in the last place of sum_a k[a] (reach[a] + |o[a]|).
  const auto offset = [](const double v[3], const double o[3]) {
    return (v[0] * o[0] + v[1] * o[1]) + v[2] * o[2];
  };
  const auto margin = [&](const double k[3], const double o[3]) {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) sum += k[a] * (reach[a] + std::abs(o[a]));
    return kMarginFactor * sum + kMarginFloor;
  };
  // One division: the bounds only need to be close, not to match anything.
  const double inverseGram = 1.0 / t.gram;
  const double absE01 = std::abs(t.e01);
  double absNormal[3], ka[3], kb[3], ks[3];
  for (int a = 0; a < 3; ++a) {
    r.dv[a] = t.normal[a];
    absNormal[a] = std::abs(t.normal[a]);
    r.av[a] = (t.e0[a] * t.e11 - t.e1[a] * t.e01) * inverseGram;
    r.bv[a] = (t.e1[a] * t.e00 - t.e0[a] * t.e01) * inverseGram;
    r.sv[a] = r.av[a] + r.bv[a];
    ka[a] = (std::abs(t.e0[a]) * t.e11 + std::abs(t.e1[a]) * absE01) * inverseGram;
    kb[a] = (std::abs(t.e1[a]) * t.e00 + std::abs(t.e0[a]) * absE01) * inverseGram;
    ks[a] = ka[a] + kb[a];
  }
  r.dw = offset(r.dv, t.center) - margin(absNormal, t.center);
  const double a0 = offset(r.av, t.p2), am = margin(ka, t.p2);
  r.awUpper = a0 - am;
  r.awLower = a0 + am;
  const double b0 = offset(r.bv, t.p2), bm = margin(kb, t.p2);
  r.bwUpper = b0 - bm;
  r.bwLower = b0 + bm;
  r.swLower = offset(r.sv, t.p2) + margin(ks, t.p2);
  bool finite = std::isfinite(r.dw) && std::isfinite(r.awUpper) && std::isfinite(r.awLower) &&
                std::isfinite(r.bwUpper) && std::isfinite(r.bwLower) && std::isfinite(r.swLower);
  for (int a = 0; a < 3; ++a)
    finite = finite && std::isfinite(r.av[a]) && std::isfinite(r.bv[a]) && std::isfinite(r.sv[a]);
  r.usable = finite;
  return r;
}

void markChunks(const FaceReach& r, const ChunkBounds& c, int first, int last,
                unsigned char* mayScore) {
  if (!r.usable) {
    std::fill(mayScore, mayScore + (last - first), static_cast<unsigned char>(1));
    return;
  }
  // Per bound and axis, the box corner (0 lower, 1 upper) whose coordinate
  // maximises v . corner: the upper one for v >= 0; or minimises it.
  int dMax[3], aMax[3], bMax[3], sMin[3];
  for (int a = 0; a < 3; ++a) {
    dMax[a] = r.dv[a] >= 0.0;
    aMax[a] = r.av[a] >= 0.0;
    bMax[a] = r.bv[a] >= 0.0;
    sMin[a] = !(r.sv[a] >= 0.0);
  }
  for (int k = first; k < last; ++k) {
    const ChunkBox& box = c.boxes[k];
    const auto bound = [&box](const double v[3], const int corner[3], bool flip, double w) {
      return ((v[0] * box.corner[corner[0] ^ flip][0] + v[1] * box.corner[corner[1] ^ flip][1]) +
              v[2] * box.corner[corner[2] ^ flip][2]) -
             w;
    };
    unsigned char may = 1;
    // No point scores above 0: every distance + push is at most 0, or every
    // point fails an inside test (alpha or beta below 0 or above 1, or
    // gamma below 0 for all whose alpha and beta pass); a rejected point
    // scores kRejectedScore + push, below 0 with a bounded push.
    if (box.bounded &&
        (bound(r.dv, dMax, false, r.dw) + r.push <= 0.0 ||
         bound(r.av, aMax, false, r.awUpper) < 0.0 || bound(r.av, aMax, true, r.awLower) > 1.0 ||
         bound(r.bv, bMax, false, r.bwUpper) < 0.0 || bound(r.bv, bMax, true, r.bwLower) > 1.0 ||
         bound(r.sv, sMin, false, r.swLower) > 1.0 + 0x1p-50))
      may = 0;
    mayScore[k - first] = may;
  }
}

}  // namespace cover_detail
