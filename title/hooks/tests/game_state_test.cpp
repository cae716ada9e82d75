// The game-state tracker over the guest fixture, its hooks reached through
// the kit's hook sites. The tracker's state lives for the process: each test
// starts from no ticks and with only the listeners it adds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/system_hooks.h"
#include "title/hooks/tests/hook_lists.h"
#include "guest/core/title_data.h"

namespace corvale::game_state {
namespace {

using guest::HookSiteName;
using guest::u32;
using guest::u8;

// Not set back between tests. The camera test below moves it far ahead, and the tests that follow
// it in the process go on from there.
int64_t g_now = 1'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;

// The listeners are plain functions with no object behind them, so what they hear is gathered in
// these globals, which SetUp empties.
std::vector<std::string> g_maps;
int g_ticks = 0;
void OnMap(const std::string& map) { g_maps.push_back(map); }
void OnTick() { ++g_ticks; }

class GameStateTest : public guest::testing::GuestTest {
 protected:
  // Ticks are reset because the tracker would otherwise still hold the first tick and the pause
  // state of an earlier test. The log setting is turned on since several tests count the tracker's
  // lines.
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    title::hooks::InstallHookSites();
    ResetTicksForTesting();
    GetGameStateSettings().log_game_state.Set(true);
    g_maps.clear();
    g_ticks = 0;
  }
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    GetGameStateSettings().log_game_state.Set(false);
  }
  // Copies the path into guest memory and hands its address to the map-load site, as the hook
  // takes a guest address and not a host string.
  void Open(std::string_view path) { guest::CallHookSite(ctx, base, HookSiteName::kMapLoad, env.AddText(path)); }
  void Tick(u8 paused) { guest::WorldTickSites(ctx, base, paused); }
  qel::testing::LogCapture log;
  // Built with the fixture, before SetUp runs, so the lists are already empty when a test adds its
  // listener; they are put back when the fixture is destroyed.
  title::hooks::testing::ScopedHookLists lists_;
};

// A path counts as a map when it has a maps folder in it and ends in .map, both without regard to
// case. What is recorded is in lower case and starts at that folder.
TEST_F(GameStateTest, MapLoadsRecordTheMapFromMapsOn) {
  AddMapListener(&OnMap);
  const std::string front = kFrontEndMap;
  struct Row {
    std::string_view path;
    std::string map;  // the current map afterwards
    bool heard;       // the listeners heard of it
  };
  // The order matters: the four rejected paths expect the level01 map that the second row
  // recorded. There "d:\data\" is dropped and "maps\level01.map" is kept. The first and last rows
  // differ in device and case yet give the same front-end map.
  const Row rows[] = {
      {"game:\\Maps\\CE314EA5F3F1F99E.MAP", front, true},
      {"d:\\data\\maps\\level01.map", "maps\\level01.map", true},
      {"game:\\maps\\rock.dds", "maps\\level01.map", false},       // a texture
      {"game:\\maps\\x.tex", "maps\\level01.map", false},
      {"game:\\data\\level02.map", "maps\\level01.map", false},    // not under maps
      {".map", "maps\\level01.map", false},                       // 4 characters
      {"PATCH:\\MAPS\\ce314ea5f3f1f99e.map", front, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Taken before the load, so each row checks for exactly one new call or none.
    const size_t heard = g_maps.size();
    Open(row.path);
    EXPECT_EQ(CurrentMap(), row.map);
    EXPECT_EQ(g_maps.size(), heard + (row.heard ? 1 : 0));
    if (row.heard) {
      EXPECT_EQ(g_maps.back(), row.map);
    }
    EXPECT_EQ(AtFrontEnd(), row.map == front);
    EXPECT_EQ(InLevel(), row.map != front);
  }
  EXPECT_EQ(log.Count(3, {"corvale: game_state: map maps\\level01.map"}), 1);
  // The map of the last row stays current when the site passes a zero address.
  guest::CallHookSite(ctx, base, HookSiteName::kMapLoad, 0);  // no path
  EXPECT_EQ(CurrentMap(), front);
}

// Covers the time since the first tick, the 150 ms window after the latest tick, and the pause
// lines, which come on changes only.
TEST_F(GameStateTest, TicksTimeStampsAndPauseChanges) {
  AddTickListener(&OnTick);
  EXPECT_FALSE(WorldTickedRecently());
  EXPECT_EQ(SecondsSinceFirstTick(), 0.0);

  // This tick fixes the origin for SecondsSinceFirstTick; the later ones at 500 ms do not move it.
  Tick(0);
  EXPECT_FALSE(IsPaused());
  EXPECT_EQ(log.Count(3, {"game_state: "}), 0) << "unpaused from the start";
  g_now += 500 * kMs;
  Tick(1);
  // Any non-zero byte means paused, so going from 1 to 2 and back is no change and adds no second
  // line.
  Tick(2);
  Tick(1);
  EXPECT_TRUE(IsPaused());
  EXPECT_EQ(log.Count(3, {"corvale: game_state: paused"}), 1);
  EXPECT_EQ(g_ticks, 4) << "listeners run on every tick";
  EXPECT_DOUBLE_EQ(SecondsSinceFirstTick(), 0.5);

  // The window is counted from the ticks at 500 ms and its end is exclusive: an age of 149 ms is
  // recent, 150 ms is not.
  g_now += 149 * kMs;
  EXPECT_TRUE(WorldTickedRecently());
  g_now += 1 * kMs;
  EXPECT_FALSE(WorldTickedRecently());
  Tick(0);
  EXPECT_EQ(log.Count(3, {"corvale: game_state: unpaused"}), 1);
}

TEST_F(GameStateTest, CameraWritesAndMovieFramesAreRecentFor150Ms) {
  // Far past any earlier stamp: the first write ends whatever window was open.
  g_now = int64_t{4'000'000'000'000'000'000};
  // The jump in time makes every earlier stamp old, so both answers start out false whichever
  // tests ran before.
  EXPECT_FALSE(CameraWrittenRecently());
  EXPECT_FALSE(MovieFrameRecently());
  guest::CallHookSite(ctx, base, HookSiteName::kCameraWrite, 0);
  guest::CallHookSite(ctx, base, HookSiteName::kMovieFrameBegin, 0);
  EXPECT_EQ(log.Count(3, {"corvale: game_state: gameplay camera writes"}), 1);
  // A second capture that starts after the first line, so it can show that the next write adds
  // nothing.
  qel::testing::LogCapture window;
  g_now += 149 * kMs;
  EXPECT_TRUE(CameraWrittenRecently());
  EXPECT_TRUE(MovieFrameRecently());
  guest::CallHookSite(ctx, base, HookSiteName::kCameraWrite, 0);
  // The camera was written again at 149 ms and is now exactly 150 ms old, while the movie frame
  // from 0 ms is 299 ms old.
  g_now += 150 * kMs;
  EXPECT_FALSE(CameraWrittenRecently());
  EXPECT_FALSE(MovieFrameRecently());
  EXPECT_TRUE(window.Lines().empty()) << "inside the one-second window";
  // 149 + 150 + 701 = 1000 ms since the first write, which is when the next rate line is due. Of
  // the writes at 0, 149 and 1000 ms the rate counts two.
  g_now += 701 * kMs;
  guest::CallHookSite(ctx, base, HookSiteName::kCameraWrite, 0);  // 1.0 s after the window began
  EXPECT_EQ(window.Count(3, {"corvale: game_state: gameplay camera writes 2/s"}), 1);
}

// The manager is looked up as a table of 4-byte pointers at kCineManagers, picked by
// kCineManagerIndex. Index 1 therefore reads the entry at + 4.
TEST_F(GameStateTest, TheCineManagerIsFoundOnlyWhenLiveAndReadable) {
  const u32 manager = env.Alloc(256);
  g.Write<u32>(manager + kCineManagerLiveOffset, 1);
  g.Write<u8>(manager + kCineManagerSkippableOffset, 1);
  env.PutTitle<u32>(::corvale::guest::core::title::kCineManagers + 4, manager);
  env.PutTitle<u32>(::corvale::guest::core::title::kCineManagerIndex, 1);
  bool skippable = false;
  EXPECT_EQ(FindCineManager(), manager);
  EXPECT_TRUE(QueryCineManager(&skippable));
  EXPECT_TRUE(skippable);
  // The out-parameter is optional; a caller that only wants to know whether a cutscene is live
  // passes null.
  EXPECT_TRUE(QueryCineManager(nullptr));

  g.Write<u32>(manager + kCineManagerLiveOffset, 0);
  EXPECT_EQ(FindCineManager(), 0u) << "not live";
  env.PutTitle<u32>(::corvale::guest::core::title::kCineManagerIndex, 0);
  EXPECT_EQ(FindCineManager(), 0u) << "no manager at index 0";
  // The index is still 0, so this entry is the one looked up. Its address must be checked before
  // the live word is read, as there is no guest memory behind it.
  env.PutTitle<u32>(::corvale::guest::core::title::kCineManagers, 0x10000000);  // outside every heap
  EXPECT_EQ(FindCineManager(), 0u);
  skippable = true;
  EXPECT_FALSE(QueryCineManager(&skippable));

  env.PutTitle<u32>(::corvale::guest::core::title::kCineManagerIndex, 7);
  EXPECT_EQ(FindCineManager(), 0u);
  // The repeated lookup shows that the same bad index is warned about once, not on each call.
  EXPECT_EQ(FindCineManager(), 0u);
  EXPECT_EQ(log.Count(4, {"corvale: game_state: unexpected cine manager index 7"}), 1);
  EXPECT_EQ(log.Lines().size(), 1u) << "an unreadable manager gives no message";
}

TEST_F(GameStateTest, RangesAreReadableWhenBothEndsAre) {
  const u32 block = guest::testing::GuestEnvironment::kScratchBase + 0x10000;
  EXPECT_TRUE(IsGuestRangeReadable(block, 0x2000));
  // The last byte would be 0xFFFFFF00 + 0x100 = 0x100000000, which no longer fits a 32-bit guest
  // address.
  EXPECT_FALSE(IsGuestRangeReadable(0xFFFFFF00, 0x101)) << "past 0xFFFFFFFF, never a wrap";
  EXPECT_FALSE(IsGuestRangeReadable(block, 0));
  // Only the second 0x1000 bytes lose access. A range of 0x2000 ends at block + 0x1FFF inside
  // them, while one of 0x1000 ends at block + 0xFFF just before.
  env.address_space().LookupHeap(block)->SetProtect(block + 0x1000, 0x1000, qel::kernel::kProtectNoAccess);
  EXPECT_FALSE(IsGuestRangeReadable(block, 0x2000)) << "the last byte is protected";
  EXPECT_TRUE(IsGuestRangeReadable(block, 0x1000));
  // Here the first byte is the bad end: it lies one below the heap, and the second byte is the
  // heap's first.
  EXPECT_FALSE(IsGuestRangeReadable(guest::testing::GuestEnvironment::kScratchBase - 1, 2)) << "no heap there";
}

}  // namespace
}  // namespace corvale::game_state
