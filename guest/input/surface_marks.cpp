// Pooled surface marks.
#include "guest/core/memory.h"
#include "guest/input/surface_marks.h"

#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

using namespace marks;

enum class HeadMoves { kToNext, kToPrevious };

u32 Pool(Guest& g) { return g.Read<u32>(guest::core::title::kRegistryPool); }

// Takes the node out of its ring. A head that is the node moves on; a ring
// whose head is still the node afterwards (its only node) becomes empty.
// Kept beside core::RingUnlink, which moves the head only to the next node:
// one caller here moves it to the previous one.
void Unlink(Guest& g, u32 ring, u32 node, HeadMoves moves) {
  const u32 previous = g.Read<u32>(node + offsetof(MarkNode, previous));
  const u32 next = g.Read<u32>(node + offsetof(MarkNode, next));
  if (node == 0 || previous == 0 || next == 0) return;
  if (g.Read<u32>(ring + offsetof(MarkRing, head)) == node) {
    g.Write<u32>(ring + offsetof(MarkRing, head), moves == HeadMoves::kToNext ? next : previous);
  }
  g.Write<u32>(next + offsetof(MarkNode, previous), previous);
  g.Write<u32>(previous + offsetof(MarkNode, next), next);
  g.Write<u32>(node + offsetof(MarkNode, previous), 0);
  g.Write<u32>(node + offsetof(MarkNode, next), 0);
  if (g.Read<u32>(ring + offsetof(MarkRing, head)) == node) g.Write<u32>(ring + offsetof(MarkRing, head), 0);
}

void AddToCounts(Guest& g, u32 owner, u32 ring, s32 step) {
  g.Write<s32>(ring + offsetof(MarkRing, count), g.Read<s32>(ring + offsetof(MarkRing, count)) + step);
  g.Write<s32>(owner + offsetof(MarkOwner, total), g.Read<s32>(owner + offsetof(MarkOwner, total)) + step);
}

// The owner's ring with the most nodes (the first of equals), or 0 when no
// ring holds one.
u32 FullestRing(Guest& g, u32 owner, s32& index_out) {
  const u32 rings = g.Read<u32>(owner + offsetof(MarkOwner, rings));
  if (rings == 0) return 0;
  const u32 count = core::CountedArrayCount(g, rings);
  s32 best = 0;
  u32 found = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 ring = rings + i * sizeof(MarkRing);
    const s32 nodes = g.Read<s32>(ring + offsetof(MarkRing, count));
    if (nodes > best) {
      best = nodes;
      found = ring;
      index_out = static_cast<s32>(i);
    }
  }
  return found;
}

// Takes the head of the owner's fullest ring out of it, or 0.
u32 Recycle(Guest& g, u32 owner, s32 ring_index, u32 ring) {
  s32 found_index = -1;
  u32 victim = FullestRing(g, owner, found_index);
  if (victim == 0) return 0;
  const bool own = found_index == ring_index;
  if (own) victim = ring;
  const u32 node = g.Read<u32>(victim + offsetof(MarkRing, head));
  if (node == 0) return 0;
  g.Call(guest::render::routine::ReleaseEntryList, node);
  Unlink(g, victim, node, HeadMoves::kToNext);
  AddToCounts(g, owner, victim, -1);
  if (!own && g.Read<s32>(victim + offsetof(MarkRing, count)) == 0) g.Write<u32>(victim + offsetof(MarkRing, word), 0);
  return node;
}

// The surviving polygon goes into the node's list as lit triangles (a fan):
// volume B's matrix lights the normals, the mark's matrix gives the light
// direction and the polygon argument the texture matrix, on the stack.
void AppendPolygon(Guest& g, const MeshMarkRequest& r, u32 node, u32 polygon, u32 normals, u32 count) {
  GuestFrame call(g, StackArgumentFrameLocals(8));
  WriteStackArgument(g, call, 8, r.polygon_argument);
  g.CallAt(AddressOf(guest::render::routine::AppendLitFanTriangles), r.owner, node, polygon, normals, count, u32{r.flag},
           r.clip_b, r.matrix);
}

}  // namespace

u32 AcquireMarkNode(Guest& g, u32 owner, s32 ring_index, u32 ring) {
  const u32 pool = Pool(g);
  u32 node = pool != 0 ? g.Call(guest::objects::routine::ObjectRing3PopHead, pool) : 0;
  if (node == 0) node = Recycle(g, owner, ring_index, ring);
  if (node == 0) return 0;
  const u32 head = g.Read<u32>(ring + offsetof(MarkRing, head));
  if (head != 0) {
    const u32 after = g.Read<u32>(head + offsetof(MarkNode, next));
    g.Write<u32>(node + offsetof(MarkNode, next), after);
    g.Write<u32>(node + offsetof(MarkNode, previous), head);
    g.Write<u32>(after + offsetof(MarkNode, previous), node);
    g.Write<u32>(head + offsetof(MarkNode, next), node);
  } else {
    g.Write<u32>(ring + offsetof(MarkRing, head), node);
    g.Write<u32>(node + offsetof(MarkNode, next), node);
    g.Write<u32>(node + offsetof(MarkNode, previous), node);
  }
  return node;
}

u32 BuildMeshMark(Guest& g, const MeshMarkRequest& r) {
  const u32 node = AcquireMarkNode(g, r.owner, r.ring_index, r.ring);
  if (node == 0) return 0;
  g.Write<u32>(node + offsetof(MarkNode, polygon_count), 0);

  const u32 positions = g.Read<u32>(r.mesh + 208);
  const u32 attributes = g.Read<u32>(r.mesh + 212);
  const u32 triangles = g.Read<u32>(r.mesh + 220);
  const u32 chunk = g.Read<u32>(r.mesh + 232) + 24 * r.chunk_index;
  const u32 first = g.Read<u32>(chunk + 0);
  const u32 position_base = g.Read<u32>(chunk + 4);
  const u32 attribute_base = g.Read<u32>(chunk + 12);
  const u32 count = g.Read<u16>(chunk + 20) & 0xFF7Fu;

  constexpr u32 kVertexBytes = 16 * kMaxPolygonVertices;
  GuestFrame frame(g, 2 * kVertexBytes + 16);
  const u32 polygon = frame.Locals();
  const u32 decoded = polygon + kVertexBytes;
  const u32 vertex_count = decoded + kVertexBytes;
  for (u32 t = 0; t < count; ++t) {
    const u32 triangle = triangles + 16 * (first + t);
    for (u32 v = 0; v < 3; ++v) {
      const u32 source = positions + 16 * (position_base + g.Read<u16>(triangle + 2 * v));
      for (u32 w = 0; w < 16; w += 4) g.Write<u32>(polygon + 16 * v + w, g.Read<u32>(source + w));
      // The decoder writes three lanes; the fourth is kept defined, since the
      // clip interpolates it and the mark's triangles copy it.
      g.Write<u32>(decoded + 16 * v + 12, 0);
      const u32 packed = attributes + 4 * (attribute_base + g.Read<u16>(triangle + 6 + 2 * v));
      g.Call(guest::objects::routine::UnpackVector11_11_10, decoded + 16 * v, packed);
    }
    g.Write<u32>(vertex_count, 3);
    // The polygon is cut to the six planes of volume A, brought into the
    // frame of volume B (its matrix).
    g.Call(guest::render::routine::ClipTriangleToPlaneVolume, r.owner, r.clip_a, r.clip_b, polygon, decoded, vertex_count);
    const u32 left = g.Read<u32>(vertex_count);
    if (left >= 3) AppendPolygon(g, r, node, polygon, decoded, left);
  }

  if (g.Read<u32>(node + offsetof(MarkNode, polygon_count)) != 0) {
    g.Write<u32>(node + offsetof(MarkNode, cleared), 0);
    g.Write<u32>(node + offsetof(MarkNode, value_b), r.value_b);
    g.Write<u32>(node + offsetof(MarkNode, value_a), r.value_a);
    for (u32 w = 0; w < 64; w += 4) g.Write<u32>(node + offsetof(MarkNode, matrix) + w, g.Read<u32>(r.matrix + w));
    g.Write<u32>(node + offsetof(MarkNode, value_c), r.value_c);
    g.Write<u32>(node + offsetof(MarkNode, value_d), r.value_d);
    AddToCounts(g, r.owner, r.ring, 1);
    return node;
  }
  Unlink(g, r.ring, node, HeadMoves::kToNext);
  g.Call(guest::objects::routine::ObjectRing3Append, Pool(g), node);
  return 0;
}

// The walk follows the previous links from the head. It ends at the ring's
// count, or sooner when the ring runs empty (a count above the ring's nodes
// releases each node once).
void ReleaseMarkRing(Guest& g, u32 owner, u32 ring) {
  const s32 count = g.Read<s32>(ring + offsetof(MarkRing, count));
  u32 node = g.Read<u32>(ring + offsetof(MarkRing, head));
  for (s32 i = 0; i < count && node != 0; ++i) {
    const u32 previous = g.Read<u32>(node + offsetof(MarkNode, previous));
    g.Call(guest::render::routine::ReleaseEntryList, node);
    Unlink(g, ring, node, HeadMoves::kToPrevious);
    g.Call(guest::objects::routine::ObjectRing3Append, Pool(g), node);
    g.Write<s32>(owner + offsetof(MarkOwner, total), g.Read<s32>(owner + offsetof(MarkOwner, total)) - 1);
    if (g.Read<u32>(ring + offsetof(MarkRing, head)) == 0) break;  // its last node gone
    node = previous;
  }
  for (u32 w = 0; w < sizeof(MarkRing); w += 4) g.Write<u32>(ring + w, 0);
}
GUEST_FUNCTION(0x820EDFD0, ReleaseMarkRing);

// r3..r10 the first eight arguments, the other six in the caller's frame.
void BuildMeshMarkEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  MeshMarkRequest r;
  r.owner = ctx.r3.u32;
  r.ring_index = ctx.r4.s32;
  r.ring = ctx.r5.u32;
  r.value_c = ctx.r6.u32;
  r.mesh = ctx.r7.u32;
  r.chunk_index = ctx.r8.u32;
  r.value_d = ctx.r9.u32;
  r.clip_a = ctx.r10.u32;
  r.clip_b = ReadStackArgument(g, 8);
  r.matrix = ReadStackArgument(g, 9);
  r.polygon_argument = ReadStackArgument(g, 10);
  r.value_a = ReadStackArgument(g, 11);
  r.value_b = ReadStackArgument(g, 12);
  r.flag = static_cast<u8>(ReadStackArgument(g, 13) & 0xFF);
  ctx.r3.u64 = BuildMeshMark(g, r);
}
GUEST_FUNCTION(0x820EDD40, BuildMeshMarkEntry);

}  // namespace corvale::guest::input
