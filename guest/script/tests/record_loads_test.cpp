// The versioned loads of the one-array value classes, of the 36-byte
// reference record and of the list definition, on chunks written here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::ui {
namespace {

using testing::Writer;

// Stands after each chunk of the shared archive. Reading it back after a load, accepted or
// refused, shows that the load left the stream at the chunk's end, so the next case starts on its
// own chunk.
constexpr u32 kSentinel = 0x5E5E5E5E;

class RecordLoadsTest : public testing::ScriptLoadTest {
 protected:
  // The zeroing matters: the tests know a refused load by its array field still reading 0, and
  // Count takes 0 for an empty array.
  u32 Object(u32 bytes) {
    const u32 o = world.Alloc(world.ArenaOf(heap), bytes);
    std::memset(g.Host(o), 0, bytes);
    return o;
  }
  // One archive of chunks, each of its version with the body its writer
  // gives and a sentinel word after it (the fixture opens only a few
  // archives per test, so the cases share one).
  struct Piece {
    u32 version;
    std::function<void(Writer&)> body;
  };
  // The chunks lie in the order of the pieces and the tests do not seek between them, so the loads
  // must run in that same order.
  u32 Stream(const std::vector<Piece>& pieces) {
    Writer w;
    w.Header();
    for (const Piece& piece : pieces) {
      // Begin's result marks the open chunk for End. The sentinel is written after End and so lies
      // outside the chunk.
      const size_t c = w.Begin(piece.version);
      piece.body(w);
      w.End(c);
      w.Word(kSentinel);
    }
    return Open(w);
  }
  // The element count lies in the word before the data, in its low 30 bits. The mask drops the top
  // two, so a word of 0x80000002 gives 2. A null array has no such word and counts as empty.
  u32 Count(u32 array) { return array == 0 ? 0 : g.Read<u32>(array - 4) & 0x3FFFFFFF; }
};

TEST_F(RecordLoadsTest, ValueClassesLoadTheirArrayAfterTheRootPartOfAVersionOneChunk) {
  struct Case {
    u32 address;
    std::function<void(Writer&)> values;  // two elements
    std::function<bool(u32)> loaded;      // the array's data
  };
  const std::vector<Case> cases = {
      {0x822092C8, [](Writer& w) { w.Byte(0x80), w.Byte(0x7F); },
       [&](u32 a) { return g.Read<u8>(a) == 0x80 && g.Read<u8>(a + 1) == 0x7F; }},
      {0x82209358, [](Writer& w) { w.Half(0x1234), w.Half(0xFFFE); },
       [&](u32 a) { return g.Read<u16>(a) == 0x1234 && g.Read<u16>(a + 2) == 0xFFFE; }},
      {0x822093E8, [](Writer& w) { w.Word(0x3FC00000), w.Word(0xC0000000); },
       [&](u32 a) { return g.Read<float>(a) == 1.5f && g.Read<float>(a + 4) == -2.0f; }},
      {0x82209478, [](Writer& w) { w.Word(1), w.Word(2), w.Word(3), w.Word(4); },
       [&](u32 a) { return g.Read<u32>(a) == 1 && g.Read<u32>(a + 12) == 4; }},
  };
  // Captured by reference: the loop sets it before each call, so one fake answers both for a
  // loaded and for a failed root part.
  u32 root = 1;
  env.FakeAt(AddressOf(guest::objects::routine::RootObjectLoad)).Does([&](PPCContext& c, u8*) { c.r3.u64 = root; });
  // The first variant loads. The second is refused for its version although the root part answers
  // 1, the third for the root part although the version is right. Four classes by three variants
  // make twelve chunks.
  const std::vector<std::tuple<u32, u32, u32>> variants = {{1, 1, 1}, {2, 1, 0}, {1, 0, 0}};  // version, root, result
  std::vector<Piece> pieces;
  for (const Case& c : cases)
    for (const auto& [version, root_answer, want] : variants) pieces.push_back({version, [&c](Writer& w) {
                                                                                  w.Word(2);
                                                                                  c.values(w);
                                                                                }});
  const u32 handle = Stream(pieces);
  for (const Case& c : cases) {
    for (const auto& [version, root_answer, want] : variants) {
      root = root_answer;
      const u32 o = Object(16);
      EXPECT_EQ(env.Call<u32>(c.address, o, handle, 0u) & 0xFF, want) << std::hex << c.address << " " << version;
      const u32 array = g.Read<u32>(o + 8);
      if (want) {
        EXPECT_EQ(Count(array), 2u);
        EXPECT_TRUE(c.loaded(array)) << std::hex << c.address;
      } else {
        // The refused chunks carry the same two elements, so an array here would mean that they
        // were stored in spite of the refusal.
        EXPECT_EQ(array, 0u);
      }
      EXPECT_EQ(NextWord(handle), kSentinel);
    }
  }
}

// Uses the fake-at helper of the guest fixture.
class ReferenceRecordTest : public RecordLoadsTest {
 protected:
  void SetUp() override {
    RecordLoadsTest::SetUp();
    // The fake notes the address in r4 and reads nothing from the archive, so the version 5 chunks
    // hold no words for the two references.
    env.FakeAt(AddressOf(guest::script::routine::ReadObjectRefAndU32)).Does([this](PPCContext& c, u8*) { refs.push_back(c.r4.u32); });
  }
  std::vector<u32> Values(u32 array) {
    std::vector<u32> out;
    for (u32 i = 0; i < Count(array); ++i) out.push_back(g.Read<u16>(array + 2 * i));
    return out;
  }
  std::vector<u32> refs;
};

// The array at +24 holds halfwords whatever the version. Version 3 stores bytes, which widen
// without sign: 0x80 becomes 128, not 0xFF80. Version 5 is the version 4 body plus the references
// at +8 and +16 and a second array at +28.
TEST_F(ReferenceRecordTest, VersionThreeWidensSingleBytesAndLaterVersionsReadHalfwordArrays) {
  auto later = [](u32 version) {
    return [version](Writer& w) {
      w.Word(2), w.Half(0x8001), w.Half(7);
      w.Word(0x01020304);
      if (version == 5) w.Word(1), w.Half(9);
    };
  };
  const u32 handle = Stream({{3,
                              [](Writer& w) {
                                w.Word(3);
                                w.Byte(0x80), w.Byte(0xFF), w.Byte(0x01);
                                w.Word(0xA1B2C3D4);
                              }},
                             {4, later(4)},
                             {5, later(5)}});
  const u32 r3 = Object(36);
  EXPECT_EQ(env.Call<u32>(0x82208E58, r3, handle, 0u), 1u);
  EXPECT_EQ(Values(g.Read<u32>(r3 + 24)), (std::vector<u32>{128, 255, 1}));
  EXPECT_EQ(g.Read<u32>(r3 + 32), 0xA1B2C3D4u);
  EXPECT_TRUE(refs.empty());
  EXPECT_EQ(NextWord(handle), kSentinel);

  for (const u32 version : {4u, 5u}) {
    // The fake goes on appending from call to call, so version 5 would otherwise be compared with
    // leftovers.
    refs.clear();
    const u32 r = Object(36);
    EXPECT_EQ(env.Call<u32>(0x82208E58, r, handle, 0u), 1u);
    EXPECT_EQ(Values(g.Read<u32>(r + 24)), (std::vector<u32>{0x8001, 7}));
    EXPECT_EQ(g.Read<u32>(r + 32), 0x01020304u);
    EXPECT_EQ(refs, (version == 5 ? std::vector<u32>{r + 8, r + 16} : std::vector<u32>{}));
    EXPECT_EQ(Values(g.Read<u32>(r + 28)), (version == 5 ? std::vector<u32>{9} : std::vector<u32>{}));
    EXPECT_EQ(NextWord(handle), kSentinel);
  }
}

TEST_F(ReferenceRecordTest, OtherVersionsAndACountPastTheChunkAreRefused) {
  // Versions 2 and 6 lie just outside the accepted 3 to 5, and their count of 1 fits the chunk, so
  // the version alone refuses them. The body is 12 bytes, the count word and eight more, so 13
  // elements cannot fit even at one byte each; 0xFFFFFFFF is the extreme count.
  const std::vector<std::pair<u32, u32>> cases = {{2, 1}, {6, 1}, {3, 13}, {3, 0xFFFFFFFF}};  // version, count
  std::vector<Piece> pieces;
  for (const auto& [version, count] : cases) pieces.push_back({version, [count](Writer& w) {
                                                                 w.Word(count);
                                                                 for (int i = 0; i < 8; ++i) w.Byte(0x11);
                                                               }});
  const u32 handle = Stream(pieces);
  for (const auto& [version, count] : cases) {
    const u32 r = Object(36);
    EXPECT_EQ(env.Call<u32>(0x82208E58, r, handle, 0u), 0u) << version << " " << count;
    EXPECT_EQ(g.Read<u32>(r + 24), 0u);
    EXPECT_EQ(NextWord(handle), kSentinel);
  }
}

TEST_F(RecordLoadsTest, AListDefinitionOfVersionThreeCountsItsChildrenIntoTheTemplate) {
  constexpr u32 kLoad = 0x82229AD8;
  u32 parent = 1;
  env.FakeAt(AddressOf(guest::script::elements::routine::FloatPairRecordLoad)).Does([&](PPCContext& c, u8*) { c.r3.u64 = parent; });
  u32 made = 0;
  // Stands in for the creation of the template: it stores the list chosen for the case in the
  // reference that r3 points to.
  env.FakeAt(AddressOf(guest::core::routine::InstantiateOwnedRef)).Does([&](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, made); });
  struct Case {
    u32 version, parent, children;
    bool tagged;
    u32 want;
  };
  const std::vector<Case> cases = {Case{3, 1, 3, false, 1}, Case{3, 1, 0, false, 1}, Case{3, 1, 3, true, 1},
                                   Case{2, 1, 3, false, 0}, Case{4, 1, 3, false, 0}, Case{3, 0, 3, false, 0}};
  std::vector<Piece> pieces;
  for (const Case& c : cases) pieces.push_back({c.version, [](Writer& w) { w.Word(0x25); }});
  const u32 handle = Stream(pieces);
  for (const Case& c : cases) {
    const u32 definition = Object(256);
    const u32 list = Object(48);
    g.Write<u32>(list + 32, 0xEE);
    // The low bit marks a reference that owns nothing. The tagged case still loads with result 1,
    // but the list behind the tag must keep its 0xEE.
    made = c.tagged ? list | 1 : list;
    parent = c.parent;
    std::vector<u32> kids;
    for (u32 i = 0; i < c.children; ++i) kids.push_back(Object(80));
    // Links the children into a ring through +68, the last back to the first: 0 to 1, 1 to 2, 2 to
    // 0. With no children the loop does not run, so there is no division by zero.
    for (u32 i = 0; i < c.children; ++i) g.Write<u32>(kids[i] + 68, kids[(i + 1) % c.children]);
    g.Write<u32>(definition + 60, c.children ? kids[0] : 0);
    EXPECT_EQ(env.Call<u32>(kLoad, definition, handle, 0u), c.want) << c.version << " " << c.parent;
    EXPECT_EQ(g.Read<u32>(definition + 208), c.want ? 0x25u : 0u);
    // An accepted load with no children writes 0 over the 0xEE, which tells a count of none from a
    // count not written.
    EXPECT_EQ(g.Read<u32>(list + 32), c.want && !c.tagged ? c.children : 0xEEu) << c.children;
    EXPECT_EQ(NextWord(handle), kSentinel);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ui
