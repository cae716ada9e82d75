// The record level loads over chunk files: every version of the object-and-
// words and the array-and-words records, and the flag-word and scale levels
// with their legacy layouts nested in an inner chunk, with and without an
// owner.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "guest/world/tests/load_fixture.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {
namespace {

using namespace world::testing;  // NOLINT

// The fake array loader consumes exactly one word, so a record's array slot ends up holding the
// word the chunk carried, and the read position stays in step for the fields behind it.
class RecordLevelLoadsTest : public ChunkLoadTest {
 protected:
  void SetUp() override {
    ChunkLoadTest::SetUp();
    // The owned array: a count word and nothing else here.
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([](PPCContext& c, u8* base) {
      // The arguments swap places: what the loader receives second is what the read takes first.
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
  }
};

TEST_F(RecordLevelLoadsTest, ObjectAndWordsVersions) {
  // The owned object: its stand-in reads one word into the slot, and the
  // heap and owner it is made for are kept.
  std::vector<std::pair<u32, u32>> made;
  // The fake captures `made` by reference, so the list must outlive the calls in the loop and is
  // cleared before each version.
  env.FakeAt(AddressOf(guest::core::routine::CreateAndLoadObject)).Does([&made](PPCContext& c, u8* base) {
    made.emplace_back(c.r4.u32, c.r5.u32);
    Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, c.r6.u32);
  });
  // The payload is the same for the three versions, so only the version number decides the
  // outcome: 1 loads, and its neighbours 0 and 2 are refused.
  for (const u32 version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    made.clear();
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    w.Word(0x0B0B0B0B);
    w.Word(0x12121212);
    w.Word(0x16161616);
    w.End(end);
    const u32 handle = Open(w), object = Object(32);
    const bool loaded = version == 1;
    EXPECT_EQ(env.Call<u32>(0x820CB3E0, object, handle, 0u), loaded ? 1u : 0u);
    // Even a refused chunk leaves the reader at the end of the file. Otherwise whatever followed
    // the chunk would be read from the wrong place.
    EXPECT_EQ(Tell(handle), w.bytes.size());
    EXPECT_EQ(g.Read<u32>(object + 8), loaded ? 0x0B0B0B0Bu : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 12), loaded ? 0x12121212u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 16), loaded ? 0x16161616u : kUntouched);
    // The word just past the last field must keep its fill, which catches a load that writes one
    // word too many.
    EXPECT_EQ(g.Read<u32>(object + 20), kUntouched);
    if (loaded) {
      const u32 heap = env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), object);
      EXPECT_EQ(made, (std::vector<std::pair<u32, u32>>{{heap, object}})) << "in the record's heap, owned by it";
    } else {
      EXPECT_TRUE(made.empty());
    }
    Close(handle);
  }
}

TEST_F(RecordLevelLoadsTest, ArrayAndWordsVersions) {
  // `dropped` counts words that stand between the array word and the kept words and are read
  // without being stored; `w16` and `w20` say whether the version carries a word for +16 and +20.
  struct Case {
    u32 version, dropped;
    bool w16, w20, loaded;
  };
  // Versions 2 and 8 bracket the accepted range of 3 to 7. Version 5, for example, holds the array
  // word, two dropped words and the word for +16, while version 6 goes straight from the array
  // word to +16.
  const Case cases[] = {{2, 0, false, false, false}, {3, 1, false, false, true}, {4, 2, false, false, true},
                        {5, 2, true, false, true},   {6, 0, true, false, true},   {7, 0, true, true, true},
                        {8, 0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    w.Word(0xA8A8A8A8);
    // The filler has its own pattern, so skipping one word too few in version 5 would show as
    // 0xD0D0D0D0 at +16.
    for (u32 i = 0; i < c.dropped; ++i) w.Word(0xD0D0D0D0);
    if (c.w16) w.Word(0x16161616);
    if (c.w20) w.Word(0x20202020);
    w.End(end);
    const u32 handle = Open(w), object = Object(64);
    EXPECT_EQ(env.Call<u32>(0x820CCD20, object, handle, 0u), c.loaded ? 1u : 0u);
    EXPECT_EQ(Tell(handle), w.bytes.size());
    EXPECT_EQ(g.Read<u32>(object + 8), c.loaded ? 0xA8A8A8A8u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 16), c.w16 ? 0x16161616u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 20), c.w20 ? 0x20202020u : kUntouched);
    Close(handle);
  }
}

// The flag-word level: the string level's chunk (version 1, a name), then
// the legacy words, the owner's word and the bools of each inner version.
TEST_F(RecordLevelLoadsTest, FlagWordLayouts) {
  struct Case {
    u32 outer, inner;
    bool with_owner;
    u32 flags;     // +48 afterwards
    u32 owner16;   // the owner's +16 afterwards (it starts at 1)
    u32 loaded;
  };
  // Outer 9 is flat and outer 8 wraps an inner chunk. Inner 6 and below carry the owner's word,
  // which is consumed even when there is no owner. Inner 5 ends with five bytes of 1, yet the
  // flags come out as 3. The last three rows are refused for their inner or outer version.
  const Case cases[] = {
      {9, 0, true, 0x09090909, 1, 1},  {8, 8, true, 0x08080808, 1, 1},  {8, 7, true, 0x07070707, 1, 1},
      {8, 6, true, 0x06060606, 0x4C4C4C4C, 1}, {8, 5, true, 3, 0x4C4C4C4C, 1}, {8, 1, true, 0, 0x4C4C4C4C, 1},
      {8, 1, false, 0, 1, 1},          {8, 9, true, kUntouched, 1, 0},  {10, 0, true, kUntouched, 1, 0},
      {0, 0, true, kUntouched, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer) + "/" + std::to_string(c.inner) + (c.with_owner ? " owned" : ""));
    Writer w;
    w.Header();
    const size_t outer = w.Begin(c.outer);
    size_t inner = 0;
    if (c.outer != 9) inner = w.Begin(c.inner);
    const size_t name = w.Begin(1);
    w.Name("cue");
    w.End(name);
    // One number now picks the payload for both shapes. The 8/9 row also gets 9 here, so its chunk
    // holds a proper flag word and is refused for its version alone.
    const u32 v = c.outer == 9 ? 9 : c.inner;
    if (v == 9 || v == 8 || v == 7) {
      if (v == 7) {
        for (u32 i = 0; i < 8; ++i) w.Word(0xD0D0D0D0);
      }
      w.Word(v * 0x01010101);
    } else if (v >= 1 && v <= 6) {
      // This comes to 3 + 1 + 1 = 5 words for versions 1 to 3, and 3 + 2 + 1 + 1 + 1 = 8 for
      // versions 4 to 6.
      const u32 skipped = 3 + (v >= 4 ? 2 : 0) + 1 + (v >= 4 ? 1 : 0) + 1;
      for (u32 i = 0; i < skipped; ++i) w.Word(0xD0D0D0D0);
      w.Word(0x4C4C4C4C);
      if (v == 6) {
        w.Word(0x06060606);
      } else {
        if (v >= 2) w.Byte(1), w.Byte(1);
        for (u32 i = 0, n = (v >= 3 ? 1u : 0u) + (v >= 5 ? 1u : 0u) + (v >= 4 ? 1u : 0u); i < n; ++i) w.Byte(1);
      }
    }
    if (inner != 0) w.End(inner);
    w.End(outer);
    const u32 handle = Open(w), object = Object(64);
    u32 owner = 0;
    if (c.with_owner) {
      owner = env.Alloc(32);
      g.Write<u32>(owner + 16, 1);
    }
    // Written even when zero, since a null pointer at +4 is what stands for a missing owner.
    g.Write<u32>(object + 4, owner);
    EXPECT_EQ(env.Call<u32>(0x820CEF40, object, handle, 0u), c.loaded);
    EXPECT_EQ(Tell(handle), w.bytes.size());
    EXPECT_EQ(g.Read<u32>(object + 48), c.flags);
    if (owner != 0) {
      EXPECT_EQ(g.Read<u32>(owner + 16), c.owner16);
    }
    Close(handle);
  }
}

TEST_F(RecordLevelLoadsTest, ScaleLevels) {
  struct Case {
    u32 outer, inner, loaded;
  };
  // The 3/5 row has an accepted outer version and fails on the inner one; outer 1 and 8 fail at
  // once.
  for (const Case c : {Case{7, 0, 1}, Case{3, 6, 1}, Case{3, 5, 0}, Case{1, 0, 0}, Case{8, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.outer) + "/" + std::to_string(c.inner));
    Writer w;
    w.Header();
    const size_t outer = w.Begin(c.outer);
    size_t inner = 0;
    if (c.outer >= 2 && c.outer < 7) inner = w.Begin(c.inner);
    // The nested base is an array-and-words chunk of version 6: one array word, then the word for
    // +16. It relies on the fixture's array fake to consume the first.
    const size_t base = w.Begin(6);
    w.Word(0xA8A8A8A8);
    w.Word(0x16161616);
    w.End(base);
    w.Word(0x3F800000);
    if (inner != 0) w.End(inner);
    w.End(outer);
    const u32 handle = Open(w), object = Object(64);
    EXPECT_EQ(env.Call<u32>(0x820CF270, object, handle, 0u), c.loaded);
    EXPECT_EQ(Tell(handle), w.bytes.size());
    EXPECT_EQ(g.Read<u32>(object + 28), c.loaded ? 0x3F800000u : kUntouched);
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::world
