#pragma once

// Class165's evaluation: when its trigger value exceeds a threshold, it
// starts an effect for the region element its reference names, placed at
// the matrix of the innermost frame's subject.
#include "guest/kit/kit.h"

namespace corvale::guest::script::ops {

// The title data the evaluation reads besides the shared false and true
// values: the f32 threshold the trigger must exceed and the 16-byte mask
// XORed into the placement's second row when no angles are given.
struct Class165Constants {
  u32 threshold = 0;
  u32 row_mask = 0;
};

// Slot 13: true when an effect was started, else false.
float Class165Evaluate(Guest& g, u32 op, const Class165Constants& constants);

// The slot-13 body over the title's threshold and row mask. Neither has an
// address of its own yet, so no instance is bound at the body's address
// (0x821D8C00); the change that names them binds one there.
template <u32 Threshold, u32 RowMask>
float Class165EvaluateWith(Guest& g, u32 op) {
  return Class165Evaluate(g, op, {.threshold = Threshold, .row_mask = RowMask});
}

}  // namespace corvale::guest::script::ops
