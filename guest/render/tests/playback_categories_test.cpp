/*
 * Tests two guest tables: 32 playback categories of 60 bytes and ten effect groups of 80 bytes.
 * Suspend and resume change a category's count or start a fade, setting effects rebuilds a group's
 * chain when its handles change, and both tables go through a bit stream and back. Fades, chain
 * building, release and level changes are fakes, so the tests judge the table contents and the
 * recorded calls.
 */
#include <gtest/gtest.h>

#include <random>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"
#include "guest/render/tests/playback_fixture.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using testing::kCategories;

// A group holds a flag byte at +0, its handle count at +4, two ramps at +8 and +24, and eight
// handles from +48 to the end at +80.
constexpr u32 kGroups = 0x82450938, kGroupSize = 80;
constexpr u32 kSuspend = AddressOf(routine::PlaybackCategorySuspend);
constexpr u32 kResume = AddressOf(routine::PlaybackCategoryResume);
constexpr u32 kSetEffects = AddressOf(routine::EffectGroupSetEffects);

class PlaybackCategoriesTest : public testing::PlaybackTest {
 protected:
  FakeFunction& fade = env.FakeAt(AddressOf(routine::InterpolateTransform), "fade");
  FakeFunction& build = env.FakeAt(AddressOf(guest::platform::routine::BuildEffectChain), "build");
  FakeFunction& release = env.FakeAt(AddressOf(guest::objects::routine::ReleaseBindingSlots), "release");
  FakeFunction& levels = env.FakeAt(AddressOf(guest::world::routine::EffectGroupApplyLevels), "levels");
  FakeFunction& eval = env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath), "eval");

  PlaybackCategoriesTest() {
    // A level evaluates to its stored f32.
    eval.Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32); });
  }

  s32 Count(u32 category) { return g.Read<s32>(kCategories + 60 * category + 56); }
  u8 FadeActive(u32 category) { return g.Read<u8>(kCategories + 60 * category + 48); }

  // The list has room for 16 handles and carries no length, so the caller passes the count
  // separately.
  u32 Handles(std::initializer_list<u32> handles) {
    const u32 at = env.Alloc(4 * 16);
    u32 i = 0;
    for (const u32 h : handles) g.Write<u32>(at + 4 * i++, h);
    return at;
  }
};

TEST_F(PlaybackCategoriesTest, SuspendAndResumeNestByCountsOrFadeWithAKey) {
  // Every active byte starts at 1, so the zeros found after the resume must have been written by
  // it.
  for (u32 c = 0; c < 32; ++c) g.Write<u8>(kCategories + 60 * c + 48, 1);
  env.Call(kSuspend, s32{-1}, 0u);
  env.Call(kSuspend, s32{-1}, 0u);
  for (u32 c = 0; c < 32; ++c) EXPECT_EQ(Count(c), 2) << c;
  EXPECT_TRUE(fade.calls().empty());
  // Resuming with key 0 takes one off each count and starts a fade to 1.0 of length 0, even though
  // the categories are still suspended once.
  env.Call(kResume, s32{-1}, 0u);
  for (u32 c = 0; c < 32; ++c) {
    EXPECT_EQ(Count(c), 1) << "suspension nests";
    EXPECT_EQ(FadeActive(c), 0);
  }
  ASSERT_EQ(fade.calls().size(), 32u);
  for (u32 c = 0; c < 32; ++c) {
    EXPECT_EQ(fade.calls()[c].r[0], kCategories + 60 * c + 32);
    EXPECT_EQ(fade.calls()[c].f[0], 1.0);
    EXPECT_EQ(fade.calls()[c].r[2], 0u);
  }
  // A key fades category 5 only and leaves the counts.
  env.Call(kSuspend, s32{5}, 30u);
  ASSERT_EQ(fade.calls().size(), 33u);
  EXPECT_EQ(fade.calls()[32].r[0], kCategories + 60 * 5 + 32);
  EXPECT_EQ(fade.calls()[32].f[0], 0.0);
  EXPECT_EQ(fade.calls()[32].r[2], 30u);
  EXPECT_EQ(FadeActive(5), 1);
  EXPECT_EQ(FadeActive(4), 0);
  EXPECT_EQ(Count(5), 1);
  // Resuming with a key keeps the fade running; a category outside the 32
  // fades nothing.
  env.Call(kResume, s32{5}, 30u);
  EXPECT_EQ(FadeActive(5), 1);
  EXPECT_EQ(Count(5), 0);
  env.Call(kSuspend, s32{40}, 30u);
  env.Call(kResume, s32{40}, 30u);
  // 32 fades from the first resume and one each from the keyed suspend and resume of category 5;
  // category 40 adds none.
  EXPECT_EQ(fade.calls().size(), 34u);
}

TEST_F(PlaybackCategoriesTest, AGroupIsRebuiltOnlyWhenItsLiveHandlesChange) {
  u32 h[10] = {};
  u32 objects[10] = {};
  for (u32 i = 0; i < 10; ++i) objects[i] = LiveObject(h[i]);
  // Group 3 is handed over by address, while the fakes receive its index 3.
  const u32 group = kGroups + kGroupSize * 3;
  g.Write<float>(group + 12, 0.25f);
  g.Write<float>(group + 28, 0.75f);
  env.Call(kSetEffects, group, 2u, Handles({h[0], h[1]}));
  env.Call(kSetEffects, group, 2u, Handles({h[0], h[1]}));
  ASSERT_EQ(build.calls().size(), 1u) << "the same handles rebuild nothing";
  EXPECT_EQ(build.calls()[0].r[0], 3u);
  EXPECT_EQ(build.calls()[0].r[1], 2u);
  // The group was empty before, so there was no chain to release.
  EXPECT_EQ(release.calls().size(), 0u);
  ASSERT_EQ(levels.calls().size(), 1u);
  EXPECT_EQ(levels.calls()[0].r[0], 3u);
  EXPECT_EQ(levels.calls()[0].r[2], group + 48);
  EXPECT_EQ(levels.calls()[0].f[0], 0.75) << "the second level first";
  EXPECT_EQ(levels.calls()[0].f[1], 0.25);
  // A dead handle in the middle is dropped; the kept ones close up.
  env.Call(kSetEffects, group, 3u, Handles({h[2], 0x00770077u, h[3]}));
  EXPECT_EQ(g.Read<u32>(group + 4), 2u);
  EXPECT_EQ(g.Read<u32>(group + 48), h[2]);
  EXPECT_EQ(g.Read<u32>(group + 52), h[3]);
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], 3u);
  ASSERT_EQ(build.calls().size(), 2u);
  // The chain is built from the live objects.
  // Nine handles use eight.
  const u32 nine = Handles({h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]});
  std::vector<u32> built;
  // The objects are read while build runs, because the array behind r5 need not outlive the call.
  build.Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < c.r4.u32; ++i) built.push_back(g.Read<u32>(c.r5.u32 + 4 * i));
  });
  env.Call(kSetEffects, group, 9u, nine);
  EXPECT_EQ(g.Read<u32>(group + 4), 8u);
  EXPECT_EQ(built, (std::vector<u32>{objects[0], objects[1], objects[2], objects[3], objects[4], objects[5], objects[6],
                                     objects[7]}));
  // A ninth handle would land at 48 + 4 * 8 = 80, the first word of group 4.
  EXPECT_EQ(g.Read<u32>(group + 80), 0u) << "the next group is not touched";
  // An empty list releases the chain and builds nothing.
  const size_t builds = build.calls().size();
  env.Call(kSetEffects, group, 0u, Handles({}));
  EXPECT_EQ(g.Read<u32>(group + 4), 0u);
  // One release for each change that found a chain in place: to two handles, to eight and to none.
  EXPECT_EQ(release.calls().size(), 3u);
  EXPECT_EQ(build.calls().size(), builds);
}

// The stream's handles are written and read as their words; every table
// restores exactly and the pending list ends empty.
TEST_F(PlaybackCategoriesTest, TheWrittenStateReadsBackIntoEveryTable) {
  // Both fakes carry the handle as a plain 32-bit word, so the round trip compares handles and
  // needs no object lookup.
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "write ref").Does([this](PPCContext& c, u8*) {
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(c.r4.u32), g.Read<u32>(c.r3.u32), s32{32}, u8{1});
  });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "read ref").Does([this](PPCContext& c, u8*) {
    g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(c.r4.u32), c.r3.u32, s32{32}, u8{1});
  });
  FakeFunction& frame_tables = env.FakeAt(AddressOf(routine::UpdateFrameTables), "frame tables");
  const std::vector<u32> e = Pool(2);
  // Puts two entries on the pending ring, so the empty head checked at the end is the work of the
  // read.
  env.Call(AddressOf(routine::FlaggedEntryChangeFlags), e[0], 1u, 0u);
  env.Call(AddressOf(routine::FlaggedEntryChangeFlags), e[1], 1u, 0u);
  std::mt19937 random(5);
  // Gives eighths from -4 to 3.875, which a float holds exactly. With the fixed seed the values
  // are the same in every run.
  auto small = [&] { return static_cast<float>(static_cast<int>(random() % 64) - 32) / 8.0f; };
  for (u32 c = 0; c < 32; ++c) {
    const u32 r = kCategories + 60 * c;
    g.Write<u8>(r + 32, random() & 1);
    for (const u32 at : {36u, 40u, 44u, 52u}) g.Write<float>(r + at, small());
    g.Write<u8>(r + 48, random() & 1);
    g.Write<u32>(r + 56, random() % 1000);
  }
  u32 handles[4] = {};
  for (u32& h : handles) LiveObject(h);
  for (u32 i = 0; i < 10; ++i) {
    const u32 r = kGroups + kGroupSize * i;
    g.Write<u8>(r, i & 1);
    for (const u32 ramp : {8u, 24u}) {
      g.Write<u8>(r + ramp, (i >> 1) & 1);
      for (u32 k = 4; k < 16; k += 4) g.Write<float>(r + ramp + k, small());
    }
    // Counts run from 0 to 4, so empty groups are covered too. Slots past the count are left
    // unwritten.
    const u32 count = i % 5;
    g.Write<u32>(r + 4, count);
    for (u32 k = 0; k < count; ++k) g.Write<u32>(r + 48 + 4 * k, handles[(i + k) % 4]);
  }
  // The copies must be taken before the tables are zeroed below.
  const std::vector<u8> categories(base + kCategories, base + kCategories + 60 * 32);
  const std::vector<u8> groups(base + kGroups, base + kGroups + kGroupSize * 10);

  const u32 buffer = env.Alloc(4096);
  const u32 stream = env.Alloc(32);
  g.Write<u32>(stream, buffer);
  g.Write<s32>(stream + 4, 4096);
  env.Call(AddressOf(routine::WritePlaybackState), stream);
  const s32 written = g.Read<s32>(stream + 8);
  EXPECT_GT(written, 0);
  for (u32 i = 0; i < 60 * 32; ++i) g.Write<u8>(kCategories + i, 0);
  for (u32 i = 0; i < kGroupSize * 10; ++i) g.Write<u8>(kGroups + i, 0);
  // +8 is the stream's position, set back to 0 so that reading starts where writing did.
  g.Write<s32>(stream + 8, 0);
  env.Call(AddressOf(routine::ReadPlaybackState), stream);
  EXPECT_EQ(g.Read<s32>(stream + 8), written) << "the reader reads what the writer wrote";
  // The fields the stream carries: the fade ramp, the flag byte, the float
  // and the count.
  struct Field {
    u32 at, size;
  };
  for (u32 c = 0; c < 32; ++c) {
    // Only these byte ranges are compared; the first 32 bytes of a record and the gaps after its
    // two flag bytes are not.
    for (const Field f : {Field{32, 1}, Field{36, 12}, Field{48, 1}, Field{52, 8}}) {
      const u32 at = kCategories + 60 * c + f.at;
      EXPECT_EQ(std::vector<u8>(base + at, base + at + f.size),
                std::vector<u8>(categories.begin() + (at - kCategories), categories.begin() + (at - kCategories + f.size)))
          << "category " << c << " +" << f.at;
    }
  }
  EXPECT_EQ(std::vector<u8>(base + kGroups, base + kGroups + kGroupSize * 10), groups);
  EXPECT_EQ(g.Read<u32>(testing::kHead), 0u);
  ASSERT_EQ(frame_tables.calls().size(), 1u);
  EXPECT_EQ(frame_tables.calls()[0].r[0], 0u);
  EXPECT_EQ(frame_tables.calls()[0].r[1], 0u);
}

// A stream naming nine references: eight are read, the group keeps eight.
TEST_F(PlaybackCategoriesTest, AStreamCountOfNineReadsEightReferences) {
  FakeFunction& read_ref = env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "read ref");
  u32 handle = 0;
  LiveObject(handle);
  read_ref.Does([&](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, handle); });
  const u32 buffer = env.Alloc(64);
  const u32 stream = env.Alloc(32);
  g.Write<u32>(stream, buffer);
  g.Write<s32>(stream + 4, 64);
  g.Write<u8>(buffer, 1);  // the flag bit
  // The position counts bits: the flag takes bit 0, so the count of nine is written from bit 1 on.
  g.Write<s32>(stream + 8, 1);
  g.Call(guest::core::routine::BitStreamWriteS32, Ptr<core::BitStream>(stream), s32{9}, s32{32}, u8{1});
  g.Write<s32>(stream + 8, 0);
  // Group 9 is the last of the ten, so a ninth handle would be written past the end of the table.
  const u32 group = kGroups + kGroupSize * 9;
  env.Call(AddressOf(routine::EffectGroupReadFromBitStream), group, stream);
  EXPECT_EQ(g.Read<u8>(group), 1);
  EXPECT_EQ(read_ref.calls().size(), 8u);
  EXPECT_EQ(g.Read<u32>(group + 4), 8u);
  // 48 + 4 * 7 = 76 is the eighth and last slot.
  EXPECT_EQ(g.Read<u32>(group + 76), handle);
}

}  // namespace
}  // namespace corvale::guest::render
