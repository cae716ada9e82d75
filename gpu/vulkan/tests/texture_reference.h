#pragma once
// CPU references of what the texture loads write: guest bytes after the
// endian swap, a small DXT decoder, and each guest format's texels as the
// host format the cache picked holds them. Written from the formats' own
// bit layouts, not from the load shaders.

#include <cstdint>

#include "gpu/core/formats.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan::testing {

// The byte at `address` of guest memory after the swap of its 32-bit word
// by the endian mode.
uint8_t GuestByte(const uint8_t* guest, uint32_t address, uint32_t endian);

// Texel i (0-15, row-major) of a guest block, red in the low byte. DXT1
// blocks whose first endpoint is not above the second have three colours
// and transparent black; the colour blocks of DXT2_3 and DXT4_5 always have
// four.
uint32_t DecodeDxt1(const uint8_t* block, uint32_t i);
uint32_t DecodeDxt3(const uint8_t* block, uint32_t i);
uint32_t DecodeDxt5(const uint8_t* block, uint32_t i);
uint32_t DecodeDxn(const uint8_t* block, uint32_t i);
uint32_t DecodeDxt5a(const uint8_t* block, uint32_t i);
uint32_t DecodeDxt3a(const uint8_t* block, uint32_t i);
// Bits 0-3 of the value give red, green, blue and alpha, all or nothing;
// B4G4R4A4 keeps blue in the top nibble and alpha in the lowest.
uint32_t DecodeDxt3aAs1111(const uint8_t* block, uint32_t i);
// Two (x, y) endpoints in bytes 0-3, two-bit indices from byte 4: the
// endpoints and the two points a third of the way from each.
uint32_t DecodeCtx1(const uint8_t* block, uint32_t i);

// One guest block (bytes in guest order after the swap) converted to host
// bytes. 16-bit packed formats keep their components from bit 0 in reverse
// name order (6:5:5 is red 5, green 5, blue 6, as the RBGG swizzle reads it).
void From1555(const uint8_t* in, uint8_t* out);        // A1R5G5B5
void From565(const uint8_t* in, uint8_t* out);         // R5G6B5
void From565ToRgba8(const uint8_t* in, uint8_t* out);  // R8G8B8A8
void From655(const uint8_t* in, uint8_t* out);         // R5G6B5
void From4444(const uint8_t* in, uint8_t* out);        // B4G4R4A4
void From4444ToRgba8(const uint8_t* in, uint8_t* out);
// 4:2:2 as RGBA8: texel `texel` (0 or 1) of the pair as (Cr, Y, Cb, 255);
// the byte positions of Y0, Cb, Y1 and Cr in the guest word.
void From422(const uint8_t* in, uint32_t texel, uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr, uint8_t* out);
// Three packed components (widths from bit 0) as RGBA16 normalized, alpha
// one; the most negative signed value is clamped to -1.
void ToRgba16(const uint8_t* in, uint32_t r_bits, uint32_t g_bits, uint32_t b_bits, bool is_signed, uint8_t* out);
// `count` 16-bit normalized components as 16-bit floats.
void NormalizedToHalves(const uint8_t* in, uint32_t count, bool is_signed, uint8_t* out);
// 24-bit unorm or 20e4 depth in bits 8-31 as a 32-bit float.
void From24Unorm(const uint8_t* in, uint8_t* out);
void From20e4(const uint8_t* in, uint8_t* out);
uint16_t Half(float value);

// Host bytes per block of a host format and the block's size in texels
// (1 x 1 for uncompressed formats); 0 bytes for formats not listed.
struct HostBlock {
  uint32_t bytes, width, height;
};
HostBlock GetHostBlock(VkFormat format);

// What host texel (tx, ty) of a guest block (or the host block, for block
// formats) holds when `format` is stored as `host`, signed or not. False for
// a pair the reference does not know. `half_tolerance`: the bytes are 16-bit
// floats that may be one unit apart from the reference (the load divides).
bool ReferenceHostTexel(xenos::TextureFormat format, VkFormat host, bool is_signed, const uint8_t* block,
                        uint32_t tx, uint32_t ty, uint8_t* out, bool& half_tolerance);

}  // namespace qel::gpu::vulkan::testing
