// Class28's record copies and record-array copy-assigns over a binned heap
// whose block list is walked after each step, and its member-wise assign
// behind the copy virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/heap_arrays_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using Spans = std::vector<std::pair<u32, u32>>;

// With a seed, ExpectCopied also demands that bytes outside the spans still hold the destination's
// old fill. Without one it ignores them, which suits newly allocated storage, whose gap bytes have
// no promised value.
class RecordCopiesTest : public testing::HeapArraysTest {
 protected:
  // Element bytes inside `spans` equal the source's; the others keep `kept`
  // (seed + offset of the destination's own fill), when given.
  void ExpectCopied(u32 to, u32 from, u32 count, u32 width, const Spans& spans, int kept_seed = -1) {
    // The offset runs on across elements and the fill wraps at 256: with seed 0x90 and width 128,
    // byte 4 of element 1 is at offset 132 and must read 0x90 + 132 = 276, so 0x14. A failed
    // ASSERT leaves this helper but not the calling test.
    for (u32 e = 0; e < count; ++e) {
      for (u32 i = 0; i < width; ++i) {
        const bool copied = std::any_of(spans.begin(), spans.end(), [i](const auto& s) { return s.first <= i && i < s.second; });
        const u32 at = e * width + i;
        if (copied) {
          ASSERT_EQ(g.Read<u8>(to + at), g.Read<u8>(from + at)) << "element " << e << " +" << i;
        } else if (kept_seed >= 0) {
          ASSERT_EQ(g.Read<u8>(to + at), static_cast<u8>(kept_seed + at)) << "element " << e << " +" << i << " kept";
        }
      }
    }
  }
};

// The order of the steps matters: apart from the both-empty check, each one starts from what the
// one before left in `destination`.
TEST_F(RecordCopiesTest, RecordArraysCopyEqualCountsInPlaceAndReallocateOthersInTheDestinationsHeap) {
  struct Case {
    const char* name;
    u32 assign, element, allocator;
    Spans copied;
  };
  // The gaps between spans are what an in-place assign must leave alone: bytes 4 to 15 and 120 to
  // 127 for records A, 44 to 47 for B, and 44 to 47, 184 to 191 and 225 to 239 for D. Every row
  // has its own allocator, so a fake set for one row does not touch the next.
  const Case cases[] = {
      {"records A", AddressOf(routine::Class28RecordAArrayAssign), 128, AddressOf(guest::core::routine::AllocateArray128),
       {{0, 4}, {16, 120}}},
      {"records B", AddressOf(routine::Class28RecordBArrayAssign), 160, AddressOf(guest::platform::routine::NewArrayOf160),
       {{0, 44}, {48, 160}}},
      {"records D", AddressOf(routine::Class28RecordDArrayAssign), 240, AddressOf(guest::platform::routine::NewArrayOf240),
       {{0, 44}, {48, 184}, {192, 225}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equal counts, the source's count word carrying flag bits: in place,
    // without an allocation; the bytes no field names keep their contents.
    const u32 source = Slot(Array(3, c.element, 0x40, 2));
    const u32 kept = Array(3, c.element, 0x90);
    const u32 destination = Slot(kept);
    // Counted once both arrays and their holders exist, so a difference can come only from the
    // assign.
    const size_t live = LiveBlocks();
    EXPECT_EQ(env.Call<u32>(c.assign, destination, source), destination);
    EXPECT_EQ(g.Read<u32>(destination), kept);
    EXPECT_EQ(LiveBlocks(), live) << "no block allocated or freed";
    ExpectCopied(kept, g.Read<u32>(source), 3, c.element, c.copied, 0x90);
    // Both empty: nothing happens.
    const u32 empty = Slot();
    EXPECT_EQ(env.Call<u32>(c.assign, empty, Slot()), empty);
    EXPECT_EQ(g.Read<u32>(empty), 0u);
    // Another count: the old array freed, new storage of the source's count
    // in the destination's heap.
    const u32 grown = Slot(Array(5, c.element, 0x10));
    env.Call(c.assign, destination, grown);
    const u32 fresh = g.Read<u32>(destination);
    ASSERT_NE(fresh, 0u);
    EXPECT_TRUE(Allocated(fresh));
    EXPECT_FALSE(Allocated(kept));
    EXPECT_EQ(core::CountedArrayCount(g, fresh), 5u);
    ExpectCopied(fresh, g.Read<u32>(grown), 5, c.element, c.copied);
    // A zero source releases the destination and leaves a zero holder.
    env.Call(c.assign, destination, Slot());
    EXPECT_EQ(g.Read<u32>(destination), 0u);
    EXPECT_FALSE(Allocated(fresh));
    // A failed allocation leaves a zero holder and copies nothing.
    const u32 old = Array(2, c.element);
    g.Write<u32>(destination, old);
    env.FakeAt(c.allocator).Returns(0);
    env.Call(c.assign, destination, source);
    EXPECT_EQ(g.Read<u32>(destination), 0u);
    // The old array is gone although no new one came, so a holder that kept its address would lead
    // a later release to free it twice.
    EXPECT_FALSE(Allocated(old));
    EXPECT_EQ(world.Check(arena), "");
    EXPECT_TRUE(env.traps().empty());
  }
}

// These records own inner arrays at +116 and +120, so a plain byte copy would leave two records
// pointing to one block. Both ways into a destination are tried, construction and assignment.
TEST_F(RecordCopiesTest, RecordCArraysCopyTheInnerArraysDeeplyAndShareNoBlock) {
  constexpr u32 kAssign = AddressOf(routine::Class28RecordCArrayAssign);
  const Spans plain{{0, 40}, {48, 116}};
  // A source of two records, each with its two inner pointer arrays.
  auto records = [&](u32 count, u8 seed, u32 inner) {
    const u32 data = Array(count, 128, seed, 1);
    for (u32 e = 0; e < count; ++e) {
      // The second inner array is one word longer than the first, so swapping the two members
      // shows up as a wrong count. With seed 0x20 and inner 2, record 1 gets two words filled from
      // 0x27 and three filled from 0x23.
      g.Write<u32>(data + 128 * e + 116, Array(inner, 4, static_cast<u8>(seed + 7 * e)));
      g.Write<u32>(data + 128 * e + 120, Array(inner + 1, 4, static_cast<u8>(seed + 3 * e)));
    }
    return data;
  };
  const u32 source = Slot(records(2, 0x20, 2));
  // The inner words are compared by value: they are fill, not addresses to follow, and the copy
  // goes one level deep.
  auto expect_deep = [&](u32 to) {
    const u32 from = g.Read<u32>(source);
    ExpectCopied(to, from, 2, 128, plain);
    for (u32 e = 0; e < 2; ++e) {
      for (const u32 member : {116u, 120u}) {
        const u32 mine = g.Read<u32>(to + 128 * e + member), theirs = g.Read<u32>(from + 128 * e + member);
        ASSERT_NE(mine, theirs) << "element " << e << " +" << member << " shares its array";
        ASSERT_TRUE(Allocated(mine));
        const u32 n = core::CountedArrayCount(g, theirs);
        ASSERT_EQ(core::CountedArrayCount(g, mine), n);
        for (u32 i = 0; i < n; ++i) EXPECT_EQ(g.Read<u32>(mine + 4 * i), g.Read<u32>(theirs + 4 * i));
      }
    }
  };
  // Into an empty destination: copy-constructed records.
  const u32 destination = Slot();
  env.Call(kAssign, destination, source);
  const u32 fresh = g.Read<u32>(destination);
  ASSERT_NE(fresh, 0u);
  expect_deep(fresh);
  // Onto a destination of equal count: the outer storage kept, the inner
  // arrays assigned onto the destination's own.
  const u32 other = Slot(records(2, 0x70, 3));
  const u32 kept = g.Read<u32>(other);
  env.Call(kAssign, other, source);
  EXPECT_EQ(g.Read<u32>(other), kept);
  expect_deep(kept);
  // Releasing both copies leaves the source whole and the heap consistent.
  env.Call(AddressOf(guest::render::routine::Array128Release), destination);
  env.Call(AddressOf(guest::render::routine::Array128Release), other);
  EXPECT_FALSE(Allocated(fresh));
  for (u32 e = 0; e < 2; ++e) {
    for (const u32 member : {116u, 120u}) EXPECT_TRUE(Allocated(g.Read<u32>(g.Read<u32>(source) + 128 * e + member)));
  }
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(RecordCopiesTest, Class28AssignCopiesEveryMemberAndCopyFromTakesOnlyAClass28) {
  std::vector<std::string> journal;
  auto track = [&](u32 at, const char* name) {
    // `r3` and `r4` carry the first two arguments, here destination and source. The recorder
    // copies nothing, so the members it stands for keep their fill. `name` is captured by value
    // because `track` has returned by the time the fake runs.
    env.FakeAt(at).Does([&journal, name](PPCContext& c, u8*) {
      journal.push_back(std::string(name) + " " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
  };
  track(AddressOf(guest::objects::routine::SmallRecordACopyWithVectors), "base");
  track(AddressOf(guest::render::routine::Array64Assign), "array64");
  track(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone");
  const u32 destination = world.Alloc(arena, sizeof(Class28), 16), source = world.Alloc(arena, sizeof(Class28), 16);
  for (u32 i = 0; i < sizeof(Class28); i += 4) {
    g.Write<u32>(destination + i, 0xD0000000 + i);
    g.Write<u32>(source + i, 0x50000000 + i);
  }
  // In these five holders the fill would pass for array addresses, and the assign would read or
  // free at them; zero means no array.
  for (const u32 object : {destination, source}) {
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(object + offsetof(Class28, arrays) + 4 * i, 0);
  }
  g.Write<u32>(source + offsetof(Class28, arrays), Array(2, 128, 0x33));
  const u32 other = world.Alloc(arena, sizeof(Class28), 16);
  // `r3` is both argument and result, so leaving it alone accepts the object and zero refuses it.
  env.FakeAt(AddressOf(routine::Class28DynamicCast)).Does([source](PPCContext& c, u8*) {
    if (c.r3.u32 != source) c.r3.u64 = 0;
  });

  // A source of another class: nothing is copied.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class28CopyFrom), destination, other), destination);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(destination + offsetof(Class28, stage_table)), 0xD0000000u + offsetof(Class28, stage_table));

  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class28CopyFrom), destination, source), destination);
  const auto at = [](u32 base, size_t offset) { return std::to_string(base + static_cast<u32>(offset)); };
  // The order is part of the check: the base first, then the members at 416, 432 and 440, with the
  // same offset in both objects.
  EXPECT_EQ(journal, (std::vector<std::string>{"base " + at(destination, 0) + " " + at(source, 0),
                                                "array64 " + at(destination, 416) + " " + at(source, 416),
                                                "clone " + at(destination, 432) + " " + at(source, 432),
                                                "clone " + at(destination, 440) + " " + at(source, 440)}));
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(g.Read<u16>(destination + offsetof(Class28, counts) + 2 * i), g.Read<u16>(source + offsetof(Class28, counts) + 2 * i));
  }
  EXPECT_EQ(g.Read<u16>(destination + offsetof(Class28, pad_410)), 0x0198u) << "the pad after the counts is not written";
  EXPECT_EQ(g.Read<u32>(destination + offsetof(Class28, stage_table)), g.Read<u32>(source + offsetof(Class28, stage_table)));
  const u32 records = g.Read<u32>(destination + offsetof(Class28, arrays));
  ASSERT_NE(records, 0u);
  EXPECT_NE(records, g.Read<u32>(source + offsetof(Class28, arrays)));
  // Same spans as records A above. No seed is given, since the destination's holder was zero and
  // the storage is new.
  ExpectCopied(records, g.Read<u32>(source + offsetof(Class28, arrays)), 2, 128, {{0, 4}, {16, 120}});
  for (u32 i = 1; i < 5; ++i) EXPECT_EQ(g.Read<u32>(destination + offsetof(Class28, arrays) + 4 * i), 0u) << "array " << i;
  EXPECT_EQ(world.Check(arena), "");
}

}  // namespace
}  // namespace corvale::guest::effects
