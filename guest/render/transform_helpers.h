#pragma once

#include "guest/kit/kit.h"
#include "guest/kit/vector.h"

namespace corvale::guest::render {

// One plane {normal, w} carried by a matrix's rows: the normal turned by
// rows 0-2 (lane splats by the title's controls), its distance moved by the
// dot product of row 3 with the turned normal; stored whole at `out`. Each
// product and sum is rounded to single on its own.
void TransformPlaneByMatrix(Guest& g, u32 out, Vec128 normal, float w, u32 matrix);

}  // namespace corvale::guest::render
