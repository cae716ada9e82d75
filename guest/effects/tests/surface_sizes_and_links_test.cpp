// A region's corners converted to and from pixels of its surface, the link
// record an effect attaches to, and the attachment record's load over chunk
// files that the test writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;
using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Guest addresses of the routines under test, which are called by number. The start corner is the
// pair of floats at +108 and +112 of the region and the end corner the pair at +116 and +120;
// kSetSize writes the second pair.
constexpr u32 kSetStart = 0x8212A8E0, kSetSize = 0x8212A948, kStartPixels = 0x8212A9B0, kEndPixels = 0x8212AAC0;
constexpr u32 kFindLinkedRecord = 0x8212CB38, kLoadAttachment = 0x8212C280;

// Spells a float by its bits, for a case that depends on one exact neighbour of a decimal value.
float F(u32 bits) { return std::bit_cast<float>(bits); }

// The routines learn a surface's size in pixels through GetLinkedImageSize. Its fake writes width
// and height to the pair at r4 and answers 1, or with no surface writes the title's zero twice and
// answers 0. Corners are stored as fractions of that size, so a test sets `surface` and `size`
// before each call.
class SurfaceSizeTest : public GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::input::routine::GetLinkedImageSize)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const float zero = guest.Read<float>(guest::core::title::kFloatZero);
      guest.Write<float>(c.r4.u32, surface ? size[0] : zero);
      guest.Write<float>(c.r4.u32 + 4, surface ? size[1] : zero);
      c.r3.u64 = surface ? 1 : 0;
    });
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    region = env.Alloc(128);
    out = env.Alloc(8);
  }
  bool surface = true;
  float size[2] = {256, 128};
  u32 region = 0, out = 0;
};

// Each lane is the fraction times the size, plus a half if the product is at or above the title's
// threshold and minus a half if below, then truncated toward zero. 256 * 0.2 is 51.2, then 51.7,
// giving 51; 128 * -0.2 is -25.6, then -26.1, giving -26.
TEST_F(SurfaceSizeTest, BothPixelGettersRoundHalfAwayFromZeroInSinglePrecision) {
  struct Case {
    const char* name;
    float zero;  // the title's sign threshold
    float w, h, u, v;
    float x, y;  // whole pixels
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With the threshold at 1, the product 4 * 0.25 equals it and gains the half: 1.5 gives 1, where
  // subtracting would give 0. 0x3EFF3B64 is just under 0.4985, so its exact product with 1000 is
  // about 498.49999, which single precision rounds to 498.5; with the half that is 499, while
  // double precision would end at 498. 16777215 + 0.5 is a tie in single precision and goes to the
  // even 16777216.
  const Case cases[] = {
      {"positive and negative", 0, 256, 128, 0.2f, -0.2f, 51, -26},
      {"a product of exactly the threshold adds the half", 1, 4, 4, 0.25f, 0.125f, 1, 0},
      {"the product rounds to single before the half is added", 0, 1000, 1, F(0x3EFF3B64), 0, 499, 0},
      {"the sum rounds to single before truncation", 0, 16777215, 1, 1, 0, 16777216, 0},
      {"saturation and NaN", 0, 1e10f, 1, 1, nan, 2147483647.0f, -2147483648.0f},
  };
  for (const auto& [getter, corner] : {std::pair{kStartPixels, 108u}, std::pair{kEndPixels, 116u}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      env.PutTitle<float>(guest::core::title::kFloatZero, c.zero);
      size[0] = c.w;
      size[1] = c.h;
      g.Write<float>(region + corner, c.u);
      g.Write<float>(region + corner + 4, c.v);
      env.Call(getter, out, region);
      // The literal 2147483647.0f is itself rounded to 2147483648, so the saturated 1e10 matches
      // it. The NaN comes out as the smallest s32 and not as a NaN.
      EXPECT_EQ(g.Read<float>(out), c.x);
      EXPECT_EQ(g.Read<float>(out + 4), c.y);
    }
  }
}

TEST_F(SurfaceSizeTest, WithoutASurfaceTheGettersGiveTheStoredFractionsAndTheSettersChangeNothing) {
  surface = false;
  for (const auto& [getter, setter, corner] : {std::tuple{kStartPixels, kSetStart, 108u}, std::tuple{kEndPixels, kSetSize, 116u}}) {
    g.Write<u32>(region + corner, 0x7FC01234);  // a NaN keeps its bits
    g.Write<float>(region + corner + 4, -0.75f);
    env.Call(getter, out, region);
    // Compared as bits, because a NaN is unequal to itself as a float.
    EXPECT_EQ(g.Read<u32>(out), 0x7FC01234u);
    EXPECT_EQ(g.Read<float>(out + 4), -0.75f);
    const u32 pixels = env.Alloc(8);
    g.Write<float>(pixels, 64);
    g.Write<float>(pixels + 4, 32);
    // The size call answers 0 here; a setter that went on to divide would overwrite the stored
    // corner.
    env.Call(setter, region, pixels);
    EXPECT_EQ(g.Read<u32>(region + corner), 0x7FC01234u);
    EXPECT_EQ(g.Read<float>(region + corner + 4), -0.75f);
  }
}

TEST_F(SurfaceSizeTest, BothSettersDivideThePixelsBySurfaceInSinglePrecision) {
  struct Case {
    const char* name;
    float w, h, px, py;
  };
  // A size of zero gets no special treatment: 5 / 0 stores an infinity and 0 / 0 a NaN, so a
  // caller that needs finite corners has to check the size first.
  const Case cases[] = {
      {"a quarter", 256, 128, 64, 32},
      {"a third rounds to single", 3, 7, 1, 2},
      {"negative pixels", 256, 128, -64, -1},
      {"a zero size divides as IEEE does", 0, 0, 5, 0},
  };
  const u32 pixels = env.Alloc(8);
  for (const auto& [setter, corner] : {std::pair{kSetStart, 108u}, std::pair{kSetSize, 116u}}) {
    const u32 other = corner == 108 ? 116 : 108;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      size[0] = c.w;
      size[1] = c.h;
      g.Write<float>(pixels, c.px);
      g.Write<float>(pixels + 4, c.py);
      // A pattern in the other corner gives away a setter that writes outside its own two floats.
      g.Write<u32>(region + other, 0xDDDDDDDD);
      env.Call(setter, region, pixels);
      const float x = g.Read<float>(region + corner), y = g.Read<float>(region + corner + 4);
      // The host divides in float too, so 1 / 3 is rounded once to single precision and x can be
      // compared bit for bit.
      const float want_x = c.px / c.w, want_y = c.py / c.h;
      EXPECT_EQ(std::bit_cast<u32>(x), std::bit_cast<u32>(want_x));
      // The sign and payload of the NaN from 0 / 0 are not fixed, so just its being a NaN is
      // checked.
      if (std::isnan(want_y)) {
        EXPECT_TRUE(std::isnan(y));
      } else {
        EXPECT_EQ(y, want_y);
      }
      EXPECT_EQ(g.Read<u32>(region + other), 0xDDDDDDDDu) << "the other corner stays";
    }
  }
  // Fixed numbers back up the computed ones: 64 / 256 and 32 / 128 are both 0.25.
  size[0] = 256;
  size[1] = 128;
  g.Write<float>(pixels, 64);
  g.Write<float>(pixels + 4, 32);
  env.Call(kSetStart, region, pixels);
  EXPECT_EQ(g.Read<float>(region + 108), 0.25f);
  EXPECT_EQ(g.Read<float>(region + 112), 0.25f);
}

// ---------------------------------------------------------------------------

class LinkedRecordTest : public GuestTest {
 protected:
  // The search starts at an object whose word at +12 is the owner. The routines it calls are
  // faked: the lookup by name writes `named` through r5, the resolver writes the record with index
  // r4 through r5, and the name test answers for the record in r5.
  void SetUp() override {
    object = env.Alloc(16);
    owner = env.Alloc(480);
    g.Write<u32>(object + 12, owner);
    name = env.Alloc(40);
    class727 = env.Alloc(44);
    other_type = env.Alloc(44);
    // The class of a shape is told by address: the first entry of its method table answers a type,
    // and the shape counts as Class727 if that is what Class727GetType gives. The two tables
    // differ in that answer alone.
    env.FakeAt(AddressOf(routine::Class727GetType)).Returns(class727);
    FakeFunction& type_727 = env.AddFake("727").Returns(class727);
    FakeFunction& type_other = env.AddFake("other").Returns(other_type);
    vtable_727 = env.Alloc(16);
    vtable_other = env.Alloc(16);
    g.Write<u32>(vtable_727, type_727.address());
    g.Write<u32>(vtable_other, type_other.address());
    env.FakeAt(AddressOf(guest::render::routine::FindNodeRecordByName)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r5.u32, named);
    });
    env.FakeAt(AddressOf(guest::render::routine::ResolveLinkedHandle)).Does([this](PPCContext& c, u8* b) {
      // at() throws for an index past the records, so a loop that runs beyond the owner's count
      // fails the test.
      Guest(c, b).Write<u32>(c.r5.u32, records.at(c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::world::routine::ArticulatedBodyBoneChainHasName)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = 0;
      for (size_t j = 0; j < records.size(); ++j) {
        if (records[j] == c.r5.u32 && matches[j]) c.r3.u64 = 1;
      }
    });
  }
  // A link record on a shape of Class727 or of another class.
  u32 Record(bool on_727) {
    const u32 record = env.Alloc(288), shape = env.Alloc(16);
    g.Write<u32>(shape, on_727 ? vtable_727 : vtable_other);
    // +264 names the shape, whose first word is the method table that the class check goes
    // through.
    g.Write<u32>(record + 264, shape);
    return record;
  }
  u32 object = 0, owner = 0, name = 0, class727 = 0, other_type = 0, vtable_727 = 0, vtable_other = 0;
  u32 named = 0;
  std::vector<u32> records;
  std::vector<bool> matches;
};

// A record found by name is the answer whatever the others are. Without one, the first match on a
// Class727 shape wins, and if there is none, the first match of all. With matches at 0 and 2 and
// just 2 on Class727 the answer is 2; with both matches on Class727 it is the earlier.
TEST_F(LinkedRecordTest, ANamedRecordWinsElseTheFirstMatchUnlessALaterOneIsOnAClass727Shape) {
  struct Case {
    const char* name;
    bool named;
    std::vector<bool> on_727, match;
    int want;  // index of the record, -1 none, -2 the named one
  };
  const Case cases[] = {
      {"a record of the name", true, {true}, {true}, -2},
      {"nothing matches", false, {true, false}, {false, false}, -1},
      {"the first of two plain matches", false, {false, false}, {true, true}, 0},
      {"a later match on Class727 wins", false, {false, false, true}, {true, false, true}, 2},
      {"of two on Class727 the first", false, {true, true}, {true, true}, 0},
      {"a later plain match does not displace Class727", false, {true, false}, {true, true}, 0},
      {"an unmatched Class727 record is passed by", false, {true, false}, {false, true}, 1},
  };
  const u32 named_record = env.Alloc(288);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    named = c.named ? named_record : 0;
    records.clear();
    matches = c.match;
    for (const bool on : c.on_727) records.push_back(Record(on));
    // The count has to agree with `records`, since the resolver fake has nothing to give beyond
    // them.
    g.Write<s32>(owner + 472, static_cast<s32>(records.size()));
    const u32 want = c.want == -2 ? named_record : c.want < 0 ? 0 : records[c.want];
    EXPECT_EQ(env.Call<u32>(kFindLinkedRecord, object, name), want);
  }
}

// ---------------------------------------------------------------------------

class AttachmentTest : public GuestTest {
 protected:
  // Memory is reached in steps: FindHeapForPointer answers `heap`, the word at +40 there is the
  // allocator, and its method table holds the allocation at +16.
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    heap = env.Alloc(64);
    allocator = env.Alloc(16);
    g.Write<u32>(heap + 40, allocator);
    // The size is noted even when memory is refused, so those cases still show what was asked for.
    FakeFunction& allocate = env.AddFake("allocate").Does([this](PPCContext& c, u8*) {
      sizes.push_back(c.r4.u32);
      c.r3.u64 = refuse ? 0 : env.Alloc(c.r4.u32);
    });
    const u32 table = env.Alloc(32);
    g.Write<u32>(table + 16, allocate.address());
    g.Write<u32>(allocator, table);
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8* b) {
      // The argument is the address of the member that holds the array, so the array itself is the
      // word read from there.
      freed.push_back(Guest(c, b).Read<u32>(c.r3.u32));
    });
    // The bundle's two arrays: one word each here, read through the reader.
    members = &env.FakeAt(AddressOf(routine::ArrayBundleLoadMembers)).Does([](PPCContext& c, u8* b) {
      // The words must be read through the reader, because that is what moves the stream; filling
      // in values directly would leave them unread and upset the position check.
      Guest guest(c, b);
      const u32 body = c.r3.u32, reader = c.r4.u32;
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, body + 8);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, body + 12);
    });
    // The owned object of later versions: one word, stored in the slot.
    created = &env.FakeAt(AddressOf(guest::core::routine::CreateAndLoadObject)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 slot = c.r6.u32, reader = c.r3.u32;
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      guest.Write<u32>(slot, guest.Read<u32>(word));
    });
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "effect-attachments"};
  u32 heap = 0, allocator = 0;
  bool refuse = false;
  std::vector<u32> sizes, freed;
  FakeFunction* members = nullptr;
  FakeFunction* created = nullptr;
};

// Below version 3 the chunk starts with two arrays, which go into a body that the load allocates;
// from 3 on, one owned object takes their place. Two words for the record follow in every version,
// and version 1 has one more after them that the load must get past.
TEST_F(AttachmentTest, EachVersionReadsItsBodyAndTwoWordsAndAFailedAllocationKeepsTheStreamInStep) {
  struct Case {
    u32 version;
    bool refuse;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {0, true}, {1, true}, {2, true}};
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.refuse ? " without memory" : ""));
    // The archive is opened with memory available and the refusal is set afterwards, so that it
    // meets the load alone. The size and free lists are emptied there for the same reason.
    refuse = false;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    if (c.version >= 3) {
      w.Word(0x0B7EC700);
    } else {
      w.Word(0xA0A0A0A0);
      w.Word(0xB0B0B0B0);
    }
    w.Word(0x3F800000);
    w.Word(0x40000000);
    if (c.version == 1) w.Word(0xD15CA4D0);
    w.End(end);
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 handle = files.OpenArchive(w.bytes, "a" + std::to_string(n++) + ".arc");
    ASSERT_NE(handle, 0u);
    refuse = c.refuse;
    sizes.clear();
    freed.clear();
    const u32 context = env.Alloc(8);
    g.Write<u32>(context, handle);
    const u32 record = env.Alloc(20);
    // A pattern in the words after the first, so that a checked field which the load left alone
    // cannot pass for one it set.
    for (u32 at = 4; at < 20; at += 4) g.Write<u32>(record + at, 0xEEEEEEEE);
    // Calls and traps add up over the cases, so their growth is what is compared.
    const size_t bodies = members->calls().size(), traps = env.traps().size();
    env.Call(kLoadAttachment, record, context);
    EXPECT_EQ(env.traps().size(), traps);
    EXPECT_EQ(Tell(handle), size) << "the chunk is taken whole";
    // Closed only after the position is taken, since Tell needs the stream; the checks that follow
    // read guest memory.
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
    EXPECT_EQ(g.Read<u32>(record + 12), 0x3F800000u);
    EXPECT_EQ(g.Read<u32>(record + 16), 0x40000000u);
    if (c.version >= 3) {
      EXPECT_EQ(g.Read<u32>(record + 8), 0x0B7EC700u);
      // The 28-byte body belongs to the older versions, so here the allocator must not be asked at
      // all.
      EXPECT_TRUE(sizes.empty());
      continue;
    }
    EXPECT_EQ(sizes, std::vector<u32>{28});
    EXPECT_EQ(members->calls().size() - bodies, 1u) << "the arrays are read with or without memory";
    const u32 body = g.Read<u32>(record + 8);
    // The arrays must be read even without a body, or the two words after them would be taken from
    // the wrong place. They are then released, the first before the second, and the record's slot
    // holds 0.
    if (c.refuse) {
      EXPECT_EQ(body, 0u);
      EXPECT_EQ(freed, (std::vector<u32>{0xA0A0A0A0, 0xB0B0B0B0})) << "the arrays read without a body are released";
      continue;
    }
    ASSERT_NE(body, 0u);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(g.Read<u32>(body), guest::render::title::kIndexedGeometryVtable);
    // The body points back at the record that owns it.
    EXPECT_EQ(g.Read<u32>(body + 4), record);
    EXPECT_EQ(g.Read<u32>(body + 8), 0xA0A0A0A0u);
    EXPECT_EQ(g.Read<u32>(body + 12), 0xB0B0B0B0u);
    EXPECT_EQ(g.Read<u32>(body + 16), 0u);
    EXPECT_EQ(g.Read<u32>(body + 20), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
