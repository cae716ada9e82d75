// Copy assignments of Class261's fields, Class244's name record and the
// element-reference record: exactly the listed fields, bit for bit, and
// nothing from a source of another class.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "guest/core/routines.h"
#include "guest/script/model/record_copies.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

// Fills source and destination with different byte patterns, so that each byte afterwards tells
// where it came from. With seeds 0x40 and 0x10 the two differ by 0x30 at every offset, and a field
// missed or copied too many shows up at its own byte.
class RecordCopiesTest : public testing::ObjectWorldTest {
 protected:
  // A block of `size` bytes, byte i = seed + i.
  u32 Patterned(u32 size, u8 seed) {
    const u32 at = env.Alloc(size);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(at + i, static_cast<u8>(seed + i));
    return at;
  }
  // Every byte of `destination` is the source's inside `copied`, else its own
  // pattern.
  void ExpectCopied(u32 destination, u32 source, u32 size, u8 own_seed, const std::set<u32>& copied) {
    for (u32 i = 0; i < size; ++i) {
      // The source is read back instead of computed from its seed, so tests may overwrite parts of
      // it after filling it.
      const u8 want = copied.count(i) != 0 ? g.Read<u8>(source + i) : static_cast<u8>(own_seed + i);
      EXPECT_EQ(g.Read<u8>(destination + i), want) << "byte +" << i;
    }
  }
  // Adds the half-open range [from, to). The set is taken by value and returned, so calls nest:
  // Range({16, 17}, 8, 16) holds 8 to 17.
  static std::set<u32> Range(std::set<u32> set, u32 from, u32 to) {
    for (u32 i = from; i < to; ++i) set.insert(i);
    return set;
  }
};

TEST_F(RecordCopiesTest, Class261CopiesItsWordsBytesAndHalfWords) {
  const u32 source = Patterned(64, 0x40), destination = Patterned(64, 0x10);
  // NaN patterns in the words travel unchanged.
  g.Write<u32>(source + 20, 0x7FC00001);
  // A signalling NaN: passing it through a float conversion may set the quiet bit and turn it into
  // 0xFFE00000, which the byte comparison would catch.
  g.Write<u32>(source + 24, 0xFFA00000);
  env.CallAt(AddressOf(guest::script::model::routine::Class261Assign), destination, source);
  // Bytes 8 to 17 and 20 to 55 are copied. The first eight bytes, +18, +19 and everything from +56
  // keep the destination's pattern.
  ExpectCopied(destination, source, 64, 0x10, Range(Range({16, 17}, 8, 16), 20, 56));
}

TEST_F(RecordCopiesTest, ElementRefRecordAssignsTheReferenceThenTheTwoWords) {
  std::vector<std::pair<u32, u32>> assigned;
  // The fake notes its arguments and copies nothing, so the reference's own bytes from +8 must
  // still show the destination's pattern. Only the two words at +32 and +36 may change.
  env.FakeAt(AddressOf(guest::script::routine::ElementRefAssign), "ElementRef::Assign").Does([&](PPCContext& c, u8*) {
    assigned.emplace_back(c.r3.u32, c.r4.u32);
  });
  const u32 source = Patterned(48, 0x40), destination = Patterned(48, 0x10);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::model::routine::ElementRefRecordAssign), destination, source),
            destination);
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0], std::make_pair(destination + 8, source + 8));
  ExpectCopied(destination, source, 48, 0x10, Range({}, 32, 40));
}

TEST_F(RecordCopiesTest, Class244CopiesFromItsOwnKindOnly) {
  constexpr u32 kCache = 0x824FE320;  // Class244's descriptor cache
  const u32 descriptor = env.Alloc(32);
  // Puts a known descriptor in the cache, the one the IsKindOf fake compares r4 with.
  env.PutTitle<u32>(kCache, descriptor);
  const u32 derived = Patterned(64, 0x40), unrelated = Patterned(64, 0x70);
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == derived && c.r4.u32 == descriptor ? 1 : 0;
  });
  const u32 destination = Patterned(64, 0x10);
  EXPECT_EQ(Class244Assign(g, destination, unrelated), destination);
  EXPECT_EQ(Class244Assign(g, destination, 0), destination);
  // One check covers both refusals, the unrelated source and the null one, because neither may
  // change a byte. With an empty set the source is not read.
  ExpectCopied(destination, unrelated, 64, 0x10, {});
  EXPECT_EQ(Class244Assign(g, destination, derived), destination);
  // Bytes 8 to 53 are taken; the last ten, from +54, stay the destination's.
  ExpectCopied(destination, derived, 64, 0x10, Range({48, 49, 50, 51, 52, 53}, 8, 48));
}

TEST_F(RecordCopiesTest, FamilyF5CopyFromsTakeTheirMembersFromTheirOwnClassOnly) {
  const u32 type471 = env.Alloc(32), type226 = env.Alloc(32), type504 = env.Alloc(32);
  env.FakeAt(AddressOf(guest::script::ops::routine::Class471GetType), "Class471").Returns(type471);
  env.FakeAt(AddressOf(guest::script::ops::routine::Class226GetType), "Class226").Returns(type226);
  env.FakeAt(AddressOf(guest::script::ops::routine::Class504GetType), "Class504").Returns(type504);
  const u32 of471 = Patterned(64, 0x40), of226 = Patterned(64, 0x80);
  // NaN bit patterns in the floats.
  for (const u32 source : {of471, of226}) {
    g.Write<u32>(source + 16, 0x7FC00001);
    g.Write<u32>(source + 20, 0xFF800001);
    g.Write<u32>(source + 24, 0x7F800001);
  }
  // Each source is of its own class only, so handing it to the other class's copy must be refused.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = (c.r3.u32 == of471 && c.r4.u32 == type471) || (c.r3.u32 == of226 && c.r4.u32 == type226) ? 1 : 0;
  });
  struct Case {
    void (*copy)(Guest&, u32, u32);
    u32 source;
    std::set<u32> copied;
    const char* what;
  };
  // Class471 takes 8 to 33 and 36 to 53, Class226 only 8 to 33 and 36 to 41. The mixed pairs and
  // the null source expect no change at all.
  const Case cases[] = {
      {&Class471CopyFrom, of471, Range(Range(Range({}, 8, 34), 36, 44), 44, 54), "Class471"},
      {&Class226CopyFrom, of226, Range(Range({}, 8, 34), 36, 42), "Class226: +34 and +35 kept"},
      {&Class471CopyFrom, of226, {}, "Class471 from a Class226"},
      {&Class226CopyFrom, of471, {}, "Class226 from a Class471"},
      {&Class226CopyFrom, 0, {}, "no source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new destination for each case, so bytes copied by one case cannot hide a miss in the next.
    const u32 destination = Patterned(64, 0x10);
    c.copy(g, destination, c.source);
    // A null source is replaced by the destination just to pass a readable address; its copied set
    // is empty, so the address is not used.
    ExpectCopied(destination, c.source != 0 ? c.source : destination, 64, 0x10, c.copied);
  }
  // The object does not affect the answer: a block that counts as Class471 still gives the
  // Class504 type.
  EXPECT_EQ(Class504TypeOf(g, of471), type504);
}

}  // namespace
}  // namespace corvale::guest::script
