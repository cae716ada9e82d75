/*
 * Checks how links leave their holders, how four numbered classes copy, refresh and give back
 * their arrays, and how one of them lays out corner points. Each test builds raw objects in guest
 * memory, runs one routine on them and reads the words back. Fakes sit at the addresses of the
 * routines the tested code calls; they log their arguments, or hand out arrays laid out the way
 * the code reads them. One fixture merely records the slot pair's release, another leaves that
 * routine in place so that use counts fall, and a third extends the first with 16-byte point
 * arrays.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/memory.h"
#include "guest/input/arrays.h"
#include "guest/input/link_holders.h"
#include "guest/kit/least_forms.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::holders {
namespace {

class LinkAndMemberTest : public input::testing::InputTest {
 protected:
  LinkAndMemberTest() {
    // The fake has no action, so a holder's `attached` and owner words stay as the test wrote them
    // and the call log alone shows how many slots were given up.
    changed = &env.FakeAt(AddressOf(guest::input::routine::ReleaseSlotPair), "ReleaseSlotPair");
    // The count arrives in r4 and is stored in the word just before the data, where
    // CountedArrayCount looks for it. Three floats take 4 + 12 = 16 bytes, and the result is block
    // + 4. A result of 0 means that no memory was left.
    env.FakeAt(0x8216FB40, "NewPointerArray").Does([this](PPCContext& c, u8*) {
      if (fail) {
        c.r3.u64 = 0;
        return;
      }
      const u32 block = env.Alloc(4 + 4 * c.r4.u32);
      g.Write<u32>(block, c.r4.u32);
      c.r3.u64 = block + 4;
    });
    // r3 is the address of the word that holds the array pointer, not the array itself. Zeroing
    // that word makes the member read as empty once its array is given back.
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray), "FreeCountedArray").Does([this](PPCContext& c, u8*) {
      freed.push_back(c.r3.u32);
      g.Write<u32>(c.r3.u32, 0);
    });
    // Logs the member's address but, unlike the fake above, leaves the word as it was.
    env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray), "OwnedPtrRelease").Does([this](PPCContext& c, u8*) {
      released.push_back(c.r3.u32);
    });
  }
  u32 Holder(u32 attached) {
    const u32 h = env.Alloc(32);
    g.Write<u32>(h + offsetof(LinkHolder, attached), attached);
    return h;
  }
  // Fills in the link's side of the tie. The holder's side is a slot, which a test has to fill
  // with Put.
  u32 Link(u32 first, u32 second) {
    const u32 l = env.Alloc(32);
    g.Write<u32>(l + offsetof(HolderLink, first), first);
    g.Write<u32>(l + offsetof(HolderLink, second), second);
    return l;
  }
  void Put(u32 h, u32 slot, u32 l) { g.Write<u32>(h + offsetof(LinkHolder, slots) + 4 * slot, l); }
  u32 SlotOf(u32 h, u32 slot) { return g.Read<u32>(h + offsetof(LinkHolder, slots) + 4 * slot); }
  // The length comes from the word in front of the data, so an empty member gives an empty vector.
  std::vector<float> Floats(u32 member) {
    std::vector<float> out;
    const u32 data = g.Read<u32>(member);
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<float>(data + 4 * i));
    return out;
  }

  guest::testing::FakeFunction* changed = nullptr;
  std::vector<u32> freed, released;
  // While set, the array allocators answer 0, which drives the out-of-memory paths.
  bool fail = false;
};

// The link sits in different slots of its two holders, 2 and 3, so it has to be found by value.
// Slot 0 of `a` holds another link that must survive.
TEST_F(LinkAndMemberTest, ReleaseDetachesBothEndpoints) {
  const u32 a = Holder(1), b = Holder(1);
  const u32 l = Link(a, b);
  const u32 other = Link(a, 0);
  Put(a, 0, other);
  Put(a, 2, l);
  Put(b, 3, l);
  ReleaseLink(g, l);
  EXPECT_EQ(SlotOf(a, 0), other);
  EXPECT_EQ(SlotOf(a, 2), 0u);
  EXPECT_EQ(SlotOf(b, 3), 0u);
  EXPECT_EQ(g.Read<u32>(l + offsetof(HolderLink, first)), 0u);
  EXPECT_EQ(g.Read<u32>(l + offsetof(HolderLink, second)), 0u);
  EXPECT_EQ(g.Read<u32>(l + offsetof(HolderLink, state)), link::kReleased);
  ASSERT_EQ(changed->calls().size(), 2u);
  // The first endpoint is given up before the second, one call for each cleared slot.
  EXPECT_EQ(changed->calls()[0].r[0], a);
  EXPECT_EQ(changed->calls()[1].r[0], b);

  // No endpoints: only the state; a holder without the link: unchanged.
  const u32 bare = Link(0, 0);
  ReleaseLink(g, bare);
  EXPECT_EQ(g.Read<u32>(bare + offsetof(HolderLink, state)), link::kReleased);
  // `bare` is in none of the slots of `a`, so nothing is cleared and the call count stays at 2.
  DetachFromSlots(g, a, bare);
  EXPECT_EQ(changed->calls().size(), 2u);
  EXPECT_EQ(SlotOf(a, 0), other);
}

TEST_F(LinkAndMemberTest, OwnerChangeDetachesOnlyAnAttachedHolder) {
  // The holder stores the owner's handle, 0x00040011, and not the object's address; the checks
  // below compare against the handle.
  const u32 owner = MakeObject(128, 0x00040011);
  for (const u32 attached : {1u, 0u}) {
    SCOPED_TRACE(attached);
    const size_t before = changed->calls().size();
    const u32 h = Holder(attached), peer = Holder(1);
    // `h` is the first endpoint of one link and the second of the other, so both sides of the
    // endpoint match are exercised.
    const u32 first = Link(h, peer), second = Link(peer, h);
    Put(h, 1, first);
    Put(h, 3, second);
    SetLinkOwner(g, h, owner);
    EXPECT_EQ(g.Read<u32>(h + offsetof(LinkHolder, owner)), 0x00040011u);
    if (attached != 0) {
      EXPECT_EQ(SlotOf(h, 1), 0u);
      EXPECT_EQ(SlotOf(h, 3), 0u);
      EXPECT_EQ(g.Read<u32>(first + offsetof(HolderLink, first)), 0u);
      EXPECT_EQ(g.Read<u32>(first + offsetof(HolderLink, second)), peer) << "the other endpoint stays";
      EXPECT_EQ(g.Read<u32>(second + offsetof(HolderLink, second)), 0u);
      // Two links left the holder, hence two more calls. The log is shared by both passes of the
      // loop, so the count is taken relative to `before`.
      EXPECT_EQ(changed->calls().size(), before + 2);
    } else {
      EXPECT_EQ(SlotOf(h, 1), first);
      EXPECT_EQ(g.Read<u32>(first + offsetof(HolderLink, first)), h);
      EXPECT_EQ(changed->calls().size(), before);
    }
    // A null owner is accepted and stored as handle 0.
    SetLinkOwner(g, h, 0);
    EXPECT_EQ(g.Read<u32>(h + offsetof(LinkHolder, owner)), 0u);
  }
}

// With the slot pair's release in place: each link that leaves a holder gives
// back one use; the last frees the holder's shared slot and clears its owner,
// which an owner change then sets anew.
class HolderUsesTest : public input::testing::InputTest {
 protected:
  HolderUsesTest() {
    env.FakeAt(AddressOf(guest::world::routine::SoundChannelReset)).Does([this](PPCContext& c, u8*) {
      reset.push_back(c.r3.u32);
    });
  }
  // `uses` should equal the number of links stored, because each departing link takes one off and
  // the shared slot is freed when the count reaches 0.
  u32 Holder(s32 uses, u32 first, u32 second) {
    const u32 h = env.Alloc(32);
    g.Write<s32>(h, 3);  // the shared slot
    g.Write<u32>(h + offsetof(LinkHolder, owner), 0x00020005);
    g.Write<s32>(h + offsetof(LinkHolder, attached), uses);
    g.Write<s32>(h + 12, -1);  // no vector node
    g.Write<u32>(h + offsetof(LinkHolder, slots), first);
    g.Write<u32>(h + offsetof(LinkHolder, slots) + 4, second);
    return h;
  }
  u32 Link() { return env.Alloc(32); }
  std::vector<u32> reset;
};

TEST_F(HolderUsesTest, LinksLeavingGiveBackUsesAndTheLastFreesTheSlot) {
  // Records are 80 bytes apart and the holder's first word is the index, so slot 3 lies 240 bytes
  // into the table.
  const u32 slot_record = guest::core::title::kSubmixChannelRecords + 3 * 80;
  const u32 a = Link(), b = Link();
  const u32 h = Holder(2, a, b);
  // The two links name the holder from different ends, `a` in its first word and `b` in its
  // second.
  g.Write<u32>(a, h);
  g.Write<u32>(b + 4, h);
  ReleaseLink(g, a);
  EXPECT_EQ(g.Read<s32>(h + offsetof(LinkHolder, attached)), 1);
  EXPECT_TRUE(reset.empty());
  EXPECT_EQ(g.Read<s32>(h), 3);
  EXPECT_EQ(g.Read<u32>(h + offsetof(LinkHolder, owner)), 0x00020005u);
  ReleaseLink(g, b);
  EXPECT_EQ(g.Read<s32>(h + offsetof(LinkHolder, attached)), 0);
  EXPECT_EQ(reset, std::vector<u32>{slot_record});
  // A freed holder keeps no index: the word goes from 3 to -1, so the slot cannot be taken for its
  // own afterwards.
  EXPECT_EQ(g.Read<s32>(h), -1);
  EXPECT_EQ(g.Read<u32>(h + offsetof(LinkHolder, owner)), 0u);

  // An owner change takes every link out first, then names the new owner.
  reset.clear();
  const u32 c = Link(), d = Link();
  const u32 h2 = Holder(2, c, d);
  // The order matters here: taking out the last link clears the owner, so a handle written
  // beforehand would end up as 0 instead of 0x00040011.
  SetLinkOwner(g, h2, MakeObject(128, 0x00040011));
  EXPECT_EQ(g.Read<s32>(h2 + offsetof(LinkHolder, attached)), 0);
  EXPECT_EQ(reset, std::vector<u32>{slot_record});
  EXPECT_EQ(g.Read<u32>(h2 + offsetof(LinkHolder, owner)), 0x00040011u);
}

TEST_F(LinkAndMemberTest, DestructorBodiesReleaseInOrder) {
  const u32 object = env.Alloc(272);
  Class556Destroy(g, object);
  // Members are given back from the highest offset down. The two kinds go to separate logs, so the
  // order is checked within each kind and not between them.
  EXPECT_EQ(freed, (std::vector<u32>{object + 232, object + 228, object + 220, object + 212}));
  EXPECT_EQ(released, (std::vector<u32>{object + 224, object + 216, object + 208}));
  // The destructor body leaves the root class's vtable in the object's first word.
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
  freed.clear();
  // The same block serves for the next two classes; clearing the log first keeps their calls
  // apart.
  Class727Destroy(g, object);
  EXPECT_EQ(freed, (std::vector<u32>{object + 208}));
  freed.clear();
  Class738Destroy(g, object);
  EXPECT_EQ(freed, (std::vector<u32>{object + 156, object + 152}));
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
}

TEST_F(LinkAndMemberTest, Class738CopiesAndRefreshes) {
  // The title's constant gets an unusual value, 0.75, so that the refresh check shows the fill was
  // read from this address and is not a built-in zero.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.75f);
  const u32 source = env.Alloc(176), object = env.Alloc(176);
  // Each byte holds its own offset, so a byte copied to the wrong place shows up. The two array
  // pointers at 152 and 156 are then written over the pattern.
  for (u32 i = 16; i < 168; ++i) g.Write<u8>(source + i, static_cast<u8>(i));
  g.Write<u32>(source + 152, FloatArray({1, 2, 3}));
  g.Write<u32>(source + 156, 0);
  // The target starts with an array of its own, which an assignment from an empty source must
  // drop.
  g.Write<u32>(object + 156, FloatArray({9}));
  Class738Assign(g, object, source);
  for (u32 i = 16; i < 151; ++i) EXPECT_EQ(g.Read<u8>(object + i), static_cast<u8>(i)) << i;
  EXPECT_EQ(g.Read<u32>(object + 160), g.Read<u32>(source + 160));
  EXPECT_EQ(g.Read<u32>(object + 164), g.Read<u32>(source + 164));
  EXPECT_EQ(Floats(object + 152), (std::vector<float>{1, 2, 3}));
  EXPECT_NE(g.Read<u32>(object + 152), g.Read<u32>(source + 152)) << "a copy, not a share";
  EXPECT_EQ(g.Read<u32>(object + 156), 0u) << "an empty source empties";

  // The source object answers 2 and 0 through its slots 14 and 15.
  const u32 counts = env.Alloc(128);
  const u32 vtable = env.Alloc(64);
  g.Write<u32>(counts, vtable);
  // Slots are four bytes wide, so slot 14 is at 56 and slot 15 at 60.
  g.Write<u32>(vtable + 56, env.AddFake("count 14").Returns(2).address());
  g.Write<u32>(vtable + 60, env.AddFake("count 15").Returns(0).address());
  g.Write<u32>(object + 144, counts);
  Class738Refresh(g, object);
  // The array held 1, 2, 3 before. A plain resize to 2 would have kept 1 and 2, so the refresh has
  // to fill every element anew.
  EXPECT_EQ(Floats(object + 152), (std::vector<float>{0.75f, 0.75f}));
  EXPECT_TRUE(Floats(object + 156).empty());
  // These words and the two bytes below still held the copied pattern, so each value checked here
  // was written by the refresh.
  EXPECT_EQ(g.Read<s32>(object + 160), -1);
  EXPECT_EQ(g.Read<s32>(object + 164), -1);
  EXPECT_EQ(g.Read<u8>(object + 148), 1);
  EXPECT_EQ(g.Read<u8>(object + 149), 0);
}

TEST_F(LinkAndMemberTest, FloatArrayResizeKeepsLeadingValues) {
  const u32 member = env.Alloc(4);
  const u32 fill = env.Alloc(4);
  g.Write<float>(fill, 5.0f);
  g.Write<u32>(member, FloatArray({1, 2}));
  // Growing from 2 to 4 keeps 1 and 2 and takes the new elements from the fill address.
  FloatArrayResize(g, member, 4, fill);
  EXPECT_EQ(Floats(member), (std::vector<float>{1, 2, 5, 5}));
  FloatArrayResize(g, member, 1, fill);
  EXPECT_EQ(Floats(member), (std::vector<float>{1}));
  fail = true;
  FloatArrayResize(g, member, 3, fill);
  EXPECT_EQ(Floats(member), (std::vector<float>{1})) << "no memory: as it was";
  // `fail` is still set: emptying the array works even when no memory can be had.
  FloatArrayResize(g, member, 0, fill);
  EXPECT_EQ(g.Read<u32>(member), 0u);
}

class Class773Test : public LinkAndMemberTest {
 protected:
  Class773Test() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::input::title::kHalfScale, 0.5f);
    // Points take 16 bytes each behind a 16-byte header. The count sits at +12, again the word
    // just before the data, so CountedArrayCount reads both kinds of array.
    env.FakeAt(AddressOf(guest::core::routine::AllocateArray16), "AllocateArray16").Does([this](PPCContext& c, u8*) {
      if (fail) {
        c.r3.u64 = 0;
        return;
      }
      const u32 block = env.Alloc(16 + 16 * c.r4.u32);
      g.Write<u32>(block + 12, c.r4.u32);
      c.r3.u64 = block + 16;
    });
    // This constructor runs after the base's. Here the pointer word is cleared, which the
    // destructor test reads back as 0.
    env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray), "OwnedPtrRelease").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0);
    });
    owner = env.Alloc(128);
    target = MakeObject(128, 0x00050021);
    object = env.Alloc(48);
    g.Write<u32>(object + offsetof(Class773, owner), owner);
    g.Write<u32>(object + offsetof(Class773, target), 0x00050021);
    // Bit 0 lets the object have points at all; with it clear an update empties the array.
    g.Write<u32>(object + offsetof(Class773, flags), 1);
  }
  // (x, y, z) of every point.
  std::vector<float> Points() {
    // Takes three of the four floats in each 16-byte point and leaves the fourth unchecked.
    std::vector<float> out;
    const u32 data = g.Read<u32>(object + offsetof(Class773, points));
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) {
      for (u32 k = 0; k < 3; ++k) out.push_back(g.Read<float>(data + 16 * i + 4 * k));
    }
    return out;
  }
  void Update(s32 n) {
    g.Write<s32>(target + offsetof(Class773Target, corners), n);
    Class773UpdateCornerPoints(g, object);
  }
  u32 owner = 0, target = 0, object = 0;
};

TEST_F(Class773Test, PatternsByCornerCount) {
  const float h = 1.0f, S = 2.0f;  // the owner's size 4 would give h 2; the own size 2 gives h 1
  g.Write<u32>(owner + offsetof(Class773Owner, flags), 2);
  g.Write<float>(owner + offsetof(Class773Owner, size), 4.0f);
  // Bit 1 picks the object's own size over the owner's: 2 * 0.5 gives h = 1.
  g.Write<u32>(object + offsetof(Class773, flags), 3);
  g.Write<float>(object + offsetof(Class773, own_size), S);
  struct Row {
    s32 n;
    std::vector<float> points;
  } rows[] = {
      {0, {}},
      {1, {0, 0, 0}},
      {2, {-h, h, 0, h, h, 0}},
      {3, {-h, h, 0, h, h, 0, 0, 0, 0}},
      {4, {-h, h, 0, h, h, 0, -h, -h, 0, h, -h, 0}},
      {5, {-h, h, 0, h, h, 0, 0, 0, 0, -S, 0, 0, S, 0, 0}},
      {6, {-h, h, 0, h, h, 0, 0, 0, 0, 0, 0, 0, -S, 0, 0, S, 0, 0}},
      {7, std::vector<float>(21, 0.0f)},
  };
  // Every row's count differs from the one before, so no update is skipped. The last row also
  // shows that old points do not linger: point 0 goes from (-1, 1, 0) back to the origin.
  for (const Row& row : rows) {
    Update(row.n);
    EXPECT_EQ(Points(), row.points) << row.n;
  }
}

TEST_F(Class773Test, AnUnchangedCountKeepsThePointsAndAClearedFlagEmpties) {
  // Neither size flag is set, so the size is the title's 1 and half of it gives 0.5.
  Update(2);
  EXPECT_EQ(Points(), (std::vector<float>{-0.5f, 0.5f, 0, 0.5f, 0.5f, 0})) << "size 1 without the owner's flag";
  g.Write<u32>(owner + offsetof(Class773Owner, flags), 2);
  g.Write<float>(owner + offsetof(Class773Owner, size), 4.0f);
  Update(2);
  EXPECT_EQ(Points()[0], -0.5f) << "the count did not change";

  g.Write<u32>(object + offsetof(Class773, flags), 0);
  Update(2);
  EXPECT_TRUE(Points().empty());
  g.Write<u32>(object + offsetof(Class773, flags), 1);
  // The emptied array has 0 points, which differs from 2, so the pattern is built again, now with
  // 4 * 0.5 = 2.
  Update(2);
  EXPECT_EQ(Points()[0], -2.0f) << "rebuilt with the owner's size";

  g.Write<u32>(object + offsetof(Class773, target), 0x00060021);
  Update(2);
  EXPECT_TRUE(Points().empty()) << "a dead target empties";
}

TEST_F(Class773Test, AFailedResizeWritesNoPattern) {
  Update(2);
  const u32 before = g.Read<u32>(object + offsetof(Class773, points));
  fail = true;
  // Five points need 80 bytes while the old block has room for two, 32 bytes. The pattern must
  // therefore not be written when the resize fails.
  Update(5);
  EXPECT_EQ(g.Read<u32>(object + offsetof(Class773, points)), before);
  EXPECT_EQ(Points().size(), 6u) << "the two old points stay, nothing written past them";
}

TEST_F(Class773Test, TargetQueries) {
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 3);
  const u32 result = env.Alloc(4);
  struct Row {
    s32 counter;
    u32 expected;
  } rows[] = {{7, 10}, {-7, static_cast<u32>(-10)}, {2147483647, 0x7FFFFFFF}};
  // 7 * 0.5 * 3 is 10.5 and truncates to 10; -10.5 goes toward zero to -10, not down to -11. The
  // largest counter gives about 3.2 billion, which saturates at 0x7FFFFFFF.
  for (const Row& row : rows) {
    g.Write<s32>(target + offsetof(Class773Target, counter), row.counter);
    Class773GetTargetScaledCount(g, result, object);
    EXPECT_EQ(g.Read<u32>(result), row.expected) << row.counter;
  }
  // Each product rounds to single before the next step and the truncation:
  // the first row fails without the first rounding (189963), the second
  // without the second (0).
  const struct {
    s32 counter;
    u32 scale;
    s32 factor;
    u32 expected;
  } rounded[] = {{776, 0x3E8459DC, 947, 189962}, {1, 0x3C23D70A, 100, 1}};  // 0x3C23D70A: 0.01f
  // In the second row 0.01f * 100 is about 0.99999998, which rounds to 1.0 in single precision and
  // so truncates to 1.
  for (const auto& row : rounded) {
    // Written as raw bits, so the scale is exactly the pattern in the table.
    env.PutTitle<u32>(guest::core::title::kTickScale, row.scale);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, row.factor);
    g.Write<s32>(target + offsetof(Class773Target, counter), row.counter);
    Class773GetTargetScaledCount(g, result, object);
    EXPECT_EQ(g.Read<u32>(result), row.expected) << row.counter;
  }
  g.Write<u8>(target + offsetof(Class773Target, active), 1);
  EXPECT_EQ(Class773GetTargetActiveValue(g, object), 1.0f);
  g.Write<u32>(object + offsetof(Class773, target), 0x00070021);
  EXPECT_EQ(Class773GetTargetActiveValue(g, object), 0.0f);
  // The result word still holds 1 from the last row, so the 0 shows that a dead target is answered
  // with a write.
  Class773GetTargetScaledCount(g, result, object);
  EXPECT_EQ(g.Read<u32>(result), 0u);
}

TEST_F(Class773Test, AssignCopiesWordsAndPointsAndTheDestructorReleases) {
  Update(3);
  const u32 copy = env.Alloc(48);
  Class773Assign(g, copy, object);
  EXPECT_EQ(g.Read<u32>(copy + offsetof(Class773, target)), 0x00050021u);
  // The copy gets a block of its own, so destroying it leaves the source's points alone.
  EXPECT_NE(g.Read<u32>(copy + offsetof(Class773, points)), g.Read<u32>(object + offsetof(Class773, points)));
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(copy + offsetof(Class773, points))), 3u);
  Class773Destroy(g, copy);
  EXPECT_EQ(g.Read<u32>(copy + offsetof(Class773, points)), 0u);
  EXPECT_EQ(g.Read<u32>(copy), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::input::holders
