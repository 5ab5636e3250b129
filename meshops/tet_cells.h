#pragma once
#include <Eigen/Core>

// Cells of a tetrahedral mesh cut by a surface made of its faces: the classes
// of tetrahedra joined by flooding across shared faces that are not surface
// triangles. In a conforming mesh (two simplices meet only in a common face,
// edge or corner) the tetrahedra of one cell, with the faces between them,
// fill a connected open region that the surface does not meet, so anything
// constant off the surface (the winding number of a closed surface) takes
// one value on a whole cell.
//
// T: tetrahedra as rows of 4 vertex indices; S: surface triangles as rows of
// 3 indices into the same vertices, in any order and orientation, repeats
// allowed; a triangle with a repeated corner has no area and is left out.
// cellOf: per tetrahedron its cell; cells are numbered from 0 in the order of
// their lowest tetrahedron, so that tetrahedron is the cell's first.
//
// Returns false, cellOf emptied and cellCount 0, when the cells cannot be
// trusted: a face shared by more than two tetrahedra (not a mesh), or a
// surface triangle with three distinct corners that is no tetrahedron's face
// (the mesher merged or moved its corners, and a flood could cross it).
bool tetrahedronCells(const Eigen::MatrixXi& T, const Eigen::MatrixXi& S, Eigen::VectorXi& cellOf,
                      int& cellCount);
