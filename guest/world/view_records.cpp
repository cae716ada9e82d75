// The title's constant matrix, copied from a cache filled on first use, the
// member-wise copy of a camera view, and the test of a few points against
// the plane sets of a render context.
#include <atomic>

#include "guest/world/view_records.h"

#include "guest/kit/kit.h"
#include "runtime/base/log.h"

namespace corvale::guest::world {

namespace {
inline constexpr u32 kMatrixCache = 0x824DF750;  // 64 bytes
inline constexpr u32 kMatrixGuard = 0x824DF790;  // bit 0: the cache is filled
inline constexpr u32 kMatrixRows[4] = {0x82004B30, 0x82004B40, 0x82004B50, 0x820032F0};
inline constexpr u32 kCopy = 0x822DD370;  // the C runtime's memcpy (destination, source, count)

void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
}  // namespace

void CopyLazyConstantMatrix(Guest& g, u32 destination) {
  const u32 guard = g.Read<u32>(kMatrixGuard);
  if ((guard & 1) == 0) {
    for (u32 row = 0; row < 4; ++row) CopyWords(g, kMatrixCache + 16 * row, kMatrixRows[row], 16);
    g.Write<u32>(kMatrixGuard, guard | 1);
  }
  CopyWords(g, destination, kMatrixCache, 64);
}
GUEST_FUNCTION(0x820E8318, CopyLazyConstantMatrix);

// Copies the view's fields at their own offsets; +24..+31, +232..+239 and
// +524..+527 are left as they were.
u32 BuildPassViewRecord(Guest& g, u32 destination, u32 source) {
  CopyWords(g, destination, source, 24);
  CopyWords(g, destination + 32, source + 32, 192);
  CopyWords(g, destination + 224, source + 224, 8);
  CopyWords(g, destination + 240, source + 240, 256);
  CopyWords(g, destination + 496, source + 496, 28);
  CopyWords(g, destination + 528, source + 528, 64);
  CopyWords(g, destination + 592, source + 592, 24);
  g.Call(kCopy, destination + 616, source + 616, 192u);
  CopyWords(g, destination + 808, source + 808, 4);
  return destination;
}
GUEST_FUNCTION(0x820E9480, BuildPassViewRecord);

namespace {
inline constexpr u32 kSetCount = 15720;    // u32
inline constexpr u32 kSetEntries = 15724;  // {plane count, first plane} per set
inline constexpr u32 kPlanePool = 15856;   // 16-byte planes
inline constexpr u32 kPoolPlanes = 144;
inline constexpr u32 kMaxSets = 16;
inline constexpr u32 kMaxPoints = 4;
inline constexpr u32 kPlaneSetClassify = 0x820D9628;  // (planes, count, points, n, margin) -> result
inline constexpr u32 kAllBehind = 0x80000;
inline constexpr u32 kK0 = 0x82000A0C;
}  // namespace

// The points are transformed into a four-point buffer: more points leave the
// mask as it is (logged). At most 16 sets are read, and a set whose planes
// run past the plane pool is not tested (its bit stays). The transform is
// row0 x + row1 y + row2 z + row3, each product and sum rounded to single.
u32 ClassifyPointsByPlaneSets(Guest& g, u32 record, u32 points, u32 count, u32 matrix, u32 mask) {
  u32 sets = g.Read<u32>(record + kSetCount);
  if (sets == 0) return 0;
  const u32 usable = sets < 32 ? mask & ((1u << sets) - 1) : mask;
  if (usable == 0) return mask;
  if (count > kMaxPoints) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning,
              "corvale: a plane-set test of {} points was refused (room for {}); the sets stay as they were", count,
              kMaxPoints);
    }
    return mask;
  }
  if (sets > kMaxSets) sets = kMaxSets;
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 16 * kMaxPoints);
  const u32 moved = frame.Locals();
  for (u32 p = 0; p < count; ++p) {
    const float x = g.Read<float>(points + 16 * p), y = g.Read<float>(points + 16 * p + 4),
                z = g.Read<float>(points + 16 * p + 8);
    for (u32 lane = 0; lane < 4; ++lane) {
      const u32 m = matrix + 4 * lane;
      float sum = g.Read<float>(m) * x;
      sum = sum + g.Read<float>(m + 16) * y;
      sum = sum + g.Read<float>(m + 32) * z;
      g.Write<float>(moved + 16 * p + 4 * lane, sum + g.Read<float>(m + 48));
    }
  }
  const float margin = g.Read<float>(kK0);
  for (u32 i = 0; i < sets; ++i) {
    const u32 bit = 1u << i;
    if ((mask & bit) == 0) continue;
    const u32 planes = g.Read<u32>(record + kSetEntries + 8 * i);
    const u32 first = g.Read<u32>(record + kSetEntries + 8 * i + 4);
    if (first > kPoolPlanes || planes > kPoolPlanes - first) continue;
    const u32 result =
        g.Call<u32>(kPlaneSetClassify, record + kPlanePool + 16 * first, planes, moved, count, margin);
    if (result == kAllBehind) return kAllBehind;
    if (result == 0) mask &= ~bit;
  }
  return mask;
}
GUEST_FUNCTION(0x820EBD78, ClassifyPointsByPlaneSets);

namespace {
inline constexpr u32 kUnbindTextureSlots = 0x820E2E00;  // (surface)
inline constexpr u32 kOwnerSurface = 968;
}  // namespace

void RenderPassTargetsAdvance(Guest& g, u32 targets, u8 keep_bindings) {
  if (keep_bindings == 0) {
    g.Call(kUnbindTextureSlots, g.Read<u32>(targets + 24));
    const u32 second = g.Read<u32>(targets + 28);
    if (second != g.Read<u32>(g.Read<u32>(targets + 12) + kOwnerSurface)) g.Call(kUnbindTextureSlots, second);
  }
  g.Write<u32>(targets + 24, g.Read<u32>(targets + 16));
  g.Write<u32>(targets + 28, g.Read<u32>(targets + 20));
}

}  // namespace corvale::guest::world
