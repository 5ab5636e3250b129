#include "model/slide_mesh.h"

#include "meshio/mesh_writer.h"

// Not built yet.
void cutSlidesToMesh(const std::vector<CutSlide>& slides, Eigen::MatrixXd& V,
                     Eigen::MatrixXi& F) {
  V.resize(0, 3);
  F.resize(0, 3);
}

bool exportCutSlides(const std::vector<CutSlide>& slides, const std::string& fileName) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cutSlidesToMesh(slides, V, F);
  return writeMesh(fileName, V, F);
}
