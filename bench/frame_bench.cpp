// Frames of the editor in its window against a bare draw of the same
// triangles, and the GL side of a composition and of a hover repaint. Needs
// a display: scripts/run-bench.sh gives it an Xvfb of its own.
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/editor.h"
#include "editor_scene.h"
#include "viewer/mesh_gl.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

constexpr int kWarmFrames = 5, kFrames = 30;

// The editor itself: its panel, the model, ten slides and the cage edges,
// drawing continuously; the median time between frames.
double editorFrameMs(EditorBenchScene& scene) {
  viewer::Viewer& v = scene.viewer;
  std::vector<Clock::time_point> stamps;
  installEditorCallbacks(v);
  v.callback_init = [](viewer::Viewer& viewer) {
    initControllersPanel(viewer);
    viewer.core.is_animating = true;
    return false;
  };
  v.callback_post_draw = [&](viewer::Viewer& viewer) {
    stamps.push_back(Clock::now());
    if (static_cast<int>(stamps.size()) == kWarmFrames + kFrames + 1) viewer.close();
    return false;
  };
  if (!v.launch()) return 0.0;
  std::vector<double> frames;
  for (size_t i = kWarmFrames + 1; i < stamps.size(); ++i)
    frames.push_back(msBetween(stamps[i - 1], stamps[i]));
  return median(frames);
}

// The simplest draw of the same triangles: vertices repeated per face with
// a flat colour attribute, trivial shaders, no panel, no lines.
struct BareDraw {
  GLuint program = 0, vao = 0, buffers[2] = {0, 0};
  GLint mvp = -1;
  GLsizei count = 0;

  static GLuint shader(GLenum type, const char* source) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
  }

  void build(const viewer::ViewerData& d) {
    const char* vs =
        "#version 150\nuniform mat4 mvp; in vec3 position; in vec4 color; flat out vec4 c;\n"
        "void main() { c = color; gl_Position = mvp * vec4(position, 1.0); }";
    const char* fs = "#version 150\nflat in vec4 c; out vec4 o; void main() { o = c; }";
    program = glCreateProgram();
    glAttachShader(program, shader(GL_VERTEX_SHADER, vs));
    glAttachShader(program, shader(GL_FRAGMENT_SHADER, fs));
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "color");
    glBindFragDataLocation(program, 0, "o");
    glLinkProgram(program);
    mvp = glGetUniformLocation(program, "mvp");
    const Eigen::Index nF = d.F.rows();
    std::vector<float> p(9 * static_cast<size_t>(nF));
    std::vector<unsigned char> c(12 * static_cast<size_t>(nF));
    for (Eigen::Index f = 0; f < nF; ++f)
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
          p[9 * f + 3 * k + a] = static_cast<float>(d.V(d.F(f, k), a));
          c[12 * f + 4 * k + a] = static_cast<unsigned char>(255 * d.F_material_diffuse(f, a));
        }
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.size() * 4), p.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(c.size()), c.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
    glBindVertexArray(0);
    count = static_cast<GLsizei>(3 * nF);
  }

  void draw(const viewer::ViewerCore& core) {
    glViewport(0, 0, static_cast<GLsizei>(core.viewport(2)), static_cast<GLsizei>(core.viewport(3)));
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(program);
    const Eigen::Matrix4f m = core.proj * core.view * core.model;
    glUniformMatrix4fv(mvp, 1, GL_FALSE, m.data());
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
  }

  void destroy() {
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
  }
};

struct GlFigures {
  double bareFrameMs = 0, barePolledFrameMs = 0, rendererFrameMs = 0, composeMs = 0,
         composeUploadMs = 0,
         repaintCpuMs = 0;
  size_t repaintBytes = 0;
};

// In a plain window of the same size: the bare draw, then the composition
// followed by its upload, then hover repaints with theirs.
GlFigures glFigures(EditorBenchScene& scene) {
  GlFigures out;
  if (!glfwInit()) return out;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1280, 800, "bare", nullptr, nullptr);
  if (!window) {
    glfwTerminate();
    return out;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  viewer::MeshGL gl;
  if (!gl.init()) {
    glfwTerminate();
    return out;
  }
  viewer::Viewer& v = scene.viewer;
  BareDraw bare;
  bare.build(v.data);
  std::vector<double> frames;
  for (int i = 0; i < kWarmFrames + kFrames; ++i) {
    const auto t0 = Clock::now();
    bare.draw(v.core);
    glfwSwapBuffers(window);
    glFinish();
    if (i >= kWarmFrames) frames.push_back(msBetween(t0, Clock::now()));
  }
  out.bareFrameMs = median(frames);
  // The same with the one thing every window program does per frame: asking
  // for its events. Under Xvfb that round trip waits for the server to take
  // the previous frame's image, which the plain loop overlaps with drawing.
  frames.clear();
  for (int i = 0; i < kWarmFrames + kFrames; ++i) {
    const auto t0 = Clock::now();
    glfwPollEvents();
    double x, y;
    glfwGetCursorPos(window, &x, &y);
    bare.draw(v.core);
    glfwSwapBuffers(window);
    glFinish();
    if (i >= kWarmFrames) frames.push_back(msBetween(t0, Clock::now()));
  }
  out.barePolledFrameMs = median(frames);
  bare.destroy();

  std::vector<double> compose, total;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    updateView(v);
    const auto t1 = Clock::now();
    gl.upload(v.data);
    glFinish();
    const auto t2 = Clock::now();
    compose.push_back(msBetween(t0, t1));
    total.push_back(msBetween(t0, t2));
    gl.draw(v.core);
    glfwSwapBuffers(window);
  }
  out.composeMs = median(compose);
  out.composeUploadMs = median(total);

  // The viewer's renderer alone, without the window's event loop and panels.
  frames.clear();
  for (int i = 0; i < kWarmFrames + kFrames; ++i) {
    const auto t0 = Clock::now();
    gl.draw(v.core);
    glfwSwapBuffers(window);
    glFinish();
    if (i >= kWarmFrames) frames.push_back(msBetween(t0, Clock::now()));
  }
  out.rendererFrameMs = median(frames);

  std::vector<double> repaint;
  for (int i = 0; i < 20; ++i) {
    const double c0 = threadCpuMs();
    slideView.setHighlight(3, i % 2 == 0);
    gl.upload(v.data);
    repaint.push_back(threadCpuMs() - c0);
    out.repaintBytes = gl.last_upload_bytes;
    gl.draw(v.core);
    glfwSwapBuffers(window);
    glFinish();
  }
  out.repaintCpuMs = median(repaint);
  gl.free();
  glfwDestroyWindow(window);
  glfwTerminate();
  return out;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "frame_bench needs a display; scripts/run-bench.sh starts one\n");
    return 1;
  }
  std::printf("%10s %7s %10s %12s %8s %13s %8s %11s %11s %15s\n", "faces", "slides",
              "editor ms", "renderer ms", "bare ms", "bare+poll ms", "ratio", "compose ms",
              "+upload ms", "repaint cpu ms");
  for (const int subdivisions : {6, 8}) {
    EditorBenchScene scene(subdivisions, 10);
    if (!scene.ready) {
      std::fprintf(stderr, "scene of level %d not built\n", subdivisions);
      return 1;
    }
    // The editor first, as in the program: its window is the process's first.
    const double editor = editorFrameMs(scene);
    bindEditor(scene.viewer);  // the launch above ended with the window
    scene.viewer.data.dirty = viewer::ViewerData::DIRTY_ALL;  // a new window, new buffers
    const GlFigures g = glFigures(scene);
    std::printf("%10d %7zu %10.1f %12.1f %8.1f %13.1f %7.0f%% %11.1f %11.1f %15.3f (%zu bytes)\n",
                cageBuilder.model.faceCount, cageBuilder.cutSlides.size(), editor,
                g.rendererFrameMs, g.bareFrameMs, g.barePolledFrameMs,
                editor > 0 ? 100.0 * g.barePolledFrameMs / editor : 0.0, g.composeMs,
                g.composeUploadMs,
                g.repaintCpuMs, g.repaintBytes);
  }
  return 0;
}
