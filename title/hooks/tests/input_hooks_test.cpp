// The pad-state override over the guest fixture, each test with the filters
// it adds and no others.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "guest/kit/testing/guest_test.h"
#include "title/hooks/input_hooks.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/tests/hook_lists.h"
#include "title/hooks/tests/replaced_body_fakes.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;
using testing::Fakes;

// The one filter the tests add; what it does is set per case.
std::function<void(uint32_t, PadState&, bool&)> g_filter;
// Atomic because the two-thread test runs the filter on both threads at once. The function above
// is only replaced while no reader is running.
std::atomic<int> g_filter_calls = 0;
// Each reading thread stores its own number here, and the filter copies it into the state to keep
// the two threads' states apart.
thread_local int16_t t_reader = 0;
// Counts the call even when no function is set, so a row with a null filter can still check that
// the chain ran.
void ScriptedFilter(uint32_t user, PadState& state, bool& connected) {
  g_filter_calls.fetch_add(1);
  if (g_filter) g_filter(user, state, connected);
}
// Called only by tests that want a filter. ScopedHookLists takes the entry out again when the
// fixture ends.
void JoinChain() { AddPadFilter(&ScriptedFilter, false); }

struct PlatformRead {
  bool connected;
  u32 packet = 0;
  uint16_t buttons = 0;
};

class InputHooksTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::ResetFakes();
    g_filter = nullptr;
    g_filter_calls = 0;
    record = env.Alloc(16);
  }
  // The platform reads `read` for every user.
  void Platform(PlatformRead read) {
    // A disconnected read returns its status and leaves the record untouched, so the record then
    // shows only what the test or the override put there.
    Fakes().xinput = [read](guest::PPCContext& c, guest::u8* b) {
      if (!read.connected) {
        c.r3.u64 = kDeviceNotConnected;
        return;
      }
      auto& r = guest::Guest(c, b).At(guest::Ptr<GuestPadRecord>(c.r4.u32));
      r.packet = read.packet;
      r.buttons = read.buttons;
      r.left_trigger = 9;
      c.r3.u64 = 0;
    };
  }
  // Calls through the guest address and not the C++ function, so the read takes the path a call
  // from the title would take.
  u32 Read(u32 user, u32 address) { return env.Call<u32>(kXInputGetStateAddress, user, address); }
  GuestPadRecord& Record() { return g.At(guest::Ptr<GuestPadRecord>(record)); }
  u32 record = 0;
  testing::ScopedHookLists lists_;
};

// With an empty chain the packet number comes through as 41, with no change counter added.
TEST_F(InputHooksTest, WithoutFiltersTheTitleSeesThePlatformRead) {
  Platform({true, 41, kPadB});
  EXPECT_EQ(Read(0, record), 0u);
  EXPECT_EQ(u32(Record().packet), 41u);
  EXPECT_EQ(Record().buttons, kPadB);
  Platform({false});
  EXPECT_EQ(Read(1, record), kDeviceNotConnected);
  EXPECT_EQ(Fakes().xinput_calls, 2);
}

// Each row reads once, in order; counters carry from row to row.
TEST_F(InputHooksTest, TheChainMergesConnectsAndNumbersPackets) {
  JoinChain();
  struct Row {
    const char* name;
    u32 user;
    bool to_record;  // false: a zero record address
    PlatformRead platform;
    std::function<void(uint32_t, PadState&, bool&)> filter;
    bool filter_called;
    u32 r3;
    uint16_t buttons;   // the record afterwards
    u32 packet;         // the record afterwards, without the user's counter
    bool plus_counter;  // the packet also holds the user's change counter
  };
  // Reports a pad even where the platform has none, which is how a filter connects a user.
  const auto press_a = [](uint32_t, PadState& s, bool& c) {
    s.buttons |= kPadA;
    c = true;
  };
  // Gives a new stick position on each call, so no two reads of user 2 are alike and its change
  // counter goes up by one each time.
  int toggle = 0;
  const auto toggle_x = [&](uint32_t, PadState& s, bool&) { s.left_x = static_cast<int16_t>(++toggle); };
  // For user 2 the packets are 100 + 1 = 101, 100 + 2 = 102 and 90 + 3 = 93, so each differs from
  // the one before even when the platform's number repeats or falls. A state the filter leaves as
  // it was keeps the platform's number. When a filter disconnects the pad, only the status changes
  // and the platform's record stays. User 4 and a zero record address pass the chain by.
  const Row rows[] = {
      // The first read differs from the all-zero start: user 0's counter becomes 1.
      {"a filter that changes nothing", 0, true, {true, 70, kPadB}, nullptr, true, 0, kPadB, 70, false},
      {"connected by a filter", 0, true, {false}, press_a, true, 0, kPadA, 0, true},
      {"disconnected by a filter", 0, true, {true, 80, kPadY},
       [](uint32_t, PadState&, bool& c) { c = false; }, true, kDeviceNotConnected, kPadY, 80, false},
      {"running packet numbers 1", 2, true, {true, 100, 0}, toggle_x, true, 0, 0, 100, true},
      {"running packet numbers 2", 2, true, {true, 100, 0}, toggle_x, true, 0, 0, 100, true},
      {"running packet numbers 3", 2, true, {true, 90, 0}, toggle_x, true, 0, 0, 90, true},
      {"user 4", 4, true, {true, 5, kPadX}, press_a, false, 0, kPadX, 5, false},
      {"no record", 1, false, {false}, press_a, false, kDeviceNotConnected, 0, 0, false},
  };
  u32 last_packet_of_user2 = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Platform(row.platform);
    g_filter = row.filter;
    g_filter_calls = 0;
    const int body_calls = Fakes().xinput_calls;
    // Cleared for each row, otherwise a disconnected platform would leave the previous row's
    // buttons and packet to be compared.
    Record() = GuestPadRecord{};
    EXPECT_EQ(Read(row.user, row.to_record ? record : 0), row.r3);
    EXPECT_EQ(Fakes().xinput_calls, body_calls + 1) << "the replaced body runs once";
    EXPECT_EQ(g_filter_calls, row.filter_called ? 1 : 0);
    EXPECT_EQ(Record().buttons, row.buttons);
    // The counter is read after the call, since the packet holds the value this read has just
    // reached. Users outside the pad range have no counter to ask for.
    const u32 counter = row.user < kPadUsers ? PadChangeCounter(row.user) : 0;
    EXPECT_EQ(u32(Record().packet), row.packet + (row.plus_counter ? counter : 0));
    if (row.user == 2) {
      EXPECT_NE(u32(Record().packet), last_packet_of_user2);
      last_packet_of_user2 = Record().packet;
    }
  }
  EXPECT_EQ(PadChangeCounter(2), 3u);
  EXPECT_EQ(PadChangeCounter(3), 0u);
}

// Both ways of calling by address must end in the override, with no trap raised.
TEST_F(InputHooksTest, DirectAndIndirectCallsReachTheOverride) {
  Platform({true, 3, kPadA});
  ctx.r3.u64 = 0;
  ctx.r4.u64 = record;
  guest::CallIndirect(ctx, base, kXInputGetStateAddress, 0x82000100);
  EXPECT_EQ(Fakes().xinput_calls, 1);
  // r3 carries the user in and the status out, so the arguments are set anew before the second
  // call.
  ctx.r3.u64 = 0;
  ctx.r4.u64 = record;
  guest::CallAddress(ctx, base, kXInputGetStateAddress);
  EXPECT_EQ(Fakes().xinput_calls, 2);
  EXPECT_EQ(ctx.r3.u64, 0u);
  EXPECT_EQ(Record().buttons, kPadA);
  EXPECT_TRUE(env.traps().empty());
}

// Two guest threads read pads at once, each with its own context; the merged
// states change on every read, so every read counts once.
TEST_F(InputHooksTest, TwoThreadsReadingPadsCountEveryChange) {
  JoinChain();
  Platform({true, 0, 0});
  // Each thread counts its own reads in n. Two reads in a row from one thread differ in left_x and
  // two from different threads differ in right_x, so in any interleaving each merged state differs
  // from the one before it.
  g_filter = [](uint32_t, PadState& s, bool&) {
    thread_local int16_t n = 0;
    s.left_x = ++n;
    s.right_x = t_reader;
  };
  constexpr int kReads = 2000;
  // Only the difference is checked, so earlier reads of user 1 do not matter.
  const u32 before = PadChangeCounter(1);
  // Each thread has its own context, stack and record; the user, and with it the change counter,
  // is what they share.
  auto reader = [&](int16_t id, u32 stack_top, u32 own_record) {
    t_reader = id;
    guest::PPCContext c{};
    c.r1.u64 = stack_top;
    for (int i = 0; i < kReads; ++i) {
      c.r3.u64 = 1;
      c.r4.u64 = own_record;
      guest::CallAddress(c, base, kXInputGetStateAddress);
    }
  };
  const u32 second = env.Alloc(16);
  // The two stack tops are 0x70000 bytes apart, which keeps the threads' guest frames from
  // overlapping.
  std::thread a(reader, 1, guest::testing::GuestEnvironment::kStackBase + 0x80000, record);
  std::thread b(reader, 2, guest::testing::GuestEnvironment::kStackBase + 0xF0000, second);
  a.join();
  b.join();
  // Read only after both joins. 2 * 2000 = 4000 changes are expected, and a lost update between
  // the threads would make the number smaller.
  EXPECT_EQ(PadChangeCounter(1) - before, 2u * kReads);
}

}  // namespace
}  // namespace corvale::title::hooks
