#pragma once
#include <vector>

#include <Eigen/Core>

// The face gathering of the sections, exposed for tests and benchmarks.
namespace sections_detail {

// Parallel over faces: per slide s the faces labelled -(s+2), and per node
// with exactly one side its faces (other nodes' lists stay empty). Every list
// is in ascending face order whatever the thread count.
void gatherSectionFacesLoop(const Eigen::VectorXi& faceLabels, int faceCount, int slideCount,
                            const std::vector<std::vector<int>>& nodeSides,
                            std::vector<std::vector<int>>& slideFaces,
                            std::vector<std::vector<int>>& nodeFaces);

}  // namespace sections_detail
