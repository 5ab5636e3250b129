#pragma once
#include <string>

#include <Eigen/Core>

// Reads a triangle mesh, the format chosen by the path's extension (case
// insensitive): obj, off, ply (ascii or binary), stl (ascii or binary), wrl
// (VRML IndexedFaceSet) or mesh (MEDIT). Polygons are split as fans.
// V: nV x 3 rows; F: nF x 3 zero-based rows. Returns false, with a message on
// standard error and V, F untouched, for a file that cannot be opened, an
// unknown extension or malformed content.
bool readTriangleMesh(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F);
