// The describers and the one-object wrapper's loads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/text.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// ---------------------------------------------------------------------------
// Describers over a world of test elements that all share one table: their
// flags, children and own text are kept here.

struct TestElement {
  // The fake in slot 22 returns this word as is. Its bits choose the layout of the tree text.
  u32 flags = 0;
  // Guest addresses in index order. A 0 entry is a child that is missing but still counts towards
  // the number slot 14 reports.
  std::vector<u32> children;
  std::string name;
};

// Elements in guest memory share one table, and the fakes behind it find an element's flags,
// children and name by looking up the address passed in r3. An element has to be made with
// Element() before a describer runs over it.
class DescribeTest : public guest::testing::GuestTest {
 protected:
  // The texts differ from one another, so an expected string shows which title address a routine
  // read at each place.
  void SetUp() override {
    env.PutTitleText(0x82009080, "{");
    env.PutTitleText(0x82000C90, " ");
    env.PutTitleText(0x82009078, "()");
    env.PutTitleText(0x8200907C, "}");
    env.PutTitleText(guest::script::title::kDisabledMarker, "!");
    env.PutTitleText(0x82008C6C, ",");
    env.PutTitleText(guest::core::title::kEmptyText, "");
    env.PutTitleText(0x8200978C, "<");
    env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
    env.PutTitleText(guest::core::title::kPathSeparators, "/");
    // Room for 32 slots of 4 bytes. The highest slot filled here is 25.
    vtable = env.Alloc(4 * 32);
    const auto put = [&](u32 slot, u32 target) { g.Write<u32>(vtable + 4 * slot, target); };
    put(22, flags.address());
    put(14, count.address());
    put(17, child.address());
    // Slots 23 and 25 hold the real routines while the others are fakes, so a tree description
    // also exercises the separator choice and the suffix form.
    put(23, AddressOf(guest::script::routine::GetChildSeparator));
    put(24, self.address());
    put(25, AddressOf(guest::script::routine::DescribeWithSuffix));
  }
  // Writes the shared table's address into word 0 and files the host-side record under the new
  // guest address. The word at +8 is not written here; a test that needs a link flag sets it
  // afterwards.
  u32 Element(std::string name, u32 element_flags, std::vector<u32> children = {}) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, vtable);
    elements[e] = {element_flags, std::move(children), std::move(name)};
    return e;
  }
  std::string Describe(u32 element) {
    const u32 buffer = env.Alloc(4096);
    // Own texts are appended with StrCat, so the buffer must hold a terminated empty string before
    // the call.
    g.Write<u8>(buffer, 0);
    env.Call(AddressOf(guest::script::routine::DescribeElementTree), element, buffer);
    return reinterpret_cast<const char*>(g.Host(buffer));
  }
  // r3 carries the first argument, the element itself. at() throws for an address that Element()
  // did not make, where operator[] would quietly add an empty element.
  TestElement& Of(PPCContext& c) { return elements.at(c.r3.u32); }

  std::map<u32, TestElement> elements;
  u32 vtable = 0;
  // These initialisers run while the fixture is constructed, before SetUp, so the fakes already
  // have addresses when SetUp fills the table.
  FakeFunction& flags = env.AddFake("flags").Does([this](PPCContext& c, u8*) { c.r3.u64 = Of(c).flags; });
  FakeFunction& count = env.AddFake("count").Does([this](PPCContext& c, u8*) { c.r3.u64 = Of(c).children.size(); });
  // r4 is the child index. An index at or past the count throws out of at(), so a describer that
  // walks too far does not go unnoticed.
  FakeFunction& child = env.AddFake("child").Does([this](PPCContext& c, u8*) {
    c.r3.u64 = Of(c).children.at(c.r4.u32);
  });
  FakeFunction& self = env.AddFake("self").Does([this](PPCContext& c, u8*) {
    // StrCat runs as a guest routine and needs a guest address, so the host string is first copied
    // into guest memory.
    const u32 text = env.AddText(Of(c).name);
    g.Call(guest::core::routine::StrCat, c.r4.u32, text);
  });
};

TEST_F(DescribeTest, TreeLayoutFollowsTheFlags) {
  // With no children of its own, a is described as just "a". The "<" after it in the expected
  // texts comes from slot 25.
  const u32 a = Element("a", 0);
  const u32 b = Element("b", 0);
  struct Case {
    u32 flags;
    std::vector<u32> children;
    const char* text;
  };
  // Children describe through the suffix form ("<" after each).
  const Case cases[] = {
      {0x0, {a, b}, "a< E b<"},          // infix: own text after child 0, no separators
      {0x3, {}, "E"},                  // no children: own text whatever the flags
      {0x4, {a, b}, "E"},              // leaf form
      {0xB, {a, b}, "E{a<,b<}"},         // prefix with opening, separator and closing
      {0x2, {0, b}, " E b<}"},          // a missing child 0 still places the own text
      {0xA, {0, 0}, "E()"},            // nothing described: the empty closing
      {0x18, {a}, "E a<"},              // bit 4 opens with the separator text
      {0x19, {a}, "E{a<"},              // bit 0 wins over bit 4
  };
  // Flags 0xB set bits 3, 1 and 0: bit 3 puts the own text first, bit 0 adds "{" and bit 1 adds
  // "}", with "," between the children, which gives "E{a<,b<}". Flags 0x2 lack bit 3, so the own
  // text stands between spaces after the place of child 0. A failure prints the flags in decimal,
  // so 0x18 shows as 24.
  for (const Case& c : cases) EXPECT_EQ(Describe(Element("E", c.flags, c.children)), c.text) << c.flags;
}

TEST_F(DescribeTest, DisabledChildrenAreMarkedAndDeepTreesAreCut) {
  const u32 off = Element("x", 0);
  // The disabled state is read from the child's word at +8, not from the flags of slot 22. The
  // mark goes before the child's own text, hence "!x<".
  g.Write<u32>(off + 8, kLinkDisabled);
  EXPECT_EQ(Describe(Element("E", 0x8, {off})), "E!x<");

  // A chain 80 deep: 64 levels, then the marker.
  u32 next = Element("z", 0);
  // Each pass wraps the previous element, so next ends as the outermost "y" and "z" lies below all
  // 80.
  for (int i = 0; i < 80; ++i) next = Element("y", 0x8, {next});
  const std::string deep = Describe(next);
  // Equal first and last positions mean that the marker occurs no more than once, however deep the
  // chain is.
  EXPECT_EQ(deep.find('!'), deep.find_last_of('!'));
  EXPECT_EQ(std::count(deep.begin(), deep.end(), 'y'), 64);

  // An element that is its own child ends too.
  const u32 loop = Element("L", 0x8);
  // The address exists only after Element() returns, so the link to itself is added to the record
  // afterwards.
  elements[loop].children = {loop};
  const std::string cyclic = Describe(loop);
  // Depth is what ends the walk: one element visited again and again is written 64 times, the same
  // limit as for 80 distinct ones.
  EXPECT_EQ(std::count(cyclic.begin(), cyclic.end(), 'L'), 64);
  EXPECT_NE(cyclic.find('!'), std::string::npos);
}

TEST_F(DescribeTest, SeparatorAndNameTables) {
  const u32 prefix = Element("P", 0x8);
  const u32 infix = Element("I", 0x0);
  // The routine returns the address of a text, so addresses are compared here. Child 0 gets the
  // empty text because nothing stands before it, and the infix form gets it for child 1 as well.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetChildSeparator), prefix, 0), guest::core::title::kEmptyText);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetChildSeparator), prefix, 1), 0x82008C6Cu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetChildSeparator), infix, 1), guest::core::title::kEmptyText);
  struct Case {
    u32 routine;
    s32 index;
    u32 text;
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::ObjectRefKindName), 0, 0x82000D54},      {AddressOf(guest::script::routine::ObjectRefKindName), 11, 0x82008F04},
      {AddressOf(guest::script::routine::ObjectRefKindName), 12, 0x82000ACC},     {AddressOf(guest::script::routine::ObjectRefKindName), -1, 0x82000ACC},
      {AddressOf(guest::script::routine::ObjectSelectorKindName), 0, 0x82000D54}, {AddressOf(guest::script::routine::ObjectSelectorKindName), 21, 0x82008E7C},
      {AddressOf(guest::script::routine::ObjectSelectorKindName), 22, 0x82000FEC}, {AddressOf(guest::script::routine::ObjectSelectorKindName), -1, 0x82000FEC},
      {AddressOf(guest::script::routine::TriStateName), 0, 0x82008F9C},           {AddressOf(guest::script::routine::TriStateName), 2, 0x82008FAC},
      {AddressOf(guest::script::routine::TriStateName), 3, 0x82000FEC},           {AddressOf(guest::script::routine::TriStateName), -1, 0x82000FEC},
  };
  // The cases take the first and last valid index of each table, then one past the end and -1.
  // ObjectRefKindName, for example, accepts 0 to 11, and both 12 and -1 give its fallback
  // 0x82000ACC. The index is signed, so the lower bound matters too.
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(c.routine, c.index), c.text) << std::hex << c.routine << c.index;
}

TEST_F(DescribeTest, DescribeToStringNarrowsAndBounds) {
  std::string wide_text = "describe me";
  FakeFunction& wide = env.AddFake("wide").Does([&](PPCContext& c, u8* b) {
    // Writes big-endian 16-bit characters, high byte first. The loop runs to i == size() so that
    // the terminator is written as well.
    for (u32 i = 0; i <= wide_text.size(); ++i) {
      b[c.r4.u32 + 2 * i] = 0;
      b[c.r4.u32 + 2 * i + 1] = i < wide_text.size() ? static_cast<u8>(wide_text[i]) : 0;
    }
    // The describer is told 4096 whatever size the caller gave for the narrow output.
    EXPECT_EQ(c.r5.u32, 4096u);
  });
  const u32 table = env.Alloc(64);
  g.Write<u32>(table + 4 * 14, wide.address());
  const u32 object = env.Alloc(16);
  g.Write<u32>(object, table);
  const u32 out = env.Alloc(8192);
  struct Case {
    u32 size;
    std::string text, expected;
  };
  const Case cases[] = {{1, "describe me", ""},
                        {9, "describe me", "describe"},
                        {4096, "describe me", "describe me"},
                        {4096, "", ""},
                        {4096, std::string(5000, 'w'), std::string(4095, 'w')}};
  // The size includes the terminator: 9 leaves room for 8 characters, "describe", and 1 leaves
  // room for none.
  for (const Case& c : cases) {
    wide_text = c.text;
    // Four non-zero bytes are put in front, so an empty result can only come from a terminator the
    // routine wrote.
    g.Write<u32>(out, 0x41414141);
    env.Call(AddressOf(guest::script::routine::DescribeToString), object, out, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), c.expected) << c.size;
  }
  // A describer that writes nothing leaves an empty text.
  FakeFunction& silent = env.AddFake("silent");
  // The output still starts with the "w" of the last case, so a zero first byte shows that the
  // routine does not rely on the describer to write something.
  g.Write<u32>(table + 4 * 14, silent.address());
  env.Call(AddressOf(guest::script::routine::DescribeToString), object, out, 64u);
  EXPECT_EQ(g.Read<u8>(out), 0u);
}

TEST_F(DescribeTest, PrefixSelectorAndParameterDescribers) {
  env.PutTitleText(0x8200A5AC, "[%u ");
  env.PutTitleText(0x8200A51C, ";");
  env.PutTitleText(0x82008F70, "kind3");
  env.PutTitleText(0x82008F9C, "zero");
  env.PutTitleText(0x82008FA4, "one");
  env.PutTitleText(0x82008FAC, "two");
  env.PutTitleText(0x82000FEC, "unknown");
  const u32 buffer = env.Alloc(256);
  auto text = [&] { return std::string(reinterpret_cast<const char*>(g.Host(buffer))); };

  const u32 inner = env.Alloc(16);
  // The number that "[%u " prints: slot 15 returns inner, and its word at +12 is 7.
  g.Write<u32>(inner + 12, 7);
  FakeFunction& body = env.AddFake("body").Does([&](PPCContext& c, u8*) {
    g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText("body"));
  });
  FakeFunction& source = env.AddFake("source").Returns(inner);
  const u32 table = env.Alloc(64);
  g.Write<u32>(table + 4 * 14, body.address());
  g.Write<u32>(table + 4 * 15, source.address());
  // Slots 14 and 7 share one fake, so the text is "body" whichever of the two a routine calls.
  g.Write<u32>(table + 4 * 7, body.address());
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, table);
  for (const auto& [flag, expected] : {std::pair<u8, const char*>{0, "body"}, {1, "[7 body}"}}) {
    g.Write<u8>(buffer, 0);
    env.Call(AddressOf(guest::script::routine::DescribeWithPrefix), element, buffer, flag);
    EXPECT_EQ(text(), expected);
  }

  FakeFunction& name = env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle), "name").Returns(env.AddText("Crate"));
  struct Case {
    u8 kind;
    s8 first, second;
    const char* expected;
  };
  const u32 selector = env.Alloc(16);
  for (const Case& c : {Case{3, 0, 0, "kind3"}, Case{9, 0, 0, "Crate"}, Case{3, 1, 2, "kind3/one/two"},
                        Case{3, 0, -1, "kind3/unknown"}}) {
    // Layout of a selector: the kind in byte 0, two signed three-way values in bytes 1 and 2, and
    // the object handle at +4. A three-way value of 0 adds nothing, while -1 is out of range and
    // still adds "/unknown", so {3, 0, -1} gives "kind3/unknown".
    g.Write<u8>(selector, c.kind);
    g.Write<s8>(selector + 1, c.first);
    g.Write<s8>(selector + 2, c.second);
    g.Write<u32>(selector + 4, 0x00010005);
    g.Write<u8>(buffer, 0);
    env.Call(AddressOf(guest::script::routine::ObjectSelectorDescribe), selector, buffer);
    EXPECT_EQ(text(), c.expected);
  }
  // Of the four cases only kind 9 looks up a name, and it passes the address of the handle rather
  // than its value.
  ASSERT_EQ(name.calls().size(), 1u);
  EXPECT_EQ(name.calls()[0].r[0], selector + 4);

  FakeFunction& value_ref = env.FakeAt(AddressOf(guest::script::routine::DescribeValueRef), "value reference");
  const u32 block = env.Alloc(32);
  g.Write<u32>(block + 20, element);
  g.Write<u8>(buffer, 0);
  env.Call(AddressOf(guest::script::routine::ObjectRefParamDescribe), block, buffer);
  EXPECT_EQ(text(), "body;");
  g.Write<u32>(block + 20, element | 1);  // borrowed: the value reference when +8 is 0 or borrowed
  // With the element borrowed, 0 and 0x5001 (low bit set) go to the value reference and 0x5000
  // does not. The null element further down adds one more call, which makes the three expected.
  for (const u32 word : {0u, 0x5001u, 0x5000u}) {
    g.Write<u32>(block + 8, word);
    env.Call(AddressOf(guest::script::routine::ObjectRefParamDescribe), block, buffer);
  }
  g.Write<u32>(block + 20, 0);
  g.Write<u32>(block + 8, 0);
  env.Call(AddressOf(guest::script::routine::ObjectRefParamDescribe), block, buffer);
  ASSERT_EQ(value_ref.calls().size(), 3u);
  EXPECT_EQ(value_ref.calls()[0].r[0], block + 12);
}

TEST_F(DescribeTest, SmallTextAndColourVirtuals) {
  env.PutTitleText(0x82009E58, "mode(%s)");
  env.PutTitleText(0x82009E54, "+%s");
  env.PutTitleText(0x820094CC, "stack %d");
  const u32 buffer = env.Alloc(256);
  const u32 element = env.Alloc(32);
  // Sets the word at +8 and empties the buffer before each call, so one result cannot leak into
  // the next.
  auto run = [&](u32 routine, u32 word) {
    g.Write<u32>(element + 8, word);
    g.Write<u8>(buffer, 0);
    env.Call(routine, element, buffer);
    return std::string(reinterpret_cast<const char*>(g.Host(buffer)));
  };
  EXPECT_EQ(run(0x8216F3E0, 3), "mode(?)+?");
  EXPECT_EQ(run(0x8216F3E0, 4), "mode(?)");
  const u32 stacks = 0x40000000;
  g.Write<u32>(0x824FA410, stacks);
  // The number is the object's distance from the base stored at 0x824FA410, divided by 18912, plus
  // one: 2 * 18912 bytes in gives "stack 3". The buffer is not cleared between runs, so the text
  // must replace what was there.
  for (const auto& [object, expected] : {std::pair<u32, const char*>{stacks, "stack 1"}, {stacks + 2 * 18912, "stack 3"}}) {
    env.Call(0x8216C2F0, object, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), expected);
  }

  const u32 result = env.Alloc(4);
  struct Case {
    u32 routine, word, colour;
  };
  for (const Case& c : {Case{0x8216C900, 0, 0xFF000000}, Case{0x8216C900, 1, 0xFF808080},
                        Case{0x821678C0, 1, 0xFF000000}, Case{0x8216CAF8, 0, 0xFF400080}}) {
    g.Write<u32>(element + 8, c.word);
    // The result address comes first and the element second, unlike the text routines above, which
    // take the element first.
    env.Call(c.routine, result, element);
    EXPECT_EQ(g.Read<u32>(result), c.colour) << std::hex << c.routine;
  }
  EXPECT_EQ(env.Call<u32>(0x8216C8D0, element), 11u);
}

TEST_F(DescribeTest, FixedTextsClassTextsAndDescribingThroughOthers) {
  const struct {
    u32 at;
    const char* text;
  } texts[] = {{0x820095C4, "A"},      {0x82009784, "B"},   {0x82009654, "C"},      {0x82009774, "fa"},
               {0x82009DCC, "fc(%s)"}, {0x8200915C, "[%s]"}, {0x8200943C, "alt %s"}, {0x82009F5C, "off(%s)"},
               {0x82008E40, "."}};
  for (const auto& t : texts) env.PutTitleText(t.at, t.text);
  const u32 buffer = env.Alloc(256);
  const u32 element = env.Alloc(32);
  struct Case {
    u32 routine, word;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {0x8216CAE8, 0, "x", "xA"},        {0x8216CEF0, 0, "x", "xB"},        {0x8216CCA0, 0, "", "C"},
      {0x8216CEE0, 0, "x", "xfa"},       {0x8216F2B8, 0, "x", "xfc(?)"},    {0x8216A348, 0, "x", "x[?]"},
      {0x8216B5E8, 0, "x", "alt ?"},     // written from the buffer's start
      {0x8216F490, 0, "x", "xoff(?)"},   {0x8216F490, 1, "x", "x?"},
  };
  for (const Case& c : cases) {
    g.Write<u32>(element + 8, c.word);
    // The earlier content shows how a routine writes: a kept "x" means it appends, a lost one
    // means it starts at the beginning of the buffer.
    std::strcpy(reinterpret_cast<char*>(g.Host(buffer)), c.before);
    env.Call(c.routine, element, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), c.after) << std::hex << c.routine;
  }

  // The child-or-null record: the fallback for a set word, else its object's slot 14.
  FakeFunction& slot14 = env.AddFake("slot 14").Does([&](PPCContext& c, u8*) {
    g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText("obj"));
  });
  const u32 table = env.Alloc(64);
  g.Write<u32>(table + 4 * 14, slot14.address());
  const u32 record = env.Alloc(32);
  // The object is embedded in the record, and its table pointer is the word at +12. Slot 14 must
  // therefore receive record + 12, not the record.
  g.Write<u32>(record + 12, table);
  for (const auto& [word, expected] : {std::pair<u32, const char*>{0, "obj/."}, {1, "?/."}}) {
    g.Write<u32>(record + 8, word);
    g.Write<u8>(buffer, 0);
    env.Call(AddressOf(guest::script::routine::DescribeChildOrNull), record, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), expected);
  }
  EXPECT_EQ(slot14.calls()[0].r[0], record + 12);

  // Class texts: the descriptor's second text, appended or copied.
  const u32 descriptor = env.Alloc(44);
  g.Write<u32>(descriptor + 12, env.AddText("Sort"));
  // Slot 0 of the typed object returns the descriptor, whose word at +12 points to the class text.
  FakeFunction& type = env.AddFake("type").Returns(descriptor);
  const u32 typed_table = env.Alloc(64);
  g.Write<u32>(typed_table, type.address());
  const u32 typed = env.Alloc(16);
  g.Write<u32>(typed, typed_table);
  std::strcpy(reinterpret_cast<char*>(g.Host(buffer)), "a ");
  env.Call(AddressOf(guest::script::routine::DescribeClassText), typed, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), "a Sort");
  // Old content tells the two routines apart: this one replaces "old", while DescribeClassText
  // kept "a " and added to it.
  std::strcpy(reinterpret_cast<char*>(g.Host(buffer)), "old");
  env.Call(0x821690B0, typed, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), "Sort");

  // The selected title text, widened: word 0 and word 1 choose, others leave it.
  g.Write<u32>(guest::core::title::kBuildTextAWord, env.AddText("first"));
  // Thirteen characters stand before "second", and the expected first character is "s", so for
  // word 1 the routine starts 13 characters into this text.
  g.Write<u32>(guest::core::title::kBuildTextBWord, env.AddText("0123456789abcsecond"));
  const u32 wide = env.Alloc(64);
  for (const auto& [word, expected] : {std::pair<u32, char>{0, 'f'}, {1, 's'}, {2, 'z'}}) {
    // A known character is put in first, so that word 2 can be seen to leave the output alone.
    g.Write<u16>(wide, 'z');
    g.Write<u32>(element + 8, word);
    env.Call(0x8216A2E8, element, wide, 16u);
    EXPECT_EQ(g.Read<u16>(wide), u16(expected)) << word;
  }

  // Describing another object: its slot 14 fills a cleared wide buffer that
  // the object's slot 16 receives.
  u32 seen = 0;
  FakeFunction& other14 = env.AddFake("other 14").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u16>(c.r4.u32), 0u);
    EXPECT_EQ(c.r5.u32, 4096u);
    g.Write<u16>(c.r4.u32, 'w');
    seen = c.r4.u32;
  });
  FakeFunction& own16 = env.AddFake("own 16").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, seen);
    EXPECT_EQ(g.Read<u16>(c.r4.u32), u16{'w'});
  });
  // 128 bytes hold 32 slots. Slot 16 starts at byte 64, just past the end of the 64-byte tables
  // used above.
  const u32 other_table = env.Alloc(128), own_table = env.Alloc(128);
  g.Write<u32>(other_table + 4 * 14, other14.address());
  g.Write<u32>(own_table + 4 * 16, own16.address());
  const u32 other = env.Alloc(16), own = env.Alloc(16);
  g.Write<u32>(other, other_table);
  g.Write<u32>(own, own_table);
  env.Call(AddressOf(guest::script::routine::DescribeOtherInto), own, other);
  EXPECT_EQ(own16.calls().size(), 1u);
}

// The one-object wrapper: a word, then the embedded object's own chunk.
class ChunkWrapperTest : public testing::ScriptLoadTest {};

TEST_F(ChunkWrapperTest, VersionOneLoadsTheWordAndTheObjectOthersAreSkipped) {
  constexpr u32 kMarker = 0x600DF00D;
  for (const u32 version : {1u, 2u}) {
    testing::Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    w.Word(0xAAAA);
    LeafChunk(w, 0x77);
    w.End(c);
    // Written after the chunk is closed, so reading it next shows that the loader left the stream
    // exactly at the chunk's end, even for version 2, whose content it does not take.
    w.Word(kMarker);
    const u32 handle = Open(w, version == 1 ? "one.arc" : "two.arc");
    const u32 wrapper = env.Alloc(48);
    // A value that differs from the 0xAAAA in the stream, so an untouched word can be told from a
    // loaded one.
    g.Write<u32>(wrapper + 8, 0x1234);
    // The embedded object starts at +12 and needs its table in place before the load.
    g.Write<u32>(wrapper + 12, testing::kLeafVtable);
    // Only the low byte of the returned register is taken as the result.
    const u32 loaded = env.Call<u32>(AddressOf(guest::script::routine::ChunkWrapperLoad), wrapper, handle) & 0xFF;
    EXPECT_EQ(loaded, version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(wrapper + 8), version == 1 ? 0xAAAAu : 0x1234u);
    EXPECT_EQ(g.Read<u32>(wrapper + 12 + testing::kLeafValue), version == 1 ? 0x77u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker) << version;
  }
}

}  // namespace
}  // namespace corvale::guest::script
