// Class194: the op body over recording elements with the entry manager and
// the list evaluation recording what they get (with and without a frame,
// the count, the four values); the copy over leaves of the script heap with
// a recording owner-chain search (the relative target re-pointed, or left).
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/ops/tests/op_run_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kElementVtable;
using testing::Writer;

constexpr u32 kConstruct = 0x821AB210, kAssign = 0x8220E410, kExecute = 0x8220E540;
constexpr u32 kFindFirstOfType = 0x82093E70, kSubmit = 0x821D0CF8, kEachInList = 0x82205528;
// Written over the title's zero constant in SetUp. Being different from 0, it shows where an op
// returns or passes that constant: any 0.25 in a result came from there.
constexpr float kDefault = 0.25f;

class Class194RunTest : public testing::OpRunTest {
 protected:
  void SetUp() override {
    OpRunTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    // A small frequency keeps the count products short enough to work out by hand, such as 19 x
    // -1.5 = -28.5.
    g.Write<s32>(guest::core::title::kTimebaseFrequency, 19);
    g.Write<u32>(guest::script::title::kDurationTimer, kManager);
    env.FakeAt(kEachInList, "each in list").Does([this](PPCContext& c, u8*) {
      // This op passes zero in both of these arguments.
      EXPECT_EQ(c.r6.u32 | c.r7.u32, 0u);
      list_context = c.r4.u32;
      journal.push_back(fmt::format("list {} context {:x}", elements[c.r3.u32].name, g.Read<u32>(c.r4.u32)));
      // The list changes +4 of the record it was given. Submit must then receive that same record,
      // and the caller's own record must not show the change.
      g.Write<u32>(c.r4.u32 + 4, 0xC0FFEE);
    });
    env.FakeAt(kSubmit, "submit").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, kManager);
      const auto& p = g.At<FloatParamRecord>(c.r6.u32);
      // The four floats are copied out during the call, so later checks don't depend on that
      // record staying as it was. The flag is a byte argument, hence the mask.
      submitted = {c.r4.u32, c.r5.u32, c.r7.s32, c.r8.u32 & 0xFF,
                   {float{p.params[0]}, float{p.params[1]}, float{p.params[2]}, float{p.params[3]}}};
      journal.push_back("submit");
    });
  }

  // An op with C (none: absent), V0..V3 (0: an empty slot) and L.
  u32 Op(std::optional<float> c, const std::vector<float>& v, bool list) {
    const u32 op = NewOp(40, {20, 32});
    g.Write<u32>(op + 12, 0x10007);
    g.Write<u8>(op + 36, 0x5A);
    if (c) g.Write<u32>(op + 20, NewElement("C", *c));
    std::vector<u32> values;
    // A value of 0 makes a null entry, not an element that gives 0, so a case can't ask for the
    // latter.
    for (size_t i = 0; i < v.size(); ++i) values.push_back(v[i] == 0 ? 0 : NewElement(fmt::format("V{}", i), v[i]));
    g.Write<u32>(op + 24, Array(values));
    if (list) g.Write<u32>(op + 32, NewElement("L"));
    return op;
  }

  struct Submitted {
    u32 target = 0, context = 0;
    s32 count = 0;
    u32 flag = 0;
    std::vector<float> values;
  };
  static constexpr u32 kManager = 0x82470000;
  Submitted submitted;
  u32 list_context = 0;
};

TEST_F(Class194RunTest, WithoutAManagerNothingIsEvaluated) {
  g.Write<u32>(guest::script::title::kDurationTimer, 0);
  // Every slot is filled, so the empty journal shows that the manager is checked before the first
  // element runs.
  const u32 op = Op(2.0f, {1, 2, 3, 4}, true);
  EXPECT_EQ(env.Call<float>(kExecute, op), kDefault);
  EXPECT_TRUE(journal.empty());
}

// The count is float(R) x C rounded to single, truncated and saturated:
// 19 x 0x3E21AF28 is 2.99999988 in double precision, 3.0 in single.
TEST_F(Class194RunTest, SubmitsTheCountValuesAndContext) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::optional<float> c;
    s32 count;
  };
  // Without C the count is -1. Otherwise 19 x C is cut toward zero: -28.5 gives -28 and 5.7e10 is
  // held at the largest s32. NaN gives the smallest.
  const Case cases[] = {{"no C", {}, -1},
                        {"single product", std::bit_cast<float>(0x3E21AF28u), 3},
                        {"NaN", kNaN, std::numeric_limits<s32>::min()},
                        {"too large", 3.0e9f, std::numeric_limits<s32>::max()},
                        {"negative", -1.5f, -28}};
  const u32 args = OpenFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    const u32 op = Op(c.c, {0.5f, 0, 2.0f, 3.0f}, false);
    EXPECT_EQ(env.Call<float>(kExecute, op), 1.0f);
    // The target is passed as the address of the op's word at +12, not as the handle in it.
    EXPECT_EQ(submitted.target, op + 12);
    EXPECT_EQ(submitted.count, c.count);
    EXPECT_EQ(submitted.flag, 0x5Au);
    // The second value was given as 0, a null entry, so it arrives as the default.
    EXPECT_EQ(submitted.values, (std::vector<float>{0.5f, kDefault, 2.0f, 3.0f}));
    EXPECT_EQ(submitted.context, 0u) << "the frame opened by the fixture has no argument record";
  }
  (void)args;
}

TEST_F(Class194RunTest, TheListRunsInACopyOfTheCallersArguments) {
  OpenFrame();
  const u32 caller = env.Alloc(32);
  // Each word tells its offset, 0xA0 at +0 up to 0xB8 at +24, so a word copied to the wrong place
  // shows.
  for (u32 b = 0; b < 28; b += 4) g.Write<u32>(caller + b, 0xA0 + b);
  g.Write<u32>(frame + offsetof(EvaluationFrame, args), caller);
  struct Case {
    const char* what;
    bool frame, list;
    std::vector<std::string> journal;
  };
  for (const Case& c : {Case{"frame, no list", true, false, {"submit"}},
                        Case{"frame and list", true, true, {"list L context a0", "submit"}},
                        Case{"list, no frame", false, true, {"list L context 0", "submit"}},
                        Case{"no frame, no list", false, false, {"submit"}}}) {
    SCOPED_TRACE(c.what);
    journal.clear();
    list_context = 0;
    // The frame is switched by the stack head alone; the record stays attached to it over all four
    // cases.
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, c.frame ? frame : 0);
    // C and the four values are left out because evaluated elements also write to the journal,
    // which should hold only the list and the submit.
    env.Call<float>(kExecute, Op({}, {0, 0, 0, 0}, c.list));
    EXPECT_EQ(journal, c.journal);
    // With a list the op works on a separate record: a copy of the caller's seven words, or zeros
    // when there is no frame, with +4 then set by the list. Without a list nothing needs
    // protecting and the caller's record is passed on as it is, or 0 without a frame.
    if (c.list) {
      EXPECT_EQ(submitted.context, list_context);
      EXPECT_NE(submitted.context, caller);
      EXPECT_EQ(g.Read<u32>(submitted.context + 4), 0xC0FFEEu);
      for (u32 b = 8; b < 28; b += 4) EXPECT_EQ(g.Read<u32>(submitted.context + b), c.frame ? 0xA0 + b : 0u);
    } else {
      EXPECT_EQ(submitted.context, c.frame ? caller : 0u);
    }
  }
  EXPECT_EQ(g.Read<u32>(caller + 4), 0xA4u) << "the caller's record is not written";
}

// ---------------------------------------------------------------------------

class Class194CopyTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // The type comes from the title's own getter, so the fake can check that the owner search asks
    // for Class182.
    const u32 type = env.Call<u32>(AddressOf(guest::script::routine::Class182GetType));
    env.FakeAt(kFindFirstOfType, "find first").Does([this, type](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, type);
      // The answer depends on the object the search starts from; one that isn't in the map has no
      // enclosing object and gets 0.
      c.r3.u64 = enclosing.contains(c.r3.u32) ? enclosing[c.r3.u32] : 0;
    });
  }
  u32 NewClass194() {
    // The constructor has to run before a test fills the op: it leaves the array at +24 that the
    // copy test writes an entry into.
    const u32 op = world.Alloc(world.ArenaOf(heap), 40);
    return env.Call<u32>(kConstruct, op, 0x4444u);
  }
  // An object behind handle 0x20000 | index.
  u32 Object(u32 index) {
    const u32 object = world.Alloc(world.ArenaOf(heap), 72);
    g.Write<u32>(object + 68, 0x20000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  std::map<u32, u32> enclosing;
};

TEST_F(Class194CopyTest, CopyMovesMembersAndRepointsARelativeTarget) {
  // In hex the indices are 0x15, 0x16 and 0x17, so the handles are 0x20015 for a, 0x20016 for b
  // and 0x20017 for the third object.
  const u32 a = Object(21), b = Object(22), other = Object(23);
  struct Case {
    const char* what;
    u32 target;
    bool destination_enclosed;
    u32 expected;
  };
  // A target equal to the source's own enclosing object is relative and becomes the enclosing
  // object of the destination: 0x20015 turns into 0x20016, or into 0 when there is none. Other
  // handles are copied unchanged. 0x30015 has a's index but another high half, so it does not
  // count as a.
  const Case cases[] = {{"own Class182 into another", 0x20015, true, 0x20016},
                        {"own Class182 into none", 0x20015, false, 0},
                        {"another object", 0x20017, true, 0x20017},
                        {"a stale handle", 0x30015, true, 0x30015},
                        {"no target", 0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 source = NewClass194(), copy = NewClass194();
    // The whole map is replaced, so no entry of an earlier case can answer for this one.
    enclosing = {{source, a}};
    if (c.destination_enclosed) enclosing[copy] = b;
    g.Write<u32>(source + 8, 0x3);
    // The destination starts with flags of its own, and both sets survive: 0x104 with 0x3 added is
    // 0x107.
    g.Write<u32>(copy + 8, 0x104);
    g.Write<u32>(source + 12, c.target);
    g.Write<u32>(source + 16, 0x1616);
    g.Write<u32>(source + 20, NewLeaf(20, heap, source));
    // Only entry 2 of the array (+8) is filled, which checks that the copy keeps positions and
    // leaves null entries null.
    g.Write<u32>(g.Read<u32>(source + 24) + 8, NewLeaf(26, heap, source));
    g.Write<u32>(source + 32, NewLeaf(32, heap, source));
    g.Write<u8>(source + 36, 1);
    env.Call(kAssign, copy, source);
    EXPECT_EQ(g.Read<u32>(copy + 12), c.expected);
    EXPECT_EQ(g.Read<u32>(copy + 8), 0x107u);
    EXPECT_EQ(g.Read<u32>(copy + 16), 0x1616u);
    EXPECT_EQ(Value(copy, 20), 20u);
    EXPECT_EQ(Value(copy, 32), 32u);
    // The values match but the addresses differ: the copy has a leaf of its own and does not share
    // the source's.
    EXPECT_NE(g.Read<u32>(copy + 32), g.Read<u32>(source + 32));
    const u32 values = g.Read<u32>(copy + 24);
    // The entries are read right after this, so a wrong count has to end the test here.
    ASSERT_EQ(CountedArrayCount(g, values), 4u);
    EXPECT_EQ(g.Read<u32>(values), 0u);
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(values + 8) + testing::kLeafValue), 26u);
    EXPECT_EQ(g.Read<u8>(copy + 36), 1u);
  }
  (void)other;
}

}  // namespace
}  // namespace corvale::guest::script::ops
