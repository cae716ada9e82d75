/*
 * Adds objects to a scene record and removes them again, following the links in guest memory, then
 * checks how the record itself is created. An object goes into the awake or the asleep list, and
 * into a separate ring if it is of the scene kind; which of these apply is decided by the
 * fixture's sets, through fakes in a vtable shared by the objects. The fakes look at the sets when
 * called, so a test can change an answer between two calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/scene_record.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kTypeScene = 0x1363;

// Registered objects share one vtable of fakes that answer from the test's
// maps: asleep query, list query, list record and registered flag.
class SceneListsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::render::routine::Class1363F5B0GetType)).Returns(kTypeScene);
    // Says yes only for a member of ring_kind and only when asked about the scene type, so a query
    // with another type would keep the object out of the ring.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& x, u8*) {
      x.r3.u64 = ring_kind.count(x.r3.u32) != 0 && x.r4.u32 == kTypeScene ? 1 : 0;
    });
    vtable = env.Alloc(4 * 72);
    auto answer = [this](std::set<u32>& which) {
      // Both answers have bit 8 set and differ only in the low byte. Code that tested the whole
      // register would take 0x100, a no, for a yes. The set is captured by reference so that later
      // changes to it count.
      return [this, &which](PPCContext& x, u8*) { x.r3.u64 = which.count(x.r3.u32) != 0 ? 0x101 : 0x100; };
    };
    g.Write<u32>(vtable + 4 * scene::kSlotAsleep, env.AddFake("asleep").Does(answer(asleep)).address());
    g.Write<u32>(vtable + 4 * scene::kSlotListOf, env.AddFake("list of").Does(answer(in_asleep_list)).address());
    g.Write<u32>(vtable + 4 * scene::kSlotRecordList, record_list.address());
    g.Write<u32>(vtable + 4 * scene::kSlotSetRegistered, registered.address());
    // The record is laid out by hand rather than by CreateSceneRecord; only the enabled byte has
    // to be set before Add and Remove take effect.
    record = env.Alloc(128);
    g.Write<u8>(record + offsetof(SceneRecord, enabled), 1);
  }
  u32 Object() {
    const u32 object = env.Alloc(2096);
    g.Write<u32>(object, vtable);
    return object;
  }
  void Add(u32 object) { g.Call(guest::render::routine::SceneRecordAddObject, record, object); }
  void Remove(u32 object) { g.Call(guest::render::routine::SceneRecordRemoveObject, record, object); }
  // The list from its head along the next links (1872), at most 8 members.
  std::vector<u32> Walk(u32 head_offset, u32 next) {
    std::vector<u32> order;
    const u32 head = g.Read<u32>(record + head_offset);
    for (u32 at = head; at != 0 && order.size() < 8;) {
      order.push_back(at);
      at = g.Read<u32>(at + next);
      // The lists are circular, so arriving back at the head is the normal end. Without this check
      // a lone member, which links to itself, would be listed eight times.
      if (at == head) break;
    }
    return order;
  }
  u32 Word(u32 at) { return g.Read<u32>(at); }

  std::set<u32> asleep, in_asleep_list, ring_kind;
  guest::testing::FakeFunction& record_list = env.AddFake("record list");
  guest::testing::FakeFunction& registered = env.AddFake("registered");
  u32 vtable = 0, record = 0;
};

TEST_F(SceneListsTest, ObjectsJoinAtTheTailOfTheirListAndTheRing) {
  // Two of the three awake objects are also of the ring kind, so the ring's order and its removals
  // can be told apart from the list's.
  const u32 a = Object(), b = Object(), c = Object(), sleeper = Object();
  ring_kind = {b, c};
  asleep = {sleeper};
  for (const u32 o : {a, b, c, sleeper}) Add(o);
  EXPECT_EQ(Walk(offsetof(SceneRecord, awake_head), 1872), (std::vector<u32>{a, b, c}));
  // The last member's next link leads to the head, and the head's previous link (1868) leads to
  // the last member.
  EXPECT_EQ(Word(c + 1872), a);
  EXPECT_EQ(Word(a + 1868), c);
  EXPECT_EQ(Word(record + offsetof(SceneRecord, awake_count)), 3u);
  EXPECT_EQ(Walk(offsetof(SceneRecord, asleep_head), 1872), (std::vector<u32>{sleeper}));
  EXPECT_EQ(Word(sleeper + 1868), sleeper) << "a lone member points to itself";
  EXPECT_EQ(Word(record + offsetof(SceneRecord, asleep_count)), 1u);
  EXPECT_EQ(Walk(offsetof(SceneRecord, ring_head), 2084), (std::vector<u32>{b, c}));
  // Object a is not of the ring kind, so its ring link stays zero although it is in the awake
  // list.
  EXPECT_EQ(Word(a + 2084), 0u);
  ASSERT_EQ(registered.calls().size(), 4u);
  // The flag passed is 1 when an object is added and 0 when it is removed.
  EXPECT_EQ(registered.calls()[0].r[1], 1u);
  EXPECT_EQ(record_list.calls()[3].r[1], 1u) << "the sleeper's list is recorded from the asleep answer's byte";
  EXPECT_EQ(record_list.calls()[0].r[1], 0u);

  // Removing the middle of both, then the rest.
  Remove(b);
  EXPECT_EQ(Walk(offsetof(SceneRecord, awake_head), 1872), (std::vector<u32>{a, c}));
  EXPECT_EQ(Walk(offsetof(SceneRecord, ring_head), 2084), (std::vector<u32>{c}));
  // The words are OR-ed together, so one comparison proves that all four links were cleared.
  EXPECT_EQ(Word(b + 1868) | Word(b + 1872) | Word(b + 2080) | Word(b + 2084), 0u);
  EXPECT_EQ(registered.calls().back().r[1], 0u);
  // Here the head itself is removed, so the record has to move on to c and c has to link to
  // itself.
  Remove(a);
  EXPECT_EQ(Walk(offsetof(SceneRecord, awake_head), 1872), (std::vector<u32>{c}));
  Remove(c);
  EXPECT_EQ(Word(record + offsetof(SceneRecord, awake_head)), 0u) << "removing the only member empties the list";
  EXPECT_EQ(Word(record + offsetof(SceneRecord, ring_head)), 0u);
  EXPECT_EQ(Word(c + 1868) | Word(c + 1872), 0u);
  EXPECT_EQ(Word(record + offsetof(SceneRecord, awake_count)), 0u);

  // The list is the one the object says it was put in; an object never
  // added still lowers that count.
  in_asleep_list = {sleeper, a};
  Remove(a);
  EXPECT_EQ(Word(record + offsetof(SceneRecord, asleep_count)), 0u);
  EXPECT_EQ(Walk(offsetof(SceneRecord, asleep_head), 1872), (std::vector<u32>{sleeper}));
}

TEST_F(SceneListsTest, ADisabledRecordChangesNothing) {
  const u32 a = Object(), b = Object();
  ring_kind = {a, b};
  Add(a);
  // Switched off after the first Add, so both the refused Add and the refused Remove have an
  // existing list they could have disturbed.
  g.Write<u8>(record + offsetof(SceneRecord, enabled), 0);
  Add(b);
  Remove(a);
  EXPECT_EQ(Walk(offsetof(SceneRecord, awake_head), 1872), (std::vector<u32>{a}));
  EXPECT_EQ(Walk(offsetof(SceneRecord, ring_head), 2084), (std::vector<u32>{a}));
  EXPECT_EQ(Word(record + offsetof(SceneRecord, awake_count)), 1u);
  EXPECT_EQ(Word(b + 1872), 0u);
  // The one call comes from the first Add; the refused calls do not reach the object's registered
  // slot either.
  EXPECT_EQ(registered.calls().size(), 1u);
}

TEST_F(SceneListsTest, CreationSizesTheHeapFromTheSettings) {
  auto& create = env.FakeAt(AddressOf(guest::core::routine::HeapArenaCreateRegion));
  // Returns an address other than the one it was given, so the test can tell that the global
  // receives the constructor's result and not the allocated block.
  auto& construct = env.FakeAt(AddressOf(guest::render::routine::CollisionWorldInit)).Does([](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 + 0x40; });
  auto& allocate = env.AddFake("allocate");
  const u32 heap = env.Alloc(16), heap_vtable = env.Alloc(32), block = env.Alloc(64);
  g.Write<u32>(heap, heap_vtable);
  // The record is allocated through the word at offset 16 of the heap's vtable, and the heap
  // itself is found at kTreeNodeHeap + 40.
  g.Write<u32>(heap_vtable + 16, allocate.address());
  g.Write<u32>(guest::core::title::kTreeNodeHeap + 40, heap);
  const u32 settings = env.Alloc(272);
  struct Case {
    const char* what;
    u32 settings;
    u32 extra;
    u32 allocated;
    bool heap_made;
    u32 size;
    u32 global;
  };
  // The heap size is 1328000 plus the word at settings + 264. In the last case 0xFFFFFF00 +
  // 1328000 is 4296295040, which would wrap to 1327744 in 32 bits; no heap is made then, and the
  // global becomes 0 although the allocator has a block to give.
  const Case cases[] = {
      {"no settings record adds nothing", 0, 0, block, true, 1328000, block + 0x40},
      {"settings add their size", settings, 4096, block, true, 1328000 + 4096, block + 0x40},
      {"allocation fails", settings, 0, 0, true, 1328000, 0},
      {"size past 32 bits makes no heap", settings, 0xFFFFFF00u, block, false, 0, 0},
  };
  for (const Case& c : cases) {
    g.Write<u32>(guest::core::title::kCameraSettings, c.settings);
    g.Write<u32>(settings + 264, c.extra);
    // A marker that no case expects, so a creation that left the global alone would fail, also
    // where the expected value is 0.
    g.Write<u32>(guest::core::title::kGlobalContext, 0xDEAD);
    allocate.Returns(c.allocated);
    const size_t creates = create.calls().size(), constructs = construct.calls().size();
    // The routine returns 1 in the failing cases too, so success can be told only from the global.
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::render::routine::CreateSceneRecord)), 1u) << c.what;
    EXPECT_EQ(Word(guest::core::title::kGlobalContext), c.global) << c.what;
    ASSERT_EQ(create.calls().size(), creates + (c.heap_made ? 1 : 0)) << c.what;
    if (c.heap_made) {
      EXPECT_EQ(create.calls().back().r[0], heap) << c.what;
      EXPECT_EQ(create.calls().back().r[1], c.size) << c.what;
      EXPECT_EQ(allocate.calls().back().r[1], scene::kRecordSize) << c.what;
      EXPECT_EQ(allocate.calls().back().r[2], 16u) << c.what;
    }
    // The constructor must not run when there is no block for it to work on.
    EXPECT_EQ(construct.calls().size(), constructs + (c.global != 0 ? 1 : 0)) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::render
