/*
 * Computes each query point's value by visiting every triangle, q * m terms in all, with the
 * queries rather than the triangles split among threads.
 */
#include "meshops/winding_number.h"

#include <cmath>

#include <Eigen/Geometry>

#include "util/team_size.h"

namespace {
const double kFourPi = 4.0 * 3.14159265358979323846;
}

void windingNumber(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                   const Eigen::MatrixXd& Q, Eigen::VectorXd& W) {
  const int q = static_cast<int>(Q.cols());
  const int m = static_cast<int>(F.rows());
  W.resize(q);
#pragma omp parallel for schedule(static) if (worthATeam(static_cast<long long>(q) * m, 30))
  for (int i = 0; i < q; ++i) {  // W(i) only; the sum runs in face order
    const Eigen::Vector3d p = Q.col(i);
    double angles = 0.0;
    for (int f = 0; f < m; ++f) {
      const Eigen::Vector3d a = V.col(F(f, 0)) - p;
      const Eigen::Vector3d b = V.col(F(f, 1)) - p;
      const Eigen::Vector3d c = V.col(F(f, 2)) - p;
      const double la = a.norm(), lb = b.norm(), lc = c.norm();
      const double det = a.dot(b.cross(c));
      // With a, b, c the unit vectors along x, y, z, det and den are both 1, so the angle is 2 *
      // atan2(1, 1) = pi / 2, one octant, which adds 1/8 to W(i).
      const double den = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
      // tan(omega / 2) = det / den; atan2 keeps the quadrant for wide angles.
      angles += 2.0 * std::atan2(det, den);
    }
    W(i) = angles / kFourPi;
  }
}
