// The indexed value setters (bounds, equal values, NaN, single rounding),
// Class201's assignment with its handle re-pointing, and the order of the
// Class7ABC85D2 destructor body and copy, against recording fakes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/classes/class_bodies.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::classes {
namespace {

template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

// Arrays and handled objects are built straight in guest memory, because the routines under test
// find both by address: an array through a word in the object, an object through the handle table.
class ClassBodiesTest : public guest::testing::ClassRowTest {
 protected:
  // A counted array of words; returns its first element.
  u32 Array(const std::vector<u32>& words) {
    // The count sits in the word just before the address handed back, which is where a setter
    // finds its bound. Array({7, 8}) takes 12 bytes: the count 2 at the block, 7 at block + 4 and
    // 8 at block + 8, and block + 4 is returned.
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  // An object in the handle table under `handle`.
  u32 Handled(u32 handle) {
    // The full handle goes into the object while only its masked index picks the table slot, so a
    // lookup can tell a live handle from one that merely shares the slot.
    const u32 object = env.Alloc(128);
    g.At<core::ManagedObject>(object).handle = handle;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & core::kHandleIndexMask), object);
    return object;
  }
};

constexpr u32 kPropagate = A(guest::script::elements::routine::PropagateFlagsToChildren);

TEST_F(ClassBodiesTest, IndexedSettersChangeOnlyEntriesInsideTheArrayThatDiffer) {
  const u32 object = env.Alloc(340);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct FloatCase {
    s32 index;
    // Kept as a double because the setter compares before it narrows. Floats just above 1.0 lie
    // 2^-23 apart, so 1 + 2^-24 is exactly half way and goes to the even 0x3F800000. Adding 2^-30
    // more passes the half and must give 0x3F800001; rounding in two steps could lose that last
    // bit.
    double value;
    u32 result, bits;  // the entry's bits afterwards
  };
  // Entries [1.0, 2.0, NaN]; each case starts from them.
  const FloatCase floats[] = {
      {-1, 5.0, 0, 0},
      {3, 5.0, 0, 0},                               // the count
      {2, 5.0, 1, 0x40A00000},                      // count - 1
      {1, 2.0, 0, 0x40000000},                      // the stored value
      {0, 1.0 + std::ldexp(1.0, -30), 1, 0x3F800000},  // differs as a double, stored rounded to 1.0f
      {0, 1.0 + std::ldexp(1.0, -24), 1, 0x3F800000},  // a tie rounds to even
      {0, 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -30), 1, 0x3F800001},
      {2, static_cast<double>(nan), 1, std::bit_cast<u32>(nan)},  // NaN over NaN
      {1, static_cast<double>(nan), 1, std::bit_cast<u32>(nan)},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.index);
    // Each case gets its own array, since an entry stored by one row would change what the next
    // row compares against.
    const u32 array = Array({0x3F800000, 0x40000000, std::bit_cast<u32>(nan)});
    g.Write<u32>(object + 324, array);
    journal.clear();
    Track(kPropagate, 1);
    EXPECT_EQ(SetIndexedFloat(g, object, c.index, c.value), c.result);
    // The result is 0 or 1, so comparing it with the journal's length demands one propagation for
    // a change and none for a refusal.
    EXPECT_EQ(journal.size(), c.result) << "propagated exactly when changed";
    // Result 0 with bits 0 marks an index outside the array, where there is no entry to read back.
    // Index -1 would wrap to array - 4 and read the count word instead.
    if (c.result != 0 || c.bits != 0) {
      EXPECT_EQ(g.Read<u32>(array + 4 * static_cast<u32>(c.index)), c.bits);
    }
  }
  // A NaN is stored and propagated on every call.
  journal.clear();
  g.Write<u32>(object + 324, Array({0}));
  // NaN is unequal even to itself, so the test for a different value succeeds each time and three
  // equal calls leave three journal entries.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SetIndexedFloat(g, object, 0, std::nan("")), 1u);
  EXPECT_EQ(journal.size(), 3u);

  struct WordCase {
    s32 index;
    u32 value, result;
  };
  // With two entries, index 2 is the count and is refused, index 1 replaces 8 by 9, and index 0
  // already holds 7 and so reports no change.
  for (const WordCase& c : {WordCase{-1, 9, 0}, WordCase{2, 9, 0}, WordCase{1, 9, 1}, WordCase{0, 7, 0}}) {
    const u32 array = Array({7, 8});
    g.Write<u32>(object + 332, array);
    journal.clear();
    EXPECT_EQ(SetIndexedWord(g, object, c.index, c.value), c.result) << c.index;
    EXPECT_EQ(journal.size(), c.result);
    if (c.result) {
      EXPECT_EQ(g.Read<u32>(array + 4 * static_cast<u32>(c.index)), c.value);
    }
  }
  // With the array word at 0 there is no count at array - 4 to consult, so the setter has to
  // answer 0 before looking for a bound.
  g.Write<u32>(object + 332, 0);
  EXPECT_EQ(SetIndexedWord(g, object, 0, 1), 0u) << "no array, no entry";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ClassBodiesTest, Class201RepointsAHandleToItsOwnFirstClass182AndKeepsOthers) {
  const u32 type = Descriptor(5);
  // The type is fixed here so that the search fake can check it is asked for Class182 and nothing
  // else.
  Answer(A(guest::script::routine::Class182GetType), type);
  Track(A(guest::core::routine::CloneOwnedPtrArray), 2);
  Track(A(guest::objects::routine::OwnedPtrAssign), 2);
  const u32 source = env.Alloc(32), destination = env.Alloc(32);
  // These three resolve through the table. 0x00050013 has to be live for its row to mean another
  // object, while 0x00060011 is given no object and so serves as the dead handle.
  const u32 theirs = Handled(0x00030011), ours = Handled(0x00040012), other = Handled(0x00050013);
  u32 first_of_destination = ours;
  // Answers by container: the source yields its own object and the destination whatever the
  // current row says. The variable is captured by reference, so a row can change the answer
  // without a new fake.
  F(A(guest::core::routine::FindFirstOfType)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, type);
    c.r3.u64 = c.r3.u32 == source ? theirs : c.r3.u32 == destination ? first_of_destination : 0;
  });
  struct Case {
    const char* what;
    u32 handle, first, expected;
  };
  const Case cases[] = {
      {"the source's own first Class182", 0x00030011, ours, 0x00040012},
      {"the same without one of its own", 0x00030011, 0, 0},
      {"another object", 0x00050013, ours, 0x00050013},
      {"a dead handle", 0x00060011, ours, 0x00060011},
      {"no handle", 0, ours, 0},
  };
  (void)other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    first_of_destination = c.first;
    // The low two bits come from the source and the rest stay: (0xF1 & ~3) | (0x102 & 3) = 0xF0 |
    // 2 = 0xF2. Bit 0x100 of the source must not cross over.
    g.Write<u32>(source + 8, 0x102);
    g.Write<u32>(destination + 8, 0xF1);
    g.Write<u32>(source + 12, c.handle);
    g.Write<u32>(source + 16, 0x1616);
    Class201Assign(g, destination, source);
    EXPECT_EQ(g.Read<u32>(destination + 8), 0xF2u) << "only the two low flag bits";
    EXPECT_EQ(g.Read<u32>(destination + 12), c.expected);
    EXPECT_EQ(g.Read<u32>(destination + 16), 0x1616u);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::core::routine::CloneOwnedPtrArray), {destination + 20, source + 20}),
                                                 Line(A(guest::objects::routine::OwnedPtrAssign), {destination + 28, source + 28})}));
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ClassBodiesTest, Class7ABC85D2ReleasesAndCopiesInItsOrder) {
  const u32 object = env.Alloc(464), source = env.Alloc(464);
  // The vtable is in place before the first release.
  F(A(guest::effects::routine::ReleasePointerArray)).Does([&](PPCContext& c, u8*) {
    // Logs the offset within the object, and adds the suffix only if the vtable word is already
    // written when the release runs. The test never writes that word itself, so the suffix shows
    // that the destructor did.
    journal.push_back("release +" + std::to_string(c.r3.u32 - object) + (g.Read<u32>(object) == guest::script::title::kClass7ABC85D2Vtable ? " vtable" : ""));
  });
  Track(A(guest::script::elements::routine::TrackedElementDestroy), 1);
  Track(A(guest::core::routine::FreeCountedArray), 1);
  Track(A(guest::core::routine::ManagedObjectDestroy), 1);
  Class7ABC85D2Destroy(g, object);
  // Members go in the reverse of the order in which the copy below visits them, and the managed
  // base goes last because it is still needed until its members are gone.
  EXPECT_EQ(journal, (std::vector<std::string>{"release +440 vtable", "release +436 vtable", "release +432 vtable",
                                               Line(A(guest::script::elements::routine::TrackedElementDestroy), {object + 112}),
                                               Line(A(guest::core::routine::FreeCountedArray), {object + 96}),
                                               Line(A(guest::core::routine::ManagedObjectDestroy), {object})}));

  // The copy: each list holds one element on both sides, so the float list
  // copy copies that element in place; the two raw word lists go to the raw
  // list assignment at its own address.
  journal.clear();
  Track(A(guest::core::routine::ManagedObjectCopyFrom), 2);
  Track(A(guest::script::routine::PointerArrayAssign), 2);
  Track(A(guest::script::elements::routine::ClassC3E82354Assign), 2);
  Track(A(guest::input::routine::FloatArrayAssign), 2);
  Track(A(guest::script::routine::OwnedArrayAssign), 2);
  for (const u32 at : {432u, 436u, 440u}) {
    g.Write<u32>(object + at, Array({0}));
    g.Write<u32>(source + at, Array({0}));
  }
  // Each source word holds its own offset, so after the copy e(word) == word proves that it
  // arrived at the same place and was not swapped with a neighbour.
  for (u32 word = 88; word <= 92; word += 4) g.Write<u32>(source + word, word);
  for (u32 word = 444; word <= 460; word += 4) g.Write<u32>(source + word, word);
  EXPECT_EQ(Class7ABC85D2CopyFrom(g, object, source), object);
  // Both are read after the copy. The expected +432 arguments are therefore the array pointers
  // themselves, while +436 and +440 are passed as the addresses of the fields.
  const auto e = [&](u32 at) { return g.Read<u32>(object + at); };
  const auto s = [&](u32 at) { return g.Read<u32>(source + at); };
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(A(guest::core::routine::ManagedObjectCopyFrom), {object, source}),
                         Line(A(guest::script::routine::PointerArrayAssign), {object + 96, source + 96}),
                         Line(A(guest::script::elements::routine::ClassC3E82354Assign), {object + 112, source + 112}),
                         Line(A(guest::input::routine::FloatArrayAssign), {e(432), s(432)}),
                         Line(A(guest::script::routine::OwnedArrayAssign), {object + 436, source + 436}),
                         Line(A(guest::script::routine::OwnedArrayAssign), {object + 440, source + 440}),
                     }));
  for (const u32 word : {88u, 92u, 444u, 448u, 452u, 456u, 460u}) EXPECT_EQ(e(word), word);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::classes
