#include "meshio/mesh_writer.h"

#include <iostream>

// Not built yet.
bool writeMesh(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  std::cerr << "Writing meshes is not built yet" << std::endl;
  return false;
}
