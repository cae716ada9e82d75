/*
 * Gives navigation mesh tests a guest memory with empty tables, set constants and host-side
 * containers. Records made by the code under test reach the set-insert and filing fakes, which
 * note them in `vertices`, `edges` and `triangle_keys`; the search fakes read those same
 * containers, so a later insertion finds what an earlier one made. The helpers build points,
 * triangles and zone objects and read the records back. A test that clears a table by hand must
 * clear these containers too.
 */
#pragma once

// The navigation mesh over synthetic tables: the record allocator at its
// global (able to fail on a chosen allocation), the pointer sets, the three
// box searches and the cell-tree filing as host-side fakes over the records
// the code under test makes, the zone map's insertion as a fake, owner
// chains from a table, and the kernel's real critical sections (the mesh
// lock initialised by the test, as the static initialisers will).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/nav_zones.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects::testing {

using guest::testing::FakeFunction;

inline constexpr u32 kNavMeshA = guest::input::title::kHighlightDrawer;
inline constexpr u32 kNavMeshB = title::kNavMeshB;
inline constexpr u32 kLock = title::kNavMeshLock;
inline constexpr u32 kCoreClassB = 0x823FE800;  // a descriptor address of the test
inline constexpr float kMergeRadius = 0.25f;

// A table is 48 bytes: vertex set at +0, edge set at +12, zone map at +24, cell tree at +36.
// `vertices` and `edges` are shared by both tables, so a test that fills both should keep their
// corners apart.
class NavMeshTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(core::title::kFloatTwo, 2.0f);
    env.PutTitle<float>(core::title::kJointShort, kMergeRadius);
    env.PutTitle<float>(core::title::kBoxEmptyMin, 1.0e30f);
    env.PutTitle<float>(core::title::kBoxHigh, -1.0e30f);
    env.PutTitle<float>(title::kNavMinTriangleArea, 0.01f);
    for (u32 lane = 0; lane < 4; ++lane) {
      env.PutTitle<u32>(core::title::kSignMask + 4 * lane, 0x80000000u);
      env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * lane, 0.01f);
    }
    // Byte permutations that rotate the first three words and keep the fourth: yzx gives source
    // bytes 4-7, 8-11, 0-3, 12-15, and zxy gives 8-11, 0-3, 4-7, 12-15.
    const u8 yzx[3] = {1, 2, 0}, zxy[3] = {2, 0, 1};
    for (u32 w = 0; w < 4; ++w) {
      for (u32 b = 0; b < 4; ++b) {
        env.PutTitle<u8>(core::title::kRotateYzx + 4 * w + b, static_cast<u8>(4 * (w < 3 ? yzx[w] : 3) + b));
        env.PutTitle<u8>(core::title::kRotateZxy + 4 * w + b, static_cast<u8>(4 * (w < 3 ? zxy[w] : 3) + b));
      }
    }
    std::memset(g.Host(kNavMeshA), 0, 48);
    std::memset(g.Host(kNavMeshB), 0, 48);
    // Must come before a routine enters the lock, since the lock is the kernel's own and not a
    // fake.
    env.Call(AddressOf(platform::routine::RtlInitializeCriticalSection), kLock);

    allocator = env.Alloc(16);
    const u32 vtable = env.Alloc(32);
    allocate = &env.AddFake("allocate");
    allocate->Does([this](PPCContext& c, u8*) {
      // Counted before the comparison, so `fail_allocation` = 1 fails the first request, and a
      // failed request still counts. Set `allocations` back to 0 before choosing a new one.
      ++allocations;
      c.r3.u64 = allocations == fail_allocation ? 0 : env.Alloc(c.r4.u32, c.r5.u32);
    });
    g.Write<u32>(vtable + 16, allocate->address());
    g.Write<u32>(allocator, vtable);
    g.Write<u32>(world::title::kValueRecordAllocator, allocator);

    freed = &env.FakeAt(AddressOf(objects::routine::ObjectFree), "free");
    env.FakeAt(AddressOf(routine::OrderedTree4InsertRebalance), "set insert").Does([this](PPCContext& c, u8*) {
      // A refusal returns 0 and records nothing. On the accepted path r4 is the address of the
      // value, not the value itself.
      if (refuse_sets.count(c.r3.u32) != 0) {
        c.r3.u64 = 0;
        return;
      }
      const u32 value = g.Read<u32>(c.r4.u32);
      sets[c.r3.u32].push_back(value);
      if (c.r3.u32 == kNavMeshA || c.r3.u32 == kNavMeshB) vertices.push_back(value);
      if (c.r3.u32 == kNavMeshA + 12 || c.r3.u32 == kNavMeshB + 12) {
        const u32 a = g.Read<u32>(value + 4), b = g.Read<u32>(value + 8);
        // Keyed by the lower and the higher vertex address, so the edge from a to b is also found
        // when asked for from b to a.
        edges[{std::min(a, b), std::max(a, b)}] = value;
      }
      c.r3.u64 = 1;
    });
    // The vertex search: the first vertex inside the box, stored at +32.
    env.FakeAt(AddressOf(render::routine::SpatialTreeQueryBox), "vertex search").Does([this](PPCContext& c, u8*) {
      // The box holds its minimum at +0 and its maximum at +16, both inclusive. With several
      // vertices inside, the oldest wins; with none, the record's +32 stays as the caller set it.
      const u32 box = c.r4.u32, record = c.r5.u32;
      for (const u32 v : vertices) {
        bool inside = true;
        for (u32 lane = 0; lane < 3; ++lane) {
          const float p = g.Read<float>(v + 4 * lane);
          inside = inside && p >= g.Read<float>(box + 4 * lane) && p <= g.Read<float>(box + 16 + 4 * lane);
        }
        if (inside) {
          g.Write<u32>(record + 32, v);
          return;
        }
      }
    });
    env.FakeAt(AddressOf(render::routine::VisitTreeObjectsInBox), "edge search").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r5.u32;
      const u32 a = g.Read<u32>(record + 4), b = g.Read<u32>(record + 8);
      if (auto it = edges.find({std::min(a, b), std::max(a, b)}); it != edges.end()) g.Write<u32>(record + 32, it->second);
    });
    env.FakeAt(AddressOf(render::routine::VisitTreeObjectsInBoxB), "triangle search").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r5.u32;
      if (auto it = triangle_keys.find(Key(record)); it != triangle_keys.end()) g.Write<u32>(record + 52, it->second);
    });
    filed = &env.FakeAt(AddressOf(routine::CellTreeInsertTriangle), "file triangle");
    // From here on the triangle search can find it; a second triangle over the same edges takes
    // over the key.
    filed->Does([this](PPCContext& c, u8*) { triangle_keys[Key(c.r4.u32)] = c.r4.u32; });
    env.FakeAt(AddressOf(routine::NavZoneMapInsert), "zone map").Does([this](PPCContext& c, u8*) {
      const u8 key = g.Read<u8>(c.r4.u32);
      auto& entry = zones[{c.r3.u32, key}];
      if (entry == 0) {
        // Taken from the environment and not from the fake allocator, so zone entries do not shift
        // the numbering in `allocations`.
        entry = env.Alloc(sizeof(NavZoneEntry));
        g.Write<u8>(entry, key);
      }
      c.r3.u64 = entry;
    });
    env.FakeAt(AddressOf(core::routine::CoreClassBGetType), "CoreClassB type").Returns(kCoreClassB);
    env.FakeAt(AddressOf(core::routine::FindFirstOfType), "first of type").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, kCoreClassB);
      const auto it = owners.find(c.r3.u32);
      c.r3.u64 = it == owners.end() ? 0 : it->second;
    });
    remove_zone = &env.FakeAt(AddressOf(render::routine::ByteKeyRegistryRemoveKey), "remove zone");
    // Sampled during the call, because the lock is free again by the time a test can look.
    remove_zone->Does([this](PPCContext&, u8*) { held_at_removal.push_back(LockHeld()); });
  }

  std::tuple<u32, u32, u32> Key(u32 triangle) {
    std::array<u32, 3> e{g.Read<u32>(triangle), g.Read<u32>(triangle + 4), g.Read<u32>(triangle + 8)};
    // Sorted, so the same three edges give one key whichever comes first.
    std::sort(e.begin(), e.end());
    return {e[0], e[1], e[2]};
  }

  // The lock's owner word (the kernel's critical section keeps it first).
  bool LockHeld() { return g.Read<u32>(kLock) != 0; }

  u32 Point(float x, float y, float z) {
    const u32 p = env.Alloc(16);
    g.Write<float>(p, x);
    g.Write<float>(p + 4, y);
    g.Write<float>(p + 8, z);
    g.Write<float>(p + 12, 0.0f);
    return p;
  }
  u32 Add(u32 table, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, u8 zone = 3) {
    return env.Call<u32>(AddressOf(routine::NavMeshAddTriangle), table, Point(a[0], a[1], a[2]), Point(b[0], b[1], b[2]),
                         Point(c[0], c[1], c[2]), u32{zone}, 1u);
  }
  // `k` runs from 0 to 2. Start and End give the stored direction; a triangle that runs edge k the
  // other way has bit k set in its byte at +36.
  u32 Edge(u32 triangle, u32 k) { return g.Read<u32>(triangle + 4 * k); }
  u32 Start(u32 edge) { return g.Read<u32>(edge + 4); }
  u32 End(u32 edge) { return g.Read<u32>(edge + 8); }

  // An object whose owner chain gives a CoreClassB with this word at +92.
  u32 ZoneObject(u32 word) {
    const u32 object = env.Alloc(16), owner = env.Alloc(96);
    g.Write<u32>(owner + 92, word);
    owners[object] = owner;
    return object;
  }

  u32 allocator = 0;
  FakeFunction* allocate = nullptr;
  FakeFunction* freed = nullptr;
  FakeFunction* filed = nullptr;
  FakeFunction* remove_zone = nullptr;
  u32 allocations = 0;
  u32 fail_allocation = 0;  // 1-based; 0 fails none
  std::set<u32> refuse_sets;
  std::map<u32, std::vector<u32>> sets;
  std::vector<u32> vertices;
  std::map<std::pair<u32, u32>, u32> edges;
  std::map<std::tuple<u32, u32, u32>, u32> triangle_keys;
  std::map<std::pair<u32, u8>, u32> zones;
  std::map<u32, u32> owners;
  std::vector<bool> held_at_removal;
};

}  // namespace corvale::guest::effects::testing
