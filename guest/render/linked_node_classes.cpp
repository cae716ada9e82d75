// Subclasses of the linked spatial node: Class45 (part matrices and the
// slot table), Class601 (one owned object), Class468 (two matrices, four
// vectors and a block of words), the Class90 family's base state with the
// copies of Class632 and Class60D6C773, and Class48 (a word and a parameter
// record); with the node virtuals that sit with them.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

// Byte +201 (the low byte of the flags at +200): the world matrix is stale
// and virtual slot 26 refreshes it.
inline constexpr u32 kStaleByte = 201;
inline constexpr u8 kMatrixStale = 0x04;
inline constexpr u32 kSlotRefreshMatrix = 26;
inline constexpr u32 kSlotDelete = 9;
inline constexpr u32 kMatrixBytes = 64;

struct Class45Fields {
  u8 node[400];
  be<u32> parts;  // counted array of 64-byte elements
  be<u32> words[3];
  be<float> weight;
  be<u32> matrices;  // counted array of 64-byte matrices
  // The part set that MatrixSet::Assign copies.
  be<u32> part_matrices;  // counted array of 64-byte part matrices
  be<u32> part_words[3];
  be<float> part_floats[4];
  be<float> part_weight;
  be<u32> word_460;
  be<u32> part_handle;
  be<u32> bodies;
  be<s32> body_count;
  be<u32> word_476;
  be<u32> self_a;
  be<u32> word_484;
  be<u32> word_488;
  be<u32> slot0_targets;
  be<u32> self_b;
  u8 slot0_target_index;
  u8 unknown_501[3];
  be<u32> slots;
  be<u32> words_508[4];
};
GUEST_OFFSET(Class45Fields, parts, 400);
GUEST_OFFSET(Class45Fields, weight, 416);
GUEST_OFFSET(Class45Fields, matrices, 420);
GUEST_OFFSET(Class45Fields, part_matrices, 424);
GUEST_OFFSET(Class45Fields, part_weight, 456);
GUEST_OFFSET(Class45Fields, word_460, 460);
GUEST_OFFSET(Class45Fields, self_a, 480);
GUEST_OFFSET(Class45Fields, slot0_targets, 492);
GUEST_OFFSET(Class45Fields, self_b, 496);
GUEST_OFFSET(Class45Fields, slot0_target_index, 500);
GUEST_OFFSET(Class45Fields, slots, 504);
GUEST_OFFSET(Class45Fields, words_508, 508);
GUEST_SIZE(Class45Fields, 524);

u32 LinkedConstruct(Guest& g, u32 node, u32 argument) {
  return g.Call(guest::render::routine::LinkedSpatialNodeConstruct, node, argument);
}

constexpr auto CopyWords = CopyWordRange;
void CopyByteAt(Guest& g, u32 destination, u32 source, u32 at) { g.Write<u8>(destination + at, g.Read<u8>(source + at)); }

// Copies the world matrix, refreshed first when it is stale.
void CopyWorldMatrix(Guest& g, u32 node, u32 destination) {
  if ((g.Read<u8>(node + kStaleByte) & kMatrixStale) != 0) g.CallVirtual(node, kSlotRefreshMatrix);
  std::memmove(g.Host(destination), g.Host(node + offsetof(SpatialNode, local_matrix)), kMatrixBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class45

// (memory, owner) -> the node.
u32 Class45Construct(Guest& g, u32 node, u32 owner) {
  LinkedConstruct(g, node, owner);
  g.Write<u32>(node, guest::render::title::kClass45Vtable);
  const u32 one = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 at = 400; at < sizeof(Class45Fields); at += 4) {
    if (at != offsetof(Class45Fields, slot0_target_index)) g.Write<u32>(node + at, 0);
  }
  auto& c = g.At<Class45Fields>(node);
  g.Write<u32>(node + offsetof(Class45Fields, weight), one);
  g.Write<u32>(node + offsetof(Class45Fields, part_weight), one);
  c.self_a = node;
  c.self_b = node;
  c.slot0_target_index = 0xFF;  // the byte alone: +501..+503 are not written
  return node;
}
GUEST_FUNCTION(0x8213B550, Class45Construct);

// (node, part n, destination): n <= 0 the world matrix, else part matrix n.
// A part past the part array (the caller's duty) gives the world matrix.
void Class45GetMatrix(Guest& g, u32 node, s32 n, u32 destination) {
  if (n > 0) {
    const u32 parts = g.At<Class45Fields>(node).part_matrices;
    if (static_cast<u32>(n) < core::CountedArrayCount(g, parts)) {
      std::memmove(g.Host(destination), g.Host(parts + kMatrixBytes * static_cast<u32>(n)), kMatrixBytes);
      return;
    }
    GUEST_LOG_ONCE(kWarning, "corvale: part matrix {} asked of a node of {} parts; the world matrix is given", n,
                   core::CountedArrayCount(g, parts));
  }
  CopyWorldMatrix(g, node, destination);
}
GUEST_FUNCTION(0x8213B620, Class45GetMatrix);

// (node, index not used, destination): the world matrix.
void SpatialNodeGetMatrix(Guest& g, u32 node, s32, u32 destination) { CopyWorldMatrix(g, node, destination); }
GUEST_FUNCTION(0x8213B2B8, SpatialNodeGetMatrix);

// (node, elapsed): the node update, then the world matrix when stale.
void Class45Update(Guest& g, u32 node, s32 elapsed) {
  g.Call(guest::effects::routine::FadeNodeUpdate, node, elapsed);
  if ((g.Read<u8>(node + kStaleByte) & kMatrixStale) != 0) g.CallVirtual(node, kSlotRefreshMatrix);
}
GUEST_FUNCTION(0x8213B148, Class45Update);

// ---------------------------------------------------------------------------
// Class601 and the spatial node's deleting destructor

// Deletes the owned object once (its slot 9 with 1), then the linked node's
// body.
u32 Class601DestroyBody(Guest& g, u32 node) {
  g.Write<u32>(node, guest::render::title::kClass601Vtable);
  if (const u32 owned = g.Read<u32>(node + 400); owned != 0) {
    g.CallVirtual(owned, kSlotDelete, 1u);
    g.Write<u32>(node + 400, 0);
  }
  g.CallAt<u32>(AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody), node);
  return node;
}
GUEST_FUNCTION(0x8213B4E8, Class601DestroyBody);

u32 SpatialNodeDeletingDestructor(Guest& g, u32 node, u32 flags) {
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, node);
  if ((flags & 1) != 0) g.Call(guest::core::routine::FreeToOwningHeap, node);
  return node;
}
GUEST_FUNCTION(0x8213C998, SpatialNodeDeletingDestructor);

// ---------------------------------------------------------------------------
// Class468

u32 Class468Construct(Guest& g, u32 node, u32 owner) {
  LinkedConstruct(g, node, owner);
  g.Write<u32>(node, guest::render::title::kClass468Vtable);
  g.Call(guest::render::routine::GetVmxConstants, node + 400);
  g.Write<u32>(node + 528, 0);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (const u32 vector : {544u, 560u, 576u, 592u}) {
    for (u32 k = 0; k < 3; ++k) g.Write<u32>(node + vector + 4 * k, zero);
  }
  g.Write<u8>(node + 608, 0);
  g.Write<u32>(node + 612, 1);
  g.Write<u8>(node + 616, 0);
  g.Write<u32>(node + 620, 0);
  g.Write<u32>(node + 624, zero);
  g.Call(guest::render::routine::GetVmxConstants, node + 640);
  g.Write<u32>(node + 708, 0);
  g.Write<u32>(node + 712, 0);
  g.Write<u8>(node + 716, 0);
  g.Write<u8>(node + 717, 0);
  return node;
}
GUEST_FUNCTION(0x8213C9E8, Class468Construct);

u32 Class468CopyFrom(Guest& g, u32 node, u32 source) {
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, node, source);
  CopyWords(g, node, source, 400, 532);  // the two matrices and +528
  CopyWords(g, node, source, 544, 608);  // the four vectors
  CopyByteAt(g, node, source, 608);
  CopyWords(g, node, source, 612, 616);
  CopyByteAt(g, node, source, 616);
  CopyWords(g, node, source, 620, 628);
  CopyWords(g, node, source, 640, 716);  // the matrix, +704, +708, +712
  CopyByteAt(g, node, source, 716);
  CopyByteAt(g, node, source, 717);
  CopyWords(g, node, source, 720, 760);  // +720, +724 and the eight words
  return node;
}
GUEST_FUNCTION(0x8213CAA8, Class468CopyFrom);

// ---------------------------------------------------------------------------
// The Class90 family

namespace {

// Six 16-byte vectors from `from`, each copied whole and its word +12 once
// more, as the title does.
void CopyVectorRun(Guest& g, u32 destination, u32 source, u32 from) {
  for (u32 k = 0; k < 6; ++k) {
    const u32 at = from + 16 * k;
    CopyWords(g, destination, source, at, at + 16);
    CopyWords(g, destination, source, at + 12, at + 16);
  }
}

}  // namespace

// (this, argument passed on) -> this.
u32 Class90Construct(Guest& g, u32 object, u32 argument) {
  LinkedConstruct(g, object, argument);
  g.Write<u32>(object, guest::render::title::kClass90FamilyVtable);
  EnterScalarFloatMode(g.ctx);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  const float c1 = g.Read<float>(guest::core::title::kFloatOne);
  ChannelNode& b = g.At<ChannelNode>(object);
  b.definition_a = g.Read<float>(guest::core::title::kFloatFour);
  b.definition_b = g.Read<float>(guest::core::title::kJointShort);
  b.definition_switch = 0;
  b.definition_word = 0;
  b.source = 0;
  for (ChannelSettingA* a : {&b.channel_a, &b.previous_a}) {
    a->duration = 0;
    a->level = c1;
    a->flag = 1;
    a->value = 0xFFFFFFFF;
    a->source = 0;
  }
  for (ChannelSettingB* r : {&b.channel_b, &b.previous_b}) {
    r->duration = 0;
    r->level_a = c1;
    r->level_b = c1;
    r->flag = 1;
    r->value = c1;
    r->source = 0;
  }
  b.length_a = 0;
  b.length_b = 0;
  b.progress_a = c1;
  b.progress_b = c1;
  b.effect_b = c1;
  b.effect_a = 0xFFFFFFFF;
  b.activity = c1;
  b.activity_fade = c0;
  b.activity_fade_length = 0;
  b.switches[0] = 0;
  b.switches[1] = 1;
  b.intensity = c0;
  for (u32 at = offsetof(ChannelNode, colour); at < sizeof(ChannelNode); at += 4) g.Write<u32>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x8213DEF0, Class90Construct);

// (this, source) -> this: the linked node, then +400..+699 field by field at
// each field's width; the unwritten bytes +9..+11 of a ChannelSettingA travel
// inside its word at +8, those of +408 and +544/+545 stay.
u32 Class90CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, object, source);
  CopyWords(g, object, source, 400, 408);
  CopyByteAt(g, object, source, 408);
  CopyWords(g, object, source, 412, 420);
  CopyWords(g, object, source, 420, 460);  // the two ChannelSettingA, five words each
  std::memmove(g.Host(object + 460), g.Host(source + 460), 2 * sizeof(ChannelSettingB));
  CopyWords(g, object, source, 508, 544);
  CopyByteAt(g, object, source, 544);
  CopyByteAt(g, object, source, 545);
  CopyWords(g, object, source, 548, 700);
  return object;
}
GUEST_FUNCTION(0x8213E698, Class90CopyFrom);

u32 Class632CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::render::routine::Class90CopyFrom, object, source);
  CopyWords(g, object, source, 704, 724);
  CopyVectorRun(g, object, source, 736);
  CopyVectorRun(g, object, source, 832);
  CopyWords(g, object, source, 928, 948);
  return object;
}
GUEST_FUNCTION(0x8213EC30, Class632CopyFrom);

u32 Class60D6C773CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::render::routine::Class90CopyFrom, object, source);
  CopyWords(g, object, source, 704, 736);
  for (const u32 run : {736u, 832u, 928u}) CopyVectorRun(g, object, source, run);
  CopyWords(g, object, source, 1024, 1044);
  return object;
}
GUEST_FUNCTION(0x8213ED10, Class60D6C773CopyFrom);

// ---------------------------------------------------------------------------
// Class48: a word at +400 and the 132-byte parameter record at +416.

u32 Class48Construct(Guest& g, u32 object, u32 argument) {
  LinkedConstruct(g, object, argument);
  g.Write<u32>(object, guest::render::title::kClass48Vtable);
  g.Write<u32>(object + 400, 0);
  const u32 record = object + 416;
  for (u32 at = 0; at < 28; at += 4) g.Write<u32>(record + at, 0);
  g.Write<u8>(record + 28, 0);
  g.Write<u32>(record + 48, g.Read<u32>(guest::core::title::kFloatOne));
  for (const u32 at : {112u, 116u, 124u, 128u}) g.Write<u32>(record + at, 0);
  g.Write<u32>(record + 120, g.Read<u32>(guest::core::title::kFloatMinusOne));
  return object;
}
GUEST_FUNCTION(0x8213E838, Class48Construct);

u32 Class48CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, object, source);
  g.Write<u32>(object + 400, g.Read<u32>(source + 400));
  g.Call(guest::render::routine::EmitterStateCopyFrom, object + 416, source + 416);
  return object;
}
GUEST_FUNCTION(0x8213E8C8, Class48CopyFrom);

}  // namespace corvale::guest::render
