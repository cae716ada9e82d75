// The op bodies of Class249 (over the flagged-entry table in guest memory,
// with recording fakes for the registry object, the timed evaluation and
// the entry actions) and Class524 (over the override state).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_run_fixture.h"

namespace corvale::guest::script::ops {
namespace {

constexpr u32 kClass249Execute = 0x821EEC28, kClass524Execute = 0x821ED308;
// With 0.25 in the cell, a body that returned a literal 0 instead of reading the title's value
// would fail.
constexpr float kDefault = 0.25f;  // the title's default float, at a test value
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr u32 kEntrySize = 320;

// The fakes and the op's elements write to one journal, so a case can check which calls happened
// and also how they interleave with the evaluation of A to D.
class ParameterRecordExecutesTest : public testing::OpRunTest {
 protected:
  void SetUp() override {
    OpRunTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    const auto record = [this](u32 address, const char* what) {
      env.FakeAt(address, what).Does([this, what](PPCContext& c, u8*) {
        // A label ending in "#" marks a routine that takes an entry index in r3, logged as a
        // signed number. The others take an object address, which goes through Name.
        const bool indexed = std::string(what).ends_with("#");
        journal.push_back(fmt::format("{} {}", what, indexed ? std::to_string(c.r3.s32) : Name(c.r3.u32)));
      });
    };
    record(0x820A3EC0, "action1 #");
    record(0x820A3EE8, "action2 #");
    record(0x820A3F10, "action3 #");
    record(0x820BC8B0, "action1 of");
    record(0x820BC960, "action2 of");
    record(0x820BCA10, "action3 of");
    env.FakeAt(0x820BCAC0, "set param #").Does([this](PPCContext& c, u8*) {
      // The float argument arrives in f1, held as a double, and is narrowed to single precision so
      // that it prints as the value the op passed, such as 1.5.
      journal.push_back(fmt::format("set param # {} {} {}", c.r3.s32, c.r4.s32, static_cast<float>(c.f[1])));
    });
    env.FakeAt(0x820BCAD8, "set param of").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("set param of {} {} {}", Name(c.r3.u32), c.r4.s32, static_cast<float>(c.f[1])));
    });
    // Each call stores the address it was asked about, which lets a case check both that the op's
    // record was looked up and that an index target asked for none. A result of 0 means no object.
    env.FakeAt(0x821C2560, "bound object").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 1u);
      lookups.push_back(c.r3.u32);
      c.r3.u64 = bound;
    });
    env.FakeAt(0x8216B110, "state flag").Does([this](PPCContext& c, u8*) { c.r3.u64 = flag_set ? 1 : 0; });
    env.FakeAt(0x820BEA68, "timed").Does([this](PPCContext& c, u8*) {
      journal.push_back("timed " + Name(c.r3.u32));
      // 7.75 is exact in single precision, so mode 5 can be compared for equality when this value
      // comes back as the op's result.
      c.f[1] = 7.75;
    });
    env.FakeAt(0x820F1F28, "process").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32 | c.r5.u32 | c.r6.u32, 0u);
      journal.push_back(fmt::format("process {} {}", Name(c.r3.u32), static_cast<float>(c.f[1])));
      // The result is a negative integer, sign-extended to the full register. Mode 0 must convert
      // it as signed to arrive at -3.0f.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(-3));
    });
    // Three entries: 0 and 2 active (flag bit 2 set among others), 1 not.
    const u32 entries = env.Alloc(3 * kEntrySize);
    // Entry 1 has bits 0, 1 and 3 set but not bit 2. Testing the flags for nonzero would wrongly
    // take it as active, and comparing them with exactly 4 would miss entry 0.
    const u16 flags[] = {0x0004 | 0x0100, 0x0003 | 0x0008, 0x0004};
    for (u32 i = 0; i < 3; ++i) g.Write<u16>(entries + i * kEntrySize + 8, flags[i]);
    g.Write<u32>(guest::core::title::kFlaggedEntries, entries);
    // This count bounds the index: 2 is the last one accepted and 3 is refused.
    g.Write<u32>(guest::core::title::kVoiceCount, 3);
  }

  std::string Name(u32 address) { return address == object ? "object" : fmt::format("{:#x}", address); }

  // An op of the mode and target kind; `b` sets element B (none: empty).
  u32 Op(u32 mode, u8 kind, std::optional<float> a = {}, std::optional<float> b = {}, std::optional<float> c = {},
         std::optional<float> d = {}) {
    // The four offsets are the element slots A to D. A value left out keeps its slot empty, which
    // differs from an element that evaluates to NaN: the empty one leaves no letter in the
    // journal.
    const u32 op = NewOp(56, {36, 40, 44, 48});
    g.Write<u32>(op + 12, mode);
    g.Write<u8>(op + 52, kind);
    const std::pair<u32, std::optional<float>> values[] = {{36, a}, {40, b}, {44, c}, {48, d}};
    const char* names[] = {"A", "B", "C", "D"};
    for (u32 i = 0; i < 4; ++i) {
      if (values[i].second) g.Write<u32>(op + values[i].first, NewElement(names[i], *values[i].second));
    }
    return op;
  }

  // The fakes just compare and print this address, so no memory is allocated behind it.
  u32 object = 0x00C0B000, bound = 0;
  bool flag_set = false;
  std::vector<u32> lookups;
};

// Every mode over both target kinds: the bound object (modes 0 and 5 always,
// the others with the kind byte set) or the active entry at B's index.
TEST_F(ParameterRecordExecutesTest, Class249ActsOnItsBoundObjectOrTheActiveEntryAtItsIndex) {
  struct Case {
    const char* name;
    u32 mode;
    u8 kind;
    bool has_object;
    std::optional<float> a, b, c, d;
    bool flag;
    std::vector<std::string> journal;
    float result;
  };
  const std::optional<float> none;
  // Mode 0 passes on the larger of A and the default: 2.5 stays, while -1 and NaN give 0.25. An
  // index is cut toward zero before it is checked, so 2.9 acts on entry 2 and -0.5 on entry 0, but
  // -1.0 is refused. An empty B takes the default, 0.25, and so entry 0. C is cut the same way,
  // -5.7 to -5, and NaN becomes -2147483648. In mode 4, D is evaluated before C although C is
  // passed first.
  const Case cases[] = {
      {"0: A empty gives the default", 0, 1, true, none, none, none, none, false, {"process object 0.25"}, -3.0f},
      {"0: A NaN gives the default, flag set", 0, 0, true, kNaN, 2.0f, none, none, true, {"timed object", "A", "process object 0.25"}, -3.0f},
      {"0: A above the default", 0, 0, true, 2.5f, none, none, none, false, {"A", "process object 2.5"}, -3.0f},
      {"0: A below the default", 0, 0, true, -1.0f, none, none, none, false, {"A", "process object 0.25"}, -3.0f},
      {"0: no bound object", 0, 0, false, 2.5f, 2.0f, none, none, true, {}, kDefault},
      {"5: the timed value", 5, 0, true, none, 2.0f, none, none, false, {"timed object"}, 7.75f},
      {"5: no bound object", 5, 1, false, none, none, none, none, false, {}, kDefault},
      {"1 of the object", 1, 1, true, none, 2.0f, none, none, false, {"action1 of object"}, kDefault},
      {"1: the reference names no object", 1, 1, false, none, 2.0f, none, none, false, {}, kDefault},
      {"2 of the object", 2, 1, true, none, none, none, none, false, {"action2 of object"}, kDefault},
      {"3 of the object", 3, 1, true, none, none, none, none, false, {"action3 of object"}, kDefault},
      {"1 at 2.0", 1, 0, false, none, 2.0f, none, none, false, {"B", "action1 # 2"}, kDefault},
      {"2 at 2.9", 2, 0, false, none, 2.9f, none, none, false, {"B", "action2 # 2"}, kDefault},
      {"2 at -0.5", 2, 0, false, none, -0.5f, none, none, false, {"B", "action2 # 0"}, kDefault},
      {"2 at -1.0", 2, 0, false, none, -1.0f, none, none, false, {"B"}, kDefault},
      {"2 at the count", 2, 0, false, none, 3.0f, none, none, false, {"B"}, kDefault},
      {"2 at NaN", 2, 0, false, none, kNaN, none, none, false, {"B"}, kDefault},
      {"3 with B empty: the default's index", 3, 0, true, none, none, none, none, false, {"action3 # 0"}, kDefault},
      {"1 at an inactive entry", 1, 0, false, none, 1.0f, none, none, false, {"B"}, kDefault},
      {"4 at an entry: D first, then C", 4, 0, false, none, 2.0f, 5.7f, 1.5f, false, {"B", "D", "C", "set param # 2 5 1.5"}, kDefault},
      {"4 of the object", 4, 1, true, none, none, -5.7f, 1.5f, false, {"D", "C", "set param of object -5 1.5"}, kDefault},
      {"4 with C NaN and D empty", 4, 1, true, none, none, kNaN, none, false, {"C", "set param of object -2147483648 0.25"}, kDefault},
      {"6 of the object", 6, 1, true, none, none, none, none, false, {}, kDefault},
      {"7 at an entry: B checked only", 7, 0, false, none, 2.0f, none, none, false, {"B"}, kDefault},
      {"7 at a missing entry", 7, 0, false, none, 5.0f, none, none, false, {"B"}, kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    lookups.clear();
    // The kind byte alone does not provide an object. When the lookup gives 0, the object cases
    // expect an empty journal and the default as the result, with no fallback to the entry at B.
    bound = c.has_object ? object : 0;
    flag_set = c.flag;
    const u32 op = Op(c.mode, c.kind, c.a, c.b, c.c, c.d);
    const float result = env.Call<float>(kClass249Execute, op);
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(result, c.result);
    // Modes 0 and 5 ignore the kind byte; the other modes use the object when it is nonzero. The
    // reference handed to the lookup is the record at +16 of the op.
    const bool by_object = c.mode == 0 || c.mode == 5 || c.kind != 0;
    EXPECT_EQ(lookups, by_object ? std::vector<u32>{op + 16} : std::vector<u32>{}) << "the record is looked up only for an object target";
  }
}

// One op serves a whole test, and Run just rewrites its mode. The override state lives in guest
// memory and carries over from one Run to the next, so the steps in a test depend on their order.
class Class524ExecuteTest : public testing::OpRunTest {
 protected:
  static constexpr u32 kState = 0x824B8C88;
  void SetUp() override {
    OpRunTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.FakeAt(0x821C25E8, "named object").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 0u);
      EXPECT_EQ(c.r3.u32, op + 24);
      c.r3.u64 = named;
    });
    op = NewOp(44, {});
    // Mode 0 copies these two words into the state, the first to +0xB0 and the second to +0xB4.
    // They differ so that a swap would be noticed.
    g.Write<u32>(op + 16, 0xC0DE0016);
    g.Write<u32>(op + 20, 0x00070009);
  }
  float Run(u32 mode) {
    g.Write<u32>(op + 12, mode);
    return env.Call<float>(kClass524Execute, op);
  }
  void Source(s32 x, s32 y) {
    // The integers are signed and stored as their bit patterns; -4 must come out of the conversion
    // as -4.0f, not as a large positive number.
    g.Write<u32>(kState + 0x94, static_cast<u32>(x));
    g.Write<u32>(kState + 0x98, static_cast<u32>(y));
  }
  std::vector<float> Pair(u32 at) { return {g.Read<float>(kState + at), g.Read<float>(kState + at + 4)}; }
  // The override state's words from the active byte's word to the stored handle.
  std::vector<u32> Snapshot() {
    // The range covers 15 words, 0x7C to 0xB4, which take in the active byte at +0x7F, the
    // counter, the source integers, the handles and both pairs. The byte at 0x8244DDA0 lies
    // outside that block and is added separately.
    std::vector<u32> out;
    for (u32 at = 0x7C; at < 0xB8; at += 4) out.push_back(g.Read<u32>(kState + at));
    out.push_back(g.Read<u8>(0x8244DDA0));
    return out;
  }

  u32 op = 0, named = 0;
};

// Mode 0 sets both pairs, the word and the handle; mode 1 only pair B, each
// from the integers of the moment; mode 2 switches off and clears the handle.
TEST_F(Class524ExecuteTest, SwitchesTheOverrideOnAndOffWithPairsOfTheCurrentIntegers) {
  // A nonzero start value makes the clearing visible. It is set again before mode 2, which must
  // clear the byte as well.
  g.Write<u8>(0x8244DDA0, 9);
  Source(3, -4);
  EXPECT_EQ(Run(0), kDefault);
  EXPECT_EQ(g.Read<u8>(kState + 0x7F), 1u);
  EXPECT_EQ(g.Read<u32>(kState + 0xB0), 0xC0DE0016u);
  EXPECT_EQ(g.Read<u32>(kState + 0xB4), 0x00070009u);
  EXPECT_EQ(Pair(0xA0), (std::vector<float>{3.0f, -4.0f}));
  EXPECT_EQ(Pair(0xA8), (std::vector<float>{3.0f, -4.0f}));
  EXPECT_EQ(g.Read<u8>(0x8244DDA0), 0u);

  Source(16777217, 20);  // the first integer rounds to single precision
  EXPECT_EQ(Run(1), kDefault);
  EXPECT_EQ(Pair(0xA0), (std::vector<float>{3.0f, -4.0f})) << "pair A stays";
  // 16777217 is 2^24 + 1, which a single-precision float cannot hold; it becomes 16777216. Pair A
  // still has 3 and -4 from the first run, so mode 1 neither refreshes it nor shares storage with
  // it.
  EXPECT_EQ(Pair(0xA8), (std::vector<float>{16777216.0f, 20.0f}));

  // The counter gets a recognisable 12 so that the check after mode 2 can tell an untouched
  // counter from one that was reset.
  g.Write<u32>(kState + 0x80, 12);
  g.Write<u8>(0x8244DDA0, 9);
  EXPECT_EQ(Run(2), kDefault);
  EXPECT_EQ(g.Read<u8>(kState + 0x7F), 0u);
  EXPECT_EQ(g.Read<u32>(kState + 0xB4), 0u);
  EXPECT_EQ(g.Read<u8>(0x8244DDA0), 0u);
  EXPECT_EQ(g.Read<u32>(kState + 0xB0), 0xC0DE0016u) << "the word stays";
  EXPECT_EQ(Pair(0xA0), (std::vector<float>{3.0f, -4.0f}));
  EXPECT_EQ(g.Read<u32>(kState + 0x80), 12u) << "the counter stays";
}

// Modes 3 and 4 store a handle (0 without a named object; nothing without a
// session); modes 5 and 6 step the counter with 32-bit wrapping; mode 7 and
// above change nothing.
TEST_F(Class524ExecuteTest, StoresHandlesStepsTheCounterAndIgnoresOtherModes) {
  const u32 object = env.Alloc(80);
  // Mode 3 takes the handle from +68 of the named object.
  g.Write<u32>(object + 68, 0x00050007);
  named = object;
  EXPECT_EQ(Run(3), kDefault);
  EXPECT_EQ(g.Read<u32>(kState + 0x9C), 0x00050007u);
  // Without a named object mode 3 overwrites the old handle with 0. Mode 4 without a session
  // behaves differently and leaves the stored handle alone.
  named = 0;
  Run(3);
  EXPECT_EQ(g.Read<u32>(kState + 0x9C), 0u);

  const u32 session = env.Alloc(1344);
  g.Write<u32>(session + 1336, 0x000A000B);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  Run(4);
  EXPECT_EQ(g.Read<u32>(kState + 0x9C), 0x000A000Bu);
  // The marker replaces the handle of the previous step, so a repeated store of 0x000A000B would
  // be noticed too.
  g.Write<u32>(kState + 0x9C, 0x1234);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  EXPECT_EQ(Run(4), kDefault);
  EXPECT_EQ(g.Read<u32>(kState + 0x9C), 0x1234u) << "no session: nothing stored";

  // Stepping up from 0xFFFFFFFF gives 0, and stepping down from 0 gives 0xFFFFFFFF again. The
  // later step from 0x80000000 to 0x7FFFFFFF crosses the signed limit, so the arithmetic must wrap
  // there and not saturate.
  g.Write<u32>(kState + 0x80, 0xFFFFFFFF);
  Run(5);
  EXPECT_EQ(g.Read<u32>(kState + 0x80), 0u);
  Run(6);
  EXPECT_EQ(g.Read<u32>(kState + 0x80), 0xFFFFFFFFu);
  Run(6);
  Run(5);
  EXPECT_EQ(g.Read<u32>(kState + 0x80), 0xFFFFFFFFu);
  g.Write<u32>(kState + 0x80, 0x80000000);
  Run(6);
  EXPECT_EQ(g.Read<u32>(kState + 0x80), 0x7FFFFFFFu);

  // New integers are in place before the snapshot. If one of the ignored modes converted them into
  // a pair, the 5 and 6 would show up as a difference.
  Source(5, 6);
  const std::vector<u32> before = Snapshot();
  // 0xFFFFFFFF is -1 as a signed number, so it also checks that the mode is not taken for a small
  // one by a signed comparison.
  for (const u32 mode : {7u, 8u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Run(mode), kDefault) << mode;
    EXPECT_EQ(Snapshot(), before) << mode;
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
