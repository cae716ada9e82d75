#pragma once

// Reading the operands of the operand nodes: owned slots and counted operand
// arrays, evaluated through their elements' evaluate virtual (slot 13).
#include <cstdint>
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes::operands {

inline constexpr u32 kSlotEvaluate = 13;
inline constexpr u32 kSlotDescribe = 14;  // (element, text): appends the element's own text
inline constexpr u32 kSlotLabel = 15;     // (element) -> a record whose word +12 is its label text
inline constexpr u32 kCountMask = 0x3FFFFFFF;

inline bool Owns(u32 word) { return word != 0 && (word & 1) == 0; }

inline double Zero(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
inline double One(const Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
inline double Constant(const Guest& g, u32 address) { return g.Read<float>(address); }

// A title constant read where it is used, so that an evaluate whose kinds
// take different constants reads only the ones its kind takes.
struct TitleConstant {
  const Guest& g;
  u32 address;
  operator double() const { return Constant(g, address); }
};

// The element count of the counted array whose data pointer is at `slot`
// (its low 30 bits; 0 for an empty array).
inline u32 ArrayCount(const Guest& g, u32 slot) {
  const u32 data = g.Read<u32>(slot);
  return data == 0 ? 0 : g.Read<u32>(data - 4) & kCountMask;
}

// Entry i of the counted array at `slot`, or 0 past its count.
inline u32 ArrayEntry(const Guest& g, u32 slot, u32 i) {
  return i < ArrayCount(g, slot) ? g.Read<u32>(g.Read<u32>(slot) + 4 * i) : 0;
}

// The value an owned element's evaluate virtual leaves in f1, taken as the
// register holds it, as the title's own callers compute with it (a typed
// body's float arrives there exactly widened), and then in the scalar mode
// for the node's own work; the zero constant for a word that owns nothing.
// A typed evaluate bound at the slot's target runs as a host call, its float
// in a register (Guest::CallVirtualAs).
//
// Called without an argument, the evaluate is given the second argument
// register as the caller left it: the nodes that evaluate their operands so
// pass nothing past the element, and a body that takes a second argument
// (the binary operator's, which hands it to its own operands) reads that
// register as it is; as a typed argument the body runs as a host call.
template <class... Args>
[[gnu::always_inline]] inline double Value(Guest& g, u32 element, Args... arguments) {
  if (!Owns(element)) return Zero(g);
  double value;
  if constexpr (sizeof...(Args) == 0) {
    value = g.CallVirtualAs<double(u32)>(element, kSlotEvaluate, g.ctx.r4.u32);
  } else {
    value = g.CallVirtualAs<double(Args...)>(element, kSlotEvaluate, arguments...);
  }
  EnterScalarFloatMode(g.ctx);
  return value;
}
// The float-to-integer conversion of script values: truncation toward zero,
// NaN and values below the range the lowest integer, values at or above
// 2147483647 the highest.
inline s32 ToIntSaturating(double x) {
  if (std::isnan(x) || x < -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<s32>(x);
}

// Wrapping 32-bit sums and differences, as the guest's registers keep them.
inline s32 WrapAdd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline s32 WrapSubtract(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }

// A node's versioned chunk over the version-1 node base: versions first to
// last are read by `fields` (given the open chunk); any other version, or a
// refused base, steps to the chunk's end (the file's end when the end word
// lies before the chunk or past the file). 1 read, 0 skipped.
template <class Fields>
u32 LoadNodeChunk(Guest& g, u32 object, u32 stream, u32 context, u32 first, u32 last, Fields&& fields) {
  Chunk chunk(g, stream, last);
  if (!chunk.Takes(first, last, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, object, stream, context); })) {
    // Stepped over as the load tables do: a damaged end word ends the file,
    // so a refused chunk never moves the stream backwards.
    guest::classes::SkipChunkToEnd(g, chunk.reader());
    return 0;
  }
  fields(chunk);
  return chunk.Accept();
}

}  // namespace corvale::guest::script::nodes::operands
