#pragma once

// The graphics library stand-in: the routines of the title image's graphics
// library that the title calls, bound at their guest addresses. The device
// record lives in guest memory; the title writes its fetch-constant shadows
// and dirty mask itself, the library keeps its own fields past them. Every
// call is recorded with its arguments in a call log that tests read.

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

using corvale::guest::Guest;
using corvale::guest::u32;
using corvale::guest::u64;

namespace gfx {

inline constexpr u32 kFetchConstantSize = 24;
inline constexpr u32 kFetchSlots = 32;
inline constexpr u32 kSurfaceCount = 5;
inline constexpr u32 kRenderStateCount = 40;
inline constexpr u32 kGammaRampSize = 1536;
inline constexpr u32 kFloatConstantsPerStage = 256;

// The device record. The title reads and writes the dirty mask and the
// fetch-constant shadows; the fields from the completion callback on are the
// library's own.
struct DeviceRecord {
  u8 pad0[24];
  be<u64> fetch_dirty_mask;  // most significant bit first
  u8 pad1[1152 - 32];
  be<u32> fetch_constants[kFetchSlots][kFetchConstantSize / 4];
  be<u32> completion_callback;            // guest routine, 0 = none
  be<u32> bound_surfaces[kSurfaceCount];  // depth, colour 0-3
  be<u32> present_count;
  be<u32> owner_thread;  // 1 while a thread owns the device
  be<u32> render_states[kRenderStateCount];  // one per RenderState
  be<u16> gamma_ramp[3][256];                 // red, green, blue
  // The command ring (graphics_ring.h); ring_base 0: none.
  be<u32> ring_base;       // guest address
  be<u32> ring_words;      // its size in 32-bit words
  be<u32> write_index;     // in words
  be<u32> read_index_copy;  // guest address of the word the GPU writes its read index to
  be<u32> read_index_seen;  // the read index last read from there
  be<u32> clear_target;     // guest address of the block clears copy into
  be<u32> clear_target_size;
  // The float constants the shader-constant setters copied: vertex stage
  // registers 0..255, then the pixel stage's.
  be<u32> float_constants[2 * kFloatConstantsPerStage][4];
  // What the next draw is drawn with: the viewport record {x, y, width,
  // height, min z bits, max z bits} (all 0: the whole colour surface), the
  // scissor rectangle {left, top, right, bottom}, the shader objects and the
  // index buffer header set last, and the shaders the GPU has loaded.
  be<u32> viewport[6];
  be<u32> scissor[4];
  be<u32> vertex_shader;
  be<u32> pixel_shader;
  be<u32> index_buffer;
  be<u32> loaded_vertex_shader;
  be<u32> loaded_pixel_shader;
};
GUEST_OFFSET(DeviceRecord, fetch_dirty_mask, 24);
GUEST_OFFSET(DeviceRecord, fetch_constants, 1152);
GUEST_OFFSET(DeviceRecord, completion_callback, 1920);
GUEST_OFFSET(DeviceRecord, bound_surfaces, 1924);
GUEST_OFFSET(DeviceRecord, present_count, 1944);
GUEST_OFFSET(DeviceRecord, owner_thread, 1948);
GUEST_OFFSET(DeviceRecord, render_states, 1952);
GUEST_OFFSET(DeviceRecord, gamma_ramp, 2112);
GUEST_OFFSET(DeviceRecord, ring_base, 3648);
GUEST_OFFSET(DeviceRecord, float_constants, 3676);
GUEST_OFFSET(DeviceRecord, viewport, 3676 + 2 * kFloatConstantsPerStage * 16);
static_assert(sizeof(DeviceRecord::gamma_ramp) == kGammaRampSize);
inline constexpr u32 kDeviceRecordSize = sizeof(DeviceRecord);

// The render states the title sets, each through its own library setter
// (device, value); a float is passed as its bits.
enum class RenderState : u32 {
  kDepthEnable, kFillMode, kDepthWriteEnable, kAlphaTestEnable, kBlendSource, kBlendDestination, kCullMode,
  kDepthFunction, kAlphaReference, kAlphaFunction, kBlendEnable, kStencilEnable, kStencilFail,
  kStencilDepthFail, kStencilPass, kStencilFunction, kStencilReference, kStencilMask, kStencilWriteMask,
  kWrap0, kWrap1, kWrap2, kWrap3, kPointSize, kPointSizeMin, kRecordedStateA, kMultisampleEnable,
  kMultisampleMask, kPointSizeMax, kColorWriteEnable, kBlendOperation, kPrimitiveResetEnable,
  kPrimitiveResetIndex, kGammaWriteEnable, kScissorEnable, kDepthBiasA, kDepthBiasB, kColorWriteEnable1,
  kColorWriteEnable2, kColorWriteEnable3,
  kCount
};
static_assert(static_cast<u32>(RenderState::kCount) <= kRenderStateCount);
// The setter's name, such as "GfxSetDepthEnable".
const char* SetterName(RenderState state);

// The sampler states set per texture slot (device, slot, value).
enum class SamplerState : u32 { kMagFilter, kMinFilter, kLodBias, kMaxMipLevel, kMaxAnisotropy };
const char* SetterName(SamplerState state);

// Zeroes a device record at `device` (kDeviceRecordSize bytes).
void InitializeDeviceRecord(Guest& g, u32 device);

// One recorded call: the routine's name and its integer arguments in order.
struct GraphicsCall {
  std::string name;
  std::vector<u32> args;
  bool operator==(const GraphicsCall&) const = default;
};
// Test output: the name and the arguments in hexadecimal.
void PrintTo(const GraphicsCall& call, std::ostream* out);

std::vector<GraphicsCall> CallLog();
// Clears the call log and the calls not written.
void ClearCallLog();
// A routine whose work did not reach the command ring: how often, and why.
struct CallNotWritten {
  u64 count = 0;
  std::string reason;
  bool operator==(const CallNotWritten&) const = default;
};
void PrintTo(const CallNotWritten& call, std::ostream* out);
// Each routine called whose work the library did not write into the command
// ring, by name (each logged once, with its reason, the first time): the gap
// between what the title asks and what reaches the GPU.
std::map<std::string, CallNotWritten> CallsNotWritten();
void RecordCall(std::string name, std::vector<u32> args);
// Counts a call of `name` whose work is not written, for `reason`.
void NotWritten(const std::string& name, const char* reason);
}  // namespace gfx

void GfxSetSurfaces(Guest& g, u32 device, u32 list, u32 flags);
void GfxPresent(Guest& g, u32 device);
void GfxSwap(Guest& g, u32 device, u32 texture, u32 parameters);
void GfxSetCallback(Guest& g, u32 device, u32 callback);
// GfxResolve: r3-r10 (device, flags, source rectangle, texture, destination
// point, level, slice, clear colour), the clear depth in f1; the stencil
// value and the parameters that follow on the stack are not read.
void GfxResolve(corvale::guest::PPCContext& ctx, corvale::guest::u8* base);
void GfxPostResolve(Guest& g, u32 device);

// Routines the title reaches that have no guest address of their own here:
// callers use them by name.
// record: {x, y, width, height as u32; two depth floats}.
void GfxSetViewport(Guest& g, u32 device, u32 record);
// record: {left, top, right, bottom} as u32.
void GfxSetScissorRect(Guest& g, u32 device, u32 record);
// mask: the four-register groups written, most significant bit first. The
// registers are copied into the device record's float constants (those past
// the stage's 256 are not).
void GfxSetVertexShaderConstants(Guest& g, u32 device, u32 start, u32 data, u32 count, u64 mask);
void GfxSetPixelShaderConstants(Guest& g, u32 device, u32 start, u32 data, u32 count, u64 mask);
void GfxSetFillMode(Guest& g, u32 device, u32 mode);
void GfxSetPixelShader(Guest& g, u32 device, u32 shader);
// rects: count rectangles {x1, y1, x2, y2} as u32; flags: 0x0F colour
// targets, 0x10 depth, 0x60 stencil.
void GfxClear(Guest& g, u32 device, u32 count, u32 rects, u32 flags, u32 colour, float depth, u32 stencil,
              u32 reserved);
// Copy the device's 1,536-byte gamma ramp (red, green, blue arrays of 256
// u16) out of and into the device record.
void GfxGetGammaRamp(Guest& g, u32 device, u32 ramp);
void GfxSetGammaRamp(Guest& g, u32 device, u32 flags, u32 ramp);
void GfxSetRenderState(Guest& g, u32 device, gfx::RenderState state, u32 value);
void GfxSetSamplerState(Guest& g, u32 device, gfx::SamplerState state, u32 slot, u32 value);
void GfxAcquireThreadOwnership(Guest& g, u32 device);
// The state routines known by address only (see gfx::kStateAt...).
template <u32 kAddress>
void GfxStateAt(Guest& g, u32 device, u32 value);
void GfxStateAt822745A0(Guest& g, u32 device, u32 a, u32 b, u32 c);
// A routine known by address only that takes the device alone.
template <u32 kAddress>
void GfxDeviceCallAt(Guest& g, u32 device);
// The setter of one render state bound at its own address.
template <gfx::RenderState kState>
void GfxSetRenderStateOf(Guest& g, u32 device, u32 value);
void GfxReleaseThreadOwnership(Guest& g, u32 device);

// Vertex and index buffer headers, vertex declarations, textures, shaders,
// stream sources and draws. The routines have no guest address here: callers
// use them by name. A buffer header (gfx::BufferHeader) holds
// what the library was told: its kind, length, index format and the
// attached data.
namespace gfx {
struct BufferHeader {
  be<u32> kind;    // kVertexBufferKind or kIndexBufferKind
  be<u32> length;
  be<u32> format;  // index format (1 = 16-bit)
  be<u32> data;    // attached data, 0 = none
};
GUEST_OFFSET(BufferHeader, kind, 0);
GUEST_OFFSET(BufferHeader, length, 4);
GUEST_OFFSET(BufferHeader, format, 8);
GUEST_OFFSET(BufferHeader, data, 12);
GUEST_SIZE(BufferHeader, 16);
inline constexpr u32 kBufferHeaderSize = sizeof(BufferHeader);
inline constexpr u32 kVertexBufferKind = 1;
inline constexpr u32 kIndexBufferKind = 2;
// A shader object as GfxCreateVertexShader and GfxCreatePixelShader fill it
// (the title allocates the size GfxGetShaderSizes gave, at least 12 bytes)
// and GfxSetVertexShaderCode and GfxSetPixelShaderCode complete it: the
// microcode, big-endian words as the GPU reads them.
struct ShaderObject {
  be<u32> kind;       // kVertexShaderKind or kPixelShaderKind
  be<u32> code_size;  // in bytes
  be<u32> code;       // guest address, 0 = none yet
};
GUEST_OFFSET(ShaderObject, kind, 0);
GUEST_OFFSET(ShaderObject, code_size, 4);
GUEST_OFFSET(ShaderObject, code, 8);
GUEST_SIZE(ShaderObject, 12);
inline constexpr u32 kVertexShaderKind = 1;
inline constexpr u32 kPixelShaderKind = 2;
inline constexpr u32 kDeclarationElementSize = 12;
inline constexpr u32 kDeclarationEndStream = 255;
}  // namespace gfx
void GfxInitVertexBuffer(Guest& g, u32 length, u32 usage, u32 format, u32 pool, u32 header);
void GfxInitIndexBuffer(Guest& g, u32 length, u32 usage, u32 format, u32 pool, u32 reserved, u32 header);
void GfxAttachTextureData(Guest& g, u32 header, u32 data);
// Hands a written range of physical memory over to the GPU.
void GfxRangeHandOff(Guest& g, u32 device, u32 start, u32 length, u32 flags);
// The log holds the device, the block and the elements up to and with the
// end element (stream 255), four words each: stream << 16 | offset, type,
// method << 24 | usage << 16 | usage index << 8.
void GfxCreateVertexDeclaration(Guest& g, u32 elements, u32 block);
void GfxSetTexture(Guest& g, u32 device, u32 slot, u32 texture, u64 dirty);
void GfxSetVertexShader(Guest& g, u32 device, u32 shader);
void GfxSetVertexShaderVariant(Guest& g, u32 device, u32 variant);
void GfxSetStreamSource(Guest& g, u32 device, u32 stream, u32 header, u32 offset, u32 stride, u64 dirty);
void GfxSetIndices(Guest& g, u32 device, u32 header);
void GfxDrawIndexed(Guest& g, u32 device, u32 primitive, u32 base_vertex, u32 start_index, u32 count);
void GfxDrawVertices(Guest& g, u32 device, u32 primitive, u32 start_vertex, u32 count);

// Render-to-texture passes: EDRAM surfaces, tiling, predication and the
// device's release. No guest address here: callers use them by name. A
// surface object (gfx::SurfaceObject) holds what it was created
// with; the size in EDRAM tiles that GfxCreateSurface returns is counted in
// 5,120-byte tiles of 80 x 16 samples (8 bytes a sample for the 64-bit
// formats 21, 32 and 37, else 4).
namespace gfx {
struct SurfaceObject {
  be<u32> width;
  be<u32> height;
  be<u32> format;
  be<u32> samples;  // multisample mode
  be<u32> edram_base;
  be<u32> depth_base;
  u8 pad0[24];
};
GUEST_OFFSET(SurfaceObject, width, 0);
GUEST_OFFSET(SurfaceObject, height, 4);
GUEST_OFFSET(SurfaceObject, format, 8);
GUEST_OFFSET(SurfaceObject, samples, 12);
GUEST_OFFSET(SurfaceObject, edram_base, 16);
GUEST_OFFSET(SurfaceObject, depth_base, 20);
GUEST_SIZE(SurfaceObject, 48);
inline constexpr u32 kSurfaceObjectSize = sizeof(SurfaceObject);
u32 SurfaceTiles(u32 width, u32 height, u32 format, u32 multisample);
}  // namespace gfx
// parameters: {EDRAM base, depth-block base, 0, 0}. Returns the EDRAM tiles.
u32 GfxCreateSurface(Guest& g, u32 width, u32 height, u32 format, u32 multisample, u32 parameters, u32 surface,
                     u32 reserved);
void GfxInitSurface(Guest& g, u32 surface, u32 a, u32 b);
// The surfaces bound by the last GfxSetSurfaces (0 when none).
u32 GfxGetRenderTarget(Guest& g, u32 device, u32 index);
u32 GfxGetDepthSurface(Guest& g, u32 device);
void GfxReleaseSurface(Guest& g, u32 surface);
// The log holds the rectangles {x1, y1, x2, y2} after the fixed arguments.
void GfxBeginTiling(Guest& g, u32 device, u32 flags, u32 count, u32 rects, u32 colour, float depth, u32 stencil);
void GfxEndTiling(Guest& g, u32 device, u32 flags, u32 rects, u32 texture, u32 colour, float depth, u32 stencil,
                  u32 parameters);
// mask: tiles numbered from the most significant bit; 0 lifts the limit.
void GfxSetPredication(Guest& g, u32 device, u64 mask);
// The log holds the rectangle {x1, y1, x2, y2} after the fixed arguments.
void GfxClearFloat(Guest& g, u32 device, u32 flags, u32 rect, u32 colour, float depth, u32 stencil);
void GfxReleaseDevice(Guest& g, u32 device);
void GfxInitTextureHeaderAt(Guest& g, u32 header, u32 pitch, u32 offset, u32 address, u32 width, u32 height,
                            u32 rect, u32 format);

// Device creation, texture and surface headers. A texture header (52 bytes,
// the layout below, shared with texture_library.h) and a surface header hold
// what the library was told; a texture's size is its width x height x 4 bytes
// rounded up to 4 KB; a surface's result is its size in 4 KB units.
namespace gfx {
inline constexpr u32 kDeviceParametersSize = 124;
inline constexpr u32 kTexture2DKind = 3;
inline constexpr u32 kCubeTextureKind = 4;
// A texture header.
struct TextureHeader {
  be<u32> kind;    // kTexture2DKind or kCubeTextureKind
  be<u32> width;   // the edge of a cube
  be<u32> height;
  be<u32> data;    // the attached data (memory), as for buffers
  be<u32> levels;
  be<u32> format;
  be<u32> tail;    // the first level kept in the packed mip tail
  u8 pad0[24];
};
GUEST_OFFSET(TextureHeader, kind, 0);
GUEST_OFFSET(TextureHeader, width, 4);
GUEST_OFFSET(TextureHeader, height, 8);
GUEST_OFFSET(TextureHeader, data, 12);
GUEST_OFFSET(TextureHeader, levels, 16);
GUEST_OFFSET(TextureHeader, format, 20);
GUEST_OFFSET(TextureHeader, tail, 24);
GUEST_SIZE(TextureHeader, 52);
inline constexpr u32 kTextureHeaderSize = sizeof(TextureHeader);
// A surface header.
struct SurfaceHeader {
  be<u32> format;
  be<u32> width;
  be<u32> height;
  be<u32> memory;
};
GUEST_OFFSET(SurfaceHeader, format, 0);
GUEST_OFFSET(SurfaceHeader, width, 4);
GUEST_OFFSET(SurfaceHeader, height, 8);
GUEST_OFFSET(SurfaceHeader, memory, 12);
GUEST_SIZE(SurfaceHeader, 16);
}  // namespace gfx
// The log holds r3-r6, the out pointer and the 31 words of the parameters.
// The device record is taken from the C runtime's heap; the call stores it
// through the out pointer (0 when no record could be had, answering 1).
u32 GfxCreateDevice(Guest& g, u32 adapter, u32 type, u32 window, u32 flags, u32 parameters, u32 out);
// The stack arguments are read from the caller's parameter area.
void GfxTextureHeader(corvale::guest::PPCContext& ctx, corvale::guest::u8* base);
void GfxTextureHeaderB(corvale::guest::PPCContext& ctx, corvale::guest::u8* base);
void GfxBindTextureMemory(Guest& g, u32 header, u32 memory);
u32 GfxSurfaceHeader(Guest& g, u32 width, u32 height, u32 format, u32 sample_mode, u32 parameters, u32 header,
                     u32 extra);
void GfxSurfaceDone(Guest& g, u32 header);

// The video mode the console reports: {width, height, widescreen} into +0,
// +4 and +12 of a record; 1280 x 720 widescreen unless set otherwise.
struct VideoMode {
  u32 width = 1280;
  u32 height = 720;
  bool widescreen = true;
};
void SetVideoMode(const VideoMode& mode);
void GetVideoMode(Guest& g, u32 record);

}  // namespace corvale::guest::console
