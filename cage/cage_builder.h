#pragma once
#include <string>
#include <vector>

#include <Eigen/Core>

#include "cage/cage_mesh.h"
#include "model/cut_slide.h"
#include "model/model_mesh.h"

// The one line a recompute prints, whatever the verbose flag, when its cage
// ends with a non-finite vertex coordinate, which the exports refuse.
inline constexpr const char* nonFiniteCageWarning =
    "Warning: the cage has non-finite vertex coordinates and cannot be exported.\n";

// The central object: the model, the user's cut slides, the parameters, the
// computed cage and every intermediate result of the recompute pipeline.
// Nothing is updated incrementally: recompute rebuilds everything.
class CageBuilder {
 public:
  ModelMesh model;
  std::vector<CutSlide> cutSlides;
  CageMesh cage;

  bool flipEdge = true;      // edge flips inside the node hulls
  bool rmSelfInt = true;     // the self-intersection removal stage runs
  double alignLambda = 4.0;  // weight factor of the per-slide orientation rows
  int coverRep = 20;         // largest number of cover iterations
  double coverEps = 0.001;   // cover tolerance, fraction of bboxDiagonal
  double coverReg = 0.1;     // weight factor of the slide-plane term of the cover solve
  double coverExp = 0.0;     // push-out distance of the cover targets, fraction of bboxDiagonal
  int verbose = 1;           // message switch of the builder (0 silent)
  // recompute starts no more threads than the processors that other programs
  // leave idle; off, it keeps omp_get_max_threads (results are the same).
  bool threadsFollowLoad = true;

  // Pipeline state.
  Eigen::VectorXi faceLabels;                // -1 none, node >= 0, -(s+2) cut by slide s
  std::vector<std::vector<int>> nodeSides;   // per node its side codes, ascending
  Eigen::VectorXcd slideOrientations;        // per slide its in-plane rotation
  std::vector<CutSlide> sections;            // slide sections, then end caps
  Eigen::MatrixXd nodeCenters;               // 3 x nodes
  std::vector<int> cageFaceNode;             // node of every cage face
  std::vector<std::vector<int>> nodeVertices;  // per node the model vertices that push its faces
  Eigen::MatrixXd cageFaceCenters;           // 3 x cage faces
  Eigen::MatrixXd cageFaceNormals;           // 3 x cage faces

  // The pipeline's only entry: true when all stages ran, false when the first
  // stage refused the slides (later results then keep the last success). A
  // cage with a non-finite vertex is kept as it came, with one warning line.
  bool recompute();

  // Cut faces and nodes.
  bool labelCutFaces();
  void segmentNodes();
  void collectNodeSides(int startFace, std::vector<int>& sides);

  // Slide orientation solve.
  void solveSlideOrientations();

  // Sections and end caps.
  void computeSections();
  void fitSection(const std::vector<int>& faceList, const Eigen::Vector3d& normal,
                  const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV, int index);

  // Cage assembly.
  void buildCage();
  void orderSidesFarthestFirst(std::vector<int>& sides) const;

  // Cover iterations; returns the number of iterations whose vertex pass ran.
  int coverCage();
  void assignVerticesToNodes();
  void updateCageFaceFrames();
  double coverScore(int v, int f) const;

  // Self-intersection removal.
  void removeSelfIntersections();

  // Display and export views of the last successful recompute.
  void buildConnections(Eigen::MatrixXd& starts, Eigen::MatrixXd& ends) const;
  void buildOrientationMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const;

  // Project file. saveProject returns false (and prints no "Done!") when the
  // file could not be written; the previous file is then left as it was.
  bool saveProject(const std::string& path) const;
  bool loadProject(const std::string& path);
};
