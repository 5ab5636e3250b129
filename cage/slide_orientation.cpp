#include "cage/cage_builder.h"

// Not built yet: every slide keeps its fitted frame.
void CageBuilder::solveSlideOrientations() {
  slideOrientations.setConstant(static_cast<Eigen::Index>(cutSlides.size()),
                                std::complex<double>(1.0, 0.0));
}
