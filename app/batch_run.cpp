#include <iostream>

#include <Eigen/Core>

#include "app/app.h"
#include "meshio/mesh_writer.h"
#include "model/slide_mesh.h"

void runBatch() {
  if (inputFileName.empty()) {
    std::cout << "No input model file name!\n";
    return;
  }
  if (projectFileName.empty()) {
    std::cout << "No output file name!\n";
    return;
  }
  if (!cageBuilder.model.loadModel(inputFileName)) return;
  if (!cageBuilder.loadProject(projectFileName)) return;

  // The exports write whatever the builder holds, also after a refused recompute.
  if (!cageFileName.empty()) cageBuilder.cage.save(cageFileName);

  if (!cutSlidesFileName.empty()) {
    std::cout << "Saving \"" << cutSlidesFileName << "\"... " << std::flush;
    if (exportCutSlides(cageBuilder.cutSlides, cutSlidesFileName)) std::cout << "Done!\n";
    std::cout.flush();
  }

  if (!orientationsFileName.empty()) {
    std::cout << "Saving \"" << orientationsFileName << "\"... " << std::flush;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    cageBuilder.buildOrientationMesh(V, F);
    if (writeMesh(orientationsFileName, V, F)) std::cout << "Done!\n";
    std::cout.flush();
  }
}
