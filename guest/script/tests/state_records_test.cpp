// State records: the sync records' bit-stream forms through the core's bit
// stream, the float state record defaults and rate, the blend of two blend
// state records against a reference that rounds each step to single
// precision, and the blend state set's member-wise copy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/flow/state_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {
namespace {

using core::BitStream;

constexpr u32 kRateScale = 0x82007A08;
// The scale is passed by its address, so a test changes it by writing the title word and needs no
// new constants.
constexpr StateRecordConstants kConstants{.rate_scale = kRateScale};

float F(u32 bits) { return std::bit_cast<float>(bits); }

class StateRecordsTest : public guest::testing::GuestTest {
 protected:
  // Puts 0, 1 and the rate scale into title data and lays out an empty stream: the buffer address
  // at +0, its size of 2048 bytes at +4 and the bit cursor at +8.
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(kRateScale, 1.0f);
    buffer = env.Alloc(kBytes);
    stream = env.Alloc(sizeof(BitStream));
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, kBytes);
    Rewind();
  }
  // Moves only the cursor back. The bits stay in the buffer, so one written record can be read
  // several times.
  void Rewind() { g.Write<s32>(stream + 8, 0); }
  s32 Cursor() { return g.Read<s32>(stream + 8); }
  // Bits are numbered from the least significant end of each byte, so bit 10 is bit 2 of byte 1.
  u32 Bit(s32 at) { return (g.Read<u8>(buffer + at / 8) >> (at % 8)) & 1; }
  void FlipBit(s32 at) { g.Write<u8>(buffer + at / 8, g.Read<u8>(buffer + at / 8) ^ (1u << (at % 8))); }
  // One byte value repeated looks the same in either byte order, so the host memset is enough to
  // fill guest memory.
  u32 Filled(u32 size, u8 byte) {
    const u32 r = env.Alloc(size);
    std::memset(g.Host(r), byte, size);
    return r;
  }
  // A record whose every packed float differs.
  u32 StateRecord() {
    const u32 r = Filled(368, 0);
    g.Write<u32>(r + 4, 0x00012345);
    float v = 1.25f;
    // Each value is derived from the one before: 1.25, -1.75, 2.75, -4 and so on. Two fields
    // swapped by the writer or the reader would therefore be noticed.
    const auto put = [&](u32 at) { g.Write<float>(r + at, v), v = -v * 1.5f + 0.125f; };
    for (const u32 pair : {12u, 36u, 72u}) {
      for (u32 k = 0; k < 6; ++k) put(pair + 4 * k);
    }
    for (const u32 at : {60u, 68u, 352u, 356u, 360u}) put(at);
    // Four blocks of 64 bytes with four vectors each. The fourth lane of each vector is left at
    // zero because it is not packed.
    for (const u32 t : {96u, 160u, 224u, 288u}) {
      for (const u32 lane : {0u, 4u, 8u, 16u, 20u, 24u, 32u, 36u, 40u, 48u, 52u, 56u}) put(t + lane);
    }
    // Not part of the stream. The round trip must leave the reader's own bytes here.
    g.Write<u32>(r + 64, 0x64646464);
    return r;
  }

  static constexpr s32 kBytes = 2048;
  u32 buffer = 0, stream = 0;
};

TEST_F(StateRecordsTest, SyncStateRecordRoundTripsWithFlagZeroWrittenTwiceAndPlus64Untouched) {
  const u32 r = StateRecord();
  g.Write<u8>(r + 8, 1);
  g.Write<u8>(r + 9, 0);
  g.Write<u8>(r + 10, 7);  // read back as 1
  SyncStateRecordWriteBits(g, r, stream);
  const s32 written = Cursor();
  // Where the first copy of flag 0 lies: after the reference and the value.
  const u32 scratch = env.Alloc(sizeof(BitStream)), scratch_buffer = env.Alloc(64);
  // A second stream gets only the fields that precede the first flag, written with the same core
  // routines. Its cursor then gives the position of that flag without a fixed bit count.
  g.Write<u32>(scratch, scratch_buffer);
  g.Write<s32>(scratch + 4, 64);
  g.Call(core::routine::BitStreamWriteObjectRef, r, Ptr<BitStream>(scratch));
  g.Call(core::routine::BitStreamWriteS32, Ptr<BitStream>(scratch), g.Read<s32>(r + 4), 32, 1u);
  const s32 first_copy = g.Read<s32>(scratch + 8);
  EXPECT_EQ(Bit(first_copy), 1u);
  // The stream ends with flags 1, 2 and 0 in this order. The values 1, 0 and 7 were chosen so that
  // flag 1 differs from its neighbours.
  EXPECT_EQ(Bit(written - 1), 1u) << "flag 0 again as the last bit";
  EXPECT_EQ(Bit(written - 2), 1u) << "flag 2";
  EXPECT_EQ(Bit(written - 3), 0u) << "flag 1";

  Rewind();
  // The 0xEE fill shows which words the reader leaves alone: +64 and the fourth lanes.
  const u32 back = Filled(368, 0xEE);
  SyncStateRecordReadBits(g, back, stream);
  // The reader must use up exactly the bits that were written. Otherwise whatever follows in a
  // stream would be read from the wrong place.
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<u32>(back + 4), 0x00012345u);
  EXPECT_EQ(g.Read<u8>(back + 8), 1u);
  EXPECT_EQ(g.Read<u8>(back + 9), 0u);
  EXPECT_EQ(g.Read<u8>(back + 10), 1u);
  EXPECT_EQ(g.Read<u32>(back + 64), 0xEEEEEEEEu) << "+64 is not packed";
  for (u32 at = 12; at < 364; at += 4) {
    // Selects the packed words by range. Inside the blocks from 96 to 352 the remainder 12 marks a
    // fourth lane: 108 gives (108 - 96) % 16 = 12 and is left out, and 112 gives 0 and is
    // compared.
    const bool packed_float = (at >= 12 && at < 60) || at == 60 || at == 68 || (at >= 72 && at < 96) || at >= 352 ||
                              (at >= 96 && at < 352 && (at - 96) % 16 != 12);
    if (!packed_float) continue;
    EXPECT_EQ(g.Read<u32>(back + at), g.Read<u32>(r + at)) << "+" << at;
  }
  for (const u32 t : {96u, 160u, 224u, 288u}) {
    for (const u32 lane : {12u, 28u, 44u, 60u}) EXPECT_EQ(g.Read<u32>(back + t + lane), 0xEEEEEEEEu) << "+" << t + lane;
  }

  // The reader keeps the last copy of flag 0: a first copy changed in the
  // stream changes nothing.
  FlipBit(first_copy);
  Rewind();
  // Starts at zero, so the 1 expected in the flag below has to come from the stream's last bit.
  const u32 again = Filled(368, 0);
  SyncStateRecordReadBits(g, again, stream);
  EXPECT_EQ(g.Read<u8>(again + 8), 1u);
  // Now the last copy is cleared. The same record is read again, so its flag has to change from 1
  // to 0.
  FlipBit(written - 1);
  Rewind();
  SyncStateRecordReadBits(g, again, stream);
  EXPECT_EQ(g.Read<u8>(again + 8), 0u);
}

TEST_F(StateRecordsTest, SyncRefRecordIsWrittenInItsFieldOrder) {
  const u32 r = Filled(72, 0);
  g.Write<float>(r + 12, 2.5f);
  g.Write<u32>(r + 16, 0x1234);
  g.Write<u32>(r + 20, 1);
  g.Write<s32>(r + 24, -77);
  g.Write<float>(r + 68, -0.375f);
  SyncRefRecordWriteBits(g, r, stream);
  const s32 written = Cursor();
  Rewind();
  // The stream is unpacked by hand with the core readers into consecutive words. A field written
  // in another order or width would shift all the values after it.
  const u32 out = Filled(40, 0xEE);
  const auto s = Ptr<BitStream>(stream);
  g.Call(core::routine::BitStreamReadU32, s, out, 32, 1u);  // the reference of +8: none
  g.Call(core::routine::BitStreamReadFloat, s, out + 4, 1u);
  // This reader takes its output first and the stream second, unlike the calls around it.
  g.Call(core::routine::ReadBitS32, out + 8, stream);
  g.Call(core::routine::ReadBitS32, out + 12, stream);
  g.Call(core::routine::BitStreamReadS32, s, out + 16, 32, 1u);
  g.Call(core::routine::BitStreamReadU32, s, out + 20, 32, 1u);
  g.Call(core::routine::BitStreamReadU32, s, out + 24, 32, 1u);
  g.Call(core::routine::BitStreamReadFloat, s, out + 28, 1u);
  // An equal cursor shows that the eight reads cover the whole record, with nothing written after
  // the last float.
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  EXPECT_EQ(g.Read<float>(out + 4), 2.5f);
  EXPECT_EQ(g.Read<u32>(out + 8), 0x1234u);
  EXPECT_EQ(g.Read<u32>(out + 12), 1u);
  EXPECT_EQ(g.Read<s32>(out + 16), -77);
  EXPECT_EQ(g.Read<u32>(out + 20), 0u);
  EXPECT_EQ(g.Read<u32>(out + 24), 0u);
  EXPECT_EQ(g.Read<float>(out + 28), -0.375f);
}

TEST_F(StateRecordsTest, DefaultsWriteTheirFieldsAndLeaveTheRest) {
  const u32 r = Filled(224, 0xAB);
  InitStateRecordDefaults(g, r);
  // Collects the offsets that were checked, so the loop at the end can demand the untouched 0xAB
  // fill in all other words.
  std::set<u32> written;
  const auto want = [&](u32 at, u32 value) {
    EXPECT_EQ(g.Read<u32>(r + at), value) << "+" << at;
    written.insert(at);
  };
  // The gaps at 12, 28, 44 and 60 are fourth lanes. They keep the caller's bytes.
  for (const u32 at : {0u, 4u, 8u, 16u, 20u, 24u, 32u, 36u, 40u, 48u, 52u, 56u, 64u, 68u, 72u, 76u, 184u, 188u, 192u}) {
    want(at, 0);
  }
  want(80, std::bit_cast<u32>(1.0f));
  want(84, std::bit_cast<u32>(1.0f));
  // These two expectations are read through the same functions the defaults use, so the test does
  // not fix their numbers.
  want(88, std::bit_cast<u32>(StateDefaultFloatC(g)));
  want(92, std::bit_cast<u32>(StateDefaultFloatD(g)));
  for (const u32 at : {96u, 104u, 176u, 180u, 196u, 200u, 204u}) want(at, 0);
  want(212, std::bit_cast<u32>(1.0f));
  want(100, 0x00ABFFFF);  // +100 = 0, +101 untouched, +102 = 0xFFFF
  for (u32 at = 0; at < 224; at += 4) {
    if (!written.contains(at)) {
      EXPECT_EQ(g.Read<u32>(r + at), 0xABABABABu) << "+" << at;
    }
  }
}

TEST_F(StateRecordsTest, RateRoundsTheCountToSingleAndAZeroCountDividesByZero) {
  struct Case {
    s32 count;
    float scale;
    u32 rate, quotient;  // bits
  };
  // The rate is the count times the scale, and the quotient is 1 over the rate: 4 * 0.25 gives 1
  // and 1. 16777217 is 2^24 + 1, which single precision cannot hold, so it becomes 16777216. A
  // count of 0 gives rate 0 and a positive infinity.
  const Case cases[] = {
      {4, 0.25f, std::bit_cast<u32>(1.0f), std::bit_cast<u32>(1.0f)},
      {16777217, 1.0f, std::bit_cast<u32>(16777216.0f), std::bit_cast<u32>(1.0f / 16777216.0f)},  // the count rounds first
      {0, 0.5f, 0, 0x7F800000},
      {-3, 0.1f, std::bit_cast<u32>(-0.3f), std::bit_cast<u32>(1.0f / -0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    g.Write<float>(kRateScale, c.scale);
    const SubRecordRate rate = RateOfCount(g, c.count, kConstants);
    // The bits are compared, because equality of floats would accept -0 for 0.
    EXPECT_EQ(std::bit_cast<u32>(rate.rate), c.rate);
    EXPECT_EQ(std::bit_cast<u32>(rate.quotient), c.quotient);
  }
}

// The rate set-up steps the angle follower at +96 by the count's rate and
// quotient, then composes the record's angles from it.
TEST_F(StateRecordsTest, TheRateStepsTheFollowerAt96ThenComposesTheAngles) {
  std::vector<std::string> journal;
  guest::testing::FakeFunction& step = env.FakeAt(AddressOf(guest::script::routine::StepAngleFollower)).Does([&](PPCContext&, u8*) {
    journal.push_back("step");
  });
  guest::testing::FakeFunction& compose = env.FakeAt(AddressOf(guest::script::routine::ComposeCameraAngles)).Does([&](PPCContext&, u8*) {
    journal.push_back("compose");
  });
  // A count of 8 at this scale gives the rate 2 and the quotient 0.5, two different numbers, so
  // exchanged arguments would fail.
  g.Write<float>(kRateScale, 0.25f);
  const u32 record = env.Alloc(576);
  SetSubRecordRate(g, record, 8, kConstants);
  EXPECT_EQ(journal, (std::vector<std::string>{"step", "compose"}));
  ASSERT_EQ(step.calls().size(), 1u);
  EXPECT_EQ(step.calls()[0].r[0], record + 96);
  EXPECT_EQ(step.calls()[0].f[0], 2.0);
  EXPECT_EQ(step.calls()[0].f[1], 0.5);
  ASSERT_EQ(compose.calls().size(), 1u);
  EXPECT_EQ(compose.calls()[0].r[0], record);
}

// Blends with recording neighbours: the reset, the ratio kernel (answering a
// fixed factor) and the target's vectors.
class BlendStateRecordsTest : public StateRecordsTest {
 protected:
  void SetUp() override {
    StateRecordsTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::InitFloatRecordWithSub), "reset").Does([this](PPCContext& c, u8*) {
      resets.push_back(c.r3.u32);
      g.Write<u32>(c.r3.u32, 0);
      g.Write<u8>(c.r3.u32 + 4, 0);
      g.Write<u8>(c.r3.u32 + 5, 0);
      // A mark for the handle word. If it is still there after a blend, the record was reset and
      // no target was taken over.
      g.Write<u32>(c.r3.u32 + 160, 0x5EED);
    });
    // Keeps the three inputs for the tests and answers the fixed factor, so the expected blends do
    // not depend on the kernel's own arithmetic.
    env.FakeAt(AddressOf(guest::core::routine::FloatRatioKernel), "ratio").Does([this](PPCContext& c, u8*) {
      ratios.push_back({static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3])});
      c.f[1] = kFactor;
    });
    compute = &env.FakeAt(AddressOf(guest::script::routine::ComputeFloatRecordA), "vectors").Does([this](PPCContext& c, u8*) {
      for (u32 b = 0; b < 16; b += 4) EXPECT_EQ(g.Read<u32>(c.r7.u32 + b), 0u) << "the zero vector";
    });
    angles = &env.FakeAt(AddressOf(guest::script::routine::LerpAnglesUnwrapped), "angle sets");
    result = Filled(576, 0xCC);
    from = Filled(576, 0);
    to = Filled(576, 0);
    g.Write<s32>(to + 80, 3);
    g.Write<s32>(to + 84, 4);
    target = Filled(96, 0);
    // The handle's low bits give index 9 of the table, and the target must hold the same handle at
    // +68 to count as alive. Both writes are needed for a linked blend.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, target);
    g.Write<u32>(target + 68, kHandle);
  }

  static constexpr float kFactor = 0.9f;
  static constexpr u32 kHandle = (1u << 17) | 0x10000 | 9;
  // Pairs whose blend by 0.9 differs when the multiply-add is not fused.
  struct Pair {
    u32 a, b, fused;
  };
  static constexpr Pair kPairs[] = {{0xBFF66BE7, 0xC00805C6, 0xC006BDCB},
                                    {0xBE5F3D4E, 0x3FE01361, 0x3FC6E0AD},
                                    {0x3FDB44C2, 0x40579A3F, 0x404D0175},
                                    {0xC052ADC2, 0x4019E7A1, 0x3FEAE495}};
  // The volatile product is rounded to single precision before the addition. Without it a compiler
  // could merge both steps into the fused form this function is meant to differ from.
  static float Separate(const Pair& p) {
    const float d = F(p.b) - F(p.a);
    const volatile float product = d * kFactor;
    return product + F(p.a);
  }

  // The angle sets blended, as (from, to, state, result) offsets from A, B,
  // B and R, each by the blend factor.
  std::vector<std::vector<u64>> AngleSets() const {
    std::vector<std::vector<u64>> out;
    for (const auto& call : angles->calls()) {
      EXPECT_EQ(static_cast<float>(call.f[0]), kFactor);
      // Subtracting the base addresses leaves offsets, so the expected sets can be written as
      // constants, for example 64, 64, 528 and 64.
      out.push_back({call.r[1] - from, call.r[2] - to, call.r[3] - to, call.r[4] - result});
    }
    return out;
  }

  std::vector<u32> resets;
  std::vector<std::vector<float>> ratios;
  guest::testing::FakeFunction* compute = nullptr;
  guest::testing::FakeFunction* angles = nullptr;
  u32 result = 0, from = 0, to = 0, target = 0;
};

TEST_F(BlendStateRecordsTest, PairsNeedTheFusedStep) {
  // Guards the test data. If a pair gave the same bits both ways, the blend tests could not tell a
  // fused step from two rounded ones.
  for (const Pair& p : kPairs) EXPECT_NE(std::bit_cast<u32>(Separate(p)), p.fused);
}

TEST_F(BlendStateRecordsTest, UnlinkedBlendsTheVectorWithLaneFourByTrueAndIgnoresTheValue) {
  for (u32 lane = 0; lane < 4; ++lane) {
    g.Write<u32>(from + 48 + 4 * lane, kPairs[lane].a);
    g.Write<u32>(to + 48 + 4 * lane, kPairs[lane].b);
  }
  g.Write<u8>(to + 4, 1);  // linked flag, but no target handle
  // The value 123 has no place in an unlinked blend. Any trace of it in the position lanes would
  // fail the exact comparisons below.
  BlendStateRecords(g, result, from, to, 123.0f);
  EXPECT_EQ(resets, std::vector<u32>{result});
  ASSERT_EQ(ratios.size(), 1u);
  EXPECT_EQ(ratios[0], (std::vector<float>{0.75f, 0.0f, 1.0f}));
  EXPECT_EQ(g.Read<u32>(result), 1u);
  for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(g.Read<u32>(result + 48 + 4 * lane), kPairs[lane].fused) << "lane " << lane;
  // The fourth lane goes the whole way: a + (b - a), the difference rounded.
  const volatile float difference = F(kPairs[3].b) - F(kPairs[3].a);
  // This need not be the to-record's lane itself, since the rounded difference is added back. The
  // expectation therefore repeats the two steps.
  EXPECT_EQ(g.Read<float>(result + 60), F(kPairs[3].a) + difference);
  EXPECT_EQ(g.Read<u32>(result + 160), 0x5EEDu);
  // The target's vectors are not computed when the to-record has no target handle.
  EXPECT_TRUE(compute->calls().empty());
  EXPECT_EQ(AngleSets(), (std::vector<std::vector<u64>>{{64, 64, 528, 64}}));
}

TEST_F(BlendStateRecordsTest, LinkedBlendsTheFieldsAndTakesTheTarget) {
  g.Write<u32>(to + 160, kHandle);
  g.Write<u32>(to + 164, 0xE1E1);
  g.Write<u8>(to + 4, 1);
  g.Write<u8>(to + 5, 1);
  // Three separate fields that are blended by the factor in the linked case, each with a pair that
  // reveals a missing fused step.
  const u32 fields[] = {232, 172, 196};
  for (u32 i = 0; i < 3; ++i) {
    g.Write<u32>(from + fields[i], kPairs[i].a);
    g.Write<u32>(to + fields[i], kPairs[i].b);
  }
  // The from-record's position must not enter the linked result, which is placed from the target's
  // eye instead.
  g.Write<u32>(from + 48, 0x11111111);
  // The target's eye, the combined angles and the direction they give.
  compute->Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, 1.0f + static_cast<float>(i));
  });
  guest::testing::FakeFunction& compose = env.FakeAt(AddressOf(guest::script::routine::ComposeCameraAngles)).Does([](PPCContext& c, u8* m) {
    Guest(c, m).Write<float>(c.r3.u32 + 64, 0.125f);
    Guest(c, m).Write<float>(c.r3.u32 + 68, 0.375f);
  });
  std::vector<float> angles;
  // Records the two angles and answers a fixed direction. The 9 in its fourth lane must not reach
  // the result, whose fourth lane comes from the eye.
  env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([&](PPCContext& c, u8* m) {
    angles = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2])};
    const float d[] = {0.5f, 0.3f, -1.0f, 9.0f};
    for (u32 i = 0; i < 4; ++i) Guest(c, m).Write<float>(c.r3.u32 + 4 * i, d[i]);
  });
  BlendStateRecords(g, result, from, to, 2.0f);
  EXPECT_EQ(g.Read<u32>(result), 4u);
  ASSERT_EQ(compose.calls().size(), 1u);
  EXPECT_EQ(compose.calls()[0].r[0], result);
  // Placed behind its eye along the combined angles by the value blended from
  // 0 (the from-record does not follow) to 2: 1.8, each product rounded.
  EXPECT_EQ(angles, (std::vector<float>{0.125f, 0.375f}));
  // The blend from 0 to 2 by 0.9 is 1.8, which gives about 0.1, 1.46 and 4.8 for the eye at 1, 2
  // and 3.
  const float distance = std::fmaf(2.0f, kFactor, 0.0f);
  const float d[] = {0.5f, 0.3f, -1.0f};
  for (u32 i = 0; i < 3; ++i) {
    // The product is rounded before the subtraction here, in contrast to the fused blends, so it
    // has to pass through a volatile.
    const volatile float step = distance * d[i];
    EXPECT_EQ(g.Read<float>(result + 48 + 4 * i), (1.0f + static_cast<float>(i)) - step) << "lane " << i;
  }
  EXPECT_EQ(g.Read<float>(result + 60), 4.0f) << "the eye's fourth lane";
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(result + fields[i]), kPairs[i].fused) << "+" << fields[i];
  EXPECT_EQ(g.Read<u32>(result + 160), kHandle);
  EXPECT_EQ(g.Read<u32>(result + 164), 0xE1E1u);
  EXPECT_EQ(g.Read<u8>(result + 4), 1u);
  EXPECT_EQ(g.Read<u8>(result + 5), 1u);
  ASSERT_EQ(compute->calls().size(), 1u);
  const auto& r = compute->calls()[0].r;
  // The reference words at +160 are the first argument, and two vectors of the result, at +16 and
  // +32, receive the output.
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3]}), (std::vector<u64>{result + 160, result + 16, result + 32, 0}));
  // The camera angles, then the offsets, each against the to-record's state.
  EXPECT_EQ(AngleSets(), (std::vector<std::vector<u64>>{{256, 256, 544, 256}, {96, 96, 560, 96}}));

  // A deleted target: blended as unlinked although the flag is set.
  g.Write<u32>(target + 68, 0);
  BlendStateRecords(g, result, from, to, 2.0f);
  EXPECT_EQ(g.Read<u32>(result), 1u);
  EXPECT_EQ(g.Read<u32>(result + 160), 0x5EEDu);
  // Still one call from the blend before, so the second blend did not ask for the target's
  // vectors.
  EXPECT_EQ(compute->calls().size(), 1u);
}

// With both records following, the linked blend places the result behind
// its eye by the value itself (the blend of two equal ends).
TEST_F(BlendStateRecordsTest, WhenBothEndsFollowTheResultIsPlacedByTheValueItself) {
  g.Write<u32>(to + 160, kHandle);
  g.Write<u8>(to + 4, 1);
  g.Write<u8>(to + 5, 1);
  // With this flag set as well, the distance starts at the value and not at 0, so the blend runs
  // from 2 to 2.
  g.Write<u8>(from + 5, 1);
  compute->Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, 1.0f + static_cast<float>(i));
  });
  env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([](PPCContext& c, u8* m) {
    const float d[] = {0.5f, 0.25f, -1.0f, 9.0f};
    for (u32 i = 0; i < 4; ++i) Guest(c, m).Write<float>(c.r3.u32 + 4 * i, d[i]);
  });
  BlendStateRecords(g, result, from, to, 2.0f);
  const float d[] = {0.5f, 0.25f, -1.0f};
  for (u32 i = 0; i < 3; ++i) {
    // The direction's lanes are exact binary fractions, so the results 0, 1.5 and 5 involve no
    // rounding and a plain expression will do.
    EXPECT_EQ(g.Read<float>(result + 48 + 4 * i), (1.0f + static_cast<float>(i)) - 2.0f * d[i]) << "lane " << i;
  }
}

TEST_F(BlendStateRecordsTest, TheRatioComesFromTheToRecordsCounts) {
  struct Case {
    s32 progress, total;
    u32 ratio;  // bits
  };
  // 5 of 4 is held at 1, but there is no lower limit: -3 of 0 goes to the kernel as negative
  // infinity. 2 of 0 arrives as a NaN.
  const Case cases[] = {{5, 4, std::bit_cast<u32>(1.0f)}, {0, 4, 0}, {-3, 0, 0xFF800000}, {2, 0, 0x7FC00000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.progress << "/" << c.total);
    // Without this the count check below would also see the ratios of the earlier cases.
    ratios.clear();
    g.Write<s32>(to + 80, c.progress);
    g.Write<s32>(to + 84, c.total);
    BlendStateRecords(g, result, from, to, 0.0f);
    ASSERT_EQ(ratios.size(), 1u);
    const u32 got = std::bit_cast<u32>(ratios[0][0]);
    // A NaN is tested by its kind, because its sign and payload bits are not part of the
    // expectation.
    if (std::isnan(F(c.ratio))) {
      EXPECT_TRUE(std::isnan(ratios[0][0])) << std::hex << got;
    } else {
      EXPECT_EQ(got, c.ratio);
    }
  }
}

// A set of 6,304 bytes (the trailing record's 176 bytes included).
class BlendStateSetTest : public StateRecordsTest {
 protected:
  static constexpr u32 kSetSize = 6192 + 176;
  void SetUp() override {
    StateRecordsTest::SetUp();
    for (const auto& [address, name] : std::vector<std::pair<u32, const char*>>{
             {AddressOf(guest::script::routine::FloatRecordWithSubAssign), "record"},
             {AddressOf(guest::objects::routine::CameraViewCopyFrom), "view"},
             {AddressOf(guest::script::routine::CopyTwoBlockRecord), "trailing"}}) {
      env.FakeAt(address, name).Does([this, name](PPCContext& c, u8*) {
        copies.push_back({name, c.r3.u32 - destination, c.r4.u32 - source});
      });
    }
    source = Filled(kSetSize, 0);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a copy shifted by
    // a few bytes is caught.
    for (u32 b = 0; b < kSetSize; ++b) g.Write<u8>(source + b, static_cast<u8>(b * 7 + 1));
    destination = Filled(kSetSize, 0xD5);
  }
  struct CopyCall {
    std::string what;
    u32 destination, source;
    // Lets the whole list of calls be compared at once, including its order.
    bool operator==(const CopyCall&) const = default;
  };
  std::vector<CopyCall> copies;
  u32 source = 0, destination = 0;
};

TEST_F(BlendStateSetTest, EveryGroupIsCopiedAndTheGapsKeepTheDestinationsBytes) {
  BlendStateSetAssign(g, destination, source);
  std::vector<CopyCall> want;
  // Six records of 576 bytes, from 48 up to 3504, copied in ascending order.
  for (u32 k = 0; k < 6; ++k) want.push_back({"record", 48 + 576 * k, 48 + 576 * k});
  want.push_back({"view", 4544, 4544});
  want.push_back({"view", 5360, 5360});
  want.push_back({"trailing", 6192, 6192});
  EXPECT_EQ(copies, want);
  // Bytes the record copies own are left to them; the gaps keep 0xD5.
  const auto in = [](u32 b, u32 lo, u32 hi) { return b >= lo && b < hi; };
  for (u32 b = 0; b < 6192; ++b) {
    if (in(b, 48, 3504) || in(b, 4544, 6176)) continue;
    // The gaps are padding that a copy by members leaves alone and a copy of the whole block would
    // overwrite. The one from 4537 to 4544 begins in the middle of a word.
    const bool gap = in(b, 36, 48) || in(b, 3612, 3616) || in(b, 3676, 3680) || in(b, 3736, 3744) || in(b, 3804, 3808) ||
                     in(b, 3868, 3872) || in(b, 3932, 3936) || in(b, 4008, 4016) || in(b, 4076, 4080) ||
                     in(b, 4537, 4544) || in(b, 6180, 6192);
    const u8 want_byte = gap ? 0xD5 : static_cast<u8>(b * 7 + 1);
    ASSERT_EQ(g.Read<u8>(destination + b), want_byte) << "+" << b;
  }
}

TEST_F(BlendStateSetTest, ACopyOntoItselfChangesNothing) {
  // With source and destination the same, each member is read and stored in place, so the whole
  // pattern must survive, the trailing record included.
  BlendStateSetAssign(g, source, source);
  for (u32 b = 0; b < kSetSize; ++b) ASSERT_EQ(g.Read<u8>(source + b), static_cast<u8>(b * 7 + 1)) << "+" << b;
}

}  // namespace
}  // namespace corvale::guest::script::flow
