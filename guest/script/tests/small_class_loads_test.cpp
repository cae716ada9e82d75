// The loaders of small classes and records, on archive images written by the
// core's writer: accepted and refused versions, the pair list's bound and
// where each leaves the stream.
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/member_load_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Written after the last chunk of each archive. A loader that reads too far or stops short of a
// chunk's end makes the final NextWord return something other than this word.
constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kFill = kMemberFill;

constexpr u32 kLoadVersion6Element = 0x8219CA68;
constexpr u32 kReadByteTripleRecord = 0x8219D400;
constexpr u32 kLoadVersion2RefPair = 0x8219D5D8;
constexpr u32 kLoadVersion2PairList = 0x821A3B38;
constexpr u32 kLoadVersion1NamedEmbedded = 0x821A4898;
constexpr u32 kLoadSizedRefMembers = 0x821A4088;

class SmallClassLoadsTest : public MemberLoadTest {};

TEST_F(SmallClassLoadsTest, Version6ElementTakesVersions5And6AndDropsVersion5sThirdFlag) {
  // The last argument is how many call arguments the log keeps: with 2 an event reads "base
  // <object> <handle>", with 1 just the first follows the name.
  Note(AddressOf(guest::core::routine::LoadNameAndFlags), "base", 2);
  Note(AddressOf(guest::core::routine::LoadOwnedPtrArray), "array", 2);
  Note(AddressOf(guest::script::routine::ReadObjectRefAndU32), "ref", 2);
  Writer w;
  w.Header();
  // One stream serves both loops below, so the chunks must stand in the order the loads take them:
  // the accepted 5 and 6 first, then the refused 4 and 7.
  for (const u32 version : {5u, 6u, 4u, 7u}) {
    const size_t c = w.Begin(version);
    w.Byte(1);
    w.Byte(0);
    // Version 5 carries one byte more than version 6. The loader has to read it even though it
    // keeps nothing of it, or the leaf's chunk would be entered one byte early.
    if (version == 5) w.Byte(1);
    LeafChunk(w, 0x70 + version);
    w.End(c);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  for (const u32 version : {5u, 6u}) {
    const u32 object = NewObject();
    Embed(object + 116);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kLoadVersion6Element, object, handle, heap) & 0xFF, 1u) << version;
    EXPECT_EQ(g.Read<u8>(object + 96), 1u) << version;
    EXPECT_EQ(g.Read<u8>(object + 97), 0u) << version;
    EXPECT_EQ(g.Read<u8>(object + 98), 0xEEu) << "the dropped flag is stored nowhere";
    EXPECT_EQ(g.Read<u32>(object + 116 + kLeafValue), 0x70 + version) << "the embedded object read its own chunk";
    // The references go (reader, member), as the reading routine takes them.
    const std::vector<std::string> calls{"base " + Hex(object) + " " + Hex(handle), "array " + Hex(object + 88) + " " + Reader(handle),
                                         "ref " + Reader(handle) + " " + Hex(object + 100), "ref " + Reader(handle) + " " + Hex(object + 108)};
    // The leaf's own load is logged after these four calls, so the comparison takes the first four
    // events rather than the whole log.
    EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + 4), calls) << version;
  }
  for (const u32 version : {4u, 7u}) {
    const u32 object = NewObject();
    Embed(object + 116);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kLoadVersion6Element, object, handle, heap) & 0xFF, 0u) << version;
    // One word read covers the flag bytes at +96, +97 and +98 together, so a refused version that
    // stored even one flag would show here.
    EXPECT_EQ(g.Read<u32>(object + 96), kFill) << version;
    EXPECT_EQ(g.Read<u32>(object + 116 + kLeafValue), 0u) << version;
    EXPECT_TRUE(log.events.empty()) << version;
  }
  // All four chunks are behind the stream now, which shows that the refused versions were passed
  // over to their ends as well.
  EXPECT_EQ(NextWord(handle), kMarker);
}

// Counts 0, 2, 3 and the largest: at most the two pairs the object holds,
// the word at +24 kept, the stream at each chunk's end; version 3 refused.
TEST_F(SmallClassLoadsTest, PairListStoresAtMostTwoPairsAndEndsAtTheChunksEnd) {
  // `count` is the number the chunk claims and `written` the pairs it really holds; `stored` is
  // how many of them must reach the object.
  struct Case {
    u32 version, count, written;
    u32 result, stored;
  };
  // Count 3 brings a third pair that must be passed over, and 0x7FFFFFFF claims far more pairs
  // than the three present, yet both store two. 0x80000000, the first count with the top bit set,
  // still loads with result 1 but stores no pair.
  const Case cases[] = {{2, 0, 0, 1, 0}, {2, 2, 2, 1, 2}, {2, 3, 3, 1, 2}, {2, 0x7FFFFFFF, 3, 1, 2}, {3, 2, 2, 0, 0}, {2, 0x80000000, 0, 1, 0}};
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.version);
    w.Word(0x2424);
    w.Word(c.count);
    for (u32 i = 0; i < c.written; ++i) {
      w.Word(0x100 + i);
      w.Word(0x200 + i);
    }
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    const u32 object = NewObject();
    EXPECT_EQ(env.Call<u32>(kLoadVersion2PairList, object, handle, heap) & 0xFF, c.result) << c.count;
    // A third pair stored at the same stride would start at 8 + 8 * 2 = 24, on top of this word.
    // Finding 0x2424 here after a count of 3 therefore proves the bound as well as the read.
    EXPECT_EQ(g.Read<u32>(object + 24), c.result != 0 ? 0x2424u : kFill) << c.count;
    for (u32 i = 0; i < 2; ++i) {
      // Pair i lies at +8 + 8 * i, so pair 1 is 0x101 at +16 and 0x201 at +20. Slots past `stored`
      // must still hold the fill.
      EXPECT_EQ(g.Read<u32>(object + 8 + 8 * i), i < c.stored ? 0x100 + i : kFill) << c.count << " pair " << i;
      EXPECT_EQ(g.Read<u32>(object + 12 + 8 * i), i < c.stored ? 0x200 + i : kFill) << c.count << " pair " << i;
    }
    EXPECT_EQ(g.Read<u32>(object + 28), kFill) << c.count;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(SmallClassLoadsTest, RefPairNamedEmbeddedAndByteTripleReadTheirMembersInOrder) {
  Note(AddressOf(guest::script::routine::LoadVersionedChildMember), "child", 2);
  Note(AddressOf(guest::script::routine::LoadChunkWithObjectRecord), "record", 1);
  Note(AddressOf(guest::core::routine::InstantiateOwnedRef), "owned", 1);
  Note(AddressOf(guest::core::routine::LoadNameChunk), "name", 2);
  Note(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object", 1);
  Writer w;
  w.Header();
  // These chunks hold a version and nothing else, because the three member routines of the ref
  // pair are replaced by logging fakes that take nothing from the stream.
  for (const u32 version : {2u, 3u}) w.End(w.Begin(version));  // the ref pair's
  for (const u32 version : {1u, 2u}) {                         // the named embedded's
    const size_t c = w.Begin(version);
    // No name is written before this word since the name loader is a fake here. The word must
    // arrive at +76, and the leaf's 0x48 appears in the log in decimal, as "leaf 72 loaded".
    w.Word(0x7676);
    LeafChunk(w, 0x48);
    w.End(c);
  }
  size_t c = w.Begin(5);  // the triple's version is not tested
  w.Byte(7);
  w.Byte(8);
  w.Byte(9);
  w.End(c);
  w.Word(kMarker);
  const u32 handle = Open(w);

  const u32 pair = NewObject();
  EXPECT_EQ(env.Call<u32>(kLoadVersion2RefPair, pair, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"child " + Hex(pair) + " " + Hex(handle), "record " + Hex(pair + 12),
                                                  "owned " + Hex(pair + 20)}));
  log.events.clear();
  // The same object is passed again, but the stream has moved on to the version 3 chunk, which
  // must be refused before any member routine runs.
  EXPECT_EQ(env.Call<u32>(kLoadVersion2RefPair, pair, handle, heap) & 0xFF, 0u) << "version 3";
  EXPECT_TRUE(log.events.empty());

  for (const u32 version : {1u, 2u}) {
    const u32 named = NewObject();
    Embed(named + 48);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kLoadVersion1NamedEmbedded, named, handle, heap) & 0xFF, version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(named + 76), version == 1 ? 0x7676u : kFill);
    EXPECT_EQ(g.Read<u32>(named + 48 + kLeafValue), version == 1 ? 0x48u : 0u);
    // The name, then the embedded leaf's load.
    EXPECT_EQ(log.events, version == 1 ? (std::vector<std::string>{"name " + Hex(named) + " " + Hex(handle), "leaf 72 loaded"})
                                       : std::vector<std::string>{});
  }

  const u32 triple = env.Alloc(8);
  g.Write<u32>(triple, kFill);
  log.events.clear();
  env.Call(kReadByteTripleRecord, triple, handle);
  // Guest words are big-endian, so the bytes 7, 8 and 9 at +0 to +2 followed by the untouched fill
  // byte read back as 0x070809EE. The object reference then starts at +4.
  EXPECT_EQ(g.Read<u32>(triple), 0x070809EEu) << "three bytes and the pad left";
  EXPECT_EQ(log.events, (std::vector<std::string>{"object " + Hex(triple + 4)}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(SmallClassLoadsTest, SizedRefMembersPassTheirMembersAndEndAtTheWritersBlockEnd) {
  Note(AddressOf(guest::objects::routine::SkipThreeSized), "bases", 2);
  Note(AddressOf(guest::core::routine::SerializeHandleTarget), "handle", 1);
  Note(AddressOf(guest::core::routine::SerializeChildRings), "rings", 1);
  Note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array", 1);
  Writer w;
  w.Header();
  // Two empty blocks, one for each pass of the loop below: first with a null pointer at +112, then
  // with a leaf there.
  for (int i = 0; i < 2; ++i) {
    w.BeginSized();
    w.EndSized();
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const bool owned : {false, true}) {
    const u32 object = NewObject();
    const u32 leaf = owned ? NewLeaf(5) : 0;
    g.Write<u32>(object + 112, leaf);
    log.events.clear();
    env.Call(kLoadSizedRefMembers, object, handle);
    std::vector<std::string> calls{"bases " + Hex(object) + " " + Hex(handle), "handle " + Hex(object + 116), "rings " + Hex(object), "handle " + Hex(object + 108),
                                   "array " + Hex(object + 120)};
    // The size is checked before the slice below takes five events, since that range would run
    // past the end of a shorter log.
    ASSERT_GE(log.events.size(), calls.size());
    EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + 5), calls) << owned;
    // A null pointer at +112 must add no event. With a leaf there, the log has to grow beyond the
    // five fixed calls.
    EXPECT_EQ(log.events.size() > calls.size(), owned) << "the owned object's own sized load";
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script::testing
