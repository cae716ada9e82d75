#pragma once

#include "guest/kit/kit.h"
#include "guest/platform/env_slots.h"

// Small sources that a material's binding program calls to put a texture
// into a texture slot with its sampler state (the texture they find, or a
// built-in one), or to pick a four-float vector.
namespace corvale::guest::platform {

void TextureBindingApplySampled(Guest& g, u32 binding, u32 slot);
// (record, render context (not read), slot): nothing for a null texture.
void BindFilteredTexture(Guest& g, u32 record, u32 context, u32 slot);
void BindEnvSlotTexture(Guest& g, u32 ignored, u32 binding, u32 slot, u32 handle);
void SelectSettingsVector(Guest& g, u32 mode, u32 ignored, u32 out);

// A sampled binding.
struct SampledBinding {
  u8 pad0[88];
  u8 addressing;  // signed
  u8 linear;  // signed
  u8 pad1[22];
  u8 mip;
  u8 pad2[3];
  be<u32> texture;
};
GUEST_OFFSET(SampledBinding, addressing, 88);
GUEST_OFFSET(SampledBinding, linear, 89);
GUEST_OFFSET(SampledBinding, mip, 112);
GUEST_OFFSET(SampledBinding, texture, 116);

// A filtered texture.
struct FilteredTexture {
  u8 pad0[20];
  be<u32> linear;  // its low byte used
  be<u32> texture;
};
GUEST_OFFSET(FilteredTexture, linear, 20);
GUEST_OFFSET(FilteredTexture, texture, 24);

namespace globals {
inline constexpr u32 kSettingsVectorByte = 49;
}  // namespace globals

}  // namespace corvale::guest::platform
