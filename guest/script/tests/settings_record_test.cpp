// The settings save record's block: texts kept to the record's room, the
// vibration choice of the current player, and the checksum the save code
// keeps, against an independent CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/save/save.h"
#include "guest/script/save/settings_record.h"
#include "guest/script/save/title_data.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/world/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {
namespace {

using script::testing::ObjectWorldTest;

constexpr u32 kStreamBytes = 2048;
// The front end's level of 0 takes the compact float's two bits.
constexpr u32 kZeroFrontEndBits = 2;
// The record's two empty tables: each an outer count of 0 in two bits.
constexpr u32 kEmptyTablesBits = 4;

class SettingsRecordTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    script::testing::PutSyncTitleData(env);
    // Tuning levels of 0 take the compact form: the block stays short.
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.0);
    record = env.Alloc(600);
    user = &env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns(1);
    vibration = &env.FakeAt(AddressOf(guest::platform::routine::StopPadVibration));
    config = env.Alloc(128);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    g.Write<u32>(config + 116, 256);
  }
  void PutWide(u32 at, const std::u16string& text) {
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  std::u16string Wide(u32 at) {
    std::u16string text;
    for (u16 c; text.size() < 200 && (c = g.Read<u16>(at + 2 * static_cast<u32>(text.size()))) != 0;) text.push_back(c);
    return text;
  }
  u32 Stream() { return script::testing::NewStream(env, g, kStreamBytes); }

  void Rewind(u32 stream) { g.Write<s32>(stream + 8, 0); }
  u32 Cursor(u32 stream) { return g.Read<u32>(stream + 8); }
  u8 Vibration(u32 index) { return g.Read<u8>(title::kUserRecords + settings::kUserRecordSize * index); }

  u32 record = 0, config = 0;
  guest::testing::FakeFunction* user = nullptr;
  guest::testing::FakeFunction* vibration = nullptr;
};

TEST_F(SettingsRecordTest, TextsRoundTripKeepingWhatTheRecordHolds) {
  // A 200-character text runs on into the second text's field, which then
  // holds its last 72 characters: the writer sends all 200.
  const std::u16string long_text(200, u'x');
  PutWide(record + settings::kFirstText, long_text);
  g.Write<float>(title::kSettingsLevel, 0.75f);
  const u32 stream = Stream();
  SettingsSaveRecordWrite(g, record, stream);
  const u32 written = Cursor(stream);

  const u32 copy = env.Alloc(600);
  g.Write<float>(title::kSettingsLevel, 0.0f);
  Rewind(stream);
  SettingsSaveRecordRead(g, copy, stream);
  EXPECT_EQ(Cursor(stream), written) << "the reader consumes the block the writer wrote";
  EXPECT_EQ(Wide(copy + settings::kFirstText), long_text.substr(0, 127)) << "127 characters and the terminator";
  EXPECT_EQ(Wide(copy + settings::kSecondText), long_text.substr(0, 72));
  EXPECT_EQ(g.Read<float>(title::kSettingsLevel), 0.75f);
}

TEST_F(SettingsRecordTest, TheVibrationBitFollowsTheCurrentPlayer) {
  struct Case {
    const char* what;
    s32 user;
    u8 stored;   // the user's vibration byte before the write
    u8 bit;      // the bit the writer sends
    u8 before;   // the byte before the read
    u8 after;    // and after it
    size_t pad_calls;
  };
  const Case cases[] = {
      {"on", 1, 1, 1, 0, 1, 0},
      {"off", 1, 0, 0, 1, 0, 1},
      {"no current player", -1, 1, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    user->Returns(static_cast<u32>(c.user));
    const size_t pads_before = vibration->calls().size();
    g.Write<u8>(title::kUserRecords + settings::kUserRecordSize, c.stored);
    const u32 stream = Stream();
    SettingsSaveRecordWrite(g, record, stream);
    const u32 written = Cursor(stream);
    const u32 bit_at = written - 1 - kZeroFrontEndBits - kEmptyTablesBits;
    EXPECT_EQ((g.Read<u8>(g.Read<u32>(stream) + bit_at / 8) >> (bit_at % 8)) & 1, c.bit) << c.what;
    g.Write<u8>(title::kUserRecords + settings::kUserRecordSize, c.before);
    Rewind(stream);
    SettingsSaveRecordRead(g, record, stream);
    EXPECT_EQ(Cursor(stream), written) << c.what << ": the bit is consumed";
    EXPECT_EQ(Vibration(1), c.after) << c.what;
    ASSERT_EQ(vibration->calls().size() - pads_before, c.pad_calls) << c.what;
    if (c.pad_calls != 0) {
      EXPECT_EQ(vibration->calls().back().r[0], 1u) << c.what;
    }
  }
}

// The block's floats after the texts: each tuning level is set as its
// entry's parameter 1 at once, the settings level is stored and the front
// end's level goes through its setter, which marks it for applying.
TEST_F(SettingsRecordTest, TheLevelsAreAppliedWhereTheyCameFrom) {
  auto level = [](u32 entry) { return 0.25 + 0.5 * ((entry - guest::core::title::kSuspensionTable) / settings::kTuningEntrySize); };
  env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).Does([&](PPCContext& c, u8*) {
    c.f[1] = c.r3.u32 == 0 ? 0.0 : level(c.r3.u32 - settings::kTuningParameter);
  });
  auto& fader = env.FakeAt(AddressOf(guest::world::routine::FaderBlockSetFader), "fader");
  g.Write<float>(title::kSettingsLevel, 0.75f);
  g.Write<float>(guest::platform::title::kGammaSetting, 1.375f);
  const u32 stream = Stream();
  SettingsSaveRecordWrite(g, record, stream);
  const u32 written = Cursor(stream);

  g.Write<float>(title::kSettingsLevel, 0.0f);
  g.Write<float>(guest::platform::title::kGammaSetting, 0.0f);
  g.Write<u8>(guest::core::title::kGammaDirty, 0);
  Rewind(stream);
  SettingsSaveRecordRead(g, env.Alloc(600), stream);
  EXPECT_EQ(Cursor(stream), written);
  ASSERT_EQ(fader.calls().size(), settings::kTuningEntries);
  for (u32 i = 0; i < settings::kTuningEntries; ++i) {
    const auto& call = fader.calls()[i];
    const u32 entry = guest::core::title::kSuspensionTable + settings::kTuningEntrySize * i;
    EXPECT_EQ(call.r[0], entry) << i;
    EXPECT_EQ(call.r[1], settings::kTunedParameter) << i;
    EXPECT_EQ(call.r[2], 0u) << i;
    EXPECT_EQ(call.r[3], 0u) << i << ": at once";
    EXPECT_EQ(call.f[0], level(entry)) << i;
  }
  EXPECT_EQ(g.Read<float>(title::kSettingsLevel), 0.75f);
  EXPECT_EQ(g.Read<float>(guest::platform::title::kGammaSetting), 1.375f);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 1) << "the front end applies its new level";
}

// The carry-over part: the record's second float and text tables, read back
// into a record whose tables have the same shape; the player-slot block's
// coders write and read nothing yet. With or without a world object the
// reader ends where the writer did.
TEST_F(SettingsRecordTest, TheCarryOverPartCarriesTheSecondTablesInStep) {
  // A counted array of `count` elements of `size` bytes, zeroed.
  auto counted = [&](u32 count, u32 size) {
    const u32 block = env.Alloc(4 + count * size);
    std::memset(g.Host(block), 0, 4 + count * size);
    g.Write<u32>(block, count);
    return block + 4;
  };
  // Tables of one inner array each: two floats, one 512-byte text entry.
  auto tables = [&](u32 into) {
    const u32 floats = counted(1, 4), texts = counted(1, 4);
    g.Write<u32>(floats, counted(2, 4));
    g.Write<u32>(texts, counted(1, 512));
    g.Write<u32>(into + settings::kCarryOverFloatList, floats);
    g.Write<u32>(into + settings::kCarryOverTextList, texts);
  };
  auto float_at = [&](u32 at, u32 j) { return g.Read<float>(g.Read<u32>(g.Read<u32>(at + settings::kCarryOverFloatList)) + 4 * j); };
  auto text_at = [&](u32 at) { return g.Read<u32>(g.Read<u32>(at + settings::kCarryOverTextList)); };
  tables(record);
  g.Write<float>(g.Read<u32>(g.Read<u32>(record + settings::kCarryOverFloatList)) + 4, -2.5f);
  g.Write<float>(g.Read<u32>(g.Read<u32>(record + settings::kCarryOverFloatList)), 1.5f);
  PutWide(text_at(record), u"carry");
  const u32 world = env.Alloc(8192);
  for (const u32 w : {0u, world}) {
    g.Write<u32>(guest::core::title::kCurrentSession, w);
    const u32 stream = Stream();
    g.Write<s32>(stream + 8, 5);
    env.CallAt(AddressOf(guest::script::routine::SettingsSaveRecordWriteCarryOver), record, stream);
    const u32 written = Cursor(stream);
    EXPECT_GT(written, 5u + 64) << w;
    const u32 copy = env.Alloc(600);
    std::memset(g.Host(copy), 0, 600);
    tables(copy);
    g.Write<s32>(stream + 8, 5);
    env.CallAt(AddressOf(guest::script::routine::SettingsSaveRecordReadCarryOver), copy, stream);
    EXPECT_EQ(Cursor(stream), written) << w;
    EXPECT_EQ(float_at(copy, 0), 1.5f) << w;
    EXPECT_EQ(float_at(copy, 1), -2.5f) << w;
    EXPECT_EQ(Wide(text_at(copy)), u"carry") << w;
  }
  EXPECT_TRUE(env.traps().empty());
}

// A settings block from a save file, cut at every byte or with bytes flipped
// (fixed seed), is never read past the stream's capacity.
TEST_F(SettingsRecordTest, DamagedBlocksAreNeverReadPast) {
  PutWide(record + settings::kFirstText, u"first text");
  PutWide(record + settings::kSecondText, u"second");
  const u32 stream = Stream();
  SettingsSaveRecordWrite(g, record, stream);
  const u32 length = (Cursor(stream) + 7) / 8;
  std::vector<u8> data(g.Host(g.Read<u32>(stream)), g.Host(g.Read<u32>(stream)) + length);
  const u32 copy = env.Alloc(600);
  const std::vector<u8> fill(600, 0x5C);
  auto read = [&](u32 s) { SettingsSaveRecordRead(g, copy, s); };
  for (u32 cut = 0; cut <= length; ++cut) {
    ASSERT_TRUE(script::testing::ReadsStayInside(env, g, data, cut, copy, 600, fill, read)) << cut;
  }
  u32 seed = 0x6A09E667;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<u8> flipped = data;
    seed = seed * 1664525u + 1013904223u;
    flipped[(seed >> 8) % flipped.size()] ^= static_cast<u8>(seed >> 24 | 1);
    ASSERT_TRUE(script::testing::ReadsStayInside(env, g, flipped, length, copy, 600, fill, read)) << trial;
  }
}

class SettingsChecksumTest : public SettingsRecordTest {
 protected:
  void SetUp() override {
    SettingsRecordTest::SetUp();  // the standard CRC-32 table is the title's
    PutWide(record + settings::kFirstText, u"name");
    PutWide(record + settings::kSecondText, u"other");
    g.Write<float>(title::kSettingsLevel, 0.5f);
  }
  // zlib's CRC-32 of the first `size` bytes of the block as written.
  u32 Reference(u32 size) {
    const u32 stream = Stream();
    SettingsSaveRecordWrite(g, record, stream);
    std::vector<u8> bytes(size, 0);
    std::memcpy(bytes.data(), g.Host(g.Read<u32>(stream)), std::min<u32>(size, kStreamBytes));
    return static_cast<u32>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  }
  u32 Checksum() { return env.CallAt<u32>(AddressOf(guest::script::routine::SettingsSaveRecordChecksum), record); }
};

TEST_F(SettingsChecksumTest, EqualsTheStandardCrcOfTheWrittenBlock) {
  for (const u32 size : {64u, 256u, 2048u}) {
    g.Write<u32>(config + 116, size);
    EXPECT_EQ(Checksum(), Reference(size)) << size;
    EXPECT_EQ(Checksum(), Reference(size)) << size << ": the same on every call";
  }
  const u32 before = Checksum();
  PutWide(record + settings::kSecondText, u"otheR");
  EXPECT_NE(Checksum(), before);
}

TEST_F(SettingsChecksumTest, ABlockSizePastTheScratchIsCappedAtIt) {
  for (const u32 size : {settings::kScratchSize, settings::kScratchSize + 1, 0x7FFFFFFFu}) {
    g.Write<u32>(config + 116, size);
    EXPECT_EQ(Checksum(), Reference(settings::kScratchSize)) << size;
  }
  g.Write<u32>(guest::core::title::kMemoryConfig, 0);
  EXPECT_EQ(Checksum(), 0u) << "no configuration: an empty block";
}

}  // namespace
}  // namespace corvale::guest::script::save
