#pragma once

// Corner c of a section is centre + sx * radiusU * axisU + sy * radiusV * axisV
// with (sx, sy) = sectionCornerSigns[c]; in a right-handed frame the corners
// 0 -> 1 -> 2 -> 3 run counter-clockwise about the section's normal. Cage
// vertex 4s + c is corner c of section s right after the assembly.
inline constexpr int sectionCornerSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

// Order in which a section's corners enter a node's hull quad, indexed by the
// parity of the node's side code: even (node on the normal's side) reverses
// the corners, odd keeps them. Either way the quad faces away from the node,
// and the two nodes of one cut slide wind its quad in opposite directions.
inline constexpr int sectionCornerOrder[2][4] = {{3, 2, 1, 0}, {0, 1, 2, 3}};
