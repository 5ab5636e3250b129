/*
 * Recomposes everything the viewer shows from the builder's current state. The visible blocks are
 * counted first, then copied one after another into shared vertex and face matrices, while cage
 * edges and connections become overlay lines. Along the way it records where the slide faces
 * start, which later hover highlighting relies on.
 */
#include <vector>

#include "app/editor.h"
#include "util/team_size.h"

namespace {

const Eigen::RowVector3d kModelColor(1.0, 1.0, 0.0);
// Must equal the plain colour in the slide view, which repaints a slide with it when the cursor
// leaves; otherwise a slide would change colour after its first hover.
const Eigen::RowVector3d kSlideColor(0.5, 0.0, 0.0);
const Eigen::RowVector3d kCageFaceColor(0.0, 0.6, 1.0);
const Eigen::RowVector3d kCageEdgeColor(0.0, 0.0, 0.0);
const Eigen::RowVector3d kConnectionColor(0.0, 1.0, 0.0);

// Copies one block: vertex rows at vo, face rows at fo shifted by vo, one colour.
void putBlock(viewer::ViewerData& data, Eigen::MatrixXd& colors, Eigen::Index& vo,
              Eigen::Index& fo, const Eigen::MatrixXd& rows, const Eigen::MatrixXi& faces,
              const Eigen::RowVector3d& color) {
  data.V.middleRows(vo, rows.rows()) = rows;
  // Block faces count from their own first vertex: with vo = 500, face (0, 1, 2) becomes (500,
  // 501, 502).
  data.F.middleRows(fo, faces.rows()) = faces.array() + static_cast<int>(vo);
  colors.middleRows(fo, faces.rows()).rowwise() = color;
  // Both offsets are references, so the next call continues where this block ended.
  vo += rows.rows();
  fo += faces.rows();
}

}  // namespace

void updateView(viewer::Viewer& viewer) {
  // Composed after every stroke: on a busy machine a full team would wait at
  // each loop's barrier, as in the recompute.
  const MachineLoadThreads threads;
  // Comes before the counting, which reads the row counts of the new slide mesh.
  slideView.rebuild();
  const CageBuilder& builder = cageBuilder;
  const ModelMesh& model = builder.model;
  const CageMesh& cage = builder.cage;
  const bool haveSlides = !builder.cutSlides.empty();

  const bool modelBlock = showModel;
  const bool slideBlock = showCutSlides;
  const bool cageEdges = (cageDisplay == CageEdges || cageDisplay == CageEdgesFaces) && haveSlides;
  const bool cageFaces = cageDisplay == CageEdgesFaces && haveSlides;
  const bool connections = showConnections && haveSlides;
  const bool orientationBlock = showOrientations && haveSlides;

  // Only slides with a section have a rectangle: the rows come from the mesh.
  Eigen::MatrixXd orientationV;
  Eigen::MatrixXi orientationF;
  if (orientationBlock) builder.buildOrientationMesh(orientationV, orientationF);

  // The conditions here must match those of the putBlock calls below. A block counted but not
  // copied would leave uninitialised rows, and one copied but not counted would run past the
  // matrices.
  Eigen::Index nV = 0, nF = 0;
  if (modelBlock) nV += model.vertexCount, nF += model.faceCount;
  if (slideBlock) nV += slideView.vertices.rows(), nF += slideView.faces.rows();
  if (cageFaces) nV += cage.vertexCount, nF += cage.faceCount;
  if (orientationBlock) nV += orientationV.rows(), nF += orientationF.rows();

  viewer::ViewerData& data = viewer.data;
  data.V.resize(nV, 3);
  data.F.resize(nF, 3);
  Eigen::MatrixXd colors(nF, 3);
  // Drops the lines of the previous composition and the red segments of the stroke; add_edges
  // below starts from an empty overlay.
  data.lines.resize(0, 9);
  data.points.resize(0, 6);
  data.dirty |= viewer::ViewerData::DIRTY_OVERLAY_LINES | viewer::ViewerData::DIRTY_OVERLAY_POINTS;

  Eigen::Index vo = 0, fo = 0;
  if (modelBlock)
    putBlock(data, colors, vo, fo, model.vertices.transpose(), model.faces, kModelColor);
  // Taken between the model block and the slide block: with a model of 1000 faces it is 1000 when
  // the model is shown and 0 when it is hidden.
  slideView.faceOffset = static_cast<int>(fo);
  // Zero makes setHighlight refuse every slide while none is displayed.
  slideView.shownSlides = slideBlock ? static_cast<int>(builder.cutSlides.size()) : 0;
  if (slideBlock)
    putBlock(data, colors, vo, fo, slideView.vertices, slideView.faces, kSlideColor);

  if (cageFaces) {
    putBlock(data, colors, vo, fo, cage.vertices.leftCols(cage.vertexCount).transpose(),
             cage.faces.topRows(cage.faceCount), kCageFaceColor);
  }
  if (cageEdges) {
    // Each edge once: its two faces list it in opposite directions, and only
    // the listing with the smaller index first is drawn.
    std::vector<std::pair<int, int>> edges;
    // In a closed triangle mesh each edge is shared by two faces, so 12 faces have 12 * 3 / 2 = 18
    // edges.
    edges.reserve(static_cast<size_t>(cage.faceCount) * 3 / 2);
    for (int f = 0; f < cage.faceCount; ++f)
      for (int j = 0; j < 3; ++j) {
        const int a = cage.faces(f, j), b = cage.faces(f, (j + 1) % 3);
        if (a < b) edges.emplace_back(a, b);
      }
    Eigen::MatrixXd starts(static_cast<Eigen::Index>(edges.size()), 3);
    Eigen::MatrixXd ends(static_cast<Eigen::Index>(edges.size()), 3);
    for (size_t e = 0; e < edges.size(); ++e) {
      starts.row(static_cast<Eigen::Index>(e)) = cage.vertices.col(edges[e].first).transpose();
      ends.row(static_cast<Eigen::Index>(e)) = cage.vertices.col(edges[e].second).transpose();
    }
    data.add_edges(starts, ends, kCageEdgeColor);
  }
  if (connections) {
    Eigen::MatrixXd starts, ends;
    builder.buildConnections(starts, ends);
    data.add_edges(starts, ends, kConnectionColor);
  }
  // Stays after the slide block, so its rows do not shift the recorded faceOffset.
  if (orientationBlock)
    putBlock(data, colors, vo, fo, orientationV, orientationF, kConnectionColor);

  data.set_colors(colors);
  data.compute_normals();
  data.grid_texture();
  // V and F were written directly, so their change is flagged by hand.
  data.dirty |= viewer::ViewerData::DIRTY_POSITION | viewer::ViewerData::DIRTY_FACE;
}
