// Timed nodes: tree nodes that sit in their parent's ring of children, carry
// a timer and a value of which the parent keeps the maximum, and pass update,
// suspend and resume calls down to their children.
#include "guest/core/ring.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

using ChildLinks = core::FieldLinks<&TimedNode::next, &TimedNode::previous>;

u32 ChildrenHead(u32 node) { return node + offsetof(TimedGroupNode, children); }

// Calls a virtual slot of every child with one argument.
template <class Argument>
void CallChildren(Guest& g, u32 node, u32 slot, Argument argument) {
  core::RingWalk(g, ChildrenHead(node), ChildLinks{}, [&](u32 child) {
    g.CallVirtual(child, slot, argument);
    return true;
  });
}

// Seconds as time units: the time-base frequency as a float times the
// seconds, rounded to single precision, then truncated (saturating).
s32 TimeUnits(Guest& g, float seconds) {
  EnterScalarFloatMode(g.ctx);
  const float frequency = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  return static_cast<s32>(ConvertToWordTruncated(MultiplySingle(frequency, seconds)));
}

}  // namespace

// The node joins its parent's ring at the tail without a test of whether it
// is linked already.
void TimedNode::Construct(Guest& g, u32 node, u32 a, u32 parent, u32 c, u32 source) {
  TimedNode& n = g.At<TimedNode>(node);
  n.vtable = guest::objects::title::kTimedNodeVtable;
  n.flags = 0;
  n.argument_a = a;
  n.parent = parent;
  n.timer_state = 0;
  n.source_word = source != 0 ? g.Read<u32>(source + kSourceWordA) : 0u;
  n.unknown_24 = 0;
  n.duration = 0;
  n.unknown_32 = 0;
  n.argument_c = c;
  g.Write<u32>(node + offsetof(TimedNode, value), g.Read<u32>(title::kTimedNodeValue));
  n.previous = 0;
  n.next = 0;
  if (parent != 0) core::RingInsertTail(g, ChildrenHead(parent), node, ChildLinks{});
}
GUEST_FUNCTION(0x820A41A8, TimedNode::Construct);

void TimedNodeB::Construct(Guest& g, u32 node, u32 a, u32 parent, u32 c, u32 source) {
  g.Call(guest::objects::routine::TimedNodeConstruct, node, a, parent, c, source);
  TimedNodeB& n = g.At<TimedNodeB>(node);
  n.base.vtable = guest::objects::title::kTimedNodeBVtable;
  n.source_word_b = g.Read<u32>(source + kSourceWordB);
  n.index = -1;
  n.unknown_60 = 0;
  n.period = 0;
  g.Write<u32>(node + offsetof(TimedNodeB, value_a), g.Read<u32>(title::kTimedNodeValue));
  g.Write<u32>(node + offsetof(TimedNodeB, value_b), g.Read<u32>(title::kTimedNodeValue));
  n.period = TimeUnits(g, g.Read<float>(guest::core::title::kFloatMinusOne));
}
GUEST_FUNCTION(0x820A4258, TimedNodeB::Construct);

// Each value is a random word, unsigned, as a float times the scale.
void TimedNode::RandomizeTriple(Guest& g, u32 node, u32 settings) {
  if ((g.Read<u32>(settings + kRandomizeSettingsWord) & kRandomizeRequested) == 0) return;
  for (u32 k = 0; k < 3; ++k) {
    const u32 word = g.CallAt<u32>(address::kRandomInt);
    EnterScalarFloatMode(g.ctx);
    const float value = static_cast<float>(word);
    g.At<TimedGroupNode>(node).triple[k] = value * g.Read<float>(guest::core::title::kRandomTripleScale);
  }
}
GUEST_FUNCTION(0x820A42E8, TimedNode::RandomizeTriple);

void TimedNode::RecomputeMax(Guest& g, u32 node) {
  TimedNode& n = g.At<TimedNode>(node);
  n.flags = n.flags & ~kTimedNodeDirty;
  EnterScalarFloatMode(g.ctx);
  float maximum = g.Read<float>(title::kTimedNodeValue);
  core::RingWalk(g, ChildrenHead(node), ChildLinks{}, [&](u32 child) {
    const float value = g.At<TimedNode>(child).value;
    if (value > maximum) maximum = value;
    return true;
  });
  if (n.value == maximum) return;
  n.value = maximum;
  if (n.parent != 0u) g.At<TimedNode>(n.parent).flags |= kTimedNodeDirty;
}
GUEST_FUNCTION(0x820A4360, TimedNode::RecomputeMax);

// The dirty bit is tested after every child's update, so a child that marks
// the node dirty is taken up in the same pass.
void TimedNode::UpdateTree(Guest& g, u32 node, u32 argument) {
  CallChildren(g, node, kSlotTimedUpdate, argument);
  if ((g.At<TimedNode>(node).flags & kTimedNodeDirty) != 0) g.CallVirtual(node, kSlotTimedRecompute);
}
GUEST_FUNCTION(0x820A43D0, TimedNode::UpdateTree);

void TimedNode::SuspendChildren(Guest& g, u32 node, s32 category) { CallChildren(g, node, kSlotSuspend, category); }
GUEST_FUNCTION(0x820A4440, TimedNode::SuspendChildren);

void TimedNode::ResumeChildren(Guest& g, u32 node, s32 category) { CallChildren(g, node, kSlotResume, category); }
GUEST_FUNCTION(0x820A4490, TimedNode::ResumeChildren);

void TimedNode::StartTimer(Guest& g, u32 node, float seconds) {
  TimedNode& n = g.At<TimedNode>(node);
  n.timer_state = 1;
  n.duration = static_cast<u32>(TimeUnits(g, seconds));
}
GUEST_FUNCTION(0x820A44E0, TimedNode::StartTimer);

}  // namespace corvale::guest::objects
