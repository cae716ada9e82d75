/*
 * Computes on the CPU the bytes a host texture should hold for a guest texel, as a reference for
 * texture loads. ReferenceHostTexel picks the conversion from the guest and host formats: a block
 * decoder, a rearrangement of packed bits, a numeric conversion or a plain copy of the block.
 * Decoders return the texel in the low bits of a word, and no state is kept between calls. Blocks
 * must arrive already byte-swapped, which is how GuestByte reads guest memory.
 */
#include "gpu/vulkan/tests/texture_reference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/core/pm4.h"

namespace qel::gpu::vulkan::testing {

using xenos::TextureFormat;

namespace {

uint32_t Word16(const uint8_t* in) { return uint32_t(in[0] | in[1] << 8); }
uint32_t Word32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
void Put16(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out + 2, v >> 16);
}
// Repeats the top bits in the low ones so that full scale stays full scale: 31 in 5 bits becomes
// 248 | 7 = 255. Widths other than 4 and 5 are treated as 6.
uint8_t Expand(uint32_t value, uint32_t bits) {
  return uint8_t(bits == 4 ? value << 4 | value : bits == 5 ? value << 3 | value >> 2 : value << 2 | value >> 4);
}

// Returns red in the low byte and alpha in the high one, for texel i counted row by row. Endpoints
// are widened to 8 bits before mixing, and divisions truncate: 255 and 0 give 170 and 85 with four
// colours, 127 with three. The order of the raw endpoints selects the mode unless always_four is
// set.
uint32_t DecodeColour(const uint8_t block[8], uint32_t i, bool always_four) {
  const uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24;
  auto expand = [](uint32_t c, uint32_t channel) -> uint32_t {
    switch (channel) {
      case 0: return Expand((c >> 11) & 31, 5);
      case 1: return Expand((c >> 5) & 63, 6);
      default: return Expand(c & 31, 5);
    }
  };
  const bool four = always_four || c0 > c1;
  const uint32_t index = (indices >> (i * 2)) & 3;
  // Index 3 of the three-colour mode is transparent black, so alpha must be 0 as well.
  if (index == 3 && !four) return 0;
  uint32_t texel = 0xFF000000u;
  for (uint32_t channel = 0; channel < 3; ++channel) {
    const uint32_t a = expand(c0, channel), b = expand(c1, channel);
    uint32_t value;
    switch (index) {
      case 0: value = a; break;
      case 1: value = b; break;
      case 2: value = four ? (2 * a + b) / 3 : (a + b) / 2; break;
      default: value = (a + 2 * b) / 3; break;
    }
    texel |= value << (channel * 8);
  }
  return texel;
}
// Clears alpha so that callers can OR in their own.
uint32_t DecodeFourColour(const uint8_t* block, uint32_t i) { return DecodeColour(block, i, true) & 0xFFFFFF; }

// An interpolated channel (DXT4_5 alpha, DXN, DXT5A).
uint32_t DecodeChannel(const uint8_t block[8], uint32_t i) {
  const uint32_t a = block[0], b = block[1];
  uint64_t indices = 0;
  for (uint32_t k = 0; k < 6; ++k) indices |= uint64_t(block[2 + k]) << (k * 8);
  const uint32_t index = (indices >> (i * 3)) & 7;
  // Indices 0 and 1 must return first, because the formulas below hold only from index 2 up.
  if (index == 0) return a;
  if (index == 1) return b;
  // Endpoints 70 and 0 give six steps, 60 down to 10. Endpoints 0 and 50 give four, 10 up to 40,
  // which leaves indices 6 and 7 for the constants 0 and 255.
  if (a > b) return ((8 - index) * a + (index - 1) * b) / 7;
  if (index == 6) return 0;
  if (index == 7) return 255;
  return ((6 - index) * a + (index - 1) * b) / 5;
}
uint32_t Nibble(const uint8_t* block, uint32_t i) { return (block[i / 2] >> ((i % 2) * 4)) & 15; }

float Unorm16(const uint8_t* p) { return float(p[0] | p[1] << 8) / 65535.0f; }
// The lowest code, -32768, would fall just below -1, hence the clamp.
float Snorm16(const uint8_t* p) { return std::max(float(int16_t(p[0] | p[1] << 8)) / 32767.0f, -1.0f); }

}  // namespace

// The swap works on whole 32-bit words, so the aligned word is read and swapped before the byte is
// picked: address 6 reads bytes 4 to 7 and takes bits 16 to 23. All four bytes must be readable.
uint8_t GuestByte(const uint8_t* guest, uint32_t address, uint32_t endian) {
  uint32_t word;
  std::memcpy(&word, guest + (address & ~3u), 4);
  word = xenos::pm4::SwapByMode(word, xenos::pm4::Endian(endian));
  return uint8_t(word >> ((address & 3) * 8));
}

uint32_t DecodeDxt1(const uint8_t* block, uint32_t i) { return DecodeColour(block, i, false); }
// Alpha is in the first 8 bytes, colour in the second 8. Multiplying by 17 widens a nibble to a
// byte, 15 to 255.
uint32_t DecodeDxt3(const uint8_t* block, uint32_t i) {
  return DecodeFourColour(block + 8, i) | Nibble(block, i) * 17 << 24;
}
uint32_t DecodeDxt5(const uint8_t* block, uint32_t i) {
  return DecodeFourColour(block + 8, i) | DecodeChannel(block, i) << 24;
}
uint32_t DecodeDxn(const uint8_t* block, uint32_t i) { return DecodeChannel(block, i) | DecodeChannel(block + 8, i) << 8; }
uint32_t DecodeDxt5a(const uint8_t* block, uint32_t i) { return DecodeChannel(block, i); }
uint32_t DecodeDxt3a(const uint8_t* block, uint32_t i) { return Nibble(block, i) * 17; }
// Each bit fills a 4-bit channel, in the channel order From4444 produces, so bit 3 lands lowest: 9
// becomes 0x00FF.
uint32_t DecodeDxt3aAs1111(const uint8_t* block, uint32_t i) {
  const uint32_t v = Nibble(block, i);
  return (v & 1 ? 0x00F0u : 0) | (v & 2 ? 0x0F00u : 0) | (v & 4 ? 0xF000u : 0) | (v & 8 ? 0x000Fu : 0);
}
// The four-step mix applies whatever the order of the endpoints, unlike in DecodeColour.
uint32_t DecodeCtx1(const uint8_t* block, uint32_t i) {
  const uint32_t index = (block[4 + i / 4] >> ((i % 4) * 2)) & 3;
  uint32_t out = 0;
  // Endpoint bytes: green, then red.
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t a = block[1 - c], b = block[3 - c];
    const uint32_t v = index == 0 ? a : index == 1 ? b : index == 2 ? (2 * a + b) / 3 : (a + 2 * b) / 3;
    out |= v << (c * 8);
  }
  return out;
}

// The outer 5-bit fields trade places, 0x001F becoming 0x7C00, while bit 15 and the middle field
// stay.
void From1555(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  Put16(out, (v >> 15) << 15 | (v & 31) << 10 | ((v >> 5) & 31) << 5 | ((v >> 10) & 31));
}
void From565(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  Put16(out, (v & 31) << 11 | ((v >> 5) & 63) << 5 | (v >> 11));
}
void From565ToRgba8(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  out[0] = Expand(v & 31, 5);
  out[1] = Expand((v >> 5) & 63, 6);
  out[2] = Expand(v >> 11, 5);
  out[3] = 255;
}
// The 6-bit field is at the top of the guest word but in the middle of the host word: 0xFC00
// becomes 0x07E0.
void From655(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  Put16(out, (v & 31) << 11 | (v >> 10) << 5 | ((v >> 5) & 31));
}
// Amounts to rotating the word left by four bits: 0x4321 becomes 0x3214.
void From4444(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  Put16(out, (v & 15) << 4 | ((v >> 4) & 15) << 8 | ((v >> 8) & 15) << 12 | (v >> 12));
}
void From4444ToRgba8(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word16(in);
  for (uint32_t i = 0; i < 4; ++i) out[i] = Expand((v >> (i * 4)) & 15, 4);
}
// y0, cb, y1 and cr are byte offsets in a 4-byte block of two texels, which share Cb and Cr. The
// values are not converted to RGB, only placed in its channels.
void From422(const uint8_t* in, uint32_t texel, uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr, uint8_t* out) {
  out[0] = in[cr];
  out[1] = in[texel ? y1 : y0];
  out[2] = in[cb];
  out[3] = 255;
}
void ToRgba16(const uint8_t* in, uint32_t r_bits, uint32_t g_bits, uint32_t b_bits, bool is_signed, uint8_t* out) {
  const uint32_t v = Word32(in);
  const uint32_t widths[3] = {r_bits, g_bits, b_bits};
  uint32_t shift = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t bits = widths[i];
    const uint32_t raw = (v >> shift) & ((1u << bits) - 1);
    shift += bits;
    long value;
    if (is_signed) {
      const double top = double((1u << (bits - 1)) - 1);
      // Shifting up and back extends the sign: 512 in 10 bits becomes -512. Divided by 511 that is
      // below -1, so it is clamped and stored as -32767.
      const int32_t s = int32_t(raw << (32 - bits)) >> (32 - bits);
      value = std::lround(std::max(double(s) / top, -1.0) * 32767.0);
    } else {
      value = std::lround(double(raw) / double((1u << bits) - 1) * 65535.0);
    }
    Put16(out + i * 2, uint32_t(value) & 0xFFFF);
  }
  Put16(out + 6, is_signed ? 0x7FFF : 0xFFFF);
}
uint16_t Half(float value) {
  const _Float16 half = static_cast<_Float16>(value);
  uint16_t bits;
  std::memcpy(&bits, &half, 2);
  return bits;
}
void NormalizedToHalves(const uint8_t* in, uint32_t count, bool is_signed, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) Put16(out + i * 2, Half(is_signed ? Snorm16(in + i * 2) : Unorm16(in + i * 2)));
}
// The low 8 bits are dropped, and 2^24 - 1 in the upper 24 maps to 1.0.
void From24Unorm(const uint8_t* in, uint8_t* out) {
  Put32(out, std::bit_cast<uint32_t>(float(Word32(in) >> 8) / 16777215.0f));
}
// The upper 24 bits hold a 4-bit exponent and a 20-bit mantissa; exponent 15 with mantissa 0 is
// 1.0. Exponent 0 has no implied one, and its scale of 2^-34 makes it run up to the smallest
// normal value, 2^-14, without a gap.
void From20e4(const uint8_t* in, uint8_t* out) {
  const uint32_t v = Word32(in) >> 8;
  const uint32_t e = v >> 20, m = v & 0xFFFFF;
  const double value = e ? std::ldexp(1.0 + double(m) / double(1 << 20), int(e) - 15) : std::ldexp(double(m), -34);
  Put32(out, std::bit_cast<uint32_t>(float(value)));
}

// Gives the bytes per block, then its width and height in texels. An unlisted format gets 0 bytes,
// so the size check in ReferenceHostTexel does not match it.
HostBlock GetHostBlock(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM:
    case VK_FORMAT_R8_SNORM: return {1, 1, 1};
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R8G8_SNORM:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
    case VK_FORMAT_R16_UNORM:
    case VK_FORMAT_R16_SNORM:
    case VK_FORMAT_R16_SFLOAT: return {2, 1, 1};
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SNORM:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SNORM:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT: return {4, 1, 1};
    case VK_FORMAT_G8B8G8R8_422_UNORM:
    case VK_FORMAT_B8G8R8G8_422_UNORM: return {4, 2, 1};
    case VK_FORMAT_R16G16B16A16_UNORM:
    case VK_FORMAT_R16G16B16A16_SNORM:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT: return {8, 1, 1};
    case VK_FORMAT_R32G32B32A32_SFLOAT: return {16, 1, 1};
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC4_UNORM_BLOCK: return {8, 4, 4};
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC5_UNORM_BLOCK: return {16, 4, 4};
    default: return {0, 1, 1};
  }
}

// Returns false if the formats have no reference conversion. out needs room for up to 16 bytes,
// and a plain copy writes the whole block whatever tx and ty are. half_tolerance is set where
// normalized values were rounded to halves.
bool ReferenceHostTexel(TextureFormat format, VkFormat host, bool is_signed, const uint8_t* block, uint32_t tx,
                        uint32_t ty, uint8_t* out, bool& half_tolerance) {
  half_tolerance = false;
  const uint32_t bytes = xenos::GetTextureFormatInfo(format).bytes_per_block();
  const uint32_t texel = ty * 4 + tx;
  auto decoded = [&](uint32_t (*decode)(const uint8_t*, uint32_t), uint32_t out_bytes) {
    const uint32_t value = decode(block, texel);
    std::memcpy(out, &value, out_bytes);
    return true;
  };
  const bool host_rgba8 = host == VK_FORMAT_R8G8B8A8_UNORM;
  switch (format) {
    case TextureFormat::k_1_5_5_5: From1555(block, out); return true;
    case TextureFormat::k_5_6_5:
      host_rgba8 ? From565ToRgba8(block, out) : From565(block, out);
      return true;
    case TextureFormat::k_6_5_5: From655(block, out); return true;
    case TextureFormat::k_4_4_4_4:
      host_rgba8 ? From4444ToRgba8(block, out) : From4444(block, out);
      return true;
    case TextureFormat::k_Cr_Y1_Cb_Y0_REP:
    case TextureFormat::k_Y1_Cr_Y0_Cb_REP:
      // Another host format leaves the switch for the plain copy at the end, as the host checks on
      // the compressed formats below also do.
      if (!host_rgba8) break;
      if (format == TextureFormat::k_Cr_Y1_Cb_Y0_REP) {
        From422(block, tx, 0, 1, 2, 3, out);
      } else {
        From422(block, tx, 1, 0, 3, 2, out);
      }
      return true;
    case TextureFormat::k_10_11_11:
    case TextureFormat::k_10_11_11_AS_16_16_16_16:
    case TextureFormat::k_11_11_10:
    case TextureFormat::k_11_11_10_AS_16_16_16_16: {
      // Widths from bit 0 run opposite to the name: k_11_11_10 has red in 10 bits.
      const bool ten_first = format == TextureFormat::k_11_11_10 || format == TextureFormat::k_11_11_10_AS_16_16_16_16;
      uint8_t normalized[8];
      ToRgba16(block, ten_first ? 10 : 11, 11, ten_first ? 11 : 10, is_signed, normalized);
      if (host != VK_FORMAT_R16G16B16A16_SFLOAT) {
        std::memcpy(out, normalized, 8);
        return true;
      }
      // The second pass: the normalized texels of the first as floats.
      half_tolerance = true;
      NormalizedToHalves(normalized, 4, is_signed, out);
      return true;
    }
    case TextureFormat::k_16:
    case TextureFormat::k_16_16:
    case TextureFormat::k_16_16_16_16:
      if (host != VK_FORMAT_R16_SFLOAT && host != VK_FORMAT_R16G16_SFLOAT && host != VK_FORMAT_R16G16B16A16_SFLOAT) {
        break;
      }
      half_tolerance = true;
      // Channels are two bytes each, so the block size gives their count.
      NormalizedToHalves(block, bytes / 2, is_signed, out);
      return true;
    case TextureFormat::k_DXT1:
    case TextureFormat::k_DXT1_AS_16_16_16_16:
      if (!host_rgba8) break;
      return decoded(DecodeDxt1, 4);
    case TextureFormat::k_DXT2_3:
    case TextureFormat::k_DXT2_3_AS_16_16_16_16:
      if (!host_rgba8) break;
      return decoded(DecodeDxt3, 4);
    case TextureFormat::k_DXT4_5:
    case TextureFormat::k_DXT4_5_AS_16_16_16_16:
      if (!host_rgba8) break;
      return decoded(DecodeDxt5, 4);
    case TextureFormat::k_DXN:
      if (host != VK_FORMAT_R8G8_UNORM) break;
      return decoded(DecodeDxn, 2);
    case TextureFormat::k_DXT5A:
      if (host != VK_FORMAT_R8_UNORM) break;
      return decoded(DecodeDxt5a, 1);
    case TextureFormat::k_DXT3A: return decoded(DecodeDxt3a, 1);
    case TextureFormat::k_DXT3A_AS_1_1_1_1: return decoded(DecodeDxt3aAs1111, 2);
    case TextureFormat::k_CTX1: return decoded(DecodeCtx1, 2);
    case TextureFormat::k_24_8: From24Unorm(block, out); return true;
    case TextureFormat::k_24_8_FLOAT: From20e4(block, out); return true;
    default: break;
  }
  // The host format holds the guest block as it is.
  if (GetHostBlock(host).bytes != bytes) return false;
  std::memcpy(out, block, bytes);
  return true;
}

}  // namespace qel::gpu::vulkan::testing
