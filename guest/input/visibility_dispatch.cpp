// The room queries' visibility dispatchers: the objects of a room's viewer
// links or of an object ring that pass the masks, a volume and the frame view
// record's cull volumes are drawn through their slot 17. They are called by
// name from other areas (the view visibility), so this file is linked plainly
// (see the folder's CMakeLists.txt); the links dispatcher is bound in
// rooms.cpp.
#include "guest/core/objects.h"
#include "guest/input/rooms.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/view_records.h"

namespace corvale::guest::input {

using namespace rooms;

namespace {

// Steps 3 to 6 of a dispatch: the masks (or the frame's force bit), the
// volume test and the frame view's cull volumes. The volume test's answer,
// 0 when the object is not to be dispatched.
u32 VisibleVolumes(Guest& g, u32 object, u32 frame, u32 volume, u32 sphere) {
  const bool masks = (g.Read<u16>(object + offsetof(DispatchObject, view_mask)) & g.Read<u16>(frame + offsetof(DispatchFrame, view_mask))) != 0 &&
                     (g.Read<u16>(object + offsetof(DispatchObject, frame_mask)) & g.Read<u32>(frame + offsetof(DispatchFrame, frame_mask))) != 0;
  if (!masks && (g.Read<u32>(frame + offsetof(DispatchFrame, flags)) & kFrameForceAll) == 0) return 0;
  EnterScalarFloatMode(g.ctx);
  for (u32 w = 0; w < 12; w += 4) g.Write<u32>(sphere + w, g.Read<u32>(object + offsetof(DispatchObject, centre) + w));
  g.Write<float>(sphere + 12, g.Read<float>(object + offsetof(DispatchObject, radius_a)) * g.Read<float>(object + offsetof(DispatchObject, radius_b)));
  const u32 r = g.Call(guest::math::routine::SphereVsPlanes, volume, sphere, kVolumeMask);
  if (r == 0) return 0;
  GuestFrame rows(g, 64);
  g.Call(guest::render::routine::GetVmxConstants, rows.Locals());
  if (world::TestSphereVisibility(g, frame, sphere, rows.Locals(), kAllVolumes) == kRejected) return 0;
  return r;
}

// Walks a ring from its first member through the word at `next` until it is
// back at the first; each member's object (0 to skip it) that passes the
// visibility tests is dispatched with the volume test's answer.
template <class ObjectOf, class Dispatch>
void DispatchWalk(Guest& g, u32 first, u32 next, u32 frame, u32 volume, ObjectOf object_of, Dispatch dispatch) {
  if (first == 0) return;
  GuestFrame locals(g, 16);
  const u32 sphere = locals.Locals();
  u32 member = first;
  do {
    if (const u32 object = object_of(member)) {
      if (const u32 r = VisibleVolumes(g, object, frame, volume, sphere)) dispatch(object, r);
    }
    member = g.Read<u32>(member + next);
  } while (member != 0 && member != first);
}

}  // namespace

void DispatchVisibleLinks(Guest& g, u32, u32 first_link, u32 frame, u32 a, u32 exclude_id, u32 b, u32 volume,
                          float value) {
  DispatchWalk(g, first_link, offsetof(RoomLink, room_next), frame, volume, [&](u32 link) {
    const u32 object = g.Read<u32>(link + offsetof(RoomLink, object));
    return g.Read<u32>(object + offsetof(DispatchObject, object_id)) != exclude_id ? object : 0u;
  }, [&](u32 object, u32 r) { g.CallVirtual(object, kSlotDispatch, frame, a, exclude_id, b, volume, r, value); });
}

void DispatchVisibleRing(Guest& g, u32, u32 first_object, u32 frame, u32 a, u32 b, u32 c, u32 volume,
                         float value) {
  DispatchWalk(g, first_object, offsetof(DispatchObject, ring_next), frame, volume, [](u32 object) { return object; },
               [&](u32 object, u32 r) { g.CallVirtual(object, kSlotDispatch, frame, a, b, c, volume, r, value); });
}

}  // namespace corvale::guest::input
