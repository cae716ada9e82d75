// The save-data element's copy and teardown, the string table over a real
// bit stream, the presence snapshot of a ring of marked objects, and the
// save-slot, key and parameter-post evaluators.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/save/object_presence.h"
#include "guest/script/save/save_data_element.h"
#include "guest/script/save/save_slot_evaluators.h"
#include "guest/script/save/string_table.h"
#include "guest/script/save/title_data.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::save {
namespace {

namespace sr = guest::script::routine;
// Neither value is the 0 or 1 its title constant is named for, so a matching result shows that the
// evaluator loaded the constant from title memory. Both are exact in binary, so plain EXPECT_EQ
// works.
constexpr float kNo = 0.25f, kYes = 0.75f;
constexpr u32 kEvalVtable = 0x82007A00;
constexpr u32 kEvalFake = 0x823FE000;
constexpr u32 kRootTypeVtable = 0x82007A80;

// Builds save-data structures by raw offset in guest memory. The helpers write only the fields a
// test needs and rely on New returning zeroed memory for everything else, such as terminators,
// stream positions and empty lists.
class SaveDataTest : public script::testing::ManagedObjectsTest {
 protected:
  // The base SetUp has to come first, because it prepares the environment these constants are
  // written to. A derived fixture's SetUp must call this one for the same reason, as gtest runs
  // only the most derived override.
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kNo);
    env.PutTitle<float>(guest::core::title::kFloatOne, kYes);
  }
  // `room` counts 16-bit units including the terminator, and a text longer than `room` still gets
  // its full length plus one. The terminator is not stored; it is the zeroed last unit.
  u32 WText(const std::u16string& t, u32 room = 0) {
    const u32 n = std::max<u32>(room, static_cast<u32>(t.size()) + 1);
    const u32 at = New(2 * n);
    for (size_t i = 0; i < t.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), t[i]);
    return at;
  }
  // `most` ends the read when a buffer has no terminator, so a broken string yields a wrong text
  // instead of an endless loop.
  std::u16string Text(u32 at, u32 most = 300) {
    std::u16string t;
    for (u32 i = 0; i < most && g.Read<u16>(at + 2 * i) != 0; ++i) t.push_back(g.Read<u16>(at + 2 * i));
    return t;
  }
  // A counted array of `room` 16-bit units (or just enough for `t`, with no
  // terminator) holding `t`.
  u32 Units(const std::u16string& t, u32 room = 0) {
    const u32 n = std::max<u32>(room, static_cast<u32>(t.size()));
    // The count word goes in front and four spare bytes go behind. With u"QR" the units fill
    // offsets 4 to 7 of the block, so the spare word sits at the returned address plus 4, where a
    // test can place a guard value.
    const u32 block = New(4 + 2 * n + 4);
    g.Write<u32>(block, n);
    for (size_t i = 0; i < t.size(); ++i) g.Write<u16>(block + 4 + 2 * static_cast<u32>(i), t[i]);
    return block + 4;
  }
  // Makes a counted array of `n` blocks of 512 bytes and marks only the first unit of each block.
  // Blocks(2, 0x51) puts 0x51 at +0 and 0x52 at +512, so a copy that takes one block too few is
  // visible.
  u32 Blocks(u32 n, u16 first) {
    const u32 block = New(4 + 512 * n);
    g.Write<u32>(block, n);
    for (u32 i = 0; i < n; ++i) g.Write<u16>(block + 4 + 512 * i, static_cast<u16>(first + i));
    return block + 4;
  }
  // Fills in the buffer address at +0 and the size in bytes at +4. The position at +8 counts bits
  // and starts at zero; tests rewind a stream by writing 0 there before reading it back.
  u32 Stream(u32 bytes) {
    const u32 s = New(sizeof(core::BitStream));
    g.Write<u32>(s, New(bytes));
    g.Write<s32>(s + 4, static_cast<s32>(bytes));
    return s;
  }
  // The capacity at +8 is the table's own limit and is independent of the buffers' counts, so a
  // test can make the two disagree.
  u32 Table(s32 capacity, std::vector<u32> buffers) {
    const u32 t = New(16);
    g.Write<s32>(t + 8, capacity);
    g.Write<u32>(t + 12, Array(buffers));
    return t;
  }
};

// ---------------------------------------------------------------------------
// The element

TEST_F(SaveDataTest, ElementCopyTakesEveryFieldButVtableAndOwner) {
  const u32 from = New(592), to = New(592);
  // The vtable and owner words differ between the two elements, so the checks can tell a kept word
  // from a copied one.
  g.Write<u32>(from, 0x1111);
  g.Write<u32>(from + 4, 0x2222);
  g.Write<u32>(to, 0xAAAA);
  g.Write<u32>(to + 4, 0xBBBB);
  // Multiplying by 7 gives a byte pattern that repeats only after 256 bytes, so a field copied to
  // a slightly wrong offset does not match by chance.
  for (u32 b = 8; b < 560; ++b) g.Write<u8>(from + b, static_cast<u8>(b * 7));
  // A copy that stopped at this terminator would leave zeros in the destination, while the source
  // still holds the pattern: byte 50, for example, is 350 modulo 256, or 94.
  g.Write<u16>(from + 48, 0);  // a short first text: what follows its terminator is copied too
  for (u32 b = 576; b < 585; ++b) g.Write<u8>(from + b, static_cast<u8>(b));
  g.Write<u32>(from + 588, 0xC0FFEE);
  // Name tables A of one count (copied in place), B of two counts.
  g.Write<u32>(from + 564, Array({Blocks(1, 0x41)}));
  // One array of one block on both sides: the destination can be reused, and only its contents
  // need to change from 0x61 to 0x41.
  g.Write<u32>(to + 564, Array({Blocks(1, 0x61)}));
  // Here the source has two arrays against the destination's one, so the list has to grow. The
  // arrays hold two blocks and one block, which shows that each array's own count is followed.
  g.Write<u32>(from + 572, Array({Blocks(2, 0x51), Blocks(1, 0x59)}));
  g.Write<u32>(to + 572, Array({Blocks(1, 0x71)}));
  // The addresses are taken before the assignment so that reuse can be told apart from a new
  // allocation holding equal contents.
  const u32 kept = g.Read<u32>(to + 564), kept_block = g.Read<u32>(kept);

  EXPECT_EQ(SaveDataElementAssign(g, to, from), to);
  EXPECT_EQ(g.Read<u32>(to), 0xAAAAu);
  EXPECT_EQ(g.Read<u32>(to + 4), 0xBBBBu);
  for (u32 b = 8; b < 560; ++b) ASSERT_EQ(g.Read<u8>(to + b), g.Read<u8>(from + b)) << b;
  for (u32 b = 576; b < 585; ++b) EXPECT_EQ(g.Read<u8>(to + b), g.Read<u8>(from + b)) << b;
  EXPECT_EQ(g.Read<u32>(to + 588), 0xC0FFEEu);
  EXPECT_EQ(g.Read<u32>(to + 564), kept) << "equal counts keep the list";
  EXPECT_EQ(g.Read<u32>(kept), kept_block) << "and its arrays";
  EXPECT_EQ(g.Read<u16>(kept_block), 0x41);
  const u32 b = g.Read<u32>(to + 572);
  ASSERT_EQ(Elements(b).size(), 2u);
  // The mask drops the top two bits of the count word in front of the array, leaving only the
  // number of blocks to compare.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(b) - 4) & 0x3FFFFFFF, 2u) << "two blocks";
  EXPECT_EQ(g.Read<u16>(g.Read<u32>(b) + 512), 0x52);
  EXPECT_EQ(g.Read<u16>(g.Read<u32>(b + 4)), 0x59);
  // Each element's teardown releases its own lists, so two elements must not point at the same
  // arrays.
  EXPECT_NE(g.Read<u32>(b), g.Read<u32>(g.Read<u32>(from + 572))) << "copies, not shared arrays";

  // An empty source list empties the destination's.
  g.Write<u32>(from + 572, 0);
  // The source list word is now 0, and the destination still holds two arrays from the first
  // assignment, so this pass has something to empty.
  SaveDataElementAssign(g, to, from);
  EXPECT_TRUE(Elements(g.Read<u32>(to + 572)).empty());
}

// The journal holds one line per call with its first argument, so comparing the whole vector
// checks the order, the arguments and that nothing else was released.
TEST_F(SaveDataTest, ElementTeardownReleasesTheListsLastFirstThenFrees) {
  Journal("release", AddressOf(guest::effects::routine::ReleasePointerArray), 1);
  Journal("free", AddressOf(guest::objects::routine::ObjectFree), 1);
  const u32 e = New(592);
  g.Write<u32>(e, 0x1234);
  // Flag 0 only tears the element down; flag 1 also frees its memory. Both return the element's
  // address.
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    EXPECT_EQ(SaveDataElementDeletingDestructor(g, e, flags), e);
    std::vector<std::string> want;
    // The four list fields go from the highest offset to the lowest, the reverse of their layout,
    // and the free must come after them because the fields lie inside the element.
    for (const u32 at : {572u, 568u, 564u, 560u}) want.push_back(fmt::format("release {:X}", e + at));
    if (flags != 0) want.push_back(fmt::format("free {:X}", e));
    EXPECT_EQ(journal, want) << flags;
    // Teardown ends with the base class's vtable in the first word, as a C++ destructor chain
    // leaves it.
    EXPECT_EQ(g.Read<u32>(e), guest::core::title::kCoreObjectVtable);
  }
}

// ---------------------------------------------------------------------------
// The string table

TEST_F(SaveDataTest, StringsAreCutToTheCapacityAndToTheCallersBuffer) {
  // Capacity and buffers are both six units, and the terminator takes one of them, so ten letters
  // are cut to the five in "ABCDE".
  const u32 t = Table(6, {Units(u"", 6), Units(u"", 6)});
  StringTableSetString(g, t, 0, WText(u"ABCDEFGHIJ"));
  EXPECT_EQ(Text(g.Read<u32>(g.Read<u32>(t + 12))), u"ABCDE");
  const u32 out = WText(u"", 16);
  // `size` is the caller's buffer in units, terminator included: 3 leaves room for two letters and
  // 1 for the terminator alone.
  struct Case {
    s32 size;
    std::u16string want;
  } cases[] = {{16, u"ABCDE"}, {3, u"AB"}, {1, u""}};
  for (const auto& c : cases) {
    // Puts an X in the buffer first, so the size 1 case passes only if the get really stores a
    // terminator.
    g.Write<u16>(out, 0x58);
    StringTableGetString(g, t, 0, out, c.size);
    EXPECT_EQ(Text(out), c.want) << c.size;
  }
  StringTableSetString(g, t, 1, WText(u"abcde"));
  EXPECT_EQ(StringTableCompareStrings(g, t, 0, 1), 0) << "no case";
  // Ignoring case, "ABCDE" and "abd" first differ at the third letter, where c sorts before d.
  // Swapping the indices has to flip the sign.
  StringTableSetString(g, t, 1, WText(u"abd"));
  EXPECT_LT(StringTableCompareStrings(g, t, 0, 1), 0);
  EXPECT_GT(StringTableCompareStrings(g, t, 1, 0), 0);
}

TEST_F(SaveDataTest, StringListsRoundTripThroughABitStream) {
  // The empty string in the middle checks that a zero-length entry keeps its place and does not
  // shift the one after it.
  const u32 from = Table(8, {Units(u"one", 8), Units(u"", 8), Units(u"three", 8)});
  const u32 stream = Stream(256);
  StringTableWriteBits(g, from, Ptr<core::BitStream>(stream));
  const s32 written = g.Read<s32>(stream + 8);
  g.Write<s32>(stream + 8, 0);
  // The destination starts with one entry of other text, so reading has to grow the list to three
  // and replace what was there.
  const u32 to = Table(8, {Units(u"old", 8)});
  StringTableReadBits(g, to, Ptr<core::BitStream>(stream));
  // The reader must end on the same bit as the writer. Otherwise whatever follows the table in a
  // stream would be read from the wrong position.
  EXPECT_EQ(g.Read<s32>(stream + 8), written);
  const u32 list = g.Read<u32>(to + 12);
  ASSERT_EQ(Elements(list).size(), 3u);
  const u32 out = WText(u"", 8);
  for (const auto& [i, want] : std::vector<std::pair<s32, std::u16string>>{{0, u"one"}, {1, u""}, {2, u"three"}}) {
    StringTableGetString(g, to, i, out, 8);
    EXPECT_EQ(Text(out), want) << i;
  }
  // An empty list is its count alone: a compact 0 takes two bits.
  const u32 empty = Table(8, {}), s2 = Stream(16);
  StringTableWriteBits(g, empty, Ptr<core::BitStream>(s2));
  EXPECT_EQ(g.Read<s32>(s2 + 8), 2);
}

// A list read from a stream holds the stream's lengths: a two-unit buffer
// with no terminator under a capacity of 8 used to take eight units on a
// set and be read past its end on a get or a compare; indices from scripts
// outside the list used to write and read wherever the list's words led.
TEST_F(SaveDataTest, ShortBuffersAndIndicesOutsideTheListStayInside) {
  // Both buffers hold exactly their letters and no terminator, so each buffer's count is the only
  // thing that marks its end; the table's capacity of 8 is larger than either.
  const u32 shortest = Units(u"QR"), next = Units(u"qrs");
  const u32 guard = shortest + 4;  // the word behind the short buffer
  g.Write<u32>(guard, 0x5A5A5A5A);
  const u32 t = Table(8, {shortest, next});
  const u32 out = WText(u"", 8);

  StringTableGetString(g, t, 0, out, 8);
  EXPECT_EQ(Text(out), u"QR");
  // The first two letters are equal when case is ignored, so the shorter string sorts first.
  EXPECT_LT(StringTableCompareStrings(g, t, 0, 1), 0) << "QR ends at its count";
  // Two units leave room for one letter and a terminator, so "LONGER" becomes "L" and the guard
  // word behind stays as it was.
  StringTableSetString(g, t, 0, WText(u"LONGER"));
  EXPECT_EQ(g.Read<u16>(shortest), u'L');
  EXPECT_EQ(g.Read<u16>(shortest + 2), 0) << "cut to the buffer's two units";
  EXPECT_EQ(g.Read<u32>(guard), 0x5A5A5A5Au);

  const u32 list = g.Read<u32>(t + 12);
  // The four words are the list's count, its two entries and the word behind them, which covers
  // the places that indices -1 and 2 would reach.
  const std::vector<u32> before = Words(list - 4, 4);
  // -1 would land on the count word and 2 on the word behind the list. 0x40000000 times four wraps
  // to 0 in 32 bits and would reach entry 0, so the index has to be checked before it is scaled.
  for (const s32 index : {-1, 2, 0x40000000}) {
    StringTableSetString(g, t, index, WText(u"X"));
    // A get with a bad index must still write an empty string; the X shows whether it did.
    g.Write<u16>(out, 0x58);
    StringTableGetString(g, t, index, out, 8);
    EXPECT_EQ(Text(out), u"") << index;
    // A bad index on either side compares as 0, the same answer as for equal strings, so a caller
    // cannot tell the two apart from the result.
    EXPECT_EQ(StringTableCompareStrings(g, t, index, 0), 0) << index;
    EXPECT_EQ(StringTableCompareStrings(g, t, 1, index), 0) << index;
  }
  EXPECT_EQ(Words(list - 4, 4), before);
}

TEST_F(SaveDataTest, StringTableDeletionFreesItsBuffersAndTheTableOnRequest) {
  Journal("release", AddressOf(guest::effects::routine::ReleasePointerArray), 1);
  Journal("free", AddressOf(guest::objects::routine::ObjectFree), 1);
  const u32 t = Table(4, {});
  EXPECT_EQ(StringTableDeletingDestructor(g, t, 1), t);
  // The buffer list at +12 is released before the table that contains it is freed.
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("release {:X}", t + 12), fmt::format("free {:X}", t)}));
  EXPECT_EQ(g.Read<u32>(t), guest::core::title::kRootVtable);
}

// ---------------------------------------------------------------------------
// The presence snapshot

class PresenceTest : public SaveDataTest {
 protected:
  // The two faked type answers let the search tell the container's class from any other: an object
  // with kRootTypeVtable reports the root type and must not be taken for the container.
  void SetUp() override {
    SaveDataTest::SetUp();
    env.FakeAt(AddressOf(sr::Class142GetType)).Returns(log.type);
    env.PutTitleVtable(kRootTypeVtable, {AddressOf(guest::core::routine::RootObjectGetType)});
    root = New(128);
  }
  // A ring of objects with the given flag words; the container below root.
  std::vector<u32> Ring(const std::vector<u32>& flags, bool closed = true) {
    std::vector<u32> objects;
    for (size_t i = 0; i < flags.size(); ++i) {
      const u32 o = New(80);
      g.Write<u32>(o, script::testing::kLeafVtable);
      // The two id words follow the object's index and start from different bases, so a swapped
      // word or a record from a neighbouring object shows up in the comparison.
      g.Write<u32>(o + 48, 0x100 + static_cast<u32>(i));
      g.Write<u32>(o + 52, 0x9000 + static_cast<u32>(i));
      g.Write<u32>(o + 56, flags[i]);
      // The link to the next object is at +72. With `closed` false the last one stays 0, and a
      // closed ring of one object links to itself.
      if (!objects.empty()) g.Write<u32>(objects.back() + 72, o);
      objects.push_back(o);
    }
    if (closed && !objects.empty()) g.Write<u32>(objects.back() + 72, objects.front());
    // The container sits below a first child of another class.
    const u32 container = NewLeaf(objects.empty() ? 0 : objects.front());
    const u32 other = New(128);
    g.Write<u32>(other, kRootTypeVtable);
    // The child list is at +96 on both levels, so the search has to pass through an object of
    // another class and go down into its children. Calling Ring again replaces root's list and
    // with it the ring under test.
    g.Write<u32>(other + 96, Array({container}));
    g.Write<u32>(root + 96, Array({other}));
    return objects;
  }
  // Reads what WriteObjectPresence wrote: the count and each record's words.
  std::vector<std::vector<u32>> Read(u32 stream) {
    // Rewinds the stream, then mirrors the writer: one signed count, then four unsigned words per
    // record. Reading with other widths or in another order would misplace every later word.
    g.Write<s32>(stream + 8, 0);
    const u32 word = New(4);
    g.Call(guest::core::routine::BitStreamReadS32, Ptr<core::BitStream>(stream), word, 32, u8{1});
    std::vector<std::vector<u32>> records;
    for (u32 n = g.Read<u32>(word); n != 0; --n) {
      std::vector<u32> r;
      for (int k = 0; k < 4; ++k) {
        g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), word, 32, u8{1});
        r.push_back(g.Read<u32>(word));
      }
      records.push_back(r);
    }
    return records;
  }
  // Fills the presence table (the pending-record list a snapshot's reader
  // fills) with the id words of the objects.
  void TableOf(const std::vector<u32>& objects) {
    // Records are 20 bytes apart with the id pair at +8 and +12. Records beyond the new count are
    // not cleared, so a shorter table leaves the old ones in memory behind it.
    const u32 records = guest::core::title::kPendingEventBatch;
    for (size_t i = 0; i < objects.size(); ++i) {
      g.Write<u32>(records + 20 * static_cast<u32>(i) + 8, g.Read<u32>(objects[i] + 48));
      g.Write<u32>(records + 20 * static_cast<u32>(i) + 12, g.Read<u32>(objects[i] + 52));
    }
    g.Write<s32>(guest::core::title::kPendingBatchCount, static_cast<s32>(objects.size()));
  }
  // Returns 0 when the marked objects and the table agree and 1 otherwise; both calls find the
  // ring by searching from `root`.
  u32 Changed() { return env.Call<u32>(AddressOf(sr::ObjectPresenceChanged), root); }
  void Write(u32 stream) { env.Call(AddressOf(sr::WriteObjectPresence), root, stream); }
  u32 root = 0;
};

TEST_F(PresenceTest, TheFirstHundredMarkedObjectsInRingOrderAreWritten) {
  // 150 objects is well over the limit of 100, so the writer has to stop by count and not at the
  // end of the ring.
  std::vector<u32> flags(150, 0x40040);
  flags[3] = 0x40000;   // not marked: bit 0x40 clear
  flags[4] = 0x80041;   // marked by the other bit
  const std::vector<u32> ring = Ring(flags);
  // A hundred records of four 32-bit words are 1600 bytes, so the limit of 100 is reached long
  // before the buffer is full.
  const u32 stream = Stream(8192);
  Write(stream);
  const auto records = Read(stream);
  ASSERT_EQ(records.size(), 100u);
  const u32 type_word = g.Read<u32>(log.type + 4);
  // Object 4 becomes record 3 because object 3 is left out. Its flag word 0x80041 is written as
  // 0x80000: the low bits, the mark among them, are dropped.
  EXPECT_EQ(records[3], (std::vector<u32>{type_word, 0x104, 0x9004, 0x80000}));
  EXPECT_EQ(records[99][1], 0x100u + 100) << "object 3 is skipped, so the hundredth is object 100";
  EXPECT_EQ(records[0], (std::vector<u32>{type_word, 0x100, 0x9000, 0x40000}));
}

TEST_F(PresenceTest, TheMarkedObjectsAreComparedWithThePresenceTable) {
  // Objects 0, 1 and 3 carry bit 0x40 and object 2 does not, so a matching table has three
  // records.
  const std::vector<u32> ring = Ring({0x40040, 0x80040, 0x40000, 0x40040});
  std::vector<u32> marked = {ring[0], ring[1], ring[3]};
  TableOf(marked);
  EXPECT_EQ(Changed(), 0u);
  marked.pop_back();
  TableOf(marked);
  EXPECT_EQ(Changed(), 1u) << "one marked object is not in the table";
  marked.push_back(ring[3]);
  marked.push_back(ring[2]);
  TableOf(marked);
  EXPECT_EQ(Changed(), 1u) << "one more in the table than marked";
  // The new object's id words are both zero and match nothing in the ring. Comparing counts alone
  // would find three on each side and report no change.
  TableOf({ring[0], ring[1], New(80)});
  EXPECT_EQ(Changed(), 1u) << "as many records as marked objects, one of them another object's";
  TableOf({ring[0], ring[1], ring[3]});
  g.Write<s32>(guest::core::title::kPendingBatchCount, -1);
  EXPECT_EQ(Changed(), 1u) << "a negative count holds no record";
  // Only the first count records are the table's.
  TableOf({ring[0], ring[1], ring[3]});
  // The third record still holds object 3's ids in memory, so only the count keeps the lookup from
  // finding it.
  g.Write<s32>(guest::core::title::kPendingBatchCount, 2);
  // The lookup takes the address of the id pair at object + 48, not the object's own address.
  EXPECT_TRUE(IsInPresenceTable(g, root, ring[1] + 48));
  EXPECT_FALSE(IsInPresenceTable(g, root, ring[3] + 48));
}

TEST_F(PresenceTest, EmptyRingsAndNoContainerWriteTheCountZero) {
  // The first pass has a container with no first object, the second has no children under root at
  // all. Both must behave like a ring with nothing marked.
  for (const bool container : {true, false}) {
    if (container) Ring({});
    else g.Write<u32>(root + 96, 0);
    const u32 stream = Stream(64);
    Write(stream);
    // A position of 2 bits means that only the compact zero count was written and no record
    // followed.
    EXPECT_EQ(g.Read<s32>(stream + 8), 2) << container;
    TableOf({});
    EXPECT_EQ(Changed(), 0u);
    TableOf({New(80)});
    EXPECT_EQ(Changed(), 1u);
  }
}

// A ring whose last link is 0, or that never leads back to its first
// object, used to be walked through address 0 or for ever.
TEST_F(PresenceTest, RingWalksStopAtAZeroLinkOrAfterThirtyThousandObjects) {
  // The last link stays 0 here, so the walk has to end there and still count all three objects,
  // the last one included.
  const std::vector<u32> open = Ring({0x40040, 0x40040, 0x40040}, false);
  TableOf(open);
  EXPECT_EQ(Changed(), 0u);
  // The last object links to the second: a loop that misses the first.
  const std::vector<u32> loop = Ring({0x40040, 0x40000, 0x40000});
  g.Write<u32>(loop[2] + 72, loop[1]);
  TableOf({loop[0]});
  EXPECT_EQ(Changed(), 0u);
  const u32 stream = Stream(64);
  Write(stream);
  EXPECT_EQ(Read(stream).size(), 1u);
}

// ---------------------------------------------------------------------------
// The evaluators

class EvaluatorsTest : public SaveDataTest {
 protected:
  void SetUp() override {
    SaveDataTest::SetUp();
    // Slot 13 returns the element's number and slot 17 answers whether it holds a key. The
    // remaining slots are 0.
    env.PutTitleVtable(kEvalVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kEvalFake, 0, 0, 0, kEvalFake + 4});
    // f1 is the PowerPC register for a floating-point result. `value` is read at call time, so a
    // test can change it between evaluations.
    env.FakeAt(kEvalFake).Does([this](PPCContext& c, u8*) { c.f[1] = value; });
    env.FakeAt(kEvalFake + 4).Does([this](PPCContext& c, u8*) {
      keys.push_back(g.Read<u32>(c.r4.u32));
      // Only the low byte is the answer. Bit 0x100 is always set, so a caller that tested the
      // whole register would see yes even when has_key is 0.
      c.r3.u64 = 0x100 | has_key;
    });
    session = New(6440);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    for (int i = 0; i < 3; ++i) elements.push_back(New(592));
    // The context lies at +6272 in the session: its element array is at +84 and its current slot
    // at +52. Slot 1 is chosen so that a fallback to slot 0 gives itself away.
    g.Write<u32>(session + 6272 + 84, Array(elements));
    g.Write<u32>(session + 6272 + 52, 1);
    node = New(40);
  }
  u32 Element(u32 at = 0) {
    const u32 e = New(16);
    g.Write<u32>(e, kEvalVtable);
    return e + at;
  }
  // The kind is at node + 8. The other node fields keep what the test last wrote, so a selector at
  // +12 carries over to later calls.
  float Eval(u32 kind) {
    g.Write<u32>(node + 8, kind);
    return Class436Evaluate(g, node);
  }
  double value = 0;
  u8 has_key = 0;
  std::vector<u32> keys;
  u32 session = 0, node = 0;
  std::vector<u32> elements;
};

TEST_F(EvaluatorsTest, SaveSlotQueriesByKind) {
  const u32 e = elements[1];
  env.FakeAt(AddressOf(sr::SettingsSaveRecordChecksum)).Returns(0x1234);
  // The constants differ from each other and from kNo and kYes, so a result shows which one was
  // read. For the ticks case, -6 times 0.5 gives -3.
  env.PutTitle<float>(guest::script::title::kTimeStep, 0.125f);
  env.PutTitle<float>(save::title::kSettingsLevel, 3.5f);
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  g.Write<s32>(guest::core::title::kWorldTimeStep, -6);
  for (u32 u = 0; u < 4; ++u) g.Write<u8>(save::title::kUserRecords + 2116 * u, 1);
  s32 user = 2;
  // `user` is captured by reference so the loop at the end can change it, and it is sign-extended
  // so that -1 arrives as a negative 64-bit register value.
  env.FakeAt(AddressOf(sr::GetCurrentSlotEntry)).Does([&](PPCContext& c, u8*) { c.r3.u64 = static_cast<u64>(static_cast<s64>(user)); });
  struct Case {
    const char* what;
    u32 kind;
    u32 checksum;
    float want;
  } cases[] = {
      {"kind 1", 1, 0, kNo},         {"kind 2", 2, 0, kNo},         {"kind 3", 3, 0, kNo},
      {"kind 5", 5, 0, kNo},         {"user 2 flagged", 4, 0, kYes}, {"changed", 6, 0x99, kYes},
      {"unchanged", 6, 0x1234, kNo}, {"no checksum", 7, 0, kYes},   {"checksum", 7, 5, kNo},
      {"time step", 8, 0, 0.125f},   {"level", 9, 0, 3.5f},         {"all users", 10, 0, kYes},
      {"ticks", 11, 0, -3.0f},       {"kind 12", 12, 0, kNo},       {"kind 400", 400, 0, kNo},
  };
  for (const auto& c : cases) {
    // The stored checksum is at +588. Kind 6 compares it with the freshly computed 0x1234, while
    // kind 7 only asks whether it is zero.
    g.Write<u32>(e + 588, c.checksum);
    EXPECT_EQ(Eval(c.kind), c.want) << c.what;
  }
  // Clearing one record is enough to turn both answers: kind 4 looks at the current user's byte,
  // and kind 10 needs the byte set in all four.
  g.Write<u8>(save::title::kUserRecords + 2116 * 2, 0);
  EXPECT_EQ(Eval(4), kNo) << "user 2 not flagged";
  EXPECT_EQ(Eval(10), kNo) << "one user not flagged";
  // The slot's pad user is only one of the four users: user 4 used to read
  // the byte of a fifth record behind the four.
  g.Write<u8>(save::title::kUserRecords + 2116 * 4, 1);
  for (const s32 u : {-1, 4, 70}) {
    user = u;
    EXPECT_EQ(Eval(4), kNo) << u;
  }
}

TEST_F(EvaluatorsTest, SaveSlotKindZeroReadsTheElementsValueForTheKey) {
  // The key names the session's member 0 at slot 1 of its row.
  const u32 member = New(16);
  // The lookup runs from the key 0x77 to member 0, from there to row 0 of the element's list at
  // +560, and then to column 1 of that row, at byte 4, where 9.5 is stored.
  g.Write<u32>(member + 8, 0x77);
  g.Write<u32>(session + 6272 + 8, Array({member}));
  const u32 row = New(16);
  g.Write<float>(row + 4, 9.5f);
  g.Write<u32>(elements[1] + 560, Array({row}));
  // Stands in for the reference at node + 16: it checks which reference is evaluated and writes
  // the key into the record the caller passes in r4.
  env.FakeAt(AddressOf(sr::ElementRefEvaluate)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, node + 16);
    g.Write<u32>(c.r4.u32, 0x77);
  });
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset)).Returns(1);
  EXPECT_EQ(Eval(0), 9.5f);
}

TEST_F(EvaluatorsTest, SaveSlotChoiceSessionAndTickRounding) {
  env.FakeAt(AddressOf(sr::SettingsSaveRecordChecksum)).Returns(1);
  // Kind 6 now tells the slots apart: slots 1 and 2 answer yes, while slot 0 answers no, as does a
  // selector outside the array.
  g.Write<u32>(elements[0] + 588, 1);  // element 0 unchanged, 1 and 2 changed
  // The number is cut towards zero before the range check, so 2.9 picks slot 2 and -0.5 picks slot
  // 0, while -1 and 3 fall outside the three slots. NaN and 3e9 have no 32-bit integer value and
  // must choose no slot.
  struct Case {
    const char* what;
    bool element;
    double value;
    u32 filter;
    float want;
  } cases[] = {
      {"current slot 1", false, 0, 0, kYes},  {"element says 2.9: slot 2", true, 2.9, 0, kYes},
      {"element says 0", true, 0.0, 0, kNo},  {"element says -0.5: slot 0", true, -0.5, 0, kNo},
      {"element says -1", true, -1.0, 0, kNo}, {"element says 3", true, 3.0, 0, kNo},
      {"element says NaN", true, std::nan(""), 0, kNo}, {"element says 3e9", true, 3e9, 0, kNo},
      {"filter on: current slot", true, 0.0, 1, kYes},
  };
  for (const auto& c : cases) {
    value = c.value;
    g.Write<u32>(node + 12, c.element ? Element() : 0);
    // With this word set the selector is ignored: the last case's element says 0, which would
    // answer no, yet the yes comes from current slot 1.
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    EXPECT_EQ(Eval(6), c.want) << c.what;
  }
  g.Write<u32>(node + 12, Element() | 1);
  EXPECT_EQ(Eval(6), kYes) << "a tagged selector takes the current slot";
  // Element 1 has a stored checksum of 0, for which kind 7 would answer yes, so the no below can
  // only come from the missing array.
  g.Write<u32>(session + 6272 + 84, 0);
  g.Write<u32>(node + 12, 0);
  EXPECT_EQ(Eval(7), kNo) << "no element array";
  // No session: the context at +6272 of address 0 used to be read.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  g.Write<u32>(6272 + 84, Array({New(592)}));
  EXPECT_EQ(Eval(7), kNo);

  // Kind 11 rounds the tick count to single precision before the multiply.
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  g.Write<u32>(session + 6272 + 84, Array(elements));
  // Written as bits because the checks depend on the exact single-precision value nearest 0.1.
  env.PutTitle<u32>(guest::core::title::kTickScale, 0x3DCCCCCD);
  // Neither count fits a float's 24-bit significand: 16777217 rounds to 16777216 and -16777219 to
  // -16777220, ties going to the even significand. Multiplying by the scale then gives the listed
  // bits.
  for (const auto& [ticks, bits] : std::vector<std::pair<s32, u32>>{{16777217, 0x49CCCCCD}, {-16777219, 0xC9CCCCD0}}) {
    g.Write<s32>(guest::core::title::kWorldTimeStep, ticks);
    EXPECT_EQ(std::bit_cast<u32>(Eval(11)), bits) << ticks;
  }
}

TEST_F(EvaluatorsTest, KeyTestAsksTheElementForTheKey) {
  const u32 n = New(36);
  env.FakeAt(AddressOf(sr::ElementRefEvaluate)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the key record starts zeroed";
    g.Write<u32>(c.r4.u32, 0xBEEF);
  });
  // A zero word and a word with bit 0 set both count as no element, so the test answers no before
  // it evaluates the key.
  for (const u32 word : {0u, Element() | 1}) {
    g.Write<u32>(n + 8, word);
    EXPECT_EQ(Class307Evaluate(g, n), kNo) << word;
  }
  EXPECT_TRUE(keys.empty()) << "no key evaluated without an element";
  g.Write<u32>(n + 8, Element());
  for (const u8 answer : {u8{1}, u8{0}}) {
    has_key = answer;
    EXPECT_EQ(Class307Evaluate(g, n), answer != 0 ? kYes : kNo);
  }
  // Each of the two calls asked exactly once and passed the key the reference had produced.
  EXPECT_EQ(keys, (std::vector<u32>{0xBEEF, 0xBEEF}));
}

TEST_F(EvaluatorsTest, ParameterPostEvaluatesItsArgumentsAndPostsThem) {
  std::vector<float> arguments;
  u32 context = 0;
  // Writes into the context it is given, so the test can see afterwards whether the frame's own
  // words were touched.
  env.FakeAt(AddressOf(sr::EvaluateEachInList)).Does([&](PPCContext& c, u8*) {
    context = c.r4.u32;
    g.Write<u32>(c.r4.u32 + 4, 0xE1);
  });
  // The receiver and the target name one live object (handle 7).
  const u32 object = New(128);
  g.Write<u32>(object + 68, 7);
  // The handle table holds one object address per 4-byte entry, so handle 7 is at +28. The object
  // repeats its handle at +68, and the two must agree for it to count as live.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, object);
  const u32 receiver = New(32);
  g.Write<u32>(receiver, 7);
  // The receiver's own word is 3 and the operation's starts as 4. Posting means storing the
  // operation's word at receiver + 12, which is 0 until then.
  g.Write<u32>(receiver + 8, 3);
  const u32 op = New(36);
  g.Write<u32>(op + 12, 7);
  g.Write<u32>(op + 16, 4);
  const u32 args = New(16);
  value = 2.5;
  g.Write<u32>(args + 4, Element());
  g.Write<u32>(op + 20, args);
  const u32 frame_record = New(16), frame_args = New(28);
  g.Write<u32>(frame_record + 12, frame_args);
  g.Write<u32>(frame_args, 0xF0);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame_record);

  // A null receiver answers no and posts nothing, although the target and the arguments are
  // already complete.
  EXPECT_EQ(FloatParamPostOpEvaluate(g, op, 0), kNo) << "no receiver";
  EXPECT_EQ(g.Read<u32>(receiver + 12), 0u);
  EXPECT_EQ(FloatParamPostOpEvaluate(g, op, receiver), kYes);
  EXPECT_EQ(g.Read<u32>(receiver + 12), 4u) << "a new target word is posted";
  EXPECT_EQ(context, 0u) << "no list, no list evaluation";

  const u32 list = Element();
  g.Write<u32>(op + 28, list);
  // The earlier post is cleared so that a 0 afterwards means that this call posted nothing.
  g.Write<u32>(receiver + 12, 0);
  g.Write<u32>(op + 16, 3);
  EXPECT_EQ(FloatParamPostOpEvaluate(g, op, receiver), kYes);
  EXPECT_EQ(g.Read<u32>(receiver + 12), 0u) << "the receiver's own word, no flag: nothing posted";
  ASSERT_NE(context, 0u);
  EXPECT_EQ(g.Read<u32>(context), 0xF0u) << "the list runs on a copy of the frame's context";
  // The fake wrote 0xE1 at +4 of its context; the frame's word at the same offset is still 0, so
  // the two are separate memory.
  EXPECT_EQ(g.Read<u32>(frame_args + 4), 0u);
  g.Write<u8>(op + 32, 1);
  FloatParamPostOpEvaluate(g, op, receiver);
  EXPECT_EQ(g.Read<u32>(receiver + 12), 3u) << "the flag posts it anyway";
}

}  // namespace
}  // namespace corvale::guest::script::save
