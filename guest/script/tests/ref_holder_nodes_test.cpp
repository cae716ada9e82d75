// The RefParam and RefHolder nodes Class216, Class595, Class455 and
// Class203: loads over written chunks, sized passes, Class595's copy and
// deleting destructor, and the describe texts with the title texts set to
// test strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

// Guest addresses of the routines under test, which the tests call by address. Class455 has no
// load here, so it appears in the sized, describe and not the load cases.
constexpr u32 kClass216Describe = 0x821F7038, kClass216Sized = 0x821F7090, kClass216Load = 0x821F7108;
constexpr u32 kClass595Describe = 0x821F71C8, kClass595Sized = 0x821F7210, kClass595Load = 0x821F7298;
constexpr u32 kClass595Copy = 0x821F7368, kClass595Delete = 0x821F73C8;
constexpr u32 kClass455Describe = 0x821F7428, kClass455Sized = 0x821F7468;
constexpr u32 kClass203Describe = 0x821F77B0, kClass203Sized = 0x821F7808, kClass203Load = 0x821F7880;

using RefHolderNodesTest = NodeTextTest;

TEST_F(RefHolderNodesTest, LoadsTakeTheirVersionAndReadMembersInArchiveOrder) {
  core::testing::ArchiveFiles files(env, "script-ref-holder-nodes");
  ASSERT_TRUE(files.ready());
  // Lets a case fail the parent level while its version is right, which separates the two grounds
  // for refusal.
  bool base_loads = true;
  F(AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = base_loads ? 1 : 0;
  });
  u32 object = 0;
  std::vector<u32> records;
  const u32 record_vtable = env.Alloc(4 * 16);
  // The member's load slot notes the offset of the record it is called on, taken from the current
  // object. A load that asks the record at +8 thus leaves {8}, wherever the object was allocated.
  g.Write<u32>(record_vtable + 4 * members::kSlotLoad, F(0x823FA700).Does([&](PPCContext& c, u8*) {
    records.push_back(c.r3.u32 - object);
  }).address());
  const struct Case {
    const char* name;
    u32 load, version;
    bool base;
    u32 result;
  } cases[] = {
      {"Class216 v1", kClass216Load, 1, true, 1},      {"Class216 v2", kClass216Load, 2, true, 0},
      {"Class216 v1, no base", kClass216Load, 1, false, 0},
      {"Class595 v1", kClass595Load, 1, true, 1},      {"Class595 v2", kClass595Load, 2, true, 0},
      {"Class203 v1", kClass203Load, 1, true, 0},      {"Class203 v2", kClass203Load, 2, true, 1},
      {"Class203 v3", kClass203Load, 3, true, 0},      {"Class203 v2, no base", kClass203Load, 2, false, 0},
  };
  core::testing::Writer w;
  w.Header();
  // Where each chunk begins and ends in the archive bytes, for the seek before a load and the
  // position check after it.
  std::vector<u32> starts, ends;
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    // Class595 stores a single byte and then a word, unaligned, where the other two classes store
    // one word. The byte goes to +64 and the word to +68.
    if (c.load == kClass595Load) {
      w.Byte(1);
      w.Word(0x68686868);
    } else {
      w.Word(0x52525252);
    }
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    object = env.Alloc(72);
    // A fill that no chunk contains, so a field that a refused load leaves alone can be told from
    // one it wrote.
    for (u32 i = 0; i < 72; i += 4) g.Write<u32>(object + i, 0x5A5A5A5A);
    g.Write<u32>(object + 8, record_vtable);
    base_loads = c.base;
    records.clear();
    // The seek makes the cases independent: a load that stopped at the wrong place fails its own
    // position check and does not upset the next one. The first word of the archive object is the
    // stream to move.
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    EXPECT_EQ(env.Call<u32>(c.load, object, stream, env.Alloc(64)) & 0xFF, c.result);
    EXPECT_EQ(Tell(stream), ends[k]);
    // A refused load must not reach the member at all, whether the version or the parent level
    // refused it.
    EXPECT_EQ(records, c.result == 1 ? std::vector<u32>{8} : std::vector<u32>{});
    if (c.load == kClass595Load) {
      EXPECT_EQ(g.Read<u8>(object + 64), c.result == 1 ? 1 : 0x5A);
      EXPECT_EQ(g.Read<u32>(object + 68), c.result == 1 ? 0x68686868u : 0x5A5A5A5Au);
    } else {
      EXPECT_EQ(g.Read<u32>(object + 52), c.result == 1 ? 0x52525252u : 0x5A5A5A5Au);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(RefHolderNodesTest, SizedPassesHandTheirMemberAndWordsOnInOrder) {
  constexpr u32 kNodeB = AddressOf(guest::render::routine::LoadSizedScriptNodeBase);
  constexpr u32 kNode = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);
  constexpr u32 kBeginSized = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  // An address used as a name for the member's sized pass; Track notes the calls that arrive
  // through the vtable slot.
  constexpr u32 kMember = 0x823FA704;
  Track(kBeginSized, 3);
  Track(AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
  for (const u32 at : {kNodeB, kNode, kHook, kMember}) Track(at, 2);
  const u32 member_vtable = env.Alloc(4 * 16);
  g.Write<u32>(member_vtable + 4 * members::kSlotLoadSized, kMember);
  const struct {
    const char* name;
    u32 sized, version, base;
    std::vector<u32> traced;  // the offsets whose words reach the hook
  } cases[] = {{"Class216", kClass216Sized, 1, kNodeB, {52}}, {"Class595", kClass595Sized, 1, kNodeB, {64, 68}},
               {"Class455", kClass455Sized, 1, kNode, {}},    {"Class203", kClass203Sized, 2, kNodeB, {52}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(72);
    // Each word tells its own offset, so a value seen at the hook names the field it came from:
    // +52 holds 0x334, +64 holds 0x340 and +68 holds 0x344. The vtable is written afterwards,
    // since the fill covers +8 too.
    for (u32 i = 8; i < 72; i += 4) g.Write<u32>(o + i, 0x300 + i);
    g.Write<u32>(o + 8, member_vtable);
    journal.clear();
    env.Call(c.sized, o, 0x51u);
    ASSERT_FALSE(journal.empty());
    // The routine under test chooses where its reader lies, so the address is taken from the first
    // line: eight digits and a separator stand before the first argument. The later lines must
    // then name that same reader.
    const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
    // The order is fixed: the chunk opens, then the parent level, the member at +8, the class's
    // own words, and last the chunk closes.
    std::vector<std::string> expected = {Line(kBeginSized, {reader, 0x51, c.version}), Line(c.base, {o, 0x51}),
                                         Line(kMember, {o + 8, 0x51})};
    for (const u32 at : c.traced) expected.push_back(Line(kHook, {reader, 0x300 + at}));
    expected.push_back(Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {reader}));
    EXPECT_EQ(journal, expected);
  }
}

// Copied are the words at +16, +32 and +68 and the byte at +64, while the words from +0 to +12
// stay the destination's. Deleting releases the holder at +8, then frees the object if the flag
// asks for it.
TEST_F(RefHolderNodesTest, Class595CopyKeepsTheHolderHeadAndDeleteReleasesTheHolder) {
  // The RefParam's head goes by the owned reference's copy, its ElementRef
  // (+40) by ElementRef::Assign.
  constexpr u32 kElementRef = AddressOf(guest::script::routine::ElementRefAssign);
  Track(kElementRef, 2);
  const u32 o = env.Alloc(72), s = env.Alloc(72);
  for (u32 i = 0; i < 72; ++i) {
    // Both objects count up by offset, 0x70 apart in each byte and without a carry. A word that
    // was not copied is therefore the source's less 0x70707070: at +0, 0x80818283 less that is
    // 0x10111213.
    g.Write<u8>(o + i, static_cast<u8>(0x10 + i));
    g.Write<u8>(s + i, static_cast<u8>(0x80 + i));
  }
  EXPECT_EQ(env.Call<u32>(kClass595Copy, o, s), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kElementRef, {o + 40, s + 40})}));
  EXPECT_EQ(g.Read<u32>(o + 20 + 12), g.Read<u32>(s + 20 + 12)) << "the RefParam's word";
  for (const u32 at : {0u, 4u, 8u, 12u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at) - 0x70707070) << "+" << at;
  for (const u32 at : {16u, 68u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at;
  EXPECT_EQ(g.Read<u8>(o + 64), g.Read<u8>(s + 64));

  constexpr u32 kHolder = AddressOf(guest::script::routine::RefHolderDestroyBody);
  constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  Track(kHolder, 1);
  Track(kFree, 1);
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    journal.clear();
    // The delete returns the object's address whether or not it freed it. Flag 0 destroys in
    // place, flag 1 adds the free after the holder's release.
    EXPECT_EQ(env.Call<u32>(kClass595Delete, o, flags), o);
    std::vector<std::string> expected = {Line(kHolder, {o + 8})};
    if (flags == 1) expected.push_back(Line(kFree, {o}));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
  }
}

TEST_F(RefHolderNodesTest, DescribesAppendTheirTitleTexts) {
  // The tests supply these texts themselves, so the expected strings show which text is used and
  // where. Formats without %s show a describe that adds no inner text.
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "U");
  env.PutTitleText(guest::core::title::kPathSeparators, ",");
  env.PutTitleText(0x82008E40, ";");  // the holder text's closing
  env.PutTitleText(guest::script::title::kClass216Format, "<216 %s>");
  env.PutTitleText(guest::script::title::kNodeCodeFormat, "<595 %s>");
  env.PutTitleText(guest::script::title::kClass455Format, "<455>");
  env.PutTitleText(guest::script::title::kClass203Format, "<203 %s>");
  const u32 ref_param = TextVtable(14, "P");
  // The holder word at +16 picks the holder's first part: zero gives the RefParam's own text P,
  // nonzero the unknown text U. The separator and the closing follow in both cases, and then the
  // class's format.
  const struct {
    const char* name;
    u32 describe, holder_word;
    std::string expected;
  } cases[] = {
      {"Class216", kClass216Describe, 0, "P<216 U>"},
      {"Class203", kClass203Describe, 0, "P<203 U>"},
      {"Class595, holder word clear", kClass595Describe, 0, "P,;<595 U>"},
      {"Class595, holder word set", kClass595Describe, 1, "U,;<595 U>"},
      {"Class455", kClass455Describe, 0, "P,;<455>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(72);
    // The RefParam at +8 (Class216, Class203) or the holder's at +20.
    g.Write<u32>(o + 8, ref_param);
    g.Write<u32>(o + 16, c.holder_word);
    g.Write<u32>(o + 20, ref_param);
    const u32 b = env.Alloc(256);
    // Describes append to the text already in the buffer, so it must begin as an empty string.
    g.Write<u8>(b, 0);
    env.Call(c.describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
  }
}

TEST_F(RefHolderNodesTest, Class216CopyTakesItsReferenceElementReferenceAndWordFromAClass216Only) {
  // The type pool stands ready: the registration by id asks for no exit hook.
  g.Write<u32>(guest::core::title::kTypePoolGuard, 1);
  std::vector<std::pair<u32, u32>> element_copies;
  F(AddressOf(guest::script::routine::ElementRefAssign)).Does([&](PPCContext& c, u8*) {
    element_copies.emplace_back(c.r3.u32, c.r4.u32);
  });
  // While zero, the objects report Class216 as their type; another value is reported instead. All
  // nodes share the vtable, so changing it turns the source into an object of another class
  // without rebuilding it.
  u32 answer = 0;
  const u32 type_slot = F(0x823FA740).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    c.r3.u64 = answer != 0 ? answer : guest.Call(classes::routine::Class216GetType);
  }).address();
  const u32 vtable = env.Alloc(16);
  g.Write<u32>(vtable, type_slot);
  // The owned references hold no element of their own (a borrowed key).
  const auto node = [&](u32 tag) {
    // The words at +20, +24 and +52 are the tag plus their offset, so their origin can be read
    // off: 0x1014 is +20 of the source, 0x2014 is +20 of the destination.
    const u32 n = env.Alloc(56);
    g.Write<u32>(n, vtable);
    g.Write<u32>(n + 16, tag | 1);
    for (const u32 at : {20u, 24u, 52u}) g.Write<u32>(n + at, tag + at);
    return n;
  };
  const u32 source = node(0x1000), object = node(0x2000);
  EXPECT_EQ(Class216CopyFrom(g, object, source), object);
  for (const u32 at : {20u, 24u, 52u}) EXPECT_EQ(g.Read<u32>(object + at), g.Read<u32>(source + at)) << at;
  EXPECT_EQ(g.Read<u32>(object + 16), 0x2001u) << "a source owning nothing leaves the destination its own key";
  EXPECT_EQ(element_copies, (std::vector<std::pair<u32, u32>>{{object + 28, source + 28}}));

  // Onto itself, or from an object of another class: nothing is copied.
  const u32 other = node(0x3000);
  element_copies.clear();
  // The type still matches here, so it is the equal addresses alone that stop this copy.
  EXPECT_EQ(Class216CopyFrom(g, other, other), other);
  // From here on the source answers with the type of Class284, and the copy must return the
  // destination with its words as they were.
  answer = env.Call<u32>(AddressOf(guest::script::routine::Class284GetType));
  EXPECT_EQ(Class216CopyFrom(g, other, source), other);
  EXPECT_TRUE(element_copies.empty());
  for (const u32 at : {20u, 24u, 52u}) EXPECT_EQ(g.Read<u32>(other + at), 0x3000 + at);
}

}  // namespace
}  // namespace corvale::guest::script::nodes
