#pragma once

// The shaders the presenter paints the guest output with, written as DXBC
// assembly text by generator functions and assembled when the presenter is
// made: the vertex shader of a rectangle from a four-vertex strip, and the
// pixel shaders of the nine paint effects (bilinear, AMD FidelityFX CAS
// sharpening and resampling, FSR 1 EASU and RCAS, and the dithered forms of
// the final ones). Every pixel shader works on the output pixel (the integer
// position less the output offset) and writes alpha 1.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/error.h"

namespace qel::gpu::d3d12 {

inline constexpr uint32_t kPresenterEffectCount = 9;

// The 16 x 16 dither table: entry (y << 4) | x holds k, each of 0 to 255
// once; the value added is (k / 255 - 0.5) / 256.
const std::array<uint8_t, 256>& GetPresenterDitherTable();
float PresenterDitherValue(uint32_t x, uint32_t y);

// The number of 32-bit pixel constants of an effect's root signature.
uint32_t GetPresenterEffectConstantCount(uint32_t effect);
// Whether the effect's pixel shader samples with the static linear sampler.
bool DoesPresenterEffectUseSampler(uint32_t effect);

std::string GeneratePresenterVertexShader();
std::string GeneratePresenterPixelShader(uint32_t effect);

// The assembled containers.
Expected<std::vector<uint8_t>> AssemblePresenterVertexShader();
Expected<std::vector<uint8_t>> AssemblePresenterPixelShader(uint32_t effect);

}  // namespace qel::gpu::d3d12
