// The owner placement and part-state reader against streams written by the
// sync writers: the stream stays in step whatever is missing, and only
// present parts with a state record are written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/services/part_states.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using namespace part_state;
using testing::ObjectWorldTest;

// Checks a bit-stream reader that takes an owner's placement and a list of parts, using streams
// made by the matching guest writers. The fixture replaces the surrounding objects with fakes that
// know a single part, at index 1; Record then writes a stream, stores its final bit position in
// end and rewinds it. A test reads that stream and compares the position with end, so it must do
// this before calling Record again. Memory and fake calls show which parts were applied, and the
// last test repeats the read over cut and altered data.
struct Part {
  bool present;
  float x;  // every value of the part's record is derived from it
};

class PartStatesTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutSyncTitleData(env);
    // Two values that no part vector produces at the checked places, so finding them in the low
    // and high groups shows that the groups were reset from the title data.
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 3.5f);
    env.PutTitle<float>(guest::core::title::kBoxHigh, -7.0f);
    owner = env.Alloc(256);
    element = env.Alloc(16);
    g.Write<u32>(element + 4, owner);
    g.Write<u32>(owner + 176, env.Alloc(16));
    refresh = &env.FakeAt(AddressOf(guest::script::routine::RefreshLinkedObjects));
    update = &env.FakeAt(AddressOf(guest::effects::routine::VmxObjectUpdate));
    // No render object by default; a test that needs one has to set the return value itself.
    slot_object = &env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns(0);
    // An empty body leaves r3 as it was. That register carries both the first argument and the
    // result, so the cast hands back the object it was given.
    env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Does([](PPCContext&, u8*) {});
    part_of = &env.AddFake("part by index");
    flag_a = &env.AddFake("flag A");
    flag_b = &env.AddFake("flag B");
    render = Object({{kPartSlot, part_of}, {kFlagASlot, flag_a}, {kFlagBSlot, flag_b}});
    // Rounds up to a 16-byte boundary. The 16 extra bytes cover the largest shift of 15, so 256
    // usable bytes remain, the length that the tests clear and compare.
    state = (env.Alloc(272) + 15) & ~15u;
    part = env.Alloc(64);
    g.Write<u32>(part + kStateOfPart, state);
    // The part index arrives in r4. Index 1 alone has a part, so the other parts of a record must
    // be read and then dropped.
    part_of->Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == 1 ? part : 0; });
  }
  u32 Stream() { return testing::NewStream(env, g, 1024); }

  void Bit(u32 stream, u32 bit) { g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(stream), static_cast<u8>(bit)); }
  void Vec(u32 stream, float x, s32 a, s32 b, u8 packing) {
    const u32 v = env.Alloc(16);
    // The components count up from x, so 2.0 gives 2, 3, 4, and a swapped component or row can be
    // told from its value.
    for (u32 i = 0; i < 3; ++i) g.Write<float>(v + 4 * i, x + static_cast<float>(i));
    g.Call(guest::script::routine::BitSyncWriteVec3, v, stream, a, b, packing);
  }
  // A record as the writer would send it.
  u32 Record(const std::vector<Part>& parts, u32 a, u32 b, u8 packing) {
    // The order here has to mirror the reader bit for bit: presence, flag a, placement, three
    // rows, the count, the parts, flag b. An absent part costs one bit and has no data. Flag b
    // comes last, so it arrives correctly only if everything before it was consumed in step.
    const u32 stream = Stream();
    Bit(stream, 1);
    Bit(stream, a);
    Vec(stream, 10.0f, 14, 11, packing);
    for (u32 r = 0; r < 3; ++r) Vec(stream, 0.25f * static_cast<float>(r), 9, 2, packing);
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(stream), static_cast<u32>(parts.size()), 8, u8{1});
    for (const Part& p : parts) {
      Bit(stream, p.present ? 1 : 0);
      if (!p.present) continue;
      Vec(stream, p.x, 14, 11, packing);
      for (u32 r = 0; r < 3; ++r) Vec(stream, p.x + static_cast<float>(r), 9, 2, packing);
      Vec(stream, p.x + 0.5f, 12, 10, packing);
      Vec(stream, p.x - 0.5f, 12, 10, packing);
    }
    Bit(stream, b);
    // The word at +8 is the position in bits. It is kept as the expected end and then set to 0, so
    // that the same stream can be read from its start.
    end = g.Read<s32>(stream + 8);
    g.Write<s32>(stream + 8, 0);
    return stream;
  }

  u32 owner = 0, element = 0, render = 0, state = 0, part = 0;
  s32 end = 0;
  guest::testing::FakeFunction *refresh = nullptr, *update = nullptr, *slot_object = nullptr;
  guest::testing::FakeFunction *part_of = nullptr, *flag_a = nullptr, *flag_b = nullptr;
};

TEST_F(PartStatesTest, AnAbsentRecordConsumesItsBitAlone) {
  const u32 stream = Stream();
  ReadOwnerPlacementAndParts(g, element, stream, 0);
  EXPECT_EQ(g.Read<s32>(stream + 8), 1);
  EXPECT_TRUE(refresh->calls().empty());
}

TEST_F(PartStatesTest, PresentPartsWithAStateRecordAreWrittenAndUpdated) {
  slot_object->Returns(render);
  // full and the packing used by the writer are opposites: a stream for full = 0 is written with
  // packing 1. A mismatch would make the reader take the wrong number of bits.
  for (const u8 full : {u8{0}, u8{1}}) {
    std::memset(g.Host(state), 0, 256);
    g.Write<u32>(state + kFlags, 0xFF);
    // The fakes keep their calls across both passes, so the checks count from these marks.
    const size_t r0 = refresh->calls().size(), u0 = update->calls().size();
    const u32 stream = Record({{true, 1.0f}, {true, 2.0f}, {true, 3.0f}, {false, 0}}, 1, 0, full == 0 ? 1 : 0);
    ReadOwnerPlacementAndParts(g, element, stream, full);
    EXPECT_EQ(g.Read<s32>(stream + 8), end) << int{full};
    ASSERT_EQ(refresh->calls().size() - r0, 1u);
    EXPECT_EQ(refresh->calls().back().r[0], owner);
    EXPECT_EQ(refresh->calls().back().r[2], 1u);
    EXPECT_EQ(refresh->calls().back().r[3], full == 0 ? 1u : 0u) << "the motion state follows the packing";
    // The render object knows only the part with index 1.
    EXPECT_EQ(g.Read<float>(state + kTranslation), 2.0f) << int{full};
    EXPECT_EQ(g.Read<float>(state + kTranslation + 8), 4.0f);
    EXPECT_EQ(g.Read<float>(state + 16 + 4), 4.0f) << "row 1";
    EXPECT_EQ(g.Read<float>(state + kFirstVector), 2.5f);
    EXPECT_EQ(g.Read<float>(state + kSecondVector + 4), 2.5f);
    EXPECT_EQ(g.Read<float>(state + kLowGroup + 8), 3.5f);
    EXPECT_EQ(g.Read<float>(state + kHighGroup), -7.0f);
    // Starting from 0xFF this shows both sides of the change: the bits of 0xA0 are cleared and all
    // the others are kept.
    EXPECT_EQ(g.Read<u32>(state + kFlags), 0x5Fu);
    ASSERT_EQ(update->calls().size() - u0, 1u);
    EXPECT_EQ(update->calls().back().r[0], state);
    EXPECT_EQ(flag_a->calls().back().r[1], 1u);
    EXPECT_EQ(flag_a->calls().back().r[2], 1u);
    EXPECT_EQ(flag_b->calls().back().r[1], 0u);
  }
}

TEST_F(PartStatesTest, MissingPiecesSkipTheWritesNotTheReads) {
  struct Case {
    const char* what;
    bool render_object;
    bool state_record;
  };
  // Without a render object neither part nor flag calls can be made. Without a state record just
  // the part's writes and its update are dropped, and flag A is still passed on. In both cases the
  // stream must end at the same bit as a full read.
  for (const Case c : {Case{"no render object", false, true}, Case{"a part without a state record", true, false}}) {
    slot_object->Returns(c.render_object ? render : 0);
    g.Write<u32>(part + kStateOfPart, c.state_record ? state : 0);
    // The fill makes an untouched translation read as 0x11111111, so even a write of zeros would
    // be noticed.
    std::memset(g.Host(state), 0x11, 256);
    const size_t u0 = update->calls().size(), a0 = flag_a->calls().size();
    const u32 stream = Record({{true, 1.0f}, {true, 2.0f}}, 0, 1, 1);
    ReadOwnerPlacementAndParts(g, element, stream, 0);
    EXPECT_EQ(g.Read<s32>(stream + 8), end) << c.what;
    EXPECT_EQ(update->calls().size(), u0) << c.what;
    EXPECT_EQ(g.Read<u32>(state + kTranslation), 0x11111111u) << c.what;
    EXPECT_EQ(flag_a->calls().size() - a0, c.render_object ? 1u : 0u) << c.what;
  }
  slot_object->Returns(render);
  // With no parts, flag b follows the count directly and must still reach its setter.
  const u32 stream = Record({}, 1, 1, 1);
  ReadOwnerPlacementAndParts(g, element, stream, 0);
  EXPECT_EQ(g.Read<s32>(stream + 8), end) << "count 0";
  EXPECT_EQ(flag_b->calls().back().r[1], 1u);
}

// Streams cut at every byte, and with bytes flipped (fixed seed), are never
// read past their capacity.
TEST_F(PartStatesTest, DamagedStreamsAreNeverReadPast) {
  slot_object->Returns(render);
  const u32 stream = Record({{true, 1.0f}, {true, 2.0f}, {false, 0}}, 1, 1, 1);
  // Rounds the bit count up to whole bytes, so the last partly used byte is included: 9 bits give
  // 2 bytes.
  const u32 length = (static_cast<u32>(end) + 7) / 8;
  std::vector<u8> data(g.Host(g.Read<u32>(stream)), g.Host(g.Read<u32>(stream)) + length);
  const std::vector<u8> fill(256, 0x3C);
  auto read = [&](u32 s) { ReadOwnerPlacementAndParts(g, element, s, 0); };
  // Runs from an empty stream to the complete one, both included, so the undamaged data is checked
  // as well.
  for (u32 cut = 0; cut <= length; ++cut) {
    ASSERT_TRUE(testing::ReadsStayInside(env, g, data, cut, state, 256, fill, read)) << cut;
  }
  u32 seed = 0x9E3779B9;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<u8> flipped = data;
    seed = seed * 1664525u + 1013904223u;
    // The shift binds tighter than the OR, so the mask is the top byte of the seed with bit 0 set.
    // It is never zero, and each trial really changes its byte.
    flipped[(seed >> 8) % flipped.size()] ^= static_cast<u8>(seed >> 24 | 1);
    ASSERT_TRUE(testing::ReadsStayInside(env, g, flipped, length, state, 256, fill, read)) << trial;
  }
}

}  // namespace
}  // namespace corvale::guest::script
