#pragma once
#include <vector>

#include <Eigen/Core>

#include "model/cut_slide.h"
#include "raycast/ray_intersector.h"
#include "viewer/viewer.h"

// The cut slides' display and picking mesh: one flat double cone per slide
// (200 faces each, so face f belongs to slide f / 200), its ray intersector,
// where its faces start in the viewer's face list, and the hovered slide.
class SlideView {
 public:
  Eigen::MatrixXd vertices;  // 102 k x 3
  Eigen::MatrixXi faces;     // 200 k x 3
  int faceOffset = 0;        // viewer face row of the first slide face
  const std::vector<CutSlide>* slides = nullptr;
  viewer::Viewer* viewer = nullptr;
  RayIntersector intersector;  // over `vertices` and `faces` whenever faces has rows
  int hovered = -1;            // highlighted slide, -1 none
  // Slides whose faces the last composition put in the viewer (0 while
  // "Cut Slides" was off then): a toggle flipped since, with no composition
  // after it, leaves other blocks' rows where slide rows would be.
  int shownSlides = 0;

  // The mesh of the current slides; nothing hovered. The caller repaints.
  void rebuild();
  // Highlights the slide under the cursor (framebuffer pixels, origin top
  // left) and restores the one highlighted before; a miss clears it.
  void hover(int x, int y);
  // Paints slide k's faces in the viewer, bright red when on, in the plain
  // slide colour when off. False, nothing written, when the viewer does not
  // show that slide's faces.
  bool setHighlight(int k, bool on);
};
