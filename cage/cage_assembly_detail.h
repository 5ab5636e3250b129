#pragma once

class CageBuilder;

// The cage assembly after the sections: the steps of buildCage that follow
// computeSections, exposed so that tests can drive them with hand-set
// sections, node sides and slides.
namespace cage_assembly_detail {

// Reads cutSlides (count only), nodeSides, sections, model.bboxDiagonal and
// flipEdge; replaces the cage, nodeCenters and cageFaceNode.
void assembleCage(CageBuilder& builder);

}  // namespace cage_assembly_detail
