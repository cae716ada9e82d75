#pragma once

#include <cstddef>

#include "guest/kit/types.h"

// Least form of the material binding set: only the layout that the draw
// queues and shader programs read. Its second array of 28-byte stage entries
// begins 84 bytes into the set; the first word of stage entry p points to a
// counted array of 12-byte binding elements (16-bit source number at +4), or
// is 0 when the entry has none.
namespace corvale::guest::effects::shader_param_set {

// A 12-byte binding element.
struct BindingElement {
  u8 pad0[4];
  be<u16> source;
  u8 pad6[6];
};
GUEST_SIZE(BindingElement, 12);
GUEST_OFFSET(BindingElement, source, 4);

// A 28-byte stage entry.
struct Stage {
  be<u32> bindings;  // counted array of BindingElement, or 0
  u8 pad4[24];
};
GUEST_SIZE(Stage, 28);
GUEST_OFFSET(Stage, bindings, 0);

// The set, as far as its stage entries.
struct ShaderParamSet {
  u8 pad0[84];
  Stage stages[1];  // the first; the others follow
};
GUEST_OFFSET(ShaderParamSet, stages, 84);

inline constexpr u32 kStageEntrySize = sizeof(Stage);
inline constexpr u32 kBindingElementSize = sizeof(BindingElement);

// The address of stage entry p of a set.
constexpr u32 StageEntry(u32 set, u32 p) { return set + offsetof(ShaderParamSet, stages) + kStageEntrySize * p; }

}  // namespace corvale::guest::effects::shader_param_set
