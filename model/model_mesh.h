#pragma once
#include <string>

#include <Eigen/Core>

#include "raycast/ray_intersector.h"

// The closed triangle model around which the cage is built, with the data
// derived from it once per load. Vertices are columns (3 x nV).
class ModelMesh {
 public:
  int verbose = 1;                 // loadModel prints its progress when nonzero
  double planeBandFactor = 1e-6;   // band half-width as a fraction of bboxDiagonal

  Eigen::MatrixXd vertices;        // 3 x nV, exactly as read
  Eigen::MatrixXi faces;           // nF x 3, zero-based, reader's order
  Eigen::MatrixXd vertexNormals;   // 3 x nV, unit, area weighted
  Eigen::MatrixXi faceAdjacency;   // nF x 3: face across edge k (corner k -> k+1), -1 if open
  Eigen::MatrixXd faceBarycenters; // 3 x nF
  RayIntersector intersector;      // single-precision copy; primitive id = face
  int vertexCount = 0;
  int faceCount = 0;
  double bboxDiagonal = 0.0;
  // Scratch marks of the plane band walk: all zero whenever no walk runs.
  Eigen::Matrix<unsigned char, Eigen::Dynamic, 1> faceMarks;

  // Reads a triangle mesh by extension and replaces the model. On failure the
  // previous model, its derived data and its intersector stay in use; a mesh
  // with a coordinate beyond the ray library's range is refused. A loaded
  // model with open edges, or closed with its faces pointing inward, is used
  // as read, with a warning on standard error whatever `verbose`.
  bool loadModel(const std::string& path);

  // Replaces the model by V (nV x 3 rows) and F (nF x 3) and derives
  // everything from them, as a successful load does after reading. Returns
  // false, the model unchanged, for faces naming missing vertices, coordinates
  // beyond the ray library's range, or when the derived data or the
  // intersector cannot be built.
  bool setMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

  // Nearest hit of the ray from either side; vertex is the corner with the
  // largest barycentric weight (ties keep the lower corner). Outputs are
  // untouched on a miss.
  bool pickModelVertex(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                       int& face, int& vertex, Eigen::Vector3d& point) const;

  // Distance of the face's nearest corner from the plane (p, n), 0 when the
  // face crosses or touches it; in units of |n|.
  double facePlaneDistance(int face, const Eigen::Vector3d& p, const Eigen::Vector3d& n) const;

  // Breadth-first walk from seed over faces closer to the plane than
  // bboxDiagonal * planeBandFactor; the seed always belongs. One walk at a time.
  void collectPlaneBandFaces(const Eigen::Vector3d& p, const Eigen::Vector3d& n, int seed,
                             Eigen::VectorXi& faces);
};
