// Node records of a slotted node: the record search by name, by definition
// and by the slot object a record is bound to (nearest in the resource's
// hierarchy), and the scans of the two flagged entry lists.
#include <algorithm>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

SlottedNode& Slotted(Guest& g, u32 node) { return g.At<SlottedNode>(node); }
NodeRecord& Record(Guest& g, u32 node, u32 index) {
  return g.At<NodeRecord>(Slotted(g, node).records + static_cast<u32>(sizeof(NodeRecord)) * index);
}


s32 ParentOf(Guest& g, u32 hierarchy, s32 index) {
  return g.At<HierarchyEntry>(hierarchy + static_cast<u32>(sizeof(HierarchyEntry)) * static_cast<u32>(index)).parent;
}

// Virtual slots of the selected slot object that the search asks.
inline constexpr u32 kSlotHasOwnRecord = 22;  // 1 when the object names its record itself
inline constexpr u32 kSlotOwnRecord = 19;     // (s32* in -1): the record, or 0

// Candidates at this tree distance or more are never chosen.
inline constexpr s32 kFarthestCandidate = 1250;

// Entry flag of both flagged lists.
inline constexpr u16 kEntryFlagged = 0x0200;

}  // namespace

// (node, name, out): the first record whose definition is named `name`, 0
// when none or when the resource does not resolve.
void FindNodeRecordByName(Guest& g, u32 node, u32 name, u32 out) {
  g.Write<u32>(out, 0);
  if (NodeResourceOf(g, node) == 0) return;
  const s32 count = Slotted(g, node).record_count;
  for (s32 i = 0; i < count; ++i) {
    const u32 definition = Record(g, node, static_cast<u32>(i)).definition;
    const Ptr<core::ObjectName> own(definition + offsetof(RecordDefinition, name));
    if ((g.Call(guest::core::routine::ObjectNameEquals, own, Ptr<core::ObjectName>(name)) & 0xFF) != 0) {
      g.Write<u32>(out, Slotted(g, node).records + static_cast<u32>(sizeof(NodeRecord)) * static_cast<u32>(i));
      return;
    }
  }
}
GUEST_FUNCTION(0x820D6088, FindNodeRecordByName);

// (node, definition index): the index of the first record whose definition is
// element k of the resource's list, -1 for a negative k or none. A node whose
// resource does not resolve has no definitions: -1.
s32 FindNodeRecordIndexForDefinition(Guest& g, u32 node, s32 k) {
  if (k < 0) return -1;
  const u32 resource = NodeResourceOf(g, node);
  if (resource == 0) return -1;
  const u32 key = g.Read<u32>(g.At<NodeResource>(resource).definitions + 4 * static_cast<u32>(k));
  const s32 count = Slotted(g, node).record_count;
  for (s32 i = 0; i < count; ++i) {
    if (Record(g, node, static_cast<u32>(i)).definition == key) return i;
  }
  return -1;
}
GUEST_FUNCTION(0x820D4EC0, FindNodeRecordIndexForDefinition);

// (node, record index, tree search): the index of the record bound to the
// selected slot object that stands for record `index`: the record itself, the
// one the object names, one of the same group, or (tree search) the one
// nearest in the hierarchy. -1 when none; without a selected object only the
// record itself can match.
s32 FindRecordForSlot(Guest& g, u32 node, s32 index, u32 tree_search) {
  const u32 selected = g.Call(guest::render::routine::GetSlotObject, node);
  if (Record(g, node, static_cast<u32>(index)).slot_object == selected) return index;
  if (selected == 0) return -1;
  if (g.CallVirtual<u32>(selected, kSlotHasOwnRecord) == 1) {
    GuestFrame frame(g, 16);
    g.Write<s32>(frame.Locals(), -1);
    const u32 record = g.CallVirtual<u32>(selected, kSlotOwnRecord, frame.Locals());
    return record != 0 ? s32{g.Read<u8>(record + offsetof(NodeRecord, index))} : -1;
  }
  const u32 key = g.At<RecordDefinition>(Record(g, node, static_cast<u32>(index)).definition).group_key;
  const s32 count = Slotted(g, node).record_count;
  for (s32 i = 0; i < count; ++i) {
    const NodeRecord& r = Record(g, node, static_cast<u32>(i));
    if (r.slot_object == selected && g.At<RecordDefinition>(r.definition).group_key == key) return i;
  }
  if ((tree_search & 0xFF) == 0) return -1;
  const u32 resource = NodeResourceOf(g, node);
  if (resource == 0) return -1;
  const u32 hierarchy = g.At<NodeResource>(resource).hierarchy;
  // The ancestors of `index`, nearest first: at most kMaxAncestors, and a
  // parent walk takes at most as many steps as there are records (a looping
  // hierarchy ends there).
  const u32 steps = count > 0 ? static_cast<u32>(count) : 0;
  std::vector<s32> chain;
  for (s32 p = ParentOf(g, hierarchy, index); p >= 0 && chain.size() < std::min(kMaxAncestors, steps); p = ParentOf(g, hierarchy, p)) {
    chain.push_back(p);
  }
  s32 best = kFarthestCandidate, result = -1;
  for (s32 j = 0; j < count; ++j) {
    const NodeRecord& r = Record(g, node, static_cast<u32>(j));
    if (r.slot_object != selected) continue;
    s32 at = r.index, d = 0;
    for (u32 walked = 0; walked < steps; ++walked) {
      const s32 parent = ParentOf(g, hierarchy, at);
      if (parent < 0) break;
      ++d;
      const auto m = std::find(chain.begin(), chain.end(), parent);
      if (m != chain.end()) {
        const s32 distance = d + static_cast<s32>(m - chain.begin()) + 1;
        if (distance < best) {
          best = distance;
          result = r.index;
        }
        break;
      }
      at = parent;
    }
  }
  return result;
}
GUEST_FUNCTION(0x820D5630, FindRecordForSlot);

namespace {

// The next flagged entry of a list after *io: its index into *io and its
// value; -1 (and *io unchanged) past the last one.
template <u32 kStride, u32 kFlagAt, class Value>
s32 NextFlagged(Guest& g, u32 list, u32 io, Value value) {
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, list));
  for (s32 i = g.Read<s32>(io) + 1; i < count; ++i) {
    if ((g.Read<u16>(list + kStride * static_cast<u32>(i) + kFlagAt) & kEntryFlagged) == 0) continue;
    g.Write<s32>(io, i);
    return static_cast<s32>(value(static_cast<u32>(i)));
  }
  return -1;
}

// The object whose members a redirected handle names, its handle array
// and a member's redirect handle.
inline constexpr u32 kRedirectOwner = 464;
inline constexpr u32 kMemberHandles = 88;
inline constexpr u32 kMemberRedirect = 96;

}  // namespace

// (node, in/out index, resource): list A, the resource's 160-byte record's
// word +40.
s32 NextFlaggedEntryA(Guest& g, u32 node, u32 io, u32 resource) {
  return NextFlagged<32, 24>(g, Slotted(g, node).flag_list_a, io, [&](u32 i) {
    return g.Read<u32>(g.At<NodeResource>(resource).records_a + 160 * i + 40);
  });
}
GUEST_FUNCTION(0x820D5078, NextFlaggedEntryA);

// (node, in/out index, resource): list B, the first word of the object that
// the resource's 128-byte record names at +116.
s32 NextFlaggedEntryB(Guest& g, u32 node, u32 io, u32 resource) {
  return NextFlagged<112, 0>(g, Slotted(g, node).flag_list_b, io, [&](u32 i) {
    return g.Read<u32>(g.Read<u32>(g.At<NodeResource>(resource).records_b + 128 * i + 116));
  });
}
GUEST_FUNCTION(0x820D50F0, NextFlaggedEntryB);

// (out, object, index) -> out: the handle at `index` of the handle array of
// the object that X's +464 names, or that member's redirect (+96) when it is
// live; 0 when X's object is dead or the index lies outside the array (a
// negative index too: it would read the array's count word and before).
u32 GetRedirectedMemberHandle(Guest& g, u32 out, u32 object, u32 slot) {
  const s32 index = static_cast<s32>(slot);
  const u32 owner = core::ResolveHandle(g, g.Read<u32>(object + kRedirectOwner));
  const u32 handles = owner != 0 ? g.Read<u32>(owner + kMemberHandles) : 0;
  if (owner == 0 || index < 0 || index >= static_cast<s32>(core::CountedArrayCount(g, handles))) {
    g.Write<u32>(out, 0);
    return out;
  }
  const u32 h = g.Read<u32>(handles + 4 * static_cast<u32>(index));
  const u32 member = core::ResolveHandle(g, h);
  const u32 redirect = member != 0 ? g.Read<u32>(member + kMemberRedirect) : 0;
  g.Write<u32>(out, member != 0 && core::ResolveHandle(g, redirect) != 0 ? redirect : h);
  return out;
}
GUEST_FUNCTION(0x820D5AA0, GetRedirectedMemberHandle);

}  // namespace corvale::guest::render
