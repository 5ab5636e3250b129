#pragma once
#include <Eigen/Core>

// Direct least-squares conic fits in the plane (Fitzgibbon, Pilu and Fisher,
// "Direct least square fitting of ellipses", PAMI 1999). Degenerate input
// gives non-finite values; nothing is reported. No shared scratch data: safe
// on OpenMP worker threads.

// Ellipse of any orientation. axis1, axis2 unit; r1 along axis1, r2 along axis2.
void fitEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, Eigen::Vector2d& axis1,
                Eigen::Vector2d& axis2, double& r1, double& r2);

// Ellipse with its axes along the coordinate axes; r1 along x, r2 along y.
void fitAxisAlignedEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, double& r1,
                           double& r2);

// A new cut slide fitted to 3-D points (3 x N): plane, frame and ellipse.
void fitCutSlideEllipse(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                        Eigen::Vector3d& normal, Eigen::Vector3d& axisU,
                        Eigen::Vector3d& axisV, double& radiusU, double& radiusV);

// Centre and radii of a section in the frame given (only read).
void refitCutSlideEllipse(const Eigen::MatrixXd& points, const Eigen::Vector3d& normal,
                          const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV,
                          Eigen::Vector3d& center, double& radiusU, double& radiusV);
