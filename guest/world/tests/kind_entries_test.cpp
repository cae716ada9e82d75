/*
 * Exercises a collision table that holds kind entries followed by a list of at most 32 dirty
 * regions. The entry tests add source records, check which source words reach which entry fields,
 * and make the table refuse additions when it is full, disabled or has a negative count. They also
 * cover merging source records and a bounds-checked flag lookup. The region tests submit boxes and
 * check whether each one is absorbed, merged, given a slot or dropped. Both groups work on the
 * same guest table, and refusals are verified by looking for unchanged memory or counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/world/tests/collision_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::CollisionBodyTest;
namespace routine = guest::world::routine;

// ---------------------------------------------------------------------------
// Kind entries

class KindEntryTest : public CollisionBodyTest {
 protected:
  // Builds a source record in which each value names its own offset: words hold 0x01000000 plus
  // the offset and the listed floats hold the offset plus 0.5. A value of 36.5 in an entry can
  // then only have come from +36.
  u32 Source(u32 mode, u16 flags = 0) {
    const u32 s = env.Alloc(128);
    for (u32 i = 0; i < 116; i += 4) g.Write<u32>(s + i, 0x01000000u + i);  // distinct words
    g.Write<float>(s + 32, 32.5f);
    g.Write<float>(s + 36, 36.5f);
    g.Write<float>(s + 84, 84.5f);
    g.Write<float>(s + 88, 88.5f);
    g.Write<float>(s + 92, 92.5f);
    g.Write<float>(s + 96, 96.5f);
    g.Write<u32>(s + 76, mode);
    // This must come after the fill, whose pattern would otherwise leave stray bits set in the
    // flags halfword.
    g.Write<u16>(s + 106, flags);
    return s;
  }
  // Entries are 96 bytes each and start 64 bytes into the table, so entry 7 lies at table + 736.
  u32 Entry(s32 i) { return table + 64 + 96 * static_cast<u32>(i); }
  s32 Add(s32 kind, u32 source, u16 tag = 0x7777) {
    return g.Call(routine::KindEntryTableAdd, table, kind, 0xABCD0000u, source, tag);
  }
};

TEST_F(KindEntryTest, AddCopiesTheSourceAndSelectsTheValueByMode) {
  struct Case {
    u32 mode;
    float value;
    u16 tag;
    u16 flags;
  };
  // Modes 1, 4 and 5 take the float at +36, mode 2 the one at +88 and mode 3 the one at +84, while
  // 0 and 7 give zero. Mode 4 also replaces the caller's tag with one derived from the flags:
  // 0x0180 gives 3 and 0x0080 gives 1, both equal to the flags shifted right by seven.
  const Case cases[] = {{0, 0.0f, 0x7777, 0},    {1, 36.5f, 0x7777, 0},  {2, 88.5f, 0x7777, 0},
                        {3, 84.5f, 0x7777, 0},   {4, 36.5f, 3, 0x0180},  {4, 36.5f, 1, 0x0080},
                        {5, 36.5f, 0x7777, 0},   {7, 0.0f, 0x7777, 0}};
  for (const Case& c : cases) {
    const u32 s = Source(c.mode, c.flags);
    // Each case adds another entry to the same table, so the returned index is needed to find the
    // one just written.
    const s32 i = Add(2, s);
    const u32 e = Entry(i);
    EXPECT_EQ(g.Read<float>(e + 64), c.value) << c.mode;
    EXPECT_EQ(g.Read<u16>(e + 88), c.tag) << c.mode;
    EXPECT_EQ(g.Read<u32>(e + 80), c.mode);
    EXPECT_EQ(g.Read<u32>(e + 84), 2u);
    EXPECT_EQ(g.Read<u32>(e + 16), 0xABCD0000u);
    // The source's words are rearranged: +40 goes to +20, the four words from +44 go to the front
    // of the entry, and the first 32 bytes go to +32.
    EXPECT_EQ(g.Read<u32>(e + 20), g.Read<u32>(s + 40));
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u32>(e + 4 * k), g.Read<u32>(s + 44 + 4 * k));
    EXPECT_EQ(std::memcmp(g.Host(e + 32), g.Host(s), 32), 0);
    EXPECT_EQ(g.Read<float>(e + 68), 92.5f);
    EXPECT_EQ(g.Read<float>(e + 72), 96.5f);
    EXPECT_EQ(g.Read<float>(e + 76), 32.5f);
    EXPECT_EQ(g.Read<u16>(s + 106), c.flags) << "kind 2 sets no flag";
  }
}

TEST_F(KindEntryTest, KindFlagsCapacityAndRefusals) {
  struct Case {
    s32 kind;
    u16 flags;
  };
  // The kind marks the source record and not the entry. Kind 4 sets the bits of kinds 1 and 3
  // together (0x0020 | 0x0040 = 0x0060), and kind 5 sets none.
  for (const Case& c : {Case{1, 0x0020}, Case{3, 0x0040}, Case{4, 0x0060}, Case{5, 0}}) {
    const u32 s = Source(0);
    Add(c.kind, s);
    EXPECT_EQ(g.Read<u16>(s + 106), c.flags) << c.kind;
  }
  // One free place is left, so index 1023 is the last that can be handed out, and the next
  // addition must be refused.
  World().entry_count = 1023;
  const u32 s = Source(1);
  EXPECT_EQ(Add(4, s), 1023);
  EXPECT_EQ(World().entry_count, 1024);
  // Kind 4 would set 0x0060 on this fresh record, so flags that are still zero show that the
  // refusal happens before the source is marked.
  const u32 refused = Source(1);
  EXPECT_EQ(Add(4, refused), -1);
  EXPECT_EQ(g.Call(routine::KindEntryTableAddKind5, table, 1u, env.Alloc(64)), -1);
  EXPECT_EQ(World().entry_count, 1024);
  EXPECT_EQ(g.Read<u16>(refused + 106), 0);
  // A negative count is refused by both add routines and is left as it stands, not reset to zero.
  World().entry_count = -1;
  EXPECT_EQ(Add(4, refused), -1);
  EXPECT_EQ(g.Call(routine::KindEntryTableAddKind5, table, 1u, env.Alloc(64)), -1);
  EXPECT_EQ(World().entry_count, -1);
  // The count is made valid again so that the disabled table is the only remaining reason for a
  // refusal.
  World().entry_count = 0;
  World().enabled = 0;
  EXPECT_EQ(Add(4, refused), -1);
  EXPECT_EQ(g.Call(routine::KindEntryTableAddKind5, table, 1u, env.Alloc(64)), -1);
  EXPECT_EQ(g.Read<u16>(refused + 106), 0);
  EXPECT_EQ(World().entry_count, 0);
}

TEST_F(KindEntryTest, AddKind5FillsAnEntryFromItsRecord) {
  World().entry_count = 7;
  const u32 r = env.Alloc(64);
  for (u32 i = 0; i < 52; i += 4) g.Write<u32>(r + i, 0x05000000u + i);
  const u32 e = Entry(7);
  // A non-zero value is planted here so that the zero checked later must have been written by the
  // routine.
  g.Write<u16>(e + 88, 0xFFFF);
  EXPECT_EQ(g.Call(routine::KindEntryTableAddKind5, table, 0x1234u, r), 7);
  EXPECT_EQ(World().entry_count, 8);
  EXPECT_EQ(g.Read<u32>(e + 84), 5u);
  EXPECT_EQ(g.Read<u32>(e + 80), 0u);
  // This record is shorter than a source record: its four leading words start at +32 and the
  // single word for +20 sits at +48.
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u32>(e + 4 * k), g.Read<u32>(r + 32 + 4 * k));
  EXPECT_EQ(g.Read<u32>(e + 16), 0x1234u);
  EXPECT_EQ(g.Read<u32>(e + 20), g.Read<u32>(r + 48));
  EXPECT_EQ(std::memcmp(g.Host(e + 32), g.Host(r), 32), 0);
  EXPECT_EQ(g.Read<u16>(e + 88), 0);
  for (u32 o : {64u, 68u, 72u, 76u}) EXPECT_EQ(g.Read<float>(e + o), 0.0f);
}

TEST_F(KindEntryTest, SourceRecordCopyMergeAndFlagTest) {
  const u32 a = Source(1, 0), b = Source(2, 0x0010), copy = env.Alloc(128);
  // The value must exceed the 36.5 of the other record so that the later merge has something to
  // raise.
  g.Write<float>(b + 36, 50.0f);
  g.Call(routine::KindSourceRecordCopyFrom, copy, b);
  EXPECT_EQ(std::memcmp(g.Host(copy), g.Host(b), 116), 0);
  // Into a copy of itself: averages keep their values, sums double.
  g.Call(routine::KindSourceRecordMergeFrom, copy, b);
  EXPECT_EQ(g.Read<float>(copy + 84), 84.5f);
  EXPECT_EQ(g.Read<float>(copy + 88), 88.5f);
  EXPECT_EQ(g.Read<float>(copy + 92), 185.0f);
  EXPECT_EQ(g.Read<float>(copy + 96), 193.0f);
  EXPECT_EQ(std::memcmp(g.Host(copy), g.Host(b), 16), 0);
  // A merge without 0x0010 keeps +36 and the flag; with it the larger wins.
  const u32 plain = Source(3, 0);
  g.Call(routine::KindSourceRecordMergeFrom, a, plain);
  EXPECT_EQ(g.Read<float>(a + 36), 36.5f);
  EXPECT_EQ(g.Read<u16>(a + 106), 0);
  g.Call(routine::KindSourceRecordMergeFrom, a, b);
  EXPECT_EQ(g.Read<float>(a + 36), 50.0f);
  EXPECT_EQ(g.Read<u16>(a + 106), 0x0010);
  // The target already holds 50, so offering 1 shows that the merge keeps the maximum and does not
  // simply take the newer value.
  g.Write<float>(b + 36, 1.0f);
  g.Call(routine::KindSourceRecordMergeFrom, a, b);
  EXPECT_EQ(g.Read<float>(a + 36), 50.0f);
  EXPECT_EQ(g.Read<u32>(a + 40), 0x01000000u + 40);  // words untouched
  EXPECT_EQ(g.Read<u32>(a + 108), 0x01000000u + 108);

  // The indexed flag test.
  const u32 owner = env.Alloc(48), holder = env.Alloc(16), block = env.Alloc(16);
  // The element count sits in the word just before the first element, so the array pointer is four
  // bytes into the block.
  const u32 array = block + 4;
  g.Write<u32>(block, 2);
  const u32 flagged = env.Alloc(64), unflagged = env.Alloc(64);
  // Only the lowest bit is tested: 0x3 has it, and 0x2 has a different bit set and must answer
  // zero.
  g.Write<u32>(flagged + 48, 0x3);
  g.Write<u32>(unflagged + 48, 0x2);
  g.Write<u32>(owner + 8, holder);
  g.Write<u32>(holder + 8, array);
  g.Write<u32>(array, flagged);
  g.Write<u32>(array + 4, unflagged);
  struct Case {
    s32 index;
    u32 array;
    u32 want;
  };
  // With two elements, index 2 is one past the end and -1 is below the start. Both must answer
  // zero, as must a null array with an otherwise valid index.
  for (const Case& c : {Case{0, array, 1}, Case{1, array, 0}, Case{2, array, 0}, Case{-1, array, 0}, Case{0, 0, 0}}) {
    g.Write<s32>(owner + 40, c.index);
    g.Write<u32>(holder + 8, c.array);
    EXPECT_EQ(g.Call(routine::TestIndexedEntryFlag, owner), c.want) << c.index;
  }
  g.Write<u32>(holder + 8, array);
  g.Write<u32>(array, 0);
  g.Write<s32>(owner + 40, 0);
  EXPECT_EQ(g.Call(routine::TestIndexedEntryFlag, owner), 0u) << "null element";
}

// ---------------------------------------------------------------------------
// Dirty regions

class DirtyRegionTest : public CollisionBodyTest {
 protected:
  struct B {
    float min[3], max[3];
  };
  // Regions are 48 bytes apart, with the minimum at +0, the maximum at +16 and the active byte at
  // +32. The tests clear and compare 0x610 bytes from 16 bytes before the first region, which
  // takes in all 32 slots.
  u32 Region(s32 i) { return table + 0x18050 + 48 * static_cast<u32>(i); }
  void SetRegion(s32 i, const B& b, u8 active = 1) {
    SetVector(Region(i), b.min[0], b.min[1], b.min[2]);
    SetVector(Region(i) + 16, b.max[0], b.max[1], b.max[2]);
    g.Write<u8>(Region(i) + 32, active);
  }
  void Submit(const B& b) {
    const u32 box = env.Alloc(32);
    SetVector(box, b.min[0], b.min[1], b.min[2]);
    SetVector(box + 16, b.max[0], b.max[1], b.max[2]);
    g.Call(routine::KindEntryTableAddDirtyBox, table, box);
  }
  B RegionBox(s32 i) {
    B b{};
    for (u32 l = 0; l < 3; ++l) {
      b.min[l] = g.Read<float>(Region(i) + 4 * l);
      b.max[l] = g.Read<float>(Region(i) + 16 + 4 * l);
    }
    return b;
  }
  bool Active(s32 i) { return g.Read<u8>(Region(i) + 32) != 0; }
  // Touching faces count as inside, so a box equal to a region is covered by it.
  bool Inside(const B& inner, const B& outer) {
    for (int l = 0; l < 3; ++l) {
      if (inner.min[l] < outer.min[l] || inner.max[l] > outer.max[l]) return false;
    }
    return true;
  }
  static B Cube(float x, float y, float z, float size) { return {{x, y, z}, {x + size, y + size, z + size}}; }
};

TEST_F(DirtyRegionTest, Cases) {
  struct Case {
    const char* what;
    std::vector<B> regions;  // preset, active
    s32 flush;
    B box;
    s32 count;         // afterwards
    s32 changed;       // the slot holding the box afterwards, -1 when none changed
    std::vector<s32> inactive;
  };
  const B far = Cube(100, 0, 0, 1);
  std::vector<B> full;
  // The cubes stand ten units apart at y = 50 and the submitted box lies at y = -50, so joining it
  // to one of them would enclose a lot of empty space.
  for (int i = 0; i < 32; ++i) full.push_back(Cube(10.0f * static_cast<float>(i), 50, 0, 1));
  // In the merge case the boxes meet at x = 1, and their union, of volume 2, adds no empty space.
  // In the pruning case that union spans x from 0 to 2 and covers the region from 1.2 to 1.7,
  // which goes inactive while the count stays at 2. With a flush index of 3 the regions 0 to 3 are
  // skipped, even the one that contains the box, so slot 4 is used.
  const Case cases[] = {
      {"first box", {}, -1, Cube(0, 0, 0, 1), 1, 0, {}},
      {"inside an active region: no change", {Cube(0, 0, 0, 4)}, -1, Cube(1, 1, 1, 1), 1, -1, {}},
      {"far apart: a new slot", {Cube(0, 0, 0, 1)}, -1, far, 2, 1, {}},
      {"adjacent and cheap: merged", {Cube(0, 0, 0, 1)}, -1, {{1, 0, 0}, {2, 1, 1}}, 1, 0, {}},
      {"a merge prunes what it covers", {Cube(0, 0, 0, 1), Cube(1.2f, 0, 0, 0.5f)}, -1, {{1, 0, 0}, {2, 1, 1}}, 2, 0, {1}},
      {"32 costly regions: dropped", full, -1, Cube(0, -50, 0, 2), 32, -1, {}},
      {"flushed regions are left alone", {Cube(0, 0, 0, 1), Cube(0, 0, 0, 1), Cube(0, 0, 0, 4), Cube(0, 0, 0, 1)}, 3,
       Cube(1, 1, 1, 1), 5, 4, {}},
      {"the region at the flush index is flushed too", {Cube(0, 0, 0, 1), Cube(0, 0, 0, 4)}, 1, Cube(1, 1, 1, 1), 3, 2,
       {}},
  };
  for (const Case& c : cases) {
    // Slots left by the previous case are cleared, since they could otherwise absorb the box of
    // this one.
    std::memset(g.Host(table + 0x18040), 0, 0x610);
    for (size_t i = 0; i < c.regions.size(); ++i) SetRegion(static_cast<s32>(i), c.regions[i]);
    World().dirty.count = static_cast<s32>(c.regions.size());
    World().dirty.flush_index = c.flush;
    // The snapshot is taken after the presets, so a case that expects no change can compare every
    // byte of the list.
    std::vector<u8> before(0x610);
    std::memcpy(before.data(), g.Host(table + 0x18040), 0x610);
    Submit(c.box);
    EXPECT_EQ(World().dirty.count, c.count) << c.what;
    if (c.changed < 0) {
      EXPECT_EQ(std::memcmp(before.data(), g.Host(table + 0x18040), 0x610), 0) << c.what;
    } else {
      // Only containment is required, because a merge may leave a region larger than the submitted
      // box.
      EXPECT_TRUE(Active(c.changed) && Inside(c.box, RegionBox(c.changed))) << c.what;
    }
    for (const s32 i : c.inactive) EXPECT_FALSE(Active(i)) << c.what << " " << i;
  }
}

TEST_F(DirtyRegionTest, ReuseSuspensionEmptyBoxesAndDisabledTable) {
  // The last inactive slot found is reused before the count grows.
  SetRegion(0, Cube(0, 0, 0, 1), 0);
  SetRegion(1, Cube(0, 0, 0, 1), 1);
  SetRegion(2, Cube(50, 0, 0, 1), 0);
  World().dirty.count = 3;
  Submit(Cube(-40, 0, 0, 1));
  EXPECT_TRUE(Active(2));
  EXPECT_EQ(RegionBox(2).min[0], -40.0f);
  EXPECT_EQ(World().dirty.count, 3);
  std::vector<u8> before(0x610);
  std::memcpy(before.data(), g.Host(table + 0x18040), 0x610);
  World().dirty.suspended = 1;
  Submit(Cube(200, 0, 0, 1));
  // The flag goes back to zero so that the next box is turned away for being empty alone. One
  // comparison at the end covers the suspended, empty and disabled submissions together.
  World().dirty.suspended = 0;
  Submit({{1, 1, 1}, {0, 0, 0}});  // empty
  World().enabled = 0;
  Submit(Cube(300, 0, 0, 1));
  EXPECT_EQ(std::memcmp(before.data(), g.Host(table + 0x18040), 0x610), 0);
}

TEST_F(DirtyRegionTest, AStoredCountOutsideTheListScansAtMost32Slots) {
  for (int i = 0; i < 32; ++i) SetRegion(i, Cube(10.0f * static_cast<float>(i), 50, 0, 1));
  // A count of 40 exceeds the 32 slots, so the scan has to stop at the end of the list, and the
  // stored count is not corrected when the box is dropped.
  World().dirty.count = 40;
  Submit(Cube(0, -50, 0, 2));
  EXPECT_EQ(World().dirty.count, 40) << "a full list drops the costly box";
  // A negative count makes the list behave as empty: the box goes into slot 0 and the count
  // becomes 1.
  World().dirty.count = -1;
  Submit(Cube(0, 0, 0, 1));
  EXPECT_EQ(World().dirty.count, 1);
  EXPECT_TRUE(Active(0));
  EXPECT_EQ(RegionBox(0).min[0], 0.0f);
}

TEST_F(DirtyRegionTest, EveryBoxNotDroppedStaysInsideAnActiveRegion) {
  // The fixed seed makes every run submit the same sequence of boxes.
  std::mt19937 rng(132);
  std::uniform_real_distribution<float> at(-60.0f, 60.0f), size(0.1f, 6.0f);
  std::vector<B> kept;
  for (int n = 0; n < 600; ++n) {
    const B b = Cube(at(rng), at(rng), at(rng) * 0.2f, size(rng));
    std::vector<u8> before(0x610);
    std::memcpy(before.data(), g.Host(table + 0x18040), 0x610);
    Submit(b);
    // An unchanged list counts as a drop only when all 32 slots are in use. With fewer, no change
    // must mean that the box was already covered, and the check below insists on that.
    const bool dropped = std::memcmp(before.data(), g.Host(table + 0x18040), 0x610) == 0 && World().dirty.count == 32;
    bool covered_now = false;
    for (s32 i = 0; i < World().dirty.count; ++i) covered_now |= Active(i) && Inside(b, RegionBox(i));
    if (!dropped) {
      EXPECT_TRUE(covered_now) << n;
      kept.push_back(b);
    }
    ASSERT_LE(World().dirty.count, 32);
  }
  // Later submissions merge and prune regions, so every kept box is checked again at the end to
  // show that none was uncovered along the way.
  for (const B& b : kept) {
    bool covered = false;
    for (s32 i = 0; i < World().dirty.count; ++i) covered |= Active(i) && Inside(b, RegionBox(i));
    EXPECT_TRUE(covered);
  }
}

TEST_F(DirtyRegionTest, BodyRegionMarkGrowsTheShapeBoundsAndWakesLinkedBodies) {
  auto& wake = env.FakeAt(AddressOf(guest::objects::routine::RigidBodyNotifyAllContacts));
  const u32 body = Body(0, Shape({-1, -2, -3, 0, 1, 2, 3, 0}));
  // The body is moved to x = 10, so shape bounds of -1 to 1 become 9 to 11 before the margin is
  // added.
  SetVector(body + 48, 10, 0, 0, 1);
  g.Call(routine::MarkBodyRegionDirty, body);
  ASSERT_EQ(wake.calls().size(), 1u);
  EXPECT_EQ(wake.calls()[0].r[1], 1u);
  ASSERT_EQ(World().dirty.count, 1);
  const B r = RegionBox(0);
  // The margin is exact in binary, so the grown bounds can be compared for equality: 9 - 0.15625 =
  // 8.84375.
  const float m = 0.15625f;
  EXPECT_EQ(r.min[0], 9.0f - m);
  EXPECT_EQ(r.min[2], -3.0f - m);
  EXPECT_EQ(r.max[1], 2.0f + m);
  // NoDirtyRegion marks and wakes nothing; nor does a disabled world; a body
  // without a shape wakes but marks nothing.
  const u32 ignored = Body(BodyFlags::kNoDirtyRegion, Shape({0, 0, 0, 0, 1, 1, 1, 0}));
  // A position far from the first region ensures that a wrongly marked box could not hide inside
  // it.
  SetVector(ignored + 48, 500, 0, 0, 1);
  g.Call(routine::MarkBodyRegionDirty, ignored);
  World().enabled = 0;
  g.Call(routine::MarkBodyRegionDirty, body);
  World().enabled = 1;
  EXPECT_EQ(wake.calls().size(), 1u);
  g.Call(routine::MarkBodyRegionDirty, Body());
  EXPECT_EQ(World().dirty.count, 1);
}

}  // namespace
}  // namespace corvale::guest::world
