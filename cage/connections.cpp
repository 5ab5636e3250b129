#include <algorithm>

#include "cage/cage_builder.h"
#include "cage/section_corners.h"

void CageBuilder::buildConnections(Eigen::MatrixXd& starts, Eigen::MatrixXd& ends) const {
  Eigen::Index n = 0;
  for (const auto& sides : nodeSides) n += static_cast<Eigen::Index>(sides.size());
  starts.resize(n, 3);
  ends.resize(n, 3);
  // The side lists, centres and sections all come from one successful
  // recompute; a centre or section missing all the same gives a point at the
  // origin or a zero-length segment rather than a read out of bounds.
  Eigen::Index row = 0;
  for (std::size_t q = 0; q < nodeSides.size(); ++q) {
    const Eigen::Index column = static_cast<Eigen::Index>(q);
    const Eigen::Vector3d centre = column < nodeCenters.cols() && nodeCenters.rows() == 3
                                       ? Eigen::Vector3d(nodeCenters.col(column))
                                       : Eigen::Vector3d::Zero();
    for (int side : nodeSides[q]) {
      const int section = side / 2;
      starts.row(row) = centre.transpose();
      ends.row(row) = (side >= 0 && section < static_cast<int>(sections.size())
                           ? sections[section].center
                           : centre)
                          .transpose();
      ++row;
    }
  }
}

void CageBuilder::buildOrientationMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const {
  // Slides added since the last successful recompute have no section yet.
  const int m = static_cast<int>(std::min(cutSlides.size(), sections.size()));
  V.resize(8 * m, 3);
  F.resize(4 * m, 3);
  for (int i = 0; i < m; ++i) {
    const CutSlide& s = sections[i];
    const double h = 0.05 * std::min(s.radiusU, s.radiusV);  // half the plate's thickness
    const Eigen::Vector3d offset = h * s.normal;
    for (int j = 0; j < 4; ++j) {
      const Eigen::Vector3d corner = s.center +
                                     sectionCornerSigns[j][0] * s.radiusU * s.axisU +
                                     sectionCornerSigns[j][1] * s.radiusV * s.axisV;
      V.row(8 * i + j) = (corner + offset).transpose();
      V.row(8 * i + 7 - j) = (corner - offset).transpose();
    }
    const int b = 8 * i;
    F.row(4 * i) << b, b + 1, b + 2;
    F.row(4 * i + 1) << b + 2, b + 3, b;
    F.row(4 * i + 2) << b + 4, b + 5, b + 6;
    F.row(4 * i + 3) << b + 6, b + 7, b + 4;
  }
}
