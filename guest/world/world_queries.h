#pragma once

#include "guest/kit/kit.h"

// Queries over registered world objects: the member reference a template
// offers for a slot, the focus relation and the reach test of a large
// renderable object. Host functions: they have no guest address yet.
namespace corvale::guest::world {

// The reach test's fields of an object.
struct ReachObject {
  u8 pad0[23252];
  be<float> measured_distance;
  be<float> measured_angle;
  be<float> max_distance;
  be<float> max_angle;
  u8 pad23268[188];
  be<float> point_p[4];
  u8 pad23472[48];
  be<float> point_q[4];
  u8 pad23536[16];
  be<float> distance_switch;
  be<float> angle_switch_a;
  be<float> angle_switch_b;
  u8 pad23564[20];
  be<float> signed_angle;
};
GUEST_OFFSET(ReachObject, measured_distance, 23252);
GUEST_OFFSET(ReachObject, measured_angle, 23256);
GUEST_OFFSET(ReachObject, max_distance, 23260);
GUEST_OFFSET(ReachObject, max_angle, 23264);
GUEST_OFFSET(ReachObject, point_p, 23456);
GUEST_OFFSET(ReachObject, point_q, 23520);
GUEST_OFFSET(ReachObject, distance_switch, 23552);
GUEST_OFFSET(ReachObject, angle_switch_a, 23556);
GUEST_OFFSET(ReachObject, angle_switch_b, 23560);
GUEST_OFFSET(ReachObject, signed_angle, 23584);

// Writes the HandleRef (two words) the object's template offers for `index`
// to `out`: the primary source's element when it and its own reference
// resolve, else the fallback source's record, else (0, 0).
void GetMemberRefAt(Guest& g, u32 out, u32 object, s32 index);

// True when the object is the focus object or one of its Class615/Class616
// link elements (+124) links to the live focus partner.
bool IsFocusRelated(Guest& g, u32 object);

// Writes the object's own handle (+68) to `out` when it is focus-related,
// else 0; answers `out`.
u32 FocusRelatedHandle(Guest& g, u32 out, u32 self, u32 argument, u32 object);

// Distance and angle between the object's points against its limits; a
// value equal to its limit passes. Stores the measurements it takes. The
// step that computes the signed angle at +23584 first is a least form: the
// angle there stays as it was.
bool IsWithinReach(Guest& g, u32 object);

}  // namespace corvale::guest::world
