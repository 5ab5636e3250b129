#include "model/plane_fit.h"

double unitAxes[3][3];

namespace {
struct InitUnitAxes {
  InitUnitAxes() {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) unitAxes[i][j] = i == j ? 1.0 : 0.0;
  }
} initUnitAxes;
}  // namespace

// Not built yet.
void fitPlanePca(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                 Eigen::Vector3d& normal) {}
void fitPlaneNormal(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    Eigen::Vector3d& normal) {}
void planeBasis(const Eigen::Vector3d& n, Eigen::Vector3d& u, Eigen::Vector3d& v) {}
void projectToPlane(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    const Eigen::Vector3d& normal, const Eigen::Vector3d& u,
                    const Eigen::Vector3d& v, Eigen::MatrixXd& coordinates) {}
