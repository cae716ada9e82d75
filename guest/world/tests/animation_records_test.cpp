#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/math/routines.h"
#include "guest/world/tests/animation_fixture.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

namespace bits = core::address;

class AnimationRecordsTest : public testing::AnimationTest {
 protected:
  u32 Record(u32 size) { return Zeroed(size); }
};

TEST_F(AnimationRecordsTest, RawBitReadsAtTheCursorAndZeroPastTheBuffer) {
  g.Write<u8>(buffer + 1, 0x20);
  g[stream].cursor = 13;
  EXPECT_EQ(core::ReadRawBit(g, stream), 1u);
  EXPECT_EQ(Cursor(), 14);
  g.Write<u8>(buffer + 2, 0xFF);
  Rewind(2);
  g[stream].cursor = 16;
  EXPECT_EQ(core::ReadRawBit(g, stream), 0u);  // byte 2 lies past a 2-byte capacity
  EXPECT_EQ(Cursor(), 17);
}

TEST_F(AnimationRecordsTest, SyncRecordsRoundTripThroughTheirWriters) {
  const u32 a = Record(20), b = Record(24);
  g.Write<u32>(a, 0x12345678);
  g.Write<float>(a + 4, -2.75f);
  g.Write<u8>(a + 8, 7);  // read back as 1
  g.Write<u32>(a + 12, 1);
  g.Write<u32>(b, 0);
  g.Write<float>(b + 4, 1.0f);
  g.Write<float>(b + 8, 3.5f);
  g.Write<u8>(b + 12, 1);
  g.Write<float>(b + 16, 0.25f);
  env.Call(AddressOf(guest::world::routine::SyncRecordAWrite), a, stream);
  env.Call(AddressOf(guest::world::routine::SyncRecordBWrite), b, stream);
  const s32 written = Cursor();
  Rewind();
  const u32 a2 = Record(20), b2 = Record(24);
  g.Write<u32>(a2 + 16, 0xDEAD);
  env.Call(AddressOf(guest::world::routine::SyncRecordARead), a2, stream);
  env.Call(AddressOf(guest::world::routine::SyncRecordBRead), b2, stream);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<u32>(a2), 0x12345678u);
  EXPECT_EQ(g.Read<float>(a2 + 4), -2.75f);
  EXPECT_EQ(g.Read<u8>(a2 + 8), 1);
  EXPECT_EQ(g.Read<u32>(a2 + 12), 1u);
  EXPECT_EQ(g.Read<u32>(a2 + 16), 0u);  // a null reference
  EXPECT_EQ(g.Read<u32>(b2), 0u);
  EXPECT_EQ(g.Read<float>(b2 + 4), 1.0f);
  EXPECT_EQ(g.Read<float>(b2 + 8), 3.5f);
  EXPECT_EQ(g.Read<u8>(b2 + 12), 1);
  EXPECT_EQ(g.Read<float>(b2 + 16), 0.25f);
}

TEST_F(AnimationRecordsTest, TruncatedSyncRecordReadsZerosWithinTheBuffer) {
  const u32 a = Record(20);
  g.Write<u32>(a, 0xFFFFFFFF);
  g.Write<u8>(a + 8, 1);
  env.Call(AddressOf(guest::world::routine::SyncRecordAWrite), a, stream);
  for (s32 k = 0; k < 8; ++k) g.Write<u8>(buffer + 1 + k, 0xFF);  // what lies past the cut
  Rewind(1);
  const u32 back = Record(20);
  env.Call(AddressOf(guest::world::routine::SyncRecordARead), back, stream);
  EXPECT_EQ(g.Read<u32>(back) & 0xFFFFFF00u, 0u);  // only the first byte was there
  EXPECT_EQ(g.Read<u8>(back + 8), 0);
  EXPECT_EQ(g.Read<float>(back + 4), 0.0f);
}

// An object with an entry table of one entry.
class EntryBitsTest : public AnimationRecordsTest {
 protected:
  void SetUp() override {
    AnimationRecordsTest::SetUp();
    object = Record(600);
    entries = Array(1, 16);
    g.Write<u32>(object + kEntryTable, entries);
  }
  u32 Node(u32 handle, u32 next) {
    const u32 node = Record(36);
    g.Write<u32>(node, handle);
    g.Write<u32>(node + 4, next);
    return node;
  }
  u32 object = 0, entries = 0;
};

TEST_F(EntryBitsTest, ShortAndFullFormsOfEmptyEntries) {
  EntryTableWriteEntryBits(g, object, 0, stream, 0);  // B = 0.0: one 0 bit
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(Bits(0, 1), "0");
  EntryTableWriteEntryBits(g, object, 1, stream, 0);  // out of range: nothing
  EXPECT_EQ(Cursor(), 1);
  Reset(kBufferBytes);
  g.Write<float>(entries + 4, 1.0f);
  g.Write<float>(entries + 8, 0.0f);
  EntryTableWriteEntryBits(g, object, 0, stream, 1);  // 1.0 and 0.0 take two bits each, then the end bit
  EXPECT_EQ(Bits(0, Cursor()), "10" "11" "0");
}

TEST_F(EntryBitsTest, FullFormWritesEveryNodeOfTheRingAndItsVectors) {
  const u32 linked = objects.Object(0x10005);
  g.Write<u32>(linked + 96, Array(2, 4));  // two vectors asked of each live node
  const u32 n3 = Node(0, 0), n2 = Node(0x10005, n3), n1 = Node(0, n2);
  g.Write<u32>(n3 + 4, n1);
  const u32 vectors = Array(1, 12);  // holds only one of the two
  g.Write<float>(vectors, 2.5f);
  g.Write<u32>(n2 + 28, vectors);
  g.Write<u32>(n2 + 24, 0xABCD1234);
  g.Write<float>(n2 + 12, 0.5f);
  g.Write<float>(n2 + 16, 0.25f);
  g.Write<u32>(entries, n1);
  g.Write<float>(entries + 8, 0.5f);
  // The routine the state sync calls for a node's part state.
  env.Call(AddressOf(guest::world::routine::EntryTableWriteEntryBits), object, 0u, stream, 1u);
  const s32 written = Cursor();
  Rewind();
  const u32 out = Record(16);
  auto fixed = [&](s32 i, s32 f) {
    env.Call(AddressOf(guest::core::routine::BitStreamReadFixed), stream, out, i, f, 1u);
    return g.Read<float>(out);
  };
  auto word = [&](s32 n) {
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, out, n, 1u);
    return g.Read<u32>(out);
  };
  auto flt = [&] {
    env.Call(AddressOf(guest::core::routine::BitStreamReadFloat), stream, out, 1u);
    return g.Read<float>(out);
  };
  EXPECT_EQ(fixed(2, 8), 0.0f);
  EXPECT_EQ(fixed(2, 14), 0.5f);
  std::vector<u32> identifiers;
  std::vector<std::pair<float, float>> weights;
  while (core::ReadRawBit(g, stream) == 1) {
    word(32);  // reference
    const float weight = fixed(2, 8);
    weights.push_back({weight, fixed(2, 16)});
    flt();
    identifiers.push_back(word(16));
    word(8);
    if (identifiers.size() == 2) {
      EXPECT_EQ(flt(), 2.5f);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(flt(), 0.0f) << k;  // the vector the node lacks is zero
    }
  }
  EXPECT_EQ(identifiers, (std::vector<u32>{0, 0x1234, 0}));
  EXPECT_EQ(weights, (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.5f, 0.25f}, {0.0f, 0.0f}}));
  EXPECT_EQ(Cursor(), written);
}

TEST_F(EntryBitsTest, ShortFormWritesTheFirstNodesVectorsWhenItsHandleLives) {
  const u32 linked = objects.Object(0x20007);
  (void)linked;
  const u32 node = Node(0x20007, 0);
  g.Write<u32>(node + 4, node);
  g.Write<float>(node + 20, 0.5f);
  const u32 vectors = Array(2, 12);
  g.Write<float>(vectors + 4, 1.0f);
  g.Write<float>(vectors + 8, 0.0f);
  g.Write<float>(vectors + 16, 0.0f);
  g.Write<float>(vectors + 20, 1.0f);
  g.Write<u32>(node + 28, vectors);
  g.Write<u32>(entries, node);
  g.Write<float>(entries + 8, 0.25f);
  g.Write<u8>(entries + 12, 1);
  EntryTableWriteEntryBits(g, object, 0, stream, 0);
  // present, linked, kind 1 (short), the reference, 0.5 as 1 + 9 bits (least
  // significant first), then the four vector values 1.0, 0.0, 0.0, 1.0.
  EXPECT_EQ(Bits(0, 2), "11");
  EXPECT_EQ(Bits(2, 4), "11");  // kind 1
  const s32 vector_bits = 2 * 4;
  EXPECT_EQ(Bits(Cursor() - vector_bits, Cursor()), "10" "11" "11" "10");
  g.Write<u32>(linked + 68, 0);  // now dead: no vectors
  Reset(kBufferBytes);
  EntryTableWriteEntryBits(g, object, 0, stream, 0);
  EXPECT_EQ(Bits(Cursor() - 10, Cursor()), "0" "000000010");
}

TEST_F(AnimationRecordsTest, StateRecordFieldWidths) {
  const u32 record = Record(20);
  g.Write<u8>(record, 3);
  g.Write<float>(record + 4, 0.5f);
  g.Write<float>(record + 8, 1.0f);
  g.Write<u32>(record + 12, 9);
  StateRecordWriteBits(g, record, stream);
  // bit, 0.5 as 1 + 12 bits, 1.0 in two, 9 as 1 + 32 bits, a null reference.
  EXPECT_EQ(Cursor(), 1 + 13 + 2 + 33 + 2);
  EXPECT_EQ(Bits(0, 1), "1");
  EXPECT_EQ(Bits(14, 16), "10");
}

// A node table of three nodes, read from records written with the core
// writers in the node writer's order. Each sub-entry is pushed on the node's
// matrix blend stack (recorded here, so the node keeps the current sub-entry
// it had).
class NodeBitsTest : public AnimationRecordsTest {
 protected:
  void SetUp() override {
    AnimationRecordsTest::SetUp();
    object = AnimationRecordsTest::Record(600);
    nodes = Array(3, kNodeSize);
    g.Write<u32>(object + kNodeTable, nodes);
    sub_entry = AnimationRecordsTest::Record(96);
    env.FakeAt(AddressOf(guest::render::routine::MatrixBlendStackReleaseAll), "collect").Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(guest::render::routine::MatrixBlendStackPush), "push").Does([this](PPCContext& c, u8* b) {
      const Guest gg(c, b);
      pushes.push_back({c.r3.u32, gg.Read<float>(c.r4.u32 + 48), gg.Read<float>(c.r4.u32 + 60), c.r5.u32, c.r6.u32,
                        c.r8.u32 & 0xFF, static_cast<float>(c.f[1])});
    });
  }
  struct Push {
    u32 stack;
    float x, w;
    u32 tag, kind, force_new;
    float rate;
    bool operator==(const Push&) const = default;
  };
  std::vector<Push> pushes;
  void Read(u32 index, u8 enabled) {
    env.Call(AddressOf(guest::world::routine::NodeTableReadNodeBits), object, index, stream, u32{enabled});
  }
  void Fixed(float v, s32 i, s32 f, u32 compact) { env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, i, f, compact); }
  void Word(u32 v, s32 n) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, v, n, 1u); }
  void Float(float v) { env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, v, 1u); }
  void Placement(float x, float angle) {
    for (int k = 0; k < 3; ++k) Fixed(x + static_cast<float>(k), 14, 11, 0);
    for (int k = 0; k < 3; ++k) Fixed(angle, 9, 2, 1);
  }
  // One node record with `subs` sub-entries and the current index `current`.
  void WriteNode(u32 subs, u32 current) {
    Placement(10.5f, 0.0f);
    Float(0.75f);
    Word(subs, 32);
    for (u32 s = 0; s < subs; ++s) {
      Placement(-3.0f, 0.0f);
      Word(5, 4);
      Word(0x8001 + s, 16);
      Float(4.0f);
      Float(0.125f);
    }
    Word(current, 32);
  }
  u32 object = 0, nodes = 0, sub_entry = 0;
};

TEST_F(NodeBitsTest, ReadsOneCopyPerNodeIntoTheSelectedNode) {
  for (int copy = 0; copy < 3; ++copy) WriteNode(2, 0);
  const s32 written = Cursor();
  Rewind();
  const u32 m = nodes + kNodeSize;
  g.Write<u32>(m + 96, sub_entry);
  Read(1, 1);
  EXPECT_EQ(Cursor(), written) << "every sub-entry is read";
  // Three copies of two sub-entries each, all pushed on the selected node as
  // new entries with their tag, kind and rate, placed at x -3 with w 1.
  const Push first{m, -3.0f, 1.0f, 0x8001, 5, 1, 0.125f}, second{m, -3.0f, 1.0f, 0x8002, 5, 1, 0.125f};
  EXPECT_EQ(pushes, (std::vector<Push>{first, second, first, second, first, second}));
  EXPECT_EQ(g.Read<float>(m + 64), 10.5f);
  EXPECT_EQ(g.Read<float>(m + 72), 12.5f);
  EXPECT_EQ(g.Read<float>(m + 80), 0.75f);
  EXPECT_EQ(g.Read<float>(m + 16), 1.0f);  // rotation rows from angles 0
  EXPECT_EQ(g.Read<float>(m + 36), 1.0f);
  EXPECT_EQ(g.Read<u32>(m + 96), sub_entry);
  EXPECT_EQ(g.Read<float>(sub_entry + 68), 4.0f) << "the current sub-entry takes each record's first float";
  EXPECT_EQ(g.Read<float>(nodes + 64), 0.0f);  // the other nodes are untouched
}

TEST_F(NodeBitsTest, CurrentIndexSelectsFromTheRingOrKeepsTheCurrentSubEntry) {
  const u32 m = nodes;
  const u32 s0 = AnimationRecordsTest::Record(96), s1 = AnimationRecordsTest::Record(96);
  g.Write<u32>(s0 + 80, s1);
  g.Write<u32>(s1 + 80, s0);
  g.Write<u32>(m + 92, s0);
  for (const u32 wanted : {1u, 2u, 0u}) {
    Reset(kBufferBytes);
    for (int copy = 0; copy < 3; ++copy) WriteNode(0, wanted);
    Rewind();
    g.Write<u32>(m + 96, 0xC0);
    Read(0, 1);
    EXPECT_EQ(g.Read<u32>(m + 96), wanted == 1 ? s1 : wanted == 0 ? s0 : 0xC0u) << wanted;
  }
}

TEST_F(NodeBitsTest, DisabledOrOutOfRangeOrTruncatedReads) {
  Read(0, 0);
  Read(3, 1);
  EXPECT_EQ(Cursor(), 0);
  // A sub-entry count of 0xFFFFFFFF in a stream that ends: the reading stops.
  Placement(1.0f, 0.0f);
  Float(0.0f);
  Word(0xFFFFFFFF, 32);
  const s32 cut = (Cursor() + 7) / 8;
  Rewind(cut);
  Read(0, 1);
  EXPECT_GE(Cursor(), 8 * cut) << "the sub-entries are read until the stream ends";
}

}  // namespace
}  // namespace corvale::guest::world
