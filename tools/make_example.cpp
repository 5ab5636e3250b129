// Generates the bundled example: a body with four limbs written as
// <dir>/limbs.obj, and a project <dir>/limbs.txt with one cut slide across
// each limb, fitted the way the editor fits a stroke's slide (plane band of
// the picked face, then the ellipse fit of the band's barycentres).
//
//   make_example [dir]      (dir defaults to "examples")

#include <iostream>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "cage/cage_builder.h"
#include "meshio/mesh_writer.h"
#include "model/ellipse_fit.h"
#include "tools/limbed_body.h"

namespace {

// Where each slide crosses its limb, along the limb from the body's centre,
// and how long the limbs stand out of the unit body.
constexpr double kCutDistance = 1.6;
constexpr double kLimbLength = 1.5;
constexpr int kSubdivisions = 4;  // 5120 faces

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  const std::string modelPath = dir + "/limbs.obj";
  const std::string projectPath = dir + "/limbs.txt";

  const std::vector<Eigen::Vector3d> limbs = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  const limbed_body::Mesh body = limbed_body::makeLimbedBody(limbs, kLimbLength, kSubdivisions);
  if (!writeMesh(modelPath, body.V, body.F)) {
    std::cout << "Could not write " << modelPath << "\n";
    return 1;
  }

  // Fit on the model as the batch run will read it back.
  CageBuilder builder;
  if (!builder.model.loadModel(modelPath)) return 1;
  for (const Eigen::Vector3d& a : limbs) {
    const Eigen::Vector3d point = kCutDistance * a;
    int face = -1, vertex = -1;
    Eigen::Vector3d hit;
    if (!builder.model.pickModelVertex(point, Eigen::Vector3d(0, 0, 1), face, vertex, hit)) {
      std::cout << "No limb surface above " << point.transpose() << "\n";
      return 1;
    }
    Eigen::VectorXi band;
    builder.model.collectPlaneBandFaces(point, a, face, band);
    Eigen::MatrixXd points(3, band.size());
    for (Eigen::Index i = 0; i < band.size(); ++i)
      points.col(i) = builder.model.faceBarycenters.col(band[i]);
    CutSlide slide;
    fitCutSlideEllipse(points, slide.center, slide.normal, slide.axisU, slide.axisV,
                       slide.radiusU, slide.radiusV);
    builder.cutSlides.push_back(slide);
  }
  return builder.saveProject(projectPath) ? 0 : 1;
}
