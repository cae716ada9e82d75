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
constexpr u32 kEndian8In32 = 2;
constexpr u32 kFetchConstantSpace = 1;
constexpr u32 kTextureFetch = 2;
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

void Submission::Command(u32 opcode, std::initializer_list<u32> payload) {
  words_.push_back(CommandPacket(opcode, static_cast<u32>(payload.size())));
  words_.insert(words_.end(), payload);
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

void Submission::Submit() {
  kernel::TitleGraphics* graphics = Graphics();
  if (ring_base_ == 0 || graphics == nullptr || words_.empty()) return;
  const u32 count = static_cast<u32>(words_.size());
  if (count >= ring_words_) {
    GUEST_LOG_ONCE(kWarning, "corvale: a submission of {} words does not fit the command ring of {}; dropped", count,
                   ring_words_);
    return;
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
      return;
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
  // The surface: single-sampled, colour 8-8-8-8 at the start of EDRAM, depth
  // right after it.
  s.Register(reg::kSurfaceInfo, width);
  s.Register(reg::kColorInfo, 0);
  s.Register(reg::kDepthInfo, SurfaceTiles(width, height, 0, 0) & 0xFFF);
  s.Register(reg::kWindowOffset, 0);
  s.Register(reg::kWindowScissorTopLeft, 0x80000000);  // without the window offset
  s.Register(reg::kWindowScissorBottomRight, extent);
  s.Register(reg::kScreenScissorTopLeft, 0);
  s.Register(reg::kScreenScissorBottomRight, extent);
  s.Register(reg::kScModeControl, 0);
  s.Register(reg::kVertexControl, 1);  // pixel centres at integers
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

// Fetch constant 0 describes the front buffer as a texture (the GPU shows
// what it reads through it), then the swap packet names it.
std::array<u32, 6> FrontBufferFetchConstant(const Guest& g, u32 texture) {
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
