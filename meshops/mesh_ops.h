#pragma once
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

// Small mesh routines on vertex columns (3 x n) and face rows (m x 3).

// Unit normal per face, (P1 - P0) x (P2 - P0) normalised; `degenerate` where
// that cross product has length zero. Result: 3 x m.
void perFaceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                    const Eigen::Vector3d& degenerate, Eigen::MatrixXd& N);

// Area-weighted vertex normals: per vertex the sum of its faces' unit normals
// times their areas, normalised. A vertex of no face (or of zero-area faces
// only) gets the zero vector. Result: 3 x n.
void perVertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                      const Eigen::MatrixXd& faceNormals, Eigen::MatrixXd& N);

// TT(f, k): the face across edge k of face f (corner k to corner k+1), -1
// where the edge has no other face. Built in linear time by sorting edge keys.
// On a non-manifold edge each face is paired with one of the others.
void triangleTriangleAdjacency(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT);

// Number of edges (unordered vertex pairs) that exactly one face uses; an
// edge used by two or more faces is not open, and a face's zero-length edge
// (a repeated corner) is no edge. TT is F's adjacency as above: an open edge
// leaves -1 there, so a mesh without -1 costs one scan of TT; otherwise the
// edges at -1 entries are counted over all faces, O(m log m) at worst.
long long countOpenEdges(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT);

// Signed volume enclosed by the faces (divergence theorem), positive when a
// closed surface's faces point outward; measured about the bounding-box
// centre, which a closed surface's volume does not depend on, to keep
// rounding small for a model far from the origin. Also returns the sum of
// the terms' magnitudes, the scale of the rounding error.
double orientedVolume(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double* magnitude);

// Length of the diagonal of the axis-aligned bounding box; 0 for no vertices.
double boundingBoxDiagonal(const Eigen::MatrixXd& V);

// Mean of each face's corners. Result: 3 x m.
void barycenter(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& BC);

// Per vertex (0 .. n-1) the faces that contain it, ascending; a face naming
// the vertex in several corners is listed once per corner.
void vertexTriangleAdjacency(int n, const Eigen::MatrixXi& F,
                             std::vector<std::vector<int>>& VF);

// True when the triangles, summed as oriented faces, leave no boundary: every
// undirected edge runs as often from its lower to its higher vertex as back
// (edges between a face's repeated corners are left out). A closed surface in
// this sense may cross itself, repeat faces or hold faces of both
// orientations; its winding number is an integer, constant on each connected
// region of space off it.
bool isClosedSurface(const Eigen::MatrixXi& F);
