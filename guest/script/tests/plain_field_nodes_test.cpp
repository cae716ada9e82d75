// The plain-field node classes over archives that the test writes and the
// core's real stream and chunk reader read: each accepted and a refused
// version (the stream at the chunk's end, members untouched), the sized
// forms, the index clamp and the two describers' texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/nodes/nodes.h"

namespace corvale::guest::script::nodes {
namespace {

using core::testing::Writer;

// All four bytes are 0xEE, so a single byte can be checked against 0xEE at any offset. No case
// below expects this value to be stored, so a changed field shows.
constexpr u32 kUntouched = 0xEEEEEEEE;

// The tests open an archive, hand its handle to a loader, compare the stream position with `size`
// and then close the stream. Tell has to come before Close, and `size` describes the latest Open
// only.
class PlainFieldNodesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
    // the archive files.
    ASSERT_TRUE(files.ready());
    // The root object's data: nothing read here.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
  }
  // The fill writes whole words, so `size` has to be a multiple of 4: a size of 10 would write at
  // 0, 4 and 8 and run two bytes past the block.
  u32 Object(u32 size) {
    const u32 object = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    return object;
  }
  // The counter gives each archive of a test its own name (n0.arc, n1.arc); gtest builds a new
  // fixture per test, so it starts again at 0.
  u32 Open(const Writer& w) {
    size = static_cast<u32>(w.bytes.size());
    return files.OpenArchive(w.bytes, "n" + std::to_string(opened++) + ".arc");
  }
  // The handle is the guest address of a word that holds the stream, so the word is read first and
  // passed on.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }
  // Stops at the first zero byte and leaves it out; there is no length limit, so the text must be
  // terminated.
  std::string Text(u32 at) {
    std::string text;
    for (u8 ch; (ch = g.Read<u8>(at)) != 0; ++at) text.push_back(static_cast<char>(ch));
    return text;
  }

  core::testing::ArchiveFiles files{env, "plain-field-nodes"};
  unsigned opened = 0;
  u32 size = 0;
};

TEST_F(PlainFieldNodesTest, VersionedLoadsReadTheirVersionAndSkipAnyOther) {
  struct Case {
    const char* name;
    u32 (*load)(Guest&, u32, u32, u32);
    bool node_b;  // the second script node base: one more version-1 level
    u32 version;
    std::vector<u32> words;  // +8, +12 as written (a bool as its byte in the low bits)
    bool flag_at_12;         // +12 is one byte read as a bool
    // Expected words at +8 and then +12; a missing entry means that the field keeps the fill. With
    // `flag_at_12` the second one is checked separately as a byte.
    std::vector<u32> stored;
  };
  const Case cases[] = {
      {"202", Class202LoadVersioned, true, 2, {}, false, {}},
      {"207", Class207LoadVersioned, false, 3, {}, false, {}},
      {"484", Class484LoadVersioned, true, 1, {0x11111111}, false, {0x11111111}},
      {"400", Class400LoadVersioned, false, 2, {0x22222222, 0x7F}, true, {0x22222222}},
      {"449", Class449LoadVersioned, false, 2, {0x33333333, 0x44444444}, false, {0x33333333, 0x44444444}},
      {"526", Class526LoadVersioned, false, 1, {0x55555555, 0x66666666}, false, {0x55555555, 0x66666666}},
      // Mode 0 and index 7 come out clamped to 3.
      {"159", Class159LoadVersioned, true, 1, {0, 7}, false, {0, 3}},
  };
  for (const Case& c : cases) {
    for (const u32 version : {c.version, c.version + 1, c.version - 1}) {
      // An accepted version of 1 has no lower neighbour to try, so those classes run with 1 and 2
      // only, while 207 runs with 3, 4 and 2.
      if (version == 0) continue;
      Writer w;
      w.Header();
      const size_t e = w.Begin(version);
      // The base levels: version-1 chunks down to the root object's.
      std::vector<size_t> levels;
      // Each level opens inside the one before, so they are closed innermost first. The fields are
      // written after that and lie directly in the outer chunk, behind the base levels.
      for (int level = c.node_b ? 3 : 2; level > 0; --level) levels.push_back(w.Begin(1));
      for (auto it = levels.rbegin(); it != levels.rend(); ++it) w.End(*it);
      for (size_t i = 0; i < c.words.size(); ++i) {
        if (i == 1 && c.flag_at_12) {
          // 0x7F is neither 0 nor 1, so a loader that copied the byte as it stands would fail the
          // flag check below.
          w.Byte(static_cast<u8>(c.words[i]));
        } else {
          w.Word(c.words[i]);
        }
      }
      w.End(e);
      const u32 object = Object(16);
      const u32 handle = Open(w);
      ASSERT_NE(handle, 0u);
      const bool accepted = version == c.version;
      EXPECT_EQ(c.load(g, object, handle, 0x0C0C0C0C), accepted ? 1u : 0u) << c.name << " v" << version;
      // The outer chunk is the last thing written, so its end is the archive's length. A refused
      // load has to get there too, past fields it did not store.
      EXPECT_EQ(Tell(handle), size) << c.name << " v" << version << ": the stream sits at the chunk's end";
      Close(handle);
      EXPECT_EQ(g.Read<u32>(object), kUntouched) << c.name;
      EXPECT_EQ(g.Read<u32>(object + 4), kUntouched) << c.name;
      const u32 at8 = accepted && !c.stored.empty() ? c.stored[0] : kUntouched;
      EXPECT_EQ(g.Read<u32>(object + 8), at8) << c.name << " v" << version;
      if (c.flag_at_12) {
        EXPECT_EQ(g.Read<u8>(object + 12), accepted ? 1 : 0xEE) << c.name << ": the flag is exactly 0 or 1";
        // The neighbouring byte keeps its fill, which shows that the flag is stored as one byte
        // and not as a word.
        EXPECT_EQ(g.Read<u8>(object + 13), 0xEE) << c.name;
      } else {
        const u32 at12 = accepted && c.stored.size() > 1 ? c.stored[1] : kUntouched;
        EXPECT_EQ(g.Read<u32>(object + 12), at12) << c.name << " v" << version;
      }
    }
  }
}

TEST_F(PlainFieldNodesTest, SizedFormsReadNothingAndChangeNoField) {
  for (void (*sized)(Guest&, u32, u32) :
       {Class202LoadSized, Class207LoadSized, Class159LoadSized, Class510LoadSized, Class525LoadSized}) {
    const u32 object = Object(16);
    Writer w;
    w.Header();
    // The archive is a header alone, so its length is the position expected after the call.
    const u32 handle = Open(w);
    sized(g, object, handle);
    EXPECT_EQ(Tell(handle), size);
    Close(handle);
    for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(object + i), kUntouched) << "+" << i;
  }
}

TEST_F(PlainFieldNodesTest, TheIndexClampKeepsModeZeroInZeroToTwoAndModeOneInZeroToThree) {
  // Mode 0 ends in 0 to 3 (7 gives 3, -5 gives 0) and mode 1 in 0 to 4 (7 gives 4, -1 gives 0).
  // Modes 2 and 0xFFFFFFFF leave the index alone, even a negative one such as -3.
  const struct {
    u32 mode;
    s32 index, expected;
  } cases[] = {{0, 7, 3}, {0, 3, 3}, {0, 2, 2}, {0, 1, 1}, {0, 0, 0}, {0, -5, 0},
               {1, 7, 4}, {1, 4, 4}, {1, 3, 3}, {1, 1, 1}, {1, -1, 0}, {1, 0, 0},
               {2, 7, 7}, {2, -3, -3}, {0xFFFFFFFF, 9, 9}};
  for (const auto& c : cases) {
    const u32 object = Object(16);
    g.Write<u32>(object + 8, c.mode);
    g.Write<u32>(object + 12, static_cast<u32>(c.index));
    Class159ClampIndex(g, object);
    EXPECT_EQ(static_cast<s32>(g.Read<u32>(object + 12)), c.expected) << "mode " << c.mode << " index " << c.index;
    EXPECT_EQ(g.Read<u32>(object + 8), c.mode);
  }
}

TEST_F(PlainFieldNodesTest, CreatorsOfTheClassTableStoreTheirDefaults) {
  // The arena of a heap answers a block filled with 0xA5.
  const struct {
    u32 (*create)(Guest&, u32, u32);
    u32 size;
    // The block's whole content after creation; the second word is the value passed as the
    // creator's last argument.
    std::vector<u32> words;
  } cases[] = {{Class207Create, 8, {0x82009930, 0x4F000000}},
               {Class159Create, 16, {0x82009A48, 0x4F000000, 1, 0}},
               {Class510Create, 12, {0x82009AE0, 0x4F000000, 0}},
               {Class526Create, 16, {0x82009F78, 0x4F000000, 0, 1}}};
  for (const auto& c : cases) {
    for (const bool refused : {false, true}) {
      // One word more than the class needs: it must keep its fill, so a store past the object's
      // end is caught.
      const u32 block = env.Alloc(c.size + 4);
      for (u32 i = 0; i < c.size + 4; i += 4) g.Write<u32>(block + i, 0xA5A5A5A5);
      // The creator finds the allocator through this chain: heap + 40 gives the arena, its first
      // word the table, and table + 16 the function to call.
      const u32 heap = env.Alloc(64), arena = env.Alloc(16), table = env.Alloc(32);
      g.Write<u32>(heap + 40, arena);
      g.Write<u32>(arena, table);
      auto& alloc = env.AddFake("alloc").Returns(refused ? 0 : block);
      g.Write<u32>(table + 16, alloc.address());
      EXPECT_EQ(c.create(g, heap, 0x4F000000), refused ? 0u : block);
      ASSERT_EQ(alloc.calls().size(), 1u);
      EXPECT_EQ(alloc.calls()[0].r[1], c.size);
      EXPECT_EQ(alloc.calls()[0].r[2], 4u);
      std::vector<u32> words;
      for (u32 i = 0; i < c.size + 4; i += 4) words.push_back(g.Read<u32>(block + i));
      // A refused allocation must give 0 and leave the block as filled. For size 8 the comparison
      // covers three words: two of the object and the one behind it.
      std::vector<u32> expected = refused ? std::vector<u32>(c.size / 4, 0xA5A5A5A5) : c.words;
      expected.push_back(0xA5A5A5A5);
      EXPECT_EQ(words, expected) << c.size << (refused ? " refused" : "");
    }
  }
}

TEST_F(PlainFieldNodesTest, DescribersAppendTheirTextsAndTheCodeFormatOutsideTheirRange) {
  env.PutTitleText(0x8200C61C, "A525");
  env.PutTitleText(0x8200CA48, "B526");
  env.PutTitleText(0x82000ACC, "-x");
  env.PutTitleText(0x8200C4E4, "[%s]");
  // The bracketed part is the "[%s]" format filled in. Codes 4 and 6 go without it in both classes
  // while 5 between them gets it, so the plain codes are not one unbroken range.
  const struct {
    void (*describe)(Guest&, u32, u32);
    u32 code;
    const char* expected;
  } cases[] = {{Class525Describe, 0, "A525-x[-x]"},  {Class525Describe, 4, "A525-x"},
               {Class525Describe, 5, "A525-x[-x]"},  {Class525Describe, 6, "A525-x"},
               {Class525Describe, 8, "A525-x"},      {Class525Describe, 9, "A525-x[-x]"},
               {Class526Describe, 4, "B526-x"},      {Class526Describe, 5, "B526-x[-x]"},
               {Class526Describe, 6, "B526-x"},      {Class526Describe, 16, "B526-x"},
               {Class526Describe, 17, "B526-x[-x]"}, {Class526Describe, 0xFFFFFFFF, "B526-x[-x]"}};
  for (const auto& c : cases) {
    const u32 object = Object(16), text = env.Alloc(256);
    g.Write<u32>(object + 8, c.code);
    // The describers append, so the buffer has to hold an empty string before the call.
    g.Write<u8>(text, 0);
    c.describe(g, object, text);
    EXPECT_EQ(Text(text), c.expected) << "code " << c.code;
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
