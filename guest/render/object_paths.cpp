// Object reference texts and the block pool's allocation.
#include "guest/render/object_paths.h"

#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::render {

namespace {
constexpr u32 kBlockPoolHandedOut = 10276;
}  // namespace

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
