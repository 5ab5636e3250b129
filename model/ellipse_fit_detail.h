#pragma once
#include <Eigen/Core>

// Centre, unit axes and semi-axes of the conic
// conic(0) x^2 + conic(1) xy + conic(2) y^2 + conic(3) x + conic(4) y + conic(5) = 0,
// axis1 at theta = atan2(b, a - c) / 2 and axis2 = axis1 turned by +90 degrees;
// r1 along axis1, r2 along axis2, unsorted. Reversing the conic's sign turns
// theta by 90 degrees and swaps the pairs. Non-ellipse conics give NaN or
// infinite values.
void ellipseFromConic(const Eigen::VectorXd& conic, Eigen::Vector2d& centre,
                      Eigen::Vector2d& axis1, Eigen::Vector2d& axis2, double& r1, double& r2);
