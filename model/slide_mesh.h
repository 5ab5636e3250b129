#pragma once
#include <string>
#include <vector>

#include <Eigen/Core>

#include "model/cut_slide.h"

// The slide mesh: per slide a flat double cone of 102 vertices (two tips, a
// ring of 100 points on 1.5 times its ellipse) and 200 faces, in slide order,
// so that face f belongs to slide f / 200. V: 102k x 3, F: 200k x 3.
void cutSlidesToMesh(const std::vector<CutSlide>& slides, Eigen::MatrixXd& V,
                     Eigen::MatrixXi& F);

// Writes the slide mesh as OBJ or OFF by extension; prints nothing itself.
bool exportCutSlides(const std::vector<CutSlide>& slides, const std::string& fileName);
