// The collision world record's set-up, a body's shape binding, the instance
// kept in step with a definition, and the collision queries' walk over the
// world's bodies.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/render/collision_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {

// Either allocation may fail: its field then holds 0.
u32 CollisionWorldInit(Guest& g, u32 record) {
  // The record is filled in place and its address is returned. Bytes that no line here writes,
  // such as the padding, keep what the memory already held.
  CollisionWorld& w = g.At<CollisionWorld>(record);
  w.header[0] = 2;
  w.header[1] = 10;
  w.header[2] = 10;
  for (auto& word : w.zero12) word = 0;
  // The level is copied once, so a later change of the global does not reach this record through
  // this routine.
  g.Write<u32>(record + offsetof(CollisionWorld, level), g.Read<u32>(guest::render::title::kCollisionWorldLevel));
  w.zero32[0] = 0;
  w.zero32[1] = 0;
  w.enabled = 1;
  w.zero41 = 0;
  w.zero48 = 0;
  // Only the first 16 bytes of each 96-byte entry are cleared. Entry 1, for example, starts at 64
  // + 96 = 160, so bytes 160 to 175 become zero and 176 to 255 stay as they were.
  for (u32 i = 0; i < world_record::kEntryCount; ++i) {
    std::memset(g.base + record + offsetof(CollisionWorld, entries) + world_record::kEntrySize * i, 0,
                world_record::kEntryClearedBytes);
  }
  w.tail_a = 0;
  w.tail_b = 0;
  // Without an allocator both allocations are skipped and both fields are stored as 0, so users of
  // the ring and the block have to allow for that.
  const u32 allocator = g.Read<u32>(guest::core::title::kContactRecordAllocator);
  u32 ring = 0, block = 0;
  if (allocator != 0) {
    ring = g.CallVirtual<u32>(allocator, world_record::kAllocSlot, world_record::kRingRecordSize, 0u, 0u, 0xFFFFFFFFu);
    if (ring != 0) {
      // The listed words are zeroed one by one and the rest of the 80 bytes is not written. Word 0
      // names the first pair, so the ring starts out empty.
      for (const u32 at : world_record::kRingRecordZeroWords) g.Write<u32>(ring + at, 0);
    }
  }
  g.Write<u32>(record + offsetof(CollisionWorld, ring), ring);
  if (allocator != 0) {
    block = g.CallVirtual<u32>(allocator, world_record::kAllocSlot, world_record::kBlockSize, world_record::kBlockAlignment,
                               0u, 0u);
    // The pool reset works on the block's own memory, so it runs only when the allocation
    // succeeded.
    if (block != 0) g.Call(guest::world::routine::ConstraintPoolReset, block);
  }
  g.Write<u32>(record + offsetof(CollisionWorld, block), block);
  return record;
}
GUEST_FUNCTION(0x8213A868, CollisionWorldInit);

// Only the exact Class556 type sets the tree-shape flag; it is never cleared
// here.
void CollisionBodySetShape(Guest& g, u32 body_address, u32 shape) {
  // The shape must be a real object: its virtual slot 0 is called straight after the store.
  g.Write<u32>(body_address + offsetof(CollisionBody, shape), shape);
  if (g.CallVirtual<u32>(shape, 0) == g.Call(guest::input::routine::Class556GetType)) {
    // The OR keeps the body's other flags. A body rebound from a tree shape to another shape still
    // carries the bit, whereas WalkBodies asks the shape for its type and does not read the flag.
    g.Write<u32>(body_address + offsetof(CollisionBody, flags), g.At<CollisionBody>(body_address).flags | body::kTreeShape);
  }
}
GUEST_FUNCTION(0x8213AA48, CollisionBodySetShape);

namespace {
// Byte offset of the word in which an instance remembers the definition it was last matched to.
constexpr u32 kInstanceDefinition = 144;
// The first three are virtual slot indices; kCreatorWord is a byte offset into the type record,
// where the creator's code address is read.
constexpr u32 kDeleteSlot = 9, kInstanceTypeSlot = 13, kRefreshSlot = 6, kCreatorWord = 16;
}  // namespace

// A created object that is not a Class738 leaves the slot empty.
void EnsureDefinitionInstance(Guest& g, u32 owner, u32 argument, u32 definition, u32 slot) {
  u32 instance = g.Read<u32>(slot);
  // An instance that belongs to another definition is not converted: it is deleted and a new one
  // is made below.
  if (instance != 0 && g.Read<u32>(instance + kInstanceDefinition) != definition) {
    g.CallVirtual(instance, kDeleteSlot, 1u);
    // The slot is emptied before creation, so a failed cast below cannot leave it pointing at the
    // deleted instance.
    g.Write<u32>(slot, 0);
    instance = 0;
  }
  if (instance == 0) {
    const u32 type = g.CallVirtual<u32>(definition, kInstanceTypeSlot);
    const u32 created = g.CallAt<u32>(g.Read<u32>(type + kCreatorWord), owner, argument);
    instance = g.Call(guest::effects::routine::Class738DynamicCast, created);
    if (instance == 0) return;
    g.Write<u32>(slot, instance);
  }
  // Reached by new and kept instances alike, so the refresh runs on every successful call, even
  // when the definition did not change.
  g.Write<u32>(instance + kInstanceDefinition, definition);
  g.CallVirtual(instance, kRefreshSlot, owner, 1u);
}
GUEST_FUNCTION(0x8213B088, EnsureDefinitionInstance);

// ---- Query walks --------------------------------------------------------------

namespace {

// What a query kind calls: its tree-shape query, its transform into the body
// frame, its coarse test (with the query at this offset) and its candidate
// handler.
struct QueryKind {
  // All but coarse_query_offset are guest code addresses, called through CallAt. The offset is
  // added to the query's address to give the coarse test its first argument.
  u32 tree_query, transform, coarse, coarse_query_offset, handler;
};

// A handle word's live target (0 when there is no word or it is stale).
u32 HandleTarget(Guest& g, u32 handle_word) { return handle_word != 0 ? core::ResolveHandle(g, g.Read<u32>(handle_word)) : 0; }

bool Stops(Guest& g, u32 query_address) {
  // Both bits of 0x18 must be set: flags of 0x08 or 0x10 alone let the walk go on.
  return (g.At<CollisionQuery>(query_address).flags & query::kStopBits) == query::kStopBits;
}

void WalkBodies(Guest& g, u32 query_address, u32 world, s32 mode, const QueryKind& kind) {
  // This is a reference into guest memory, not a copy, so flags changed by a called routine are
  // seen at the next read.
  const CollisionQuery& q = g.At<CollisionQuery>(query_address);
  if ((q.flags & query::kDisabled) != 0) return;
  // Offsets in the guest frame: the matrix fills 16 to 79, the bounds 80 to 111, the product 112
  // to 175, and the 20-byte candidate ends the frame at 196.
  constexpr u32 kSkip = 0, kOut = 8, kMatrix = 16, kBounds = 80, kProduct = 112, kCandidate = 176;
  GuestFrame frame(g, kCandidate + sizeof(PartCandidate));
  const u32 locals = frame.Locals();
  // Body indices start at 0, so -1 skips no body unless the lookup writes another index.
  g.Write<s32>(locals + kSkip, -1);
  if (g.Call(guest::objects::routine::BindingTableFind, query_address, world, locals + kSkip) != 0) return;
  const s32 skip = g.Read<s32>(locals + kSkip);
  const u32 root = g.At<QueryWorld>(world).root;
  if (root == 0 || HandleTarget(g, root + 92) == 0) return;
  const u32 tree_type = g.Call(guest::input::routine::Class556GetType);
  // The count and the array address are read again on each pass, so a change made by a called
  // routine takes effect.
  for (s32 i = 0; i < g.At<QueryWorld>(world).body_count; ++i) {
    const u32 b = g.At<QueryWorld>(world).bodies + sizeof(CollisionBody) * static_cast<u32>(i);
    const CollisionBody& body_record = g.At<CollisionBody>(b);
    const u32 flags = q.flags;
    if (i == skip) continue;
    if ((flags & query::kTakersOnly) != 0 && (body_record.flags & body::kTakesContacts) == 0) continue;
    // The mask test concerns only bodies with kTakesContacts; a body without that bit passes
    // whatever its category mask.
    if ((body_record.flags & body::kTakesContacts) != 0 && (flags & query::kTestBodyMask) != 0 &&
        (q.body_mask & body_record.category_mask) == 0) {
      continue;
    }
    const u32 shape = body_record.shape;
    if (g.CallVirtual<u32>(shape, 0) == tree_type) {
      // The world matrix is the first 64 bytes of the body, and a raw copy keeps its guest byte
      // order.
      std::memcpy(g.base + locals + kMatrix, g.base + b, 64);
      // A tree shape gets one call for the whole body, so the part filters and the coarse test
      // below are not applied here.
      g.CallAt(kind.tree_query, query_address, world, shape, locals + kMatrix, mode, static_cast<u32>(i), 0u);
      if (Stops(g, query_address)) return;
      continue;
    }
    // Done once per body, ahead of the part loop, because the parts share the body's frame.
    g.CallAt(kind.transform, query_address, b);
    const s32 n = g.CallVirtual<s32>(shape, query::kPartCountSlot);
    for (s32 k = 0; k < n; ++k) {
      const u32 part = g.CallVirtual<u32>(shape, body::kShapePartSlot, k);
      const u32 id = g.CallVirtual<u32>(part, query::kPartIdSlot) & 0xFFFF;
      // The handle is resolved at once because the next call is given the same kOut slot.
      const u32 surface =
          HandleTarget(g, g.Call(guest::render::routine::GetRedirectedMemberHandle, locals + kOut, world, id));
      const u32 member_ref = g.Call(guest::world::routine::ResolveSlotHandleRef, locals + kOut, world, static_cast<s32>(id));
      const u32 member =
          member_ref != 0 ? g.Call(guest::world::routine::ObjectHandleFindMember, Ptr<core::HandleRef>(member_ref), s32{0}) : 0;
      // A part without a live surface is dropped, as is one whose category shares no bit with the
      // query's mask.
      if (surface == 0 || (g.At<Surface>(surface).category & q.surface_mask) == 0) continue;
      if (member != 0 && (q.flags & query::kHonourMember) != 0 && (g.At<Surface>(member).flags & 1) != 0) continue;
      bool candidate = true;
      if (mode != static_cast<s32>(query::kSkipCoarse)) {
        // The body's address doubles as its matrix address, since the matrix lies at offset 0.
        u32 matrix = b;
        // Only the low byte of the result counts as the boolean, here and in the coarse test.
        if ((g.CallVirtual<u32>(part, query::kPartHasMatrixSlot) & 0xFF) != 0) {
          g.Call(guest::math::routine::Mat44MultiplyAffine, locals + kProduct, part + 16, b);
          matrix = locals + kProduct;
        }
        g.CallVirtual(shape, body::kShapeBoxSlot, locals + kBounds, matrix);
        candidate = (g.CallAt<u32>(kind.coarse, query_address + kind.coarse_query_offset, locals + kBounds) & 0xFF) != 0;
      }
      if (candidate) {
        PartCandidate& c = g.At<PartCandidate>(locals + kCandidate);
        c.world = world;
        c.shape = shape;
        c.part = static_cast<u32>(k);
        c.body = static_cast<u16>(i);
        c.part_id = static_cast<u16>(id);
        c.copied_flag = (q.flags & query::kCopyFlag) != 0 ? 1 : 0;
        g.CallAt(kind.handler, query_address, locals + kCandidate);
      }
      // Tested after each part that passed the filters, so once the handler has set both stop bits
      // no further part or body is visited.
      if (Stops(g, query_address)) return;
    }
  }
}

// The coarse test receives the address of the query's segment, at +176.
constexpr QueryKind kSegmentKind{AddressOf(guest::render::routine::QueryTreeShapeA), AddressOf(guest::render::routine::RayQuerySetObjectFrame),
                                 AddressOf(guest::math::routine::RayHitsBox), offsetof(CollisionQuery, segment),
                                 AddressOf(guest::render::routine::RayQueryRecordHit)};
// With offset 0 the coarse test receives the query itself.
constexpr QueryKind kRadiusKind{AddressOf(guest::render::routine::QueryTreeShapeB), AddressOf(guest::render::routine::SweptSphereQuerySetObjectFrame),
                                AddressOf(guest::render::routine::SweptSphereQueryTouchesWorldBox), 0,
                                AddressOf(guest::render::routine::ProbeQueryHit)};

}  // namespace

void CollisionQueryWalkBodiesA(Guest& g, u32 query_address, u32 world, s32 mode) { WalkBodies(g, query_address, world, mode, kSegmentKind); }
GUEST_FUNCTION(0x82140F30, CollisionQueryWalkBodiesA);

void CollisionQueryWalkBodiesB(Guest& g, u32 query_address, u32 world, s32 mode) { WalkBodies(g, query_address, world, mode, kRadiusKind); }
GUEST_FUNCTION(0x821412F0, CollisionQueryWalkBodiesB);

}  // namespace corvale::guest::render::collision
