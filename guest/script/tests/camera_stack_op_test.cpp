// Class169's op body over a camera-stack object of five stacks: every op
// code with value elements that name a stack, none or no valid one, and the
// attach and detach of a target to the last stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/input/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_fixture.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using testing::kTrue;
using Log = std::vector<std::string>;

// Runs Class169's execute and load routines over hand-built guest memory and compares calls and
// byte changes with expected lists. The first fixture builds the stacks, fakes the routines the op
// may call, and has Run turn calls and changed flag bytes into one log. Its tests walk the op
// codes with and without the camera-stack object, then tie a target to the last stack and release
// it. The second fixture replaces the chunk reader routines and checks by journal which members a
// load visits and in what order.
constexpr u32 kStackSize = 18912;
constexpr u32 kInUse = 18896, kActive = 18897;

class CameraStackOpTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    stacks = env.Alloc(6 * kStackSize);  // five stacks and a guard of one more
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    for (u32 i = 0; i < 5; ++i) names[Stack(i) + 16] = "stack " + std::to_string(i);
    Logged(AddressOf(guest::script::routine::SetViewLayout), "layout").Does([this](PPCContext& c, u8*) {
      log.push_back("layout " + std::to_string(c.r3.u32));
    });
    Logged(AddressOf(guest::script::routine::ResetGlobalCamera), "mode").Does([this](PPCContext& c, u8*) {
      log.push_back("mode " + std::to_string(c.r3.u32));
    });
    Logged(AddressOf(guest::script::routine::SetProjectionMode), "view").Does([this](PPCContext& c, u8*) {
      log.push_back("view " + NameOf(c.r3.u32) + " " + std::to_string(c.r4.u32 & 0xFF));
    });
    // With castable left at 0 the cast fails for every object, so a test must name its target
    // there before code 3 can attach it.
    Logged(AddressOf(guest::input::routine::Class85D09245DynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 != 0 && c.r3.u32 == castable ? c.r3.u32 : 0;
    });
    FakeFunction& evaluate = env.AddFake("value").Does([this](PPCContext& c, u8*) {
      log.push_back("value");
      c.f[1] = value;
    });
    element = Object({{13, &evaluate}});
    op = env.Alloc(28);
    g.Write<u32>(op, 0x8200BD80);
    g.Write<u32>(op + 16, 3);
    g.Write<u32>(op + 24, element);
  }
  u32 Stack(u32 i) const { return stacks + i * kStackSize; }
  // Runs the op; the log then holds its calls and the stack bytes it changed
  // (the guard's too).
  float Run(u32 code) {
    g.Write<u32>(op + 12, code);
    // 7 is a marker that the op's expected writes of 0 and 1 cannot be mistaken for. Both flags of
    // all six stacks are set before the call, so a change from an earlier run does not show again.
    for (u32 i = 0; i < 6; ++i) {
      g.Write<u8>(Stack(i) + kInUse, 7);
      g.Write<u8>(Stack(i) + kActive, 7);
    }
    log.clear();
    const float result = env.Call<float>(AddressOf(guest::script::routine::Class169Execute), op);
    // Changed bytes are appended after the calls, lowest stack first, so the log does not tell
    // whether a byte was written before or after a call.
    for (u32 i = 0; i < 6; ++i) {
      for (const auto& [at, name] : {std::pair{kInUse, "in use"}, std::pair{kActive, "active"}}) {
        const u8 b = g.Read<u8>(Stack(i) + at);
        if (b != 7) log.push_back(std::string(name) + " " + std::to_string(i) + "=" + std::to_string(b));
      }
    }
    return result;
  }

  u32 stacks = 0, element = 0, op = 0, castable = 0;
  float value = 0.0f;
};

TEST_F(CameraStackOpTest, EveryCodeWithValuesNamingAStackOrNone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Value {
    float value;
    const char* stack;  // the stack it names, or nullptr
  };
  // The value is cut toward zero and must then lie in 0 to 4: 2.9 gives 2, -0.5 gives 0, 5.0 is
  // one past the last stack, and NaN names none.
  const Value values[] = {{2.9f, "2"}, {-0.5f, "0"}, {5.0f, nullptr}, {nan, nullptr}};
  for (const Value& v : values) {
    SCOPED_TRACE(v.value);
    value = v.value;
    const std::string s = v.stack != nullptr ? v.stack : "";
    auto on_stack = [&](Log with) { return v.stack != nullptr ? with : Log{"value"}; };
    // The position in the list is the op code. Codes 4 to 7 evaluate the element even if it names
    // no stack; codes 3 and 8 touch the last stack without asking for a value, and 9 does nothing.
    const std::vector<Log> want = {
        {"layout 3"},
        {"mode 1"},
        {"mode 0"},
        {"in use 4=0"},  // no target
        on_stack({"value", "active " + s + "=1"}),
        on_stack({"value", "active " + s + "=0"}),
        on_stack({"value", "view stack " + s + " 1"}),
        on_stack({"value", "view stack " + s + " 0"}),
        {"in use 4=0"},
        {},
    };
    for (u32 code = 0; code < want.size(); ++code) {
      SCOPED_TRACE(code);
      EXPECT_EQ(Run(code), kTrue);
      EXPECT_EQ(log, want[code]);
    }
    EXPECT_EQ(Run(0xFFFFFFFF), kTrue);
    EXPECT_TRUE(log.empty());
  }

  SCOPED_TRACE("without a value element the neutral value names the stack");
  // With its low bit set the word at 24 counts as no element, so the fake is not called. The
  // title's kFloatZero is used instead, and 1.5 is cut to 1, hence "active 1=1" without "value".
  g.Write<u32>(op + 24, op | 1);
  env.PutTitle<float>(guest::core::title::kFloatZero, 1.5f);
  EXPECT_EQ(Run(4), kTrue);
  EXPECT_EQ(log, Log{"active 1=1"});
}

TEST_F(CameraStackOpTest, WithoutTheCameraStackObjectOnlyTheViewCodesAct) {
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  value = 1.0f;
  // Codes 4 to 7 still evaluate the element although there is no object to act on, while 3 and 8
  // leave no trace. The stack memory stays allocated, so Run would report a stray write there.
  const std::vector<Log> want = {{"layout 3"}, {"mode 1"}, {"mode 0"}, {}, {"value"}, {"value"}, {"value"}, {"value"}, {}};
  for (u32 code = 0; code < want.size(); ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(code), kTrue);
    EXPECT_EQ(log, want[code]);
  }
}

TEST_F(CameraStackOpTest, AttachAndDetachATarget) {
  const u32 target = NewObject("target");
  g.Write<u32>(op + 20, Live(target, 12));
  // 4560 is 16 bytes to the record plus 4544 inside it. An attached target holds this address in
  // its word at 108.
  const u32 record = Stack(4) + 4560;

  SCOPED_TRACE("a target of another class is not attached");
  // The marker shows that a refused target keeps its word at 108, although the in use flag of
  // stack 4 is still cleared.
  g.Write<u32>(target + 108, 0x1234);
  EXPECT_EQ(Run(3), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), 0x1234u);

  SCOPED_TRACE("attach, then detach");
  castable = target;
  EXPECT_EQ(Run(3), kTrue);
  EXPECT_EQ(log, Log{"in use 4=1"});
  EXPECT_EQ(g.Read<u32>(target + 108), record);
  EXPECT_EQ(Run(8), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), 0u);

  SCOPED_TRACE("a stale handle names no target");
  g.Write<u32>(target + 108, record);
  // Raising the upper half of the handle by one makes it miss the live object. Code 8 then clears
  // the flag and leaves the target's word alone.
  g.Write<u32>(op + 20, g.Read<u32>(op + 20) + 0x10000);
  EXPECT_EQ(Run(8), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), record);
}

class Class169RowsTest : public guest::testing::ClassRowTest {
 protected:
  // A journal line is read as eight-digit hex words with one character between them, so word n
  // starts at 9 * n: word 1, the first argument, covers characters 9 to 16.
  static u32 At(const std::string& line, size_t word) {
    return static_cast<u32>(std::stoul(line.substr(9 * word, 8), nullptr, 16));
  }
};

TEST_F(Class169RowsTest, LoadsTakeTheMembersInOrderAndARefusedChunkNone) {
  const u32 op = env.Alloc(28), handle = env.Alloc(8), block = env.Alloc(64), heap = 0x50000;
  g.Write<u32>(handle, block);
  g.Write<u32>(block + 28, 0x1000);
  // The fake below captures both by reference: a later change of version alters what the next load
  // sees, and reader receives an address that the load routine picks itself.
  u32 version = 3, reader = 0;
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBegin);
  F(begin).Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    journal.push_back(Line(begin, {c.r5.u32, c.r6.u32 & 0xFF}));
    g.Write<u32>(reader, c.r4.u32);
    g.Write<u32>(reader + 4, 0x80);
    g.Write<u32>(reader + 12, version);
  });
  const u32 base = AddressOf(guest::script::routine::ScriptOpLoadBase), word = AddressOf(guest::core::routine::ChunkReader_ReadU32),
            object = AddressOf(guest::core::routine::ReadObjectInOwnerHeap),
            member = AddressOf(guest::script::routine::LoadVersionedMemberChunk), end = AddressOf(guest::core::routine::ChunkReaderEnd),
            seek = AddressOf(guest::core::routine::Stream_Seek);
  Track(base, 3, 1);
  Track(word, 2);
  Track(object, 2);
  Track(member, 2);
  Track(end, 1);
  Answer(AddressOf(guest::core::routine::Stream_Tell), 0x40);
  Track(seek, 2);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class169Load), op, handle, heap), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(begin, {3, 1}), Line(base, {op, handle, heap}), Line(word, {reader, op + 12}),
                                               Line(word, {reader, op + 16}), Line(object, {op + 20, reader}),
                                               Line(member, {op + 24, reader}), Line(end, {reader})}));

  SCOPED_TRACE("version 2 is refused: the chunk is passed over, no member read");
  version = 2;
  journal.clear();
  // The seek goes to 0x80, the number the fake left at reader + 4, and the reader is still ended
  // after a refusal.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class169Load), op, handle, heap), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(begin, {3, 1}), Line(seek, {block, 0x80}), Line(end, {reader})}));

  SCOPED_TRACE("the sized form");
  const u32 begin_sized = AddressOf(guest::core::routine::ChunkReaderBeginSized),
            sized_base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase), hook = AddressOf(guest::script::routine::EmptyHook),
            target = AddressOf(guest::core::routine::SerializeHandleTarget),
            sized_member = AddressOf(guest::script::routine::LoadSizedPolymorphicMember),
            end_sized = AddressOf(guest::core::routine::ChunkReaderEndSized);
  Track(begin_sized, 3);
  Track(sized_base, 2);
  Track(hook, 2);
  Track(target, 2);
  Track(sized_member, 2);
  Track(end_sized, 1);
  g.Write<u32>(op + 12, 5);
  g.Write<u32>(op + 16, 3);
  journal.clear();
  env.Call(AddressOf(guest::script::routine::Class169LoadSized), op, handle);
  ASSERT_FALSE(journal.empty());
  const u32 r = At(journal[0], 1);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(begin_sized, {r, handle, 3}), Line(sized_base, {op, handle}), Line(hook, {r, 5}),
                                               Line(hook, {r, 3}), Line(target, {op + 20, r}), Line(sized_member, {op + 24, r}),
                                               Line(end_sized, {r})}));
}

}  // namespace
}  // namespace corvale::guest::script
