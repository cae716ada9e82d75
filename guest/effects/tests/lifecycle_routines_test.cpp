// The lifecycle routines: the physics world's shutdown with and without a
// world, the guarded group call, Class16's destructor body, the deleting
// destructors with flags 0 and 1, the zone release thunk, Class29's type
// virtual, the pair-table entries and the composed render query.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kShutdown = 0x82159848, kRunGroups = 0x8215A728, kThunk = 0x8215B580, kClass16Destroy = 0x82164628;
constexpr u32 kClass29Type = 0x82158590;

class LifecycleRoutinesTest : public guest::testing::ClassRowTest {
 protected:
  // The fake logs the address and the first argument and leaves r3 alone, so the caller gets that
  // argument back as the answer. Expected lines therefore carry exactly one argument.
  void Journal(u32 at) {
    F(at).Does([this, at](PPCContext& c, u8*) { journal.push_back(Line(at, {c.r3.u32})); });
  }
};

TEST_F(LifecycleRoutinesTest, ShutdownFreesAWorldWhenThereIsOneAndAlwaysReleasesTheArena) {
  Journal(AddressOf(render::routine::SceneObjectReleaseBuffers));
  Journal(AddressOf(objects::routine::ObjectFree));
  Journal(AddressOf(core::routine::HeapArenaRelease));
  // Shutdown has to hand over the value stored in this global, so the number written here is the
  // argument expected on the arena release below.
  g.Write<u32>(core::title::kContactRecordAllocator, 0xA4E4A000);
  for (const u32 world : {0u, 0x40001000u}) {
    journal.clear();
    g.Write<u32>(core::title::kGlobalContext, world);
    env.Call(kShutdown);
    std::vector<std::string> expected;
    if (world != 0) {
      // The world's two buffers go before the world itself.
      expected.push_back(Line(AddressOf(render::routine::SceneObjectReleaseBuffers), {world}));
      expected.push_back(Line(AddressOf(objects::routine::ObjectFree), {world}));
    }
    // Expected in both rounds and last: with world 0 it is the sole line, with a world it follows
    // the two world calls.
    expected.push_back(Line(AddressOf(core::routine::HeapArenaRelease), {0xA4E4A000}));
    EXPECT_EQ(journal, expected);
    // The global must read 0 afterwards, so nothing that runs later finds the address of a world
    // already freed.
    EXPECT_EQ(g.Read<u32>(core::title::kGlobalContext), 0u);
  }
}

// The guarded notice tells the world that an object is gone, once there is a
// world.
TEST_F(LifecycleRoutinesTest, TheGuardedNoticeReachesTheWorldOnlyWhenThereIsOne) {
  // The reference is taken once, outside the loop, so calls from both rounds add up. A total of
  // one, carrying the world's address, shows that the round with world 0 made none.
  auto& notified = F(AddressOf(routine::PhysicsWorldNotifyRemoved));
  for (const u32 world : {0u, 0x40001000u}) {
    g.Write<u32>(core::title::kGlobalContext, world);
    env.Call(kRunGroups, 0x0B1EC700u);
  }
  ASSERT_EQ(notified.calls().size(), 1u);
  EXPECT_EQ(notified.calls()[0].r[0], 0x40001000u);
  EXPECT_EQ(notified.calls()[0].r[1], 0x0B1EC700u);
}

TEST_F(LifecycleRoutinesTest, DeletingDestructorsFreeOnlyOnFlagBitZero) {
  // Each row pairs the guest address of a deleting destructor with the destroy body it has to run.
  const std::pair<u32, u32> rows[] = {
      {0x82165C90, AddressOf(routine::Class16Destroy)},       {0x82165C40, AddressOf(routine::Class758Destroy)},
      {0x8215B618, AddressOf(routine::Class546Destroy)},      {0x8215CB50, AddressOf(routine::NavZoneDataDestroyBody)},
      {0x8215F1C8, AddressOf(routine::SlottedNodeDestroyBody)},
  };
  Journal(AddressOf(objects::routine::ObjectFree));
  for (const auto& [row, body] : rows) Journal(body);
  for (const auto& [row, body] : rows) {
    for (const u32 flags : {0u, 1u}) {
      journal.clear();
      const u32 object = env.Alloc(256);
      // The answer is the object's address whether or not its storage was freed.
      EXPECT_EQ(env.Call<u32>(row, object, flags), object) << std::hex << row;
      std::vector<std::string> expected{Line(body, {object})};
      // Flags 1 expect the body and then ObjectFree on the same address; flags 0 expect the body
      // alone. Freeing first would let the body work on released storage.
      if (flags) expected.push_back(Line(AddressOf(objects::routine::ObjectFree), {object}));
      EXPECT_EQ(journal, expected) << std::hex << row;
    }
  }
}

TEST_F(LifecycleRoutinesTest, Class16ReleasesItsSlotsArraysAndOwnedObjects) {
  for (const u32 at : {AddressOf(routine::ReleaseSlotRecords), AddressOf(core::routine::FreeCountedArray),
                       AddressOf(core::routine::DeleteOwnedPtrArray), AddressOf(core::routine::ManagedObjectDestroy)}) {
    Journal(at);
  }
  const u32 object = env.Alloc(176);
  env.Call(kClass16Destroy, object);
  // ManagedObjectDestroy is faked and writes nothing, so the vtable word stored by the destructor
  // body is still in place when the call returns.
  EXPECT_EQ(g.Read<u32>(object), title::kClass16Vtable);
  // The order is part of the check: the slot records first, then the members from the highest
  // offset down (144, 140, 124, 120, 88), and last ManagedObjectDestroy on the object itself.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(AddressOf(routine::ReleaseSlotRecords), {object}),
                         Line(AddressOf(core::routine::FreeCountedArray), {object + 144}),
                         Line(AddressOf(core::routine::FreeCountedArray), {object + 140}),
                         Line(AddressOf(core::routine::DeleteOwnedPtrArray), {object + 124}),
                         Line(AddressOf(core::routine::FreeCountedArray), {object + 120}),
                         Line(AddressOf(core::routine::FreeCountedArray), {object + 88}),
                         Line(AddressOf(core::routine::ManagedObjectDestroy), {object}),
                     }));
}

TEST_F(LifecycleRoutinesTest, TheThunkAndTheTypeVirtualContinueInTheirTargets) {
  Journal(AddressOf(routine::ReleaseNavZone));
  // The value is arbitrary. Getting it back from the type virtual shows that the answer comes from
  // the render routine.
  F(AddressOf(render::routine::Class29GetType)).Returns(0x829D0000);
  env.Call(kThunk, 0x40002000u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(routine::ReleaseNavZone), {0x40002000})}));
  EXPECT_EQ(env.Call<u32>(kClass29Type, 0x40003000u), 0x829D0000u);
}

// The two pair-table entries hand their first, second, fifth, sixth and
// seventh arguments to their pair test and answer what it answers.
TEST_F(LifecycleRoutinesTest, ThePairEntriesDropTheirNodeIndices) {
  const std::pair<u32, u32> rows[] = {{0x82159548, AddressOf(render::routine::BoxHullPairTest)},
                                      {0x82159838, AddressOf(render::routine::SegmentHullPairTest)}};
  for (const auto& [entry, test] : rows) {
    // The fake answers from r7, its fifth argument, where the entry must have moved its own
    // seventh. Without that move r7 would still hold 0x7A0 and the answer would be 0 in both
    // rounds.
    auto& pair = F(test).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r7.u32 == 0x7E5u ? 1 : 0; });
    // Two results are needed to show that the answer is passed on: 0x7E5 gives 1 and 0x7E6 gives
    // 0, so a constant answer fails one of them.
    for (const u32 result : {0x7E5u, 0x7E6u}) {
      const u32 answer = env.Call<u32>(entry, 0xA0u, 0xB0u, 0x11u, 0x22u, 0x7A0u, 0x7B0u, result);
      EXPECT_EQ(answer, result == 0x7E5u ? 1u : 0u) << std::hex << entry;
      const auto& r = pair.calls().back().r;
      // 0x11 and 0x22, the third and fourth arguments, must be gone, with the later ones closed up
      // behind 0xA0 and 0xB0.
      EXPECT_EQ((std::vector<u64>(r.begin(), r.begin() + 5)), (std::vector<u64>{0xA0, 0xB0, 0x7A0, 0x7B0, result}));
    }
    EXPECT_EQ(pair.calls().size(), 2u);
  }
}

// The composed query runs both of the scene renderer's steps, which stand as
// least forms: each says so once, however often it runs.
TEST_F(LifecycleRoutinesTest, TheComposedRenderQueryRunsBothStepsOnce) {
  // The capture has to exist before the first call, since the message belongs to the first run and
  // the second run adds none.
  qel::testing::LogCapture log;
  for (int i = 0; i < 2; ++i) env.Call(0x82159B00, 0xA0u, 0xB0u);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"first query step"}), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"second query step"}), 1);
}

}  // namespace
}  // namespace corvale::guest::effects
