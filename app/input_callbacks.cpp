#include <iostream>

#include "app/editor.h"

namespace {

constexpr unsigned int kDeleteKey = 5;  // GLFW's Delete (261) reduced to its low byte
constexpr unsigned int kSpaceKey = 32;
constexpr char kDeleteMode = 'd';

}  // namespace

bool onKeyDown(viewer::Viewer&, unsigned int key, int) {
  editMode = (key == kDeleteKey || key == kSpaceKey) ? kDeleteMode : 0;
  return true;
}

bool onKeyUp(viewer::Viewer& viewer, unsigned int, int) {
  // Any release ends delete mode and shows what a shortcut may have toggled.
  slideView.hover(-1, -1);
  editMode = 0;
  updateView(viewer);
  return true;
}

bool onMouseMove(viewer::Viewer& viewer, int mouseX, int mouseY) {
  if (editMode == kDeleteMode) {
    if (showCutSlides) slideView.hover(mouseX, mouseY);
  } else if (viewer.down && viewer.mouse_mode == viewer::Viewer::None) {
    slideStroke.addPoint(mouseX, mouseY);
  }
  return false;  // middle and right drags move the camera in either mode
}

bool onMouseDown(viewer::Viewer& viewer, int button, int) {
  if (editMode != kDeleteMode || button != viewer::Viewer::Left || slideView.hovered < 0)
    return false;
  std::vector<CutSlide>& slides = cageBuilder.cutSlides;
  if (slideView.hovered >= static_cast<int>(slides.size())) return false;
  if (cageBuilder.verbose) std::cout << "Removing cut plane: " << std::flush;
  slides.erase(slides.begin() + slideView.hovered);
  cageBuilder.recompute();
  updateView(viewer);  // nothing hovered afterwards: a second click removes nothing
  return false;
}

bool onMouseUp(viewer::Viewer& viewer, int button, int) {
  if (editMode == kDeleteMode || button != viewer::Viewer::Left) return false;
  CutSlide slide;
  if (slideStroke.makeCutSlide(slide)) {
    if (cageBuilder.verbose) std::cout << "Adding cut slide: " << std::flush;
    cageBuilder.cutSlides.push_back(slide);
    if (!cageBuilder.recompute()) {
      // The new slide overlaps another or misses the model: back to the list
      // as it was, and its cage.
      if (cageBuilder.verbose) std::cout << "FAILED: Intersect with a previous cut! " << std::flush;
      cageBuilder.cutSlides.pop_back();
      cageBuilder.recompute();
    }
  }
  updateView(viewer);
  return false;
}
