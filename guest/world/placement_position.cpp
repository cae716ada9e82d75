// The placement's position: its read from a chunk reader, and the re-apply
// of a stored position, which does nothing.
#include "guest/kit/least_forms.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"

namespace corvale::guest::world {

namespace {

// The stream of a reader record (its first word is the StreamHandle).
u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

}  // namespace

GUEST_NO_EFFECT(0x820E8270);  // Placement::SetPosition: the stored position stays; its trace does nothing

// (placement matrix, reader): the translation into +48, then three rows of
// three floats into +0, +16 and +32; the rows' fourth words stay.
void PlacementReadPosition(Guest& g, u32 matrix, u32 reader) {
  const u32 stream = StreamOf(g, reader);
  for (const u32 at : {48u, 0u, 16u, 32u}) g.Call(guest::core::routine::BlockStreamRead, stream, matrix + at, s32{12});
}
GUEST_FUNCTION(0x820E82C0, PlacementReadPosition);

}  // namespace corvale::guest::world
