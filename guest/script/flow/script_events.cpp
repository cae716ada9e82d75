// Script event dispatch along elements and owners, and the three methods
// that pass events on: the element event send, the event-forward op and the
// Class534 op.
#include "guest/script/flow/script_events.h"

#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/handles.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/pending_state.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;
namespace tr = ::corvale::guest::script::tracks::routine;

// Runner fields.
constexpr u32 kRunnerFlags = 4;  // bit 1: the last event 2 was not handled
constexpr u32 kRunnerDepth = 5;
constexpr u32 kRunnerQueueA = 16, kRunnerQueueB = 20;  // the pending state reference
constexpr u32 kRunnerContext = 32;  // the outermost dispatch's local context, 0 none
constexpr u8 kUnhandledEvent2 = 0x2;
// Element and owner fields.
constexpr u32 kElementOwner = 4, kElementNext = 52;  // HandleRef to the next element
constexpr u32 kOwnerNext = 88;                       // ObjectHandle of the next owner
// EventArgs.
constexpr u32 kArgsObject = 0, kArgsHandled = 24, kArgsSize = 28;
// The local event context: EventArgs, then the float record.
constexpr u32 kContextSize = kArgsSize + sizeof(FloatParamRecord);
constexpr u32 kBoundMatrixSize = 64;
constexpr u32 kStandardCodeA = 0, kStandardCodeB = 1, kResultCode = 2;

float Standard(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

bool SameKey(const Guest& g, u32 a, u32 b) { return g.Read<u32>(a) == g.Read<u32>(b) && g.Read<u32>(a + 4) == g.Read<u32>(b + 4); }

// The key of the world's primary object for an event code, at `at`.
void PrimaryKey(Guest& g, u32 at, u32 code) {
  g.Call(sr::AttachWorldPrimaryObject, at, g.Read<u32>(guest::core::title::kGameObject), code);
}

// (event context) -> the context: the EventArgs part's words +0..+20 cleared
// and its byte +24 set to 1, then the float record made with the default
// float in its four arguments (its two vectors copied from zero bytes).
u32 InitEventContext(Guest& g, u32 context) {
  for (u32 at = 0; at < kArgsHandled; at += 4) g.Write<u32>(context + at, 0);
  g.Write<u8>(context + kArgsHandled, 1);
  GuestFrame frame(g, 16);
  const u32 zero = frame.Locals();
  for (u32 at = 0; at < 16; at += 4) g.Write<u32>(zero + at, 0);
  const float standard = Standard(g);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(context + kArgsSize), standard, standard, standard, standard,
         zero, zero);
  return context;
}

thread_local EventDispatchState dispatch_state;
thread_local u32 dispatch_nesting = 0;

class NestingScope {
 public:
  NestingScope() { ++dispatch_nesting; }
  ~NestingScope() { --dispatch_nesting; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
};

}  // namespace

EventDispatchState& CurrentEventDispatch() { return dispatch_state; }

float DispatchScriptEvent(Guest& g, u32 runner, u32 owner, u32 element, u32 key, u32 args, u32 extra) {
  if (dispatch_nesting >= kMaxNestedDispatches) {
    GUEST_LOG_ONCE(kWarning, "corvale: script events dispatched more than {} deep deliver nothing", kMaxNestedDispatches);
    return Standard(g);
  }
  NestingScope nesting;
  // The context is the data block of a state bound while it is the runner's
  // (+32): a binding whose arguments carry a matrix copies it past the
  // context's 112 bytes, so 64 bytes are kept free behind it.
  GuestFrame frame(g, 24 + 8 + kContextSize + kBoundMatrixSize);
  const u32 keys = frame.Locals(), result = keys + 24, flag = result + 4, context = flag + 4;
  PrimaryKey(g, keys, kStandardCodeA);
  PrimaryKey(g, keys + 8, kStandardCodeB);
  const bool standard_event = SameKey(g, key, keys) || SameKey(g, key, keys + 8);

  EventDispatchState& state = dispatch_state;
  const EventDispatchState saved = state;
  state.key[0] = g.Read<u32>(key);
  state.key[1] = g.Read<u32>(key + 4);
  const u8 handled_on_entry = g.Read<u8>(args + kArgsHandled);
  InitEventContext(g, context);
  if (g.Read<u32>(runner + kRunnerContext) == 0) {
    g.Write<u32>(runner + kRunnerContext, context);
    g.Write<u32>(context, g.Read<u32>(args + kArgsObject));
  }
  state.runner = runner;
  g.Write<u8>(runner + kRunnerDepth, static_cast<u8>(g.Read<u8>(runner + kRunnerDepth) + 1));
  g.Write<float>(result, Standard(g));
  g.Write<u8>(flag, 0);

  // Handlers may redirect the walk through the state. An element whose owner
  // is not on the chain is never offered the event: once the owner chain has
  // ended with such an element left, the walk ends. A chain that never ends
  // (a ring of owners) is cut after kMaxWalkSteps.
  u32 e = element, o = owner;
  for (u32 steps = 0; e != 0 || o != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a script event's owner chain did not end within {} steps; the dispatch stops",
                     kMaxWalkSteps);
      break;
    }
    state.owner = o;
    state.element = e;
    if (e != 0 && g.Read<u32>(e + kElementOwner) == o) {
      state.element = g.Call(sr::HandleRefResolve, Ptr<core::HandleRef>(e + kElementNext), 0);
      // An element answers through its own keyed entries (+60), an owner
      // through the entries of its +116 list whose conditions accept the
      // runner.
      const u8 taken = static_cast<u8>(g.Call(tr::RunEntryByKey, e, key, runner, args, extra, result, flag));
      g.Write<u8>(args + kArgsHandled, taken);
      if (taken != 0) break;
    } else if (o == 0) {
      break;
    }
    state.owner = o != 0 ? handles::Resolve(g, g.Read<u32>(o + kOwnerNext)) : 0;
    if (!standard_event && o != 0) {
      const u8 taken = static_cast<u8>(g.Call(tr::RunConditionalEntryByKey, o, key, runner, args, extra, result, flag));
      g.Write<u8>(args + kArgsHandled, taken);
      if (taken != 0) break;
    }
    e = state.element;
    o = state.owner;
  }

  PrimaryKey(g, keys + 16, kResultCode);
  if (SameKey(g, key, keys + 16)) {
    const u8 flags = g.Read<u8>(runner + kRunnerFlags);
    g.Write<u8>(runner + kRunnerFlags, g.Read<u8>(flag) == 0 ? (flags | kUnhandledEvent2) : (flags & ~kUnhandledEvent2));
  }
  if (g.Read<u8>(runner + kRunnerDepth) == 1) {
    // The queued events are the runner's pending state: the switch runs its
    // leave and enter steps with copies of this dispatch's context, which
    // +32 names until the line below, so the two defaults (the arguments and
    // the extra word, passed as they come) are never read here.
    if (g.Read<u32>(runner + kRunnerQueueA) != 0 || g.Read<u32>(runner + kRunnerQueueB) != 0) {
      ApplyPendingState(g, runner, args, extra);
    }
    g.Write<u32>(runner + kRunnerContext, 0);
  }
  g.Write<u8>(args + kArgsHandled, handled_on_entry);
  state = saved;
  g.Write<u8>(runner + kRunnerDepth, static_cast<u8>(g.Read<u8>(runner + kRunnerDepth) - 1));
  return g.Read<float>(result);
}
GUEST_FUNCTION(0x8221E6A0, DispatchScriptEvent);

float SendElementEvent(Guest& g, u32 element, u32 code, u32 args, u32 params) {
  constexpr u32 kTargetRecord = 12;
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  PrimaryKey(g, key, code);
  const u32 owner = g.Read<u32>(element + kElementOwner);
  if ((g.Call(sr::IsObjectActive, owner) & 0xFF) == 0) return Standard(g);
  g.Write<u32>(args + kArgsObject, owner);
  return g.Call(sr::EvaluateInWorldContext, element + kTargetRecord, key, args, params);
}

float EventForwardOpEvaluate(Guest& g, u32 op) {
  constexpr u32 kArguments = 12, kList = 20;
  constexpr u32 kFrameContext = 12, kFrameParams = 16;
  constexpr u32 kWorkSize = 256;
  const u32 runner = dispatch_state.runner;
  if (runner == 0) return Standard(g);
  constexpr u32 kRecordSize = sizeof(FloatParamRecord);
  GuestFrame frame(g, kRecordSize + 16 + 32 + kWorkSize + 8 + 4);
  const u32 record = frame.Locals(), zero = record + kRecordSize, context = zero + 16, work = context + 32,
            key = work + kWorkSize;
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 frame_context = head != 0 ? g.Read<u32>(head + kFrameContext) : 0;
  const u32 frame_params = head != 0 ? g.Read<u32>(head + kFrameParams) : 0;
  // Without a frame the forwarded record starts as a default one and the
  // context as a cleared one.
  for (u32 at = 0; at < 16; at += 4) g.Write<u32>(zero + at, 0);
  if (frame_params != 0) {
    g.Call(sr::CopyFloatList, Ptr<FloatParamRecord>(record), Ptr<FloatParamRecord>(frame_params));
  } else {
    const float standard = Standard(g);
    g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(record), standard, standard, standard, standard, zero, zero);
  }
  for (u32 at = 0; at < kArgsSize; at += 4) g.Write<u32>(context + at, frame_context != 0 ? g.Read<u32>(frame_context + at) : 0);
  const u32 arguments = g.Read<u32>(op + kArguments);
  for (u32 k = 0; k < 4 && arguments != 0; ++k) {
    if (const u32 argument = g.Read<u32>(arguments + 4 * k)) {
      const float value = g.CallVirtual<float>(argument, kSlotEvaluate);
      g.Write<float>(record + offsetof(FloatParamRecord, params) + 4 * k, value);
    }
  }
  const auto forward = [&](u32 args) {
    g.Write<u32>(key, dispatch_state.key[0]);
    g.Write<u32>(key + 4, dispatch_state.key[1]);
    return g.Call(sr::DispatchScriptEvent, runner, dispatch_state.owner, dispatch_state.element, key, args, record);
  };
  const u32 list = g.Read<u32>(op + kList);
  if (list == 0 || (list & 1) != 0) {
    if (dispatch_state.owner == 0) return Standard(g);
    return forward(frame_context != 0 ? frame_context : context);
  }
  g.Call(sr::EvaluateEachInList, list, context, record, work, kWorkSize);
  const float value = dispatch_state.owner == 0 ? Standard(g) : forward(context);
  if (frame_context != 0) g.Write<u8>(frame_context + kArgsHandled, g.Read<u8>(context + kArgsHandled));
  return value;
}

float Class534OpExecute(Guest& g, u32 op) {
  constexpr u32 kTarget = 12, kFieldA = 32, kFieldB = 40, kRecordA = 48, kRecordB = 76, kRecordC = 104;
  if (const u32 target = g.Call(sr::OwnedRefResolveAs, op + kTarget, 1u)) {
    g.Call(tr::Class534RebuildIndexList, target, op + kFieldA, op + kFieldB, op + kRecordA, op + kRecordB, op + kRecordC);
  }
  return Standard(g);
}

}  // namespace corvale::guest::script::flow
