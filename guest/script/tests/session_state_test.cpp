// The threaded service's construction on a real guest thread, and the
// session services over the global state object: state queries, readiness,
// the frame-step gate, member keys and requests, deferred requests, the state
// target test and the channel data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "guest/app/tests/net_fixture.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/services/session_state.h"
#include "runtime/kernel/kernel.h"
#include "guest/app/routines.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using app_services::ThreadedService;

// Guest address of the one service object. It is a fixed global rather than an allocation, so both
// fixtures below rewrite its bytes and its guard word before a test, and no test may count on what
// an earlier one left there.
constexpr u32 kService = guest::script::title::kThreadedService;

// ---------------------------------------------------------------------------
// The threaded service on a real worker thread.

class ServiceInstanceTest : public guest::testing::GuestTest {
 protected:
  // The 0xCD fill stands for memory nobody has set: a field the test later reads as 0 must have
  // been cleared by the construction itself. The guard starts at 0x100, with bit 0 (built) clear
  // and a foreign bit set, so the first call has to construct and must leave that foreign bit
  // alone.
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    processor = &env.FakeAt(AddressOf(guest::console::routine::SetThreadProcessor), "processor");
    work = &env.AddFake("work");
    after = &env.AddFake("after");
    // Slot 1 keeps the real signal routine because the worker is driven through it. Slots 4 and 5,
    // at table offsets +16 and +20, lead to the two fakes, so their call counts tell how often the
    // worker went round.
    env.PutTitleVtable(guest::script::title::kServiceVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, work->address(), after->address()});
    std::memset(g.Host(kService), 0xCD, sizeof(ThreadedService));
    g.Write<u32>(guest::script::title::kThreadedServiceGuard, 0x100);  // the guard word follows the service
  }
  // A service that was built owns a worker thread on this fixture's kernel, so it is stopped
  // before the kernel is released. Guard bit 0 tells whether a test built it at all.
  void TearDown() override {
    if ((g.Read<u32>(guest::script::title::kThreadedServiceGuard) & 1) != 0 && !exited) ThreadedServiceExit(g);
    kernel.reset();
  }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  FakeFunction* processor = nullptr;
  FakeFunction* work = nullptr;
  FakeFunction* after = nullptr;
  // Set by a test that has already run the exit list. Without it TearDown would run the service's
  // exit a second time on a destroyed object.
  bool exited = false;
};

TEST_F(ServiceInstanceTest, BuiltOnceOnProcessorFiveAndStoppedByItsExit) {
  std::vector<u32> stacks;
  // The linked body is fetched before the fake takes over its address. The fake can then record
  // the argument and still start a real thread; looked up afterwards, the address would already
  // lead to the fake.
  PPCFunc* begin = env.LinkedBody(AddressOf(guest::console::routine::BeginThread));
  ASSERT_NE(begin, nullptr);
  env.FakeAt(AddressOf(guest::console::routine::BeginThread)).Does([&](PPCContext& c, u8* b) {
    stacks.push_back(c.r4.u32);
    begin(c, b);
  });
  // Two calls in a row must give the same address while the lists filled by the fakes show one
  // thread and one processor choice, so the second call takes the guard's short way.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::ThreadedServiceInstance)), kService);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ThreadedServiceInstance)), kService);
  ASSERT_EQ(stacks.size(), 1u) << "one worker thread";
  // The second argument of the thread start is the stack size: 153600 bytes is 150 * 1024.
  EXPECT_EQ(stacks[0], 153600u);
  ASSERT_EQ(processor->calls().size(), 1u);
  EXPECT_EQ(processor->calls()[0].r[1], 5u);
  // 0x100 before and 0x101 after: the construction sets bit 0 into the guard word and does not
  // overwrite the word with 1.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kThreadedServiceGuard), 0x101u);
  EXPECT_EQ(g.Read<u32>(kService), guest::script::title::kServiceVtable);
  // These 2000 bytes held 0xCD before the call, so a zero in each of them shows that the request
  // area was cleared explicitly. ASSERT stops at the first bad offset and prevents thousands of
  // repeated failures.
  for (u32 offset = offsetof(ThreadedService, requests); offset < offsetof(ThreadedService, requests) + 2000; ++offset) {
    ASSERT_EQ(g.Read<u8>(kService + offset), 0) << offset;
  }
  // The done event is signalled: waiting for it before any request returns at once.
  const u32 done = g.Read<u32>(kService + offsetof(core::WorkerThread, idle_event));
  // A timeout of 0 only polls the event, and the result 0 means signalled. An unsignalled event
  // would give the timeout code here instead of blocking the test.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::console::routine::WaitForSingleObject), done, 0u), 0u);

  // A request runs the service's slots 4 and 5 on the worker, busy bit cleared between.
  std::vector<u32> busy_seen;
  // Runs on the worker thread with the service in r3 and samples the busy bit of word +4 while the
  // work is in progress. The vector needs no lock because the test reads it only after the idle
  // wait has returned.
  work->Does([&](PPCContext& c, u8* b) { busy_seen.push_back(Guest(c, b).Read<u32>(c.r3.u32 + 4) & app_services::kServiceBusy); });
  env.Call(AddressOf(guest::core::routine::WorkerThreadSignal), kService);
  // The wait orders the two threads: without it the counts and the busy bit below could be read
  // while the worker is still in slot 4 or 5.
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), kService);
  EXPECT_EQ(work->calls().size(), 1u);
  EXPECT_EQ(after->calls().size(), 1u);
  EXPECT_EQ(busy_seen, std::vector<u32>{app_services::kServiceBusy});
  EXPECT_EQ(g.Read<u32>(kService + 4) & app_services::kServiceBusy, 0u);

  // The construction registered the service's destruction in the exit list.
  guest::console::RunExitTable(g);
  // Tells TearDown that the exit has run. The vtable word is then compared for having changed,
  // since destruction puts another class's table there.
  exited = true;
  EXPECT_NE(g.Read<u32>(kService), guest::script::title::kServiceVtable) << "the worker's destruction ran";
  EXPECT_EQ(work->calls().size(), 1u) << "stopping runs no work";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ServiceInstanceTest, ConcurrentFirstCallsConstructOnce) {
  // The counters are atomic because the fakes below run on several threads at once.
  std::atomic<int> constructions{0};
  std::atomic<int> seen_constructed{0};
  PPCFunc* construct = env.LinkedBody(AddressOf(guest::script::routine::ConstructThreadedService));
  // Wraps the real construction. The sleep comes before the real body, so for 40 ms the object
  // still has its 0xCD bytes while the construction count is already 1.
  env.FakeAt(AddressOf(guest::script::routine::ConstructThreadedService)).Does([&](PPCContext& c, u8* b) {
    ++constructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the window the later callers meet
    construct(c, b);
  });
  std::atomic<int> entered{0};
  FakeFunction& caller = env.AddFake("caller").Does([&](PPCContext& c, u8* b) {
    // Counted before the service is asked for, so the helper that is given this counter can tell
    // that a thread has reached the call, not that it has finished it.
    entered.fetch_add(1, std::memory_order_release);
    Guest guest(c, b);
    // All three conditions matter. A caller that returned during the sleep would see the right
    // address and a count of 1, but the vtable word would still be 0xCDCDCDCD, and it would not be
    // counted.
    if (guest.Call(guest::script::routine::ThreadedServiceInstance) == kService && constructions.load() == 1 &&
        guest.Read<u32>(kService) == guest::script::title::kServiceVtable) {
      ++seen_constructed;
    }
    c.r3.u64 = 0;
  });
  // Eight threads share the one entry point. Eight successes with one construction mean that the
  // late callers waited for the first one and did not merely skip the construction.
  script::testing::RunGuestThreadsInTurn(env, caller.address(), 8, entered);
  EXPECT_EQ(constructions.load(), 1);
  EXPECT_EQ(seen_constructed.load(), 8) << "every caller returns after the one construction";
  EXPECT_EQ(processor->calls().size(), 1u);
}

// ---------------------------------------------------------------------------
// The session services over synthetic session globals. The service counts as
// built (its guard bit set), so no worker is started.

class SessionStateTest : public app::net::NetTest {
 protected:
  // Guard bit 0 is set by hand and the service bytes are zeroed, so services that ask for the
  // instance find an idle one. Its first word points to a private table whose slots a derived
  // fixture can fill. The state object and the session reference are zeroed too, which makes null,
  // empty or inactive the starting value of their fields.
  void SetUp() override {
    g.Write<u32>(guest::script::title::kThreadedServiceGuard, 1);
    std::memset(g.Host(kService), 0, sizeof(ThreadedService));
    service_table = env.Alloc(4 * 16);
    g.Write<u32>(kService, service_table);
    state = env.Alloc(sizeof(SessionState));
    std::memset(g.Host(state), 0, sizeof(SessionState));
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    // 8192 bytes cover the highest offsets the tests touch in the session, which lie above +6300.
    reference = env.Alloc(8192);
    std::memset(g.Host(reference), 0, 8192);
    g.Write<u32>(guest::core::title::kCurrentSession, reference);
  }

  // The view is made anew from the guest address at each use, so a write through it goes straight
  // to guest memory and is seen by the service under test.
  SessionState& S() { return g.At(Ptr<SessionState>(state)); }
  // Builds a guest array whose element count lies in the word just before the first element.
  // Several tests rewrite that word at -4 to make the count differ from what was stored.
  u32 Counted(const std::vector<u32>& words) { return script::testing::CountedWords(env, g, words); }
  u32 Key(u32 a, u32 b) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, a);
    g.Write<u32>(key + 4, b);
    return key;
  }
  // A channel entry (or member entry) with its key pair at `offset`.
  u32 Keyed(u32 a, u32 b, u32 offset) {
    // The entry is zeroed as a whole, so its first word, its other key pair and its flags are null
    // until a test sets them. The offset decides which role the entry can play, since member
    // entries, channel entries and targets keep their key at different places.
    const u32 entry = env.Alloc(128);
    std::memset(g.Host(entry), 0, 128);
    g.Write<u32>(entry + offset, a);
    g.Write<u32>(entry + offset + 4, b);
    return entry;
  }
  // A channel element holding entries with the given key pairs.
  u32 Channel(const std::vector<std::pair<u32, u32>>& keys) {
    std::vector<u32> entries;
    for (const auto& [a, b] : keys) entries.push_back(Keyed(a, b, kEntryKey));
    const u32 element = env.Alloc(64);
    std::memset(g.Host(element), 0, 64);
    g.Write<u32>(element + kElementEntries, Counted(entries));
    return element;
  }
  // Word +4 is overwritten whole, so no other service flag survives a call. The key goes into the
  // first word of both key fields; the default of 0 makes the service busy without a key.
  void ServiceBusy(bool busy, u32 key = 0) {
    g.Write<u32>(kService + 4, busy ? app_services::kServiceBusy : 0);
    g.Write<u32>(kService + offsetof(ThreadedService, create_key), key);
    g.Write<u32>(kService + offsetof(ThreadedService, slot_keys), key);
  }

  u32 state = 0;
  u32 reference = 0;
  u32 service_table = 0;
};

// The first table goes through the query for the current world, the second through the check for
// one given state object. Each row sets everything it depends on, so the rows can be reordered.
TEST_F(SessionStateTest, StateQueries) {
  struct Case {
    const char* what;
    bool service_key;  // the service is busy with a key
    bool present;
    u32 active;
    u32 reference_key;
    u32 argument;
    u32 expected;
  };
  const Case cases[] = {
      {"the service holds a key", true, true, 0x10, 7, 0, 0},
      {"no state object", false, false, 0x10, 7, 0, 0},
      {"inactive", false, true, 0x08, 7, 0, 0},
      {"active, key not asked", false, true, 0x10, 9, 0, 1},
      {"active, key differs", false, true, 0x10, 9, 1, 0},
      {"active, key equal", false, true, 0x10, 7, 1, 1},
  };
  // The second key word is 8 on both sides, so the first word alone decides: 7 against 7 is equal,
  // 9 against 7 is not. The mismatch counts only when the argument is 1; with argument 0 the same
  // 9 still gives 1.
  for (const Case& c : cases) {
    ServiceBusy(c.service_key, c.service_key ? 5 : 0);
    g.Write<u32>(guest::core::title::kGlobalStateObject, c.present ? state : 0);
    S().active_flags = c.active;
    S().key[0] = 7;
    S().key[1] = 8;
    g.Write<u32>(reference + kReferenceKey, c.reference_key);
    g.Write<u32>(reference + kReferenceKey + 4, 8);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::QueryGlobalStateObject), c.argument), c.expected) << c.what;
  }

  struct ObjectCase {
    u32 flags;
    bool busy;
    u32 slot_key;
    s32 counter;
    u32 expected;
  };
  // In these rows bit 0x10 of the flags chooses what is looked at: set, the service's slot key
  // must be nonzero; clear, the object's pair count must be. The row {0x10, busy, key 0, count 5}
  // gives 0 because the count is ignored there. An idle service gives 0 in both forms, even with a
  // count of -1.
  const ObjectCase object_cases[] = {
      {0x10, true, 3, 0, 1}, {0x10, true, 0, 5, 0}, {0x10, false, 3, 5, 0},
      {0x00, true, 3, 1, 1}, {0x00, true, 3, 0, 0}, {0x00, false, 0, -1, 0},
  };
  for (const ObjectCase& c : object_cases) {
    ServiceBusy(c.busy, c.slot_key);
    S().flags = c.flags;
    S().pair_count = static_cast<u32>(c.counter);
    EXPECT_EQ(IsStateActiveForObject(g, state), c.expected) << c.flags << " " << c.busy << " " << c.counter;
  }
}

// The world change notice: a key-table message of the session's two pending
// keys, its token and, while the global state object is the world those keys
// name and its frames are not running, that object's member keys.
TEST_F(SessionStateTest, TheSessionKeyRecordCarriesThePendingKeysAndTheWorldsMemberKeys) {
  struct Case {
    const char* what;
    u32 active;  // the state object's activity word
    u32 key[2];  // the state object's key pair
    u32 flags;   // its flag word +360
    bool members;
  };
  // Each row after the first changes one thing. Flag word 0x12 still yields the member keys, so it
  // is bit 0 alone that suppresses them, and the two key rows differ by one in one word to show
  // that both words are compared.
  const Case cases[] = {
      {"the world of the pending key", 0x10, {0x11121314, 0x21222324}, 0, true},
      {"frames running", 0x10, {0x11121314, 0x21222324}, 0x1, false},
      {"other flags", 0x10, {0x11121314, 0x21222324}, 0x12, true},
      {"another world's first word", 0x10, {0x11121315, 0x21222324}, 0, false},
      {"another world's second word", 0x10, {0x11121314, 0x21222325}, 0, false},
      {"an inactive state object", 0x08, {0x11121314, 0x21222324}, 0, false},
  };
  // The session's words +6252 (its token), +6256..+6271 (the two pending
  // keys) and, past them, a word the record must not take.
  const u32 pending[4] = {0x11121314, 0x21222324, 0x31323334, 0x41424344};
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(reference + 6256 + 4 * i, pending[i]);
  g.Write<u32>(reference + 6252, 0x5151);
  // A copy that runs one word too far, or starts one word too late, would bring 0x51525354 into
  // the message and fail the word check.
  g.Write<u32>(reference + 6272, 0x51525354);
  // The four member key words are distinct, so a swapped member or a swapped half of a key shows
  // up in the comparison.
  S().members[0] = Keyed(0x61626364, 0x71727374, kMemberKey);
  S().members[1] = Keyed(0x81828384, 0x91929394, kMemberKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    S().active_flags = c.active;
    S().key[0] = c.key[0];
    S().key[1] = c.key[1];
    S().flags = c.flags;
    const u32 message = env.Alloc(40);
    // With the 0xEE fill, a member word that reads 0 was written as 0. A message that simply left
    // the member keys out would show 0xEEEEEEEE.
    std::memset(g.Host(message), 0xEE, 40);
    env.Call(AddressOf(guest::script::routine::RefreshSessionStateRecord), message);
    EXPECT_EQ(g.Read<u32>(message), guest::script::title::kPairedKeyObjectVtable);
    // Message layout: vtable at +0, first pending key at +4 and +8, token at +12, second pending
    // key at +16 and +20, member keys from +24 to +39. The token lies before both keys in the
    // session but between them in the message.
    const u32 words[] = {pending[0], pending[1], 0x5151, pending[2], pending[3]};
    for (u32 w = 0; w < 5; ++w) EXPECT_EQ(g.Read<u32>(message + 4 + 4 * w), words[w]) << w;
    const u32 members[] = {0x61626364, 0x71727374, 0x81828384, 0x91929394};
    // The member area is filled or zeroed as one unit: no row expects the keys of just one member.
    for (u32 w = 0; w < 4; ++w) EXPECT_EQ(g.Read<u32>(message + 24 + 4 * w), c.members ? members[w] : 0u) << w;
  }
}

// A peer is ready when its interest mask contains the required mask. Bit 0 is required of each
// peer taking part, and a member found at pair index n adds bit n + 1. Member 0 at index 1 gives
// 0x1 | 0x4 = 0x5.
TEST_F(SessionStateTest, MembersReadyAndTheFrameStepGate) {
  const u32 session = MakeSession(2, 0x10000 | 0x100);
  Install(session);
  const u32 a = PutPeer(session, 0, 0x10000);
  const u32 b = PutPeer(session, 1, 0x10001);
  // Member 0's key is pair index 1 of the channel elements, member 1's unknown.
  S().elements = Counted({Channel({{1, 1}, {2, 2}})});
  S().members[0] = Keyed(2, 2, kMemberKey);
  S().members[1] = Keyed(9, 9, kMemberKey);
  struct Case {
    const char* what;
    u8 flags;
    u32 status_a;
    u32 status_b;
    bool with_table;
    u32 expected;
  };
  // Mask: bit 0 and bit 2 (member 0 at index 1); member 1's key adds nothing.
  const Case cases[] = {
      {"not networked", 0x0, 0x1, 0x1, true, 1},
      {"bit 1 set", 0x3, 0x1, 0x1, true, 1},
      {"a taking part member lacks member 0", 0x1, 0x1, 0x5, true, 0},
      {"both know member 0", 0x1, 0x5, 0x7, true, 1},
      {"a member not taking part never blocks", 0x1, 0x5, 0x0, true, 1},
      {"no session table", 0x1, 0x1, 0x1, false, 1},
  };
  for (const Case& c : cases) {
    g.Write<u8>(guest::script::title::kNetModeByte, c.flags);
    Peer(a).interest_mask = c.status_a;
    Peer(b).interest_mask = c.status_b;
    // 0x10100 is the id the session was made with (0x10000 | 0x100). An id of 0 leaves no session
    // table to ask, and the answer is then 1 although both peers lack bit 2.
    g.Write<u32>(guest::core::title::kCurrentSessionId, c.with_table ? 0x10100u : 0u);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CheckPeersReady)), c.expected) << c.what;
  }
  // With neither member key known, the mask is 1: bit 0 alone is required.
  S().members[0] = Keyed(8, 8, kMemberKey);
  g.Write<u8>(guest::script::title::kNetModeByte, 0x1);
  // The last row left the id at 0. Unless it is put back, the query would answer 1 for want of a
  // table and the checks below would prove nothing.
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0x10100u);
  Peer(a).interest_mask = 0x1;
  Peer(b).interest_mask = 0x1;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CheckPeersReady)), 1u);
  // Each member's slot is the packed entry search's at its own address,
  // handed (state object, the member's key).
  std::vector<std::vector<u32>> heard;
  // The fake gives 3 for either member, so the required mask becomes bit 0 and bit 3 + 1, that is
  // 0x11. Peers with 0x1 then fail, and the same peers with 0x11 pass.
  FakeFunction& find = env.FakeAt(AddressOf(guest::script::routine::FindPackedEntry), "find").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    c.r3.u64 = 3;
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CheckPeersReady)), 0u) << "slot 3's bit is missing";
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], (std::vector<u32>{state, 8, 8}));
  Peer(a).interest_mask = 0x11;
  Peer(b).interest_mask = 0x11;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CheckPeersReady)), 1u);
  // The fake refers to locals of this test and gives a fixed slot, so the real search is put back
  // as soon as this part is done.
  env.RestoreLinked(find.address());

  FakeFunction& cameras = env.FakeAt(AddressOf(guest::script::routine::IsAnyCameraStackBusy));
  const struct {
    u32 camera_busy;
    bool service_busy;
    u32 expected;
  } gates[] = {{1, false, 0}, {0, true, 0}, {0, false, 1}};
  // The step is allowed only when both sources are quiet, and each blocking row raises just one of
  // them, so neither can stand in for the other.
  for (const auto& c : gates) {
    cameras.Returns(c.camera_busy);
    ServiceBusy(c.service_busy);
    EXPECT_EQ(IsFrameStepAllowed(g), c.expected) << c.camera_busy << c.service_busy;
  }
}

// The channel data of a state object: pairs {1,1}, {2,2}, {3,3} hold 4, 2 and
// 3 bytes back to back in a buffer of `capacity` bytes.
class ChannelDataTest : public SessionStateTest {
 protected:
  // Pair {2,2} occurs in two elements and the middle element is null, yet the pair list is {1,1},
  // {2,2}, {3,3} with indices 0, 1 and 2. The offsets array runs parallel to that list, not to the
  // elements. A call rebuilds everything, so a test may call it again to undo earlier changes.
  void Fill(u32 capacity = 16) {
    S().elements = Counted({Channel({{1, 1}, {2, 2}}), 0, Channel({{2, 2}, {3, 3}})});
    S().offsets = Counted({0, 4, 6});
    // At least 16 bytes are allocated whatever capacity is asked for. A capacity of 8 is smaller
    // than the nine bytes copied below, and the copy must still stay inside the allocation.
    std::vector<u32> words((std::max(capacity, 16u) + 3) / 4, 0);
    S().buffer = Counted(words);
    // Counted stored the number of words, but this array is counted in bytes, so the count is
    // replaced by the capacity in bytes.
    g.Write<u32>(S().buffer - 4, capacity);
    const u8 bytes[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3};
    std::memcpy(g.Host(S().buffer), bytes, sizeof bytes);
    // The bytes in use also mark the end of the last pair: {3,3} begins at 6 and so has 9 - 6 = 3
    // bytes.
    S().used = 9;
    // Bit 0 opens the channel data to receiving; with the flags at 0 a receive is refused.
    S().flags = 0x1;
  }
  // Returns the bytes in use, not the capacity, so a comparison checks the contents and the used
  // count together.
  std::vector<u8> Buffer() {
    const u8* p = g.Host(S().buffer);
    return std::vector<u8>(p, p + S().used);
  }
  // Reads three offsets whatever the array's own count says. An offset of -1 marks a pair that has
  // no data.
  std::vector<s32> Offsets() {
    std::vector<s32> out;
    for (u32 i = 0; i < 3; ++i) out.push_back(g.Read<s32>(S().offsets + 4 * i));
    return out;
  }
  // A target of key pair {a, b} whose slot 23 writes `data` (and the failure flag).
  u32 Target(u32 a, u32 b, std::vector<u8> data, bool failed = false, u32 bits = ~0u) {
    // The data, the flag and the bit count are captured by copy because the fake is called long
    // after this function has returned; only the fixture itself is held by pointer.
    FakeFunction& slot = env.AddFake("exchange").Does([this, data, failed, bits](PPCContext& c, u8* base) {
      Guest guest(c, base);
      exchanges.push_back({guest.Read<u32>(c.r4.u32), guest.Read<u32>(c.r4.u32 + 4), guest.Read<u32>(c.r4.u32 + 8)});
      const u32 descriptor = guest.Read<u32>(c.r4.u32 + 4);
      // A null second word means the target is being given data, so there is nothing to fill in.
      // Otherwise it points to a descriptor with the destination address at +0, the length in bits
      // at +8 and a failure byte at +18.
      if (descriptor == 0) return;
      std::memcpy(guest.Host(guest.Read<u32>(descriptor)), data.data(), data.size());
      // The length is in bits: three bytes are reported as 24. The value ~0 stands for the true
      // length; another value lets a test report a length that does not match the bytes written.
      guest.Write<u32>(descriptor + 8, bits != ~0u ? bits : static_cast<u32>(8 * data.size()));
      guest.Write<u8>(descriptor + 18, failed ? 1 : 0);
    });
    const u32 target = Keyed(a, b, 48);
    const u32 table = env.Alloc(4 * 32);
    // Slot 23 lies at table offset 92, so the table needs at least 24 words. The target's key pair
    // is at +48, and bit 0 of its word +100 must be set or the receive passes it by.
    g.Write<u32>(table + 4 * 23, slot.address());
    g.Write<u32>(target, table);
    g.Write<u32>(target + 100, 0x1);
    return target;
  }
  // The first three words of a request as the target saw them. One of the two pointers is 0 in
  // each direction: take when receiving, fill when sending.
  struct Exchange {
    u32 kind, fill, take;
  };
  std::vector<Exchange> exchanges;
};

// The owner's targets are its +116 object and its cine managers, as the
// element classes' collector finds them; the two member entries follow.
TEST_F(ChannelDataTest, TheTargetsAreTheOwnersCollectedObjectsThenItsTwoMembers) {
  // The fake writes two objects through r4 and their count through r5, as the collector would. The
  // service then has to append at index 2 and raise the count to 4.
  env.FakeAt(AddressOf(guest::script::routine::CollectObjectCineManagers)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, state);
    g.Write<u32>(c.r4.u32, 0xA0);
    g.Write<u32>(c.r4.u32 + 4, 0xA1);
    g.Write<u32>(c.r5.u32, 2);
  });
  S().members[0] = 0xB0;
  S().members[1] = 0xB1;
  const u32 out = env.Alloc(4 * 8), count = env.Alloc(4);
  // The count starts at 0x55 to show that its old value is not used: adding to it would place the
  // entries far past the array.
  g.Write<u32>(count, 0x55);
  CollectTargetsPlusTwo(g, state, out, count);
  ASSERT_EQ(g.Read<u32>(count), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(out + 4 * i), (std::vector<u32>{0xA0, 0xA1, 0xB0, 0xB1})[i]) << i;
}

TEST_F(ChannelDataTest, KeyLookups) {
  Fill();
  const u32 out = env.Alloc(8);
  // Through the address at which the session's child transitions find a
  // child's slot.
  const auto find = [&](u32 key) { return env.Call<s32>(AddressOf(guest::script::routine::FindPackedEntry), state, key); };
  // The zero pair is never a valid key: it gives -1. {3,1} gives -1 as well, because both words
  // must match one pair.
  EXPECT_EQ(find(Key(0, 0)), -1);
  EXPECT_EQ(find(Key(1, 1)), 0);
  EXPECT_EQ(find(Key(3, 3)), 2) << "a pair already listed is counted once";
  EXPECT_EQ(find(Key(3, 1)), -1);

  // The results are positions in the arrays: element 2 and entry 1 within it. The null element at
  // index 1 is passed over but still counts as a position.
  EXPECT_EQ(FindChannelByKey(g, state, Key(3, 3), out, out + 4), 1u);
  EXPECT_EQ(g.Read<s32>(out), 2);
  EXPECT_EQ(g.Read<s32>(out + 4), 1);
  EXPECT_EQ(FindChannelByKey(g, state, Key(4, 4), out, out + 4), 0u);

  // {2,2} is held by elements 0 and 2, and the search reports the first, element 0 at entry 1. On
  // a miss it returns 0 and sets both outputs to -1, so the values of this hit do not linger.
  const u32 entry = FindEntryByPairKey(g, Key(2, 2), S().elements, out, out + 4);
  EXPECT_EQ(g.Read<u64>(entry + kEntryKey), g.Read<u64>(Key(2, 2)));
  EXPECT_EQ(g.Read<s32>(out), 0);
  EXPECT_EQ(g.Read<s32>(out + 4), 1);
  EXPECT_EQ(FindEntryByPairKey(g, Key(5, 5), S().elements, out, out + 4), 0u);
  EXPECT_EQ(g.Read<s32>(out), -1);
  EXPECT_EQ(g.Read<s32>(out + 4), -1);

  // A pair's size is the distance to the next data, 4 - 0 = 4 for pair 0. The last pair has no
  // successor and is measured against the bytes in use, 9 - 6 = 3.
  EXPECT_EQ(GetPairDataSize(g, state, 0), 4u);
  EXPECT_EQ(GetPairDataSize(g, state, 2), 3u);
}

TEST_F(ChannelDataTest, TheDescriptionNamesTheChannelAndItsEntry) {
  Fill();
  // The entry's own routine gets the text buffer in r4 and appends to what is already there, so
  // the channel part must have been written first.
  FakeFunction& describe = env.AddFake("describe entry").Does([](PPCContext& c, u8* b) {
    std::strcat(reinterpret_cast<char*>(Guest(c, b).Host(c.r4.u32)), "+entry");
  });
  const u32 table = env.Alloc(4 * 16);
  g.Write<u32>(table + 4 * 7, describe.address());
  // Offsets 0 and 8 are elements 0 and 2; the null element at +4 has no entries to visit. The
  // table goes into the first word of each entry, which Keyed left null.
  for (const u32 at : {0u, 8u}) {
    const u32 entries = g.Read<u32>(g.Read<u32>(S().elements + at) + kElementEntries);
    for (u32 i = 0; i < 2; ++i) g.Write<u32>(g.Read<u32>(entries + 4 * i), table);
  }
  const u32 second = g.Read<u32>(S().elements + 8);
  std::strcpy(reinterpret_cast<char*>(g.Host(second + 8)), "voice");
  // The same text serves twice: as the whole answer when no channel holds the key, and as the
  // second argument of the pattern when one does.
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "none");
  env.PutTitleText(guest::script::title::kChannelTextPattern, "%s:%s");
  const u32 out = env.Alloc(256);
  auto describe_key = [&](u32 a, u32 b) {
    // The old text must be replaced, not appended to; otherwise the results would start with it.
    std::strcpy(reinterpret_cast<char*>(g.Host(out)), "stale");
    env.Call(AddressOf(guest::script::routine::DescribeChannelByKey), state, Key(a, b), out);
    return std::string(reinterpret_cast<const char*>(g.Host(out)));
  };
  EXPECT_EQ(describe_key(3, 3), "voice:none+entry");
  EXPECT_EQ(describe_key(9, 9), "none") << "no channel holds the key";
  EXPECT_EQ(describe_key(1, 1), ":none+entry") << "a channel without a name";
  // Two of the three keys were found, and only those reached slot 7 of an entry.
  EXPECT_EQ(describe.calls().size(), 2u);
}

TEST_F(ChannelDataTest, FourHundredPairsAreCollectedAndNoMore) {
  std::vector<std::pair<u32, u32>> keys;
  // Keys start at 1 because the pair {0,0} is not found by the search. Pair {i,0} therefore gets
  // index i - 1, so key 400 is the last one within the limit at 399 and key 401 is cut off.
  for (u32 i = 1; i <= 401; ++i) keys.push_back({i, 0});
  S().elements = Counted({Channel(keys)});
  EXPECT_EQ(FindPairIndex(g, state, Key(400, 0)), 399);
  EXPECT_EQ(FindPairIndex(g, state, Key(401, 0)), -1);
  // A pair takes 8 bytes. The list has room for 402, so a write past the capacity of 400 lands in
  // its own fill and is seen in the first word after the last allowed pair.
  const u32 list = env.Alloc(8 * 402);
  std::memset(g.Host(list), 0xEE, 8 * 402);
  EXPECT_EQ(CollectChannelPairs(g, state, list, 400), 400u) << "the capacity stops inside an element";
  EXPECT_EQ(g.Read<u32>(list + 8 * 400), 0xEEEEEEEEu);
}

// The table reset sizes the data buffer to the configuration's data size,
// sets one data offset per collected pair and clears them all; the full form
// rebuilds first.
TEST_F(ChannelDataTest, TheTablesResetToTheCollectedPairs) {
  Fill();
  std::vector<std::string> log;
  // A global pointer to a local log. The guard object below clears it on the way out of the test,
  // because a later call would otherwise write into a destroyed vector.
  global_state_least_form_calls = &log;
  struct Forget {
    ~Forget() { global_state_least_form_calls = nullptr; }
  } forget;
  // Each fake notes which array it was given, as an offset from the state object, the new count
  // and the fill word r5 points to. It resizes nothing, so the arrays that Fill built stay in
  // place for the checks that follow.
  const auto noted = [&](u32 address, const std::string& name) {
    env.FakeAt(address, name).Does([&log, name, this](PPCContext& c, u8*) {
      log.push_back(fmt::format("{} +{} {} fill {}", name, c.r3.u32 - state, c.r4.s32, g.Read<u32>(c.r5.u32)));
      c.r3.u64 = 1;
    });
  };
  noted(AddressOf(guest::render::routine::ByteArrayResize), "resize");
  noted(AddressOf(guest::core::routine::PointerArraySetCountB), "count");
  const u32 config = env.Alloc(128);
  g.Write<u32>(config + 112, 32);
  for (const u8 full : {u8{0}, u8{1}}) {
    SCOPED_TRACE(full);
    log.clear();
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    S().used = 9;
    GlobalStateObjectResetTables(g, state, 0x77, full);
    // 32 is the data size read from the configuration at +112, and 3 is the number of distinct
    // pairs in the elements. The order is checked as well: buffer, then offsets, with the rebuild
    // in front in the full form because the pair count must come from the rebuilt tables.
    std::vector<std::string> expected{"resize +380 32 fill 0", "count +376 3 fill 0"};
    if (full != 0) expected.insert(expected.begin(), fmt::format("RebuildTables {:X}", state));
    EXPECT_EQ(log, expected);
    // The resize was given the fill word 0, but 0 is a valid data offset. The reset therefore
    // writes -1 to each entry afterwards to mean that no data is held.
    EXPECT_EQ(Offsets(), (std::vector<s32>{-1, -1, -1}));
    EXPECT_EQ(u32{S().used}, 0u);
  }
  // Without a configuration the buffer keeps its size.
  log.clear();
  g.Write<u32>(guest::core::title::kMemoryConfig, 0);
  GlobalStateObjectResetTables(g, state, 0, 0);
  EXPECT_EQ(log, std::vector<std::string>{"count +376 3 fill 0"});

}

// An element of the array takes the argument as the entry whose member data
// leave the tables (all of its entries for -1); an index outside the array,
// an empty element or no array drops nothing.
TEST_F(ChannelDataTest, AForwardedArgumentDropsTheMemberDataOfAnElementsEntries) {
  struct Case {
    s32 index, argument;
    std::vector<s32> offsets;
    std::vector<u8> buffer;
  };
  const std::vector<u8> all{0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3};
  // Dropping a pair closes the gap in the buffer. For index 2, argument 0, pair {2,2} leaves bytes
  // 4 and 5, so the third offset goes from 6 to 4. For index 0, argument 0, four bytes leave the
  // front and the offsets 4 and 6 become 0 and 2.
  const Case cases[] = {
      {2, -1, {0, -1, -1}, {0xA1, 0xA2, 0xA3, 0xA4}},
      {2, 0, {0, -1, 4}, {0xA1, 0xA2, 0xA3, 0xA4, 0xC1, 0xC2, 0xC3}},
      {2, 1, {0, 4, -1}, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2}},
      {0, 0, {-1, 0, 2}, {0xB1, 0xB2, 0xC1, 0xC2, 0xC3}},
      {2, 2, {0, 4, 6}, all},   // the element's entry count
      {1, -1, {0, 4, 6}, all},  // an empty element
      {3, -1, {0, 4, 6}, all},  // just past the array's count
      {-1, -1, {0, 4, 6}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("index {} argument {}", c.index, c.argument));
    Fill();
    const u32 first = g.Read<u32>(S().elements), second = g.Read<u32>(S().elements + 8);
    // Four elements are stored but the count is then lowered to 3. The fourth is a valid element
    // for pair {1,1}, so index 3 would visibly drop the first four bytes if the bound were not
    // taken from the count.
    S().elements = Counted({first, 0, second, Channel({{1, 1}})});
    g.Write<u32>(S().elements - 4, 3);
    GlobalStateObjectForwardToEntry(g, state, c.index, c.argument);
    EXPECT_EQ(Offsets(), c.offsets);
    EXPECT_EQ(Buffer(), c.buffer);
  }
  Fill();
  S().elements = 0;
  GlobalStateObjectForwardToEntry(g, state, 0, -1);
  EXPECT_EQ(Buffer(), all) << "no array, no element";
}

TEST_F(ChannelDataTest, ReceiveStoresReplacesAndRefuses) {
  struct Case {
    const char* what;
    u32 key;
    std::vector<u8> data;
    u32 capacity;
    u32 expected;
    std::vector<u8> buffer;
    std::vector<s32> offsets;
  };
  const std::vector<u8> before = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3};
  // Replacing moves what follows by the difference in size: 4 bytes for the old 2 move the third
  // offset from 6 to 8, and 1 byte for the old 4 moves the offsets 4 and 6 to 1 and 3. The bound
  // is inclusive here: 6 + 10 = 16 fits a capacity of 16, while 6 + 11 = 17 is refused and leaves
  // buffer and offsets as they were.
  const Case cases[] = {
      {"longer: later offsets move up", 2, {0xD1, 0xD2, 0xD3, 0xD4}, 16, 1,
       {0xA1, 0xA2, 0xA3, 0xA4, 0xD1, 0xD2, 0xD3, 0xD4, 0xC1, 0xC2, 0xC3}, {0, 4, 8}},
      {"shorter: later offsets move down", 1, {0xD1}, 16, 1, {0xD1, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3}, {0, 1, 3}},
      {"the last pair fills the buffer exactly", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16, 1,
       {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 4, 6}},
      {"past the buffer", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 16, 0, before, {0, 4, 6}},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh buffer, because an accepted receive changes both the bytes and
    // the offsets.
    Fill(c.capacity);
    // As the session stores a child's state.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::StoreChildState), state, Target(c.key, c.key, c.data)), c.expected)
        << c.what;
    EXPECT_EQ(Buffer(), c.buffer) << c.what;
    EXPECT_EQ(Offsets(), c.offsets) << c.what;
  }
  ASSERT_FALSE(exchanges.empty());
  // 0x2001 is the kind a target sees when it is asked for its data. Sending uses 0x4002, and the
  // take pointer stays null here.
  EXPECT_EQ(exchanges[0].kind, 0x2001u);
  EXPECT_EQ(exchanges[0].take, 0u);
}

TEST_F(ChannelDataTest, ReceiveNewDataAndItsRefusals) {
  // Pair {3,3} without data yet: appended after the bytes in use while they stay below the capacity.
  struct Case {
    const char* what;
    u32 capacity;
    u32 bits;  // the bits the target reports (~0: the data's)
    bool failed;
    u32 expected;
  };
  // Two new bytes after six give 8. That is accepted with capacity 9 and refused with capacity 8,
  // so appending needs a spare byte where replacing may fill the buffer exactly. The last row
  // reports 0x20001 bytes although the fake writes two, so the reported length alone causes the
  // refusal.
  const Case cases[] = {
      {"appended below the capacity", 9, ~0u, false, 1},
      {"reaching the capacity", 8, ~0u, false, 0},
      {"the target failed", 16, ~0u, true, 0},
      {"a length past the receive buffer", 16, 8 * 0x20001, false, 0},
  };
  for (const Case& c : cases) {
    Fill(c.capacity);
    // The third pair loses its offset and the used count drops to 6, its old start. The bytes of
    // C1 to C3 remain in memory but no longer belong to a pair.
    g.Write<s32>(S().offsets + 8, -1);
    S().used = 6;
    EXPECT_EQ(ReceiveChannelData(g, state, Target(3, 3, {0xE1, 0xE2}, c.failed, c.bits)), c.expected) << c.what;
    EXPECT_EQ(S().used, c.expected != 0 ? 8u : 6u) << c.what;
    EXPECT_EQ(g.Read<s32>(S().offsets + 8), c.expected != 0 ? 6 : -1) << c.what;
    if (c.expected != 0) {
      // The two bytes land at the old end, offset 6, which is also the offset recorded for the
      // pair.
      EXPECT_EQ(g.Read<u16>(S().buffer + 6), 0xE1E2u);
    }
  }

  // The gates and a pair index past the offsets array take nothing and ask nothing.
  Fill();
  exchanges.clear();
  // One valid target serves all the refusals below, so each of them must come from the condition
  // just changed and not from the target, until its own word is cleared in the last one.
  const u32 target = Target(3, 3, {0xE1});
  S().offsets = Counted({0, 4});
  EXPECT_EQ(ReceiveChannelData(g, state, target), 0u) << "pair index 2 past two offsets";
  Fill();
  S().flags = 0;
  EXPECT_EQ(ReceiveChannelData(g, state, target), 0u);
  Fill();
  g.Write<u8>(guest::script::title::kNetModeByte, 0x1);
  EXPECT_EQ(ReceiveChannelData(g, state, target), 0u);
  // Net mode 0x1 refuses by itself. With 0x5 the session's word +6320 is set to 0x8 and refuses in
  // turn; it is cleared again before the target's own word is tested.
  g.Write<u8>(guest::script::title::kNetModeByte, 0x5);
  g.Write<u32>(reference + 6320, 0x8);
  EXPECT_EQ(ReceiveChannelData(g, state, target), 0u);
  g.Write<u32>(reference + 6320, 0);
  g.Write<u32>(target + 100, 0);
  EXPECT_EQ(ReceiveChannelData(g, state, target), 0u);
  // The refusals come before the target is asked, so its slot 23 has not run and no data has been
  // taken from it and lost.
  EXPECT_TRUE(exchanges.empty());
  EXPECT_EQ(Buffer().size(), 9u);
}

// A target's and a dropped member's pairs are found by the packed entry
// search at its own address, handed (state, key): its index is the slot the
// data goes into or leaves.
TEST_F(ChannelDataTest, PairsAreFoundByThePackedEntrySearchAtItsAddress) {
  std::vector<std::vector<u32>> heard;  // state, the key's two words
  // The fake returns this value at the time of the call, so one fake serves both halves of the
  // test: slot 1 for the receive, slot 0 for the drop.
  s32 index = 1;
  env.FakeAt(AddressOf(guest::script::routine::FindPackedEntry), "find").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    c.r3.u64 = static_cast<u32>(index);
  });
  Fill();
  // Key {9,9} is in none of the channels. The receive succeeds only because the faked search
  // answers 1, and the three new bytes replace the two of slot 1.
  EXPECT_EQ(ReceiveChannelData(g, state, Target(9, 9, {0xD1, 0xD2, 0xD3})), 1u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{state, 9, 9}}));
  EXPECT_EQ(Buffer(), (std::vector<u8>{0xA1, 0xA2, 0xA3, 0xA4, 0xD1, 0xD2, 0xD3, 0xC1, 0xC2, 0xC3}));
  heard.clear();
  index = 0;
  Fill();
  const u32 holder = env.Alloc(64);
  g.Write<u32>(holder + kHolderEntries, Counted({Keyed(9, 9, 8)}));
  DropMemberKeys(g, holder, 0);
  ASSERT_FALSE(heard.empty());
  // The entry's key lies at +8 and is passed on as it stands. Only the first search is compared,
  // and the cleared offset of slot 0 shows that its answer was used.
  EXPECT_EQ(heard[0], (std::vector<u32>{state, 9, 9}));
  EXPECT_EQ(Offsets()[0], -1);
}

TEST_F(ChannelDataTest, SendHandsTheDataFromThePairsOffset) {
  Fill();
  // As the session applies a child's stored state.
  env.Call(AddressOf(guest::script::routine::ApplyChildState), state, Target(2, 2, {}));
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].kind, 0x4002u);
  EXPECT_EQ(exchanges[0].fill, 0u);
  ASSERT_NE(exchanges[0].take, 0u);
  // The descriptor for sending points straight into the data buffer, at offset 4 where pair {2,2}
  // begins; nothing is copied out first.
  EXPECT_EQ(g.Read<u32>(exchanges[0].take), S().buffer + 4);
  // The length given is 16 - 4 = 12 and not the pair's own 2 bytes, so the receiver of the data
  // must know by itself where they end.
  EXPECT_EQ(g.Read<u32>(exchanges[0].take + 4), 12u) << "the buffer's capacity after the offset";
  // From here on pair {2,2} exists but holds no data, while {7,7} is in no channel at all. Both
  // must end without a call to the target.
  g.Write<s32>(S().offsets + 4, -1);
  SendChannelData(g, state, Target(2, 2, {}));
  SendChannelData(g, state, Target(7, 7, {}));
  EXPECT_EQ(exchanges.size(), 1u) << "no data, no pair: nothing sent";
}

TEST_F(ChannelDataTest, DropMemberKeys) {
  // A holder of two entries, each with two keys (+8, +16).
  const auto holder_of = [&](std::vector<u32> entries) {
    const u32 holder = env.Alloc(64);
    g.Write<u32>(holder + kHolderEntries, Counted(entries));
    return holder;
  };
  const u32 first = Keyed(1, 1, 8);
  // The first entry's second key names no pair, so dropping the entry must pass over it and still
  // remove the data of its first key.
  g.Write<u64>(first + 16, g.Read<u64>(Key(9, 9)));
  const u32 second = Keyed(3, 3, 8);
  struct Case {
    s32 index;
    std::vector<s32> offsets;
    std::vector<u8> buffer;
  };
  // Index -1 takes all entries: {1,1} and {3,3} go, and only the two bytes of {2,2} remain, now at
  // offset 0. The other indices select one entry, and a null entry or an index equal to the count
  // changes nothing.
  const Case cases[] = {
      {-1, {-1, 0, -1}, {0xB1, 0xB2}},
      {0, {-1, 0, 2}, {0xB1, 0xB2, 0xC1, 0xC2, 0xC3}},
      {1, {0, 4, 6}, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3}},  // a null entry
      {2, {0, 4, -1}, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2}},
      {3, {0, 4, 6}, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0xC3}},  // the count
  };
  for (const Case& c : cases) {
    Fill();
    const u32 holder = holder_of({first, 0, second});
    DropMemberKeys(g, holder, c.index);
    EXPECT_EQ(Offsets(), c.offsets) << c.index;
    EXPECT_EQ(Buffer(), c.buffer) << c.index;
  }
  // The index equal to the count drops nothing; nor does a session without a state object.
  Fill();
  DropMemberKeys(g, holder_of({first}), 1);
  // Only the global pointer is cleared; the object itself stays in memory, so its offsets can
  // still be read to show that they were left alone.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  DropMemberKeys(g, holder_of({first}), 0);
  EXPECT_EQ(Offsets(), (std::vector<s32>{0, 4, 6}));
}

// ---------------------------------------------------------------------------
// Member requests.

class MemberRequestTest : public SessionStateTest {
 protected:
  // The base set-up must run first, since it allocates the service table and the state object used
  // here. The two member keys are {1,1} and {2,2}. The objects differ in word +8 alone: the one
  // with 0 is recorded as null.
  void SetUp() override {
    SessionStateTest::SetUp();
    withdraw = &env.AddFake("withdraw");
    g.Write<u32>(service_table + 4 * app_services::kServiceSlotWait, withdraw->address());
    pack = &env.FakeAt(AddressOf(guest::script::routine::PackMessageForGlobalEntry), "pack");
    query = &env.FakeAt(AddressOf(guest::script::routine::BuildStateQuery), "query").Does([](PPCContext&, u8*) {});
    S().members[0] = Keyed(1, 1, kMemberKey);
    S().members[1] = Keyed(2, 2, kMemberKey);
    object = env.Alloc(16);
    g.Write<u32>(object + 8, 1);
    bare = env.Alloc(16);
    g.Write<u32>(bare + 8, 0);
  }
  // Two requested pairs.
  u32 Pairs(u32 a, u32 b) {
    // Each value fills both words of its pair, so Pairs(5, 6) asks for {5,5} and {6,6}, and 0 asks
    // for an empty pair.
    const u32 pairs = env.Alloc(16);
    g.Write<u32>(pairs, a);
    g.Write<u32>(pairs + 4, a);
    g.Write<u32>(pairs + 8, b);
    g.Write<u32>(pairs + 12, b);
    return pairs;
  }
  FakeFunction* withdraw = nullptr;
  FakeFunction* pack = nullptr;
  FakeFunction* query = nullptr;
  u32 object = 0;
  u32 bare = 0;
};

TEST_F(MemberRequestTest, PrepareMemberRequest) {
  struct Case {
    const char* what;
    u32 pair_a, pair_b;
    u8 force, all_new;
    u32 pending;
    u32 expected;
    u32 pair_count;
    std::vector<u32> slots;
    bool flag;
  };
  // No candidates are set up, so only empty pairs can be accepted. The count is the number
  // accepted, and the result is 1 as soon as there is one. A slot is listed when its pair is not
  // empty or accepted against the member's present key but differs from it, or when force is set:
  // {5,5} and {6,6} list both slots, {1,1} and {2,2} none. Flag 0x10 appears when both pairs are
  // accepted, or through the all-new argument.
  const Case cases[] = {
      {"two empty pairs", 0, 0, 0, 0, 0, 1, 2, {0, 1}, true},
      {"members' keys requested, refused", 1, 2, 0, 0, 0, 0, 0, {}, false},
      {"other keys, refused", 5, 6, 0, 0, 0, 0, 0, {0, 1}, false},
      {"one empty pair", 0, 2, 0, 0, 0, 1, 1, {0}, false},
      {"one empty pair, all new", 0, 2, 0, 1, 0, 1, 1, {0}, true},
      {"force lists both slots, a pending request withdrawn", 1, 0, 1, 0, 3, 1, 1, {0, 1}, false},
  };
  for (const Case& c : cases) {
    S().pair_count = c.pending;
    S().flags = 0;
    // Stale values in the slot count and the first pair: each row must end with its own values, so
    // they have to be reset even when the request is refused.
    S().slot_count = 9;
    S().pairs[0] = 0xEE;
    // The fakes count over the whole test, so each row compares against the count it started with.
    const size_t withdrawn = withdraw->calls().size();
    const size_t packed = pack->calls().size();
    EXPECT_EQ(PrepareMemberRequest(g, state, Pairs(c.pair_a, c.pair_b), object, bare, c.force, c.all_new), c.expected) << c.what;
    // A pending request is withdrawn once, however many pairs it had: the last row has 3 pending
    // and sees one call.
    EXPECT_EQ(withdraw->calls().size() - withdrawn, c.pending != 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(S().pair_count, c.pair_count) << c.what;
    ASSERT_EQ(S().slot_count, c.slots.size()) << c.what;
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(S().slots[i], c.slots[i]) << c.what;
    EXPECT_EQ((S().flags & 0x10) != 0, c.flag) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(S().objects[0], object) << c.what;
      EXPECT_EQ(S().objects[1], 0u) << c.what << ": an object whose word +8 is 0";
      EXPECT_EQ(pack->calls().size(), packed) << c.what;
    } else {
      // A request with no accepted pair sends one state query through the message packer; an
      // accepted one sends nothing at this point.
      ASSERT_EQ(pack->calls().size(), packed + 1) << c.what;
      EXPECT_EQ(pack->calls().back().r[0], 2u) << "channel 2";
      EXPECT_EQ(pack->calls().back().r[2], 1u);
      EXPECT_EQ(query->calls().back().r[1], 0u) << "a state query with flag 0";
    }
    // The 0xEE put there before the call must be gone, so a refused request leaves no old pair
    // behind.
    if (c.pair_count == 0) {
      EXPECT_EQ(S().pairs[0], 0u) << c.what;
    }
  }
}

// A requested pair is accepted when an entry of a candidate (+832) holds it
// as one of its two pairs (+8, +16); without such an entry it is refused.
TEST_F(MemberRequestTest, APairIsAcceptedWhenACandidatesEntryHoldsIt) {
  const u32 entry = env.Alloc(32), candidate = env.Alloc(64);
  std::memset(g.Host(entry), 0, 32);
  // The pair is put in the second place of the entry, at +16, while the first at +8 stays empty.
  // The null element and the null entry in front of it must both be skipped to reach it.
  g.Write<u32>(entry + 16, 6);
  g.Write<u32>(entry + 20, 6);
  g.Write<u32>(candidate + kElementEntries, Counted({0, entry}));
  S().elements = Counted({0, candidate});
  S().pair_count = 0;
  EXPECT_EQ(PrepareMemberRequest(g, state, Pairs(5, 6), object, bare, 0, 0), 1u);
  // {5,5} is refused and {6,6} accepted. The accepted pair is stored at the front of the list,
  // although it was the second one requested.
  EXPECT_EQ(S().pair_count, 1u);
  EXPECT_EQ(S().pairs[0], 6u);
  EXPECT_EQ(S().pairs[1], 6u);
  // The entry now holds {6,7}; the first word still matches, but a pair is accepted only when both
  // words do.
  g.Write<u32>(entry + 20, 7);
  S().pair_count = 0;
  EXPECT_EQ(PrepareMemberRequest(g, state, Pairs(5, 6), object, bare, 0, 0), 0u) << "half a pair is not held";
  EXPECT_EQ(S().pair_count, 0u);
}

TEST_F(MemberRequestTest, ADeferredRequestIsReplayedOnce) {
  // One nested entry: outer 0, inner 1, its requested pairs at +8 (one empty,
  // one refused: here no candidate accepts a pair).
  env.FakeAt(AddressOf(guest::script::routine::AnyNestedEntryMatches)).Returns(0);
  const u32 entry = env.Alloc(32);
  std::memset(g.Host(entry), 0, 32);
  g.Write<u32>(entry + 16, 5);
  g.Write<u32>(entry + 20, 5);
  const u32 element = env.Alloc(64);
  // The null entry at inner index 0 makes the valid entry index 1. The later request for inner
  // index 2 equals the count and must be turned down.
  g.Write<u32>(element + kElementEntries, Counted({0, entry}));
  S().elements = Counted({element});
  // -1 in both fields means that no request is deferred; index 0 is a valid position and cannot
  // serve as that mark.
  S().deferred_outer = -1;
  S().deferred_inner = -1;

  EXPECT_EQ(RequestNestedEntryMembers(g, state, 0, 2, object, object, 1, 1), 0u) << "no such entry";
  S().pair_count = 1;  // a request is pending
  // With a request pending, the new one is stored and not prepared: the result is 1, but the
  // pending request is not withdrawn. The objects are reduced at this point, so the replay finds
  // the second one already null.
  EXPECT_EQ(RequestNestedEntryMembers(g, state, 0, 1, object, bare, 1, 1), 1u);
  EXPECT_EQ(S().deferred_outer, 0);
  EXPECT_EQ(S().deferred_inner, 1);
  EXPECT_EQ(S().deferred_objects[0], object);
  EXPECT_EQ(S().deferred_objects[1], 0u) << "an object whose word +8 is 0";
  EXPECT_NE(S().flags & 0x20, 0u);
  EXPECT_EQ(g.Read<u8>(kService + offsetof(ThreadedService, retry_wait)), 1);
  EXPECT_EQ(withdraw->calls().size(), 0u);

  // The earlier request is over, so the replay can prepare the stored one. Of its two pairs the
  // empty one is accepted and {5,5} is refused, which gives a count of 1.
  S().pair_count = 0;
  ReplayDeferredRequest(g, state);
  EXPECT_EQ(S().deferred_outer, -1);
  EXPECT_EQ(S().deferred_inner, -1);
  EXPECT_EQ(S().flags & 0x20, 0u);
  EXPECT_EQ(S().pair_count, 1u) << "the empty pair recorded";
  EXPECT_EQ(S().slot_count, 2u) << "the deferred force byte lists both slots";
  // The deferral was made with both trailing arguments 1. Had the second of them been kept, one
  // accepted pair would have been enough to set this flag.
  EXPECT_EQ(S().flags & 0x10, 0u) << "the replay passes 0 for all new";
  EXPECT_EQ(S().objects[0], object);

  // Both counts are cleared so that a second replay would be visible: it would list two slots
  // again. The -1 left in the deferred fields prevents it.
  S().pair_count = 0;
  S().slot_count = 0;
  ReplayDeferredRequest(g, state);
  EXPECT_EQ(S().slot_count, 0u) << "replayed once";
}

TEST_F(MemberRequestTest, StateTargetMatches) {
  const u32 target = env.Alloc(32);
  const u32 found = env.Alloc(32);
  const u32 cine = env.Alloc(256);
  std::memset(g.Host(cine), 0, 256);
  g.Write<u32>(guest::core::title::kCineManagers, cine);
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  // The search by key is replaced by a fixed result, so the call count shows when the target is
  // looked up and when the direct pointer is used.
  FakeFunction& world = env.FakeAt(AddressOf(guest::script::routine::ForEachWorldEntry)).Returns(found);
  struct Case {
    const char* what;
    u32 flags;
    u8 cine_busy;
    bool direct;
    u32 key;
    u8 target_state;
    u32 expected;
  };
  // Flag bit 0x4000 is the wanted state and is compared with the target's state byte, so 0 against
  // 0 matches as well as 1 against 1. Bit 0x400 turns the test off whatever the states are, as
  // does a busy cine manager.
  const Case cases[] = {
      {"wanted 1, target 1", 0x4000, 0, true, 0, 1, 1},
      {"wanted 0, target 0", 0x0000, 0, true, 0, 0, 1},
      {"wanted 1, target 0", 0x4000, 0, true, 0, 0, 0},
      {"test disabled", 0x4400, 0, true, 0, 1, 0},
      {"cine manager busy", 0x4000, 1, true, 0, 1, 0},
      {"no target, no key", 0x4000, 0, false, 0, 1, 0},
      {"target found by key", 0x4000, 0, false, 7, 1, 1},
  };
  for (const Case& c : cases) {
    S().flags = c.flags;
    g.Write<u8>(cine + kCineBusy, c.cine_busy);
    S().target = c.direct ? target : 0;
    S().target_key[1] = c.key;
    g.Write<u8>(target + kTargetState, c.target_state);
    // Both possible targets get the same state, so a row's result depends on whether a target was
    // found and not on which one it was.
    g.Write<u8>(found + kTargetState, c.target_state);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::TestStatePhase), state), c.expected) << c.what;
  }
  // Only the row with a key and no direct target searches the world. The row without either gives
  // 0 without a search.
  ASSERT_EQ(world.calls().size(), 1u);
  EXPECT_EQ(world.calls()[0].r[0], state + 900);
}

// ---------------------------------------------------------------------------
// Member slot floats: handle 0x21 is member 0 of the first list and member 1
// of the second, 0x22 member 0 of the second; slot numbers come from the
// handle (0x99: dead).

TEST_F(SessionStateTest, MemberSlotFloatsRoundTrip) {
  // The default is moved away from 0 because the rows are zeroed. A result of 0.0 then means that
  // a row was read, and -7.5 that none was found.
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset)).Does([](PPCContext& c, u8* b) {
    const u32 handle = Guest(c, b).Read<u32>(c.r3.u32);
    // Slot 2 is the float at +8 of a row. The -1 of a dead handle is sign-extended over the whole
    // register, as a signed result is returned.
    c.r3.u64 = static_cast<u64>(static_cast<s64>(handle == 0x99 ? -1 : 2));
  });
  const auto member = [&](u32 handle) {
    const u32 record = env.Alloc(16);
    g.Write<u32>(record + 8, handle);
    return record;
  };
  const auto row = [&]() {
    const u32 r = env.Alloc(16);
    std::memset(g.Host(r), 0, 16);
    return r;
  };
  // The session's member lists and the object's row arrays run in parallel: member i of the first
  // list uses row i at object +560, member i of the second uses row i at +568.
  g.Write<u32>(reference + 6272 + 8, Counted({member(0x21)}));
  g.Write<u32>(reference + 6272 + 28, Counted({member(0x22), member(0x21)}));
  const u32 object = env.Alloc(1024);
  const u32 first_row = row(), second_a = row(), second_b = row();
  g.Write<u32>(object + 560, Counted({first_row}));
  g.Write<u32>(object + 568, Counted({second_a, second_b}));
  const auto handle = [&](u32 word) { return Key(word, 0); };

  env.Call(AddressOf(guest::script::routine::ApplyFloatToHandleSlot), object, handle(0x21), 1.25f);
  // 0x21 is in both lists. The value goes to the first list's row, and the second list's row for
  // the same handle keeps its 0, so the search stops at the first hit.
  EXPECT_EQ(g.Read<float>(first_row + 8), 1.25f) << "found in the first list first";
  EXPECT_EQ(g.Read<float>(second_b + 8), 0.0f);
  env.Call(AddressOf(guest::script::routine::ApplyFloatToHandleSlot), object, handle(0x22), 2.5f);
  EXPECT_EQ(g.Read<float>(second_a + 8), 2.5f);
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x21)), 1.25f);
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x22)), 2.5f);
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x23)), -7.5f) << "no member: the default";
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x99)), -7.5f) << "a dead handle: the default";
  env.Call(AddressOf(guest::script::routine::ApplyFloatToHandleSlot), object, handle(0x99), 9.0f);
  env.Call(AddressOf(guest::script::routine::ApplyFloatToHandleSlot), object, handle(0x23), 9.0f);
  // A write for a dead or unknown handle must go nowhere, so all four floats of each row are
  // checked and not just the one at slot 2.
  for (const u32 r : {first_row, second_a, second_b}) {
    for (u32 i = 0; i < 16; i += 4) EXPECT_NE(g.Read<float>(r + i), 9.0f);
  }
  // Rows past the member list are not searched; no session reference, no lists.
  g.Write<u32>(reference + 6272 + 8, Counted({}));
  // With the first list empty the handle is found as member 1 of the second, whose row was never
  // written. The 0.0 is that row's value and not the default, which is -7.5 here.
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x21)), 0.0f) << "member 1 of the second list";
  // The object still has two rows in its second array, but the list now ends after one member. Row
  // 1 is out of reach and the default comes back.
  g.Write<u32>(reference + 6272 + 28, Counted({member(0x22)}));
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x21)), -7.5f);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  EXPECT_EQ(GetMemberSlotFloat(g, object, handle(0x22)), -7.5f);
}

}  // namespace
}  // namespace corvale::guest::script
