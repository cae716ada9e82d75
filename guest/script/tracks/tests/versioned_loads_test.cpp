// The handle-list and target-array loads on archive images, with the base
// parts and array readers noted; the target-count setter over the test heap;
// the two describes with their steps noted.
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/member_load_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using Lines = std::vector<std::string>;
using guest::testing::FakeFunction;

// This word closes each image. Reading it after the loads shows that they consumed exactly their
// own chunks.
constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kClass718Load = 0x8221D710, kClass715Load = 0x8221D880, kTargetArrayLoad = 0x8221EAD0;

class TrackLoadsTest : public MemberLoadTest {
 protected:
  void SetUp() override {
    MemberLoadTest::SetUp();
    // The last argument of Note is how many call arguments go into the log line, which is why
    // "container" lines carry three values and "child" lines two.
    Note(AddressOf(guest::objects::routine::ContainerObjectLoad), "container", 3);
    Note(AddressOf(guest::core::routine::LoadNameAndFlags), "object container", 2);
    Note(AddressOf(guest::script::routine::LoadValueSlotBase), "child", 2);
    Note(AddressOf(guest::render::routine::ReadRawArrayA), "handles", 2);
    Note(AddressOf(guest::effects::routine::ReadRawArrayC), "targets", 2);
  }
  // A chunk of each version holding `flag` bytes and `leaves(version)` leaf chunks.
  template <class Leaves>
  u32 Image(const std::vector<u32>& versions, u32 flag_bytes, Leaves leaves) {
    // The chunks are written one after another into a single image. A test loads them through one
    // handle in the same order, so each load starts where the previous one ended.
    Writer w;
    w.Header();
    for (const u32 version : versions) {
      const size_t at = w.Begin(version);
      for (u32 i = 0; i < flag_bytes; ++i) w.Byte(1);
      // The leaf value encodes its place: version 2, leaf 0 gives 0x60, and version 3 gives 0x70
      // and 0x71. A leaf read into the wrong record is therefore visible.
      for (u32 i = 0; i < leaves(version); ++i) LeafChunk(w, 0x40 + 0x10 * version + i);
      w.End(at);
    }
    w.Word(kMarker);
    return Open(w);
  }
};

TEST_F(TrackLoadsTest, Class718TakesVersionsOneAndTwo) {
  // Every chunk has one flag byte of 1, and the version 2 chunk alone also has a leaf.
  const u32 handle = Image({1, 2, 3}, 1, [](u32 v) { return v == 2 ? 1u : 0u; });
  ASSERT_NE(handle, 0u);
  struct Case {
    u32 version, result;
    Lines calls;
    u32 leaf;
  };
  for (const Case& c : {Case{1, 1, {"container", "handles"}, 0}, Case{2, 1, {"container", "handles"}, 0x60},
                        Case{3, 0, {}, 0}}) {
    const u32 object = NewObject(160);
    Embed(object + 100);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kClass718Load, object, handle, heap) & 0xFF, c.result) << c.version;
    Lines calls = c.calls;
    // The object and handle addresses are known only at run time, so they are appended to the
    // expected step names here.
    if (!calls.empty()) {
      calls[0] += " " + Hex(object) + " " + Hex(handle) + " " + Hex(heap);
      calls[1] += " " + Hex(object + 92) + " " + Reader(handle);
    }
    // Just the head of the log is compared, because further events may follow the listed steps.
    // Taking the smaller length keeps the range inside the log when fewer events arrived.
    EXPECT_EQ(Lines(log.events.begin(), log.events.begin() + std::min(log.events.size(), calls.size())), calls);
    // The flag byte at offset 89 becomes 1 from the chunk. A refused version must leave the 0xEE
    // that the new object was filled with.
    EXPECT_EQ(g.Read<u8>(object + 89), c.result == 1 ? 1u : 0xEEu) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 100 + kLeafValue), c.leaf) << "the element record loads only in version 2";
  }
  // The marker is reached although version 3 was refused, so a refusal still moves past the whole
  // chunk, its flag byte included.
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(TrackLoadsTest, Class715TakesVersionsOneToThree) {
  // Versions 1, 2 and 3 hold 0, 1 and 2 leaves, one more record for each version. Version 4 holds
  // none.
  const u32 handle = Image({1, 2, 3, 4}, 0, [](u32 v) { return v <= 3 ? v - 1 : 0u; });
  ASSERT_NE(handle, 0u);
  for (const u32 version : {1u, 2u, 3u, 4u}) {
    const u32 object = NewObject(160);
    Embed(object + 96);
    Embed(object + 124);
    log.events.clear();
    const u32 result = env.Call<u32>(kClass715Load, object, handle, heap) & 0xFF;
    EXPECT_EQ(result, version <= 3 ? 1u : 0u) << version;
    // Both handle arrays, at offsets 88 and 92, belong to every accepted version; what grows with
    // the version is the set of element records after them.
    const Lines expected_head = version <= 3 ? Lines{"object container " + Hex(object) + " " + Hex(handle),
                                                     "handles " + Hex(object + 88) + " " + Reader(handle),
                                                     "handles " + Hex(object + 92) + " " + Reader(handle)}
                                              : Lines{};
    EXPECT_EQ(Lines(log.events.begin(), log.events.begin() + std::min(log.events.size(), expected_head.size())),
              expected_head)
        << version;
    // Version 2 puts 0x60 into the record at 96. Version 3 puts 0x70 there and 0x71 into the one
    // at 124, so the order of the two records matters.
    EXPECT_EQ(g.Read<u32>(object + 96 + kLeafValue), version == 2 || version == 3 ? 0x40 + 0x10 * version : 0u) << version;
    EXPECT_EQ(g.Read<u32>(object + 124 + kLeafValue), version == 3 ? 0x71u : 0u) << version;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(TrackLoadsTest, TargetArrayNodeTakesVersionOneAndRunsItsAfterLoad) {
  const u32 handle = Image({1, 2}, 0, [](u32) { return 0u; });
  ASSERT_NE(handle, 0u);
  FakeFunction& after = env.AddFake("after").Does([this](PPCContext& c, u8*) {
    log.events.push_back("after " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  const u32 table = env.Alloc(4 * 16);
  // The after-load step is reached through slot 6 of the node's own table, so the node's first
  // word must point at this table before the load.
  g.Write<u32>(table + 4 * 6, after.address());
  for (const u32 version : {1u, 2u}) {
    const u32 node = NewObject(32);
    g.Write<u32>(node, table);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kTargetArrayLoad, node, handle, 0x1234u) & 0xFF, version == 1 ? 1u : 0u);
    // The after-load call comes last, once the targets are read, and receives the load's third
    // argument 0x1234 followed by 0. A refused version logs nothing, so it does not run the
    // after-load step either.
    EXPECT_EQ(log.events, version == 1 ? (Lines{"child " + Hex(node) + " " + Hex(handle), "targets " + Hex(node + 12) + " " + Reader(handle),
                                                "after 1234 0"})
                                         : Lines{})
        << version;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The handle track's sized pass: the base part, the keys traced, the handles
// passed through their targets, in that order.
TEST_F(TrackLoadsTest, HandleTrackSizedPassOrder) {
  Note(AddressOf(guest::script::routine::LoadSizedFlagTrace), "base", 1);
  Note(AddressOf(guest::core::routine::DebugTraceArray), "keys", 1);
  Note(AddressOf(guest::script::routine::HandleArrayVisit), "handles", 1);
  Writer w;
  w.Header();
  // The image holds nothing but the marker. With the three steps faked, the pass itself must not
  // read a word from the archive.
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  const u32 track = NewObject(32);
  log.events.clear();
  env.Call(0x8220A3C0, track, handle);
  EXPECT_EQ(log.events, (Lines{"base " + Hex(track), "keys " + Hex(track + 16), "handles " + Hex(track + 20)}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(TrackLoadsTest, TargetCountKeepsOrClearsTargets) {
  const u32 node = NewObject(32);
  // A zero pointer stands for no array; it is set by hand because a new object does not start out
  // zeroed.
  g.Write<u32>(node + 12, 0);
  const auto targets = [&] {
    std::vector<u32> out;
    const u32 data = g.Read<u32>(node + 12);
    // The count is in the low 30 bits of the word just before the data, so the upper two bits are
    // masked off. Each target is two words, so a count of 2 lists four values.
    for (u32 i = 0; data != 0 && i < 2 * (g.Read<u32>(data - 4) & 0x3FFFFFFF); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  };
  env.Call(0x8221B7C8, node, 2);
  EXPECT_EQ(targets(), (std::vector<u32>{0, 0, 0, 0}));
  // Only the first target is filled. Setting the same count again must then keep 0xA and 0xB, and
  // growing to 3 must keep them and add a zeroed pair.
  g.Write<u32>(g.Read<u32>(node + 12), 0xA);
  g.Write<u32>(g.Read<u32>(node + 12) + 4, 0xB);
  env.Call(0x8221B7C8, node, 2);
  EXPECT_EQ(targets(), (std::vector<u32>{0xA, 0xB, 0, 0}));
  // The data pointer is read afresh from the node after each call, so the check holds whether or
  // not the array moves when it grows.
  env.Call(0x8221B7C8, node, 3);
  EXPECT_EQ(targets(), (std::vector<u32>{0xA, 0xB, 0, 0, 0, 0}));
  env.Call(0x8221B7C8, node, 0);
  EXPECT_EQ(targets(), std::vector<u32>{});
}

TEST_F(TrackLoadsTest, DescribesAppendTheirParts) {
  Note(AddressOf(guest::script::routine::DescribeVariantValueB), "literal", 1);
  Note(AddressOf(guest::script::routine::DescribeVariantValueA), "value", 1);
  Note(AddressOf(guest::script::routine::DescribeElementRef), "float record", 1);
  Note(AddressOf(guest::core::routine::StrCat), "append", 2);
  Note(AddressOf(guest::core::routine::StrCatFormat), "format", 2);
  Note(0x823FE000, "element", 2);
  const u32 table = env.Alloc(4 * 32);
  // The element's describe step is slot 25 of its table, which is pointed at the noted address.
  g.Write<u32>(table + 4 * 25, 0x823FE000);
  const u32 element = env.Alloc(32);
  g.Write<u32>(element, table);
  const std::string sep = Hex(guest::script::title::kElementRefSeparator);
  struct Case {
    u32 first, second;
    Lines calls;
  };
  const u32 o = NewObject(64);
  const std::string lit = "literal " + Hex(o + 12);
  // The word at offset 8 decides on the literal: it is described when that word is 0 or has its
  // low bit set. The word at offset 24 decides on the rest: an even, non-zero value adds the
  // separator and the element, while 0x4001 adds nothing.
  for (const Case& c : {Case{0, 0, {lit}}, Case{0x4001, 0, {lit}}, Case{element, 0x4001, {}},
                        Case{element, element, {"format 1000 " + sep, "element " + Hex(element) + " 1000"}},
                        Case{1, element, {lit, "format 1000 " + sep, "element " + Hex(element) + " 1000"}}}) {
    g.Write<u32>(o + 8, c.first);
    g.Write<u32>(o + 24, c.second);
    log.events.clear();
    env.Call(0x8221C1D8, o, 0x1000u);
    EXPECT_EQ(log.events, c.calls) << Hex(c.first) << " " << Hex(c.second);
  }
  for (const u8 kind : {u8{7}, u8{3}}) {
    g.Write<u8>(o + 16, kind);
    log.events.clear();
    env.Call(0x8221C690, o, 0x1000u);
    const Lines tail{"value " + Hex(o + 12)};
    // Kind 7 puts the float record and a separator in front of the value. Kind 3 goes straight to
    // the value, which is described in both cases.
    Lines expected = kind == 7 ? Lines{"float record " + Hex(o + 28), "append 1000 " + Hex(guest::core::title::kPathSeparators)}
                               : Lines{};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(log.events, expected) << int{kind};
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
