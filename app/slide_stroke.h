#pragma once
#include <vector>

#include <Eigen/Core>

#include "cage/cage_builder.h"
#include "model/cut_slide.h"
#include "viewer/viewer.h"

// The stroke being drawn: surface points picked under the cursor, in
// drawing order, and the model face under each. Both always have one length.
class SlideStroke {
 public:
  CageBuilder* builder = nullptr;
  viewer::Viewer* viewer = nullptr;
  std::vector<Eigen::Vector3d> points;
  std::vector<int> pointFaces;

  // Adds the model point under the cursor (framebuffer pixels, origin top
  // left) and a red segment from the last one; nothing without a model or
  // off the model.
  void addPoint(int x, int y);
  // Fits a candidate slide to the stroke and empties the stroke. True when
  // the candidate is accepted; `out` holds the fit whenever one was made.
  bool makeCutSlide(CutSlide& out);
  void clear();

  // The size test of a candidate: the smaller radius at least a thousandth
  // of the model's diagonal, the larger below half of it, both finite.
  static bool acceptableRadii(double radiusU, double radiusV, double bboxDiagonal);
};
