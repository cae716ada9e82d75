// Render-side data the effect runtime steps and releases: the ring of
// Class1363F5B0 objects, a record owning element arrays and a buffer record,
// and one packed record read from an archive stream.

#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/kit/least_forms.h"
#include "guest/render/scene_record.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

// The owner's ring (+20) links its objects at +2080;
// f1 is given again to every call, whatever the previous call left in it.
// A ring that never returns to its first object is left after
// kRingStepLimit objects (logged once).
void StepObjectRing(Guest& g, u32 owner) {
  const double f1 = g.ctx.f[1];
  u32 object = g.Read<u32>(owner + offsetof(SceneRecord, ring_head));
  if (object == 0) return;
  for (u32 steps = 0;; ++steps) {
    if (steps == kRingStepLimit) {
      GUEST_LOG_ONCE(kWarning, kRingCutMessage, "object ring", kRingStepLimit);
      return;
    }
    g.ctx.f[1] = f1;
    g.Call(guest::render::routine::Class1363F5B0UpdatePlaneState, object);
    object = g.Read<u32>(object + 2080);
    if (object == g.Read<u32>(owner + offsetof(SceneRecord, ring_head))) return;
  }
}
GUEST_FUNCTION(0x82154048, StepObjectRing);

void ReleaseOwnedRecord(Guest& g, u32 record) {
  if (const u32 buffer = g.Read<u32>(record + 20); buffer != 0) {
    g.Call(guest::platform::routine::ReleaseBlockTable, buffer);
    g.Call(guest::core::routine::FreeToOwningHeap, buffer);
    g.Write<u32>(record + 20, 0);
  }
  g.Call(guest::core::routine::FreeCountedArray, record + 16);
  for (const u32 at : {12u, 8u, 4u, 0u}) g.Call(guest::render::routine::FreeArray12WithArrays, record + at);
}
GUEST_FUNCTION(0x821562A8, ReleaseOwnedRecord);

// {+0 u32, +4 f32} as raw words, then the element array at +8.
void PackedRecordRead(Guest& g, u32 record, u32 handle) {
  const u32 stream = g.Read<u32>(handle);
  g.Call(guest::core::routine::BlockStreamRead, stream, record, 4u);
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 4, 4u);
  g.Call(guest::render::routine::ReadPackedElements, record + 8, handle);
}
GUEST_FUNCTION(0x82133200, PackedRecordRead);

}  // namespace corvale::guest::render
