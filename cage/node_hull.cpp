#include "cage/node_hull.h"

#include <Eigen/Geometry>

namespace {

// Score bound that every finite candidate beats; scores of unit vectors are at most 4.
constexpr double kNoScore = 1e100;
// An edge midpoint closer than this to the hull centre has no direction of its
// own, so its edge normal stands in. Absolute, in model units: the diagonals
// of a lone first quad meet the centre up to rounding only.
constexpr double kCentreEdgeLength = 1e-9;
// A flip must lower the pair's energy by more than rounding noise, or
// equal-energy triangulations could be swapped back and forth.
constexpr double kFlipGainFactor = 0.999999999;

double fourthPower(const Eigen::Vector3d& v) {
  const double s = v.dot(v);
  return s * s;
}

}  // namespace

void NodeHull::init(int n, int m) {
  vertices.setZero(3, n);
  faces.setZero(m, 3);
  edgeFace.assign(n, std::map<int, int>());
  quadEdges.assign(n, std::set<int>());
  vertexCount = 0;
  faceCount = 0;
  weightedCenterSum.setZero();
}

void NodeHull::setFace(int a, int b, int c, int f) {
  faces.row(f) << a, b, c;
  edgeFace[a][b] = f;
  edgeFace[b][c] = f;
  edgeFace[c][a] = f;
}

void NodeHull::removeEdge(int i, int j) {
  edgeFace[i].erase(j);
  edgeFace[j].erase(i);
}

void NodeHull::addQuadEdge(int i, int j) {
  quadEdges[i].insert(j);
  quadEdges[j].insert(i);
}

int NodeHull::oppositeVertex(int i, int j) const {
  const int f = edgeFace[i].at(j);
  for (int c = 0; c < 3; ++c) {
    const int x = faces(f, c);
    if (x != i && x != j) return x;
  }
  return -1;  // unreachable in a hull that keeps its invariants
}

Eigen::Vector3d NodeHull::faceNormal(int a, int b, int c) const {
  const Eigen::Vector3d ab = vertices.col(b) - vertices.col(a);
  const Eigen::Vector3d ac = vertices.col(c) - vertices.col(a);
  const Eigen::Vector3d w = ab.cross(ac);
  return w * (1.0 / w.norm());
}

Eigen::Vector3d NodeHull::edgeNormal(int i, int j) const {
  const int o1 = oppositeVertex(i, j);
  const int o2 = oppositeVertex(j, i);
  const Eigen::Vector3d sum = faceNormal(j, o1, i) + faceNormal(i, o2, j);
  return sum * (1.0 / sum.norm());
}

bool NodeHull::isCageFace(int f) const {
  const int a = faces(f, 0), b = faces(f, 1), c = faces(f, 2);
  return !isQuadEdge(a, b) || !isQuadEdge(b, c) || !isQuadEdge(c, a);
}

double NodeHull::flipEnergy(int a, int b, int c, int d) const {
  const Eigen::Vector3d nA = faceNormal(a, b, c);
  const Eigen::Vector3d nB = faceNormal(c, d, a);
  // Normal of the hull face on y -> x, the neighbour across the outer edge x -> y.
  const auto across = [this](int x, int y) { return faceNormal(x, oppositeVertex(y, x), y); };
  return fourthPower(nA - nB) + fourthPower(nA - across(a, b)) + fourthPower(nA - across(b, c)) +
         fourthPower(nB - across(c, d)) + fourthPower(nB - across(d, a));
}

bool NodeHull::tryFlip(int i, int j) {
  const int o1 = oppositeVertex(i, j);
  const int o2 = oppositeVertex(j, i);
  const int f1 = edgeFace[i].at(j);  // (i, j, o1)
  const int f2 = edgeFace[j].at(i);  // (j, i, o2)
  if (isQuadEdge(i, j)) return false;
  if (isQuadEdge(o1, o2)) return false;
  if (edgeFace[o1].count(o2) != 0) return false;
  const double energyBefore = flipEnergy(j, o1, i, o2);
  const double energyAfter = flipEnergy(o1, i, o2, j);
  // Written so that a NaN energy refuses the flip.
  if (!(energyAfter < energyBefore * kFlipGainFactor)) return false;
  removeEdge(i, j);
  setFace(i, o2, o1, f1);
  setFace(j, o1, o2, f2);
  return true;
}

void NodeHull::flipEdges() {
  if (!flipEnabled) return;
  // Each flip lowers the hull's total bending by its pair's energy drop, so no
  // triangulation comes back and the passes end.
  bool flipped = true;
  while (flipped) {
    flipped = false;
    for (int i = 0; i < vertexCount; ++i) {
      for (auto it = edgeFace[i].begin(); it != edgeFace[i].end(); ++it) {
        const int j = it->first;
        if (j <= i) continue;
        // A successful flip edits edgeFace[i]: leave the walk at once.
        if (tryFlip(i, j)) {
          flipped = true;
          break;
        }
      }
    }
  }
}

double NodeHull::quadArea(const Quad& q) const {
  // Product of two sides: exact for the rectangles of the sections.
  return (vertices.col(q[1]) - vertices.col(q[0])).norm() *
         (vertices.col(q[2]) - vertices.col(q[1])).norm();
}

Eigen::Vector3d NodeHull::quadCentroid(const Quad& q) const {
  return (vertices.col(q[0]) + vertices.col(q[1]) + vertices.col(q[2]) + vertices.col(q[3])) *
         0.25;
}

void NodeHull::addQuadFaces(const Quad& q, bool isSlideQuad) {
  setFace(q[0], q[1], q[2], faceCount);
  faceCount += 1;
  setFace(q[2], q[3], q[0], faceCount);
  faceCount += 1;
  if (isSlideQuad) addQuadEdge(q[0], q[2]);
  for (int m = 0; m < 4; ++m) addQuadEdge(q[m], q[(m + 1) % 4]);
}

void NodeHull::startHull(const Quad& q, bool isSlideQuad) {
  addQuadFaces(q, isSlideQuad);
  // The back is split along q1-q3, the front along q0-q2, so all six edges
  // among the corners exist.
  setFace(q[3], q[2], q[1], faceCount);
  faceCount += 1;
  setFace(q[1], q[0], q[3], faceCount);
  faceCount += 1;
  const double area = quadArea(q);
  weightedCenterSum = area * quadCentroid(q);
  totalArea = area;
}

void NodeHull::insertQuad(const Quad& q, bool isSlideQuad) {
  const Eigen::Vector3d centroid = quadCentroid(q);
  const Eigen::Vector3d hullCenter = weightedCenterSum / totalArea;
  const Eigen::Vector3d offset = centroid - hullCenter;
  const Eigen::Vector3d direction = offset * (1.0 / offset.norm());

  // The hull edge whose direction from the centre is nearest the new quad's.
  // Without any finite score (a quad centred on the hull centre, degenerate
  // triangles) the first candidate in scan order is taken; a hull always has
  // one, since flips keep the number of non-quad edges and insertions add some.
  int firstK = -1, firstU = -1;
  int bestK = -1, bestU = -1;
  double bestScore = kNoScore;
  for (int k = 0; k < vertexCount; ++k) {
    for (const auto& entry : edgeFace[k]) {
      const int u = entry.first;
      if (u <= k || isQuadEdge(k, u)) continue;
      if (firstK < 0) {
        firstK = k;
        firstU = u;
      }
      const Eigen::Vector3d e = (vertices.col(k) + vertices.col(u)) * 0.5 - hullCenter;
      const double length = e.norm();
      const Eigen::Vector3d edgeDirection =
          length < kCentreEdgeLength ? edgeNormal(k, u) : Eigen::Vector3d(e * (1.0 / length));
      const double score = (direction - edgeDirection).squaredNorm();
      if (score < bestScore) {
        bestScore = score;
        bestK = k;
        bestU = u;
      }
    }
  }
  if (bestK < 0) {
    bestK = firstK;
    bestU = firstU;
  }
  const int k = bestK, u = bestU;

  const double area = quadArea(q);
  totalArea += area;
  weightedCenterSum += area * centroid;

  // Boundary of the two faces on {k, u}, in their orientation.
  const Quad ring = {k, oppositeVertex(u, k), u, oppositeVertex(k, u)};

  // Cyclic shift of the quad that lies closest to the ring; the reversed order
  // is never tried. Without a finite distance the quad keeps its own order.
  int shift = 0;
  double bestDistance = kNoScore;
  for (int t = 0; t < 4; ++t) {
    double distance = 0.0;
    for (int m = 0; m < 4; ++m)
      distance += (vertices.col(q[(t + m) % 4]) - vertices.col(ring[m])).squaredNorm();
    if (distance < bestDistance) {
      bestDistance = distance;
      shift = t;
    }
  }
  Quad r;
  for (int m = 0; m < 4; ++m) r[m] = q[(shift + m) % 4];

  const int f1 = edgeFace[k].at(u);
  const int f2 = edgeFace[u].at(k);
  addQuadFaces(q, isSlideQuad);
  removeEdge(k, u);
  setFace(ring[3], ring[0], r[0], f1);
  setFace(r[0], r[3], ring[3], f2);
  for (int l = 0; l < 3; ++l) {
    setFace(ring[l], ring[l + 1], r[l + 1], faceCount);
    faceCount += 1;
    setFace(r[l + 1], r[l], ring[l], faceCount);
    faceCount += 1;
  }
  flipEdges();
}
