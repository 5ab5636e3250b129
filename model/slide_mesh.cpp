#include "model/slide_mesh.h"

#include <cmath>

#include "meshio/mesh_writer.h"

namespace {
const int ringPoints = 100;
const int verticesPerSlide = ringPoints + 2;  // two tips, then the ring
const int facesPerSlide = 2 * ringPoints;
const double ringScale = 1.5;    // ring ellipse relative to the slide's own
const double tipHeight = 0.01;   // tip offset as a fraction of the mean semi-axis
const double fullTurn = 6.283185307179586;
}  // namespace

void cutSlidesToMesh(const std::vector<CutSlide>& slides, Eigen::MatrixXd& V,
                     Eigen::MatrixXi& F) {
  const int k = static_cast<int>(slides.size());
  V.resize(static_cast<Eigen::Index>(verticesPerSlide) * k, 3);
  F.resize(static_cast<Eigen::Index>(facesPerSlide) * k, 3);

  for (int i = 0; i < k; ++i) {
    const CutSlide& slide = slides[i];
    const Eigen::Vector3d& c = slide.center;
    const Eigen::Vector3d& n = slide.normal;
    const Eigen::Vector3d& U = slide.axisU;
    const Eigen::Vector3d& W = slide.axisV;
    const double h = ((slide.radiusV + slide.radiusU) * 0.5) * tipHeight;
    const double ringU = ringScale * slide.radiusU;
    const double ringV = ringScale * slide.radiusV;
    const int b = verticesPerSlide * i;
    const int firstFace = facesPerSlide * i;

    for (int x = 0; x < 3; ++x) {
      V(b, x) = n(x) * h + c(x);
      V(b + 1, x) = c(x) - n(x) * h;
    }
    for (int j = 0; j < ringPoints; ++j) {
      const double t = (static_cast<double>(j) * fullTurn) / ringPoints;
      const double cu = std::cos(t) * ringU;
      const double sv = std::sin(t) * ringV;
      for (int x = 0; x < 3; ++x) V(b + 2 + j, x) = cu * U(x) + c(x) + sv * W(x);

      // Upper fan faces along the normal (for axisU x axisV = normal), the
      // lower fan the other way; each ring edge is used once by each.
      const int here = b + 2 + j;
      const int next = b + 2 + (j + 1) % ringPoints;
      F.row(firstFace + 2 * j) << b, here, next;
      F.row(firstFace + 2 * j + 1) << b + 1, next, here;
    }
  }
}

bool exportCutSlides(const std::vector<CutSlide>& slides, const std::string& fileName) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cutSlidesToMesh(slides, V, F);
  return writeMesh(fileName, V, F);
}
