// The cine-manager and flag-state sync through the core's bit streams, the
// cine manager's destructor body, the pad float pairs and the view enable
// with its rate update, over synthetic objects in guest memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/world_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::kDefault;
using Log = std::vector<std::string>;

constexpr u32 kFlags = 360, kReference = 896, kWords = 900;
// Bits 9, 10, 12 to 15 and 21, the ones the sync carries. Bit 3 is not among them: a read clears
// it even if the writer had it set.
constexpr u32 kSyncedBits = 1u << 12 | 1u << 13 | 1u << 15 | 1u << 14 | 1u << 21 | 1u << 9 | 1u << 10;

// Drives the sync through a small record of three words: the mode, the stream to write and the
// stream to read. Both streams share one buffer but have their own cursors, so a later call can
// read what an earlier one wrote with no copying.
class CineSyncTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    buffer = env.Alloc(64);
    writer = Stream(64);
    reader = Stream(64);
    sync = env.Alloc(16);
    g.Write<u32>(sync + 4, writer);
    g.Write<u32>(sync + 8, reader);
    g.Write<u32>(guest::core::title::kCineManagers, 0);
    g.Write<u32>(guest::core::title::kCineManagers + 4, 0);
    env.FakeAt(AddressOf(guest::script::routine::ForEachWorldEntry), "lookup").Does([this](PPCContext& c, u8*) {
      // r3 carries both the argument, a pointer to two words, and the answer, so the words must be
      // read before r3 is overwritten.
      looked_up.emplace_back(g.Read<u32>(c.r3.u32), g.Read<u32>(c.r3.u32 + 4));
      c.r3.u64 = found;
    });
  }
  // Takes the address from buffer, which must be allocated first. The cursor at +8 is not written
  // here; the tests count on it starting at 0.
  u32 Stream(s32 bytes) {
    const u32 s = env.Alloc(sizeof(core::BitStream));
    g.Write<u32>(s, buffer);
    g.Write<s32>(s + 4, bytes);
    return s;
  }
  s32 Cursor(u32 stream) const { return g.Read<s32>(stream + 8); }
  // Bit 0 of the mode asks for a write and bit 1 for a read; with both set only the write happens.
  void Sync(u32 object, u32 mode) {
    g.Write<u32>(sync, mode);
    env.Call(AddressOf(guest::script::routine::SyncCineAndFlagState), object, sync);
  }

  u32 buffer = 0, writer = 0, reader = 0, sync = 0, found = 0;
  std::vector<std::pair<u32, u32>> looked_up;
};

TEST_F(CineSyncTest, RoundTripRestoresTheIndexTheSyncedBitsAndTheReferences) {
  const u32 source = env.Alloc(1024), target = env.Alloc(1024);
  const u32 ref = env.Alloc(64), other = env.Alloc(64);
  g.Write<u32>(ref + 8, 0x11223344);
  g.Write<u32>(ref + 12, 0x55667788);
  g.Write<u32>(source + kFlags, 1u << 12 | 1u << 15 | 1u << 21 | 1u << 10 | 1u << 3 | 1u << 30);
  g.Write<u32>(source + kReference, ref);
  g.Write<u32>(source + kWords, 0xCAFEF00D);
  g.Write<u32>(source + kWords + 4, 7);
  g.Write<u32>(guest::core::title::kCineManagerIndex, 1);
  Sync(source, 1);
  EXPECT_GT(Cursor(writer), 0);
  EXPECT_EQ(Cursor(reader), 0);

  // The index and the target's flags start out different from the source's, so a match can only
  // come from the stream. Bits 13, 14 and 9 are set here to be cleared by the zeros the source
  // sent, while bit 0 must survive and the source's bit 30 must not appear.
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  g.Write<u32>(target + kFlags, 1u << 13 | 1u << 14 | 1u << 9 | 1u << 3 | 1u << 0);
  // An object other than ref, which proves that the target's pointer comes from looking up the two
  // words at ref + 8 and not from a pointer carried in the stream.
  found = other;
  Sync(target, 2);
  // Equal cursors mean the read consumed exactly as much as the write produced.
  EXPECT_EQ(Cursor(reader), Cursor(writer));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagerIndex), 1u);
  EXPECT_EQ(g.Read<u32>(target + kFlags) & kSyncedBits, 1u << 12 | 1u << 15 | 1u << 21 | 1u << 10);
  EXPECT_EQ(g.Read<u32>(target + kFlags) & ~kSyncedBits, 1u << 0) << "bit 3 cleared, the others kept";
  EXPECT_EQ(looked_up, (std::vector<std::pair<u32, u32>>{{0x11223344, 0x55667788}}));
  EXPECT_EQ(g.Read<u32>(target + kReference), other);
  EXPECT_EQ(g.Read<u32>(target + kWords), 0xCAFEF00Du);
  EXPECT_EQ(g.Read<u32>(target + kWords + 4), 7u);
}

TEST_F(CineSyncTest, ModeBitsAndAnAbsentReference) {
  const u32 source = env.Alloc(1024), target = env.Alloc(1024);
  SCOPED_TRACE("neither bit: nothing");
  Sync(source, 0);
  EXPECT_EQ(Cursor(writer), 0);
  EXPECT_EQ(Cursor(reader), 0);

  SCOPED_TRACE("both bits: written, not read");
  Sync(source, 3);
  const s32 written = Cursor(writer);
  EXPECT_GT(written, 0);
  EXPECT_EQ(Cursor(reader), 0);

  SCOPED_TRACE("a presence bit 0 clears the reference and looks nothing up");
  g.Write<u32>(target + kReference, env.Alloc(64));
  // Non-zero, so a lookup result used by mistake would show up in the reference.
  found = 0x1234;
  Sync(target, 2);
  EXPECT_EQ(Cursor(reader), written);
  EXPECT_EQ(g.Read<u32>(target + kReference), 0u);
  EXPECT_TRUE(looked_up.empty());

  SCOPED_TRACE("a stream without data reads zeros for the single bits");
  g.Write<s32>(reader + 4, 0);
  g.Write<s32>(reader + 8, 0);
  g.Write<u32>(target + kFlags, kSyncedBits | 1u << 3);
  g.Write<u32>(target + kReference, env.Alloc(64));
  Sync(target, 2);
  EXPECT_EQ(g.Read<u32>(target + kFlags), 0u);
  EXPECT_EQ(g.Read<u32>(target + kReference), 0u);
}

class CineManagerDestroyTest : public testing::WorldTest {};

// The body must empty a table entry only if the index at +256 is in range and that entry holds
// this very manager. The log fixes the order too: children are deleted before the array at +96 is
// freed, and the base destructor runs last.
TEST_F(CineManagerDestroyTest, LeavesTheTableOnlyAtItsOwnEntry) {
  for (const auto& [address, name] : std::vector<std::pair<u32, std::string>>{
           {AddressOf(guest::core::routine::DeleteChildObjects), "children"},
           {AddressOf(guest::script::managed::routine::Class355DestroyBody), "record"},
           {AddressOf(guest::core::routine::FreeCountedArray), "array"},
           {AddressOf(guest::core::routine::ManagedObjectDestroy), "base"}}) {
    Logged(address, name);
  }
  struct Case {
    const char* name;
    u32 index;
    bool other_in_entry;
    u32 want0, want1;  // 1: the manager still there, 2: the other manager
  };
  const Case cases[] = {
      {"index 0", 0, false, 0, 2},
      {"index 1", 1, false, 2, 0},
      {"index 2 names no entry", 2, false, 2, 2},
      {"the entry holds another manager", 0, true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 manager = env.Alloc(512), other = env.Alloc(512);
    names[manager] = "M";
    names[manager + 96] = "M.children";
    names[manager + 100] = "M.record";
    g.Write<u32>(manager + 256, c.index);
    g.Write<u32>(guest::core::title::kCineManagers, c.index == 0 && !c.other_in_entry ? manager : other);
    g.Write<u32>(guest::core::title::kCineManagers + 4, c.index == 1 ? manager : other);
    // For index 2 this word does match the manager, so a body without a range check would clear
    // it. In the last case entry 0 holds another manager, which clearing by index alone would
    // drop.
    g.Write<u32>(guest::core::title::kCineManagers + 8, manager);  // past the table
    log.clear();
    env.Call(AddressOf(guest::script::routine::CineManagerDestroyBody), manager);
    EXPECT_EQ(log, (Log{"children M", "record M.record", "array M.children", "base M"}));
    EXPECT_EQ(g.Read<u32>(manager), guest::script::title::kCineManagerVtable);
    const auto want = [&](u32 w) { return w == 0 ? 0u : other; };
    EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagers), want(c.want0));
    EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagers + 4), want(c.want1));
    EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagers + 8), manager);
  }
}

// The object holds an override pair at +12636, followed by four pad pairs of 8 bytes each from
// +12644. The fake plane pick logs which pair it was handed and writes nothing, so the floats
// checked later are not its doing.
class PadFloatPairsTest : public testing::WorldTest {
 protected:
  static constexpr u32 kPresent = 0x40000000;
  void SetUp() override {
    WorldTest::SetUp();
    object = env.Alloc(12704);
    names[object + 12636] = "override";
    for (u32 i = 0; i < 4; ++i) names[object + 12644 + 8 * i] = "pad " + std::to_string(i);
    env.FakeAt(AddressOf(guest::script::routine::PickPlanePoint), "pair").Does([this](PPCContext& c, u8*) {
      const bool shape = c.r4.u32 == 0x5150 && c.r5.u32 == object + 128 && c.r6.u32 != c.r3.u32;
      log.push_back(std::string(shape ? "pair " : "pair wrong ") + NameOf(c.r3.u32));
    });
  }
  u32 Block(u32 i) const { return guest::core::title::kControllerStates + 2116 * i; }
  void Pad(u32 i, u8 a, u8 b, float x, float y) {
    g.Write<u8>(Block(i) + 2068, a);
    g.Write<u8>(Block(i) + 2081, b);
    g.Write<float>(Block(i) + 1992, x);
    g.Write<float>(Block(i) + 2016, y);
  }
  std::pair<float, float> Pair(u32 at) const { return {g.Read<float>(at), g.Read<float>(at + 4)}; }

  u32 object = 0;
};

TEST_F(PadFloatPairsTest, SourcesThatAreOnGiveTheirPairsAndThePresentBit) {
  const u32 overrides = guest::core::title::kGlobalStateRecord;
  g.Write<s32>(overrides + 148, -3);
  // This is 2^24 + 1, the first positive whole number a float can't hold; the tie goes to the even
  // neighbour, 16777216.
  g.Write<s32>(overrides + 152, 16777217);  // rounds to single precision
  struct Case {
    const char* name;
    u8 flag, active;
    u8 pad_a, pad_b;  // pad 2's bytes; the other pads are off
    bool apply;
    bool present;
    std::pair<float, float> override_pair, pad_pair;
    Log log;
  };
  const std::pair<float, float> neutral{kDefault, kDefault}, point{-3.0f, 16777216.0f}, pad{0.25f, -8.5f};
  const Case cases[] = {
      {"all off", 0, 0, 0, 0, true, false, neutral, neutral, {}},
      {"override on, not active", 1, 0, 0, 0, false, true, point, neutral, {}},
      {"override on and active copies without the bit", 1, 1, 0, 0, true, false, point, neutral, {"pair override"}},
      {"pad flag without its second byte", 0, 0, 1, 0, true, false, neutral, neutral, {}},
      {"pad second byte without its flag", 0, 0, 0, 1, true, false, neutral, neutral, {}},
      {"pad on", 0, 0, 1, 1, false, true, neutral, pad, {}},
      {"both on, applied", 1, 0, 1, 1, true, true, point, pad, {"pair override", "pair pad 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(overrides + 124, c.flag);
    g.Write<u8>(overrides + 127, c.active);
    // Pads 0, 1 and 3 keep their second byte on and hold the same floats as pad 2, so reading the
    // wrong block or skipping the first byte would show in their pairs.
    for (u32 i = 0; i < 4; ++i) Pad(i, i == 2 ? c.pad_a : 0, i == 2 ? c.pad_b : 1, pad.first, pad.second);
    // The present bit starts set, so a case that wants it off proves that it gets cleared; 0x100
    // is there to be kept.
    g.Write<u32>(object + 112, kPresent | 0x100 | (c.apply ? 1 : 0));
    // All ones is a NaN when read as a float and equals nothing, so a pair left unwritten can't
    // pass for a neutral one.
    for (u32 i = 0; i < 10; ++i) g.Write<u32>(object + 12636 + 4 * i, 0xFFFFFFFF);
    log.clear();
    env.Call(AddressOf(guest::script::routine::RefreshPadFloatPairs), object, 0x5150u);
    EXPECT_EQ(g.Read<u32>(object + 112), (c.present ? kPresent : 0) | 0x100 | (c.apply ? 1 : 0));
    EXPECT_EQ(Pair(object + 12636), c.override_pair);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Pair(object + 12644 + 8 * i), i == 2 ? c.pad_pair : neutral) << "pad " << i;
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(PadFloatPairsTest, EnableViewAndUpdateRateAnswersTheRateItStored) {
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  Logged(AddressOf(guest::script::routine::SetProjectionMode), "enable").Does([this](PPCContext& c, u8*) {
    log.push_back("enable " + NameOf(c.r3.u32) + " " + std::to_string(c.r4.u32 & 0xFF));
  });
  const u32 view = env.Alloc(4096);
  names[view] = "view";
  const u32 rate = view + 3540;
  // The cases share one view and must run in this order. The first leaves 4.0 as the previous
  // value, and the second then gives (10.0 - 4.0) / (4 * 0.5) = 3.0. With 0 ticks there is no time
  // to divide by, and the title default is expected.
  for (const auto& [ticks, value, want] : std::vector<std::tuple<s32, float, float>>{{0, 4.0f, kDefault}, {4, 10.0f, 3.0f}}) {
    SCOPED_TRACE(ticks);
    log.clear();
    const float got = env.Call<float>(AddressOf(guest::script::routine::EnableViewAndUpdateRate), view, 99u, ticks, value);
    // The test passes 99, yet the enable call must receive 1.
    EXPECT_EQ(log, Log{"enable view 1"});
    EXPECT_EQ(got, want);
    EXPECT_EQ(g.Read<float>(rate + 4), value);
    // After the first call this is the value just given, after the second the one before it, so it
    // is 4.0 both times.
    EXPECT_EQ(g.Read<float>(rate), 4.0f);
  }
}

}  // namespace
}  // namespace corvale::guest::script
