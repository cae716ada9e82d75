// Bound parameter nodes and parameter group nodes.
#include "guest/input/param_nodes.h"

#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/platform/audio.h"
#include "guest/render/routines.h"
#include "guest/world/playback_slots.h"

namespace corvale::guest::input {

namespace {

using namespace param_nodes;
using ChildLinks = core::FieldLinks<&ParamNode::next, &ParamNode::previous>;

constexpr u32 kCompact = 1;
constexpr u32 kFloatMode = 1;

// Resolved anew at each use, and 0 when the object is gone. It is also called on group nodes and
// on a node's parent, so those must keep their handle at the same offset as BoundParamNode.
u32 Bound(Guest& g, u32 node) { return core::ResolveHandle(g, g.Read<u32>(node + offsetof(BoundParamNode, bound))); }
s32 SlotIndex(Guest& g, u32 node) { return g.Read<s32>(node + offsetof(BoundParamNode, slot)); }

// The player of a slot, or 0.
u32 SlotPlayer(Guest& g, s32 index) {
  // Entries are 8 bytes with the player in the second word: slot 3 is read at table + 28. A
  // negative index would read before the table, so callers test for it first.
  const u32 table = g.Read<u32>(guest::core::title::kSlotTable);
  return table == 0 ? 0 : g.Read<u32>(table + 8 * static_cast<u32>(index) + 4);
}

// Needs a slot that is held, so callers check for a negative index first. Writing -1 afterwards
// marks the node as holding none, which keeps the same slot from being released twice.
void ReleaseSlot(Guest& g, u32 node) {
  g.Call(guest::render::routine::ReleaseChannelSlot, SlotIndex(g, node));
  g.Write<s32>(node + offsetof(BoundParamNode, slot), -1);
}

void EndSlot(Guest& g, u32 node) { g.CallVirtual(node, kSlotEnd, 1u); }

void WriteWord(Guest& g, u32 stream, u32 value) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, value, 32u, kCompact);
}

// The integer value compared with the node's limit: what it is, is not given;
// 0 here.
s32 ParamReadValue(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: ParamReadValue is a least form; the node's value reads 0");
  return 0;
}

}  // namespace

GUEST_HOST_LEAST_FORM(ParamReadValue, "asked for by the bound parameter nodes' slot check (guest/input); their description names ParamNode::ReadValue (node) -> an integer compared with the node's limit +32 as the spatial nodes area's and gives no address; the bound node is that area's playback group (its table 0x82003A50), whose +32 is the fade-out progress, set to 0 when a fade-out begins and counted in the node updates; searched the area's own routines by name, by the node's +24 to +40 and its source object's fields, and compared PlaybackNode::GetSourceElement 0x820BCFA8 (an element, not an integer), EffectNode::UnpackBase 0x820BD0B0 (which reads the node's +4 to +40 from a bit stream), the node's finish step 0x820BD150 (a step count) and the group's start 0x820BD310 (a float), which answer nothing, the fade curve 0x820BCC78 (a float) and the leaf's stop 0x820BD918: none answers the value, and the node updates that count the fade-out are not given");

// The stream receives values in a fixed order: base state, bound handle, mode, packed value,
// margin. BoundParamNodeUnpack reads in this order, so a field added here must be added at the
// same place there.
void BoundParamNodePack(Guest& g, u32 node, u32 stream) {
  g.Call(guest::render::routine::PlaybackNodeWriteState, node, stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, node + offsetof(BoundParamNode, bound), stream);
  WriteWord(g, stream, g.Read<u32>(node + offsetof(BoundParamNode, mode)));
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + offsetof(BoundParamNode, packed_value)), kFloatMode);
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + offsetof(BoundParamNode, margin)), kFloatMode);
}
GUEST_FUNCTION(0x820F2748, BoundParamNodePack);

// The bound handle read back is only compared with the node's own: a change
// gives up the slot, and the node keeps its handle.
void BoundParamNodeUnpack(Guest& g, u32 node, u32 stream) {
  g.Call(guest::render::routine::EffectNodeUnpackBase, node, stream);
  {
    // The read routine stores to a guest address, so the handle goes to a word on the guest stack,
    // cleared first. The inner braces give the frame back before the remaining fields are read.
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), 0);
    g.Call(guest::core::routine::BitStreamReadObjectRef, frame.Locals(), stream);
    if (g.Read<u32>(frame.Locals()) != g.Read<u32>(node + offsetof(BoundParamNode, bound)) && SlotIndex(g, node) >= 0) ReleaseSlot(g, node);
  }
  g.Call(guest::core::routine::BitStreamReadU32, stream, node + offsetof(BoundParamNode, mode), 32u, kCompact);
  g.Call(guest::core::routine::BitStreamReadFloat, stream, node + offsetof(BoundParamNode, packed_value), kFloatMode);
  g.Call(guest::core::routine::BitStreamReadFloat, stream, node + offsetof(BoundParamNode, margin), kFloatMode);
}
GUEST_FUNCTION(0x820F27C0, BoundParamNodeUnpack);

// After the base state come three floats, a mask of child ids and the bound handle, then a list in
// which a 1 bit announces each child and a 0 bit ends it. A child contributes its id, a word from
// its virtual and its own packed state.
void ParamGroupNodePack(Guest& g, u32 node, u32 stream) {
  g.Call(guest::render::routine::PlaybackNodeWriteState, node, stream);
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + offsetof(ParamGroupNode, group_values) + 4 * i), kFloatMode);
  }
  u32 mask = 0;
  core::RingWalk(g, node + offsetof(ParamGroupNode, children), ChildLinks{}, [&](u32 child) {
    const u32 id = g.Read<u32>(child + offsetof(ParamNode, id));
    // The & 31 keeps the shift within the word; id 5 sets 0x20. Ids carrying a kUnmaskedId bit
    // leave the mask alone but are still written in the list below.
    if ((id & kUnmaskedId) == 0) mask |= 1u << (id & 31);
    return true;
  });
  WriteWord(g, stream, mask);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, node + offsetof(BoundParamNode, bound), stream);
  // Children are written only while the bound object resolves, so a nonzero mask can be followed
  // by an empty list.
  if (g.Read<u32>(node + offsetof(ParamGroupNode, children)) != 0 && Bound(g, node) != 0) {
    core::RingWalk(g, node + offsetof(ParamGroupNode, children), ChildLinks{}, [&](u32 child) {
      g.Call(guest::core::routine::BitStreamPutBit, stream, 1u);
      WriteWord(g, stream, g.Read<u32>(child + offsetof(ParamNode, id)));
      WriteWord(g, stream, g.CallVirtual<u32>(child, kSlotChildWord));
      g.CallVirtual(child, kSlotPack, stream);
      return true;
    });
  }
  g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
}
GUEST_FUNCTION(0x820F22D8, ParamGroupNodePack);

// Sets the radius to the longest point vector plus the margin: points (3, 4, 0) and (0, 0, 2) with
// margin 1 give 5 + 1 = 6. Without a bound object the old radius stays; with no points it becomes
// the margin alone.
void BoundParamNodeUpdateRadius(Guest& g, u32 node) {
  const u32 object = Bound(g, node);
  if (object == 0) return;
  const s32 n = g.Read<s32>(object + offsetof(ParamBoundObject, point_count));
  EnterScalarFloatMode(g.ctx);
  float r = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 16);
  const u32 point = frame.Locals();
  // The points are the node's emission points: the entry-controller lookup
  // takes the node (its member's own points, else those of its parent's
  // object) and answers a zero vector past them.
  for (s32 i = 0; i < n; ++i) {
    g.Call(guest::render::routine::EntryControllerGetVectorParam, node, i, point);
    EnterScalarFloatMode(g.ctx);
    const float x = g.Read<float>(point), y = g.Read<float>(point + 4), z = g.Read<float>(point + 8);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > r) r = length;
  }
  r = g.Read<float>(node + offsetof(BoundParamNode, margin)) + r;
  const float old = g.Read<float>(node + offsetof(ParamNode, radius));
  // An unchanged radius ends here, so the parent is flagged only when there is something for it to
  // act on.
  if (r == old) return;
  g.Write<float>(node + offsetof(ParamNode, radius), r);
  if (const u32 parent = g.Read<u32>(node + offsetof(ParamNode, parent))) {
    g.Write<u32>(parent + offsetof(ParamNode, flags), g.Read<u32>(parent + offsetof(ParamNode, flags)) | kChildChanged);
  }
}
GUEST_FUNCTION(0x820F2508, BoundParamNodeUpdateRadius);

// The timed-state step runs this as its state-3 handler with (node, delta),
// after it added the delta to +32: the node's time in that state is the
// limit the value is compared with. The check reads no delta.
void BoundParamNodeCheckSlot(Guest& g, u32 node, u32) {
  // The slot ends when the bound object is gone, when the limit has reached the value, or when the
  // held slot's player is finished. A slot with no player counts as finished.
  if (Bound(g, node) == 0) return EndSlot(g, node);
  const s32 value = ParamReadValue(g, node);
  if (g.Read<s32>(node + offsetof(ParamNode, limit)) >= value) return EndSlot(g, node);
  const s32 index = SlotIndex(g, node);
  if (index < 0) return;
  const u32 player = SlotPlayer(g, index);
  if (player != 0 && (g.Read<u32>(player + offsetof(ParamPlayer, flags)) & kPlayerFinished) == 0) return;
  EndSlot(g, node);
}
GUEST_FUNCTION(0x820F2430, BoundParamNodeCheckSlot);

// Works through the cases in order: a nonzero mode or a node that is not running gives up its
// slot, a node without one tries to start playback, and a node that holds one has its player's
// parameters applied again.
void BoundParamNodeUpdateSlot(Guest& g, u32 node, u32 arg) {
  if (g.Read<u32>(node + offsetof(BoundParamNode, mode)) != 0) {
    if (SlotIndex(g, node) >= 0) {
      // Every entry naming this node is cleared before the slot goes, with no early exit, so
      // several entries for one node are all removed.
      for (u32 i = 0; i < kOwnerTableSize; ++i) {
        if (g.Read<u32>(guest::core::title::kOwnerTable + 4 * i) == node) g.Write<u32>(guest::core::title::kOwnerTable + 4 * i, 0);
      }
      ReleaseSlot(g, node);
    }
    return;
  }
  if ((g.Read<u32>(node + offsetof(ParamNode, flags)) & kRunning) == 0) {
    if (SlotIndex(g, node) >= 0) ReleaseSlot(g, node);
    return;
  }
  const u32 parent = g.Read<u32>(node + offsetof(ParamNode, parent));
  // The parent's bound object decides whether a start or refresh may happen; what is played comes
  // from the node's own handle. A node without a parent gets 0 and cannot start.
  const u32 target = parent != 0 ? Bound(g, parent) : 0;
  if (SlotIndex(g, node) < 0) {
    if (target != 0) {
      g.Write<s32>(node + offsetof(BoundParamNode, slot),
                   world::StartPlayback(g, g.Read<u32>(node + offsetof(BoundParamNode, bound)),
                                        g.Read<s32>(node + offsetof(ParamNode, slot_word)), arg, node));
    }
    // The slot is still negative both when the target is missing and when StartPlayback gave a
    // negative index; either way the node is ended.
    if (SlotIndex(g, node) < 0) EndSlot(g, node);
    return;
  }
  // A missing target skips the refresh but leaves the running slot held.
  if (target == 0) return;
  // The slot's player is the sound its start handed out: the refresh is that
  // voice taking the caller's sound parameters again.
  if (const u32 player = SlotPlayer(g, SlotIndex(g, node))) platform::ApplyVoiceParams(g, player, arg);
}
// The effect definitions' leaf nodes hand their output block through it.
GUEST_FUNCTION(0x820F25F0, BoundParamNodeUpdateSlot);

}  // namespace corvale::guest::input
