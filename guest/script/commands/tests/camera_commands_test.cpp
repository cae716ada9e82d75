// The camera commands over a synthetic camera-stack block: the shared
// guard, the track modes, the kind-3 pushes (through the landed push and its
// repeat rule), the look pushes with and without node and object, and the
// sixteen control codes with their defaults, their tick counts and the rate
// records' index range.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

namespace r = guest::script::routine;

// The stack block is an array of these slots. The record the commands work on starts 16 bytes into
// its slot, and the offsets below count from the record, not from the slot.
constexpr u32 kSlotSize = 18912;
// The entry count is a word at +32 and the entries follow from +48, so a second entry starts at 48
// + 576 = 624. kScriptControl is a single byte.
constexpr u32 kEntryCount = 32, kEntries = 48, kEntrySize = 576, kScriptControl = 4534;
// Offsets in the op block: the view number, the control code and the flag byte that has to match
// the record's kScriptControl byte.
constexpr u32 kOpView = 20, kOpWord68 = 68, kOpFlag = 72;
// Put in the title's zero and one words. As they differ from 0 and 1, a command that answered with
// a literal instead of reading those words would fail.
constexpr float kK0 = 0.5f, kK1 = 2.5f;
// Small enough to work out tick counts by hand: 0.7 s gives 7 ticks.
constexpr s32 kTicksPerSecond = 10;
constexpr s32 kIntegerParameter = 42;
// The low half, 5, is the index in the handle table. The upper half tells apart objects that have
// used the same index, so 0x00040005 shares the slot but is another object.
constexpr u32 kHandle = 0x00030005;

std::string F(float v) { return fmt::format("{}", v); }

// Runs the camera commands against one record in a zero-based block of stacks. Fakes write a line
// to `journal` for each evaluation or push, so a test can check which calls were made, in what
// order and with which arguments, and compare the record's bytes for the rest. Most fakes only
// log; the object fake hands out `answer`, and the parameters fake remembers its block for the
// object push to compare.
class CameraCommandsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    stacks = env.Alloc(5 * kSlotSize, 16);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    record = stacks + 16;
    // The record starts with one entry, so a push shows as a count of 2.
    g.Write<u32>(record + kEntryCount, 1);
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kTicksPerSecond);
    env.PutTitle<u32>(guest::core::title::kCameraSettings, 0);
    object = env.Alloc(96);
    // A live object needs both halves: its own handle at +68 and the table entry for index 5
    // pointing back at it. The commands answer K0 when the two disagree.
    g.Write<u32>(object + 68, kHandle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), object);
    // Logs which reference inside the op is evaluated, as an offset, with the second argument,
    // then returns whatever object the test has chosen.
    env.FakeAt(AddressOf(r::EvaluateObjectRef), "object").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("object +{} {}", c.r3.u32 - op, c.r4.u32));
      c.r3.u64 = answer;
    });
    // The result goes through the pointer in r3, and the op comes in r4. The journal line notes
    // whether it was this op.
    env.FakeAt(AddressOf(guest::script::ops::routine::Class593EvaluateScaledInt), "integer").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("integer {}", c.r4.u32 == op));
      g.Write<s32>(c.r3.u32, kIntegerParameter);
    });
    Journal(AddressOf(r::CameraStackViewPushTargetFollow), "kind5");
    Journal(AddressOf(r::CameraStackViewPushTargetHeading), "kind6");
    // Prints "parameters" when the block in r6 is the one the parameters fake last saw, so the
    // record must have been evaluated before this push.
    env.FakeAt(AddressOf(r::CameraStackSetEntryForObject), "kind3 object").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("kind3 object {} {} {} {} {}", Name(c.r3.u32), c.r4.s32, Name(c.r5.u32),
                                    c.r6.u32 == parameters ? "parameters" : "?", c.r7.u32));
    });
    // The three fields are logged as they are on entry. Tests expect zeros, so the command must
    // clear the block before it has it filled.
    env.FakeAt(AddressOf(r::EvaluateParamRecord), "parameters").Does([this](PPCContext& c, u8*) {
      parameters = c.r4.u32;
      journal.push_back(fmt::format("parameters {} {} {} {}", c.r3.u32 == op, g.Read<u8>(c.r4.u32), g.Read<u16>(c.r4.u32 + 36),
                                    g.Read<u16>(c.r4.u32 + 38)));
    });
    // The last argument is a pointer to four floats. They are read here, during the call, since
    // the caller's buffer can't be relied on afterwards.
    env.FakeAt(AddressOf(r::CameraStackViewPushPositions), "kind1").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("kind1 {} {} {} [{} {} {} {}]", Name(c.r3.u32), c.r4.s32, Name(c.r5.u32), F(Float(c.r6.u32)),
                                    F(Float(c.r6.u32 + 4)), F(Float(c.r6.u32 + 8)), F(Float(c.r6.u32 + 12))));
    });
    Journal(AddressOf(r::CameraStackViewPushLookAt), "kind2", 4);
    op = env.Alloc(200);
    g.Write<u32>(op + kOpView, 1);
    answer = object;
  }
  // A fake that journals its first `args` registers by name.
  void Journal(u32 at, std::string name, unsigned args = 3) {
    // The name and count are captured by value because the fake runs long after this function has
    // returned.
    env.FakeAt(at, name).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (unsigned i = 0; i < args; ++i) line += " " + Name(c.Gpr(3 + i).u32);
      journal.push_back(line);
    });
  }
  // Addresses as names the test can read: R+offset, op+offset, node+offset.
  std::string Name(u32 v) const {
    // Ranges are tried in turn, and a value outside them prints as a signed number. The node test
    // is skipped while there is no node, as otherwise small integers such as 42 would print as
    // node offsets.
    if (v >= record && v < record + kSlotSize) return fmt::format("R+{}", v - record);
    if (v >= op && v < op + 200) return fmt::format("op+{}", v - op);
    if (node != 0 && v >= node && v < node + 256) return fmt::format("node+{}", v - node);
    if (v == kHandle) return "handle";
    return fmt::format("{}", static_cast<s32>(v));
  }
  float Float(u32 at) const { return g.Read<float>(at); }
  // A float element that journals its evaluation.
  u32 Element(const std::string& name, float value) {
    // The evaluation is called through slot 13 of the element's vtable and leaves its result in
    // f1.
    auto& evaluate = env.AddFake(name).Does([this, name, value](PPCContext& c, u8*) {
      journal.push_back(name);
      c.f[1] = value;
    });
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 13, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }
  float Run(u32 routine) {
    // f1 starts at -1, which is neither K0 nor K1, so a command that sets no result can't pass for
    // one that answered.
    ctx.f[1] = -1.0;
    env.Call(routine, op);
    return static_cast<float>(ctx.f[1]);
  }
  // The record from its start to the end of its slot, 16 bytes short of a full slot, copied so it
  // can be compared after a command has run.
  std::vector<u8> RecordBytes() const { return std::vector<u8>(base + record, base + record + kSlotSize - 16); }

  u32 stacks = 0, record = 0, op = 0, object = 0, answer = 0, node = 0, parameters = 0;
  std::vector<std::string> journal;
};

TEST_F(CameraCommandsTest, EveryCommandRefusesAMissingRecordOrAnotherFlagByte) {
  const u32 commands[] = {AddressOf(routine::CameraTrackObjectOpExecute), AddressOf(routine::CameraPushKind3OpExecute),
                          AddressOf(routine::CameraLookOpExecute), AddressOf(routine::CameraControlOpExecute)};
  // If the guard let the control command through, code 6 would change the record and the byte
  // comparison would fail.
  g.Write<u32>(op + kOpWord68, 6);  // the control code that would set the flag
  for (const u32 command : commands) {
    SCOPED_TRACE(fmt::format("{:08X}", command));
    const std::vector<u8> before = RecordBytes();
    // View 8 has no record among the five slots of the block.
    g.Write<u32>(op + kOpView, 8);
    EXPECT_EQ(Run(command), kK0);
    g.Write<u32>(op + kOpView, 1);
    g.Write<u8>(record + kScriptControl, 1);
    EXPECT_EQ(Run(command), kK0) << "flag byte 0 against the record's 1";
    // Put back before the comparison, because the snapshot was taken with the flag at 0.
    g.Write<u8>(record + kScriptControl, 0);
    EXPECT_EQ(RecordBytes(), before);
    // A refused command may have evaluated its object first, so lines that begin with "object" are
    // allowed. Any other evaluation or push fails.
    for (const std::string& line : journal) EXPECT_EQ(line.rfind("object", 0), 0u) << line;
    journal.clear();
  }
}

TEST_F(CameraCommandsTest, TrackModesPushAFollowOrHeadingEntryOrNothing) {
  const struct {
    u32 mode;
    std::vector<std::string> pushes;
  } rows[] = {
      {0, {"integer true", "kind5 R+0 42 handle"}},
      {1, {"integer true", "kind6 R+0 42 handle"}},
      {2, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    // The mode chooses between the follow and the heading push. Mode 2 pushes nothing and doesn't
    // evaluate the duration, but still answers K1.
    g.Write<u32>(op + 120, row.mode);
    journal.clear();
    EXPECT_EQ(Run(AddressOf(routine::CameraTrackObjectOpExecute)), kK1);
    // The object comes first in each mode, before the duration, which is 42 here.
    std::vector<std::string> want = {"object +76 1"};
    want.insert(want.end(), row.pushes.begin(), row.pushes.end());
    EXPECT_EQ(journal, want);
  }
}

TEST_F(CameraCommandsTest, TheObjectCommandsAnswerK0ForAMissingOrStaleObject) {
  const u32 stale = env.Alloc(96);
  // Its handle points to table index 5, but that entry holds `object`, so the look-up doesn't lead
  // back to this block.
  g.Write<u32>(stale + 68, 0x00040005);  // its slot holds another object
  for (const u32 command : {AddressOf(routine::CameraTrackObjectOpExecute), AddressOf(routine::CameraPushKind3OpExecute)}) {
    for (const u32 which : {0u, stale}) {
      SCOPED_TRACE(fmt::format("{:08X} {}", command, which));
      answer = which;
      journal.clear();
      EXPECT_EQ(Run(command), kK0);
      // The command stops right after the object: no duration, parameters or count is evaluated.
      EXPECT_EQ(journal, std::vector<std::string>{"object +76 1"});
    }
  }
  // The track command compares the flag bytes after the object.
  answer = object;
  // The object line is still expected in the journal, which shows that the flag comparison follows
  // the evaluation.
  g.Write<u8>(record + kScriptControl, 1);
  journal.clear();
  EXPECT_EQ(Run(AddressOf(routine::CameraTrackObjectOpExecute)), kK0);
  EXPECT_EQ(journal, std::vector<std::string>{"object +76 1"});
}

// The count push through the landed push: the top entry is a kind-3 entry
// for the object with n 2, duration 5 and a running clock.
TEST_F(CameraCommandsTest, TheKind3CountPushKeepsItsRepeatRule) {
  const u32 top = record + kEntries;
  // Rebuilds the top entry before each row. Both entry slots are cleared, so nothing of an earlier
  // push is left in the second one, and the count returns to 1.
  const auto reset_top = [&](u32 kind, u32 handle) {
    for (u32 at = 0; at < 2 * kEntrySize; at += 4) g.Write<u32>(top + at, 0);
    g.Write<u32>(record + kEntryCount, 1);
    g.Write<u32>(top, kind);
    g.Write<s32>(top + 80, 1);
    g.Write<s32>(top + 84, 5);
    g.Write<u32>(top + 160, handle);
    g.Write<u32>(top + 164, 2);
  };
  // No new entry is pushed when kind, object and n match and the requested duration is at least
  // the entry's 5. The n of 2.9 truncates to 2 and matches the stored 2. A duration of 4, or a
  // difference in kind, object or n, pushes. A non-zero `held` skips the count push altogether.
  const struct {
    const char* what;
    u32 kind, handle;
    float n;
    s32 duration;
    u16 held;
    bool pushed;
  } rows[] = {
      {"the same entry, duration not above", 3, kHandle, 2.9f, 5, 0, false},
      {"the same entry, a longer duration", 3, kHandle, 2.0f, 7, 0, false},
      {"a shorter duration", 3, kHandle, 2.0f, 4, 0, true},
      {"another n", 3, kHandle, 3.0f, 5, 0, true},
      {"another object", 3, 0x00050005, 2.0f, 5, 0, true},
      {"another kind", 1, kHandle, 2.0f, 5, 0, true},
      {"held: no count push", 1, kHandle, 2.0f, 5, 1, false},
  };
  // This byte is expected at +5 of the entry that gets pushed.
  g.Write<u8>(op + 164, 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    reset_top(row.kind, row.handle);
    g.Write<s32>(top + 84, 5);
    g.Write<u16>(op + 156, row.held);
    g.Write<u32>(op + 160, Element("n", row.n));
    // Replaces the fixture's fake to give the row's duration. It writes no journal line, so no
    // "integer" is expected below.
    env.FakeAt(AddressOf(guest::script::ops::routine::Class593EvaluateScaledInt), "integer").Does([&, row](PPCContext& c, u8*) { g.Write<s32>(c.r3.u32, row.duration); });
    journal.clear();
    EXPECT_EQ(Run(AddressOf(routine::CameraPushKind3OpExecute)), kK1);
    const u32 count = g.Read<u32>(record + kEntryCount);
    EXPECT_EQ(count, row.pushed ? 2u : 1u);
    if (row.pushed) {
      // The new entry goes in the second slot, directly after the one that reset_top built.
      const u32 pushed = record + kEntries + kEntrySize;
      EXPECT_EQ(g.Read<u32>(pushed), 3u);
      EXPECT_EQ(g.Read<u32>(pushed + 160), kHandle);
      EXPECT_EQ(g.Read<u32>(pushed + 164), static_cast<u32>(row.n));
      EXPECT_EQ(g.Read<u8>(pushed + 5), 1u) << "the command's flag byte";
    }
    // The count push and the object push are separate steps. With the command held, n is not even
    // evaluated, but the parameters and the object push still follow.
    std::vector<std::string> want = {"object +76 1"};
    if (row.held == 0) want.push_back("n");
    want.push_back("parameters true 0 0 0");
    want.push_back(fmt::format("kind3 object R+0 {} handle parameters 1", row.duration));
    EXPECT_EQ(journal, want);
  }
  // No count element: only the object push.
  reset_top(3, kHandle);
  g.Write<u16>(op + 156, 0);
  // A zero element word has the same effect as `held`: the entry count stays at 1 while the object
  // push goes on.
  g.Write<u32>(op + 160, 0);
  env.FakeAt(AddressOf(guest::script::ops::routine::Class593EvaluateScaledInt), "integer").Does([&](PPCContext& c, u8*) { g.Write<s32>(c.r3.u32, 5); });
  journal.clear();
  EXPECT_EQ(Run(AddressOf(routine::CameraPushKind3OpExecute)), kK1);
  EXPECT_EQ(g.Read<u32>(record + kEntryCount), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"object +76 1", "parameters true 0 0 0", "kind3 object R+0 5 handle parameters 1"}));
}

TEST_F(CameraCommandsTest, TheLookPushesFromTheNodeOrTheCameraToTheObjectOrAlongTheAngles) {
  // Four angle words, 10 to 13, in the record. Without a node the look takes them as they are.
  for (u32 i = 0; i < 4; ++i) g.Write<float>(record + 16 + 4 * i, 10.0f + i);
  node = env.Alloc(256);
  // Writes three floats and leaves the fourth. With a node the push therefore shows 20 21 22 from
  // the node's matrix and 13 kept from the record.
  env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "angles").Does([this](PPCContext& c, u8*) {
    journal.push_back("angles " + Name(c.r3.u32));
    for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, 20.0f + i);
  });
  const struct {
    const char* what;
    bool has_node, has_object;
    std::vector<std::string> want;
  } rows[] = {
      {"neither", false, false, {"object +96 0", "integer true", "kind1 R+0 42 R+0 [10 11 12 13]"}},
      {"a node", true, false, {"object +96 0", "angles node+96", "integer true", "kind1 R+0 42 node+144 [20 21 22 13]"}},
      {"an object", false, true, {"object +96 0", "integer true", "kind2 R+0 42 R+0 handle"}},
      {"both", true, true, {"object +96 0", "integer true", "kind2 R+0 42 node+144 handle"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Captures the row by reference, which is sound because the fake is used within the same
    // iteration and replaced in the next.
    env.FakeAt(AddressOf(r::OwnedRefGetAsClass67), "node").Does([&](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, op + 76);
      EXPECT_EQ(c.r4.u32, 0u);
      c.r3.u64 = row.has_node ? node : 0;
    });
    answer = row.has_object ? object : 0;
    journal.clear();
    EXPECT_EQ(Run(AddressOf(routine::CameraLookOpExecute)), kK1);
    EXPECT_EQ(journal, row.want);
  }
  EXPECT_EQ(Float(record + 16), 10.0f) << "the record's angles are copied, not changed";
}

// The control codes with a value element of 1.5 and a duration element of
// 0.7 s at 10 ticks a second.
class CameraControlTest : public CameraCommandsTest {
 protected:
  void SetUp() override {
    CameraCommandsTest::SetUp();
    g.Write<u32>(op + 76, Element("value", 1.5f));
    g.Write<u32>(op + 80, Element("duration", 0.7f));
    // Codes 5 and 10 copy this word into the record; codes 8 and 9 pass the next one to the
    // channel block. The two values differ, so a mix-up shows.
    g.Write<u32>(op + 84, 0x11112222);
    g.Write<u32>(op + 88, 0x33334444);
    g.Write<u32>(record + 4544, 0x000000EF);
    Journal(AddressOf(guest::render::routine::SetTransform), "transform", 2);
    env.FakeAt(AddressOf(r::StartTimedValueA), "A").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("A {} {} {}", Name(c.r3.u32), F(float(c.f[1])), c.r5.s32));
    });
    env.FakeAt(AddressOf(r::EnableViewAndUpdateRate), "B").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("B {} {} {}", Name(c.r3.u32), c.r5.s32, F(float(c.f[1]))));
    });
    env.FakeAt(AddressOf(guest::render::routine::TimedChannelSet), "block").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("block {} {} {} {} {:08X}", Name(c.r3.u32), c.r4.s32, c.r5.u32, c.r6.s32, c.r7.u32));
    });
    env.FakeAt(AddressOf(r::FloatRateRecordUpdate), "rate").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("rate {} {} {}", Name(c.r3.u32), F(float(c.f[1])), c.r5.s32));
    });
    // Logs the eight bytes of the key before writing to it. The test expects 0, so the command
    // must clear the key first.
    env.FakeAt(AddressOf(r::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("key {} {}", Name(c.r3.u32), g.Read<u64>(c.r4.u32)));
      g.Write<u32>(c.r4.u32, 0x00070001);
    });
    // Gives the index the test has chosen in place of one derived from the key, sign-extended so
    // that -1 stays negative.
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), "index").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(rate_index));
    });
  }
  // Index 3 leads to the rate record at 4084 + 24 * 3 = 4156.
  s32 rate_index = 3;
};

TEST_F(CameraControlTest, TheSixteenCodes) {
  constexpr u32 kFloatA = 4588, kFloatB = 4604;
  // Codes that need both evaluate the duration first, then the value.
  const std::vector<std::string> kTimed = {"duration", "value"};
  const auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> lines = kTimed;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
  struct Field {
    u32 at, word;
  };
  // Code 7 is tested after the table, since it needs a flag already set. Codes 0, 4 and 17 do
  // nothing but still answer K1. Codes 3 and 16 store the value negated at +4604, while 15 stores
  // it unchanged at +4588; each then sets the transform. Code 12 clears bit 0x10 of the word at
  // +4544 and code 13 sets it.
  const struct {
    u32 code;
    std::vector<std::string> journal;
    std::vector<Field> fields;  // the record's words that change
  } rows[] = {
      {0, {}, {}},
      {1, with({"A R+0 1.5 7"}), {}},
      {2, with({"B R+0 7 1.5"}), {}},
      {3, {"value", "transform R+4544 R+4576"}, {{kFloatB, std::bit_cast<u32>(-1.5f)}}},
      {4, {}, {}},
      {5, {}, {{3504, 0x11112222}}},
      {6, {}, {{4532, 0x00000100}}},  // the flag byte at +4534
      {8, with({"block R+5160 1 1 7 33334444"}), {}},
      {9, with({"block R+5160 1 0 7 33334444"}), {}},
      {10, {}, {{3508, 0x11112222}}},
      {11, {"object +92 1"}, {{6176, kHandle}}},
      {12, {}, {{4544, 0x000000EF}}},
      {13, {}, {{4544, 0x000000FF}}},
      {14, with({"key op+136 0", "rate R+4156 1.5 7"}), {}},
      {15, {"value", "transform R+4544 R+4576"}, {{kFloatA, std::bit_cast<u32>(1.5f)}}},
      {16, {"value", "transform R+4544 R+4576"}, {{kFloatB, std::bit_cast<u32>(-1.5f)}}},
      {17, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // The starting word is the opposite of what codes 12 and 13 produce, so each of them has a bit
    // to flip. It must be written before the snapshot below.
    g.Write<u32>(record + 4544, row.code == 13 ? 0x000000EF : 0x000000FF);
    std::vector<u8> want = RecordBytes();
    for (const Field& f : row.fields) {
      // The expected bytes are laid out high byte first, as guest memory holds them. That is why
      // code 6's word 0x00000100 at +4532 puts the 1 in the byte at +4534.
      for (u32 k = 0; k < 4; ++k) want[f.at + k] = u8(f.word >> (24 - 8 * k));
    }
    g.Write<u32>(op + kOpWord68, row.code);
    journal.clear();
    EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
    EXPECT_EQ(journal, row.journal);
    EXPECT_EQ(RecordBytes(), want);
    // Without this, the flag set in code 6's row would make the guard refuse the rows after it.
    g.Write<u8>(record + kScriptControl, 0);
  }
  // Code 6 set the record's flag: a second code 6 with flag byte 0 is refused.
  g.Write<u32>(op + kOpWord68, 6);
  // The op's flag byte is 0 throughout. The first run finds 0 in the record and sets it to 1, so
  // the second no longer matches.
  EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
  EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK0);
  // Code 7 with a matching flag byte clears it.
  g.Write<u32>(op + kOpWord68, 7);
  // The op's byte has to equal the record's 1 before the command may clear it.
  g.Write<u8>(op + kOpFlag, 1);
  EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
  EXPECT_EQ(g.Read<u8>(record + kScriptControl), 0u);
  // Code 11 without an object clears the followed handle.
  g.Write<u8>(op + kOpFlag, 0);
  g.Write<u32>(op + kOpWord68, 11);
  g.Write<u32>(record + 6176, kHandle);
  answer = 0;
  EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
  EXPECT_EQ(g.Read<u32>(record + 6176), 0u);
}

TEST_F(CameraControlTest, ViewValuesDefaultToTheSettingsObjectOrTheTitlesFloats) {
  env.PutTitle<float>(guest::render::title::kDefaultFar, 7.0f);
  env.PutTitle<float>(guest::core::title::kJointShort, 8.0f);
  env.PutTitle<float>(guest::core::title::kMatrixScale, 9.0f);
  // The three floats at +84, +88 and +92 serve codes 15, 3 and 16 in that order. Their values
  // differ from each other and from the title's, so each row identifies its source.
  const u32 settings = env.Alloc(96);
  g.Write<float>(settings + 84, 1.25f);
  g.Write<float>(settings + 88, 2.25f);
  g.Write<float>(settings + 92, 3.25f);
  g.Write<u32>(op + 76, 1);  // a word with bit 0 set holds no element
  const struct {
    u32 code;
    bool settings;
    u32 at;
    float want;
  } rows[] = {
      {3, false, 4604, -7.0f}, {3, true, 4604, -2.25f}, {15, false, 4588, 8.0f},
      {15, true, 4588, 1.25f}, {16, false, 4604, -9.0f}, {16, true, 4604, -3.25f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.code, row.settings));
    // A zero pointer means there is no settings object, and the title's floats are used. Codes 3
    // and 16 negate the default just as they negate an evaluated value.
    g.Write<u32>(guest::core::title::kCameraSettings, row.settings ? settings : 0);
    g.Write<u32>(op + kOpWord68, row.code);
    EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
    EXPECT_EQ(Float(record + row.at), row.want);
  }
}

TEST_F(CameraControlTest, RateRecordsTakeIndexesZeroToFifteenOnly) {
  g.Write<u32>(op + kOpWord68, 14);
  // The rows sit on both sides of each limit. An index outside the range is skipped without an
  // error: the command still answers K1.
  const struct {
    s32 index;
    bool updated;
  } rows[] = {{-1, false}, {0, true}, {15, true}, {16, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    rate_index = row.index;
    journal.clear();
    EXPECT_EQ(Run(AddressOf(routine::CameraControlOpExecute)), kK1);
    // Duration, value and key are evaluated before the index is known, so they appear even when no
    // record is updated.
    std::vector<std::string> want = {"duration", "value", "key op+136 0"};
    // Records are 24 bytes apart from +4084, which puts index 15 at 4084 + 360 = 4444.
    if (row.updated) want.push_back(fmt::format("rate R+{} 1.5 7", 4084 + 24 * row.index));
    EXPECT_EQ(journal, want);
  }
}

// Ticks are the tick count times the duration rounded to single precision
// before the truncation: 10 × 0.7f is 6.99999988 exactly, 7 in single.
TEST_F(CameraControlTest, TicksAreRoundedToSinglePrecisionThenTruncatedAndSaturated) {
  // Guards the first row: if the double product did not truncate to 6, an expected 7 would no
  // longer tell the two ways of computing apart.
  ASSERT_EQ(static_cast<s32>(10.0 * static_cast<double>(0.7f)), 6) << "the double product truncates to 6";
  g.Write<u32>(op + kOpWord68, 1);
  const struct {
    s32 per_second;
    float seconds;
    s32 ticks;
  } rows[] = {
      {10, 0.7f, 7},
      {10, -0.7f, -7},
      {3, 0.5f, 1},
      {0x7FFFFFFF, 4.0f, 0x7FFFFFFF},
      {10, std::bit_cast<float>(0x7FC00000u), static_cast<s32>(0x80000000u)},
      {-0x7FFFFFFF, 4.0f, static_cast<s32>(0x80000000u)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} x {}", row.per_second, row.seconds));
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, row.per_second);
    g.Write<u32>(op + 80, Element("duration", row.seconds));
    journal.clear();
    Run(AddressOf(routine::CameraControlOpExecute));
    // The third line is read next, so the test stops here if the duration, value and A lines are
    // not all present.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2], fmt::format("A R+0 1.5 {}", row.ticks));
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
