// Constructors of render-side node classes in least form:
// what the held instance, the scene hub and the source binding ask of them,
// with no more.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/least_forms.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kCompanionSize = 272;
inline constexpr u32 kAttachedRecords = 256;  // a counted array of 12-byte records
inline constexpr s32 kAttachedRecordCount = 16;
inline constexpr u32 kAttachedMode = 202;
inline constexpr u16 kAttachedModeValue = 0x100;
}  // namespace

// (block, holder) -> the block: the companion's own layout is not known yet,
// so the block is cleared and returned (logged once).
u32 ConstructHeldCompanion(Guest& g, u32 block, u32) {
  least::NoteNotTranslated<AddressOf(guest::render::routine::ConstructHeldCompanion)>();
  std::memset(g.Host(block), 0, kCompanionSize);
  return block;
}
GUEST_FUNCTION(0x82137FD0, ConstructHeldCompanion);

// (memory, owner) -> the node: a spatial node with its own table, sixteen
// empty 12-byte records at +256 and the mode word 0x100.
u32 AttachedNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, node, owner);
  g.Write<u32>(node, guest::render::title::kAttachedNodeVtable);
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  std::memset(g.Host(fill), 0, 12);
  g.Write<u32>(node + kAttachedRecords, 0);
  g.Call(guest::render::routine::Array12Resize, node + kAttachedRecords, kAttachedRecordCount, fill);
  g.Write<u16>(node + kAttachedMode, kAttachedModeValue);
  return node;
}
GUEST_FUNCTION(0x82136BE0, AttachedNodeConstruct);

}  // namespace corvale::guest::render
