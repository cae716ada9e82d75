// The object-ring loops: an op's per-object action run over the children of
// an object, or over an object and its siblings, for up to 1,000 ring
// members that pass the op's activity mode and filter, in ring order, until
// the action answers 0. The slot-test loop clears one status slot first and
// answers whether the bodies left it 0.
#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/core/objects.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/loop_records.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;

struct RingLoopOp {
  u8 pad0[12];
  be<u32> start_mode;  // 0: the object's children; 1: the object and its siblings
  u8 object[44];       // object reference
  be<u32> filter;      // 0: any listed pair; 1: all; 2: the definition is +72's object
  be<u32> activity;    // 0: flag 0x1 set; 1: clear; 2 and above: either
  be<u32> direction;   // 0: the link at +792; else +788
  u8 definition[24];   // reference record
  be<u32> pairs;       // count-prefixed pair list, 0 = empty
  be<u32> slot;        // the slot test's status slot
};
GUEST_OFFSET(RingLoopOp, start_mode, 12);
GUEST_OFFSET(RingLoopOp, object, 16);
GUEST_OFFSET(RingLoopOp, filter, 60);
GUEST_OFFSET(RingLoopOp, activity, 64);
GUEST_OFFSET(RingLoopOp, direction, 68);
GUEST_OFFSET(RingLoopOp, definition, 72);
GUEST_OFFSET(RingLoopOp, pairs, 96);
GUEST_OFFSET(RingLoopOp, slot, 100);

constexpr u32 kFlagTakesPart = 0x1, kFlagExcluded = 0x4;
constexpr u32 kFirstChild = 784, kLinkBack = 788, kLinkForward = 792;
constexpr u32 kSlotPerObject = 27;
constexpr u32 kMaxLoopObjects = 1000;

u32 Word(Guest& g, u32 op, size_t offset) { return g.Read<u32>(op + static_cast<u32>(offset)); }

u32 PairCount(Guest& g, u32 list) { return list != 0 ? g.Read<u32>(list - 4) & 0x3FFFFFFF : 0; }

bool Passes(Guest& g, u32 op, u32 object) {
  const u32 flags = g.Read<u32>(object + flow::kEntityFlags);
  const u32 activity = Word(g, op, offsetof(RingLoopOp, activity));
  bool pass = (flags & kFlagTakesPart) != 0 ? activity != 1 : activity != 0;
  if ((flags & kFlagExcluded) != 0) pass = false;
  if (!pass) return false;
  const u32 list = Word(g, op, offsetof(RingLoopOp, pairs));
  switch (Word(g, op, offsetof(RingLoopOp, filter))) {
    case 0: return g.Call(sr::DefinitionHasAnyPair, object, static_cast<s32>(PairCount(g, list)), list);
    case 1: return g.Call(sr::DefinitionHasAllPairs, object, static_cast<s32>(PairCount(g, list)), list);
    case 2: {
      const u32 definition = core::ResolveHandle(g, g.Read<u32>(object + flow::kEntityDefinitionHandle));
      return g.Call(sr::EvaluateClass142Ref, op + offsetof(RingLoopOp, definition), 1u) == definition;  // ResolveReferencedObject
    }
    default: return true;
  }
}

}  // namespace

u32 ObjectRingLoopOpGetStartObject(Guest& g, u32 op) {
  const u32 mode = Word(g, op, offsetof(RingLoopOp, start_mode));
  if (mode > 1) return 0;
  const u32 object = g.Call(sr::EvaluateObjectRef, op + offsetof(RingLoopOp, object), 1u);
  if (mode == 1 || object == 0) return object;
  return g.Read<u32>(object + kFirstChild);
}
GUEST_FUNCTION(0x82249778, ObjectRingLoopOpGetStartObject);

// The direction word is read once per walk: the filter's services do not
// write the op.
u32 ObjectRingLoopOpCollectObjects(Guest& g, u32 op, u32 start, u32 out, u32 max) {
  const u32 link = Word(g, op, offsetof(RingLoopOp, direction)) != 0 ? kLinkBack : kLinkForward;
  u32 n = 0;
  const bool whole = WalkRing(g, start, link, [&](u32 object) {
    if (!Passes(g, op, object)) return true;
    g.Write<u32>(out + 4 * n, object);
    return ++n < max;
  });
  if (!whole) {
    GUEST_LOG_ONCE(kWarning, "corvale: an object ring from {:08X} does not close within {} links; the loop takes the {} found",
                   start, kMaxWalkSteps, n);
  }
  return n;
}
GUEST_FUNCTION(0x822497D8, ObjectRingLoopOpCollectObjects);

u32 ObjectRingLoopOpRunForEach(Guest& g, u32 op, u32 record) {
  const u32 start = g.Call(routine::ObjectRingLoopOpGetStartObject, op);
  if (start == 0) return 0;
  GuestFrame frame(g, 4 * kMaxLoopObjects);
  const u32 list = frame.Locals();
  const u32 n = g.Call(routine::ObjectRingLoopOpCollectObjects, op, start, list, kMaxLoopObjects);
  u32 answer = 0;
  for (u32 i = 0; i < n; ++i) {
    answer = g.CallVirtual<u32>(op, kSlotPerObject, record, g.Read<u32>(list + 4 * i), start);
    if ((answer & 0xFF) == 0) break;
  }
  return answer;
}
GUEST_FUNCTION(0x82249978, ObjectRingLoopOpRunForEach);

float ObjectRingLoopOpExecute(Guest& g, u32 op) {
  LoopScope loop(g);
  if (loop.active()) g.Call(routine::ObjectRingLoopOpRunForEach, op, loop.record());
  return loop.result();
}
GUEST_FUNCTION(0x82249E80, ObjectRingLoopOpExecute);

float ObjectRingSlotTestOpExecute(Guest& g, u32 op) {
  LoopScope loop(g);
  if (!loop.active()) return K1(g);
  const u32 slot = kStatusSlots + 4 * Word(g, op, offsetof(RingLoopOp, slot));
  g.Write<u32>(loop.status() + slot, 0);
  g.Call(routine::ObjectRingLoopOpRunForEach, op, loop.record());
  // The status record anew from the frame chain, as the bodies may have run
  // in another.
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 status = head != 0 && g.Read<u32>(head + 16) != 0 ? g.Read<u32>(head + 16) : loop.status();
  return g.Read<u32>(status + slot) != 0 ? K0(g) : K1(g);
}
GUEST_FUNCTION(0x82255168, ObjectRingSlotTestOpExecute);

}  // namespace corvale::guest::script::commands
