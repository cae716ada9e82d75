// The title's top-level objects and the world's managers on objects in a
// binned heap: start-up, the game root object and its replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
namespace ct = guest::core::title;
namespace st = guest::script::title;

constexpr u32 kClass99Delete = 0x82206AF8;

class WorldObjectsTest : public script::testing::ManagedObjectsTest {
 protected:
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    g.Write<u32>(ct::kGlobalHeapPointer, heap);
    env.PutTitleText(st::kGameRootName, "GameRoot");
    attach = &env.AddFake("attach");
    env.PutTitleVtable(managed::title::kClass99Vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, kClass99Delete, 0, 0, 0, attach->address()});
    link_delete = &env.AddFake("link delete").Does([this](PPCContext& c, u8*) {
      const u32 link = c.r3.u32, flags = c.r4.u32;
      journal.push_back(fmt::format("link {:X} {}", link, flags));
      world.Free(world.ArenaOf(heap), link);
    });
    env.PutTitleVtable(ct::kClass172Vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, link_delete->address()});
    // Each container's handle tells its slot count.
    env.FakeAt(AddressOf(sr::CreateSlotContainer)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0x10000 + c.r5.u32);
      containers.push_back(fmt::format("{:X} {} {:X} {} {}", c.r4.u32, c.r5.u32, c.r6.u32, g.Read<u32>(c.r7.u32),
                                       g.Read<u32>(c.r7.u32 + 4)));
      c.r3.u64 = c.r3.u32;
    });
  }
  // An application object whose start-up (slot 15) answers `answer`.
  void AppObject(u32 answer) {
    const u32 object = New(104);
    FakeFunction& start = env.AddFake("start").Returns(answer);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 60, start.address());
    g.Write<u32>(object, vtable);
    env.FakeAt(AddressOf(sr::CreateGameServices)).Returns(object);
  }
  // A heap whose arena has no room.
  u32 FullHeap() {
    FakeFunction& none = env.AddFake("no room").Returns(0);
    const u32 arena = env.Alloc(64), vtable = env.Alloc(64), full = env.Alloc(216);
    g.Write<u32>(vtable + 16, none.address());
    g.Write<u32>(arena, vtable);
    g.Write<u32>(full + 40, arena);
    return full;
  }
  FakeFunction* attach = nullptr;
  FakeFunction* link_delete = nullptr;
  std::vector<std::string> containers;
};
TEST_F(WorldObjectsTest, StartUpFailsWithoutAnApplicationObjectOrWhenItsStartUpAnswersAZeroLowByte) {
  env.FakeAt(AddressOf(sr::CreateGameServices)).Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 0u);
  AppObject(0x100);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), 0u) << "no game root object";
  EXPECT_TRUE(containers.empty());
}

TEST_F(WorldObjectsTest, StartUpMakesTheGameRootWithOneChildAndBothSlotContainers) {
  AppObject(1);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 1u);
  const u32 root = g.Read<u32>(ct::kGameObject);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(g.Read<u32>(root), managed::title::kClass99Vtable);
  EXPECT_EQ(g.Read<u32>(root + 56) & 0x10, 0x10u);
  EXPECT_EQ(g.Read<u32>(root + 88), 0u);
  EXPECT_EQ(g.Read<u32>(root + 92), 0x00100000u);
  EXPECT_EQ(g.Read<u32>(root + 48), 1u);
  EXPECT_EQ(g.Read<u32>(root + 52), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(root + 8))), "GameRoot");
  ASSERT_EQ(attach->calls().size(), 1u);
  EXPECT_EQ(attach->calls()[0].r[0], root);
  const std::vector<u32> children = Elements(g.Read<u32>(root + 96));
  ASSERT_EQ(children.size(), 1u);
  ASSERT_NE(children[0], 0u);
  EXPECT_EQ(g.Read<u32>(children[0]), ct::kClass172Vtable);
  EXPECT_EQ(g.Read<u32>(children[0] + 4), root);
  EXPECT_EQ(g.Read<u32>(root + 100), 0x10000u + 53);
  EXPECT_EQ(g.Read<u32>(root + 104), 0x10000u + 11);
  EXPECT_EQ(containers, (std::vector<std::string>{fmt::format("{:X} 53 {:X} 1 2", root, st::kGameRootFirstContainerName),
                                                  fmt::format("{:X} 11 {:X} 1 3", root, st::kGameRootSecondContainerName)}));
  EXPECT_EQ(g.Read<u32>(heap + 44), root) << "the heap's owner";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(WorldObjectsTest, ASecondGameRootDeletesTheFirstAndLeavesOne) {
  const u32 first = env.Call<u32>(AddressOf(sr::CreateGameRoot));
  ASSERT_NE(first, 0u);
  const u32 in_use = InUse();
  const u32 link = Elements(g.Read<u32>(first + 96))[0];
  const u32 second = env.Call<u32>(AddressOf(sr::CreateGameRoot));
  ASSERT_NE(second, 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), second);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("link {:X} 1", link)})) << "the first root's child deleted once";
  EXPECT_EQ(InUse(), in_use) << "the first root and its blocks freed";
  // No memory: the old root is gone and none replaces it.
  g.Write<u32>(ct::kGlobalHeapPointer, FullHeap());
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::CreateGameRoot)), 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::flow
