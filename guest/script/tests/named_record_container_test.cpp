// The named container object: its creation, name and marks, and the named
// records attached to it.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Runs CreateSlotContainer against faked core routines and checks what it leaves in guest memory.
// The fixture's fakes check their arguments, hand out the container and record blocks, and append
// to the named and attached lists. A test calls NewContainer first, because the create fake
// returns whatever the container field holds, and then Create, which clears the lists and makes
// the call. The lists and the written memory are then compared with the container's handle, marks
// and records.
constexpr u32 kContainerType = 0x7C00;

class NamedRecordContainerTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::core::routine::CoreClassCGetType), "type").Returns(kContainerType);
    env.FakeAt(AddressOf(guest::core::routine::CreateRecordObject), "create").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      EXPECT_EQ(c.r4.u32, kContainerType);
      EXPECT_EQ(c.r5.u32, creation);
      EXPECT_EQ(c.r6.u32 | c.r7.u32 | c.r8.u32, 0u);
      c.r3.u64 = container;
    });
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameFormat), "name").Does([this](PPCContext& c, u8*) {
      named.push_back({c.r3.u32, c.r4.u32});
    });
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "heap").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      c.r3.u64 = heap;
    });
    allocate.Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, sizeof(core::Class170));
      EXPECT_EQ(c.r5.u32, 4u);
      // Each failure uses up one count and gives address 0, so with failing_allocations at 2 the
      // first two requests fail and the third succeeds. The block is 64 bytes because the record
      // checks read up to +55.
      c.r3.u64 = failing_allocations > 0 ? (--failing_allocations, 0u) : env.Alloc(64);
    });
    env.FakeAt(AddressOf(guest::core::routine::PartHostAddPart), "attach").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, container);
      // The third argument is the address of two guest words, read here because they must be 0 at
      // the moment of the call.
      EXPECT_EQ(g.Read<u32>(c.r5.u32), 0u);
      EXPECT_EQ(g.Read<u32>(c.r5.u32 + 4), 0u);
      // The container is marked before any record is attached.
      EXPECT_NE(g.Read<u32>(container + offsetof(core::ManagedObject, flags)) & 0x20, 0u);
      EXPECT_NE(g.Read<u8>(container + 96) & 0x04, 0u);
      attached.push_back(c.r4.u32);
    });
    // Vtable entries are 4 bytes wide, so slot 13 lies 52 bytes into the table. The records share
    // this table, so one fake counts the calls for all of them.
    env.PutTitle<u32>(guest::core::title::kClass170Vtable + 4 * 13, record_named.address());
    const u32 arena = Object({{guest::classes::kArenaAllocSlot, &allocate}}, 64);
    heap = env.Alloc(64);
    g.Write<u32>(heap + guest::classes::kHeapArenaOffset, arena);
    context = env.Alloc(128);
    creation = env.Alloc(8);
    out = env.Alloc(4);
  }
  // A fresh container whose slot 13 counts its calls, entered in the handle table.
  void NewContainer() {
    container = Object({{13, &container_named}}, 128);
    // The starting bits differ from the marks, which shows that the marks are added and not stored
    // over them: 0x3 becomes 0x23 here, and 0x10 at +96 becomes 0x14.
    g.Write<u32>(container + offsetof(core::ManagedObject, flags), 0x3);
    g.Write<u8>(container + 96, 0x10);
    Live(container, 9);
  }
  u32 Create(s32 count) {
    named.clear();
    attached.clear();
    // A filler other than 0 lets the case without a container tell a written 0 from an untouched
    // word.
    g.Write<u32>(out, 0xDEAD);
    return env.Call<u32>(AddressOf(routine::CreateSlotContainer), out, context, static_cast<u32>(count), kName, creation);
  }

  static constexpr u32 kName = 0x82100400;
  FakeFunction& allocate = env.AddFake("allocate");
  FakeFunction& container_named = env.AddFake("container named");
  FakeFunction& record_named = env.AddFake("record named");
  u32 heap = 0, context = 0, creation = 0, out = 0, container = 0;
  int failing_allocations = 0;
  std::vector<std::pair<u32, u32>> named;
  std::vector<u32> attached;
};

TEST_F(NamedRecordContainerTest, TheContainerIsNamedMarkedAndHoldsTheNamedRecords) {
  NewContainer();
  EXPECT_EQ(Create(53), out);
  const u32 handle = g.Read<u32>(container + offsetof(core::ManagedObject, handle));
  EXPECT_EQ(g.Read<u32>(out), handle);
  EXPECT_EQ(g.Read<u32>(container + offsetof(core::ManagedObject, flags)), 0x23u);
  EXPECT_EQ(g.Read<u8>(container + 96), 0x14u);
  EXPECT_EQ(container_named.calls().size(), 1u);
  // One name for the container and one for each of the 53 records make 54. The container comes
  // first, so record i is found at named[i + 1].
  ASSERT_EQ(named.size(), 54u);
  EXPECT_EQ(named[0], (std::pair<u32, u32>{container + offsetof(core::ManagedObject, name), kName}));
  ASSERT_EQ(attached.size(), 53u);
  EXPECT_EQ(record_named.calls().size(), 53u);
  for (size_t i = 0; i < attached.size(); ++i) {
    const u32 r = attached[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(g.Read<u32>(r), guest::core::title::kClass170Vtable);
    EXPECT_EQ(g.Read<u32>(r + 4), container);
    EXPECT_EQ(g.Read<u16>(r + 44), 0u);
    EXPECT_EQ(g.Read<u16>(r + 46), 0u);
    EXPECT_EQ(g.Read<u8>(r + 48), 1u);
    EXPECT_EQ(g.Read<u32>(r + 52), 0u);
    EXPECT_EQ(named[i + 1], (std::pair<u32, u32>{r + 8, guest::core::title::kLanguageUnknownText}));
  }
}

// The records name the container only through its handle: a container whose
// handle no longer names it (its table slot taken by another object) gives
// its records 0.
TEST_F(NamedRecordContainerTest, ARecordNamesTheContainerOnlyWhileItsHandleResolves) {
  NewContainer();
  // Live put the container at index 9. Replacing that table word leaves the handle inside the
  // container as it was, so the call still returns it, but a lookup through it now finds another
  // object.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, Object({}, 128));
  EXPECT_EQ(Create(2), out);
  EXPECT_EQ(g.Read<u32>(out), g.Read<u32>(container + offsetof(core::ManagedObject, handle)));
  ASSERT_EQ(attached.size(), 2u);
  for (const u32 r : attached) EXPECT_EQ(g.Read<u32>(r + 4), 0u);
}

TEST_F(NamedRecordContainerTest, NoCountNoContainerOrNoRoomAttachesFewerRecords) {
  struct Case {
    const char* name;
    s32 count;
    bool made;
    int failing;
    size_t attached;
  };
  // A failed allocation loses one record and the loop goes on: a count of 4 with two failures
  // attaches two. A count of 0 or below still names the container and returns its handle, while a
  // missing container gives 0 and no names.
  for (const Case& c : {Case{"count 0", 0, true, 0, 0}, Case{"negative count", -3, true, 0, 0},
                        Case{"no room for two", 4, true, 2, 2}, Case{"no container", 4, false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    if (c.made) {
      NewContainer();
    } else {
      container = 0;
    }
    failing_allocations = c.failing;
    EXPECT_EQ(Create(c.count), out);
    EXPECT_EQ(g.Read<u32>(out), c.made ? g.Read<u32>(container + offsetof(core::ManagedObject, handle)) : 0u);
    EXPECT_EQ(named.size(), c.made ? 1 + c.attached : 0u);
    EXPECT_EQ(attached.size(), c.attached);
  }
}

}  // namespace
}  // namespace corvale::guest::script
