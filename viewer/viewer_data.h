#pragma once
#include <Eigen/Core>

namespace viewer {

// The one mesh the viewer shows, its per-face materials and its overlay, as
// plain matrices: no GL here, so that everything that composes a view can be
// tested without a window. The drawing code mirrors it into GL buffers and
// uploads only what `dirty` names.
class ViewerData {
 public:
  enum DirtyFlags : unsigned {
    DIRTY_NONE = 0,
    DIRTY_POSITION = 1u << 0,
    DIRTY_UV = 1u << 1,
    DIRTY_NORMAL = 1u << 2,
    DIRTY_AMBIENT = 1u << 3,
    DIRTY_DIFFUSE = 1u << 4,
    DIRTY_SPECULAR = 1u << 5,
    DIRTY_TEXTURE = 1u << 6,
    DIRTY_FACE = 1u << 7,
    DIRTY_MESH = 1u << 8,
    DIRTY_OVERLAY_LINES = 1u << 9,
    DIRTY_OVERLAY_POINTS = 1u << 10,
    DIRTY_ALL = (1u << 11) - 1
  };

  Eigen::MatrixXd V;  // nV x 3, one vertex per row
  Eigen::MatrixXi F;  // nF x 3, zero-based rows into V

  Eigen::MatrixXd F_normals;  // nF x 3, unit (zero for a degenerate face)
  Eigen::MatrixXd V_normals;  // nV x 3, area weighted

  // Per-face materials, red, green, blue in [0, 1]; one row per row of F.
  Eigen::MatrixXd F_material_ambient;
  Eigen::MatrixXd F_material_diffuse;
  Eigen::MatrixXd F_material_specular;

  Eigen::MatrixXd V_uv;  // nV x 2 texture coordinates
  // Texture texels, one matrix per channel, texel (i, j) at u index i, v index j.
  Eigen::Matrix<unsigned char, Eigen::Dynamic, Eigen::Dynamic> texture_R, texture_G, texture_B;

  // Overlay segments, one per row: start (3), end (3), colour (3).
  Eigen::MatrixXd lines;
  // Overlay points, one per row: position (3), colour (3).
  Eigen::MatrixXd points;

  unsigned dirty = DIRTY_ALL;
  // Face rows [begin, end) whose materials changed since the last upload,
  // when only those did; empty means every row (a flag or-ed in directly).
  int dirty_material_begin = 0;
  int dirty_material_end = 0;

  // Empties everything and marks it all for upload.
  void clear();

  // Per-face colours: C has one row per face, or a single row for all faces.
  // Each face gets diffuse c, ambient 0.1 c and specular 0.3 + 0.1 (c - 0.3).
  // Any other row count is refused (false) and nothing changes.
  bool set_colors(const Eigen::MatrixXd& C);

  // Face and vertex normals of V and F.
  void compute_normals();

  // The default checkerboard texture, and texture coordinates from the first
  // two coordinates of V scaled to [0, 1] over the mesh's extent.
  void grid_texture();

  // Appends one segment per row of P1 (to the same row of P2); C holds one
  // colour row per segment, or a single row for all of them. False, nothing
  // added, when the shapes do not match.
  bool add_edges(const Eigen::MatrixXd& P1, const Eigen::MatrixXd& P2, const Eigen::MatrixXd& C);

  // Appends one point per row of P; C as for add_edges.
  bool add_points(const Eigen::MatrixXd& P, const Eigen::MatrixXd& C);

  // Marks the materials of `count` faces from `first` for upload, so that a
  // repaint of a few faces sends only those.
  void mark_face_materials_dirty(int first, int count);

  // Called by the drawing code once it has uploaded everything that is dirty.
  void clear_dirty();
};

// The material rules of set_colors, for code that repaints faces in place.
inline Eigen::RowVector3d ambientOf(const Eigen::RowVector3d& c) { return 0.1 * c; }
inline Eigen::RowVector3d specularOf(const Eigen::RowVector3d& c) {
  return (c.array() - 0.3) * 0.1 + 0.3;
}

}  // namespace viewer
