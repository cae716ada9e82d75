// The placement's position: its read from a chunk reader, and its visit,
// which hands the position and the rows to the trace point.
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

namespace {

// The stream of a reader record (its first word is the StreamHandle).
u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

}  // namespace

// Placement::VisitPosition (placement, visitor): (visitor, 3, the position
// at +48) to the trace point, then the rows through the row visitor; nothing
// changes. The callers name it PlacementSetPosition and pass their sized
// load's reader as the visitor.
void PlacementVisitPosition(Guest& g, u32 placement, u32 visitor) {
  g.CallAt<void>(AddressOf(guest::script::routine::EmptyHook), visitor, 3u, placement + 48);
  g.Call(guest::render::routine::PlacementVisitRows, placement, visitor);
}
GUEST_FUNCTION(0x820E8270, PlacementVisitPosition);

// (placement matrix, reader): the translation into +48, then three rows of
// three floats into +0, +16 and +32; the rows' fourth words stay.
void PlacementReadPosition(Guest& g, u32 matrix, u32 reader) {
  const u32 stream = StreamOf(g, reader);
  for (const u32 at : {48u, 0u, 16u, 32u}) g.Call(guest::core::routine::BlockStreamRead, stream, matrix + at, s32{12});
}
GUEST_FUNCTION(0x820E82C0, PlacementReadPosition);

}  // namespace corvale::guest::world
