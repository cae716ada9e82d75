// Mesh hierarchy queries of both kinds against a brute-force walk of the
// same hierarchy, with recording fakes for the box tests and hit records.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// The box tests of the fakes: a box is hit when its minimum x is below the
// query's threshold (query +400).
constexpr u32 kThreshold = 400;

// One row per query kind: the walk under test and the three callees that fakes replace. The tests
// loop over the rows, so both kinds meet the same expectations.
struct Kind {
  const char* name;
  u32 walk, test, hit, prepare;
};

class MeshBvhQueriesTest : public GuestTest {
 protected:
  // Both kinds' fakes write to the same vectors and counter, so a test has to clear what it
  // compares before it runs the next walk.
  void SetUp() override {
    for (const Kind& k : Kinds()) {
      env.FakeAt(k.prepare).Does([this](PPCContext& c, u8*) { prepared.push_back(c.r3.u32); });
      // k is captured by value because the fake outlives this loop and the temporary vector it
      // runs over.
      env.FakeAt(k.test).Does([this, k](PPCContext& c, u8* b) {
        Guest guest(c, b);
        // The ray test is handed an address 224 bytes into the query, the sphere test the query
        // itself. Taking the 224 off lets both read the threshold at +400.
        const u32 query = k.test == AddressOf(guest::math::routine::RayHitsBox) ? c.r3.u32 - 224 : c.r3.u32;
        // The first float behind r4 is the box's minimum x. The ray fake answers a hit with 0x101,
        // so a hit is also tried with a bit set above the low byte.
        c.r3.u64 = guest.Read<float>(c.r4.u32) < guest.Read<float>(query + kThreshold) ? (k.test == AddressOf(guest::math::routine::RayHitsBox) ? 0x101 : 1) : 0;
        ++tests;
      });
      env.FakeAt(k.hit).Does([this](PPCContext& c, u8* b) {
        Guest guest(c, b);
        // The hit record as the walk builds it: provider, mesh, entry index at +8, the caller's
        // 0x77 at +12 and the copy flag at +16.
        EXPECT_EQ(guest.Read<u32>(c.r4.u32), provider);
        EXPECT_EQ(guest.Read<u32>(c.r4.u32 + 4), mesh);
        EXPECT_EQ(guest.Read<u16>(c.r4.u32 + 12), 0x77);
        EXPECT_EQ(guest.Read<u8>(c.r4.u32 + 16), copy_expected);
        hits.push_back(guest.Read<s32>(c.r4.u32 + 8));
        // Plays a hit routine that asks for a stop by setting both bits of 0x18 in the query's
        // flags. The size is at least 1 here, so a stop_after of 0 never matches.
        if (hits.size() == stop_after) guest.Write<u32>(c.r3.u32 + 136, guest.Read<u32>(c.r3.u32 + 136) | 0x18);
      });
    }
    // The provider: slot 22 writes the handle of an entry's object, slot 21
    // a member reference to nothing.
    auto& object_slot = env.AddFake("object").Does([this](PPCContext& c, u8* b) {
      // The result goes through the pointer in r3. An entry number outside the map makes at()
      // throw, so a walk that runs past the entries does not go unnoticed.
      Guest(c, b).Write<u32>(c.r3.u32, handles.at(c.r5.u32));
      EXPECT_EQ(c.r4.u32, provider);
    });
    auto& member_slot = env.AddFake("member").Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, 0);
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 0);
    });
    const u32 vtable = env.Alloc(96);
    // Byte offsets of the slots: 4 * 21 = 84 and 4 * 22 = 88.
    g.Write<u32>(vtable + 84, member_slot.address());
    g.Write<u32>(vtable + 88, object_slot.address());
    provider = env.Alloc(16);
    g.Write<u32>(provider, vtable);
  }

  static std::vector<Kind> Kinds() {
    using namespace guest::render::routine;
    return {{"ray", AddressOf(QueryTreeShapeA), AddressOf(guest::math::routine::RayHitsBox), AddressOf(RayQueryRecordHit),
             AddressOf(RayQuerySetObjectFrame)},
            {"swept sphere", AddressOf(QueryTreeShapeB), AddressOf(SweptSphereQueryTouchesLocalBox), AddressOf(ProbeQueryHit),
             AddressOf(SweptSphereQuerySetObjectFrame)}};
  }

  // A random hierarchy of `entries` leaf entries: every entry has an object
  // (some outside the query's categories), a box and a key.
  struct Node {
    u32 word, box;
  };
  // Lays out the mesh in guest memory and keeps the same data in host vectors for BruteForce, so
  // the walk and its model work from one hierarchy.
  void Build(std::mt19937& rng, u32 entry_count) {
    // Node boxes meet more queries than entry boxes.
    std::uniform_real_distribution<float> node_x(0, 60), entry_x(0, 100);
    std::vector<float> box_x;
    // Selects the range box() draws from: 0 to 60 while the nodes grow, 0 to 100 once the entries
    // get theirs.
    bool entries_now = false;
    auto box = [&] {
      box_x.push_back(entries_now ? entry_x(rng) : node_x(rng));
      return static_cast<u32>(box_x.size() - 1);
    };
    std::vector<u16> flags(entry_count, 0);
    nodes = {{0, box()}};
    // Zero lies below the thresholds of the order test (50, 80 and 101), so no walk there ends at
    // the root.
    box_x[0] = 0;  // the root meets every query; its children need not
    // Split entry ranges into two or three children until they are small.
    std::function<void(u32, u32, u32)> grow = [&](u32 n, u32 first, u32 end) {
      if (end - first <= 3) {
        // A leaf's word is its first entry index with the top three bits clear. The 0x8000 flag on
        // the last entry ends the run, since the leaf stores no count.
        nodes[n].word = first;
        flags[end - 1] = 0x8000;
        return;
      }
      // The children will take the next free indices, so the number of nodes so far is the index
      // of the first child.
      const u32 parts = 2 + rng() % 2, child = static_cast<u32>(nodes.size());
      const u32 bits[] = {0x80000000u, 0x40000000u, 0x20000000u};
      u32 word = child, used = 0;
      for (u32 k = 0; k < 3 && used < parts; ++k) {
        // Leaves a gap in the bits but not in the indices: with children 7 and 8 under bits 31 and
        // 29, bit 29 stands for node 8, not 9.
        if (parts == 2 && k == 1 && rng() % 2) continue;  // sometimes bits 31 and 29
        word |= bits[k];
        ++used;
      }
      if (used < parts) word |= bits[2];
      nodes[n].word = word;
      // Appends all children before growing any, so they stay adjacent and grandchildren land
      // behind them. The vector may move, which is why nodes are reached by index.
      for (u32 p = 0; p < parts; ++p) nodes.push_back({0, box()});
      // Integer division splits the range without gaps: 500 entries in three parts become 0 to
      // 166, 166 to 333 and 333 to 500, ends excluded.
      for (u32 p = 0; p < parts; ++p) grow(child + p, first + (end - first) * p / parts, first + (end - first) * (p + 1) / parts);
    };
    grow(0, 0, entry_count);
    entries_now = true;
    std::vector<u32> entry_box(entry_count);
    for (auto& b : entry_box) b = box();
    mesh = env.Alloc(240);
    const u32 boxes = env.Alloc(32 * static_cast<u32>(box_x.size()));
    // Boxes are 32 bytes apart and named by index from nodes and entries. Their first float is the
    // part the fakes look at.
    for (size_t i = 0; i < box_x.size(); ++i) g.Write<float>(boxes + 32 * static_cast<u32>(i), box_x[i]);
    const u32 node_array = env.Alloc(8 * static_cast<u32>(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
      g.Write<u32>(node_array + 8 * static_cast<u32>(i), nodes[i].word);
      g.Write<u32>(node_array + 8 * static_cast<u32>(i) + 4, nodes[i].box);
    }
    // The array starts 16 bytes into its block, which leaves room for the count in the word before
    // the first entry.
    const u32 entry_array = env.Alloc(24 * entry_count + 16) + 16;
    g.Write<u32>(entry_array - 4, entry_count);
    handles.clear();
    categories.clear();
    for (u32 i = 0; i < entry_count; ++i) {
      const u32 e = entry_array + 24 * i;
      g.Write<u32>(e + 16, entry_box[i]);
      g.Write<u16>(e + 20, flags[i]);
      g.Write<u16>(e + 22, static_cast<u16>(i));
      // Entry 3 gets slot 103 and handle 0x00030067. The table slot and the object's +68 word have
      // to agree for the handle to count as live.
      const u32 object = env.Alloc(96), slot = 100 + i, handle = (i << 16) | slot;
      g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
      g.Write<u32>(object + 68, handle);
      // About one object in four has category 0x2, which the query's 0x1 does not include, so the
      // filter has something to reject.
      categories.push_back(rng() % 4 == 0 ? 0x2 : 0x1);
      g.Write<u32>(object + 88, categories.back());
      // Entries 6, 13, 20 and so on hand out a null handle although an object exists in their
      // slot.
      handles[i] = i % 7 == 6 ? 0 : handle;  // some entries have no object
    }
    g.Write<u32>(mesh + 224, boxes);
    g.Write<u32>(mesh + 228, node_array);
    g.Write<u32>(mesh + 232, entry_array);
    box_of = box_x;
    entry_boxes = entry_box;
    entry_flags = flags;
  }

  // The Parts' order: a node's last existing child first.
  std::vector<s32> BruteForce(float threshold, size_t stop) {
    // The inner walk returns true once the wanted number of hits is reached, which ends the walk
    // at all levels. With a stop of 0 it runs to the end.
    std::vector<s32> out;
    std::function<bool(u32, bool)> walk = [&](u32 n, bool accepted) {
      if (!accepted && !(box_of[nodes[n].box] < threshold)) return false;
      const u32 word = nodes[n].word;
      // Any of the top three bits makes the node a branch, with its first child in the low 29
      // bits. Set bits take consecutive indices.
      if (word & 0xE0000000) {
        std::vector<u32> children;
        u32 c = word & 0x1FFFFFFF;
        for (const u32 bit : {0x80000000u, 0x40000000u, 0x20000000u}) {
          if (word & bit) children.push_back(c++);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
          if (walk(*it, accepted)) return true;
        }
        return false;
      }
      for (u32 i = word;; ++i) {
        const bool live = handles.at(i) != 0 && (categories[i] & 1) != 0;
        // Filters the entry by object and category as well as by box, so a hit needs all three.
        if (live && box_of[entry_boxes[i]] < threshold) {
          out.push_back(static_cast<s32>(i));
          if (out.size() == stop) return true;
        }
        if (entry_flags[i] & 0x8000) return false;
      }
    };
    walk(0, false);
    return out;
  }

  // Makes a fresh query for category 0x1, with the given flags at +136 and the threshold where the
  // fakes read it.
  u32 Query(float threshold, u32 flags) {
    const u32 q = env.Alloc(512);
    g.Write<u32>(q + 128, 0x1);
    g.Write<u32>(q + 136, flags);
    g.Write<float>(q + kThreshold, threshold);
    return q;
  }

  u32 provider = 0, mesh = 0;
  std::vector<Node> nodes;
  std::vector<float> box_of;
  std::vector<u32> entry_boxes;
  std::vector<u16> entry_flags;
  std::map<u32, u32> handles;
  std::vector<u32> categories;
  std::vector<s32> hits;
  std::vector<u32> prepared;
  // Number of hits after which the hit fake sets the stop bits; 0 means it never does.
  size_t stop_after = 0;
  u8 copy_expected = 0;
  u32 tests = 0;
};

TEST_F(MeshBvhQueriesTest, WalksFindTheBruteForceCandidatesInOrderWithFiltersAndStops) {
  std::mt19937 rng(132);
  Build(rng, 500);
  for (const Kind& k : Kinds()) {
    // 50 turns away nodes and entries, 80 lets all nodes through but not all entries, and 101
    // passes every box, leaving the object and category filters alone.
    for (const float threshold : {50.0f, 80.0f, 101.0f}) {
      for (const size_t stop : {size_t{0}, size_t{5}}) {
        SCOPED_TRACE(::testing::Message() << k.name << " threshold " << threshold << " stop after " << stop);
        hits.clear();
        stop_after = stop;
        // Flag 0x20 goes with a copy byte of 1 in the hit record. The stopping runs pass 0x08
        // instead and expect 0.
        copy_expected = stop == 0 ? 1 : 0;
        const u32 q = Query(threshold, (stop == 0 ? 0x20 : 0) | (stop != 0 ? 0x08 : 0));
        env.Call(k.walk, q, provider, mesh, 0x1234u, 0u, 0x77u);
        EXPECT_EQ(hits, BruteForce(threshold, stop));
        // Keeps the comparison above from passing on two empty lists.
        EXPECT_FALSE(hits.empty());
        EXPECT_EQ(prepared.back(), q);
      }
    }
  }
}

TEST_F(MeshBvhQueriesTest, FlatVisitsTakeEveryEntryInIndexOrderAndASwitchedOffQueryDoesNothing) {
  std::mt19937 rng(2);
  Build(rng, 60);
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    hits.clear();
    tests = 0;
    stop_after = 3;  // stop bits are set after the third hit, and ignored
    // The fifth argument, 2 here and 0 elsewhere, selects the flat visit. No box has an x below
    // -1, so hits can appear only if the boxes are not tested.
    env.Call(k.walk, Query(-1.0f, 0x08), provider, mesh, 0u, 2u, 0x77u);
    std::vector<s32> expected;
    for (u32 i = 0; i < 60; ++i) {
      if (handles.at(i) != 0 && (categories[i] & 1) != 0) expected.push_back(static_cast<s32>(i));
    }
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(tests, 0u) << "no box tests";

    hits.clear();
    prepared.clear();
    // The threshold would accept any box, so the empty results come from flag 0x100 alone, and the
    // query is not even prepared.
    env.Call(k.walk, Query(101.0f, 0x100), provider, mesh, 0u, 0u, 0x77u);
    EXPECT_TRUE(hits.empty());
    EXPECT_TRUE(prepared.empty());
  }
}

TEST_F(MeshBvhQueriesTest, DeepAndLoopingHierarchiesEndWithTheFrameIntact) {
  qel::testing::LogCapture log;
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    // 300 levels, each a branch of three: two leaves, then the next level.
    // Every level leaves two pending nodes: more than the stack holds.
    const u32 levels = 300, entry_array = env.Alloc(24 * 2 + 16) + 16;
    g.Write<u32>(entry_array - 4, 2);
    // Both entries end their own run, so a leaf covers a single entry.
    for (u32 i = 0; i < 2; ++i) g.Write<u16>(entry_array + 24 * i + 20, 0x8000);
    const u32 node_array = env.Alloc(8 * (3 * levels + 1)), boxes = env.Alloc(32);
    for (u32 l = 0; l < levels; ++l) {
      // Level l's children are 3l + 1 to 3l + 3, and the third is the next level's branch. Level 1
      // is node 3 with children 4, 5 and 6. As the last child is walked first, the two leaves stay
      // pending on the way down.
      const u32 n = l == 0 ? 0 : 3 * l;  // level l's branch node
      const u32 first = 3 * l + 1;
      g.Write<u32>(node_array + 8 * n, 0xE0000000u | first);
      g.Write<u32>(node_array + 8 * (first), 0);
      g.Write<u32>(node_array + 8 * (first + 1), 1);
    }
    mesh = env.Alloc(240);
    g.Write<u32>(mesh + 224, boxes);
    g.Write<u32>(mesh + 228, node_array);
    g.Write<u32>(mesh + 232, entry_array);
    // Neither entry has an object, so no hit is recorded and the test is about the traversal
    // alone.
    handles = {{0, 0}, {1, 0}};
    const u32 r1 = ctx.r1.u32;
    // A marker at the caller's stack pointer. Pending nodes written beyond the walk's own frame
    // would overwrite it.
    g.Write<u32>(r1, 0xC0DEC0DE);
    env.Call(k.walk, Query(101.0f, 0), provider, mesh, 0u, 0u, 0x77u);
    EXPECT_EQ(ctx.r1.u32, r1);
    EXPECT_EQ(g.Read<u32>(r1), 0xC0DEC0DEu);
    // A node that is its own only child.
    g.Write<u32>(node_array, 0x80000000u);
    // The word 0x80000000 has one child bit and index 0, so node 0 leads back to itself and the
    // call returns only if the walk limits its steps.
    env.Call(k.walk, Query(101.0f, 0), provider, mesh, 0u, 0u, 0x77u);
    EXPECT_EQ(g.Read<u32>(r1), 0xC0DEC0DEu);
  }
  EXPECT_GE(log.Count(qel::log::kWarning, {"MeshBvh::QueryA", "pending"}), 1);
  EXPECT_GE(log.Count(qel::log::kWarning, {"MeshBvh::QueryB", "pending"}), 1);
  // Both kinds run into the loop, yet one warning is expected for the two together.
  EXPECT_EQ(log.Count(qel::log::kWarning, {"links loop"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
