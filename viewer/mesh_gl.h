#pragma once
#include <cstddef>
#include <memory>

#include "viewer/viewer_core.h"
#include "viewer/viewer_data.h"

namespace viewer {

// The GL mirror of a ViewerData and the only code that draws the scene. It
// needs a current OpenGL 3.2 core context for every call but the constructor
// and the destructor (which frees nothing without a context: call free()).
class MeshGL {
 public:
  MeshGL();
  ~MeshGL();
  MeshGL(const MeshGL&) = delete;
  MeshGL& operator=(const MeshGL&) = delete;

  // Loads the GL entry points (once per process) and builds the shaders and
  // buffers. False, with one line on standard error, when that fails.
  bool init();
  void free();

  // Sends to the GL buffers what data.dirty names, then clears data.dirty.
  // A material change limited to a few face rows sends only those rows.
  void upload(ViewerData& data);

  // Clears to the background colour and draws faces, wireframe, overlay
  // segments and points with the camera of `core` (its matrices as they are).
  void draw(const ViewerCore& core);

  // Bytes sent by the last upload, for benchmarks.
  std::size_t last_upload_bytes = 0;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace viewer
