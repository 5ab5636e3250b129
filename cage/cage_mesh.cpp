#include "cage/cage_mesh.h"

#include <iostream>

#include "meshio/mesh_writer.h"

void CageMesh::save(const std::string& path) const {
  if (verbose) std::cout << "Saving \"" << path << "\"... " << std::flush;
  const Eigen::MatrixXd V = vertices.transpose();
  if (writeMesh(path, V, faces) && verbose) std::cout << "Done!\n";
}
