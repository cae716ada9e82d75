// The loads of the world-entity records on archive images: the named entry
// (version 2 reads the name, the value and the flag; other versions are
// skipped whole) and its list, and the slot-name node; the slot-name node's
// describe text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Stands straight after the data under test, so a load that stops short or reads too far makes the
// next word differ from it.
constexpr u32 kMarker = 0x5E5E5E5E;

class NamedEntryLoadTest : public ScriptLoadTest {};
class SlotNameNodeLoadTest : public ScriptLoadTest {};

TEST_F(NamedEntryLoadTest, VersionTwoReadsTheEntryOthersLeaveItAndSkipTheChunk) {
  struct Case {
    u32 version;
    std::string name;
    bool loaded;
  };
  // The empty name has no bytes to compare, so that case rests on the stored length of 0, the
  // value and the flag.
  const Case cases[] = {{2, "spine", true}, {2, "", true}, {1, "spine", false}, {3, "spine", false}};
  for (const Case& c : cases) {
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    w.Name(c.name);
    w.Word(0x40490FDB);  // the value, as stored
    w.Byte(7);           // the flag, stored as 0 or 1 whatever it was
    w.End(chunk);
    w.Word(kMarker);
    const u32 handle = Open(w, "entry" + std::to_string(c.version) + c.name + ".arc");
    const u32 entry = env.Alloc(64);
    // Fills all 16 words with a pattern, so a stray write by a load that returns false shows
    // below.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(entry + i, 0xCCCCCCCC);
    EXPECT_EQ(flow::NamedFloatEntryLoad(g, entry, handle), c.loaded) << c.version;
    const u32 name = entry + offsetof(flow::NamedFloatEntry, name);
    if (c.loaded) {
      for (size_t i = 0; i < c.name.size(); ++i) {
        EXPECT_EQ(g.Read<u8>(name + static_cast<u32>(i)), static_cast<u8>(c.name[i]));
      }
      EXPECT_EQ(g.Read<u16>(name + flow::kNameBlockLength), c.name.size());
      EXPECT_EQ(g.Read<u32>(entry + offsetof(flow::NamedFloatEntry, value)), 0x40490FDBu);
      EXPECT_EQ(g.Read<u8>(entry + offsetof(flow::NamedFloatEntry, search_children)), 1u);
    } else {
      for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(g.Read<u32>(entry + i), 0xCCCCCCCCu) << c.version << " " << i;
    }
    // Holds for versions 1 and 3 too: nothing was stored, yet the handle stands past the whole
    // chunk.
    EXPECT_EQ(NextWord(handle), kMarker) << c.version;
  }
}

TEST_F(NamedEntryLoadTest, SizedFormsWalkTheEntriesThenTheTwoMembersAndReadNothing) {
  Writer w;
  w.Header();
  // The header is followed by the marker alone, so a sized form that read even one word would
  // consume it and fail the last check.
  w.Word(kMarker);
  const u32 handle = Open(w, "sized.arc");
  const u32 entry = env.Alloc(64);
  flow::NamedFloatEntryLoadSized(g, entry, handle);
  const u32 list = env.Alloc(160);
  // These two members lie inside the list itself, so they are made leaves in place. Each takes its
  // own offset as its value, which tells them apart in the log.
  for (const u32 at : {92u, 132u}) {
    g.Write<u32>(list + at, kLeafVtable);
    g.Write<u32>(list + at + kLeafValue, at);
  }
  g.Write<u32>(list + flow::kNamedEntryListEntries, CountedWords(env, g, {NewLeaf(1), NewLeaf(2)}));
  log.events.clear();
  flow::NamedEntryListLoadSized(g, list, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 2 sized", "leaf 92 sized", "leaf 132 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(SlotNameNodeLoadTest, VersionTwoReadsTheChildAndSelectorAndTheSizedFormReadsNothing) {
  for (const u32 version : {2u, 1u}) {
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    // The chunks follow the order of the load: a base chunk holding one empty chunk, then the
    // member with its class id and leaf chunk, then the selector word.
    const size_t base = w.Begin(1);
    w.End(w.Begin(1));
    w.End(base);
    const size_t member = w.Begin(1);
    w.Word(kLeafClassId);
    LeafChunk(w, 7);
    w.End(member);
    w.Word(0x00000003);  // the selector, as stored
    w.End(chunk);
    w.Word(kMarker);
    const u32 handle = Open(w, "slot-name" + std::to_string(version) + ".arc");
    const u32 node = world.Alloc(world.ArenaOf(heap), 16);
    g.Write<u32>(node + 4, 0x5555);
    // A set low bit means no child, even though the rest of the word is an address. Version 2 must
    // replace this word; version 1 must leave it.
    g.Write<u32>(node + 8, node | 1);
    g.Write<u32>(node + 12, 0);
    EXPECT_EQ(flow::Class481Load(g, node, handle, heap), version == 2 ? 1u : 0u);
    if (version == 2) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 8) + kLeafValue), 7u);
      EXPECT_EQ(g.Read<u32>(node + 12), 3u);
    } else {
      EXPECT_EQ(g.Read<u32>(node + 8), node | 1);
      EXPECT_EQ(g.Read<u32>(node + 12), 0u);
    }
    EXPECT_EQ(NextWord(handle), kMarker) << version;
  }

  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w, "slot-name-sized.arc");
  const u32 node = env.Alloc(16);
  g.Write<u32>(node + 8, NewLeaf(5));
  log.events.clear();
  flow::Class481LoadSized(g, node, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 5 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(SlotNameNodeLoadTest, DescribeFramesTheChildsTextOrTheNullMember) {
  // The doubled percent sign comes out as one, since this piece is a format. With a child the text
  // grows from slot(% to slot(%c, and the closing format then adds the bracket and the unknown
  // text, giving slot(%c)?.
  env.PutTitleText(guest::script::title::kRefNodeOtherOperandText, "slot(%%");
  env.PutTitleText(guest::script::title::kPlaceholderText, "-");
  env.PutTitleText(guest::script::title::kClosingArgumentFormat, ")%s");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
  // Appends at the terminator of the text in r4, so what the node wrote before the call must
  // survive.
  auto& line = env.AddFake("line").Does([this](PPCContext& ctx, u8*) {
    u32 to = static_cast<u32>(ctx.r4.u64);
    while (g.Read<u8>(to) != 0) ++to;
    g.Write<u8>(to, 'c');
    g.Write<u8>(to + 1, 0);
  });
  const u32 vtable = 0x82007F00;
  // Entry 25 of the table, at byte 100, is the one called for the child's text.
  env.PutTitle<u32>(vtable + 4 * 25, line.address());
  const u32 child = env.Alloc(8);
  g.Write<u32>(child, vtable);
  const u32 node = env.Alloc(16);
  // The second word is the same usable child under a set low bit; it must give the placeholder,
  // just as a zero word does.
  for (const auto& [word, expected] : {std::pair<u32, const char*>{child, "slot(%c)?"}, {child | 1, "slot(%-)?"}, {0, "slot(%-)?"}}) {
    g.Write<u32>(node + 8, word);
    const u32 text = env.Alloc(64);
    g.Write<u8>(text, 0);
    flow::Class481Describe(g, node, text);
    std::string s;
    for (u32 at = text; g.Read<u8>(at) != 0; ++at) s.push_back(static_cast<char>(g.Read<u8>(at)));
    EXPECT_EQ(s, expected) << word;
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
