#include "viewer/mesh_gl.h"

#include <GL/glew.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace viewer {

namespace {

// Faces are drawn by vertex pulling: glDrawArrays over 3 nF corners with no
// attributes; the vertex shader reads the corner's vertex from buffer
// textures of V and F, and the fragment shader reads the face's materials by
// the face index gl_VertexID / 3 (flat). No duplicated vertices, no geometry
// shader, and a material repaint is a sub-range of one small buffer: about
// 36 bytes a face in all, against about 100 duplicated. On llvmpipe at 1M
// faces this draws as fast as duplicated vertices, 20 % faster than them with
// flat material attributes (three more varyings), within 20 % of a bare
// flat-colour path; shared vertices with a geometry shader reading
// gl_PrimitiveIDIn took 1.7 times as long.
//
// The flat normal comes from the screen derivatives of the eye position
// (the plane of the triangle): measured faster than a normal attribute or a
// normal read per vertex, and it needs no buffer, so DIRTY_NORMAL sends nothing.
//
// The wireframe is drawn in the same pass, from the distance in pixels to the
// triangle's nearest edge (Baerentzen et al., "Single-pass wireframe
// rendering", SIGGRAPH 2006 sketch): polygon-mode lines cost three times the
// faces on llvmpipe, this 10 to 15 % more.

const char* const faceVertexShader = R"(
uniform mat4 modelView;
uniform mat4 proj;
uniform samplerBuffer vertices;  // xyz per vertex
uniform isamplerBuffer corners;  // three vertex indices per face
flat out int face;
out vec3 eyePos;
#ifdef TEXTURED
uniform samplerBuffer uvs;
out vec2 uv;
#endif
#ifdef WIREFRAME
out vec3 corner;  // barycentric coordinates
#endif
void main() {
  int v = texelFetch(corners, gl_VertexID).r;
  vec4 eye = modelView * vec4(texelFetch(vertices, v).xyz, 1.0);
  face = gl_VertexID / 3;
  eyePos = eye.xyz;
#ifdef TEXTURED
  uv = texelFetch(uvs, v).xy;
#endif
#ifdef WIREFRAME
  int c = gl_VertexID - 3 * face;
  corner = vec3(c == 0, c == 1, c == 2);
#endif
  gl_Position = proj * eye;
}
)";

const char* const faceFragmentShader = R"(
uniform samplerBuffer materials;  // ambient, diffuse, specular texels per face
uniform float shininess;
flat in int face;
in vec3 eyePos;
out vec4 fragColor;
#ifdef TEXTURED
uniform sampler2D checker;
in vec2 uv;
#endif
#ifdef WIREFRAME
uniform vec3 lineColor;
in vec3 corner;
// Coverage of the pixel by a 1 px line along the nearest edge (box filter).
float edgeCoverage() {
  vec3 gx = dFdx(corner), gy = dFdy(corner);
  vec3 pixels = corner / max(sqrt(gx * gx + gy * gy), vec3(1e-9));
  return clamp(1.0 - min(min(pixels.x, pixels.y), pixels.z), 0.0, 1.0);
}
#endif
void main() {
#ifdef LINES_ONLY
  if (edgeCoverage() < 0.5) discard;
  fragColor = vec4(lineColor, 1.0);
  return;
#endif
  vec3 toEye = normalize(-eyePos);
  vec3 c = cross(dFdx(eyePos), dFdy(eyePos));
  float len = length(c);
  vec3 n = len > 0.0 ? c / len : toEye;
  float nl = dot(n, toEye);
  if (nl < 0.0) { n = -n; nl = -nl; }  // two-sided: the side facing the eye
  // Headlight: the light direction is the view direction.
  float rv = max(dot(reflect(-toEye, n), toEye), 0.0);
  vec3 color = texelFetch(materials, 3 * face).rgb
             + texelFetch(materials, 3 * face + 1).rgb * nl
             + texelFetch(materials, 3 * face + 2).rgb * pow(rv, shininess);
#ifdef TEXTURED
  color *= texture(checker, uv).rgb;
#endif
#ifdef WIREFRAME
  color = mix(color, lineColor, edgeCoverage());
#endif
  fragColor = vec4(color, 1.0);
}
)";

// Overlay segments and points. Positions move toward the eye by a fraction of
// their eye distance, which leaves their pixels unchanged.
const char* const overlayVertexShader = R"(
uniform mat4 modelView;
uniform mat4 proj;
uniform float eyeBias;
uniform float pointSize;
in vec3 position;
in vec3 color;
out vec3 vertexColor;
void main() {
  vec4 eye = modelView * vec4(position, 1.0);
  eye.xyz *= 1.0 - eyeBias;
  vertexColor = color;
  gl_PointSize = pointSize;
  gl_Position = proj * eye;
}
)";

// Wide segments as screen-space quads: glLineWidth above 1 is an error in a
// forward-compatible core context. Square caps close the gaps at the joints
// of a polyline.
const char* const segmentGeometryShader = R"(
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform vec2 viewportSize;  // pixels
uniform float halfWidth;    // pixels
in vec3 vertexColor[];
flat out vec3 segmentColor;
void main() {
  vec4 p0 = gl_in[0].gl_Position, p1 = gl_in[1].gl_Position;
  // Clip against the near plane first: the divide below needs w > 0.
  float d0 = p0.z + p0.w, d1 = p1.z + p1.w;
  if (d0 < 0.0 && d1 < 0.0) return;
  if (d0 < 0.0) p0 = mix(p0, p1, d0 / (d0 - d1));
  else if (d1 < 0.0) p1 = mix(p1, p0, d1 / (d1 - d0));
  vec2 s0 = p0.xy / p0.w * 0.5 * viewportSize, s1 = p1.xy / p1.w * 0.5 * viewportSize;
  vec2 dir = s1 - s0;
  float len = length(dir);
  dir = len > 1e-4 ? dir / len : vec2(1.0, 0.0);
  vec2 along = dir * halfWidth * 2.0 / viewportSize;  // NDC
  vec2 across = vec2(-dir.y, dir.x) * halfWidth * 2.0 / viewportSize;
  segmentColor = vertexColor[0];
  gl_Position = vec4(p0.xy + (-along + across) * p0.w, p0.zw); EmitVertex();
  gl_Position = vec4(p0.xy + (-along - across) * p0.w, p0.zw); EmitVertex();
  gl_Position = vec4(p1.xy + (along + across) * p1.w, p1.zw); EmitVertex();
  gl_Position = vec4(p1.xy + (along - across) * p1.w, p1.zw); EmitVertex();
  EndPrimitive();
}
)";

const char* const segmentFragmentShader = R"(
flat in vec3 segmentColor;
out vec4 fragColor;
void main() { fragColor = vec4(segmentColor, 1.0); }
)";

const char* const pointFragmentShader = R"(
in vec3 vertexColor;
out vec4 fragColor;
void main() {
  vec2 c = gl_PointCoord * 2.0 - 1.0;
  if (dot(c, c) > 1.0) discard;  // round points
  fragColor = vec4(vertexColor, 1.0);
}
)";

const float faceShininess = 35.0f;
// Overlay bias, a fraction of the eye distance: 0.4 % keeps a stroke between
// picked surface points above the chord's sag and the faces' slope across a
// 3 px segment at moderate grazing angles.
const float overlayEyeBias = 0.004f;
const double neutralGrey = 0.6;  // faces whose material rows are missing

// Texture units: 0 is left to the UI's own textures.
enum TextureUnit : GLint {
  UNIT_VERTICES = 1,
  UNIT_CORNERS = 2,
  UNIT_MATERIALS = 3,
  UNIT_UVS = 4,
  UNIT_CHECKER = 5
};

// Attribute locations of the overlay programs.
const GLuint positionAttribute = 0, colorAttribute = 1;

std::string oneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

GLuint compileShader(GLenum type, const std::string& source, std::string& error) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(std::max(length, 1), '\0');
  glGetShaderInfoLog(shader, length, nullptr, &log[0]);
  error = "shader compilation failed: " + oneLine(log.c_str());
  glDeleteShader(shader);
  return 0;
}

// Links a program from the shader bodies, each prefixed with the GLSL version
// and `defines`; 0 and `error` set on failure.
GLuint linkProgram(const char* vertex, const char* geometry, const char* fragment,
                   const std::string& defines, std::string& error) {
  const std::string prefix = "#version 150\n" + defines;
  const GLuint program = glCreateProgram();
  std::vector<GLuint> shaders;
  const std::pair<GLenum, const char*> stages[] = {
      {GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}, {GL_FRAGMENT_SHADER, fragment}};
  for (const auto& stage : stages) {
    if (!stage.second) continue;
    const GLuint shader = compileShader(stage.first, prefix + stage.second, error);
    if (!shader) {
      for (GLuint s : shaders) glDeleteShader(s);
      glDeleteProgram(program);
      return 0;
    }
    glAttachShader(program, shader);
    shaders.push_back(shader);
  }
  glBindAttribLocation(program, positionAttribute, "position");
  glBindAttribLocation(program, colorAttribute, "color");
  glBindFragDataLocation(program, 0, "fragColor");
  glLinkProgram(program);
  for (GLuint s : shaders) glDeleteShader(s);  // freed with the program
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(std::max(length, 1), '\0');
  glGetProgramInfoLog(program, length, nullptr, &log[0]);
  error = "shader link failed: " + oneLine(log.c_str());
  glDeleteProgram(program);
  return 0;
}

// A program and the uniforms it may use (-1 where it has none).
struct Program {
  GLuint id = 0;
  GLint modelView = -1, proj = -1, lineColor = -1, shininess = -1, eyeBias = -1,
        pointSize = -1, viewportSize = -1, halfWidth = -1;

  bool build(const char* vertex, const char* geometry, const char* fragment,
             const std::string& defines, std::string& error) {
    id = linkProgram(vertex, geometry, fragment, defines, error);
    if (!id) return false;
    modelView = glGetUniformLocation(id, "modelView");
    proj = glGetUniformLocation(id, "proj");
    lineColor = glGetUniformLocation(id, "lineColor");
    shininess = glGetUniformLocation(id, "shininess");
    eyeBias = glGetUniformLocation(id, "eyeBias");
    pointSize = glGetUniformLocation(id, "pointSize");
    viewportSize = glGetUniformLocation(id, "viewportSize");
    halfWidth = glGetUniformLocation(id, "halfWidth");
    // Samplers never change units: set them once.
    glUseProgram(id);
    const std::pair<const char*, GLint> samplers[] = {{"vertices", UNIT_VERTICES},
                                                      {"corners", UNIT_CORNERS},
                                                      {"materials", UNIT_MATERIALS},
                                                      {"uvs", UNIT_UVS},
                                                      {"checker", UNIT_CHECKER}};
    for (const auto& s : samplers) {
      const GLint location = glGetUniformLocation(id, s.first);
      if (location >= 0) glUniform1i(location, s.second);
    }
    glUseProgram(0);
    return true;
  }
};

// A buffer seen by the shaders as a buffer texture.
struct TextureBuffer {
  GLuint buffer = 0, texture = 0;
  std::size_t bytes = 0;     // in use
  std::size_t capacity = 0;  // allocated

  void create(GLenum format) {
    glGenBuffers(1, &buffer);
    glGenTextures(1, &texture);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    glBufferData(GL_TEXTURE_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    glTexBuffer(GL_TEXTURE_BUFFER, format, buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  void destroy() {
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    texture = buffer = 0;
    bytes = capacity = 0;
  }
  void bind(GLint unit) const {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
  }

  // Replaces the contents with `count` elements of T that fill(T*) writes in
  // place: mapping spares a staging copy of tens of megabytes. The storage is
  // kept while the size stays within [capacity / 2, capacity], with 1/8 slack
  // on growth: fresh storage costs its page faults, at 1M faces a median of
  // 9 ms with 37 ms spikes against 5 ms reused. Returns the bytes sent.
  template <class T, class Fill>
  std::size_t replace(std::size_t count, Fill fill) {
    bytes = count * sizeof(T);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    if (bytes > capacity || bytes < capacity / 2) {
      capacity = bytes > capacity ? bytes + bytes / 8 : bytes;
      glBufferData(GL_TEXTURE_BUFFER, capacity, nullptr, GL_STATIC_DRAW);
    }
    if (bytes > 0) {
      void* mapped = glMapBufferRange(GL_TEXTURE_BUFFER, 0, bytes,
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
      if (mapped) {
        fill(static_cast<T*>(mapped));
        glUnmapBuffer(GL_TEXTURE_BUFFER);
      } else {
        std::vector<T> staging(count);
        fill(staging.data());
        glBufferSubData(GL_TEXTURE_BUFFER, 0, bytes, staging.data());
      }
    }
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    return bytes;
  }
};

// The conversions to GL layouts are memory bound: past 8 threads they gain
// nothing, and a thread on every core lets one preempted thread (the X server
// copies the frame after a swap) stall the loop: at 1M faces, 37 ms spikes
// at 15 threads against under 6 ms at 8.
int conversionThreads() {
#ifdef _OPENMP
  return std::min(omp_get_max_threads(), 8);
#else
  return 1;
#endif
}

std::uint8_t toByte(double x) {
  // NaN goes to 0.
  return x > 0.0 ? (x < 1.0 ? static_cast<std::uint8_t>(x * 255.0 + 0.5) : 255) : 0;
}

// One RGBA8 texel, alpha 255; in memory order r, g, b, a.
std::uint32_t packColor(double r, double g, double b) {
  const std::uint8_t texel[4] = {toByte(r), toByte(g), toByte(b), 255};
  std::uint32_t packed;
  std::memcpy(&packed, texel, sizeof packed);
  return packed;
}

// Writes the ambient, diffuse and specular texels of faces [begin, end) to
// out[0 .. 3 (end - begin)). A material without a row for a face (a malformed
// ViewerData) gives that face the neutral grey's component instead.
void packMaterials(const ViewerData& data, Eigen::Index begin, Eigen::Index end,
                   std::uint32_t* out) {
  const Eigen::MatrixXd* materials[3] = {&data.F_material_ambient, &data.F_material_diffuse,
                                         &data.F_material_specular};
  const Eigen::RowVector3d grey = Eigen::RowVector3d::Constant(neutralGrey);
  const Eigen::RowVector3d greyComponents[3] = {ambientOf(grey), grey, specularOf(grey)};
  for (int k = 0; k < 3; ++k) {
    const Eigen::MatrixXd& M = *materials[k];
    const Eigen::Index valid = M.cols() == 3 ? std::min(end, M.rows()) : begin;
    const std::uint32_t fallback =
        packColor(greyComponents[k](0), greyComponents[k](1), greyComponents[k](2));
    // A hover repaint's few rows run serially: waking the threads costs more.
#pragma omp parallel for schedule(static) num_threads(conversionThreads()) if (end - begin > 16384)
    for (Eigen::Index f = begin; f < end; ++f)  // texel 3 (f - begin) + k only
      out[3 * (f - begin) + k] = f < valid ? packColor(M(f, 0), M(f, 1), M(f, 2)) : fallback;
  }
}

}  // namespace

struct MeshGL::Impl {
  bool ready = false;
  // Face programs by FACE_TEXTURED | FACE_WIREFRAME, and the wireframe alone.
  enum FaceVariant { FACE_TEXTURED = 1, FACE_WIREFRAME = 2 };
  Program faces[4], wireOnly, segments, points;
  GLuint emptyVao = 0;  // vertex pulling draws need a bound VAO but no attributes
  GLuint segmentVao = 0, segmentBuffer = 0, pointVao = 0, pointBuffer = 0;
  TextureBuffer vertices, corners, materials, uvs;
  GLuint checker = 0;
  bool hasChecker = false;
  GLint maxTextureBufferTexels = 0;

  // What the GL buffers hold.
  Eigen::Index glVertices = 0, glFaces = 0, glSegments = 0, glPoints = 0;
  // Faces drawn: glFaces, or 0 when the mesh is beyond the buffer-texture limit.
  Eigen::Index drawnFaces = 0;

  std::size_t uploadVertices(const ViewerData& data);
  std::size_t uploadCorners(const ViewerData& data);
  std::size_t uploadUvs(const ViewerData& data);
  std::size_t uploadMaterials(const ViewerData& data, Eigen::Index begin, Eigen::Index end);
  std::size_t uploadChecker(const ViewerData& data);
  std::size_t uploadOverlay(const Eigen::MatrixXd& rows, int verticesPerRow, GLuint buffer,
                            Eigen::Index& count);
};

MeshGL::MeshGL() : impl(new Impl) {}
MeshGL::~MeshGL() = default;

bool MeshGL::init() {
  if (impl->ready) return true;
  static bool glewLoaded = false;
  if (!glewLoaded) {
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    glGetError();  // glewInit leaves GL_INVALID_ENUM in core profiles
    // Without a GLX display (an EGL context) GLEW has still loaded the GL
    // entry points; only its GLX ones are missing, and we use none.
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) {
      std::cerr << "MeshGL: cannot load OpenGL: "
                << reinterpret_cast<const char*>(glewGetErrorString(status)) << "\n";
      return false;
    }
    glewLoaded = true;
  }
  if (!GLEW_VERSION_3_2) {
    std::cerr << "MeshGL: OpenGL 3.2 is required, the context has "
              << reinterpret_cast<const char*>(glGetString(GL_VERSION)) << "\n";
    return false;
  }

  Impl& m = *impl;
  std::string error;
  bool built = true;
  for (int variant = 0; variant < 4 && built; ++variant) {
    std::string defines;
    if (variant & Impl::FACE_TEXTURED) defines += "#define TEXTURED\n";
    if (variant & Impl::FACE_WIREFRAME) defines += "#define WIREFRAME\n";
    built = m.faces[variant].build(faceVertexShader, nullptr, faceFragmentShader, defines, error);
  }
  if (!built ||
      !m.wireOnly.build(faceVertexShader, nullptr, faceFragmentShader,
                        "#define WIREFRAME\n#define LINES_ONLY\n", error) ||
      !m.segments.build(overlayVertexShader, segmentGeometryShader, segmentFragmentShader, "",
                        error) ||
      !m.points.build(overlayVertexShader, nullptr, pointFragmentShader, "", error)) {
    std::cerr << "MeshGL: " << error << "\n";
    free();
    return false;
  }

  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &m.maxTextureBufferTexels);
  glGenVertexArrays(1, &m.emptyVao);
  m.vertices.create(GL_RGBA32F);  // RGB32F buffer textures are not in 3.2
  m.corners.create(GL_R32I);
  m.materials.create(GL_RGBA8);
  m.uvs.create(GL_RG32F);

  const auto overlayVao = [](GLuint& vao, GLuint& buffer) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = 6 * sizeof(float);  // position, colour
    glEnableVertexAttribArray(positionAttribute);
    glVertexAttribPointer(positionAttribute, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(colorAttribute);
    glVertexAttribPointer(colorAttribute, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  };
  overlayVao(m.segmentVao, m.segmentBuffer);
  overlayVao(m.pointVao, m.pointBuffer);

  glGenTextures(1, &m.checker);
  m.ready = true;
  return true;
}

void MeshGL::free() {
  Impl& m = *impl;
  for (Program* p : {&m.faces[0], &m.faces[1], &m.faces[2], &m.faces[3], &m.wireOnly,
                     &m.segments, &m.points}) {
    if (p->id) glDeleteProgram(p->id);
    *p = Program();
  }
  if (m.ready) {
    glDeleteVertexArrays(1, &m.emptyVao);
    glDeleteVertexArrays(1, &m.segmentVao);
    glDeleteVertexArrays(1, &m.pointVao);
    glDeleteBuffers(1, &m.segmentBuffer);
    glDeleteBuffers(1, &m.pointBuffer);
    m.vertices.destroy();
    m.corners.destroy();
    m.materials.destroy();
    m.uvs.destroy();
    glDeleteTextures(1, &m.checker);
  }
  *impl = Impl();
}

std::size_t MeshGL::Impl::uploadVertices(const ViewerData& data) {
  const Eigen::Index nV = data.V.cols() == 3 ? data.V.rows() : 0;
  glVertices = nV;
  const Eigen::MatrixXd& V = data.V;
  return vertices.replace<float>(4 * nV, [&](float* out) {
#pragma omp parallel for schedule(static) num_threads(conversionThreads())
    for (Eigen::Index v = 0; v < nV; ++v) {  // texel v only
      out[4 * v] = static_cast<float>(V(v, 0));
      out[4 * v + 1] = static_cast<float>(V(v, 1));
      out[4 * v + 2] = static_cast<float>(V(v, 2));
      out[4 * v + 3] = 1.0f;
    }
  });
}

std::size_t MeshGL::Impl::uploadCorners(const ViewerData& data) {
  const Eigen::Index nF = data.F.cols() == 3 ? data.F.rows() : 0;
  glFaces = nF;
  const Eigen::MatrixXi& F = data.F;
  const Eigen::Index nV = glVertices;
  return corners.replace<std::int32_t>(3 * nF, [&](std::int32_t* out) {
#pragma omp parallel for schedule(static) num_threads(conversionThreads())
    for (Eigen::Index f = 0; f < nF; ++f)  // face f's corners only
      for (int c = 0; c < 3; ++c) {
        // An index outside the vertex buffer (malformed data) reads vertex 0
        // instead.
        const int v = F(f, c);
        out[3 * f + c] = v >= 0 && v < nV ? v : 0;
      }
  });
}

std::size_t MeshGL::Impl::uploadUvs(const ViewerData& data) {
  // One texel per vertex always, zero where V_uv has no row for it, so that
  // the textured program never reads outside the buffer.
  const Eigen::Index nV = glVertices;
  const Eigen::MatrixXd& uv = data.V_uv;
  const Eigen::Index valid = uv.cols() == 2 ? std::min(uv.rows(), nV) : 0;
  return uvs.replace<float>(2 * nV, [&](float* out) {
#pragma omp parallel for schedule(static) num_threads(conversionThreads())
    for (Eigen::Index v = 0; v < nV; ++v) {  // texel v only
      out[2 * v] = v < valid ? static_cast<float>(uv(v, 0)) : 0.0f;
      out[2 * v + 1] = v < valid ? static_cast<float>(uv(v, 1)) : 0.0f;
    }
  });
}

std::size_t MeshGL::Impl::uploadMaterials(const ViewerData& data, Eigen::Index begin,
                                          Eigen::Index end) {
  const std::size_t texelBytes = 3 * sizeof(std::uint32_t);  // per face
  if (begin == 0 && end == glFaces) {
    return materials.replace<std::uint32_t>(
        3 * glFaces, [&](std::uint32_t* out) { packMaterials(data, 0, glFaces, out); });
  }
  std::vector<std::uint32_t> rows(3 * (end - begin));
  packMaterials(data, begin, end, rows.data());
  const std::size_t bytes = rows.size() * sizeof(std::uint32_t);
  glBindBuffer(GL_TEXTURE_BUFFER, materials.buffer);
  glBufferSubData(GL_TEXTURE_BUFFER, begin * texelBytes, bytes, rows.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  return bytes;
}

std::size_t MeshGL::Impl::uploadChecker(const ViewerData& data) {
  const auto& R = data.texture_R;
  const auto& G = data.texture_G;
  const auto& B = data.texture_B;
  hasChecker = R.size() > 0 && G.rows() == R.rows() && G.cols() == R.cols() &&
               B.rows() == R.rows() && B.cols() == R.cols();
  if (!hasChecker) return 0;
  // Texel (i, j) is at u index i, v index j: the matrices' column-major order
  // is already the texture's row order, u fastest.
  const Eigen::Index n = R.size();
  std::vector<std::uint8_t> rgb(3 * n);
  for (Eigen::Index t = 0; t < n; ++t) {
    rgb[3 * t] = R.data()[t];
    rgb[3 * t + 1] = G.data()[t];
    rgb[3 * t + 2] = B.data()[t];
  }
  glActiveTexture(GL_TEXTURE0 + UNIT_CHECKER);
  glBindTexture(GL_TEXTURE_2D, checker);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of 3 bytes a texel
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, static_cast<GLsizei>(R.rows()),
               static_cast<GLsizei>(R.cols()), 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  return rgb.size();
}

// Rows of `rows` hold verticesPerRow positions (3) then one colour (3); each
// vertex is sent as position, colour in floats.
std::size_t MeshGL::Impl::uploadOverlay(const Eigen::MatrixXd& rows, int verticesPerRow,
                                        GLuint buffer, Eigen::Index& count) {
  const int width = 3 * verticesPerRow + 3;
  count = rows.cols() == width ? rows.rows() : 0;
  std::vector<float> vertexData(static_cast<std::size_t>(6 * verticesPerRow * count));
  for (Eigen::Index r = 0; r < count; ++r)
    for (int k = 0; k < verticesPerRow; ++k) {
      float* out = &vertexData[6 * (verticesPerRow * r + k)];
      for (int a = 0; a < 3; ++a) {
        out[a] = static_cast<float>(rows(r, 3 * k + a));
        out[3 + a] = static_cast<float>(rows(r, 3 * verticesPerRow + a));
      }
    }
  const std::size_t bytes = vertexData.size() * sizeof(float);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, bytes, vertexData.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return bytes;
}

void MeshGL::upload(ViewerData& data) {
  last_upload_bytes = 0;
  Impl& m = *impl;
  if (!m.ready) return;
  const unsigned dirty = data.dirty;
  const unsigned materialFlags =
      ViewerData::DIRTY_AMBIENT | ViewerData::DIRTY_DIFFUSE | ViewerData::DIRTY_SPECULAR;
  std::size_t bytes = 0;

  const Eigen::Index oldVertices = m.glVertices;
  if (dirty & (ViewerData::DIRTY_POSITION | ViewerData::DIRTY_MESH))
    bytes += m.uploadVertices(data);
  // A new vertex count re-checks the corner indices against it.
  const bool facesSent =
      (dirty & (ViewerData::DIRTY_FACE | ViewerData::DIRTY_MESH)) || m.glVertices != oldVertices;
  if (facesSent) bytes += m.uploadCorners(data);
  // The uv buffer has one texel per vertex: a new vertex count resizes it.
  if ((dirty & (ViewerData::DIRTY_UV | ViewerData::DIRTY_MESH)) || m.glVertices != oldVertices)
    bytes += m.uploadUvs(data);

  if (facesSent || (dirty & materialFlags)) {
    const Eigen::Index begin = std::max(0, data.dirty_material_begin);
    const Eigen::Index end = std::min<Eigen::Index>(data.dirty_material_end, m.glFaces);
    // A row range is valid only against the face rows the buffer already holds.
    const bool partial = !facesSent && data.dirty_material_end > data.dirty_material_begin &&
                         m.glFaces == data.F.rows() &&
                         m.materials.bytes == 3 * sizeof(std::uint32_t) * m.glFaces;
    if (!partial)
      bytes += m.uploadMaterials(data, 0, m.glFaces);
    else if (end > begin)
      bytes += m.uploadMaterials(data, begin, end);
  }

  if (dirty & ViewerData::DIRTY_TEXTURE) bytes += m.uploadChecker(data);
  if (dirty & ViewerData::DIRTY_OVERLAY_LINES)
    bytes += m.uploadOverlay(data.lines, 2, m.segmentBuffer, m.glSegments);
  if (dirty & ViewerData::DIRTY_OVERLAY_POINTS)
    bytes += m.uploadOverlay(data.points, 1, m.pointBuffer, m.glPoints);

  if (facesSent) {
    const bool fits = 3 * m.glFaces <= m.maxTextureBufferTexels &&
                      m.glVertices <= m.maxTextureBufferTexels;
    if (!fits && m.glFaces > 0)
      std::cerr << "MeshGL: the mesh (" << m.glFaces << " faces) exceeds this GL's buffer "
                << "texture limit of " << m.maxTextureBufferTexels << " texels; faces not drawn\n";
    m.drawnFaces = fits && m.glVertices > 0 ? m.glFaces : 0;
  }

  last_upload_bytes = bytes;
  data.clear_dirty();
}

void MeshGL::draw(const ViewerCore& core) {
  Impl& m = *impl;
  if (!m.ready) return;
  glViewport(static_cast<GLint>(core.viewport(0)), static_cast<GLint>(core.viewport(1)),
             static_cast<GLsizei>(core.viewport(2)), static_cast<GLsizei>(core.viewport(3)));
  // A clear obeys the scissor and the depth mask: leave neither to chance.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(core.background_color(0), core.background_color(1), core.background_color(2),
               core.background_color(3));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  const Eigen::Matrix4f modelView = core.view * core.model;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  if (m.drawnFaces > 0 && (core.show_faces || core.show_lines)) {
    glBindVertexArray(m.emptyVao);
    m.vertices.bind(UNIT_VERTICES);
    m.corners.bind(UNIT_CORNERS);
    m.materials.bind(UNIT_MATERIALS);
    const bool textured = core.show_faces && core.show_texture && m.hasChecker;
    const Program& p = !core.show_faces
                           ? m.wireOnly
                           : m.faces[(textured ? Impl::FACE_TEXTURED : 0) |
                                     (core.show_lines ? Impl::FACE_WIREFRAME : 0)];
    if (textured) {
      m.uvs.bind(UNIT_UVS);
      glActiveTexture(GL_TEXTURE0 + UNIT_CHECKER);
      glBindTexture(GL_TEXTURE_2D, m.checker);
    }
    glUseProgram(p.id);
    glUniformMatrix4fv(p.modelView, 1, GL_FALSE, modelView.data());
    glUniformMatrix4fv(p.proj, 1, GL_FALSE, core.proj.data());
    glUniform1f(p.shininess, faceShininess);
    glUniform3f(p.lineColor, core.line_color(0), core.line_color(1), core.line_color(2));
    // Pushed back by about one depth step per pixel of slope, so that
    // segments drawn on the surface win the depth test.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * m.drawnFaces));
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  if (core.show_overlay && (m.glSegments > 0 || m.glPoints > 0)) {
    if (core.show_overlay_depth)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    const float eyeBias = core.show_overlay_depth ? overlayEyeBias : 0.0f;
    const Program* overlay[2] = {&m.segments, &m.points};
    for (const Program* p : overlay) {
      glUseProgram(p->id);
      glUniformMatrix4fv(p->modelView, 1, GL_FALSE, modelView.data());
      glUniformMatrix4fv(p->proj, 1, GL_FALSE, core.proj.data());
      glUniform1f(p->eyeBias, eyeBias);
    }
    if (m.glSegments > 0) {
      glUseProgram(m.segments.id);
      glUniform2f(m.segments.viewportSize, core.viewport(2), core.viewport(3));
      glUniform1f(m.segments.halfWidth, 0.5f * std::max(core.line_width, 1.0f));
      glBindVertexArray(m.segmentVao);
      glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * m.glSegments));
    }
    if (m.glPoints > 0) {
      glUseProgram(m.points.id);
      glUniform1f(m.points.pointSize, core.point_size);
      glEnable(GL_PROGRAM_POINT_SIZE);
      glBindVertexArray(m.pointVao);
      glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(m.glPoints));
      glDisable(GL_PROGRAM_POINT_SIZE);
    }
  }

  // The UI draws next with its own state; a VAO left bound would take its
  // attribute setup.
  glBindVertexArray(0);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace viewer
