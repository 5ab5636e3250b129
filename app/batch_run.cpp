/*
 * Runs the program without a window: both input names are checked, the model and then the project
 * are loaded, and each requested export is written. A missing name or a failed load returns before
 * any export starts. The two save functions are also what the panel's export buttons call.
 */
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

  if (!cutSlidesFileName.empty()) saveCutSlides(cutSlidesFileName);
  if (!orientationsFileName.empty()) saveOrientations(orientationsFileName);
}

// Framed whatever the verbose flags say; "Done!" only on success.
void saveCutSlides(const std::string& fileName) {
  // Flushed at once so that the file name is on screen while the export is still working.
  std::cout << "Saving \"" << fileName << "\"... " << std::flush;
  if (exportCutSlides(cageBuilder.cutSlides, fileName)) std::cout << "Done!\n";
  std::cout.flush();
}

void saveOrientations(const std::string& fileName) {
  std::cout << "Saving \"" << fileName << "\"... " << std::flush;
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  cageBuilder.buildOrientationMesh(V, F);
  if (writeMesh(fileName, V, F)) std::cout << "Done!\n";
  std::cout.flush();
}
