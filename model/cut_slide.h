#pragma once
#include <Eigen/Core>
#include <Eigen/Geometry>

// A planar elliptical cross-section: the ellipse in the plane through `center`
// with normal `normal`; `axisU` and `axisV` are unit vectors in that plane and
// `radiusU`, `radiusV` the semi-axes along them (in no order of size).
struct CutSlide {
  Eigen::Vector3d center = Eigen::Vector3d::Zero();
  Eigen::Vector3d normal = Eigen::Vector3d::Zero();
  Eigen::Vector3d axisU = Eigen::Vector3d::Zero();
  Eigen::Vector3d axisV = Eigen::Vector3d::Zero();
  double radiusU = 0.0;
  double radiusV = 0.0;
};
