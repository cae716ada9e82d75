// The world and object commands over a synthetic world: the nine
// world-control codes behind the state gate, the member-handle command's tick
// count (the flag without a duration, a duration over the frame divisor, a
// zero divisor), the Class140 command's masks and its single-object mode, and
// the keyed-items command running and stopping every item it finds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

namespace r = guest::script::routine;
namespace ct = guest::core::title;
using routine::MemberHandleOpExecute;
using routine::ObjectItemsOpExecute;
using routine::WorldClass140OpExecute;
using routine::WorldControlOpExecute;

// Neither value is 0 or 1, so a command that returned a literal instead of reading the title's
// constant would fail the comparison. Mode 2 of the Class140 command also subtracts kK1 from its
// element to get a bit number.
constexpr float kK0 = 0.5f, kK1 = 2.5f;
constexpr s32 kTicksPerSecond = 10;
// The low half of a handle is its index in the handle table (3, 4 and 9 here), so the three must
// differ there. The whole word is also kept in the object at +68, and the two have to agree for a
// handle to resolve.
constexpr u32 kHandleA = 0x00010003, kHandleB = 0x00020004, kElementHandle = 0x00070009;

// Shared fixture: it builds a world, three objects reachable by handle and one command block, and
// replaces the called routines with fakes that write a line to the journal. Tests compare those
// lines, so both the order of calls and their arguments are checked.
class WorldCommandsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(ct::kFloatZero, kK0);
    env.PutTitle<float>(ct::kFloatOne, kK1);
    env.PutTitle<s32>(ct::kTimebaseFrequency, kTicksPerSecond);
    world = env.Alloc(512);
    g.Write<u32>(ct::kGlobalStateObject, world);
    object_a = Object(kHandleA);
    object_b = Object(kHandleB);
    element_object = Object(kElementHandle);
    op = env.Alloc(128);
    // The fake reads the member at call time, so a test can close the gate after SetUp by setting
    // it to 0.
    env.FakeAt(AddressOf(r::CheckStateGate), "gate").Does([this](PPCContext& c, u8*) { c.r3.u64 = gate; });
    // An empty body leaves r3 as it was, so the cast answers the pointer it was given.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "cast").Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(r::StartTimedNode), "start").Does([this](PPCContext& c, u8*) {
      Log("start {} {} key {} immediate {} {}", Name(c.r3.u32), Name(c.r4.u32), c.r5.u32, c.r6.u32 & 0xFF, c.f[1]);
    });
    env.FakeAt(AddressOf(r::FinishTimedNode), "stop").Does([this](PPCContext& c, u8*) {
      Log("stop {} {}", Name(c.r3.u32), c.r4.u32 & 0xFF);
    });
    env.FakeAt(AddressOf(r::FindRegisteredEntry), "find").Does([this](PPCContext& c, u8*) {
      Log("find {} {}", Name(c.r3.u32), Name(c.r4.u32));
      // Each search consumes one item and answers 0 once the list is empty, which is what ends the
      // command's loop. With 111 and 222 queued, a full run makes three searches and two stops.
      c.r3.u64 = items.empty() ? 0 : items.front();
      if (!items.empty()) items.erase(items.begin());
    });
    env.FakeAt(AddressOf(r::RequestWorldEntry), "request").Does([this](PPCContext& c, u8*) {
      // The key behind r4 is printed rather than its address, so a case doesn't depend on where
      // the command keeps the key.
      Log("request {} {:X}", Name(c.r3.u32), g.Read<u64>(c.r4.u32));
    });
    env.FakeAt(AddressOf(r::GetKeyTableItem), "table").Does([this](PPCContext& c, u8*) {
      Log("table {} {} {} {}", c.r3.s32, c.r4.s32, c.r5.s32, Name(c.r6.u32));
      c.r3.u64 = table_entry;
    });
  }
  // Registers the object under its handle in both places a lookup compares: the table word chosen
  // by the low 16 bits and the object's own word at +68.
  u32 Object(u32 handle) {
    const u32 o = env.Alloc(128);
    g.Write<u32>(o + 68, handle);
    g.Write<u32>(ct::kHandleTable + 4 * (handle & 0xFFFF), o);
    return o;
  }
  // Turns an address into a readable name with its offset, so object_b + 88 prints as B+88. Only
  // the first 128 bytes of a block are recognised; another value prints as a decimal number, apart
  // from the element object's handle.
  std::string Name(u32 v) const {
    for (const auto& [at, name] : {std::pair{object_a, "A"}, {object_b, "B"}, {element_object, "E"}, {world, "W"}, {op, "op"}}) {
      if (v >= at && v < at + 128) return v == at ? name : fmt::format("{}+{}", name, v - at);
    }
    if (v == kElementHandle) return "hE";
    return fmt::format("{}", v);
  }
  template <class... A>
  void Log(fmt::format_string<A...> f, A&&... a) {
    journal.push_back(fmt::format(f, std::forward<A>(a)...));
  }
  // An element answering a float, or an object when asked with r4 = 1.
  u32 Element(float value, u32 object = 0) {
    // One fake serves both uses, since it sets the float in f1 and the object in r3 and the caller
    // takes the one it asked for. It is reached through word 13 of the element's vtable, at offset
    // 52.
    auto& evaluate = env.AddFake().Does([this, value, object](PPCContext& c, u8*) {
      Log("evaluate {}", value);
      c.f[1] = value;
      c.r3.u64 = object;
    });
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 13, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }
  template <class R>
  float Run(const R& routine) {
    // The register starts at -1, which is neither kK0 nor kK1, so a routine that leaves without
    // setting its result is noticed.
    ctx.f[1] = -1.0;
    env.Call(AddressOf(routine), op);
    return static_cast<float>(ctx.f[1]);
  }

  u32 world = 0, object_a = 0, object_b = 0, element_object = 0, op = 0, gate = 1, table_entry = 0;
  std::vector<u32> items;
  std::vector<std::string> journal;
};

TEST_F(WorldCommandsTest, WorldControlCodes) {
  const u32 entry = env.Alloc(16);
  g.Write<u64>(entry + 8, 0x1122334455667788ull);
  struct Case {
    u32 code;
    bool key;
    std::vector<std::string> want;
  };
  // Codes 0 and 3 evaluate the float at +36 before the object at +32, and pass on the object's
  // handle, not its address. Codes 4, 7 and 8 truncate toward zero, so 3.9 and -4.9 become 3 and
  // -4, and differ only in the third table argument: 2, 1 and 0. Code 9 does nothing yet still
  // returns kK0.
  const std::vector<Case> cases = {
      {0, false, {"evaluate 7", "evaluate 0", "start A hE key 0 immediate 0 7"}},
      {1, true, {"request W AABBCCDD00000001"}},
      {1, false, {}},  // an all-zero key requests nothing
      {2, false, {"stop 4660 0"}},
      {3, false, {"evaluate 7", "evaluate 0", "start B+88 hE key 0 immediate 0 7"}},
      {4, false, {"evaluate 3.9", "evaluate -4.9", "table 3 -4 2 op", "request W 1122334455667788"}},
      {5, false, {"evaluate 0", "find A hE", "stop 111 0", "find A hE", "stop 222 0", "find A hE"}},
      {6, false, {"evaluate 0", "find B+88 hE", "stop 111 0", "find B+88 hE", "stop 222 0", "find B+88 hE"}},
      {7, false, {"evaluate 3.9", "evaluate -4.9", "table 3 -4 1 op", "request W 1122334455667788"}},
      {8, false, {"evaluate 3.9", "evaluate -4.9", "table 3 -4 0 op", "request W 1122334455667788"}},
      {9, true, {}},
  };
  // Code 2 stops the item held at +248 of the current manager. With the index at 1, the manager
  // comes from the second word of the table, and 4660 must reach the stop call.
  const u32 manager = env.Alloc(256);
  g.Write<u32>(manager + 248, 4660);
  g.Write<u32>(ct::kCineManagers + 4, manager);
  g.Write<u32>(ct::kCineManagerIndex, 1);
  g.Write<u32>(op + 16, kHandleA);
  g.Write<u32>(op + 20, kHandleB);
  g.Write<u32>(op + 32, Element(0, element_object));
  g.Write<u32>(op + 36, Element(7));
  g.Write<u32>(op + 44, Element(3.9f));
  g.Write<u32>(op + 48, Element(-4.9f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    journal.clear();
    // The search fake empties this list, so it has to be filled again for each case or codes 5 and
    // 6 would find nothing.
    items = {111, 222};
    table_entry = entry;
    g.Write<u32>(op + 12, c.code);
    g.Write<u64>(op + 24, c.key ? 0xAABBCCDD00000001ull : 0);
    EXPECT_EQ(Run(WorldControlOpExecute), kK0);
    EXPECT_EQ(journal, c.want);
  }
}

TEST_F(WorldCommandsTest, WorldControlRefusals) {
  g.Write<u32>(op + 16, kHandleA);
  g.Write<u32>(op + 36, Element(7));
  g.Write<u64>(op + 24, 1);
  struct Case {
    const char* what;
    u32 code;
    std::function<void()> arrange;
  };
  // Each row breaks one condition after the loop has restored a working setup. The stale handle
  // adds 0x10000 to the object's own word: the table index stays 3, so the lookup still finds the
  // object, and only the comparison with +68 can reject it.
  const std::vector<Case> cases = {
      {"gate refusing", 0, [this] { gate = 0; }},
      {"stale handle", 0, [this] { g.Write<u32>(object_a + 68, kHandleA + 0x10000); }},
      {"no world for a key", 1, [this] { g.Write<u32>(ct::kGlobalStateObject, 0); }},
      {"no world for the table", 4, [this] { g.Write<u32>(ct::kGlobalStateObject, 0); }},
      {"no table entry", 8, [this] { table_entry = 0; }},
      {"no cinematic manager", 2, [this] { g.Write<u32>(ct::kCineManagerIndex, 0); }},
      {"manager index out of range", 2, [this] { g.Write<u32>(ct::kCineManagerIndex, 2); }},
      {"stale handle for stops", 5, [this] { g.Write<u32>(op + 16, 0); }},
  };
  const u32 manager = env.Alloc(256);
  g.Write<u32>(manager + 248, 4660);
  g.Write<u32>(ct::kCineManagers + 4, manager);
  // A valid manager also sits at index 2, so the out-of-range row can't pass merely because the
  // pointer is null. The index itself has to be rejected.
  g.Write<u32>(ct::kCineManagers + 8, manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate = 1;
    table_entry = 0;
    g.Write<u32>(ct::kGlobalStateObject, world);
    g.Write<u32>(object_a + 68, kHandleA);
    g.Write<u32>(op + 16, kHandleA);
    g.Write<u32>(ct::kCineManagerIndex, 1);
    c.arrange();
    journal.clear();
    g.Write<u32>(op + 12, c.code);
    EXPECT_EQ(Run(WorldControlOpExecute), kK0);
    // Nothing acted: no item started or stopped, no entry requested.
    for (const std::string& line : journal) {
      // A result of 0 from rfind means the line begins with that word. Evaluations, searches and
      // table lookups may still appear, because a refusal can come after them.
      for (const char* act : {"start", "stop", "request"}) EXPECT_NE(line.rfind(act, 0), 0u) << line;
    }
  }
}

// The member-handle command: the member, its owner, then the value and the
// tick count passed on.
class MemberHandleTest : public WorldCommandsTest {
 protected:
  void SetUp() override {
    WorldCommandsTest::SetUp();
    member = env.Alloc(64);
    owner = env.Alloc(64);
    env.FakeAt(AddressOf(r::EvaluateObjectRefInTable), "member").Does([this](PPCContext& c, u8*) {
      Log("member {} {}", Name(c.r3.u32), c.r4.u32);
      c.r3.u64 = member;
    });
    env.FakeAt(AddressOf(r::AsClass4FFA0C5B), "owner").Does([this](PPCContext& c, u8*) {
      // When a test sets the member to 0, this still answers the owner for a null argument. The
      // command must therefore stop at the null member itself, or the apply line would appear.
      c.r3.u64 = c.r3.u32 == member ? owner : 0;
    });
    env.FakeAt(AddressOf(r::QueueAndRunPending), "apply").Does([this](PPCContext& c, u8*) {
      Log("apply {} {} {} {} {}", c.r3.u32 == owner, c.r4.u32, c.r5.u32 == member, c.r6.s32, c.r7.s32);
    });
    g.Write<u32>(op + 56, 77);
    g.Write<u32>(op + 60, Element(12.75f));
  }
  u32 member = 0, owner = 0;
};

TEST_F(MemberHandleTest, TickCounts) {
  struct Case {
    const char* what;
    u8 timed;
    u32 duration;  // 0: none; 1: a tagged word; 2: an element of 2.5 s; 3: of -1e10 s
    s32 per_frame;
    s32 ticks;
  };
  // Durations become ticks at 10 per second, then are divided by the ticks per frame: 2.5 s gives
  // 25, then 25 / 5 = 5 and 25 / -4 = -6. A zero divisor must give 0. So must 0x80000000 over -1,
  // whose quotient doesn't fit in 32 bits and is undefined for a plain C++ division.
  const std::vector<Case> cases = {
      {"untimed", 0, 2, 5, 0},
      {"flag without a duration", 1, 0, 5, 6},
      {"flag with a tagged word", 1, 1, 5, 6},
      {"duration over the frame divisor", 1, 2, 5, 5},   // 25 ticks / 5
      {"negative divisor", 1, 2, -4, -6},                // toward zero
      {"zero divisor", 1, 2, 0, 0},
      {"the lowest count over -1", 1, 3, -1, 0},  // -1e10 s saturates to 0x80000000 ticks
  };
  const u32 duration = Element(2.5f), lowest = Element(-1e10f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    g.Write<u8>(op + 68, c.timed);
    // The tagged word 0x101 is not the address of an element, so it must not be evaluated; it
    // gives the same 6 ticks as a zero word.
    g.Write<u32>(op + 64, c.duration == 0 ? 0 : c.duration == 1 ? 0x101 : c.duration == 2 ? duration : lowest);
    g.Write<s32>(ct::kTicksPerFrame, c.per_frame);
    EXPECT_EQ(Run(MemberHandleOpExecute), kK0);
    // A fatal check, because back() and front() on an empty vector are undefined.
    ASSERT_FALSE(journal.empty());
    // The value element 12.75 arrives truncated as 12, and 77 is the word at +56. The two booleans
    // say that the owner and the member were passed in r3 and r5.
    EXPECT_EQ(journal.back(), fmt::format("apply true 77 true 12 {}", c.ticks));
    EXPECT_EQ(journal.front(), "member op+12 1");
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(MemberHandleTest, MissingMemberOrOwner) {
  const u32 found = member;
  // The order matters: the first pass needs a non-null owner with no member, and the second clears
  // the owner without restoring it.
  for (const bool no_member : {true, false}) {
    journal.clear();
    member = no_member ? 0 : found;
    if (!no_member) owner = 0;
    EXPECT_EQ(Run(MemberHandleOpExecute), kK0);
    for (const std::string& line : journal) EXPECT_EQ(line.rfind("apply", 0), std::string::npos) << line;
  }
}

// The Class140 command: masks over the world's Class140 child and its set
// record slots; one object otherwise.
class WorldClass140Test : public WorldCommandsTest {
 protected:
  void SetUp() override {
    WorldCommandsTest::SetUp();
    type = env.Alloc(32);
    env.FakeAt(AddressOf(r::Class140GetType), "type").Returns(type);
    // The world's ring (object A) and a record's ring (object B), each its
    // container's only child of the type.
    Children(world, object_a);
    record = env.Alloc(128);
    Children(record, object_b);
    // Only the two ring objects pass, and only when asked with the type the other fake returned,
    // so a search that passes another type finds no child.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == type && (c.r3.u32 == object_a || c.r3.u32 == object_b) ? 1 : 0;
    });
    env.FakeAt(AddressOf(r::ApplyTimedActionToMembers), "masked").Does([this](PPCContext& c, u8*) {
      Log("masked {} {} {:08X}", Name(c.r3.u32), Name(c.r4.u32), c.r5.u32);
    });
    env.FakeAt(AddressOf(r::ApplyTimedAction), "one").Does([this](PPCContext& c, u8*) {
      Log("one {} {}", Name(c.r3.u32), Name(c.r4.u32));
    });
    env.FakeAt(AddressOf(r::EvaluateObjectRef), "ref").Does([this](PPCContext& c, u8*) {
      // Answers only for the reference at +12 asked with r4 = 1. Other arguments give 0, which the
      // command treats as having no object.
      c.r3.u64 = c.r3.u32 == op + 12 && c.r4.u32 == 1 ? referenced : 0;
    });
    env.FakeAt(AddressOf(r::IsObjectActive), "active").Does([this](PPCContext& c, u8*) { c.r3.u64 = active; });
  }
  void Children(u32 container, u32 child) {
    // Child arrays keep their count in the word before the first element, so the container holds
    // the address after the count and not the start of the allocation.
    const u32 data = env.Alloc(16) + 4;
    g.Write<u32>(data - 4, 1);
    g.Write<u32>(data, child);
    g.Write<u32>(container + guest::core::kContainerChildrenOffset, data);
  }
  u32 type = 0, record = 0, referenced = 0, active = 1;
};

TEST_F(WorldClass140Test, MaskModes) {
  struct Case {
    u32 mode;
    float value;  // the bit number is value - K1
    u32 mask;
  };
  // Mode 1 passes the word at +56 through without evaluating anything. In mode 2, k = -1 has 63 as
  // its low six bits, which is past bit 31, so the mask is 0. A C++ shift by 32 or more would be
  // undefined on a 32-bit value, so the command can't shift by k directly.
  const std::vector<Case> cases = {
      {1, 0, 0x00C0FFEE},
      {2, 2.5f + 31, 0x80000000u},  // k = 31
      {2, 2.5f + 32, 0},            // k = 32
      {2, 2.5f - 1, 0},             // k = -1
      {2, 2.5f - 33, 0x80000000u},  // k = -33: the shift takes its low six bits (31)
      {2, 2.5f + 3.9f, 0x8},        // truncated toward zero
  };
  g.Write<u32>(op + 56, 0x00C0FFEE);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("mode {} value {}", c.mode, c.value));
    journal.clear();
    g.Write<u32>(op + 64, c.mode);
    g.Write<u32>(op + 60, Element(c.value));
    // The first slot is empty and the second holds the record, so the command must skip a null
    // slot and go on to the next.
    g.Write<u32>(world + 392, 0);
    g.Write<u32>(world + 396, record);
    EXPECT_EQ(Run(WorldClass140OpExecute), kK1);
    std::vector<std::string> want;
    if (c.mode == 2) want.push_back(fmt::format("evaluate {}", c.value));
    // The world's own ring comes before the record's. A zero mask is still passed to both, and the
    // command still returns kK1.
    want.push_back(fmt::format("masked op A {:08X}", c.mask));
    want.push_back(fmt::format("masked op B {:08X}", c.mask));
    EXPECT_EQ(journal, want);
  }
}

TEST_F(WorldClass140Test, NoWorldAndSingleObject) {
  g.Write<u32>(op + 64, 1);
  g.Write<u32>(ct::kGlobalStateObject, 0);
  EXPECT_EQ(Run(WorldClass140OpExecute), kK0);
  EXPECT_TRUE(journal.empty());
  struct Case {
    u32 object;
    u32 active;
    float result;
  };
  // The global world is still null from the check above, so these cases also show that the
  // single-object mode works without one.
  g.Write<u32>(op + 64, 0);
  for (const Case& c : std::vector<Case>{{0, 1, kK0}, {1, 0, kK0}, {1, 1, kK1}}) {
    journal.clear();
    referenced = c.object != 0 ? object_a : 0;
    active = c.active;
    EXPECT_EQ(Run(WorldClass140OpExecute), c.result);
    EXPECT_EQ(journal, c.result == kK1 ? std::vector<std::string>{"one op A"} : std::vector<std::string>{});
  }
}

// The keyed-items command: every item the key gives, run or stopped.
class ObjectItemsTest : public WorldCommandsTest {
 protected:
  void SetUp() override {
    WorldCommandsTest::SetUp();
    env.FakeAt(AddressOf(r::EvaluateObjectRef), "ref").Does([this](PPCContext& c, u8*) { c.r3.u64 = referenced; });
    env.FakeAt(AddressOf(r::IsObjectActive), "active").Does([](PPCContext& c, u8*) { c.r3.u64 = 1; });
    env.FakeAt(AddressOf(r::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      Log("key {}", Name(c.r3.u32));
      g.Write<u64>(c.r4.u32, 0x0000000500000006ull);
    });
    env.FakeAt(AddressOf(guest::script::keys::routine::AcquireDefaultObject), "next").Does([this](PPCContext& c, u8*) {
      Log("next {} {:X} after {} type {}", Name(c.r3.u32), g.Read<u64>(c.r4.u32), c.r5.u32, c.r6.u32);
      const u32 after = c.r5.u32;
      // Answers 300, 301 and 302 in turn, then 0: the item passed in r5 selects the next one, and
      // 0 asks for the first.
      c.r3.u64 = after == 0 ? 300 : after < 302 ? after + 1 : 0;
    });
    env.FakeAt(AddressOf(r::TargetBaseSetActive), "set").Does([this](PPCContext& c, u8*) {
      Log("set {} {} {}", c.r3.u32, c.r4.u32 & 0xFF, c.r5.s32);
    });
    referenced = object_a;
  }
  u32 referenced = 0;
};

TEST_F(ObjectItemsTest, RunAndStop) {
  struct Case {
    const char* what;
    u32 stop;
    bool duration;
    u8 run;
    s32 ticks;
  };
  // A nonzero word at +56 turns the run flag off. Without a duration the tick count is -1; 1.25 s
  // at 10 ticks per second is 12.5, truncated to 12.
  const std::vector<Case> cases = {
      {"run, no duration", 0, false, 1, -1},
      {"stop, no duration", 9, false, 0, -1},
      {"run over 1.25 s", 0, true, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    g.Write<u32>(op + 56, c.stop);
    g.Write<u32>(op + 84, c.duration ? Element(1.25f) : 0);
    EXPECT_EQ(Run(ObjectItemsOpExecute), kK1);
    std::vector<std::string> want = {"key op+60", "next A 500000006 after 0 type 0"};
    // The duration is evaluated once, after the first item is found and before it is set, and then
    // reused for the later items.
    if (c.duration) want.push_back("evaluate 1.25");
    for (const u32 item : {300u, 301u, 302u}) {
      want.push_back(fmt::format("set {} {} {}", item, c.run, c.ticks));
      want.push_back(fmt::format("next A 500000006 after {} type 0", item));
    }
    EXPECT_EQ(journal, want);
  }
  journal.clear();
  // With no object the command returns before it evaluates the key, so the journal stays empty.
  referenced = 0;
  EXPECT_EQ(Run(ObjectItemsOpExecute), kK0);
  EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
