#include "meshio/mesh_reader.h"

#include <iostream>

// Not built yet.
bool readTriangleMesh(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  std::cerr << "Reading meshes is not built yet" << std::endl;
  return false;
}
