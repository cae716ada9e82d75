// The generated transfer and dump modules pass SPIR-V validation for every
// mode, format family, sample count and device option that changes them.

#include "gpu/vulkan/render_target_shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/vulkan/testing/spirv_validation.h"

namespace qel::gpu::vulkan {
namespace {

using testing::SpirvBytes;

// Builds transfer and dump modules for two option sets, one at its defaults and one with the
// optional features on, and runs each through the SPIR-V validator. Nested loops turn mode, sample
// count and formats into a shader key, the key and options into a module, and the module into an
// error string that must be empty. No device is needed, and what the shaders compute isn't
// checked.
std::vector<RenderTargetShaderOptions> OptionSets() {
  RenderTargetShaderOptions plain;
  RenderTargetShaderOptions rich;
  rich.scale_x = 2;
  rich.scale_y = 3;
  rich.msaa_2x_attachments_supported = true;
  rich.sample_rate_shading = true;
  rich.stencil_export = true;
  rich.gamma_as_unorm16 = true;
  rich.r16g16_snorm_as_sfloat = true;
  rich.depth_float24_round = true;
  // 16-bit and 32-bit float formats through integer views.
  rich.integer_transfer_formats = {0xC0F0, 0xC0F0, 0xC0F0};
  return {plain, rich};
}

TEST(RenderTargetShaders, EveryTransferModuleValidates) {
  const uint32_t color_formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};
  for (const RenderTargetShaderOptions& options : OptionSets()) {
    for (uint32_t mode = 0; mode < kOwnershipTransferModeCount; ++mode) {
      const TransferModeInfo info = kTransferModes[mode];
      // Bit 8 of the layout's set mask tells a colour source from a depth one. Depth has just
      // formats 0 and 1, so the loops below skip higher numbers for a side that isn't colour.
      const bool source_color = kTransferLayouts[info.layout].set_mask & 8;
      const bool dest_color = info.output == TransferOutput::kColor;
      for (uint32_t samples : {0u, 1u, 2u}) {
        for (uint32_t source_format : color_formats) {
          if (!source_color && source_format > 1) continue;
          for (uint32_t dest_format : color_formats) {
            if (!dest_color && dest_format > 1) continue;
            // Modes 6 and 7 also take a host sample count, run in the opposite direction: samples
            // 0, 1, 2 give 2, 1, 0.
            const uint32_t host_samples = (mode == 6 || mode == 7) ? 2 - samples : 0;
            // The other sample count is (samples + 1) % 3, giving the pairs 0 and 1, 1 and 2, 2
            // and 0, so the two differ in each key.
            const auto key = OwnershipTransferShaderKey::Make(samples, 0, dest_format, (samples + 1) % 3, host_samples,
                                                              source_format, OwnershipTransferMode(mode));
            const std::string errors =
                testing::ValidateSpirv(SpirvBytes(BuildOwnershipTransferShader(key, options)), 0x00010000);
            // Stops at the first bad module and prints its key in hex, which is enough to rebuild
            // that one shader.
            ASSERT_TRUE(errors.empty()) << std::hex << "key 0x" << key.key << ": " << errors;
          }
        }
      }
    }
  }
}

TEST(RenderTargetShaders, EveryDumpModuleValidates) {
  for (const RenderTargetShaderOptions& options : OptionSets()) {
    for (uint32_t samples : {0u, 1u, 2u}) {
      for (uint32_t format : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 12u, 14u, 15u}) {
        const auto key = EdramDumpPipelineKey::Make(samples, format, false);
        const std::string errors = testing::ValidateSpirv(SpirvBytes(BuildEdramDumpShader(key, options)), 0x00010000);
        ASSERT_TRUE(errors.empty()) << std::hex << "key 0x" << key.key << ": " << errors;
      }
      for (uint32_t format : {0u, 1u}) {
        const auto key = EdramDumpPipelineKey::Make(samples, format, true);
        const std::string errors = testing::ValidateSpirv(SpirvBytes(BuildEdramDumpShader(key, options)), 0x00010000);
        ASSERT_TRUE(errors.empty()) << std::hex << "key 0x" << key.key << ": " << errors;
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
