#include "remesh/self_intersect.h"

// Not built yet.
bool remeshSelfIntersections(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                             Eigen::MatrixXd& VV, Eigen::MatrixXi& FF) {
  return false;
}
