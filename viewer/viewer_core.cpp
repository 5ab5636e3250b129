/*
 * Turns camera and placement fields into view, model and projection matrices, and uses such
 * matrices to map between object space and window pixels. align_camera_center writes only the
 * placement fields, so update_matrices has to run after it, as after a change to the camera,
 * trackball or viewport, before the matrices are used again. For picking, two unproject calls turn
 * a pixel into a ray in object space, which the intersector tests. trackball keeps no state: its
 * result depends only on the rotation passed in and the two ends of the drag.
 */
#include "viewer/viewer_core.h"

#include <algorithm>
#include <cmath>

#include "raycast/ray_intersector.h"

namespace viewer {

ViewerCore::ViewerCore()
    : viewport(0, 0, 1280, 800),
      view(Eigen::Matrix4f::Identity()),
      model(Eigen::Matrix4f::Identity()),
      proj(Eigen::Matrix4f::Identity()),
      camera_eye(0, 0, 5),
      camera_center(0, 0, 0),
      camera_up(0, 1, 0),
      camera_view_angle(45.0f),
      camera_dnear(1.0f),
      camera_dfar(100.0f),
      camera_zoom(1.0f),
      trackball_angle(Eigen::Quaternionf::Identity()),
      model_translation(0, 0, 0),
      model_zoom(1.0f),
      line_width(1.0f),
      point_size(30.0f),
      background_color(0.3f, 0.3f, 0.5f, 1.0f),
      line_color(0, 0, 0, 1),
      show_faces(true),
      show_lines(true),
      show_overlay(true),
      show_overlay_depth(true),
      show_texture(false),
      is_animating(false) {
  update_matrices();
}

void ViewerCore::align_camera_center(const Eigen::MatrixXd& V) {
  if (V.rows() == 0 || V.cols() != 3) return;
  const Eigen::RowVector3d lo = V.colwise().minCoeff(), hi = V.colwise().maxCoeff();
  // A single vertex, or several at one place, gives a diagonal of 0 and keeps the zoom at 1
  // instead of dividing by zero. A diagonal of 2 gives 1.4.
  const double diagonal = (hi - lo).norm();
  model_translation = (-0.5 * (lo + hi)).transpose().cast<float>();
  // The bounding sphere gets radius 1.4: at the default eye distance it fills
  // about two thirds of the window's height, whichever way it is turned.
  model_zoom = diagonal > 0.0 ? static_cast<float>(2.8 / diagonal) : 1.0f;
  camera_zoom = 1.0f;
  trackball_angle = Eigen::Quaternionf::Identity();
}

void ViewerCore::update_matrices() {
  view = look_at(camera_eye, camera_center, camera_up);
  // The viewport holds floats, so 1280 / 800 gives 1.6, not 1.
  const float aspect = viewport(3) > 0 ? viewport(2) / viewport(3) : 1.0f;
  proj = perspective(camera_view_angle, aspect, camera_dnear, camera_dfar);
  Eigen::Affine3f m = Eigen::Affine3f::Identity();
  // These calls multiply on the right, so the last one acts first on a point: centre, rotate, then
  // scale. Translating last would swing the mesh around a point other than its centre.
  m.scale(model_zoom * camera_zoom);
  m.rotate(trackball_angle);
  m.translate(model_translation);
  model = m.matrix();
}

Eigen::Matrix4f look_at(const Eigen::Vector3f& eye, const Eigen::Vector3f& center,
                        const Eigen::Vector3f& up) {
  const Eigen::Vector3f f = (center - eye).normalized();
  // up need not be perpendicular to f, but must not be parallel to it: the cross product would be
  // zero and leave no sideways axis.
  const Eigen::Vector3f s = f.cross(up).normalized();
  const Eigen::Vector3f u = s.cross(f);
  Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
  m.block<1, 3>(0, 0) = s.transpose();
  m.block<1, 3>(1, 0) = u.transpose();
  m.block<1, 3>(2, 0) = -f.transpose();
  m(0, 3) = -s.dot(eye);
  m(1, 3) = -u.dot(eye);
  // With the default camera f is (0, 0, -1) and this is -5, so the world origin lands at z = -5:
  // eye space looks down negative z.
  m(2, 3) = f.dot(eye);
  return m;
}

Eigen::Matrix4f perspective(float fovy_degrees, float aspect, float dnear, float dfar) {
  const float t = std::tan(fovy_degrees * static_cast<float>(M_PI) / 360.0f) * dnear;
  const float r = t * aspect;
  Eigen::Matrix4f p = Eigen::Matrix4f::Zero();
  p(0, 0) = dnear / r;
  p(1, 1) = dnear / t;
  // After the division by w, eye z = -dnear maps to -1 and -dfar to 1. For 1 and 100, z = -1 gives
  // 1.0202 - 2.0202 = -1 over w = 1.
  p(2, 2) = -(dfar + dnear) / (dfar - dnear);
  p(2, 3) = -2.0f * dfar * dnear / (dfar - dnear);
  p(3, 2) = -1.0f;
  return p;
}

Eigen::Vector3f project(const Eigen::Vector3f& obj, const Eigen::Matrix4f& model_view,
                        const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport) {
  Eigen::Vector4f p = proj * model_view * obj.homogeneous();
  p /= p(3);
  p = p * 0.5f + Eigen::Vector4f::Constant(0.5f);
  return Eigen::Vector3f(p(0) * viewport(2) + viewport(0), p(1) * viewport(3) + viewport(1),
                         p(2));
}

Eigen::Vector3f unproject(const Eigen::Vector3f& win, const Eigen::Matrix4f& model_view,
                          const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport) {
  Eigen::Vector4f ndc((win(0) - viewport(0)) / viewport(2), (win(1) - viewport(1)) / viewport(3),
                      win(2), 1.0f);
  ndc.head<3>() = ndc.head<3>() * 2.0f - Eigen::Vector3f::Ones();
  const Eigen::Vector4f obj = (proj * model_view).inverse() * ndc;
  // The inverse gives a homogeneous point whose w is generally not 1, so this division is what
  // makes it a position.
  return obj.head<3>() / obj(3);
}

bool unproject_onto_mesh(const Eigen::Vector2f& pos, const Eigen::Matrix4f& model_view,
                         const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport,
                         const RayIntersector& intersector, int& fid, Eigen::Vector3f& bc) {
  // Depth 0 is the near plane and 1 the far plane. The direction passed on is their difference,
  // not a unit vector, and lies in object space because model_view is undone too.
  const Eigen::Vector3f source = unproject(Eigen::Vector3f(pos(0), pos(1), 0.0f), model_view,
                                           proj, viewport);
  const Eigen::Vector3f target = unproject(Eigen::Vector3f(pos(0), pos(1), 1.0f), model_view,
                                           proj, viewport);
  RayHit hit;
  if (!intersector.intersectRay(source, target - source, hit)) return false;
  fid = hit.faceId;
  bc = Eigen::Vector3f(1.0f - hit.u - hit.v, hit.u, hit.v);
  return true;
}

namespace {

// A window point on the trackball: a sphere of radius 1 over the window's
// smaller half-extent, continued by a hyperbolic sheet outside it (Bell's
// trackball), so that drags beyond the sphere still rotate smoothly.
Eigen::Vector3f trackballPoint(float w, float h, float x, float y) {
  const float radius = 0.5f * std::min(w, h);
  const float px = (x - 0.5f * w) / radius, py = (0.5f * h - y) / radius;
  const float d2 = px * px + py * py;
  // Sphere and sheet meet at d2 = 0.5, where both give 0.7071, so the height has no jump. In a
  // 1280 x 800 window the radius is 400, and the right edge at mid-height has px = 1.6 and pz =
  // 0.3125.
  const float pz = d2 <= 0.5f ? std::sqrt(1.0f - d2) : 0.5f / std::sqrt(d2);
  return Eigen::Vector3f(px, py, pz);
}

}  // namespace

Eigen::Quaternionf trackball(float w, float h, const Eigen::Quaternionf& down_rotation,
                             float down_x, float down_y, float x, float y) {
  if (w <= 0 || h <= 0 || (down_x == x && down_y == y)) return down_rotation;
  const Eigen::Vector3f a = trackballPoint(w, h, down_x, down_y).normalized();
  const Eigen::Vector3f b = trackballPoint(w, h, x, y).normalized();
  // Twice the arc between the two points, so a drag across the window turns
  // the object about half a turn.
  const Eigen::Quaternionf half = Eigen::Quaternionf::FromTwoVectors(a, b);
  // Squaring the quaternion doubles its angle: a drag from the centre to px = 0.7 spans about 44
  // degrees and turns the object about 89. The drag multiplies on the left, so it is applied after
  // down_rotation.
  return (half * half * down_rotation).normalized();
}

}  // namespace viewer
