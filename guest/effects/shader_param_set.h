#pragma once

#include "guest/kit/types.h"

// Least form of the material binding set: only the layout that the draw
// queues and shader programs read. Its second array of 28-byte stage entries
// begins 84 bytes into the set; the first word of stage entry p points to a
// counted array of 12-byte binding elements (16-bit source number at +4), or
// is 0 when the entry has none.
namespace corvale::guest::effects::shader_param_set {

inline constexpr u32 kStageEntries = 84;
inline constexpr u32 kStageEntrySize = 28;
inline constexpr u32 kStageBindings = 0;  // u32: counted array of binding elements
inline constexpr u32 kBindingElementSize = 12;
inline constexpr u32 kBindingElementSource = 4;  // u16

// The address of stage entry p of a set.
constexpr u32 StageEntry(u32 set, u32 p) { return set + kStageEntries + kStageEntrySize * p; }

}  // namespace corvale::guest::effects::shader_param_set
