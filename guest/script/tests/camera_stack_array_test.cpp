// The camera stacks as a whole: reset, the per-frame update of the active
// stacks and the global manager, the global camera mode, the stack whose top
// entry follows an object, the shared list in the view records, a stack's
// construction and the choice of a camera record by view code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using namespace elements;
using guest::testing::FakeFunction;

// The tests read and write fields at offsets from this address directly, so it is the global
// element manager itself and not a word that points to it.
constexpr u32 kManager = guest::core::title::kWaitScreenSource;

// The stacks are one contiguous block whose address is published in a title word, which is where
// the routines under test look them up. A routine they call runs for real unless the fixture or a
// test puts a fake at its address.
class CameraStackArrayTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    stacks = env.Alloc(kCameraStackCount * kCameraStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 0x0BEBC200);
    // The sign bit makes a copied float zero visible: its bits read back as 0x80000000, while a
    // field cleared with an integer zero reads as 0.
    env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);
    // The fake stores the layout as well as recording it. Without the store a second switch-on
    // would save the test's starting layout instead of the 0 set by the first, and the case of two
    // ons would fail.
    env.FakeAt(AddressOf(guest::script::routine::SetViewLayout), "layout").Does([this](PPCContext& c, u8*) {
      layouts.push_back(c.r3.u32);
      g.Write<u32>(guest::script::title::kViewLayout, c.r3.u32);
    });
  }
  u32 Stack(u32 i) const { return stacks + kCameraStackSize * i; }
  // The index of a stack address, or 9 for the global manager.
  std::string Name(u32 address, u32 offset) const {
    // The manager is compared before the offset is taken off, because it lies outside the block of
    // stacks. For a member of a stack the subtraction leaves a multiple of the stack size, so
    // Stack(3) + offset gives "3".
    return address == kManager ? "global" : std::to_string((address - offset - stacks) / kCameraStackSize);
  }
  u32 stacks = 0;
  std::vector<u32> layouts;
};

TEST_F(CameraStackArrayTest, ResetMarksEveryStackDeactivatesTheFifthAndResetsTheGlobalManagerAndCamera) {
  // Starting with every stack active shows that the reset clears just the one at index 4 and
  // leaves indices 0 to 3 as they were.
  for (u32 i = 0; i < kCameraStackCount; ++i) g.Write<u8>(Stack(i) + kCameraStackActive, 1);
  // The fill covers both of the manager's blocks, so a field that the reset skips still holds the
  // pattern and can be told from one that it sets to zero.
  for (u32 at = 0; at < 112; at += 4) g.Write<u32>(kManager + at, 0xA5A5A5A5);
  g.Write<u32>(guest::script::title::kViewLayout, 2);
  FakeFunction& refresh = env.FakeAt(AddressOf(guest::script::routine::CameraStackRecordReset), "camera refresh");
  env.Call(AddressOf(guest::script::routine::ResetCameraStacks));
  ASSERT_EQ(refresh.calls().size(), kCameraStackCount);
  for (u32 i = 0; i < kCameraStackCount; ++i) {
    EXPECT_EQ(refresh.calls()[i].r[0], Stack(i) + kCameraStackRecord) << "each stack's camera record, in order";
    EXPECT_EQ(g.Read<u8>(Stack(i) + kCameraStackReset), 1u) << i;
    EXPECT_EQ(g.Read<u8>(Stack(i) + kCameraStackActive), i < 4 ? 1u : 0u) << i;
  }
  // The global manager: zero bytes and words, the tick word, the float's
  // bits (a negative zero, so a conversion would show).
  const u32 fields[][2] = {{8, 0x00000000}, {12, 0x0BEBC200}, {16, 0}, {20, 0x80000000}, {32, 0},
                           {60, 0x00000000}, {64, 0x0BEBC200}, {68, 0}, {72, 0x80000000}, {84, 0}};
  // The offsets form two blocks with the same layout 52 bytes apart: 8 and 60, 12 and 64, 16 and
  // 68, 20 and 72, 32 and 84. The untouched offsets checked further down pair up in the same way.
  for (const auto& [at, want] : fields) {
    // Guest words are big-endian, so clearing the bytes at +8, +9 and +10 and leaving +11 alone
    // turns 0xA5A5A5A5 into 0x000000A5. A store of a whole word would lose the last byte and fail
    // here.
    if (at == 8 || at == 60) {
      EXPECT_EQ(g.Read<u32>(kManager + at), 0x000000A5u) << at << ": three bytes cleared, the fourth kept";
    } else {
      EXPECT_EQ(g.Read<u32>(kManager + at), want) << at;
    }
  }
  for (const u32 at : {24u, 28u, 36u, 44u, 76u, 80u, 88u, 96u}) EXPECT_EQ(g.Read<u32>(kManager + at), 0xA5A5A5A5u) << at;
  // The global camera's reset: the layout saved and set to 0, the mode byte on.
  EXPECT_EQ(layouts, std::vector<u32>{0});
  // The layout of 2 written before the call must be saved before SetViewLayout(0) runs, since the
  // fake overwrites the current layout and a later save would yield 0.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kSavedViewLayout), 2u);
  EXPECT_EQ(g.Read<u8>(guest::script::title::kSingleView), 1u);
}

TEST_F(CameraStackArrayTest, UpdateAdvancesTheActiveStacksInOrderAndAlwaysTheGlobalManager) {
  std::vector<std::string> log;
  // The copy must stay within one stack: the destination is its vector block and the source its
  // own view record, which is checked by going from the block's address back to the stack and on
  // to the record.
  env.FakeAt(AddressOf(guest::objects::routine::CameraViewCopyFrom), "block").Does([&](PPCContext& c, u8*) {
    log.push_back("block " + Name(c.r3.u32, kCameraStackBlock));
    EXPECT_EQ(c.r4.u32, c.r3.u32 - kCameraStackBlock + kCameraStackViewRecord);
  });
  env.FakeAt(AddressOf(guest::script::routine::UpdateElementManager), "manager").Does([&](PPCContext& c, u8*) {
    log.push_back("manager " + Name(c.r3.u32, kCameraStackManager));
  });
  env.Call(AddressOf(guest::script::routine::UpdateActiveCameraStacks));
  EXPECT_EQ(log, std::vector<std::string>{"manager global"}) << "no stack active";
  log.clear();
  g.Write<u8>(Stack(1) + kCameraStackActive, 1);
  // The value 7 checks that any nonzero byte counts as active, not just 1.
  g.Write<u8>(Stack(3) + kCameraStackActive, 7);
  g.Write<u8>(Stack(2) + kCameraStackReset, 1);  // the reset mark is no activity
  env.Call(AddressOf(guest::script::routine::UpdateActiveCameraStacks));
  // Each active stack finishes its block copy and its manager update before the next stack starts,
  // and the global manager comes last.
  EXPECT_EQ(log, (std::vector<std::string>{"block 1", "manager 1", "block 3", "manager 3", "manager global"}));
}

TEST_F(CameraStackArrayTest, GlobalCameraPairsRestoreTheLayoutAndTwoOnsRestoreZero) {
  struct Case {
    std::vector<u32> calls;
    std::vector<u32> layouts;  // as SetViewLayout is asked
  };
  // Traced from layout 3 and saved layout 5: on saves 3 and asks for 0, then off asks for 3. With
  // two ons the second saves the current 0, so the 3 is lost and off asks for 0. A lone off asks
  // for the saved 5.
  const Case cases[] = {
      {{1, 0}, {0, 3}},
      {{1, 1, 0}, {0, 0, 0}},  // the second on saves the 0 of the first
      {{0}, {5}},              // off restores whatever was saved
  };
  for (const Case& c : cases) {
    layouts.clear();
    // Both words are rewritten for each case because the calls of the previous case change them,
    // and they differ so that the result shows which of the two was used.
    g.Write<u32>(guest::script::title::kViewLayout, 3);
    g.Write<u32>(guest::script::title::kSavedViewLayout, 5);
    for (const u32 on : c.calls) {
      // The marker is renewed before every call, so a reset done by an earlier on cannot be
      // mistaken for one done by a later off.
      g.Write<u32>(kManager + 16, 0x1111);
      // Off is passed as 0x100, which is nonzero as a word, so testing the whole register would
      // wrongly switch the camera on.
      env.Call(AddressOf(guest::script::routine::ResetGlobalCamera), on | 0x100);  // only the low byte counts
      EXPECT_EQ(g.Read<u8>(guest::script::title::kSingleView), on);
      EXPECT_EQ(g.Read<u32>(kManager + 16), on ? 0u : 0x1111u) << "the manager is reset only when on";
    }
    EXPECT_EQ(layouts, c.layouts) << c.calls.size();
  }
}

TEST_F(CameraStackArrayTest, FindCameraStackForObjectTakesTheLowestActiveStackWhoseTopEntryFollowsIt) {
  const u32 object = env.Alloc(128), other = env.Alloc(128);
  // The low half of a handle selects the table slot and the object repeats the full handle at +68.
  // The stale case passes 0x60007: slot 7 still holds the object, but its own word is 0x50007, so
  // there is no match.
  const u32 handle = 0x50007, other_handle = 0x60008;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, object);
  g.Write<u32>(object + 68, handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 8, other);
  g.Write<u32>(other + 68, other_handle);
  struct Top {
    u32 kind, handle;
    u8 active;
    s32 count = 2;
  };
  struct Case {
    const char* name;
    std::vector<Top> tops;  // stacks 0.. (the rest have no entries)
    s32 want;               // stack index or -1
  };
  // In the third case stack 0 is refused for its kind and stack 1 for its handle, while stacks 2
  // and 3 both match, so the answer 2 proves that the lowest index wins.
  const Case cases[] = {
      {"active match", {{4, handle, 1}}, 0},
      {"inactive skipped", {{4, handle, 0}, {9, handle, 1}}, 1},
      {"kind 3 never", {{3, handle, 1}, {4, other_handle, 1}, {5, handle, 1}, {4, handle, 1}}, 2},
      {"lower entry no match", {{4, handle, 1, 1}}, -1},
      {"no entries", {{4, handle, 1, 0}}, -1},
      {"stale handle", {{4, handle + 0x10000, 1}}, -1},
  };
  for (const Case& c : cases) {
    for (u32 i = 0; i < kCameraStackCount; ++i) {
      const u32 record = Stack(i) + kCameraStackRecord;
      // Stacks without a given top are written with zeros rather than skipped, since they would
      // otherwise keep the match of an earlier case.
      const Top top = i < c.tops.size() ? c.tops[i] : Top{0, 0, 0, 0};
      g.Write<u8>(Stack(i) + kCameraStackActive, top.active);
      // The count is at +32 of the record and the entries start at +48. Counts of 1 and 0 leave a
      // matching pair in entry 1, above the top, which the search must not pick up.
      g.Write<s32>(record + 32, top.count);
      // Entry 1 is the top of a count of 2; entry 0 holds the pair when
      // the count is 1, with the handle of the object the other way round.
      const u32 entry0 = record + 48, entry1 = entry0 + camera::kStackEntrySize;
      g.Write<u32>(entry1, top.kind);
      g.Write<u32>(entry1 + kCameraEntryHandle, top.handle);
      g.Write<u32>(entry0, top.count == 1 ? 2 : 4);
      g.Write<u32>(entry0 + kCameraEntryHandle, top.count == 1 ? handle : 0);
    }
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::FindCameraStackForObject), object), c.want < 0 ? 0 : Stack(c.want)) << c.name;
  }
}

TEST_F(CameraStackArrayTest, AStackIsBuiltWithItsTableOwnerAndRecordThenOwnsItsManagerInactiveAndMarkedReset) {
  const u32 stack = Stack(2);
  g.Write<u8>(stack + kCameraStackActive, 1);
  std::vector<std::string> log;
  // Writing the owner here imitates the real constructor and fixes the order: if the stack stored
  // itself as owner before this call, the 0 passed in would overwrite it and the owner check would
  // fail.
  env.FakeAt(AddressOf(guest::script::routine::ConstructElementManager), "manager").Does([&](PPCContext& c, u8*) {
    log.push_back(std::to_string(c.r3.u32 - stack) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    g.Write<u32>(c.r3.u32 + 4, c.r4.u32);  // the manager's owner word
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class238Construct), stack, 0x4400), stack);
  EXPECT_EQ(log, std::vector<std::string>{"6208 0 0"});
  EXPECT_EQ(g.Read<u32>(stack), guest::script::title::kCameraStackVtable);
  EXPECT_EQ(g.Read<u32>(stack + 4), 0x4400u);
  EXPECT_EQ(g.Read<u32>(stack + kCameraStackManager + 4), stack) << "the manager is built with owner 0, then owned by the stack";
  EXPECT_EQ(g.Read<u8>(stack + kCameraStackActive), 0u);
  EXPECT_EQ(g.Read<u8>(stack + kCameraStackReset), 1u);
}

TEST_F(CameraStackArrayTest, SelectAnswersTheRecordItsViewCodeNamesOrTheCameraOfAnActiveObject) {
  const u32 selector = env.Alloc(48), object = env.Alloc(64), found = env.Alloc(16);
  // The fakes capture these by reference, so each case steers them by assigning new values before
  // the call.
  u32 evaluated = 0, active = 1;
  std::vector<std::string> log;
  env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "evaluate").Does([&](PPCContext& c, u8*) {
    log.push_back("evaluate " + std::to_string(c.r3.u32 - selector) + " " + std::to_string(c.r4.u32));
    c.r3.u64 = evaluated;
  });
  env.FakeAt(AddressOf(guest::script::routine::IsObjectActive), "active").Does([&](PPCContext& c, u8*) {
    log.push_back(c.r3.u32 == object ? "active object" : "active other");
    c.r3.u64 = active;
  });
  env.FakeAt(AddressOf(guest::script::routine::CameraStackFindRecordForElement), "find").Does([&](PPCContext& c, u8*) {
    log.push_back((c.r3.u32 == object ? "find object " : "find other ") + std::to_string(c.r4.u32));
    c.r3.u64 = found;
  });
  const u32 global = env.Alloc(16);
  struct Case {
    const char* name;
    u32 code, stacks, global, evaluated, active, flag, want;
    std::vector<std::string> log;
  };
  const u32 s = stacks, r = kCameraStackRecord;
  // Codes 1 and 2 both give stack 0, codes 3 to 5 give stacks 1 to 3, and code 7 gives stack 4,
  // because 6 is taken by the global record. Only code 0 goes through the object, which the empty
  // logs of the other cases confirm. The activity answers 0x101 and 0x100 show that just the low
  // byte of that result is tested.
  const Case cases[] = {
      {"code 1", 1, s, 0, 0, 1, 1, s + r, {}},
      {"code 2, the same record", 2, s, 0, 0, 1, 1, s + r, {}},
      {"code 3", 3, s, 0, 0, 1, 1, s + kCameraStackSize + r, {}},
      {"code 4", 4, s, 0, 0, 1, 1, s + 2 * kCameraStackSize + r, {}},
      {"code 5", 5, s, 0, 0, 1, 1, s + 3 * kCameraStackSize + r, {}},
      {"code 7", 7, s, 0, 0, 1, 1, s + 4 * kCameraStackSize + r, {}},
      {"code 6, the global record", 6, s, global, 0, 1, 1, global, {}},
      {"code 6 without one", 6, s, 0, 0, 1, 1, 0, {}},
      {"code 6 before the stacks", 6, 0, global, 0, 1, 1, global, {}},
      {"code 3 before the stacks", 3, 0, global, 0, 1, 1, 0, {}},
      {"code 8", 8, s, global, object, 1, 1, 0, {}},
      {"code 0xFFFFFFFF", 0xFFFFFFFF, s, global, object, 1, 1, 0, {}},
      {"code 0, flag 1", 0, s, 0, object, 1, 1, found, {"evaluate 12 1", "active object", "find object 1"}},
      {"code 0, flag 0", 0, s, 0, object, 0x101, 0, found, {"evaluate 12 1", "active object", "find object 0"}},
      {"code 0, inactive", 0, s, 0, object, 0x100, 1, 0, {"evaluate 12 1", "active object"}},
      {"code 0, no object", 0, s, 0, 0, 1, 1, 0, {"evaluate 12 1"}},
  };
  // The stacks' active bytes do not count.
  for (u32 i = 0; i < kCameraStackCount; ++i) g.Write<u8>(Stack(i) + kCameraStackActive, i == 2 ? 1 : 0);
  for (const Case& c : cases) {
    log.clear();
    g.Write<u32>(selector + 8, c.code);
    // A null stack block must give 0 for a stack code instead of a small offset from null, while
    // code 6 still answers, as its record does not depend on the stacks.
    g.Write<u32>(guest::core::title::kCameraStacks, c.stacks);
    g.Write<u32>(guest::script::title::kGlobalCameraRecord, c.global);
    evaluated = c.evaluated;
    active = c.active;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CameraStackSelect), selector, c.flag), c.want) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST_F(CameraStackArrayTest, ViewListsGetTheWordAZeroAndAtMostFiftySharedEntries) {
  const u32 services = env.Alloc(256);
  // Builds a list in the form the routine expects: the count word sits just before the first entry
  // and the returned address is that of the entry. For 60 entries the count word is 0x8000003C,
  // whose flag bit must be masked off.
  auto list_of = [&](u32 n) {
    const u32 block = env.Alloc(4 + 4 * n + 4);
    g.Write<u32>(block, n | 0x80000000);  // flag bits above the count
    for (u32 k = 0; k < n; ++k) g.Write<u32>(block + 4 + 4 * k, 0x7000 + k);
    return block + 4;
  };
  struct Case {
    const char* name;
    bool services;
    u32 entries;  // 0 with a null list
    u32 copied;
  };
  const Case cases[] = {{"no services", false, 0, 0}, {"null list", true, 0, 0}, {"three", true, 3, 3}, {"sixty", true, 60, 50}};
  for (const Case& c : cases) {
    g.Write<u32>(guest::core::title::kSceneServices, c.services ? services : 0);
    g.Write<u32>(services + kSharedList, c.entries == 0 ? 0 : list_of(c.entries));
    for (u32 i = 0; i < kCameraStackCount; ++i) {
      // The fill runs 8 bytes into the vector block behind the view record, so an entry copied
      // past the list's room would show there.
      for (u32 at = kViewListWord; at < kCameraStackBlock - kCameraStackViewRecord + 8; at += 4) g.Write<u32>(Stack(i) + kCameraStackViewRecord + at, 0xEEEEEEEE);
    }
    env.Call(AddressOf(guest::script::routine::UpdateCameraStackViewLists), 0x1234u);
    for (u32 i = 0; i < kCameraStackCount; ++i) {
      const u32 view = Stack(i) + kCameraStackViewRecord;
      EXPECT_EQ(g.Read<u32>(view + kViewListWord), 0x1234u) << c.name;
      EXPECT_EQ(g.Read<u32>(view + kViewListZero), 0u) << c.name;
      for (u32 k = 0; k < kViewListRoom; ++k) {
        // Slots past the copied count keep the fill: a shorter list does not clear the rest. With
        // three entries, slot 2 holds 0x7002 and slot 3 is untouched.
        ASSERT_EQ(g.Read<u32>(view + kViewListEntries + 4 * k), k < c.copied ? 0x7000 + k : 0xEEEEEEEEu) << c.name << " " << i << " " << k;
      }
      // The vector block after the view record is never written.
      EXPECT_EQ(g.Read<u32>(Stack(i) + kCameraStackBlock), 0xEEEEEEEEu) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script
