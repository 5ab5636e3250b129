#pragma once
#include <string>

#include <Eigen/Core>

// Tetrahedralisation through the external `tetgen` program (TetGen 1.5 command
// line), run as a child process on files in a private temporary folder.

// The program that tetrahedralize runs: a name looked up on PATH or a path.
// Process-wide; "tetgen" unless changed.
const std::string& tetgenProgram();
void setTetgenProgram(const std::string& program);

// Longest run of the child before it is killed and the call fails, seconds.
constexpr int tetgenTimeLimitSeconds = 600;

// Tetrahedralises the surface V (n x 3 rows), F (m x 3 rows into V) with the
// given switches (one argument, e.g. "-pq2Y"). Facets with the same three
// corners are passed once and facets with a repeated corner not at all: the
// program refuses duplicated facets. The child's standard output is ours.
//
// TV: the mesh vertices as rows (3 doubles), TT: the tetrahedra as rows of 4
// zero-based indices into TV, in the program's orientation (the fourth corner
// on the side of the first three's right-handed normal). With "Y" the surface
// points keep their coordinates, but not always their rows: the program
// merges coincident (or, with a warning, nearly coincident) points, drops
// points of no remaining tetrahedron and numbers the rest anew.
//
// Returns false, with TV and TT emptied, when the program cannot be started,
// crashes, exits non-zero, runs out of time, or leaves missing or malformed
// output; the temporary folder is removed in every case.
bool tetrahedralize(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                    const std::string& switches, Eigen::MatrixXd& TV, Eigen::MatrixXi& TT);
