/*
 * Exercises the routines that take scene objects apart: unlinking by handle, removal from a cell,
 * freeing of owned blocks, and the stepping of the object ring. The fixture installs an enabled
 * scene record as the global one and builds handle table entries and handle arrays in guest
 * memory. Lower-level routines are replaced by fakes that note their arguments, so the tests check
 * which calls are made, in what order and with which values, along with the words left behind in
 * the objects.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "guest/render/render_classes.h"
#include "guest/render/scene_record.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// The handle of the object being unlinked; its low 16 bits place it in slot 0x41 of the handle
// table.
constexpr u32 kOwn = 0x10000041;

class SceneObjectReleaseTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    record = env.Alloc(128);
    g.Write<u32>(guest::core::title::kGlobalContext, record);
    g.Write<u8>(record + offsetof(SceneRecord, enabled), 1);
    keys = env.Alloc(64);
    g.Write<u32>(record + 28, keys);
    // The key arrives by address, so it is read while the call runs rather than from the recorded
    // arguments afterwards.
    key_tree.Does([this](PPCContext& x, u8*) { removed_keys.push_back(g.Read<u32>(x.r4.u32)); });
  }
  // A handle is live only if the object in its slot carries the same full handle at offset 68.
  // 0x77770050 and 0x10000050 both lead to slot 0x50, but only the one stored in the object
  // matches.
  u32 Registered(u32 handle, u32 size = 512) {
    const u32 o = env.Alloc(size);
    g.Write<u32>(o + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), o);
    return o;
  }
  u32 Handles(std::initializer_list<u32> list) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(list.size()));
    // The count sits in the word before the first handle, and the returned address is that of the
    // first handle. Six handles give the count word 0xC0000006, so a reader must mask off the top
    // bits.
    g.Write<u32>(block, 0xC0000000u | static_cast<u32>(list.size()));  // high bits are not the count
    u32 i = 0;
    for (const u32 h : list) g.Write<u32>(block + 4 + 4 * i++, h);
    return block + 4;
  }

  guest::testing::FakeFunction& detach = env.FakeAt(AddressOf(routine::LinkOwnerReleaseLinks));
  guest::testing::FakeFunction& key_tree = env.FakeAt(AddressOf(guest::render::routine::KeyTreeFind));
  std::vector<u32> removed_keys;
  u32 record = 0, keys = 0;
};

TEST_F(SceneObjectReleaseTest, UnlinkClearsOnlyBackLinksThatNameTheObject) {
  const u32 object = Registered(kOwn);
  const u32 resource = env.Alloc(16), vtable = env.Alloc(4 * 29);
  auto& release = env.AddFake("resource slot 28");
  g.Write<u32>(resource, vtable);
  g.Write<u32>(vtable + 4 * 28, release.address());
  g.Write<u32>(object + 260, resource);
  // Holds an offset, not a selector: the byte to test is found in each linked object, at this
  // distance from its start.
  g.Write<u32>(object + 224, 300);  // the byte at L+300 picks the back-link word
  g.Write<u32>(object + 280, 5);
  g.Write<u32>(object + 288, 6);
  struct Linked {
    const char* what;
    u8 selector;
    u32 at248, at252;
    u32 want248, want252;
  };
  // Only selector 1 picks +252; 0 and 2 both pick +248. The picked word is cleared only if it
  // equals kOwn, and the other word stays even when it holds kOwn, as in the first and last cases.
  const Linked cases[] = {
      {"selector 1 uses +252", 1, kOwn, kOwn, kOwn, 0},
      {"selector 0 uses +248", 0, kOwn, kOwn, 0, kOwn},
      {"selector 2 uses +248", 2, kOwn, 7, 0, 7},
      {"another handle is kept", 1, kOwn, 0x10000099, kOwn, 0x10000099},
  };
  std::vector<u32> linked, handles;
  for (u32 i = 0; i < std::size(cases); ++i) {
    linked.push_back(Registered(0x10000050 + i));
    g.Write<u8>(linked.back() + 300, cases[i].selector);
    g.Write<u32>(linked.back() + 248, cases[i].at248);
    g.Write<u32>(linked.back() + 252, cases[i].at252);
  }
  // A stale handle (slot 0x50 holds another handle) and a zero one are skipped.
  g.Write<u32>(object + 216, Handles({0x10000050, 0x10000051, 0x77770050, 0, 0x10000052, 0x10000053}));
  g.CallAt(AddressOf(routine::SceneObjectUnlink), object, 0xAB);
  for (u32 i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(g.Read<u32>(linked[i] + 248), cases[i].want248) << cases[i].what;
    EXPECT_EQ(g.Read<u32>(linked[i] + 252), cases[i].want252) << cases[i].what;
  }
  ASSERT_EQ(detach.calls().size(), 1u);
  EXPECT_EQ(detach.calls()[0].r[1], 0xABu);
  EXPECT_EQ(release.calls().size(), 1u);
  // The tree lies 40 bytes into the block that the scene record points to at offset 28, and its
  // key is the resource's address.
  EXPECT_EQ(key_tree.calls().back().r[0], keys + 40);
  EXPECT_EQ(key_tree.calls().back().r[2], 1u);
  EXPECT_EQ(removed_keys, std::vector<u32>{resource});
  EXPECT_EQ(g.Read<u32>(object + 280) | g.Read<u32>(object + 288), 0u);

  // Without a scene record the resource is told but no key tree is touched.
  g.Write<u32>(guest::core::title::kGlobalContext, 0);
  g.CallAt(AddressOf(routine::SceneObjectUnlink), object, 0xAB);
  // The second unlink calls the slot again, so the first one left the resource pointer at +260 in
  // place.
  EXPECT_EQ(release.calls().size(), 2u);
  EXPECT_EQ(removed_keys.size(), 1u);
}

TEST_F(SceneObjectReleaseTest, HandleListUnlinksLiveObjectsOnly) {
  const u32 a = Registered(0x10000061), b = Registered(0x10000062);
  // Fills slot 0x63, so that 0x55550063 in the list is turned down because the handles differ and
  // not because the slot is empty.
  Registered(0x10000063);
  const u32 list = env.Alloc(8);
  g.Write<u32>(list + 4, Handles({0x10000061, 0x55550063, 0, 0x10000062}));
  g.CallAt(AddressOf(routine::UnlinkHandleList), list, 0x5);
  ASSERT_EQ(detach.calls().size(), 2u);
  EXPECT_EQ(detach.calls()[0].r[0], a);
  EXPECT_EQ(detach.calls()[1].r[0], b);
  EXPECT_EQ(detach.calls()[1].r[1], 0x5u);
}

TEST_F(SceneObjectReleaseTest, CellRemovalFindsTheObjectInTheCellTree) {
  auto& entries = env.FakeAt(AddressOf(routine::RemoveCellEntries));
  // These two values form an empty box, with its minimum above its maximum. A removed object gets
  // them at +208 and +232.
  env.PutTitle<float>(guest::core::title::kBoxHigh, -1e30f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  const u32 cell = env.Alloc(32);
  // Tree nodes over objects at increasing addresses: root m, left l, right r.
  const u32 l = env.Alloc(256), m = env.Alloc(256), r = env.Alloc(256), absent = env.Alloc(256);
  auto node = [&](u32 object, u32 left, u32 right) {
    const u32 n = env.Alloc(32);
    g.Write<u32>(n, object);
    g.Write<u32>(n + 20, left);
    g.Write<u32>(n + 24, right);
    return n;
  };
  // The root pointer is at cell + 16, inside the tree that starts at cell + 8. As the key tree
  // routine is a fake, nothing is really taken out, and the cases all search the same three nodes.
  g.Write<u32>(cell + 16, node(m, node(l, 0, 0), node(r, 0, 0)));
  struct Case {
    const char* what;
    u32 object;
    u8 enabled;
    u32 flags, want_flags;
    bool removed;
  };
  // Bit 0 of the flags is cleared once the record is enabled and 0x2000 is not set: 0x0003 becomes
  // 0x0002. The bit does not decide the removal itself, since the root is removed with flags 0 and
  // the absent object only loses its bit.
  const Case cases[] = {
      {"disabled record", r, 0, 0x0003, 0x0003, false},
      {"kept in place by 0x2000", r, 1, 0x2001, 0x2001, false},
      {"right child", r, 1, 0x0003, 0x0002, true},
      {"left child", l, 1, 0x0001, 0x0000, true},
      {"root", m, 1, 0x0000, 0x0000, true},
      {"not in the tree: flags cleared, nothing removed", absent, 1, 0x0101, 0x0100, false},
  };
  for (const Case& c : cases) {
    g.Write<u8>(record + offsetof(SceneRecord, enabled), c.enabled);
    g.Write<u32>(c.object + 248, c.flags);
    // A recognisable value that must survive whenever nothing is removed.
    g.Write<float>(c.object + 208, 3.0f);
    const size_t before = entries.calls().size();
    g.CallAt(AddressOf(routine::SceneCellRemoveObject), cell, c.object);
    EXPECT_EQ(g.Read<u32>(c.object + 248), c.want_flags) << c.what;
    ASSERT_EQ(entries.calls().size(), before + (c.removed ? 1 : 0)) << c.what;
    EXPECT_EQ(g.Read<float>(c.object + 208), c.removed ? 1e30f : 3.0f) << c.what;
    if (c.removed) {
      EXPECT_EQ(g.Read<float>(c.object + 232), -1e30f) << c.what;
      EXPECT_EQ(key_tree.calls().back().r[0], cell + 8) << c.what;
      EXPECT_EQ(removed_keys.back(), c.object) << c.what;
      EXPECT_EQ(entries.calls().back().r[1], c.object) << c.what;
    }
  }
}

TEST_F(SceneObjectReleaseTest, ReleaseFreesBothBlocksOnce) {
  auto& destroy = env.FakeAt(AddressOf(routine::DestroyBlockContents));
  auto& free_owned = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  std::vector<u32> large_words;
  auto& object_free = env.FakeAt(address::kObjectFree).Does([&](PPCContext& x, u8*) {
    // Read inside the fake to prove that three of the words are zero before the block is freed.
    // The word at 8 is the control and must still hold 0xFF; 1312044 is the block's last word.
    for (const u32 at : {0u, 4u, 1312044u, 8u}) large_words.push_back(g.Read<u32>(x.r3.u32 + at));
  });
  const u32 object = env.Alloc(64), small = env.Alloc(16), large = env.Alloc(1312048);
  for (const u32 at : {0u, 4u, 8u, 1312044u}) g.Write<u32>(large + at, 0xFF);
  g.Write<u32>(object + 28, small);
  g.Write<u32>(object + 44, large);
  // The second pass finds both pointers zero, so each free routine must still have been called
  // just once.
  for (int pass = 0; pass < 2; ++pass) g.CallAt(AddressOf(routine::SceneObjectReleaseBuffers), object);
  ASSERT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(destroy.calls()[0].r[0], small);
  ASSERT_EQ(free_owned.calls().size(), 1u);
  EXPECT_EQ(free_owned.calls()[0].r[0], small);
  ASSERT_EQ(object_free.calls().size(), 1u);
  EXPECT_EQ(large_words, (std::vector<u32>{0, 0, 0, 0xFF}));
  EXPECT_EQ(g.Read<u32>(object + 28) | g.Read<u32>(object + 44), 0u);
}

TEST_F(SceneObjectReleaseTest, ObjectRingStepsEveryObjectOnceWithTheSameFloat) {
  std::vector<double> floats;
  auto& update = env.FakeAt(AddressOf(routine::Class1363F5B0UpdatePlaneState)).Does([&](PPCContext& x, u8*) {
    floats.push_back(x.f[1]);
    // Overwrites the float register, as a callee may. The ring has to set 0.5 again before each
    // step, or the second object would receive -1.
    x.f[1] = -1.0;
  });
  const u32 owner = env.Alloc(32);
  auto step = [&] {
    // Set before each run because the fake leaves -1 in the register.
    ctx.f[1] = 0.5;
    g.CallAt(AddressOf(routine::StepObjectRing), owner);
  };
  step();
  EXPECT_TRUE(update.calls().empty()) << "empty ring";
  struct Case {
    const char* what;
    u32 objects;
    bool closed;
    size_t steps;
  };
  const Case cases[] = {{"one object linked to itself", 1, true, 1}, {"three objects", 3, true, 3},
                        {"damaged ring", 2, false, 65536}};
  for (const Case& c : cases) {
    qel::testing::LogCapture log;
    std::vector<u32> objects;
    for (u32 i = 0; i < c.objects; ++i) objects.push_back(env.Alloc(2096));
    for (u32 i = 0; i < c.objects; ++i) {
      // In the damaged ring the last object links to itself, so the walk never gets back to the
      // head and ends only at the limit of 65536 steps, with one warning. Closed rings must not
      // warn.
      g.Write<u32>(objects[i] + 2080, i + 1 < c.objects ? objects[i + 1] : c.closed ? objects[0] : objects[i]);
    }
    g.Write<u32>(owner + offsetof(SceneRecord, ring_head), objects[0]);
    floats.clear();
    const size_t before = update.calls().size();
    step();
    EXPECT_EQ(update.calls().size() - before, c.steps) << c.what;
    EXPECT_EQ(update.calls()[before].r[0], objects[0]) << c.what;
    EXPECT_EQ(floats, std::vector<double>(c.steps, 0.5)) << c.what;
    EXPECT_EQ(log.Count(qel::log::kWarning, {"object ring", "65536"}), c.closed ? 0 : 1) << c.what;
  }
}

TEST_F(SceneObjectReleaseTest, OwnedRecordReleaseFreesItsArraysInOrder) {
  // One list for all four routines, because separate call records would not show how their calls
  // interleave.
  std::vector<std::pair<u32, u32>> journal;  // (routine, argument)
  const u32 table = AddressOf(guest::platform::routine::ReleaseBlockTable),
            heap = AddressOf(guest::core::routine::FreeToOwningHeap),
            counted = AddressOf(guest::core::routine::FreeCountedArray), arrays = AddressOf(routine::FreeArray12WithArrays);
  for (const u32 at : {table, heap, counted, arrays}) {
    env.FakeAt(at).Does([&journal, at](PPCContext& x, u8*) { journal.emplace_back(at, x.r3.u32); });
  }
  const u32 record = env.Alloc(32), buffer = env.Alloc(16);
  for (const u32 with_buffer : {buffer, 0u}) {
    journal.clear();
    g.Write<u32>(record + 20, with_buffer);
    g.CallAt(AddressOf(routine::ReleaseOwnedRecord), record);
    std::vector<std::pair<u32, u32>> want;
    // The buffer's table is released before the buffer itself is freed, as it could not be reached
    // afterwards. With no buffer both calls are left out, while the five arrays are still freed,
    // from offset 16 down to 0.
    if (with_buffer != 0) want = {{table, buffer}, {heap, buffer}};
    want.insert(want.end(), {{counted, record + 16}, {arrays, record + 12}, {arrays, record + 8}, {arrays, record + 4},
                             {arrays, record}});
    EXPECT_EQ(journal, want) << (with_buffer != 0 ? "with" : "without") << " a buffer record";
    // The pointer is cleared after the release, so releasing the record again would not free the
    // buffer twice.
    EXPECT_EQ(g.Read<u32>(record + 20), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::render
