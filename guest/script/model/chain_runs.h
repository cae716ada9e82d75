#pragma once

// The run of an element chain in the innermost evaluation frame, as inline
// code for callers that run chains over and over (a loop over objects) and
// keep one table use across their runs. frames.cpp binds the routines built
// from it: RunElementInFrame and EvaluateElementInFrame.
#include <cstring>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::chain_runs {

// What a run keeps of its elements' tables from one element to the next,
// by the rule every virtual call keeps its target by (VirtualCallSite): the
// slot's word is read for every element, and what was found for it holds
// while the word and the lookup table's change count stay as they were
// when it was found. A caller may keep one across its runs (a loop over
// objects), on one thread.
struct TableUse {
  // Slot 13's call.
  VirtualCallSite evaluate;
  // Slot 20's word and the lookup table's change count when the word was
  // found to name the link getter with the getter's own body bound at its
  // address; one less than the count (even, which no count is) when it was
  // found to name anything else.
  u32 next_word = 0;
  u32 next_changes = 0;
};

// Slot 20 of an element whose word is not the one kept, or names another
// routine than the link getter's own body (frames.cpp).
u32 NextElementOtherwise(Guest& g, u32 element, u32 word, TableUse& use);

// Slot 13 of an element, as every virtual call of a known signature runs:
// the typed evaluate (float(u32 element)) the table entry stands for as a
// host call, anything else through the table; either leaves the scalar mode,
// as the binding does after a float result. The run reads no register after
// an evaluate: its float result is dropped, and the run's own result is the
// record's.
[[gnu::always_inline]] inline void Evaluate(Guest& g, u32 element, TableUse& use) {
  g.CallVirtualAs<float()>(use.evaluate, element, kSlotEvaluate);
}

// Slot 20 of an element that has run, its next element as guest memory
// holds it (flag bits cleared). When the slot names the link getter and the
// getter's own body is bound there, the link is read here without the call;
// otherwise whatever slot 20 names is called. `before` is the link word as it
// was before the element ran, as guest memory holds it: when the element left
// it alone (the usual case), the next element is taken from that earlier
// read, so that the walk need not wait for the re-read, which only confirms
// it.
[[gnu::always_inline]] inline u32 NextElement(Guest& g, const ElementHeader& header, u32 before, TableUse& use) {
  u32 word;
  std::memcpy(&word, g.base + static_cast<u32>(header.vtable + 4 * kSlotGetNext), sizeof(word));
  if (word != use.next_word || use.next_changes != qel::ppc::LookupTableChanges()) [[unlikely]] {
    const u32 element = static_cast<u32>(reinterpret_cast<const u8*>(&header) - g.base);
    return ByteSwap(NextElementOtherwise(g, element, word, use));
  }
  constexpr u32 kElementBits = ByteSwap(~kLinkFlagBits);
  const u32 link = header.link.raw();
  if (link == before) [[likely]] {
    u32 next = before;
    asm("" : "+r"(next));  // the earlier read, not the confirming one
    return next & kElementBits;
  }
  return link & kElementBits;
}

// RunElementInFrame: runs the chain whose first element is the word at
// `slot` in the innermost frame: each element not disabled is evaluated
// (slot 13) as the frame's current element, until a stop bit of the frame's
// record is set or the chain ends. Without an open frame nothing runs and
// the result is the default float.
[[gnu::always_inline]] inline float RunInFrame(Guest& g, u32 slot, TableUse& use) {
  const u32 frame_address = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  if (frame_address == 0) return g.Read<float>(guest::core::title::kFloatZero);
  // The frame and its record in host memory, found once (the memory base
  // never moves).
  EvaluationFrame& frame = g.At<EvaluationFrame>(frame_address);
  const u32 saved = frame.current;
  // The frame's record is set when the frame is opened and stays for its
  // life; its status is read afresh before every element.
  FloatParamRecord& record = g.At<FloatParamRecord>(frame.record);
  // Each element as guest memory holds it, so that the frame takes it as it
  // is and the chain's end shows in the word itself; its address swapped
  // once, for its header.
  for (u32 stored = g.At<be<u32>>(slot).raw(); stored != 0;) {
    if ((record.status & kStopBits) != 0) break;
    const u32 element = ByteSwap(stored);
    frame.current = element;
    const ElementHeader& header = g.At<ElementHeader>(element);
    const u32 link = header.link.raw();
    if ((link & ByteSwap(kLinkDisabled)) == 0) Evaluate(g, element, use);
    stored = NextElement(g, header, link, use);
  }
  frame.current = saved;
  return record.result;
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
