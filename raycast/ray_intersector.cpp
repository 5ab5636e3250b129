#include "raycast/ray_intersector.h"

#include <iostream>
#include <mutex>

#include <embree3/rtcore.h>

namespace {

// One device for the whole process, created at the first build; it starts the
// library's own worker threads and lives until exit.
RTCDevice sharedDevice() {
  static std::once_flag once;
  static RTCDevice device = nullptr;
  std::call_once(once, [] {
    device = rtcNewDevice(nullptr);
    if (!device) std::cerr << "Ray casting device could not be created" << std::endl;
  });
  return device;
}

// Every coefficient within the ray library's range; false for NaN too.
template <typename Derived>
bool withinLimit(const Eigen::MatrixBase<Derived>& m) {
  return (m.array().abs() <= RayIntersector::kCoordinateLimit).all();
}

}  // namespace

struct RayIntersector::Impl {
  RTCScene scene = nullptr;
  ~Impl() {
    if (scene) rtcReleaseScene(scene);
  }
};

RayIntersector::RayIntersector() = default;
RayIntersector::~RayIntersector() = default;
RayIntersector::RayIntersector(const RayIntersector&) = default;
RayIntersector& RayIntersector::operator=(const RayIntersector&) = default;
RayIntersector::RayIntersector(RayIntersector&&) noexcept = default;
RayIntersector& RayIntersector::operator=(RayIntersector&&) noexcept = default;

void RayIntersector::clear() { impl.reset(); }

bool RayIntersector::hasGeometry() const { return impl && impl->scene; }

bool RayIntersector::init(const Eigen::MatrixXf& V, const Eigen::MatrixXi& F) {
  clear();
  if (V.rows() == 0 || F.rows() == 0) return true;
  // No ray that could reach such a vertex is one the library accepts.
  if (!withinLimit(V)) return false;
  RTCDevice device = sharedDevice();
  if (!device) return false;

  RTCScene scene = rtcNewScene(device);
  rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  // Watertight traversal: without it a ray through a shared edge or vertex of
  // a closed surface can slip between the faces and miss.
  rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
      geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), V.rows()));
  auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
      geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), F.rows()));
  if (!vb || !ib) {
    rtcReleaseGeometry(geom);
    rtcReleaseScene(scene);
    std::cerr << "Ray casting buffers could not be allocated" << std::endl;
    return false;
  }
  for (Eigen::Index i = 0; i < V.rows(); ++i)
    for (int c = 0; c < 3; ++c) vb[3 * i + c] = V(i, c);
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int c = 0; c < 3; ++c) ib[3 * f + c] = static_cast<unsigned>(F(f, c));
  rtcCommitGeometry(geom);
  rtcAttachGeometry(scene, geom);
  rtcReleaseGeometry(geom);
  rtcCommitScene(scene);
  if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
    rtcReleaseScene(scene);
    std::cerr << "Ray casting structure could not be built" << std::endl;
    return false;
  }
  auto built = std::make_shared<Impl>();
  built->scene = scene;
  impl = std::move(built);
  return true;
}

bool RayIntersector::intersectRay(const Eigen::Vector3f& origin,
                                  const Eigen::Vector3f& direction, RayHit& hit, float tnear,
                                  float tfar) const {
  if (!hasGeometry()) return false;
  // The ray library asserts on a ray beyond its range: one that is not finite
  // (a slide fitted to degenerate points) or merely huge (a slide centre far
  // out), as on a negative or NaN tnear or a NaN tfar. Such a ray misses.
  if (!withinLimit(origin) || !withinLimit(direction) || direction.isZero(0.0)) return false;
  if (!(tnear >= 0.0f) || !(tfar >= tnear)) return false;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh;
  rh.ray.org_x = origin.x();
  rh.ray.org_y = origin.y();
  rh.ray.org_z = origin.z();
  rh.ray.dir_x = direction.x();
  rh.ray.dir_y = direction.y();
  rh.ray.dir_z = direction.z();
  rh.ray.tnear = tnear;
  rh.ray.tfar = tfar;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.time = 0.0f;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl->scene, &context, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  hit.faceId = static_cast<int>(rh.hit.primID);
  hit.u = rh.hit.u;
  hit.v = rh.hit.v;
  hit.t = rh.ray.tfar;
  return true;
}
