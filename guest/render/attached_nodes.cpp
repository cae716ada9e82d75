// The ring of enabled attached nodes: objects holding a node at +172 join
// the ring when enabled (their node takes its owner and flags 0x1 and 0x2)
// and leave it when disabled (the flags cleared, the node told it moved).
// Once per world tick every member's node advances by the tick step, and the
// members whose node is no longer active are disabled. Class636 copies its
// parameter block into its node; Class792 owns and loads one node and shows
// or hides it without a ring.
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kOwner = 168;
constexpr u32 kNode = 172;
constexpr u32 kEnabled = 192;
using AttachedLinks = core::OffsetLinks<180, 176>;  // next, previous
constexpr u32 kSlotChangeFlags = 13;
constexpr u32 kSlotSelfReset = 6;      // (heap, 0) on the object itself
constexpr u32 kSlotBringUpToDate = 26;  // before the node's matrix is read
constexpr u32 kSlotTakeParams = 49;     // (AttachedNodeParams record)
constexpr u32 kNamedHandle = 88;
constexpr u32 kNodeFlags = 200;         // u16
constexpr u32 kNodeStaleMatrix = 0x0004;
constexpr u32 kNodeLocalMatrix = 128;
constexpr u32 kNameLength = 44;         // u16
constexpr u32 kNameText = 8;
constexpr u32 kAttachedFlags = 0x3;

// A walk that never comes back to the head (a damaged ring) ends after this
// many members.
constexpr u32 kWalkLimit = 1u << 20;

bool Linked(Guest& g, u32 object) {
  return AttachedLinks::Next(g, object) != 0 && AttachedLinks::Prev(g, object) != 0;
}

}  // namespace

// SetAttachedNodeEnabledA (object, enable): the enabled byte is stored; an
// object with a node joins or leaves the ring, once.
void SetAttachedNodeEnabledA(Guest& g, u32 object, u8 enable) {
  g.Write<u8>(object + kEnabled, enable);
  const u32 node = g.Read<u32>(object + kNode);
  if (node == 0) return;
  const u32 head = guest::core::title::kProxyRingHead;
  if (enable != 0) {
    if (Linked(g, object)) return;
    g.Call(guest::render::routine::SpatialNodeSetOwner, node, g.Read<u32>(object + kOwner));
    g.CallVirtual(node, kSlotChangeFlags, kAttachedFlags, 0u);
    core::RingInsertTail(g, head, object, AttachedLinks{});
    return;
  }
  if (!Linked(g, object)) return;
  g.CallVirtual(node, kSlotChangeFlags, 0u, kAttachedFlags);
  g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
  core::RingUnlink(g, head, object, AttachedLinks{});
}
GUEST_FUNCTION(0x820D8420, SetAttachedNodeEnabledA);

// UpdateEnabledAttachedNodes (step): the members whose node is inactive after
// its advance are collected in walking order, without a limit, and disabled
// after the walk. A node's advance may change the ring: the walk stops at a
// zero next link (a member that left the ring meanwhile), at the head and
// after kWalkLimit members.
void UpdateEnabledAttachedNodes(Guest& g, u32 step) {
  std::vector<u32> inactive;
  u32 walked = 0;
  core::RingWalk(g, guest::core::title::kProxyRingHead, AttachedLinks{}, [&](u32 object) {
    if ((g.Call(guest::objects::routine::UpdateFaderAndTest, object, step) & 0xFF) == 0) inactive.push_back(object);
    return ++walked < kWalkLimit;
  });
  for (const u32 object : inactive) g.CallBody<&SetAttachedNodeEnabledA>(guest::render::routine::SetAttachedNodeEnabledA, object, 0);
}
GUEST_FUNCTION(0x820D85A0, UpdateEnabledAttachedNodes);

namespace {

struct CopiedParam {
  u32 offset;
  u8 width;
};
// The parameter block in the order it is copied.
constexpr CopiedParam kCopiedParams[] = {{92, 4},  {96, 4},  {100, 4}, {104, 4}, {108, 4}, {112, 4}, {116, 4},
                                         {120, 4}, {124, 4}, {128, 4}, {132, 1}, {136, 4}, {140, 4}, {144, 4},
                                         {148, 4}, {152, 1}, {153, 1}, {154, 1}, {160, 4}, {164, 4}, {156, 4},
                                         {168, 4}};

// AttachedNodeParams: where each record field comes from in the object.
struct RecordParam {
  u32 record;
  u32 object;
  u8 width;
};
constexpr u32 kParamsRecordSize = 68;
constexpr RecordParam kRecordParams[] = {{0, 92, 4},   {4, 96, 4},   {8, 100, 4},  {12, 104, 4}, {16, 108, 4},
                                         {20, 112, 4}, {24, 116, 4}, {28, 120, 4}, {32, 124, 4}, {36, 128, 4},
                                         {40, 160, 4}, {44, 164, 4}, {48, 132, 1}, {49, 154, 1}, {52, 156, 4},
                                         {56, 136, 4}, {60, 140, 4}, {64, 144, 4}};

// The source node's local matrix into the destination's node, brought up to
// date first when it is stale. Nothing is copied unless both nodes exist.
void CopyNodeMatrix(Guest& g, u32 node, u32 source_node) {
  if (node == 0 || source_node == 0) return;
  if ((g.Read<u16>(source_node + kNodeFlags) & kNodeStaleMatrix) != 0) g.CallVirtual(source_node, kSlotBringUpToDate);
  g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, source_node + kNodeLocalMatrix);
}

void CopyBytes(Guest& g, u32 to, u32 from, u8 width) {
  if (width == 1) {
    g.Write<u8>(to, g.Read<u8>(from));
  } else {
    g.Write<u32>(to, g.Read<u32>(from));
  }
}

}  // namespace

// Class636CopyFrom (destination, source): the managed-object part and the
// named handle; the source node's local matrix when both have a node (a
// source without a node leaves the destination's matrix as it is); the
// destination named after the handle's live object when it has no name yet;
// the parameter block, which is then handed to the destination's node.
u32 Class636CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  g.Write<u32>(object + kNamedHandle, g.Read<u32>(source + kNamedHandle));
  g.CallVirtual(object, kSlotSelfReset, g.Call(guest::core::routine::FindHeapForPointer, object), 0u);
  const u32 node = g.Read<u32>(object + kNode);
  CopyNodeMatrix(g, node, g.Read<u32>(source + kNode));
  if (g.Read<u32>(object + kNamedHandle) != 0) {
    const u32 target = g.Call(guest::core::routine::ResolveHandleAt, object + kNamedHandle);
    if (target != 0 && g.Read<u16>(object + kNameLength) == 0) {
      g.Call(guest::core::routine::ObjectNameMakeUnique, object, target + kNameText);
    }
  }
  for (const CopiedParam& p : kCopiedParams) CopyBytes(g, object + p.offset, source + p.offset, p.width);
  if (node != 0) {
    GuestFrame frame(g, kParamsRecordSize);
    const u32 record = frame.Locals();
    for (const RecordParam& p : kRecordParams) CopyBytes(g, record + p.record, object + p.object, p.width);
    g.CallVirtual(node, kSlotTakeParams, record);
  }
  return object;
}
GUEST_FUNCTION(0x820D81D0, Class636CopyFrom);

// ---------------------------------------------------------------------------
// Class792: a parameter word, three floats and one owned node at +116.

namespace {

constexpr u32 kHeldNode = 116;
constexpr u32 kHeldOwner = 112;
constexpr u32 kHeldEnabled = 120;
constexpr u32 kSlotNodeLoad = 5;
constexpr u32 kSceneLinkHandle = 460;  // of the scene services object

// The handle the scene services object links held nodes to; 0 while there is
// no such object (the node is then linked to no object and nothing is named
// after it).
u32 SceneLinkHandle(Guest& g) {
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  return services != 0 ? g.Read<u32>(services + kSceneLinkHandle) : 0;
}

// The node's class and object, then the node's own chunk, then the
// after-load slot. The stream is moved to this chunk's end word afterwards
// so a node chunk that stops short or runs long leaves it where the chunk's
// trailing word is.
void LoadHeldNode(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32) {
  g.Call(guest::core::routine::CreateObjectFromStream, reader, context, object, object + kHeldNode);
  if (const u32 node = g.Read<u32>(object + kHeldNode)) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, node, SceneLinkHandle(g), 0u);
    g.CallVirtual(node, kSlotNodeLoad, handle, context);
  }
  classes::SeekToChunkEnd(g, reader);
  classes::BindAfterLoad<0>(g, object, handle, context, reader, 0);
}

void TraceHeldNode(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, g.Read<u32>(object + kHeldNode));
}

constexpr classes::LoadField kClass792Fields[] = {{.offset = 88}, {.offset = 96, .kind = classes::FieldKind::kRaw12}};
constexpr classes::LoadTableRow kClass792Level{.base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                               .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                               .fields = kClass792Fields,
                                               .after_load = LoadHeldNode,
                                               .after_sized = TraceHeldNode};

}  // namespace

GUEST_TYPE_GETTER(0x820D9740, {.cache = 0x8244FC44, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 792,
                               .creator = 0x820D96D8, .name = 0x820044EC,
                               .sort = guest::render::title::kHubCompanionName, .word_a = 0x820044D8,
                               .word_b = 0x820044C8});
GUEST_TYPE_VIRTUAL(0x820D97B8, AddressOf(guest::render::routine::Class792GetType));
GUEST_TYPE_WORD(0x820D97C0, AddressOf(guest::render::routine::Class792GetType), classes::kTypeWordA);
GUEST_TYPE_WORD(0x820D97E8, AddressOf(guest::render::routine::Class792GetType), classes::kTypeWordB);
GUEST_CREATOR(0x820D96D8, {.size = 128, .alignment = 16, .constructor = AddressOf(guest::objects::routine::SmallRecordGConstruct)});
GUEST_SIZED_LOAD(0x820D9950, kClass792Level);
GUEST_VERSIONED_LOAD(0x820D99D0, kClass792Level);

GUEST_DELETING_DESTRUCTOR(0x820D9810, {.destructor = AddressOf(guest::objects::routine::SmallRecordGDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// Class792CopyFrom (destination, source): the managed-object part, the
// source node's matrix when both have a node, the name of the object the
// scene links held nodes to (whether or not the destination had a name),
// then the word and the 16 bytes from +96. The world's copy passes the
// source through a checked cast, so a source of another class arrives as 0:
// nothing is copied from it.
u32 Class792CopyFrom(Guest& g, u32 object, u32 source) {
  if (source == 0) return object;
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  g.CallVirtual(object, kSlotSelfReset, g.Call(guest::core::routine::FindHeapForPointer, object), 0u);
  const u32 link = SceneLinkHandle(g);
  CopyNodeMatrix(g, g.Read<u32>(object + kHeldNode), g.Read<u32>(source + kHeldNode));
  if (const u32 target = core::ResolveHandle(g, link)) {
    g.Call(guest::core::routine::ObjectNameMakeUnique, object, target + kNameText);
  }
  g.Write<u32>(object + 88, g.Read<u32>(source + 88));
  for (u32 at = 96; at < 112; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
  return object;
}
GUEST_FUNCTION(0x820D9860, Class792CopyFrom);

// SetAttachedNodeEnabledB (object, enable): the enabled byte, then the node
// (if any) takes its owner and flag 0x1, or loses the flag and is told it
// moved. Nothing tests the previous state.
void SetAttachedNodeEnabledB(Guest& g, u32 object, u8 enable) {
  g.Write<u8>(object + kHeldEnabled, enable);
  const u32 node = g.Read<u32>(object + kHeldNode);
  if (node == 0) return;
  if (enable != 0) {
    g.Call(guest::render::routine::SpatialNodeSetOwner, node, g.Read<u32>(object + kHeldOwner));
    g.CallVirtual(node, kSlotChangeFlags, 1u, 0u);
  } else {
    g.CallVirtual(node, kSlotChangeFlags, 0u, 1u);
    g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
  }
}
GUEST_FUNCTION(0x820D9AE8, SetAttachedNodeEnabledB);

}  // namespace corvale::guest::render
