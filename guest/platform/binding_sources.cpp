/*
 * Chooses what a texture slot or a vector register receives while a material is bound. The texture
 * routines look up a texture through a record or a handle and write both the slot's texture and
 * its sampler, and two of them fall back to a built-in texture. The vector routine copies one of
 * three title constants, selected by the camera settings and a mode.
 */
#include "guest/platform/binding_sources.h"

#include <cstring>

#include "guest/core/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/texture_slots.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {
namespace es = env_slot;

// Answers 0 for an index of kCount or more, so an object with no slot never yields an address past
// the table.
u32 SlotRecord(Guest& g, u32 object) {
  const u32 index = g.Read<u32>(object + es::kObjectSlot);
  return index < es::kCount ? guest::core::title::kRecords + es::kRecordSize * index : 0;
}
}  // namespace

void TextureBindingApplySampled(Guest& g, u32 binding, u32 slot) {
  if (const u32 texture = g.At<SampledBinding>(binding).texture; texture != 0) {
    SetSlotTexture(g, slot, texture);
    const u8 mip = g.At<SampledBinding>(binding).mip;
    // The addressing byte is sign-extended before it becomes a u32, so 0xFF reaches the sampler
    // call as 0xFFFFFFFF and not as 255.
    SetTextureSlotSampler(g, slot, static_cast<u32>(static_cast<s8>(g.At<SampledBinding>(binding).addressing)),
                          g.At<SampledBinding>(binding).linear, mip, mip);
  } else {
    SetSlotTexture(g, slot, guest::core::title::kBuiltinTextureB);
    SetTextureSlotSampler(g, slot, 1, 0, 0, 0);
  }
}

// The callers pass the render context second, the slot third.
void BindFilteredTexture(Guest& g, u32 record, u32, u32 slot) {
  const u32 texture = g.At<FilteredTexture>(record).texture;
  // An early return leaves the slot's previous texture and sampler in force.
  if (texture == 0) return;
  SetSlotTexture(g, slot, texture);
  // Guest words are big-endian, so the low byte of the word at +20 sits at +23.
  SetTextureSlotSampler(g, slot, 1, g.Read<u8>(record + offsetof(FilteredTexture, linear) + 3), 0, 0);
}
GUEST_FUNCTION(0x820E1788, BindFilteredTexture);

void BindEnvSlotTexture(Guest& g, u32, u32 binding, u32 slot, u32 handle) {
  SetTextureSlotSampler(g, slot, 1, 1, 1, 0);
  const u32 object = core::ResolveHandle(g, handle);
  // Bit 1 of the word at binding + 4 forces the built-in texture even for an owned slot.
  if (object != 0 && EnvSlotIsOwnedBy(g, handle) && (g.Read<u32>(binding + 4) & 2) == 0) {
    const u32 record = SlotRecord(g, object);
    SetSlotTexture(g, slot, EnvSlotRecordIsComplete(g, record) ? record : guest::core::title::kBuiltinTextureA);
    return;
  }
  SetSlotTexture(g, slot, guest::core::title::kBuiltinTextureA);
}
GUEST_FUNCTION(0x820E1470, BindEnvSlotTexture);

void SelectSettingsVector(Guest& g, u32 mode, u32, u32 out) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  u32 vector = 0;
  if (settings == 0 || g.Read<u8>(settings + globals::kSettingsVectorByte) == 0) {
    vector = guest::platform::title::kSettingsVectorDefault;
  } else if (mode == 0) {
    vector = guest::platform::title::kSettingsVector0;
  } else if (mode == 1) {
    vector = guest::platform::title::kSettingsVector1;
  }
  // A mode other than 0 or 1 leaves out untouched when the settings byte is set. The address is
  // rounded down to 16, so 0x1008 writes at 0x1000.
  if (vector != 0) std::memmove(g.Host(out & ~15u), g.Host(vector), 16);
}
GUEST_FUNCTION(0x820E3EC0, SelectSettingsVector);

}  // namespace corvale::guest::platform
