// The title's constant matrix, copied from a cache filled on first use, and
// the member-wise copy of a camera view.
#include "guest/kit/kit.h"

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

}  // namespace corvale::guest::world
