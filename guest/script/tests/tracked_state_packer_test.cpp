// The slot-table object's state packer through the core's bit stream: a
// reader that rebuilds the schema decodes what it wrote; dead schemas,
// mismatched row counts, dead owners and slot-count mismatches leave their
// part out; NaN slots are always written; the embedded tracked element's
// packing comes last.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {
namespace {

using core::BitStream;

constexpr u32 kPack = 0x823F5D00, kPackChild = 0x823F5D04;
GUEST_FUNCTION(0x823F5D00, SlotTableObjectPackState);
GUEST_FUNCTION(0x823F5D04, Class8CCAB06DPackState);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class StatePackerTest : public guest::testing::ClassRowTest {
 protected:
  // Row owners: the root's slot count at +200 and its active slots as a
  // mask at +204.
  void SetUp() override {
    F(AddressOf(guest::world::routine::CountAtOwnerRoot)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 200);
    });
    F(AddressOf(guest::core::routine::PartHostIsPartFlagged)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = (g.Read<u32>(c.r3.u32 + 204) >> c.r4.u32) & 1;
    });
    // The element packer: journalled with the stream's cursor at the call.
    F(AddressOf(routine::TrackedElementPackState)).Does([this](PPCContext& c, u8*) {
      element_packs.push_back({c.r3.u32, c.r4.u32, Cursor()});
    });
    buffer = env.Alloc(kBytes);
    stream = env.Alloc(sizeof(BitStream));
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, kBytes);
  }
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()) | 0x80000000);  // a header bit that must not count
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }
  u32 Floats(const std::vector<float>& values) {
    std::vector<u32> words;
    for (float v : values) words.push_back(std::bit_cast<u32>(v));
    return Array(words);
  }
  // A live object with handle index `index`; the object reference writer
  // sends +48 XOR +52.
  u32 Live(u32 index, u32 ref_a = 0, u32 ref_b = 0) {
    const u32 object = env.Alloc(256);
    const u32 handle = 0x00A50000 | index;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 48, ref_a);
    g.Write<u32>(object + 52, ref_b);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  u32 Handle(u32 object) { return g.Read<u32>(object + 68); }
  u32 Owner(u32 index, u32 slots, u32 active_mask) {
    const u32 owner = Live(index);
    g.Write<u32>(owner + 200, slots);
    g.Write<u32>(owner + 204, active_mask);
    return owner;
  }
  u32 Descriptor(u32 owner_handle, const std::vector<float>& defaults) {
    const u32 d = env.Alloc(16);
    g.Write<u32>(d + 8, owner_handle);
    g.Write<u32>(d + 12, Floats(defaults));
    return d;
  }

  // The reader side.
  s32 Cursor() { return g.Read<s32>(stream + 8); }
  void Rewind() { g.Write<s32>(stream + 8, 0); }
  u32 U32() {
    const u32 out = env.Alloc(4);
    g.Call(core::routine::BitStreamReadU32, Ptr<BitStream>(stream), out, 32, u8{1});
    return g.Read<u32>(out);
  }
  u32 Bit() { return core::ReadRawBit(g, Ptr<BitStream>(stream)); }
  u32 FloatBits() {
    const u32 out = env.Alloc(4);
    g.Call(core::routine::BitStreamReadFloat, Ptr<BitStream>(stream), out, u8{1});
    return g.Read<u32>(out);
  }
  s32 S32() {
    const u32 out = env.Alloc(4);
    g.Call(core::routine::BitStreamReadS32, Ptr<BitStream>(stream), out, 32, u8{1});
    return g.Read<s32>(out);
  }

  struct ElementPack {
    u32 element, stream;
    s32 cursor;
    bool operator==(const ElementPack&) const = default;
  };
  std::vector<ElementPack> element_packs;
  static constexpr s32 kBytes = 1024;
  u32 buffer = 0, stream = 0;
};

TEST_F(StatePackerTest, WritesTheStateThatAReaderOfTheSameSchemaDecodes) {
  const u32 schema = Live(40);
  const u32 object = env.Alloc(512);
  g.Write<u32>(object + 88, 0xC0DE0001);
  g.Write<u32>(object + 92, Handle(schema));
  // Float rows: row 0 has four slots, slot 2 inactive; row 1's owner is dead;
  // row 2's owner root counts 3 slots but the row holds 2.
  const u32 owner0 = Owner(41, 4, 0b1011), owner2 = Owner(42, 3, 0b111);
  const u32 nan_bits = std::bit_cast<u32>(kNaN);
  g.Write<u32>(object + 432, Array({Floats({1.0f, 2.5f, 7.0f, kNaN}), Floats({9.0f}), Floats({1.0f, 2.0f})}));
  g.Write<u32>(schema + 108, Array({Descriptor(Handle(owner0), {1.0f, 2.0f, 0.0f, kNaN}), Descriptor(0x00B5002B, {0.0f}),
                                    Descriptor(Handle(owner2), {0.0f, 0.0f})}));
  // Handle rows: one row of three slots, slot 1 inactive; targets with their
  // reference words; a dead handle writes 0.
  const u32 hs_owner = Owner(43, 3, 0b101);
  const u32 t1 = Live(44, 0x1111, 0x0101), t2 = Live(45, 0x2222, 0x0002);
  g.Write<u32>(object + 440, Array({Array({Handle(t1), Handle(t2), 0x00B5002E})}));
  g.Write<u32>(schema + 116, Array({Handle(hs_owner)}));
  // 16-bit rows: two rows, no schema check.
  g.Write<u32>(object + 436, Array({Array({7, 0}), Array({1})}));
  // The target query: its reference and words +8, +12 (+4 is not written).
  const u32 target = Live(46, 0x3000, 0x0030);
  g.Write<u32>(object + 444, Handle(target));
  g.Write<u32>(object + 448, 0xBAD);
  g.Write<u32>(object + 452, 17);
  g.Write<u32>(object + 456, 0xFFFFFFFF);

  env.Call(kPack, object, stream);
  const s32 written = Cursor();
  Rewind();
  EXPECT_EQ(U32(), 0xC0DE0001u);
  // Row 0: slot 0 equals its default (0), slot 1 differs (1 + value), slot 2
  // is inactive, slot 3 is NaN over a NaN default (1 + value).
  EXPECT_EQ(Bit(), 0u);
  EXPECT_EQ(Bit(), 1u);
  EXPECT_EQ(FloatBits(), std::bit_cast<u32>(2.5f));
  EXPECT_EQ(Bit(), 1u);
  EXPECT_EQ(FloatBits(), nan_bits);
  // Rows 1 and 2 are left out; the handle row's slots 0 and 2.
  EXPECT_EQ(U32(), 0x1111u ^ 0x0101u);
  EXPECT_EQ(U32(), 0u);
  // Every 16-bit element, as its word.
  EXPECT_EQ(S32(), 7);
  EXPECT_EQ(S32(), 0);
  EXPECT_EQ(S32(), 1);
  EXPECT_EQ(U32(), 0x3000u ^ 0x0030u);
  EXPECT_EQ(U32(), 17u);
  EXPECT_EQ(U32(), 0xFFFFFFFFu);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(element_packs, (std::vector<ElementPack>{{object + 112, stream, written}}))
      << "the embedded element's tree is packed last, after the query record";
}

TEST_F(StatePackerTest, LeavesOutWhatTheSchemaDoesNotMatch) {
  struct Case {
    const char* name;
    bool schema_live;
    u32 float_rows;    // the object's rows; the schema has 2 descriptors
    u32 handle_rows;   // the object's rows; the schema has 1 owner
    s32 bits;          // expected stream length
  };
  // Header 33 bits (a non-zero word), two float rows of one active equal slot 1
  // bit each, a handle slot of a dead handle 2 bits, the query record 2+2+2.
  const Case cases[] = {
      {"dead schema: nothing, not even the header", false, 2, 1, 0},
      {"matching tables", true, 2, 1, 33 + 2 + 2 + 6},
      {"three float rows against two descriptors", true, 3, 1, 33 + 2 + 6},
      {"two handle rows against one owner", true, 2, 2, 33 + 2 + 6},
  };
  for (const Case& k : cases) {
    const u32 schema = Live(50), owner = Owner(51, 1, 1);
    const u32 object = env.Alloc(512);
    g.Write<u32>(object + 88, 5);
    g.Write<u32>(object + 92, k.schema_live ? Handle(schema) : 0x00A60032);
    std::vector<u32> rows(k.float_rows), handle_rows(k.handle_rows);
    for (u32& r : rows) r = Floats({3.0f});
    for (u32& r : handle_rows) r = Array({0});
    g.Write<u32>(object + 432, Array(rows));
    g.Write<u32>(schema + 108, Array({Descriptor(Handle(owner), {3.0f}), Descriptor(Handle(owner), {3.0f})}));
    g.Write<u32>(object + 440, Array(handle_rows));
    g.Write<u32>(schema + 116, Array({Handle(owner)}));
    Rewind();
    element_packs.clear();
    env.Call(kPack, object, stream);
    EXPECT_EQ(Cursor(), k.bits) << k.name;
    EXPECT_EQ(element_packs.size(), k.schema_live ? 1u : 0u) << k.name;
  }
}

TEST_F(StatePackerTest, WritesTheTargetQueryThroughTheEntryKeyWriter) {
  // The query record goes to the entry-key writer at its address, between
  // the rows and the embedded element.
  std::vector<ElementPack> keys;
  F(AddressOf(routine::WriteEntryKey)).Does([&](PPCContext& c, u8*) { keys.push_back({c.r3.u32, c.r4.u32, Cursor()}); });
  const u32 schema = Live(70);
  const u32 object = env.Alloc(512);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, Handle(schema));
  env.Call(kPack, object, stream);
  EXPECT_EQ(keys, (std::vector<ElementPack>{{object + 444, stream, 2}}));
  EXPECT_EQ(element_packs, (std::vector<ElementPack>{{object + 112, stream, 2}}));
}

TEST_F(StatePackerTest, Class8CCAB06DPacksItsSlotTableChildOnly) {
  const u32 schema = Live(60);
  const u32 child = env.Alloc(512), holder = env.Alloc(320);
  g.Write<u32>(child + 88, 0);
  g.Write<u32>(child + 92, Handle(schema));
  env.Call(kPackChild, holder, stream);
  EXPECT_EQ(Cursor(), 0) << "no child";
  g.Write<u32>(holder + 304, child);
  env.Call(kPackChild, holder, stream);
  EXPECT_EQ(Cursor(), 2 + 6) << "the child's header 0 and its query record";
  EXPECT_EQ(element_packs, (std::vector<ElementPack>{{child + 112, stream, 2 + 6}}));
}

}  // namespace
}  // namespace corvale::guest::script::elements
