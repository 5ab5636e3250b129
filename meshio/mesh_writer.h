#pragma once
#include <string>

#include <Eigen/Core>

// Writes V (nV x 3 rows) and F (nF x 3 zero-based rows) as OBJ when the text
// from the last "." is exactly ".obj" or ".OBJ", as OFF for ".off" or ".OFF".
// Any other ending writes nothing, prints "^write Unsupported extension: " and
// the ending on standard error and returns false. A mesh not of triangles,
// with faces naming missing vertices or with a non-finite coordinate is
// refused the same way, its message naming the file. Numbers read back to the
// same doubles; the file is written through writeFileAtomically.
bool writeMesh(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
