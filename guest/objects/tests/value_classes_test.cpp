// The small value classes: constructors against their default tables, copies
// that copy exactly their listed fields, destroy bodies, loads over chunk
// files of the test's own making, the fader and the forwarding bodies.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "guest/objects/objects.h"
#include "guest/objects/tests/chunk_fixture.h"
#include "guest/objects/tests/copy_check.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using testing::ChunkTest;
using testing::LevelLoad;
using testing::LoadedField;
using testing::Writer;

// Distinct test values at every title constant the constructors read.
const std::map<u32, u32> kConstants = {
    {guest::core::title::kFloatZero, 0xC0DE0000}, {guest::core::title::kFloatOne, 0xC0DE0001}, {guest::core::title::kCubeDepthBias, 0xC0DE2134},
    {guest::core::title::kFloatMinusOne, 0xC0DE19A4},       {guest::core::title::kSmoothStepC3, 0xC0DE19A8},      {guest::core::title::kDepthOffsetScale2, 0xC0DE1A38},
    {guest::objects::title::kFloat2408, 0xC0DE2408},       {guest::core::title::kFloatFour, 0xC0DE275C},      {guest::core::title::kFloat2944, 0xC0DE2944},
    {guest::core::title::kFloat2948, 0xC0DE2948}};

// One expected field of a guest object, with its value given as a number and its offset counted
// from the start of the object.
struct Member {
  u32 offset;
  u32 size;  // 1 or 4
  u32 value;
};

// Shared ground for the value class tests. Objects start filled with a sentinel byte and title
// constants hold recognisable markers, so a test can tell which constant went into which field and
// which bytes were never touched.
class ValueClassesTest : public ChunkTest {
 protected:
  // The markers are stored as raw bits. Read as floats they are ordinary finite numbers, so a
  // constructor that copies them through a float register keeps them bit for bit.
  void SetUp() override {
    ChunkTest::SetUp();
    for (const auto& [at, value] : kConstants) env.PutTitle<u32>(at, value);
  }
  // at() throws for a constant missing from the table, so a forgotten marker cannot pass as zero.
  static u32 K(u32 constant) { return kConstants.at(constant); }

  // The listed members hold their values, every other byte from `first`
  // up to `size` is still the sentinel.
  void ExpectMembers(u32 object, u32 first, u32 size, const std::vector<Member>& members) {
    // Each member must lie wholly between first and size, as its offset indexes this buffer
    // directly.
    std::vector<u8> expected(size - first, kSentinel);
    for (const Member& m : members) {
      // Guest memory is big-endian, so the highest byte goes first: 0x12345678 with size 4 is
      // shifted by 24, 16, 8 and 0, giving 12 34 56 78.
      for (u32 i = 0; i < m.size; ++i) expected[m.offset - first + i] = static_cast<u8>(m.value >> (8 * (m.size - 1 - i)));
    }
    EXPECT_EQ(Memory(object + first, size - first), expected);
  }
};

TEST_F(ValueClassesTest, ConstructorsFollowTheirDefaultTables) {
  const std::vector<Member> d_members{{88, 4, K(guest::core::title::kCubeDepthBias)}, {92, 4, 0xFFFFFFFF}};
  // Used for both E and F, whose constructors differ here only in the vtable they store. The
  // one-byte member at 104 leaves bytes 105 to 107 as sentinel, so a constructor writing a full
  // word there fails.
  const std::vector<Member> e_members{{88, 4, K(guest::core::title::kCubeDepthBias)}, {92, 4, 0xFFFFFFFF},
                                      {96, 4, 0},
                                      {100, 4, 128},
                                      {104, 1, 0},
                                      {108, 4, K(guest::core::title::kDepthOffsetScale2)},
                                      {112, 4, K(guest::core::title::kFloat2948)},
                                      {116, 4, K(guest::core::title::kFloat2944)}};
  struct Case {
    const char* name;
    u32 constructor;
    u32 vtable;
    u32 size;
    std::vector<Member> members;
  } cases[] = {
      {"C", AddressOf(guest::objects::routine::SmallRecordCConstruct), guest::objects::title::kSmallRecordCVtable, 112,
       {{88, 4, K(guest::objects::title::kFloat2408)},
        {92, 4, K(guest::core::title::kFloatFour)},
        {96, 4, K(guest::core::title::kSmoothStepC3)},
        {100, 4, K(guest::core::title::kFloatFour)},
        {104, 4, K(guest::core::title::kFloatOne)},
        {108, 4, K(guest::core::title::kFloatZero)}}},
      {"D", AddressOf(guest::objects::routine::SmallRecordDConstruct), guest::objects::title::kSmallRecordDVtable, 96, d_members},
      {"E", AddressOf(guest::objects::routine::SmallRecordEConstruct), guest::objects::title::kSmallRecordEVtable, 120, e_members},
      {"F", AddressOf(guest::objects::routine::SmallRecordFConstruct), guest::objects::title::kSmallRecordFVtable, 120, e_members},
      {"G", AddressOf(guest::objects::routine::SmallRecordGConstruct), guest::objects::title::kSmallRecordGVtable, 124,
       {{88, 4, 0},
        {96, 4, K(guest::core::title::kFloatFour)},
        {100, 4, K(guest::core::title::kFloatFour)},
        {104, 4, K(guest::core::title::kFloatFour)},
        {116, 4, 0},
        {120, 1, 0}}},
  };
  // The words at 0 and 4 are checked separately as the vtable and the second argument. The byte
  // comparison starts at 88, where the members listed for these classes begin. Gaps in a table,
  // such as offset 92 in G, must still hold the sentinel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = SentinelObject(c.size);
    // The constructor hands back the object it was given.
    EXPECT_EQ(env.Call<u32>(c.constructor, object, 0x1234u), object);
    EXPECT_EQ(g.Read<u32>(object), c.vtable);
    EXPECT_EQ(g.Read<u32>(object + 4), 0x1234u);
    ExpectMembers(object, 88, c.size, c.members);
  }
  const u32 tiny = SentinelObject(16);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TinyHandleConstruct), tiny, 0x5678u), tiny);
  // This object is compared from its first byte, so its vtable and handle are in the list too, and
  // bytes 12 to 15 must stay untouched.
  ExpectMembers(tiny, 0, 16, {{0, 4, guest::objects::title::kTinyHandleVtable}, {4, 4, 0x5678}, {8, 4, 0}});
}

TEST_F(ValueClassesTest, CopiesCopyExactlyTheirListedFields) {
  struct Case {
    const char* name;
    u32 copy;
    u32 size;
    bool managed;
    // Byte ranges, start and end: 88 to 112 for C covers exactly the six words its constructor
    // fills. Each size leaves four bytes beyond the last range, and the breaks between ranges,
    // such as 125 to 128 in the wide record, are bytes the copy must leave alone.
    std::vector<std::pair<u32, u32>> copied;
  } cases[] = {
      {"C", AddressOf(guest::objects::routine::SmallRecordCCopyFrom), 116, true, {{88, 112}}},
      {"parameter record", AddressOf(guest::objects::routine::SmallRecordACopyWithVectors), 404, true, {{88, 380}, {384, 400}}},
      {"wide record", AddressOf(guest::objects::routine::WideRecordCopyFrom), 148, true, {{88, 125}, {128, 144}}},
      {"matrix block", AddressOf(guest::objects::routine::CopyMatrixBlockRecord), 284, false, {{0, 255}, {256, 280}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectCopiesExactly(env, c.copy, c.size, c.managed, c.copied);
  }
}

TEST_F(ValueClassesTest, SmallRecordGDeletesItsOwnedObjectOnlyWhenItHasOne) {
  auto& deleting = env.AddFake("deleting destructor");
  const u32 vtable = env.Alloc(40);
  // Offset 36 is slot 9, the entry the destroy body calls on the owned object.
  g.Write<u32>(vtable + 36, deleting.address());
  const u32 owned = env.Alloc(16);
  g.Write<u32>(owned, vtable);
  std::vector<u32> destroyed;
  // Records the vtable word at the moment the base destroy is called. The object starts as
  // sentinel bytes, so finding G's vtable there proves that the body stored it before going on to
  // the base.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    destroyed.push_back(g.Read<u32>(c.r3.u32));
  });
  // The empty case has to come first: the fake's calls add up over the loop, so the expected
  // counts are 0 and then 1.
  for (const u32 held : {0u, owned}) {
    SCOPED_TRACE(held);
    const u32 object = SentinelObject(124);
    g.Write<u32>(object + kSmallRecordGOwned, held);
    destroyed.clear();
    env.Call(AddressOf(guest::objects::routine::SmallRecordGDestroyBody), object);
    EXPECT_EQ(deleting.calls().size(), held ? 1u : 0u);
    if (held) {
      // The second argument register carries the flag passed to the deleting destructor.
      EXPECT_EQ(deleting.calls().back().r[1], 1u);
    }
    // The field is cleared as well as deleted, so no stale pointer is left in the object.
    EXPECT_EQ(g.Read<u32>(object + kSmallRecordGOwned), 0u);
    EXPECT_EQ(destroyed, std::vector<u32>{guest::objects::title::kSmallRecordGVtable});
  }
}

TEST_F(ValueClassesTest, LoadsAndSizedForms) {
  // One byte at 8 and five words from 12 to 28, the last of which ends at the object's size of 32.
  CheckLevel({"FlagFiveFloats", AddressOf(guest::objects::routine::FlagFiveFloatsLoad), 0, 32, {2}, [](u32) {
                return std::vector<LoadedField>{{8, 1, true}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}};
              }});
  CheckLevel({"container chunk", AddressOf(guest::objects::routine::LoadContainerChunkV1), AddressOf(guest::objects::routine::ContainerObjectLoad), 96, {1},
              [](u32) { return std::vector<LoadedField>{}; }});
  CheckSized("FlagFiveFloats", AddressOf(guest::objects::routine::FlagFiveFloatsLoadSized), 32);
  CheckSized("level 3", AddressOf(guest::objects::routine::LoadSizedLevel3), 32);
  CheckSized("four plain levels", AddressOf(guest::objects::routine::SkipFourSizedPlain), 96);

  Writer w;
  // The ninth byte gives a reader that goes too far something to consume. The position of 8
  // afterwards shows that it was left in the chunk.
  for (u8 b : {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11}) w.Byte(b);
  const u32 handle = Open(w);
  // Four bytes longer than the header, so a write past its two words would disturb the sentinel.
  const u32 header = SentinelObject(12);
  env.Call(AddressOf(guest::objects::routine::ReadEightByteHeader), header, handle);
  EXPECT_EQ(Tell(handle), 8u);
  ExpectMembers(header, 0, 12, {{0, 4, 0x12345678}, {4, 4, 0x9ABCDEF0}});
  Close(handle);
}

TEST_F(ValueClassesTest, CopyNameTextCopiesTheTextAt32) {
  const u32 object = env.Alloc(64);
  std::strcpy(reinterpret_cast<char*>(g.Host(object + 32)), "surface");
  const u32 buffer = env.Alloc(16);
  // No length is passed, so the caller must provide room for the text and its terminator, here 8
  // bytes in a buffer of 16.
  env.Call(AddressOf(guest::objects::routine::CopyNameText), object, buffer);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(buffer)), "surface");
}

TEST_F(ValueClassesTest, FaderStartJumpsOrSetsATarget) {
  // A duration of zero jumps: only the current value is written. Any other duration, even a
  // negative one, leaves the current value alone and stores target and duration, so -2 is kept as
  // 0xFFFFFFFE. Switching off jumps to the zero constant but fades towards the minus-one constant.
  struct Case {
    bool on;
    s32 duration;
    u32 current, target, duration_after;
  } cases[] = {
      {true, 0, K(guest::core::title::kFloatOne), 0xEEEEEEEE, 0xEEEEEEEE},
      {false, 0, K(guest::core::title::kFloatZero), 0xEEEEEEEE, 0xEEEEEEEE},
      {true, 5, 0xEEEEEEEE, K(guest::core::title::kFloatOne), 5},
      {false, 5, 0xEEEEEEEE, K(guest::core::title::kFloatMinusOne), 5},
      {false, -2, 0xEEEEEEEE, K(guest::core::title::kFloatMinusOne), 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    const u32 owner = env.Alloc(544);
    // A filler that matches none of the markers, so a field the routine skips is recognisable.
    for (u32 at : {kFaderCurrent, kFaderTarget, kFaderDuration}) g.Write<u32>(owner + at, 0xEEEEEEEE);
    env.Call(AddressOf(guest::objects::routine::FaderStart), owner, c.on, c.duration);
    EXPECT_EQ(g.Read<u32>(owner + kFaderCurrent), c.current);
    EXPECT_EQ(g.Read<u32>(owner + kFaderTarget), c.target);
    EXPECT_EQ(g.Read<u32>(owner + kFaderDuration), c.duration_after);
  }
}

TEST_F(ValueClassesTest, UpdateFaderAndTestAnswersAfterTheUpdate) {
  // A real zero has to replace the marker here. Read as a float, 0xC0DE0000 is -6.9375, and both
  // 0.0 and -1.0 would lie above it.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 fader = env.Alloc(544);
  float next = 0.0f;
  // Stands in for the fader's virtual update and stores whatever value the current case chose.
  auto& update = env.AddFake("update").Does([&](PPCContext& c, u8*) { g.Write<float>(c.r3.u32 + kFaderCurrent, next); });
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * kSlotFaderUpdate, update.address());
  g.Write<u32>(fader, vtable);
  const u32 object = env.Alloc(176);
  g.Write<u32>(object + kFaderObject, fader);
  // The answer is yes only above zero. The order matters: before the second call the fader still
  // holds 0.25, so a result of 0 shows that the value is read after the update.
  for (const auto& [value, result] : {std::pair{0.25f, 1u}, {0.0f, 0u}, {-1.0f, 0u}}) {
    next = value;
    // Only the low byte of the returned register is the answer, so the rest is masked off.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::UpdateFaderAndTest), object) & 0xFF, result) << value;
  }
  EXPECT_EQ(update.calls().size(), 3u);
}

TEST_F(ValueClassesTest, ForwardersPassTheirArgumentsOnAndTheResultBack) {
  auto& slot18 = env.AddFake("slot 18").Returns(0x18181818);
  auto& slot20 = env.AddFake("slot 20").Returns(0x20202020);
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * kSlotOwnerForward18, slot18.address());
  g.Write<u32>(vtable + 4 * kSlotOwnerForward20, slot20.address());
  const u32 target = env.Alloc(16);
  g.Write<u32>(target, vtable);
  const u32 a = env.Alloc(16);
  // The forwarders find their target through the word at offset 4 of their second argument.
  g.Write<u32>(a + 4, target);

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToOwnerSlot18), 0x1u, a, 0xBu, 0x1000u), 0x18181818u);
  ASSERT_EQ(slot18.calls().size(), 1u);
  const auto& c18 = slot18.calls()[0].r;
  // The first argument is dropped, the target takes its place, and a itself moves to third. The
  // last argument, 0x1000, is expanded into three addresses 16, 32 and 48 bytes further on.
  EXPECT_EQ((std::vector<u64>{c18[0], c18[1], c18[2], c18[3], c18[4], c18[5]}),
            (std::vector<u64>{target, 0xB, a, 0x1010, 0x1020, 0x1030}));

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToOwnerSlot20), 0x1u, a, 0xBu, 0xCu, 0xDu), 0x20202020u);
  ASSERT_EQ(slot20.calls().size(), 1u);
  const auto& c20 = slot20.calls()[0].r;
  // Here the remaining arguments keep their order and a goes to the end.
  EXPECT_EQ((std::vector<u64>{c20[0], c20[1], c20[2], c20[3], c20[4]}), (std::vector<u64>{target, 0xB, 0xC, 0xD, a}));

  auto& invoke = env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag)).Returns(0x77);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToInvokeCallback), 1u, 2u, 3u, 4u), 0x77u);
  ASSERT_EQ(invoke.calls().size(), 1u);
  // The fourth argument must reach the callee unchanged.
  EXPECT_EQ(invoke.calls()[0].r[3], 4u);
}

}  // namespace
}  // namespace corvale::guest::objects
