/*
 * Fills the mesh's derived arrays and overlay tables, and records in `dirty` what has to be
 * uploaded again. Normals, texture coordinates and material row counts are computed from V and F
 * as they stand, so they have to be rebuilt after the mesh changes. Code that writes V or F
 * directly also has to set the matching flags itself. For materials a row range narrows the
 * upload, and an empty range stands for all rows, so flags and range must be changed together.
 */
#include "viewer/viewer_data.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

namespace viewer {

void ViewerData::clear() {
  // Zero rows with the column count kept, so the shapes still suit code that checks or appends by
  // width.
  V.resize(0, 3);
  F.resize(0, 3);
  F_normals.resize(0, 3);
  V_normals.resize(0, 3);
  F_material_ambient.resize(0, 3);
  F_material_diffuse.resize(0, 3);
  F_material_specular.resize(0, 3);
  V_uv.resize(0, 2);
  lines.resize(0, 9);
  points.resize(0, 6);
  dirty = DIRTY_ALL;
  dirty_material_begin = dirty_material_end = 0;
}

bool ViewerData::set_colors(const Eigen::MatrixXd& C) {
  const Eigen::Index nF = F.rows();
  // Checked before any resize, so a refusal leaves the old materials intact. A single row is also
  // accepted for a mesh without faces.
  if (C.cols() != 3 || (C.rows() != nF && C.rows() != 1)) return false;
  F_material_diffuse.resize(nF, 3);
  F_material_ambient.resize(nF, 3);
  F_material_specular.resize(nF, 3);
  // The per-face row count wins also when the mesh has as many vertices as faces.
#pragma omp parallel for schedule(static)
  for (Eigen::Index f = 0; f < nF; ++f) {
    const Eigen::RowVector3d c = C.rows() == 1 ? C.row(0) : C.row(f);
    F_material_diffuse.row(f) = c;
    F_material_ambient.row(f) = ambientOf(c);
    F_material_specular.row(f) = specularOf(c);
  }
  dirty |= DIRTY_AMBIENT | DIRTY_DIFFUSE | DIRTY_SPECULAR;
  // A narrower range left from an earlier repaint would otherwise limit this upload.
  dirty_material_begin = dirty_material_end = 0;  // every row
  return true;
}

void ViewerData::compute_normals() {
  const Eigen::Index nF = F.rows(), nV = V.rows();
  F_normals.resize(nF, 3);
#pragma omp parallel for schedule(static)
  for (Eigen::Index f = 0; f < nF; ++f) {
    const Eigen::RowVector3d p0 = V.row(F(f, 0)), p1 = V.row(F(f, 1)), p2 = V.row(F(f, 2));
    // The order of the corners sets the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and
    // swapping two corners flips it.
    const Eigen::RowVector3d n = (p1 - p0).cross(p2 - p0);
    const double length = n.norm();
    F_normals.row(f) = length > 0.0 ? Eigen::RowVector3d(n / length) : Eigen::RowVector3d::Zero();
  }
  // Area weights: the unnormalised cross product is twice the area times the
  // unit normal. Serial: faces scatter into shared vertices.
  V_normals.setZero(nV, 3);
  for (Eigen::Index f = 0; f < nF; ++f) {
    const Eigen::RowVector3d p0 = V.row(F(f, 0)), p1 = V.row(F(f, 1)), p2 = V.row(F(f, 2));
    const Eigen::RowVector3d n = (p1 - p0).cross(p2 - p0);
    for (int j = 0; j < 3; ++j) V_normals.row(F(f, j)) += n;
  }
#pragma omp parallel for schedule(static)
  for (Eigen::Index v = 0; v < nV; ++v) {
    const double length = V_normals.row(v).norm();
    // A vertex used by no face, or whose face normals cancel out, keeps a zero normal instead of
    // becoming NaN.
    if (length > 0.0) V_normals.row(v) /= length;
  }
  dirty |= DIRTY_NORMAL;
}

void ViewerData::grid_texture() {
  const int size = 128, squares = 8;  // 8 x 8 squares of 16 texels
  texture_R.resize(size, size);
  // Adjacent squares differ by one in the index sum: texel (0, 0) gives 0 and 150, (16, 0) gives 1
  // and 255, (16, 16) gives 2 and 150 again.
  for (int u = 0; u < size; ++u)
    for (int v = 0; v < size; ++v)
      texture_R(u, v) = ((u / (size / squares) + v / (size / squares)) % 2) ? 255 : 150;
  texture_G = texture_R;
  texture_B = texture_R;

  const Eigen::Index nV = V.rows();
  V_uv.resize(nV, 2);
  if (nV > 0) {
    const Eigen::RowVector2d lo = V.leftCols(2).colwise().minCoeff();
    const Eigen::RowVector2d hi = V.leftCols(2).colwise().maxCoeff();
    // The larger extent scales both axes, so the squares are not stretched: a 4 x 2 mesh gets
    // coordinates up to 1 and 0.5. With no extent, all coordinates become 0.
    const double extent = std::max((hi - lo).maxCoeff(), 0.0);
    const double scale = extent > 0.0 ? 1.0 / extent : 0.0;
    for (Eigen::Index v = 0; v < nV; ++v) V_uv.row(v) = (V.row(v).leftCols(2) - lo) * scale;
  }
  dirty |= DIRTY_TEXTURE | DIRTY_UV;
}

namespace {

bool appendRows(Eigen::MatrixXd& target, int width, const Eigen::MatrixXd& A,
                const Eigen::MatrixXd* B, const Eigen::MatrixXd& C) {
  const Eigen::Index n = A.rows();
  if (A.cols() != 3 || (B && (B->rows() != n || B->cols() != 3)) || C.cols() != 3 ||
      (C.rows() != n && C.rows() != 1) || (n > 0 && C.rows() == 0))
    return false;
  // A default-constructed matrix has no columns, so the first append sets the width here. Resizing
  // drops the old contents.
  if (target.cols() != width) target.resize(0, width);
  const Eigen::Index old = target.rows();
  // Keeps the old rows but copies them to new storage, so one call with many rows is cheaper than
  // many calls with one.
  target.conservativeResize(old + n, width);
  for (Eigen::Index i = 0; i < n; ++i) {
    Eigen::Index c = 0;
    target.block(old + i, c, 1, 3) = A.row(i);
    c += 3;
    if (B) {
      target.block(old + i, c, 1, 3) = B->row(i);
      c += 3;
    }
    // The colour starts at column 6 after two end points, or at column 3 when B is null.
    target.block(old + i, c, 1, 3) = C.rows() == 1 ? C.row(0) : C.row(i);
  }
  return true;
}

}  // namespace

bool ViewerData::add_edges(const Eigen::MatrixXd& P1, const Eigen::MatrixXd& P2,
                           const Eigen::MatrixXd& C) {
  if (!appendRows(lines, 9, P1, &P2, C)) return false;
  dirty |= DIRTY_OVERLAY_LINES;
  return true;
}

bool ViewerData::add_points(const Eigen::MatrixXd& P, const Eigen::MatrixXd& C) {
  if (!appendRows(points, 6, P, nullptr, C)) return false;
  dirty |= DIRTY_OVERLAY_POINTS;
  return true;
}

void ViewerData::mark_face_materials_dirty(int first, int count) {
  if (count <= 0) return;
  const unsigned materials = DIRTY_AMBIENT | DIRTY_DIFFUSE | DIRTY_SPECULAR;
  // Has to be read before the flag is set below: a fresh diffuse flag with an empty range would
  // look like a pending upload of all rows.
  const bool allPending = (dirty & materials) && dirty_material_end <= dirty_material_begin;
  dirty |= DIRTY_DIFFUSE;
  if (allPending) return;  // a whole upload is due anyway
  if (dirty_material_end <= dirty_material_begin) {
    dirty_material_begin = first;
    dirty_material_end = first + count;
  } else {
    // The range grows to cover both repaints and the gap between them: [10, 15) joined with first
    // 2, count 3 becomes [2, 15).
    dirty_material_begin = std::min(dirty_material_begin, first);
    dirty_material_end = std::max(dirty_material_end, first + count);
  }
}

void ViewerData::clear_dirty() {
  dirty = DIRTY_NONE;
  // A range left behind would be merged into the next repaint and send rows that had not changed.
  dirty_material_begin = dirty_material_end = 0;
}

}  // namespace viewer
