#include "model/model_mesh.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <vector>

#include "meshio/mesh_reader.h"
#include "meshops/mesh_ops.h"

namespace {

// Relative rounding allowance of the volume sum: a closed surface that
// encloses nothing (a sheet and its reverse) must not read as inward.
constexpr double kVolumeRoundingFraction = 1e-12;

// Every coordinate within the ray library's range once converted to float.
bool castableMesh(const Eigen::MatrixXd& V) {
  const double* x = V.data();
  for (Eigen::Index i = 0; i < V.size(); ++i)
    if (!RayIntersector::castable(x[i])) return false;
  return true;
}

}  // namespace

bool ModelMesh::loadModel(const std::string& path) {
  if (verbose) std::cout << "Loading \"" << path << "\"... " << std::flush;
  auto fail = [this]() {
    if (verbose) std::cout << "Failed!\n";
    return false;
  };
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  if (!readTriangleMesh(path, V, F)) return fail();
  if (!castableMesh(V)) {
    std::cerr << "Cannot use the mesh \"" << path
              << "\": coordinates beyond the range that can be ray cast" << std::endl;
    return fail();
  }
  if (!setMesh(V, F)) return fail();
  if (verbose) std::cout << "Done!\n";

  // The cover iterations push the cage towards the vertices whose normals
  // face it, so a model whose faces point inward, or with holes, is not
  // covered; it is used as read all the same, and the user is told.
  const long long openEdges = countOpenEdges(faces, faceAdjacency);
  if (openEdges > 0) {
    std::cerr << "Warning: the model has " << openEdges << " open edges." << std::endl;
  } else {
    double magnitude = 0.0;
    const double volume = orientedVolume(vertices, faces, &magnitude);
    if (volume < -kVolumeRoundingFraction * magnitude)
      std::cerr << "Warning: the model's faces point inward; the cage will not cover it."
                << std::endl;
  }
  return true;
}

bool ModelMesh::setMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  // Other shapes, or faces naming missing vertices, would be read out of bounds by every
  // derivation below and by the ray library.
  if ((V.rows() > 0 && V.cols() != 3) || (F.rows() > 0 && F.cols() != 3)) {
    std::cerr << "Cannot use the mesh: not a triangle mesh" << std::endl;
    return false;
  }
  if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows())) {
    std::cerr << "Cannot use the mesh: faces refer to missing vertices" << std::endl;
    return false;
  }
  if (!castableMesh(V)) {
    std::cerr << "Cannot use the mesh: coordinates beyond the range that can be ray cast"
              << std::endl;
    return false;
  }
  // Everything is derived into locals and swapped in only when complete, so
  // that a failure (memory, the ray library refusing the mesh) leaves the
  // previous model, its derived data and its intersector in use.
  try {
    Eigen::MatrixXd newVertices = V.transpose();
    Eigen::MatrixXi newFaces = F;
    Eigen::MatrixXd faceNormals, newVertexNormals, newBarycenters;
    Eigen::MatrixXi newAdjacency;
    perFaceNormals(newVertices, newFaces, Eigen::Vector3d::Zero(), faceNormals);
    perVertexNormals(newVertices, newFaces, faceNormals, newVertexNormals);
    triangleTriangleAdjacency(newFaces, newAdjacency);
    barycenter(newVertices, newFaces, newBarycenters);
    RayIntersector newIntersector;
    if (!newIntersector.init(V.cast<float>(), F)) return false;
    Eigen::Matrix<unsigned char, Eigen::Dynamic, 1> newMarks;
    newMarks.setZero(newFaces.rows());
    const double newDiagonal = boundingBoxDiagonal(newVertices);

    vertices.swap(newVertices);
    faces.swap(newFaces);
    vertexNormals.swap(newVertexNormals);
    faceAdjacency.swap(newAdjacency);
    faceBarycenters.swap(newBarycenters);
    intersector = std::move(newIntersector);
    faceMarks.swap(newMarks);
    bboxDiagonal = newDiagonal;
  } catch (const std::bad_alloc&) {
    std::cerr << "Cannot use the mesh: out of memory" << std::endl;
    return false;
  }
  vertexCount = static_cast<int>(vertices.cols());
  faceCount = static_cast<int>(faces.rows());
  return true;
}

bool ModelMesh::pickModelVertex(const Eigen::Vector3d& origin,
                                const Eigen::Vector3d& direction, int& face, int& vertex,
                                Eigen::Vector3d& point) const {
  // A coordinate beyond float's range has no float to convert to.
  for (int c = 0; c < 3; ++c)
    if (!RayIntersector::castable(origin(c)) || !RayIntersector::castable(direction(c)))
      return false;
  RayHit hit;
  if (!intersector.intersectRay(origin.cast<float>(), direction.cast<float>(), hit))
    return false;
  face = hit.faceId;
  const double u = hit.u, v = hit.v;
  const double w[3] = {(1.0 - u) - v, u, v};
  int corner = 0;
  double best = w[0];
  if (w[1] > best) {
    corner = 1;
    best = w[1];
  }
  if (w[2] > best) corner = 2;
  vertex = faces(face, corner);
  point.setZero();
  for (int c = 0; c < 3; ++c) point += w[c] * vertices.col(faces(face, c));
  return true;
}

double ModelMesh::facePlaneDistance(int face, const Eigen::Vector3d& p,
                                    const Eigen::Vector3d& n) const {
  double lo = 1e100, hi = -1e100;
  for (int i = 0; i < 3; ++i) {
    const auto x = vertices.col(faces(face, i));
    const double d = (x(0) - p(0)) * n(0) + (x(1) - p(1)) * n(1) + (x(2) - p(2)) * n(2);
    if (d <= lo) lo = d;
    if (d >= hi) hi = d;
  }
  if (lo * hi <= 0.0) return 0.0;
  return std::min(std::abs(lo), std::abs(hi));
}

void ModelMesh::collectPlaneBandFaces(const Eigen::Vector3d& p, const Eigen::Vector3d& n,
                                      int seed, Eigen::VectorXi& faces) {
  const double threshold = bboxDiagonal * planeBandFactor;
  std::vector<int> visit;
  visit.push_back(seed);
  faceMarks[seed] = 1;
  for (size_t head = 0; head < visit.size(); ++head) {
    const int f = visit[head];
    for (int k = 0; k < 3; ++k) {
      const int g = faceAdjacency(f, k);
      if (g == -1) continue;
      if (faceMarks[g] == 0 && facePlaneDistance(g, p, n) < threshold) {
        visit.push_back(g);
        faceMarks[g] = 1;
      }
    }
  }
  faces.resize(static_cast<Eigen::Index>(visit.size()));
  for (size_t i = 0; i < visit.size(); ++i) {
    faces[static_cast<Eigen::Index>(i)] = visit[i];
    faceMarks[visit[i]] = 0;
  }
}
