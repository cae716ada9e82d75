#pragma once

// The back end's own shaders: gamma ramp application, FXAA and the resolve
// downscale. Most are SPIR-V compiled at build time; the red/blue fallbacks
// and FXAA are GLSL compiled with glslang when the context is set up.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {

// GLSL 450 for Vulkan 1.0 to SPIR-V 1.0. `stage_mask` is one
// VkShaderStageFlagBits of vertex to compute; includes are refused.
bool CompileGlslToSpirv(VkShaderStageFlags stage_mask, std::string_view source, std::vector<uint32_t>& spirv,
                        std::string& error);

namespace builtin_shaders {

std::span<const uint32_t> FullscreenVs();
// Fragment shaders: table or PWL, with or without luma in alpha.
std::span<const uint32_t> ApplyGammaPs(bool pwl, bool luma);
// Compute shaders writing a storage image.
std::span<const uint32_t> ApplyGammaCs(bool pwl, bool luma);
std::span<const uint32_t> ResolveDownscaleCs();

// Render target shaders. `index` is a resolve copy shader index (0-8);
// `scaled` picks the variant that reads the draw resolution scale from its
// constants. Empty for values without a shader.
std::span<const uint32_t> ResolveCopyCs(uint32_t index, bool scaled);
std::span<const uint32_t> EdramClearCs(bool bpp64, bool scaled);
// `msaa_samples`: 0 one sample, 1 two, 2 four.
std::span<const uint32_t> HostDepthStoreCs(uint32_t msaa_samples);
std::span<const uint32_t> TransferVs();

// The GLSL of a gamma shader whose source has red and blue swapped.
std::string ApplyGammaRedBlueFallbackGlsl(bool pwl, bool luma, bool compute);
std::string FxaaGlsl(bool extreme);

}  // namespace builtin_shaders
}  // namespace qel::gpu::vulkan
