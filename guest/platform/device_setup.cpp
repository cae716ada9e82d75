/*
 * Puts the graphics device into its starting state and runs the present handshake. Sampler
 * defaults go partly through library calls and partly straight into the device record's fetch
 * constants, where each write also marks the slot dirty. CreateGpuCallbackEvent must run before
 * the first present, because the present waits on the event it stores and relies on the callback
 * it registers.
 */
#include "guest/platform/device_setup.h"

#include "guest/console/graphics_library.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

u32 FieldAddress(u32 device, u32 slot, FetchField field) {
  return device + offsetof(console::gfx::DeviceRecord, fetch_constants) + console::gfx::kFetchConstantSize * slot + 4 * field.word;
}

}  // namespace

// Slot 0 is bit 31 and slot 15 is bit 16, counting from the least significant bit. The slot must
// be below 32, since a shift of 64 is undefined.
u64 SlotDirtyBit(u32 slot) { return 0x8000000000000000ull >> (slot + 32); }

void WriteFetchField(Guest& g, u32 device, u32 slot, FetchField field, u32 value) {
  const u32 at = FieldAddress(device, slot, field);
  // kClampX, with shift 10 and width 3, has the mask 0x1C00; a value of 2 is stored as 0x800.
  // Value bits beyond the width are masked off, so they cannot spill into neighbouring fields.
  const u32 mask = ((1u << field.width) - 1) << field.shift;
  g.Write<u32>(at, (g.Read<u32>(at) & ~mask) | ((value << field.shift) & mask));
  const u32 dirty = device + offsetof(console::gfx::DeviceRecord, fetch_dirty_mask);
  // Adds to the mask and keeps the bits of other slots that are still pending.
  g.Write<u64>(dirty, g.Read<u64>(dirty) | SlotDirtyBit(slot));
}

// The inverse of WriteFetchField for values that fit the width; it leaves the dirty mask alone.
u32 ReadFetchField(Guest& g, u32 device, u32 slot, FetchField field) {
  return (g.Read<u32>(FieldAddress(device, slot, field)) >> field.shift) & ((1u << field.width) - 1);
}

void SetDefaultRenderState(Guest& g) {
  using console::gfx::RenderState;
  // Kept as raw float bits because the table carries each value as a u32, whatever type the state
  // has.
  const u32 k1 = g.Read<u32>(guest::core::title::kFloatOne);
  const struct {
    RenderState state;
    u32 value;
  } defaults[] = {
      {RenderState::kDepthEnable, 1},        {RenderState::kFillMode, 0},
      {RenderState::kDepthWriteEnable, 1},   {RenderState::kAlphaTestEnable, 0},
      {RenderState::kBlendSource, 1},        {RenderState::kBlendDestination, 0},
      {RenderState::kCullMode, 0},           {RenderState::kDepthFunction, 6},
      {RenderState::kAlphaReference, 128},   {RenderState::kAlphaFunction, 4},
      {RenderState::kBlendEnable, 0},        {RenderState::kStencilEnable, 0},
      {RenderState::kStencilFail, 0},        {RenderState::kStencilDepthFail, 0},
      {RenderState::kStencilPass, 0},        {RenderState::kStencilFunction, 7},
      {RenderState::kStencilReference, 0},   {RenderState::kStencilMask, 0xFFFFFFFF},
      {RenderState::kStencilWriteMask, 0xFFFFFFFF},
      {RenderState::kWrap0, 0},              {RenderState::kWrap1, 0},
      {RenderState::kWrap2, 0},              {RenderState::kWrap3, 0},
      {RenderState::kPointSize, k1},         {RenderState::kPointSizeMin, k1},
      {RenderState::kRecordedStateA, 0},     {RenderState::kMultisampleEnable, 1},
      {RenderState::kMultisampleMask, 0xFFFFFFFF},
      {RenderState::kPointSizeMax, g.Read<u32>(guest::platform::title::kPointSizeMax)},
      {RenderState::kColorWriteEnable, 15},  {RenderState::kBlendOperation, 0},
      {RenderState::kPrimitiveResetEnable, 0}, {RenderState::kPrimitiveResetIndex, 0xFFFF},
      {RenderState::kGammaWriteEnable, 1},   {RenderState::kScissorEnable, 1},
  };
  // Applied in table order, one library call for each entry.
  for (const auto& d : defaults) console::GfxSetRenderState(g, GraphicsDevice(g), d.state, d.value);

  using console::gfx::SamplerState;
  // Gives all 16 slots the same sampler defaults. The fields named in fetch are written directly,
  // the others through GfxSetSamplerState.
  for (u32 s = 0; s < 16; ++s) {
    const u32 device = GraphicsDevice(g);
    WriteFetchField(g, device, s, fetch::kClampX, 2);
    WriteFetchField(g, device, s, fetch::kClampY, 2);
    WriteFetchField(g, device, s, fetch::kClampZ, 2);
    WriteFetchField(g, device, s, fetch::kBorderColour, 0);
    console::GfxSetSamplerState(g, device, SamplerState::kMagFilter, s, 1);
    console::GfxSetSamplerState(g, device, SamplerState::kMinFilter, s, 1);
    WriteFetchField(g, device, s, fetch::kMipFilter, 1);
    console::GfxSetSamplerState(g, device, SamplerState::kLodBias, s, 0);
    console::GfxSetSamplerState(g, device, SamplerState::kMaxMipLevel, s, 0);
    console::GfxSetSamplerState(g, device, SamplerState::kMaxAnisotropy, s, 4);
    WriteFetchField(g, device, s, fetch::kTrilinearClamp, 3);
  }
}

GUEST_FUNCTION(0x820B1428, SetDefaultRenderState);

void CreateGpuCallbackEvent(Guest& g) {
  // The event is stored before the callback is registered, so OnGpuCallback finds the handle
  // however early it runs. In the usual CreateEvent argument order, the zeros ask for an
  // auto-reset event that starts unsignalled, so each completed wait uses up one signal.
  g.Write<u32>(guest::platform::title::kGpuCallbackEvent, g.Call(guest::console::routine::CreateEvent, 0u, 0u, 0u, 0u));
  g.Call(guest::console::routine::GfxSetCallback, GraphicsDevice(g), AddressOf(guest::platform::routine::OnGpuCallback));
}
GUEST_FUNCTION(0x820B12E0, CreateGpuCallbackEvent);

// Does nothing but signal, which releases the thread waiting in PresentCurrentFrontBuffer.
void OnGpuCallback(Guest& g, u32) { g.Call(guest::console::routine::SetEvent, g.Read<u32>(guest::platform::title::kGpuCallbackEvent)); }
GUEST_FUNCTION(0x820B12D0, OnGpuCallback);

// The wait has no time-out: the graphics library's present calls the
// completion callback, which signals the event.
void PresentCurrentFrontBuffer(Guest& g) {
  // Present, wait and swap must stay in this order: the present leads to the signal, and the swap
  // may go ahead only after it. Waiting first would block forever if no signal were pending.
  g.Call(guest::console::routine::GfxPresent, GraphicsDevice(g));
  g.Call(guest::console::routine::WaitForSingleObject, g.Read<u32>(guest::platform::title::kGpuCallbackEvent), kInfinite);
  // The front-buffer index is read after the wait and scaled by the texture size to find the
  // texture's address.
  g.Call(guest::console::routine::GfxSwap, GraphicsDevice(g),
         guest::core::title::kFrontBufferTextures + kFrontBufferTextureSize * g.Read<u32>(guest::core::title::kFrontBufferIndex),
         guest::core::title::kSwapParameters);
}

void SetDeviceThreadOwnership(Guest& g, u8 own) {
  if (own != 0) {
    console::GfxAcquireThreadOwnership(g, GraphicsDevice(g));
  } else {
    console::GfxReleaseThreadOwnership(g, GraphicsDevice(g));
  }
}
GUEST_FUNCTION(0x820B12B8, SetDeviceThreadOwnership);

}  // namespace corvale::guest::platform
