#pragma once
#include <vector>

#include <Eigen/Core>

#include "cage/cage_mesh.h"
#include "model/cut_slide.h"
#include "model/model_mesh.h"

// Working data and kernels of the cover iterations (CageBuilder::coverCage),
// exposed for the tests and the benchmark.
namespace cover_detail {

// Score of a model vertex that fails the facing or the inside test.
constexpr double kRejectedScore = -1e100;
// Floor of the distances in the weights of the vertex solve, as a fraction of
// bboxDiagonal: a target on the vertex, or a corner on its slide's centre,
// would otherwise give an infinite weight (and NaN where it meets a zero normal).
constexpr double kMinSolveDistanceFactor = 1e-6;
// Model vertices per chunk of a node: the target pass bounds a face's scores
// over each chunk's box before it scores the chunk's vertices one by one.
constexpr int kChunkSize = 64;
// Chunks per work item of the target pass: small enough that the items of
// one large node spread over every thread, large enough that the per-item
// bookkeeping stays negligible.
constexpr int kItemChunks = 64;

// Sum in a fixed order, shared by every path that computes a score so that
// all of them agree bit for bit.
inline double dot3(double ax, double ay, double az, double bx, double by, double bz) {
  return (ax * bx + ay * by) + az * bz;
}

// What scoring needs of one cage face, computed once per target pass:
// corner P2, edges e0 = P0 - P2 and e1 = P1 - P2 with their dot products and
// the Gram determinant D, the centroid and the unit normal.
struct FaceTerms {
  double p2[3], e0[3], e1[3], center[3], normal[3];
  double e00, e11, e01, gram;
  // False for a face whose D is not positive and finite (zero or near-zero
  // area): its barycentric coordinates have no meaning, so it scores nothing.
  bool scorable;
};

FaceTerms makeFaceTerms(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1,
                        const Eigen::Vector3d& p2, const Eigen::Vector3d& center,
                        const Eigen::Vector3d& normal);

// Score of the model point (x, y, z) with unit normal (nx, ny, nz) against
// the face: its signed distance outside the face's plane, or kRejectedScore
// when the normal points against the face's normal (strictly; perpendicular
// passes) or its projection leaves the triangle (a barycentric coordinate
// strictly below 0 or above 1). Every test is evaluated, without early
// exits, so that the packed scan runs without data-dependent branches; the
// value is the same as with the tests in turn.
inline double pointScore(const FaceTerms& t, double x, double y, double z, double nx,
                         double ny, double nz) {
  const double facing = dot3(nx, ny, nz, t.normal[0], t.normal[1], t.normal[2]);
  const double dx = x - t.p2[0], dy = y - t.p2[1], dz = z - t.p2[2];
  const double de0 = dot3(dx, dy, dz, t.e0[0], t.e0[1], t.e0[2]);
  const double de1 = dot3(dx, dy, dz, t.e1[0], t.e1[1], t.e1[2]);
  const double alpha = (de0 * t.e11 - de1 * t.e01) / t.gram;
  const double beta = (de1 * t.e00 - de0 * t.e01) / t.gram;
  const double gamma = 1.0 - alpha - beta;
  const double distance =
      dot3(x - t.center[0], y - t.center[1], z - t.center[2], t.normal[0], t.normal[1],
           t.normal[2]);
  int rejected = !t.scorable;
  rejected |= facing < 0.0;
  rejected |= alpha < 0.0;
  rejected |= alpha > 1.0;
  rejected |= beta < 0.0;
  rejected |= beta > 1.0;
  rejected |= gamma < 0.0;
  rejected |= gamma > 1.0;
  return rejected ? kRejectedScore : distance;
}

// Positions and normals of points, one array per coordinate: the scan
// streams them once per cage face.
struct NodePoints {
  std::vector<double> x, y, z, nx, ny, nz;
  int size() const { return static_cast<int>(x.size()); }
};

// Kernels of the scan below, by instruction set; the packed ones score
// several model vertices against the face at once, each lane with
// pointScore's operations in its order, so that every kernel gives the same
// bits.
enum class ScanKernel { kScalar, kAvx2, kAvx512 };

// Whether this build has the kernel and this processor can run it.
bool scanKernelSupported(ScanKernel kernel);

// The widest supported kernel, chosen once per process.
ScanKernel selectedScanKernel();

// First position of the largest s = pointScore + push above 0 in [begin,
// end) of the node's arrays, strict > so that the lower position keeps a tie;
// best = 0 and index = -1 when no s exceeds 0. The first form runs the given
// kernel, which must be supported; the second the selected one.
void scanPoints(ScanKernel kernel, const FaceTerms& t, const NodePoints& p, int begin, int end,
                double push, double& best, int& index);
void scanPoints(const FaceTerms& t, const NodePoints& p, int begin, int end, double push,
                double& best, int& index);

// Model vertex -> node: the node of the lowest-numbered face with a
// non-negative label that contains the vertex, -1 for none; the result of the
// serial loop over the faces in ascending order, whatever the thread count.
void assignVertexNodes(const Eigen::MatrixXi& faces, const Eigen::VectorXi& faceLabels,
                       int vertexCount, std::vector<int>& vertexNode);

// Coordinates up to this size keep every product in the score finite, and
// the bounds of FaceReach valid.
constexpr double kMaxBoundedCoordinate = 0x1p100;

// The box around a chunk of a node's points: corner[0] the lower corner,
// corner[1] the upper one. A chunk with a non-finite coordinate or one
// beyond kMaxBoundedCoordinate is not bounded: it is always scored.
struct ChunkBox {
  double corner[2][3];
  bool bounded;
};

// The boxes of a node's chunks; chunk k holds points [k * kChunkSize,
// (k + 1) * kChunkSize).
struct ChunkBounds {
  std::vector<ChunkBox> boxes;
  // Largest absolute coordinate per axis over the bounded chunks.
  double reach[3] = {0.0, 0.0, 0.0};
  int size() const { return static_cast<int>(boxes.size()); }
};

// The bounds of the chunks of the points; with a team when `team`.
void boundChunks(const NodePoints& points, ChunkBounds& chunks, bool team = false);

// One node's model vertices in chunk order: the vertices of a chunk lie close
// together (consecutive in a Morton order of a grid over the node), and
// within a chunk they keep the order of the node list, so that the scan's
// first of equal scores in a chunk is the one earliest in the list.
struct CoverNode {
  NodePoints points;
  std::vector<int> listIndex;  // position in the node list, per point
  ChunkBounds chunks;
};

// The node of the model vertices in `list`.
void buildCoverNode(const ModelMesh& model, const std::vector<int>& list, CoverNode& node);

// What bounds a face's scores over a box of points with coordinates within
// a reach (ChunkBounds::reach). Each bound is v . corner - w, corner the box
// corner that maximises (or minimises) v . corner, with a margin folded into
// w that covers the rounding of the score's own operations and of the bound:
// the distance from above (dv, dw), alpha from above and below (av, awUpper,
// awLower), beta likewise, and alpha + beta from below (sv, swLower). Not
// usable, so that every box may score, for a face that cannot score or
// whose terms or push are too large or too small for the margins to hold.
struct FaceReach {
  bool usable;
  double push;
  double dv[3], dw;
  double av[3], awUpper, awLower;
  double bv[3], bwUpper, bwLower;
  double sv[3], swLower;
};

FaceReach makeFaceReach(const FaceTerms& t, double push, const double reach[3]);

// For chunks [first, last): mayScore[k - first] = 0 when no point of chunk k
// can score above 0 against the face (pointScore + push > 0), 1 otherwise
// (also for every chunk when r is not usable, and for an unbounded chunk).
void markChunks(const FaceReach& r, const ChunkBounds& c, int first, int last,
                unsigned char* mayScore);

// The target pass over every cage face, with its working data built once per
// call of the stage (the node lists and the faces' nodes do not change
// between iterations). Each face's node is scored in items of kItemChunks
// chunks; a chunk that cannot score above 0 is skipped. The best of a face is
// the largest score above 0 and, among equal ones, the lowest position in the
// node list: the serial scan's choice, whatever the order of the chunks.
class CoverTargetPass {
 public:
  // Keeps references to the model and the node lists, which must stay
  // unchanged while the pass is used.
  void init(const ModelMesh& model, const std::vector<std::vector<int>>& nodeVertices,
            const std::vector<int>& cageFaceNode);

  // Writes column f of targets for every cage face f: the best-scoring model
  // vertex of the face's node pushed along the face normal, or the face's
  // centroid when no vertex scores above 0 after the push. Returns the
  // converged flag: true when no face's best exceeds eps.
  bool run(const CageMesh& cage, const Eigen::MatrixXd& faceCenters,
           const Eigen::MatrixXd& faceNormals, double push, double eps,
           Eigen::MatrixXd& targets);

  // Candidate pairs of one pass: the sum over the cage faces of their node's
  // vertex count.
  long long scoreCount() const { return scoreEvaluations; }

 private:
  // Chunks [firstChunk, endChunk) of a face's node.
  struct ScoreItem {
    int face, firstChunk, endChunk;
  };
  struct ItemBest {
    double best;
    int index;  // position in the node list, -1 for none
  };

  const std::vector<std::vector<int>>* nodeLists = nullptr;
  const ModelMesh* modelMesh = nullptr;
  std::vector<int> faceNode;
  std::vector<CoverNode> nodes;
  std::vector<ScoreItem> items;
  std::vector<int> faceFirstItem;  // items of face f: [faceFirstItem[f], faceFirstItem[f+1])
  std::vector<FaceTerms> faceTerms;
  std::vector<ItemBest> itemBest;
  std::vector<double> faceBest;
  long long scoreEvaluations = 0;
};

// The vertex pass: every cage vertex moves to the weighted least-squares
// meeting point of the planes through its faces' targets, plus its cut
// slide's plane for a corner of a cut slide's section (vertex i with i / 4 <
// the slide count). A solve with a non-finite result leaves the vertex where
// it was.
void solveCoverVertices(const std::vector<std::vector<int>>& incidentFaces,
                        const Eigen::MatrixXd& targets, const Eigen::MatrixXd& faceNormals,
                        const std::vector<CutSlide>& cutSlides, double coverReg,
                        double minDistance, Eigen::MatrixXd& cageVertices);

}  // namespace cover_detail
