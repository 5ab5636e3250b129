#include <cmath>
#include <complex>
#include <vector>

#include <Eigen/Geometry>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "cage/cage_builder.h"
#include "cage/slide_orientation_detail.h"

namespace slide_orientation_detail {

bool appendPairRows(const CutSlide& slideD, const CutSlide& slideE, int d, int e, int row,
                    std::vector<Eigen::Triplet<double>>& entries, std::vector<double>& rhs) {
  // Both sides of one slide in one node, or two slides with one centre, give
  // an infinite weight: such a pair says nothing about relative rotation.
  if (d == e) return false;
  const double vd = slideD.radiusU * slideD.radiusU + slideD.radiusV * slideD.radiusV;
  const double ve = slideE.radiusU * slideE.radiusU + slideE.radiusV * slideE.radiusV;
  const double weight =
      std::sqrt(vd + ve - std::abs(vd - ve)) / (slideD.center - slideE.center).norm();
  if (!std::isfinite(weight)) return false;

  const Eigen::Vector3d& nd = slideD.normal;
  const Eigen::Vector3d& ne = slideE.normal;
  const Eigen::Vector3d& ud = slideD.axisU;
  const Eigen::Vector3d& vdAxis = slideD.axisV;
  // Evaluated from the double nearest pi/4; equality is the parallel case and
  // a NaN falls to the crossing case.
  const double cosQuarterPi = std::cos(0.7853981633974483);
  if (std::abs(nd.dot(ne)) >= cosQuarterPi) {
    // M maps coordinates in e's frame to d's frame; scaled to determinant +-1
    // so that nearly parallel planes give a rotation (or a mirrored one).
    Eigen::Matrix2d M;
    M << ud.dot(slideE.axisU), ud.dot(slideE.axisV), vdAxis.dot(slideE.axisU),
        vdAxis.dot(slideE.axisV);
    const double det = M(0, 0) * M(1, 1) - M(0, 1) * M(1, 0);
    M *= 1.0 / std::sqrt(std::abs(det));
    Eigen::Matrix2d R;
    if (det < 0) {
      // Mirror: M diag(1, -1) is a rotation; the rows then ask z_d = R conj(z_e).
      M.col(1) = -M.col(1);
      const Eigen::Matrix2d M2 = M * M;
      R = M2 * M2;
      R.col(1) = -R.col(1);
    } else {
      const Eigen::Matrix2d M2 = M * M;
      R = M2 * M2;
    }
    entries.emplace_back(row, 2 * d, weight);
    entries.emplace_back(row, 2 * e, -weight * R(0, 0));
    entries.emplace_back(row, 2 * e + 1, -weight * R(0, 1));
    entries.emplace_back(row + 1, 2 * d + 1, weight);
    entries.emplace_back(row + 1, 2 * e, -weight * R(1, 0));
    entries.emplace_back(row + 1, 2 * e + 1, -weight * R(1, 1));
    rhs.push_back(0.0);
    rhs.push_back(0.0);
  } else {
    // Follow the line where the planes meet; its sign vanishes in the fourth power.
    const Eigen::Vector3d w = nd.cross(ne);
    std::complex<double> J(w.dot(ud), w.dot(vdAxis));
    J /= std::abs(J);
    std::complex<double> P = J * J;
    P = P * P;
    entries.emplace_back(row, 2 * d, weight);
    entries.emplace_back(row + 1, 2 * d + 1, weight);
    rhs.push_back(weight * P.real());
    rhs.push_back(weight * P.imag());
  }
  return true;
}

std::complex<double> principalFourthRoot(std::complex<double> z) {
  // arg(-1 - 0i) is -pi for std::pow; a zero imaginary part is made +0 so
  // that every negative real gives the angle pi.
  if (z.imag() == 0.0) z = std::complex<double>(z.real(), 0.0);
  return std::pow(z, 0.25);
}

std::complex<double> orientationFromSolution(double x0, double x1) {
  const double norm = Eigen::Vector2d(x0, x1).norm();
  if (!(norm > 0.0) || !std::isfinite(norm)) return {1.0, 0.0};
  const double scale = 1.0 / norm;
  return principalFourthRoot({x0 * scale, x1 * scale});
}

}  // namespace slide_orientation_detail

void CageBuilder::solveSlideOrientations() {
  using slide_orientation_detail::appendPairRows;
  using slide_orientation_detail::orientationFromSolution;
  const int slideCount = static_cast<int>(cutSlides.size());
  slideOrientations.resize(slideCount);
  if (slideCount == 0) return;

  std::vector<Eigen::Triplet<double>> entries;
  std::vector<double> rhs;
  int row = 0;
  for (const std::vector<int>& sides : nodeSides) {
    const int sideCount = static_cast<int>(sides.size());
    for (int j = 0; j < sideCount; ++j) {
      for (int l = 0; l < sideCount; ++l) {
        if (l == j) continue;
        const int d = sides[static_cast<size_t>(j)] / 2;
        const int e = sides[static_cast<size_t>(l)] / 2;
        if (appendPairRows(cutSlides[static_cast<size_t>(d)], cutSlides[static_cast<size_t>(e)],
                           d, e, row, entries, rhs))
          row += 2;
      }
    }
  }

  // Pull towards the fitted axes, the harder the more elongated the slide.
  for (int s = 0; s < slideCount; ++s) {
    const CutSlide& slide = cutSlides[static_cast<size_t>(s)];
    const double du = slide.radiusU - slide.radiusV;
    const double g = std::sqrt(alignLambda * (du * du) /
                               (slide.radiusU * slide.radiusU + slide.radiusV * slide.radiusV));
    entries.emplace_back(row, 2 * s, g);
    entries.emplace_back(row + 1, 2 * s + 1, g);
    rhs.push_back(g);
    rhs.push_back(0.0);
    row += 2;
  }

  // A slide with no nonzero entry (circular or alignLambda 0, and in no pair)
  // would make the factorisation meet a zero pivot and fail for every slide.
  // Its unknowns are decoupled from all others, so fixing them to the identity
  // leaves the rest of the solution as it was.
  std::vector<char> columnUsed(static_cast<size_t>(2 * slideCount), 0);
  for (const Eigen::Triplet<double>& t : entries)
    if (t.value() != 0.0) columnUsed[static_cast<size_t>(t.col())] = 1;  // NaN counts as used
  for (int s = 0; s < slideCount; ++s) {
    if (columnUsed[static_cast<size_t>(2 * s)] || columnUsed[static_cast<size_t>(2 * s + 1)])
      continue;
    entries.emplace_back(row, 2 * s, 1.0);
    entries.emplace_back(row + 1, 2 * s + 1, 1.0);
    rhs.push_back(1.0);
    rhs.push_back(0.0);
    row += 2;
  }

  Eigen::SparseMatrix<double> A(row, 2 * slideCount);
  A.setFromTriplets(entries.begin(), entries.end());
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(rhs.data(), row);
  const Eigen::SparseMatrix<double> At = A.transpose();
  const Eigen::SparseMatrix<double> N = At * A;
  const Eigen::VectorXd y = At * b;

  // A singular system (a rotation common to related slides left free) gives
  // the identity to every slide rather than values that do not exist.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(N);
  Eigen::VectorXd x;
  bool solved = ldlt.info() == Eigen::Success;
  if (solved) {
    x = ldlt.solve(y);
    solved = ldlt.info() == Eigen::Success;
  }
  for (int s = 0; s < slideCount; ++s)
    slideOrientations[s] = solved ? orientationFromSolution(x[2 * s], x[2 * s + 1])
                                  : std::complex<double>(1.0, 0.0);
}
