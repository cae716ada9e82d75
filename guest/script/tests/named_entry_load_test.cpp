// The named entry's versioned load on archive images: version 2 reads the
// name, the value and the flag; other versions are skipped whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/script/flow/world_entity.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Sits straight after the chunk or header under test. Reading it back as the next word shows where
// the stream stands, so a load that stops short of its chunk's end or runs past it fails.
constexpr u32 kMarker = 0x5E5E5E5E;

class NamedEntryLoadTest : public ScriptLoadTest {};

TEST_F(NamedEntryLoadTest, VersionTwoReadsTheEntryOthersLeaveItAndSkipTheChunk) {
  struct Case {
    u32 version;
    std::string name;
    bool loaded;
  };
  // The empty name is the edge case of version 2: the character loop then compares nothing, and
  // the length must read 0 instead of the fill's 0xCCCC.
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
    // The fill covers the whole 64-byte block, so a refused version that stored even one field
    // fails the word-by-word check below.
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
    EXPECT_EQ(NextWord(handle), kMarker) << c.version;
  }
}

TEST_F(NamedEntryLoadTest, SizedFormsWalkTheEntriesThenTheTwoMembersAndReadNothing) {
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w, "sized.arc");
  const u32 entry = env.Alloc(64);
  flow::NamedFloatEntryLoadSized(g, entry, handle);
  const u32 list = env.Alloc(160);
  // The two members sit at +92 and +132. Each leaf's value is its own offset, so the log line
  // "leaf 92 sized" tells which member was walked.
  for (const u32 at : {92u, 132u}) {
    g.Write<u32>(list + at, kLeafVtable);
    g.Write<u32>(list + at + kLeafValue, at);
  }
  g.Write<u32>(list + flow::kNamedEntryListEntries, CountedWords(env, g, {NewLeaf(1), NewLeaf(2)}));
  // Drops what was logged before this point, leaving the list's own walk alone in the log.
  log.events.clear();
  flow::NamedEntryListLoadSized(g, list, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "leaf 2 sized", "leaf 92 sized", "leaf 132 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script::testing
