// The named-reference node Class417 and the member-record node Class527:
// their loads over written chunks (every version, empty and named names),
// the copy of the name block, the destructors and the describe texts with
// the title texts set to test strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

// Drives the construct, load, describe, assign and delete routines of two node classes through
// their guest addresses and checks the bytes, calls and texts that result. The load test writes
// one archive with a chunk for each case, then seeks to each chunk and loads it into a block of
// filler. The copy and delete tests compare a journal of tracked calls, whose order matters, with
// the expected lines. The describe test swaps the title's format strings for short ones so that
// each piece of the output can be told apart.
constexpr u32 kClass417Construct = 0x821FDB80, kClass417Load = 0x821FDCB0, kClass417Describe = 0x821FDDD8;
constexpr u32 kClass417Assign = 0x821FDEF8, kClass417Delete = 0x821FDF68;
constexpr u32 kClass527Describe = 0x821FE0A8, kClass527Load = 0x821FE1E0, kClass527Delete = 0x821FE278;

using NamedReferenceNodesTest = NodeTextTest;

TEST_F(NamedReferenceNodesTest, Class417LoadsItsNameAndElementByVersionAndClass527ItsOlderMember) {
  core::testing::ArchiveFiles files(env, "script-named-reference-nodes");
  ASSERT_TRUE(files.ready());
  // Both base loaders answer 1, so a result of 0 in the table comes from the node's own version
  // check and not from its base.
  Answer(AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase), 1);
  Answer(AddressOf(guest::render::routine::LoadVersion1Chunk), 1);
  std::vector<std::string> steps;
  u32 object = 0;
  F(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([&](PPCContext& c, u8*) {
    steps.push_back("chunk +" + std::to_string(c.r3.u32 - object));
  });
  // This routine takes its destination as the second argument, so the offset is measured from r4,
  // where the chunk and record fakes use r3.
  F(AddressOf(guest::script::routine::ReadObjectRefAndU32)).Does([&](PPCContext& c, u8*) {
    steps.push_back("inline reference +" + std::to_string(c.r4.u32 - object));
  });
  const u32 record_vtable = env.Alloc(4 * 16);
  // The record at +8 is loaded through its own vtable, so the fake sits in that table's load slot.
  // It logs its position in the object, which gives "record +8".
  g.Write<u32>(record_vtable + 4 * members::kSlotLoad, F(0x823FA300).Does([&](PPCContext& c, u8*) {
    steps.push_back("record +" + std::to_string(c.r3.u32 - object));
  }).address());
  // The word at +100 depends on the version. Version 1 sets it to 1 when the object already holds
  // a name, as with prior length 4. Version 2 sets it to 1 when the stored name is not empty.
  // Version 3 takes the stored word as it is, so an empty name with word 9 leaves 9. A refused
  // version leaves the filler.
  const struct Case {
    const char* name;
    u32 load, version;
    const char* stored_name;  // nullptr: the chunk holds none
    u32 stored_word;          // version 3's show-element word
    u32 prior_length;         // the name length in the object before the load
    u32 result;
    std::vector<std::string> steps;
    u32 word;  // +100 afterwards
  } cases[] = {
      {"v1, no name in the object", kClass417Load, 1, nullptr, 0, 0, 1, {"record +8"}, 0},
      {"v1, a name in the object", kClass417Load, 1, nullptr, 0, 4, 1, {"record +8"}, 1},
      {"v2, empty name", kClass417Load, 2, "", 0, 4, 1, {"record +8"}, 0},
      {"v2, named", kClass417Load, 2, "gate", 0, 0, 1, {"record +8"}, 1},
      {"v3, named, word 0", kClass417Load, 3, "gate", 0, 0, 1, {"record +8", "chunk +96"}, 0},
      {"v3, empty, word 9", kClass417Load, 3, "", 9, 0, 1, {"record +8", "chunk +96"}, 9},
      {"v4", kClass417Load, 4, nullptr, 0, 0, 0, {}, 0x5A5A5A5A},
      {"Class527 v1", kClass527Load, 1, nullptr, 0, 0, 1, {"inline reference +24"}, 0x5A5A5A5A},
      {"Class527 v2", kClass527Load, 2, nullptr, 0, 0, 1, {"record +8"}, 0x5A5A5A5A},
      {"Class527 v3", kClass527Load, 3, nullptr, 0, 0, 0, {}, 0x5A5A5A5A},
  };
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    if (c.load == kClass417Load) {
      w.Word(0x21);  // the kind
      if (c.stored_name != nullptr) w.Name(c.stored_name);
      if (c.version == 3) {
        // The name has a variable length, so the writer aligns again before the version 3 word.
        w.Align();
        w.Word(c.stored_word);
      }
    }
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    object = env.Alloc(104);
    // The filler shows which words a load leaves alone: 0x5A5A5A5A at +100 means that nothing was
    // stored there.
    for (u32 i = 0; i < 104; i += 4) g.Write<u32>(object + i, 0x5A5A5A5A);
    g.Write<u32>(object + 8, record_vtable);
    g.Write<u32>(object + 32, object | 1);  // Class527's second element owns nothing
    g.Write<u16>(object + 92, static_cast<u16>(c.prior_length));
    steps.clear();
    // Only the low byte of the returned register is compared.
    EXPECT_EQ(env.Call<u32>(c.load, object, stream, env.Alloc(64)) & 0xFF, c.result);
    // The stream must stand at the end of the chunk even after a refused version, so that whatever
    // follows the chunk can still be read.
    EXPECT_EQ(Tell(stream), ends[k]);
    EXPECT_EQ(steps, c.steps);
    if (c.load == kClass417Load) {
      EXPECT_EQ(g.Read<u32>(object + 100), c.word);
      if (c.result != 0) {
        EXPECT_EQ(g.Read<u32>(object + 52), 0x21u);
      }
      if (c.stored_name != nullptr) {
        EXPECT_EQ(Text(object + 56), c.stored_name);
      }
    } else if (c.version == 1) {
      EXPECT_EQ(g.Read<u8>(object + 8 + 12), 7) << "the older form's kind byte";
      EXPECT_EQ(g.Read<u8>(object + 8 + 13), 0);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NamedReferenceNodesTest, Class417IsBuiltCopiedAndReleased) {
  const u32 o = env.Alloc(104);
  for (u32 i = 0; i < 104; i += 4) g.Write<u32>(o + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(kClass417Construct, o, 0x4F000030u), o);
  // The word at +56 reads 0x00EEEEEE because only the first byte of the name is cleared, which is
  // enough for an empty text. The unset slot at +16 holds the address of the record at +8 with bit
  // 0 set, while the one at +96 holds the object's own address with that bit. The word at +100 is
  // not set by the constructor.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 16), g.Read<u32>(o + 52),
                              g.Read<u32>(o + 56), g.Read<u32>(o + 92), g.Read<u32>(o + 96), g.Read<u32>(o + 100)}),
            (std::vector<u32>{guest::script::title::kClass417Vtable, 0x4F000030, guest::script::title::kRefSlotVtable,
                              (o + 8) | 1, 3, 0x00EEEEEE, 0, o | 1, 0xEEEEEEEE}));
  constexpr u32 kCopyMemory = AddressOf(guest::console::routine::CopyMemory);
  constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
  constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
  Track(kCopyMemory, 3);
  Track(kOwnedPtrAssign, 2);
  Track(kElementRefAssign, 2);
  const u32 s = env.Alloc(104);
  // Each byte has its own value, so a word copied from the wrong offset shows up: +52 reads
  // 0x64656667 and +100 reads 0x94959697.
  for (u32 i = 0; i < 104; ++i) g.Write<u8>(s + i, static_cast<u8>(0x30 + i));
  journal.clear();
  EXPECT_EQ(env.Call<u32>(kClass417Assign, o, s), o);
  // The 40 bytes from +56 end at +95, just before the owned pointer at +96, so the block takes in
  // the name and its length at +92 but never the pointer, which needs its own assignment.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kOwnedPtrAssign, {o + 16, s + 16}), Line(kElementRefAssign, {o + 28, s + 28}),
                                               Line(kCopyMemory, {o + 56, s + 56, 40}), Line(kOwnedPtrAssign, {o + 96, s + 96})}));
  // No journaled call names these two offsets, so the assign routine has to copy them itself.
  for (const u32 at : {52u, 100u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at;

  constexpr u32 kReset = AddressOf(guest::core::routine::OwnedPtrReset);
  constexpr u32 kPair = AddressOf(guest::script::routine::DestroyOwnedPair);
  constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  for (const u32 at : {kReset, kPair, kFree}) Track(at, 1);
  // Flag 0 destroys without freeing, so the same block can serve again for flag 1, where the free
  // has to come last.
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    EXPECT_EQ(env.Call<u32>(kClass417Delete, o, flags), o);
    std::vector<std::string> expected{Line(kReset, {o + 96}), Line(kPair, {o + 8})};
    if (flags != 0) expected.push_back(Line(kFree, {o}));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
  }
  // Class527: both elements reset (+32 first), the member's vtable and the
  // node's set to the root vtable, then freed.
  const u32 n = env.Alloc(36);
  journal.clear();
  EXPECT_EQ(env.Call<u32>(kClass527Delete, n, 1u), n);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kReset, {n + 32}), Line(kReset, {n + 16}), Line(kFree, {n})}));
  EXPECT_EQ(g.Read<u32>(n + 8), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(n), guest::core::title::kRootVtable);
}

TEST_F(NamedReferenceNodesTest, DescribesFollowTheKindAndTheShowElementWord) {
  namespace title = guest::script::title;
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "U");
  env.PutTitleText(title::kClass417PlainFormat, "<%s>");
  env.PutTitleText(title::kClass417NameFormat, "'%s'%s");
  env.PutTitleText(title::kClass417ElementLabel, "el:");
  env.PutTitleText(title::kClass417ElementFormat, ";%s");
  env.PutTitleText(title::kPlaceholderText, "?");
  env.PutTitleText(title::kClass527Label, "M(");
  env.PutTitleText(title::kCloseText, ")");
  const u32 ref_param = TextVtable(14, "P");
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, TextVtable(25, "lamp"));
  // With a nonzero word at +100 the kind picks the form: 1 gives the name, 2 the element or the
  // placeholder, 3 to 5 the plain format, and 0 and 6 add nothing. With the word at 0, the kinds
  // tried here all fall back to the plain format. Kind 2 with an element builds "P", "el:", "lamp"
  // and ";U", which join to "Pel:lamp;U".
  const struct {
    u32 kind, shown;
    bool owned;
    std::string expected;
  } cases[] = {
      {0, 1, true, "P"},         {1, 1, true, "P'gate'U"}, {2, 1, true, "Pel:lamp;U"}, {2, 1, false, "Pel:?;U"},
      {3, 1, true, "P<U>"},      {4, 1, true, "P<U>"},     {5, 1, true, "P<U>"},       {6, 1, true, "P"},
      {0, 0, true, "P<U>"},      {1, 0, true, "P<U>"},     {2, 0, true, "P<U>"},       {5, 0, true, "P<U>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " shown " << c.shown << " owned " << c.owned);
    const u32 o = env.Alloc(104);
    g.Write<u32>(o + 8, ref_param);
    g.Write<u32>(o + 52, c.kind);
    Put(o + 56, "gate");
    // The object's own address with bit 0 set marks a slot without an element, which is what makes
    // kind 2 print the placeholder.
    g.Write<u32>(o + 96, c.owned ? element : (o | 1));
    g.Write<u32>(o + 100, c.shown);
    const u32 b = env.Alloc(256);
    // The buffer starts as an empty string, so the text compared below is just what the call
    // added.
    g.Write<u8>(b, 0);
    env.Call(kClass417Describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
  }
  const u32 n = env.Alloc(36);
  g.Write<u32>(n + 8, TextVtable(14, "member"));
  const u32 b = env.Alloc(256);
  g.Write<u8>(b, 0);
  env.Call(kClass527Describe, n, b);
  EXPECT_EQ(Text(b), "M(member)");
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::nodes
