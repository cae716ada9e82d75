// The element manager's construction: its fields, its empty rings and
// command table, and its place in the global manager ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/element_manager.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using elements::ElementManager;
using guest::testing::FakeFunction;

constexpr u32 kWord = 0x12345678;
constexpr float kZero = -2.5f;  // distinct from a zeroed word
constexpr float kOne = 1.0f;

class ElementManagerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, kWord);
  }
  // A manager over bytes filled with 0xAB, so unwritten bytes show.
  u32 Construct(u32 owner, u32 flags) {
    const u32 m = env.Alloc(sizeof(ElementManager) + 16);
    std::memset(base + m, 0xAB, sizeof(ElementManager));
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ConstructElementManager), m, owner, flags), m);
    return m;
  }
  u32 Word(u32 m, u32 offset) { return g.Read<u32>(m + offset); }
};

TEST_F(ElementManagerTest, ConstructionStoresTheChannelsMatricesAndEmptyTables) {
  const u32 m = Construct(0x4000, 0x40000001);
  EXPECT_EQ(Word(m, 0), guest::script::title::kStaticObjectVtable);
  EXPECT_EQ(Word(m, 4), 0x4000u);
  EXPECT_EQ(Word(m, 112), 0x40000001u);
  u32 zero_bits;
  std::memcpy(&zero_bits, &kZero, 4);
  for (const u32 channel : {8u, 60u}) {
    EXPECT_EQ(Word(m, channel), 0u) << channel;  // four state bytes
    EXPECT_EQ(Word(m, channel + 4), kWord);
    for (const u32 at : {8u, 16u, 24u, 28u, 44u}) EXPECT_EQ(Word(m, channel + at), 0u) << channel + at;
    for (const u32 at : {12u, 20u, 48u}) EXPECT_EQ(Word(m, channel + at), zero_bits) << channel + at;
    EXPECT_EQ(g.Read<u8>(m + channel + 36), 0u);
    EXPECT_EQ(g.Read<float>(m + channel + 40), kOne);
    // Bytes the constructor leaves alone.
    EXPECT_EQ(Word(m, channel + 32), 0xABABABABu);
    EXPECT_EQ(g.Read<u8>(m + channel + 37), 0xABu);
  }
  EXPECT_EQ(Word(m, 116), 0xABABABABu);
  EXPECT_EQ(Word(m, 324), 0xABABABABu);
  EXPECT_EQ(Word(m, 12676), 0xABABABABu);
  // Equal matrices, as GetVmxConstants writes them.
  EXPECT_EQ(std::memcmp(base + m + 128, base + m + 256, 64), 0);
  EXPECT_NE(Word(m, 128), 0xABABABABu);
  // Live, pending and attached rings empty, idle.
  for (const u32 at : {200u, 204u, 208u, 212u}) EXPECT_EQ(Word(m, at), 0u) << at;
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Word(m, 216 + 4 * i), zero_bits);
  EXPECT_EQ(Word(m, 320), zero_bits);
  for (u32 at = 336; at <= 12628; at += 4) ASSERT_EQ(Word(m, at), 0u) << at;
  for (const u32 at : {12632u, 12636u, 12640u}) EXPECT_EQ(Word(m, at), zero_bits) << at;
  for (u32 at = 12644; at < 12676; at += 4) EXPECT_EQ(Word(m, at), 0u) << at;
}

TEST_F(ElementManagerTest, TheFirstManagerFormsARingOfOneAndOthersJoinBesideTheRingWordsManager) {
  const u32 ring = guest::script::title::kStaticObjectRing;
  g.Write<u32>(ring, 0);
  const u32 first = Construct(0, 0);
  EXPECT_EQ(g.Read<u32>(ring), first);
  EXPECT_EQ(Word(first, 192), first);
  EXPECT_EQ(Word(first, 196), first);

  const u32 second = Construct(0, 0);
  EXPECT_EQ(g.Read<u32>(ring), first);
  EXPECT_EQ(Word(second, 192), first);
  EXPECT_EQ(Word(second, 196), first);
  EXPECT_EQ(Word(first, 192), second);
  EXPECT_EQ(Word(first, 196), second);

  // A third goes between the ring word's manager and the one at its +192.
  const u32 third = Construct(0, 0);
  EXPECT_EQ(g.Read<u32>(ring), first);
  EXPECT_EQ(Word(third, 192), second);
  EXPECT_EQ(Word(third, 196), first);
  EXPECT_EQ(Word(second, 196), third);
  EXPECT_EQ(Word(first, 192), third);
  EXPECT_EQ(Word(second, 192), first);

  // The destructor takes a manager out again, ring intact.
  env.Call(AddressOf(routine::DestroyStaticObjectA), third);
  EXPECT_EQ(g.Read<u32>(ring), first);
  EXPECT_EQ(Word(first, 192), second);
  EXPECT_EQ(Word(second, 196), first);
}

// Elements on managers: live ring +200 through +484, pending ring head +204
// (maintained here by the fakes), target handle +92.
class ElementManagerRingsTest : public ElementManagerTest {
 protected:
  u32 Manager() { return Construct(0, 0); }
  u32 Element(u32 table) {
    const u32 e = env.Alloc(600);
    g.Write<u32>(e, table);
    return e;
  }
  void Live(u32 m, const std::vector<u32>& elements) {
    g.Write<u32>(m + 200, elements.empty() ? 0 : elements[0]);
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(elements[i] + 484, elements[(i + 1) % elements.size()]);
  }
  // Pending ring as a chain through +496 here: deleting the head moves on.
  void Pending(u32 m, const std::vector<u32>& elements) {
    g.Write<u32>(m + 204, elements.empty() ? 0 : elements[0]);
    for (size_t i = 0; i < elements.size(); ++i) {
      g.Write<u32>(elements[i] + 496, i + 1 < elements.size() ? elements[i + 1] : 0);
      g.Write<u32>(elements[i] + 468, m);
    }
  }
  // DeleteInHeapScope's fake: takes the element off its manager's pending
  // chain (unless `stuck`) and records it.
  void FakeDeletion(bool stuck = false) {
    env.FakeAt(AddressOf(routine::DeleteInHeapScope), "delete").Does([this, stuck](PPCContext& c, u8*) {
      const u32 e = c.r3.u32;
      deleted.push_back(e);
      if (!stuck) g.Write<u32>(g.Read<u32>(e + 468) + 204, g.Read<u32>(e + 496));
    });
  }
  u32 Target(u32 element, u32 index) {
    const u32 object = env.Alloc(128);
    const u32 handle = 0x30000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(element + 92, handle);
    return object;
  }
  std::vector<u32> deleted;
};

TEST_F(ElementManagerRingsTest, UpdateCopiesTheMatrixCallsEveryLiveElementAndKeepsTheChannels) {
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  const u32 m = Manager();
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(m + 128 + 4 * i, 0x100 + i);
  g.Write<u8>(m + 8, 7);
  g.Write<u32>(m + 20, 0x11);
  g.Write<u32>(m + 24, 0x22);
  g.Write<u32>(m + 28, 0x33);
  g.Write<u8>(m + 60, 9);
  g.Write<u32>(m + 72, 0x44);
  g.Write<u32>(m + 76, 0x55);
  g.Write<u32>(m + 80, 0x66);
  g.Write<s32>(m + 12628, 0);  // no queued commands
  std::vector<u32> called;
  const u32 table = env.Alloc(4 * 40);
  FakeFunction& update = env.AddFake("slot 18").Does([&](PPCContext& c, u8*) { called.push_back(c.r3.u32); });
  g.Write<u32>(table + 4 * 18, update.address());
  const std::vector<u32> live{Element(table), Element(table), Element(table)};
  Live(m, live);
  env.Call(AddressOf(routine::UpdateElementManager), m);
  EXPECT_EQ(called, live);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Word(m, 256 + 4 * i), 0x100 + i);
  EXPECT_EQ(g.Read<u8>(m + 44), 7u);
  EXPECT_EQ(g.Read<u8>(m + 96), 9u);
  const std::vector<std::pair<u32, u32>> copied{{48, 0x11}, {52, 0x22}, {56, 0x33}, {100, 0x44}, {104, 0x55}, {108, 0x66}};
  for (const auto& [at, value] : copied) EXPECT_EQ(Word(m, at), value) << at;
  // An element that takes the next one off the live ring: the next link is
  // read after the call, so the walk goes on past it.
  called.clear();
  update.Does([&](PPCContext& c, u8*) {
    called.push_back(c.r3.u32);
    if (c.r3.u32 == live[0]) g.Write<u32>(live[0] + 484, live[2]);
  });
  env.Call(AddressOf(routine::UpdateElementManager), m);
  EXPECT_EQ(called, (std::vector<u32>{live[0], live[2]}));
}

// Elements that queue others (and themselves) for deletion through the real
// queue while the update walks the live ring: every live element is still
// updated, and the next drain deletes the queued ones in queue order.
TEST_F(ElementManagerRingsTest, ElementsQueuedForDeletionDuringTheUpdateAreUpdatedAndDrainedAfterwards) {
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  const u32 m = Manager();
  g.Write<s32>(m + 12628, 0);  // no queued commands
  const u32 table = env.Alloc(4 * 40);
  std::vector<u32> live;
  std::vector<u32> called;
  FakeFunction& update = env.AddFake("slot 18").Does([&](PPCContext& c, u8*) {
    const u32 e = c.r3.u32;
    called.push_back(e);
    if (e == live[0]) {
      g.Call(routine::LinkIntoParentRing, live[2]);
      g.Call(routine::LinkIntoParentRing, live[1]);
    }
    if (e == live[2]) g.Call(routine::LinkIntoParentRing, e);  // already queued: left alone
  });
  g.Write<u32>(table + 4 * 18, update.address());
  for (u32 i = 0; i < 3; ++i) {
    live.push_back(Element(table));
    g.Write<u32>(live[i] + 468, m);
  }
  Live(m, live);
  env.Call(AddressOf(routine::UpdateElementManager), m);
  EXPECT_EQ(called, live);
  EXPECT_EQ(Word(m, 204), live[2]);
  EXPECT_EQ(Word(live[2], 500), live[1]);
  EXPECT_EQ(Word(live[1], 500), live[2]);
  // The deleting destructor's stand-in takes the element off the pending ring.
  env.FakeAt(AddressOf(routine::DeleteInHeapScope), "delete").Does([this, m](PPCContext& c, u8*) {
    const u32 e = c.r3.u32;
    deleted.push_back(e);
    const u32 prev = Word(e, 496), next = Word(e, 500);
    if (next == e) {
      g.Write<u32>(m + 204, 0);
    } else {
      g.Write<u32>(prev + 500, next);
      g.Write<u32>(next + 496, prev);
      if (Word(m, 204) == e) g.Write<u32>(m + 204, next);
    }
  });
  env.Call(AddressOf(routine::DrainPendingChain));
  EXPECT_EQ(deleted, (std::vector<u32>{live[2], live[1]}));
  EXPECT_EQ(Word(m, 204), 0u);
  EXPECT_EQ(Word(m, 200), live[0]);
}

TEST_F(ElementManagerRingsTest, DrainsDeleteThePendingElementsOfEveryManager) {
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  const u32 table = env.Alloc(4 * 40);
  std::vector<u32> managers, expected;
  for (u32 i = 0; i < 3; ++i) managers.push_back(Manager());
  // Walk order from the ring word along +196: construction order.
  for (const u32 m : managers) {
    std::vector<u32> pending{Element(table), Element(table)};
    Pending(m, pending);
    expected.insert(expected.end(), pending.begin(), pending.end());
  }
  const u32 stays = Element(table);
  Live(managers[0], {stays});
  FakeDeletion();
  env.Call(AddressOf(routine::DrainPendingChain));
  EXPECT_EQ(deleted, expected);
  for (const u32 m : managers) EXPECT_EQ(Word(m, 204), 0u);
  EXPECT_EQ(Word(managers[0], 200), stays);

  // A deletion that leaves the head unchanged stops that manager's drain.
  deleted.clear();
  const u32 stuck = Element(table);
  Pending(managers[0], {stuck, Element(table)});
  FakeDeletion(true);
  env.Call(AddressOf(routine::DrainPendingChain));
  EXPECT_EQ(deleted, std::vector<u32>{stuck});

  // No manager: nothing.
  deleted.clear();
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  env.Call(AddressOf(routine::DrainPendingChain));
  env.Call(AddressOf(routine::ReleaseHeapElements), 0x1000u);
  EXPECT_TRUE(deleted.empty());
}

TEST_F(ElementManagerRingsTest, HeapReleaseQueuesElementsBoundToTheHeapAndTellsEveryElement) {
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  const u32 m = Manager();
  const u32 table = env.Alloc(4 * 40);
  std::vector<std::pair<u32, u32>> told;
  FakeFunction& release = env.AddFake("slot 10").Does([&](PPCContext& c, u8*) {
    told.push_back({c.r3.u32, c.r5.u32});
    g.Write<u32>(m + 200, 0);  // the ring changes under the pass
  });
  g.Write<u32>(table + 4 * 10, release.address());
  const std::vector<u32> live{Element(table), Element(table), Element(table)};
  const u32 inside = Target(live[0], 40);
  Target(live[1], 41);  // another heap's object
  g.Write<u32>(live[2] + 92, 0x30000 | 42);  // stale
  // The heap's arena (heap +40) holds `inside` alone.
  const u32 heap = env.Alloc(64);
  const u32 arena = env.Alloc(64);
  g.Write<u32>(heap + 40, arena);
  env.FakeAt(AddressOf(guest::core::routine::HeapArenaContainsPointer), "contains").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == arena && c.r4.u32 == inside ? 1 : 0;
  });
  std::vector<u32> queued;
  env.FakeAt(AddressOf(routine::LinkIntoParentRing), "queue").Does([&](PPCContext& c, u8*) {
    queued.push_back(c.r3.u32);
    Pending(m, {c.r3.u32});
  });
  FakeDeletion();
  Live(m, live);
  env.Call(AddressOf(routine::ReleaseElementsBoundToHeap), m, heap);
  EXPECT_EQ(queued, std::vector<u32>{live[0]});
  EXPECT_EQ(deleted, std::vector<u32>{live[0]});

  // Slot 10: the channel objects in the heap (or mask) are forgotten; the
  // elements are told from the ring as it was.
  g.Write<u32>(m + 32, 0x7000);
  g.Write<u32>(m + 84, 0x8000);
  env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer), "owns").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == 0x7000 && c.r4.u32 == heap && c.r5.u32 == 0xF0 ? 1 : 0;
  });
  deleted.clear();
  Pending(m, {live[1]});
  env.Call(AddressOf(routine::ReleaseElementManagerHeap), m, heap, 0xF0u);
  EXPECT_EQ(Word(m, 32), 0u);
  EXPECT_EQ(Word(m, 84), 0x8000u);
  const std::vector<std::pair<u32, u32>> all{{live[0], 0xF0}, {live[1], 0xF0}, {live[2], 0xF0}};
  EXPECT_EQ(told, all);
  EXPECT_EQ(deleted, std::vector<u32>{live[1]});
}

TEST_F(ElementManagerRingsTest, FindHandleInListAnswersTheElementOfALiveTarget) {
  g.Write<u32>(guest::script::title::kStaticObjectRing, 0);
  const u32 m = Manager();
  const u32 table = env.Alloc(4 * 40);
  const std::vector<u32> live{Element(table), Element(table), Element(table)};
  const u32 first = Target(live[0], 50);
  const u32 last = Target(live[2], 52);
  g.Write<u32>(live[1] + 92, 0x50000 | 50);  // a stale handle of `first`'s slot
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindHandleInList), m, first), 0u);  // empty ring
  Live(m, live);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindHandleInList), m, first), live[0]);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindHandleInList), m, last), live[2]);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindHandleInList), m, 0u), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FindHandleInList), m, 0x9000u), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
