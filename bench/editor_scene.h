#pragma once
// The editor on a limbed body, shared by the editor benchmarks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/editor.h"
#include "fixtures/fixtures.h"

// Four limbs cut at these distances from the body's centre; the limbs along
// x get a third cut in the frame scene.
inline constexpr double kInnerCut = 1.4, kMiddleCut = 1.7, kOuterCut = 2.0;

// The mesher reports on our standard output at every recompute; keep it and
// the builder's lines off the benchmark's table.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }

 private:
  int saved;
};

// The editor on a four-limbed body of 20 * 4^subdivisions faces, with the
// given number of slides (8 or 10), composed and with its camera fitted.
struct EditorBenchScene {
  viewer::Viewer viewer;
  std::vector<CutSlide> slides;
  TriMesh mesh;
  bool ready = false;

  EditorBenchScene(int subdivisions, int slideCount) {
    const std::vector<Eigen::Vector3d> limbs = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    mesh = makeLimbedShape(limbs, 1.5, 8.0, subdivisions);
    cageBuilder = CageBuilder();
    cageBuilder.verbose = 0;
    cageBuilder.model.verbose = 0;
    cageBuilder.model.setMesh(mesh.V, mesh.F);
    for (const Eigen::Vector3d& a : limbs) {
      std::vector<double> cuts = {kInnerCut, kOuterCut};
      if (slideCount == 10 && a.x() != 0) cuts.push_back(kMiddleCut);
      for (const double distance : cuts) {
        CutSlide slide;
        if (fitSlideAcross(cageBuilder.model, distance * a, a, a.unitOrthogonal(), slide))
          slides.push_back(slide);
      }
    }
    cageBuilder.cutSlides = slides;
    {
      QuietStdout quiet;
      ready = static_cast<int>(slides.size()) == slideCount && cageBuilder.recompute();
    }
    bindEditor(viewer);
    resetEditor();
    updateView(viewer);
    viewer.core.viewport = Eigen::Vector4f(0, 0, 1280, 800);
    viewer.core.align_camera_center(viewer.data.V);
    viewer.core.update_matrices();
  }

  Eigen::Vector2i pixelOf(const Eigen::Vector3d& p) const {
    const viewer::ViewerCore& c = viewer.core;
    const Eigen::Vector3f w = viewer::project(p.cast<float>(), c.view * c.model, c.proj, c.viewport);
    return Eigen::Vector2i(static_cast<int>(w(0)), static_cast<int>(c.viewport(3) - w(1)));
  }
};

