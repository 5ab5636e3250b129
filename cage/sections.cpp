#include "cage/cage_builder.h"

// Not built yet.
void CageBuilder::computeSections() { sections.clear(); }

void CageBuilder::fitSection(const std::vector<int>& faceList, const Eigen::Vector3d& normal,
                             const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV,
                             int index) {}
