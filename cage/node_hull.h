#pragma once
#include <array>
#include <map>
#include <set>
#include <vector>

#include <Eigen/Core>

// A small closed triangle mesh joining the section quads of one node. It is
// grown by insertion: the first quad becomes a flat pillow of four triangles;
// every further quad replaces the two triangles on one hull edge by a band of
// eight triangles plus its own two. Vertices never move; only connectivity is
// computed.
//
// Calling order: init(4K, 8K - 4) for K quads; set flipEnabled; write every
// column of `vertices` in order, increasing vertexCount each time; startHull
// with quad 0; insertQuad with quads 1 ... K-1; read faces 0 ... 8K-5.
//
// Invariant after startHull and after every insertQuad, with h quads added:
// faces 0 ... faceCount-1 are closed and consistently oriented, with 8h - 4
// faces and 12h - 6 edges; edgeFace holds exactly their directed edges.
class NodeHull {
 public:
  using Quad = std::array<int, 4>;  // four local vertices in winding order

  Eigen::MatrixXd vertices;  // 3 x n, written by the caller, read only here
  Eigen::MatrixXi faces;     // m x 3, rows 0 ... faceCount-1 in use
  bool flipEnabled = true;   // when false, flipEdges does nothing
  Eigen::Vector3d weightedCenterSum = Eigen::Vector3d::Zero();  // sum of area(q) * centroid(q)
  double totalArea = 0.0;    // sum of area(q); meaningless before startHull
  // edgeFace[i][j]: the face holding the directed edge i -> j. Ordered, so that
  // edge scans and flip passes visit neighbours in ascending index order.
  std::vector<std::map<int, int>> edgeFace;
  // j in quadEdges[i]: the edge {i, j} is a quad side or a slide quad's
  // diagonal. Symmetric; never flipped.
  std::vector<std::set<int>> quadEdges;
  int vertexCount = 0;  // vertices written so far; bound of every scan
  int faceCount = 0;    // next free face id

  // Sizes the matrices and empties the containers; totalArea and flipEnabled
  // are left as they are.
  void init(int n, int m);
  void setFace(int a, int b, int c, int f);
  void removeEdge(int i, int j);
  void addQuadEdge(int i, int j);
  // Third corner of the face on the directed edge i -> j, which must exist.
  int oppositeVertex(int i, int j) const;
  // Unit normal of the oriented triangle; not finite for a zero-area one.
  Eigen::Vector3d faceNormal(int a, int b, int c) const;
  // Unit vector along the sum of the normals of the two faces on {i, j}.
  Eigen::Vector3d edgeNormal(int i, int j) const;
  // False exactly when all three edges of face f are quad edges.
  bool isCageFace(int f) const;
  // Bending energy of the pair (a, b, c), (c, d, a) with the hull faces across
  // its four outer edges; the pair itself need not be in the hull.
  double flipEnergy(int a, int b, int c, int d) const;
  // Flips {i, j} when allowed and worth it; true when it flipped.
  bool tryFlip(int i, int j);
  // Flip passes until a pass flips nothing; at most one flip per vertex per pass.
  void flipEdges();
  void addQuadFaces(const Quad& q, bool isSlideQuad);
  void startHull(const Quad& q, bool isSlideQuad);
  void insertQuad(const Quad& q, bool isSlideQuad);

 private:
  double quadArea(const Quad& q) const;
  Eigen::Vector3d quadCentroid(const Quad& q) const;
  bool isQuadEdge(int i, int j) const { return quadEdges[i].count(j) != 0; }
};
