#pragma once

// The 32-byte draw item that a draw command fills and the material pass
// reads, and the draw queue fields the renderable draws use.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

struct DrawItem {
  be<u32> queue;  // the draw queue carrying the material; 0 = none
  be<u32> bucket;
  be<u32> pass;
  be<u32> extra;
  be<u32> state_object;
  be<u32> drawn_object;
  be<u32> list_mask;
  be<u32> tail;
};
GUEST_OFFSET(DrawItem, queue, 0);
GUEST_OFFSET(DrawItem, bucket, 4);
GUEST_OFFSET(DrawItem, pass, 8);
GUEST_OFFSET(DrawItem, state_object, 16);
GUEST_OFFSET(DrawItem, drawn_object, 20);
GUEST_OFFSET(DrawItem, list_mask, 24);
GUEST_SIZE(DrawItem, 32);

namespace draw_queue {
inline constexpr u32 kTextureHandle = 92;  // u32: handle of the queue's texture object
inline constexpr u32 kRunsBucket = 132;    // u8: nonzero when the queue's own draws run
inline constexpr u32 kSets = 148;          // u32 per bucket: the binding sets
}  // namespace draw_queue

// Render context words the renderable draws read.
namespace draw_context {
inline constexpr u32 kLevelVector = 18544;  // {level, C0, C0, C0}
inline constexpr u32 kBucket = 19368;
inline constexpr u32 kTexture = 19372;  // 0 = the queue's own texture
}  // namespace draw_context

// The material binding set of an item's queue and bucket run for its pass,
// with its own list mask and list 2, past the context's cached draw state.
void ApplyItemBindingSet(Guest& g, u32 context, u32 item);
// The node's tint (its virtual slot 32, into a vector on the frame) stored
// as the render context's screen vector.
void StoreNodeTint(Guest& g, u32 node, u32 context);

// The same with the list mask given.
void ApplyItemBindingSetMask(Guest& g, u32 context, u32 item, u32 list_mask);

}  // namespace corvale::guest::render
