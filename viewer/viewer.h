#pragma once
#include <functional>
#include <memory>
#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "viewer/settings_bar.h"
#include "viewer/viewer_core.h"
#include "viewer/viewer_data.h"

namespace viewer {

// A mesh viewer: one mesh (`data`), a camera (`core`), settings bars and
// nine callback slots. The input handlers below are plain functions of the
// viewer's state, so the routing can be driven without a window; `launch`
// opens the window and feeds them real events.
class Viewer {
 public:
  enum MouseButton { Left = 0, Middle = 1, Right = 2 };
  enum MouseMode { None = 0, Rotation = 1, Zoom = 2, Translation = 4 };

  Viewer();
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  ViewerData data;
  ViewerCore core;
  SettingsBars bars;

  // Each returns true when it handled the event, which stops the viewer's
  // own handling. Keys are GLFW key codes reduced to their low byte;
  // positions are framebuffer pixels from the top left.
  std::function<bool(Viewer&)> callback_init;
  std::function<bool(Viewer&)> callback_pre_draw;
  std::function<bool(Viewer&)> callback_post_draw;
  std::function<bool(Viewer&, int button, int modifier)> callback_mouse_down;
  std::function<bool(Viewer&, int button, int modifier)> callback_mouse_up;
  std::function<bool(Viewer&, int mouse_x, int mouse_y)> callback_mouse_move;
  std::function<bool(Viewer&, float delta_y)> callback_mouse_scroll;
  std::function<bool(Viewer&, unsigned int key, int modifiers)> callback_key_down;
  std::function<bool(Viewer&, unsigned int key, int modifiers)> callback_key_up;

  // Mouse state: `down` from a press that reached mouse_down until the next
  // release of any button; the press record is written by mouse_down.
  bool down = false;
  int mouse_mode = None;
  int current_mouse_x = 0, current_mouse_y = 0;
  int down_mouse_x = 0, down_mouse_y = 0;
  float down_mouse_z = 0.0f;
  Eigen::Vector3f down_translation = Eigen::Vector3f::Zero();
  Eigen::Quaternionf down_rotation = Eigen::Quaternionf::Identity();

  // The handlers, in the order: callback first, then the viewer's own work.
  bool key_down(unsigned int key, int modifiers);
  bool key_up(unsigned int key, int modifiers);
  // Left leaves the camera alone (the editor draws with it), Middle
  // translates, Right rotates.
  bool mouse_down(MouseButton button, int modifier);
  bool mouse_up(MouseButton button, int modifier);
  bool mouse_move(int mouse_x, int mouse_y);
  bool mouse_scroll(float delta_y);

  // Opens a 1280 x 800 window, calls callback_init, fits the camera to the
  // mesh and draws until the window closes. Returns false at once, with a
  // line on standard error, when no window can be opened.
  bool launch();
  // Asks an open window to close after the current event.
  void close();
  bool is_open() const;

  // The window's title; applied at once when the window exists, else when it opens.
  void set_window_title(const std::string& title);
  const std::string& window_title() const { return title; }

  // Fits the camera to the current mesh (the "Center object" entry).
  void center_object();

 private:
  struct Window;
  std::unique_ptr<Window> window;
  std::string title = "Viewer";
  friend struct WindowAccess;
};

}  // namespace viewer
