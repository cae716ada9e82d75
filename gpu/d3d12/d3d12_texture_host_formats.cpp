/*
 * Builds a table at compile time with one row per guest texture format, and answers questions
 * about a texture key from it. MakeHostFormats fills the rows in three passes: unsupported
 * defaults, then supported formats, then copies for the alias formats. The key functions look up
 * the row and choose between its normal and fallback columns through IsD3D12DecompressionNeeded,
 * so shader, resource and view agree as long as they are given the same key and the same device
 * flag.
 */
#include "gpu/d3d12/d3d12_texture_host_formats.h"

#include <array>

namespace qel::gpu::d3d12 {

namespace {

using F = xenos::TextureFormat;
constexpr uint8_t kNone = D3D12HostFormat::kLoadShaderNone;

// Swizzles: the host component read for guest red, green, blue and alpha.
constexpr uint32_t Swizzle(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 3 | b << 6 | a << 9; }
constexpr uint32_t kRRRR = Swizzle(0, 0, 0, 0);
// Packs to 0 | 1 << 3 | 1 << 6 | 1 << 9 = 584; guest blue and alpha repeat host green, the last
// component a two-component format has.
constexpr uint32_t kRGGG = Swizzle(0, 1, 1, 1);
constexpr uint32_t kRGBB = Swizzle(0, 1, 2, 2);
constexpr uint32_t kRGBA = Swizzle(0, 1, 2, 3);
// For k_6_5_5. Its load shader rotates each texel right by 5, which puts guest bits 0-4 in host
// red, 5-9 in host blue and 10-15 in the 6-bit host green. Guest green is therefore read from host
// blue (2) and guest blue from host green (1).
constexpr uint32_t kRBGG = Swizzle(0, 2, 1, 1);

// The resource stays DXGI_FORMAT_UNKNOWN and the load shaders stay none, but the swizzle is still
// meaningful to whoever reads the row.
constexpr D3D12HostFormat Unsupported(uint32_t swizzle) {
  D3D12HostFormat row;
  row.swizzle = swizzle;
  return row;
}
// One resource of `resource` with an unsigned view (and a signed one reading
// the same data when `view_signed` is known).
constexpr D3D12HostFormat Plain(DXGI_FORMAT resource, DXGI_FORMAT view_unsigned, uint8_t load_shader,
                                DXGI_FORMAT view_signed, uint32_t swizzle) {
  // load_shader_signed keeps its default of none, so a signed view added here reinterprets the
  // bits the unsigned shader wrote. Formats whose signed data needs a different conversion go
  // through WithSignedLoad as well.
  D3D12HostFormat row;
  row.resource = resource;
  row.view_unsigned = view_unsigned;
  row.load_shader_unsigned = load_shader;
  row.view_signed = view_signed;
  row.swizzle = swizzle;
  return row;
}
// Used where fields are widened to 16 bits: unsigned and signed widening give different bits, so
// one resource cannot serve both views.
constexpr D3D12HostFormat WithSignedLoad(D3D12HostFormat row, uint8_t load_shader_signed) {
  row.load_shader_signed = load_shader_signed;
  return row;
}
// The fallback serves as both resource and view format, so it has to be a typed format that
// matches what its load shader writes.
constexpr D3D12HostFormat WithFallback(D3D12HostFormat row, DXGI_FORMAT fallback, uint8_t load_shader) {
  row.has_uncompressed_fallback = true;
  row.fallback = fallback;
  row.load_shader_fallback = load_shader;
  return row;
}

constexpr std::array<D3D12HostFormat, xenos::kTextureFormatCount> MakeHostFormats() {
  std::array<D3D12HostFormat, xenos::kTextureFormatCount> t{};
  constexpr DXGI_FORMAT U = DXGI_FORMAT_UNKNOWN;
  // Gives every format a defined row first, so one that no later step names reads as unsupported
  // with a red-only swizzle.
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) t[i] = Unsupported(kRRRR);
  for (F f : {F::k_16_16_EDRAM, F::k_32_32, F::k_32_AS_8_8, F::k_16_16_MPEG, F::k_32_AS_8_8_INTERLACED,
              F::k_16_16_MPEG_INTERLACED}) {
    t[uint32_t(f)] = Unsupported(kRGGG);
  }
  for (F f : {F::k_8_8_8_8_A, F::k_16_16_16_16_EDRAM, F::k_32_32_32_32, F::k_8_8_8_8_GAMMA_EDRAM,
              F::k_2_10_10_10_FLOAT_EDRAM}) {
    t[uint32_t(f)] = Unsupported(kRGBA);
  }
  t[uint32_t(F::k_32_32_32_FLOAT)] = Unsupported(kRGBB);

  // Replaces the whole row, including the swizzle of an earlier default, so each supported row
  // must state its own.
  auto set = [&t](F f, D3D12HostFormat row) { t[uint32_t(f)] = row; };
  set(F::k_8, Plain(DXGI_FORMAT_R8_TYPELESS, DXGI_FORMAT_R8_UNORM, 0, DXGI_FORMAT_R8_SNORM, kRRRR));
  set(F::k_8_A, Plain(DXGI_FORMAT_R8_TYPELESS, DXGI_FORMAT_R8_UNORM, 0, DXGI_FORMAT_R8_SNORM, kRRRR));
  set(F::k_1_5_5_5, Plain(DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, 5, U, kRGBA));
  set(F::k_5_6_5, Plain(DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G6R5_UNORM, 6, U, kRGBB));
  set(F::k_6_5_5, Plain(DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G6R5_UNORM, 8, U, kRBGG));
  set(F::k_8_8_8_8,
      Plain(DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM, 2, DXGI_FORMAT_R8G8B8A8_SNORM, kRGBA));
  set(F::k_2_10_10_10, Plain(DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UNORM, 2, U, kRGBA));
  set(F::k_8_8, Plain(DXGI_FORMAT_R8G8_TYPELESS, DXGI_FORMAT_R8G8_UNORM, 1, DXGI_FORMAT_R8G8_SNORM, kRGGG));
  set(F::k_Cr_Y1_Cb_Y0_REP,
      WithFallback(Plain(DXGI_FORMAT_G8R8_G8B8_UNORM, DXGI_FORMAT_G8R8_G8B8_UNORM, 12, U, kRGBB),
                   DXGI_FORMAT_R8G8B8A8_UNORM, 13));
  set(F::k_Y1_Cr_Y0_Cb_REP,
      WithFallback(Plain(DXGI_FORMAT_R8G8_B8G8_UNORM, DXGI_FORMAT_R8G8_B8G8_UNORM, 14, U, kRGBB),
                   DXGI_FORMAT_R8G8B8A8_UNORM, 15));
  set(F::k_4_4_4_4, Plain(DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM, 9, U, kRGBA));
  set(F::k_10_11_11, WithSignedLoad(Plain(DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_UNORM, 18,
                                          DXGI_FORMAT_R16G16B16A16_SNORM, kRGBB),
                                    19));
  set(F::k_11_11_10, WithSignedLoad(Plain(DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_UNORM, 16,
                                          DXGI_FORMAT_R16G16B16A16_SNORM, kRGBB),
                                    17));
  set(F::k_DXT1, WithFallback(Plain(DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, 3, U, kRGBA),
                              DXGI_FORMAT_R8G8B8A8_UNORM, 26));
  set(F::k_DXT2_3, WithFallback(Plain(DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM, 4, U, kRGBA),
                                DXGI_FORMAT_R8G8B8A8_UNORM, 27));
  set(F::k_DXT4_5, WithFallback(Plain(DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM, 4, U, kRGBA),
                                DXGI_FORMAT_R8G8B8A8_UNORM, 28));
  set(F::k_24_8, Plain(DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, 35, DXGI_FORMAT_R32_FLOAT, kRRRR));
  set(F::k_24_8_FLOAT, Plain(DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, 36, DXGI_FORMAT_R32_FLOAT, kRRRR));
  set(F::k_16, Plain(DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, 1, DXGI_FORMAT_R16_SNORM, kRRRR));
  set(F::k_16_16, Plain(DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_UNORM, 2, DXGI_FORMAT_R16G16_SNORM, kRGGG));
  set(F::k_16_16_16_16, Plain(DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_UNORM, 3,
                              DXGI_FORMAT_R16G16B16A16_SNORM, kRGBA));
  // Float formats carry their own sign, so both views use the same format and a typed resource is
  // enough. The load shader follows the texel size: shaders 0 to 4 copy blocks of 1, 2, 4, 8 and
  // 16 bytes, hence 1 for R16, 2 for R16G16 and 3 for R16G16B16A16.
  for (F f : {F::k_16_EXPAND, F::k_16_FLOAT}) {
    set(f, Plain(DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT, 1, DXGI_FORMAT_R16_FLOAT, kRRRR));
  }
  for (F f : {F::k_16_16_EXPAND, F::k_16_16_FLOAT}) {
    set(f, Plain(DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, 2, DXGI_FORMAT_R16G16_FLOAT, kRGGG));
  }
  for (F f : {F::k_16_16_16_16_EXPAND, F::k_16_16_16_16_FLOAT}) {
    set(f, Plain(DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, 3, DXGI_FORMAT_R16G16B16A16_FLOAT,
                 kRGBA));
  }
  set(F::k_32_FLOAT, Plain(DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, 2, DXGI_FORMAT_R32_FLOAT, kRRRR));
  set(F::k_32_32_FLOAT, Plain(DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, 3, DXGI_FORMAT_R32G32_FLOAT, kRGGG));
  set(F::k_32_32_32_32_FLOAT, Plain(DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, 4,
                                    DXGI_FORMAT_R32G32B32A32_FLOAT, kRGBA));
  set(F::k_DXN, WithFallback(Plain(DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM, 4, U, kRGGG),
                             DXGI_FORMAT_R8G8_UNORM, 29));
  set(F::k_DXT3A, Plain(DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, 30, U, kRRRR));
  set(F::k_DXT5A, WithFallback(Plain(DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_BC4_UNORM, 3, U, kRRRR),
                               DXGI_FORMAT_R8_UNORM, 33));
  set(F::k_CTX1, Plain(DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, 34, U, kRGGG));
  set(F::k_DXT3A_AS_1_1_1_1, Plain(DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM, 31, U, kRGBA));

  // Formats that keys never hold carry the row of the format a key holds
  // for them.
  t[uint32_t(F::k_8_8_8_8_AS_16_16_16_16)] = t[uint32_t(F::k_8_8_8_8)];
  // These assignments copy the source rows as they stand, so they must come after the set calls;
  // any earlier and they would copy unsupported defaults.
  t[uint32_t(F::k_DXT1_AS_16_16_16_16)] = t[uint32_t(F::k_DXT1)];
  t[uint32_t(F::k_DXT2_3_AS_16_16_16_16)] = t[uint32_t(F::k_DXT2_3)];
  t[uint32_t(F::k_DXT4_5_AS_16_16_16_16)] = t[uint32_t(F::k_DXT4_5)];
  // The copy includes the signed load shader, so IsD3D12SignedVersionSeparate gives the same
  // answer for the alias as for its source.
  t[uint32_t(F::k_10_11_11_AS_16_16_16_16)] = t[uint32_t(F::k_10_11_11)];
  t[uint32_t(F::k_11_11_10_AS_16_16_16_16)] = t[uint32_t(F::k_11_11_10)];
  t[uint32_t(F::k_2_10_10_10_AS_16_16_16_16)] = t[uint32_t(F::k_2_10_10_10)];
  // Departs from the copied row in the resource only; the copied unsigned view already has this
  // format.
  t[uint32_t(F::k_2_10_10_10_AS_16_16_16_16)].resource = DXGI_FORMAT_R10G10B10A2_UNORM;
  return t;
}

constexpr std::array<D3D12HostFormat, xenos::kTextureFormatCount> kHostFormats = MakeHostFormats();

}  // namespace

// The mask wraps the value into 0-63, so 65 would read row 1. The reference points into the
// constant table and stays valid for the life of the program.
const D3D12HostFormat& GetD3D12HostFormat(xenos::TextureFormat format) { return kHostFormats[uint32_t(format) & 63]; }

bool IsD3D12SignedVersionSeparate(xenos::TextureFormat format) {
  const D3D12HostFormat& row = GetD3D12HostFormat(format);
  // k_10_11_11 loads with 18 and 19, so it is separate; k_8 has no signed shader, so its signed
  // view shares the unsigned data. Equal shaders would produce identical data and need no second
  // texture.
  return row.load_shader_signed != kNone && row.load_shader_signed != row.load_shader_unsigned;
}

bool IsD3D12DecompressionNeeded(const TextureKey& key, bool unaligned_block_textures) {
  // Formats such as CTX1 and DXT3A have no fallback because their ordinary load shader already
  // writes uncompressed texels, whatever the size.
  if (!GetD3D12HostFormat(key.GetFormat()).has_uncompressed_fallback) return false;
  const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(key.GetFormat());
  // A DXT1 texture of 12x8 is whole 4x4 blocks and stays BC1; at 10x8, 10 % 4 = 2 goes on to the
  // device check.
  if (key.GetWidth() % info.block_width == 0 && key.GetHeight() % info.block_height == 0) return false;
  // The device flag covers 4x4 blocks only. A 4:2:2 word holds two texels side by side, so an odd
  // width there is decompressed even with the flag set.
  return !(unaligned_block_textures && info.block_width == 4 && info.block_height == 4);
}

uint32_t GetD3D12LoadShader(const TextureKey& key, bool unaligned_block_textures) {
  const D3D12HostFormat& row = GetD3D12HostFormat(key.GetFormat());
  // Tested before the fallback, but the two never compete: no row has both a signed load shader
  // and a fallback. A key marked signed_separate for a format without a signed shader gets
  // kLoadShaderNone.
  if (key.signed_separate) return row.load_shader_signed;
  if (IsD3D12DecompressionNeeded(key, unaligned_block_textures)) return row.load_shader_fallback;
  return row.load_shader_unsigned;
}

DXGI_FORMAT GetD3D12ResourceFormat(const TextureKey& key, bool unaligned_block_textures) {
  const D3D12HostFormat& row = GetD3D12HostFormat(key.GetFormat());
  // Must decide as GetD3D12LoadShader does, since the shader's output has to fit the resource.
  // DXT1 at 10x8 without device support gives R8G8B8A8 with shader 26; at 12x8 it gives BC1 with
  // shader 3.
  return IsD3D12DecompressionNeeded(key, unaligned_block_textures) ? row.fallback : row.resource;
}

DXGI_FORMAT GetD3D12UnsignedViewFormat(const TextureKey& key, bool unaligned_block_textures) {
  const D3D12HostFormat& row = GetD3D12HostFormat(key.GetFormat());
  return IsD3D12DecompressionNeeded(key, unaligned_block_textures) ? row.fallback : row.view_unsigned;
}

}  // namespace qel::gpu::d3d12
