// Inline tags of UTF-16 title texts: "{name}" or "{name argument}", the name
// looked up in the title's tag-name table and the argument read by the tag's
// form, over the core runtime's wide text cursor.
#include "guest/core/text.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

constexpr u16 kOpen = '{', kClose = '}', kColon = ':', kParen = '(', kComma = ',';
constexpr s32 kNameRoom = 16, kNumberRoom = 8, kTextRoom = 256;

// The cursor and buffers ParseTextTag keeps on the guest stack.
constexpr u32 kLocalCursor = 0, kLocalName = 8, kLocalKeyword = kLocalName + 2 * kNameRoom;
constexpr u32 kLocalNumber = kLocalKeyword + 2 * kNameRoom, kLocalsSize = kLocalNumber + 2 * kNumberRoom;
constexpr u32 kTagText = 8;

class TagReader {
 public:
  TagReader(Guest& g, u32 locals, u32 position) : g_(g), locals_(locals) {
    g.Write<u8>(Cursor(), 1);
    g.Write<u32>(Cursor() + 4, position);
  }
  u32 Cursor() const { return locals_ + kLocalCursor; }
  u32 Position() const { return g_.Read<u32>(Cursor() + 4); }
  // Steps over the unit at the position (a separator just checked).
  void StepOver() { g_.Write<u32>(Cursor() + 4, Position() + 2); }
  u32 Token(u32 buffer, s32 room, u32 delimiters, u32 skip) {
    return g_.Call(guest::core::routine::TextCursorReadTokenW, Cursor(), buffer, room, delimiters, skip);
  }
  // Skips the units of a set and answers the unit it stops on.
  u16 Skip(u32 set) {
    g_.Call(guest::core::routine::TextCursorSkipSetW, Cursor(), set);
    return g_.Read<u16>(Position());
  }
  s32 Number(u32 delimiters, u32 skip) {
    const u32 buffer = locals_ + kLocalNumber;
    Token(buffer, kNumberRoom, delimiters, skip);
    return g_.Call(guest::core::routine::WStrParseInt, buffer);
  }

 private:
  Guest& g_;
  u32 locals_;
};

// The table's names are lower case; the text's name matches with its
// capitals lowered.
bool NameMatches(const Guest& g, u32 name, u32 entry) {
  for (u32 i = 0;; i += 2) {
    u16 unit = g.Read<u16>(name + i);
    if (unit >= 'A' && unit <= 'Z') unit = static_cast<u16>(unit + 0x20);
    if (unit != g.Read<u16>(entry + i)) return false;
    if (unit == 0) return true;
  }
}

void ReadColour(Guest& g, TagReader& reader, u32 tag, u32 locals) {
  const u32 keyword = locals + kLocalKeyword;
  reader.Token(keyword, kNameRoom, guest::objects::title::kColourKeywordDelimiters, guest::objects::title::kTagNameSkip);
  if (g.Call(guest::core::routine::WStrCompare, keyword, guest::objects::title::kColourKeyword, true) != 0) return;
  if (reader.Skip(guest::objects::title::kTagNameSkip) != kParen) return;
  reader.StepOver();
  const s32 r = reader.Number(guest::objects::title::kColourRedDelimiters, guest::objects::title::kColourSkip);
  if (reader.Skip(guest::objects::title::kColourSkip) != kComma) return;
  reader.StepOver();
  const s32 green = reader.Number(guest::objects::title::kColourGreenDelimiters, guest::objects::title::kColourSkip);
  if (reader.Skip(guest::objects::title::kColourSkip) != kComma) return;
  reader.StepOver();
  const s32 b = reader.Number(guest::objects::title::kColourBlueDelimiters, guest::objects::title::kColourSkip);
  TextTag& record = g.At(Ptr<TextTag>(tag));
  record.value = 1;
  record.colour = 0xFF000000u | (static_cast<u32>(r) & 255) << 16 | (static_cast<u32>(green) & 255) << 8 |
                  (static_cast<u32>(b) & 255);
}

}  // namespace

// Reads the next tag of a text into the record; answers the position after
// it, or 0 when the text holds no further tag. Which title set each step
// uses is title data: the name and numbers end at the name delimiters and
// start after the name skip set, the colour's numbers use their own sets, and
// a checked separator (':', '(' or ',') is stepped over before the next read.
u32 ParseTextTag(Guest& g, u32 text, u32 tag) {
  if (text == 0 || g.Read<u16>(text) == 0) return 0;
  u32 position = text;
  for (;; position += 2) {
    const u16 unit = g.Read<u16>(position);
    if (unit == 0) return 0;
    if (unit == kOpen) break;
  }
  GuestFrame frame(g, kLocalsSize);
  const u32 locals = frame.Locals();
  TagReader reader(g, locals, position + 2);
  const u32 name = locals + kLocalName;
  reader.Token(name, kNameRoom, guest::objects::title::kTagNameDelimiters, guest::objects::title::kTagNameSkip);
  TextTag& record = g.At(Ptr<TextTag>(tag));
  for (u32 k = 1;; ++k) {
    const u32 entry = g.Read<u32>(guest::objects::title::kTagNames + 4 * k);
    if (entry == 0) break;
    if (NameMatches(g, name, entry)) {
      record.number = k;
      break;
    }
  }
  const u32 number = record.number;
  if (number != 0 && reader.Skip(guest::objects::title::kTagNameSkip) != kClose) {
    switch (number) {
      case 1:
        record.value = reader.Number(guest::objects::title::kTagNameDelimiters, guest::objects::title::kTagNameSkip);
        if (reader.Skip(guest::objects::title::kTagNameSkip) != kColon) return reader.Position();
        reader.StepOver();
        reader.Token(tag + kTagText, kTextRoom, guest::objects::title::kTagTextDelimiters, guest::objects::title::kTagNameSkip);
        break;
      case 2:
      case 3:
        record.value = reader.Number(guest::objects::title::kTagNameDelimiters, guest::objects::title::kTagNameSkip);
        break;
      case 5:
        ReadColour(g, reader, tag, locals);
        break;
      default:
        break;
    }
  }
  reader.Skip(guest::objects::title::kTagTextDelimiters);
  return reader.Position();
}
GUEST_FUNCTION(0x820A1D70, ParseTextTag);

u32 TextHasKnownTag(Guest& g, u32 text) {
  GuestFrame frame(g, sizeof(TextTag));
  const u32 tag = frame.Locals();
  TextTag& record = g.At(Ptr<TextTag>(tag));
  record.number = 0;
  record.value = 0;
  record.text[0] = 0;
  record.colour = 0;
  ParseTextTag(g, text, tag);
  return g.At(Ptr<TextTag>(tag)).number != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A20F0, TextHasKnownTag);

}  // namespace corvale::guest::objects
