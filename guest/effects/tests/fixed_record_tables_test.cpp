// The fixed record tables: the shared records' stop handling and steps, the
// reset of the ramp channels, 80-byte records and view entries, the release
// of the title's suspension and the slot tables' set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/class_row_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kStepSharedTables = 0x821213B8;
constexpr u32 kResetFixedTables = 0x821258E0;
constexpr u32 kLeaveSuspension = 0x82125898;
constexpr u32 kInitSlotTables = 0x82125720;
// The loops below walk these tables by stride: four shared records of 896 bytes, ten records of 80
// bytes, 32 ramp channels of 60 bytes and four view entries of 28 bytes.
constexpr u32 kShared = 0x824B96DC;
constexpr u32 kRecords80 = 0x82450938;
constexpr u32 kRampChannels = 0x8244E238;
constexpr u32 kViewEntries = 0x824BD030;

constexpr u32 kClose = 0x82096B58, kPlatformStep = 0x820DFA80, kPlaybackStep = 0x821065B0, kStep80 = 0x820EABB0,
              kReset80 = 0x820EAB08, kListeners = 0x820A40F0, kFade = 0x820BA140;

// Calls to the faked routines land as text in one journal, so comparing it with a wanted list
// checks arguments, order and the absence of further calls together.
class FixedRecordTablesTest : public guest::testing::ClassRowTest {
 protected:
  // The ramp setter's calls: ramp, index and step count, then the level.
  void TrackFades() {
    F(kFade).Does([this](PPCContext& c, u8*) {
      journal.push_back(Line(kFade, {c.r3.u32, c.r4.u32, c.r5.u32}) + " " + std::to_string(static_cast<float>(c.f[1])));
    });
  }
  // The step count is fixed at 0, so a match also demands that the ramp was set without steps. The
  // level must be formatted exactly as in TrackFades, since whole strings are compared.
  static std::string Fade(u32 ramp, u32 index, float level) {
    return Line(kFade, {ramp, index, 0}) + " " + std::to_string(level);
  }
};

// Record 0 has 0x1000 set at +4 and is passed over, so its stop request at +562 stays 1. Records 1
// and 2 have the request consumed and +832 set, whether or not there was anything to release.
// Record 3 made no request and is just stepped.
TEST_F(FixedRecordTablesTest, SharedRecordsStopWhenAskedAndStepUnlessExcluded) {
  Track(kClose, 1);
  Track(kPlatformStep, 1);
  Track(kPlaybackStep, 1);
  Track(kStep80, 2);
  const u32 stop = env.AddFake().Does([this](PPCContext& c, u8*) { journal.push_back("stop " + Hex(c.r3.u32)); }).address();
  const u32 table = env.Alloc(128), playing = env.Alloc(16), holder = env.Alloc(16);
  // The stop routine is reached through a chain: record +836 gives the holder, holder +4 the
  // playing object, its first word the table, and table +64 the routine.
  g.Write<u32>(table + 64, stop);
  g.Write<u32>(playing, table);
  g.Write<u32>(holder + 4, playing);
  const u32 r[4] = {kShared, kShared + 896, kShared + 2 * 896, kShared + 3 * 896};
  g.Write<u32>(r[0] + 4, 0x1000);
  g.Write<u8>(r[0] + 562, 1);  // excluded: not even stopped
  g.Write<u8>(r[1] + 562, 1);
  g.Write<u32>(r[1] + 488, 0x40700000);
  g.Write<u32>(r[1] + 836, holder);
  g.Write<u8>(r[2] + 562, 1);  // nothing to release
  env.Call(kStepSharedTables, 7u);
  std::vector<std::string> want = {Line(kClose, {0x40700000}), "stop " + Hex(playing)};
  for (u32 i = 1; i < 4; ++i) {
    want.push_back(Line(kPlatformStep, {r[i]}));
    want.push_back(Line(kPlaybackStep, {r[i]}));
  }
  for (u32 i = 0; i < 10; ++i) want.push_back(Line(kStep80, {kRecords80 + 80 * i, 7}));
  EXPECT_EQ(journal, want);
  EXPECT_EQ(g.Read<u8>(r[0] + 562), 1);
  EXPECT_EQ(g.Read<u8>(r[0] + 832), 0);
  for (u32 i : {1u, 2u}) {
    EXPECT_EQ(g.Read<u8>(r[i] + 562), 0) << i;
    EXPECT_EQ(g.Read<u8>(r[i] + 832), 1) << i;
  }
  EXPECT_EQ(g.Read<u32>(r[1] + 488), 0u);
  EXPECT_EQ(g.Read<u32>(holder + 4), 0u);
  EXPECT_EQ(g.Read<u8>(r[3] + 832), 0);
}

TEST_F(FixedRecordTablesTest, ResetsPutEveryTableBackWithAndWithoutSettings) {
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  TrackFades();
  Track(kReset80, 1);
  const u32 settings = env.Alloc(0x100);
  // One level per channel from +136 on: channel 3 reads +148 and gets 3.5. The second and third
  // ramps of a channel go to 1.0 with or without settings.
  for (u32 i = 0; i < 32; ++i) g.Write<float>(settings + 136 + 4 * i, 0.5f + static_cast<float>(i));
  for (const bool with_settings : {false, true}) {
    SCOPED_TRACE(with_settings);
    journal.clear();
    g.Write<u32>(guest::core::title::kCameraSettings, with_settings ? settings : 0);
    // Cleared before each pass, so the 2 found afterwards must come from this call and not from
    // the pass before.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(kViewEntries + 28 * i + 24, 0);
    env.Call(kResetFixedTables);
    std::vector<std::string> want;
    for (u32 i = 0; i < 32; ++i) {
      const u32 channel = kRampChannels + 60 * i;
      want.push_back(Fade(channel, 0, with_settings ? 0.5f + static_cast<float>(i) : 1.0f));
      want.push_back(Fade(channel + 16, 1, 1.0f));
      want.push_back(Fade(channel + 32, 2, 1.0f));
    }
    for (u32 i = 0; i < 10; ++i) want.push_back(Line(kReset80, {kRecords80 + 80 * i}));
    EXPECT_EQ(journal, want);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(kViewEntries + 28 * i + 24), 2u) << "view entry " << i;
  }
}

// The count goes from 3 to 1 without a call being logged. The release that reaches 0 tells the
// listeners first, then sets the ramp at +32 of each channel, with index 0 where the full reset
// passes 2.
TEST_F(FixedRecordTablesTest, OnlyTheLastSuspensionLevelResetsTheThirdRamps) {
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  TrackFades();
  Track(kListeners, 1);
  g.Write<s32>(0x8244DD88, 3);
  g.Write<u8>(kRampChannels + 60 * 5 + 48, 1);
  env.Call(kLeaveSuspension);
  env.Call(kLeaveSuspension);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<s32>(0x8244DD88), 1);
  env.Call(kLeaveSuspension);
  EXPECT_EQ(g.Read<s32>(0x8244DD88), 0);
  std::vector<std::string> want = {Line(kListeners, {0xFFFFFFFF})};
  for (u32 i = 0; i < 32; ++i) want.push_back(Fade(kRampChannels + 60 * i + 32, 0, 1.0f));
  EXPECT_EQ(journal, want);
  EXPECT_EQ(g.Read<u8>(kRampChannels + 60 * 5 + 48), 0) << "resumed at once, without a key: the fade ends";
}

TEST_F(FixedRecordTablesTest, TheSlotTableIsSizedFromTheSettings) {
  const u32 arena_table = env.Alloc(32), arena = env.Alloc(16), heap = env.Alloc(64);
  std::vector<u32> asked;
  u32 block = 0;
  const u32 alloc = env.AddFake().Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r4.u32);
    c.r3.u64 = block;
  }).address();
  // The routine under test finds the allocator through heap +40, the arena's first word and word 4
  // of that table; the size arrives in r4.
  g.Write<u32>(arena_table + 16, alloc);
  g.Write<u32>(arena, arena_table);
  g.Write<u32>(heap + 40, arena);
  env.FakeAt(0x82099C48).Returns(heap);
  FakeFunction& pool = env.FakeAt(0x821125F8).Returns(1);
  const u32 settings = env.Alloc(0x80);
  g.Write<u32>(settings + 0x74, 2);
  g.Write<u32>(settings + 0x78, 3);
  struct Case {
    const char* name;
    u32 settings;
    u32 count, size;
    bool allocated;
    u32 answer;
  };
  // A slot takes 8 bytes and the count is the sum of the two settings: 2 + 3 = 5 slots, 40 bytes.
  // When the allocation yields 0 the count is still stored, but the answer is 0 and the pool
  // routine is not called.
  const Case cases[] = {
      {"no settings: 4 and 120", 0, 124, 124 * 8, true, 1},
      {"the settings' two counts", settings, 5, 40, true, 1},
      {"no table", settings, 5, 40, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    const size_t pools = pool.calls().size();
    g.Write<u32>(guest::core::title::kCameraSettings, c.settings);
    block = c.allocated ? env.Alloc(c.size) : 0;
    // A nonzero fill, so the zeros checked below prove that the whole table was cleared.
    for (u32 i = 0; c.allocated && i < c.size; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(kInitSlotTables, 0x1234u) & 0xFF, c.answer);
    EXPECT_EQ(g.Read<u32>(0x824BA5C0), 0x1234u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kVoiceCount), c.count);
    EXPECT_EQ(asked, std::vector<u32>{c.size});
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSlotTable), block);
    for (u32 i = 0; c.allocated && i < c.size; i += 4) ASSERT_EQ(g.Read<u32>(block + i), 0u) << i;
    EXPECT_EQ(pool.calls().size(), pools + (c.allocated ? 1 : 0));
  }
  asked.clear();
  // 2 + 0x1FFFFFFE makes 0x20000000 slots, and 8 bytes for each would be 0x100000000, which wraps
  // to 0 in 32 bits. The request must become 0xFFFFFFFF instead of a tiny block.
  g.Write<u32>(settings + 0x78, 0x20000000 - 2);
  block = 0;
  EXPECT_EQ(env.Call<u32>(kInitSlotTables, 0u) & 0xFF, 0u);
  EXPECT_EQ(asked, std::vector<u32>{0xFFFFFFFFu}) << "a count above 0x1FFFFFFF asks for every byte";
}

}  // namespace
}  // namespace corvale::guest::effects
