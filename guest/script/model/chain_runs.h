#pragma once

// The run of an element chain in the innermost evaluation frame, as inline
// code for callers that run chains over and over (a loop over objects) and
// keep one table use across their runs. frames.cpp binds the routines built
// from it: RunElementInFrame and EvaluateElementInFrame.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::chain_runs {

// What a run needs of an element's table: the bound body of its slot 13 and
// whether its slot 20 is the link getter with its own body bound. Tables are
// title data and bindings are made before any script runs, so a run looks a
// table up once for as long as consecutive elements share it, and a caller
// may keep one across its runs.
struct TableUse {
  u32 vtable = 0;
  u32 evaluate = 0;         // slot 13's address
  PPCFunc* body = nullptr;  // bound there, or null: called the usual way
  // The typed body that `body` runs, when it is an element evaluate
  // (float(u32 element)): called as a host function while the entry still
  // holds `body`.
  TypedEntry typed = nullptr;
  bool own_next = false;
};

// Fills `use` for the table at `table` (frames.cpp).
void Look(Guest& g, TableUse& use, u32 table);

[[gnu::always_inline]] inline void Evaluate(Guest& g, u32 element, TableUse& use) {
  const u32 vtable = g.At<ElementHeader>(element).vtable;
  if (vtable != use.vtable) [[unlikely]] Look(g, use, vtable);
  // An entry patched since the table was looked up runs as bound now.
  if (use.body == nullptr || LookupFunction(g.base, use.evaluate) != use.body) [[unlikely]] {
    g.CallVirtual(element, kSlotEvaluate);
    return;
  }
  // The run reads no register after an evaluate: its float result is
  // dropped, and the run's own result is the record's.
  if (use.typed != nullptr) [[likely]] {
    reinterpret_cast<float (*)(Guest&, u32)>(use.typed)(g, element);
    EnterScalarFloatMode(g.ctx);  // as the binding leaves the mode after a float result
    return;
  }
  g.ctx.r3.u64 = element;
  g.ctx.ctr.u64 = use.evaluate;
  use.body(g.ctx, g.base);
}

// Slot 20 of an element that has run. When the slot names the link getter
// and the getter's own body is bound there, the link is read here without
// the call; otherwise whatever slot 20 names is called. `before` is the link
// word as it was before the element ran: when the element left it alone (the
// usual case), the next element is taken from that earlier read, so that the
// walk need not wait for the re-read, which only confirms it.
[[gnu::always_inline]] inline u32 NextElement(Guest& g, u32 element, u32 before, TableUse& use) {
  const u32 vtable = g.At<ElementHeader>(element).vtable;
  if (vtable != use.vtable) [[unlikely]] Look(g, use, vtable);
  if (use.own_next) [[likely]] {
    const u32 link = g.At<ElementHeader>(element).link;
    if (link == before) [[likely]] {
      u32 next = before;
      asm("" : "+r"(next));  // the earlier read, not the confirming one
      return next & ~kLinkFlagBits;
    }
    return link & ~kLinkFlagBits;
  }
  return g.CallVirtual<u32>(element, kSlotGetNext);
}

// RunElementInFrame: runs the chain whose first element is the word at
// `slot` in the innermost frame: each element not disabled is evaluated
// (slot 13) as the frame's current element, until a stop bit of the frame's
// record is set or the chain ends. Without an open frame nothing runs and
// the result is the default float.
[[gnu::always_inline]] inline float RunInFrame(Guest& g, u32 slot, TableUse& use) {
  const u32 frame_address = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  if (frame_address == 0) return g.Read<float>(guest::core::title::kFloatZero);
  const Ptr<EvaluationFrame> frame(frame_address);
  const u32 saved = g[frame].current;
  // The frame's record is set when the frame is opened and stays for its
  // life; its status is read afresh before every element.
  const Ptr<FloatParamRecord> record(g[frame].record);
  for (u32 element = g.Read<u32>(slot); element != 0;) {
    if ((g[record].status & kStopBits) != 0) break;
    g[frame].current = element;
    const u32 link = g.At<ElementHeader>(element).link;
    if ((link & kLinkDisabled) == 0) Evaluate(g, element, use);
    element = NextElement(g, element, link, use);
  }
  g[frame].current = saved;
  return g[record].result;
}

// EvaluateElementInFrame: runs a chain inside the frame already open, with
// the value at +44 of the context's record and stop bit 2 cleared; the float
// goes to context +8. True unless the run ended on stop bit 0 or 1 without
// bit 2. The run of the chain is made here (`in_place`, for a caller that
// knows RunElementInFrame's own body to be bound) or called.
[[gnu::always_inline]] inline u32 EvaluateInFrame(Guest& g, u32 context, u32 value, u32 slot, TableUse& use, bool in_place) {
  const Ptr<FloatParamRecord> record(g.Read<u32>(context));
  g[record].words[0] = value;
  g[record].status = g[record].status & ~kStopBit2;
  float result;
  if (in_place) [[likely]] {
    result = RunInFrame(g, slot, use);
    EnterScalarFloatMode(g.ctx);  // as the call's float result would
  } else {
    result = g.Call(guest::script::routine::RunElementInFrame, slot);
  }
  g.Write<float>(context + 8, result);
  const u32 status = g[record].status;
  return (status & kStopBits) == 0 || (status & kStopBit2) != 0 ? 1 : 0;
}

}  // namespace corvale::guest::script::chain_runs
