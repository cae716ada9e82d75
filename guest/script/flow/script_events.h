#pragma once

// Script events: their dispatch along a chain of elements and owners
// (bound at 0x8221E6A0), the dispatch state that handlers read and redirect,
// and the three methods that pass events on. Events travel as an EventKey
// (object handle, event code), 28-byte EventArgs (+0 the object concerned,
// +24 the handled byte) and an 84-byte FloatParamRecord.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// The state of the running dispatch: its key, runner and position. The
// title keeps them in globals whose addresses are not known: they are kept on
// the host side, per thread (dispatch runs on the script thread alone), and
// every dispatch saves them on entry and restores them on every return.
struct EventDispatchState {
  u32 key[2] = {0, 0};
  u32 runner = 0;
  u32 owner = 0;
  u32 element = 0;
};
EventDispatchState& CurrentEventDispatch();

// Dispatches nested deeper than this on one thread deliver nothing and
// answer the default float constant (the runner's depth byte would wrap and
// the guest stack would not last).
inline constexpr u32 kMaxNestedDispatches = 64;

// (runner, first owner, first element, key, args, extra) -> the float the
// handlers leave, the default float constant when none sets one.
float DispatchScriptEvent(Guest& g, u32 runner, u32 owner, u32 element, u32 key, u32 args, u32 extra);

// (element with an owner at +4 and an event target record at +12, event
// code, args, params) -> the world-context answer of the element's target
// record for the event; the default float constant when the owner is not
// active (args untouched then).
float SendElementEvent(Guest& g, u32 element, u32 code, u32 args, u32 params);
// The event-forward op's evaluate (slot 13): the running dispatch's event
// passed on from its current position with the op's four float arguments.
// Without an evaluation frame the forwarded record starts as a default
// float record and the context as a cleared one.
float EventForwardOpEvaluate(Guest& g, u32 op);
// The Class534 op's execute (slot 13): its Class534 operand resolved and the
// operation applied to it; the default float constant.
float Class534OpExecute(Guest& g, u32 op);

}  // namespace corvale::guest::script::flow
