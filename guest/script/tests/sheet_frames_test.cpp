// Sheet frames: the frame draw's early returns, its record (flags, the
// source word, the extents against their limits, the caller's matrix and
// value), and the fitting element's choice of frame, its shrinking and its
// one-scale step, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace title = guest::core::title;
using guest::testing::FakeFunction;

constexpr u32 kRecordBytes = 164;

class SheetFrameTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(title::kFloatZero, 0.0f);
    env.PutTitle<float>(title::kFloatOne, 1.0f);
    env.PutTitle<float>(title::kDepthBias1, 0.1f);
    // Slot 37 sees the filled record; `measure` stands for what the
    // renderer's measurement leaves in it.
    adjust = &env.AddFake("adjust").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element);
      records.emplace_back(kRecordBytes);
      std::memcpy(records.back().data(), g.Host(c.r4.u32), kRecordBytes);
      if (!measures.empty()) {
        const auto [w, h] = measures[std::min(records.size(), measures.size()) - 1];
        g.Write<float>(c.r4.u32 + 60, w);
        g.Write<float>(c.r4.u32 + 64, h);
        g.Write<u32>(c.r4.u32 + 68, 0x6800u + static_cast<u32>(records.size()));
        g.Write<u16>(c.r4.u32 + 76, 0x4C);
      }
    });
    element = Object({{37, adjust}}, 600);
    definition = env.Alloc(256);
    std::memset(g.Host(definition), 0, 256);
    g.Write<u32>(element + 12, definition);
  }
  // A sheet of the given frame objects (0 for a zero handle, 1 for a dead
  // one), entered in the handle table; its per-frame values 0.5, 1.5, ...
  u32 Sheet(const std::vector<u32>& frames) {
    sheet = Object({}, 256);
    std::vector<u32> handles;
    u32 slot = 40;
    for (const u32 f : frames) {
      if (f == 0) handles.push_back(0);
      else if (f == 1) handles.push_back(Live(Object(), slot++) + 0x20000);
      else handles.push_back(Live(f, slot++));
    }
    g.Write<u32>(sheet + 92, Counted(handles));
    std::vector<u32> values;
    for (size_t i = 0; i < frames.size(); ++i) values.push_back(std::bit_cast<u32>(0.5f + static_cast<float>(i)));
    g.Write<u32>(sheet + 96, Counted(values));
    g.Write<u32>(sheet + 120, 0x5E5E0120);
    return Live(sheet, 30);
  }
  u32 Word(size_t record, u32 at) const {
    const std::vector<u8>& r = records[record];
    return (u32{r[at]} << 24) | (u32{r[at + 1]} << 16) | (u32{r[at + 2]} << 8) | r[at + 3];
  }
  float Float(size_t record, u32 at) const { return std::bit_cast<float>(Word(record, at)); }

  FakeFunction* adjust = nullptr;
  u32 element = 0, definition = 0, sheet = 0;
  std::vector<std::vector<u8>> records;
  std::vector<std::pair<float, float>> measures;
};

class DrawFrameTest : public SheetFrameTest {
 protected:
  void SetUp() override {
    SheetFrameTest::SetUp();
    env.FakeAt(AddressOf(guest::script::model::routine::TextRefGetText)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element + 400);
      c.r3.u64 = 0x7E770000;
    });
    frame_a = Object(), frame_b = Object();
    g.Write<u32>(element + 404, Sheet({frame_a, frame_b}));
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, static_cast<float>(i) - 3.5f);
  }
  void Draw() { g.Call(guest::script::elements::routine::SheetFrameElementDrawFrame, element, 0xAAu, 0xBBu, matrix, 0.75f); }
  u32 frame_a = 0, frame_b = 0, matrix = 0;
};

TEST_F(DrawFrameTest, NothingIsDrawnWithoutASheetAFrameOrADefinition) {
  g.Write<u8>(element + 402, 2);  // the list's count
  Draw();
  EXPECT_TRUE(records.empty()) << "an index equal to the count";
  g.Write<u8>(element + 402, 1);
  Draw();
  EXPECT_EQ(records.size(), 1u) << "index count - 1";

  records.clear();
  g.Write<u32>(element + 12, 0);
  Draw();
  EXPECT_TRUE(records.empty()) << "no definition";
  g.Write<u32>(element + 12, definition);
  g.Write<u32>(element + 404, Sheet({frame_a, 0, 1}));
  for (const u8 index : {1, 2}) {
    g.Write<u8>(element + 402, index);
    Draw();
    EXPECT_TRUE(records.empty()) << "a zero or dead frame handle at " << int{index};
  }
  g.Write<u32>(element + 404, g.Read<u32>(element + 404) + 0x20000);
  g.Write<u8>(element + 402, 0);
  Draw();
  EXPECT_TRUE(records.empty()) << "a dead sheet";
}

TEST_F(DrawFrameTest, TheRecordTakesTheElementsFieldsTheMatrixAndTheValue) {
  g.Write<u8>(definition + 194, 0x9C);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(element + 432 + 4 * i, 0x4320 + i);
  g.Write<u32>(element + 448, 0x448448);
  g.Write<float>(element + 460, 12.5f);
  g.Write<float>(element + 468, 0.25f), g.Write<float>(element + 472, 0.125f);
  g.Write<u32>(element + 484, 0x484484);
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(element + 488 + 2 * i, static_cast<u16>(0x480 + i));
  // E1: +476 below its limit +452; E2: +480 above its limit +456.
  g.Write<float>(element + 452, 7.0f), g.Write<float>(element + 476, 3.0f);
  g.Write<float>(element + 456, 2.0f), g.Write<float>(element + 480, 9.0f);
  Draw();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Word(0, 0), 0u);
  EXPECT_EQ(Word(0, 4), 0x7E770000u);
  EXPECT_EQ(Word(0, 8), 0x9Cu);
  EXPECT_EQ(Word(0, 12), 0x4321u) << "F = 0 takes +436";
  EXPECT_EQ(Word(0, 16), 0x448448u);
  EXPECT_EQ(Float(0, 20), 12.5f);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Word(0, 24 + 4 * i), element + 420 + 4 * i);
  EXPECT_EQ(Float(0, 52), 3.0f);
  EXPECT_EQ(Float(0, 56), 2.0f);
  // Each extent times the factor rounded to single: 3 x 0.1f and 2 x 0.1f.
  EXPECT_EQ(Word(0, 44), 0x3E99999Au);
  EXPECT_EQ(Word(0, 48), 0x3E4CCCCDu);
  EXPECT_EQ(Float(0, 60), 3.0f);
  EXPECT_EQ(Float(0, 64), 9.0f);
  EXPECT_EQ(Word(0, 68), 0x484484u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ((Word(0, 72 + 2 * i) >> 16), 0x480u + i);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Float(0, 80 + 4 * i), static_cast<float>(i) - 3.5f) << i;
  EXPECT_EQ(Float(0, 144), 0.75f);
  EXPECT_EQ(Float(0, 148), 0.25f);
  EXPECT_EQ(Float(0, 152), 0.125f);
  EXPECT_EQ(Word(0, 156), 0x5E5E0120u);
  EXPECT_EQ(Word(0, 160) >> 16, 42u);
  EXPECT_EQ(Word(0, 36), 0xFFFFFFFFu) << "the initialiser's word, not filled";

  // Unordered comparisons keep the extents.
  records.clear();
  g.Write<u32>(element + 452, 0x7FC00000), g.Write<u32>(element + 456, 0x7FC00000);
  Draw();
  EXPECT_EQ(Float(0, 52), 3.0f);
  EXPECT_EQ(Float(0, 56), 9.0f);
}

// The record goes to the text element draw after slot 37: the text block
// draw gets a draw state of its own, the caller's two words, the frame object
// as its font and the record as its style.
TEST_F(DrawFrameTest, TheAdjustedRecordIsDrawnWithTheFrameObject) {
  std::vector<u32> order;
  adjust->Does([&](PPCContext& c, u8*) { order.push_back(c.r4.u32); });
  FakeFunction& text = env.FakeAt(AddressOf(guest::render::routine::DrawTextBlock)).Does([&](PPCContext& c, u8*) {
    order.push_back(c.r7.u32);
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 5316), 0u) << "a state of its own";
  });
  g.Write<u8>(element + 402, 1);
  Draw();
  ASSERT_EQ(text.calls().size(), 1u);
  const auto& r = text.calls()[0].r;
  EXPECT_EQ((std::vector<u64>{r[1], r[2], r[3]}), (std::vector<u64>{0xAA, 0xBB, frame_b}));
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[1], order[0]) << "the adjusted record is the style";
}

TEST_F(DrawFrameTest, TheSourceWordAndTheFlagsFollowTheirBits) {
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(element + 432 + 4 * i, 432 + 4 * i);
  const struct {
    u32 f, source;
  } sources[] = {{0x4, 432}, {0x0, 436}, {0x84, 440}, {0x24, 444}, {0xA4, 444}, {0x80, 436}};
  for (const auto& s : sources) {
    records.clear();
    g.Write<u32>(element + 192, s.f);
    Draw();
    EXPECT_EQ(Word(0, 12), s.source) << std::hex << s.f;
  }
  const struct {
    u8 mode;
    u16 draw_flags;
    u32 sheet_flags, flags;
  } flag_cases[] = {{1, 0, 0, 0x1}, {2, 0, 0, 0x8}, {3, 0, 0, 0}, {0, 2, 0, 0x2},
                    {0, 1, 0, 0x20}, {0, 0, 3, 0x4}, {2, 3, 1, 0x2E}};
  for (const auto& k : flag_cases) {
    records.clear();
    g.Write<u8>(definition + 211, k.mode);
    g.Write<u16>(element + 400, k.draw_flags);
    g.Write<u32>(sheet + 88, k.sheet_flags);
    Draw();
    EXPECT_EQ(Word(0, 0), k.flags) << int{k.mode} << " " << k.draw_flags << " " << k.sheet_flags;
  }
}

class FitFramesTest : public SheetFrameTest {
 protected:
  void SetUp() override {
    SheetFrameTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::GetTargetPointerOrDefault)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element);
      c.r3.u64 = 0x7E880000;
    });
    for (u32 at = 372; at < 400; at += 4) g.Write<u32>(element + at, 0xEEEEEEEE);
  }
  void Fit() { env.Call(AddressOf(guest::script::elements::routine::FittingSheetElementFitFrames), element); }
  void Limits(float w, float h) { g.Write<float>(element + 364, w), g.Write<float>(element + 368, h); }
  float At(u32 at) { return g.Read<float>(element + at); }
};

TEST_F(FitFramesTest, WithoutASheetOnlyTheLayoutBlockIsReset) {
  Fit();
  EXPECT_EQ(At(372), 1.0f);
  EXPECT_EQ(At(376), 1.0f);
  EXPECT_EQ(At(380), 0.0f);
  EXPECT_EQ(At(384), 0.0f);
  for (u32 at = 388; at < 400; at += 4) EXPECT_EQ(g.Read<u32>(element + at), 0u) << at;
  g.Write<u32>(element + 308, Sheet({}));
  Fit();
  EXPECT_TRUE(records.empty());
}

TEST_F(FitFramesTest, WithoutLimitsTheFirstLiveFrameIsMeasuredAndKept) {
  g.Write<u32>(element + 308, Sheet({0, 1, Object(), Object()}));
  g.Write<u8>(definition + 194, 0x33);
  g.Write<u16>(element + 304, 3);
  g.Write<u32>(sheet + 88, 1);
  Limits(0.0f, 0.0f);
  measures = {{500.0f, 400.0f}};
  Fit();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(g.Read<u8>(element + 306), 2u);
  EXPECT_EQ(Word(0, 0), 0x10u | 0x2 | 0x20 | 0x4);
  EXPECT_EQ(Word(0, 4), 0x7E880000u);
  EXPECT_EQ(Word(0, 8), 0x33u);
  EXPECT_EQ(Float(0, 20), 0.0f);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Word(0, 24 + 4 * i), element + 324 + 4 * i);
  EXPECT_EQ(Float(0, 148), 2.5f) << "frame 2's value";
  EXPECT_EQ(Float(0, 152), 0.5f) << "the first frame's value without the per-frame bit";
  EXPECT_EQ(Word(0, 156), 0x5E5E0120u);
  EXPECT_EQ(Word(0, 160) >> 16, 42u);
  // What the fill leaves of the record's initialiser: no source, the
  // colour and mask words, the title's zero and one, the identity rows
  // (their fourth lanes zero).
  const std::vector<std::pair<u32, u32>> defaults{
      {12, 0xFFFFFFFF}, {16, 0xFF000000}, {36, 0xFFFFFFFF}, {40, 0}, {44, 0}, {56, 0}, {144, std::bit_cast<u32>(1.0f)}};
  for (const auto& [at, word] : defaults) EXPECT_EQ(Word(0, at), word) << "+" << at;
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Float(0, 80 + 4 * i), i % 5 == 0 && i < 15 ? 1.0f : 0.0f) << "matrix " << i;
  EXPECT_EQ(At(380), 500.0f);
  EXPECT_EQ(At(384), 400.0f);
  EXPECT_EQ(g.Read<u32>(element + 388), 0x6801u);
  EXPECT_EQ(g.Read<u16>(element + 396), 0x4Cu);
  EXPECT_EQ(At(372), 2.5f);
  EXPECT_EQ(At(376), 0.5f);
}

TEST_F(FitFramesTest, TheFirstFrameThatFitsIsChosen) {
  g.Write<u32>(element + 308, Sheet({Object(), Object(), Object()}));
  g.Write<u16>(definition + 192, 2);  // one second value per frame
  Limits(100.0f, 50.0f);
  measures = {{120.0f, 40.0f}, {90.0f, 60.0f}, {100.0f, 50.0f}};
  Fit();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(g.Read<u8>(element + 306), 2u);
  EXPECT_EQ(Float(2, 152), 2.5f);
  EXPECT_EQ(At(380), 100.0f) << "equal to the limit fits";
  EXPECT_EQ(At(384), 50.0f);
  EXPECT_EQ(At(372), 2.5f);
  EXPECT_EQ(At(376), 2.5f);
}

// No frame fits: the last one's measurement is shrunk to the limits, each
// step rounded to single precision (quotient, product, ratio, product). The
// width: 1.5 x (100 / 300) = 0.5 and 0.5 x (300 / 1.5) = 100. The height:
// 0.3 x (4 / 12) and then x (12 / 0.3) end one ulp above what one rounding
// of each product would give (0x3DCCCCCD and 4).
TEST_F(FitFramesTest, WhenNoFrameFitsTheLastIsShrunkToTheLimits) {
  g.Write<u32>(element + 308, Sheet({Object(), Object()}));
  g.Write<float>(g.Read<u32>(sheet + 96), 0.3f);  // frame 0's value: the second scale of every frame
  Limits(100.0f, 4.0f);
  measures = {{400.0f, 10.0f}, {300.0f, 12.0f}};
  Fit();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(g.Read<u8>(element + 306), 1u);
  EXPECT_EQ(g.Read<u32>(element + 372), 0x3F000000u);
  EXPECT_EQ(g.Read<u32>(element + 380), 0x42C80000u);
  EXPECT_EQ(g.Read<u32>(element + 376), 0x3DCCCCCEu);
  EXPECT_EQ(g.Read<u32>(element + 384), 0x40800001u);

  // Modes 1 and 2 never shrink.
  for (const u8 mode : {1, 2}) {
    records.clear();
    g.Write<u8>(definition + 211, mode);
    Fit();
    EXPECT_EQ(At(380), 300.0f) << int{mode};
    EXPECT_EQ(At(384), 12.0f) << int{mode};
    EXPECT_EQ(At(372), 1.5f) << int{mode};
    EXPECT_EQ(At(376), 0.3f) << int{mode};
  }
}

// One scale: the larger scale takes the smaller and its extent follows by
// the quotient rounded to single (12 x (0.1 / 0.3) = 0x407FFFFF, where one
// rounding gives 4); equal scales, or no request, leave the measurement.
TEST_F(FitFramesTest, OneScaleTakesTheSmallerOfTheTwo) {
  g.Write<u32>(element + 308, Sheet({Object()}));
  g.Write<u8>(definition + 211, 1);
  Limits(0.0f, 0.0f);
  std::pair<float, float> scales;
  adjust->Does([this, &scales](PPCContext& c, u8*) {
    g.Write<float>(c.r4.u32 + 60, 12.0f), g.Write<float>(c.r4.u32 + 64, 12.0f);
    g.Write<float>(c.r4.u32 + 148, scales.first), g.Write<float>(c.r4.u32 + 152, scales.second);
  });
  const struct {
    u16 mode_word;
    float first, second;
    u32 sx, sy, w, h;
  } cases[] = {
      {0x200, 0.1f, 0.3f, std::bit_cast<u32>(0.1f), std::bit_cast<u32>(0.1f), 0x41400000, 0x407FFFFF},
      {0x200, 0.3f, 0.1f, std::bit_cast<u32>(0.1f), std::bit_cast<u32>(0.1f), 0x407FFFFF, 0x41400000},
      {0x200, 0.5f, 0.5f, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.5f), 0x41400000, 0x41400000},
      {0x000, 0.3f, 0.1f, std::bit_cast<u32>(0.3f), std::bit_cast<u32>(0.1f), 0x41400000, 0x41400000},
  };
  for (const auto& k : cases) {
    g.Write<u16>(definition + 192, k.mode_word);
    scales = {k.first, k.second};
    Fit();
    const std::vector<u32> got{g.Read<u32>(element + 372), g.Read<u32>(element + 376), g.Read<u32>(element + 380),
                               g.Read<u32>(element + 384)};
    EXPECT_EQ(got, (std::vector<u32>{k.sx, k.sy, k.w, k.h})) << k.first << " " << k.second << " " << k.mode_word;
  }
}

}  // namespace
}  // namespace corvale::guest::script
