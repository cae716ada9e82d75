// The global scene record: its creation at start-up in a heap of its own and
// the object lists (awake, asleep, and the ring of Class1363F5B0 objects).
#include <atomic>
#include <cstring>

#include "guest/core/ring.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/render/scene_record.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// The awake and asleep lists link their objects at +1868 (previous) and +1872
// (next); the ring of Class1363F5B0 objects at +2080 and +2084.
using ListLinks = core::OffsetLinks<1872, 1868>;
using ObjectRingLinks = core::OffsetLinks<2084, 2080>;

bool IsClass1363F5B0(Guest& g, u32 object) { return classes::DynamicCast<AddressOf(guest::render::routine::Class1363F5B0GetType)>(g, object) != 0; }

u32 ListHead(bool asleep) { return asleep ? offsetof(SceneRecord, asleep_head) : offsetof(SceneRecord, awake_head); }
u32 ListCount(bool asleep) { return asleep ? offsetof(SceneRecord, asleep_count) : offsetof(SceneRecord, awake_count); }

}  // namespace

// The settings record may be absent at start-up: its extra size is then 0.
// The size is computed in 64 bits; one the heap's 32-bit size cannot hold
// creates no heap and leaves the scene record absent.
u32 CreateSceneRecord(Guest& g) {
  const u32 heap = g.Read<u32>(guest::core::title::kTreeNodeHeap + 40);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u64 size = u64{scene::kHeapBaseSize} + (settings != 0 ? g.Read<u32>(settings + 264) : 0u);
  u32 record = 0;
  if (size > 0xFFFFFFFFu) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: a scene heap of {} bytes cannot be made; the scene has no record",
            size);
  } else {
    g.Call(guest::core::routine::HeapArenaCreateRegion, heap, static_cast<u32>(size), 0u);
    const u32 block = g.CallVirtual<u32>(heap, 4, scene::kRecordSize, 16u, 0u, 0u);
    if (block != 0) record = g.Call(guest::render::routine::CollisionWorldInit, block);
  }
  g.Write<u32>(guest::core::title::kGlobalContext, record);
  return 1;
}
GUEST_FUNCTION(0x82148740, CreateSceneRecord);

void SceneRecordAddObject(Guest& g, u32 record, u32 object) {
  if (g.Read<u8>(record + offsetof(SceneRecord, enabled)) == 0) return;
  const bool asleep = (g.CallVirtual<u32>(object, scene::kSlotAsleep) & 0xFF) != 0;
  core::RingInsertTail(g, record + ListHead(asleep), object, ListLinks{});
  g.Write<u32>(record + ListCount(asleep), g.Read<u32>(record + ListCount(asleep)) + 1);
  g.CallVirtual(object, scene::kSlotSetRegistered, 1u);
  g.CallVirtual(object, scene::kSlotRecordList, g.CallVirtual<u32>(object, scene::kSlotAsleep) & 0xFF);
  if (IsClass1363F5B0(g, object)) core::RingInsertTail(g, record + offsetof(SceneRecord, ring_head), object, ObjectRingLinks{});
}
GUEST_FUNCTION(0x82148848, SceneRecordAddObject);

// The object's answer decides the list; an object never added still lowers
// that list's count (callers keep their counts by this).
void SceneRecordRemoveObject(Guest& g, u32 record, u32 object) {
  if (g.Read<u8>(record + offsetof(SceneRecord, enabled)) == 0) return;
  const bool asleep = (g.CallVirtual<u32>(object, scene::kSlotListOf) & 0xFF) != 0;
  core::RingUnlink(g, record + ListHead(asleep), object, ListLinks{});
  g.Write<u32>(record + ListCount(asleep), g.Read<u32>(record + ListCount(asleep)) - 1);
  g.CallVirtual(object, scene::kSlotSetRegistered, 0u);
  if (IsClass1363F5B0(g, object)) core::RingUnlink(g, record + offsetof(SceneRecord, ring_head), object, ObjectRingLinks{});
}
GUEST_FUNCTION(0x821489B8, SceneRecordRemoveObject);

}  // namespace corvale::guest::render
