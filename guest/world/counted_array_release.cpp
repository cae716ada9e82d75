// Release of the 16-byte-aligned counted arrays.
#include "guest/world/counted_array_release.h"

#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {

// The block starts 4, 8, 12 or 16 bytes before the data, as the header code
// says. A slot that holds 0 is left alone.
void FreeAlignedCountedArray(Guest& g, u32 slot) {
  const u32 data = g.Read<u32>(slot);
  if (data == 0) return;
  const u32 block = core::CountedArrayBlock(g, data);
  if (block != 0) {
    if (const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block)) {
      g.CallVirtual(g.At<core::Heap>(heap).arena, core::kArenaSlotFree, block);
    }
  }
  g.Write<u32>(slot, 0);
}
GUEST_FUNCTION(0x820E47A8, FreeAlignedCountedArray);

}  // namespace corvale::guest::world
