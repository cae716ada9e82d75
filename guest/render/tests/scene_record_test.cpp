/*
 * Tests four guest render routines by laying out their records in guest memory at the offsets they
 * read, calling them, and checking the result, the memory and the calls they made. Each fixture
 * replaces callees such as type queries, geometry tests and vtable slots with fakes that answer
 * from the fixture's own maps and sets, so a test changes an answer by editing those members
 * before the call. SetUp has to build the records first, since the tests then link or damage them
 * by address. The two ring walks are also run on rings that do not lead back to their head, where
 * the routine must stop at a limit.
 */
#include "guest/render/scene_record.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/spatial_trees.h"
#include "runtime/base/testing/test_support.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kType45 = 0x45, kTypeScene = 0x1363;
// The low 16 bits, 0x31, pick the handle table slot; the whole value must also match the one
// stored in the object found there.
constexpr u32 kLiveHandle = 0x10000031;
constexpr u32 kDefault = 0x82000A0C;

class SceneRecordTest : public guest::testing::GuestTest {
 protected:
  // Besides the framework's call, the damage cases call this again to get an intact scene, so it
  // must allocate and link everything it needs itself.
  void SetUp() override {
    env.PutTitle<float>(kDefault, 0.25f);
    env.FakeAt(AddressOf(guest::render::routine::Class45GetType)).Returns(kType45);
    env.FakeAt(AddressOf(guest::render::routine::Class1363F5B0GetType)).Returns(kTypeScene);
    // Takes the object in r3 and the type in r4, and answers in r3. An object missing from `kinds`
    // is a kind of nothing, so erasing its entry is enough to make a type check fail.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& x, u8*) {
      const auto it = kinds.find(x.r3.u32);
      x.r3.u64 = it != kinds.end() && it->second == x.r4.u32 ? 1 : 0;
    });
    // The scene record with a Class45 entry; the entry's linked object holds
    // a live handle; record 2 of the entry's records has its object and byte.
    scene = env.Alloc(2096);
    g.Write<u16>(scene + offsetof(SceneEntryObject, flags), scene::kHasEntry);
    entry45 = env.Alloc(528);
    kinds[entry45] = kType45;
    g.Write<u32>(scene + offsetof(SceneEntryObject, entry_object), entry45);
    // Index 2 selects the third record, which is why three are allocated below and only the last
    // is filled.
    g.Write<u32>(scene + offsetof(SceneEntryObject, entry_index), 2);
    linked = env.Alloc(112);
    g.Write<u32>(linked + offsetof(SceneEntryLink, handle), kLiveHandle);
    // Slot 0x31 lies 0xC4 bytes into the table. The lookup finds the object through this slot.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kLiveHandle & 0xFFFF), linked);
    // The object's own copy of its handle. A handle with the same low half but another high half
    // reaches this object and is then refused by this value.
    g.Write<u32>(linked + 68, kLiveHandle);
    g.Write<u32>(entry45 + offsetof(SceneEntry, linked), linked);
    records = env.Alloc(3 * entry::kRecordSize);
    g.Write<u32>(entry45 + offsetof(SceneEntry, records), records);
    const u32 record = records + 2 * entry::kRecordSize;
    const u32 holder = env.Alloc(16);
    const u32 vtable = env.Alloc(4 * 27);
    g.Write<u32>(holder, vtable);
    g.Write<u32>(vtable + 4 * entry::kRecordVectorSlot, vector_slot.address());
    // Stands for the virtual call that produces the vector: it writes 1, 2, 3, 4 through the
    // fourth argument, values that can't be mistaken for the 0.25 default.
    vector_slot.Does([this](PPCContext& x, u8*) {
      for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(x.r6.u32 + 4 * lane, 1.0f + static_cast<float>(lane));
    });
    g.Write<u32>(record + offsetof(SceneEntryRecord, object), holder);
    g.Write<u8>(record + offsetof(SceneEntryRecord, value), 7);
    holder_object = holder;
    // Elements of the entry: [0, a Class1363F5B0, another object].
    scene_element = env.Alloc(16);
    // `other_element` gets no entry in `kinds`, so it fails every type check while still being a
    // non-null element.
    kinds[scene_element] = kTypeScene;
    other_element = env.Alloc(16);
    const u32 elements = env.Alloc(12);
    g.Write<u32>(elements + 4, scene_element);
    g.Write<u32>(elements + 8, other_element);
    g.Write<u32>(entry45 + offsetof(SceneEntry, elements), elements);
  }

  // Gives the routine a fresh 16-byte output on each call, so a result can't be left over from an
  // earlier query.
  std::array<float, 4> Vector() {
    const u32 out = env.Alloc(16);
    g.Call(guest::render::routine::QuerySceneEntryVector, scene, out);
    std::array<float, 4> v{};
    for (u32 lane = 0; lane < 4; ++lane) v[lane] = g.Read<float>(out + 4 * lane);
    return v;
  }

  std::map<u32, u32> kinds;  // object -> the type it is a kind of
  guest::testing::FakeFunction& vector_slot = env.AddFake("slot 26");
  u32 scene = 0, entry45 = 0, linked = 0, records = 0, holder_object = 0, scene_element = 0, other_element = 0;
};

// The intact scene is queried first, then each link in the chain is broken alone. A broken link
// must give the default in all four lanes and must not reach the virtual slot.
TEST_F(SceneRecordTest, EntryVectorComesFromTheEntryRecordOrStaysTheDefault) {
  const std::array<float, 4> asked{1.0f, 2.0f, 3.0f, 4.0f}, fallback{0.25f, 0.25f, 0.25f, 0.25f};
  EXPECT_EQ(Vector(), asked);
  ASSERT_EQ(vector_slot.calls().size(), 1u);
  const auto& call = vector_slot.calls()[0];
  // The slot gets the record's object, the record's byte and the address of the scene's own block,
  // in that order.
  EXPECT_EQ(call.r[0], holder_object);
  EXPECT_EQ(call.r[1], 7u);
  EXPECT_EQ(call.r[2], scene + offsetof(SceneEntryObject, entry_block));

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"entry flag clear", [this] { g.Write<u16>(scene + offsetof(SceneEntryObject, flags), 0x00FF); }},
      {"entry not a Class45", [this] { kinds.erase(entry45); }},
      {"linked handle dead", [this] { g.Write<u32>(linked + offsetof(SceneEntryLink, handle), 0x99990031); }},
      {"no linked object", [this] { g.Write<u32>(entry45 + offsetof(SceneEntry, linked), 0); }},
  };
  for (const Case& c : cases) {
    // Each case damages a newly built scene; without this the damage would add up and a later case
    // could pass because of an earlier one.
    SetUp();
    c.damage();
    // The fake's call list keeps growing over the cases, so the check compares with the count just
    // before the query.
    const size_t before = vector_slot.calls().size();
    EXPECT_EQ(Vector(), fallback) << c.what;
    EXPECT_EQ(vector_slot.calls().size(), before) << c.what;
  }
}

// The result is 0 when there is no entry or when the indexed element is a Class1363F5B0, and 1 in
// the other cases, including a wrong entry class, a negative index and a null element.
TEST_F(SceneRecordTest, RenderKindOfTheEntry) {
  struct Case {
    const char* what;
    u16 flags;
    bool entry_is_45;
    // Signed, because -1 is a legal stored value meaning that no element is looked up.
    s8 index;
    u32 want;
  };
  const Case cases[] = {
      {"entry flag clear", 0x0001, true, 1, 0},
      {"entry not a Class45", scene::kHasEntry, false, 1, 1},
      {"index -1", scene::kHasEntry, true, -1, 1},
      {"element slot 0", scene::kHasEntry, true, 0, 1},
      {"element a Class1363F5B0", scene::kHasEntry, true, 1, 0},
      {"element of another class", scene::kHasEntry, true, 2, 1},
  };
  for (const Case& c : cases) {
    g.Write<u16>(scene + offsetof(SceneEntryObject, flags), c.flags);
    // Set or erased for each case, since the map outlives the iteration and case two removes the
    // type that case three needs.
    if (c.entry_is_45) kinds[entry45] = kType45; else kinds.erase(entry45);
    g.Write<s8>(entry45 + offsetof(SceneEntry, element_index), c.index);
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::render::routine::IsSceneObjectOfRenderKind), scene), c.want) << c.what;
  }
}

// Owner records with volume holders and a ring of objects; the plane-tree
// test is a fake that answers per volume and records the points it gets.
class VolumeTest : public guest::testing::GuestTest {
 protected:
  // The ring objects report their type through vtable slot 0, and this second value marks an
  // object that the routine must pass over.
  static constexpr u32 kType601 = 0x601, kTypeDerived = 0x602;

  void SetUp() override {
    env.FakeAt(AddressOf(guest::render::routine::Class601GetType)).Returns(kType601);
    env.FakeAt(AddressOf(guest::render::routine::BspTreeContainsPoint)).Does([this](PPCContext& x, u8*) {
      tested.push_back(x.r3.u32);
      points.push_back({g.Read<float>(x.r4.u32), g.Read<float>(x.r4.u32 + 4), g.Read<float>(x.r4.u32 + 8),
                        g.Read<float>(x.r4.u32 + 12)});
      // Runs in the middle of the routine's walk, which lets a test change the owner's records
      // while they are being read.
      if (on_test) on_test();
      // A rejecting volume gives 0x100, whose low byte is 0; the others give 0xFF there. Code that
      // tested the whole register would take both as true.
      x.r3.u64 = rejecting.count(x.r3.u32) != 0 ? 0x100 : 0x1FF;  // only the low byte counts
    });
    owner = env.Alloc(320);
    point = env.Alloc(16);
    const float p[4] = {5.0f, 7.0f, 11.0f, 1.0f};
    for (u32 k = 0; k < 4; ++k) g.Write<float>(point + 4 * k, p[k]);
  }
  u32 Holder(u32 volume) {
    const u32 holder = env.Alloc(16);
    g.Write<u32>(holder + offsetof(VolumeHolder, volume), volume);
    return holder;
  }
  // Writes the count in the word just before the first pointer and stores the address of the first
  // pointer in the owner. The block has room for eight holders.
  void Holders(std::initializer_list<u32> list) {
    const u32 block = env.Alloc(4 + 4 * 8);
    g.Write<u32>(block, static_cast<u32>(list.size()));
    u32 i = 0;
    for (const u32 h : list) g.Write<u32>(block + 4 + 4 * i++, h);
    g.Write<u32>(owner + offsetof(VolumeOwner, holders), block + 4);
  }
  // A ring object of `type` at position (1, 2, 3) with the rotation rows
  // (0,1,0), (0,0,1), (1,0,0) and its volume.
  u32 RingObject(u32 type, u32 volume, u16 flags = 0) {
    const u32 object = env.Alloc(416);
    const u32 vtable = env.Alloc(4 * 27);
    g.Write<u32>(object, vtable);
    g.Write<u32>(vtable, env.AddFake().Returns(type).address());
    g.Write<u32>(vtable + 4 * volumes::kRefreshSlot, refresh.address());
    const float rows[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    // The rows are 16 bytes apart although each holds three floats, so row 1 starts at +16 and not
    // at +12.
    for (u32 r = 0; r < 3; ++r)
      for (u32 k = 0; k < 3; ++k) g.Write<float>(object + offsetof(VolumeObject, rotation) + 16 * r + 4 * k, rows[r][k]);
    for (u32 k = 0; k < 3; ++k) g.Write<float>(object + offsetof(VolumeObject, position) + 4 * k, 1.0f + static_cast<float>(k));
    g.Write<u16>(object + offsetof(VolumeObject, flags), flags);
    g.Write<u32>(object + offsetof(VolumeObject, holder), Holder(volume));
    return object;
  }
  // Nodes in a ring; the last node points back to the first unless `open`.
  void Ring(std::initializer_list<u32> objects, bool open = false) {
    std::vector<u32> nodes;
    for (const u32 o : objects) {
      nodes.push_back(env.Alloc(16));
      // The object pointer is the node's first word.
      g.Write<u32>(nodes.back(), o);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      // With `open` the last node points to itself, so a walk that waits to see the head again
      // would never finish.
      g.Write<u32>(nodes[i] + offsetof(VolumeNode, next), i + 1 < nodes.size() ? nodes[i + 1] : open ? nodes[i] : nodes[0]);
    }
    // An empty list stores a null head, which is how the owner has no ring.
    g.Write<u32>(owner + offsetof(VolumeOwner, ring_head), nodes.empty() ? 0 : nodes[0]);
  }
  // Returns 1 as soon as one volume rejects the point and 0 when none does.
  u32 Test() { return g.Call(guest::render::routine::TestPointAgainstVolumes, owner, point); }

  guest::testing::FakeFunction& refresh = env.AddFake("refresh");
  // Volumes in the order they were tested; `points` has the matching point at the same index.
  std::vector<u32> tested;
  std::vector<std::array<float, 4>> points;
  std::set<u32> rejecting;
  std::function<void()> on_test;
  u32 owner = 0, point = 0;
};

// Checks the order (owner volumes first, then ring objects), the exact type match, the refresh of
// stale frames, and that the first rejection ends the walk.
TEST_F(VolumeTest, OwnerVolumesThenClass601ObjectsInTheirOwnFrame) {
  EXPECT_EQ(Test(), 0u) << "no array, empty ring";
  EXPECT_TRUE(tested.empty());

  const u32 derived = RingObject(kTypeDerived, 0xD0);
  const u32 stale = RingObject(kType601, 0xB0, volumes::kFrameStale);
  const u32 fresh = RingObject(kType601, 0xC0);
  Holders({Holder(0xA0), Holder(0xA1)});
  Ring({derived, stale, fresh});
  EXPECT_EQ(Test(), 0u);
  EXPECT_EQ(tested, (std::vector<u32>{0xA0, 0xA1, 0xB0, 0xC0})) << "the derived class is not tested";
  // Only the object carrying the stale flag is refreshed; `fresh` must be used as it stands.
  ASSERT_EQ(refresh.calls().size(), 1u);
  EXPECT_EQ(refresh.calls()[0].r[0], stale);
  // d = (4, 5, 8): rows pick y, z, x.
  const std::array<float, 4> local{5.0f, 8.0f, 4.0f, 0.0f};
  EXPECT_EQ(points[0], (std::array<float, 4>{5.0f, 7.0f, 11.0f, 1.0f}));
  // The offset from the object is (5-1, 7-2, 11-3) and the fourth lane becomes 0, whereas owner
  // volumes get the point unchanged with its 1.
  EXPECT_EQ(points[2], local);
  EXPECT_EQ(points[3], local);

  struct Case {
    const char* what;
    u32 rejecting;
    size_t tests;
  };
  // The count shows where the walk stopped: rejecting 0xC0 takes four tests because 0xA0, 0xA1 and
  // 0xB0 come before it.
  const Case cases[] = {{"first owner volume", 0xA0, 1}, {"second owner volume", 0xA1, 2}, {"ring object", 0xC0, 4}};
  for (const Case& c : cases) {
    tested.clear();
    rejecting = {c.rejecting};
    EXPECT_EQ(Test(), 1u) << c.what;
    EXPECT_EQ(tested.size(), c.tests) << c.what;
  }
}

// The array starts with a count of 1, and testing the first volume raises it to 2. The second
// volume is reached only if the routine reads the count again after each test.
TEST_F(VolumeTest, VolumesAddedByATestAreVisited) {
  const u32 block = env.Alloc(4 + 4 * 3);
  g.Write<u32>(block, 1);
  g.Write<u32>(block + 4, Holder(0xA0));
  g.Write<u32>(block + 8, Holder(0xA1));
  g.Write<u32>(owner + offsetof(VolumeOwner, holders), block + 4);
  on_test = [&] { g.Write<u32>(block, 2); };
  rejecting = {0xA1};
  EXPECT_EQ(Test(), 1u);
  EXPECT_EQ(tested, (std::vector<u32>{0xA0, 0xA1}));
}

TEST_F(VolumeTest, ADamagedRingEndsWithTheLogLine) {
  qel::testing::LogCapture log;
  // Both objects are of the derived type, so no volume can end the walk early with a rejection.
  Ring({RingObject(kTypeDerived, 0xD0), RingObject(kTypeDerived, 0xD1)}, /*open=*/true);
  EXPECT_EQ(Test(), 0u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"owner's node ring", "65536"}), 1);
}

// Proxies in the global ring over scene objects; the sphere test is a fake
// that records the sphere it is given and hits objects the test names.
class MarkSphereTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kType745 = 0x745;

  void SetUp() override {
    env.FakeAt(AddressOf(guest::render::routine::Class745GetType)).Returns(kType745);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& x, u8*) {
      // The requested type has to match as well, so asking about another class gives 0 even for a
      // listed object.
      x.r3.u64 = class745.count(x.r3.u32) != 0 && x.r4.u32 == kType745 ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::render::routine::ClassifySpherePair)).Does([this](PPCContext& x, u8*) {
      std::array<float, 4> s{};
      for (u32 k = 0; k < 4; ++k) s[k] = g.Read<float>(x.r3.u32 + 4 * k);
      spheres.push_back(s);
      x.r3.u64 = s[0] >= 10.0f ? 0x100 + 1 : 0;  // objects at x >= 10 are hit
    });
    // The refresh moves the centre's x by 100 and doubles +192.
    refresh.Does([this](PPCContext& x, u8*) {
      // Changing both fields on refresh lets a test tell from the sphere whether each was read
      // before or after it.
      g.Write<float>(x.r3.u32 + 176, g.Read<float>(x.r3.u32 + 176) + 100.0f);
      g.Write<float>(x.r3.u32 + 192, 2.0f * g.Read<float>(x.r3.u32 + 192));
    });
    vtable = env.Alloc(4 * 27);
    g.Write<u32>(vtable + 4 * volumes::kRefreshSlot, refresh.address());
    sphere = env.Alloc(16);
  }
  // The centre's x is at +176, and 3.0 at +192 times 0.5 at +196 gives the radius 1.5. The block
  // is 560 bytes long so that the mark byte at +544 fits.
  u32 Object(float x, u32 owner, u16 flags = 0) {
    const u32 o = env.Alloc(560);
    g.Write<u32>(o, vtable);
    g.Write<float>(o + 176, x);
    g.Write<float>(o + 192, 3.0f);
    g.Write<float>(o + 196, 0.5f);
    g.Write<u16>(o + 200, flags);
    g.Write<u32>(o + 244, owner);
    return o;
  }
  // Proxies {object, link} in a ring, or ending in a self-loop when `open`.
  void Ring(std::initializer_list<std::pair<u32, u32>> entries, bool open = false) {
    std::vector<u32> proxies;
    for (const auto& [object, link] : entries) {
      proxies.push_back(env.Alloc(192));
      g.Write<u32>(proxies.back() + 172, object);
      g.Write<u32>(proxies.back() + 176, link);
    }
    for (size_t i = 0; i < proxies.size(); ++i) {
      // The last proxy leads back to the first, or to itself when `open`, so the head is then
      // never met again.
      const u32 next = i + 1 < proxies.size() ? proxies[i + 1] : open ? proxies[i] : proxies[0];
      g.Write<u32>(proxies[i] + 180, next);
    }
    g.Write<u32>(guest::core::title::kProxyRingHead, proxies.empty() ? 0 : proxies[0]);
  }
  void Mark() { g.Call(guest::render::routine::MarkObjectsInSphere, sphere); }

  std::set<u32> class745;
  std::vector<std::array<float, 4>> spheres;
  guest::testing::FakeFunction& refresh = env.AddFake("refresh");
  // Faked so that queuing is only recorded and no owner needs a real ring.
  guest::testing::FakeFunction& owner_ring = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing));
  u32 vtable = 0, sphere = 0;
};

TEST_F(MarkSphereTest, HitsAreMarkedAndQueuedWithTheirOwner) {
  Ring({});
  Mark();
  EXPECT_TRUE(spheres.empty()) << "empty ring";

  const u32 owner = env.Alloc(16);
  const u32 owned = Object(20.0f, owner), lone = Object(15.0f, 0), missed = Object(1.0f, owner);
  // `stale` starts at x = -85, a miss, and the refresh takes it to 15, a hit, so its mark proves
  // that the centre was read afterwards.
  const u32 of745 = Object(30.0f, owner), unlinked = Object(40.0f, owner), stale = Object(-85.0f, owner, 0x0004);
  class745 = {of745};
  Ring({{owned, 1}, {of745, 1}, {unlinked, 0}, {lone, 1}, {missed, 1}, {stale, 1}});
  Mark();
  struct Case {
    const char* what;
    u32 object;
    u8 mark;
  };
  const Case cases[] = {{"hit with owner", owned, 1}, {"Class745 never", of745, 0}, {"link 0 skipped", unlinked, 0},
                        {"hit without owner", lone, 1}, {"missed", missed, 0}, {"hit after the refresh", stale, 1}};
  for (const Case& c : cases) EXPECT_EQ(g.Read<u8>(c.object + 544), c.mark) << c.what;
  // `lone` is hit and marked but has no owner, so only `owned` and `stale` are queued.
  ASSERT_EQ(owner_ring.calls().size(), 2u);
  EXPECT_EQ(owner_ring.calls()[0].r[0], owner);
  EXPECT_EQ(owner_ring.calls()[0].r[1], owned);
  EXPECT_EQ(owner_ring.calls()[1].r[1], stale);
  // Six proxies minus the Class745 object and the one with link 0 leave four sphere tests.
  ASSERT_EQ(spheres.size(), 4u) << "the walk goes on past the skipped proxies";
  EXPECT_EQ(spheres[0], (std::array<float, 4>{20.0f, 0.0f, 0.0f, 1.5f}));
  // The radius is read before the refresh, the centre after it.
  EXPECT_EQ(spheres[3], (std::array<float, 4>{15.0f, 0.0f, 0.0f, 1.5f}));
}

TEST_F(MarkSphereTest, ADamagedRingEndsWithTheLogLine) {
  qel::testing::LogCapture log;
  // Both objects lie below x = 10 and miss, so the only effect left to see is the warning.
  Ring({{Object(1.0f, 0), 1}, {Object(2.0f, 0), 1}}, /*open=*/true);
  Mark();
  EXPECT_EQ(log.Count(qel::log::kWarning, {"proxy ring", "65536"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
