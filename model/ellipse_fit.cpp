#include "model/ellipse_fit.h"

// Not built yet.
void fitEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, Eigen::Vector2d& axis1,
                Eigen::Vector2d& axis2, double& r1, double& r2) {}
void fitAxisAlignedEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, double& r1,
                           double& r2) {}
void fitCutSlideEllipse(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                        Eigen::Vector3d& normal, Eigen::Vector3d& axisU,
                        Eigen::Vector3d& axisV, double& radiusU, double& radiusV) {}
void refitCutSlideEllipse(const Eigen::MatrixXd& points, const Eigen::Vector3d& normal,
                          const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV,
                          Eigen::Vector3d& center, double& radiusU, double& radiusV) {}
