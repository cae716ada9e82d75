/*
 * Checks that samplers, render textures and built-in textures land in the right fetch slot, both
 * as graphics calls in order and as bits in the device's fetch constants. FillSlot sets a slot to
 * all ones beforehand, so that written zeros and untouched bits can be told apart. Slot s owns
 * dirty bit 0x8000000000000000 >> (32 + s), which the tests compare with the mask in device memory
 * or with the two halves passed to GfxSetTexture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/platform/device_setup.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/texture_slots.h"
#include "guest/core/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;

class TextureSlotTest : public testing::DrawTest {
 protected:
  u32 Field(u32 slot, FetchField field) { return ReadFetchField(g, kDevice, slot, field); }
  u64 Dirty() { return g.Read<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask)); }
  static u32 Hi(u64 v) { return static_cast<u32>(v >> 32); }
  static u32 Lo(u64 v) { return static_cast<u32>(v); }
  // Every fetch-constant word of the slot set, so that written zeros show.
  void FillSlot(u32 slot) {
    for (u32 w = 0; w < 6; ++w) g.Write<u32>(kDevice + offsetof(gfx::DeviceRecord, fetch_constants) + 24 * slot + 4 * w, 0xFFFFFFFF);
  }
};

TEST_F(TextureSlotTest, SamplerAddressingAndFilters) {
  struct Row {
    u32 addressing;
    u8 linear, mip, aniso;
    u32 clamp_x, clamp_y, mag, min, mip_filter;
  };
  // Addressing 1 puts clamp value 2 on both axes, 2 on x alone, 3 on y alone and 0 on neither. The
  // min filter becomes 4 only when linear and aniso are both set: the second row gets it, the
  // third, with linear 0, stays at 0.
  const Row rows[] = {
      {0, 1, 1, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 2, 2, 1, 4, 0},
      {2, 0, 0, 1, 2, 0, 0, 0, 0}, {3, 0, 1, 0, 0, 2, 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.addressing);
    gfx::ClearCallLog();
    g.Write<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask), 0);
    FillSlot(5);
    SetTextureSlotSampler(g, 5, r.addressing, r.linear, r.mip, r.aniso);
    EXPECT_EQ(Field(5, fetch::kClampX), r.clamp_x);
    EXPECT_EQ(Field(5, fetch::kClampY), r.clamp_y);
    EXPECT_EQ(Field(5, fetch::kClampZ), 2u);
    EXPECT_EQ(Field(5, fetch::kMipFilter), r.mip_filter);
    // 0x7FC00 is bits 10 to 18, the three clamp fields of three bits each. They are masked out and
    // the rest must still be ones.
    EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, fetch_constants) + 24 * 5) & ~0x7FC00u, 0xFFF803FFu) << "other bits kept";
    EXPECT_EQ(Dirty(), 0x8000000000000000ull >> 37);
    const std::vector<gfx::GraphicsCall> expected{
        {"GfxSetSamplerMagFilter", {kDevice, 5, r.mag}},
        {"GfxSetSamplerMinFilter", {kDevice, 5, r.min}},
        {"GfxSetSamplerMaxAnisotropy", {kDevice, 5, 8}},
    };
    EXPECT_EQ(gfx::CallLog(), expected);
  }
}

TEST_F(TextureSlotTest, RenderTexturesBindByModeAndTarget) {
  const u32 rt = env.Alloc(sizeof(RenderTexture));
  // One 52-byte header comes first, then four colour headers, so depth follows at 52 + 4 * 52 =
  // 260.
  const u32 single = rt, colour = rt + 52, depth = rt + 260;
  struct Row {
    u32 colour_format, mode, target, header, filter;
  };
  // Mode 0 ignores the target and takes the first colour header, mode 2 picks by target with 4
  // meaning depth, and modes 1 and 5 use the single header. Colour format 0 turns the colour
  // choices into depth. In these rows only mode 2 gives filter 0.
  const Row rows[] = {
      {7, 0, 3, colour, 1},           {7, 1, 3, single, 1},          {7, 2, 0, colour, 0},
      {7, 2, 3, colour + 3 * 52, 0},  {7, 2, 4, depth, 0},           {7, 5, 4, single, 1},
      {0, 0, 0, depth, 1},            {0, 1, 0, single, 1},          {0, 2, 2, depth, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "colour " << r.colour_format << " mode " << r.mode << " target " << r.target);
    gfx::ClearCallLog();
    FillSlot(3);
    g.Write<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask), 0);
    g.At<RenderTexture>(rt).colour_format = r.colour_format;
    g.At<RenderTexture>(rt).mode = r.mode;
    // The second argument turns up in none of the expected calls, which go to kDevice.
    RenderTextureBindToSlot(g, 0xC0C0C0C0, rt, 3, r.target);
    const u64 bit = 0x8000000000000000ull >> 35;
    const std::vector<gfx::GraphicsCall> expected{
        {"GfxSetTexture", {kDevice, 3, r.header, Hi(bit), Lo(bit)}},
        {"GfxSetSamplerMagFilter", {kDevice, 3, r.filter}},
        {"GfxSetSamplerMinFilter", {kDevice, 3, r.filter}},
    };
    EXPECT_EQ(gfx::CallLog(), expected);
    EXPECT_EQ(Field(3, fetch::kClampX), 2u);
    EXPECT_EQ(Field(3, fetch::kClampY), 2u);
    EXPECT_EQ(Field(3, fetch::kClampZ), 7u) << "the depth clamp is left alone";
    EXPECT_EQ(Field(3, fetch::kMipFilter), 0u);
    EXPECT_EQ(Dirty(), bit);
  }
}

TEST_F(TextureSlotTest, ParametersGoToTheOutputsGiven) {
  const u32 rt = env.Alloc(sizeof(RenderTexture));
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(rt + 748 + 4 * i, 100 + i);
  const u32 out = env.Alloc(24);
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(out + 4 * i, 0xCDCDCDCD);
  // Outputs 1 and 4 are null and must be skipped; their words keep the fill value while the others
  // get 100 plus their index.
  RenderTextureGetParameters(g, rt, out, 0, out + 8, out + 12, 0, out + 20);
  EXPECT_EQ(g.Read<u32>(out), 100u);
  EXPECT_EQ(g.Read<u32>(out + 4), 0xCDCDCDCDu);
  EXPECT_EQ(g.Read<u32>(out + 8), 102u);
  EXPECT_EQ(g.Read<u32>(out + 12), 103u);
  EXPECT_EQ(g.Read<u32>(out + 16), 0xCDCDCDCDu);
  EXPECT_EQ(g.Read<u32>(out + 20), 105u);
}

TEST_F(TextureSlotTest, BuiltinTexturesAndThePreviousFrontBuffer) {
  struct Row {
    u8 a, b;
    u32 texture;
  };
  // The first flag wins over the second: both set gives texture A, the second alone B and neither
  // C.
  for (const Row& r : {Row{1, 1, guest::core::title::kBuiltinTextureA}, Row{0, 1, guest::core::title::kBuiltinTextureB},
                       Row{0, 0, guest::core::title::kBuiltinTextureC}}) {
    gfx::ClearCallLog();
    BindBuiltinTexture(g, 2, r.a, r.b);
    const auto log = gfx::CallLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].args[2], r.texture);
    EXPECT_EQ(log[2], (gfx::GraphicsCall{"GfxSetSamplerMinFilter", {kDevice, 2, 1}}));
    EXPECT_EQ(Field(2, fetch::kClampX), 2u);
    EXPECT_EQ(Field(2, fetch::kClampY), 2u);
  }

  for (u32 current : {0u, 1u}) {
    gfx::ClearCallLog();
    g.Write<u32>(guest::core::title::kFrontBufferIndex, current);
    BindPreviousFrontBuffer(g, 7);
    const u64 bit = 0x8000000000000000ull >> 39;
    // With index 0 current the previous texture is the second 52-byte header, at + 52; with index
    // 1 it is the first.
    const u32 previous = guest::core::title::kFrontBufferTextures + 52 * (1 - current);
    EXPECT_EQ(gfx::CallLog(),
              (std::vector<gfx::GraphicsCall>{{"GfxSetTexture", {kDevice, 7, previous, Hi(bit), Lo(bit), 1}}}));
  }
}

}  // namespace
}  // namespace corvale::guest::platform
