#pragma once
#include <Eigen/Core>
#include <Eigen/Geometry>

class RayIntersector;

namespace viewer {

// The camera and the drawing switches, as plain math: no GL, so that picking
// can be tested with a camera set in code. Window coordinates have their
// origin at the bottom left, in framebuffer pixels.
class ViewerCore {
 public:
  ViewerCore();

  Eigen::Vector4f viewport;  // x, y, width, height
  Eigen::Matrix4f view;      // world to eye
  Eigen::Matrix4f model;     // object to world: zoom, trackball rotation, translation
  Eigen::Matrix4f proj;      // eye to clip

  // The camera: it looks from `camera_eye` at `camera_center`, `camera_up` up.
  Eigen::Vector3f camera_eye;
  Eigen::Vector3f camera_center;
  Eigen::Vector3f camera_up;
  float camera_view_angle;  // vertical field of view, degrees
  float camera_dnear;
  float camera_dfar;
  float camera_zoom;  // the wheel's zoom factor

  // The object's placement: scaled by model_zoom * camera_zoom, rotated by
  // trackball_angle, after a translation by model_translation.
  Eigen::Quaternionf trackball_angle;
  Eigen::Vector3f model_translation;
  float model_zoom;

  float line_width;   // overlay segments, pixels
  float point_size;   // overlay points, pixels
  Eigen::Vector4f background_color;
  Eigen::Vector4f line_color;  // the wireframe overlay
  bool show_faces;
  bool show_lines;     // wireframe overlay of the mesh edges
  bool show_overlay;   // overlay segments and points
  bool show_overlay_depth;  // overlay hidden behind faces
  bool show_texture;
  bool is_animating;  // draw continuously instead of waiting for events

  // Centres V (nV x 3 rows) and scales it to fit the window; resets the
  // rotation and the wheel's zoom. Nothing happens for an empty V.
  void align_camera_center(const Eigen::MatrixXd& V);

  // Recomputes view, model and proj from the fields above and the viewport.
  void update_matrices();
};

// Object to window coordinates (x, y in pixels, z the depth in [0, 1]).
Eigen::Vector3f project(const Eigen::Vector3f& obj, const Eigen::Matrix4f& model_view,
                        const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport);
// Window coordinates (x, y, depth) back to object coordinates.
Eigen::Vector3f unproject(const Eigen::Vector3f& win, const Eigen::Matrix4f& model_view,
                          const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport);

// Casts the ray through window position pos (origin bottom left), from the
// near plane into the scene, at the intersector's mesh. On a hit: the nearest
// face and its barycentric weights (1 - u - v, u, v); outputs untouched on a miss.
bool unproject_onto_mesh(const Eigen::Vector2f& pos, const Eigen::Matrix4f& model_view,
                         const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport,
                         const RayIntersector& intersector, int& fid, Eigen::Vector3f& bc);

// The virtual trackball: the rotation that takes down_rotation along the drag
// from (down_x, down_y) to (x, y), window pixels with y down, in a window of
// width w and height h.
Eigen::Quaternionf trackball(float w, float h, const Eigen::Quaternionf& down_rotation,
                             float down_x, float down_y, float x, float y);

Eigen::Matrix4f look_at(const Eigen::Vector3f& eye, const Eigen::Vector3f& center,
                        const Eigen::Vector3f& up);
Eigen::Matrix4f perspective(float fovy_degrees, float aspect, float dnear, float dfar);

}  // namespace viewer
