#pragma once
#include <Eigen/Core>

// The three coordinate axes, one per row: (1,0,0), (0,1,0), (0,0,1). Filled by
// a static initialiser before the program's entry point; read-only after.
extern double unitAxes[3][3];

// Least-squares plane: center = centroid of the columns, normal = unit
// direction of least spread (sign as the eigen solver gives it).
void fitPlanePca(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                 Eigen::Vector3d& normal);
void fitPlaneNormal(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    Eigen::Vector3d& normal);

// Right-handed orthonormal in-plane frame for a unit normal: u x v = n.
void planeBasis(const Eigen::Vector3d& n, Eigen::Vector3d& u, Eigen::Vector3d& v);

// In-plane coordinates (2 x N, resized here) of the columns relative to center.
void projectToPlane(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    const Eigen::Vector3d& normal, const Eigen::Vector3d& u,
                    const Eigen::Vector3d& v, Eigen::MatrixXd& coordinates);
