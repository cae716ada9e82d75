#pragma once

// The title's false and true values and the value of an element slot, as the
// op executes of this folder read them.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"

namespace corvale::guest::script::ops {

inline float C0(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
inline float C1(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

// An element slot's value: its evaluation, or C0 when it holds no element.
inline float ValueOf(Guest& g, u32 slot) {
  if (!Owns(slot)) return C0(g);
  return g.CallVirtual<float>(slot, kSlotEvaluate);
}

}  // namespace corvale::guest::script::ops
