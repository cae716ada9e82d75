// Draw support of the command processor: register writes that outdate its
// constant and texture bindings, the end of a primary buffer and shader
// loading.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gpu/core/texture_cache.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

namespace {

constexpr uint32_t kFloatConstantsFirst = 0x4000;
constexpr uint32_t kPixelFloatConstantsFirst = 0x4400;
constexpr uint32_t kFetchConstantsFirst = 0x4800;
constexpr uint32_t kFetchConstantsLast = 0x48BF;
constexpr uint32_t kBoolLoopConstantsFirst = 0x4900;
constexpr uint32_t kBoolLoopConstantsLast = 0x4927;

// Whether any of the bits first..last (inclusive) of a 256-bit map is set.
bool AnyBitInRange(const std::array<uint64_t, 4>& map, uint32_t first, uint32_t last) {
  for (uint32_t word = first / 64; word <= last / 64; ++word) {
    uint64_t mask = ~uint64_t{0};
    if (word == first / 64) mask &= ~uint64_t{0} << (first % 64);
    if (word == last / 64) mask &= ~uint64_t{0} >> (63 - last % 64);
    if (map[word] & mask) return true;
  }
  return false;
}

bool IsBitSet(const std::array<uint64_t, 4>& map, uint32_t bit) { return map[bit / 64] >> (bit % 64) & 1; }

}  // namespace

Shader* D3D12CommandProcessor::LoadShader(uint32_t shader_type, uint32_t, const uint32_t* microcode,
                                          uint32_t dword_count) {
  if (!pipeline_cache_) return nullptr;
  return pipeline_cache_->LoadShader(xenos::ShaderType(shader_type), microcode, dword_count);
}

bool D3D12CommandProcessor::CanEndSubmissionImmediately() const {
  if (!submission_open_) return true;
  if (GetXenosSettings().async_shader_compilation.Get()) return true;
  return !pipeline_cache_ || !pipeline_cache_->HasPendingCreation();
}

void D3D12CommandProcessor::OnPrimaryBufferEnd() {
  if (d3d12_driver_.d3d12_settings().submit_on_primary_buffer_end.Get() && submission_open_ &&
      CanEndSubmissionImmediately()) {
    EndSubmission(false);
  }
}

void D3D12CommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  CommandProcessor::WriteRegister(index, value);
  if (index < kFloatConstantsFirst) return;
  if (index < kFetchConstantsFirst) {
    if (!frame_open_) return;
    if (index < kPixelFloatConstantsFirst) {
      if (IsBitSet(float_constant_map_vertex_, (index - kFloatConstantsFirst) / 4)) {
        constant_buffers_up_to_date_ &= ~kConstantBufferFloatVertex;
      }
    } else if (IsBitSet(float_constant_map_pixel_, (index - kPixelFloatConstantsFirst) / 4)) {
      constant_buffers_up_to_date_ &= ~kConstantBufferFloatPixel;
    }
  } else if (index <= kFetchConstantsLast) {
    constant_buffers_up_to_date_ &= ~kConstantBufferFetch;
    if (texture_cache_) texture_cache_->TextureFetchConstantWritten((index & 0xFF) / 6);
    InvalidateVertexBufferResidency((index - kFetchConstantsFirst) / 2);
  } else if (index >= kBoolLoopConstantsFirst && index <= kBoolLoopConstantsLast) {
    constant_buffers_up_to_date_ &= ~kConstantBufferBoolLoop;
  }
}

void D3D12CommandProcessor::WriteRegistersFromMem(uint32_t first, const uint32_t* source, uint32_t count) {
  if (!count) return;
  // In 64 bits: a huge count must not wrap into a range that looks small.
  const uint64_t last = uint64_t{first} + count - 1;
  // The register file holds atomics, so the run is swapped value by value
  // rather than copied as one block; either way no per-register handler runs.
  const auto copy = [&] {
    xenos::RegisterFile& file = registers();
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t raw;
      std::memcpy(&raw, source + i, 4);
      file.Set(first + i, std::byteswap(raw));
    }
  };
  if (first >= kFloatConstantsFirst && last < kFetchConstantsFirst) {
    copy();
    if (!frame_open_) return;
    const uint32_t l = uint32_t(last);
    if (first < kPixelFloatConstantsFirst &&
        AnyBitInRange(float_constant_map_vertex_, (first - kFloatConstantsFirst) / 4,
                      (std::min(l, kPixelFloatConstantsFirst - 1) - kFloatConstantsFirst) / 4)) {
      constant_buffers_up_to_date_ &= ~kConstantBufferFloatVertex;
    }
    if (l >= kPixelFloatConstantsFirst &&
        AnyBitInRange(float_constant_map_pixel_, (std::max(first, kPixelFloatConstantsFirst) - kPixelFloatConstantsFirst) / 4,
                      (l - kPixelFloatConstantsFirst) / 4)) {
      constant_buffers_up_to_date_ &= ~kConstantBufferFloatPixel;
    }
    return;
  }
  if (first >= kBoolLoopConstantsFirst && last <= kBoolLoopConstantsLast) {
    copy();
    constant_buffers_up_to_date_ &= ~kConstantBufferBoolLoop;
    return;
  }
  if (first >= kFetchConstantsFirst && last <= kFetchConstantsLast) {
    copy();
    constant_buffers_up_to_date_ &= ~kConstantBufferFetch;
    if (texture_cache_) {
      texture_cache_->TextureFetchConstantsWritten((first & 0xFF) / 6, std::min((uint32_t(last) & 0xFF) / 6, 31u));
    }
    InvalidateVertexBufferResidencyRange((first - kFetchConstantsFirst) / 2, (uint32_t(last) - kFetchConstantsFirst) / 2);
    return;
  }
  // Register by register. Nothing past the register file is written: a run
  // whose count reaches past it (a corrupt packet) would otherwise keep each
  // value past the file as an extended register.
  if (last >= xenos::kRegisterCount) {
    if (first >= xenos::kRegisterCount) return;
    count = xenos::kRegisterCount - first;
  }
  CommandProcessor::WriteRegistersFromMem(first, source, count);
}

}  // namespace qel::gpu::d3d12
