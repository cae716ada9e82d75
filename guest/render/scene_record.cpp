#include "guest/kit/log_once.h"
#include "guest/render/scene_record.h"

#include "guest/core/objects.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/render/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

bool HasEntry(const Guest& g, u32 scene_record) {
  return (g.Read<u16>(scene_record + offsetof(SceneEntryObject, flags)) & scene::kHasEntry) != 0;
}

bool VolumeRejects(Guest& g, u32 holder, u32 point) {
  return (g.Call(guest::render::routine::BspTreeContainsPoint, g.Read<u32>(holder + offsetof(VolumeHolder, volume)), point) & 0xFF) == 0;
}

float Dot3(const Guest& g, u32 a, const float d[3]) {
  return (g.Read<float>(a) * d[0] + g.Read<float>(a + 4) * d[1]) + g.Read<float>(a + 8) * d[2];
}

}  // namespace

// An entry without a linked object has no live handle (the title would read
// through the null pointer).
u32 ResolveLinkedHandle(Guest& g, u32 entry_object, u32 index, u32 out) {
  g.Write<u32>(out, 0);
  const u32 linked = g.Read<u32>(entry_object + offsetof(SceneEntry, linked));
  if (linked == 0 || core::ResolveHandle(g, g.Read<u32>(linked + offsetof(SceneEntryLink, handle))) == 0) return 0;
  const u32 record = g.Read<u32>(entry_object + offsetof(SceneEntry, records)) + entry::kRecordSize * index;
  g.Write<u32>(out, record);
  return record;
}
GUEST_FUNCTION(0x820D6020, ResolveLinkedHandle);

// The title leaves the fourth word of the default undefined; it gets the
// same scalar as the other three so that callers read a fixed value.
void QuerySceneEntryVector(Guest& g, u32 scene_record, u32 vector_out) {
  const float b = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(vector_out + 4 * lane, b);
  if (!HasEntry(g, scene_record)) return;
  const u32 object = g.Read<u32>(scene_record + offsetof(SceneEntryObject, entry_object));
  if (classes::DynamicCast<AddressOf(guest::render::routine::Class45GetType)>(g, object) == 0) return;
  GuestFrame frame(g, 16);
  const u32 record = g.CallBody<&ResolveLinkedHandle>(guest::render::routine::ResolveLinkedHandle, object, g.Read<u32>(scene_record + offsetof(SceneEntryObject, entry_index)), frame.Locals());
  if (record == 0) return;
  g.CallVirtual(g.Read<u32>(record + offsetof(SceneEntryRecord, object)), entry::kRecordVectorSlot,
                static_cast<u32>(g.Read<u8>(record + offsetof(SceneEntryRecord, value))), scene_record + offsetof(SceneEntryObject, entry_block),
                vector_out);
}
GUEST_FUNCTION(0x82148BC8, QuerySceneEntryVector);

u32 IsSceneObjectOfRenderKind(Guest& g, u32 scene_record) {
  if (!HasEntry(g, scene_record)) return 0;
  const u32 object = g.Read<u32>(scene_record + offsetof(SceneEntryObject, entry_object));
  if (classes::DynamicCast<AddressOf(guest::render::routine::Class45GetType)>(g, object) == 0) return 1;
  const s8 index = g.Read<s8>(object + offsetof(SceneEntry, element_index));
  if (index == -1) return 1;
  const u32 element = g.Read<u32>(g.Read<u32>(object + offsetof(SceneEntry, elements)) + 4 * static_cast<u32>(static_cast<s32>(index)));
  if (element == 0) return 1;
  return classes::DynamicCast<AddressOf(guest::render::routine::Class1363F5B0GetType)>(g, element) != 0 ? 0 : 1;
}
GUEST_FUNCTION(0x82149180, IsSceneObjectOfRenderKind);

// The holder array and its count are read again after every test, so that
// volumes a test adds are visited too.
u32 TestPointAgainstVolumes(Guest& g, u32 owner, u32 point) {
  for (u32 i = 0;; ++i) {
    const u32 holders = g.Read<u32>(owner + offsetof(VolumeOwner, holders));
    if (holders == 0 || i >= g.Read<u32>(holders - 4)) break;
    if (VolumeRejects(g, g.Read<u32>(holders + 4 * i), point)) return 1;
  }
  const u32 head = g.Read<u32>(owner + offsetof(VolumeOwner, ring_head));
  if (head == 0) return 0;
  GuestFrame frame(g, 16);
  const u32 local = frame.Locals();
  u32 node = head;
  for (u32 steps = 0;; ++steps) {
    if (steps == kRingStepLimit) {
      GUEST_LOG_ONCE(kWarning, kRingCutMessage, "owner's node ring", kRingStepLimit);
      return 0;
    }
    const u32 object = g.Read<u32>(node + offsetof(VolumeNode, object));
    // Only Class601 itself: derived classes answer another type.
    if (g.Call(guest::render::routine::Class601GetType) == g.CallVirtual<u32>(object, core::kSlotObjectType)) {
      if ((g.Read<u16>(object + offsetof(VolumeObject, flags)) & volumes::kFrameStale) != 0) g.CallVirtual(object, volumes::kRefreshSlot);
      float d[3];
      for (u32 k = 0; k < 3; ++k) {
        d[k] = g.Read<float>(point + 4 * k) - g.Read<float>(object + offsetof(VolumeObject, position) + 4 * k);
      }
      // Three-lane products summed in order, each step rounded to single;
      // the fourth lane of the local point is 0.
      for (u32 row = 0; row < 3; ++row) g.Write<float>(local + 4 * row, Dot3(g, object + offsetof(VolumeObject, rotation) + 16 * row, d));
      g.Write<float>(local + 12, 0.0f);
      if (VolumeRejects(g, g.Read<u32>(object + offsetof(VolumeObject, holder)), local)) return 1;
    }
    node = g.Read<u32>(node + offsetof(VolumeNode, next));
    if (node == head) return 0;
  }
}
GUEST_FUNCTION(0x82147198, TestPointAgainstVolumes);

// The ring is followed until it returns to its head (read again at each
// step); a proxy without a next record ends the walk as well, and a ring
// that never returns is left after kRingStepLimit records (logged once).
void MarkObjectsInSphere(Guest& g, u32 sphere) {
  u32 proxy = g.Read<u32>(guest::core::title::kProxyRingHead);
  if (proxy == 0) return;
  for (u32 steps = 0;; ++steps) {
    if (steps == kRingStepLimit) {
      GUEST_LOG_ONCE(kWarning, kRingCutMessage, "proxy ring", kRingStepLimit);
      return;
    }
    const u32 object = g.Read<u32>(proxy + 172);
    const u32 next = g.Read<u32>(proxy + 180);
    if (object != 0 && g.Read<u32>(proxy + 176) != 0 && next != 0 &&
        classes::DynamicCast<AddressOf(guest::render::routine::Class745GetType)>(g, object) == 0) {
      const float radius = g.Read<float>(object + 192) * g.Read<float>(object + 196);
      if ((g.Read<u16>(object + offsetof(VolumeObject, flags)) & volumes::kFrameStale) != 0) {
        g.CallVirtual(object, volumes::kRefreshSlot);
      }
      GuestFrame frame(g, 16);
      const u32 bounds = frame.Locals();
      for (u32 lane = 0; lane < 3; ++lane) g.Write<u32>(bounds + 4 * lane, g.Read<u32>(object + 176 + 4 * lane));
      g.Write<float>(bounds + 12, radius);
      if (g.Call(guest::render::routine::ClassifySpherePair, bounds, sphere) != 0) {
        g.Write<u8>(object + 544, 1);
        if (const u32 owner = g.Read<u32>(object + 244); owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, object);
      }
    }
    if (next == 0) return;
    proxy = next;
    if (proxy == g.Read<u32>(guest::core::title::kProxyRingHead)) return;
  }
}
GUEST_FUNCTION(0x8214B2E0, MarkObjectsInSphere);


}  // namespace corvale::guest::render
