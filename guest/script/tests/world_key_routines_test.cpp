// Routines over world keys: the two-key description, the world entry lookup
// of an object's key and the per-world object's load from its own file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kDescribe = 0x822260A0, kResolve = 0x82226368, kLoad = 0x82228098;

class WorldKeyTest : public guest::testing::ClassRowTest {
 protected:
  std::string Text(u32 address) { return reinterpret_cast<const char*>(g.Host(address)); }
  // The first word goes to +0 and the second to +4. The load test expects Key(3, 4) to name
  // 3_4.wld, so swapping the two writes would name a different file.
  u32 Key(u32 a, u32 b) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, a);
    g.Write<u32>(key + 4, b);
    return key;
  }
};

TEST_F(WorldKeyTest, TheDescriptionStartsEmptyAndGivesTheFirstKeyItsOwnFormat) {
  env.PutTitleText(guest::core::title::kIdPairFormat, "%x_%x");
  env.PutTitleText(guest::script::title::kVariantValueFormat, "[%s]");
  env.PutTitleText(guest::script::ops::title::kKindThreeText, ", %s");
  const u32 record = env.Alloc(24);
  g.Write<u32>(record + 8, 0x1A);
  g.Write<u32>(record + 12, 0x2B);
  g.Write<u32>(record + 16, 3);
  g.Write<u32>(record + 20, 4);
  // The buffer starts with other text, so a routine that appended without emptying it first would
  // leave "old text" at the front of the result.
  const u32 text = env.AddText("old text");
  env.Call(kDescribe, record, text);
  // 0x1A and 0x2B go through "%x_%x" to give 1a_2b, which "[%s]" brackets. The second pair, 3 and
  // 4, gives 3_4, which ", %s" joins on behind it.
  EXPECT_EQ(Text(text), "[1a_2b], 3_4");
}

TEST_F(WorldKeyTest, AnObjectTakesTheManagerOfItsEntryOrIsMarkedNotFound) {
  // These addresses only need to differ from one another: both tracked routines merely pass them
  // on or have them journalled.
  constexpr u32 kEntry = 0x9000, kManager = 0x9100, kWorld = 0x9200;
  g.Write<u32>(guest::core::title::kCurrentSession, kWorld);
  struct Case {
    u32 entry, manager;
    u8 byte_before;
    u32 found;
    u8 byte_after;
    bool asks_manager;
  } cases[] = {
      {kEntry, kManager, 0, kManager, 0, true},
      {kEntry, kManager, 1, kManager, 1, true},  // the byte is never cleared here
      {kEntry, 0, 0, 0, 1, true},
      {0, kManager, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 object = env.Alloc(2120);
    std::memset(g.Host(object), 0, 2120);
    // A non-zero marker at +2096 tells a stored 0 from a word that was not written. The two cases
    // whose found value is 0 must replace it.
    g.Write<u32>(object + 2096, 0x5E5E5E5E);
    g.Write<u8>(object + 2116, c.byte_before);
    Track(AddressOf(guest::script::routine::ForEachWorldEntry), 1, c.entry);
    Track(AddressOf(guest::script::routine::FindOrCreateCineManager), 2, c.manager);
    env.Call(kResolve, object);
    std::vector<std::string> expected = {Line(AddressOf(guest::script::routine::ForEachWorldEntry), {object + 76})};
    // The manager is asked for with the session's world and the entry that was found. When the
    // lookup gives 0 this second call must not happen, so the journal then holds one line.
    if (c.asks_manager) expected.push_back(Line(AddressOf(guest::script::routine::FindOrCreateCineManager), {kWorld, kEntry}));
    EXPECT_EQ(journal, expected) << c.entry << " " << c.manager;
    EXPECT_EQ(g.Read<u32>(object + 2096), c.found);
    EXPECT_EQ(g.Read<u8>(object + 2116), c.byte_after);
  }
}

TEST_F(WorldKeyTest, ThePerWorldObjectLoadsFromTheFileItsKeyNamesAndAMissingFileGivesZero) {
  core::testing::ArchiveFiles files(env, "script-world-key-files");
  ASSERT_TRUE(files.ready());
  env.PutTitleText(guest::core::title::kObjectDirectoryFormat, "%s%s/");
  env.PutTitleText(guest::core::title::kIdPairFormat, "%x_%x");
  env.PutTitleText(guest::core::title::kObjectFileNameFormat, "%s.%s");
  const std::string root = "game:/data/";
  // The extra byte copies the terminating NUL. With the three formats above, key 3, 4 becomes
  // game:/data/worlds/3_4.wld: root and folder, then the pair, then the extension.
  std::memcpy(g.Host(guest::core::title::kDataRoot), root.c_str(), root.size() + 1);
  const u32 type = Descriptor(0, env.AddText("worlds"), env.AddText("wld"));
  Track(AddressOf(guest::core::routine::FindTypeById), 1, type);
  std::filesystem::create_directories(files.folder() / "data" / "worlds");

  core::testing::Writer w;
  w.Header();
  // The chunks nest, so the one begun last has to be ended first.
  const size_t outer = w.Begin(1);
  const size_t info = w.Begin(2);
  w.Word(0);
  w.Word(0x00010007);
  w.Word(0x3);
  w.Word(0x4);
  w.Name("world");
  w.Word(0x48);
  w.Word(0xC0FFEE01);  // what the record's +60 receives
  w.Word(0x56);
  w.End(info);
  w.End(outer);
  files.WriteFile("worlds/3_4.wld", w.bytes);

  EXPECT_EQ(env.Call<u32>(kLoad, Key(3, 4)), 0xC0FFEE01u);
  EXPECT_EQ(journal.front(), Line(AddressOf(guest::core::routine::FindTypeById), {101}));
  // No file was written for 3_5, so this key names a missing one.
  EXPECT_EQ(env.Call<u32>(kLoad, Key(3, 5)), 0u);
  // Without a registered Class101 nothing is loaded.
  Track(AddressOf(guest::core::routine::FindTypeById), 1, 0);
  // This key loaded a few lines above and its file is still there, so the 0 can only come from the
  // failed type lookup.
  EXPECT_EQ(env.Call<u32>(kLoad, Key(3, 4)), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::elements
