/*
 * Calls text routines by guest address and checks what they return and leave in guest memory,
 * along with list selection and ring broadcasts. Fixture helpers place texts and buffers in guest
 * memory and read results back; text arguments are therefore guest addresses, with 0 standing for
 * null. Buffers start out filled with a nonzero byte, so each test can tell written bytes from
 * untouched ones. The cursor fixture builds on the same helpers and adds a hand-laid cursor
 * record. Several tests reuse a buffer or object across calls, so the order of their steps
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "guest/core/testing/heap_world.h"
#include "guest/core/text.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using testing::HeapTest;

class TextTest : public HeapTest {
 protected:
  // Reads up to the first zero byte, so the guest text must be terminated. Where zeros are part of
  // the result, the tests build a string with an explicit length instead.
  std::string Narrow(u32 text) const { return reinterpret_cast<const char*>(g.Host(text)); }
  // Goes through g.Read for each unit instead of casting the host pointer, matching the g.Write
  // calls that store wide texts. The result excludes the terminator.
  std::u16string Wide(u32 text) const {
    std::u16string out;
    for (u16 c; (c = g.Read<u16>(text)) != 0; text += 2) out.push_back(c);
    return out;
  }
  // Allocates one unit more than the text but does not write it, so the terminator relies on
  // env.Alloc handing out zeroed memory.
  u32 AddWide(std::u16string_view text) {
    const u32 at = env.Alloc(2 * (text.size() + 1));
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(at + 2 * i, text[i]);
    return at;
  }
  // The size is in bytes, so a wide text needs twice its units. The nonzero default fill means a
  // terminator read back later was really written by the routine, and an untouched wide unit reads
  // 0xEEEE.
  u32 Buffer(u32 size, u8 fill = 0xEE) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), fill, size);
    return at;
  }
};

// Room counts the terminator: "abcdef" with room 3 leaves "ab" and a zero. A short source is
// padded with zeros across the room, while a null source writes a single zero and leaves the rest
// alone.
TEST_F(TextTest, BoundedCopiesStayInsideTheirRoom) {
  struct Case {
    const char* src;
    s32 room;
    std::string expected;  // the bytes of dst up to the room, 0xEE untouched
  } cases[] = {
      {"abcdef", 3, std::string("ab\0", 3)},
      {"a", 3, std::string("a\0\0", 3)},
      {"abc", 1, std::string("\0\xEE\xEE", 3)},
      {nullptr, 3, std::string("\0\xEE\xEE", 3)},
  };
  for (const Case& c : cases) {
    const u32 dst = Buffer(4);
    env.Call(AddressOf(guest::core::routine::StrCopyBounded), dst, c.src ? env.AddText(c.src) : 0u, c.room);
    // The explicit length of 3 keeps the embedded zeros in the comparison; a plain C string would
    // stop at the first one and hide the padding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(dst)), 3), c.expected) << (c.src ? c.src : "null");
  }
  const u32 wide = Buffer(16);
  // The room of 4 counts wide units, not bytes: three characters and the terminator.
  env.Call(AddressOf(guest::core::routine::StrToWStrBounded), wide, env.AddText("abcdef"), 4);
  EXPECT_EQ(Wide(wide), u"abc");
  const u32 narrow = Buffer(16);
  env.Call(AddressOf(guest::core::routine::WStrToStrBounded), narrow, AddWide(u"xy"), 8);
  EXPECT_EQ(Narrow(narrow), "xy");
}

// Null and empty compare equal, and null sorts before other text with a plain -1 or 1. Without
// folding the result is also just -1, 0 or 1, but with folding it is the difference of the lowered
// characters. Bytes count as unsigned, and 0xC0 against 0xE0 stays -32 because letters beyond
// ASCII are not folded.
TEST_F(TextTest, ComparisonsFoldOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool fold;
    s32 expected;
  } cases[] = {
      {"", nullptr, false, 0}, {nullptr, "", true, 0},  {nullptr, "x", false, -1}, {"x", nullptr, true, 1},
      {"ABC", "abd", true, 'c' - 'd'}, {"abc", "abd", false, -1}, {"b", "a", false, 1},
      {"ABC", "abc", true, 0}, {"\xC0", "\xE0", true, 0xC0 - 0xE0}, {"ab", "abc", false, -1},
  };
  for (const Case& c : cases) {
    const u32 a = c.a ? env.AddText(c.a) : 0u;
    const u32 b = c.b ? env.AddText(c.b) : 0u;
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompare), a, b, c.fold), c.expected)
        << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
  }
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::WStrCompare), AddWide(u"ABC"), AddWide(u"abd"), true), 'c' - 'd');
  // Bounded comparison: the raw difference where it stops; count 0 is unbounded.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareN), env.AddText("abcx"), env.AddText("abcy"), 3u, false), 0);
  // The result is -2, where StrCompare without folding would give -1, so callers may depend on the
  // sign alone if they switch between the two.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareN), env.AddText("abcx"), env.AddText("abcz"), 0u, false), 'x' - 'z');
  // The third pair is still inside the count and is lowered before subtracting: 'x' - 'y' is -1,
  // whereas the unfolded 'x' - 'Y' would be 31.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareN), env.AddText("ABx"), env.AddText("abY"), 3u, true), 'x' - 'y');
}

// One character that is not a digit makes the whole result 0, so "4a2" does not yield 4, and a
// leading plus is refused too. Large values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST_F(TextTest, ParsingAndDecimalText) {
  struct Case {
    const char* text;
    s32 expected;
  } cases[] = {{"-42", -42}, {"123", 123}, {"", 0}, {"-", 0}, {"4a2", 0}, {"+5", 0}, {"4294967297", 1}};
  for (const Case& c : cases) EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrParseInt), env.AddText(c.text)), c.expected) << c.text;
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrParseInt), 0u), 0);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::WStrParseInt), AddWide(u"-17")), -17);

  const u32 buffer = Buffer(32);
  // The return value is the number of characters without the terminator. The buffer is reused
  // below, so reading "0" after "-305" also shows that each call writes its own terminator.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::IntToWStr), -305, buffer), 4);
  EXPECT_EQ(Wide(buffer), u"-305");
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::IntToWStr), 0, buffer), 1);
  EXPECT_EQ(Wide(buffer), u"0");
  // The magnitude 2147483648 does not fit in a signed 32-bit value, so a conversion that simply
  // negates its argument would break here. This is also the longest result: 11 characters plus the
  // terminator take 24 of the 32 bytes.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::IntToWStr), INT32_MIN, buffer), 11);
  EXPECT_EQ(Wide(buffer), u"-2147483648") << "the most negative value";
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::IntToWStr), INT32_MAX, buffer), 10);
  EXPECT_EQ(Wide(buffer), u"2147483647");
  EXPECT_FLOAT_EQ(env.CallAt<float>(AddressOf(guest::core::routine::WStrParseFloat), AddWide(u"2.5")), 2.5f);
}

TEST_F(TextTest, ConversionsCopiesAndConcatenation) {
  const u32 narrow = Buffer(16);
  const u32 src = env.Alloc(8);
  g.Write<u16>(src, 0x0041);
  // The low byte of this unit is zero although the unit itself is not. The narrowing copy keeps
  // low bytes and stops at the first zero it stores, so the 'B' after it is not reached.
  g.Write<u16>(src + 2, 0x0100);
  g.Write<u16>(src + 4, 0x0042);
  env.Call(AddressOf(guest::core::routine::WStrToStr), narrow, src);
  EXPECT_EQ(g.Read<u8>(narrow), 'A');
  EXPECT_EQ(g.Read<u8>(narrow + 1), 0);
  EXPECT_EQ(g.Read<u8>(narrow + 2), 0xEE) << "the copy ends at the zero low byte";

  const u32 wide = Buffer(16);
  // The byte 0xE9 must widen to 0x00E9; sign extension would turn it into 0xFFE9.
  env.Call(AddressOf(guest::core::routine::StrToWStr), wide, env.AddText("\xE9t"));
  EXPECT_EQ(Wide(wide), std::u16string(u"\u00E9t"));

  const u32 dst = Buffer(32);
  env.Call(AddressOf(guest::core::routine::StrCpy), dst, env.AddText("ab"));
  // StrCat returns the place where the appended text starts, here the old end at dst + 2, and not
  // the new end at dst + 4. With a null source the next call returns dst itself.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StrCat), dst, env.AddText("cd")), dst + 2);
  EXPECT_EQ(Narrow(dst), "abcd");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StrCat), dst, 0u), dst);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StrLen), dst), 4u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StrLen), 0u), 0u);
}

TEST_F(TextTest, FormattersStayInsideTheirRooms) {
  const u32 buffer = Buffer(300);
  env.Call(AddressOf(guest::core::routine::StrFormat), buffer, env.AddText("%s-%d"), env.AddText("x"), 42);
  EXPECT_EQ(Narrow(buffer), "x-42");
  // Continues from the "x-42" left by the previous call, so these steps cannot be reordered.
  env.Call(AddressOf(guest::core::routine::StrCatFormat256), buffer, env.AddText("/%u"), 7u);
  EXPECT_EQ(Narrow(buffer), "x-42/7");
  // A null format yields an empty text and still writes the terminator over the old content.
  env.Call(AddressOf(guest::core::routine::StrFormat), buffer, 0u);
  EXPECT_EQ(Narrow(buffer), "");

  // A text of 300 characters is cut to 255.
  env.Call(AddressOf(guest::core::routine::StrFormat), buffer, env.AddText(std::string(300, 'a')));
  EXPECT_EQ(Narrow(buffer).size(), 255u);
  // The 255 characters and their terminator fill bytes 0 to 255, so byte 256 is the first one that
  // must keep its fill.
  EXPECT_EQ(g.Read<u8>(buffer + 256), 0xEE);

  // Appending to a text that already fills the room changes nothing and
  // writes nothing past it.
  const u32 full = Buffer(600);
  // The text is deliberately longer than the 256-byte room, with its own terminator at byte 300.
  std::memset(g.Host(full), 'b', 300);
  g.Write<u8>(full + 300, 0);
  env.Call(AddressOf(guest::core::routine::StrCatFormat256), full, env.AddText("more"));
  // Byte 255 held a 'b' before the call. The routine ends the text there, at the last byte of its
  // room, while the 44 bytes from 256 to 299 keep their old content.
  EXPECT_EQ(g.Read<u8>(full + 255), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(full + 256)), 44), std::string(44, 'b'));
  EXPECT_EQ(g.Read<u8>(full + 301), 0xEE);

  const u32 near = Buffer(300);
  std::memset(g.Host(near), 'c', 250);
  g.Write<u8>(near + 250, 0);
  // The room covers the old text and the addition together: 250 + 5 characters + 1 terminator =
  // 256, so only "01234" fits.
  env.Call(AddressOf(guest::core::routine::StrCatFormat256), near, env.AddText("0123456789"));
  EXPECT_EQ(Narrow(near), std::string(250, 'c') + "01234");

  // The wide 4096 formatter always leaves a terminator in its room.
  const u32 wide = Buffer(2 * 4200);
  const u32 format = AddWide(std::u16string(5000, u'w'));
  env.Call(AddressOf(guest::core::routine::WStrFormat4096), wide, format);
  EXPECT_EQ(Wide(wide).size(), 4095u);
  EXPECT_EQ(g.Read<u16>(wide + 2 * 4096), 0xEEEE);

  const u32 wide256 = Buffer(600);
  env.Call(AddressOf(guest::core::routine::WStrFormat256), wide256, AddWide(u"%d!"), 5);
  EXPECT_EQ(Wide(wide256), u"5!");
}

// The capacity of 4 counts wide units including the terminator, so three characters are kept. A
// further character is dropped once the builder is full, and the text stays terminated.
TEST_F(TextTest, TextBuilderKeepsRoomForTheTerminator) {
  const u32 builder = env.Alloc(sizeof(WTextBuilder));
  const u32 buffer = Buffer(8);
  env.Call(AddressOf(guest::core::routine::WTextBuilderInit), builder, buffer, 4u);
  env.Call(AddressOf(guest::core::routine::WTextBuilderPutString), builder, AddWide(u"abcdef"));
  EXPECT_EQ(Wide(buffer), u"abc");
  env.Call(AddressOf(guest::core::routine::WTextBuilderPutChar), builder, u16{'z'});
  EXPECT_EQ(Wide(buffer), u"abc");

  const u32 other = Buffer(16);
  g.Write<u16>(other, 'q');
  g.Write<u16>(other + 2, 0);
  env.Call(AddressOf(guest::core::routine::WTextBuilderInit), builder, other, 8u);
  // Moves the write position to the existing terminator, so the next character lands after 'q'.
  // This works only because Init leaves the buffer's content alone.
  env.Call(AddressOf(guest::core::routine::WTextBuilderSeekEnd), builder);
  env.Call(AddressOf(guest::core::routine::WTextBuilderPutChar), builder, u16{'r'});
  EXPECT_EQ(Wide(other), u"qr");
}

TEST_F(TextTest, HeapStringOwnsACopyInTheHoldersHeap) {
  const u32 heap = world.NewBinnedHeap(0x4000);
  // The holder is allocated inside the heap under test because the copy is expected to come from
  // the heap that contains the holder, as the lookup below confirms.
  const u32 holder = world.Alloc(world.ArenaOf(heap), 16);
  // A zeroed holder has no earlier copy at offset 12, so the first Set finds nothing to release.
  std::memset(g.Host(holder), 0, 16);
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::core::routine::HeapStringSet), holder, env.AddText("hello")));
  const u32 copy = g.Read<u32>(holder + 12);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(Narrow(copy), "hello");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), copy), heap);
  // Setting an empty text drops the copy and stores null instead of allocating a lone terminator.
  // The call still reports success.
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::core::routine::HeapStringSet), holder, env.AddText("")));
  EXPECT_EQ(g.Read<u32>(holder + 12), 0u);
  // Check returns an empty string when it finds nothing to report, here after the copy has been
  // given up.
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
  // Gives the holder a live copy again, so that Destroy has something to release.
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::core::routine::HeapStringSet), holder, env.AddText("again")));
  env.Call(AddressOf(guest::core::routine::HeapStringDestroy), holder);
  EXPECT_EQ(g.Read<u32>(holder), guest::core::title::kHeapStringVtable);
  EXPECT_EQ(g.Read<u32>(holder + 12), 0u);
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

// ---------------------------------------------------------------------------
// Text cursor

class CursorTest : public TextTest {
 protected:
  // Lays the cursor out by hand: the fold flag is the byte at offset 0 and the current text
  // address is at offset 4. Routines advance by changing that address, which is why Rest can read
  // the remaining text from it.
  u32 Cursor(const char* text, bool fold = false) {
    const u32 cursor = env.Alloc(sizeof(TextCursor));
    g.Write<u8>(cursor, fold ? 1 : 0);
    g.Write<u32>(cursor + 4, env.AddText(text));
    return cursor;
  }
  std::string Rest(u32 cursor) const { return Narrow(g.Read<u32>(cursor + 4)); }
};

// A match leaves the cursor behind the word. A failed anchored match still leaves it past the
// skipped spaces, as "Key=1" shows. Without the anchor the scan moves ahead to find "ab" in
// "xxab", but in "aab" the second 'a' breaks a partial match and is not tried as a new start, so
// the result is false and the cursor stays. An empty word matches without moving.
TEST_F(CursorTest, MatchWordCases) {
  struct Case {
    const char* text;
    const char* word;
    bool fold;
    bool anchored;
    bool expected;
    const char* rest;
  } cases[] = {
      {"  Key=1", "key", true, true, true, "=1"},
      {"  Key=1", "key", false, true, false, "Key=1"},
      {"xxab", "ab", false, false, true, ""},
      {"aab", "ab", false, false, false, "aab"},
      {"abc", "", false, true, true, "abc"},
  };
  for (const Case& c : cases) {
    const u32 cursor = Cursor(c.text, c.fold);
    EXPECT_EQ(env.CallAt<bool>(AddressOf(guest::core::routine::TextCursorMatchWord), cursor, env.AddText(c.word), env.AddText(" "), c.anchored),
              c.expected)
        << c.text << " / " << c.word;
    EXPECT_EQ(Rest(cursor), c.rest) << c.text << " / " << c.word;
  }
}

TEST_F(CursorTest, TokensAndFinding) {
  const u32 cursor = Cursor("abcdef;rest");
  const u32 buffer = Buffer(16);
  // The room limits what is stored, not what is consumed: "abc" is kept, yet the cursor passes all
  // of "abcdef". The delimiter is returned but left unread.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextCursorReadToken), cursor, buffer, 4, env.AddText(";"), 0u), u32{';'});
  EXPECT_EQ(Narrow(buffer), "abc");
  EXPECT_EQ(Rest(cursor), ";rest");

  const u32 end = Cursor("");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextCursorReadToken), end, buffer, 4, env.AddText(";"), 0u), 0u);
  EXPECT_EQ(Narrow(buffer), "");

  const u32 find = Cursor("  a=b");
  // Unlike ReadToken, a successful find steps over the character it returns, so "b" remains. When
  // nothing is found, the next call returns 0 and the cursor does not move.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextCursorFindAnyOf), find, env.AddText("=:"), env.AddText(" ")), u32{'='});
  EXPECT_EQ(Rest(find), "b");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextCursorFindAnyOf), find, env.AddText("="), 0u), 0u);
  EXPECT_EQ(Rest(find), "b");

  const u32 wide = env.Alloc(8);
  g.Write<u32>(wide + 4, AddWide(u"  xy,z"));
  const u32 wbuffer = Buffer(16);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextCursorReadTokenW), wide, wbuffer, 8, AddWide(u","), AddWide(u" ")), u32{','});
  EXPECT_EQ(Wide(wbuffer), u"xy");
}

TEST_F(CursorTest, MarkupTextDecodesEntities) {
  // The entity names are put into title data before the call because the decoder takes them from
  // there. They are stored without the leading ampersand.
  env.PutTitleText(guest::core::title::kEntityQuote, "quot;");
  env.PutTitleText(guest::core::title::kEntityAmpersand, "amp;");
  env.PutTitleText(guest::core::title::kEntityLess, "lt;");
  env.PutTitleText(guest::core::title::kEntityGreater, "gt;");
  const u32 cursor = Cursor("a&lt;b&amp;c&x\"tail");
  const u32 buffer = Buffer(32);
  // With a last argument of 1 the text ends at the quote, which stays unread. The '&' before 'x'
  // starts no known entity and is copied as it stands.
  env.Call(AddressOf(guest::core::routine::TextCursorReadMarkupText), 0u, cursor, buffer, 20, 1u);
  EXPECT_EQ(Narrow(buffer), "a<b&c&x");
  EXPECT_EQ(Rest(cursor), "\"tail");

  const u32 cut = Cursor("abcdef<");
  // With a last argument of 0 the text ends at '<'. Room 3 here excludes the terminator, so the
  // buffer needs four bytes, and the surplus "def" is consumed without being stored.
  env.Call(AddressOf(guest::core::routine::TextCursorReadMarkupText), 0u, cut, buffer, 3, 0u);
  EXPECT_EQ(Narrow(buffer), "abc") << "room characters, then the terminator";
  EXPECT_EQ(Rest(cut), "<");
}

// ---------------------------------------------------------------------------
// List selection and ring broadcasts

TEST_F(TextTest, ListSelectionKeepsTheSelectionInView) {
  const u32 list = env.Alloc(sizeof(ListSelection));
  ListSelection& l = g.At<ListSelection>(list);
  struct Case {
    s32 top;
    s32 index;
    s32 selection;
    s32 new_top;
  } cases[] = {{0, 7, 7, 3}, {0, -4, 0, 0}, {0, 12, 9, 5}, {7, 7, 7, 3}, {3, 1, 1, 1}, {2, 4, 4, 2},
               // Moved up to the selection, the window reaches past the last
               // item and is filled again from below.
               {7, 6, 6, 2}, {9, 8, 8, 4}};
  // The index is clamped to 0 through 9, then the window of 5 is moved to include it. Index 7 from
  // top 0 gives 7 - 5 + 1 = 3. From top 7 the window would cover 7 to 11, past the last item, so
  // top again becomes 3, with the selection on the bottom row, and not 5.
  for (const Case& c : cases) {
    l.count = 10;
    l.page = 5;
    l.top = c.top;
    env.Call(AddressOf(guest::core::routine::ListSelectionSelect), list, c.index);
    EXPECT_EQ(l.selection, c.selection) << c.top << " " << c.index;
    EXPECT_EQ(l.top, c.new_top) << c.top << " " << c.index;
  }
  // An empty list has -1 for both selection and top. The first item added afterwards must bring
  // both to 0.
  l.count = 0;
  env.Call(AddressOf(guest::core::routine::ListSelectionSelect), list, 3);
  EXPECT_EQ(l.selection, -1);
  EXPECT_EQ(l.top, -1);
  env.Call(AddressOf(guest::core::routine::ListSelectionOnItemAdded), list);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(l.selection, 0);
  EXPECT_EQ(l.top, 0);

  // Removing the selected last of three items selects the one before it.
  auto& remove = env.AddFake("remove").Returns(2);
  const u32 vtable = env.Alloc(4 * 20);
  g.Write<u32>(vtable + 4 * kListSlotRemoveItem, remove.address());
  l.vtable = vtable;
  l.count = 3;
  l.top = 0;
  l.selection = 2;
  env.Call(AddressOf(guest::core::routine::ListSelectionRemoveItem), list, 0x1234u);
  ASSERT_EQ(remove.calls().size(), 1u);
  EXPECT_EQ(remove.calls()[0].r[1], 0x1234u) << "further arguments pass through";
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.selection, 1);

  l.active = 0;
  env.Call(AddressOf(guest::core::routine::ListSelectionDeactivate), list);
  EXPECT_EQ(l.count, 2) << "an inactive list is left alone";
  // Deactivate acts only on an active list, so Activate has to come first for the count and
  // selection to be cleared.
  env.Call(AddressOf(guest::core::routine::ListSelectionActivate), list);
  env.Call(AddressOf(guest::core::routine::ListSelectionDeactivate), list);
  EXPECT_EQ(l.active, 0);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.selection, -1);
}

TEST_F(TextTest, RingBroadcastCallsEachMemberOnce) {
  std::vector<u32> called;
  u32 holder = 0;
  u32 members[3] = {};
  bool reorder = false;
  // Captures by reference, since holder, members and reorder get their values after the fake is
  // set up.
  auto& slot = env.AddFake("slot20").Does([&](PPCContext& c, u8*) {
    called.push_back(c.r3.u32);
    // The first member's call makes the second member the first.
    if (reorder && c.r3.u32 == members[0]) g.Write<u32>(holder, members[1]);
  });
  const u32 vtable = env.Alloc(4 * 24);
  // Slots 18 and 20 share one fake, so the same record of calls serves both broadcasts.
  g.Write<u32>(vtable + 4 * 20, slot.address());
  g.Write<u32>(vtable + 4 * 18, slot.address());
  holder = env.Alloc(4);
  for (u32& m : members) {
    m = env.Alloc(16);
    g.Write<u32>(m, vtable);
  }
  // The word at offset 12 links to the next member, and the modulo closes the ring: 0 to 1, 1 to
  // 2, 2 back to 0.
  for (int i = 0; i < 3; ++i) g.Write<u32>(members[i] + 12, members[(i + 1) % 3]);
  g.Write<u32>(holder, members[0]);
  env.Call(AddressOf(guest::core::routine::RingBroadcastSlot20), holder);
  EXPECT_EQ(called, (std::vector<u32>{members[0], members[1], members[2]}));

  called.clear();
  // A ring of one links to itself and must still be called once, so the end test has to come after
  // the first call.
  g.Write<u32>(members[2] + 12, members[2]);
  g.Write<u32>(holder, members[2]);
  env.Call(AddressOf(guest::core::routine::RingBroadcastSlot18), holder, 5u);
  EXPECT_EQ(called, (std::vector<u32>{members[2]}));

  called.clear();
  // Restores the three-member ring; the links from 0 to 1 and from 1 to 2 were not changed.
  g.Write<u32>(members[2] + 12, members[0]);
  g.Write<u32>(holder, members[0]);
  reorder = true;
  env.Call(AddressOf(guest::core::routine::RingBroadcastSlot20), holder);
  // The walk ends when the next member equals the holder's current first, read again after the
  // call. The first call makes members[1] the first, and it is also next in line, so the broadcast
  // stops after one call.
  EXPECT_EQ(called, (std::vector<u32>{members[0]}));
}

}  // namespace
}  // namespace corvale::guest::core
