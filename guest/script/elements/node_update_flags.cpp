// Update marks of BaseClassA nodes: the four propagations (own bits, the
// subtree marks, the ancestors' descendant bits, the screen object queued),
// the float-pair store that marks what changed, and the read of a subtree's
// state from a bit stream. The ancestor walk is cut after 30,000 links and
// the subtree read at 256 levels (both logged).
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/node_update_flags.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

// BaseClassA node.
constexpr u32 kParent = 4, kWidget = 20, kFlags = 24, kFirstChild = 28, kNextSibling = 36;
constexpr u32 kStateByte = 40, kVectors = 48, kScalar = 176;
constexpr u32 kSlotReadState = 35;
// Widget +468 the screen, screen +4 its scene object.
constexpr u32 kWidgetScreen = 468, kScreenObject = 4;

constexpr u32 kStateBits = 0x000E007F;

u32 Flags(Guest& g, u32 node) { return g.Read<u32>(node + kFlags); }
void OrFlags(Guest& g, u32 node, u32 bits) { g.Write<u32>(node + kFlags, Flags(g, node) | bits); }

// ORs `parent_bits` into the parent and `higher_bits` into every ancestor
// above it, while the link is a BaseClassA.
void MarkAncestors(Guest& g, u32 node, u32 parent_bits, u32 higher_bits) {
  u32 bits = parent_bits;
  u32 ancestor = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(node + kParent));
  for (u32 steps = 0; ancestor != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: an element's ancestor walk stopped after {} links (a cycle)", kMaxWalkSteps);
      return;
    }
    OrFlags(g, ancestor, bits);
    bits = higher_bits;
    ancestor = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(ancestor + kParent));
  }
}

// Queues the scene object of the node's widget screen for an update.
void QueueOwner(Guest& g, u32 node) {
  const u32 widget = g.Read<u32>(node + kWidget);
  if (widget == 0) return;
  const u32 screen = g.Read<u32>(widget + kWidgetScreen);
  if (screen == 0) return;
  const u32 object = g.Call(guest::script::routine::Class130DynamicCast, g.Read<u32>(screen + kScreenObject));
  if (object != 0) g.Call(guest::objects::routine::SpatialNodeAttachToOwner, object);
}

}  // namespace

void PropagateFlagCToAncestors(Guest& g, u32 node) {
  if ((Flags(g, node) & kFlagC) != 0) return;
  OrFlags(g, node, kFlagC);
  MarkAncestors(g, node, kFlagDC, kFlagDC);
  QueueOwner(g, node);
}
GUEST_FUNCTION(0x8220CAD8, PropagateFlagCToAncestors);

void PropagateFlagsToChildrenC(Guest& g, u32 node) {
  if ((Flags(g, node) & (kFlagA | kFlagC)) == (kFlagA | kFlagC)) return;
  g.Call(guest::script::routine::MarkSubtree, node);
  MarkAncestors(g, node, kFlagB | kFlagDA | kFlagDC, kFlagB | kFlagDA | kFlagDB | kFlagDC);
  QueueOwner(g, node);
}
GUEST_FUNCTION(0x8220CB68, PropagateFlagsToChildrenC);

void PropagateFlagsToChildren(Guest& g, u32 node) {
  if ((Flags(g, node) & (kFlagB | kFlagC)) == (kFlagB | kFlagC)) return;
  g.Call(guest::script::routine::MarkLinkedSubtree, node);
  MarkAncestors(g, node, kFlagB | kFlagDB | kFlagDC, kFlagB | kFlagDB | kFlagDC);
  QueueOwner(g, node);
}
GUEST_FUNCTION(0x8220CC10, PropagateFlagsToChildren);

void PropagateFlagsToChildrenB(Guest& g, u32 node) {
  if ((Flags(g, node) & (kFlagA | kFlagB | kFlagC)) == (kFlagA | kFlagB | kFlagC)) return;
  OrFlags(g, node, kFlagB);
  g.Call(guest::script::routine::MarkSubtree, node);
  constexpr u32 kAll = kFlagB | kFlagDA | kFlagDB | kFlagDC;
  MarkAncestors(g, node, kAll, kAll);
  QueueOwner(g, node);
}
GUEST_FUNCTION(0x8220CCA8, PropagateFlagsToChildrenB);

u32 SetNodeFloatPair(Guest& g, u32 node, u32 current, u32 incoming) {
  // Ordered comparisons: a NaN on either side is a change.
  const bool first_same = g.Read<float>(incoming) == g.Read<float>(current);
  const bool second_same = g.Read<float>(incoming + 4) == g.Read<float>(current + 4);
  if (first_same && second_same) return 0;
  if (!first_same) OrFlags(g, node, kFlagB);
  if (!second_same) OrFlags(g, node, kFlagC);
  g.Write<u32>(current, g.Read<u32>(incoming));
  g.Write<u32>(current + 4, g.Read<u32>(incoming + 4));
  g.Call(routine::PropagateFlagsToChildren, node);
  return 1;
}
GUEST_FUNCTION(0x8220CD50, SetNodeFloatPair);

void ReadNodeTreeState(Guest& g, u32 node, u32 stream) {
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: an element tree's state read stopped at {} levels (a cycle)", kMaxTreeDepth);
    return;
  }
  const Ptr<core::BitStream> bits(stream);
  {
    GuestFrame frame(g, 16);
    const u32 value = frame.Locals();
    g.Call(core::routine::BitStreamReadU32, bits, value, 32, u8{1});
    g.Write<u32>(node + kFlags, (Flags(g, node) & ~kStateBits) | (g.Read<u32>(value) & kStateBits));
    g.Call(core::routine::BitStreamReadU32, bits, value, 8, u8{1});
    g.Write<u8>(node + kStateByte, static_cast<u8>(g.Read<u32>(value)));
  }
  for (u32 slot = 0; slot < 8; ++slot)
    g.Call(guest::script::routine::BitSyncReadVec3, node + kVectors + 16 * slot, stream, 0, 0, u8{0});
  g.Call(core::routine::BitStreamReadFloat, bits, node + kScalar, u8{1});
  g.CallVirtual(node, kSlotReadState, stream);
  g.Write<u32>(node + kFlags, Flags(g, node) & ~kUpdateRequestBits);
  g.Call(routine::PropagateFlagsToChildrenB, node);
  g.Call(routine::PropagateFlagCToAncestors, node);
  const bool whole = WalkRing(g, g.Read<u32>(node + kFirstChild), kNextSibling, [&](u32 child) {
    g.Call(routine::ReadNodeTreeState, child, stream);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: an element's child ring did not close within {} children", kMaxWalkSteps);
}
GUEST_FUNCTION(0x8220CDF0, ReadNodeTreeState);

}  // namespace corvale::guest::script::elements
