/*
 * Checks how guest texture formats map to D3D12 resource formats, view formats, swizzles and load
 * shaders, and how formats without a mapping are reported. Lookups by key also depend on the
 * texture's size and on whether unaligned block textures are allowed, while lookups by format
 * return the table row itself. Expected values are literals, so a change to a covered table entry
 * or shader index has to be repeated here.
 */
#include "gpu/d3d12/d3d12_texture_host_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/core/unsupported_texture_formats.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

using F = xenos::TextureFormat;
using testing::LogCapture;

// Sizes are stored minus one, so width and height must be at least 1 or the subtraction wraps.
TextureKey Key(F format, uint32_t width, uint32_t height, bool signed_separate = false) {
  TextureKey key;
  key.format = uint32_t(format);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.signed_separate = signed_separate;
  key.is_valid = 1;
  return key;
}

TEST(D3D12TextureHostFormatsTest, BlockFormatsFallBackWhenTheSizeIsNotWholeBlocks) {
  struct Case {
    F format;
    uint32_t width, height;
    bool unaligned_block_textures;
    DXGI_FORMAT resource;
    DXGI_FORMAT view;
    uint32_t load_shader;
  };
  // One side that is not a multiple of 4 is enough for the fallback: 8x6 DXT2_3 becomes R8G8B8A8
  // with shader 27. DXT1 at 30x30 uses shader 26 without unaligned support, but stays BC1 with
  // shader 3 when it is allowed.
  const Case cases[] = {
      {F::k_DXT1, 30, 30, false, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 26},
      {F::k_DXT1, 30, 30, true, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, 3},
      {F::k_DXT1, 32, 32, false, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, 3},
      {F::k_DXT1_AS_16_16_16_16, 30, 32, false, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 26},
      {F::k_DXT2_3, 8, 6, false, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 27},
      {F::k_DXT4_5, 5, 4, false, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 28},
      {F::k_DXN, 6, 8, false, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, 29},
      {F::k_DXN, 6, 8, true, DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM, 4},
      {F::k_DXT5A, 2, 2, false, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, 33},
      // 2×1 blocks are never taken unaligned.
      {F::k_Cr_Y1_Cb_Y0_REP, 3, 2, true, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 13},
      {F::k_Y1_Cr_Y0_Cb_REP, 4, 1, false, DXGI_FORMAT_R8G8_B8G8_UNORM, DXGI_FORMAT_R8G8_B8G8_UNORM, 14},
      // No fallback: kept whatever the size.
      {F::k_DXT3A, 3, 3, false, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, 30},
      {F::k_8, 3, 3, false, DXGI_FORMAT_R8_TYPELESS, DXGI_FORMAT_R8_UNORM, 0},
  };
  for (const Case& c : cases) {
    const TextureKey key = Key(c.format, c.width, c.height);
    // The parentheses build a std::string first, so the concatenation works even if the name is a
    // C string.
    SCOPED_TRACE(xenos::GetTextureFormatInfo(c.format).name + (" " + std::to_string(c.width)) + "x" +
                 std::to_string(c.height));
    // The three lookups have to take the same branch, since the shader must write texels in the
    // layout the resource and view expect.
    EXPECT_EQ(GetD3D12ResourceFormat(key, c.unaligned_block_textures), c.resource);
    EXPECT_EQ(GetD3D12UnsignedViewFormat(key, c.unaligned_block_textures), c.view);
    EXPECT_EQ(GetD3D12LoadShader(key, c.unaligned_block_textures), c.load_shader);
  }
}

TEST(D3D12TextureHostFormatsTest, SignedCopiesAliasesAndUnsupportedRows) {
  for (F f : {F::k_10_11_11, F::k_11_11_10, F::k_10_11_11_AS_16_16_16_16, F::k_11_11_10_AS_16_16_16_16}) {
    EXPECT_TRUE(IsD3D12SignedVersionSeparate(f)) << uint32_t(f);
  }
  for (F f : {F::k_8, F::k_8_8_8_8, F::k_24_8, F::k_16_FLOAT, F::k_DXT1, F::k_32_32}) {
    EXPECT_FALSE(IsD3D12SignedVersionSeparate(f)) << uint32_t(f);
  }
  // The key's signed_separate bit picks the signed shader: k_11_11_10 loads with 17 when it is set
  // and with 16 when it is clear.
  EXPECT_EQ(GetD3D12LoadShader(Key(F::k_10_11_11, 4, 4, true), false), 19u);
  EXPECT_EQ(GetD3D12LoadShader(Key(F::k_11_11_10, 4, 4, true), false), 17u);
  EXPECT_EQ(GetD3D12LoadShader(Key(F::k_11_11_10, 4, 4), false), 16u);
  EXPECT_EQ(GetD3D12HostFormat(F::k_8).view_signed, DXGI_FORMAT_R8_SNORM);
  EXPECT_EQ(GetD3D12HostFormat(F::k_2_10_10_10_AS_16_16_16_16).resource, DXGI_FORMAT_R10G10B10A2_UNORM);
  EXPECT_EQ(GetD3D12HostFormat(F::k_2_10_10_10).resource, DXGI_FORMAT_R10G10B10A2_TYPELESS);
  EXPECT_EQ(GetD3D12HostFormat(F::k_8_8_8_8_AS_16_16_16_16).load_shader_unsigned, 2u);
  // Swizzles: 6_5_5 reads guest green from host blue; DXN is red-green.
  EXPECT_EQ(GetD3D12HostFormat(F::k_6_5_5).swizzle, 0u | 2u << 3 | 1u << 6 | 1u << 9);
  // Each component takes three bits, so 0x248 is 0, 1, 1, 1 from the lowest: red, then green
  // repeated.
  EXPECT_EQ(GetD3D12HostFormat(F::k_DXN).swizzle, 0x248u);
  for (F f : {F::k_32_32, F::k_1, F::k_32_32_32_FLOAT, F::k_8_8_8_8_GAMMA_EDRAM, F::k_16_16_EDRAM}) {
    const D3D12HostFormat& row = GetD3D12HostFormat(f);
    EXPECT_EQ(row.resource, DXGI_FORMAT_UNKNOWN) << uint32_t(f);
    EXPECT_EQ(row.load_shader_unsigned, D3D12HostFormat::kLoadShaderNone) << uint32_t(f);
  }
  // A row without a resource still carries a swizzle, here with blue repeated in the fourth
  // component.
  EXPECT_EQ(GetD3D12HostFormat(F::k_32_32_32_FLOAT).swizzle, 0u | 1u << 3 | 2u << 6 | 2u << 9);
}

TEST(UnsupportedTextureFormatsTest, TheReportNamesEachFormatWithItsMissingPartsOnceAndClears) {
  UnsupportedTextureFormats formats;
  formats.Mark(F::k_32_32, UnsupportedTextureFormats::kResource);
  formats.Mark(F::k_8, UnsupportedTextureFormats::kSigned);
  formats.Mark(F::k_8, UnsupportedTextureFormats::kUnsigned);
  {
    LogCapture log;
    formats.Report();
    const std::string error = std::to_string(log::kError) + ": ";
    // The order of the marks does not show: k_8 is listed before k_32_32, and unsigned before
    // signed, though both were marked the other way round.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{error + "Unsupported texture formats used in the frame",
                                                     error + "* k_8 unsigned signed", error + "* k_32_32 resource"}));
  }
  // This capture starts after the first report, so it proves that a second one prints nothing, not
  // even the heading.
  LogCapture log;
  formats.Report();
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace qel::gpu::d3d12
