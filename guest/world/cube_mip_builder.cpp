// Filtered mip chains of rendered cube maps: a pending slot's six 128x128
// faces are read back and halved, then each level from 64x64 down to 2x2 has
// its face seams made to agree, is written into the cube texture and is
// halved again for the next level.
#include <mutex>

#include "guest/kit/kit.h"
#include "guest/objects/objects_engine.h"
#include "guest/platform/env_slots.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/resource_loading.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

inline constexpr u32 kSlotCount = 4;

// One face slot of the builder: its state, texture, read-back source and
// image, and the critical section guarding the state.
struct CubeMipSlot {
  be<u32> state;
  u8 pad4[4];
  be<u32> texture;
  be<u32> read_back_source;
  be<u32> read_back_image;
  u8 section[28];
};
GUEST_SIZE(CubeMipSlot, 48);
GUEST_OFFSET(CubeMipSlot, state, 0);
GUEST_OFFSET(CubeMipSlot, texture, 8);
GUEST_OFFSET(CubeMipSlot, read_back_source, 12);
GUEST_OFFSET(CubeMipSlot, read_back_image, 16);
GUEST_OFFSET(CubeMipSlot, section, 20);

// The builder: its slots.
struct CubeMipBuilder {
  u8 pad0[36];
  CubeMipSlot slots[kSlotCount];
};
GUEST_OFFSET(CubeMipBuilder, slots, 36);
inline constexpr u32 kPending = 3, kDiscarded = 4;
inline constexpr u32 kTextureRows = 60;
inline constexpr u32 kSourceEdge = 128;
inline constexpr u32 kFaceCopySize = kSourceEdge * kSourceEdge * 4;  // 65,536
inline constexpr u32 kFaceSize = 64 * 64 * 4;                        // 16,384
inline constexpr u32 kBufferSize = 6 * kFaceSize;
inline constexpr u32 kFrameSize = 196816;
static_assert(2 * kBufferSize <= kFrameSize);

qel::log::LogCategory& MipLog() {
  static qel::log::LogCategory log("guest.world.cube_mips", "World registry: cube map mip chains");
  return log;
}

// The staging buffer and the frame's size allow one caller at a time.
std::mutex& BuilderLock() {
  static std::mutex lock;
  return lock;
}

u32 ReadStateLocked(Guest& g, u32 slot) {
  g.Call(guest::platform::routine::RtlEnterCriticalSection, slot + offsetof(CubeMipSlot, section));
  const u32 state = g.Read<u32>(slot + offsetof(CubeMipSlot, state));
  g.Call(guest::platform::routine::RtlLeaveCriticalSection, slot + offsetof(CubeMipSlot, section));
  return state;
}

void FillZero(Guest& g, u32 at, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
}

void BuildSlot(Guest& g, u32 object, u32 slot, u32 first, u32 second) {
  FillZero(g, first, kBufferSize);
  FillZero(g, second, kBufferSize);
  for (u32 f = 0; f < 6; ++f) {
    g.Call(guest::platform::routine::ReadBackCubeFace, slot + offsetof(CubeMipSlot, read_back_source), f);
    const u32 image = g.Read<u32>(slot + offsetof(CubeMipSlot, read_back_image));
    if (image != 0) {
      g.Call(guest::console::routine::CopyMemory, first, image, kFaceCopySize);
    } else {
      // No image came back: the face is built from a cleared copy.
      QEL_LOG(MipLog(), qel::log::kWarning, "guest: cube map face {} had no read-back image; it stays black", f);
      FillZero(g, first, kFaceCopySize);
    }
    g.Write<u32>(slot + offsetof(CubeMipSlot, read_back_image), 0);
    g.Call(guest::objects::routine::DownsampleBox2x2, object, first, second + kFaceSize * f, kSourceEdge, 0u);
  }
  const u32 texture = g.Read<u32>(slot + offsetof(CubeMipSlot, texture));
  u32 current = second, other = first;
  for (u32 size = 64, level = 0; size >= 2; size /= 2, ++level) {
    g.Call(guest::platform::routine::FilterCubeSeams, object, current, kFaceSize / 4, size, level);
    for (u32 f = 0; f < 6; ++f) {
      g.Write<u32>(texture + kTextureRows, guest::world::title::kStaging);
      g.Call(guest::console::routine::CopyMemory, guest::world::title::kStaging, current + kFaceSize * f, size * size * 4);
      g.Call(guest::platform::routine::EnvironmentCubeTextureUploadFaceLevel, texture, f, level);
      g.Call(guest::objects::routine::DownsampleBox2x2, object, current + kFaceSize * f, other + kFaceSize * f, size,
             level + 1);
    }
    std::swap(current, other);
  }
}
}  // namespace

// (builder): every slot pending when reached gets its mip chain; the slot
// then returns to idle and its texture is marked ready, or cleared when the
// result was discarded meanwhile.
void CubeMipBuilderProcessPendingSlots(Guest& g, u32 object) {
  std::lock_guard<std::mutex> hold(BuilderLock());
  for (u32 k = 0; k < kSlotCount; ++k) {
    const u32 slot = object + offsetof(CubeMipBuilder, slots) + sizeof(CubeMipSlot) * k;
    if (ReadStateLocked(g, slot) != kPending) continue;
    {
      GuestFrame frame(g, kFrameSize);
      const u32 first = frame.Locals(), second = first + kBufferSize;
      BuildSlot(g, object, slot, first, second);
    }
    const u32 texture = g.Read<u32>(slot + offsetof(CubeMipSlot, texture));
    g.Call(guest::platform::routine::RtlEnterCriticalSection, slot + offsetof(CubeMipSlot, section));
    if (g.Read<u32>(slot + offsetof(CubeMipSlot, state)) == kDiscarded) {
      g.Call(guest::objects::routine::LockedStateReset, texture);
    } else {
      g.Call(guest::objects::routine::LockedStateSetDone, texture);
    }
    g.Write<u32>(slot + offsetof(CubeMipSlot, state), 0);
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, slot + offsetof(CubeMipSlot, section));
  }
}
GUEST_FUNCTION(0x82104DD8, CubeMipBuilderProcessPendingSlots);

}  // namespace corvale::guest::world
