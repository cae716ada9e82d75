/*
 * Runs the slot starter and a few neighbouring update routines against a small guest memory image,
 * with routines they call replaced by fakes. The fixture's fakes write to one ordered log, so a
 * test can check the order of owner calls and releases as well as the final tables. A dynamic
 * start that finds a slot reaches the stream worker fake, which pops its answer from g_players; a
 * category start gets no player, so tests put one in with Playing(). The last two tests bypass
 * StartPlayback and call their routines by address, with fakes of their own.
 */
#include "guest/world/playback_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/platform/audio.h"
#include "guest/platform/title_data.h"
#include "guest/world/tests/category_volume_fake.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using namespace playback;
using guest::testing::FakeFunction;

// Points at the running fixture's log for the stream worker fake, which captures nothing. The
// constructor sets it and the destructor clears it, so it is null between tests.
std::vector<std::string>* g_log = nullptr;
// Players the stream worker fake hands out, front first; an empty queue answers 0, meaning no
// player. It outlives a fixture, so the constructor empties it.
std::vector<u32> g_players;

// Eight slots, title constants that make the length the definition's base
// length (B = 2, exponent 0, factor 1, scale 1), owners whose slot 4 notes
// what they are told and the owner table at that moment. The platform plays
// the slot's sound: a definition of a dynamic slot is a streamed sound here,
// which goes to its channel's stream worker (the worker's start notes the
// start time and the block's flags, and answers the next player); one of a
// category slot is a sound in memory without wave data, which plays nothing.
// A pre-empted slot's release finishes its job (noted) and clears it.
class PlaybackTest : public guest::testing::GuestTest {
 protected:
  PlaybackTest() {
    g_log = &log;
    g_players.clear();
    env.PutTitle<double>(guest::core::title::kPitchBase, 2.0);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1);
    env.PutTitle<float>(guest::core::title::kTickScale, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // Eight bytes per slot: the definition handle at +0 and the player at +4. Slot 2 is therefore
    // at records + 16 with its player at records + 20.
    records = env.Alloc(8 * kSlots);
    g.Write<u32>(guest::core::title::kSlotTable, records);
    g.Write<u32>(guest::core::title::kVoiceCount, kSlots);
    g.Write<u32>(guest::core::title::kCameraSettings, 0);
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(guest::core::title::kOwnerTable + 4 * i, 0);
    // One word per category, holding the slot that category used last. A test writes it to choose
    // which pair of slots a category start looks at.
    for (u32 c = 0; c < 4; ++c) g.Write<u32>(guest::core::title::kChannelWorkers + 4 * c, 0);
    tell = &env.AddFake("tell owner");
    tell->Does([this](PPCContext& c, u8*) {
      log.push_back("tell " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32) + " [" + Owners() + "]");
    });
    owner_vtable = env.Alloc(32);
    g.Write<u32>(owner_vtable + 4 * kSlotTellOwner, tell->address());
    params = env.Alloc(sizeof(PlaybackParams));
    // Each word gets a value that depends on its offset, so a changed or misplaced word shows up.
    // The exponent and category are written after this loop because it would overwrite them.
    for (u32 w = 0; w < sizeof(PlaybackParams); w += 4) g.Write<u32>(params + w, 0x01010100 + w);
    g.Write<float>(params + offsetof(PlaybackParams, exponent), 0.0f);
    g.Write<u32>(params + platform::SoundParams::kCategory, 2);
    env.PutTitleText(guest::core::title::kIdPairFormat, "%d_%d");
    env.PutTitleText(guest::platform::title::kStreamPathFormat, "s\\%s");
    env.FakeAt(AddressOf(guest::objects::routine::JobWorkerStart), "stream worker").Does([](PPCContext& c, u8* base) {
      Guest guest(c, base);
      g_log->push_back("start " + std::to_string(static_cast<s32>(c.r5.u32)) + " flags " +
                       std::to_string(guest.Read<u32>(c.r7.u32 + offsetof(PlaybackParams, flags))));
      // The answer goes back in r3, as the routine's return value would, and each start uses up
      // one queued player.
      c.r3.u64 = g_players.empty() ? 0 : g_players.front();
      if (!g_players.empty()) g_players.erase(g_players.begin());
    });
    env.FakeAt(AddressOf(guest::objects::routine::FinishPendingJob), "finish").Does([this](PPCContext& c, u8*) {
      // Turns the record address back into a slot number: records + 16 gives 16 / 8 = 2.
      log.push_back("release " + std::to_string((c.r3.u32 - records) / 8));
    });
  }
  ~PlaybackTest() override { g_log = nullptr; }

  // Builds a definition and enters it in the handle table under the low 16 bits of its handle, so
  // 0x00010021 lands in entry 0x21. The full handle is also stored at +68 of the object.
  // Registering the same handle again points the entry at the newest object.
  u32 Definition(u32 handle, s32 length, u8 dynamic, u8 category, u8 keep_pair) {
    const u32 object = env.Alloc(160);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    g.Write<s32>(object + offsetof(PlaybackDefinition, base_length), length);
    g.Write<u8>(object + offsetof(PlaybackDefinition, any_dynamic_slot), dynamic);
    g.Write<u8>(object + offsetof(PlaybackDefinition, category), category);
    g.Write<u8>(object + offsetof(PlaybackDefinition, keep_pair_owner), keep_pair);
    return handle;
  }
  u32 Owner(const std::string& name) {
    const u32 owner = env.Alloc(16);
    g.Write<u32>(owner, owner_vtable);
    names.push_back({owner, name});
    return owner;
  }
  // Gives the log readable owners: "-" for no owner and "?" for an address that Owner() did not
  // make.
  std::string Name(u32 owner) {
    for (const auto& [address, name] : names) {
      if (address == owner) return name;
    }
    return owner == 0 ? "-" : "?";
  }
  // Lists the owners of slots 0 to 3, the slots used by categories 0 and 1; the table's other four
  // entries are not shown.
  std::string Owners() {
    std::string out;
    for (u32 i = 0; i < 4; ++i) out += (i ? "," : "") + Name(g.Read<u32>(guest::core::title::kOwnerTable + 4 * i));
    return out;
  }
  u32 Player(bool finished) {
    const u32 player = env.Alloc(16);
    g.Write<u32>(player + offsetof(PlaybackPlayer, flags), finished ? kPlayerFinished : 0);
    return player;
  }
  s32 Start(u32 handle, s32 start, u32 owner) { return StartPlayback(g, handle, start, params, owner); }
  // A category start's sound plays nothing here; what the platform would
  // have started is put in the slot by hand.
  void Playing(u32 slot, u32 player) { g.Write<u32>(records + 8 * slot + 4, player); }

  static constexpr u32 kSlots = 8;
  std::vector<std::string> log;
  std::vector<std::pair<u32, std::string>> names;
  FakeFunction* tell = nullptr;
  u32 owner_vtable = 0, records = 0, params = 0;
};

TEST_F(PlaybackTest, CategoryStartsAlternateAndPreemptTellingTheOldOwnerFirst) {
  const u32 def = Definition(0x00010021, 100, 0, 1, 0);
  const u32 a = Owner("A"), b = Owner("B"), c = Owner("C");
  g.Write<u32>(guest::core::title::kChannelWorkers + 4, 2);  // category 1: slots 2 and 3
  // The result is -1 because there is no player, yet the slot is still taken and its owner
  // recorded, as the next check shows.
  EXPECT_EQ(Start(def, 5, a), -1) << "no sound played";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kOwnerTable + 8), a);
  Playing(2, Player(false));
  EXPECT_EQ(Start(def, 5, b), -1);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kOwnerTable + 12), b) << "slot 2 has an owner: the other of the pair";
  Playing(3, Player(false));
  EXPECT_EQ(Start(def, 5, c), -1);
  // The first start tells nobody. The second takes slot 3 and tells A, owner of the pair's other
  // slot, with code 0 before B is in the table. The third goes back to slot 2: it tells B 0,
  // releases the slot, then tells A 1 for being pre-empted. A is still in the table at that
  // moment, and C replaces it afterwards.
  EXPECT_EQ(log, (std::vector<std::string>{"tell A 0 [-,-,A,-]", "tell B 0 [-,-,A,B]", "release 2",
                                           "tell A 1 [-,-,A,B]"}))
      << "both running: back to the first, pre-empted";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kOwnerTable + 8), c);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kChannelWorkers + 4), 2u);
  EXPECT_EQ(g.Read<u32>(records + 16), def);
  EXPECT_EQ(g.Read<u32>(records + 20), 0u);
  EXPECT_EQ(g.Read<u32>(params + offsetof(PlaybackParams, flags)), 0x01010100u + offsetof(PlaybackParams, flags)) << "the caller's block is not changed";
}

TEST_F(PlaybackTest, AFreeOwnerlessLastSlotIsTakenAgainAndPairOwnersCanBeKept) {
  const u32 keep = Definition(0x00010022, 100, 0, 0, 1);
  const u32 a = Owner("A");
  // Category 0 last used slot 0, as the constructor zeroed its word, so the pair is slots 0 and 1
  // and this entry belongs to slot 1.
  g.Write<u32>(guest::core::title::kOwnerTable + 4, a);  // the pair's other slot has an owner
  Playing(0, Player(true));  // finished
  EXPECT_EQ(Start(keep, 0, 0), -1);
  EXPECT_EQ(g.Read<u32>(records), keep) << "slot 0 is taken again";
  EXPECT_TRUE(log.empty()) << "+108 set: the pair's owner is not told; a finished player is not released";
}

TEST_F(PlaybackTest, DynamicStartsTakeTheFirstIdleSlotAndTouchNoTable) {
  const u32 def = Definition(0x00010023, 100, 1, 0, 0);
  const u32 settings = env.Alloc(256);
  g.Write<s32>(settings + offsetof(PlaybackSettings, first_dynamic_slot), 5);
  struct Case {
    bool with_settings;
    std::vector<u32> busy;
    s32 slot;
  };
  // Without settings the search begins at slot 4, with them at slot 5. The last case gives -1
  // although slot 4 is idle, since the search does not go below the configured first slot.
  for (const Case& c : {Case{false, {}, 4}, Case{false, {4, 5}, 6}, Case{true, {}, 5}, Case{true, {5, 6, 7}, -1}}) {
    for (u32 i = 0; i < kSlots; ++i) g.Write<u32>(records + 8 * i + 4, 0);
    for (const u32 i : c.busy) g.Write<u32>(records + 8 * i + 4, Player(true));  // even a finished one is busy
    g.Write<u32>(guest::core::title::kCameraSettings, c.with_settings ? settings : 0);
    // Set afresh for each case, because a start that finds no slot leaves its player in the queue.
    g_players = {Player(false)};
    log.clear();
    EXPECT_EQ(Start(def, 0, Owner("D")), c.slot);
    EXPECT_EQ(log.size(), c.slot < 0 ? 0u : 1u) << "the stream worker starts the slot's sound";
    EXPECT_EQ(Owners(), "-,-,-,-");
    EXPECT_EQ(g.Read<u32>(guest::core::title::kChannelWorkers), 0u);
  }
}

TEST_F(PlaybackTest, RefusedStarts) {
  EXPECT_EQ(Start(0x00010099, 0, 0), -1) << "dead definition handle";
  const u32 def = Definition(0x00010024, 100, 0, 3, 0);
  g.Write<u32>(guest::core::title::kChannelWorkers + 12, 9);  // past the slot table
  EXPECT_EQ(Start(def, 0, 0), -1);
  // Slot 7 is idle and has no owner, so it is taken itself. The start still returns -1 for want of
  // a player; the record written below is what tells this from the refusal above.
  g.Write<u32>(guest::core::title::kChannelWorkers + 12, 7);  // its pair, slot 6, lies in the table; 7 does too
  EXPECT_EQ(Start(def, 0, 0), -1) << "no player";
  EXPECT_EQ(g.Read<u32>(records + 8 * 7), def);
  EXPECT_EQ(g.Read<u32>(records + 8 * 7 + 4), 0u);
}

TEST_F(PlaybackTest, StartPositionIsTheRemainderOfTheLength) {
  struct Case {
    s32 length, start, position;
  };
  // The remainder keeps the sign of the start: -250 over 100 gives -50, and INT32_MIN over 7 gives
  // -2. Lengths 0 and -1 are expected to give 0, written out by hand because C++ leaves both a
  // remainder by zero and INT32_MIN % -1 undefined.
  for (const Case& c : {Case{100, 250, 50}, Case{100, -250, -50}, Case{0, 77, 0}, Case{-1, INT32_MIN, 0},
                        Case{-1, 5, 0}, Case{7, INT32_MIN, INT32_MIN % 7}}) {
    log.clear();
    // Frees slot 4, where the previous case left its player, so that every case starts in the same
    // slot.
    Playing(4, 0);
    g_players = {Player(false)};
    Start(Definition(0x00010030, c.length, 1, 0, 0), c.start, 0);
    ASSERT_FALSE(log.empty());
    // The flags number is odd while the fixture's filler words are multiples of four, so the
    // worker receives a block with the low flag bit set, not the caller's own value.
    EXPECT_EQ(log.back(), "start " + std::to_string(c.position) + " flags 16843181") << c.length << " " << c.start;
  }
}

TEST_F(PlaybackTest, LengthRoundsEveryProductToSingle) {
  // A base length past 2^24 and a scale of 3: a rounding per product and one
  // rounding of the whole expression differ here.
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 3);
  g.Write<float>(params + offsetof(PlaybackParams, exponent), 0.5f);
  env.PutTitle<double>(guest::core::title::kPitchBase, 1.0);
  // 2^24 + 1 has no single-precision form and becomes 16777216. Times 3 that is 50331648, while
  // the exact product is 50331651 and rounding it once would give 50331652.
  const s32 n = 16777217;
  const float scaled = static_cast<float>(static_cast<double>(n) * 1.0f);
  const float ratio = static_cast<float>(1.0 / static_cast<double>(static_cast<float>(std::pow(1.0, 0.5))));
  const float product = static_cast<float>(static_cast<double>(scaled) * ratio);
  const s32 expected = static_cast<s32>(static_cast<float>(static_cast<double>(product) * 3.0));
  // Makes sure the chosen numbers really separate stepwise rounding from the exact product;
  // otherwise the test would prove nothing.
  ASSERT_NE(expected, static_cast<s32>(static_cast<double>(n) * 3.0));
  g_players = {Player(false)};
  // Starting 3 past the expected length leaves a remainder of 3. A length of 50331651 would leave
  // 0 and one of 50331652 would leave the whole start value, so the logged position reveals the
  // length used.
  Start(Definition(0x00010031, n, 1, 0, 0), expected + 3, 0);
  EXPECT_EQ(log.back(), "start 3 flags 16843181");
}

TEST_F(PlaybackTest, ChannelAndValuePairUpdates) {
  struct Call {
    u32 record;
    double t;
    u32 n, clamp;
  };
  std::vector<Call> calls;
  env.FakeAt(AddressOf(guest::render::routine::InterpolateTransform)).Does([&](PPCContext& c, u8*) {
    // The last argument is compared by its low byte alone, so whatever the upper bits of r6 hold
    // does not matter.
    calls.push_back({c.r3.u32, c.f[1], c.r5.u32, c.r6.u32 & 0xFF});
  });
  // The third record of the table, index 2, which is why the rate is written at channel_rates + 8,
  // the third float.
  const u32 record = guest::core::title::kSuspensionTable + 2 * kChannelRecordSize;
  env.Call(AddressOf(guest::world::routine::RampChannelReset), record);
  const u32 settings = env.Alloc(256);
  g.Write<float>(settings + offsetof(PlaybackSettings, channel_rates) + 8, 0.25f);
  g.Write<u32>(guest::core::title::kCameraSettings, settings);
  env.Call(AddressOf(guest::world::routine::RampChannelReset), record);
  env.Call(AddressOf(guest::world::routine::InterpRecordSetTargets), 0x40001000u, 0.5f, 0.75f);
  // Three calls per reset and two for the targets. With no settings all three parts of the record
  // get 1.0; with settings the first part takes the channel's rate, 0.25, and the parts at +16 and
  // +32 stay at 1.0. The targets go to +24 first, then to +8.
  ASSERT_EQ(calls.size(), 8u);
  const std::vector<std::tuple<u32, double, u32, u32>> expected = {
      {record, 1.0, 0, 0},      {record + 16, 1.0, 0, 0}, {record + 32, 1.0, 0, 0}, {record, 0.25, 0, 0},
      {record + 16, 1.0, 0, 0}, {record + 32, 1.0, 0, 0}, {0x40001018, 0.5, 1, 1},  {0x40001008, 0.75, 1, 1}};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(std::make_tuple(calls[i].record, calls[i].t, calls[i].n, calls[i].clamp), expected[i]) << i;
  }
}

// The records' step: a changed pair sets the volume of the record's
// category: a, scaled by the driven object's gain (its float at +88) as a
// level modifier.
TEST_F(PlaybackTest, DriverRecordsPushOnlyChangedValues) {
  const world::testing::CategoryVolumeFake volume(env, 1);
  std::vector<float> values;
  env.FakeAt(AddressOf(guest::objects::routine::VectorStepB), "VectorStepB");
  env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).Does([&](PPCContext& c, u8* base) {
    // One fake serves two uses: while scripted values remain they are returned in order as a and
    // b, and once they run out the float at the given address is read, which supplies the gain.
    // Each step must therefore be given exactly two values.
    if (values.empty()) {
      c.f[1] = Guest(c, base).Read<float>(c.r3.u32);  // a modifier's gain
      return;
    }
    c.f[1] = values.front();
    values.erase(values.begin());
  });
  const u32 record = guest::core::title::kSubmixChannelRecords + kDriverRecordSize;
  const u32 target = env.Alloc(128);
  g.Write<float>(target + 88, 0.5f);
  g.Write<u32>(target + 68, 0x00020002);
  // The low half of handle 0x00020002 is 2, so its entry is 4 * 2 = 8 bytes into the table.
  g.Write<u32>(guest::core::title::kHandleTable + 8, target);
  g.Write<u32>(record + 4, 1);
  g.Write<u32>(record + 48, 0x00020002);
  // The last values of a and b, kept at +40 and +44. They equal the first step's scripted results,
  // so that step sees no change and sets no volume.
  g.Write<float>(record + 40, 1.0f);
  g.Write<float>(record + 44, 2.0f);
  values = {1.0f, 2.0f};  // a (from +28) then b (from +12)
  env.Call(AddressOf(guest::world::routine::StepRecord80), record, 3);
  EXPECT_TRUE(volume.Volumes().empty());
  values = {3.0f, 2.5f};
  env.Call(AddressOf(guest::world::routine::StepRecord80), record, 3);
  // Only a, scaled by the gain, reaches the volume: 3.0 * 0.5 = 1.5. The new b is just stored, and
  // both stored values are what the next step compares with.
  EXPECT_EQ(volume.Volumes(), std::vector<float>{3.0f * 0.5f});
  EXPECT_EQ(g.Read<float>(record + 40), 3.0f);
  EXPECT_EQ(g.Read<float>(record + 44), 2.5f);
}

}  // namespace
}  // namespace corvale::guest::world
