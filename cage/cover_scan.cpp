// The scan kernels of the cover target pass. This file is compiled with
// -ffp-contract=off (see CMakeLists.txt): the AVX2 and AVX-512 kernels run
// on processors with FMA, and a fused multiply-add would round differently
// from the scalar score.

#include <algorithm>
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

}  // namespace cover_detail
