/*
 * Checks the byte edits the recipe is built from, on small buffers made by hand: finding and
 * moving references, replacing unique runs, cloning a menu item and adding string table entries.
 * The Put helpers lay out big-endian words, reference markers (BBBBBBBB and a target) and object
 * markers (BEBEBEBE), growing the buffer where needed. Template and LocFile build the smallest
 * inputs that pass, and the failure tests spoil one thing at a time and compare the error's label.
 */
#include "title/quit/patch_edits.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace corvale::quit::data {
namespace {

// Grows the buffer with zeros when the word would pass its end, so fixtures can be written in
// order without sizing them first.
void Put32(Bytes& b, std::size_t pos, std::uint32_t v) {
  if (b.size() < pos + 4) b.resize(pos + 4);
  b[pos] = static_cast<std::uint8_t>(v >> 24);
  b[pos + 1] = static_cast<std::uint8_t>(v >> 16);
  b[pos + 2] = static_cast<std::uint8_t>(v >> 8);
  b[pos + 3] = static_cast<std::uint8_t>(v);
}
std::uint32_t Get32(const Bytes& b, std::size_t pos) {
  return (std::uint32_t{b[pos]} << 24) | (std::uint32_t{b[pos + 1]} << 16) |
         (std::uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}
// A reference is eight bytes: the marker, then the target as an absolute offset. It counts as one
// only if an object marker lies at the target, which PutObject has to add.
void PutRef(Bytes& b, std::size_t pos, std::uint32_t target) {
  Put32(b, pos, 0xBBBBBBBB);
  Put32(b, pos + 4, target);
}
void PutObject(Bytes& b, std::size_t pos) { Put32(b, pos, 0xBEBEBEBE); }
void PutBytes(Bytes& b, std::size_t pos, const Bytes& data) {
  if (b.size() < pos + data.size()) b.resize(pos + data.size());
  std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
}
// Gives "(no error)" when nothing is thrown, so passing cases can stand in the same tables as
// failing ones. An exception other than PatchError gets through and fails the test.
std::string MessageOf(auto&& call) {
  try {
    call();
  } catch (const PatchError& error) {
    return error.what();
  }
  return "(no error)";
}

// Seven digits give three bytes and the last digit is dropped; a character that is no hex digit
// throws.
TEST(PatchEdits, ParseHexBytesPairsDigitsAndIgnoresAnOddOne) {
  EXPECT_EQ(ParseHexBytes("00ff7A1"), (Bytes{0x00, 0xFF, 0x7A}));
  EXPECT_EQ(ParseHexBytes("66752")[1], 0x75);
  EXPECT_THROW(ParseHexBytes("zz"), PatchError);
}

TEST(PatchEdits, FindReferencesKeepsOnlyForwardReferencesToObjects) {
  Bytes b(64, 0);
  PutRef(b, 0, 40);   // good
  PutObject(b, 40);
  PutRef(b, 12, 8);   // points backwards
  PutRef(b, 20, 30);  // target lacks the object marker
  PutRef(b, 53, 40);  // backwards too, and within the last 11 bytes
  EXPECT_EQ(FindReferences(b), (std::vector<std::uint64_t>{0}));

  // Overlapping candidates are each tested: BB x5 then a target gives two
  // markers, at 0 (target BB BB BB 20 -> not an object) and at 1.
  Bytes overlap(48, 0);
  // The marker at 0 takes bytes 4 to 7, BB 00 00 00, as its target, far past the 48 bytes. The one
  // at 1 takes bytes 5 to 8, which give 32. A search that skipped ahead after the first marker
  // would miss it.
  Put32(overlap, 0, 0xBBBBBBBB);
  overlap[4] = 0xBB;
  Put32(overlap, 5, 32);
  PutObject(overlap, 32);
  EXPECT_EQ(FindReferences(overlap), (std::vector<std::uint64_t>{1}));

  // A marker within the last 11 bytes is no reference.
  Bytes tail(20, 0);
  PutObject(tail, 0);
  PutRef(tail, 9, 16);
  PutObject(tail, 16);
  EXPECT_TRUE(FindReferences(tail).empty());
}

// Pins the boundary cases: a target equal to the insertion point moves, while one equal to the
// start of a removed range stays.
TEST(PatchEdits, InsertAndRemoveMoveTheTargetsAtAndPastTheEdit) {
  Bytes b(96, 0);
  PutRef(b, 0, 32);   // target == p
  PutRef(b, 8, 24);   // target before p
  PutRef(b, 40, 64);  // target past p
  Put32(b, 80, 0xBBBBBBBB);  // a marker pointing backwards stays as it is
  Put32(b, 84, 32);
  for (std::size_t t : {24, 32, 64}) PutObject(b, t);

  Bytes inserted = b;
  // Eight bytes at 32: the target 32 becomes 40 and 64 becomes 72, while 24 stays. The references
  // at 40 and 80 themselves now lie at 48 and 88.
  InsertBytes(inserted, 32, Bytes(8, 0x11));
  ASSERT_EQ(inserted.size(), 104u);
  EXPECT_EQ(Get32(inserted, 4), 40u);
  EXPECT_EQ(Get32(inserted, 12), 24u);
  EXPECT_EQ(Get32(inserted, 48 + 4), 72u);
  // Still 32, although the object it names moved: a backward marker is not taken for a reference.
  EXPECT_EQ(Get32(inserted, 88 + 4), 32u);

  // Removing [24, 32): the reference to 24 (== p) stays, the one to 32 (== p+n)
  // moves to 24.
  Bytes removed = b;
  RemoveBytes(removed, 24, 8);
  ASSERT_EQ(removed.size(), 88u);
  EXPECT_EQ(Get32(removed, 4), 24u);
  EXPECT_EQ(Get32(removed, 12), 24u);
  // The reference moved from 40 to 32 and its target from 64 to 56, both by the eight bytes
  // removed.
  EXPECT_EQ(Get32(removed, 32 + 4), 56u);

  // A reference inside the removed range is not adjusted (it goes with the range).
  Bytes inner = b;
  RemoveBytes(inner, 40, 8);
  EXPECT_EQ(Get32(inner, 4), 32u);

  // Both reach offset 97 in a buffer of 96 bytes, one too far.
  EXPECT_THROW(InsertBytes(b, 97, Bytes{1}), PatchError);
  EXPECT_THROW(RemoveBytes(b, 90, 7), PatchError);
}

// Targets are rebased as target - 16 + base, but only those within the slice. One that points
// outside is copied as it stands, since its object does not come along.
TEST(PatchEdits, CopySliceRebasesInternalReferencesOnly) {
  Bytes src(80, 0);
  PutRef(src, 16, 48);  // inside the slice [16, 64)
  PutObject(src, 48);
  PutRef(src, 24, 70);  // outside the slice
  PutObject(src, 70);
  const Bytes at_zero = CopySlice(src, 16, 64, 0);
  ASSERT_EQ(at_zero.size(), 48u);
  // 48 - 16 = 32 at base 0, and 1'032 at base 1'000.
  EXPECT_EQ(Get32(at_zero, 4), 32u);
  EXPECT_EQ(Get32(at_zero, 12), 70u);
  EXPECT_EQ(Get32(CopySlice(src, 16, 64, 1000), 4), 1032u);
  // A base that would pass 32 bits is refused, not wrapped.
  EXPECT_THROW(CopySlice(src, 16, 64, 0xFFFFFFF0ull), PatchError);
  // The slice would end one byte past the 80-byte source.
  EXPECT_THROW(CopySlice(src, 16, 81, 0), PatchError);
}

TEST(PatchEdits, ReplaceUniqueAndFindFirstHonourTheWindow) {
  const Bytes run = ParseHexBytes("00112233445566778899aabbccddeeff");
  Bytes b(128, 0);
  PutBytes(b, 40, run);
  PutBytes(b, 90, run);
  const Bytes patched(16, 0x77);

  // A replacement of another length is refused with the bare label. Equal length is what lets the
  // replacement leave every offset in place.
  EXPECT_EQ(MessageOf([&] { Bytes c = b; ReplaceUnique(c, 0, 128, run, Bytes(17, 1), "lbl"); }), "lbl");
  EXPECT_EQ(MessageOf([&] { Bytes c = b; ReplaceUnique(c, 0, 128, run, patched, "lbl"); }),
            "lbl: retail bytes not unique");
  EXPECT_EQ(MessageOf([&] { Bytes c = b; ReplaceUnique(c, 0, 40, run, patched, "lbl"); }),
            "lbl: retail bytes not found");
  // An occurrence that ends past the window's end is not found.
  EXPECT_FALSE(FindFirst(b, 0, 55, run));
  // The run fills 40 to 55, so a window ending at 56 just holds it and one ending at 55 does not.
  EXPECT_EQ(FindFirst(b, 0, 56, run), 40u);
  EXPECT_FALSE(FindFirst(b, 0, 128, Bytes{}));
  EXPECT_FALSE(FindFirst(b, 200, 300, run));

  Bytes c = b;
  // The window starts one byte into the first run, which leaves the second as the only match. An
  // end past the buffer is allowed, and the result is the position replaced.
  EXPECT_EQ(ReplaceUnique(c, 41, 1000, run, patched, "lbl"), 90u);
  EXPECT_TRUE(std::equal(patched.begin(), patched.end(), c.begin() + 90));
  EXPECT_TRUE(std::equal(run.begin(), run.end(), c.begin() + 40));
}

// A text reference is 21 bytes: 0000011C, the eight table id bytes, a 32-bit word, a zero byte,
// then the 16-bit text id and entry index. A dialog reference is 16: 00000081, the eight id bytes
// and a word, here 2868 = 0xB34.
TEST(PatchEdits, TextAndDialogReferencesHaveTheirFixedLayout) {
  EXPECT_EQ(MakeTextRef(kTextTableA, 0x1234, 0xABCD, 7),
            ParseHexBytes("0000011C667525CBED84E60C00001234" "00ABCD0007"));
  EXPECT_EQ(MakeDialogRef(kYesNoDialogId, 2868), ParseHexBytes("00000081FDE6D6727C8E672700000B34"));
}

// A template widget at offset 32 of its source file.
struct Template {
  static constexpr std::size_t kStart = 32;
  static constexpr std::size_t kLayout = 96;
  static constexpr std::size_t kLabel = 152;
  static constexpr std::size_t kDialog = 176;
  static constexpr std::size_t kShow = 192;
  static constexpr std::size_t kEnd = 216;
  Bytes source;
  MenuItemSpec spec;

  Template() {
    Bytes item(kEnd, 0);
    PutBytes(item, 0, {0x61, 0x11, 0xCC, 0xDB});
    // 0x24 is 36 bytes for the name, from 44 to 79, with its closing zero; hence the limit of 35
    // characters tested below.
    Put32(item, 40, 0x24);
    const std::string name = "Options";
    PutBytes(item, 44, Bytes(name.begin(), name.end()));
    item[81] = static_cast<std::uint8_t>(name.size());
    PutObject(item, 84);
    Put32(item, 92, 0x1111);
    PutBytes(item, kLayout, ParseHexBytes("00000001000000020000000300000004"));
    // The layout check needs this byte to be 5 and the float at +45 to be 1.0; the cases below
    // spoil each in turn.
    item[kLayout + 20] = 5;
    Put32(item, kLayout + 45, std::bit_cast<std::uint32_t>(1.0f));
    Put32(item, kLayout + 49, std::bit_cast<std::uint32_t>(1.0f));
    PutBytes(item, kLabel, MakeTextRef(kTextTableC, 1, 10, 3));
    PutBytes(item, kDialog, MakeDialogRef(kOptionsDialogId, 23784));
    PutBytes(item, kShow, ParseHexBytes("0000008ABBBBBBBB"));
    // The target is a file offset, 32 + 212 = 244, and must come out as 212 in the clone.
    PutRef(item, 200, kStart + 212);
    PutObject(item, 212);
    source = Bytes(kStart, 0);
    source.insert(source.end(), item.begin(), item.end());
    // Trailing bytes, so that the item does not end at the end of the file.
    source.resize(source.size() + 16, 0);

    spec.template_start = kStart;
    spec.template_end = kStart + kEnd;
    spec.template_name = "Options";
    spec.new_name = "QuitGame";
    spec.template_handle = 0x1111;
    spec.new_handle = 0x2222;
    spec.layout_retail = ParseHexBytes("00000001000000020000000300000004");
    spec.layout_patched = ParseHexBytes("00000009000000020000000300000004");
    spec.label_retail = MakeTextRef(kTextTableC, 1, 10, 3);
    spec.label_patched = MakeTextRef(kTextTableA, 2, 20, 12);
    // Second and fourth are set, first and third are left unset, so that the test can see both a
    // written and a kept value.
    spec.layout.second = 0x42C80000;
    spec.layout.fourth = 0x3F000000;
    spec.has_dialog = true;
  }
};

// Follows one clone through each change it should carry, then repeats it without the dialog
// change.
TEST(MenuItemClone, ClonesRenamesAndRetargetsTheTemplate) {
  Template t;
  const ClonedItem cloned = CloneMenuItem(t.source, t.spec);
  const Bytes& item = cloned.bytes;
  ASSERT_EQ(item.size(), Template::kEnd);
  EXPECT_EQ(cloned.show_dialog_offset, Template::kShow);
  EXPECT_EQ(std::string(item.begin() + 44, item.begin() + 52), "QuitGame");
  EXPECT_EQ(item[52], 0);
  // The name's length is stored apart from the text and has to follow it, from 7 to 8.
  EXPECT_EQ(item[81], 8);
  EXPECT_EQ(Get32(item, 92), 0x2222u);
  EXPECT_EQ(Get32(item, Template::kLayout), 9u);
  // The first value was not set in the spec, so it must still equal the template's.
  EXPECT_EQ(Get32(item, Template::kLayout + 21), Get32(t.source, Template::kStart + Template::kLayout + 21));
  EXPECT_EQ(Get32(item, Template::kLayout + 25), 0x42C80000u);
  EXPECT_EQ(Get32(item, Template::kLayout + 49), 0x3F000000u);
  EXPECT_EQ(Bytes(item.begin() + Template::kLabel, item.begin() + Template::kLabel + 21),
            t.spec.label_patched);
  EXPECT_EQ(Bytes(item.begin() + Template::kDialog, item.begin() + Template::kDialog + 16),
            MakeDialogRef(kYesNoDialogId, 2868));
  EXPECT_EQ(Get32(item, 204), 212u);  // internal reference now relative to the item

  // With has_dialog off the clone keeps the template's own dialog reference.
  t.spec.has_dialog = false;
  const Bytes no_dialog = CloneMenuItem(t.source, t.spec).bytes;
  EXPECT_EQ(Bytes(no_dialog.begin() + Template::kDialog, no_dialog.begin() + Template::kDialog + 16),
            MakeDialogRef(kOptionsDialogId, 23784));
}

TEST(MenuItemClone, EachCheckFailsWithItsLabel) {
  struct Case {
    const char* what;
    void (*mutate)(Template&);
    const char* message;
  };
  // Each case changes one thing, or two where the order of checks is at stake. Errors about the
  // template carry its name, those about the layout the new item's name.
  const Case cases[] = {
      {"35 characters fit", [](Template& t) { t.spec.new_name = std::string(35, 'x'); }, "(no error)"},
      {"36 characters", [](Template& t) { t.spec.new_name = std::string(36, 'x'); }, "new item name"},
      {"not a widget, checked before the name",
       [](Template& t) { t.source[Template::kStart] = 0; t.spec.new_name = std::string(40, 'x'); },
       "Options: not a template widget"},
      {"name elsewhere", [](Template& t) { t.spec.template_name = "Option"; }, "Option: name"},
      {"handle", [](Template& t) { t.spec.template_handle = 5; }, "Options: handle"},
      {"object marker", [](Template& t) { t.source[Template::kStart + 84] = 0; }, "Options: handle"},
      {"layout kind", [](Template& t) { t.source[Template::kStart + Template::kLayout + 20] = 4; },
       "QuitGame: layout"},
      {"layout scale", [](Template& t) { t.source[Template::kStart + Template::kLayout + 45] = 0; },
       "QuitGame: layout"},
      {"layout run", [](Template& t) { t.spec.layout_retail[0] = 0x55; },
       "QuitGame: retail bytes not found"},
      {"label", [](Template& t) { t.spec.label_retail = MakeTextRef(kTextTableB, 1, 10, 3); },
       "item label: retail bytes not found"},
      {"dialog", [](Template& t) { t.source[Template::kStart + Template::kDialog + 15] = 0; },
       "item dialog: retail bytes not found"},
      {"show dialog", [](Template& t) { t.source[Template::kStart + Template::kShow + 3] = 0x8B; },
       "item ShowDialog"},
  };
  for (const Case& c : cases) {
    // A fresh template for each case, so that one mutation does not carry over into the next.
    Template t;
    c.mutate(t);
    EXPECT_EQ(MessageOf([&] { CloneMenuItem(t.source, t.spec); }), c.message) << c.what;
  }
}

// A language file holding one string table with the given entry count.
Bytes LocFile(std::uint32_t count, std::uint32_t flag = 0) {
  Bytes b(8, 0x33);
  PutBytes(b, 8, Bytes(kTextTableA.begin(), kTextTableA.end()));  // h = 8
  Put32(b, 16, 1000);                                               // table size
  PutRef(b, 20, 52);                                                // r = 20 -> e
  PutRef(b, 32, 40);                                                // r+12 -> n
  PutObject(b, 40);
  Put32(b, 44, count);
  Put32(b, 48, flag);  // e-4
  PutObject(b, 52);    // e
  Put32(b, 56, 0x12345678);
  Put32(b, 60, 0);
  return b;
}

// Thirteen characters take 16 units, 32 bytes; with 48 bytes around the text the block is 80,
// which is also what the size field and the entries reference rise by.
TEST(StringTableEntry, AddsABlockBeforeTheEntriesAndCountsIt) {
  Bytes b = LocFile(12);
  AddStringTableEntry(b, kTextTableA, "Param\xC3\xA8tres PC", 0x0102, 12);
  ASSERT_EQ(b.size(), 64u + 80u);
  EXPECT_EQ(Get32(b, 16), 1080u);
  EXPECT_EQ(Get32(b, 44), 13u);
  EXPECT_EQ(Get32(b, 24), 52u + 80u);  // the entries object moved
  const std::size_t block = 48;
  EXPECT_EQ(Get32(b, block), 0x87u);
  EXPECT_EQ(Get32(b, block + 4), 0xBBBBBBBBu);
  // The block's own reference points to its closing object marker, the last four of its 80 bytes.
  EXPECT_EQ(Get32(b, block + 8), block + 80 - 4);
  EXPECT_EQ(Get32(b, block + 12), 5u);
  EXPECT_EQ(Get32(b, block + 16), 16u);  // P
  // The sixth character, at unit 5: 20 + 2 * 5 is its high byte and the next one its low byte. Its
  // two UTF-8 bytes have become one 16-bit unit.
  EXPECT_EQ(b[block + 20 + 11], 0xE8);   // the e-grave as one unit
  EXPECT_EQ(b[block + 20 + 2 * 12 + 1], 'C');
  EXPECT_EQ(Get32(b, block + 20 + 2 * 13), 0u);
  const std::size_t after_text = block + 20 + 32;
  // Text id in the high half, entry index in the low half. The index is the count before the
  // insertion, 12, which is why the expected count is passed in.
  EXPECT_EQ(Get32(b, after_text), 0x01020000u | 12u);
  EXPECT_EQ(Get32(b, after_text + 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(b, block + 76), 0xBEBEBEBEu);
  EXPECT_EQ(Get32(b, block + 80), 0u);  // the trailing flag follows the block

  // A second entry needs the count to have risen by one.
  EXPECT_EQ(MessageOf([&] { AddStringTableEntry(b, kTextTableA, "Quit", 3, 12); }),
            "string table entry count");
  AddStringTableEntry(b, kTextTableA, "Quit", 3, 13);
  EXPECT_EQ(Get32(b, 44), 14u);
}

// Units are the length rounded down to a multiple of 4, plus 4: "Quit" gives 4 + 4 = 8 and "Yes" 0
// + 4 = 4. That leaves at least one zero unit after the text. The euro sign counts as one unit,
// not as its three UTF-8 bytes.
TEST(StringTableEntry, UnitCountRoundsDownThenAddsFour) {
  struct Case {
    std::string text;
    std::uint32_t units;
  };
  for (const Case& c : {Case{"Quit", 8}, Case{"Yes", 4}, Case{"", 4}, Case{"\xE2\x82\xAC", 4}}) {
    Bytes b = LocFile(0);
    AddStringTableEntry(b, kTextTableA, c.text, 1, 0);
    EXPECT_EQ(Get32(b, 48 + 16), c.units) << c.text;
  }
  Bytes euro = LocFile(0);
  AddStringTableEntry(euro, kTextTableA, "\xE2\x82\xAC", 1, 0);
  EXPECT_EQ(Get32(euro, 48 + 20) >> 16, 0x20ACu);
}

// The checks have to come before the first write, or a refused call would leave a half-edited
// table behind; the comparison with the input file proves that for each failing case.
TEST(StringTableEntry, RefusedTablesLeaveTheFileUnchanged) {
  struct Case {
    const char* what;
    Bytes file;
    std::string text;
    const char* message;
  };
  Bytes twice = LocFile(1);
  // A second copy of the table id makes the header ambiguous, and it is refused rather than the
  // first one taken.
  PutBytes(twice, 56, Bytes(kTextTableA.begin(), kTextTableA.end()));
  Bytes no_block = LocFile(1);
  // Spoils the object marker that the reference at 20 points to; no_name does the same for the one
  // at 32.
  no_block[52] = 0;
  Bytes no_name = LocFile(1);
  no_name[40] = 0;
  const Case cases[] = {
      {"flag 02", LocFile(1, 0x02000000), "x", "string table trailing flag"},
      {"flag 01 is fine", LocFile(1, 0x01000000), "x", "(no error)"},
      {"header twice", twice, "x", "string table header"},
      {"no entries object", no_block, "x", "string table block"},
      {"no name object", no_name, "x", "string table name block"},
      {"count", LocFile(2), "x", "string table entry count"},
      {"text cut short", LocFile(1), "ab\xE2\x82", "loc entry text"},
  };
  for (const Case& c : cases) {
    Bytes b = c.file;
    const std::string message = MessageOf([&] { AddStringTableEntry(b, kTextTableA, c.text, 1, 1); });
    EXPECT_EQ(message, c.message) << c.what;
    if (message != "(no error)") {
      EXPECT_EQ(b, c.file) << c.what;
    }
  }
  // A file shorter than the table id gives the same error as one without the table, not a read
  // past its end.
  EXPECT_EQ(MessageOf([] { Bytes b(4, 0); AddStringTableEntry(b, kTextTableA, "x", 1, 0); }),
            "string table header");
}

}  // namespace
}  // namespace corvale::quit::data
