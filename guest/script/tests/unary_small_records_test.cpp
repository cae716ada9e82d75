// Loads, destructors and type words of the small script classes through
// their guest addresses, over archive images: the two-member node, the pair
// record, the target-reference record, the target-array object and the
// owned-array record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;
using script::testing::Writer;

// Runs loads, destructors and getters by guest address and compares what they called with an
// expected list of strings. SetUp fakes the trace and free routines for the whole fixture, Note
// adds fakes that log a member's offset, and the tests loop over case tables, clearing the list
// before each case. One object is reused throughout a test, so a case must first reset the fields
// it checks. Streams end in a known word, which shows how far a routine has read.
constexpr u32 kNodeLoadSized = 0x821A5E08, kNodeDestroy = 0x821A5E90, kNodeDelete = 0x821A6100;
constexpr u32 kPairLoadSized = 0x821A6150, kTargetRefLoadSized = 0x821A61C0, kTargetRefLoad = 0x821A6238;
constexpr u32 kTargetArrayLoadSized = 0x821A62E0, kTargetArrayRefresh = 0x821A6358, kOwnedArrayDelete = 0x821A70E0;
constexpr u32 kClass284WordA = 0x821A5C50, kClass284WordB = 0x821A5C78;
constexpr u32 kTimelineType = 0x821A7140, kTimelineWordA = 0x821A7148, kTimelineWordB = 0x821A7170;
// Title address at which the test places a table for the object embedded at +8 of the node.
constexpr u32 kEmbeddedVtable = 0x82007C00;

// Holds the shared object and the event list that the fakes write to.
class SmallRecordsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Logs the second argument, which is the traced value itself and not its address, in
    // upper-case hex: a byte 0x5C gives "trace 5C".
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) { events.push_back(fmt::format("trace {:X}", c.r4.u32)); });
    // Records the call without freeing, so the object's words can still be read and reused after a
    // deleting destructor has run.
    env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([this](PPCContext& c, u8*) { events.push_back(fmt::format("free {:X}", c.r3.u32)); });
    object = env.Alloc(128);
  }
  // Notes the member a routine is called with, as an offset into `object`.
  void Note(u32 address, const char* what) {
    // The offset is worked out when the fake is called, from the object current at that time.
    env.FakeAt(address).Does([this, what](PPCContext& c, u8*) { events.push_back(fmt::format("{} +{}", what, c.r3.u32 - object)); });
  }
  // A stream with nothing but one word after its header. If a sized form read a scalar, that word
  // would be gone and the later NextWord check would fail.
  u32 Sentinel() {
    Writer w;
    w.Header();
    w.Word(0x5E5E5E5E);
    return Open(w);
  }
  u32 object = 0;
  std::vector<std::string> events;
};

TEST_F(SmallRecordsTest, SizedFormsPassTheirMembersOnAndReadNoScalar) {
  // Two different base loaders share one label, so the case table checks that the bases come first
  // but not which loader ran.
  Note(AddressOf(guest::script::routine::ScriptNodeLoadSizedBase), "bases");
  Note(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "bases");
  Note(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "member");
  Note(AddressOf(guest::script::routine::TraceTwoValues), "pair");
  Note(AddressOf(guest::core::routine::SerializeHandleTarget), "target");
  Note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array");
  // Four empty entries put the fake in slot 4, byte 16, the slot through which a sized load
  // reaches an embedded object.
  env.PutTitleVtable(kEmbeddedVtable, {0, 0, 0, 0, env.AddFake().Does([this](PPCContext& c, u8*) {
    events.push_back(fmt::format("embedded +{} sized", c.r3.u32 - object));
  }).address()});
  g.Write<u32>(object + 8, kEmbeddedVtable);
  // The target reference traces this byte by value. The node case runs over the same object and
  // must not trace it.
  g.Write<u8>(object + 12, 0x5C);
  struct Case {
    const char* name;
    u32 at;
    std::vector<std::string> events;
  } cases[] = {
      {"two-member node", kNodeLoadSized, {"bases +0", "embedded +8 sized", "member +28", "member +32"}},
      {"pair record", kPairLoadSized, {"pair +8"}},
      {"target reference", kTargetRefLoadSized, {"target +8", "trace 5C"}},
      {"target array", kTargetArrayLoadSized, {"bases +0", "target +88", "array +92", "pair +100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the calls of the current case may be compared; the list is shared by the whole fixture.
    events.clear();
    const u32 stream = Sentinel();
    env.Call(c.at, object, stream);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "the blocks end where the writer's end";
  }
}

TEST_F(SmallRecordsTest, TheTargetReferenceTakesVersionsOneAndTwo) {
  // Captured by reference, so each case can choose whether the base load succeeds.
  u32 base_answer = 1;
  env.FakeAt(AddressOf(guest::objects::routine::RootObjectLoad)).Does([&](PPCContext& c, u8*) {
    events.push_back("base");
    c.r3.u64 = base_answer;
  });
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 slot = c.r3.u32;
    // Really takes a word from the stream. The 0x1234 can arrive at +8 only if the routine has
    // opened the chunk and left the reader at its first word.
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, slot);
    events.push_back(fmt::format("object +{}", slot - object));
  });
  // Versions 3 and 0 are refused before the base is asked. With version 2 and a failing base, the
  // base runs but neither the object nor the flag is read.
  struct Case {
    u32 version, base;
    bool taken;
    u8 flag;
    std::vector<std::string> events;
  } cases[] = {{1, 1, true, 0x77, {"base", "object +8"}}, {2, 1, true, 1, {"base", "object +8"}},
               {3, 1, false, 0x77, {}},                  {0, 1, false, 0x77, {}},
               {2, 0, false, 0x77, {"base"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("version {} base {}", c.version, c.base));
    events.clear();
    base_answer = c.base;
    // Preset values that the file never contains, so untouched members can be recognised.
    g.Write<u32>(object + 8, 0xEEEE);
    g.Write<u8>(object + 12, 0x77);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    w.Word(0x1234);
    // The file holds 5 while the case expects 1: the flag is stored as 0 or 1, not as the byte
    // that was read.
    if (c.version == 2) w.Byte(5);
    w.End(chunk);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(kTargetRefLoad, object, stream, heap) & 0xFF, c.taken ? 1u : 0u);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(g.Read<u32>(object + 8), c.taken ? 0x1234u : 0xEEEEu);
    EXPECT_EQ(g.Read<u8>(object + 12), c.flag) << "version 1 keeps the flag";
    // Holds for the refused cases too: the rest of the chunk, here the unread 0x1234, has to be
    // skipped.
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

TEST_F(SmallRecordsTest, TheTargetArrayFollowsItsTargetsCount) {
  const u32 target = env.Alloc(128);
  // Handle 0x10009 uses entry 9. The stale case's 0x20009 finds the same target but does not match
  // this word.
  g.Write<u32>(target + 68, 0x10009);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, target);
  // Answers 3, deliberately different from the count 2 stored in the array below.
  env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot)).Does([target](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, target);
    c.r3.u64 = 3;
  });
  // Only records the request; no array changes its length.
  env.FakeAt(AddressOf(guest::core::routine::ResizeOwnedPtrArray)).Does([this](PPCContext& c, u8*) {
    events.push_back(fmt::format("resize +{} to {}", c.r3.u32 - object, c.r4.u32));
  });
  // Leaves room for the count word in front of the data. With the two top bits dropped, 0xC0000002
  // means 2 elements.
  const u32 counted = env.Alloc(16) + 4;
  g.Write<u32>(counted - 4, 0xC0000002);
  struct Case {
    const char* name;
    // The resize follows the target and +104 follows the array at +100. A live handle asks for 3
    // while +104 gets 2; a stale one asks for 0 and +104 still gets 2; a null array gives 0.
    u32 handle, array;
    u32 resized, count;
  } cases[] = {{"live", 0x10009, counted, 3, 2}, {"stale", 0x20009, counted, 0, 2}, {"none", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    g.Write<u32>(object + 88, c.handle);
    g.Write<u32>(object + 100, c.array);
    // Preset, so the 0 expected without an array must have been stored.
    g.Write<u32>(object + 104, 0x7777);
    env.Call(kTargetArrayRefresh, object);
    EXPECT_EQ(events, (std::vector<std::string>{fmt::format("resize +92 to {}", c.resized)}));
    EXPECT_EQ(g.Read<u32>(object + 104), c.count);
  }
}

TEST_F(SmallRecordsTest, DestructorsReleaseInReverseOrderAndFreeOnlyWhenAsked) {
  Note(AddressOf(guest::core::routine::OwnedPtrReset), "reset");
  Note(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "delete array");
  // The free is expected last, after the members are released, and with the object's own address.
  const std::string freed = fmt::format("free {:X}", object);
  struct Case {
    const char* name;
    u32 at;
    u32 flags;
    std::vector<std::string> events;
  } cases[] = {
      {"node body", kNodeDestroy, 0, {"reset +32", "reset +28", "reset +16"}},
      {"node, flags 0", kNodeDelete, 0, {"reset +32", "reset +28", "reset +16"}},
      {"node, flags 1", kNodeDelete, 1, {"reset +32", "reset +28", "reset +16", freed}},
      {"owned-array record, flags 0", kOwnedArrayDelete, 0, {"delete array +12"}},
      {"owned-array record, flags 1", kOwnedArrayDelete, 1, {"delete array +12", freed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Each case leaves the root table behind, so other values are written first; otherwise a
    // destructor that stored nothing would pass.
    g.Write<u32>(object, 0x82001111);
    g.Write<u32>(object + 8, 0x82002222);
    const u32 result = env.Call<u32>(c.at, object, c.flags);
    // The plain destructor body's return value is not checked; the deleting forms return the
    // object even after freeing it.
    if (c.at != kNodeDestroy) {
      EXPECT_EQ(result, object);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    // The node has an embedded object at +8 whose table is reset as well. For the owned-array
    // record that word is not examined.
    if (c.at != kOwnedArrayDelete) {
      EXPECT_EQ(g.Read<u32>(object + 8), guest::core::title::kRootVtable);
    }
  }
}

TEST_F(SmallRecordsTest, TypeWordsComeFromTheClassDescriptor) {
  const u32 descriptor = env.Alloc(32);
  // The two words sit at +20 and +24 of the descriptor and differ, so swapped getters would be
  // noticed.
  g.Write<u32>(descriptor + 20, 0x2020);
  g.Write<u32>(descriptor + 24, 0x2424);
  // Both type getters answer with the same descriptor, so the Class284 and timeline routines can
  // share the expected values.
  for (const u32 getter : {AddressOf(guest::script::routine::Class284GetType), AddressOf(guest::script::routine::ClassA28D1B71GetType)}) {
    env.FakeAt(getter).Returns(descriptor);
  }
  EXPECT_EQ(env.Call<u32>(kClass284WordA), 0x2020u);
  EXPECT_EQ(env.Call<u32>(kClass284WordB), 0x2424u);
  EXPECT_EQ(env.Call<u32>(kTimelineType, object), descriptor);
  EXPECT_EQ(env.Call<u32>(kTimelineWordA), 0x2020u);
  EXPECT_EQ(env.Call<u32>(kTimelineWordB), 0x2424u);
  // Replaces the earlier answer. A null descriptor must be tested before +20 is read from it.
  env.FakeAt(AddressOf(guest::script::routine::Class284GetType)).Returns(0);
  EXPECT_EQ(env.Call<u32>(kClass284WordA), 0u) << "no descriptor, no word";
}

}  // namespace
}  // namespace corvale::guest::script::elements
