#pragma once
#include <string>

#include <Eigen/Core>

// The computed cage. Invariants: vertexCount == vertices.cols(),
// faceCount == faces.rows(), every face index below vertexCount.
class CageMesh {
 public:
  Eigen::MatrixXd vertices;  // 3 x vertexCount
  Eigen::MatrixXi faces;     // faceCount x 3
  int vertexCount = 0;
  int faceCount = 0;
  bool verbose = true;  // gates the messages of save

  // Writes the cage as OBJ or OFF by the name's extension; false, with a
  // message and no "Done!", when it was not written (a non-finite vertex
  // included), the existing file then kept.
  bool save(const std::string& path) const;
};
