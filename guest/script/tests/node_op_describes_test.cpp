// The one-line descriptions of the node and op stretch and Class413's target
// text, as exact texts: the title texts set to test strings, the describe
// routines they call faked to write marked texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

namespace nt = ::corvale::guest::script::nodes::title;
namespace st = ::corvale::guest::script::title;
namespace ct = ::corvale::guest::core::title;
namespace sr = ::corvale::guest::script::routine;
namespace mr = ::corvale::guest::script::model::routine;

// Runs describe routines by address on a guest object of 128 zeroed bytes and compares what they
// append with exact strings. SetUp gives each format a recognisable text and replaces the called
// routines with fakes that write their own name and the address they were given, so an expected
// string shows which format was picked and which field was passed. A test writes fields into the
// shared object, calls Describe and compares the buffer; list_says and kind_of steer what the
// fakes answer. Class413's target routine takes more arguments and is called without that object.
constexpr u32 kDescribeTarget = 0x82213500;
constexpr u32 kClass420 = 0x82213758, kClass201 = 0x82213DA0, kClass538 = 0x82214248, kClass253 = 0x822146D0;
constexpr u32 kClass271 = 0x82216508, kClass272 = 0x822168E8, kClass210 = 0x82216A38;
constexpr u32 kClass320 = 0x822174E0, kClass735 = 0x82217CE8, kClass152 = 0x82217EF8;

class NodeOpDescribesTest : public NodeTextTest {
 protected:
  void SetUp() override {
    NodeTextTest::SetUp();
    // Formats carry their class number and the separators differ from one another, so picking a
    // wrong constant changes the resulting text.
    for (const auto& [at, value] : std::vector<std::pair<u32, const char*>>{
             {ct::kNoObjectText, "none"},          {ct::kLanguageUnknownText, "U"},   {ct::kEmptyText, ""},
             {ct::kPathIndexStop, "}"},            {st::kRefPairOpenText, "{"},      {st::kChildSeparator, ","},
             {st::kInfixText, "|"},                {st::kPlaceholderText, "?"},      {st::kElementRefSeparator, ":"},
             {st::kNumberedRefNumberFormat, "#%d "}, {st::kNodeCodeFormat, "<code %s>"},
             {st::kSaveRecordCloseFormat, "<ref %s>"}, {guest::script::ops::title::kPrefixFormat, "<201 %s>"},
             {st::kNodeFixedSelectionText, "<target>"}, {nt::kClass420Format, "<420 %s %s>"}, {nt::kClass538FlagText, "F"},
             {nt::kClass538Format, "<538 %s %s>"}, {nt::kClass253Format, "<253 %s>"},  {nt::kClass212Format, "<212 %s>"},
             {nt::kClass271Format, "<271 %s %s>"}, {nt::kClass272Format, "<272 %s>"}, {nt::kClass210Format, "<210 %s>"},
             {nt::kClass320Format, "<320 %s>"},    {nt::kClass320FlagFormat, "<320! %s>"}}) {
      env.PutTitleText(at, value);
    }
    // The routines the rows call, each appending a marked text.
    Appends(AddressOf(mr::ElementRefDescribe), [this](PPCContext& c) { return Mark("ref", c.r3.u32) + "/" + std::to_string(c.r5.u32); });
    // Only the low byte of r5 counts as the flag, so leftover upper register bits can't change the
    // text.
    Appends(AddressOf(sr::DescribeWithPrefix), [this](PPCContext& c) { return Mark("el", c.r3.u32) + "/" + std::to_string(c.r5.u32 & 0xFF); });
    for (const auto& [at, name] : std::vector<std::pair<u32, const char*>>{{AddressOf(sr::DescribeHandleRef), "handle"},
                                                                         {AddressOf(sr::DescribeHandleRefB), "handleB"},
                                                                         {AddressOf(sr::DescribeHandleRefC), "handleC"}}) {
      const std::string n = name;
      // These fakes overwrite where the others append. A describe routine must therefore pass them
      // a local text: given the output buffer, they would wipe the leading ">" and the member's
      // text.
      F(at).Does([this, n](PPCContext& c, u8*) {
        Put(c.r4.u32, Mark(n, c.r3.u32));  // copies into the text and returns it
        c.r3.u64 = c.r4.u32;
      });
    }
    // The answer matters as well as the text: with 0, Class201 ends after "[list0]", while
    // Class538 goes on to its entry tail either way.
    F(AddressOf(mr::DescribeElementArrayAt)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, "[list" + std::to_string(c.r5.u32 & 0xFF) + "]");
      c.r3.u64 = list_says ? 1 : 0;
    });
    F(AddressOf(routine::Class301GetType)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x301; });
    // Both the element and the type must match, so asking with another type gets 0.
    F(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == 0x301 && c.r3.u32 == kind_of ? 1 : 0;
    });
    F(AddressOf(guest::script::ops::routine::DescribeTextAndMember)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, "detail(" + Hex(c.r3.u32) + "," + Mark("node", c.r5.u32) + "," + Hex(c.r6.u32) + ")");
    });
    object = env.Alloc(128);
    // Zero words read as absent elements, mode 0 and cleared flags, so a test sets only the fields
    // it needs.
    for (u32 i = 0; i < 128; i += 4) g.Write<u32>(object + i, 0);
  }
  // Needs a terminated text at the address: the length comes from its zero byte, and Put writes a
  // new one after s.
  void Append(u32 text, const std::string& s) { Put(text + static_cast<u32>(Text(text).size()), s); }
  template <class Make>
  void Appends(u32 at, Make make) {
    F(at).Does([this, make](PPCContext& c, u8*) { Append(c.r4.u32, make(c)); });
  }
  // "name@+offset" for an address in the object, else "name@address".
  std::string Mark(const std::string& name, u32 at) {
    // Offsets keep the expected strings fixed although the allocation address may vary: object +
    // 52 gives "ref@+52". The range is half open, so object + 128 is printed as an address.
    return name + "@" + (at >= object && at < object + 128 ? "+" + std::to_string(at - object) : Hex(at));
  }
  // An element whose slots 7, 14 and 25 append their names.
  u32 Element(const std::string& name) {
    const u32 e = env.Alloc(16), vtable = env.Alloc(4 * 32);
    g.Write<u32>(e, vtable);
    // The slot number goes into the text, so "e14" and "v25" tell which virtual call was made.
    for (const u32 slot : {7u, 14u, 25u}) {
      g.Write<u32>(vtable + 4 * slot, env.AddFake("element slot").Does([this, name, slot](PPCContext& c, u8*) {
        Append(c.r4.u32, name + std::to_string(slot));
      }).address());
    }
    return e;
  }
  std::string Describe(u32 describe) {
    const u32 b = env.Alloc(1024);
    // The leading ">" makes a routine fail if it overwrites its output instead of appending to it.
    Put(b, ">");
    env.Call(describe, object, b);
    return Text(b);
  }
  u32 object = 0;
  bool list_says = true;
  u32 kind_of = 0;
};

TEST_F(NodeOpDescribesTest, MemberAndReferenceRowsDescribeTheirMemberThenTheirReference) {
  // The vtable is written straight into the object, so the member is embedded at that offset: its
  // first word is the vtable and there is no pointer to follow.
  const u32 member = TextVtable(14, "M");
  const struct {
    const char* name;
    u32 describe, member_at;
    std::string expected;
  } cases[] = {
      {"Class212", AddressOf(routine::Class212Describe), 8, ">M<212 ref@+52/0>"},
      {"Class271", kClass271, 8, ">M<271 ref@+52/0 U>"},
      {"Class272", kClass272, 8, ">M<272 ref@+52/0>"},
      {"Class210", kClass210, 8, ">M<210 ref@+52/0>"},
      {"Class735", kClass735, 8, ">M<code ref@+44/0>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(object + c.member_at, member);
    EXPECT_EQ(Describe(c.describe), c.expected);
  }

  // Class152: its record +12, then by the word +8 the reference +56 or the
  // node format.
  g.Write<u32>(object + 12, member);
  // Zero picks the reference at +56, printed with Class210's format; the nonzero 5 picks the node
  // format with the unknown-language text, set to U above.
  g.Write<u32>(object + 8, 0);
  EXPECT_EQ(Describe(kClass152), ">M<210 ref@+56/0>");
  g.Write<u32>(object + 8, 5);
  EXPECT_EQ(Describe(kClass152), ">M<code U>");
}

TEST_F(NodeOpDescribesTest, ElementTextsNameAnAbsentElementAndDescribeAPresentOne) {
  // Class420: the element text of +12 and the labelled reference +16.
  for (const u32 word : {0u, object | 1}) EXPECT_EQ((g.Write<u32>(object + 12, word), Describe(kClass420)), "><420 none ref@+16/1>");
  const u32 e = Element("e");
  // This address has bit 0 clear, which is what makes it an element; object | 1 had the bit set
  // and read as none.
  g.Write<u32>(object + 12, e);
  EXPECT_EQ(Describe(kClass420), "><420 el@" + Hex(e) + "/1 ref@+16/1>");

  // Class320: the element's own text, the format its flag picks, the labelled
  // reference +12 in a cleared local.
  EXPECT_EQ(Describe(kClass320), "><320 none><ref ref@+12/1>");
  // Class320 calls the element's slot 14 itself, giving "e14", where Class420 went through
  // DescribeWithPrefix.
  g.Write<u32>(object + 8, e);
  g.Write<u8>(object + 36, 1);
  EXPECT_EQ(Describe(kClass320), "><320! e14><ref ref@+12/1>");
}

TEST_F(NodeOpDescribesTest, Class201AndClass538AppendTheirEntryTails) {
  const u32 list = env.Alloc(16);
  // The array address points past its header, with the count in the word just before the first
  // entry, hence the write at entries - 4.
  const u32 entries = env.Alloc(16) + 8;  // a counted array of one entry
  g.Write<u32>(entries - 4, 1);
  const struct {
    const char* name;
    u32 describe, list, entry;
    bool list_says;
    u8 flag;
    std::string expected;
  } cases[] = {
      {"Class201, no list", kClass201, 0, 1, true, 0, "><201 handleB@+12>"},
      {"Class201, list set", kClass201, list, 1, true, 0, "><201 handleB@+12>[list0],"},
      {"Class201, list with an empty entry", kClass201, list, 0, true, 0, "><201 handleB@+12>[list0]|"},
      {"Class201, list said nothing", kClass201, list, 1, false, 0, "><201 handleB@+12>[list0]"},
      {"Class538, no list", kClass538, 0, 1, true, 0, "><538  handleC@+12>,"},
      {"Class538, flag, list said nothing", kClass538, list, 0, false, 1, "><538 F handleC@+12>[list1]|"},
  };
  // Class201 adds a tail only when a list is set and answered 1: "," for a nonzero entry, "|" for
  // a zero one. Class538 adds its tail in both its rows, even without a list. With the flag clear
  // its first %s is empty, which leaves the two spaces in "<538  handleC".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(object + 28, c.list);
    g.Write<u32>(object + 20, entries);
    g.Write<u32>(entries, c.entry);
    g.Write<u8>(object + 32, c.flag);
    list_says = c.list_says;
    EXPECT_EQ(Describe(c.describe), c.expected);
  }
  // A null array ends the text like a zero entry does, so it must be tested before the entry is
  // read.
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 28, 0);
  g.Write<u8>(object + 32, 0);
  EXPECT_EQ(Describe(kClass538), "><538  handleC@+12>|") << "no array: the infix text";
}

TEST_F(NodeOpDescribesTest, Class253BuildsTheTargetTextItsModeSelects) {
  g.Write<u32>(object + 20, TextVtable(14, "R"));
  const u32 value = Element("v"), named = Element("n");
  const struct {
    const char* name;
    u32 mode, numbered;
    bool value, named;
    std::string expected;
  } cases[] = {
      {"mode 0", 0, 0, false, false, ">R<253 handle@+56>"},
      {"mode 0, value, numbered", 0, 1, true, false, ">R#7 <253 handle@+56:v25>"},
      {"mode 1", 1, 0, false, false, ">R<253 U>"},
      {"mode 1, named", 1, 0, false, true, ">R<253 n7>"},
      {"mode 2", 2, 0, true, false, ">R<253 U>"},
      {"mode 2, named, no value", 2, 0, false, true, ">R<253 n7{?}>"},
      {"mode 2, named and value", 2, 0, true, true, ">R<253 n7{v25}>"},
      {"mode 3", 3, 1, true, true, ">R#7 <253 >"},
  };
  // Mode 0 prints the handle at +56, then ":" and the value if there is one. Mode 1 prints the
  // named element or U. Mode 2 prints the name with the value in braces, "?" if the value is
  // absent, and just U without a name even when a value is set. Mode 3 leaves the format's
  // argument empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(object + 12, c.mode);
    g.Write<u32>(object + 16, c.numbered);
    // Shown only when +16 is nonzero: the 7 then becomes "#7 " in front of the format.
    g.Write<u32>(object + 76, 7);
    // The absent value is a tagged word rather than 0, so bit 0 has to be tested before the word
    // is followed.
    g.Write<u32>(object + 72, c.value ? value : object | 1);
    g.Write<u32>(object + 64, c.named ? named : 0);
    // +64 and +68 receive the same element, so n7 appears whichever of them a mode reads.
    g.Write<u32>(object + 68, c.named ? named : 0);
    EXPECT_EQ(Describe(kClass253), c.expected);
  }
}

// A local text keeps what its room holds: Class253's 4,096-byte target text
// all of a long value and at most 4,095 characters in all, a 256-byte local
// (Class320's element text) 255.
TEST_F(NodeOpDescribesTest, LocalTextsKeepWhatTheirRoomHolds) {
  // Captured by reference: the loop changes it and the fake uses the new length at the next call.
  u32 length = 0;
  const u32 long_text = env.AddFake("long text").Does([this, &length](PPCContext& c, u8*) {
    Append(c.r4.u32, std::string(length, 'x'));
  }).address();
  const u32 element = env.Alloc(16), vtable = env.Alloc(4 * 32);
  g.Write<u32>(element, vtable);
  g.Write<u32>(vtable + 4 * 25, long_text);
  // Class253 asks for its value through slot 25 and Class320 for its element text through slot 14,
  // so one element serves both.
  g.Write<u32>(vtable + 4 * 14, long_text);
  g.Write<u32>(object + 20, TextVtable(14, ""));
  g.Write<u32>(object + 72, element);
  // These 11 characters share the local with the value. With 4,090 x's the sum is 4,101, so the
  // value is cut to 4,084, which leaves 4,095 characters and the terminator.
  const std::string handle = "handle@+56:";
  const struct {
    const char* name;
    u32 describe, length;
    std::string expected;
  } cases[] = {
      {"Class253, a value longer than 255", kClass253, 300, "><253 " + handle + std::string(300, 'x') + ">"},
      {"Class253, a value past the room", kClass253, 4090, "><253 " + handle + std::string(4095 - handle.size(), 'x') + ">"},
      {"Class320, a 256-byte local", kClass320, 300, "><320 " + std::string(255, 'x') + "><ref ref@+12/1>"},
  };
  g.Write<u32>(object + 8, element);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    length = c.length;
    // Describe's 1,024 bytes would not hold the 4,095-character target text plus its format.
    const u32 b = env.Alloc(8192);
    Put(b, ">");
    env.Call(c.describe, object, b);
    EXPECT_EQ(Text(b), c.expected);
  }
}

TEST_F(NodeOpDescribesTest, Class413DescribesItsTargetByMode) {
  // The routine gets the address of the word that holds the element, not the element itself, so
  // slot is a cell of its own.
  const u32 node = env.Alloc(64), slot = env.Alloc(4);
  const u32 e = Element("e");
  const struct {
    const char* name;
    u32 mode, word;
    bool of_kind;
    u16 node_word;
    std::string expected;
  } cases[] = {
      {"mode 1", 1, 0, false, 0, "><target>"},
      {"mode 2", 2, 0, false, 0, ">"},
      {"mode 0, no element", 0, 0, false, 1, ">none"},
      {"mode 0, tagged element", 0, 1, true, 1, ">none"},
      {"mode 0, element of another class", 0, 2, false, 1, ">el@E/1"},
      {"mode 0, Class301 element, node word clear", 0, 2, true, 0, ">el@E/1"},
      {"mode 0, Class301 element", 0, 2, true, 1, ">el@E/1{detail(00000C0C,node@N,0000E0E0)}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table can't name run-time addresses: 2 means the element, 1 a tagged word and 0 none.
    const u32 word = c.word == 2 ? e : c.word == 1 ? slot | 1 : 0;
    g.Write<u32>(slot, word);
    g.Write<u16>(node + 36, c.node_word);
    // In the tagged row the kind check would say yes to the tagged word, so "none" shows that the
    // tag is tested first.
    kind_of = c.of_kind ? word : 0xFFFFFFFF;
    const u32 b = env.Alloc(512);
    Put(b, ">");
    // 0xC0C and 0xE0E0 just pass through to the detail text, which appears when the mode is 0, the
    // element is a Class301 and the node's word +36 is nonzero.
    env.Call(kDescribeTarget, 0xC0Cu, b, c.mode, slot, node, 0xE0E0u);
    std::string expected = c.expected;
    for (const auto& [mark, value] : {std::pair{std::string("@E"), "@" + Hex(e)}, std::pair{std::string("@N"), "@" + Hex(node)}}) {
      // Replacing the first match is enough because a row holds each mark at most once; the "@"
      // keeps other letters E or N from matching.
      if (const size_t at = expected.find(mark); at != std::string::npos) expected.replace(at, mark.size(), value);
    }
    EXPECT_EQ(Text(b), expected);
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
