// Ray and swept-sphere queries against a mesh's bounding-volume hierarchy:
// the tree walk with its box tests, the provider's candidates filtered by the
// query's categories and flags, and the query kind's hit record.
#include "guest/core/objects.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/traversal_stack.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kMeshBoxes = 224;
constexpr u32 kMeshEntries = 232;
constexpr u32 kEntrySize = 24;
constexpr u32 kBoxSize = 32;
constexpr u32 kQueryCategories = 128;
constexpr u32 kQueryFlags = 136;
constexpr u32 kQueryOff = 0x100, kRejectMarked = 0x4, kCopyFlag = 0x20, kStopBits = 0x18;
constexpr u32 kRayQueryLocalRay = 224;
constexpr u32 kProviderMemberSlot = 21, kProviderObjectSlot = 22;
constexpr u32 kWalkStack = 256;

// The walk's locals after its stack: the candidate record (17 bytes), the
// provider's object handle word and member reference.
struct WalkLocals {
  be<u32> provider;
  be<u32> mesh;
  be<s32> entry;
  be<u16> tag;
  be<u16> key;
  u8 copy;
  u8 pad17[3];
  be<u32> handle;
  be<u32> member_ref[2];
};
GUEST_OFFSET(WalkLocals, tag, 12);
GUEST_OFFSET(WalkLocals, key, 14);
GUEST_OFFSET(WalkLocals, copy, 16);
GUEST_OFFSET(WalkLocals, handle, 20);
GUEST_OFFSET(WalkLocals, member_ref, 24);
GUEST_SIZE(WalkLocals, 32);

// What differs between the two query kinds.
struct QueryKind {
  const char* walk;
  u32 prepare;           // (query, matrix)
  u32 (*test)(Guest&, u32 query, u32 box);  // 0 misses, else the subtree's mode
  u32 record_hit;        // (query, candidate)
};

// The ray's box test answers a byte: hit or miss.
u32 RayTest(Guest& g, u32 query, u32 box) {
  return (g.Call(guest::math::routine::RayHitsBox, query + kRayQueryLocalRay, box) & 0xFF) != 0 ? 1 : 0;
}
// The swept sphere's answer is the mode itself.
u32 SweptSphereTest(Guest& g, u32 query, u32 box) { return g.Call(guest::render::routine::SweptSphereQueryTouchesLocalBox, query, box); }

void CallProvider(Guest& g, u32 provider, u32 slot, u32 out, u16 key) {
  g.CallAt(g.Read<u32>(g.Read<u32>(provider) + 4 * slot), out, provider, u32{key});
}

void QueryMesh(Guest& g, u32 query, u32 provider, u32 mesh, u32 matrix, u32 mode, u16 tag, const QueryKind& kind) {
  if (g.Read<u32>(query + kQueryFlags) & kQueryOff) return;
  g.CallAt(kind.prepare, query, matrix);
  const bool reject_marked = (g.Read<u32>(query + kQueryFlags) & kRejectMarked) != 0;
  world::TraversalStack stack(g, kind.walk, kWalkStack, 8, sizeof(WalkLocals));
  const u32 locals = stack.Extra();
  const u32 boxes = g.Read<u32>(mesh + kMeshBoxes);
  const u32 entries = g.Read<u32>(mesh + kMeshEntries);
  auto test = [&](u32 box_index) { return kind.test(g, query, boxes + kBoxSize * box_index); };
  auto visit = [&](u32 i, u32 node_mode, bool in_walk) {
    const u32 e = entries + kEntrySize * i;
    const u16 key = g.Read<u16>(e + 22);
    CallProvider(g, provider, kProviderObjectSlot, locals + offsetof(WalkLocals, handle), key);
    const u32 object = core::ResolveHandle(g, g.Read<u32>(locals + offsetof(WalkLocals, handle)));
    CallProvider(g, provider, kProviderMemberSlot, locals + offsetof(WalkLocals, member_ref), key);
    const u32 member = g.Call(guest::world::routine::ObjectHandleFindMember,
                              Ptr<core::HandleRef>(locals + offsetof(WalkLocals, member_ref)), s32{0});
    if (object == 0 || (g.Read<u32>(object + 88) & g.Read<u32>(query + kQueryCategories)) == 0) return false;
    if (member != 0 && reject_marked && (g.Read<u32>(member + 52) & 1) != 0) return false;
    if (in_walk && node_mode != 2 && test(g.Read<u32>(e + 16)) == 0) return false;
    WalkLocals& c = g.At<WalkLocals>(locals);
    c.provider = provider;
    c.mesh = mesh;
    c.entry = static_cast<s32>(i);
    c.tag = tag;
    c.key = key;
    c.copy = (g.Read<u32>(query + kQueryFlags) & kCopyFlag) != 0 ? 1 : 0;
    g.CallAt(kind.record_hit, query, locals);
    return in_walk && (g.Read<u32>(query + kQueryFlags) & kStopBits) == kStopBits;
  };
  world::WalkBoundingVolumeTree(g, mesh, mode, stack, test, visit);
}

constexpr QueryKind kRayKind{"MeshBvh::QueryA", AddressOf(guest::render::routine::RayQuerySetObjectFrame), &RayTest,
                             AddressOf(guest::render::routine::RayQueryRecordHit)};
constexpr QueryKind kSweptSphereKind{"MeshBvh::QueryB", AddressOf(guest::render::routine::SweptSphereQuerySetObjectFrame),
                                     &SweptSphereTest, AddressOf(guest::render::routine::ProbeQueryHit)};

}  // namespace

// (query, provider, mesh, matrix, mode, tag): mode 2 visits every entry.
void QueryTreeShapeA(Guest& g, u32 query, u32 provider, u32 mesh, u32 matrix, u32 mode, u32 tag, u32) {
  QueryMesh(g, query, provider, mesh, matrix, mode, static_cast<u16>(tag), kRayKind);
}
GUEST_FUNCTION(0x82109D80, QueryTreeShapeA);
void QueryTreeShapeB(Guest& g, u32 query, u32 provider, u32 mesh, u32 matrix, u32 mode, u32 tag, u32) {
  QueryMesh(g, query, provider, mesh, matrix, mode, static_cast<u16>(tag), kSweptSphereKind);
}
GUEST_FUNCTION(0x8210A138, QueryTreeShapeB);

}  // namespace corvale::guest::render
