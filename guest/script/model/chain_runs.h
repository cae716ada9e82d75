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
  // Slot 20 keeps one target, the link getter's own body, for the one word
  // that names it: the lookup table's change count when that body was last
  // found bound at the getter's address (0, which no count is, until then).
  // While the count is another, the entry is looked at again for every
  // element whose word names the getter; any other slot-20 word keeps
  // nothing: what it names is called.
  u32 link_getter_changes = 0;
};

// Slot 20's word as an element's table holds it where it names the link
// getter.
inline constexpr u32 kLinkGetterWord = ByteSwap(AddressOf(guest::script::routine::ElementGetNext));

// Slot 20 of an element whose word is not the link getter's, or whose
// getter is not known to be its own body at the present change count
// (frames.cpp): the element's next element, flag bits cleared where it was
// read here.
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

// The element a link word names (as guest memory holds it: flag bits
// cleared, swapped) and its header, in three instructions with no copy
// between them: the walk from element to element waits on each, and a copy
// of a register is a cycle on some processors.
struct Step {
  u32 element;
  const ElementHeader* header;
};
[[gnu::always_inline]] inline Step StepTo(Guest& g, u32 link) {
  Step step{link, nullptr};
  const u8* header;
  asm("bswap %k0\n\tandl %3, %k0\n\tlea (%2,%q0), %1"
      : "+r"(step.element), "=r"(header)
      : "r"(g.base), "i"(~kLinkFlagBits));
  step.header = reinterpret_cast<const ElementHeader*>(header);
  return step;
}

// Whether the link word read after an element ran differs from the one read
// before, as a branch the compiler cannot see through: told that they are
// equal, or given a conditional move, it would take the next element from
// the later read, which waits on the evaluate, in place of the earlier.
[[gnu::always_inline]] inline bool LinkChanged(u32 now, u32 before) {
  asm goto("cmpl %1, %0\n\tjne %l2" : : "r"(now), "r"(before) : "cc" : changed);
  return false;
changed:
  return true;
}

// RunElementInFrame: runs the chain whose first element is the word at
// `slot` in the innermost frame: each element not disabled is evaluated
// (slot 13) as the frame's current element, until a stop bit of the frame's
// record is set or the chain ends. Without an open frame nothing runs and
// the result is the default float.
//
// The next element is slot 20's answer for the element after it ran. Where
// the slot's word (read after the run) names the link getter and its own
// body is bound at its address, the link is read here without the call:
// as guest memory holds it after the run, taken from the read before the run
// where the run left it alone (the usual case), so that the walk from
// element to element waits on no load made after an evaluate; the re-read
// only confirms it.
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
  const u32 first = g.At<be<u32>>(slot);
  for (Step at{first, &g.At<ElementHeader>(first)}; at.element != 0;) {
    if ((record.status & kStopBits) != 0) break;
    frame.current = at.element;
    const ElementHeader& header = *at.header;
    u32 link = header.link.raw();
    if ((link & ByteSwap(kLinkDisabled)) == 0) [[likely]] Evaluate(g, at.element, use);
    u32 word;
    std::memcpy(&word, g.base + static_cast<u32>(header.vtable + 4 * kSlotGetNext), sizeof(word));
    if (word != kLinkGetterWord || use.link_getter_changes != qel::ppc::LookupTableChanges()) [[unlikely]] {
      const u32 element = static_cast<u32>(reinterpret_cast<const u8*>(&header) - g.base);
      const u32 next = NextElementOtherwise(g, element, word, use);
      at = {next, &g.At<ElementHeader>(next)};
      continue;
    }
    if (LinkChanged(header.link.raw(), link)) [[unlikely]] link = header.link.raw();
    at = StepTo(g, link);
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
