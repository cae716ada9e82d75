#include "guest/console/graphics_ring.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "guest/console/graphics_library.h"
#include "guest/console/kernel_access.h"
#include "guest/console/routines.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest::console::gfx {
namespace {

// The GPU writes its read index back each time it has read 2^6 words.
constexpr u32 kWriteBackBlockExponent = 6;
// How long a submission waits for room before it is dropped.
constexpr auto kRoomWait = std::chrono::seconds(5);
constexpr u32 kSwapMark = 0x53574150;  // "SWAP"
constexpr u32 kCopyModeControl = 6;     // the next draw copies out of EDRAM
constexpr u32 kDrawModeControl = 4;     // colour and depth
constexpr u32 kRectList = 8;
constexpr u32 kAutoIndex = 2;
constexpr u32 kEndian8In16 = 1;
constexpr u32 kEndian8In32 = 2;
constexpr u32 kAluConstantSpace = 0;
constexpr u32 kFetchConstantSpace = 1;
constexpr u32 kTextureFetch = 2;
constexpr u32 kVertexFetch = 3;
constexpr u32 kSwizzleXYZW = 0 | 1 << 3 | 2 << 6 | 3 << 9;
constexpr u32 kDimension2D = 1;

// The title's graphics as far as they reach a driver, or null.
kernel::TitleGraphics* Graphics() {
  kernel::TitleGraphics* graphics = kernel::ActiveTitleGraphics();
  return graphics != nullptr && graphics->GetDriver() != nullptr ? graphics : nullptr;
}

u32 Field(Guest& g, u32 device, size_t offset) { return g.Read<u32>(device + static_cast<u32>(offset)); }
void SetField(Guest& g, u32 device, size_t offset, u32 value) { g.Write<u32>(device + static_cast<u32>(offset), value); }

// Into [0, 1]; NaN gives 0.
float Unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

u32 AlignUp(u32 value, u32 alignment) { return (value + alignment - 1) / alignment * alignment; }

// Whether the device has a ring to write into.
bool HasRing(Guest& g, u32 device) { return device != 0 && Field(g, device, offsetof(DeviceRecord, ring_base)) != 0; }

// The surface every draw renders into and every copy reads: single-sampled,
// colour 8-8-8-8 at the start of EDRAM, depth right after it, the screen
// scissor around all of it.
void WriteSurfaceLayout(Submission& s, u32 width, u32 height) {
  s.Register(reg::kSurfaceInfo, width);
  s.Register(reg::kColorInfo, 0);
  s.Register(reg::kDepthInfo, SurfaceTiles(width, height, 0, 0) & 0xFFF);
  s.Register(reg::kWindowOffset, 0);
  s.Register(reg::kScreenScissorTopLeft, 0);
  s.Register(reg::kScreenScissorBottomRight, width | height << 16);
  s.Register(reg::kVertexControl, 1);  // pixel centres at integers
}

u32 State(Guest& g, u32 device, RenderState state) {
  return Field(g, device, offsetof(DeviceRecord, render_states) + 4 * static_cast<u32>(state));
}

u32 FloatBits(float value) { return std::bit_cast<u32>(value); }

// A point size (float bits) as half the size in 12.4 fixed point.
u32 HalfPointSize(u32 bits) {
  const float half = std::bit_cast<float>(bits) * 0.5f * 16.0f;
  return half > 0.0f ? static_cast<u32>(std::min(half, 65535.0f) + 0.5f) : 0u;
}

// The render states as the GPU's registers. The library's values are the
// GPU's own encodings: compare functions, stencil operations, blend factors
// and operations, the cull mode (bits 0-2 of the mode control: cull front,
// cull back, clockwise front faces) and the fill mode (its bits 3-10:
// polygon mode, front and back polygon types).
void WriteRenderStates(Guest& g, u32 device, Submission& s) {
  using enum RenderState;
  const auto on = [&](RenderState state) { return State(g, device, state) != 0 ? 1u : 0u; };
  const auto field = [&](RenderState state, u32 mask) { return State(g, device, state) & mask; };
  s.Register(reg::kDepthControl, on(kStencilEnable) | on(kDepthEnable) << 1 | on(kDepthWriteEnable) << 2 |
                                     field(kDepthFunction, 7) << 4 | field(kStencilFunction, 7) << 8 |
                                     field(kStencilFail, 7) << 11 | field(kStencilPass, 7) << 14 |
                                     field(kStencilDepthFail, 7) << 17);
  const u32 stencil = field(kStencilReference, 0xFF) | field(kStencilMask, 0xFF) << 8 |
                      field(kStencilWriteMask, 0xFF) << 16;
  s.Register(reg::kStencilRefMask, stencil);
  s.Register(reg::kStencilRefMaskBack, stencil);
  s.Register(reg::kColorControl, field(kAlphaFunction, 7) | on(kAlphaTestEnable) << 3);
  s.Register(reg::kAlphaReference, FloatBits(static_cast<float>(field(kAlphaReference, 0xFF)) / 255.0f));
  const u32 blend = on(kBlendEnable) != 0
                        ? (field(kBlendSource, 0x1F) | field(kBlendOperation, 7) << 5 | field(kBlendDestination, 0x1F) << 8)
                        : 1u;  // one times the source, plus zero
  for (u32 index : {reg::kBlendControl0, reg::kBlendControl1, reg::kBlendControl1 + 1, reg::kBlendControl1 + 2}) {
    s.Register(index, blend | blend << 16);
  }
  s.Register(reg::kColorMask, field(kColorWriteEnable, 0xF) | field(kColorWriteEnable1, 0xF) << 4 |
                                  field(kColorWriteEnable2, 0xF) << 8 | field(kColorWriteEnable3, 0xF) << 12);
  s.Register(reg::kScModeControl, field(kCullMode, 7) | field(kFillMode, 0xFF) << 3 | on(kPrimitiveResetEnable) << 21);
  s.Register(reg::kPrimitiveResetIndex, State(g, device, kPrimitiveResetIndex));
  s.Register(reg::kMultisampleMask, field(kMultisampleMask, 0xFFFF));
  const u32 point = HalfPointSize(State(g, device, kPointSize));
  s.Register(reg::kPointSize, point | point << 16);
  s.Register(reg::kPointMinMax, std::min(HalfPointSize(State(g, device, kPointSizeMin)), 0xFFFFu) |
                                    std::min(HalfPointSize(State(g, device, kPointSizeMax)), 0xFFFFu) << 16);
}

// The viewport (the whole surface when none was set) and the scissor (the
// whole surface unless the scissor test is on).
void WriteViewportAndScissor(Guest& g, u32 device, Submission& s, u32 width, u32 height) {
  std::array<u32, 6> v{};
  for (u32 i = 0; i < 6; ++i) v[i] = Field(g, device, offsetof(DeviceRecord, viewport) + 4 * i);
  float x = 0.0f, y = 0.0f, w = static_cast<float>(width), h = static_cast<float>(height), min_z = 0.0f, max_z = 1.0f;
  if (v[2] != 0 && v[3] != 0) {
    x = static_cast<float>(v[0]);
    y = static_cast<float>(v[1]);
    w = static_cast<float>(v[2]);
    h = static_cast<float>(v[3]);
    min_z = std::bit_cast<float>(v[4]);
    max_z = std::bit_cast<float>(v[5]);
  }
  const std::array<float, 6> transform{w * 0.5f, x + w * 0.5f, -h * 0.5f, y + h * 0.5f, max_z - min_z, min_z};
  for (u32 i = 0; i < 6; ++i) s.Register(reg::kViewportXScale + i, FloatBits(transform[i]));
  // Scale and offset on every axis; positions are divided by w, 1/w is
  // passed on.
  s.Register(reg::kViewportControl, 0x3F | 1u << 10);
  s.Register(reg::kClipControl, 0);
  u32 left = 0, top = 0, right = width, bottom = height;
  if (State(g, device, RenderState::kScissorEnable) != 0) {
    const u32 r[4] = {Field(g, device, offsetof(DeviceRecord, scissor)), Field(g, device, offsetof(DeviceRecord, scissor) + 4),
                      Field(g, device, offsetof(DeviceRecord, scissor) + 8), Field(g, device, offsetof(DeviceRecord, scissor) + 12)};
    if (r[2] > r[0] && r[3] > r[1]) {
      left = std::min(r[0], width);
      top = std::min(r[1], height);
      right = std::min(r[2], width);
      bottom = std::min(r[3], height);
    }
  }
  s.Register(reg::kWindowScissorTopLeft, 0x80000000 | left | top << 16);
  s.Register(reg::kWindowScissorBottomRight, right | bottom << 16);
}

// The shader's microcode loaded as `type` (0 vertex, 1 pixel).
void LoadShader(Guest& g, Submission& s, u32 type, u32 shader) {
  const u32 code = g.Read<u32>(shader + offsetof(ShaderObject, code));
  const u32 words = g.Read<u32>(shader + offsetof(ShaderObject, code_size)) / 4;
  std::vector<u32> payload{type, words};
  for (u32 i = 0; i < words; ++i) payload.push_back(g.Read<u32>(code + 4 * i));
  s.Command(kOpLoadShaderImmediate, payload);
}

// A shader object with microcode the GPU can load in one packet.
bool Loadable(Guest& g, u32 shader) {
  if (shader == 0 || g.Read<u32>(shader + offsetof(ShaderObject, code)) == 0) return false;
  const u32 size = g.Read<u32>(shader + offsetof(ShaderObject, code_size));
  return size >= 8 && size % 4 == 0 && size / 4 <= 0xFFFF;
}

}  // namespace

bool SetUpRing(Guest& g, u32 device, u32 parameters) {
  kernel::TitleGraphics* graphics = Graphics();
  if (graphics == nullptr || parameters == 0 || kernel::ActiveKernel() == nullptr) return false;
  const u32 size = g.Read<u32>(parameters + 0x4C), ring = g.Read<u32>(parameters + 0x50);
  // The ring's size is a power of two of at least 256 bytes.
  if (ring == 0 || size < 256 || !std::has_single_bit(size)) {
    GUEST_LOG_ONCE(kWarning, "corvale: the graphics device's command ring ({:#x} bytes at {:08X}) is unusable; "
                   "nothing reaches the GPU", size, ring);
    return false;
  }
  const u32 width = g.Read<u32>(parameters), height = g.Read<u32>(parameters + 4);
  const u32 clear_size = AlignUp(std::min(width, 8192u), 32) * AlignUp(std::min(height, 8192u), 32) * 4;
  const u32 copy = g.Call(routine::PhysicalAlloc, 4096u, 0xFFFFFFFFu, 4096u, 0x404u);
  const u32 clear_target = clear_size != 0 ? g.Call(routine::PhysicalAlloc, clear_size, 0xFFFFFFFFu, 4096u, 0x404u) : 0;
  if (copy == 0) return false;
  g.Write<u32>(copy, 0);
  SetField(g, device, offsetof(DeviceRecord, ring_base), ring);
  SetField(g, device, offsetof(DeviceRecord, ring_words), size / 4);
  SetField(g, device, offsetof(DeviceRecord, write_index), 0);
  SetField(g, device, offsetof(DeviceRecord, read_index_copy), copy);
  SetField(g, device, offsetof(DeviceRecord, read_index_seen), 0);
  SetField(g, device, offsetof(DeviceRecord, clear_target), clear_target);
  SetField(g, device, offsetof(DeviceRecord, clear_target_size), clear_target != 0 ? clear_size : 0);
  graphics->InitializeRingBuffer(Physical(ring), static_cast<u32>(std::countr_zero(size)) - 3);
  graphics->EnableReadPointerWriteBack(Physical(copy), kWriteBackBlockExponent);
  return true;
}

Submission::Submission(Guest& g, u32 device) : g_(g), device_(device) {
  ring_base_ = Field(g, device, offsetof(DeviceRecord, ring_base));
  ring_words_ = Field(g, device, offsetof(DeviceRecord, ring_words));
  start_ = Field(g, device, offsetof(DeviceRecord, write_index));
}

void Submission::Register(u32 index, u32 value) {
  words_.push_back(RegisterPacket(index, 1));
  words_.push_back(value);
}

void Submission::RegisterRepeated(u32 index, const std::vector<u32>& values) {
  words_.push_back(RepeatedRegisterPacket(index, static_cast<u32>(values.size())));
  words_.insert(words_.end(), values.begin(), values.end());
}

void Submission::Command(u32 opcode, std::initializer_list<u32> payload) {
  words_.push_back(CommandPacket(opcode, static_cast<u32>(payload.size())));
  words_.insert(words_.end(), payload);
}

void Submission::Command(u32 opcode, const std::vector<u32>& payload) {
  words_.push_back(CommandPacket(opcode, static_cast<u32>(payload.size())));
  words_.insert(words_.end(), payload.begin(), payload.end());
}

u32 Submission::Data(std::initializer_list<u32> data) {
  const u32 count = static_cast<u32>(data.size());
  if (ring_words_ != 0) {
    // Fill to the ring's end when the packet would wrap around it.
    const u32 at = static_cast<u32>((start_ + words_.size()) % ring_words_);
    if (at + 1 + count > ring_words_) words_.insert(words_.end(), ring_words_ - at, kFillerPacket);
  }
  const u32 at = ring_words_ != 0 ? static_cast<u32>((start_ + words_.size()) % ring_words_) : 0;
  Command(kOpNop, data);
  return ring_base_ + 4 * (at + 1);
}

bool Submission::Submit() {
  kernel::TitleGraphics* graphics = Graphics();
  if (ring_base_ == 0 || graphics == nullptr || words_.empty()) return false;
  const u32 count = static_cast<u32>(words_.size());
  if (count >= ring_words_) {
    GUEST_LOG_ONCE(kWarning, "corvale: a submission of {} words does not fit the command ring of {}; dropped", count,
                   ring_words_);
    return false;
  }
  // One word stays free, so that a full ring is told apart from an empty one.
  // The GPU's read index is looked up only when the one seen last leaves too
  // little room.
  const u32 copy = Field(g_, device_, offsetof(DeviceRecord, read_index_copy));
  u32 read = Field(g_, device_, offsetof(DeviceRecord, read_index_seen));
  const auto room = [&] { return (read % ring_words_ + ring_words_ - start_ - 1) % ring_words_; };
  const auto deadline = std::chrono::steady_clock::now() + kRoomWait;
  while (room() < count) {
    // Read as an acquire: the GPU stores it once it has read the words up to
    // it, so they may be overwritten now.
    read = std::byteswap(std::atomic_ref<u32>(*reinterpret_cast<u32*>(g_.Host(copy))).load(std::memory_order_acquire));
    if (room() >= count) break;
    if (Graphics() != graphics || std::chrono::steady_clock::now() > deadline) {
      GUEST_LOG_ONCE(kWarning, "corvale: the GPU stopped reading the command ring; submissions are dropped");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  SetField(g_, device_, offsetof(DeviceRecord, read_index_seen), read);
  u32 at = start_;
  for (u32 word : words_) {
    g_.Write<u32>(ring_base_ + 4 * at, word);
    at = (at + 1) % ring_words_;
  }
  SetField(g_, device_, offsetof(DeviceRecord, write_index), at);
  graphics->WriteRegister(reg::kWritePointer, at);
  return true;
}

u32 PackColour(Guest& g, u32 vector) {
  u32 packed = 0;
  for (u32 lane = 0; lane < 4; ++lane) {
    const float value = std::bit_cast<float>(g.Read<u32>(vector + 4 * lane));
    const u32 byte = static_cast<u32>(Unit(value) * 255.0f + 0.5f);
    packed |= byte << (lane == 3 ? 24 : 16 - 8 * lane);
  }
  return packed;
}

u32 ClearTarget(Guest& g, u32 device) { return HasRing(g, device) ? Field(g, device, offsetof(DeviceRecord, clear_target)) : 0; }

void WriteResolve(Guest& g, u32 device, const ResolveRequest& request) {
  if (!HasRing(g, device)) return;
  Submission s(g, device);
  const u32 colour_surface = Field(g, device, offsetof(DeviceRecord, bound_surfaces) + 4);
  u32 width = request.dest_width, height = request.dest_height;
  if (colour_surface != 0) {
    width = g.Read<u32>(colour_surface + offsetof(SurfaceHeader, width));
    height = g.Read<u32>(colour_surface + offsetof(SurfaceHeader, height));
  }
  width = std::min(width, 8192u);
  height = std::min(height, 8192u);
  u32 x1 = 0, y1 = 0, x2 = width, y2 = height;
  if (request.source_rect != 0) {
    x1 = g.Read<u32>(request.source_rect);
    y1 = g.Read<u32>(request.source_rect + 4);
    x2 = g.Read<u32>(request.source_rect + 8);
    y2 = g.Read<u32>(request.source_rect + 12);
  }
  const u32 extent = width | height << 16;
  WriteSurfaceLayout(s, width, height);
  s.Register(reg::kWindowScissorTopLeft, 0x80000000);  // without the window offset
  s.Register(reg::kWindowScissorBottomRight, extent);
  s.Register(reg::kScModeControl, 0);
  s.Register(reg::kCopyControl, (request.clear_colour ? 1u << 8 : 0u) | (request.clear_depth ? 1u << 9 : 0u));
  s.Register(reg::kCopyDestBase, Physical(request.dest_data));
  s.Register(reg::kCopyDestPitch, request.dest_width | request.dest_height << 16);
  s.Register(reg::kCopyDestInfo, (request.dest_endian & 7) | (request.dest_format & 0x3F) << 7);
  // The 8-8-8-8 surface holds red in its low byte; the title's colours are
  // A8R8G8B8.
  const u32 abgr = (request.colour & 0xFF00FF00) | (request.colour >> 16 & 0xFF) | (request.colour & 0xFF) << 16;
  s.Register(reg::kColorClear, abgr);
  s.Register(reg::kColorClearLow, abgr);
  // 24-bit depth (in double precision: 1.0 must give 0xFFFFFF, not wrap).
  const u32 depth = static_cast<u32>(Unit(request.depth) * 16777215.0 + 0.5);
  s.Register(reg::kDepthClear, depth << 8 | (request.stencil & 0xFF));
  // The rectangle's three corners, read by the copy through fetch constant 0.
  const auto f = [](u32 v) { return std::bit_cast<u32>(static_cast<float>(v)); };
  const u32 corners = s.Data({f(x1), f(y1), f(x2), f(y1), f(x2), f(y2)});
  s.Command(kOpSetConstant, {kFetchConstantSpace << 16, Physical(corners) | 3, 6u << 2 | kEndian8In32});
  s.Register(reg::kModeControl, kCopyModeControl);
  s.Command(kOpDrawAuto, {kRectList | kAutoIndex << 6 | 3u << 16});
  s.Register(reg::kModeControl, kDrawModeControl);
  s.Submit();
}

std::array<u32, 6> FrontBufferFetchConstant(const Guest& g, u32 texture) { return TextureFetchConstant(g, texture); }

std::array<u32, 2> VertexFetchConstant(u32 data, u32 bytes) {
  return {(Physical(data) & ~3u) | kVertexFetch, (std::min(bytes, 0x3FFFFFCu) & ~3u) | kEndian8In32};
}

void WriteFloatConstants(Guest& g, u32 device, u32 first, u32 data, u32 count) {
  if (!HasRing(g, device) || data == 0 || first >= 2 * kFloatConstantsPerStage) return;
  const u32 n = std::min(count, 2 * kFloatConstantsPerStage - first);
  if (n == 0) return;
  std::vector<u32> payload{kAluConstantSpace << 16 | 4 * first};
  for (u32 i = 0; i < 4 * n; ++i) payload.push_back(g.Read<u32>(data + 4 * i));
  Submission s(g, device);
  s.Command(kOpSetConstant, payload);
  s.Submit();
}

void WriteGammaRamp(Guest& g, u32 device) {
  if (!HasRing(g, device)) return;
  const u32 ramp = device + static_cast<u32>(offsetof(DeviceRecord, gamma_ramp));
  std::vector<u32> entries;
  for (u32 i = 0; i < 256; ++i) {
    const auto component = [&](u32 c) { return static_cast<u32>(g.Read<u16>(ramp + 512 * c + 2 * i)) >> 6; };
    entries.push_back(component(0) << 20 | component(1) << 10 | component(2));
  }
  Submission s(g, device);
  s.Register(reg::kGammaWriteMask, 7);
  s.Register(reg::kGammaIndex, 0);
  s.RegisterRepeated(reg::kGammaColour, entries);
  s.Submit();
}

const char* WriteDraw(Guest& g, u32 device, const DrawRequest& request) {
  if (!HasRing(g, device)) return nullptr;
  const u32 vertex_shader = Field(g, device, offsetof(DeviceRecord, vertex_shader));
  const u32 pixel_shader = Field(g, device, offsetof(DeviceRecord, pixel_shader));
  if (!Loadable(g, vertex_shader)) return "no vertex shader with its microcode is set";
  if (pixel_shader != 0 && !Loadable(g, pixel_shader)) return "the pixel shader has no microcode";
  if (request.count == 0) return nullptr;
  if (request.count > 0xFFFF) return "a draw of more than 65,535 vertices or indices";
  const u32 colour_surface = Field(g, device, offsetof(DeviceRecord, bound_surfaces) + 4);
  if (colour_surface == 0) return "no colour surface is bound";
  const u32 width = std::min(g.Read<u32>(colour_surface + offsetof(SurfaceHeader, width)), 8192u);
  const u32 height = std::min(g.Read<u32>(colour_surface + offsetof(SurfaceHeader, height)), 8192u);
  u32 index_data = 0, index_format = 0;
  if (request.indexed) {
    const u32 header = Field(g, device, offsetof(DeviceRecord, index_buffer));
    index_data = header != 0 ? g.Read<u32>(header + offsetof(BufferHeader, data)) : 0;
    index_format = header != 0 ? g.Read<u32>(header + offsetof(BufferHeader, format)) : 0;
    if (index_data == 0) return "no index buffer with data is set";
  }

  Submission s(g, device);
  // The fetch constants the title marked dirty (slot k: mask bit 32 + k,
  // counted from the most significant bit), from the device's shadow.
  const u32 mask_at = device + static_cast<u32>(offsetof(DeviceRecord, fetch_dirty_mask));
  const u64 dirty = g.Read<u64>(mask_at);
  for (u32 slot = 0; slot < kFetchSlots; ++slot) {
    if ((dirty & (u64{1} << (31 - slot))) == 0) continue;
    const u32 shadow = device + static_cast<u32>(offsetof(DeviceRecord, fetch_constants)) + kFetchConstantSize * slot;
    std::vector<u32> payload{kFetchConstantSpace << 16 | 6 * slot};
    for (u32 i = 0; i < 6; ++i) payload.push_back(g.Read<u32>(shadow + 4 * i));
    s.Command(kOpSetConstant, payload);
  }
  // The shaders, when they are not the ones loaded last.
  const bool load_vertex = vertex_shader != Field(g, device, offsetof(DeviceRecord, loaded_vertex_shader));
  const bool load_pixel =
      pixel_shader != 0 && pixel_shader != Field(g, device, offsetof(DeviceRecord, loaded_pixel_shader));
  if (load_vertex) LoadShader(g, s, 0, vertex_shader);
  if (load_pixel) LoadShader(g, s, 1, pixel_shader);
  WriteSurfaceLayout(s, width, height);
  WriteRenderStates(g, device, s);
  WriteViewportAndScissor(g, device, s, width, height);
  s.Register(reg::kModeControl, kDrawModeControl);
  s.Register(reg::kMaxVertexIndex, 0xFFFFFF);
  s.Register(reg::kMinVertexIndex, 0);
  s.Register(reg::kIndexOffset, request.indexed ? request.base_vertex : request.first);
  const u32 primitive = request.primitive & 0x3F;
  if (request.indexed) {
    // Index format 1: 16-bit indices; otherwise 32-bit. Big-endian either way.
    const bool wide = index_format != 1;
    const u32 initiator = primitive | (wide ? 1u << 11 : 0u) | request.count << 16;
    const u32 base = Physical(index_data) + request.first * (wide ? 4 : 2);
    s.Command(kOpDrawIndexed, {0, initiator, base, request.count | (wide ? kEndian8In32 : kEndian8In16) << 30});
  } else {
    s.Command(kOpDrawAuto, {primitive | kAutoIndex << 6 | request.count << 16});
  }
  // A dropped submission wrote nothing: the next draw writes the fetch
  // constants and loads the shaders.
  if (!s.Submit()) return nullptr;
  g.Write<u64>(mask_at, g.Read<u64>(mask_at) & ~(dirty & 0xFFFFFFFF));
  if (load_vertex) SetField(g, device, offsetof(DeviceRecord, loaded_vertex_shader), vertex_shader);
  if (load_pixel) SetField(g, device, offsetof(DeviceRecord, loaded_pixel_shader), pixel_shader);
  return nullptr;
}

// A 2D texture's fetch constant; a swap sets the front buffer's as fetch
// constant 0 (the GPU shows what it reads through it), then the swap packet
// names it.
std::array<u32, 6> TextureFetchConstant(const Guest& g, u32 texture) {
  const u32 data = Physical(g.Read<u32>(texture + offsetof(TextureHeader, data)));
  const u32 width = std::clamp(g.Read<u32>(texture + offsetof(TextureHeader, width)), 1u, 8192u);
  const u32 height = std::clamp(g.Read<u32>(texture + offsetof(TextureHeader, height)), 1u, 8192u);
  const u32 format = g.Read<u32>(texture + offsetof(TextureHeader, format));
  const u32 tiled = (format >> 8) & 1;
  return {kTextureFetch | (AlignUp(width, 32) / 32) << 22 | tiled << 31,
          (format & 0xFF) | (data & ~0xFFFu),
          (width - 1) | (height - 1) << 13,
          kSwizzleXYZW << 1,
          0,
          kDimension2D << 9};
}

void WriteSwap(Guest& g, u32 device, u32 texture) {
  if (!HasRing(g, device)) return;
  if (texture == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a swap without a front buffer is not passed on");
    return;
  }
  Submission s(g, device);
  const std::array<u32, 6> fetch = FrontBufferFetchConstant(g, texture);
  s.Command(kOpSetConstant, {kFetchConstantSpace << 16, fetch[0], fetch[1], fetch[2], fetch[3], fetch[4], fetch[5]});
  const u32 data = Physical(g.Read<u32>(texture + offsetof(TextureHeader, data)));
  const u32 width = (fetch[2] & 0x1FFF) + 1, height = ((fetch[2] >> 13) & 0x1FFF) + 1;
  s.Command(kOpSwap, {kSwapMark, data, width, height});
  s.Submit();
}

}  // namespace corvale::guest::console::gfx
