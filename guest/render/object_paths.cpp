// Object reference texts and the block pool's allocation.
#include "guest/render/object_paths.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::render {

namespace {
constexpr u32 kDescribeSlot = 7;
constexpr u32 kBlockPoolHandedOut = 10276;
}  // namespace

u32 DescribeReference(Guest& g, u32 reference, u32 buffer, u8 member_text, u8 use_names, u32 key_offset, u32 member) {
  const u32 handle = g.Read<u32>(reference);
  const bool live = core::ResolveHandle(g, handle) != 0;
  const u32 head = use_names ? g.Call(guest::core::routine::GetObjectNameByHandle, handle)
                             : live ? guest::core::title::kEmptyText : guest::core::title::kNoObjectText;
  g.Call(guest::core::routine::StrCpy, buffer, head);
  if (!live) return buffer;
  if (use_names) g.Call(guest::core::routine::StrCat, buffer, guest::core::title::kPathSeparators);
  if (g.Read<u32>(reference + 4) == 0) {
    g.Call(guest::core::routine::StrCat, buffer, member_text ? guest::effects::title::kTextRefNoSlot : guest::core::title::kNoObjectText);
    return buffer;
  }
  const s32 offset = g.CallAt<s32>(key_offset, reference, 0u);
  if (offset < 0) {
    g.Call(guest::core::routine::StrCat, buffer, guest::core::title::kLanguageUnknownText);
    return buffer;
  }
  const u32 object = g.CallAt<u32>(member, reference, 0u);
  if (object == 0) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::effects::title::kTextRefIndexFormat, offset);
    return buffer;
  }
  u32 end = buffer;
  while (g.Read<u8>(end) != 0) ++end;
  g.CallVirtual(object, kDescribeSlot, end);
  return buffer;
}

void DescribeObjectPath(Guest& g, u32 reference, u32 buffer, u8 member_text, u8 use_names) {
  DescribeReference(g, reference, buffer, member_text, use_names, AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset),
                    AddressOf(guest::core::routine::HandleRefGetPart));
}
GUEST_FUNCTION(0x821076D8, DescribeObjectPath);

// (pool, size, alignment; 0 the pool's default): a free range of the pool,
// marked in use and counted, or 0 (at once for size 0).
u32 BlockPoolAlloc(Guest& g, u32 pool, u32 size, u32 alignment) {
  if (size == 0) return 0;
  if (alignment == 0) alignment = g.Read<u32>(pool + world::kBlockDefaultAlignment);
  const u32 block = g.Call(guest::world::routine::BlockPoolFindFreeRange, pool, size, alignment);
  if (block == 0) return 0;
  g.Write<u32>(pool + kBlockPoolHandedOut, g.Read<u32>(pool + kBlockPoolHandedOut) + size);
  world::BlockDescriptor& d = g.At<world::BlockDescriptor>(block);
  d.size2 = d.size2 & ~1u;
  return block;
}
GUEST_FUNCTION(0x82108900, BlockPoolAlloc);

}  // namespace corvale::guest::render
