// Class102's construction (base, vtable, two member slots, the world heaps
// named in the holding heap, with and without a current world or a holding
// heap, the manager table) and its deleting destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

// Both tests replace the routines under test's callees with fakes and compare what the fakes wrote
// down.
class Class102Test : public guest::testing::GuestTest {
 protected:
  // One line per faked call, in call order. Comparing the whole vector checks order, arguments and
  // the absence of extra calls at once.
  std::vector<std::string> log;
};

TEST_F(Class102Test, ConstructionNamesTheWorldHeapsOnlyWithAWorldAndAHoldingHeap) {
  constexpr u32 kHeap = 0x40700000;
  struct Case {
    const char* name;
    u32 world, heap;
    bool entered;
  } cases[] = {
      {"world and heap", 0x40600000, kHeap, true},
      {"no current world", 0, kHeap, false},
      {"no holding heap", 0x40600000, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    // The constructor finds the current world through this global, so 0 here is the "no current
    // world" case.
    g.Write<u32>(guest::core::title::kCurrentSession, k.world);
    const u32 object = env.Alloc(216);
    // The fakes capture this pass's `object` and `k` by reference, so they are installed anew in
    // each pass.
    env.FakeAt(AddressOf(sr::Class179Construct)).Does([&](PPCContext& c, u8*) {
      log.push_back(fmt::format("base owner {:X}", c.r4.u32));
      c.r3.u64 = c.r3.u32;
    });
    env.FakeAt(AddressOf(cr::FindHeapForPointer)).Does([&](PPCContext& c, u8*) {
      // Logged as a distance from the object, which keeps the expected text independent of where
      // the allocation landed.
      log.push_back(fmt::format("heap of +{}", c.r3.u32 - object));
      c.r3.u64 = k.heap;
    });
    env.FakeAt(AddressOf(cr::SetTableEntryById)).Does([&](PPCContext& c, u8*) {
      // r4 points at an eight-byte id, read as two words. r5 is the entered address, logged
      // relative to the world: 0x4060138C appears as world+5004.
      log.push_back(fmt::format("enter {:X} {:08X}{:08X} world+{}", c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4),
                                c.r5.u32 - k.world));
    });
    // Reading the table word inside the fake shows that the object already has its class table
    // when the managers are created.
    env.FakeAt(AddressOf(cr::CreateManagers)).Does([&](PPCContext& c, u8*) {
      log.push_back(fmt::format("managers +{} {} {} vtable {:X}", c.r3.u32 - object, c.r4.u32 & 0xFF, c.r5.u32 & 0xFF,
                                g.Read<u32>(object)));
    });
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class102Construct), object, 0x40500000u), object);

    std::vector<std::string> want = {"base owner 40500000"};
    // Without a world the lookup itself is skipped. Without a holding heap it still runs, and only
    // the two entries fall away.
    if (k.world != 0) want.push_back("heap of +0");
    if (k.entered) {
      want.push_back(fmt::format("enter {:X} 812D2B72B1E8A1F9 world+5004", kHeap));
      want.push_back(fmt::format("enter {:X} 912D2B72B1E8A1FA world+4380", kHeap));
    }
    want.push_back(fmt::format("managers +0 1 0 vtable {:X}", guest::script::title::kClass102Vtable));
    EXPECT_EQ(log, want);
    // Two seven-word slots end the object: 160 + 28 = 188 and 188 + 28 = 216. In each, word 1
    // points to the object and word 3 to the slot itself.
    for (const u32 at : {160u, 188u}) {
      const std::vector<u32> slot = {g.Read<u32>(object + at), g.Read<u32>(object + at + 4), g.Read<u32>(object + at + 8),
                                     g.Read<u32>(object + at + 12), g.Read<u32>(object + at + 16), g.Read<u32>(object + at + 20),
                                     g.Read<u32>(object + at + 24)};
      EXPECT_EQ(slot, (std::vector<u32>{guest::app::title::kListVtable, object, 0, object + at, 0, 0, 0})) << "+" << at;
    }
  }
}

TEST_F(Class102Test, DeletionRunsTheBodyAndFreesOnlyWithBit0) {
  // Values 2 and 3 show that bit 1 plays no part: 2 must not free and 3 must.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(flags);
    log.clear();
    const u32 object = env.Alloc(216);
    env.FakeAt(AddressOf(sr::Class102DestroyMembers)).Does([&](PPCContext& c, u8*) { log.push_back(fmt::format("body +{}", c.r3.u32 - object)); });
    env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
      log.push_back(fmt::format("free +{}", c.r3.u32 - object));
    });
    // The object's address is returned in every case, even after the free step.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::classes::routine::Class102DeletingDestructor), object, flags), object);
    std::vector<std::string> want = {"body +0"};
    if ((flags & 1) != 0) want.push_back("free +0");
    EXPECT_EQ(log, want);
  }
}

}  // namespace
}  // namespace corvale::guest::script
