// The graphics device start-up: the frame size, the swap and device
// parameters, the device, the front buffers, the three 1x1 textures, the
// default surfaces, the render resources and the scene surfaces; the
// renderer's start-up chain and the small render utilities next to it.
#include <tuple>

#include "guest/console/graphics_library.h"
#include "guest/kit/hook_sites.h"
#include "guest/kit/least_forms.h"
#include "guest/render/render_context.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

namespace gfx = console::gfx;

// Used directly for the swap and device parameters and the default surfaces. The start-up also
// stores both sizes in title words, and some later calls read them back from there.
inline constexpr u32 kFrameWidth = 1280;
inline constexpr u32 kFrameHeight = 720;
// Serves the device's back buffer, the colour surface and the 1x1 textures alike. The front
// buffers need two other words, one in the device parameters and one for their texture headers.
inline constexpr u32 kBackBufferFormat = 0x18280186;
inline constexpr u32 kFrontBufferFormat = 0x28280186;
inline constexpr u32 kFrontTextureFormat = 0x28280106;
inline constexpr u32 kDepthFormat = 0x1A220197;
inline constexpr u32 kRingSizeA = 0x20000;
inline constexpr u32 kRingSizeB = 0x400000;
inline constexpr u32 kWriteCombined = 0x404;
// The kWriteCombined bits plus one more high bit; only ring B is allocated with it.
inline constexpr u32 kRingAttributesB = 0x20000404;
inline constexpr u32 kRefreshRate = 60;

inline constexpr u32 kSystemObjectSlot = 15;
inline constexpr u32 kColourRow = 19072;         // render context: {r, g, b, a}

// Device creation parameters.
struct DeviceParameters {
  // The fields are big-endian because the guest reads this block straight from its own memory. The
  // pads are never set by name and stay zero from the Fill that precedes the field writes.
  be<u32> width;
  be<u32> height;
  be<u32> back_buffer_format;
  u8 pad0[4];
  be<u32> sample_mode;
  u8 pad1[28];
  be<u32> refresh_rate;
  be<u32> interval;
  be<u32> word_a;
  be<u32> word_b;
  be<u32> front_buffer_format;
  u8 pad2[8];
  be<u32> ring_size_a;
  be<u32> ring_a;
  be<u32> ring_size_b;
  be<u32> ring_b;
  be<u32> ring_word;
  u8 pad3[28];
};
// The size also fixes where the parameter blocks behind this one start in the start-up's frame,
// and as a multiple of 4 it lets Fill clear the block exactly.
GUEST_SIZE(DeviceParameters, 124);
GUEST_OFFSET(DeviceParameters, width, 0);
GUEST_OFFSET(DeviceParameters, height, 4);
GUEST_OFFSET(DeviceParameters, back_buffer_format, 8);
GUEST_OFFSET(DeviceParameters, sample_mode, 16);
GUEST_OFFSET(DeviceParameters, refresh_rate, 48);
GUEST_OFFSET(DeviceParameters, interval, 52);
GUEST_OFFSET(DeviceParameters, word_a, 56);
GUEST_OFFSET(DeviceParameters, word_b, 60);
GUEST_OFFSET(DeviceParameters, front_buffer_format, 64);
GUEST_OFFSET(DeviceParameters, ring_size_a, 76);
GUEST_OFFSET(DeviceParameters, ring_a, 80);
GUEST_OFFSET(DeviceParameters, ring_size_b, 84);
GUEST_OFFSET(DeviceParameters, ring_b, 88);
GUEST_OFFSET(DeviceParameters, ring_word, 92);

// Writes whole words, so a size that is not a multiple of 4 is rounded up: 6 would write 8 bytes.
// The callers here pass 124 and 16.
void Fill(Guest& g, u32 at, u32 size, u32 value) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, value);
}

// A physical block, or 0 after logging which one the system refused.
u32 AllocPhysical(Guest& g, u32 size, u32 alignment, u32 attributes, const char* what) {
  const u32 block = g.Call(guest::core::routine::PhysicalAlloc, size, alignment, attributes);
  if (block == 0) {
    QEL_LOG(qel::log::Core(), qel::log::kError,
            "corvale: graphics start-up failed: no physical memory for the {} ({} bytes)", what, size);
  }
  // A refusal is passed on as 0, so each caller has to test the block before binding or filling
  // it.
  return block;
}

// A 1x1 texture's memory, bound to its header and filled with `value`.
bool MakeTexture(Guest& g, u32 size, u32 header, u32 memory_global, u8 value, const char* what) {
  const u32 memory = AllocPhysical(g, size, 0x1000, kWriteCombined, what);
  // Stored before the test, so after a refused allocation the title's word holds 0 and not an
  // older address.
  g.Write<u32>(memory_global, memory);
  if (memory == 0) return false;
  g.Call(guest::console::routine::GfxBindTextureMemory, header, memory);
  g.Call(guest::console::routine::FillMemory, memory, u32{value}, size);
  return true;
}

}  // namespace

// A refused physical allocation ends the start-up at once with 0: nothing is
// bound to or written through a block at address 0.
u32 CreateGraphicsDevice(Guest& g) {
  g.Write<u32>(guest::core::title::kShutdownWord, 1);
  // The terms are the video mode (16), the device parameters, the colour and depth parameters (16
  // each), the extra depth word (4) and 64 bytes in front of them all. A new local block needs its
  // size added here as well as its offset below.
  GuestFrame frame(g, 16 + sizeof(DeviceParameters) + 16 + 16 + 4 + 64);
  // Arguments past the eighth go at the frame's parameter area (r1 + 84, + 92, ...).
  const u32 stack_args = frame.StackPointer() + 84;
  // From the start of the locals the blocks lie at +64 (mode), +80 (device), +204 (colour), +220
  // (depth) and +236 (extra word), ending at +240, which is the whole size asked for.
  const u32 mode = frame.Locals() + 64;
  const u32 params = mode + 16;
  const u32 colour_params = params + sizeof(DeviceParameters);
  const u32 depth_params = colour_params + 16;
  const u32 depth_extra = depth_params + 16;
  console::GetVideoMode(g, mode);

  g.Write<u32>(guest::core::title::kFrameWidth, kFrameWidth);
  g.Write<u32>(guest::render::title::kFrameWidthCopy, kFrameWidth);
  g.Write<u32>(guest::core::title::kFrameHeight, kFrameHeight);
  g.Write<u32>(guest::render::title::kFrameHeightCopy, kFrameHeight);
  // Any non-zero word at +12 of the video mode becomes exactly 1 in the flag byte.
  g.Write<u8>(guest::core::title::kFrontEndFlag, g.Read<u32>(mode + 12) != 0 ? 1 : 0);

  // Clears all seven words first; +0 and +4 are not written afterwards and stay 0. The words +16
  // and +20 take the first two words of the video mode, not the fixed frame size.
  g.Call(guest::console::routine::FillMemory, guest::core::title::kSwapParameters, 0u, 28u);
  g.Write<u32>(guest::core::title::kSwapParameters + 8, kFrameWidth);
  g.Write<u32>(guest::core::title::kSwapParameters + 12, kFrameHeight);
  g.Write<u32>(guest::core::title::kSwapParameters + 16, g.Read<u32>(mode));
  g.Write<u32>(guest::core::title::kSwapParameters + 20, g.Read<u32>(mode + 4));
  g.Write<u32>(guest::core::title::kSwapParameters + 24, 1);

  Fill(g, params, sizeof(DeviceParameters), 0);
  g.At<DeviceParameters>(params).width = kFrameWidth;
  g.At<DeviceParameters>(params).height = kFrameHeight;
  g.At<DeviceParameters>(params).back_buffer_format = kBackBufferFormat;
  // Read once and used for the device and for both default surfaces, so the three agree on it.
  const u32 sample_mode = g.Read<u32>(guest::render::title::kSampleMode);
  g.At<DeviceParameters>(params).sample_mode = sample_mode;
  g.At<DeviceParameters>(params).refresh_rate = kRefreshRate;
  g.At<DeviceParameters>(params).word_a = 1;
  g.At<DeviceParameters>(params).word_b = 1;
  g.At<DeviceParameters>(params).front_buffer_format = kFrontBufferFormat;

  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // The conditional covers the whole && expression: 1 needs both a settings object and a non-zero
  // fast_interval, and a missing object gives 2 without being read. The hook site receives this
  // choice, and its answer, cut to 32 bits, is what the device gets.
  const u32 chosen = settings != 0 && g.At<CameraSettings>(settings).fast_interval != 0 ? 1 : 2;
  const u64 interval = CallHookSite(g.ctx, g.base, HookSiteName::kPresentInterval, chosen);
  g.At<DeviceParameters>(params).interval = static_cast<u32>(interval);

  const u32 ring_a = AllocPhysical(g, kRingSizeA, 32, kWriteCombined, "command ring A");
  if (ring_a == 0) return 0;
  g.At<DeviceParameters>(params).ring_size_a = kRingSizeA;
  g.At<DeviceParameters>(params).ring_a = ring_a;
  g.At<DeviceParameters>(params).ring_size_b = kRingSizeB;
  const u32 ring_b = AllocPhysical(g, kRingSizeB, 32, kRingAttributesB, "command ring B");
  if (ring_b == 0) return 0;
  g.At<DeviceParameters>(params).ring_b = ring_b;
  g.At<DeviceParameters>(params).ring_word = 8;

  g.Call(guest::console::routine::GfxCreateDevice, 0u, 1u, 0u, 1u, params, guest::core::title::kGraphicsDevice);
  // Success is judged by the title's device word, whose address was the last argument, and not by
  // the call's return value.
  if (g.Read<u32>(guest::core::title::kGraphicsDevice) == 0) return 0;

  for (u32 i = 0; i < 2; ++i) {
    const u32 header = guest::core::title::kFrontBufferTextures + gfx::kTextureHeaderSize * i;
    // Eight arguments travel in registers, so these are the ninth to twelfth. Slots are 8 bytes
    // apart: the header goes in the second, at r1 + 92, and zeros go at + 84, + 100 and + 108.
    // They are written again for every call because the called routine may reuse its parameter
    // area.
    for (u32 k : {0u, 2u, 3u}) g.Write<u32>(stack_args + 8 * k, 0);
    g.Write<u32>(stack_args + 8, header);
    // The call answers the byte size the texture needs, so the header has to be made before its
    // memory can be allocated and bound.
    const u32 size = g.Call(guest::console::routine::GfxTextureHeader, g.Read<u32>(guest::render::title::kFrameWidthCopy),
                                 g.Read<u32>(guest::render::title::kFrameHeightCopy), 1u, 0u, kFrontTextureFormat, 0u, 0u,
                                 0xFFFFFFFFu);
    const u32 memory = AllocPhysical(g, size, 0, kWriteCombined, "front buffer");
    g.Write<u32>(guest::render::title::kFrontBufferMemory + 4 * i, memory);
    if (memory == 0) return 0;
    g.Call(guest::console::routine::GfxBindTextureMemory, header, memory);
  }
  // The value is a fill byte for the whole block, so each byte of the texture's memory becomes 0
  // or 255 whatever the texel layout.
  for (const auto& [header, memory, value, what] :
       {std::tuple{guest::core::title::kBuiltinTextureB, guest::render::title::kBlackMemory, u8{0}, "black texture"},
        std::tuple{guest::core::title::kBuiltinTextureC, guest::render::title::kWhiteMemory, u8{255}, "white texture"}}) {
    for (u32 k : {0u, 2u, 3u}) g.Write<u32>(stack_args + 8 * k, 0);
    g.Write<u32>(stack_args + 8, header);
    const u32 size = g.Call(guest::console::routine::GfxTextureHeader, 1u, 1u, 1u, 0u, kBackBufferFormat, 0u, 0u, 0xFFFFFFFFu);
    if (!MakeTexture(g, size, header, memory, value, what)) return 0;
  }
  // This form takes the header as its eighth argument, still in a register, so only two stack
  // slots remain to be cleared.
  g.Write<u32>(stack_args, 0);
  g.Write<u32>(stack_args + 8, 0);
  const u32 third_size =
      g.Call(guest::console::routine::GfxTextureHeaderB, 1u, 1u, 0u, kBackBufferFormat, 0u, 0u, 0xFFFFFFFFu, guest::core::title::kBuiltinTextureA);
  if (!MakeTexture(g, third_size, guest::core::title::kBuiltinTextureA, guest::render::title::kThirdMemory, 0, "third texture")) return 0;

  Fill(g, colour_params, 16, 0);
  // The colour surface has to come first: the value answered here becomes the first word of the
  // depth surface's parameters.
  const u32 s = g.Call(guest::console::routine::GfxSurfaceHeader, kFrameWidth, kFrameHeight, kBackBufferFormat, sample_mode,
                            colour_params, guest::core::title::kFrameSurfaceColour, 0u);
  g.Call(guest::console::routine::GfxSurfaceDone, guest::core::title::kFrameSurfaceColour);
  Fill(g, depth_params, 16, 0);
  g.Write<u32>(depth_params, s);
  // This word lies just behind the 16 bytes cleared above, so it needs its own write. The depth
  // call gets its address where the colour call passes 0.
  g.Write<u32>(depth_extra, 0);
  g.Call(guest::console::routine::GfxSurfaceHeader, kFrameWidth, kFrameHeight, kDepthFormat, sample_mode, depth_params, guest::core::title::kFrameSurfaceDepth,
         depth_extra);
  g.Call(guest::console::routine::GfxSurfaceDone, guest::core::title::kFrameSurfaceDepth);

  // Runs once the device, textures and default surfaces exist. A refusal ends the start-up with 0,
  // before the callback event, the default render state and the render surfaces are made.
  if (g.Call(guest::render::routine::RunRendererStartupChain) == 0) return 0;
  g.Call(guest::platform::routine::CreateGpuCallbackEvent);
  g.Call(guest::platform::routine::SetDefaultRenderState);
  g.Write<u8>(guest::core::title::kGammaDirty, 1);
  g.Write<u32>(guest::core::title::kFrameRenderTextureA, g.Call(guest::render::routine::CreateRenderSurface, 2u, g.Read<u32>(guest::core::title::kFrameWidth),
                                                  g.Read<u32>(guest::core::title::kFrameHeight), 0u, 1u, 1u));
  // Uses the settings address read before the device was created. Without settings, or with
  // second_surface at 0, the title's second texture word is left as it was.
  if (settings != 0 && g.At<CameraSettings>(settings).second_surface != 0) {
    g.Write<u32>(guest::core::title::kFrameRenderTextureB,
                 g.Call(guest::render::routine::CreateRenderSurface, 0u, kFrameWidth, kFrameHeight, 0u, 4u, 1u));
  }
  return 1;
}
GUEST_FUNCTION(0x8214EC00, CreateGraphicsDevice);

// () -> 1 when the render system object exists and every start-up callback
// agreed (the ready byte then set), else 0.
u32 RunRendererStartupChain(Guest& g) {
  const u32 system = g.Call(guest::effects::routine::Class633CreateInstance);
  if (system == 0) return 0;
  // The object's own virtual runs before the callbacks are asked, and its result is not looked at.
  g.CallVirtual(system, kSystemObjectSlot);
  // Only the low byte of the answer counts, so an answer of 0x100 would be taken as a refusal.
  if ((g.Call(guest::objects::routine::CallbackRingAskAll) & 0xFF) == 0) return 0;
  g.Write<u8>(guest::core::title::kGammaDirty, 1);
  return 1;
}
GUEST_FUNCTION(0x82147300, RunRendererStartupChain);

// (context, ARGB colour): the colour row {r, g, b, a}, each byte times the
// title's byte-to-unit scale.
void UnpackColor32(Guest& g, u32 context, u32 colour) {
  // Comes before the float read and the multiplications, so that they run in the scalar float
  // mode.
  EnterScalarFloatMode(g.ctx);
  const float scale = g.Read<float>(guest::core::title::kByteToUnit);
  // Shifts in the order the lanes are stored, turning ARGB into r, g, b, a. For 0xFF804020 the
  // lanes take 0x80, 0x40, 0x20 and 0xFF, that is 128, 64, 32 and 255, each then multiplied by the
  // scale. Alpha lands last, at kColourRow + 12.
  const u32 shifts[4] = {16, 8, 0, 24};
  for (u32 lane = 0; lane < 4; ++lane) {
    g.Write<float>(context + kColourRow + 4 * lane, static_cast<float>((colour >> shifts[lane]) & 0xFF) * scale);
  }
}
GUEST_FUNCTION(0x8209F610, UnpackColor32);

// (object, query word, query record) -> the query's answer on the first live
// object found, 0 without one.
u32 ApplyQueryToFirstLiveObject(Guest& g, u32 object, u32 query_word, u32 record) {
  // The query word only selects the object and the record only serves the test after it. That test
  // runs on the object found, which need not be the one passed in.
  const u32 found = g.CallAt<u32>(AddressOf(guest::input::routine::QueryFirstLiveObject), object, query_word);
  if (found == 0) return 0;
  // The record is tested against the volumes the object holds (its array at
  // +228 and its ring's objects).
  return g.Call(guest::render::routine::TestPointAgainstVolumes, found, record) & 0xFF;
}
GUEST_FUNCTION(0x82147460, ApplyQueryToFirstLiveObject);

}  // namespace corvale::guest::render
