#pragma once
#include <complex>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "model/cut_slide.h"

// Pieces of the slide orientation solve, exposed for tests. A rotation by t is
// represented by z = exp(4it), so rotations a quarter turn apart coincide.
namespace slide_orientation_detail {

// Appends the two rows of the ordered pair (d, e) of sides of one node at rows
// `row` and `row + 1`: z_d = R z_e for nearly parallel planes, z_d towards the
// fourth power of the planes' common line otherwise. Returns false and appends
// nothing when the pair is left out: the same slide, or a weight that is not
// finite (coinciding centres).
bool appendPairRows(const CutSlide& slideD, const CutSlide& slideE, int d, int e, int row,
                    std::vector<Eigen::Triplet<double>>& entries, std::vector<double>& rhs);

// The principal fourth root, angle in (-pi/4, pi/4]; a negative real z gives
// +45 degrees whatever the sign of its zero imaginary part.
std::complex<double> principalFourthRoot(std::complex<double> z);

// The stored orientation for the solution pair (x0, x1): the fourth root of
// the pair scaled to unit length; the identity (1, 0) for a zero or
// non-finite pair.
std::complex<double> orientationFromSolution(double x0, double x1);

}  // namespace slide_orientation_detail
