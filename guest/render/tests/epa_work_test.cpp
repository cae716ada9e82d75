// The polytope work area's vertex set, edge tree and face records: with the
// vertex lookup standing in as a fake, then over the area's own pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/epa_work.h"
#include "guest/world/trees_and_heaps.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision::epa_work {
namespace {

using guest::testing::FakeFunction;

u32 PutPoint(guest::testing::GuestEnvironment& env, float x, float y, float z) {
  const u32 p = env.Alloc(16);
  const float f[4] = {x, y, z, 0};
  for (u32 i = 0; i < 4; ++i) env.g().Write<float>(p + 4 * i, f[i]);
  return p;
}

class EpaWorkTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    area = env.Alloc(kSize);
    std::memset(g.Host(area), 0, kSize);
    env.CallAt<u32>(AddressOf(guest::render::routine::PoolRecordInit), area);
    // The vertex lookup: the pool's entries handed out, by their first 16 bytes.
    find = &env.FakeAt(AddressOf(guest::world::routine::VectorTreeFind)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      c.r3.u64 = 0;
      const u32 set = area + offsetof(WorkArea, vertices);
      for (u32 i = 0; i < guest.Read<u32>(set + offsetof(VertexSet, pool) + offsetof(platform::FixedPool32, used)); ++i) {
        const u32 node = set + offsetof(VertexSet, entries) + pool::kEntrySize * i;
        if (std::memcmp(guest.Host(node), guest.Host(c.r4.u32), 16) == 0) c.r3.u64 = node;
      }
    });
  }
  u32 Point(float x, float y, float z) { return PutPoint(env, x, y, z); }
  u32 Edge(u32 a, u32 b) { return env.Call<u32>(AddressOf(guest::render::routine::FindOrAddEdge), area, a, b); }
  u32 FaceWord(u32 face, u32 offset) { return g.Read<u32>(area + offsetof(WorkArea, faces) + kFaceSize * face + offset); }

  u32 Count(u32 tree) { return g.Read<u32>(area + tree + offsetof(EdgeTree, count)); }
  u32 Edges() { return Count(offsetof(WorkArea, edges)); }
  // A full edge pool refuses every new edge.
  void RefuseEdges(bool refuse) {
    const u32 at = area + offsetof(WorkArea, edges) + offsetof(EdgeTree, pool) + offsetof(platform::FixedPool32, used);
    if (refuse) saved_used = g.Read<u32>(at);
    g.Write<u32>(at, refuse ? pool::kEntries : saved_used);
  }

  u32 area = 0;
  u32 saved_used = 0;
  FakeFunction* find{};
};

TEST_F(EpaWorkTest, AddVertexGivesTheVertexOfAnEqualPointAndInsertsNewOnes) {
  const u32 v1 = env.Call<u32>(AddressOf(guest::render::routine::AddVertex), area, Point(1, 2, 3));
  const u32 again = env.Call<u32>(AddressOf(guest::render::routine::AddVertex), area, Point(1, 2, 3));
  const u32 v2 = env.Call<u32>(AddressOf(guest::render::routine::AddVertex), area, Point(1, 2, 4));
  EXPECT_NE(v1, 0u);
  EXPECT_EQ(again, v1);
  EXPECT_NE(v2, v1);
  EXPECT_EQ(Count(offsetof(WorkArea, vertices)), 2u);
  EXPECT_EQ(v1, area + offsetof(WorkArea, vertices) + offsetof(VertexSet, entries));
  EXPECT_EQ(find->calls()[0].r[0], area + offsetof(WorkArea, vertices));
}

TEST_F(EpaWorkTest, OneEdgeRecordPerUnorderedPairKeyedByTheAddressesLowHalves) {
  struct Case {
    u32 a, b, key;
  };
  const Case cases[] = {
      {0x40001234, 0x30005678, 0x12345678},  // the larger address's half goes high
      {0x30005678, 0x40001234, 0x12345678},  // the same pair the other way
      {0x10000002, 0x10000001, 0x00020001},
      {0x20000001, 0x2000FFFF, 0xFFFF0001},
      {0x50000000, 0x10000003, 0x00000003},
  };
  std::vector<u32> records;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
    EXPECT_EQ(EdgeKey(c.a, c.b), c.key);
    const u32 e = Edge(c.a, c.b);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(g.Read<u32>(e + offsetof(EdgeRecord, key)), c.key);
    records.push_back(e);
  }
  EXPECT_EQ(records[1], records[0]);
  EXPECT_EQ(Edges(), 4u);
  // The record as made: {a, b, no faces, key} from the first call's order.
  EXPECT_EQ(g.Read<u32>(records[0] + offsetof(EdgeRecord, a)), 0x40001234u);
  EXPECT_EQ(g.Read<u32>(records[0] + offsetof(EdgeRecord, b)), 0x30005678u);
  EXPECT_EQ(g.Read<u32>(records[0] + offsetof(EdgeRecord, face_ab)), 0u);
  EXPECT_EQ(g.Read<u32>(records[0] + offsetof(EdgeRecord, face_ba)), 0u);
  EXPECT_EQ(records[0], area + offsetof(WorkArea, edges) + offsetof(EdgeTree, entries));
  // Every edge is found again down the tree's left and right links.
  for (u32 i = 0; i < std::size(cases); ++i) EXPECT_EQ(Edge(cases[i].b, cases[i].a), records[i]) << i;
  EXPECT_EQ(Edges(), 4u);
}

TEST_F(EpaWorkTest, FacesShareTheirEdgesAndStartAliveAndUnvisited) {
  std::memset(g.Host(area + offsetof(WorkArea, faces)), 0xFF, 2 * kFaceSize);
  const u32 a = 0x40000010, b = 0x40000020, c = 0x40000030, d = 0x40000040;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::AddFace), area, a, b, c), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::AddFace), area, a, c, d), 1u);
  EXPECT_EQ(g.Read<u32>(area + offsetof(WorkArea, face_count)), 2u);
  EXPECT_EQ(FaceWord(0, 0), Edge(a, b));
  EXPECT_EQ(FaceWord(0, 4), Edge(b, c));
  EXPECT_EQ(FaceWord(0, 8), Edge(c, a));
  EXPECT_EQ(FaceWord(1, 0), FaceWord(0, 8));  // (a, c) is (c, a)
  EXPECT_EQ(FaceWord(1, 8), Edge(d, a));
  EXPECT_EQ(Edges(), 5u);
  for (u32 f = 0; f < 2; ++f) {
    EXPECT_EQ(g.Read<u8>(area + offsetof(WorkArea, faces) + kFaceSize * f + offsetof(FaceRecord, alive)), 1u);
    EXPECT_EQ(g.Read<u8>(area + offsetof(WorkArea, faces) + kFaceSize * f + offsetof(FaceRecord, visited)), 0u);
  }

  // On an existing edge: that word comes first, only (b, c) and (c, a) are looked up.
  const u32 e = Edge(a, b);
  const u32 inserts = Edges();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::AddFaceOnEdge), area, e, b, a, d), 1u);
  EXPECT_EQ(FaceWord(2, 0), e);
  EXPECT_EQ(FaceWord(2, 4), Edge(a, d));
  EXPECT_EQ(FaceWord(2, 8), Edge(d, b));
  EXPECT_EQ(Edges(), inserts + 1);  // (d, b) is new
}

TEST_F(EpaWorkTest, AFullAreaAVertexOrAnEdgeThePoolRefusesAddsNoFace) {
  struct Case {
    const char* name;
    u32 faces;
    bool refuse;
    u32 c;  // the third vertex: 0 when the vertex pool could not take it
  };
  for (const Case& c : {Case{"200 faces", kMaxFaces, false, 0x40000030u}, Case{"edge refused", 7, true, 0x40000030u},
                        Case{"vertex missing", 7, false, 0}}) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(area + offsetof(WorkArea, face_count), c.faces);
    RefuseEdges(c.refuse);
    const u32 marker = 0x5A5A5A5A;
    const u32 next = area + offsetof(WorkArea, faces) + kFaceSize * (c.faces < kMaxFaces ? c.faces : 0);
    g.Write<u32>(next, marker);
    const u32 inserts = Edges();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::AddFace), area, 0x40000010u, 0x40000020u, c.c), 0u);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::AddFaceOnEdge), area, 0x41000000u, 0x40000010u, 0x40000020u, c.c), 0u);
    EXPECT_EQ(g.Read<u32>(area + offsetof(WorkArea, face_count)), c.faces);
    EXPECT_EQ(g.Read<u32>(next), marker);
    if (!c.refuse) {
      EXPECT_EQ(Edges(), inserts) << "a refused face looks nothing up";
    }
  }
}

// ---- Set-up --------------------------------------------------------------------

class PoolRecordInitTest : public guest::testing::GuestTest {};

TEST_F(PoolRecordInitTest, SetsUpBothPoolsOfTwoHundredEntriesAndWritesNothingElse) {
  constexpr u32 kFill = 0xA5A5A5A5, kPast = 16;
  const u32 area = env.Alloc(kSize + kPast);
  std::memset(g.Host(area), 0xA5, kSize + kPast);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::PoolRecordInit), area), area);

  // Every word set-up writes, by offset; all other bytes keep the fill.
  std::map<u32, u32> written{{16, area + 48}, {24, 200}, {6456, area + 6476}, {6464, 200}};
  for (const u32 at : {0u, 4u, 20u, 28u, 32u, 6448u, 6452u, 6460u, 6468u, 6472u, 12876u, 30480u}) written[at] = 0;
  for (u32 k = 0; k < 200; ++k) {
    for (const u32 w : {16u, 20u, 24u}) written[48 + 32 * k + w] = 0;
    for (const u32 w : {20u, 24u, 28u}) written[6476 + 32 * k + w] = 0;
  }
  EXPECT_EQ(written.size(), 16u + 1200u);
  for (u32 at = 0; at < kSize + kPast; at += 4) {
    const auto it = written.find(at);
    ASSERT_EQ(g.Read<u32>(area + at), it == written.end() ? kFill : it->second) << "+" << at;
  }
}

// ---- The area's own pools -------------------------------------------------------

// The routines over a built area, the vector tree ordered by a compare that
// takes x, y, z and w in turn.
class EpaAreaTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.FakeAt(AddressOf(guest::platform::routine::CompareTreeRecord)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      s32 order = 0;
      for (u32 i = 0; i < 4 && order == 0; ++i) {
        const float x = guest.Read<float>(c.r3.u32 + 4 * i), y = guest.Read<float>(c.r4.u32 + 4 * i);
        order = x < y ? -1 : y < x ? 1 : 0;
      }
      c.r3.u64 = static_cast<u64>(static_cast<s64>(order));
    });
    area = env.Alloc(kSize);
    std::memset(g.Host(area), 0xCD, kSize);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::PoolRecordInit), area), area);
  }
  u32 Vertices() const { return area + offsetof(WorkArea, vertices); }
  u32 Point(float x, float y, float z) { return PutPoint(env, x, y, z); }
  u32 Vertex(float x, float y, float z) { return env.Call<u32>(AddressOf(guest::render::routine::AddVertex), area, Point(x, y, z)); }
  u32 Edge(u32 a, u32 b) { return env.Call<u32>(AddressOf(guest::render::routine::FindOrAddEdge), area, a, b); }
  u32 Tree() const { return area + offsetof(WorkArea, edges); }
  // The edge of a key, walked down from the root; 0 when none.
  u32 EdgeOfKey(u32 key) {
    for (u32 n = g.Read<u32>(Tree()); n != 0;) {
      const u32 k = g.Read<u32>(n + offsetof(EdgeRecord, key));
      if (k == key) return n;
      n = g.Read<u32>(n + (key < k ? offsetof(EdgeRecord, left) : offsetof(EdgeRecord, right)));
    }
    return 0;
  }
  // The keys in order, each node's children pointing back at it (bit 0 of a
  // parent word is the node's colour).
  std::vector<u32> InOrderKeys(u32 node, u32 parent) {
    if (node == 0) return {};
    EXPECT_EQ(g.Read<u32>(node + offsetof(EdgeRecord, parent)) & ~kBlack, parent);
    std::vector<u32> keys = InOrderKeys(g.Read<u32>(node + offsetof(EdgeRecord, left)), node);
    keys.push_back(g.Read<u32>(node + offsetof(EdgeRecord, key)));
    const std::vector<u32> right = InOrderKeys(g.Read<u32>(node + offsetof(EdgeRecord, right)), node);
    keys.insert(keys.end(), right.begin(), right.end());
    return keys;
  }

  // A node of a tree with its links at +L: black or red, its depth (the root
  // 1), in key order.
  struct Shaped {
    u32 node;
    bool black;
    u32 depth;
    bool operator==(const Shaped&) const = default;
  };
  template <u32 L>
  void Shape(u32 node, u32 depth, std::vector<Shaped>& out) {
    if (node == 0) return;
    Shape<L>(g.Read<u32>(node + L + 4), depth + 1, out);
    out.push_back({node, (g.Read<u32>(node + L) & kBlack) != 0, depth});
    Shape<L>(g.Read<u32>(node + L + 8), depth + 1, out);
  }
  template <u32 L>
  std::vector<Shaped> ShapeOf(u32 header) {
    std::vector<Shaped> out;
    Shape<L>(g.Read<u32>(header), 1, out);
    return out;
  }
  // The black height of a sound red-black tree with its links at +L: each
  // child's parent word points back at it, no red node has a red child, and
  // every path down meets as many black nodes.
  template <u32 L>
  u32 BlackHeight(u32 node, u32 parent) {
    if (node == 0) return 1;
    const u32 word = g.Read<u32>(node + L);
    EXPECT_EQ(word & ~kBlack, parent) << std::hex << node;
    const bool black = (word & kBlack) != 0;
    const u32 left = g.Read<u32>(node + L + 4), right = g.Read<u32>(node + L + 8);
    for (const u32 child : {left, right}) {
      if (!black && child != 0) {
        EXPECT_NE(g.Read<u32>(child + L) & kBlack, 0u) << "red " << std::hex << node << " has a red child";
      }
    }
    const u32 below = BlackHeight<L>(left, node);
    EXPECT_EQ(BlackHeight<L>(right, node), below) << std::hex << node;
    return below + (black ? 1 : 0);
  }

  static constexpr u32 kBlack = 1;
  u32 area = 0;
};

// Edges between made-up vertex addresses, each pair its own key, the keys
// rising with i.
constexpr u32 VertexAt(u32 i) { return 0x40000000u + 16 * i; }

TEST_F(EpaAreaTest, RisingInsertsKeepTheVertexSetAndTheEdgeTreeRedBlack) {
  // Seven rising keys: the red-black insert's fix-ups and rotations give
  // this shape (a plain insert gives a chain seven deep).
  const std::vector<std::pair<bool, u32>> seven{{true, 2}, {true, 1}, {true, 3}, {false, 2}, {false, 4}, {true, 3}, {false, 4}};
  std::vector<u32> vertices, edges;
  const auto check = [&](u32 count) {
    SCOPED_TRACE(::testing::Message() << count << " nodes");
    struct Checked {
      const char* name;
      const std::vector<u32>& made;
      std::vector<Shaped> shape;
      u32 black_height;
    };
    const u32 vertex_root = g.Read<u32>(Vertices()), edge_root = g.Read<u32>(Tree());
    for (const Checked& t : {Checked{"vertex set", vertices, ShapeOf<16>(Vertices()), BlackHeight<16>(vertex_root, 0)},
                             Checked{"edge tree", edges, ShapeOf<20>(Tree()), BlackHeight<20>(edge_root, 0)}}) {
      SCOPED_TRACE(t.name);
      ASSERT_EQ(t.shape.size(), count);
      u32 depth = 0;
      for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(t.shape[i].node, t.made[i]) << "in key order";
        depth = std::max(depth, t.shape[i].depth);
        if (count == seven.size()) {
          EXPECT_EQ(t.shape[i].black, seven[i].first) << i;
          EXPECT_EQ(t.shape[i].depth, seven[i].second) << i;
        }
      }
      EXPECT_TRUE(std::find_if(t.shape.begin(), t.shape.end(), [](const Shaped& n) { return n.depth == 1; })->black) << "the root is black";
      // A red-black tree of n nodes is at most 2 log2(n + 1) deep.
      EXPECT_LE(depth, static_cast<u32>(2 * std::log2(count + 1.0)));
      EXPECT_GE(t.black_height, 2u);
    }
  };
  for (u32 i = 0; i < pool::kEntries; ++i) {
    vertices.push_back(Vertex(float(i), 0, 0));
    edges.push_back(Edge(VertexAt(2 * i), VertexAt(2 * i + 1)));
    ASSERT_NE(vertices.back(), 0u);
    ASSERT_NE(edges.back(), 0u);
    if (i + 1 == seven.size() || i + 1 == 64 || i + 1 == pool::kEntries) check(i + 1);
  }
  EXPECT_EQ(g.Read<u32>(Vertices() + offsetof(VertexSet, count)), pool::kEntries);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), pool::kEntries);
}

TEST_F(EpaAreaTest, RemoveEdgeTakesTheEdgeOutThroughTheEdgeTreesErase) {
  PPCFunc* const erase_body = env.LinkedBody(AddressOf(guest::effects::routine::OrderedTree20Erase));
  ASSERT_NE(erase_body, nullptr);
  const FakeFunction& erase = env.FakeAt(AddressOf(guest::effects::routine::OrderedTree20Erase)).Does([erase_body](PPCContext& c, u8* b) { erase_body(c, b); });
  std::vector<u32> edges;
  for (u32 i = 0; i < 7; ++i) edges.push_back(Edge(VertexAt(2 * i), VertexAt(2 * i + 1)));
  ASSERT_EQ(g.Read<u32>(Tree()), edges[1]);

  // A key the tree does not hold: no erase.
  const u32 stranger = env.Alloc(32);
  g.Write<u32>(stranger + offsetof(EdgeRecord, key), EdgeKey(VertexAt(100), VertexAt(101)));
  env.Call(AddressOf(guest::render::routine::RemoveEdge), area, stranger);
  EXPECT_TRUE(erase.calls().empty());

  // The root, found by the key of a copy of its record: the erase gets the
  // tree and the node, rotates the node down to the left until it has no right
  // child and lifts its left child into its place, without recolouring.
  const u32 copy = env.Alloc(32);
  std::memcpy(g.Host(copy), g.Host(edges[1]), 32);
  env.Call(AddressOf(guest::render::routine::RemoveEdge), area, copy);
  ASSERT_EQ(erase.calls().size(), 1u);
  EXPECT_EQ(erase.calls()[0].r[0], Tree());
  EXPECT_EQ(erase.calls()[0].r[1], edges[1]);
  const std::vector<Shaped> after{{edges[0], true, 3}, {edges[2], true, 2}, {edges[3], true, 1},
                                  {edges[4], false, 3}, {edges[5], true, 2}, {edges[6], false, 3}};
  EXPECT_EQ(ShapeOf<20>(Tree()), after);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), 6u);
  // Its record heads the pool's free list, linked to the old head (none).
  const platform::FixedPool32& pool = g.At<platform::FixedPool32>(Tree() + offsetof(EdgeTree, pool));
  EXPECT_EQ(pool.free_head, edges[1]);
  EXPECT_EQ(g.Read<u32>(edges[1]), 0u);
  EXPECT_EQ(pool.live, 6u);
  EXPECT_EQ(pool.used, 7u);
}

TEST_F(EpaAreaTest, VerticesComeFromTheVertexPoolOnceEachAndAreFoundAgain) {
  EXPECT_EQ(g.Read<u32>(area + offsetof(WorkArea, face_count)), 0u);
  EXPECT_EQ(g.Read<u32>(area + offsetof(WorkArea, heap_count)), 0u);
  std::mt19937 rng(92);
  std::uniform_int_distribution<int> coordinate(-3, 3);
  std::vector<std::array<float, 3>> points;
  std::vector<u32> made;
  for (u32 i = 0; i < 60; ++i) {
    const std::array<float, 3> p{float(coordinate(rng)), float(coordinate(rng)), float(coordinate(rng))};
    const u32 v = Vertex(p[0], p[1], p[2]);
    ASSERT_NE(v, 0u);
    const auto seen = std::find(points.begin(), points.end(), p);
    if (seen != points.end()) {
      EXPECT_EQ(v, made[seen - points.begin()]) << "an equal point gives its vertex";
      continue;
    }
    // A new entry of the pool, 16-byte aligned, holding the point.
    EXPECT_EQ(v, Vertices() + offsetof(VertexSet, entries) + pool::kEntrySize * points.size());
    EXPECT_EQ(v % 16, 0u);
    EXPECT_EQ(g.Read<float>(v + 8), p[2]);
    points.push_back(p);
    made.push_back(v);
  }
  EXPECT_EQ(g.Read<u32>(Vertices() + offsetof(VertexSet, count)), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::VectorTreeFind), area + offsetof(WorkArea, vertices),
                            Point(points[i][0], points[i][1], points[i][2])),
              made[i]);
  }

  // Cleared, every vertex is back on the pool's free list, the root last;
  // the pool hands out its next never-used entry before a freed one.
  const platform::FixedPool32& pool = g.At<platform::FixedPool32>(Vertices() + offsetof(VertexSet, pool));
  EXPECT_EQ(pool.live, points.size());
  const u32 root = g.Read<u32>(Vertices() + offsetof(VertexSet, root));
  env.Call(AddressOf(guest::render::routine::OrderedTree16Clear), area);
  EXPECT_EQ(g.Read<u32>(Vertices() + offsetof(VertexSet, root)), 0u);
  EXPECT_EQ(g.Read<u32>(Vertices() + offsetof(VertexSet, count)), 0u);
  EXPECT_EQ(pool.free_head, root);
  EXPECT_EQ(pool.live, 0u);
  EXPECT_EQ(pool.used, points.size());
  EXPECT_EQ(Vertex(9, 9, 9), Vertices() + offsetof(VertexSet, entries) + pool::kEntrySize * points.size());
  EXPECT_EQ(pool.free_head, root);
}

TEST_F(EpaAreaTest, FullPoolsTakeNothingAndRemovedEdgesAreTakenAgain) {
  for (u32 i = 0; i < pool::kEntries; ++i) ASSERT_NE(Vertex(float(i), 0, 0), 0u) << i;
  EXPECT_EQ(Vertex(-1, 0, 0), 0u);
  // The insert counts a new key before its node maker fails, and the count stays.
  EXPECT_EQ(g.Read<u32>(Vertices() + offsetof(VertexSet, count)), pool::kEntries + 1);

  // Edges between made-up vertex addresses, each pair its own key.
  const auto vertex_at = [](u32 i) { return 0x40000000u + 16 * i; };
  std::vector<u32> edges;
  for (u32 i = 0; i < pool::kEntries; ++i) edges.push_back(Edge(vertex_at(2 * i), vertex_at(2 * i + 1)));
  for (const u32 e : edges) ASSERT_NE(e, 0u);
  const u32 last = Tree() + offsetof(EdgeTree, entries) + pool::kEntrySize * (pool::kEntries - 1);
  EXPECT_EQ(edges.back(), last);
  EXPECT_EQ(last + pool::kEntrySize, area + offsetof(WorkArea, face_count)) << "the pool ends where the edge tree does";
  EXPECT_EQ(Edge(vertex_at(1000), vertex_at(1001)), 0u);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), pool::kEntries + 1);

  env.Call(AddressOf(guest::render::routine::RemoveEdge), area, edges[17]);
  env.Call(AddressOf(guest::render::routine::RemoveEdge), area, edges[5]);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), pool::kEntries - 1);
  EXPECT_EQ(Edge(vertex_at(1000), vertex_at(1001)), edges[5]);
  EXPECT_EQ(Edge(vertex_at(1002), vertex_at(1003)), edges[17]);
  EXPECT_EQ(Edge(vertex_at(1004), vertex_at(1005)), 0u);

  // Cleared, every edge is back on the spent pool's free list, the root
  // last: it is the first one taken again.
  const platform::FixedPool32& pool = g.At<platform::FixedPool32>(Tree() + offsetof(EdgeTree, pool));
  EXPECT_EQ(pool.live, pool::kEntries);
  const u32 root = g.Read<u32>(Tree() + offsetof(EdgeTree, root));
  env.Call(AddressOf(guest::render::routine::OrderedTree20Clear), Tree());
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, root)), 0u);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), 0u);
  EXPECT_EQ(pool.live, 0u);
  EXPECT_EQ(pool.used, pool::kEntries);
  EXPECT_EQ(Edge(vertex_at(1004), vertex_at(1005)), root);
  EXPECT_EQ(pool.live, 1u);
}

TEST_F(EpaAreaTest, RemovingEdgesKeepsTheTreeInKeyOrder) {
  std::mt19937 rng(7);
  std::vector<u32> order(40);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<u32> keys, edges;
  for (const u32 i : order) {
    const u32 a = 0x40000000u + 16 * i, b = 0x40100000u + 48 * i + 4;
    edges.push_back(Edge(a, b));
    keys.push_back(EdgeKey(a, b));
  }
  std::vector<u32> live = keys;
  std::sort(live.begin(), live.end());
  ASSERT_EQ(InOrderKeys(g.Read<u32>(Tree()), 0), live);

  // An edge of a key the tree does not hold changes nothing.
  const u32 stranger = env.Alloc(32);
  g.Write<u32>(stranger + offsetof(EdgeRecord, key), 0xFFFFFFF0u);
  env.Call(AddressOf(guest::render::routine::RemoveEdge), area, stranger);
  EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), 40u);

  // Removed in another order: leaves, one-child nodes, two-child nodes and the root.
  std::vector<u32> removal(40);
  std::iota(removal.begin(), removal.end(), 0u);
  std::shuffle(removal.begin(), removal.end(), rng);
  for (const u32 r : removal) {
    SCOPED_TRACE(::testing::Message() << "key " << std::hex << keys[r]);
    env.Call(AddressOf(guest::render::routine::RemoveEdge), area, edges[r]);
    live.erase(std::find(live.begin(), live.end(), keys[r]));
    EXPECT_EQ(EdgeOfKey(keys[r]), 0u);
    ASSERT_EQ(InOrderKeys(g.Read<u32>(Tree()), 0), live);
    EXPECT_EQ(g.Read<u32>(Tree() + offsetof(EdgeTree, count)), live.size());
  }
  EXPECT_EQ(g.Read<u32>(Tree()), 0u);
}

TEST_F(EpaAreaTest, FacesRecordThemselvesInTheirEdgesByDirectionAndDetachAgain) {
  const u32 a = Vertex(2, 0, 0), b = Vertex(0, 2, 0), c = Vertex(0, 0, 2), d = Vertex(0, 0, 0);
  const u32 f0 = area + offsetof(WorkArea, faces), f1 = f0 + kFaceSize;
  std::memset(g.Host(f0), 0xEE, 2 * kFaceSize);
  const u32 ab = Edge(a, b), bc = Edge(b, c), ca = Edge(c, a), ad = Edge(a, d), bd = Edge(b, d);
  env.Call(AddressOf(guest::render::routine::FaceInit), f0, ab, bc, ca, a, b, c);
  // (b, a, d): along (a, b) and (b, d) against their records' direction, along (a, d) with it.
  env.Call(AddressOf(guest::render::routine::FaceInit), f1, ab, ad, bd, b, a, d);

  struct Slot {
    u32 edge, offset, face;
  };
  for (const Slot& s : {Slot{ab, offsetof(EdgeRecord, face_ab), f0}, Slot{bc, offsetof(EdgeRecord, face_ab), f0}, Slot{ca, offsetof(EdgeRecord, face_ab), f0},
                        Slot{ab, offsetof(EdgeRecord, face_ba), f1}, Slot{ad, offsetof(EdgeRecord, face_ab), f1}, Slot{bd, offsetof(EdgeRecord, face_ba), f1}}) {
    EXPECT_EQ(g.Read<u32>(s.edge + s.offset), s.face) << std::hex << s.edge << " +" << s.offset;
  }
  EXPECT_EQ(g.Read<u32>(ad + offsetof(EdgeRecord, face_ba)), 0u);
  struct Plane {
    u32 face;
    float n[3], distance;
    u32 edges[3];
  };
  const float k = 1.0f / std::sqrt(3.0f);
  for (const Plane& p : {Plane{f0, {k, k, k}, 2 * k, {ab, bc, ca}}, Plane{f1, {0, 0, -1}, 0, {ab, ad, bd}}}) {
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(g.Read<u32>(p.face + offsetof(FaceRecord, edges) + 4 * i), p.edges[i]);
      EXPECT_NEAR(g.Read<float>(p.face + offsetof(FaceRecord, plane) + 4 * i), p.n[i], 1e-6f);
    }
    EXPECT_NEAR(g.Read<float>(p.face + offsetof(FaceRecord, distance)), p.distance, 1e-6f);
    EXPECT_EQ(g.Read<u8>(p.face + offsetof(FaceRecord, alive)), 1u);
    EXPECT_EQ(g.Read<u8>(p.face + offsetof(FaceRecord, visited)), 0u);
  }

  // Detached, f0 leaves its edges' slots and (a, b) keeps f1 on its other side.
  env.Call(AddressOf(guest::objects::routine::UnlinkThreeNeighbours), f0);
  EXPECT_EQ(g.Read<u8>(f0 + offsetof(FaceRecord, alive)), 0u);
  for (const u32 e : {ab, bc, ca}) EXPECT_EQ(g.Read<u32>(e + offsetof(EdgeRecord, face_ab)), 0u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(f0 + offsetof(FaceRecord, edges) + 4 * i), 0u);
  EXPECT_EQ(g.Read<u32>(ab + offsetof(EdgeRecord, face_ba)), f1);
}

}  // namespace
}  // namespace corvale::guest::render::collision::epa_work
