/*
 * Keeps a pickable mesh of the cut slides and repaints the one under the cursor. hover casts a ray
 * at the mesh made by rebuild, turns the face it hits into a slide index and has setHighlight
 * recolour that slide's rows in the viewer. Those rows are located through faceOffset and
 * shownSlides, which updateView sets after each rebuild.
 */
#include "app/slide_view.h"

#include "model/slide_mesh.h"

namespace {

constexpr int kFacesPerSlide = 200;
const Eigen::RowVector3d kSlideColor(0.5, 0.0, 0.0);
const Eigen::RowVector3d kHoveredColor(1.0, 0.0, 0.0);

}  // namespace

void SlideView::rebuild() {
  if (slides) {
    cutSlidesToMesh(*slides, vertices, faces);
  } else {
    vertices.resize(0, 3);
    faces.resize(0, 3);
  }
  // The list may have changed, so an old index could now mean another slide.
  hovered = -1;
  // With no slides the old structure stays; hover never asks it then.
  if (faces.rows() > 0) intersector.init(vertices.cast<float>(), faces);
}

void SlideView::hover(int x, int y) {
  if (faces.rows() > 0 && viewer) {
    const viewer::ViewerCore& core = viewer->core;
    const Eigen::Vector2f pos(static_cast<float>(x), core.viewport(3) - static_cast<float>(y));
    int fid = -1;
    Eigen::Vector3f bc;
    if (viewer::unproject_onto_mesh(pos, core.view * core.model, core.proj, core.viewport,
                                    intersector, fid, bc)) {
      // Integer division: faces 400 to 599 give slide 2.
      const int s = fid / kFacesPerSlide;
      // Moving within one slide repaints nothing.
      if (s == hovered) return;
      if (hovered != -1) setHighlight(hovered, false);
      // Only a slide the view shows is hovered: the delete click removes it.
      hovered = setHighlight(s, true) ? s : -1;
      return;
    }
  }
  if (hovered != -1) setHighlight(hovered, false);
  hovered = -1;
}

bool SlideView::setHighlight(int k, bool on) {
  if (!viewer || k < 0 || k >= shownSlides) return false;
  viewer::ViewerData& data = viewer->data;
  // With faceOffset 1000 and k = 2 the rows are 1400 to 1599.
  const Eigen::Index first = faceOffset + static_cast<Eigen::Index>(kFacesPerSlide) * k;
  const Eigen::Index last = first + kFacesPerSlide - 1;
  // Never past the matrices, whatever was composed.
  if (first < 0 || last >= data.F_material_diffuse.rows() ||
      last >= data.F_material_ambient.rows() || last >= data.F_material_specular.rows())
    return false;
  const Eigen::RowVector3d c = on ? kHoveredColor : kSlideColor;
  const Eigen::RowVector3d ambient = viewer::ambientOf(c), specular = viewer::specularOf(c);
  for (Eigen::Index r = first; r <= last; ++r) {
    data.F_material_diffuse.row(r) = c;
    data.F_material_ambient.row(r) = ambient;
    data.F_material_specular.row(r) = specular;
  }
  data.mark_face_materials_dirty(static_cast<int>(first), kFacesPerSlide);
  return true;
}
