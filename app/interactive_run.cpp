#include <iostream>

#include "app/editor.h"

void bindEditor(viewer::Viewer& viewer) {
  slideStroke.builder = &cageBuilder;
  slideStroke.viewer = &viewer;
  slideView.viewer = &viewer;
  slideView.slides = &cageBuilder.cutSlides;
}

void resetEditor() {
  slideStroke.clear();
  slideView.faceOffset = cageBuilder.model.faceCount;
  slideView.hovered = -1;
}

void installEditorCallbacks(viewer::Viewer& viewer) {
  viewer.callback_init = initControllersPanel;
  viewer.callback_key_down = onKeyDown;
  viewer.callback_key_up = onKeyUp;
  viewer.callback_mouse_move = onMouseMove;
  viewer.callback_mouse_down = onMouseDown;
  viewer.callback_mouse_up = onMouseUp;
}

void runInteractive() {
  // The console is the editor's log: every message shows as it is written,
  // also when standard output is a pipe.
  std::cout << std::unitbuf;
  viewer::Viewer viewer;
  installEditorCallbacks(viewer);
  bindEditor(viewer);
  if (!inputFileName.empty() && cageBuilder.model.loadModel(inputFileName)) {
    // A project named without a loadable model is not read.
    if (!projectFileName.empty())
      cageBuilder.loadProject(projectFileName);
    else
      cageBuilder.cutSlides.clear();
    bindEditor(viewer);
    resetEditor();
    updateView(viewer);
  }
  viewer.launch();
  // The editor must not refer to the viewer once it is gone.
  slideStroke.viewer = nullptr;
  slideView.viewer = nullptr;
}
