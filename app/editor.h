#pragma once
#include "app/app.h"
#include "app/slide_stroke.h"
#include "app/slide_view.h"
#include "viewer/viewer.h"

// What the "Cage" entry selects.
enum CageType : int { CageNone = 0, CageEdges = 1, CageEdgesFaces = 2 };

// Display toggles written by the panel and read by the view composition.
extern bool showModel;
extern bool showCutSlides;
extern int cageDisplay;  // a CageType value
extern bool showConnections;
extern bool showOrientations;
// 0 stroke mode, 'd' delete mode; only the key callbacks set it.
extern char editMode;

extern SlideStroke slideStroke;
extern SlideView slideView;

// Binds the stroke and the slide view to the builder and the viewer.
void bindEditor(viewer::Viewer& viewer);
// After a successful model load: empty stroke, nothing hovered.
void resetEditor();

// The viewer's mesh, colours and overlay from the model, the slides, the
// cage and the display toggles, recomposed from scratch.
void updateView(viewer::Viewer& viewer);

// The viewer's init callback: the window title and the panels.
bool initControllersPanel(viewer::Viewer& viewer);

// Panel buttons; the client data is the viewer.
void onLoadTriangleMesh(void* clientData);
void onSaveProject(void* clientData);
void onSaveProjectAs(void* clientData);
void onExportCage(void* clientData);
void onExportCutSlides(void* clientData);
void onExportOrientations(void* clientData);

// Panel parameters: a setter stores, recomputes and recomposes the view.
void setAlignLambda(const void* value, void* clientData);
void getAlignLambda(void* value, void* clientData);
void setFlipEdge(const void* value, void* clientData);
void getFlipEdge(void* value, void* clientData);
void setCoverExp(const void* value, void* clientData);
void getCoverExp(void* value, void* clientData);
void setCoverEps(const void* value, void* clientData);
void getCoverEps(void* value, void* clientData);
void setCoverRep(const void* value, void* clientData);
void getCoverRep(void* value, void* clientData);
void setCoverReg(const void* value, void* clientData);
void getCoverReg(void* value, void* clientData);
void setRmSelfInt(const void* value, void* clientData);
void getRmSelfInt(void* value, void* clientData);

// Input callbacks: the left button draws strokes, Delete or Space held
// gives delete mode.
bool onKeyDown(viewer::Viewer& viewer, unsigned int key, int modifiers);
bool onKeyUp(viewer::Viewer& viewer, unsigned int key, int modifiers);
bool onMouseMove(viewer::Viewer& viewer, int mouseX, int mouseY);
bool onMouseDown(viewer::Viewer& viewer, int button, int modifiers);
bool onMouseUp(viewer::Viewer& viewer, int button, int modifiers);

// Installs the callbacks on a viewer, as the interactive run does.
void installEditorCallbacks(viewer::Viewer& viewer);
