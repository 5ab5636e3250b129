#include <algorithm>
#include <utility>
#include <vector>

#include <omp.h>

#include "cage/cage_builder.h"
#include "cage/sections_detail.h"
#include "model/ellipse_fit.h"
#include "util/team_size.h"

namespace sections_detail {

void gatherSectionFacesLoop(const Eigen::VectorXi& faceLabels, int faceCount, int slideCount,
                            const std::vector<std::vector<int>>& nodeSides,
                            std::vector<std::vector<int>>& slideFaces,
                            std::vector<std::vector<int>>& nodeFaces) {
  const size_t nodeCount = nodeSides.size();
  // Each thread gathers its own static block, which it walks in ascending
  // order, and hands the block over under the lock; the team may be smaller
  // than omp_get_max_threads(), so the hand-over is keyed by thread number
  // instead of landing in pre-sized slots. Blocks of a static schedule follow
  // thread order, so joining them by thread number gives ascending lists, the
  // same at every thread count.
  struct Block {
    int thread = 0;
    std::vector<std::vector<int>> slideLists;
    std::vector<std::vector<int>> nodeLists;
  };
  std::vector<Block> blocks;
#pragma omp parallel if (worthATeam(faceCount, 2))
  {
    Block block;
    block.thread = omp_get_thread_num();
    block.slideLists.resize(static_cast<size_t>(slideCount));
    block.nodeLists.resize(nodeCount);
#pragma omp for schedule(static) nowait
    for (int f = 0; f < faceCount; ++f) {
      const int label = faceLabels[f];
      if (label <= -2) {
        block.slideLists[static_cast<size_t>(-label - 2)].push_back(f);
      } else if (label >= 0 && nodeSides[static_cast<size_t>(label)].size() == 1) {
        block.nodeLists[static_cast<size_t>(label)].push_back(f);
      }
    }
#pragma omp critical
    blocks.push_back(std::move(block));
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const Block& a, const Block& b) { return a.thread < b.thread; });

  auto join = [&blocks](size_t count, std::vector<std::vector<int>> Block::*lists,
                        std::vector<std::vector<int>>& out) {
    out.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
      size_t total = 0;
      for (const Block& block : blocks) total += (block.*lists)[i].size();
      out[i].reserve(total);
      for (Block& block : blocks) {
        std::vector<int>& part = (block.*lists)[i];
        out[i].insert(out[i].end(), part.begin(), part.end());
        std::vector<int>().swap(part);
      }
    }
  };
  join(static_cast<size_t>(slideCount), &Block::slideLists, slideFaces);
  join(nodeCount, &Block::nodeLists, nodeFaces);
}

}  // namespace sections_detail

namespace {

// One end cap per one-sided node; capIndex[q] is its section or -1. Each
// iteration touches only node q's side list and section capIndex[q], and
// reads slide sections that are complete before the loop.
void fitEndCapsLoop(CageBuilder& builder, const std::vector<int>& capIndex,
                    const std::vector<std::vector<int>>& nodeFaces) {
  const int nodeCount = static_cast<int>(capIndex.size());
#pragma omp parallel for schedule(static)
  for (int q = 0; q < nodeCount; ++q) {
    const int e = capIndex[static_cast<size_t>(q)];
    if (e < 0) continue;
    std::vector<int>& sides = builder.nodeSides[static_cast<size_t>(q)];
    const int d = sides.front();
    // The cap takes the parity opposite to the node's one side.
    sides.push_back(2 * e + 1 - (d % 2));
    const CutSlide& slideSection = builder.sections[static_cast<size_t>(d / 2)];
    builder.fitSection(nodeFaces[static_cast<size_t>(q)], slideSection.normal,
                       slideSection.axisU, slideSection.axisV, e);
  }
}

}  // namespace

void CageBuilder::computeSections() {
  const int slideCount = static_cast<int>(cutSlides.size());
  const int nodeCount = static_cast<int>(nodeSides.size());
  if (slideCount == 0) {
    sections.clear();
    return;
  }

  std::vector<std::vector<int>> slideFaces, nodeFaces;
  sections_detail::gatherSectionFacesLoop(faceLabels, model.faceCount, slideCount, nodeSides,
                                          slideFaces, nodeFaces);

  // Caps are numbered in ascending node order before the parallel loop, so
  // that sections, side codes and cage vertices do not follow thread timing;
  // the cap loop then shares no counter and needs no lock.
  std::vector<int> capIndex(static_cast<size_t>(nodeCount), -1);
  int capCount = 0;
  for (int q = 0; q < nodeCount; ++q)
    if (nodeSides[static_cast<size_t>(q)].size() == 1)
      capIndex[static_cast<size_t>(q)] = slideCount + capCount++;
  sections.resize(static_cast<size_t>(slideCount + capCount));

  for (int s = 0; s < slideCount; ++s) {
    const CutSlide& slide = cutSlides[static_cast<size_t>(s)];
    const std::complex<double> rotation = slideOrientations[s];
    const Eigen::Vector3d axisU = rotation.real() * slide.axisU + rotation.imag() * slide.axisV;
    // Right-handed whatever the handedness of the slide's own axes.
    const Eigen::Vector3d axisV = slide.normal.cross(axisU);
    fitSection(slideFaces[static_cast<size_t>(s)], slide.normal, axisU, axisV, s);
  }

  fitEndCapsLoop(*this, capIndex, nodeFaces);
}

void CageBuilder::fitSection(const std::vector<int>& faceList, const Eigen::Vector3d& normal,
                             const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV,
                             int index) {
  Eigen::MatrixXd points(3, static_cast<Eigen::Index>(faceList.size()));
  for (size_t i = 0; i < faceList.size(); ++i)
    points.col(static_cast<Eigen::Index>(i)) = model.faceBarycenters.col(faceList[i]);
  CutSlide& section = sections[static_cast<size_t>(index)];
  section.normal = normal;
  section.axisU = axisU;
  section.axisV = axisV;
  refitCutSlideEllipse(points, section.normal, section.axisU, section.axisV, section.center,
                       section.radiusU, section.radiusV);
}
