// A cursor over NUL-terminated text: skipping and finding characters of a
// set, matching words, reading tokens and markup text with its entities.
#include "guest/core/text.h"
#include "guest/core/title_data.h"

namespace corvale::guest::core {

namespace {

// Scans NUL-terminated text through a cursor, with templates that serve bytes and 16-bit units
// alike and methods that bind them to one width. The position is what one call hands to the next;
// no scan moves it past the terminator, so a call at the end of the text finds the end again. A
// null set has no members, and the terminator never counts as one. ReadMarkupText uses MatchWord
// to decode entities.
template <class Unit>
bool InSet(const Guest& g, u32 set, Unit c) {
  if (set == 0) return false;
  for (u32 p = set;; p += sizeof(Unit)) {
    const Unit s = g.Read<Unit>(p);
    if (s == 0) return false;
    if (s == c) return true;
  }
}

template <class Unit>
void Skip(Guest& g, Ptr<TextCursor> c, u32 set) {
  TextCursor& cursor = g[c];
  for (;;) {
    const Unit ch = g.Read<Unit>(cursor.position);
    if (ch == 0 || !InSet<Unit>(g, set, ch)) return;
    cursor.position = cursor.position + sizeof(Unit);
  }
}

// A hit leaves the position just past the found character; a miss returns 0 and leaves it where
// the skip ended.
template <class Unit>
u32 FindAny(Guest& g, Ptr<TextCursor> c, u32 set, u32 skip) {
  Skip<Unit>(g, c, skip);
  for (u32 p = g[c].position;; p += sizeof(Unit)) {
    const Unit ch = g.Read<Unit>(p);
    if (ch == 0) return 0;
    if (InSet<Unit>(g, set, ch)) {
      g[c].position = p + sizeof(Unit);
      return ch;
    }
  }
}

// Returns the delimiter that ended the token, or 0 at the end of the text. The position stays on
// the delimiter, so the caller must step over it or name it in the next skip set.
template <class Unit>
u32 Token(Guest& g, Ptr<TextCursor> c, u32 buffer, s32 room, u32 delimiters, u32 skip) {
  Skip<Unit>(g, c, skip);
  TextCursor& cursor = g[c];
  u32 slot = buffer;
  for (;;) {
    const Unit ch = g.Read<Unit>(cursor.position);
    if (ch == 0) {
      g.Write<Unit>(slot, 0);
      return 0;
    }
    g.Write<Unit>(slot, ch);
    if (InSet<Unit>(g, delimiters, ch)) {
      g.Write<Unit>(slot, 0);
      return ch;
    }
    // The last slot is kept for the terminator: once room is down to 1, further characters
    // overwrite that slot. With room 4, "abcdef," is stored as "abc", yet the cursor still reaches
    // the comma.
    if (room > 1) {
      slot += sizeof(Unit);
      --room;
    }
    cursor.position = cursor.position + sizeof(Unit);
  }
}

u8 FoldByte(u8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u8>(c + ('a' - 'A')) : c; }

}  // namespace

void TextCursor::SkipSet(Guest& g, Ptr<TextCursor> c, u32 set) { Skip<u8>(g, c, set); }
GUEST_FUNCTION(0x82095EA0, TextCursor::SkipSet);

void TextCursor::SkipSetW(Guest& g, Ptr<TextCursor> c, u32 set) { Skip<u16>(g, c, set); }
GUEST_FUNCTION(0x82095F10, TextCursor::SkipSetW);

bool TextCursor::MatchWord(Guest& g, Ptr<TextCursor> c, u32 word, u32 skip, bool anchored) {
  Skip<u8>(g, c, skip);
  const bool fold = g[c].fold != 0;
  u32 p = g[c].position;
  u32 k = word;
  for (;;) {
    u8 tc = g.Read<u8>(p);
    u8 wc = g.Read<u8>(k);
    if (tc == 0 || wc == 0) break;
    if (fold) {
      tc = FoldByte(tc);
      wc = FoldByte(wc);
    }
    if (tc == wc) {
      ++k;
    } else if (anchored) {
      return false;
    } else {
      k = word;
    }
    ++p;
  }
  // The loop also ends when the text runs out, so only a used-up word is a match. What follows the
  // word is not checked: anchored "cat" matches the start of "category". On failure the position
  // keeps only the skip.
  if (g.Read<u8>(k) != 0) return false;
  g[c].position = p;
  return true;
}
GUEST_FUNCTION(0x82095F78, TextCursor::MatchWord);

u32 TextCursor::FindAnyOf(Guest& g, Ptr<TextCursor> c, u32 set, u32 skip) { return FindAny<u8>(g, c, set, skip); }
GUEST_FUNCTION(0x82096050, TextCursor::FindAnyOf);

u32 TextCursor::FindAnyOfW(Guest& g, Ptr<TextCursor> c, u32 set, u32 skip) { return FindAny<u16>(g, c, set, skip); }
GUEST_FUNCTION(0x820961C8, TextCursor::FindAnyOfW);

u32 TextCursor::ReadToken(Guest& g, Ptr<TextCursor> c, u32 buffer, s32 room, u32 delimiters, u32 skip) {
  return Token<u8>(g, c, buffer, room, delimiters, skip);
}
GUEST_FUNCTION(0x820960F8, TextCursor::ReadToken);

u32 TextCursor::ReadTokenW(Guest& g, Ptr<TextCursor> c, u32 buffer, s32 room, u32 delimiters, u32 skip) {
  return Token<u16>(g, c, buffer, room, delimiters, skip);
}
GUEST_FUNCTION(0x82096270, TextCursor::ReadTokenW);

// Here room counts characters without the terminator, so the buffer must hold room + 1 bytes. Text
// beyond that is consumed but not stored.
void TextCursor::ReadMarkupText(Guest& g, u32, Ptr<TextCursor> c, u32 buffer, s32 room, u32 mode) {
  static constexpr struct {
    u32 name;
    u8 character;
  } kEntities[] = {{guest::core::title::kEntityQuote, '"'},
                   {guest::core::title::kEntityAmpersand, '&'},
                   {guest::core::title::kEntityLess, '<'},
                   {guest::core::title::kEntityGreater, '>'}};
  const u8 closing = mode == 1 ? '"' : '<';
  // The loop consumes a character before it looks for the closing one, so an empty text has to be
  // caught first.
  if (g.Read<u8>(g[c].position) != closing) {
    for (;;) {
      u8 ch = g.Read<u8>(g[c].position);
      if (ch == 0) break;
      g[c].position = g[c].position + 1;
      if (ch == '&') {
        for (const auto& entity : kEntities) {
          // The position is already past the '&', and a match moves it past the entity too.
          // Without a match the '&' is stored as it stands.
          if (MatchWord(g, c, entity.name, 0, true)) {
            ch = entity.character;
            break;
          }
        }
      }
      if (room > 0) {
        g.Write<u8>(buffer, ch);
        ++buffer;
        --room;
      }
      // The test looks at the raw next character, so a decoded '<' or quote does not end the text.
      // The closing character is left for the caller.
      const u8 next = g.Read<u8>(g[c].position);
      if (next == closing || next == 0) break;
    }
  }
  g.Write<u8>(buffer, 0);
}
GUEST_FUNCTION(0x82096648, TextCursor::ReadMarkupText);

}  // namespace corvale::guest::core
