// The polytope work area's vertex set, edge tree and face records, with the
// tree inserts standing in as fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/epa_work.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::render::collision::epa_work {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kAreaSize = 30484;

class EpaWorkTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    area = env.Alloc(kAreaSize);
    std::memset(g.Host(area), 0, kAreaSize);
    // The vertex set: a list of nodes whose first 16 bytes are the point.
    find = &env.FakeAt(world::address::kVectorTreeFind).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      c.r3.u64 = 0;
      for (const u32 node : vertices) {
        if (std::memcmp(guest.Host(node), guest.Host(c.r4.u32), 16) == 0) c.r3.u64 = node;
      }
    });
    insert_vertex = &env.FakeAt(address::kInsertVertex).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 node = env.Alloc(28);
      std::memcpy(guest.Host(node), guest.Host(c.r4.u32), 16);
      vertices.push_back(node);
      c.r3.u64 = node;
    });
    // The edge tree's insert: a record of 32 bytes linked by key under +0.
    insert_edge = &env.FakeAt(address::kInsertEdge).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 tree = c.r3.u32;
      c.r3.u64 = 0;
      if (refuse_edges) return;
      const u32 record = env.Alloc(32);
      std::memset(guest.Host(record), 0, 32);
      std::memcpy(guest.Host(record), guest.Host(c.r4.u32), edge::kInsertRecordSize);
      const u32 key = guest.Read<u32>(record + edge::kKey);
      u32 link = tree;  // the tree header: +0 root
      while (const u32 node = guest.Read<u32>(link)) {
        link = node + (key < guest.Read<u32>(node + edge::kKey) ? edge::kLeft : edge::kRight);
      }
      guest.Write<u32>(link, record);
      c.r3.u64 = record;
    });
  }
  u32 Point(float x, float y, float z) {
    const u32 p = env.Alloc(16);
    const float f[4] = {x, y, z, 0};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(p + 4 * i, f[i]);
    return p;
  }
  u32 Edge(u32 a, u32 b) { return env.Call<u32>(address::kFindOrAddEdge, area, a, b); }
  u32 FaceWord(u32 face, u32 offset) { return g.Read<u32>(area + kFaces + kFaceSize * face + offset); }

  u32 area = 0;
  std::vector<u32> vertices;
  bool refuse_edges = false;
  FakeFunction *find{}, *insert_vertex{}, *insert_edge{};
};

TEST_F(EpaWorkTest, AddVertexGivesTheVertexOfAnEqualPointAndInsertsNewOnes) {
  const u32 v1 = env.Call<u32>(address::kAddVertex, area, Point(1, 2, 3));
  const u32 again = env.Call<u32>(address::kAddVertex, area, Point(1, 2, 3));
  const u32 v2 = env.Call<u32>(address::kAddVertex, area, Point(1, 2, 4));
  EXPECT_NE(v1, 0u);
  EXPECT_EQ(again, v1);
  EXPECT_NE(v2, v1);
  ASSERT_EQ(insert_vertex->calls().size(), 2u);
  const auto& call = insert_vertex->calls()[0];
  EXPECT_EQ(call.r[0], area);
  EXPECT_EQ(call.r[2], 0u);
  EXPECT_EQ(call.r[3], 0u);
  EXPECT_EQ(find->calls()[0].r[0], area + kVertices);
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
    EXPECT_EQ(g.Read<u32>(e + edge::kKey), c.key);
    records.push_back(e);
  }
  EXPECT_EQ(records[1], records[0]);
  EXPECT_EQ(insert_edge->calls().size(), 4u);
  // The record as made: {a, b, no faces, key} from the first call's order.
  EXPECT_EQ(g.Read<u32>(records[0] + edge::kA), 0x40001234u);
  EXPECT_EQ(g.Read<u32>(records[0] + edge::kB), 0x30005678u);
  EXPECT_EQ(g.Read<u32>(records[0] + edge::kFaceAb), 0u);
  EXPECT_EQ(g.Read<u32>(records[0] + edge::kFaceBa), 0u);
  EXPECT_EQ(insert_edge->calls()[0].r[0], area + kEdges);
  // Every edge is found again down the tree's left and right links.
  for (u32 i = 0; i < std::size(cases); ++i) EXPECT_EQ(Edge(cases[i].b, cases[i].a), records[i]) << i;
  EXPECT_EQ(insert_edge->calls().size(), 4u);
}

TEST_F(EpaWorkTest, FacesShareTheirEdgesAndStartAliveAndUnvisited) {
  std::memset(g.Host(area + kFaces), 0xFF, 2 * kFaceSize);
  const u32 a = 0x40000010, b = 0x40000020, c = 0x40000030, d = 0x40000040;
  EXPECT_EQ(env.Call<u32>(address::kAddFace, area, a, b, c), 1u);
  EXPECT_EQ(env.Call<u32>(address::kAddFace, area, a, c, d), 1u);
  EXPECT_EQ(g.Read<u32>(area + kFaceCount), 2u);
  EXPECT_EQ(FaceWord(0, 0), Edge(a, b));
  EXPECT_EQ(FaceWord(0, 4), Edge(b, c));
  EXPECT_EQ(FaceWord(0, 8), Edge(c, a));
  EXPECT_EQ(FaceWord(1, 0), FaceWord(0, 8));  // (a, c) is (c, a)
  EXPECT_EQ(FaceWord(1, 8), Edge(d, a));
  EXPECT_EQ(insert_edge->calls().size(), 5u);
  for (u32 f = 0; f < 2; ++f) {
    EXPECT_EQ(g.Read<u8>(area + kFaces + kFaceSize * f + face::kAlive), 1u);
    EXPECT_EQ(g.Read<u8>(area + kFaces + kFaceSize * f + face::kVisited), 0u);
  }

  // On an existing edge: that word comes first, only (b, c) and (c, a) are looked up.
  const u32 e = Edge(a, b);
  const size_t inserts = insert_edge->calls().size();
  EXPECT_EQ(env.Call<u32>(address::kAddFaceOnEdge, area, e, b, a, d), 1u);
  EXPECT_EQ(FaceWord(2, 0), e);
  EXPECT_EQ(FaceWord(2, 4), Edge(a, d));
  EXPECT_EQ(FaceWord(2, 8), Edge(d, b));
  EXPECT_EQ(insert_edge->calls().size(), inserts + 1);  // (d, b) is new
}

TEST_F(EpaWorkTest, AFullAreaOrAnEdgeThePoolRefusesAddsNoFace) {
  struct Case {
    const char* name;
    u32 faces;
    bool refuse;
  };
  for (const Case& c : {Case{"200 faces", kMaxFaces, false}, Case{"edge refused", 7, true}}) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(area + kFaceCount, c.faces);
    refuse_edges = c.refuse;
    const u32 marker = 0x5A5A5A5A;
    const u32 next = area + kFaces + kFaceSize * (c.faces < kMaxFaces ? c.faces : 0);
    g.Write<u32>(next, marker);
    const size_t inserts = insert_edge->calls().size();
    EXPECT_EQ(env.Call<u32>(address::kAddFace, area, 0x40000010u, 0x40000020u, 0x40000030u), 0u);
    EXPECT_EQ(env.Call<u32>(address::kAddFaceOnEdge, area, 0x41000000u, 0x40000010u, 0x40000020u, 0x40000030u), 0u);
    EXPECT_EQ(g.Read<u32>(area + kFaceCount), c.faces);
    EXPECT_EQ(g.Read<u32>(next), marker);
    if (!c.refuse) {
      EXPECT_EQ(insert_edge->calls().size(), inserts) << "a full area looks nothing up";
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render::collision::epa_work
