#include "model/plane_fit.h"

#include <cmath>

#include <Eigen/Eigenvalues>

double unitAxes[3][3];

namespace {
struct InitUnitAxes {
  InitUnitAxes() {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) unitAxes[i][j] = i == j ? 1.0 : 0.0;
  }
} initUnitAxes;
}  // namespace

void fitPlanePca(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                 Eigen::Vector3d& normal) {
  // Summed column by column, in order, so that the centroid does not depend
  // on how a vectorised reduction would regroup the terms.
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (Eigen::Index j = 0; j < points.cols(); ++j) sum += points.col(j);
  center = sum / static_cast<double>(points.cols());
  fitPlaneNormal(points, center, normal);
}

void fitPlaneNormal(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    Eigen::Vector3d& normal) {
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();  // not divided by N
  for (Eigen::Index j = 0; j < points.cols(); ++j) {
    const Eigen::Vector3d d = points.col(j) - center;
    scatter.noalias() += d * d.transpose();
  }

  // The general solver, not the self-adjoint one: the normal's sign and the
  // choice among repeated eigenvalues are the ones it gives.
  const Eigen::EigenSolver<Eigen::Matrix3d> solver(scatter);
  const Eigen::Vector3d values = solver.eigenvalues().real();
  int k = 0;
  double smallest = values(0);
  if (smallest > values(1)) {
    k = 1;
    smallest = values(1);
  }
  if (smallest > values(2)) k = 2;  // strict: of equal values the lower index wins
  normal = solver.eigenvectors().col(k).real();
}

void planeBasis(const Eigen::Vector3d& n, Eigen::Vector3d& u, Eigen::Vector3d& v) {
  // The coordinate axis most nearly perpendicular to n keeps |n x e| >= sqrt(2/3)
  // for a unit n. A NaN normal passes no test and falls back to the x axis; the
  // frame is NaN then anyway.
  double best = 1e100;
  int chosen = 0;
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d axis(unitAxes[i][0], unitAxes[i][1], unitAxes[i][2]);
    const double t = std::abs(n.dot(axis));
    if (best > t) {
      best = t;
      chosen = i;
    }
  }
  const Eigen::Vector3d e(unitAxes[chosen][0], unitAxes[chosen][1], unitAxes[chosen][2]);
  const Eigen::Vector3d ne = n.cross(e);
  u = ne / ne.norm();
  v = n.cross(u);
}

void projectToPlane(const Eigen::MatrixXd& points, const Eigen::Vector3d& center,
                    const Eigen::Vector3d& normal, const Eigen::Vector3d& u,
                    const Eigen::Vector3d& v, Eigen::MatrixXd& coordinates) {
  // Serial on purpose: callers already run this on OpenMP worker threads.
  coordinates.resize(2, points.cols());
  for (Eigen::Index j = 0; j < points.cols(); ++j) {
    Eigen::Vector3d d = points.col(j) - center;
    d = d - d.dot(normal) * normal;  // normal taken as given (unit by contract)
    coordinates(0, j) = d.dot(u);
    coordinates(1, j) = d.dot(v);
  }
}
