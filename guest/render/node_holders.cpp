// Construction and destruction of the render-side holder classes: the
// array-triple holder, the holder of an embedded spatial node, the spatial
// node with sixteen slot records, the flagged spatial node and Class1363F5B0;
// and the member copy of the 112-byte placement record.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u16 kNodeHeld = 0x1000;

struct ArrayTripleHolder {
  core::ManagedObject base;
  be<u32> triple_vtable;  // the embedded array triple
  be<u32> triple_owner;
  be<u32> arrays[3];
  u8 triple_flag;
  u8 pad109[3];
  be<u32> counted;  // a counted array
};
GUEST_OFFSET(ArrayTripleHolder, triple_vtable, 88);
GUEST_OFFSET(ArrayTripleHolder, triple_owner, 92);
GUEST_OFFSET(ArrayTripleHolder, arrays, 96);
GUEST_OFFSET(ArrayTripleHolder, triple_flag, 108);
GUEST_OFFSET(ArrayTripleHolder, counted, 112);
GUEST_SIZE(ArrayTripleHolder, 116);

struct SpatialNodeHolder {
  core::ManagedObject base;
  be<u32> word_88;
  be<u32> self;
  u8 flag;
  u8 pad97[15];
  SpatialNode node;
};
GUEST_OFFSET(SpatialNodeHolder, word_88, 88);
GUEST_OFFSET(SpatialNodeHolder, self, 92);
GUEST_OFFSET(SpatialNodeHolder, flag, 96);
GUEST_OFFSET(SpatialNodeHolder, node, 112);

struct SlotSpatialNode {
  SpatialNode node;
  u8 pad252[4];
  be<u32> records;  // counted array of 12-byte records
  be<u32> word_260;
};
GUEST_OFFSET(SlotSpatialNode, records, 256);
GUEST_OFFSET(SlotSpatialNode, word_260, 260);
inline constexpr u32 kSlotRecordBytes = 12;
inline constexpr s32 kSlotRecordCount = 16;
inline constexpr u16 kSlotNodeMode = 1;

// Class1363F5B0's own block past its Class563 part.
struct Class1363F5B0 {
  be<u32> vtable;
  u8 base[1916];
  be<float> a[3];  // +1920
  u8 pad1932[4];
  be<float> b[3];  // +1936
  u8 pad1948[4];
  be<float> c[4];  // +1952
  be<float> ones[2];
  be<float> scale_a;
  be<float> scale_b;
  be<u32> title_word;
  u8 pad1988[12];
  be<float> d[4];  // +2000
  be<float> e[4];  // +2016
  be<u32> words[5];  // +2032
  be<u32> index_a;   // -1
  u8 byte_a;
  u8 byte_b;
  u8 pad2058[2];
  be<u32> word_2060;
  be<u16> half_2064;
  u8 pad2066[2];
  be<u32> index_b;  // -1
  be<u32> chain;    // nodes linked through their word +60
  be<u32> tail[3];
  u8 pad2088[8];
};
GUEST_OFFSET(Class1363F5B0, a, 1920);
GUEST_OFFSET(Class1363F5B0, b, 1936);
GUEST_OFFSET(Class1363F5B0, c, 1952);
GUEST_OFFSET(Class1363F5B0, ones, 1968);
GUEST_OFFSET(Class1363F5B0, scale_a, 1976);
GUEST_OFFSET(Class1363F5B0, scale_b, 1980);
GUEST_OFFSET(Class1363F5B0, title_word, 1984);
GUEST_OFFSET(Class1363F5B0, d, 2000);
GUEST_OFFSET(Class1363F5B0, e, 2016);
GUEST_OFFSET(Class1363F5B0, words, 2032);
GUEST_OFFSET(Class1363F5B0, index_a, 2052);
GUEST_OFFSET(Class1363F5B0, byte_a, 2056);
GUEST_OFFSET(Class1363F5B0, byte_b, 2057);
GUEST_OFFSET(Class1363F5B0, word_2060, 2060);
GUEST_OFFSET(Class1363F5B0, half_2064, 2064);
GUEST_OFFSET(Class1363F5B0, index_b, 2068);
GUEST_OFFSET(Class1363F5B0, chain, 2072);
GUEST_OFFSET(Class1363F5B0, tail, 2076);
GUEST_SIZE(Class1363F5B0, 2096);

}  // namespace

// (object, owner) -> the object: the managed object, an empty array triple
// owned by the object and no counted array.
u32 ArrayTripleHolderConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  ArrayTripleHolder& h = g.At<ArrayTripleHolder>(object);
  h.base.vtable = guest::render::title::kArrayTripleHolderVtable;
  h.triple_vtable = guest::render::title::kArrayTripleVtable;
  h.triple_owner = object;
  for (auto& array : h.arrays) array = 0;
  h.triple_flag = 0;
  h.counted = 0;
  return object;
}
GUEST_FUNCTION(0x82134EC8, ArrayTripleHolderConstruct);

// (object): the counted array, the array triple, then the managed object.
void ArrayTripleHolderDestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::FreeCountedArray, object + offsetof(ArrayTripleHolder, counted));
  g.Call(guest::input::routine::ArrayTripleDestroy, object + offsetof(ArrayTripleHolder, triple_vtable));
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}
GUEST_FUNCTION(0x82134FD0, ArrayTripleHolderDestroyBody);

GUEST_DELETING_DESTRUCTOR(0x82135020, {.destructor = AddressOf(guest::render::routine::ArrayTripleHolderDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// (object, owner) -> the object: the managed object with its own table and
// a spatial node at +112 contained by the object, under the node table of
// the class.
u32 SpatialNodeHolderConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  SpatialNodeHolder& h = g.At<SpatialNodeHolder>(object);
  h.base.vtable = guest::render::title::kSpatialNodeHolderVtable;
  h.word_88 = 0;
  h.self = object;
  h.flag = 0;
  const u32 node = object + offsetof(SpatialNodeHolder, node);
  g.Call(guest::render::routine::SpatialNodeConstruct, node, object);
  g.Write<u32>(node, guest::render::title::kClass441Vtable);
  return object;
}
GUEST_FUNCTION(0x82136220, SpatialNodeHolderConstruct);

// (node, owner) -> the node: a spatial node with sixteen zeroed 12-byte
// records at +256, mode word 1 and flag 0x1000 set.
u32 SlotSpatialNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, node, owner);
  SlotSpatialNode& n = g.At<SlotSpatialNode>(node);
  n.node.vtable = guest::render::title::kAttachedNodeVtable;
  n.records = 0;
  n.word_260 = 0;
  {
    GuestFrame frame(g, 16);
    const u32 fill = frame.Locals();
    std::memset(g.Host(fill), 0, kSlotRecordBytes);
    g.Call(guest::render::routine::Array12Resize, node + offsetof(SlotSpatialNode, records), kSlotRecordCount, fill);
  }
  g.At<SlotSpatialNode>(node).node.resource_field = kSlotNodeMode;
  g.Call(guest::render::routine::SpatialNodeChangeFlags, node, u32{kNodeHeld}, u32{0});
  return node;
}
GUEST_FUNCTION(0x82136BE0, SlotSpatialNodeConstruct);

// (node, owner) -> the node: a spatial node under the intermediate table with
// flag 0x1000 set, then its own table.
u32 FlaggedSpatialNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, node, owner);
  g.At<SpatialNode>(node).vtable = guest::render::title::kSpatialNodeMidVtable;
  g.Call(guest::render::routine::SpatialNodeChangeFlags, node, u32{kNodeHeld}, u32{0});
  g.At<SpatialNode>(node).vtable = guest::render::title::kFlaggedSpatialNodeVtable;
  return node;
}
GUEST_FUNCTION(0x82137FD0, FlaggedSpatialNodeConstruct);

// (destination, source) -> the destination: every field of the record (the
// matrix, the vector with its lane 3, two floats, two u16 and five words)
// covers its 112 bytes, so the copy is the record's bytes.
u32 PlacementRecordCopyFrom(Guest& g, u32 destination, u32 source) {
  constexpr u32 kPlacementRecordBytes = 112;
  std::memmove(g.Host(destination), g.Host(source), kPlacementRecordBytes);
  return destination;
}
GUEST_FUNCTION(0x821360B0, PlacementRecordCopyFrom);

namespace {

// The own block's starting values that construction and reset share (all but
// the node chain, the word +2076 and the vectors +2000, +2016).
void StoreClass1363F5B0Values(Guest& g, Class1363F5B0& c) {
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  for (auto& v : c.a) v = zero;
  for (auto& v : c.b) v = zero;
  for (auto& v : c.c) v = zero;
  for (auto& v : c.ones) v = one;
  c.scale_a = g.Read<float>(guest::core::title::kLogScale);
  c.scale_b = g.Read<float>(guest::core::title::kDepthOffsetScale1);
  c.title_word = g.Read<u32>(guest::objects::title::kShapeC2);
  for (auto& w : c.words) w = 0;
  c.index_a = 0xFFFFFFFF;
  c.byte_a = 0;
  c.byte_b = 0;
  c.word_2060 = 0;
  c.half_2064 = 0;
  c.index_b = 0xFFFFFFFF;
  c.tail[1] = 0;
  c.tail[2] = 0;
}

}  // namespace

// (object) -> the object: the Class563 part, then the own block.
u32 Class1363F5B0Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::input::routine::Class563Construct, object, owner);
  Class1363F5B0& c = g.At<Class1363F5B0>(object);
  c.vtable = guest::render::title::kClass1363F5B0Vtable;
  StoreClass1363F5B0Values(g, c);
  c.chain = 0;
  c.tail[0] = 0;
  return object;
}
GUEST_FUNCTION(0x8213AAF8, Class1363F5B0Construct);

// Reset (object, word, rebuild): on a non-zero rebuild byte the Class563
// object list is rebuilt first (the rebuild takes the object alone; the
// second word is left to it in its register). Then the own block's starting
// values; the two vectors +2000 and +2016 become zero vectors (no value for
// them is given from elsewhere), and the node chain is freed.
void Class1363F5B0Reset(Guest& g, u32 object, u32 /*word*/, u32 rebuild) {
  if (static_cast<u8>(rebuild) != 0) g.Call(guest::input::routine::Class563Reset, object);
  Class1363F5B0& c = g.At<Class1363F5B0>(object);
  StoreClass1363F5B0Values(g, c);
  for (auto& v : c.d) v = 0.0f;
  for (auto& v : c.e) v = 0.0f;
  g.Call(guest::world::routine::FreeNodeChain, object + offsetof(Class1363F5B0, chain), u32{1});
}
GUEST_FUNCTION(0x8212C9A8, Class1363F5B0Reset);

// (object): the node chain freed, then the Class563 body.
void Class1363F5B0DestroyBody(Guest& g, u32 object) {
  g.At<Class1363F5B0>(object).vtable = guest::render::title::kClass1363F5B0Vtable;
  g.Call(guest::world::routine::FreeNodeChain, object + offsetof(Class1363F5B0, chain), u32{1});
  g.Call(guest::effects::routine::Class563DestroyBody, object);
}
GUEST_FUNCTION(0x8213AD08, Class1363F5B0DestroyBody);

}  // namespace corvale::guest::render
