// Zone tracking of a view over frames: binding, equivalent zones, fades
// between slots, a ninth zone with every slot live, leaving and coming back;
// and the four-place set of a slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kUpdate = 0x82128968;
constexpr u32 kAttach = 0x82128910;
constexpr u32 kEntry = 0x824BD030;
// Eight slots of 32 bytes. In each, +4 holds the handle of the bound zone, +8 a count of uses, and
// +16 to +28 the four places for attached entries.
constexpr u32 kSlots = 0x82451C80;
constexpr u32 kSuspend = 0x8244DDCC;
constexpr u32 kRegistryWord = 0x8244DD84;

u32 Slot(int i) { return kSlots + 32 * static_cast<u32>(i); }

// Drives one entry that follows one view. The entry keeps its current slot at +0, the pending slot
// at +4, the fade at +8 and a state at +24: 2 before the first binding, 0 when settled, 1 while a
// fade out is running.
class ViewZonesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    g.Write<u32>(kRegistryWord, 0x40001000);
    // Answers which zone the view is in: the object's address, or 0 when it is in none.
    env.FakeAt(0x820F3A90).Does([this](PPCContext& c, u8*) {
      queried.push_back(c.r4.u32);
      c.r3.u64 = here;
    });
    env.FakeAt(0x820A28A8).Does([this](PPCContext& c, u8*) { c.r3.u64 = fade_done; });
    env.FakeAt(0x820BA140).Does([this](PPCContext& c, u8*) {
      // Logs the fade's target and the low byte of r6, so "0 1" is the start of a fade out and "1
      // 0" the start of a fade back in.
      fades.push_back(std::to_string(static_cast<int>(c.f[1])) + " " + std::to_string(c.r6.u32 & 0xFF));
      EXPECT_EQ(c.r3.u32, kEntry + 8);
    });
    // The slot's own set-up on its first entry: it becomes active.
    env.FakeAt(0x82111810).Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + 8, g.Read<u32>(c.r3.u32 + 8) + 1); });
    // Each entry that leaves gives its use back.
    env.FakeAt(AddressOf(guest::input::routine::ReleaseSlotPair)).Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + 8, g.Read<u32>(c.r3.u32 + 8) - 1); });
    g.Write<u32>(kEntry + 24, 2);
  }

  // A live object with its handle, and a settings record (or bit 0 for none).
  u32 Zone(u32 index, u32 settings) {
    const u32 object = env.Alloc(256);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    // The object's own word must equal the handle that leads to it. Index 9 gives 0x00010009, the
    // same value Handle(9) builds.
    g.Write<u32>(object + 68, 0x00010000 | index);
    g.Write<u32>(object + 248, settings);
    return object;
  }
  u32 Settings(u32 key, std::vector<u32> handles) {
    const u32 record = env.Alloc(16);
    g.Write<u32>(record + 12, key);
    if (!handles.empty()) {
      // The array's count lies in the word before its first handle, so the record points four
      // bytes into the block.
      const u32 array = env.Alloc(4 + 4 * static_cast<u32>(handles.size())) + 4;
      g.Write<u32>(array - 4, static_cast<u32>(handles.size()));
      for (size_t i = 0; i < handles.size(); ++i) g.Write<u32>(array + 4 * static_cast<u32>(i), handles[i]);
      g.Write<u32>(record + 8, array);
    }
    return record;
  }
  static u32 Handle(u32 object_index) { return 0x00010000 | object_index; }
  int SlotIndex(u32 slot) const { return slot == 0 ? -1 : static_cast<int>((slot - kSlots) / 32); }
  void Step(u32 argument, u8 suspend) {
    g.Write<u8>(kSuspend, suspend);
    // Cleared for each frame, so an expected empty list means that no fade was started in that
    // very frame.
    fades.clear();
    queried.clear();
    env.Call(kUpdate, kEntry, argument, view);
  }

  u32 view = 0;
  u32 here = 0;
  u32 fade_done = 0;
  std::vector<std::string> fades;
  std::vector<u32> queried;
};

TEST_F(ViewZonesTest, AViewMovesBetweenZonesOverFrames) {
  view = env.Alloc(64);
  const u32 shared = Handle(9);
  Zone(9, 1);
  // Zones a and c have the same key and the same handle list, which makes them equivalent; b
  // differs by its key.
  const u32 a = Zone(1, Settings(7, {shared}));
  const u32 b = Zone(2, Settings(8, {}));
  const u32 c = Zone(3, Settings(7, {shared}));
  const u32 d = Zone(4, 1);
  struct Frame {
    const char* name;
    u32 argument;
    u8 suspend;
    u32 zone;
    u32 fade_done;
    u32 state;
    int current, pending;
    std::vector<std::string> fades;
  };
  // After the name come the inputs (argument, suspend byte, zone, fade finished), then the
  // expected state, current slot, pending slot and fades. An argument of 0 or a suspend byte of 1
  // stops new bindings, but a running fade is still completed. On coming back, b gets slot 1 again
  // because that slot kept its handle.
  const Frame frames[] = {
      {"suspended while unbound", 1, 1, a, 0, 2, -1, -1, {}},
      {"a pause loop while unbound", 0, 0, a, 0, 2, -1, -1, {}},
      {"bound at once, no fade", 1, 0, a, 0, 0, 0, -1, {}},
      {"the same zone", 1, 0, a, 0, 0, 0, -1, {}},
      {"an equivalent zone re-points the slot", 1, 0, c, 0, 0, 0, -1, {}},
      {"a pause loop binds nothing", 0, 0, b, 0, 0, 0, -1, {}},
      {"suspended binds nothing", 1, 1, b, 0, 0, 0, -1, {}},
      {"another zone fades out", 1, 0, b, 0, 1, 0, 1, {"0 1"}},
      {"the fade goes on", 1, 0, b, 0, 1, 0, 1, {}},
      {"the fade ends even paused and suspended", 0, 1, b, 1, 0, 1, -1, {"1 0"}},
      {"leaving every zone", 1, 0, 0, 0, 1, 1, -1, {"0 1"}},
      {"out of every zone", 1, 0, 0, 1, 0, -1, -1, {"1 0"}},
      {"coming back", 1, 0, b, 0, 1, -1, 1, {"0 1"}},
      {"back in", 1, 0, b, 1, 0, 1, -1, {"1 0"}},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    here = f.zone;
    fade_done = f.fade_done;
    Step(f.argument, f.suspend);
    EXPECT_EQ(g.Read<u32>(kEntry + 24), f.state);
    EXPECT_EQ(SlotIndex(g.Read<u32>(kEntry)), f.current);
    EXPECT_EQ(SlotIndex(g.Read<u32>(kEntry + 4)), f.pending);
    EXPECT_EQ(fades, f.fades);
  }
  EXPECT_EQ(g.Read<u32>(Slot(0) + 4), Handle(3)) << "slot 0 follows the equivalent zone";
  EXPECT_EQ(g.Read<u32>(Slot(1) + 4), Handle(2));
  EXPECT_EQ(g.Read<u32>(Slot(0) + 16), 0u) << "the entry left slot 0";
  EXPECT_EQ(g.Read<u32>(Slot(1) + 16), kEntry) << "and is attached to slot 1 once";
  for (u32 i = 1; i < 4; ++i) EXPECT_EQ(g.Read<u32>(Slot(1) + 16 + 4 * i), 0u);

  // Every slot bound to a live zone: a ninth zone has no slot, and the view
  // ends with none.
  for (int i = 2; i < 8; ++i) {
    const u32 filler = 20 + static_cast<u32>(i);
    Zone(filler, 1);
    g.Write<u32>(Slot(i) + 4, Handle(filler));
  }
  here = d;
  fade_done = 0;
  Step(1, 0);
  EXPECT_EQ(g.Read<u32>(kEntry + 24), 1u);
  // The view still fades out of its old zone, and when that fade ends it is left with no current
  // slot although it stands in d.
  EXPECT_EQ(g.Read<u32>(kEntry + 4), 0u) << "no slot for the ninth zone";
  EXPECT_EQ(fades, std::vector<std::string>{"0 1"});
  fade_done = 1;
  Step(1, 0);
  EXPECT_EQ(g.Read<u32>(kEntry), 0u);
  EXPECT_EQ(g.Read<u32>(kEntry + 24), 0u);
  EXPECT_EQ(g.Read<u32>(Slot(1) + 16), 0u);
  for (int i = 0; i < 8; ++i) EXPECT_NE(g.Read<u32>(Slot(i) + 4), Handle(4)) << i;
}

TEST_F(ViewZonesTest, OnlyEquivalentZonesOfAnActiveSlotRePointIt) {
  view = env.Alloc(64);
  Zone(9, 1);
  Zone(10, 1);
  struct Case {
    const char* name;
    u32 current_key, next_key;
    std::vector<u32> current_handles, next_handles;
    bool current_without_settings, next_without_settings;
    u32 slot_state;
    bool repointed;
  };
  // Handles are compared by the objects they resolve to, not by their words: 0x00050009 reaches
  // slot 9, whose object is marked 0x00010009, so it counts as none, just like 0. Key, count and
  // each resolved object must agree, both zones need settings, and the slot's word at +8 must be
  // 1.
  const Case cases[] = {
      {"same key and handles", 7, 7, {Handle(9)}, {Handle(9)}, false, false, 1, true},
      {"stale and zero handles both resolve to none", 7, 7, {0x00050009}, {0}, false, false, 1, true},
      {"another key", 7, 8, {}, {}, false, false, 1, false},
      {"another count", 7, 7, {Handle(9)}, {}, false, false, 1, false},
      {"another object", 7, 7, {Handle(9)}, {Handle(10)}, false, false, 1, false},
      {"no settings on the current zone", 7, 7, {}, {}, true, false, 1, false},
      {"no settings on the next zone", 7, 7, {}, {}, false, true, 1, false},
      {"the slot is not active", 7, 7, {}, {}, false, false, 2, false},
  };
  u32 index = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 current = Zone(index, c.current_without_settings ? 1 : Settings(c.current_key, c.current_handles));
    const u32 next = Zone(index + 1, c.next_without_settings ? 1 : Settings(c.next_key, c.next_handles));
    // Frees the slots filled by earlier rows, so that slot 1 is the first free one whenever the
    // next zone needs its own.
    for (int i = 0; i < 8; ++i) g.Write<u32>(Slot(i) + 4, 0);
    g.Write<u32>(Slot(0) + 4, Handle(index));
    g.Write<u32>(Slot(0) + 8, c.slot_state);
    g.Write<u32>(kEntry, Slot(0));
    // State 0 puts the entry straight into the settled state on slot 0, without the frames that
    // would normally lead there.
    g.Write<u32>(kEntry + 24, 0);
    here = next;
    Step(1, 0);
    (void)current;
    if (c.repointed) {
      EXPECT_EQ(g.Read<u32>(Slot(0) + 4), Handle(index + 1));
      EXPECT_EQ(g.Read<u32>(kEntry + 24), 0u);
      EXPECT_TRUE(fades.empty());
    } else {
      EXPECT_EQ(g.Read<u32>(Slot(0) + 4), Handle(index));
      EXPECT_EQ(g.Read<u32>(kEntry + 24), 1u);
      EXPECT_EQ(g.Read<u32>(kEntry + 4), Slot(1)) << "the next zone binds the first free slot";
    }
    // Each row uses two fresh indices, so its zones do not share handles with an earlier row.
    index += 2;
  }
}

// An entry already present is left where it is, a new one takes the first empty place, and with
// four held the call changes nothing. The count at +8 rises just when 0xD0 is added, so repeated
// or refused calls do not run the set-up.
TEST_F(ViewZonesTest, TheFourPlaceSetAddsOnceAndRefusesWhenFull) {
  const u32 owner = env.Alloc(32);
  struct Step {
    u32 value;
    std::vector<u32> places;
    u32 set_ups;
  };
  g.Write<u32>(owner + 16, 0xA0);  // place 3 free
  g.Write<u32>(owner + 20, 0xB0);
  g.Write<u32>(owner + 24, 0xC0);
  const Step steps[] = {
      {0xA0, {0xA0, 0xB0, 0xC0, 0}, 0},     // already there
      {0xD0, {0xA0, 0xB0, 0xC0, 0xD0}, 1},  // the free place
      {0xE0, {0xA0, 0xB0, 0xC0, 0xD0}, 1},  // full: refused
      {0xC0, {0xA0, 0xB0, 0xC0, 0xD0}, 1},
  };
  for (const Step& s : steps) {
    env.Call(kAttach, owner, s.value);
    std::vector<u32> places;
    for (u32 i = 0; i < 4; ++i) places.push_back(g.Read<u32>(owner + 16 + 4 * i));
    EXPECT_EQ(places, s.places) << std::hex << s.value;
    EXPECT_EQ(g.Read<u32>(owner + 8), s.set_ups) << std::hex << s.value;
  }
  // With a place free again, the value refused above is accepted, and it goes into the gap instead
  // of the end.
  g.Write<u32>(owner + 20, 0);  // places 1 free, 3 held
  env.Call(kAttach, owner, 0xE0u);
  EXPECT_EQ(g.Read<u32>(owner + 20), 0xE0u) << "the first free place";
}

}  // namespace
}  // namespace corvale::guest::effects
