#include "cage/cage_builder.h"

// Not built yet.
void CageBuilder::buildConnections(Eigen::MatrixXd& starts, Eigen::MatrixXd& ends) const {
  starts.resize(0, 3);
  ends.resize(0, 3);
}

void CageBuilder::buildOrientationMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const {
  V.resize(0, 3);
  F.resize(0, 3);
}
