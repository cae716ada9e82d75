/*
 * Runs the guest's keyboard table update against key states written into guest memory and checks
 * the key, character and idle fields it leaves there. State passes from one update to the next: an
 * edge compares a key with the previous update, and press times and idle time depend on the shared
 * input clock. The order of raw writes and updates within a test therefore matters. Raw bytes
 * survive only an update with refresh 0, so tests that hold keys down pass 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/input/update.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"

namespace corvale::guest::input {
namespace {

using namespace update_globals;

class KeyboardTableTest : public testing::InputTest {
 protected:
  // Key states lie 24 bytes apart from the same base address that the KeyboardState fields are
  // read from.
  u32 Key(u32 k) { return guest::core::title::kControlOptionsA + 24 * k; }
  ControlState& State(u32 k) { return g.At<ControlState>(Key(k)); }
  void SetRaw(u32 k, u8 raw) { State(k).raw = raw; }
  // Moves the guest clock before the call and passes the same tick count, so absolute press times
  // and elapsed time agree. Zero ticks runs another update at the same time.
  void Update(u32 ticks, u32 refresh, u32 accumulate) {
    g.Write<u32>(guest::input::title::kInputClock, g.Read<u32>(guest::input::title::kInputClock) + ticks);
    env.Call(AddressOf(guest::input::routine::UpdateKeyboardTable), ticks, refresh, accumulate);
  }
  u8 Typed() { return g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, typed_char)); }
  u32 Idle() { return g.Read<u32>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, idle_time)); }
};

// No device writes the keys' raw bytes: a raw byte set before an update is
// in the previous copy too and makes no edge; the derived keys do.
TEST_F(KeyboardTableTest, RefreshClearsAndStampingKeeps) {
  g.Write<u32>(guest::input::title::kInputClock, 100);
  g.Write<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connected), 1);
  SetRaw(70, 255);
  Update(0, 0, 1);
  EXPECT_EQ(State(70).pressed, 0) << "raw written before the update";
  EXPECT_EQ(State(68).pressed, 1);
  EXPECT_EQ(State(68).double_press, 1) << "stamped at this update's time";
  // Key 70 still holds 255 because refresh was 0, so key 68 is derived again. The clock goes from
  // 100 to 600, which becomes the press time.
  Update(500, 0, 1);  // held across a stamp: the hold restarts at the stamp
  EXPECT_EQ(State(68).raw, 255);
  EXPECT_EQ(u32{State(68).press_time}, 600u);
  EXPECT_EQ(u32{State(68).held_time}, 0u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connected)), 1) << "refresh 0 leaves the tail";
  EXPECT_EQ(u32{State(40).press_time}, 600u) << "every key is stamped";

  Update(10, 1, 1);
  EXPECT_EQ(State(70).raw, 0);
  EXPECT_EQ(State(68).raw, 0);
  EXPECT_EQ(State(68).released, 1);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connected)), 0);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connection_changed)), 1);
  // This write does not survive the refresh: key 70 is cleared before key 68 is derived from it.
  // The connected byte was already 0, so no connection change is reported.
  SetRaw(70, 255);
  Update(10, 1, 1);
  EXPECT_EQ(State(68).raw, 0) << "refresh clears the sources first";
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connection_changed)), 0);
}

TEST_F(KeyboardTableTest, DerivedKeys) {
  struct Case {
    std::vector<u32> held;
    std::vector<u32> derived;
  };
  const Case cases[] = {
      {{70}, {68}}, {{74}, {68}}, {{71}, {69}}, {{73}, {69}}, {{63}, {62}}, {{67}, {62}},
      {{1}, {105, 106}}, {{61}, {105, 106}}, {{94}, {105, 106}},
      {{95}, {78}}, {{102}, {79}}, {{104}, {80}}, {{92}, {81}}, {{96}, {82}}, {{98}, {83}},
      {{103}, {84}}, {{99}, {85}}, {{97}, {86}}, {{101}, {87}},
      {{88, 95}, {}},  // key 88 held: no digit merge
  };
  const std::vector<u32> all = {68, 69, 62, 105, 106, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87};
  for (const Case& c : cases) {
    // Clearing every raw byte, derived keys included, and updating once leaves the previous copy
    // at zero. Without that, a key derived in the last case would show no press edge in this one.
    for (u32 k = 0; k < kKeyboardKeys; ++k) SetRaw(k, 0);
    Update(0, 0, 1);
    for (const u32 k : c.held) SetRaw(k, 200);
    Update(0, 0, 1);
    for (const u32 k : all) {
      const bool want = std::find(c.derived.begin(), c.derived.end(), k) != c.derived.end();
      EXPECT_EQ(State(k).raw, want ? 255 : 0) << "key " << k << " from " << c.held.back();
      EXPECT_EQ(State(k).pressed, want ? 1 : 0) << "key " << k << " from " << c.held.back();
    }
  }
  // A digit key is its own source only while key 88 is up.
  for (u32 k = 0; k < kKeyboardKeys; ++k) SetRaw(k, 0);
  Update(0, 0, 1);
  SetRaw(80, 3);
  Update(0, 0, 1);
  EXPECT_EQ(State(80).raw, 255);
  // Key 80 must be written again, since the last update turned its 3 into 255. With key 88 down
  // the 3 stays.
  SetRaw(88, 1);
  SetRaw(80, 3);
  Update(0, 0, 1);
  EXPECT_EQ(State(80).raw, 3);
}

TEST_F(KeyboardTableTest, TypedCharacter) {
  for (u32 k = 0; k < kKeyboardKeys; ++k) {
    // Two bytes per key: the plain character, then the shifted one. Opposite letter cases show
    // which byte was used.
    env.PutTitle<u8>(guest::core::title::kControlCodeMap + 2 * k, static_cast<u8>('A' + k % 26));
    env.PutTitle<u8>(guest::core::title::kControlCodeMap + 2 * k + 1, static_cast<u8>('a' + k % 26));
  }
  env.PutTitle<u8>(guest::core::title::kControlCodeMap + 2 * 69, 0);  // types nothing
  g.Write<u32>(guest::input::title::kInputClock, 10000);
  // The released update in between gives each press a fresh edge. Sources written directly make
  // none, so key 70 types nothing itself and the character comes from key 68: 68 % 26 is 16,
  // giving 'Q'.
  const auto press = [&](std::vector<u32> sources) {
    for (u32 k = 0; k < kKeyboardKeys; ++k) SetRaw(k, 0);
    Update(100, 0, 1);
    for (const u32 k : sources) SetRaw(k, 255);
    Update(100, 0, 1);
    return Typed();
  };
  EXPECT_EQ(press({95, 101}), 'A' + 87 % 26) << "keys 78 and 87: the highest index wins";
  EXPECT_EQ(press({70}), 'A' + 68 % 26);
  EXPECT_EQ(press({71}), 0) << "a key without a character";
  EXPECT_EQ(press({63, 74}), 'a' + 68 % 26) << "shift through the derived key 62, itself typing";
  Update(100, 0, 1);
  EXPECT_EQ(Typed(), 0) << "held without repeat types nothing";

  // Repeats type again: with a negative delay the stamped hold of 0 passes.
  g.Write<s32>(guest::input::title::kRepeatDelay, -1);
  g.Write<s32>(guest::input::title::kRepeatInterval, 250);
  press({70});
  std::vector<u32> typed_at;
  for (u32 t = 1; t <= 8; ++t) {
    Update(100, 0, 1);
    if (Typed() != 0) typed_at.push_back(t);
  }
  // With 100 ticks per update, 300 is the first elapsed time past the 250 interval. Counting
  // restarts at the update that typed: at update 5 only 200 ticks have passed since update 3, so
  // the next character comes at 6.
  EXPECT_EQ(typed_at, (std::vector<u32>{3, 6}));
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(KeyboardTableTest, IdleTimeGrowsOnlyWhileNothingChanges) {
  Update(0, 1, 1);
  const u32 start = Idle();
  Update(40, 1, 1);
  Update(40, 1, 1);
  EXPECT_EQ(Idle(), start + 80);
  Update(40, 1, 0);
  EXPECT_EQ(Idle(), start + 80) << "accumulate off";
  for (u32 k = 0; k < kKeyboardKeys; ++k) EXPECT_EQ(State(k).pressed, 0);
  EXPECT_EQ(Typed(), 0);
  // Refresh 0 stamps every key with the new clock value, which counts as a change even though no
  // key moved.
  Update(40, 0, 1);
  EXPECT_EQ(Idle(), 0u) << "the stamp changed the press times";
  g.Write<u32>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, idle_time), 0xFFFFFFF0u);
  Update(0, 0, 1);
  EXPECT_EQ(Idle(), 0xFFFFFFF0u) << "a stamp at the same time changes nothing";
  // Refresh 1 avoids a new stamp, so the ticks are added: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits.
  Update(0x20, 1, 1);
  EXPECT_EQ(Idle(), 0x10u) << "wraps";
}

}  // namespace
}  // namespace corvale::guest::input
