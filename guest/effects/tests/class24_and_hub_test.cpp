// Class24's construction, sized visit and destruction, and the scene hub's
// creation, construction and sized visit, with the routines they call faked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestEnvironment;
using guest::testing::GuestTest;

// Checks Class24 and the scene hub by faking the routines they call and comparing the recorded
// arguments, the order of calls and the memory left behind. Class24 is followed through one life
// on a single object: construction, sized visit, then destruction under four flag values. The hub
// tests share a fixture that supplies two heaps, a method table and an earlier hub, so creation
// can run the real constructor over fake services. Fake call records pile up during a test, so the
// hub tests compare against earlier counts or look at the latest call.
constexpr u32 kClass24VisitSized = 0x821292E0, kClass24Destroy = 0x82126728;
constexpr u32 kHubConstruct = 0x82131D70, kHubLoadSized = 0x82132148;

// Calls of several fakes in the order they came.
struct CallLog {
  // One list serves all the fakes of a log, which is what makes the order between different
  // routines comparable.
  std::vector<std::string> events;
  // An event is the name followed by the first args argument registers from r3 on, in decimal.
  // With args 0 the name stands alone, for calls whose arguments the test cannot know beforehand.
  // The fake keeps this log's address, so the log must stay in place as long as guest code can
  // call it.
  void Watch(GuestEnvironment& env, u32 address, const std::string& name, int args = 1) {
    env.FakeAt(address, name).Does([this, name, args](PPCContext& c, u8*) {
      std::string e = name;
      for (int i = 0; i < args; ++i) e += " " + std::to_string(c.Gpr(3 + i).u32);
      events.push_back(e);
    });
  }
};

TEST(Class24Test, ConstructionVisitAndDestruction) {
  GuestEnvironment env;
  Guest& g = env.g();
  // An unusual value stands in the title's float so that +92 shows it was loaded from there; with
  // a real zero, a plain clearing would pass as well.
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  CallLog log;
  log.Watch(env, AddressOf(guest::core::routine::ManagedObjectConstruct), "base");
  const u32 object = env.Alloc(96);
  g.Write<u32>(object + 88, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class24Construct), object), object);
  EXPECT_EQ(log.events, std::vector<std::string>{"base " + std::to_string(object)});
  EXPECT_EQ(g.Read<u32>(object), guest::input::title::kOwnedHolderVtable);
  EXPECT_EQ(g.Read<u32>(object + 88), 0u);
  EXPECT_EQ(g.Read<float>(object + 92), -7.5f);

  // The sized visit: the base's blocks, the records and the level to the
  // trace hooks, inside one block; the members stay.
  log.events.clear();
  const u32 records = object + 88, level = object + 92;
  // A nonzero marker makes a visit that loads or clears this slot visible afterwards.
  g.Write<u32>(records, 0x1234);
  log.Watch(env, AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin", 0);
  // Two arguments are logged to show that the base gets the caller's own handle.
  log.Watch(env, AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "base", 2);
  log.Watch(env, AddressOf(guest::render::routine::SaveArray32), "records", 1);
  log.Watch(env, AddressOf(guest::script::routine::EmptyHook), "trace", 1);
  log.Watch(env, AddressOf(guest::core::routine::ChunkReaderEndSized), "end", 0);
  const u32 handle = env.Alloc(16);
  env.Call(kClass24VisitSized, object, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "base " + std::to_string(object) + " " + std::to_string(handle),
                                                  "records " + std::to_string(records), "trace " + std::to_string(level), "end"}));
  EXPECT_EQ(g.Read<u32>(records), 0x1234u);
  EXPECT_EQ(g.Read<float>(level), -7.5f);

  // Slot 9 frees the object only with bit 0 of its flags.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    log.events.clear();
    log.Watch(env, AddressOf(guest::core::routine::FreeCountedArray), "free array");
    log.Watch(env, AddressOf(guest::core::routine::ManagedObjectDestroy), "base");
    log.Watch(env, AddressOf(guest::objects::routine::ObjectFree), "free");
    EXPECT_EQ(env.Call<u32>(kClass24Destroy, object, flags), object);
    // The array slot at +88 is released before the base is destroyed, and the memory goes last.
    // Flags 2 therefore gives two events and flags 3 gives three.
    std::vector<std::string> want{"free array " + std::to_string(records), "base " + std::to_string(object)};
    if (flags & 1) want.push_back("free " + std::to_string(object));
    EXPECT_EQ(log.events, want) << flags;
  }
}

// The fixture holds fakes and guest blocks for both creation and construction. Tests steer it
// through refuse and owning_heap, which the fakes read at the time of the call, so changing them
// between calls takes effect at once.
class HubTest : public GuestTest {
 protected:
  void SetUp() override {
    settings = env.Alloc(16);
    // The two region sizes differ, so a heap created with the other one's size is noticed.
    g.Write<u32>(settings + 8, 0x10000);
    g.Write<u32>(settings + 12, 0x20000);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    allocate = &env.AddFake("allocate").Does([this](PPCContext& c, u8*) {
      // r4 carries the size and r3 returns the address. hub_memory remembers the last block handed
      // out, which creation must return; a refused request returns 0 and leaves hub_memory as it
      // was.
      c.r3.u64 = refuse ? 0 : (hub_memory = env.Alloc(c.r4.u32));
    });
    const u32 heap_table = env.Alloc(32);
    // Byte 16 is slot 4 of the heap's method table. Both heaps share this table, so the first
    // argument of the recorded call tells which heap was asked.
    g.Write<u32>(heap_table + 16, allocate->address());
    for (u32* heap : {&heap_a, &heap_b}) {
      *heap = env.Alloc(64);
      g.Write<u32>(*heap, heap_table);
    }
    g.Write<u32>(guest::effects::title::kHubHeap, heap_a);
    g.Write<u32>(guest::effects::title::kSecondHubHeap, heap_b);
    create_heap = &env.FakeAt(AddressOf(guest::core::routine::HeapArenaCreateRegion));
    base = &env.FakeAt(AddressOf(routine::SessionBaseConstruct));
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([this](PPCContext& c, u8*) { c.r3.u64 = owning_heap; });
    table = &env.FakeAt(AddressOf(guest::core::routine::SetTableEntryById)).Does([this](PPCContext& c, u8* b) {
      // The key arrives by address, so it is read while the call is running; the call record by
      // itself would keep the pointer and not the 64-bit value.
      key = Guest(c, b).Read<u64>(c.r4.u32);
    });
    env.FakeAt(AddressOf(guest::platform::routine::GetSortedGlobalList)).Returns(0x5E77);
    name = &env.FakeAt(AddressOf(guest::core::routine::ObjectNameFormat));
    managers = &env.FakeAt(AddressOf(guest::core::routine::CreateManagers));
    registered = &env.AddFake("slot 13");
    destroyed = &env.AddFake("slot 9");
    // The whole hub table is filled with one harmless fake first, so a virtual call through any of
    // the 16 slots has somewhere to land. Slot 13 then gets its own fake, whose calls the
    // construction test reads.
    std::vector<u32> slots(16, env.AddFake("other").address());
    slots[13] = registered->address();
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::input::title::kHubVtable + 4 * i, slots[i]);
    const u32 old_table = env.Alloc(64);
    // Byte 36 is slot 9, the deleting destructor of the earlier hub.
    g.Write<u32>(old_table + 36, destroyed->address());
    previous = env.Alloc(528);
    g.Write<u32>(previous, old_table);
  }
  u32 Create() { return env.Call<u32>(AddressOf(routine::Class633CreateInstance)); }

  u32 settings = 0, heap_a = 0, heap_b = 0, owning_heap = 0, previous = 0, hub_memory = 0;
  u64 key = 0;
  bool refuse = false;
  // These point at fakes that env owns; SetUp sets them again for each test.
  FakeFunction *allocate = nullptr, *create_heap = nullptr, *base = nullptr, *table = nullptr, *name = nullptr;
  FakeFunction *managers = nullptr, *registered = nullptr, *destroyed = nullptr;
};

TEST_F(HubTest, HeapsAreMadeOnceAndTheOldHubIsDeletedBeforeTheNewOneIsMade) {
  struct Case {
    const char* name;
    bool a_made, b_made, previous, refuse;
  };
  const Case cases[] = {
      {"both heaps new, no hub yet", false, false, false, false},
      {"the first heap made", true, false, true, false},
      {"both made, no memory", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A nonzero word at +4 marks a heap as already made, and creation must then leave it alone.
    g.Write<u32>(heap_a + 4, c.a_made ? 1 : 0);
    g.Write<u32>(heap_b + 4, c.b_made ? 1 : 0);
    g.Write<u32>(guest::core::title::kSceneServices, c.previous ? previous : 0);
    refuse = c.refuse;
    // The fakes keep their records across the cases, so each case measures growth from these
    // counts.
    const size_t heaps = create_heap->calls().size(), deletes = destroyed->calls().size(), allocs = allocate->calls().size();
    const u32 hub = Create();
    std::vector<std::pair<u32, u32>> made;
    for (size_t i = heaps; i < create_heap->calls().size(); ++i) {
      made.emplace_back(create_heap->calls()[i].r[0], create_heap->calls()[i].r[1]);
      EXPECT_EQ(create_heap->calls()[i].r[2], 0u);
    }
    std::vector<std::pair<u32, u32>> want;
    // The expected order is fixed: the first heap comes before the second. In the second case the
    // list holds just the pair of heap_b and 0x20000.
    if (!c.a_made) want.emplace_back(heap_a, 0x10000);
    if (!c.b_made) want.emplace_back(heap_b, 0x20000);
    EXPECT_EQ(made, want);
    ASSERT_EQ(destroyed->calls().size() - deletes, c.previous ? 1u : 0u);
    if (c.previous) {
      EXPECT_EQ(destroyed->calls().back().r[0], previous);
      // The second argument has bit 0 set, asking the destructor to release the old hub's memory
      // too.
      EXPECT_EQ(destroyed->calls().back().r[1], 1u);
    }
    ASSERT_EQ(allocate->calls().size() - allocs, 1u);
    // The hub's 528 bytes come from the first heap, whichever of the two had to be made in this
    // case.
    EXPECT_EQ(allocate->calls().back().r[0], heap_a);
    EXPECT_EQ(allocate->calls().back().r[1], 528u);
    EXPECT_EQ(allocate->calls().back().r[2], 4u);
    if (c.refuse) {
      // A refused allocation gives a null hub, and the old hub has been deleted by then all the
      // same.
      EXPECT_EQ(hub, 0u);
      continue;
    }
    EXPECT_EQ(hub, hub_memory);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSceneServices), hub) << "the new hub publishes itself";
    EXPECT_EQ(base->calls().back().r[1], 0u) << "no owner";
  }
}

TEST_F(HubTest, ConstructionClearsTheHandlesNamesTheHubInItsHeapAndPublishesIt) {
  for (const bool in_heap : {true, false}) {
    SCOPED_TRACE(in_heap ? "in a heap" : "in no heap");
    const u32 hub = env.Alloc(528);
    // Filling starts at +4 because the constructor's result at +0 is compared with the hub table
    // directly. Any handle it fails to clear would still read 0xEEEEEEEE.
    for (u32 at = 4; at < 528; at += 4) g.Write<u32>(hub + at, 0xEEEEEEEE);
    const u32 heap = env.Alloc(64);
    owning_heap = in_heap ? heap : 0;
    // With owning_heap 0, an unguarded store to the heap's +44 would land on guest address 44, and
    // this marker would be lost.
    g.Write<u32>(44, 0xC0FFEE00);  // what a store at +44 of heap 0 would overwrite
    const u32 owner = 0x1230;
    EXPECT_EQ(env.Call<u32>(kHubConstruct, hub, owner), hub);
    EXPECT_EQ(base->calls().back().r[0], hub);
    EXPECT_EQ(base->calls().back().r[1], owner);
    EXPECT_EQ(g.Read<u32>(hub), guest::input::title::kHubVtable);
    // Everything from +100 to the end at +528 is cleared, 107 words in all.
    for (u32 at = 100; at < 528; at += 4) ASSERT_EQ(g.Read<u32>(hub + at), 0u) << at;
    if (in_heap) {
      EXPECT_EQ(g.Read<u32>(heap + 44), hub);
    }
    EXPECT_EQ(g.Read<u32>(44), 0xC0FFEE00u);
    // The count covers both passes. The first pass, in a heap, brings it to 1, and the second must
    // leave it there.
    const size_t entries = table->calls().size();
    if (in_heap) {
      ASSERT_EQ(entries, 1u);
      EXPECT_EQ(table->calls().back().r[0], heap);
      EXPECT_EQ(key, 0x812D2B72B1E8A1F9u);
      EXPECT_EQ(table->calls().back().r[2], guest::effects::title::kHubTableEntry);
    } else {
      EXPECT_EQ(entries, 1u) << "no entry in heap 0";
    }
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSceneServices), hub);
    // The marker returned by the faked list routine must arrive in this title word.
    EXPECT_EQ(g.Read<u32>(guest::core::title::kViewSettingWordA), 0x5E77u);
    EXPECT_EQ(g.Read<u32>(hub + 48), 1u);
    EXPECT_EQ(g.Read<u32>(hub + 52), 1u);
    // The formatter receives the address of the name's place inside the hub, at +8.
    EXPECT_EQ(name->calls().back().r[0], hub + 8);
    EXPECT_EQ(name->calls().back().r[1], guest::effects::title::kHubNameFormat);
    EXPECT_EQ(registered->calls().back().r[0], hub);
    EXPECT_EQ(g.Read<u32>(hub + 88), 0xEEEEEEEEu & ~1u);
    EXPECT_EQ((std::vector<u64>{managers->calls().back().r[0], managers->calls().back().r[1], managers->calls().back().r[2]}),
              (std::vector<u64>{hub, 0, 1}));
  }
}

TEST_F(HubTest, TheSizedVisitWalksTheHandlesInTheirOrder) {
  const u32 hub = env.Alloc(528);
  std::vector<std::string> seen;
  auto watch = [&](u32 address, const std::string& what, bool offset) {
    env.FakeAt(address).Does([&seen, hub, what, offset](PPCContext& c, u8*) {
      // Most routines receive the address of a member, which is logged as an offset. The trace
      // hook gets a plain value in r3, so that one is logged as it stands.
      seen.push_back(offset ? what + std::to_string(c.r3.u32 - hub) : what + std::to_string(c.r3.u32));
    });
  };
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized));
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized));
  watch(AddressOf(guest::objects::routine::SkipThreeSized), "base", true);
  watch(AddressOf(guest::core::routine::SerializeChildRings), "children", true);
  watch(AddressOf(guest::script::routine::TraceTwoValues), "values ", true);
  watch(AddressOf(guest::core::routine::SerializeHandleTarget), "", true);
  watch(AddressOf(guest::render::routine::SerializeHandleArray), "array ", true);
  watch(AddressOf(guest::script::routine::EmptyHook), "trace ", false);
  env.Call(kHubLoadSized, hub, env.Alloc(16));
  // A bare number is a single handle visited at that offset; the other entries carry the name of
  // the routine that took them.
  std::vector<std::string> want{"base0", "children0", "values 104", "100", "array 108", "116", "124", "120"};
  auto run = [&](u32 from, u32 to) {
    // Both ends are included and the step is one word, so run(128, 232) adds 27 handles.
    for (u32 at = from; at <= to; at += 4) want.push_back(std::to_string(at));
  };
  run(128, 232);
  // Visiting order is not offset order: +448 comes before +252, and +236 follows +256. Sorting or
  // merging these runs would change the sequence under test.
  for (const u32 at : {448, 252, 256}) want.push_back(std::to_string(at));
  run(236, 244);
  run(260, 280);
  run(296, 436);
  // These offsets fill gaps left by the runs around them, such as +284 to +292 between +280 and
  // +296.
  for (const u32 at : {452, 456, 288, 284, 292, 248}) want.push_back(std::to_string(at));
  run(464, 476);
  for (const u32 at : {440, 444, 112}) want.push_back(std::to_string(at));
  want.push_back("trace 3");
  run(480, 508);
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace corvale::guest::effects
