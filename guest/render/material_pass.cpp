// A draw item's material pass: the render context's cached draw state made
// to match the item, then the item's binding set run for its pass (both
// stage entries of the pass, first before second).
#include "guest/kit/least_forms.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
// The draw item.
inline constexpr u32 kItemQueue = 0;
inline constexpr u32 kItemBucket = 4;
inline constexpr u32 kItemPass = 8;
inline constexpr u32 kItemStateObject = 16;
inline constexpr u32 kItemDrawnObject = 20;
inline constexpr u32 kItemListMask = 24;
// The render context's cached draw state: queue, state object, bucket, pass.
inline constexpr u32 kCachedQueue = 19352;
inline constexpr u32 kCachedStateObject = 19356;
inline constexpr u32 kCachedBucket = 19360;
inline constexpr u32 kCachedPass = 19364;
inline constexpr u32 kQueueFlagByte = 19312;
inline constexpr u32 kQueueSets = 148;   // a draw queue's binding-set pointers, one per bucket
inline constexpr u32 kQueueFlags = 112;  // u16
inline constexpr u32 kStageSize = 28;
inline constexpr u32 kSecondStages = 84;
inline constexpr u32 kStageLists = 4;   // three list pointers
inline constexpr u32 kStageByte = 24;
inline constexpr u32 kListCount = 3;

}  // namespace

// (set, context, drawn object, list mask, pass): both stage entries of the
// pass through the binding program, each with its own stage byte and lists.
void ShaderParamSetApply(Guest& g, u32 set, u32 context, u32 object, u32 mask, u32 pass) {
  for (const u32 stage : {set + kStageSize * pass, set + kSecondStages + kStageSize * pass}) {
    g.Call(guest::render::routine::ShaderParamProgramRun, context, object, u32{g.Read<u8>(stage + kStageByte)}, mask, kListCount,
           stage + kStageLists);
  }
}
GUEST_FUNCTION(0x82124E38, ShaderParamSetApply);

// (context, item): the draw state, then the binding set of the item's queue
// and bucket with the item's mask (7 after a state change) and list 2 added.
void ApplyMaterialPass(Guest& g, u32 context, u32 item) {
  g.Call(guest::render::routine::BindDrawItemState, context, item);
  const u32 queue = g.Read<u32>(item + kItemQueue);
  if (queue == 0) return;
  const u32 set = g.Read<u32>(queue + kQueueSets + 4 * g.Read<u32>(item + kItemBucket));
  g.Call(guest::render::routine::ShaderParamSetApply, set, context, g.Read<u32>(item + kItemDrawnObject),
         g.Read<u32>(item + kItemListMask) | 4u, g.Read<u32>(item + kItemPass));
}
GUEST_FUNCTION(0x821356D8, ApplyMaterialPass);

// (context, item): an item with a queue whose queue, state object, bucket
// or pass differs from the cached four becomes the cached four, runs all
// three binding lists and carries the queue's flag to the context. The
// float parameters and the material's fixed state that the title also
// loads then are not set yet (logged once).
void BindDrawItemState(Guest& g, u32 context, u32 item) {
  const u32 queue = g.Read<u32>(item + kItemQueue);
  if (queue == 0) return;
  const u32 state_object = g.Read<u32>(item + kItemStateObject);
  const u32 bucket = g.Read<u32>(item + kItemBucket), pass = g.Read<u32>(item + kItemPass);
  if (queue == g.Read<u32>(context + kCachedQueue) && state_object == g.Read<u32>(context + kCachedStateObject) &&
      bucket == g.Read<u32>(context + kCachedBucket) && pass == g.Read<u32>(context + kCachedPass)) {
    return;
  }
  least::NoteNotTranslated<AddressOf(guest::render::routine::BindDrawItemState)>();
  g.Write<u32>(context + kCachedQueue, queue);
  g.Write<u32>(context + kCachedStateObject, state_object);
  g.Write<u32>(context + kCachedBucket, bucket);
  g.Write<u32>(context + kCachedPass, pass);
  g.Write<u32>(item + kItemListMask, 7);
  g.Write<u8>(context + kQueueFlagByte, (g.Read<u16>(queue + kQueueFlags) & 0x0010) != 0 ? 0 : 1);
}
GUEST_FUNCTION(0x8210EA48, BindDrawItemState);

}  // namespace corvale::guest::render
