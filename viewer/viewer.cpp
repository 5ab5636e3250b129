#include "viewer/viewer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "viewer/mesh_gl.h"

namespace viewer {

namespace {

void centerObjectButton(void* clientData) { static_cast<Viewer*>(clientData)->center_object(); }

}  // namespace

Viewer::Viewer() {
  data.clear();
  // The viewer's own bar, beside where an application puts its panel.
  SettingsBar* own = bars.newBar("Viewer");
  own->x = 220;
  own->y = 10;
  own->width = 200;
  own->height = 180;
  own->addButton("Center object", centerObjectButton, this, "");
  own->addVarRW("Wireframe", TYPE_BOOLCPP, &core.show_lines, "");
  own->addVarRW("Show texture", TYPE_BOOLCPP, &core.show_texture, "");
  own->addVarRW("Show faces", TYPE_BOOLCPP, &core.show_faces, "");
  own->addVarRW("Show overlay", TYPE_BOOLCPP, &core.show_overlay, "");
  own->addVarRW("Overlay depth", TYPE_BOOLCPP, &core.show_overlay_depth, "");
}

void Viewer::center_object() { core.align_camera_center(data.V); }

bool Viewer::key_down(unsigned int key, int modifiers) {
  if (callback_key_down && callback_key_down(*this, key, modifiers)) return true;
  return false;
}

bool Viewer::key_up(unsigned int key, int modifiers) {
  if (callback_key_up && callback_key_up(*this, key, modifiers)) return true;
  return false;
}

bool Viewer::mouse_down(MouseButton button, int modifier) {
  if (callback_mouse_down && callback_mouse_down(*this, button, modifier)) return true;
  down = true;
  down_mouse_x = current_mouse_x;
  down_mouse_y = current_mouse_y;
  down_translation = core.model_translation;
  // Translation drags move the object in the plane through its centre.
  Eigen::Vector3f center = Eigen::Vector3f::Zero();
  if (data.V.rows() > 0) center = data.V.colwise().mean().transpose().cast<float>();
  down_mouse_z = project(center, core.view * core.model, core.proj, core.viewport)(2);
  down_rotation = core.trackball_angle;
  switch (button) {
    case Middle: mouse_mode = Translation; break;
    case Right: mouse_mode = Rotation; break;
    default: mouse_mode = None;  // the left button belongs to the application
  }
  return true;
}

bool Viewer::mouse_up(MouseButton button, int modifier) {
  down = false;
  if (callback_mouse_up && callback_mouse_up(*this, button, modifier)) return true;
  mouse_mode = None;
  return true;
}

bool Viewer::mouse_move(int mouse_x, int mouse_y) {
  current_mouse_x = mouse_x;
  current_mouse_y = mouse_y;
  if (callback_mouse_move && callback_mouse_move(*this, mouse_x, mouse_y)) return true;
  if (!down) return false;
  const float h = core.viewport(3);
  switch (mouse_mode) {
    case Rotation:
      core.trackball_angle = trackball(core.viewport(2), h, down_rotation,
                                       static_cast<float>(down_mouse_x),
                                       static_cast<float>(down_mouse_y),
                                       static_cast<float>(mouse_x), static_cast<float>(mouse_y));
      break;
    case Translation: {
      const Eigen::Matrix4f modelView = core.view * core.model;
      const Eigen::Vector3f to = unproject(
          Eigen::Vector3f(static_cast<float>(mouse_x), h - mouse_y, down_mouse_z), modelView,
          core.proj, core.viewport);
      const Eigen::Vector3f from = unproject(
          Eigen::Vector3f(static_cast<float>(down_mouse_x), h - down_mouse_y, down_mouse_z),
          modelView, core.proj, core.viewport);
      if ((to - from).allFinite()) core.model_translation = down_translation + (to - from);
      break;
    }
    default: break;
  }
  return true;
}

bool Viewer::mouse_scroll(float delta_y) {
  if (callback_mouse_scroll && callback_mouse_scroll(*this, delta_y)) return true;
  if (delta_y == 0.0f) return true;
  const float factor = delta_y > 0 ? 1.1f : 1.0f / 1.1f;
  core.camera_zoom = std::clamp(core.camera_zoom * factor, 1e-3f, 1e3f);
  return true;
}

// ---------------------------------------------------------------------------
// The window: GLFW events are queued by our callbacks and routed once per
// frame after ImGui has seen them, so that the panel's capture flags are the
// current frame's.

struct InputEvent {
  enum Type { KeyPress, KeyRepeat, KeyRelease, ButtonPress, ButtonRelease, Move, Scroll, Close };
  Type type;
  int key = 0;
  int modifiers = 0;
  int button = 0;
  int x = 0, y = 0;  // framebuffer pixels, origin top left
  float delta = 0.0f;
};

struct Viewer::Window {
  GLFWwindow* handle = nullptr;
  MeshGL gl;
  std::deque<InputEvent> events;
  double scaleX = 1.0, scaleY = 1.0;  // framebuffer pixels per window unit
  // The last position the cursor callback reported: the position of a press
  // that follows it, where asking the server would give a later one.
  int cursorX = 0, cursorY = 0;
  // The window needs drawing whatever the events say (exposed, resized).
  bool damaged = true;
  std::map<const SettingsBar*, std::vector<int>> appliedGeometry;
};

struct WindowAccess {
  static Viewer* viewerOf(GLFWwindow* w) { return static_cast<Viewer*>(glfwGetWindowUserPointer(w)); }
  static Viewer::Window& of(Viewer& v) { return *v.window; }
};

namespace {

std::string lastGlfwError;

void onGlfwError(int, const char* description) { lastGlfwError = description ? description : ""; }

void framebufferPosition(GLFWwindow* w, double wx, double wy, int& x, int& y) {
  auto& win = WindowAccess::of(*WindowAccess::viewerOf(w));
  x = static_cast<int>(std::floor(wx * win.scaleX));
  y = static_cast<int>(std::floor(wy * win.scaleY));
}

void pushEvent(GLFWwindow* w, const InputEvent& e) {
  WindowAccess::of(*WindowAccess::viewerOf(w)).events.push_back(e);
}

void keyCallback(GLFWwindow* w, int key, int, int action, int mods) {
  InputEvent e;
  // Escape closes the window before anything else sees it, but only once
  // what came before it has been handled: a save typed just before it stays.
  e.type = key == GLFW_KEY_ESCAPE && action == GLFW_PRESS ? InputEvent::Close
           : action == GLFW_PRESS                          ? InputEvent::KeyPress
           : action == GLFW_REPEAT ? InputEvent::KeyRepeat
                                   : InputEvent::KeyRelease;
  e.key = key;
  e.modifiers = mods;
  pushEvent(w, e);
}

void mouseButtonCallback(GLFWwindow* w, int button, int action, int mods) {
  InputEvent e;
  e.type = action == GLFW_PRESS ? InputEvent::ButtonPress : InputEvent::ButtonRelease;
  e.button = button == GLFW_MOUSE_BUTTON_LEFT    ? Viewer::Left
             : button == GLFW_MOUSE_BUTTON_RIGHT ? Viewer::Right
                                                 : Viewer::Middle;
  e.modifiers = mods;
  const auto& win = WindowAccess::of(*WindowAccess::viewerOf(w));
  e.x = win.cursorX;
  e.y = win.cursorY;
  pushEvent(w, e);
}

void cursorCallback(GLFWwindow* w, double wx, double wy) {
  InputEvent e;
  e.type = InputEvent::Move;
  framebufferPosition(w, wx, wy, e.x, e.y);
  auto& win = WindowAccess::of(*WindowAccess::viewerOf(w));
  win.cursorX = e.x;
  win.cursorY = e.y;
  pushEvent(w, e);
}

void damageCallback(GLFWwindow* w) { WindowAccess::of(*WindowAccess::viewerOf(w)).damaged = true; }
void resizeCallback(GLFWwindow* w, int, int) { damageCallback(w); }

// The bars' variables as last read: a wake-up that changes none of them,
// brings no event and finds the window intact draws nothing.
std::vector<double> barValues(const SettingsBars& bars) {
  std::vector<double> values;
  for (const auto& bar : bars.bars)
    for (const BarEntry& e : bar->entries)
      if (e.kind == BarEntry::Kind::Variable) values.push_back(e.value());
  return values;
}

void scrollCallback(GLFWwindow* w, double, double dy) {
  InputEvent e;
  e.type = InputEvent::Scroll;
  e.delta = static_cast<float>(dy);
  pushEvent(w, e);
}

ImVec4 rgb(float r, float g, float b, float a = 1.0f) { return ImVec4(r, g, b, a); }

// One bar as an ImGui window: groups in order of first use, each a header.
void drawBar(SettingsBar& bar, std::vector<int>& applied) {
  const std::vector<int> geometry = {bar.x, bar.y, bar.width, bar.height, bar.iconified};
  const ImGuiCond cond = applied == geometry ? ImGuiCond_FirstUseEver : ImGuiCond_Always;
  applied = geometry;
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(bar.x), static_cast<float>(bar.y)), cond);
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(bar.width), static_cast<float>(bar.height)),
                           cond);
  ImGui::SetNextWindowCollapsed(bar.iconified, cond);

  const float* c = bar.color;
  const float shade = bar.darkText ? 0.85f : 1.25f;
  const ImVec4 text = bar.darkText ? rgb(0.08f, 0.08f, 0.08f) : rgb(0.95f, 0.95f, 0.95f);
  const ImVec4 title = rgb(c[0] * shade * 0.9f, c[1] * shade * 0.9f, c[2] * shade * 0.9f);
  const ImVec4 frame = bar.darkText ? rgb(0.93f, 0.93f, 0.93f) : rgb(0.3f, 0.3f, 0.3f);
  const ImVec4 header = rgb(c[0] * shade, c[1] * shade, c[2] * shade);
  int pushed = 0;
  const auto push = [&](ImGuiCol what, const ImVec4& colour) {
    ImGui::PushStyleColor(what, colour);
    ++pushed;
  };
  push(ImGuiCol_WindowBg, rgb(c[0], c[1], c[2]));
  push(ImGuiCol_Text, text);
  push(ImGuiCol_TitleBg, title);
  push(ImGuiCol_TitleBgActive, title);
  push(ImGuiCol_TitleBgCollapsed, title);
  push(ImGuiCol_FrameBg, frame);
  push(ImGuiCol_FrameBgHovered, rgb(1, 1, 1));
  push(ImGuiCol_Header, header);
  push(ImGuiCol_HeaderHovered, rgb(c[0] * 0.95f, c[1] * 0.95f, c[2] * 0.95f));
  push(ImGuiCol_Button, frame);
  push(ImGuiCol_ButtonHovered, rgb(1, 1, 1));
  push(ImGuiCol_CheckMark, text);
  push(ImGuiCol_PopupBg, rgb(c[0], c[1], c[2]));

  const bool open = ImGui::Begin(bar.name.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings);
  bar.iconified = ImGui::IsWindowCollapsed();
  applied[4] = bar.iconified;
  if (open) {
    std::vector<std::string> groups;
    for (const BarEntry& e : bar.entries)
      if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.42f);
    for (const std::string& group : groups) {
      if (!group.empty() &&
          !ImGui::CollapsingHeader(group.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        continue;
      for (size_t i = 0; i < bar.entries.size(); ++i) {
        const BarEntry& e = bar.entries[i];
        if (e.group != group) continue;
        ImGui::PushID(static_cast<int>(i));
        if (e.kind == BarEntry::Kind::Button) {
          if (ImGui::Button(e.label.c_str(), ImVec2(-1.0f, 0.0f))) e.press();
        } else if (e.type == TYPE_BOOLCPP) {
          bool v = e.value() != 0.0;
          if (ImGui::Checkbox(e.label.c_str(), &v)) e.setValue(v);
        } else if (e.type >= TYPE_FIRST_ENUM) {
          const int current = static_cast<int>(e.value());
          std::string shown = std::to_string(current);
          for (const auto& [value, label] : e.enumValues)
            if (value == current) shown = label;
          if (ImGui::BeginCombo(e.label.c_str(), shown.c_str())) {
            for (const auto& [value, label] : e.enumValues)
              if (ImGui::Selectable(label.c_str(), value == current)) e.setValue(value);
            ImGui::EndCombo();
          }
        } else {
          double v = e.value();
          const double step = e.type == TYPE_INT32 && e.step == 0.0 ? 1.0 : e.step;
          const double fast = step * 10.0;
          const char* format = e.type == TYPE_INT32 ? "%.0f" : "%.6g";
          if (ImGui::InputScalar(e.label.c_str(), ImGuiDataType_Double, &v,
                                 step > 0.0 ? &step : nullptr, step > 0.0 ? &fast : nullptr,
                                 format, ImGuiInputTextFlags_EnterReturnsTrue))
            e.setValue(v);
        }
        ImGui::PopID();
      }
    }
    ImGui::PopItemWidth();
  }
  ImGui::End();
  ImGui::PopStyleColor(pushed);
}

}  // namespace

Viewer::~Viewer() = default;

bool Viewer::is_open() const { return window && window->handle; }

void Viewer::close() {
  if (is_open()) glfwSetWindowShouldClose(window->handle, GLFW_TRUE);
}

void Viewer::set_window_title(const std::string& t) {
  title = t;
  if (is_open()) glfwSetWindowTitle(window->handle, title.c_str());
}

bool Viewer::launch() {
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) {
    std::cerr << "Cannot open the viewer window: " << lastGlfwError << std::endl;
    return false;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* handle = glfwCreateWindow(1280, 800, title.c_str(), nullptr, nullptr);
  if (!handle) {
    std::cerr << "Cannot open the viewer window: " << lastGlfwError << std::endl;
    glfwTerminate();
    return false;
  }
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(0);
  window = std::make_unique<Window>();
  window->handle = handle;
  if (!window->gl.init()) {
    glfwDestroyWindow(handle);
    glfwTerminate();
    window.reset();
    return false;
  }

  glfwSetWindowUserPointer(handle, this);
  // Ours first: ImGui's backend chains to callbacks installed before it.
  glfwSetKeyCallback(handle, keyCallback);
  glfwSetMouseButtonCallback(handle, mouseButtonCallback);
  glfwSetCursorPosCallback(handle, cursorCallback);
  glfwSetScrollCallback(handle, scrollCallback);
  glfwSetWindowRefreshCallback(handle, damageCallback);
  glfwSetFramebufferSizeCallback(handle, resizeCallback);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no settings file in the user's folder
  ImGui::StyleColorsLight();
  // Compact rows, so that a bar of a score of entries fits in a few hundred pixels.
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.WindowPadding = ImVec2(4, 3);
  style.FramePadding = ImVec2(4, 0);
  style.ItemSpacing = ImVec2(4, 2);
  style.ItemInnerSpacing = ImVec2(3, 2);
  style.ScrollbarSize = 10.0f;
  ImGui_ImplGlfw_InitForOpenGL(handle, true);
  ImGui_ImplOpenGL3_Init("#version 150");

  const auto updateViewport = [&] {
    int fw, fh, ww, wh;
    glfwGetFramebufferSize(handle, &fw, &fh);
    glfwGetWindowSize(handle, &ww, &wh);
    window->scaleX = ww > 0 ? static_cast<double>(fw) / ww : 1.0;
    window->scaleY = wh > 0 ? static_cast<double>(fh) / wh : 1.0;
    core.viewport = Eigen::Vector4f(0, 0, static_cast<float>(fw), static_cast<float>(fh));
  };
  updateViewport();
  double startX, startY;
  glfwGetCursorPos(handle, &startX, &startY);
  window->cursorX = static_cast<int>(std::floor(startX * window->scaleX));
  window->cursorY = static_cast<int>(std::floor(startY * window->scaleY));
  if (callback_init) callback_init(*this);
  core.align_camera_center(data.V);
  core.update_matrices();

  int settleFrames = 2;
  std::vector<double> shownValues;
  while (!glfwWindowShouldClose(handle)) {
    // An idle editor sleeps. The timeout re-reads the bars' variables, and
    // only a change among them makes a frame.
    const bool idle = settleFrames == 0 && window->events.empty() && !core.is_animating;
    if (idle) {
      glfwWaitEventsTimeout(0.5);
      if (window->events.empty() && !window->damaged && data.dirty == ViewerData::DIRTY_NONE &&
          barValues(bars) == shownValues)
        continue;
    } else {
      glfwPollEvents();
    }
    window->damaged = false;
    updateViewport();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // The bars act on this frame's clicks before the events are routed, so
    // that a release handler sees what a click in a bar changed.
    for (auto& bar : bars.bars)
      if (bar->visible) drawBar(*bar, window->appliedGeometry[bar.get()]);

    const bool busy = !window->events.empty();
    while (!window->events.empty() && !glfwWindowShouldClose(handle)) {
      const InputEvent e = window->events.front();
      window->events.pop_front();
      // Keys GLFW cannot name (-1) still arrive, as their low byte.
      const unsigned int byte = static_cast<unsigned int>(e.key) & 0xFFu;
      switch (e.type) {
        case InputEvent::Close: glfwSetWindowShouldClose(handle, GLFW_TRUE); break;
        case InputEvent::KeyPress:
          // Typing into a field. (The keyboard capture flag is also set while
          // any item is held, a button say, and a press arriving in the frame
          // that releases it would be lost.)
          if (io.WantTextInput) break;
          // A plain key below 256 acts both as a bar shortcut and on the
          // viewer; special keys and Ctrl chords go to the viewer only when
          // no shortcut takes them.
          if (e.key == GLFW_KEY_UNKNOWN) {
            key_down(byte, e.modifiers);
          } else if (e.key < 256 && !(e.modifiers & GLFW_MOD_CONTROL)) {
            bars.pressShortcut(e.key, e.modifiers);
            key_down(byte, e.modifiers);
          } else if (!bars.pressShortcut(e.key, e.modifiers)) {
            key_down(byte, e.modifiers);
          }
          break;
        case InputEvent::KeyRepeat: key_down(byte, e.modifiers); break;
        case InputEvent::KeyRelease: key_up(byte, e.modifiers); break;
        case InputEvent::ButtonPress:
          if (!io.WantCaptureMouse) {
            current_mouse_x = e.x;
            current_mouse_y = e.y;
            mouse_down(static_cast<MouseButton>(e.button), e.modifiers);
          }
          break;
        case InputEvent::ButtonRelease: mouse_up(static_cast<MouseButton>(e.button), e.modifiers); break;
        case InputEvent::Move:
          if (down || !io.WantCaptureMouse) mouse_move(e.x, e.y);
          break;
        case InputEvent::Scroll:
          if (!io.WantCaptureMouse) mouse_scroll(e.delta);
          break;
      }
      // ImGui has seen the press this frame but acts on what follows it in
      // the next one: leave the rest queued for that frame.
      if (e.type == InputEvent::ButtonPress) break;
    }
    ImGui::Render();

    if (callback_pre_draw) callback_pre_draw(*this);
    core.update_matrices();
    window->gl.upload(data);
    window->gl.draw(core);
    if (callback_post_draw) callback_post_draw(*this);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(handle);
    settleFrames = busy ? 3 : std::max(0, settleFrames - 1);
    shownValues = barValues(bars);
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  window->gl.free();
  glfwDestroyWindow(handle);
  glfwTerminate();
  window.reset();
  return true;
}

}  // namespace viewer
