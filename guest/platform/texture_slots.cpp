/*
 * Points device texture slots at texture headers in guest memory and sets how those slots sample.
 * SetSlotTexture does the plain binds with the slot's dirty bit, and the render-texture and
 * built-in binds then write sampler state over whatever the slot had. The last write to a slot
 * wins, so a caller that wants its own sampling must set it after the bind.
 */
#include "guest/platform/texture_slots.h"

#include "guest/console/graphics_library.h"
#include "guest/console/texture_library.h"
#include "guest/platform/device_setup.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/core/title_data.h"

namespace corvale::guest::platform {

namespace {
using console::gfx::SamplerState;

void SetSampler(Guest& g, SamplerState state, u32 slot, u32 value) {
  console::GfxSetSamplerState(g, GraphicsDevice(g), state, slot, value);
}
}  // namespace

void SetSlotTexture(Guest& g, u32 slot, u32 texture) {
  console::GfxSetTexture(g, GraphicsDevice(g), slot, texture, SlotDirtyBit(slot));
}

void RenderTextureBindToSlot(Guest& g, u32, u32 texture, u32 slot, u32 target) {
  const RenderTexture& rt = g.At<RenderTexture>(texture);
  const u32 mode = rt.mode;
  // The embedded 52-byte header for mode 1 is the default; the branches below replace it in the
  // other modes.
  u32 header = texture + offsetof(RenderTexture, single);
  if (rt.colour_format != 0) {
    if (mode == 0) {
      header = texture + offsetof(RenderTexture, colour);
    } else if (mode == 2) {
      // Target 2 gives 52 + 52 * 2 = 156, the third colour header. The target is not range
      // checked, so it must be 0 to 4.
      header = target == 4 ? texture + offsetof(RenderTexture, depth)
                           : texture + offsetof(RenderTexture, colour) + 52 * target;
    }
  } else if (mode != 1) {
    // With no colour format, modes other than 1 can offer only the depth texture, whatever the
    // target.
    header = texture + offsetof(RenderTexture, depth);
  }
  SetSlotTexture(g, slot, header);
  const u32 device = GraphicsDevice(g);
  WriteFetchField(g, device, slot, fetch::kClampX, 2);
  WriteFetchField(g, device, slot, fetch::kClampY, 2);
  // Four-colour textures are sampled with filter 0, the others with 1 (linear). Clamp Z and the
  // anisotropy limit are not touched here and keep the slot's earlier values.
  const u32 filter = mode == 2 ? 0 : 1;
  SetSampler(g, SamplerState::kMagFilter, slot, filter);
  SetSampler(g, SamplerState::kMinFilter, slot, filter);
  WriteFetchField(g, device, slot, fetch::kMipFilter, 0);
}
GUEST_FUNCTION(0x820B0480, RenderTextureBindToSlot);

void RenderTextureGetParameters(Guest& g, u32 texture, u32 width, u32 height, u32 colour_format, u32 depth_format,
                                u32 mode, u32 sixth) {
  // The order must match the six words that start at RenderTexture::width: i = 4 reads 748 + 16 =
  // 764, the mode.
  const u32 outputs[] = {width, height, colour_format, depth_format, mode, sixth};
  for (u32 i = 0; i < 6; ++i) {
    if (outputs[i] != 0) g.Write<u32>(outputs[i], g.Read<u32>(texture + offsetof(RenderTexture, width) + 4 * i));
  }
}
GUEST_FUNCTION(0x820AFFB0, RenderTextureGetParameters);

void SetTextureSlotSampler(Guest& g, u32 slot, u32 addressing, u8 linear, u8 mip_linear, u8 anisotropic) {
  const u32 device = GraphicsDevice(g);
  // 0 wraps and 2 clamps, so addressing 2 writes X = 2 and Y = 0. Values above 3 clamp both.
  WriteFetchField(g, device, slot, fetch::kClampX, addressing == 0 || addressing == 3 ? 0 : 2);
  WriteFetchField(g, device, slot, fetch::kClampY, addressing == 0 || addressing == 2 ? 0 : 2);
  WriteFetchField(g, device, slot, fetch::kClampZ, 2);
  SetSampler(g, SamplerState::kMagFilter, slot, linear != 0 ? 1 : 0);
  // The anisotropic flag counts only together with linear; alone it still gives 0.
  SetSampler(g, SamplerState::kMinFilter, slot, linear == 0 ? 0 : anisotropic != 0 ? 4 : 1);
  WriteFetchField(g, device, slot, fetch::kMipFilter, mip_linear != 0 ? 1 : 0);
  SetSampler(g, SamplerState::kMaxAnisotropy, slot, 8);
}

void BindBuiltinTexture(Guest& g, u32 slot, u8 want_a, u8 want_b) {
  // want_a is tested first, so it wins when both flags are set.
  const u32 texture = want_a != 0   ? guest::core::title::kBuiltinTextureA
                      : want_b != 0 ? guest::core::title::kBuiltinTextureB
                                    : guest::core::title::kBuiltinTextureC;
  SetSlotTexture(g, slot, texture);
  SetTextureSlotSampler(g, slot, 1, 1, 0, 0);
}
GUEST_FUNCTION(0x820B0F48, BindBuiltinTexture);

void BindPreviousFrontBuffer(Guest& g, u32 slot) {
  // Picks the other of two buffers: index 0 gives 1, and a non-zero index gives 0.
  const u32 index = g.Read<u32>(guest::core::title::kFrontBufferIndex) == 0 ? 1 : 0;
  console::GfxSetTextureFlagged(g, GraphicsDevice(g), slot,
                                guest::core::title::kFrontBufferTextures + kFrontBufferTextureSize * index, SlotDirtyBit(slot), 1);
}
GUEST_FUNCTION(0x820B1378, BindPreviousFrontBuffer);

}  // namespace corvale::guest::platform
