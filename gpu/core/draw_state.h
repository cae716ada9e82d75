#pragma once

// Host drawing state from the guest register file: which render targets a
// draw really writes, whether it rasterizes at all, the host viewport and the
// normalized-device-coordinate transform, the scissor, the polygon offset and
// the guest memory written by memory export; and the decoding of a resolve
// (the copy of an EDRAM region to guest memory, its clear, or both) into a
// ResolveRequest. Nothing here keeps state.

#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/core/formats.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shader.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu::draw_state {

struct HostViewport {
  // Host pixels, the draw resolution scale applied.
  uint32_t x_offset = 0;
  uint32_t y_offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float z_min = 0.0f;
  float z_max = 1.0f;
  // Guest clip-space position x ndc_scale + ndc_offset, per axis.
  float ndc_scale[3] = {1.0f, 1.0f, 1.0f};
  float ndc_offset[3] = {};
};

// Guest pixels.
struct Scissor {
  uint32_t offset_x = 0;
  uint32_t offset_y = 0;
  uint32_t extent_x = 0;
  uint32_t extent_y = 0;
};

struct HostDepthPolygonOffset {
  float front_scale = 0.0f;
  float front_offset = 0.0f;
  float back_scale = 0.0f;
  float back_offset = 0.0f;
};

struct MemExportRange {
  // Guest physical address in 4-byte units.
  uint32_t base;
  // Bytes.
  uint32_t size;
  MemExportRange(uint32_t base_in, uint32_t size_in) : base(base_in), size(size_in) {}
};

// Sample positions in sixteenths of a pixel.
inline constexpr int8_t kD3D10StandardSamplePositions2x[2][2] = {{4, 4}, {-4, -4}};
inline constexpr int8_t kD3D10StandardSamplePositions4x[4][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};

bool IsRasterizationPotentiallyDone(const xenos::RegisterFile& registers, bool primitive_polygonal);
bool IsRasterizationDone(const xenos::RegisterFile& registers, bool primitive_polygonal, bool ignore_depth_test);
bool IsDepthTestNeverPassing(const xenos::RegisterFile& registers);
// RB_DEPTHCONTROL as it matters: 0 without colour-and-depth rendering, the test
// and write bits cleared for a test that always passes without writes.
uint32_t GetNormalizedDepthControl(const xenos::RegisterFile& registers);
// Four bits per colour target that the pixel shader writes (`written_targets`,
// bit i for target i): the components written, with those the format lacks
// set too; 0 for a target that writes none of its components.
uint32_t GetNormalizedColorMask(const xenos::RegisterFile& registers, uint32_t written_targets);
bool IsPixelShaderNeededWithRasterization(const Shader& shader, const xenos::RegisterFile& registers,
                                          bool memexport_used);
std::pair<float, float> GetPreferredFacePolygonOffset(const xenos::RegisterFile& registers,
                                                      bool primitive_polygonal);
// The registers (RB_STENCILREFMASK or its back-face twin) whose reference and
// masks the front and the back faces take: the back face's own when back
// faces have stencil state of their own. `separate_faces` false: the host
// takes one value for both faces, that of the faces drawn (the back face's
// when front faces are culled).
std::pair<uint32_t, uint32_t> GetStencilRegisters(const xenos::RegisterFile& registers, bool primitive_polygonal,
                                                  uint32_t normalized_depth_control, bool separate_faces);
bool GetHostDepthPolygonOffsetIfNeeded(const xenos::RegisterFile& registers, bool primitive_polygonal,
                                       uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                       HostDepthPolygonOffset& out);

struct HostViewportOptions {
  uint32_t draw_resolution_scale_x = 1;
  uint32_t draw_resolution_scale_y = 1;
  bool origin_bottom_left = false;
  // Host pixels.
  uint32_t x_max = 8192;
  uint32_t y_max = 8192;
  bool allow_reverse_z = false;
  bool convert_z_to_float24 = false;
  bool full_float24_in_0_to_1 = false;
  bool pixel_shader_writes_depth = false;
};
HostViewport GetHostViewport(const XenosSettings& settings, const xenos::RegisterFile& registers,
                             const HostViewportOptions& options, uint32_t normalized_depth_control);

Scissor GetScissor(const xenos::RegisterFile& registers, bool clamp_to_surface_pitch);

// Appends the guest memory ranges that the shader's memory export writes.
void AddMemExportRanges(const xenos::RegisterFile& registers, const Shader& shader,
                        std::vector<MemExportRange>& ranges);

// Resolves.

// Bits 0-9 pitch in tiles, 10-11 MSAA samples, 12 depth, 13-23 base tile,
// 24-27 format, 28 64 bits per pixel, 29 fill the half-pixel offset.
struct ResolveEDRAMLayout {
  uint32_t value = 0;
  uint32_t pitch_tiles() const { return value & 0x3FF; }
  uint32_t msaa_samples() const { return (value >> 10) & 3; }
  bool is_depth() const { return (value >> 12) & 1; }
  uint32_t base_tile() const { return (value >> 13) & 0x7FF; }
  uint32_t format() const { return (value >> 24) & 0xF; }
  bool is_64bpp() const { return (value >> 28) & 1; }
  bool fill_half_pixel_offset() const { return (value >> 29) & 1; }
};

// Bits 0-3 X offset inside the first tile and bit 4 Y offset (8-pixel units),
// 5-15 width in 8-pixel units, 16-18 and 19-21 the draw resolution scale.
struct ResolveCoordinates {
  uint32_t value = 0;
  uint32_t x_offset_8px() const { return value & 0xF; }
  uint32_t y_offset_8px() const { return (value >> 4) & 1; }
  uint32_t width_8px() const { return (value >> 5) & 0x7FF; }
  uint32_t scale_x() const { return (value >> 16) & 7; }
  uint32_t scale_y() const { return (value >> 19) & 7; }
};

// CopySampleSelect: 0-3 one sample, 4 samples 0 and 1, 5 samples 2 and 3, 6 all.
uint32_t SanitizeCopySampleSelect(uint32_t select, uint32_t msaa_samples, bool is_depth);

struct TileSpan {
  uint32_t first_tile = 0;
  uint32_t row_length = 0;
  uint32_t rows = 0;
  uint32_t pitch = 0;
};
TileSpan GetResolveEDRAMTileSpan(ResolveEDRAMLayout layout, ResolveCoordinates coordinates, uint32_t height_8px);

struct ResolveCopyShaderConstants {
  uint32_t edram_layout = 0;
  uint32_t coordinates = 0;
  uint32_t dest_info = 0;
  uint32_t dest_coordinate_info = 0;
  uint32_t dest_base = 0;
};

struct ResolveClearShaderConstants {
  uint32_t clear_value[2] = {};
  uint32_t edram_layout = 0;
  uint32_t coordinates = 0;
};

struct ResolveCopyShaderTraits {
  const char* debug_name;
  // The fourth is log2 of the pixels one thread group covers horizontally;
  // the others are the back ends'.
  uint32_t values[5];
};
inline constexpr uint32_t kResolveCopyShaderCount = 9;
// Index kResolveCopyShaderCount means no shader.
extern const ResolveCopyShaderTraits kResolveCopyShaderInfo[kResolveCopyShaderCount];

struct ResolveRequest {
  uint32_t rb_copy_control = 0;
  ResolveEDRAMLayout depth_layout;
  ResolveEDRAMLayout color_layout;
  uint32_t depth_base_tile = 0;
  uint32_t color_base_tile = 0;
  ResolveCoordinates coordinates;
  uint32_t height_8px = 0;
  // RB_COPY_DEST_INFO with the format (bits 7-12) and exponent bias (16-21)
  // in use, bit 24 cleared for depth copies.
  uint32_t dest_info = 0;
  // Bits 0-9 pitch / 32, 10-19 height / 32, 20-23 and 24-27 the X and Y offset
  // inside the tiling alignment block (8-pixel units), 28-30 the sample select.
  uint32_t dest_coordinate_info = 0;
  uint32_t dest_base = 0;
  uint32_t dest_modified_start = 0;
  uint32_t dest_modified_length = 0;
  uint32_t depth_clear = 0;
  uint32_t color_clear = 0;
  uint32_t color_clear_low = 0;

  bool IsCopyingDepth() const { return (rb_copy_control & 4) != 0; }
  bool IsClearingDepth() const { return (rb_copy_control >> 9) & 1; }
  bool IsClearingColor() const { return ((rb_copy_control >> 8) & 1) && !IsCopyingDepth(); }
  ResolveEDRAMLayout CopiedLayout() const { return IsCopyingDepth() ? depth_layout : color_layout; }
  uint32_t SampleSelect() const { return (dest_coordinate_info >> 28) & 7; }

  TileSpan GetCopyEDRAMTileSpan() const;
  ResolveClearShaderConstants GetDepthClearShaderConstants() const;
  ResolveClearShaderConstants GetColorClearShaderConstants() const;
  std::pair<uint32_t, uint32_t> GetClearShaderGroupCount(uint32_t scale_x, uint32_t scale_y) const;
  // The copy shader's index (kResolveCopyShaderCount for none, then both
  // group counts are 0), its constants and group counts.
  uint32_t GetCopyShader(uint32_t scale_x, uint32_t scale_y, ResolveCopyShaderConstants& constants,
                         uint32_t& group_count_x, uint32_t& group_count_y) const;
};

// Decodes the resolve registers and the resolve rectangle. False (logged)
// when there is nothing to do.
bool GetResolveInfo(const XenosSettings& settings, const xenos::RegisterFile& registers,
                    const IPhysicalMemory& memory, uint32_t scale_x, uint32_t scale_y,
                    bool fixed_16_divided_by_32, bool fixed_16_16_16_16_divided_by_32, ResolveRequest& out);

}  // namespace qel::gpu::draw_state
