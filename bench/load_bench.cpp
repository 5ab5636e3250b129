// Loading a model of about a million faces, stage by stage: parsing (OBJ and
// binary PLY), derived data, ray intersector, the checks that tell of open
// edges and inward faces, then the two queries that run per edit (a plane
// band walk, picks).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>

#include "fixtures/fixtures.h"
#include "meshio/mesh_reader.h"
#include "meshio/mesh_writer.h"
#include "meshops/mesh_ops.h"
#include "model/model_mesh.h"

namespace {

// 2 * 1024 * 512 = 1,048,576 faces.
struct LargeModel {
  // Declaration order matters: objPath and plyPath call dir.file() in their initialisers, so dir
  // has to come before them. Members are destroyed in reverse order, so dir also outlives the
  // rest.
  TempDir dir;
  TriMesh mesh = makeTorus(2.0, 0.5, 1024, 512);
  std::string objPath = dir.file("torus.obj");
  std::string plyPath = dir.file("torus.ply");
  ModelMesh model;

  // Both files and the in-memory model come from the same mesh, so the parsing, derivation and
  // query benchmarks all work on the same geometry.
  LargeModel() {
    writeMesh(objPath, mesh.V, mesh.F);
    // The element counts and property types declared here have to match the bytes appended below:
    // 12 per vertex (three floats) and 13 per face (one count byte and three 4-byte ints).
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                      std::to_string(mesh.V.rows()) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(mesh.F.rows()) +
                      "\nproperty list uchar int vertex_indices\nend_header\n";
    for (Eigen::Index v = 0; v < mesh.V.rows(); ++v)
      for (int c = 0; c < 3; ++c) {
        // The header declares float, so the double coordinate is narrowed before its bytes are
        // copied. They go out in the host's byte order, which matches the header on a
        // little-endian machine.
        const float x = static_cast<float>(mesh.V(v, c));
        ply.append(reinterpret_cast<const char*>(&x), 4);
      }
    for (Eigen::Index f = 0; f < mesh.F.rows(); ++f) {
      // The uchar that starts each face's list, giving its number of indices.
      ply.push_back(3);
      for (int c = 0; c < 3; ++c) {
        const int i = mesh.F(f, c);
        ply.append(reinterpret_cast<const char*>(&i), 4);
      }
    }
    writeFileText(plyPath, ply);
    model.verbose = 0;
    model.setMesh(mesh.V, mesh.F);
  }
};

// Built on the first call and then shared until the program exits, so a benchmark that changed the
// mesh, the files or the model would alter the input of those that run after it.
LargeModel& large() {
  static LargeModel m;
  return m;
}

// The thread count is the benchmark's Arg. V and F are created anew in each iteration, so their
// allocation and release count towards the time.
void parse(benchmark::State& state, const std::string& path) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    if (!readTriangleMesh(path, V, F)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(F.data());
  }
}

void BM_ParseObj(benchmark::State& state) { parse(state, large().objPath); }
void BM_ParsePly(benchmark::State& state) { parse(state, large().plyPath); }

// Normals, adjacency, diagonal and barycentres, as a load derives them.
void BM_DerivedData(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const ModelMesh& model = large().model;
  for (auto _ : state) {
    Eigen::MatrixXd faceNormals, vertexNormals, barycenters;
    Eigen::MatrixXi adjacency;
    perFaceNormals(model.vertices, model.faces, Eigen::Vector3d::Zero(), faceNormals);
    // Takes the face normals computed just before, so the two calls can't be swapped.
    perVertexNormals(model.vertices, model.faces, faceNormals, vertexNormals);
    triangleTriangleAdjacency(model.faces, adjacency);
    // The diagonal is used nowhere else; handing it to DoNotOptimize keeps the compiler from
    // dropping the computation.
    benchmark::DoNotOptimize(boundingBoxDiagonal(model.vertices));
    barycenter(model.vertices, model.faces, barycenters);
    benchmark::DoNotOptimize(adjacency.data());
  }
}

void BM_Adjacency(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const ModelMesh& model = large().model;
  for (auto _ : state) {
    Eigen::MatrixXi adjacency;
    triangleTriangleAdjacency(model.faces, adjacency);
    benchmark::DoNotOptimize(adjacency.data());
  }
}

void BM_VertexNormals(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const ModelMesh& model = large().model;
  for (auto _ : state) {
    Eigen::MatrixXd faceNormals, vertexNormals;
    // Vertex normals need face normals as input, so the measured time covers both steps.
    perFaceNormals(model.vertices, model.faces, Eigen::Vector3d::Zero(), faceNormals);
    perVertexNormals(model.vertices, model.faces, faceNormals, vertexNormals);
    benchmark::DoNotOptimize(vertexNormals.data());
  }
}

void BM_IntersectorBuild(benchmark::State& state) {
  const LargeModel& m = large();
  // Converted once, ahead of the loop, so the cast to float isn't part of the build time.
  const Eigen::MatrixXf Vf = m.mesh.V.cast<float>();
  for (auto _ : state) {
    RayIntersector intersector;
    if (!intersector.init(Vf, m.mesh.F)) state.SkipWithError("build failed");
  }
}

// The checks after a load that tell of open edges and inward faces: on the
// closed torus (a scan of the adjacency and the volume sum), and with every
// 100th face removed (the open edges counted over all faces).
void loadChecks(benchmark::State& state, const Eigen::MatrixXi& F) {
  const ModelMesh& model = large().model;
  Eigen::MatrixXi adjacency;
  // Adjacency refers to faces by row, so it is computed from the F passed in rather than taken
  // from the model, whose rows differ once faces are removed. It stays outside the timed loop.
  triangleTriangleAdjacency(F, adjacency);
  // Declared outside the loop so that the last iteration's count can be reported as a counter.
  long long open = 0;
  for (auto _ : state) {
    open = countOpenEdges(F, adjacency);
    double magnitude = 0.0;
    benchmark::DoNotOptimize(orientedVolume(model.vertices, F, &magnitude));
  }
  state.counters["open_edges"] = static_cast<double>(open);
}

void BM_LoadChecksClosed(benchmark::State& state) { loadChecks(state, large().model.faces); }

void BM_LoadChecksOpen(benchmark::State& state) {
  const Eigen::MatrixXi& F = large().model.faces;
  // Rows 0, 100, 200 and so on are dropped, which is the face count divided by 100, rounded up: of
  // 1,048,576 faces 10,486 go and 1,038,090 stay. The vertices are untouched, so the remaining
  // indices still fit the model.
  Eigen::MatrixXi holed(F.rows() - (F.rows() + 99) / 100, 3);
  for (Eigen::Index f = 0, kept = 0; f < F.rows(); ++f)
    if (f % 100 != 0) holed.row(kept++) = F.row(f);
  loadChecks(state, holed);
}

// The whole load: read, derive, build.
void BM_LoadModel(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ModelMesh model;
    model.verbose = 0;
    if (!model.loadModel(large().objPath)) state.SkipWithError("load failed");
  }
}

// A plane through the torus axis: one loop of the tube, about 1,000 faces.
void BM_PlaneBandWalk(benchmark::State& state) {
  ModelMesh& model = large().model;
  int face = -1, vertex = -1;
  Eigen::Vector3d point;
  // The ray starts on the tube's centre circle and runs parallel to the axis, giving the walk a
  // seed face. Its origin lies 1e-4 off the plane y = 0, under a hundredth of the ring's step of
  // about 0.012.
  if (!model.pickModelVertex({2.0, 1e-4, 0}, {0, 0, 1}, face, vertex, point)) {
    state.SkipWithError("seed pick missed");
    return;
  }
  Eigen::VectorXi band;
  for (auto _ : state) {
    // The plane y = 0 cuts the tube at x = 2 and again at x = -2; the walk starts from the seed
    // face and covers just the loop on that side.
    model.collectPlaneBandFaces({0, 0, 0}, {0, 1, 0}, face, band);
    benchmark::DoNotOptimize(band.data());
  }
  state.counters["faces"] = static_cast<double>(band.size());
}

// 10,000 rays from inside the tube in random directions.
void BM_Picks10k(benchmark::State& state) {
  const ModelMesh& model = large().model;
  // The fixed seed repeats the same rays from run to run of one build, which keeps timings
  // comparable.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), dir(-1.0, 1.0);
  std::vector<Eigen::Vector3d> origins, directions;
  for (int i = 0; i < 10000; ++i) {
    const double a = angle(rng);
    origins.emplace_back(2.0 * std::cos(a), 2.0 * std::sin(a), 0.0);
    // Components are drawn from a cube and not normalised, so the directions vary in length.
    directions.emplace_back(dir(rng), dir(rng), dir(rng));
  }
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
      int face, vertex;
      Eigen::Vector3d point;
      // Adds 1 for a hit and 0 for a miss; the sum gives the picks a result that is used.
      hits += model.pickModelVertex(origins[i], directions[i], face, vertex, point);
    }
    benchmark::DoNotOptimize(hits);
  }
}

}  // namespace

// Each Arg registers a separate run, read back through state.range(0) as the thread count. Wall
// time is used because the main thread's CPU time would leave out work done by other OpenMP
// threads.
BENCHMARK(BM_ParseObj)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePly)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DerivedData)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adjacency)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexNormals)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
// No Arg here, as the function never reads state.range(0).
BENCHMARK(BM_IntersectorBuild)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChecksClosed)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChecksOpen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModel)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneBandWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picks10k)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
