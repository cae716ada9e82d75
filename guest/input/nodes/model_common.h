#pragma once
// Small helpers shared by the model-node routines.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/input/nodes/model.h"
#include "guest/kit/varargs.h"
#include "guest/input/routines.h"

namespace corvale::guest::input::nodes::detail {

// Element count of the counted array a field holds.
inline u32 CountAt(const Guest& g, u32 field) { return core::CountedArrayCount(g, g.Read<u32>(field)); }
inline u32 Resolve(const Guest& g, u32 handle) { return core::ResolveHandle(g, handle); }
inline u32 ResolveAt(const Guest& g, u32 field) { return Resolve(g, g.Read<u32>(field)); }
inline float TitleFloat(const Guest& g, u32 at) { return g.Read<float>(at); }

// Calls a guest address with eight words in r3..r10 and two floats in f1
// and f2 (the form of calls with more arguments than the typed one carries).
// Inline: the cell walk makes one of these per drawn entry.
inline void CallWithWordsAndFloats(Guest& g, u32 address, const u32 (&words)[8], float f1, float f2) {
  PPCContext& c = g.ctx;
  c.r3.u64 = words[0];
  c.r4.u64 = words[1];
  c.r5.u64 = words[2];
  c.r6.u64 = words[3];
  c.r7.u64 = words[4];
  c.r8.u64 = words[5];
  c.r9.u64 = words[6];
  c.r10.u64 = words[7];
  EnterScalarFloatMode(c);
  c.f[1] = static_cast<double>(f1);
  c.f[2] = static_cast<double>(f2);
  CallAddress(c, g.base, address);
}

// The locals a frame keeps free at its start for a callee's stacked words.
inline constexpr u32 kStackedArgumentRoom = 16;

// SubmitModelDraw from a frame whose first locals hold the stacked word
// (opened with at least kStackedArgumentRoom bytes).
inline u32 SubmitInCurrentFrame(Guest& g, u32 context, u32 object, u32 kind, u32 flag, u32 mask, u32 draw_flags,
                                u32 node, u32 sort_key, u32 stacked, float distance, float weight) {
  // The ninth word lies in the parameter area of the caller's frame.
  g.Write<u32>(g.ctx.r1.u32 + kParameterSaveOffset + 8 * 8 + 4, stacked);
  CallWithWordsAndFloats(g, AddressOf(guest::input::routine::SubmitModelDraw),
                         {context, object, kind, flag, mask, draw_flags, node, sort_key}, distance, weight);
  return g.ctx.r3.u32;
}

// One member of a member walk: a marked shared object is only reported, any
// other target walks its own members.
void VisitMember(Guest& g, u32 object, u32 target, u32 mask, u32 callback, u32 argument, u32 extra);

}  // namespace corvale::guest::input::nodes::detail
