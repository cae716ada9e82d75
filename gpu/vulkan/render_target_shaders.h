#pragma once

// Shaders of the host render target path made per key at run time: the
// ownership transfer fragment shaders, which redraw EDRAM tiles taken over by
// another render target while keeping the EDRAM bits, and the compute
// shaders that dump a render target into the EDRAM buffer in the guest's
// layout and encoding. Both are SPIR-V 1.0 modules.

#include <array>
#include <cstdint>
#include <vector>

namespace qel::gpu::vulkan {

// What the generated code depends on besides its key.
struct RenderTargetShaderOptions {
  uint32_t scale_x = 1;
  uint32_t scale_y = 1;
  bool msaa_2x_attachments_supported = false;
  bool sample_rate_shading = false;
  bool stencil_export = false;
  bool gamma_as_unorm16 = false;
  bool r16g16_snorm_as_sfloat = false;
  bool r16g16b16a16_snorm_as_sfloat = false;
  bool depth_float24_round = false;
  // Per MSAA samples field (1x, 2x, 4x): bit f set when colour format f is
  // read and written through an integer transfer view.
  std::array<uint16_t, 3> integer_transfer_formats{};

  bool IsIntegerView(uint32_t color_format, uint32_t msaa_samples) const {
    return msaa_samples < 3 && ((integer_transfer_formats[msaa_samples] >> (color_format & 15)) & 1);
  }
};

// Bits 0-1 destination samples, 2-3 destination colour attachment, 4-7
// destination format, 8-9 source samples, 10-11 host depth samples, 12-15
// source format, 16-19 the mode.
enum class OwnershipTransferMode : uint32_t {
  kColorSourceDepthTarget = 0,
  kColorSourceColorTarget = 1,
  kDepthSourceDepthTarget = 2,
  kDepthSourceColorTarget = 3,
  kColorSourceStencilBit = 4,
  kDepthSourceStencilBit = 5,
  kColorSourceHostDepthImage = 6,
  kDepthSourceHostDepthImage = 7,
  kColorSourceHostDepthBuffer = 8,
  kDepthSourceHostDepthBuffer = 9,
};
inline constexpr uint32_t kOwnershipTransferModeCount = 10;

struct OwnershipTransferShaderKey {
  uint32_t key = 0;

  static OwnershipTransferShaderKey Make(uint32_t dest_samples, uint32_t dest_attachment, uint32_t dest_format,
                                         uint32_t source_samples, uint32_t host_depth_samples, uint32_t source_format,
                                         OwnershipTransferMode mode) {
    return {(dest_samples & 3) | ((dest_attachment & 3) << 2) | ((dest_format & 15) << 4) |
            ((source_samples & 3) << 8) | ((host_depth_samples & 3) << 10) | ((source_format & 15) << 12) |
            ((uint32_t(mode) & 15) << 16)};
  }
  uint32_t dest_samples() const { return key & 3; }
  uint32_t dest_attachment() const { return (key >> 2) & 3; }
  uint32_t dest_format() const { return (key >> 4) & 15; }
  uint32_t source_samples() const { return (key >> 8) & 3; }
  uint32_t host_depth_samples() const { return (key >> 10) & 3; }
  uint32_t source_format() const { return (key >> 12) & 15; }
  OwnershipTransferMode mode() const { return OwnershipTransferMode((key >> 16) & 15); }
};

// What a mode writes and which transfer pipeline layout it uses.
enum class TransferOutput : uint8_t { kColor = 0, kDepth = 1, kStencilBit = 2 };
struct TransferModeInfo {
  TransferOutput output;
  uint32_t layout;
};
inline constexpr std::array<TransferModeInfo, kOwnershipTransferModeCount> kTransferModes = {{
    {TransferOutput::kDepth, 0},
    {TransferOutput::kColor, 0},
    {TransferOutput::kDepth, 1},
    {TransferOutput::kColor, 1},
    {TransferOutput::kStencilBit, 2},
    {TransferOutput::kStencilBit, 3},
    {TransferOutput::kDepth, 4},
    {TransferOutput::kDepth, 6},
    {TransferOutput::kDepth, 5},
    {TransferOutput::kDepth, 7},
}};
// Per transfer pipeline layout. Set bits: 1 the EDRAM buffer (host depth),
// 2 host depth image, 4 source depth and stencil, 8 source colour. Push
// constant bits: 1 "host_depth_address", 2 "address", 4 "stencil_mask".
struct TransferLayoutInfo {
  uint32_t set_mask;
  uint32_t push_constant_mask;
};
inline constexpr std::array<TransferLayoutInfo, 8> kTransferLayouts = {{
    {8, 2},
    {4, 2},
    {8, 6},
    {4, 6},
    {10, 3},
    {9, 3},
    {6, 3},
    {5, 3},
}};

std::vector<uint32_t> BuildOwnershipTransferShader(OwnershipTransferShaderKey key,
                                                   const RenderTargetShaderOptions& options);

// Bits 0-1 samples, 2-5 the colour or depth format, 6 depth.
struct EdramDumpPipelineKey {
  uint32_t key = 0;
  static EdramDumpPipelineKey Make(uint32_t msaa_samples, uint32_t format, bool is_depth) {
    return {(msaa_samples & 3) | ((format & 15) << 2) | (uint32_t(is_depth) << 6)};
  }
  uint32_t msaa_samples() const { return key & 3; }
  uint32_t format() const { return (key >> 2) & 15; }
  bool is_depth() const { return (key >> 6) & 1; }
};

std::vector<uint32_t> BuildEdramDumpShader(EdramDumpPipelineKey key, const RenderTargetShaderOptions& options);

}  // namespace qel::gpu::vulkan
