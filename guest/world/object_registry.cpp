// The object registry: when an object goes away, every registry node that
// belongs to it leaves its bucket's ring, gives its link entries back to the
// pool and goes back on the pool's free node ring, all under the striped
// lock of the registry.
#include "guest/core/ring.h"
#include "guest/platform/platform_calls.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

namespace {

using NodeLinks = core::FieldLinks<&ObjectRegistryNode::next, &ObjectRegistryNode::previous>;

void ReleaseNode(Guest& g, Ptr<ObjectRegistry> registry, Ptr<ObjectRegistryBucket> bucket, u32 node) {
  g.Call(guest::render::routine::ReleaseEntryList, node);
  core::RingUnlink(g, bucket.address + static_cast<u32>(offsetof(ObjectRegistryBucket, first)), node, NodeLinks{});
  g.Call(guest::objects::routine::ObjectRing3Append, g.Read<u32>(guest::core::title::kRegistryPool), node);
  g[registry].node_count = g[registry].node_count - 1;
  g[bucket].count = g[bucket].count - 1;
}

}  // namespace

// Each bucket's ring is walked as far as its count says, and ends early at a
// zero link. A released node lowers the count and not the step, so every node
// is examined once.
void ObjectRegistryRelease(Guest& g, Ptr<ObjectRegistry> registry, u32 object) {
  GuestFrame frame(g, 8);
  const u32 lock = frame.Locals();
  g.Call(guest::objects::routine::StripedLockEnter, lock, registry);
  for (u32 b = 0; b < core::CountedArrayCount(g, g[registry].buckets); ++b) {
    const Ptr<ObjectRegistryBucket> bucket(g[registry].buckets + 12 * b);
    u32 next = g[bucket].first;
    for (s32 j = 0; j < g[bucket].count;) {
      const u32 node = next;
      if (node == 0) break;
      next = g.At<ObjectRegistryNode>(node).next;
      if (g.At<ObjectRegistryNode>(node).key == object) {
        ReleaseNode(g, registry, bucket, node);
      } else {
        ++j;
      }
    }
    if (g[bucket].count == 0) {
      g[bucket].word_0 = 0;
      g[bucket].first = 0;
    }
  }
  const u32 stripe = g.Read<u32>(lock + 4);
  g.Call(guest::platform::routine::RtlLeaveCriticalSection, guest::core::title::kStripeSections + core::kCriticalSectionSize * stripe);
}
GUEST_FUNCTION(0x820ED838, ObjectRegistryRelease);

}  // namespace corvale::guest::world
