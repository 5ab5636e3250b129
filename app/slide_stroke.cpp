/*
 * Turns a mouse stroke on the model into a candidate cut slide. addPoint picks the surface point
 * under the cursor, and makeCutSlide fits a plane to the collected points, gathers the model faces
 * near that plane and fits an ellipse to their barycenters. The candidate is then judged by its
 * radii alone; adding it to the builder and recomputing is left to the caller.
 */
#include "app/slide_stroke.h"

#include <algorithm>
#include <cmath>

#include "model/ellipse_fit.h"
#include "model/plane_fit.h"

namespace {

const Eigen::RowVector3d kStrokeColor(1.0, 0.0, 0.0);
// Acceptance of a new slide, as fractions of the model's bounding-box diagonal.
constexpr double kSmallestRadius = 1.0 / 1000.0;  // inclusive
constexpr double kLargestRadius = 0.5;            // exclusive

}  // namespace

void SlideStroke::clear() {
  points.clear();
  pointFaces.clear();
}

void SlideStroke::addPoint(int x, int y) {
  if (!builder || !viewer || builder->model.faces.rows() == 0) return;
  const ModelMesh& model = builder->model;
  const viewer::ViewerCore& core = viewer->core;
  // Mouse y counts down from the top, viewport y up from the bottom: with a height of 800, y = 100
  // becomes 700.
  const Eigen::Vector2f pos(static_cast<float>(x), core.viewport(3) - static_cast<float>(y));
  int fid = -1;
  Eigen::Vector3f bc;
  if (!viewer::unproject_onto_mesh(pos, core.view * core.model, core.proj, core.viewport,
                                   model.intersector, fid, bc))
    return;
  // Widened before the sum, formed in corner order.
  const Eigen::Vector3d p = static_cast<double>(bc(0)) * model.vertices.col(model.faces(fid, 0)) +
                            static_cast<double>(bc(1)) * model.vertices.col(model.faces(fid, 1)) +
                            static_cast<double>(bc(2)) * model.vertices.col(model.faces(fid, 2));
  if (!points.empty())
    viewer->data.add_edges(points.back().transpose(), p.transpose(), kStrokeColor);
  points.push_back(p);
  pointFaces.push_back(fid);
}

bool SlideStroke::makeCutSlide(CutSlide& out) {
  const Eigen::Index n = static_cast<Eigen::Index>(points.size());
  Eigen::MatrixXd strokePoints(3, n);
  // Copied out first because the stroke is emptied before the fit, so that no return below leaves
  // old points for the next stroke.
  for (Eigen::Index j = 0; j < n; ++j) strokePoints.col(j) = points[static_cast<size_t>(j)];
  points.clear();
  // Fewer than three points do not determine a plane.
  if (n < 3 || !builder) {
    pointFaces.clear();
    return false;
  }
  ModelMesh& model = builder->model;

  Eigen::Vector3d center, normal;
  fitPlanePca(strokePoints, center, normal);

  // The first face under the stroke that the stroke plane touches (within the
  // band) seeds the walk around the limb.
  const double band = model.bboxDiagonal * model.planeBandFactor;
  int seed = -1;
  for (const int f : pointFaces) {
    if (f >= 0 && f < model.faceCount && model.facePlaneDistance(f, center, normal) < band) {
      seed = f;
      break;
    }
  }
  pointFaces.clear();
  if (seed < 0) return false;

  Eigen::VectorXi bandFaces;
  model.collectPlaneBandFaces(center, normal, seed, bandFaces);
  Eigen::MatrixXd barycenters(3, bandFaces.size());
  for (Eigen::Index j = 0; j < bandFaces.size(); ++j)
    barycenters.col(j) = model.faceBarycenters.col(bandFaces[j]);
  fitCutSlideEllipse(barycenters, out.center, out.normal, out.axisU, out.axisV, out.radiusU,
                     out.radiusV);

  return acceptableRadii(out.radiusU, out.radiusV, model.bboxDiagonal);
}

bool SlideStroke::acceptableRadii(double radiusU, double radiusV, double bboxDiagonal) {
  // Has to come before min and max: when the second argument is NaN both return the first, and the
  // NaN would go unnoticed.
  if (!std::isfinite(radiusU) || !std::isfinite(radiusV)) return false;
  const double smaller = std::min(radiusU, radiusV);
  const double larger = std::max(radiusU, radiusV);
  // With a diagonal of 200 the limits are 0.2 and 100: radii 5 and 99 pass, 5 and 100 fail, and so
  // do 0.1 and 5.
  return smaller >= bboxDiagonal * kSmallestRadius && larger < bboxDiagonal * kLargestRadius;
}
