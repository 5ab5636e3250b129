/*
 * Builds the settings panel and supplies the functions behind its buttons and parameter entries.
 * Display entries are bound straight to variables, while parameter entries go through setter and
 * getter pairs so that an edit also recomputes the cage and recomposes the view. Buttons that open
 * a file dialog leave the chosen name in the program's globals before acting on it.
 */
#include "app/editor.h"
#include "viewer/file_dialog.h"

namespace {

// The cast holds only for the viewer pointer that initControllersPanel registers as client data; a
// callback registered with anything else must not use this.
viewer::Viewer& viewerOf(void* clientData) { return *static_cast<viewer::Viewer*>(clientData); }

// Every parameter entry: store without a range test (the panel keeps the
// range), recompute whatever it reports, and show the result.
template <typename T, T CageBuilder::*field>
void setParameter(const void* value, void* clientData) {
  // The pointer carries no type, so T has to agree with the type code given to addVarCB: int with
  // TYPE_INT32, double with TYPE_DOUBLE, bool with TYPE_BOOLCPP.
  cageBuilder.*field = *static_cast<const T*>(value);
  cageBuilder.recompute();
  updateView(viewerOf(clientData));
}

// Reads the builder itself and keeps no copy, so a value set elsewhere, such as by the
// configuration file, is the one reported to the panel.
template <typename T, T CageBuilder::*field>
void getParameter(void* value, void*) {
  *static_cast<T*>(value) = cageBuilder.*field;
}

}  // namespace

// Each pair below gives the panel plain functions with the signature it calls. Setter and getter
// of one parameter must name the same field, or the entry would show a value other than the one it
// edits.
void setAlignLambda(const void* v, void* c) { setParameter<double, &CageBuilder::alignLambda>(v, c); }
void getAlignLambda(void* v, void* c) { getParameter<double, &CageBuilder::alignLambda>(v, c); }
void setFlipEdge(const void* v, void* c) { setParameter<bool, &CageBuilder::flipEdge>(v, c); }
void getFlipEdge(void* v, void* c) { getParameter<bool, &CageBuilder::flipEdge>(v, c); }
void setCoverExp(const void* v, void* c) { setParameter<double, &CageBuilder::coverExp>(v, c); }
void getCoverExp(void* v, void* c) { getParameter<double, &CageBuilder::coverExp>(v, c); }
void setCoverEps(const void* v, void* c) { setParameter<double, &CageBuilder::coverEps>(v, c); }
void getCoverEps(void* v, void* c) { getParameter<double, &CageBuilder::coverEps>(v, c); }
void setCoverRep(const void* v, void* c) { setParameter<int, &CageBuilder::coverRep>(v, c); }
void getCoverRep(void* v, void* c) { getParameter<int, &CageBuilder::coverRep>(v, c); }
void setCoverReg(const void* v, void* c) { setParameter<double, &CageBuilder::coverReg>(v, c); }
void getCoverReg(void* v, void* c) { getParameter<double, &CageBuilder::coverReg>(v, c); }
void setRmSelfInt(const void* v, void* c) { setParameter<bool, &CageBuilder::rmSelfInt>(v, c); }
void getRmSelfInt(void* v, void* c) { getParameter<bool, &CageBuilder::rmSelfInt>(v, c); }

void onLoadTriangleMesh(void* clientData) {
  inputFileName = viewer::file_dialog_open();
  projectFileName.clear();  // whatever the load gives
  // A failed load keeps the previous model, slides, cage and view.
  if (!cageBuilder.model.loadModel(inputFileName)) return;
  // The old slides were placed on the previous model, so they go before the recompute, which would
  // otherwise apply them to the new one.
  cageBuilder.cutSlides.clear();
  cageBuilder.recompute();
  viewer::Viewer& viewer = viewerOf(clientData);
  bindEditor(viewer);
  // The stroke may still hold face indices of the previous model; it is emptied before the user
  // can draw on the new one.
  resetEditor();
  updateView(viewer);
}

// Asks for a name only while none is known. The name is kept, so the next save writes to the same
// file without a dialog, until a model load clears it.
void onSaveProject(void*) {
  if (projectFileName.empty()) projectFileName = viewer::file_dialog_save();
  cageBuilder.saveProject(projectFileName);
}

// Asks even when a name is known and replaces it, so a later plain save goes to the new file.
void onSaveProjectAs(void*) {
  projectFileName = viewer::file_dialog_save();
  cageBuilder.saveProject(projectFileName);
}

void onExportCage(void*) {
  cageFileName = viewer::file_dialog_save();
  cageBuilder.cage.save(cageFileName);
}

void onExportCutSlides(void*) {
  cutSlidesFileName = viewer::file_dialog_save();
  saveCutSlides(cutSlidesFileName);
}

void onExportOrientations(void*) {
  orientationsFileName = viewer::file_dialog_save();
  saveOrientations(orientationsFileName);
}

bool initControllersPanel(viewer::Viewer& viewer) {
  viewer.set_window_title("Interactive Quillform");

  viewer::SettingsBars& bars = viewer.bars;
  bars.define(" Viewer color='191 191 191' ");
  bars.define(" Viewer text=dark ");
  bars.define(" Viewer iconified=true ");

  viewer::SettingsBar* bar = bars.newBar("Controllers");
  bars.define(" Controllers size='200 370' position='10 10' color='191 191 191' text=dark refresh=0.5");

  void* v = &viewer;
  bar->addButton("Load Triangle Mesh", onLoadTriangleMesh, v, "group='File' key=CTRL+o");
  bar->addButton("Save Project", onSaveProject, v, "group='File' key=s");
  bar->addButton("Save Project As", onSaveProjectAs, v, "group='File' key=CTRL+a");
  bar->addButton("Export Cage", onExportCage, v, "group='File' key=CTRL+e");
  bar->addButton("Export Cut Slides", onExportCutSlides, v, "group='File'");
  bar->addButton("Export Orientations", onExportOrientations, v, "group='File'");

  // These toggles have no callback, so a change alone does not recompose the view. It shows at the
  // next updateView, which onKeyUp calls; that is how the shortcut keys take effect on release.
  bar->addVarRW("Model", viewer::TYPE_BOOLCPP, &showModel, "group='Display' key=1");
  bar->addVarRW("Cut Slides", viewer::TYPE_BOOLCPP, &showCutSlides, "group='Display' key=2");
  const int cageType = bars.defineEnum("CageType");
  // The numbers in the enum text must stay equal to the CageType values, because updateView
  // compares cageDisplay with those.
  bar->addVarRW("Cage", cageType, &cageDisplay,
                "group='Display' enum='0 { - }, 1 { E }, 2 {E+F}' key=3");
  bar->addVarRW("Connections", viewer::TYPE_BOOLCPP, &showConnections, "group='Display' key=4");
  bar->addVarRW("Orientations", viewer::TYPE_BOOLCPP, &showOrientations,
                "group='Display' key=5");
  viewer.core.line_width = 3.0f;
  bar->addVarRW("Line Width", viewer::TYPE_FLOAT, &viewer.core.line_width,
                "group='Display' min=1 max=10 step=1");

  // The min and max texts from here on are what bounds a panel edit, since the setters store what
  // they get: Cover_Rep, for example, stays within 0 to 100.
  bar->addVarCB("Align_Lambda", viewer::TYPE_DOUBLE, setAlignLambda, getAlignLambda, v,
                "group='Parameters' min=0.0");
  bar->addVarCB("Flip_Edge", viewer::TYPE_BOOLCPP, setFlipEdge, getFlipEdge, v,
                "group='Parameters'");
  bar->addVarCB("Cover_Exp", viewer::TYPE_DOUBLE, setCoverExp, getCoverExp, v,
                "group='Parameters' min=0 max=1");
  bar->addVarCB("Cover_Eps", viewer::TYPE_DOUBLE, setCoverEps, getCoverEps, v,
                "group='Parameters' min=0 max=1");
  bar->addVarCB("Cover_Rep", viewer::TYPE_INT32, setCoverRep, getCoverRep, v,
                "group='Parameters' min=0 max=100");
  bar->addVarCB("Cover_Reg", viewer::TYPE_DOUBLE, setCoverReg, getCoverReg, v,
                "group='Parameters' min=0 max=1000");
  bar->addVarCB("Rm_SelfInt", viewer::TYPE_BOOLCPP, setRmSelfInt, getRmSelfInt, v,
                "group='Parameters'");

  viewer.core.background_color = Eigen::Vector4f(1, 1, 1, 1);
  viewer.core.show_lines = false;
  return false;
}
