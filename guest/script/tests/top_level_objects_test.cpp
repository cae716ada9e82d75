// The top-level managed objects and the copies of Class461 and Class221:
// destruction (children deleted once, globals cleared, nothing leaked), deep
// copies and member visits, on objects in a binned heap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/managed/top_level_objects.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::managed {
namespace {

using guest::testing::FakeFunction;
using script::testing::kLeafValue;
namespace mt = managed::title;

using TopLevelObjectsTest = script::testing::ManagedObjectsTest;

TEST_F(TopLevelObjectsTest, TheGameObjectAndTheHeldObjectDeleteEachChildOnceAndClearTheirGlobals) {
  for (const auto& [destroy, global] : {std::pair{AddressOf(routine::Class99Destroy), guest::core::title::kGameObject},
                                        std::pair{AddressOf(routine::Class399Destroy), guest::core::title::kHeldManagerObject}}) {
    SCOPED_TRACE(global);
    log.events.clear();
    const u32 in_use = InUse();
    const u32 object = New(112);
    g.Write<u32>(object + 96, Array({NewLeaf(1, heap, object), 0, NewLeaf(2, heap, object)}));
    env.PutTitle<u32>(global, object);
    EXPECT_EQ(env.Call<u32>(destroy, object), object);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted"}));
    EXPECT_EQ(g.Read<u32>(global), 0u);
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    world.Free(world.ArenaOf(heap), object);
    EXPECT_EQ(InUse(), in_use) << "nothing leaked";
  }
}

TEST_F(TopLevelObjectsTest, Class715CopiesBothHandleArraysAndBothListsAndReleasesThemAll) {
  const u32 in_use = InUse();
  const u32 from = New(152), to = New(152);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class715Construct), from, 0x4444u), from);
  env.Call(AddressOf(routine::Class715Construct), to, 0x4444u);
  EXPECT_EQ(g.Read<u32>(from), mt::kClass715Vtable);
  EXPECT_EQ(g.Read<u32>(from + 96), guest::app::title::kListVtable);
  EXPECT_EQ(g.Read<u32>(from + 108), from + 96);
  EXPECT_EQ(g.Read<u32>(from + 112), mt::kClass715FirstListDescriptor);
  EXPECT_EQ(g.Read<u32>(from + 136), from + 124);
  EXPECT_EQ(g.Read<u32>(from + 140), mt::kClass715SecondListDescriptor);
  g.Write<u32>(from + 88, Array({0x10001, 0x10002, 0x10003}));
  g.Write<u32>(from + 92, Array({0x20001}));
  g.Write<u32>(to + 92, Array({0x30001}));  // same count: kept in place
  const u32 in_place = g.Read<u32>(to + 92);
  g.Write<u32>(from + 104, NewLeaf(96, heap, from));
  g.Write<u32>(from + 132, NewLeaf(124, heap, from));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class715Assign), to, from), to);
  EXPECT_EQ(Elements(g.Read<u32>(to + 88)), (std::vector<u32>{0x10001, 0x10002, 0x10003}));
  EXPECT_EQ(g.Read<u32>(to + 92), in_place);
  EXPECT_EQ(Elements(in_place), (std::vector<u32>{0x20001}));
  const u32 first = g.Read<u32>(to + 104), second = g.Read<u32>(to + 132);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, g.Read<u32>(from + 104));
  EXPECT_EQ(g.Read<u32>(first + kLeafValue), 96u);
  EXPECT_EQ(g.Read<u32>(second + kLeafValue), 124u);
  log.events.clear();
  for (const u32 object : {from, to}) {
    env.Call(AddressOf(routine::Class715Destroy), object);
    world.Free(world.ArenaOf(heap), object);
  }
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 124 deleted", "leaf 96 deleted", "leaf 124 deleted", "leaf 96 deleted"}));
  EXPECT_EQ(InUse(), in_use) << "nothing leaked";
}

TEST_F(TopLevelObjectsTest, Class461AndClass221CopiesCloneOwnedElementsAndCopyTheirWords) {
  const u32 from = New(160), to = New(160);
  g.Write<u32>(from + 88, 0x88);
  g.Write<u8>(from + 120, 1);
  g.Write<u32>(from + 124, Array({NewLeaf(1, heap, from), NewLeaf(2, heap, from)}));
  g.Write<u32>(from + 128, from);
  g.Write<u32>(to + 124, Array({NewLeaf(3, heap, to)}));
  g.Write<u32>(to + 128, to);
  g.Write<u32>(from + 108, 0xD108);  // the list holder's descriptor word
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class461Assign), to, from), to);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 3 deleted", "clone 1", "clone 2"}));
  const std::vector<u32> clones = Elements(g.Read<u32>(to + 124));
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_NE(clones[0], g.Read<u32>(g.Read<u32>(from + 124)));
  EXPECT_EQ(g.Read<u32>(clones[0] + kLeafValue), 1u);
  EXPECT_EQ(g.Read<u32>(clones[1] + kLeafValue), 2u);
  EXPECT_EQ(g.Read<u32>(to + 88), 0x88u);
  EXPECT_EQ(g.Read<u8>(to + 120), 1);
  EXPECT_EQ(g.Read<u32>(to + 108), 0xD108u);

  const u32 a = New(212), b = New(212);
  for (const u32 holder : {88u, 116u, 144u, 172u}) g.Write<u32>(a + holder + 16, 0xE000 + holder);
  for (const u32 at : {200u, 204u, 208u}) g.Write<u32>(a + at, 0xF000 + at);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class221Assign), b, a), b);
  for (const u32 holder : {88u, 116u, 144u, 172u}) EXPECT_EQ(g.Read<u32>(b + holder + 16), 0xE000 + holder);
  for (const u32 at : {200u, 204u, 208u}) EXPECT_EQ(g.Read<u32>(b + at), 0xF000 + at) << "with every list empty";
}

TEST_F(TopLevelObjectsTest, VisitsReportTheObjectThenItsLiveHandlesAndItsHolders) {
  std::vector<std::string> seen;
  FakeFunction& callback = env.AddFake().Does([&](PPCContext& c, u8*) { seen.push_back(fmt::format("report {:X}", c.r4.u32)); });
  FakeFunction& enter = env.AddFake().Does([&](PPCContext& c, u8*) { seen.push_back(fmt::format("enter {:X}", c.r3.u32)); });
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  env.PutTitle<u32>(guest::app::title::kListVtable + 44, enter.address());
  const u32 vtable = env.Alloc(4 * 12);
  g.Write<u32>(vtable + 44, enter.address());
  const auto target = [&](u32 index) {
    const u32 t = New(128);
    g.Write<u32>(t, vtable);
    return std::pair{t, script::testing::EnterLive(g, t, index)};
  };
  const auto [t1, h1] = target(11);
  const auto [t2, h2] = target(12);
  const u32 object = New(256);
  script::testing::EnterLive(g, object, 13);
  g.Write<u32>(object + 88, guest::app::title::kListVtable);
  g.Write<u32>(object + 116, Array({h1, h2 ^ 0x20000, 0, h2}));
  Class712VisitMembers(g, object, 0x00100000, 0, callback.address(), 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", object), fmt::format("enter {:X}", object + 88),
                                             fmt::format("enter {:X}", t1), fmt::format("enter {:X}", t2)}))
      << "the dead handle is skipped";
  EXPECT_NE(g.Read<u32>(object + 56) & 0x00100000, 0u);

  // The game object: itself and its shared children, then its handles; a
  // handle target whose category matches is reported, not entered.
  seen.clear();
  const u32 child = New(128);
  g.Write<u32>(object + 96, Array({child}));
  g.Write<u32>(object + 100, h1);
  g.Write<u32>(object + 104, h2);
  g.Write<u32>(t2 + 56, 0x00100000);
  Class99VisitMembers(g, object, 0x00100000, 0, callback.address(), 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", object), fmt::format("report {:X}", child),
                                             fmt::format("enter {:X}", t1), fmt::format("report {:X}", t2)}));
}

// The sized pass of Class712: its base levels, its list holder (with the
// stream) and its handle array, in that order, changing nothing.
TEST_F(TopLevelObjectsTest, Class712SizedPassSkipsItsBasesThenLoadsItsHolderAndItsHandles) {
  JournalSizedBlock();
  Journal("bases", AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), 2);
  Journal("handles", AddressOf(guest::render::routine::SerializeHandleArray), 2);
  const u32 holder_load = env.AddFake().Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("holder {:X} {:X}", c.r3.u32, c.r4.u32));
  }).address();
  const u32 holder_vtable = env.Alloc(32);
  g.Write<u32>(holder_vtable + 16, holder_load);
  const u32 object = New(120), stream = env.Alloc(16);
  g.Write<u32>(object + 88, holder_vtable);
  g.Write<u32>(object + 116, Array({0x20001, 0x20002}));
  const std::vector<u32> before = Words(object, 30);
  Class712LoadSized(g, object, stream);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("begin {:X} 1", stream),
                                               fmt::format("bases {:X} {:X}", object, stream),
                                               fmt::format("holder {:X} {:X}", object + 88, stream),
                                               Step("handles", object + 116), fmt::format("end {:X}", reader)}));
  EXPECT_EQ(Words(object, 30), before);
}

}  // namespace
}  // namespace corvale::guest::script::managed
