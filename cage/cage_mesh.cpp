/*
 * Saves the cage through writeMesh, first transposing its 3 x vertexCount matrix to one row per
 * vertex.
 */
#include "cage/cage_mesh.h"

#include <iostream>

#include "meshio/mesh_writer.h"

bool CageMesh::save(const std::string& path) const {
  if (verbose) std::cout << "Saving \"" << path << "\"... " << std::flush;
  const Eigen::MatrixXd V = vertices.transpose();
  const bool written = writeMesh(path, V, faces);
  if (written && verbose) std::cout << "Done!\n";
  return written;
}
