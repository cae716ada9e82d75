/*
 * Carries out the title's graphics library calls on the host. Drawing and state calls are recorded
 * in a log, and most state is kept in a device record in guest memory, from which draws take it
 * when they go to the GPU's ring. Float constants, gamma ramps, resolves, clears and swaps are
 * written out at once instead. What is not passed to the GPU is counted by name with a reason. The
 * device must be created first, since that call allocates and zeroes the record and sets up the
 * ring that later calls rely on.
 */
#include "guest/console/graphics_library.h"
#include "guest/console/graphics_ring.h"
#include "guest/console/routines.h"
#include "guest/kit/hook_sites.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <ostream>
#include <utility>

namespace corvale::guest::console {

namespace gfx {
namespace {

// Guards both containers below. Log() and Unwritten() do not lock, so their callers must hold this
// mutex while they use the reference.
std::mutex log_mutex;
std::vector<GraphicsCall>& Log() {
  static std::vector<GraphicsCall> log;
  return log;
}
// Keyed by call name, so repeated calls add to a count and not to the size of the map.
std::map<std::string, CallNotWritten>& Unwritten() {
  static std::map<std::string, CallNotWritten> calls;
  return calls;
}

}  // namespace

// After zeroing, no surface, shader or buffer is bound, no callback is registered and no fetch
// constant is marked dirty.
void InitializeDeviceRecord(Guest& g, u32 device) {
  for (u32 offset = 0; offset < kDeviceRecordSize; offset += 4) g.Write<u32>(device + offset, 0);
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<GraphicsCall> CallLog() {
  std::lock_guard lock(log_mutex);
  return Log();
}

// Empties the log and the counts together. The set of names already warned about in NotWritten is
// left, so clearing does not bring a warning back.
void ClearCallLog() {
  std::lock_guard lock(log_mutex);
  Log().clear();
  Unwritten().clear();
}

std::map<std::string, CallNotWritten> CallsNotWritten() {
  std::lock_guard lock(log_mutex);
  return Unwritten();
}

// Entries stay in call order until ClearCallLog. The name and arguments come by value and are
// moved in, so a caller can hand over its vector without a copy.
void RecordCall(std::string name, std::vector<u32> args) {
  std::lock_guard lock(log_mutex);
  Log().push_back({std::move(name), std::move(args)});
}

// Counts a call that had no effect on the GPU. The reason of the first such call is kept; a later
// call under the same name raises only the count.
void NotWritten(const std::string& name, const char* reason) {
  std::lock_guard lock(log_mutex);
  CallNotWritten& call = Unwritten()[name];
  if (call.count++ == 0) {
    call.reason = reason;
    // Lives as long as the process and is apart from the counts, so each name is warned about once
    // even if the counts are cleared in between.
    static std::set<std::string> logged;
    if (logged.insert(name).second) {
      QEL_LOG(::qel::log::Core(), ::qel::log::kWarning,
              "corvale: the graphics library does not pass {} to the GPU: {}; counted, not drawn", name, reason);
    }
  }
}

// Prints as "3 (reason)".
void PrintTo(const CallNotWritten& call, std::ostream* out) { *out << call.count << " (" << call.reason << ")"; }

// Arguments are printed in hexadecimal, and the stream is set back to decimal afterwards so that
// later output is not affected.
void PrintTo(const GraphicsCall& call, std::ostream* out) {
  *out << call.name << std::hex;
  for (u32 a : call.args) *out << " 0x" << a;
  *out << std::dec;
}

// The table is indexed by the enumerator's value, so its order must follow the enumeration. These
// names are the keys of the log and of the counts.
const char* SetterName(RenderState state) {
  static constexpr const char* kNames[] = {
      "GfxSetDepthEnable", "GfxSetFillMode", "GfxSetDepthWriteEnable", "GfxSetAlphaTestEnable",
      "GfxSetBlendSource", "GfxSetBlendDestination", "GfxSetCullMode", "GfxSetDepthFunction",
      "GfxSetAlphaReference", "GfxSetAlphaFunction", "GfxSetBlendEnable", "GfxSetStencilEnable",
      "GfxSetStencilFail", "GfxSetStencilDepthFail", "GfxSetStencilPass", "GfxSetStencilFunction",
      "GfxSetStencilReference", "GfxSetStencilMask", "GfxSetStencilWriteMask", "GfxSetWrap0", "GfxSetWrap1",
      "GfxSetWrap2", "GfxSetWrap3", "GfxSetPointSize", "GfxSetPointSizeMin", "GfxSetRecordedStateA",
      "GfxSetMultisampleEnable", "GfxSetMultisampleMask", "GfxSetPointSizeMax", "GfxSetColorWriteEnable",
      "GfxSetBlendOperation", "GfxSetPrimitiveResetEnable", "GfxSetPrimitiveResetIndex",
      "GfxSetGammaWriteEnable", "GfxSetScissorEnable", "GfxSetDepthBiasA", "GfxSetDepthBiasB", "GfxSetColorWriteEnable1",
      "GfxSetColorWriteEnable2", "GfxSetColorWriteEnable3"};
  // Catches a state added without a name, or the reverse. It compares only the number of entries,
  // so two swapped names would still compile.
  static_assert(std::size(kNames) == static_cast<size_t>(RenderState::kCount));
  return kNames[static_cast<u32>(state)];
}

// Also indexed by the enumerator's value: its entries must stand in the order of the SamplerState
// enumeration.
const char* SetterName(SamplerState state) {
  static constexpr const char* kNames[] = {"GfxSetSamplerMagFilter", "GfxSetSamplerMinFilter",
                                           "GfxSetSamplerLodBias", "GfxSetSamplerMaxMipLevel",
                                           "GfxSetSamplerMaxAnisotropy"};
  return kNames[static_cast<u32>(state)];
}

}  // namespace gfx

namespace {
inline constexpr u32 kParameterArea = StackArgumentAddress(0, 8);  // the first stack argument, from the caller's r1

// Reads a stack argument of the current call: index 0 is the one that follows the argument in r10.
// The slots are 8 bytes apart, although only 32 bits are read from each.
u32 StackWord(PPCContext& ctx, u8* base, u32 index) {
  return Guest(ctx, base).Read<u32>(ctx.r1.u32 + kParameterArea + 8 * index);
}
}  // namespace

// Binds the five listed surfaces (0 unbinds a target).
void GfxSetSurfaces(Guest& g, u32 device, u32 list, u32 flags) {
  gfx::RecordCall("GfxSetSurfaces", {device, list, flags});
  // Slot 0 holds the depth surface and slots 1 to 4 the colour targets, which is how
  // GfxGetDepthSurface and GfxGetRenderTarget read them back. A null list writes 0 to every slot;
  // any other list must hold a word for each.
  for (u32 i = 0; i < gfx::kSurfaceCount; ++i) {
    g.Write<u32>(device + offsetof(gfx::DeviceRecord, bound_surfaces) + 4 * i, list == 0 ? 0u : g.Read<u32>(list + 4 * i));
  }
}

// The present completes at once: after it is recorded the registered
// completion callback runs once on the calling thread, so a caller that waits
// for it is released.
void GfxPresent(Guest& g, u32 device) {
  gfx::RecordCall("GfxPresent", {device});
  // Counted before the callback runs, so a callback that reads the record sees this present
  // included.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, present_count), g.Read<u32>(device + offsetof(gfx::DeviceRecord, present_count)) + 1);
  // The callback is guest code and gets the single argument 0. It runs inside this call, so the
  // title's present returns only after it.
  if (const u32 callback = g.Read<u32>(device + offsetof(gfx::DeviceRecord, completion_callback)); callback != 0) g.CallAt(callback, 0u);
}

// The swap packet names the front buffer's memory and size; the parameters
// (the title's swap record) change nothing the GPU does here. Right before
// the swap is handed on, the swap site sees the address of the front
// buffer's fetch constant (0 without a front buffer), as the kernel's swap
// would take it.
void GfxSwap(Guest& g, u32 device, u32 texture, u32 parameters) {
  gfx::RecordCall("GfxSwap", {device, texture, parameters});
  {
    // The frame gives the hook site guest memory for the constant: six words of 4 bytes, hence 24.
    // The address is meant for the time of that call and must not be kept.
    GuestFrame frame(g, 24);
    u32 fetch = 0;
    if (texture != 0) {
      fetch = frame.Locals();
      const std::array<u32, 6> words = gfx::FrontBufferFetchConstant(g, texture);
      for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(fetch + 4 * i, words[i]);
    }
    CallHookSite(g.ctx, g.base, HookSiteName::kSwap, fetch);
  }
  // Comes after the hook site, so whatever the site does happens before the swap enters the ring.
  gfx::WriteSwap(g, device, texture);
}

// The routine called after each present; 0 removes it.
void GfxSetCallback(Guest& g, u32 device, u32 callback) {
  gfx::RecordCall("GfxSetCallback", {device, callback});
  // Only stored here; GfxPresent reads it at each present, so a new callback takes effect with the
  // next one.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, completion_callback), callback);
}

// Copies the bound colour surface into the texture; with a clear colour the
// surface's colour and depth are cleared after the copy (the title passes a
// clear depth with every clear colour). The destination point, level and
// slice are taken as 0, the only values the title passes.
void GfxResolve(corvale::guest::PPCContext& ctx, corvale::guest::u8* base) {
  Guest g(ctx, base);
  std::vector<u32> args;
  // r3 to r10 become args[0] to args[7], so args[3] is r6 and args[7] is r10. The routine takes
  // the raw context because its arguments also come in f1 and on the stack.
  for (int r = 3; r <= 10; ++r) args.push_back(ctx.Gpr(r).u32);
  const float depth = static_cast<float>(ctx.f[1]);
  // The log holds 32-bit words, so the depth goes in as the bits of its float.
  args.push_back(std::bit_cast<u32>(depth));
  gfx::RecordCall("GfxResolve", args);
  const u32 device = args[0], texture = args[3], colour = args[7];
  // Without a destination the call is only recorded: nothing is copied, and a clear colour given
  // with it is not applied.
  if (texture == 0) return;
  gfx::ResolveRequest request;
  request.source_rect = args[2];
  request.dest_data = g.Read<u32>(texture + offsetof(gfx::TextureHeader, data));
  request.dest_width = g.Read<u32>(texture + offsetof(gfx::TextureHeader, width));
  request.dest_height = g.Read<u32>(texture + offsetof(gfx::TextureHeader, height));
  const u32 format = g.Read<u32>(texture + offsetof(gfx::TextureHeader, format));
  // The low six bits are the texel format and the next two the byte order: a format word of 0x86
  // gives format 6 and byte order 2.
  request.dest_format = format & 0x3F;
  request.dest_endian = (format >> 6) & 3;
  // `colour` is the address of the clear colour, and 0 asks for the copy alone. The stencil value
  // is the first stack argument and is read only when there is a clear.
  if (colour != 0) {
    request.clear_colour = request.clear_depth = true;
    request.colour = gfx::PackColour(g, colour);
    request.depth = depth;
    request.stencil = StackWord(ctx, base, 0);
  }
  gfx::WriteResolve(g, device, request);
}

// Recorded only; the copy was already written by GfxResolve.
void GfxPostResolve(Guest&, u32 device) { gfx::RecordCall("GfxPostResolve", {device}); }

// The viewport and the scissor rectangle are kept in the device and written
// with each draw.
void GfxSetViewport(Guest& g, u32 device, u32 record) {
  // args[0] is the device, so word i of the viewport sits at args[1 + i]. The words are moved as
  // raw 32-bit values, which keeps them exact whatever type they hold.
  std::vector<u32> args{device};
  for (u32 i = 0; i < 6; ++i) args.push_back(g.Read<u32>(record + 4 * i));
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(device + offsetof(gfx::DeviceRecord, viewport) + 4 * i, args[1 + i]);
  gfx::RecordCall("GfxSetViewport", std::move(args));
}

// Works like GfxSetViewport, with the four words of a rectangle.
void GfxSetScissorRect(Guest& g, u32 device, u32 record) {
  std::vector<u32> args{device};
  for (u32 i = 0; i < 4; ++i) args.push_back(g.Read<u32>(record + 4 * i));
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(device + offsetof(gfx::DeviceRecord, scissor) + 4 * i, args[1 + i]);
  gfx::RecordCall("GfxSetScissorRect", std::move(args));
}

namespace {
// Keeps a copy of the shader constants in the device record. `bank` is the first register of the
// stage there: 0 for vertex shaders, 256 for pixel shaders.
void CopyFloatConstants(Guest& g, u32 device, u32 bank, u32 start, u32 data, u32 count) {
  // The test on `start` must come before the subtraction below, which would wrap for a start past
  // the stage's end.
  if (device == 0 || data == 0 || start >= gfx::kFloatConstantsPerStage) return;
  // With start 250 and count 10 only six registers remain, so 96 bytes are copied.
  const u32 n = std::min(count, gfx::kFloatConstantsPerStage - start);
  const u32 to = device + offsetof(gfx::DeviceRecord, float_constants) + 16 * (bank + start);
  // Source and destination are both guest memory in the same byte order, so the bytes are copied
  // without swapping. A register is four floats, 16 bytes.
  std::memcpy(g.base + to, g.base + data, 16 * size_t{n});
}
}  // namespace

// The registers go to the GPU's constant registers of the stage at once
// (those past the stage's 256 are not written).
void GfxSetVertexShaderConstants(Guest& g, u32 device, u32 start, u32 data, u32 count, u64 mask) {
  // The 64-bit mask is recorded as two words, high half first, and has no other use here.
  gfx::RecordCall("GfxSetVertexShaderConstants",
                  {device, start, data, count, static_cast<u32>(mask >> 32), static_cast<u32>(mask)});
  CopyFloatConstants(g, device, 0, start, data, count);
  // CopyFloatConstants makes its own check and just returns, so the start is tested again before
  // the subtraction for the GPU write.
  if (start < gfx::kFloatConstantsPerStage) {
    gfx::WriteFloatConstants(g, device, start, data, std::min(count, gfx::kFloatConstantsPerStage - start));
  }
}

void GfxSetPixelShaderConstants(Guest& g, u32 device, u32 start, u32 data, u32 count, u64 mask) {
  gfx::RecordCall("GfxSetPixelShaderConstants",
                  {device, start, data, count, static_cast<u32>(mask >> 32), static_cast<u32>(mask)});
  // The pixel stage's registers follow the vertex stage's in the record and in the GPU's numbering
  // alike: pixel register 5 is number 261.
  CopyFloatConstants(g, device, gfx::kFloatConstantsPerStage, start, data, count);
  if (start < gfx::kFloatConstantsPerStage) {
    gfx::WriteFloatConstants(g, device, gfx::kFloatConstantsPerStage + start, data,
                             std::min(count, gfx::kFloatConstantsPerStage - start));
  }
}

// Goes through the general setter, which records the call under this same name; a record made here
// as well would log it twice.
void GfxSetFillMode(Guest& g, u32 device, u32 mode) { GfxSetRenderState(g, device, gfx::RenderState::kFillMode, mode); }

void GfxSetPixelShader(Guest& g, u32 device, u32 shader) {
  gfx::RecordCall("GfxSetPixelShader", {device, shader});
  // Stored only: the next draw finds the shader through the device record.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, pixel_shader), shader);
}

void GfxClear(Guest& g, u32 device, u32 count, u32 rects, u32 flags, u32 colour, float depth, u32 stencil,
              u32 reserved) {
  std::vector<u32> args{device, count, flags, colour, std::bit_cast<u32>(depth), stencil, reserved};
  // The rectangles' words follow the seven fixed arguments, four to a rectangle. With a count of 0
  // `rects` is not read.
  for (u32 i = 0; i < 4 * count; ++i) args.push_back(g.Read<u32>(rects + 4 * i));
  gfx::RecordCall("GfxClear", std::move(args));
  // A clear is a copy whose only point is the clear after it: each
  // rectangle (or the whole surface) is copied into the device's scratch
  // block and then cleared.
  const u32 target = gfx::ClearTarget(g, device);
  // Bits 0 to 3 ask for colour and bits 4 to 6 for depth and stencil. With none of them set, or
  // without a scratch block, there is nothing to write.
  if (target == 0 || (flags & 0x7F) == 0) return;
  // Slot 1 is the first colour target, which gives the size of the copy; 0 means none is bound.
  const u32 surface = g.Read<u32>(device + offsetof(gfx::DeviceRecord, bound_surfaces) + 4);
  const u32 width = surface != 0 ? g.Read<u32>(surface + offsetof(gfx::SurfaceHeader, width)) : 0;
  const u32 height = surface != 0 ? g.Read<u32>(surface + offsetof(gfx::SurfaceHeader, height)) : 0;
  // The copy is sized in blocks of 32 by 32 pixels at 4 bytes each. A 1280x720 surface becomes
  // 1280 * 736 * 4 = 3768320 bytes. The 64-bit product keeps large sizes from wrapping.
  const u64 needed = u64{(width + 31) / 32 * 32} * ((height + 31) / 32 * 32) * 4;
  if (surface == 0 || needed > g.Read<u32>(device + offsetof(gfx::DeviceRecord, clear_target_size))) {
    GUEST_LOG_ONCE(kWarning, "corvale: a clear of a surface larger than the back buffer ({}x{}) is not passed on",
                   width, height);
    return;
  }
  gfx::ResolveRequest request;
  request.dest_data = target;
  request.dest_width = width;
  request.dest_height = height;
  request.clear_colour = (flags & 0x0F) != 0;
  request.clear_depth = (flags & 0x70) != 0;
  request.colour = colour;
  request.depth = depth;
  request.stencil = stencil;
  // A count of 0 still makes one pass, with a source rectangle of 0 for the whole surface.
  // Otherwise each rectangle of 16 bytes gets a copy and clear of its own.
  for (u32 i = 0; i < std::max(count, 1u); ++i) {
    request.source_rect = count != 0 ? rects + 16 * i : 0;
    gfx::WriteResolve(g, device, request);
  }
}

// The ramp comes from the device record, so it is what GfxSetGammaRamp last stored, or zeros
// before the first such call.
void GfxGetGammaRamp(Guest& g, u32 device, u32 ramp) {
  gfx::RecordCall("GfxGetGammaRamp", {device, ramp});
  for (u32 i = 0; i < gfx::kGammaRampSize; i += 4) g.Write<u32>(ramp + i, g.Read<u32>(device + offsetof(gfx::DeviceRecord, gamma_ramp) + i));
}

void GfxSetGammaRamp(Guest& g, u32 device, u32 flags, u32 ramp) {
  gfx::RecordCall("GfxSetGammaRamp", {device, flags, ramp});
  for (u32 i = 0; i < gfx::kGammaRampSize; i += 4) g.Write<u32>(device + offsetof(gfx::DeviceRecord, gamma_ramp) + i, g.Read<u32>(ramp + i));
  // Must follow the loop above: the writer is given the device alone, so the new ramp has to be in
  // the record first.
  gfx::WriteGammaRamp(g, device);
}

namespace {
// Why a render state kept in the device changes no register of a draw; null
// for the states every draw writes.
const char* StateNotWritten(gfx::RenderState state) {
  using enum gfx::RenderState;
  // A state added to the enumeration without a case falls to the default and counts as one that
  // draws write.
  switch (state) {
    case kWrap0: case kWrap1: case kWrap2: case kWrap3:
      return "cylindrical texture-coordinate wrapping has no register the GPU core reads";
    case kRecordedStateA: return "what this state selects is not known";
    case kMultisampleEnable: return "the library's surfaces are single-sampled";
    case kGammaWriteEnable: return "the colour surface's gamma format is not written yet";
    case kDepthBiasA: case kDepthBiasB: return "which of the two depth-bias values is the slope factor is not known";
    default: return nullptr;
  }
}

// The address of the slot's constant in the device record, six words long. The slot is not checked
// here; callers keep it below gfx::kFetchSlots.
u32 FetchShadow(u32 device, u32 slot) {
  return device + static_cast<u32>(offsetof(gfx::DeviceRecord, fetch_constants)) + gfx::kFetchConstantSize * slot;
}
void MarkFetchDirty(Guest& g, u32 device, u32 slot) {
  const u32 mask = device + static_cast<u32>(offsetof(gfx::DeviceRecord, fetch_dirty_mask));
  // Slot 0 is bit 31 and slot 31 is bit 0, so slot 3 sets 0x10000000. A slot above 31 would make
  // the shift count negative, so callers check it first.
  g.Write<u64>(mask, g.Read<u64>(mask) | u64{1} << (31 - slot));
}
// Replaces `mask` bits of word `word` of the slot's shadow with `value`.
void SetFetchField(Guest& g, u32 device, u32 slot, u32 word, u32 mask, u32 value) {
  const u32 at = FetchShadow(device, slot) + 4 * word;
  // `value` must already be shifted into place. Bits outside the mask are dropped, so a value too
  // large for its field cannot spill into its neighbours.
  g.Write<u32>(at, (g.Read<u32>(at) & ~mask) | (value & mask));
  MarkFetchDirty(g, device, slot);
}
}  // namespace

// Each draw writes the device's render states as the GPU's registers.
void GfxSetRenderState(Guest& g, u32 device, gfx::RenderState state, u32 value) {
  gfx::RecordCall(gfx::SetterName(state), {device, value});
  // The value is kept even for a state that draws do not write, so the record holds what the title
  // last set.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, render_states) + 4 * static_cast<u32>(state), value);
  if (const char* reason = StateNotWritten(state)) gfx::NotWritten(gfx::SetterName(state), reason);
}

// A sampler state is a field of the slot's texture fetch constant in the
// device's shadow (filters: 0 point, 1 linear; the anisotropy as a sample
// count, kept as its power of two; the level-of-detail bias a float), sent
// with the next draw.
void GfxSetSamplerState(Guest& g, u32 device, gfx::SamplerState state, u32 slot, u32 value) {
  gfx::RecordCall(gfx::SetterName(state), {device, slot, value});
  // Must come before the switch, because the slot is used there as an index and as a shift count.
  if (slot >= gfx::kFetchSlots) {
    gfx::NotWritten(gfx::SetterName(state), "a sampler slot past the 32 fetch constants");
    return;
  }
  switch (state) {
    case gfx::SamplerState::kMagFilter: SetFetchField(g, device, slot, 3, 3u << 19, value << 19); break;
    case gfx::SamplerState::kMinFilter: SetFetchField(g, device, slot, 3, 3u << 21, value << 21); break;
    // The field has four bits, 2 to 5 of word 4; higher bits of the value are cut by the mask.
    case gfx::SamplerState::kMaxMipLevel: SetFetchField(g, device, slot, 4, 0xFu << 2, value << 2); break;
    case gfx::SamplerState::kMaxAnisotropy: {
      // The field is 0 for a count of 0 or 1, 2 for two samples, 3 for four, 4 for eight and 5 for
      // sixteen or more.
      const u32 field = value <= 1 ? 0u : std::min(static_cast<u32>(std::bit_width(value)), 5u);
      SetFetchField(g, device, slot, 3, 7u << 25, field << 25);
      break;
    }
    case gfx::SamplerState::kLodBias: {
      // A float, as 1/32 steps in a signed 10-bit field.
      const float steps = std::bit_cast<float>(value) * 32.0f;
      // NaN is the only value unequal to itself and becomes 0, since rounding it gives no usable
      // number. The clamp keeps the steps within ten signed bits: a bias of -0.5 is -16 steps,
      // stored as 0x3F0 after the mask cuts the sign bits above.
      const s32 bias = steps == steps ? static_cast<s32>(std::lround(std::clamp(steps, -512.0f, 511.0f))) : 0;
      SetFetchField(g, device, slot, 4, 0x3FFu << 12, static_cast<u32>(bias) << 12);
      break;
    }
  }
}

void GfxAcquireThreadOwnership(Guest& g, u32 device) {
  gfx::RecordCall("GfxAcquireThreadOwnership", {device});
  // A plain flag, 1 for owned, and not the id of a thread. Nothing waits on it here.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, owner_thread), 1);
}

void GfxReleaseThreadOwnership(Guest& g, u32 device) {
  gfx::RecordCall("GfxReleaseThreadOwnership", {device});
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, owner_thread), 0);
}

namespace {
// The data address starts at 0, meaning that no memory is attached yet; GfxSetStreamSource passes
// over a stream whose buffer is still in that state.
void WriteBufferHeader(Guest& g, u32 header, u32 kind, u32 length, u32 format) {
  g.Write<u32>(header + offsetof(gfx::BufferHeader, kind), kind);
  g.Write<u32>(header + offsetof(gfx::BufferHeader, length), length);
  g.Write<u32>(header + offsetof(gfx::BufferHeader, format), format);
  g.Write<u32>(header + offsetof(gfx::BufferHeader, data), 0);
}
// High and Low split a 64-bit mask into the 32-bit words that the log holds.
u32 High(u64 v) { return static_cast<u32>(v >> 32); }
u32 Low(u64 v) { return static_cast<u32>(v); }
}  // namespace

void GfxInitVertexBuffer(Guest& g, u32 length, u32 usage, u32 format, u32 pool, u32 header) {
  gfx::RecordCall("GfxInitVertexBuffer", {length, usage, format, pool, header});
  // A vertex buffer has no format of its own, so 0 is stored; the value passed in appears only in
  // the log, as do the usage and the pool.
  WriteBufferHeader(g, header, gfx::kVertexBufferKind, length, 0);
}

void GfxInitIndexBuffer(Guest& g, u32 length, u32 usage, u32 format, u32 pool, u32 reserved, u32 header) {
  gfx::RecordCall("GfxInitIndexBuffer", {length, usage, format, pool, reserved, header});
  // Here the format is kept in the header beside the length.
  WriteBufferHeader(g, header, gfx::kIndexBufferKind, length, format);
}

void GfxAttachTextureData(Guest& g, u32 header, u32 data) {
  gfx::RecordCall("GfxAttachTextureData", {header, data});
  // Sets the same word as GfxBindTextureMemory, the address that a resolve into this texture uses
  // as its destination.
  g.Write<u32>(header + offsetof(gfx::TextureHeader, data), data);
}

void GfxRangeHandOff(Guest&, u32 device, u32 start, u32 length, u32 flags) {
  gfx::RecordCall("GfxRangeHandOff", {device, start, length, flags});
}

void GfxCreateVertexDeclaration(Guest& g, u32 elements, u32 block) {
  std::vector<u32> args{block};
  // The list has no count: it runs up to and including the element whose stream is the end mark,
  // so a list without one would be read on past its end.
  for (u32 e = elements;; e += gfx::kDeclarationElementSize) {
    const u32 stream = g.Read<u16>(e);
    // The first two halfwords share one log word: stream 1 with 12 after it is recorded as
    // 0x0001000C.
    args.push_back(stream << 16 | g.Read<u16>(e + 2));
    args.push_back(g.Read<u32>(e + 4));
    args.push_back(g.Read<u32>(e + 8));
    if (stream == gfx::kDeclarationEndStream) break;
  }
  gfx::RecordCall("GfxCreateVertexDeclaration", std::move(args));
}

// The texture's fetch constant goes into the slot's shadow, keeping the
// sampler fields the title and the sampler setters wrote there (clamp modes,
// filters, anisotropy, the most detailed level, border colour); the dirty
// bits are ORed into the mask. Texture 0 leaves an empty constant.
void GfxSetTexture(Guest& g, u32 device, u32 slot, u32 texture, u64 dirty) {
  gfx::RecordCall("GfxSetTexture", {device, slot, texture, High(dirty), Low(dirty)});
  if (slot >= gfx::kFetchSlots) {
    gfx::NotWritten("GfxSetTexture", "a texture slot past the 32 fetch constants");
    return;
  }
  // For each word, the bits that keep their value in the shadow. They cover every field that
  // GfxSetSamplerState writes in words 3 and 4, so binding a texture does not undo a sampler
  // setting. A new sampler field must be added here too.
  constexpr std::array<u32, 6> kSamplerFields{0x0007FC00, 0, 0, 0xFFF80000, 0x003FF03C, 0x000001FF};
  std::array<u32, 6> words{};
  if (texture != 0) {
    words = gfx::TextureFetchConstant(g, texture);
    // The clamp makes a header with 0 levels count as one, where the subtraction below would wrap,
    // and keeps the result within four bits.
    const u32 levels = std::clamp(g.Read<u32>(texture + offsetof(gfx::TextureHeader, levels)), 1u, 14u);
    // The last level goes in bits 6 to 9, which the sampler mask leaves to the texture: five
    // levels give 4 << 6 = 0x100.
    words[4] |= (levels - 1) << 6;
  }
  const u32 shadow = FetchShadow(device, slot);
  for (u32 i = 0; i < 6; ++i) {
    // Texture bits come from the new constant and sampler bits from the old shadow. With texture 0
    // the new words are all zero, so only the sampler bits survive.
    g.Write<u32>(shadow + 4 * i, (words[i] & ~kSamplerFields[i]) | (g.Read<u32>(shadow + 4 * i) & kSamplerFields[i]));
  }
  const u32 mask = device + static_cast<u32>(offsetof(gfx::DeviceRecord, fetch_dirty_mask));
  // The bits to set come from the caller as a ready mask, unlike in the sampler setters, which
  // work them out from the slot.
  g.Write<u64>(mask, g.Read<u64>(mask) | dirty);
}

// The shaders are loaded into the GPU by the next draw that uses them.
void GfxSetVertexShader(Guest& g, u32 device, u32 shader) {
  gfx::RecordCall("GfxSetVertexShader", {device, shader});
  // Stored only; a draw reads it from the record.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, vertex_shader), shader);
}

// The variant is recorded and counted but not stored in the device.
void GfxSetVertexShaderVariant(Guest&, u32 device, u32 variant) {
  gfx::RecordCall("GfxSetVertexShaderVariant", {device, variant});
  gfx::NotWritten("GfxSetVertexShaderVariant", "what a variant changes in the vertex shader is not known");
}

// Stream s reads vertex fetch constant 95 - s (three to a fetch slot, from
// the top): the buffer's data from the offset to its end. The stride is the
// vertex shader's, in its fetch instructions.
void GfxSetStreamSource(Guest& g, u32 device, u32 stream, u32 header, u32 offset, u32 stride, u64 dirty) {
  gfx::RecordCall("GfxSetStreamSource", {device, stream, header, offset, stride, High(dirty), Low(dirty)});
  const u32 data = header != 0 ? g.Read<u32>(header + offsetof(gfx::BufferHeader, data)) : 0;
  const u32 length = header != 0 ? g.Read<u32>(header + offsetof(gfx::BufferHeader, length)) : 0;
  // Keeps 95 - stream from wrapping below zero.
  if (stream >= 96) {
    gfx::NotWritten("GfxSetStreamSource", "a stream past the 96 vertex fetch constants");
    return;
  }
  // Requires at least one byte past the offset, so the length passed on below is never 0 or
  // wrapped. A stream turned away here leaves the shadow as it was.
  if (data == 0 || offset >= length) {
    gfx::NotWritten("GfxSetStreamSource", "a stream whose buffer has no data past the offset");
    return;
  }
  const u32 index = 95 - stream;
  const std::array<u32, 2> words = gfx::VertexFetchConstant(data + offset, length - offset);
  // A fetch slot of six words holds three vertex constants of two words. Stream 0 is constant 95,
  // the third in slot 31; stream 4 is constant 91, the second in slot 30, at byte 8.
  const u32 at = FetchShadow(device, index / 3) + 8 * (index % 3);
  g.Write<u32>(at, words[0]);
  g.Write<u32>(at + 4, words[1]);
  const u32 mask = device + static_cast<u32>(offsetof(gfx::DeviceRecord, fetch_dirty_mask));
  g.Write<u64>(mask, g.Read<u64>(mask) | dirty);
}

void GfxSetIndices(Guest& g, u32 device, u32 header) {
  gfx::RecordCall("GfxSetIndices", {device, header});
  // The header's address is stored, not its contents.
  g.Write<u32>(device + offsetof(gfx::DeviceRecord, index_buffer), header);
}

void GfxDrawIndexed(Guest& g, u32 device, u32 primitive, u32 base_vertex, u32 start_index, u32 count) {
  gfx::RecordCall("GfxDrawIndexed", {device, primitive, base_vertex, start_index, count});
  // WriteDraw returns null when the draw was passed on, else the reason why not. The draw is in
  // the log either way and is counted as not written only with a reason.
  if (const char* reason = gfx::WriteDraw(g, device, {primitive, true, base_vertex, start_index, count})) {
    gfx::NotWritten("GfxDrawIndexed", reason);
  }
}

void GfxDrawVertices(Guest& g, u32 device, u32 primitive, u32 start_vertex, u32 count) {
  gfx::RecordCall("GfxDrawVertices", {device, primitive, start_vertex, count});
  // The same path without an index buffer: the flag is false and the base vertex is 0.
  if (const char* reason = gfx::WriteDraw(g, device, {primitive, false, 0, start_vertex, count})) {
    gfx::NotWritten("GfxDrawVertices", reason);
  }
}

namespace {
std::string AddressName(u32 address) {
  char text[16];
  // Gives names such as "Gfx@822745A0": twelve characters and a terminator, which fit in the
  // buffer.
  std::snprintf(text, sizeof text, "Gfx@%08X", address);
  return text;
}
}  // namespace

constexpr const char* kUnknownRoutine = "known by its address only: what it sets is not known";

// One routine per address, for entries whose effect is not known. The log name is built from the
// template argument, so each binding at the end must give the same address twice, as the entry and
// as the argument.
template <u32 kAddress>
void GfxStateAt(Guest&, u32 device, u32 value) {
  gfx::RecordCall(AddressName(kAddress), {device, value});
  gfx::NotWritten(AddressName(kAddress), kUnknownRoutine);
}

// The one such routine with three values after the device; it takes its address from its own
// declaration, not from a template argument.
void GfxStateAt822745A0(Guest&, u32 device, u32 a, u32 b, u32 c) {
  const std::string name = AddressName(AddressOf(guest::console::routine::GfxStateAt822745A0));
  gfx::RecordCall(name, {device, a, b, c});
  gfx::NotWritten(name, kUnknownRoutine);
}

template <u32 kAddress>
void GfxDeviceCallAt(Guest&, u32 device) {
  gfx::RecordCall(AddressName(kAddress), {device});
  gfx::NotWritten(AddressName(kAddress), kUnknownRoutine);
}

// Gives a state its own entry with the (device, value) signature, so that it can be bound to an
// address.
template <gfx::RenderState kState>
void GfxSetRenderStateOf(Guest& g, u32 device, u32 value) {
  GfxSetRenderState(g, device, kState, value);
}

namespace {

// Four bytes a texel, rounded up to whole 4 KiB pages: 100x50 needs 20000 bytes and gives 20480.
u32 TextureSize(u32 width, u32 height) { return (width * height * 4 + 0xFFF) & ~0xFFFu; }

void WriteTextureHeader(Guest& g, u32 header, u32 format, u32 width, u32 height, u32 levels) {
  // The whole header is cleared first, so fields not set below, the data address among them, are 0
  // until the title binds memory.
  for (u32 i = 0; i < gfx::kTextureHeaderSize; i += 4) g.Write<u32>(header + i, 0);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, width), width);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, height), height);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, levels), levels);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, format), format);
}

// Sets just these four fields and leaves the rest of the header alone, unlike WriteTextureHeader.
void WriteSurfaceHeader(Guest& g, u32 header, u32 format, u32 width, u32 height) {
  g.Write<u32>(header + offsetof(gfx::SurfaceHeader, format), format);
  g.Write<u32>(header + offsetof(gfx::SurfaceHeader, width), width);
  g.Write<u32>(header + offsetof(gfx::SurfaceHeader, height), height);
  g.Write<u32>(header + offsetof(gfx::SurfaceHeader, memory), 0);
}

// Guards video_mode, which the host sets and guest threads read.
std::mutex video_mode_mutex;
VideoMode video_mode;
}  // namespace

u32 GfxCreateDevice(Guest& g, u32 adapter, u32 type, u32 window, u32 flags, u32 parameters, u32 out) {
  std::vector<u32> args{adapter, type, window, flags, out};
  // The parameter block is recorded word by word, so the log keeps its contents even if the title
  // reuses the memory.
  for (u32 i = 0; i < gfx::kDeviceParametersSize; i += 4) args.push_back(g.Read<u32>(parameters + i));
  gfx::RecordCall("GfxCreateDevice", std::move(args));
  // Allocated through the guest routine's declaration, so a replacement bound there serves this
  // call too. The record is aligned to 16 bytes.
  const u32 device = g.Call(guest::console::routine::AlignedAlloc, gfx::kDeviceRecordSize, 16u);
  if (device != 0) {
    // Zeroing comes before the ring set-up, which would otherwise lose whatever it keeps in the
    // record.
    gfx::InitializeDeviceRecord(g, device);
    gfx::SetUpRing(g, device, parameters);
  }
  // Written on failure too, so the title then finds a null device along with the result 1.
  g.Write<u32>(out, device);
  return device != 0 ? 0 : 1;
}

namespace {
// A texture header call: the register arguments, `stack_count` stack
// arguments, and where in them the width, height, format and header are.
void TextureHeader(PPCContext& ctx, u8* base, const char* name, u32 stack_count, u32 format_at, u32 header_at) {
  Guest g(ctx, base);
  std::vector<u32> args;
  for (int r = 3; r <= 10; ++r) args.push_back(ctx.Gpr(r).u32);
  // Register arguments fill args[0] to args[7] and stack arguments follow from args[8], so the two
  // index parameters count across both.
  for (u32 i = 0; i < stack_count; ++i) args.push_back(StackWord(ctx, base, i));
  // These must be read before the next line, which moves the vector away.
  const u32 width = args[0], height = args[1], levels = args[2], format = args[format_at], header = args[header_at];
  gfx::RecordCall(name, std::move(args));
  WriteTextureHeader(g, header, format, width, height, levels);
  // The routine works on the raw context, so it puts its result, the bytes of memory the texture
  // needs, in r3 itself.
  ctx.r3.u64 = TextureSize(width, height);
}
}  // namespace

// In the first form the header address is args[9], the second stack argument; in the second form
// it is args[7], the last register.
void GfxTextureHeader(PPCContext& ctx, u8* base) { TextureHeader(ctx, base, "GfxTextureHeader", 4, 4, 9); }
void GfxTextureHeaderB(PPCContext& ctx, u8* base) { TextureHeader(ctx, base, "GfxTextureHeaderB", 2, 3, 7); }

void GfxBindTextureMemory(Guest& g, u32 header, u32 memory) {
  gfx::RecordCall("GfxBindTextureMemory", {header, memory});
  g.Write<u32>(header + offsetof(gfx::TextureHeader, data), memory);
}

u32 GfxSurfaceHeader(Guest& g, u32 width, u32 height, u32 format, u32 sample_mode, u32 parameters, u32 header,
                     u32 extra) {
  std::vector<u32> args{width, height, format, sample_mode, parameters, header, extra};
  // A null parameter block is recorded as four zeros, so the entry has the same length either way.
  for (u32 i = 0; i < 16; i += 4) args.push_back(parameters != 0 ? g.Read<u32>(parameters + i) : 0);
  gfx::RecordCall("GfxSurfaceHeader", std::move(args));
  WriteSurfaceHeader(g, header, format, width, height);
  // The result is in 4 KiB pages, not bytes: 1280x720 needs 3686400 bytes and gives 900.
  return TextureSize(width, height) >> 12;
}

void GfxSurfaceDone(Guest&, u32 header) { gfx::RecordCall("GfxSurfaceDone", {header}); }

// Replaces the mode that later GetVideoMode calls report; a record already filled does not change.
void SetVideoMode(const VideoMode& mode) {
  std::lock_guard lock(video_mode_mutex);
  video_mode = mode;
}

void GetVideoMode(Guest& g, u32 record) {
  VideoMode mode;
  {
    std::lock_guard lock(video_mode_mutex);
    // The mode is copied under the lock, so width and height always belong together, and guest
    // memory is written after the lock is released.
    mode = video_mode;
  }
  g.Write<u32>(record, mode.width);
  g.Write<u32>(record + 4, mode.height);
  g.Write<u32>(record + 8, 0);
  g.Write<u32>(record + 12, mode.widescreen ? 1 : 0);
}

GUEST_FUNCTION(0x8226DFB0, GfxCreateDevice);
GUEST_FUNCTION(0x8228BFC0, GfxTextureHeader);
GUEST_FUNCTION(0x8228C030, GfxTextureHeaderB);
GUEST_FUNCTION(0x8228C168, GfxBindTextureMemory);
GUEST_FUNCTION(0x8228BD30, GfxSurfaceHeader);
GUEST_FUNCTION(0x8228C0A0, GfxSurfaceDone);
GUEST_FUNCTION(0x8226DD60, GfxStateAt<0x8226DD60>);
GUEST_FUNCTION(0x8226E410, GfxStateAt<0x8226E410>);
GUEST_FUNCTION(0x8226EB88, GfxStateAt<0x8226EB88>);
GUEST_FUNCTION(0x8226FB38, GfxStateAt<0x8226FB38>);
GUEST_FUNCTION(0x8226FB68, GfxStateAt<0x8226FB68>);
GUEST_FUNCTION(0x822745A0, GfxStateAt822745A0);
GUEST_FUNCTION(0x8226F5A8, GfxStateAt<0x8226F5A8>);
GUEST_FUNCTION(0x8226FB98, GfxStateAt<0x8226FB98>);
GUEST_FUNCTION(0x8226FBC8, GfxStateAt<0x8226FBC8>);
GUEST_FUNCTION(0x82274088, GfxStateAt<0x82274088>);
GUEST_FUNCTION(0x8226EB48, GfxStateAt<0x8226EB48>);
GUEST_FUNCTION(0x8226EBC0, GfxStateAt<0x8226EBC0>);
GUEST_FUNCTION(0x8226EC90, GfxStateAt<0x8226EC90>);
GUEST_FUNCTION(0x8226EBF0, GfxStateAt<0x8226EBF0>);
GUEST_FUNCTION(0x8226EC28, GfxStateAt<0x8226EC28>);
GUEST_FUNCTION(0x8226EC60, GfxStateAt<0x8226EC60>);
GUEST_FUNCTION(0x8226ECC0, GfxStateAt<0x8226ECC0>);
GUEST_FUNCTION(0x8226ECF8, GfxStateAt<0x8226ECF8>);
GUEST_FUNCTION(0x8226ED30, GfxStateAt<0x8226ED30>);
GUEST_FUNCTION(0x8226ED60, GfxStateAt<0x8226ED60>);
GUEST_FUNCTION(0x8226DDF8, GfxPostResolve);
GUEST_FUNCTION(0x822708E0, GfxStateAt<0x822708E0>);
GUEST_FUNCTION(0x8227AE08, GfxDeviceCallAt<0x8227AE08>);
// The depth write and depth function setters have entries of their own; both end in
// GfxSetRenderState and are logged under the names in its table.
GUEST_FUNCTION(0x8226EAE0, GfxSetRenderStateOf<gfx::RenderState::kDepthWriteEnable>);
GUEST_FUNCTION(0x8226EB10, GfxSetRenderStateOf<gfx::RenderState::kDepthFunction>);
GUEST_FUNCTION(0x82277B80, GfxDrawIndexed);
// A tile is 80 by 16 samples of 4 bytes, 5120 bytes. A mode of 1 doubles the height and 2 doubles
// both sides. At 4 bytes a sample, 1280x720 takes 720 tiles without multisampling and 2880 in mode
// 2.
u32 gfx::SurfaceTiles(u32 width, u32 height, u32 format, u32 multisample) {
  const u64 w = (u64{width} << (multisample == 2 ? 1 : 0)) + 79;
  const u64 h = (u64{height} << (multisample >= 1 ? 1 : 0)) + 15;
  const u32 low = format & 0x3F;
  // Both sides are rounded up to whole tiles before the multiplication, so the division below is
  // exact. Three formats take 8 bytes a sample and so twice the tiles.
  const u64 bytes = (w / 80 * 80) * (h / 16 * 16) * (low == 21 || low == 32 || low == 37 ? 8 : 4);
  return static_cast<u32>(bytes / 5120);
}

u32 GfxCreateSurface(Guest& g, u32 width, u32 height, u32 format, u32 multisample, u32 parameters, u32 surface,
                     u32 reserved) {
  // Both words are read from the parameter block at once, so the log and the surface hold the
  // values and not the block's address, which must not be null.
  const u32 edram = g.Read<u32>(parameters), depth = g.Read<u32>(parameters + 4);
  gfx::RecordCall("GfxCreateSurface", {width, height, format, multisample, edram, depth, surface, reserved});
  for (const auto& [offset, value] : {std::pair{offsetof(gfx::SurfaceObject, width), width}, {offsetof(gfx::SurfaceObject, height), height},
                                      {offsetof(gfx::SurfaceObject, format), format}, {offsetof(gfx::SurfaceObject, samples), multisample},
                                      {offsetof(gfx::SurfaceObject, edram_base), edram}, {offsetof(gfx::SurfaceObject, depth_base), depth}}) {
    g.Write<u32>(surface + offset, value);
  }
  return gfx::SurfaceTiles(width, height, format, multisample);
}

// Recorded only; the fields of the surface were filled by GfxCreateSurface.
void GfxInitSurface(Guest&, u32 surface, u32 a, u32 b) { gfx::RecordCall("GfxInitSurface", {surface, a, b}); }

u32 GfxGetRenderTarget(Guest& g, u32 device, u32 index) {
  gfx::RecordCall("GfxGetRenderTarget", {device, index});
  // Colour target 0 is in slot 1, after the depth surface. An index of 4 or more gives 0, the same
  // answer as an unbound target.
  return index < 4 ? g.Read<u32>(device + offsetof(gfx::DeviceRecord, bound_surfaces) + 4 * (1 + index)) : 0;
}

// Returns 0 when no depth surface is bound.
u32 GfxGetDepthSurface(Guest& g, u32 device) {
  gfx::RecordCall("GfxGetDepthSurface", {device});
  return g.Read<u32>(device + offsetof(gfx::DeviceRecord, bound_surfaces));
}

// Leaves the device's bindings as they are, so a released surface stays in its slot until
// GfxSetSurfaces replaces it.
void GfxReleaseSurface(Guest&, u32 surface) { gfx::RecordCall("GfxReleaseSurface", {surface}); }

void GfxBeginTiling(Guest& g, u32 device, u32 flags, u32 count, u32 rects, u32 colour, float depth, u32 stencil) {
  std::vector<u32> args{device, flags, count, colour, std::bit_cast<u32>(depth), stencil};
  // At most 16 rectangles are copied to the log, while the count itself is recorded as passed.
  for (u32 i = 0; i < 4 * std::min(count, 16u); ++i) args.push_back(g.Read<u32>(rects + 4 * i));
  gfx::RecordCall("GfxBeginTiling", std::move(args));
  gfx::NotWritten("GfxBeginTiling", "tiled passes are not written yet");
}

void GfxEndTiling(Guest&, u32 device, u32 flags, u32 rects, u32 texture, u32 colour, float depth, u32 stencil,
                  u32 parameters) {
  // Takes the addresses as they are; nothing is read through them and no copy is made.
  gfx::RecordCall("GfxEndTiling", {device, flags, rects, texture, colour, std::bit_cast<u32>(depth), stencil, parameters});
  gfx::NotWritten("GfxEndTiling", "tiled passes are not written yet");
}

// The 64-bit mask is recorded as two words, high half first, as in the shader constant calls.
void GfxSetPredication(Guest&, u32 device, u64 mask) {
  gfx::RecordCall("GfxSetPredication", {device, static_cast<u32>(mask >> 32), static_cast<u32>(mask)});
  gfx::NotWritten("GfxSetPredication", "tiled passes are not written yet, so no tile is predicated");
}

void GfxClearFloat(Guest& g, u32 device, u32 flags, u32 rect, u32 colour, float depth, u32 stencil) {
  std::vector<u32> args{device, flags, colour, std::bit_cast<u32>(depth), stencil};
  // A rectangle is optional: its four words are added only when an address is given, so the length
  // of the entry shows which form was used.
  for (u32 i = 0; i < 4 && rect != 0; ++i) args.push_back(g.Read<u32>(rect + 4 * i));
  gfx::RecordCall("GfxClearFloat", std::move(args));
  gfx::NotWritten("GfxClearFloat", "render-texture passes' clears are not written yet");
}

void GfxReleaseDevice(Guest&, u32 device) { gfx::RecordCall("GfxReleaseDevice", {device}); }

void GfxInitTextureHeaderAt(Guest& g, u32 header, u32 pitch, u32 offset, u32 address, u32 width, u32 height,
                            u32 rect, u32 format) {
  // `offset` and `rect` are addresses, and the words they point to are recorded. Neither may be
  // null. Nothing is written to the header.
  std::vector<u32> args{header, pitch, g.Read<u32>(offset), g.Read<u32>(offset + 4), address, width, height};
  for (u32 i = 0; i < 4; ++i) args.push_back(g.Read<u32>(rect + 4 * i));
  args.push_back(format);
  gfx::RecordCall("GfxInitTextureHeaderAt", std::move(args));
}

GUEST_FUNCTION(0x82271668, GfxSetSurfaces);
GUEST_FUNCTION(0x822765B8, GfxPresent);
GUEST_FUNCTION(0x822765C0, GfxSwap);
GUEST_FUNCTION(0x82276CD0, GfxSetCallback);
GUEST_FUNCTION(0x82278738, GfxResolve);

}  // namespace corvale::guest::console
