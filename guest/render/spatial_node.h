#pragma once

// The spatial node: the transform node of the scene that render-side classes
// embed, and the subclasses that hang under another node (linked nodes) and
// that carry a table of slot objects and an array of node records (slotted
// nodes). Every routine that touches a node reads it through these layouts.

#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::render {

// Node flag bits (+200).
inline constexpr u16 kNodeActive = 0x0001;      // member of the second ring while large enough
inline constexpr u16 kNodeModeBits = 0x0003;    // the mask the linked-object setter passes on
inline constexpr u16 kNodeInSecondRing = 0x0004;
inline constexpr u16 kNodeDefaultFlags = 0x00E0;

// Virtual slots of a node.
inline constexpr u32 kNodeSlotNotifyHeap = 6;     // (heap, 1) after the linked object changes
inline constexpr u32 kNodeSlotChangeFlags = 13;   // (bits to set, bits to clear)
inline constexpr u32 kNodeSlotStoreMatrix = 25;   // (64-byte source)
inline constexpr u32 kNodeSlotJoinedSecond = 26;  // after the node joins the second ring

struct SpatialNode {
  be<u32> vtable;
  be<u32> container;  // the object that embeds the node
  u8 unknown_8[8];
  // Transform block A (112 bytes from +16).
  be<float> world_matrix[16];
  u8 unknown_80[12];
  be<float> block_a_scalars[3];
  be<u16> block_a_half_words[2];
  be<u32> block_a_words[5];
  // Transform block B (84 bytes from +128).
  be<float> local_matrix[16];
  be<float> size_factors[2];  // their product is the size the active bit tests
  be<u16> flags;
  be<u16> resource_field;     // copy of the linked resource's u16 at +114
  be<u32> second_ring_word;   // cleared whenever the node leaves the second ring
  be<u32> block_b_word;
  u8 unknown_212[12];
  be<u32> first_previous;  // the owner's first ring
  be<u32> first_next;
  be<u32> second_previous;  // the owner's second ring
  be<u32> second_next;
  be<u32> linked_object;  // a managed object whose handle +92 names the resource
  be<u32> owner;          // heads both rings: first at owner +12, second at owner +16
  be<float> scalar;
};
GUEST_OFFSET(SpatialNode, container, 4);
GUEST_OFFSET(SpatialNode, world_matrix, 16);
GUEST_OFFSET(SpatialNode, block_a_scalars, 92);
GUEST_OFFSET(SpatialNode, block_a_half_words, 104);
GUEST_OFFSET(SpatialNode, block_a_words, 108);
GUEST_OFFSET(SpatialNode, local_matrix, 128);
GUEST_OFFSET(SpatialNode, size_factors, 192);
GUEST_OFFSET(SpatialNode, flags, 200);
GUEST_OFFSET(SpatialNode, resource_field, 202);
GUEST_OFFSET(SpatialNode, second_ring_word, 204);
GUEST_OFFSET(SpatialNode, block_b_word, 208);
GUEST_OFFSET(SpatialNode, first_previous, 224);
GUEST_OFFSET(SpatialNode, second_previous, 232);
GUEST_OFFSET(SpatialNode, linked_object, 240);
GUEST_OFFSET(SpatialNode, owner, 244);
GUEST_OFFSET(SpatialNode, scalar, 248);
GUEST_SIZE(SpatialNode, 252);

inline constexpr u32 kTransformBlockA = offsetof(SpatialNode, world_matrix);

// Copies the words at [from, to) of one record over the same words of another
// (the member copies of the node classes move their fields word by word).
inline void CopyWordRange(Guest& g, u32 destination, u32 source, u32 from, u32 to) {
  for (u32 at = from; at < to; at += 4) g.Write<u32>(destination + at, g.Read<u32>(source + at));
}
inline constexpr u32 kTransformBlockB = offsetof(SpatialNode, local_matrix);

// A node that hangs under a parent node with a 16-bit link id and heads the
// ring of the nodes linked under it (circular, doubly linked; a single node
// links to itself).
struct LinkedSpatialNode {
  SpatialNode node;
  u8 unknown_252[4];
  be<u32> settings[4];         // render settings, 0 at construction
  be<float> settings_scale;    // the title's one at construction
  be<float> settings_scales[2];
  be<u32> settings_words[4];
  be<u32> unset_word;          // neither constructed nor copied
  be<float> link_matrix[16];   // kept when the node leaves its parent
  be<u16> link_id;             // 0xFFFF when not linked
  be<u16> link_flags;
  be<u32> parent;
  be<u32> children_head;
  be<u32> child_previous;  // in the parent's children ring
  be<u32> child_next;
};
GUEST_OFFSET(LinkedSpatialNode, settings, 256);
GUEST_OFFSET(LinkedSpatialNode, settings_scale, 272);
GUEST_OFFSET(LinkedSpatialNode, settings_scales, 276);
GUEST_OFFSET(LinkedSpatialNode, settings_words, 284);
GUEST_OFFSET(LinkedSpatialNode, unset_word, 300);
GUEST_OFFSET(LinkedSpatialNode, link_matrix, 304);
GUEST_OFFSET(LinkedSpatialNode, link_id, 368);
GUEST_OFFSET(LinkedSpatialNode, link_flags, 370);
GUEST_OFFSET(LinkedSpatialNode, parent, 372);
GUEST_OFFSET(LinkedSpatialNode, children_head, 376);
GUEST_OFFSET(LinkedSpatialNode, child_previous, 380);
GUEST_OFFSET(LinkedSpatialNode, child_next, 384);
GUEST_SIZE(LinkedSpatialNode, 388);

// Link flags (+370).
inline constexpr u16 kLinkKeepsActive = 0x0001;
inline constexpr u16 kLinkKeepsMode = 0x0002;
inline constexpr u16 kLinkChildFlagged = 0x1000;

// A node that caches a scalar and a vector its own virtuals compute (slots
// 33 and 34), and the fields the distance falloff reads.
struct CachedValueNode {
  SpatialNode node;
  u8 unknown_252[4];
  be<u32> vector_source[4];  // not 16-byte aligned
  be<float> falloff_scale;
  u8 unknown_276[4];
  be<float> cached_scalar;
  be<u32> cached_vector[4];  // not 16-byte aligned
};
GUEST_OFFSET(CachedValueNode, vector_source, 256);
GUEST_OFFSET(CachedValueNode, falloff_scale, 272);
GUEST_OFFSET(CachedValueNode, cached_scalar, 280);
GUEST_OFFSET(CachedValueNode, cached_vector, 284);
GUEST_SIZE(CachedValueNode, 300);

inline constexpr u32 kNodeSlotEvaluateScalar = 33;  // (r4 of the caller): f1
inline constexpr u32 kNodeSlotEvaluateVector = 34;  // (16-byte aligned destination)

// A node with a table of slot objects, at most one of them selected, and an
// array of node records that tie slot objects to points of its resource.
struct SlottedNode {
  SpatialNode node;
  u8 unknown_252[20];
  be<float> range_scale;  // the range factor's scale
  u8 unknown_276[152];
  be<u32> tracked_object;  // object handle the node follows (0 = none)
  be<u32> tracked_entry;   // handle of the selected entry of the tracked object's list +88
  be<u32> stage;           // current stage of the node's model
  be<float> param_vector[4];
  u8 unknown_456[4];
  be<u32> tracked_list_b;  // selected entry of the tracked object's list +96
  be<u32> tracked_list_c;  // selected entry of the tracked object's list +92
  be<u32> records;       // NodeRecord array
  be<s32> record_count;
  u8 unknown_476[12];
  be<u32> shape;       // the node's shape object
  be<u32> slot_table;  // counted array of object pointers (0 = empty table)
  u8 unknown_496[4];
  s8 selected_slot;  // -1 = none
  u8 unknown_501[7];
  be<u32> flag_list_a;  // counted array of 32-byte entries
  be<u32> flag_list_b;  // counted array of 112-byte entries
};
GUEST_OFFSET(SlottedNode, range_scale, 272);
GUEST_OFFSET(SlottedNode, tracked_object, 428);
GUEST_OFFSET(SlottedNode, tracked_entry, 432);
GUEST_OFFSET(SlottedNode, stage, 436);
GUEST_OFFSET(SlottedNode, param_vector, 440);
GUEST_OFFSET(SlottedNode, tracked_list_b, 460);
GUEST_OFFSET(SlottedNode, tracked_list_c, 464);
GUEST_OFFSET(SlottedNode, records, 468);
GUEST_OFFSET(SlottedNode, record_count, 472);
GUEST_OFFSET(SlottedNode, shape, 488);
GUEST_OFFSET(SlottedNode, slot_table, 492);
GUEST_OFFSET(SlottedNode, selected_slot, 500);
GUEST_OFFSET(SlottedNode, flag_list_a, 508);
GUEST_OFFSET(SlottedNode, flag_list_b, 512);

// The selected index is a signed byte: indices 0 to 127 can be selected.
inline constexpr u32 kSelectableSlots = 128;

// Virtual slots of a slot object.
inline constexpr u32 kSlotSelected = 13;    // (node): became the selected object
inline constexpr u32 kSlotDeselected = 14;  // (node): stopped being the selected object
inline constexpr u32 kSlotResolveSet = 15;  // (node): the resolve flag set
inline constexpr u32 kSlotResolveClear = 16;

// One element of a slotted node's record array.
struct NodeRecord {
  be<float> matrix[16];
  u8 unknown_64[180];
  be<u32> slot_object;  // the slot object the record is bound to, or 0
  u8 unknown_248[5];
  u8 index;  // its own index in the array and in the resource's hierarchy
  u8 unknown_254[10];
  be<u32> definition;  // RecordDefinition
  u8 unknown_268[20];
};
GUEST_OFFSET(NodeRecord, slot_object, 244);
GUEST_OFFSET(NodeRecord, index, 253);
GUEST_OFFSET(NodeRecord, definition, 264);
GUEST_SIZE(NodeRecord, 288);

// A node that selects a set among those its linked object offers and one
// entry in each of the set's three lists (all by handle).
struct SelectingNode {
  SpatialNode node;
  u8 unknown_252[176];
  be<u32> selected_set;  // a handle
  be<u32> entry_a;       // a handle in the set's list A (+88)
  u8 unknown_436[24];
  be<u32> entry_c;  // in list C (+96)
  be<u32> entry_b;  // in list B (+92)
};
GUEST_OFFSET(SelectingNode, selected_set, 428);
GUEST_OFFSET(SelectingNode, entry_a, 432);
GUEST_OFFSET(SelectingNode, entry_c, 460);
GUEST_OFFSET(SelectingNode, entry_b, 464);

// What a node record's definition holds (fields read here).
struct RecordDefinition {
  u8 unknown_0[84];
  u8 name[40];  // an ObjectName
  u8 unknown_124[4];
  be<u32> group_key;
  u8 unknown_132[68];
  be<s32> group_index;  // -1 = no group
};
GUEST_OFFSET(RecordDefinition, name, 84);
GUEST_OFFSET(RecordDefinition, group_key, 128);
GUEST_OFFSET(RecordDefinition, group_index, 200);

// One entry of a resource's hierarchy (one per record index).
struct HierarchyEntry {
  be<s32> parent;  // record index of the parent, negative at a root
  u8 unknown_4[124];
};
GUEST_SIZE(HierarchyEntry, 128);

// The fields of a node's resource (what its linked object's handle names)
// that the record lookups read.
struct NodeResource {
  u8 unknown_0[412];
  be<u32> hierarchy;  // HierarchyEntry array
  u8 unknown_416[4];
  be<u32> records_a;  // 160-byte records parallel to flag list A
  be<u32> records_b;  // 128-byte records parallel to flag list B
  u8 unknown_428[12];
  be<u32> definitions;  // counted array of RecordDefinition pointers
};
GUEST_OFFSET(NodeResource, hierarchy, 412);
GUEST_OFFSET(NodeResource, records_a, 420);
GUEST_OFFSET(NodeResource, records_b, 424);
GUEST_OFFSET(NodeResource, definitions, 440);

// The linked object's word that names the resource.
inline constexpr u32 kLinkedResourceHandle = 92;

// A node's resource: what its linked object's handle names; 0 without a
// linked object or when the handle does not resolve.
inline u32 NodeResourceOf(const Guest& g, u32 node) {
  const u32 linked = g.Read<u32>(node + offsetof(SpatialNode, linked_object));
  return linked != 0 ? core::ResolveHandle(g, g.Read<u32>(linked + kLinkedResourceHandle)) : 0;
}

// One setting of a channel node's channel A (a value word with a float, a
// flag and the handle of the object its random duration comes from).
struct ChannelSettingA {
  be<s32> duration;  // random or 0
  be<float> level;
  u8 flag;
  u8 unknown_9[3];
  be<u32> value;
  be<u32> source;  // an ObjectHandle
};
GUEST_OFFSET(ChannelSettingA, flag, 8);
GUEST_OFFSET(ChannelSettingA, value, 12);
GUEST_OFFSET(ChannelSettingA, source, 16);
GUEST_SIZE(ChannelSettingA, 20);

// One setting of channel B (a float value with two further floats).
struct ChannelSettingB {
  be<s32> duration;
  be<float> level_a;
  be<float> level_b;
  u8 flag;
  u8 unknown_13[3];
  be<float> value;
  be<u32> source;
};
GUEST_OFFSET(ChannelSettingB, flag, 12);
GUEST_OFFSET(ChannelSettingB, value, 16);
GUEST_OFFSET(ChannelSettingB, source, 20);
GUEST_SIZE(ChannelSettingB, 24);

// One of a channel node's five slot entries: it counts as complete when its
// pointer and both words are non-zero.
struct ChannelSlotEntry {
  be<u32> pointer;
  be<u32> unknown_4;
  be<u32> word_a;
  be<u32> word_b;
};
GUEST_SIZE(ChannelSlotEntry, 16);

inline constexpr u32 kChannelSlotEntries = 5;

// A linked node with two timed parameter channels, each with its current and
// previous setting, an activity value, an intensity and colour, and five
// slot entries.
struct ChannelNode {
  LinkedSpatialNode linked;
  u8 unknown_388[12];
  be<float> definition_a;  // the definition record's +8
  be<float> definition_b;  // its +12: the range factor
  u8 definition_switch;
  u8 unknown_409[3];
  be<u32> definition_word;
  be<u32> source;  // an ObjectHandle
  ChannelSettingA channel_a;
  ChannelSettingA previous_a;
  ChannelSettingB channel_b;
  ChannelSettingB previous_b;
  be<s32> length_a;  // transition length; 0 or less: at rest
  be<s32> length_b;
  be<float> progress_a;
  be<float> progress_b;
  be<float> effect_b;  // channel B's value in effect
  be<u32> effect_a;    // channel A's value in effect
  be<float> activity;
  be<float> activity_fade;
  be<s32> activity_fade_length;
  u8 switches[2];
  u8 unknown_546[2];
  be<float> intensity;
  u8 colour[4];
  u8 unknown_556[64];
  ChannelSlotEntry slots[kChannelSlotEntries];
};
GUEST_OFFSET(ChannelNode, definition_a, 400);
GUEST_OFFSET(ChannelNode, definition_b, 404);
GUEST_OFFSET(ChannelNode, definition_switch, 408);
GUEST_OFFSET(ChannelNode, definition_word, 412);
GUEST_OFFSET(ChannelNode, source, 416);
GUEST_OFFSET(ChannelNode, channel_a, 420);
GUEST_OFFSET(ChannelNode, previous_a, 440);
GUEST_OFFSET(ChannelNode, channel_b, 460);
GUEST_OFFSET(ChannelNode, previous_b, 484);
GUEST_OFFSET(ChannelNode, length_a, 508);
GUEST_OFFSET(ChannelNode, length_b, 512);
GUEST_OFFSET(ChannelNode, progress_a, 516);
GUEST_OFFSET(ChannelNode, progress_b, 520);
GUEST_OFFSET(ChannelNode, effect_b, 524);
GUEST_OFFSET(ChannelNode, effect_a, 528);
GUEST_OFFSET(ChannelNode, activity, 532);
GUEST_OFFSET(ChannelNode, activity_fade, 536);
GUEST_OFFSET(ChannelNode, activity_fade_length, 540);
GUEST_OFFSET(ChannelNode, switches, 544);
GUEST_OFFSET(ChannelNode, intensity, 548);
GUEST_OFFSET(ChannelNode, colour, 552);
GUEST_OFFSET(ChannelNode, slots, 620);
GUEST_SIZE(ChannelNode, 700);

// Virtual slots of a channel node and of its linked object.
inline constexpr u32 kChannelSlotAdvance = 30;       // (tick step)
inline constexpr u32 kChannelSlotTakesPart = 38;     // (render context, record)
inline constexpr u32 kChannelSlotAcceptsRecord = 43; // (record): a byte
inline constexpr u32 kLinkedSlotCount = 19;          // number of slots

// The definition record a channel node is defined from (fields read here).
struct AttachedNodeParams {
  be<u32> value_a;  // channel A's value
  be<float> value_b;
  be<float> definition_a;
  be<float> definition_b;
  be<float> view_values[3];  // the view nodes' three values; [1] is the range
  be<float> view_width;
  be<float> view_height;
  be<float> view_angle;
  be<float> view_extras[2];
  u8 definition_switch;
  u8 randomise;  // both channels
  u8 unknown_50[2];
  be<u32> definition_word;
  be<u32> source;
  be<u32> source_b;
  be<u32> source_a;
};
GUEST_OFFSET(AttachedNodeParams, value_b, 4);
GUEST_OFFSET(AttachedNodeParams, definition_a, 8);
GUEST_OFFSET(AttachedNodeParams, definition_b, 12);
GUEST_OFFSET(AttachedNodeParams, view_values, 16);
GUEST_OFFSET(AttachedNodeParams, view_width, 28);
GUEST_OFFSET(AttachedNodeParams, view_height, 32);
GUEST_OFFSET(AttachedNodeParams, view_angle, 36);
GUEST_OFFSET(AttachedNodeParams, view_extras, 40);
GUEST_OFFSET(AttachedNodeParams, definition_switch, 48);
GUEST_OFFSET(AttachedNodeParams, randomise, 49);
GUEST_OFFSET(AttachedNodeParams, definition_word, 52);
GUEST_OFFSET(AttachedNodeParams, source, 56);
GUEST_OFFSET(AttachedNodeParams, source_b, 60);
GUEST_OFFSET(AttachedNodeParams, source_a, 64);
GUEST_SIZE(AttachedNodeParams, 68);

// One entry of a trail node's history: the two end points of a segment.
struct TrailEntry {
  be<float> p0[4];
  be<float> p1[4];
};
GUEST_SIZE(TrailEntry, 32);

// A node that keeps the last segments it passed through (newest first) and
// sizes itself to the box around them.
struct TrailNode {
  SpatialNode node;
  u8 unknown_252[148];
  be<s32> count;      // valid history entries
  be<u32> updates;    // every update adds 1
  be<u32> history;    // TrailEntry array of the trail length + 1 entries
  be<u32> advances;   // changed under the striped lock only
};
GUEST_OFFSET(TrailNode, count, 400);
GUEST_OFFSET(TrailNode, updates, 404);
GUEST_OFFSET(TrailNode, history, 408);
GUEST_OFFSET(TrailNode, advances, 412);
GUEST_SIZE(TrailNode, 416);

// What a trail node's linked object sets.
struct TrailSettings {
  u8 unknown_0[96];
  be<u32> mode;      // 0: a point trail, else a segment trail
  be<s32> length;    // the most entries the trail counts
  u8 unknown_104[4];
  be<float> radius;  // of a point trail; a segment trail's segment size
};
GUEST_OFFSET(TrailSettings, mode, 96);
GUEST_OFFSET(TrailSettings, length, 100);
GUEST_OFFSET(TrailSettings, radius, 108);

// The longest ancestor chain the slot-record search follows.
inline constexpr u32 kMaxAncestors = 128;

}  // namespace corvale::guest::render
