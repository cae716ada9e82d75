// The convex volume holder and its instance's geometry, over a real heap and
// doubles of the instance slot, the spatial-node services and the face adder.
#include "guest/input/shapes/convex_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/input/shapes/tests/array_doubles.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input::shapes {
namespace {

namespace h = shape_holder;
namespace n = convex_node;
using guest::testing::FakeFunction;

// The tables are 0x100 bytes apart, room for 64 slots, while the highest slot used is 26, at byte
// 104.
constexpr u32 kHolderVtable = 0x82003000, kNodeVtable = 0x82003100;

// Runs the holder and node routines against a heap whose blocks can be listed, so a test can check
// that arrays are released. The doubles for the radius, the matrix and the instance slot change
// guest memory as well as recording calls, because later steps read those results back.
class ConvexVolumeTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    // The fourth word is 0, so this sign mask negates x, y and z and leaves w as it is.
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82001780 + 4 * i, i < 3 ? 0x80000000u : 0u);
    arena = world.ArenaOf(world.NewBinnedHeap(0x20000));
    testing::FakeAlignedRelease(env);
    // Arrays really are allocated here, which lets their counts be read back and any left-over
    // block show up in the heap listing.
    env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Does([](PPCContext& ctx, u8* b) {
      Guest guest(ctx, b);
      ctx.r3.u64 = core::AllocateCountedArray(guest, ctx.r3.u32, ctx.r4.s32, {4, false, 4, false});
    });
    faces = &env.FakeAt(AddressOf(guest::render::routine::ConvexHullAddQuadFace));
    radius = &env.FakeAt(AddressOf(guest::render::routine::SetFloatProperty)).Does([this](PPCContext& ctx, u8*) {
      const float r = static_cast<float>(ctx.f[1]);
      // An equal radius returns before the counter moves, so dirty counts changes and not calls.
      if (g.Read<float>(ctx.r3.u32 + offsetof(ConvexNode, radius)) == r) return;
      g.Write<float>(ctx.r3.u32 + offsetof(ConvexNode, radius), r);
      ++dirty;
    });
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Does([this](PPCContext& ctx, u8*) {
      // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this writes the identity.
      for (u32 k = 0; k < 16; ++k) g.Write<float>(ctx.r3.u32 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    });
    set_matrix = &env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this](PPCContext& ctx, u8* b) {
      std::memmove(b + ctx.r3.u32 + offsetof(ConvexNode, local_matrix), b + ctx.r4.u32, 64);
    });
    flag_mode = &env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLinkedObject));
    enable = &env.FakeAt(AddressOf(guest::render::routine::SetAttachedNodeEnabledB));
    name_changed = &env.AddFake("holder slot 13");
    refresh = &env.AddFake("node slot 26");
    env.PutTitleVtable(kHolderVtable, {});
    env.PutTitle<u32>(kHolderVtable + 4 * 13, name_changed->address());
    env.PutTitleVtable(kNodeVtable, {});
    env.PutTitle<u32>(kNodeVtable + 4 * 26, refresh->address());
    // The instance slot: releases an instance of another prototype and makes
    // one from the prototype given.
    rebind = &env.FakeAt(AddressOf(guest::objects::routine::InstanceSlotRebind)).Does([this](PPCContext& ctx, u8*) {
      const u32 prototype = ctx.r5.u32, slot = ctx.r6.u32, current = g.Read<u32>(slot);
      // An instance that already belongs to the requested prototype is kept. Otherwise the slot is
      // emptied first, so prototype 0 simply leaves it at 0.
      if (current != 0 && g.Read<u32>(current + offsetof(ConvexNode, prototype)) == prototype) return;
      g.Write<u32>(slot, 0);
      if (prototype == 0) return;
      const u32 node = world.Alloc(arena, 320, 16);
      // The array pointers and radius of a new node must start at zero, since a rebuild works on
      // whatever arrays the node already has.
      std::memset(g.Host(node), 0, 320);
      g.Write<u32>(node, kNodeVtable);
      g.Write<u32>(node + offsetof(ConvexNode, prototype), prototype);
      g.Write<u32>(slot, node);
    });
    holder = env.Alloc(128);
    g.Write<u32>(holder, kHolderVtable);
    hub = env.Alloc(512);
    // The holder reaches the hub through this global, so a test can take the hub away by writing 0
    // here.
    g.Write<u32>(guest::core::title::kSceneServices, hub);
  }

  // Registers a named object under a handle. The low 16 bits choose the table entry, and the
  // object keeps the full handle at + 68: 0x00010005 goes to entry 5. The name is stored inline
  // from + 8 with its length at + 44, so text and terminator must fit in 36 bytes.
  u32 Prototype(u32 handle, const char* name) {
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 68, handle);
    const u32 text = env.AddText(name);
    std::memmove(g.Host(object + 8), g.Host(text), std::strlen(name) + 1);
    g.Write<u16>(object + 8 + 36, static_cast<u16>(std::strlen(name)));
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  void SetExtents(u32 kind, float x, float y, float z) {
    g.Write<u32>(holder + h::kKind, kind);
    g.Write<float>(holder + h::kExtents, x);
    g.Write<float>(holder + h::kExtents + 4, y);
    g.Write<float>(holder + h::kExtents + 8, z);
  }
  std::vector<float> Vertices(u32 node) {
    // Vertices are 16 bytes apart, but only x, y and z are collected. The fourth lane is not
    // compared.
    const u32 v = g.Read<u32>(node + offsetof(ConvexNode, vertices));
    std::vector<float> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, v); ++i)
      for (u32 k = 0; k < 3; ++k) out.push_back(g.Read<float>(v + 16 * i + 4 * k));
    return out;
  }
  // Returns the four vertex indices of each face added since the given position in the log. The
  // log also holds the faces of earlier rebuilds, so callers note its size beforehand.
  std::vector<std::vector<u32>> FacesAdded(size_t from) {
    std::vector<std::vector<u32>> out;
    for (size_t i = from; i < faces->calls().size(); ++i) {
      const auto& r = faces->calls()[i].r;
      out.push_back({static_cast<u32>(r[1]), static_cast<u32>(r[2]), static_cast<u32>(r[3]), static_cast<u32>(r[4])});
    }
    return out;
  }

  u32 arena = 0, holder = 0, hub = 0;
  int dirty = 0;
  FakeFunction *faces = nullptr, *radius = nullptr, *set_matrix = nullptr, *flag_mode = nullptr, *enable = nullptr,
               *name_changed = nullptr, *refresh = nullptr, *rebind = nullptr;
};

TEST_F(ConvexVolumeTest, KindsGiveTheirVerticesFacesAndRadius) {
  const u32 node = world.Alloc(arena, 320, 16);
  std::memset(g.Host(node), 0, 320);
  const u32 extents = env.Alloc(16);
  // The extents are 2, 4, 6 and 8, twice the half sizes the vertices are built from.
  for (u32 k = 0; k < 4; ++k) g.Write<float>(extents + 4 * k, 2.0f * static_cast<float>(k + 1));
  struct Case {
    u32 kind;
    std::vector<float> vertices;
    std::vector<std::vector<u32>> faces;
    u32 edges, face_records;
  };
  // S = (1, 2, 3, 4).
  const Case cases[] = {
      {0, {1, 0, 2, 1, 0, -2, -1, 0, -2, -1, 0, 2}, {{3, 2, 1, 0}}, 4, 1},
      {1,
       {-1, -2, -3, -1, -2, 3, -1, 2, -3, -1, 2, 3, 1, -2, -3, 1, -2, 3, 1, 2, -3, 1, 2, 3},
       {{0, 4, 5, 1}, {6, 2, 3, 7}, {2, 0, 1, 3}, {4, 6, 7, 5}, {1, 5, 7, 3}, {4, 0, 2, 6}},
       12,
       6},
      {2, {}, {}, 0, 0},
  };
  // One node goes through the kinds in turn, so each rebuild also replaces the arrays of the one
  // before. Kind 0 is a flat quad with y = 0, and its z of 2 comes from the second half size. Kind
  // 1 is a box whose corner index spells out the signs: 4 for x, 2 for y, 1 for z, so corner 5 is
  // (1, -2, 3). Kind 2 has no geometry.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    const size_t before = faces->calls().size();
    g.Write<float>(node + offsetof(ConvexNode, radius), 0.0f);
    env.Call(AddressOf(guest::input::routine::ConvexShapeNodeRebuild), node, extents, k.kind);
    EXPECT_EQ(g.Read<u32>(node + offsetof(ConvexNode, kind)), k.kind);
    // The node keeps the extents as given, not halved, with the fourth lane included.
    EXPECT_EQ(g.Read<float>(node + offsetof(ConvexNode, extents) + 12), 8.0f);
    EXPECT_EQ(Vertices(node), k.vertices);
    EXPECT_EQ(FacesAdded(before), k.faces);
    const u32 edges = g.Read<u32>(node + offsetof(ConvexNode, edges)), records = g.Read<u32>(node + offsetof(ConvexNode, faces));
    EXPECT_EQ(core::CountedArrayCount(g, edges), k.edges);
    EXPECT_EQ(core::CountedArrayCount(g, records), k.face_records);
    if (k.edges != 0) {
      // The last edge is checked because it shows that the fill with one bits reaches the end of
      // the array. The 32-byte face records are checked in the same way through their first byte.
      EXPECT_EQ(g.Read<u32>(edges + 4 * (k.edges - 1)), 0xFFFFFFFFu);
    }
    if (k.face_records != 0) {
      EXPECT_EQ(g.Read<u8>(records + 32 * (k.face_records - 1)), 0xFFu);
    }
    // The length of the half sizes, from 1 + 4 + 9 = 14. It leaves out the fourth lane and is the
    // same for each kind, even the one without vertices.
    EXPECT_EQ(g.Read<float>(node + offsetof(ConvexNode, radius)), std::sqrt(14.0f));
  }
  // The same extents again: the radius is unchanged and nothing is marked.
  const int marked = dirty;
  env.Call(AddressOf(guest::input::routine::ConvexShapeNodeRebuild), node, extents, 2u);
  EXPECT_EQ(dirty, marked);
  // Kind 1 gives the node arrays again, so that the change to kind 2 has something to release.
  env.Call(AddressOf(guest::input::routine::ConvexShapeNodeRebuild), node, extents, 1u);
  env.Call(AddressOf(guest::input::routine::ConvexShapeNodeRebuild), node, extents, 2u);  // releases every array
  world.Free(arena, node);
  const auto blocks = world.Blocks(arena);
  // With the node itself freed, any block still in use would be an array that a rebuild did not
  // release.
  EXPECT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](const core::testing::BlockInfo& b) { return b.free; }));
}

TEST_F(ConvexVolumeTest, TheHolderFollowsThePrototype) {
  const u32 first = Prototype(0x00010005, "crate"), second = Prototype(0x00020006, "barrel");
  SetExtents(1, 2, 2, 2);
  g.Write<u8>(holder + h::kEnabled, 1);
  g.Write<u32>(hub + title::kHubPrototype, 0x00010005);
  env.Call(AddressOf(guest::input::routine::ShapeHolderUpdate), holder, 0x99u);
  const u32 instance = g.Read<u32>(holder + h::kInstance);
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(g.Read<u32>(instance + offsetof(ConvexNode, prototype)), first);
  // The second argument of the update is passed on as the first argument of the rebind.
  EXPECT_EQ(static_cast<u32>(rebind->calls().back().r[0]), 0x99u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(holder + h::kName))), "crate");
  EXPECT_EQ(name_changed->calls().size(), 1u);
  EXPECT_EQ(enable->calls().size(), 1u);
  // Eight box corners with three coordinates each, so the new instance also received its geometry
  // in this update.
  EXPECT_EQ(Vertices(instance).size(), 24u);

  // Unchanged prototype: the same instance, its flag mode reapplied, its
  // matrix put back; a node flagged for refresh is refreshed first.
  g.Write<float>(instance + offsetof(ConvexNode, local_matrix) + 48, 7.0f);
  g.Write<u16>(instance + offsetof(ConvexNode, flags), n::kRefreshFlag);
  env.Call(AddressOf(guest::input::routine::ShapeHolderUpdate), holder, 0x99u);
  EXPECT_EQ(g.Read<u32>(holder + h::kInstance), instance);
  // Still the one call from the first update: with the same prototype the slot is not rebound at
  // all.
  EXPECT_EQ(rebind->calls().size(), 1u);
  ASSERT_EQ(flag_mode->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(flag_mode->calls()[0].r[1]), 0x00010005u);
  EXPECT_EQ(refresh->calls().size(), 1u);
  EXPECT_EQ(g.Read<float>(static_cast<u32>(set_matrix->calls().back().r[1]) + 48), 7.0f);

  // A new prototype: a new instance and the new name.
  g.Write<u32>(hub + title::kHubPrototype, 0x00020006);
  env.Call(AddressOf(guest::input::routine::ShapeHolderUpdate), holder, 0x99u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(holder + h::kInstance) + offsetof(ConvexNode, prototype)), second);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(holder + h::kName))), "barrel");

  // A stale handle, then no hub at all: the instance goes, the name stays.
  for (const bool no_hub : {false, true}) {
    SCOPED_TRACE(no_hub);
    // The low half picks entry 6, where the barrel is registered as 0x00020006. The full handles
    // differ, so the entry does not count as a match.
    g.Write<u32>(hub + title::kHubPrototype, 0x00030006);
    if (no_hub) g.Write<u32>(guest::core::title::kSceneServices, 0);
    const size_t named = name_changed->calls().size();
    env.Call(AddressOf(guest::input::routine::ShapeHolderUpdate), holder, 0x99u);
    EXPECT_EQ(g.Read<u32>(holder + h::kInstance), 0u);
    // The instance is removed by a rebind to prototype 0, not by clearing the slot directly.
    EXPECT_EQ(static_cast<u32>(rebind->calls().back().r[2]), 0u);
    EXPECT_EQ(name_changed->calls().size(), named);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(holder + h::kName))), "barrel");
  }
}

}  // namespace
}  // namespace corvale::guest::input::shapes
