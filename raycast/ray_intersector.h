#pragma once
#include <limits>
#include <memory>

#include <Eigen/Core>

// Single-ray casts against a triangle mesh. A thin wrapper over Embree: one
// device per process, created at the first build; nothing else includes it.
struct RayHit {
  int faceId = -1;  // the primitive id is the face index
  float u = 0.0f;   // barycentric weight of corner 1
  float v = 0.0f;   // barycentric weight of corner 2
  float t = 0.0f;   // ray parameter of the hit
};

class RayIntersector {
 public:
  // Largest coordinate magnitude of the ray library, for vertices and for ray
  // origins and directions alike; it asserts on rays beyond it.
  static constexpr float kCoordinateLimit = 1.844e18f;
  // Whether the value, once converted to float, lies within that range
  // (false for NaN and infinities).
  static bool castable(double x) {
    // The first test keeps the conversion inside float's range (and fails NaN).
    if (!(x <= 2.0 * kCoordinateLimit && x >= -2.0 * kCoordinateLimit)) return false;
    const float f = static_cast<float>(x);
    return f <= kCoordinateLimit && f >= -kCoordinateLimit;
  }

  RayIntersector();
  ~RayIntersector();
  // Copies share the built structure, which is never modified after init.
  RayIntersector(const RayIntersector&);
  RayIntersector& operator=(const RayIntersector&);
  RayIntersector(RayIntersector&&) noexcept;
  RayIntersector& operator=(RayIntersector&&) noexcept;

  // Replaces the geometry. V: nV x 3 floats, F: nF x 3 vertex indices. With no
  // vertices or no faces the intersector holds no geometry and every ray misses.
  // Returns false (and holds no geometry) for a vertex coordinate beyond
  // kCoordinateLimit, or when the ray library refused the mesh.
  bool init(const Eigen::MatrixXf& V, const Eigen::MatrixXi& F);
  void clear();
  bool hasGeometry() const;

  // Nearest hit along origin + t * direction, t in [tnear, tfar]; triangles are
  // hit from both sides. Returns false on a miss, leaving `hit` unwritten. A ray
  // the library cannot take (a coordinate of origin or direction beyond
  // kCoordinateLimit or not finite, a zero direction, tnear below 0, NaN
  // bounds, tfar below tnear) is a miss.
  bool intersectRay(const Eigen::Vector3f& origin, const Eigen::Vector3f& direction,
                    RayHit& hit, float tnear = 0.0f,
                    float tfar = std::numeric_limits<float>::infinity()) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl;
};
