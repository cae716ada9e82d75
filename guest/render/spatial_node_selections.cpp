// Selection indices and resource queries of a scene node: which of its
// linked object's sets and which entries of the set's lists it selects, the
// selection of a list-A entry (which recomputes the node's render word), the
// search of the resource's tree entries by name, and the counts of the
// resource's definition groups; and the resource-flag collection of a
// handle list that the selection reads.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

SelectingNode& Selecting(Guest& g, u32 node) { return g.At<SelectingNode>(node); }

// The linked object's list of set handles and its two render switches.
inline constexpr u32 kLinkedSets = 96;
inline constexpr u32 kLinkedSwitchA = 116, kLinkedSwitchB = 120;
// A set's three entry lists.
inline constexpr u32 kSetListA = 88, kSetListB = 92, kSetListC = 96;
// An object's handle list and the resource word collected from it.
// The resource's tree entries (128 bytes, a name at +80) and its links
// between definitions (two definition indices at +48 and +52).
inline constexpr u32 kTreeEntries = 412, kTreeEntryStride = 128, kTreeEntryName = 80;
inline constexpr u32 kDefinitionLinks = 432, kLinkEndA = 48, kLinkEndB = 52;
inline constexpr u32 kNameLength = 36;

// The index of `word` in the counted array at `list` (masked count), or -1.
s32 IndexIn(Guest& g, u32 list, u32 word) {
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, list));
  for (s32 i = 0; i < count; ++i) {
    if (g.Read<u32>(list + 4 * static_cast<u32>(i)) == word) return i;
  }
  return -1;
}

template <u32 kEntry, u32 kList>
s32 SelectedEntryIndex(Guest& g, u32 node) {
  const u32 set = core::ResolveHandle(g, Selecting(g, node).selected_set);
  if (set == 0) return -1;
  return IndexIn(g, g.Read<u32>(set + kList), g.Read<u32>(node + kEntry));
}


// The whole count word of a list of the resource (0 without a resource).
u32 WholeCount(Guest& g, u32 list) { return list != 0 ? g.Read<u32>(list - 4) : 0; }

}  // namespace

// (node): the index of the selected set in the linked object's list, -1.
s32 GetSelectedSetIndex(Guest& g, u32 node) {
  const u32 linked = Selecting(g, node).node.linked_object;
  if (linked == 0) return -1;
  return IndexIn(g, g.Read<u32>(linked + kLinkedSets), Selecting(g, node).selected_set);
}
GUEST_FUNCTION(0x820D47A8, GetSelectedSetIndex);

GUEST_FUNCTION(0x820D4810, (SelectedEntryIndex<offsetof(SelectingNode, entry_a), kSetListA>));  // GetSelectedEntryIndexA
GUEST_FUNCTION(0x820D48D8, (SelectedEntryIndex<offsetof(SelectingNode, entry_c), kSetListC>));  // GetSelectedEntryIndexC
GUEST_FUNCTION(0x820D49A0, (SelectedEntryIndex<offsetof(SelectingNode, entry_b), kSetListB>));  // GetSelectedEntryIndexB

// (node, index): entry `index` of the set's list A becomes the selected entry
// (0 when there is none); the render word +202 follows from the resource
// flags of the entry's objects and the linked object's switches; the node is
// requeued with its owner.
void SelectEntryA(Guest& g, u32 node, s32 index) {
  u16 word = 0;
  u32 entry = 0;
  if (const u32 set = core::ResolveHandle(g, Selecting(g, node).selected_set)) {
    const u32 list = g.Read<u32>(set + kSetListA);
    if (index >= 0 && index < static_cast<s32>(core::CountedArrayCount(g, list))) entry = g.Read<u32>(list + 4 * static_cast<u32>(index));
  }
  Selecting(g, node).entry_a = entry;
  if (const u32 object = core::ResolveHandle(g, entry)) {
    const u32 flags = g.Call(guest::render::routine::CombineHandleTargetFlags, object) & 0xFFFF;
    if (flags != 0) {
      // A node without a linked object gets no switch bits.
      const u32 linked = Selecting(g, node).node.linked_object;
      word = static_cast<u16>((flags & 0x0009) | 0x0004);
      if (linked != 0 && g.Read<u8>(linked + kLinkedSwitchA) != 0) word |= 0x0002;
      if (linked != 0 && g.Read<u8>(linked + kLinkedSwitchB) != 0) word |= 0x0010;
    }
  }
  Selecting(g, node).node.resource_field = word;
  if (const u32 owner = Selecting(g, node).node.owner) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820D4A68, SelectEntryA);

// (resource, name, start): the index of the first tree entry from `start`
// on that carries the name, -1 for an empty name or none.
s32 FindResourceEntryByName(Guest& g, u32 resource, u32 name, s32 start) {
  if (g.Read<u16>(name + kNameLength) == 0) return -1;
  const u32 entries = g.Read<u32>(resource + kTreeEntries);
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, entries));
  for (s32 i = start; i < count; ++i) {
    const Ptr<core::ObjectName> own(entries + kTreeEntryStride * static_cast<u32>(i) + kTreeEntryName);
    if ((g.Call(guest::core::routine::ObjectNameEquals, own, Ptr<core::ObjectName>(name)) & 0xFF) != 0) return i;
  }
  return -1;
}
GUEST_FUNCTION(0x820D3A78, FindResourceEntryByName);

// (node, name, start): the same search in the node's resource; -1 without one.
s32 FindLinkedResourceEntry(Guest& g, u32 node, u32 name, s32 start) {
  const u32 resource = NodeResourceOf(g, node);
  return resource != 0 ? g.CallBody<&FindResourceEntryByName>(guest::render::routine::FindResourceEntryByName, resource, name, start) : -1;
}
GUEST_FUNCTION(0x820D4748, FindLinkedResourceEntry);

// (node): one more than the highest group index of the resource's
// definitions (1 when none has a group or there is no resource).
s32 CountResourceGroups(Guest& g, u32 node) {
  const u32 resource = NodeResourceOf(g, node);
  const u32 definitions = resource != 0 ? g.At<NodeResource>(resource).definitions.value() : 0;
  s32 highest = 0;
  const u32 count = WholeCount(g, definitions);
  for (u32 i = 0; i < count; ++i) highest = std::max(highest, s32{g.At<RecordDefinition>(g.Read<u32>(definitions + 4 * i)).group_index});
  return highest + 1;
}
GUEST_FUNCTION(0x820D4C08, CountResourceGroups);

// (node, group, definitions out, links out): the definitions in the group or
// in none, and the links whose both ends are.
void CountGroupMembers(Guest& g, u32 node, s32 group, u32 definitions_out, u32 links_out) {
  g.Write<u32>(definitions_out, 0);
  g.Write<u32>(links_out, 0);
  const u32 resource = NodeResourceOf(g, node);
  if (resource == 0) return;
  const u32 definitions = g.At<NodeResource>(resource).definitions;
  const auto group_of = [&](u32 index) { return s32{g.At<RecordDefinition>(g.Read<u32>(definitions + 4 * index)).group_index}; };
  const auto in_group = [&](s32 at) { return at == -1 || at == group; };
  u32 n = 0;
  for (u32 i = 0, count = WholeCount(g, definitions); i < count; ++i) n += in_group(group_of(i)) ? 1 : 0;
  g.Write<u32>(definitions_out, n);
  const u32 links = g.Read<u32>(resource + kDefinitionLinks);
  n = 0;
  for (u32 i = 0, count = WholeCount(g, links); i < count; ++i) {
    const u32 link = g.Read<u32>(links + 4 * i);
    const s32 a = g.Read<s32>(link + kLinkEndA), b = g.Read<s32>(link + kLinkEndB);
    if (in_group(a >= 0 ? group_of(static_cast<u32>(a)) : -1) && in_group(b >= 0 ? group_of(static_cast<u32>(b)) : -1)) ++n;
  }
  g.Write<u32>(links_out, n);
}
GUEST_FUNCTION(0x820D4CB0, CountGroupMembers);

// (node, out A, out B): the largest definition and link counts over the
// resource's groups.
void GetMaxGroupCounts(Guest& g, u32 node, u32 out_a, u32 out_b) {
  const s32 groups = g.Call(guest::render::routine::CountResourceGroups, node);
  s32 max_a = 0, max_b = 0;
  GuestFrame frame(g, 16);
  const u32 a = frame.Locals(), b = frame.Locals() + 4;
  for (s32 i = 0; i < groups; ++i) {
    g.Write<s32>(a, i);
    g.Write<s32>(b, i);
    g.Call(guest::render::routine::CountGroupMembers, node, i, a, b);
    max_a = std::max(max_a, g.Read<s32>(a));
    max_b = std::max(max_b, g.Read<s32>(b));
  }
  g.Write<s32>(out_a, max_a);
  g.Write<s32>(out_b, max_b);
}
GUEST_FUNCTION(0x820D4E38, GetMaxGroupCounts);

}  // namespace corvale::guest::render
