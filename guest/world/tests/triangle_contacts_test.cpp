#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"
#include "guest/world/triangle_contacts.h"

namespace corvale::guest::world {
namespace {

namespace routine = guest::world::routine;
using collision::ProbeHitRecord;

class TriangleContactTest : public guest::testing::GuestTest {
 protected:
  TriangleContactTest() {
    for (u32 l = 0; l < 4; ++l) {
      env.PutTitle<u32>(0x82001780 + 4 * l, 0x80000000u);       // sign bits
      env.PutTitle<float>(0x82002260 + 4 * l, 0.01f + 0.001f * static_cast<float>(l));  // tolerance per lane
    }
    env.PutTitle<float>(0x82001A38, 0.25f);  // carry-over distance
    set = env.Alloc(sizeof(TriangleContactSet));
  }
  u32 Entry(u32 list, u32 e) { return set + 0x60 + 0x1200 * list + 0x90 * e; }
  void SetCount(u32 list, s32 n) { g.Write<s32>(set + 0x4860 + 4 * list, n); }
  s32 GetCount(u32 list) { return g.Read<s32>(set + 0x4860 + 4 * list); }
  void Fill(u32 list, u32 n, u32 tag, float sort = 0.0f) {
    for (u32 e = 0; e < n; ++e) {
      for (u32 i = 0; i < 0x90; i += 4) g.Write<u32>(Entry(list, e) + i, tag + e);
      g.Write<float>(Entry(list, e) + 0x20, sort + static_cast<float>(e));
    }
    SetCount(list, static_cast<s32>(n));
  }
  u32 Tag(u32 list, u32 e) { return g.Read<u32>(Entry(list, e) + 0x24); }
  u32 set = 0;
};

TEST_F(TriangleContactTest, CopyLeavesTheLastTwelveBytes) {
  const u32 a = env.Alloc(0x90), b = env.Alloc(0x90);
  for (u32 i = 0; i < 0x90; ++i) {
    g.Write<u8>(a + i, static_cast<u8>(i));
    g.Write<u8>(b + i, 0xEE);
  }
  g.Call(routine::CopyTriangleContact, b, a);
  EXPECT_EQ(std::memcmp(g.Host(a), g.Host(b), 0x84), 0);
  for (u32 i = 0x84; i < 0x90; ++i) EXPECT_EQ(g.Read<u8>(b + i), 0xEE);
}

TEST_F(TriangleContactTest, AppendListCases) {
  struct Case {
    const char* what;
    s32 to_count, from_count;
    u32 to, from;
    s32 want;
  };
  const Case cases[] = {
      {"append", 3, 4, 0, 1, 7},
      {"to a full list: nothing", 32, 4, 0, 1, 32},
      {"to itself: repeats up to 32", 5, 5, 0, 0, 32},
      {"a source of 40 reads 32", 10, 40, 0, 1, 32},
      {"a destination of -1 takes nothing", -1, 4, 0, 1, -1},
      {"a destination of 40 takes nothing", 40, 4, 0, 1, 40},
  };
  for (const Case& c : cases) {
    Fill(c.to, c.to_count > 0 ? std::min<s32>(c.to_count, 32) : 0, 0x1000);
    if (c.from != c.to) Fill(c.from, std::min<s32>(c.from_count, 32), 0x2000);
    SetCount(c.to, c.to_count);
    SetCount(c.from, c.from == c.to ? c.to_count : c.from_count);
    g.Call(routine::TriangleContactSetAppendList, set, c.to, c.from);
    EXPECT_EQ(GetCount(c.to), c.want) << c.what;
    if (std::strcmp(c.what, "append") == 0) {
      EXPECT_EQ(Tag(0, 2), 0x1002u);
      EXPECT_EQ(Tag(0, 3), 0x2000u);
      EXPECT_EQ(Tag(0, 6), 0x2003u);
    }
    if (c.from == c.to) {
      EXPECT_EQ(Tag(0, 5), 0x1000u) << c.what;  // entries keep their order
    }
  }
}

TEST_F(TriangleContactTest, TrimList2Cases) {
  // List 0 empty: list 2 untouched.
  Fill(2, 5, 0x3000, 1.0f);
  SetCount(0, 0);
  g.Call(routine::TriangleContactSetTrimList2, set);
  EXPECT_EQ(GetCount(2), 5);
  // Keeps the values not above list 0's first, in order; a NaN is kept.
  Fill(0, 1, 0x4000, 2.5f);
  g.Write<u32>(Entry(2, 4) + 0x20, 0x7FC00000u);
  g.Call(routine::TriangleContactSetTrimList2, set);
  ASSERT_EQ(GetCount(2), 3);
  EXPECT_EQ(Tag(2, 0), 0x3000u);
  EXPECT_EQ(Tag(2, 1), 0x3001u);
  EXPECT_EQ(Tag(2, 2), 0x3004u);
  // Every value above: empty. A count of 40 reads 32, a count of -1 ends at 0.
  Fill(0, 1, 0x4000, -10.0f);
  Fill(2, 32, 0x3000, 1.0f);
  SetCount(2, 40);
  g.Call(routine::TriangleContactSetTrimList2, set);
  EXPECT_EQ(GetCount(2), 0);
  SetCount(2, -1);
  g.Call(routine::TriangleContactSetTrimList2, set);
  EXPECT_EQ(GetCount(2), 0);
}

class FeatureTest : public TriangleContactTest {
 protected:
  // A contact of a feature type on a triangle.
  void Contact(u32 k, u32 type, std::array<std::array<float, 4>, 3> v) {
    const u32 c = contacts + 0x90 * k;
    g.Write<u32>(c + 0x38, type);
    for (u32 i = 0; i < 3; ++i) {
      for (u32 l = 0; l < 4; ++l) g.Write<float>(c + 0x40 + 16 * i + 4 * l, v[i][l]);
    }
  }
  u8 Vertex(s32 k, s32 n) { return g.Call(routine::IsVertexFeatureUnique, 0u, contacts, k, n); }
  u8 Edge(s32 k, s32 n) { return g.Call(routine::IsEdgeFeatureUnique, 0u, contacts, k, n); }
  u32 contacts = env.Alloc(0x90 * 8);
  static constexpr std::array<float, 4> kA{0, 0, 0, 0}, kB{1, 0, 0, 0}, kC{0, 1, 0, 0}, kD{5, 5, 5, 0};
};

TEST_F(FeatureTest, VertexAndEdgeUniqueness) {
  // Two vertex contacts at the same place: the first survives.
  Contact(0, 0x10, {kA, kD, kD});
  Contact(1, 0x20, {kD, kA, kD});
  EXPECT_EQ(Vertex(0, 2), 1);
  EXPECT_EQ(Vertex(1, 2), 0);
  EXPECT_EQ(Vertex(0, 0), 1) << "count 0";
  // On an edge or a face contact, whatever its position: covered.
  Contact(1, 4, {kD, kA, kB});  // edge 1-2
  EXPECT_EQ(Vertex(0, 2), 0);
  Contact(1, 1, {kB, kC, kA});
  EXPECT_EQ(Vertex(0, 2), 0);
  Contact(1, 0, {kA, kA, kA});  // no feature: ignored
  EXPECT_EQ(Vertex(0, 2), 1);
  // The tolerance compares all four lanes, each against its own bound (lane 0
  // 0.01, lane 3 0.013), w included.
  Contact(1, 0x10, {std::array<float, 4>{0, 0, 0, 0.0125f}, kD, kD});
  EXPECT_EQ(Vertex(1, 2), 0);
  Contact(1, 0x10, {std::array<float, 4>{0, 0, 0, 0.0135f}, kD, kD});
  EXPECT_EQ(Vertex(1, 2), 1);
  Contact(1, 0x10, {std::array<float, 4>{0.0125f, 0, 0, 0}, kD, kD});
  EXPECT_EQ(Vertex(1, 2), 1);

  // Edges: reversed order coincides; earlier edges and any face count.
  Contact(0, 2, {kA, kB, kD});
  Contact(1, 8, {kA, kD, kB});  // edge 2-0: B to A
  EXPECT_EQ(Edge(0, 2), 1);
  EXPECT_EQ(Edge(1, 2), 0);
  Contact(1, 0x10, {kA, kD, kD});  // vertex contacts are ignored by the edge test
  EXPECT_EQ(Edge(0, 2), 1);
  Contact(1, 1, {kC, kA, kB});  // face with edge 1-2 = A-B
  EXPECT_EQ(Edge(0, 2), 0);
  EXPECT_EQ(Edge(0, 0), 1);
}

class ProbeTest : public TriangleContactTest {
 protected:
  ProbeTest() {
    probe = env.Alloc(0x4C40);
    set = probe + 0x100;
    matrix = env.Alloc(64);
    // Rotation about z by 90 degrees, translated by (1, 2, 3).
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, m[i]);
  }
  u32 probe = 0, matrix = 0;
  guest::testing::FakeFunction& base = env.FakeAt(AddressOf(guest::objects::routine::PlacedRecordSetParentMatrix));
};

TEST_F(ProbeTest, SingleAndMultiFramesTakePointsIntoTheMatrixFrame) {
  const float p[4] = {2, 2, 3, 7};
  for (u32 l = 0; l < 4; ++l) g.Write<float>(probe + 0x4980 + 4 * l, p[l]);
  g.Call(routine::SingleProbeSetFrame, probe, matrix);
  // p - T = (1, 0, 0): rows (0,1,0), (-1,0,0), (0,0,1) give (0, -1, 0).
  EXPECT_EQ(g.Read<float>(probe + 0x4990), 0.0f);
  EXPECT_EQ(g.Read<float>(probe + 0x4994), -1.0f);
  EXPECT_EQ(g.Read<float>(probe + 0x4998), 0.0f);
  EXPECT_EQ(g.Read<float>(probe + 0x499C), 7.0f);
  ASSERT_EQ(base.calls().size(), 1u);

  // Multi probe with n = 5 sets four segments and leaves the fifth slot.
  const u32 multi = probe;
  for (u32 l = 0; l < 4; ++l) g.Write<float>(multi + 0xD0 + 4 * l, l == 2 ? 1.0f : 0.0f);  // frame direction
  g.Write<float>(multi + 0xE0, 2.0f);
  g.Write<s32>(multi + 0x4980, 5);
  for (u32 i = 0; i < 5; ++i) {
    const float q[4] = {1.0f + static_cast<float>(i), 2, 3, 9};
    for (u32 l = 0; l < 4; ++l) g.Write<float>(multi + 0x49C0 + 16 * i + 4 * l, q[l]);
  }
  const u32 after = multi + 0x4A40 + 64 * 4;
  g.Write<u32>(after, 0xDEADBEEFu);
  g.Call(routine::MultiProbeSetFrame, multi, matrix);
  for (u32 i = 0; i < 4; ++i) {
    const u32 s = multi + 0x4A40 + 64 * i;
    EXPECT_EQ(g.Read<float>(multi + 0x4A04 + 16 * i), -static_cast<float>(i));
    EXPECT_EQ(g.Read<float>(s + 4), -static_cast<float>(i));
    EXPECT_EQ(g.Read<float>(s + 12), 9.0f);
    EXPECT_EQ(g.Read<float>(s + 24), 2.0f) << "end = start + length x direction";
    EXPECT_EQ(g.Read<float>(s + 40), 1.0f);
    EXPECT_EQ(g.Read<float>(s + 48), 2.0f);
  }
  EXPECT_EQ(g.Read<u32>(after), 0xDEADBEEFu);
  // n = 0: only the base changes.
  g.Write<s32>(multi + 0x4980, 0);
  g.Write<u32>(multi + 0x4A40, 0x12345678u);
  g.Call(routine::MultiProbeSetFrame, multi, matrix);
  EXPECT_EQ(g.Read<u32>(multi + 0x4A40), 0x12345678u);
  EXPECT_EQ(base.calls().size(), 3u);
}

TEST_F(ProbeTest, CarryOverCases) {
  auto result = [&] { return g.Read<float>(probe + 0x90); };
  g.Write<float>(probe + 0xF0, 42.0f);
  // Small distance, list 3 empty: list 0 kept and copied to list 3.
  g.Write<float>(probe + 0xA0, 0.1f);
  Fill(0, 2, 0x100, 5.0f);
  SetCount(3, 0);
  g.Call(routine::SegmentProbeCarryOverContacts, probe);
  EXPECT_EQ(GetCount(0), 2);
  EXPECT_EQ(GetCount(3), 2);
  EXPECT_NE(result(), 42.0f);
  // Small distance with previous contacts: they join list 0 and the result vector returns.
  Fill(3, 3, 0x300);
  g.Call(routine::SegmentProbeCarryOverContacts, probe);
  EXPECT_EQ(GetCount(0), 5);
  EXPECT_EQ(Tag(0, 2), 0x300u);
  EXPECT_EQ(GetCount(3), 5);
  EXPECT_EQ(result(), 42.0f);
  // List 0 full: the previous contacts are dropped.
  Fill(0, 32, 0x100, 5.0f);
  Fill(3, 3, 0x300);
  g.Call(routine::SegmentProbeCarryOverContacts, probe);
  EXPECT_EQ(GetCount(0), 32);
  EXPECT_EQ(Tag(0, 31), 0x11Fu);
  EXPECT_EQ(GetCount(3), 32);
  // A large distance (the first contact's value when smaller): forgotten.
  g.Write<float>(probe + 0xA0, -3.0f);
  Fill(0, 1, 0x100, 5.0f);
  Fill(3, 3, 0x300);
  g.Call(routine::SegmentProbeCarryOverContacts, probe);
  EXPECT_EQ(GetCount(0), 1);
  EXPECT_EQ(GetCount(3), 1);
  EXPECT_EQ(Tag(3, 0), 0x100u);
}

}  // namespace
}  // namespace corvale::guest::world
