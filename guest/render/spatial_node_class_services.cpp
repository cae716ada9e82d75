// A routine of the spatial-node and float-parameter loadable classes that the
// world registry calls, in the least form its callers need: the release of a
// registry node's link entries. The classes' own translation replaces it.
#include "guest/core/ring.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {

// (node): every link entry of the node's ring goes to the pool's free link
// ring; the node's first link, link count and key are cleared. A head that
// cannot be unlinked (a zero link) is moved alone and ends the walk.
void ReleaseEntryList(Guest& g, u32 node) {
  using Links = core::OffsetLinks<world::kRegistryLinkNext, world::kRegistryLinkPrevious>;
  const u32 pool = g.Read<u32>(guest::core::title::kRegistryPool);
  const u32 head = node + static_cast<u32>(offsetof(world::ObjectRegistryNode, first_link));
  while (const u32 entry = core::RingPopHead(g, head, Links{})) {
    if (g.Read<u32>(head) == entry) g.Write<u32>(head, 0);
    g.Call(guest::objects::routine::EntryRingAppend, pool, entry);
  }
  world::ObjectRegistryNode& n = g.At<world::ObjectRegistryNode>(node);
  n.first_link = 0;
  n.link_count = 0;
  n.key = 0;
}
GUEST_FUNCTION(0x820DA1F0, ReleaseEntryList);

}  // namespace corvale::guest::render
