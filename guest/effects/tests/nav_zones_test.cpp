// Triangle insertion, zone keys, zone release under the mesh lock and the
// zone loader over chunks the tests write.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <thread>

#include "guest/core/testing/archive_writer.h"
#include "guest/effects/tests/nav_mesh_fixture.h"
#include "guest/input/routines.h"
#include "guest/kit/classes.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using testing::kNavMeshA;
using testing::kNavMeshB;
using testing::NavMeshTest;

TEST_F(NavMeshTest, ATriangleGetsThreeVerticesThreeEdgesAndItsZone) {
  const u32 t = Add(kNavMeshA, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 7);
  ASSERT_NE(t, 0u);
  ASSERT_EQ(vertices.size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    // Edge k runs from corner k to the next, and edge 2 closes the ring from corner 2 back to
    // corner 0. `vertices` keeps insertion order, so index k is corner k.
    EXPECT_EQ(Start(Edge(t, k)), vertices[k]);
    EXPECT_EQ(End(Edge(t, k)), vertices[(k + 1) % 3]);
    EXPECT_EQ(g.Read<u32>(Edge(t, k)), t) << "the edge lists its triangle";
    EXPECT_EQ(g.Read<u32>(t + 40 + 4 * k), 0u) << "each value starts as the title's zero";
  }
  EXPECT_EQ(g.Read<float>(vertices[1]), 4.0f);
  EXPECT_NE(g.Read<u32>(vertices[0] + 16), 0u) << "the vertex lists its edges";
  EXPECT_EQ(g.Read<u8>(t + 37), 7);
  EXPECT_EQ(g.Read<u8>(t + 36), 0) << "no edge runs against the winding";
  ASSERT_EQ(filed->calls().size(), 1u);
  EXPECT_EQ(filed->calls()[0].r[0], kNavMeshA + 36);
  const std::pair<u32, u8> zone{kNavMeshA + 24, 7};
  ASSERT_EQ(zones.count(zone), 1u);
  // The entry's own set of triangles starts at +4, so the set-insert fake sees that address as the
  // set.
  EXPECT_EQ(sets[zones[zone] + 4], (std::vector<u32>{t})) << "filed under its zone";
}

TEST_F(NavMeshTest, CornersWithinTheRadiusMergeAndASharedEdgeInReverseIsMarked) {
  const u32 first = Add(kNavMeshA, {0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  // (4, 0) and (0, 0) again, each moved less than the radius: edge 0 of the
  // new triangle is edge 0 of the first, run the other way.
  const u32 second = Add(kNavMeshA, {4.2f, 0.1f, 0}, {0.1f, -0.2f, 0}, {4, -4, 0});
  ASSERT_NE(second, 0u);
  EXPECT_EQ(vertices.size(), 4u);
  EXPECT_EQ(Edge(second, 0), Edge(first, 0));
  EXPECT_EQ(g.Read<u8>(second + 36), 0x01) << "edge 0 reversed for the second triangle";
  EXPECT_EQ(g.Read<u8>(first + 36), 0x00);
  // Across the shared edge each triangle leads to the other; edge 1 of the first has a single
  // triangle, so its answer is 0.
  EXPECT_EQ(env.Call<u32>(AddressOf(input::routine::FindFanTriangleAcross), Edge(first, 0), first), second);
  EXPECT_EQ(env.Call<u32>(AddressOf(input::routine::FindFanTriangleAcross), Edge(first, 0), second), first);
  EXPECT_EQ(env.Call<u32>(AddressOf(input::routine::FindFanTriangleAcross), Edge(first, 1), first), 0u);
  // Just past the radius the corner is a vertex of its own.
  Add(kNavMeshA, {0, 4.3f, 0}, {-4, 4, 0}, {-4, 0, 0});
  EXPECT_EQ(vertices.size(), 7u);
}

TEST_F(NavMeshTest, CoincidentAndCollinearCornersAreRejectedWithNothingMade) {
  // The coincident pairs differ by 0.005 in one lane, under the 0.01 tolerance, and are equal in
  // the others. The collinear corners are far apart but span no area, and the last triangle has an
  // area of 0.1 x 0.1 / 2 = 0.005, under the 0.01 minimum.
  struct Case {
    const char* what;
    std::array<float, 3> a, b, c;
  } cases[] = {
      {"first two coincide", {1, 1, 1}, {1.005f, 1, 1}, {3, 1, 1}},
      {"first and third coincide", {1, 1, 1}, {3, 1, 1}, {1, 1.005f, 1}},
      {"last two coincide", {1, 1, 1}, {3, 1, 1}, {3, 1, 1.005f}},
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
      {"too small", {0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Add(kNavMeshA, c.a, c.b, c.c), 0u) << c.what;
  }
  // The corners are tested before a vertex is made, so a rejected triangle leaves no records
  // behind.
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(filed->calls().empty());
  // Only a lane that reaches the threshold keeps corners apart: 0.01 does.
  EXPECT_NE(Add(kNavMeshA, {0, 0, 0}, {0, 0, 0.01f}, {3, 3, 0}), 0u);
}

TEST_F(NavMeshTest, AFailedVertexEdgeOrTriangleEndsTheInsertionWithNoTriangle) {
  // Allocations in order: three vertices, three edges, the triangle.
  for (const u32 fail : {1u, 3u, 4u, 6u, 7u}) {
    SCOPED_TRACE(fail);
    fail_allocation = fail;
    allocations = 0;
    triangle_keys.clear();
    const u32 filed_before = static_cast<u32>(filed->calls().size());
    // Shifted by 10 for each step of `fail`, so vertices left from earlier rounds are not merged;
    // a merge would save an allocation and move the failure to another record.
    EXPECT_EQ(Add(kNavMeshB, {10.0f * fail, 0, 0}, {10.0f * fail + 4, 0, 0}, {10.0f * fail, 4, 0}), 0u);
    EXPECT_EQ(allocations, fail) << "nothing is asked for after the failure";
    EXPECT_EQ(filed->calls().size(), filed_before) << "no triangle with a null part is filed";
  }
  // A set that refuses the record frees it.
  fail_allocation = 0;
  allocations = 0;
  // The set at +12 is the edge set. The three vertices go in, the first edge is allocated and
  // refused, and the insertion must free that record and stop.
  refuse_sets.insert(kNavMeshB + 12);
  const u32 freed_before = static_cast<u32>(freed->calls().size());
  EXPECT_EQ(Add(kNavMeshB, {100, 0, 0}, {104, 0, 0}, {100, 4, 0}), 0u);
  ASSERT_EQ(freed->calls().size(), freed_before + 1);
  EXPECT_EQ(allocations, 4u) << "three vertices, then the refused edge";
}

TEST_F(NavMeshTest, EdgeAndTriangleSearchesFindTheExistingRecordOnlyWhenAsked) {
  const u32 t = Add(kNavMeshA, {0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const u32 a = vertices[0], b = vertices[1], e = Edge(t, 0);
  const u32 before = allocations;
  // The last argument asks for a search before a record is made. The vertices come in reverse
  // order here, and the edge is still found.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::NavMeshFindOrAddEdge), kNavMeshA, b, a, 1u), e);
  EXPECT_EQ(allocations, before);
  const u32 fresh = env.Call<u32>(AddressOf(routine::NavMeshFindOrAddEdge), kNavMeshA, a, b, 0u);
  EXPECT_NE(fresh, e);
  EXPECT_EQ(allocations, before + 1);
  // The edges are rotated by one, which names the same triangle. With 0 as the last argument the
  // next call makes a second one over the same edges.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::NavMeshFindOrAddTriangle), kNavMeshA, Edge(t, 2), Edge(t, 0), Edge(t, 1), 3u, 1u), t);
  EXPECT_NE(env.Call<u32>(AddressOf(routine::NavMeshFindOrAddTriangle), kNavMeshA, Edge(t, 2), Edge(t, 0), Edge(t, 1), 3u, 0u), t);
  // A vertex begins with its position, so `a` serves as the point to look up. This call leaves two
  // vertices at one place, and the next returns the older.
  EXPECT_NE(env.Call<u32>(AddressOf(routine::NavMeshFindOrAddVertex), kNavMeshA, a, 0u), a);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::NavMeshFindOrAddVertex), kNavMeshA, a, 1u), a);
}

TEST_F(NavMeshTest, ZoneReleaseUsesBits20To27AndEmptiesBothTablesInOneHold) {
  // The first word comes to 0xFABFFFFF, with each bit outside 20 to 27 set; shifted right by 20
  // and cut to a byte, both words give 0xAB.
  const u32 x = ZoneObject(0x0AB00000u | 0xF00FFFFFu), y = ZoneObject(0x0AB00000u);
  env.Call(AddressOf(routine::ReleaseNavZone), x);
  env.Call(AddressOf(routine::ReleaseNavZone), y);
  ASSERT_EQ(remove_zone->calls().size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    // Each release empties A and then B, so even calls go to A and odd ones to B.
    EXPECT_EQ(remove_zone->calls()[i].r[0], i % 2 == 0 ? kNavMeshA : kNavMeshB);
    EXPECT_EQ(remove_zone->calls()[i].r[1] & 0xFF, 0xABu) << "the same zone for both objects";
    EXPECT_TRUE(held_at_removal[i]) << "removed under the lock";
  }
  EXPECT_FALSE(LockHeld());
  // The title reads +92 of object 0 here: nothing is released.
  env.Call(AddressOf(routine::ReleaseNavZone), env.Alloc(16));
  // The new object has no entry in `owners`, so the type search gave 0; the count stays at the
  // four earlier removals.
  EXPECT_EQ(remove_zone->calls().size(), 4u);
  EXPECT_FALSE(LockHeld());
  // The destructor body releases the zone between its two tables.
  const u32 data = ZoneObject(0x00500000u);
  // The body returns its object and leaves the root vtable in it; the word 0x00500000 gives zone
  // 5.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::NavZoneDataDestroyBody), data), data);
  EXPECT_EQ(g.Read<u32>(data), core::title::kRootVtable);
  EXPECT_EQ(remove_zone->calls().back().r[1] & 0xFF, 0x05u);
}

TEST_F(NavMeshTest, ASecondGuestThreadWaitsWhileTheLockIsHeld) {
  const u32 object = ZoneObject(0x00300000u);
  // The test's own thread takes the lock first, so the release on the other thread has to wait
  // when it tries to enter.
  env.Call(AddressOf(platform::routine::RtlEnterCriticalSection), testing::kLock);
  std::atomic<bool> started{false};
  const u32 stack = env.Alloc(0x10000) + 0x10000 - 256;
  std::thread other([&] {
    PPCContext own = ctx;
    own.r1.u64 = stack;
    Guest guest(own, base);
    started = true;
    guest.Call(routine::ReleaseNavZone, object);
  });
  while (!started) std::this_thread::yield();
  // Gives the other thread time to reach the lock. A slow thread cannot make the check below fail;
  // the check would merely prove less.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(remove_zone->calls().empty()) << "the release ran while another thread held the lock";
  // Has to come before join: the other thread cannot finish until the lock is left.
  env.Call(AddressOf(platform::routine::RtlLeaveCriticalSection), testing::kLock);
  other.join();
  EXPECT_EQ(remove_zone->calls().size(), 2u);
}

// ---------------------------------------------------------------------------
// The zone loader

struct ArchiveTriangle {
  // Fields follow the order in the chunk: nine floats, three bytes, three floats, 51 bytes in all.
  // Load writes them one by one, so padding in the struct does not reach the file.
  float p[3][3];
  u8 closed[3];
  float value[3];
};

// Writes a one-chunk archive, opens it and runs the loader on `data`, whose owner word 0x00200000
// means zone 2. The inherited fakes then show what was released and filed.
class NavZoneLoadTest : public NavMeshTest {
 protected:
  // With `end_word`, the chunk's end word is replaced by it.
  u32 Load(u32 version, s32 count, const std::vector<ArchiveTriangle>& triangles, std::optional<u32> end_word = {}) {
    core::testing::Writer w;
    w.Header();
    // Position of the chunk's end word, which PutAt can overwrite once the chunk is complete.
    const size_t end = w.Begin(version);
    // Written as given and not taken from `triangles`, so that a test can store a count that
    // disagrees with the data.
    w.Word(static_cast<u32>(count));
    for (const ArchiveTriangle& t : triangles) {
      for (const auto& p : t.p) {
        for (const float c : p) w.Word(std::bit_cast<u32>(c));
      }
      for (const u8 b : t.closed) w.Byte(b);
      for (const float v : t.value) w.Word(std::bit_cast<u32>(v));
    }
    w.End(end);
    // The chunk closes with a trailing word, so its data stops 4 bytes before the current size,
    // and a chunk passed over whole leaves the stream at chunk_end + 4.
    chunk_end = static_cast<u32>(w.bytes.size()) - 4;
    // One more word after the chunk keeps the end of the chunk apart from the end of the file.
    w.Word(0x5A5A5A5A);
    if (end_word) w.PutAt(end, *end_word);
    file_end = static_cast<u32>(w.bytes.size());
    handle = files.OpenArchive(w.bytes);
    return env.Call<u32>(AddressOf(routine::NavZoneDataLoad), data, handle);
  }
  u32 Position() { return env.Call<u32>(AddressOf(core::routine::Stream_Tell), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "nav-zone-load"};
  u32 data = ZoneObject(0x00200000u);
  u32 handle = 0;
  u32 chunk_end = 0;
  u32 file_end = 0;
};

// This triangle and the next share the side from (0, 0) to (4, 0), run in opposite directions. Its
// closed flag is 1 here and 0 in kRight, which shows that the later triangle's flag is the one
// kept.
constexpr ArchiveTriangle kLeft{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {1, 0, 1}, {1.5f, 2.5f, 3.5f}};
constexpr ArchiveTriangle kRight{{{4, 0, 0}, {0, 0, 0}, {4, -4, 0}}, {0, 1, 1}, {4.5f, 5.5f, 6.5f}};

TEST_F(NavZoneLoadTest, VersionOneReleasesTheZoneThenAddsEachTriangleUnderTheLock) {
  ASSERT_TRUE(files.ready());
  EXPECT_EQ(Load(1, 2, {kLeft, kRight}), 1u);
  ASSERT_EQ(remove_zone->calls().size(), 2u) << "the zone released first, from both tables";
  EXPECT_EQ(remove_zone->calls()[0].r[1] & 0xFF, 0x02u);
  ASSERT_EQ(filed->calls().size(), 2u);
  // Triangles are filed in the order they are stored, so the first call is kLeft and the second
  // kRight.
  const u32 left = filed->calls()[0].r[1], right = filed->calls()[1].r[1];
  EXPECT_EQ(g.Read<u8>(left + 37), 0x02);
  // The edge the two share carries the second triangle's flag (0), each
  // triangle its own values.
  EXPECT_EQ(Edge(left, 0), Edge(right, 0));
  EXPECT_EQ(g.Read<u32>(Edge(left, 0) + 28) & 1, 0u);
  EXPECT_EQ(g.Read<u32>(Edge(left, 2) + 28) & 1, 1u);
  EXPECT_EQ(g.Read<u32>(Edge(right, 1) + 28) & 1, 1u);
  EXPECT_EQ(g.Read<float>(left + 40), 1.5f);
  EXPECT_EQ(g.Read<float>(right + 40), 4.5f);
  EXPECT_EQ(g.Read<float>(right + 48), 6.5f);
  EXPECT_FALSE(LockHeld());
  // Loaded again: released again before the new triangles.
  EXPECT_EQ(Load(1, 1, {kLeft}), 1u);
  // Calls add up over both loads, two tables each time.
  EXPECT_EQ(remove_zone->calls().size(), 4u);
}

TEST_F(NavZoneLoadTest, OtherVersionsAreSkippedAndTheZoneKept) {
  ASSERT_TRUE(files.ready());
  // The versions just below and just above 1; neither load touches the zone that is already there.
  for (const u32 version : {0u, 2u}) {
    EXPECT_EQ(Load(version, 1, {kLeft}), 0u) << version;
    EXPECT_EQ(Position(), chunk_end + 4) << "the chunk passed over with its trailing word";
  }
  EXPECT_TRUE(remove_zone->calls().empty());
  EXPECT_TRUE(filed->calls().empty());
}

TEST_F(NavZoneLoadTest, EmptyNegativeAndDamagedCountsAddNothing) {
  ASSERT_TRUE(files.ready());
  // A count that is too large is refused as a whole: with 3 stored and two triangles present,
  // those two are not added either. 0x7FFFFFFF times 51 bytes does not fit in 32 bits, so a bound
  // computed that way would compare a wrapped size.
  struct Case {
    s32 count;
    std::vector<ArchiveTriangle> triangles;
    const char* what;
  } cases[] = {{0, {}, "empty"},
               {-5, {}, "negative"},
               {0x7FFFFFFF, {kLeft}, "damaged"},
               {3, {kLeft, kRight}, "more than the chunk holds"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(1, c.count, c.triangles), 1u);
    EXPECT_TRUE(filed->calls().empty());
    EXPECT_EQ(Position(), chunk_end + 4);
    EXPECT_FALSE(LockHeld());
  }
  EXPECT_EQ(remove_zone->calls().size(), 8u) << "each load releases the zone";
}

// A damaged end word (past the file, or before the count) bounds nothing:
// the count is held against what the file still holds, and the triangles it
// does hold are not read either.
TEST_F(NavZoneLoadTest, ACountPastTheFilesEndAddsNothingWhateverTheEndWord) {
  ASSERT_TRUE(files.ready());
  for (const u32 end_word : {0xFFFFFFFFu, 0x7FFFFFF0u, 4u}) {
    SCOPED_TRACE(end_word);
    // Two triangles need 102 bytes, but after the count the file holds 51 + 4 + 4 = 59.
    EXPECT_EQ(Load(1, 2, {kLeft}, end_word), 1u);
    EXPECT_TRUE(filed->calls().empty());
    // With a damaged end word there is no exact place to expect, so the check is that the stream
    // stays within the file.
    EXPECT_LE(Position(), file_end);
    EXPECT_FALSE(LockHeld());
  }
  // An end word past the file with a count the file holds reads them all.
  EXPECT_EQ(Load(1, 2, {kLeft, kRight}, 0xFFFFFFFFu), 1u);
  // The loads in the loop filed nothing, so both calls belong to this one.
  EXPECT_EQ(filed->calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::effects

namespace corvale::guest::effects {
namespace {

// Over the kernel's heap (the zone map's nodes come from it).
TEST_F(NavZoneLoadTest, TheZoneMapFindsOrInsertsEachKeyAndStaysBalanced) {
  ASSERT_TRUE(files.ready());
  // The linked insertion is needed here: the fake finds its entries through a host map and links
  // no tree.
  env.RestoreLinked(AddressOf(routine::NavZoneMapInsert));
  // `out` receives the entry's address. The map keeps its root at +0 and its count at +4.
  const u32 map = env.Alloc(16), out = env.Alloc(4), key = env.Alloc(4), list = env.Alloc(8);
  std::vector<u32> entries;
  // Ascending keys would turn an unbalanced tree into a list. The entry of key k ends up at
  // entries[k - 1].
  for (u8 k = 1; k <= 15; ++k) {
    g.Write<u8>(key, k);
    env.Call(AddressOf(routine::NavZoneMapFindOrInsert), out, map, key, list);
    entries.push_back(g.Read<u32>(out));
    ASSERT_NE(entries.back(), 0u);
    EXPECT_EQ(g.Read<u8>(entries.back()), k);
  }
  g.Write<u8>(key, 9);
  env.Call(AddressOf(routine::NavZoneMapFindOrInsert), out, map, key, list);
  EXPECT_EQ(g.Read<u32>(out), entries[8]) << "an existing key keeps its entry";
  EXPECT_EQ(g.Read<u32>(map + 4), 15u);
  // Fifteen keys inserted in order: a red-black tree of them is at most
  // 2 log2(16) = 8 deep (an unbalanced one would be 15).
  std::function<u32(u32)> depth = [&](u32 node) -> u32 {
    if (node == 0) return 0;
    return 1 + std::max(depth(g.Read<u32>(node + offsetof(NavZoneEntry, left))), depth(g.Read<u32>(node + offsetof(NavZoneEntry, right))));
  };
  EXPECT_LE(depth(g.Read<u32>(map)), 8u);
}

TEST_F(NavMeshTest, TheTablesAreReleasedTreeByTree) {
  std::vector<std::pair<std::string, u32>> calls;
  for (const auto& [address, name] : std::initializer_list<std::pair<u32, const char*>>{
           {AddressOf(render::routine::TreeNodeDeleteB), "cells"},
           {AddressOf(world::routine::VectorTreeClear), "filed"},
           {AddressOf(render::routine::ListTreeClear), "zones"},
           {AddressOf(world::routine::FreeLinkedEntries), "set"}}) {
    env.FakeAt(address, name).Does([&calls, n = std::string(name)](PPCContext& c, u8*) { calls.emplace_back(n, c.r3.u32); });
  }
  // A nonzero word makes the cell tree look occupied; its fake logs the address and does not
  // follow the word.
  g.Write<u32>(kNavMeshB + 36, 0x1234);
  env.Call(AddressOf(routine::NavMeshDestroy), kNavMeshB);
  // The edge set goes before the vertex set, the reverse of the order in which an insertion fills
  // them. The last two share one routine and are told apart by address.
  const std::vector<std::pair<std::string, u32>> expected{
      {"cells", kNavMeshB + 36}, {"filed", kNavMeshB + 44}, {"zones", kNavMeshB + 24}, {"set", kNavMeshB + 12}, {"set", kNavMeshB}};
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace corvale::guest::effects
