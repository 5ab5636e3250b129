#include "model/ellipse_fit.h"

#include <cmath>
#include <complex>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "model/ellipse_fit_detail.h"
#include "model/plane_fit.h"

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// GeneralizedEigenSolver::info() asserts that the values were computed, so
// it cannot tell a failed reduction in a checked build; this reads the same
// flag without the assertion.
class PencilSolver : public Eigen::GeneralizedEigenSolver<Eigen::MatrixXd> {
 public:
  PencilSolver(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B)
      : Eigen::GeneralizedEigenSolver<Eigen::MatrixXd>(A, B) {}
  bool converged() const { return m_valuesOkay; }
};

// Direct least-squares conic for the scatter S and constraint K: the null
// vector of S - lambda K for the pair with the smallest real(alpha) * beta.
// The product has the eigenvalue's sign and is zero for the infinite
// eigenvalues of the singular K, so no infinite quotient is ever formed.
// Returns false (conic untouched) when the solver fails or the selected
// eigenvalue is not finite.
bool solveConic(const Eigen::MatrixXd& S, const Eigen::MatrixXd& K, Eigen::VectorXd& conic) {
  // Eigen's QZ iteration never ends on an all-zero S (no points): no
  // subdiagonal entry ever counts as negligible against a zero norm.
  // Non-finite entries could only give non-finite values, so they skip it too.
  if (!S.allFinite() || !(S.cwiseAbs().maxCoeff() > 0)) return false;
  const PencilSolver solver(S, K);
  if (!solver.converged()) return false;
  const Eigen::VectorXcd alphas = solver.alphas();
  const Eigen::VectorXd betas = solver.betas();
  Eigen::Index k = 0;
  double smallest = alphas(0).real() * betas(0);
  for (Eigen::Index i = 1; i < alphas.size(); ++i) {
    const double product = alphas(i).real() * betas(i);
    if (product < smallest) {  // strict: of equal products the lower index wins
      smallest = product;
      k = i;
    }
  }
  const double lambda = alphas(k).real() / betas(k);
  if (!std::isfinite(lambda)) return false;

  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(S - lambda * K, Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) return false;
  conic = svd.matrixV().col(S.cols() - 1);  // singular vector of the smallest value
  return true;
}

}  // namespace

void ellipseFromConic(const Eigen::VectorXd& conic, Eigen::Vector2d& centre,
                      Eigen::Vector2d& axis1, Eigen::Vector2d& axis2, double& r1, double& r2) {
  const double a = conic(0), b = conic(1), c = conic(2), d = conic(3), e = conic(4);
  const double f = conic(5);
  const double theta = std::atan2(b, a - c) / 2;  // in [-90, 90] degrees
  const double s = std::sin(theta), co = std::cos(theta);
  axis1 = Eigen::Vector2d(co, s);
  axis2 = Eigen::Vector2d(-s, co);

  // In the frame (axis1, axis2) the xy term vanishes.
  const double aRot = a * co * co + b * s * co + c * s * s;
  const double cRot = a * s * s - b * s * co + c * co * co;
  const double dRot = co * d + s * e;
  const double eRot = co * e - s * d;

  centre = -((dRot / aRot) * axis1 + (eRot / cRot) * axis2) / 2;
  const double fCentred = f - (dRot * dRot / aRot + eRot * eRot / cRot) / 4;
  const double aUnit = aRot / (-fCentred);
  const double cUnit = cRot / (-fCentred);
  r1 = 1 / std::sqrt(aUnit);
  r2 = 1 / std::sqrt(cUnit);
}

void fitEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, Eigen::Vector2d& axis1,
                Eigen::Vector2d& axis2, double& r1, double& r2) {
  // S = D D^T summed point by point; D (6 x N) is never formed.
  Eigen::Matrix<double, 6, 6> scatter = Eigen::Matrix<double, 6, 6>::Zero();
  for (Eigen::Index j = 0; j < points.cols(); ++j) {
    const double x = points(0, j), y = points(1, j);
    Eigen::Matrix<double, 6, 1> row;
    row << x * x, x * y, y * y, x, y, 1.0;
    scatter.noalias() += row * row.transpose();
  }
  const Eigen::MatrixXd S = scatter;
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(6, 6);  // k^T K k = b^2 - 4ac
  K(0, 2) = K(2, 0) = -2;
  K(1, 1) = 1;

  Eigen::VectorXd conic;
  if (!solveConic(S, K, conic)) {
    centre.setConstant(notANumber);
    axis1.setConstant(notANumber);
    axis2.setConstant(notANumber);
    r1 = r2 = notANumber;
    return;
  }
  ellipseFromConic(conic, centre, axis1, axis2, r1, r2);
}

void fitAxisAlignedEllipse(const Eigen::MatrixXd& points, Eigen::Vector2d& centre, double& r1,
                           double& r2) {
  Eigen::Matrix<double, 5, 5> scatter = Eigen::Matrix<double, 5, 5>::Zero();
  for (Eigen::Index j = 0; j < points.cols(); ++j) {
    const double x = points(0, j), y = points(1, j);
    Eigen::Matrix<double, 5, 1> row;
    row << x * x, y * y, x, y, 1.0;
    scatter.noalias() += row * row.transpose();
  }
  const Eigen::MatrixXd S = scatter;
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(5, 5);  // k^T K k = -4ac
  K(0, 1) = K(1, 0) = -2;

  Eigen::VectorXd conic;
  if (!solveConic(S, K, conic)) {
    centre.setConstant(notANumber);
    r1 = r2 = notANumber;
    return;
  }
  const double a = conic(0), c = conic(1), d = conic(2), e = conic(3), f = conic(4);
  centre = Eigen::Vector2d(-0.5 * d / a, -0.5 * e / c);
  const double fCentred = f - (d * d / a + e * e / c) / 4;
  r1 = 1 / std::sqrt(a / (-fCentred));
  r2 = 1 / std::sqrt(c / (-fCentred));
}

void fitCutSlideEllipse(const Eigen::MatrixXd& points, Eigen::Vector3d& center,
                        Eigen::Vector3d& normal, Eigen::Vector3d& axisU,
                        Eigen::Vector3d& axisV, double& radiusU, double& radiusV) {
  Eigen::Vector3d centroid, planeNormal, u, v;
  fitPlanePca(points, centroid, planeNormal);
  planeBasis(planeNormal, u, v);
  Eigen::MatrixXd planar;
  projectToPlane(points, centroid, planeNormal, u, v, planar);

  Eigen::Vector2d centre2, axis1, axis2;
  double r1, r2;
  fitEllipse(planar, centre2, axis1, axis2, r1, r2);

  // (u, v, normal) is right-handed, so (axisU, axisV, normal) is too.
  center = centroid + centre2.x() * u + centre2.y() * v;
  normal = planeNormal;
  axisU = axis1.x() * u + axis1.y() * v;
  axisV = axis2.x() * u + axis2.y() * v;
  radiusU = r1;
  radiusV = r2;
}

void refitCutSlideEllipse(const Eigen::MatrixXd& points, const Eigen::Vector3d& normal,
                          const Eigen::Vector3d& axisU, const Eigen::Vector3d& axisV,
                          Eigen::Vector3d& center, double& radiusU, double& radiusV) {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (Eigen::Index j = 0; j < points.cols(); ++j) sum += points.col(j);
  const Eigen::Vector3d centroid = sum / static_cast<double>(points.cols());

  Eigen::MatrixXd planar;
  projectToPlane(points, centroid, normal, axisU, axisV, planar);
  Eigen::Vector2d centre2;
  double r1, r2;
  fitAxisAlignedEllipse(planar, centre2, r1, r2);

  center = centroid + centre2.x() * axisU + centre2.y() * axisV;
  radiusU = r1;
  radiusV = r2;
}
