// The frame evaluations over recording elements and neighbours: Class420's
// run of a source's items, Class340's pair store, the target evaluations of
// Class201 and Class115 (their argument record with and without a frame),
// Class341's key, Class320's test and the three typed resolvers.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_run_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kElementVtable;

constexpr u32 kClass115Evaluate = 0x82212D60, kClass420Execute = 0x82213640, kClass340Execute = 0x82213A38;
constexpr u32 kClass201Execute = 0x82213BF8, kClass341Evaluate = 0x82216C40, kClass320Evaluate = 0x82217438;
// These neighbours are replaced by recording fakes, so the tests see the arguments an op passes
// without running the code behind them.
constexpr u32 kRefEvaluate = 0x82203E38, kInFrame = 0x821704C8, kEachInList = 0x82205528, kFloatElement = 0x82170560;
constexpr u32 kResolveHandle = 0x82197F00, kKeyOffset = 0x820E4750, kRefAsType = 0x82168FF0;
// Put in place of the title's zero constant, so a result of 0.25 means that the op fell back to
// that constant.
constexpr float kDefault = 0.25f;

class FrameEvaluationsTest : public testing::OpRunTest {
 protected:
  void SetUp() override {
    OpRunTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    // The value of an ElementRef: the pair {0xE1, the ref's offset in its op}.
    env.FakeAt(kRefEvaluate, "ref evaluate").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r4.u32) | g.Read<u32>(c.r4.u32 + 4), 0u) << "a cleared value";
      g.Write<u32>(c.r4.u32, 0xE1);
      // The offset is measured from op_, so the op under test must be the latest one made through
      // NewOp. A reference at op + 12 gives the pair {0xE1, 12}.
      g.Write<u32>(c.r4.u32 + 4, c.r3.u32 - op_);
    });
    env.FakeAt(kEachInList, "each in list").Does([this](PPCContext& c, u8*) {
      EXPECT_NE(c.r6.u32, 0u);
      EXPECT_EQ(c.r7.u32, 256u);
      journal.push_back(fmt::format("list {}", elements[c.r3.u32].name));
      // The float element fake prints this word, so 4444 in its entry shows that the list ran
      // first and on the same record.
      g.Write<u32>(c.r4.u32 + 4, 0x4444);
    });
    env.FakeAt(kFloatElement, "float element").Does([this](PPCContext& c, u8*) {
      const auto& p = g.At<FloatParamRecord>(c.r5.u32);
      journal.push_back(fmt::format("float element +{} args {:x} {:x} {:x} {:x} {:x} floats {} {} {} {}", c.r3.u32 - target_,
                                    g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), g.Read<u32>(c.r4.u32 + 8),
                                    g.Read<u32>(c.r4.u32 + 16), g.Read<u8>(c.r4.u32 + 24), float{p.params[0]},
                                    float{p.params[1]}, float{p.params[2]}, float{p.params[3]}));
      // Changes the byte at +24 after printing it. A caller's record that later holds 0x77 proves
      // that the op copied the byte back.
      g.Write<u8>(c.r4.u32 + 24, 0x77);
      c.f[1] = 7.5;
    });
  }

  // Hides the fixture's NewOp to keep op_ up to date; the fakes work out their offsets from it.
  u32 NewOp(u32 size, std::initializer_list<u32> slots = {}) {
    op_ = OpRunTest::NewOp(size, slots);
    return op_;
  }
  // An argument record in the innermost frame (opened here).
  u32 CallerArguments() {
    OpenFrame();
    const u32 args = env.Alloc(32);
    // Each word is 0x100 plus its offset, so +16 holds 0x110. The byte at +24 must be written
    // after this loop, which would otherwise cover it.
    for (u32 b = 0; b < 28; b += 4) g.Write<u32>(args + b, 0x100 + b);
    g.Write<u8>(args + 24, 0x33);
    g.Write<u32>(frame + offsetof(EvaluationFrame, args), args);
    return args;
  }

  u32 op_ = 0, target_ = 0;
};

TEST_F(FrameEvaluationsTest, Class420RunsTheSourcesItemsUntilOneFails) {
  // Items are numbered from 1000, so a failing value of 0 matches none of them.
  u32 reported = 0, failing = 0;
  std::vector<u32> run;
  const u32 items = env.AddFake("items").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 0xE1u);
    EXPECT_EQ(c.r5.u32, 512u);
    // The source may report more items than the 512 it was given room for, as 600 does; the fake
    // still fills only 512, and the op must not run past them.
    for (u32 i = 0; i < std::min(reported, 512u); ++i) g.Write<u32>(c.r6.u32 + 4 * i, 1000 + i);
    c.r3.u64 = reported;
  }).address();
  // The op asks its source for the items through slot 18 of the element's vtable.
  env.PutTitle<u32>(kElementVtable + 4 * 18, items);
  env.FakeAt(kInFrame, "in frame").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, op_ + 40);
    // The state passed to each item starts with the run record, which is 0 without a frame. The
    // item raises the counter at +4 and leaves its result at +8.
    EXPECT_EQ(g.Read<u32>(c.r3.u32), record);
    run.push_back(c.r4.u32);
    g.Write<u32>(c.r3.u32 + 4, g.Read<u32>(c.r3.u32 + 4) + 1);
    g.Write<float>(c.r3.u32 + 8, static_cast<float>(run.size()));
    // 0x100 is non-zero as a word but has a zero low byte, so it counts as a failure only if the
    // op looks at the byte alone.
    c.r3.u64 = c.r4.u32 == failing ? 0x100 : 1;  // only the low byte is the answer
  });
  struct Case {
    const char* what;
    bool source, frame;
    u32 reported, failing;
    size_t runs;
    float result;
  };
  // The result is that of the last item run, here the number of runs so far. The item that fails
  // is counted too: with 1002 failing, 1000, 1001 and 1002 run and the result is 3. A source that
  // is missing or reports no items gives the default.
  const Case cases[] = {
      {"no source", false, true, 5, 0, 0, kDefault},
      {"no items", true, true, 0, 0, 0, kDefault},
      {"600 reported", true, true, 600, 0, 512, 512.0f},
      {"512 reported", true, true, 512, 0, 512, 512.0f},
      {"first fails", true, true, 3, 1000, 1, 1.0f},
      {"third fails", true, true, 5, 1002, 3, 3.0f},
      {"no frame", true, false, 2, 0, 2, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run.clear();
    // Cleared by hand so that the case without a frame expects 0 and not the record of an earlier
    // case.
    record = 0;
    CloseFrame();
    if (c.frame) {
      OpenFrame(0x7);
      g.Write<u32>(record + 44, 40);
    }
    reported = c.reported;
    failing = c.failing;
    const u32 op = NewOp(48, {12});
    if (c.source) g.Write<u32>(op + 12, NewElement("source"));
    EXPECT_EQ(env.Call<float>(kClass420Execute, op), c.result);
    ASSERT_EQ(run.size(), c.runs);
    for (size_t i = 0; i < run.size(); ++i) EXPECT_EQ(run[i], 1000 + i);
    if (c.frame) {
      const bool ran = c.source && c.reported != 0;
      // The counter starts from the record's 40 and is written back after the run, so three items
      // leave 43. The status word changes only if there were items to run.
      EXPECT_EQ(g.Read<u32>(record + 44), 40 + c.runs);
      EXPECT_EQ(Status(), ran ? 0x1u : 0x7u) << "stop bits 1 and 2 cleared, bit 0 kept";
    }
  }
}

TEST_F(FrameEvaluationsTest, Class340StoresOnlyTheRunRecordsTwoPairs) {
  struct Case {
    bool frame;
    u32 index;
    std::optional<u32> at;
  };
  // The pairs start at +68 and take 8 bytes each, so index 0 goes to 68 and index 1 to 76. Index 2
  // would land on 84, just past the last pair, and must store nothing, as must the very large
  // index.
  for (const Case& c : {Case{false, 0, {}}, Case{true, 0, 68}, Case{true, 1, 76}, Case{true, 2, {}}, Case{true, 0x10000000, {}}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.frame, c.index));
    CloseFrame();
    const u32 run = c.frame ? OpenFrame() : 0;
    // The words just past the record (the padding of its 16-byte block).
    if (run != 0) {
      // Markers where a pair of index 2 would go; a missing upper bound on the index would
      // overwrite them.
      g.Write<u32>(run + 84, 0x5A5A);
      g.Write<u32>(run + 88, 0x5A5A);
    }
    const u32 op = NewOp(40);
    g.Write<u32>(op + 36, c.index);
    EXPECT_EQ(env.Call<float>(kClass340Execute, op), 1.0f);
    if (!c.frame) continue;
    for (u32 at = 68; at < 84; at += 4) {
      // The stored pair is {0xE1, 12}, the value of the reference at op + 12. The words of the
      // other pair must stay 0.
      const u32 expected = c.at && at == *c.at ? 0xE1 : c.at && at == *c.at + 4 ? 12 : 0;
      EXPECT_EQ(g.Read<u32>(run + at), expected) << at;
    }
    EXPECT_EQ(g.Read<u32>(run + 84), 0x5A5Au);
    EXPECT_EQ(g.Read<u32>(run + 88), 0x5A5Au);
  }
}

// Class201 and Class115 share the evaluation: the four arguments (an empty
// or missing entry gives the default), the caller's words +0, +16 and byte
// +24 in a zeroed record, the list, the byte copied back.
TEST_F(FrameEvaluationsTest, TargetEvaluationsBuildTheirArgumentRecord) {
  const u32 object = env.Alloc(96);
  // Lets the float element fake print where in the target it was called: +48 for Class201, +88 for
  // Class115.
  target_ = object;
  g.Write<u32>(object + 68, 0x10009);
  env.FakeAt(kResolveHandle, "resolve").Does([&](PPCContext& c, u8*) {
    // The resolver receives the address of the handle word, not the handle itself.
    EXPECT_EQ(c.r3.u32, op_ + 12);
    c.r3.u64 = g.Read<u32>(c.r3.u32) == 0x10009 ? object : 0;
  });
  struct Case {
    const char* what;
    u32 evaluate, array_at, list_at, holder;
    u32 handle;
    bool array, list, frame;
    std::vector<std::string> journal;
  };
  const std::string with_frame = "args 100 0 0 110 33";
  // Only +0, +16 and the byte at +24 come from the caller: "100 4444 0 110 33" has the list's word
  // at +4 and 0 at +8, though the caller holds 0x108 there. Without a frame the caller's words are
  // 0. The null second entry gives 0.25 between 1.5 and 2.5. With no live target the journal is
  // empty, so not even the values or the list are evaluated.
  const Case cases[] = {
      {"Class201", kClass201Execute, 20, 28, 48, 0x10009, true, true, true,
       {"e0", "e2", "e3", "list L", "float element +48 args 100 4444 0 110 33 floats 1.5 0.25 2.5 3.5"}},
      {"Class201, no array", kClass201Execute, 20, 28, 48, 0x10009, false, false, true,
       {"float element +48 " + with_frame + " floats 0.25 0.25 0.25 0.25"}},
      {"Class201, no frame", kClass201Execute, 20, 28, 48, 0x10009, true, true, false,
       {"e0", "e2", "e3", "list L", "float element +48 args 0 4444 0 0 0 floats 1.5 0.25 2.5 3.5"}},
      {"Class201, no target", kClass201Execute, 20, 28, 48, 0x20009, true, true, true, {}},
      {"Class115", kClass115Evaluate, 16, 24, 88, 0x10009, true, true, true,
       {"e0", "e2", "e3", "list L", "float element +88 args 100 4444 0 110 33 floats 1.5 0.25 2.5 3.5"}},
      {"Class115, no frame", kClass115Evaluate, 16, 24, 88, 0x10009, false, false, false,
       {"float element +88 args 0 0 0 0 0 floats 0.25 0.25 0.25 0.25"}},
      {"Class115, handle 0", kClass115Evaluate, 16, 24, 88, 0, true, true, true, {}},
      {"Class115, empty entry", kClass115Evaluate, 16, 24, 88, 0x1000A, true, true, true, {}},
      {"Class115, stale handle", kClass115Evaluate, 16, 24, 88, 0x20009, true, true, true, {}},
  };
  // Enters the object at index 9, where 0x10009 finds it. 0x20009 reaches the same entry but
  // differs from the handle stored in the object, and 0x1000A points to entry 10.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    CloseFrame();
    const u32 args = c.frame ? CallerArguments() : 0;
    const u32 op = NewOp(40, {c.list_at});
    g.Write<u32>(op + 12, c.handle);
    if (c.array) g.Write<u32>(op + c.array_at, Array({NewElement("e0", 1.5f), 0, NewElement("e2", 2.5f), NewElement("e3", 3.5f)}));
    if (c.list) g.Write<u32>(op + c.list_at, NewElement("L"));
    const bool evaluated = !c.journal.empty();
    EXPECT_EQ(env.Call<float>(c.evaluate, op), evaluated ? 7.5f : kDefault);
    EXPECT_EQ(journal, c.journal);
    if (c.frame) {
      // The byte is copied back only after an evaluation; when the target is not found the caller
      // keeps 0x33.
      EXPECT_EQ(g.Read<u8>(args + 24), evaluated ? 0x77u : 0x33u);
    }
  }
}

TEST_F(FrameEvaluationsTest, Class341AndClass320EvaluateTheirValue) {
  s32 key = 0;
  env.FakeAt(kKeyOffset, "key offset").Does([&](PPCContext& c, u8*) {
    // The key is looked up from the pair of the reference at op + 8, whose second word is that
    // offset.
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 4), 8u);
    EXPECT_EQ(c.r4.u32, 0u);
    c.r3.u64 = static_cast<u64>(static_cast<s64>(key));
  });
  // The key is signed and is returned as a single: -1 stays -1.0, while 16777217, one above 2 to
  // the 24th, can't be held exactly and becomes 16777216.
  for (const auto& [k, expected] : {std::pair{37, 37.0f}, std::pair{-1, -1.0f}, std::pair{16777217, 16777216.0f}}) {
    key = k;
    EXPECT_EQ(env.Call<float>(kClass341Evaluate, NewOp(20)), expected);
  }
  u32 held = 0;
  const u32 test = env.AddFake("test").Does([&](PPCContext& c, u8*) {
    journal.push_back(fmt::format("test {:x} {:x} {}", g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), c.r5.u32));
    c.r3.u64 = held;
  }).address();
  env.PutTitle<u32>(kElementVtable + 4 * 16, test);
  struct Case {
    bool test;
    u32 held;
    float result;
    std::vector<std::string> journal;
  };
  // The test gets the pair of the reference at +12 (c in hex) and the byte at +36. Its answer is
  // read from the low byte, so 0x100 is a no and gives the default, the same as having no test
  // element.
  for (const Case& c : {Case{false, 1, kDefault, {}}, Case{true, 1, 1.0f, {"test e1 c 9"}},
                        Case{true, 0x100, kDefault, {"test e1 c 9"}}}) {
    journal.clear();
    held = c.held;
    const u32 node = NewOp(40, {8});
    g.Write<u8>(node + 36, 9);
    if (c.test) g.Write<u32>(node + 8, NewElement("test"));
    EXPECT_EQ(env.Call<float>(kClass320Evaluate, node), c.result);
    EXPECT_EQ(journal, c.journal);
  }
}

TEST_F(FrameEvaluationsTest, TypedResolversAskTheElementOrTheReference) {
  const u32 typed = env.AddFake("typed").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("element {:x} {:x}", c.r4.u32, c.r5.u32));
    c.r3.u64 = 0xAAAA;
  }).address();
  env.PutTitle<u32>(kElementVtable + 4 * 13, typed);
  env.FakeAt(kRefAsType, "as type").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("reference {:x} {:x} {:x}", c.r3.u32, c.r4.u32, c.r5.u32));
    c.r3.u64 = 0xBBBB;
  });
  struct Resolver {
    u32 at, getter;
  };
  for (const Resolver& r : {Resolver{0x822182B8, 0x821C9A90},
                            Resolver{0x82218340, AddressOf(guest::script::routine::Class284GetType)},
                            Resolver{0x82218348, 0x821CBD58}}) {
    SCOPED_TRACE(fmt::format("{:x}", r.at));
    // Each resolver gets a type of its own from the low byte of its address, 0x71B8, 0x7140 and
    // 0x7148, so one that asked another's getter would show in the journal.
    const u32 type = 0x7100 + (r.at & 0xFF);
    env.FakeAt(r.getter, "type getter").Returns(type);
    for (const bool element : {true, false}) {
      journal.clear();
      const u32 slot = NewOp(20, {8});
      // The reference words are filled in both runs. With an element present they must be ignored,
      // which shows that the element comes first.
      g.Write<u32>(slot + 12, 3);
      g.Write<u32>(slot + 16, 0x10042);
      if (element) g.Write<u32>(slot + 8, NewElement("element"));
      // The second argument, 0xC7, reaches only the element; the reference call gets the words at
      // +12 and +16 and the type.
      EXPECT_EQ(env.Call<u32>(r.at, slot, 0xC7u), element ? 0xAAAAu : 0xBBBBu);
      EXPECT_EQ(journal, std::vector<std::string>{element ? fmt::format("element c7 {:x}", type)
                                                          : fmt::format("reference 3 10042 {:x}", type)});
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
