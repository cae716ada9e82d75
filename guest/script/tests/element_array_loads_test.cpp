// Class339's versioned load across its three layouts and the sized pass of
// the element-array class, on archive images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/element_array_loads.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;
using script::testing::Writer;

constexpr u32 kLoad = 0x823F4300;
constexpr u32 kSized = 0x823F4304;
GUEST_FUNCTION(0x823F4300, Class339LoadVersioned);
GUEST_FUNCTION(0x823F4304, LoadSizedArrayAndHandles);
constexpr u32 kLargeNode = 0x823F4314;
constexpr u32 kTwoHandles = 0x823F4318;
GUEST_FUNCTION(0x823F4314, LargeNodeLoadSized);
GUEST_FUNCTION(0x823F4318, TwoHandleRecordLoadSized);
constexpr u32 kRefSlotObjectLoad = 0x823F431C;
GUEST_FUNCTION(0x823F431C, RefSlotObjectLoad);
constexpr u32 kRefLoad = 0x823F4308;
constexpr u32 kFailingAlloc = 0x823F430C;
constexpr u32 kEmbeddedSized = 0x823F4310;
constexpr u32 kFailingArenaVtable = 0x82007E80;
constexpr u32 kEmbeddedVtable = 0x82007EC0;
constexpr u32 kUntouched = 0x24242424;

class Class339LoadTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // An array load reads its entry count and appends that many leaves; the
    // owned-reference and ElementRef loads read one word each.
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 array = c.r3.u32, n = Word(guest, c.r4.u32);
      for (u32 i = 0; i < n; ++i) guest.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(array), NewLeaf(100 + i));
    });
    env.FakeAt(AddressOf(guest::core::routine::InstantiateOwnedRef)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 member = c.r3.u32;
      guest.Write<u32>(member, Word(guest, c.r4.u32));
    });
    env.FakeAt(kRefLoad).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      log.events.push_back(fmt::format("ref loads {:X} in heap {:X}", Word(guest, ReaderOver(c.r4.u32)), c.r5.u32));
      c.r3.u64 = 1;
    });
    env.PutTitleVtable(guest::script::title::kElementRefVtable, {0, 0, 0, 0, 0, kRefLoad});
    env.FakeAt(kFailingAlloc).Returns(0);
    env.PutTitleVtable(kFailingArenaVtable, {0, 0, 0, 0, kFailingAlloc});
  }
  u32 Word(Guest& guest, u32 reader) {
    const u32 word = env.Alloc(4);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
    return guest.Read<u32>(word);
  }
  u32 NewObject() {
    const u32 o = world.Alloc(world.ArenaOf(heap), 32);
    for (u32 b = 0; b < 32; b += 4) g.Write<u32>(o + b, 0);
    g.Write<u32>(o + 12, o);
    g.Write<u32>(o + 20, o);
    g.Write<u32>(o + 24, kUntouched);
    return o;
  }
  u32 Stream(u32 version, const std::vector<u32>& words) {
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    for (const u32 word : words) w.Word(word);
    w.End(c);
    w.Word(0x5E5E5E5E);
    return Open(w);
  }
  std::vector<u32> Entries(u32 data) const {
    std::vector<u32> out;
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
};

TEST_F(Class339LoadTest, EveryLayoutEndsWithFourElementsAndTwoReferences) {
  struct Case {
    u32 version;
    std::vector<u32> words;
    bool inline_ref;
    u32 owned;
  } cases[] = {
      {1, {2, 0xE1}, true, kUntouched},
      {2, {2, 0xE1, 0x0E}, true, 0x0E},
      {3, {5, 3, 0x0E}, false, 0x0E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    log.events.clear();
    const u32 object = NewObject();
    const u32 stream = Stream(c.version, c.words);
    EXPECT_EQ(env.Call<u32>(kLoad, object, stream, heap) & 0xFF, 1u);
    EXPECT_EQ(Entries(g.Read<u32>(object + 8)).size(), 4u) << "cut or padded to 4";
    const std::vector<u32> refs = Entries(g.Read<u32>(object + 16));
    ASSERT_EQ(refs.size(), 2u);
    if (c.inline_ref) {
      const u32 ref = refs[0];
      ASSERT_NE(ref, 0u);
      EXPECT_EQ(g.Read<u32>(ref), guest::script::title::kElementRefVtable);
      EXPECT_EQ(g.Read<u32>(ref + 4), object);
      EXPECT_EQ(g.Read<u16>(ref + 8), 0u);
      EXPECT_EQ(g.Read<u32>(ref + 20), object | 1);
      EXPECT_EQ(refs[1], 0u);
      EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("ref loads E1 in heap {:X}", heap)}));
    } else {
      EXPECT_NE(refs[1], 0u) << "a loaded array of three is cut to two";
    }
    EXPECT_EQ(g.Read<u32>(object + 24), c.owned);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

TEST_F(Class339LoadTest, AnUnknownVersionOrAFailedElementAllocationSkipsTheChunk) {
  for (const u32 version : {0u, 4u}) {
    SCOPED_TRACE(version);
    const u32 object = NewObject();
    const u32 stream = Stream(version, {2, 0xE1});
    EXPECT_EQ(env.Call<u32>(kLoad, object, stream, heap) & 0xFF, 0u);
    EXPECT_EQ(g.Read<u32>(object + 8), 0u);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
  // A heap whose arena gives no memory: the element's word stays unread, the
  // stream goes to the chunk's end and the load fails.
  const u32 arena = env.Alloc(16), failing = env.Alloc(64);
  g.Write<u32>(arena, kFailingArenaVtable);
  g.Write<u32>(failing + 40, arena);
  const u32 object = NewObject();
  const u32 stream = Stream(2, {1, 0xE1, 0x0E});
  EXPECT_EQ(env.Call<u32>(kLoad, object, stream, failing) & 0xFF, 0u);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(g.Read<u32>(object + 16), 0u);
  EXPECT_EQ(g.Read<u32>(object + 24), kUntouched);
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
}

TEST_F(Class339LoadTest, TheSizedPassTracesThePlainMembersAndLoadsTheEmbeddedObject) {
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  const u32 object = env.Alloc(160);
  auto at = [&events, object](const char* what) {
    return [&events, object, what](PPCContext& c, u8*) { events.push_back(fmt::format("{} +{}", what, c.r3.u32 - object)); };
  };
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does(at("handle"));
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does(at("array"));
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does(at("bases"));
  env.FakeAt(kEmbeddedSized).Does(at("embedded"));
  env.PutTitleVtable(kEmbeddedVtable, {0, 0, 0, 0, kEmbeddedSized});
  g.Write<u8>(object + 96, 0x96);
  g.Write<u8>(object + 97, 0x97);
  g.Write<u32>(object + 104, 0x104);
  g.Write<u32>(object + 112, 0x112);
  g.Write<u32>(object + 116, kEmbeddedVtable);
  Writer w;
  w.Header();
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  env.Call(kSized, object, stream);
  EXPECT_EQ(events, (std::vector<std::string>{"bases +0", "array +88", "trace 96", "trace 97", "handle +100", "trace 104",
                                              "handle +108", "trace 112", "embedded +116"}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
}

TEST_F(Class339LoadTest, TheArrayOwnersSizedPassesHandOnTheirMembersInOrderAndReadNothing) {
  std::vector<std::string> events;
  const u32 object = env.Alloc(224);
  auto at = [&events, object](const char* what) {
    return [&events, object, what](PPCContext& c, u8*) { events.push_back(fmt::format("{} +{}", what, c.r3.u32 - object)); };
  };
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does(at("handle"));
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does(at("array"));
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does(at("bases"));
  env.FakeAt(AddressOf(guest::objects::routine::SkipThreeSized)).Does(at("bases"));
  env.FakeAt(AddressOf(guest::core::routine::SerializeChildRings)).Does(at("rings"));
  env.FakeAt(AddressOf(guest::script::routine::TraceTwoValues)).Does(at("pair"));
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("object {:X}", c.r4.u32));
  });
  env.FakeAt(kEmbeddedSized).Does(at("embedded"));
  env.PutTitleVtable(kEmbeddedVtable, {0, 0, 0, 0, kEmbeddedSized});
  g.Write<u32>(object + 160, kEmbeddedVtable);
  g.Write<u32>(object + 188, kEmbeddedVtable);
  g.Write<u32>(object + 200, kEmbeddedVtable);  // the owned object, when +112 names it
  g.Write<u32>(object + 12, 0x12);
  g.Write<u32>(object + 20, 0x20);
  g.Write<u32>(object + 32, 0x32);
  struct Case {
    const char* name;
    u32 routine;
    u32 owned;
    std::vector<std::string> expected;
  } cases[] = {
      // The managed-array owner's sized data (LoadSizedRefMembers, at its
      // address), then the two sub-objects.
      {"large node", kLargeNode, 0, {"bases +0", "handle +116", "rings +0", "handle +108", "array +120", "embedded +160",
                                     "embedded +188"}},
      {"large node with its owned object", kLargeNode, object + 200, {"bases +0", "handle +116", "rings +0", "handle +108",
                                                                      "array +120", "embedded +200", "embedded +160", "embedded +188"}},
      {"two handles", kTwoHandles, 0, {"pair +24", "trace 32", "handle +8", "trace 12", "handle +16", "trace 20", "pair +28"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    g.Write<u32>(object + 112, c.owned);
    Writer w;
    w.Header();
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    env.Call(c.routine, object, stream);
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

TEST_F(Class339LoadTest, TheRefSlotObjectTakesVersionsTwoAndThreeAfterItsRootLevel) {
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::objects::routine::RootObjectLoad)).Does([&](PPCContext& c, u8*) {
    events.push_back("root");
    c.r3.u64 = 1;
  });
  env.FakeAt(AddressOf(guest::script::routine::Class533LoadAsMember)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 slot = c.r3.u32, limit = c.r5.u32;
    events.push_back(fmt::format("slot +{} limit {}", slot & 0xF, limit));
    guest.Write<u32>(slot + 8, Word(guest, c.r4.u32));
  });
  for (const u32 version : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(version);
    events.clear();
    const u32 object = env.Alloc(48, 16);
    const u32 stream = Stream(version, {0x5107});
    const bool taken = version == 2 || version == 3;
    EXPECT_EQ(env.Call<u32>(kRefSlotObjectLoad, object, stream, heap) & 0xFF, taken ? 1u : 0u);
    EXPECT_EQ(events, taken ? (std::vector<std::string>{"root", "slot +8 limit 3"}) : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(object + 16), taken ? 0x5107u : 0u);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

// HandleArray::LoadSized through its address: the count to the trace hook,
// then each slot's handle target in slot order; the array stays as it is.
TEST_F(Class339LoadTest, TheHandleArraysSizedLoadTracesTheCountThenEachHandle) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("trace {:X} {}", c.r3.u32, c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("handle {:X} {:X}", c.r3.u32, c.r4.u32));
  });
  const u32 member = env.Alloc(8), data = env.Alloc(16) + 4;
  g.Write<u32>(data - 4, 0x80000002);  // header bits above the count
  g.Write<u32>(member, data);
  env.Call(AddressOf(routine::HandleArrayLoadSized), member, 0x5150u);
  EXPECT_EQ(calls, (std::vector<std::string>{"trace 5150 2", fmt::format("handle {:X} 5150", data),
                                             fmt::format("handle {:X} 5150", data + 4)}));
  EXPECT_EQ(g.Read<u32>(member), data) << "neither resized nor freed";
  calls.clear();
  g.Write<u32>(member, 0);
  env.Call(AddressOf(routine::HandleArrayLoadSized), member, 0x5150u);
  EXPECT_EQ(calls, std::vector<std::string>{"trace 5150 0"}) << "no array: a count of 0";
}

}  // namespace
}  // namespace corvale::guest::script::elements
