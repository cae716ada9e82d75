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

namespace sampled_binding {
inline constexpr u32 kAddressing = 88;  // u8, signed
inline constexpr u32 kLinear = 89;      // u8, signed
inline constexpr u32 kMip = 112;        // u8
inline constexpr u32 kTexture = 116;    // u32
}  // namespace sampled_binding
namespace filtered_texture {
inline constexpr u32 kLinear = 20;   // u32, its low byte used
inline constexpr u32 kTexture = 24;  // u32
}  // namespace filtered_texture

namespace globals {
inline constexpr u32 kSettingsVectorByte = 49;
}  // namespace globals

}  // namespace corvale::guest::platform
