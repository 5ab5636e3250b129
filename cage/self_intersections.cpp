#include "cage/cage_builder.h"

// Not built yet: the cage is left as the cover iterations made it.
void CageBuilder::removeSelfIntersections() {}
