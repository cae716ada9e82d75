#pragma once
// The 32-bit key of a guest texture sampler, the same for every back end.

#include <cstdint>

namespace qel::gpu {

// Bits 0-8 three host clamp modes (U, V, W); 9-10 the border colour (kept
// only when some mode clamps to the border); 11-13 magnification,
// minification and mip linear; 14-16 anisotropy (0 off, n: 2^(n-1)
// samples); 17-20 the mip minimum level; 21 the base map only.
struct SamplerKey {
  uint32_t value = 0;

  uint32_t address_mode(uint32_t axis) const { return (value >> (axis * 3)) & 7; }
  uint32_t border_color() const { return (value >> 9) & 3; }
  bool mag_linear() const { return (value >> 11) & 1; }
  bool min_linear() const { return (value >> 12) & 1; }
  bool mip_linear() const { return (value >> 13) & 1; }
  uint32_t anisotropy() const { return (value >> 14) & 7; }
  uint32_t mip_min_level() const { return (value >> 17) & 0xF; }
  bool mip_base_only() const { return (value >> 21) & 1; }

  friend bool operator==(SamplerKey a, SamplerKey b) { return a.value == b.value; }
};

}  // namespace qel::gpu
