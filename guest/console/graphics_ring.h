#pragma once

// The graphics library's command ring: how the library hands its work to the
// GPU. Device creation takes the primary ring the title reserved (ring A of
// the creation parameters) and sets it up with the running title's graphics
// driver; clears, resolves and swaps are written into it as command packets,
// and each submission publishes the new write position through the
// write-pointer register. Without a running title whose graphics reach a
// driver there is no ring, and the library only records its calls.

#include <array>
#include <initializer_list>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::console::gfx {

// The GPU registers the library writes.
namespace reg {
inline constexpr u32 kWritePointer = 0x01C5;
inline constexpr u32 kGammaIndex = 0x1922;
inline constexpr u32 kGammaColour = 0x1925;  // a 10-bit red, green, blue entry
inline constexpr u32 kGammaWriteMask = 0x1927;
inline constexpr u32 kSurfaceInfo = 0x2000;
inline constexpr u32 kColorInfo = 0x2001;
inline constexpr u32 kDepthInfo = 0x2002;
inline constexpr u32 kScreenScissorTopLeft = 0x200E;
inline constexpr u32 kScreenScissorBottomRight = 0x200F;
inline constexpr u32 kWindowOffset = 0x2080;
inline constexpr u32 kWindowScissorTopLeft = 0x2081;
inline constexpr u32 kWindowScissorBottomRight = 0x2082;
inline constexpr u32 kScModeControl = 0x2205;
inline constexpr u32 kModeControl = 0x2208;
inline constexpr u32 kVertexControl = 0x2302;
inline constexpr u32 kCopyControl = 0x2318;
inline constexpr u32 kCopyDestBase = 0x2319;
inline constexpr u32 kCopyDestPitch = 0x231A;
inline constexpr u32 kCopyDestInfo = 0x231B;
inline constexpr u32 kDepthClear = 0x231D;
inline constexpr u32 kColorClear = 0x231E;
inline constexpr u32 kColorClearLow = 0x231F;
inline constexpr u32 kProgramControl = 0x2180;
inline constexpr u32 kMaxVertexIndex = 0x2100;
inline constexpr u32 kMinVertexIndex = 0x2101;
inline constexpr u32 kIndexOffset = 0x2102;
inline constexpr u32 kPrimitiveResetIndex = 0x2103;
inline constexpr u32 kColorMask = 0x2104;
inline constexpr u32 kStencilRefMaskBack = 0x210C;
inline constexpr u32 kStencilRefMask = 0x210D;
inline constexpr u32 kAlphaReference = 0x210E;
inline constexpr u32 kViewportXScale = 0x210F;  // then x offset, y scale, y offset, z scale, z offset
inline constexpr u32 kDepthControl = 0x2200;
inline constexpr u32 kBlendControl0 = 0x2201;
inline constexpr u32 kColorControl = 0x2202;
inline constexpr u32 kClipControl = 0x2204;
inline constexpr u32 kViewportControl = 0x2206;
inline constexpr u32 kBlendControl1 = 0x2209;  // then 2 and 3
inline constexpr u32 kPointSize = 0x2280;
inline constexpr u32 kPointMinMax = 0x2281;
inline constexpr u32 kMultisampleMask = 0x2312;
inline constexpr u32 kPolygonOffsetFrontScale = 0x2380;  // then front offset, back scale, back offset
}  // namespace reg

// Packet headers.
inline constexpr u32 kOpNop = 0x10;
inline constexpr u32 kOpDrawIndexed = 0x22;
inline constexpr u32 kOpLoadShaderImmediate = 0x2B;
inline constexpr u32 kOpSetConstant = 0x2D;
inline constexpr u32 kOpDrawAuto = 0x36;
inline constexpr u32 kOpSwap = 0x64;
inline constexpr u32 kFillerPacket = 0x80000000;  // one word, no payload
inline constexpr u32 RegisterPacket(u32 index, u32 count) { return (count - 1) << 16 | index; }
// `count` words all written to the one register `index`.
inline constexpr u32 RepeatedRegisterPacket(u32 index, u32 count) { return (count - 1) << 16 | 0x8000 | index; }
inline constexpr u32 CommandPacket(u32 opcode, u32 count) { return 0xC0000000u | (count - 1) << 16 | opcode << 8; }

// The GPU sees physical addresses.
inline constexpr u32 Physical(u32 address) { return address & 0x1FFFFFFF; }

// Device creation: takes ring A of the creation parameters (+0x4C size,
// +0x50 address) and, when the title's graphics reach a driver, sets it up
// with its read-pointer write-back and the scratch block that clears copy
// into (the back buffer's size, +0 and +4). Returns whether there is a ring.
// Ring A is the primary ring because it is the one the GPU can read without
// help (the smaller block, ordinary memory); ring B (+0x54, +0x58) would
// hold command buffers the ring points into, which the library does not
// write yet.
bool SetUpRing(Guest& g, u32 device, u32 parameters);

// The packets of one submission, gathered and then written at once.
class Submission {
 public:
  Submission(Guest& g, u32 device);
  void Register(u32 index, u32 value);
  void RegisterRepeated(u32 index, const std::vector<u32>& values);
  void Command(u32 opcode, std::initializer_list<u32> payload);
  void Command(u32 opcode, const std::vector<u32>& payload);
  // A no-operation packet carrying `data`, kept whole (it never wraps
  // around the ring's end); returns the guest address the data will have.
  u32 Data(std::initializer_list<u32> data);
  // Writes the packets into the ring, waiting while the GPU has not yet read
  // far enough, and moves the write pointer past them. Dropped (logged once)
  // when there is no ring, the packets do not fit it or the GPU stops
  // reading; returns whether they were written.
  bool Submit();

 private:
  Guest& g_;
  u32 device_;
  u32 ring_base_ = 0;
  u32 ring_words_ = 0;
  u32 start_ = 0;  // the write index the packets start at
  std::vector<u32> words_;
};

// Resolves the bound colour surface (`source` {x1, y1, x2, y2}, 0: all of
// it) into the texture, clearing colour and/or depth after the copy when
// asked. `texture_data` and its size are where the copy lands.
struct ResolveRequest {
  u32 source_rect = 0;
  u32 dest_data = 0;
  u32 dest_width = 0;
  u32 dest_height = 0;
  u32 dest_format = 6;  // 8-8-8-8
  u32 dest_endian = 2;  // bytes swapped in 32-bit words
  bool clear_colour = false;
  bool clear_depth = false;
  u32 colour = 0;  // A8R8G8B8
  float depth = 0.0f;
  u32 stencil = 0;
};
void WriteResolve(Guest& g, u32 device, const ResolveRequest& request);
// The texture header's format: the texture format in bits 0-5, the byte
// order in bits 6-7, tiled when bit 8 is set.
void WriteSwap(Guest& g, u32 device, u32 texture);
// The texture fetch constant (six words) that names the texture as the
// front buffer: what a swap sets as fetch constant 0.
std::array<u32, 6> FrontBufferFetchConstant(const Guest& g, u32 texture);
// The texture fetch constant (six words) of a texture header: its memory,
// size, pitch, format and byte order, tiling, a 2D texture read XYZW.
std::array<u32, 6> TextureFetchConstant(const Guest& g, u32 texture);
// The vertex fetch constant (two words) of `bytes` of big-endian 32-bit
// data at `data`.
std::array<u32, 2> VertexFetchConstant(u32 data, u32 bytes);
// The float constants of `count` four-float registers at `data` into the
// GPU's constant registers from `first` (vertex stage 0-255, pixel stage
// 256-511); those past 511 are not written.
void WriteFloatConstants(Guest& g, u32 device, u32 first, u32 data, u32 count);
// A draw with the device's state: the fetch constants the dirty mask names
// (the mask's fetch bits are cleared once they are written), the shaders
// when they changed, the render states, viewport, scissor and the surface
// layout as registers, then the draw packet. `indexed`: from the device's
// index buffer, `first` its first index, else `first` is the first vertex.
// Returns the reason when the draw cannot be written, else null.
struct DrawRequest {
  u32 primitive = 4;
  bool indexed = false;
  u32 base_vertex = 0;
  u32 first = 0;
  u32 count = 0;
};
const char* WriteDraw(Guest& g, u32 device, const DrawRequest& request);
// The device's gamma ramp (red, green, blue arrays of 256 u16) as the
// display's 256-entry colour table, 10 bits a component.
void WriteGammaRamp(Guest& g, u32 device);
// A colour vector {red, green, blue, alpha} of floats in [0, 1] at
// `vector`, packed as A8R8G8B8.
u32 PackColour(Guest& g, u32 vector);
// The scratch block a clear copies into (0 when there is no ring).
u32 ClearTarget(Guest& g, u32 device);

}  // namespace corvale::guest::console::gfx
