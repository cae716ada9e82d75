// Standard routines of the loadable world classes: getters and creators,
// extra-word accessors, the transform record's clone, typed copies, type
// thunks, a device-state release and two deleting destructors.
#include "guest/platform/platform_calls.h"
#include "guest/world/collision_classes.h"
#include "guest/world/registration_data.h"
#include "guest/world/world_classes.h"
#include "guest/world/world_classes_unbound.h"
#include "guest/console/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/core/routines.h"

namespace corvale::guest::world {

using classes::kTypeWordA;
using classes::kTypeWordB;

// ---------------------------------------------------------------------------
// Type getters

GUEST_TYPE_GETTER(0x820FBD98, {.cache = 0x824B8A84, .parent = 0x820B4CB0, .id = 0x76090933,  // Class76090933
                               .creator = 0x820FBD30, .name = 0x8200549C, .sort = 0x82005480});
GUEST_TYPE_GETTER(0x820FC430, {.cache = 0x824BD2CC, .parent = 0x820B6688, .id = 12,  // Class12
                               .creator = 0x820FC3C8, .name = 0x820054E0, .sort = 0x820054D4});
GUEST_TYPE_GETTER(0x820FCA88, {.cache = 0x824BD2EC, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 636, .flags = 4,  // Class636
                               .creator = 0x820FCA20, .name = 0x82005538, .sort = 0x82005528,
                               .word_a = 0x82005530, .word_b = 0x82005524});
GUEST_TYPE_GETTER(0x820FF1F8, {.cache = 0x824B8800, .parent = 0x820B6688, .id = 640,  // Class640
                               .creator = 0x820FF190, .name = 0x820055C8, .sort = 0x820055B4});
GUEST_TYPE_GETTER(0x820FF788, {.cache = 0x824B79DC, .parent = 0x820B4CB0, .id = 631,  // Class631
                               .creator = 0x820FF720, .name = 0x820055F0, .sort = 0x820055DC});
GUEST_TYPE_GETTER(0x820DCB38, {.cache = 0x8244DFAC, .parent = 0x820B4CB0, .id = 746,  // Class746
                               .creator = 0x820DCAD0, .name = 0x82004664, .sort = 0x82004650});

GUEST_TYPE_GETTER(0x820EC8C0, {.cache = 0x824B96D0, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 763,  // Class763
                               .flags = 1, .creator = 0x820EC858, .name = 0x820050A4, .sort = 0x8200506C, .word_a = 0x82005088,
                               .word_b = 0x82005068});

// ---------------------------------------------------------------------------
// Type thunks

GUEST_TYPE_VIRTUAL(0x82103928, AddressOf(guest::world::routine::Class746GetType));  // Class746
GUEST_TYPE_VIRTUAL(0x82104678, AddressOf(guest::world::routine::Class794GetType));  // Class794
GUEST_TYPE_VIRTUAL(0x821049E0, AddressOf(guest::world::routine::Class74GetType));  // Class74

// ---------------------------------------------------------------------------
// Creators: the constructor's result, or 0 when the arena refuses.

GUEST_STORING_CREATOR(0x820FC5F0, {.size = 120, .alignment = 4, .constructor = 0x820D32F8,  // Class4240F7C5
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FCA20, {.size = 196, .alignment = 4, .constructor = 0x820D80E0,  // Class636
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FE860, {.size = 144, .alignment = 4, .constructor = 0x820D6538,  // Class467
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FF190, {.size = 144, .alignment = 4, .constructor = AddressOf(guest::platform::routine::Class640Construct),  // Class640
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FF720, {.size = 128, .alignment = 4, .constructor = 0x820DBE48,  // Class631
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x82104550, {.size = 120, .alignment = 4, .constructor = 0x820DD1C0,  // Class644
                                   .constructor_result = true});

// ---------------------------------------------------------------------------
// Extra-word accessors

GUEST_TYPE_WORD(0x820FBB08, AddressOf(guest::world::routine::Class763GetType), kTypeWordA);  // Class763
GUEST_TYPE_WORD(0x820FFBA0, AddressOf(guest::world::routine::Class636GetType), kTypeWordB);  // Class636
GUEST_TYPE_WORD(0x821004F8, AddressOf(guest::world::routine::Class14GetType), kTypeWordA);  // Class14
GUEST_TYPE_WORD(0x82104680, AddressOf(guest::world::routine::Class794GetType), kTypeWordA);  // Class794

// ---------------------------------------------------------------------------
// Other members

// (record) -> a new 16-byte-aligned copy, or 0 when the allocation fails.
u32 TransformRecordClone(Guest& g, u32 record) {
  const u32 copy = g.Call(guest::console::routine::AlignedAlloc, kTransformRecordSize, kTransformRecordAlignment);
  if (copy == 0) return 0;
  g.Call(guest::world::routine::TransformRecordCopyConstruct, copy, record);
  return copy;
}
GUEST_FUNCTION(0x820FF030, TransformRecordClone);
QEL_GUEST_REFERENCE(0x820FF030, kRoutine, AddressOf(guest::console::routine::AlignedAlloc), "aligned allocation");
QEL_GUEST_REFERENCE(0x820FF030, kConstructor, AddressOf(guest::world::routine::TransformRecordCopyConstruct), "copy constructor");

// (this, source): the member copy runs with the cast source, 0 included (the
// member copy copies nothing from 0); answers what the member copy answers.
u32 Class792CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 cast = g.Call(guest::world::routine::Class792DynamicCast, source);
  return g.Call(guest::render::routine::Class792CopyFrom, object, cast);
}
GUEST_FUNCTION(0x82100548, Class792CopyFrom);
QEL_GUEST_REFERENCE(0x82100548, kRoutine, AddressOf(guest::world::routine::Class792DynamicCast), "checked cast");
QEL_GUEST_REFERENCE(0x82100548, kCopy, AddressOf(guest::render::routine::Class792CopyFrom), "member copy");

// (object): unbinds the device state the object holds and forgets it.
void ReleaseDeviceState(Guest& g, u32 object) {
  g.Call(guest::platform::routine::UnbindTextureSlots, g.Read<u32>(object + kDeviceStateRecord));
  g.Write<u32>(object + kDeviceStateRecord, 0);
}
GUEST_FUNCTION(0x82105178, ReleaseDeviceState);
QEL_GUEST_REFERENCE(0x82105178, kRoutine, AddressOf(guest::platform::routine::UnbindTextureSlots), "texture unbinding");

// The owned-record class (Class644): its destructor body, then the object
// freed when bit 0 of the flags is set; answers the object.
GUEST_BODY_DESTRUCTOR(0x82104628, {.bodies = {AddressOf(guest::render::routine::Class644DestroyBody)}});  // Class644
GUEST_BODY_DESTRUCTOR(0x821051B0, {.bodies = {AddressOf(guest::platform::routine::Class12DestroyBody)}});  // Class12

// ---------------------------------------------------------------------------
// The classes whose member visitors, Loads and sized forms the walk and the
// class loads give: getters (registered by id where the cache word and
// texts are not known) and creators.

GUEST_TYPE_GETTER_BY_ID(0x82100750, {.parent = 0x820B4C40, .id = 49, .creator = 0x821006E8, .name = title::kClass49Name,
                                     .sort = title::kClass49Sort});  // Class49
GUEST_TYPE_GETTER_BY_ID(0x820FEC48, {.parent = 0x820B4C40, .id = 53, .creator = 0x820FEBE0, .name = title::kClass53Name,
                                     .sort = title::kClass53Sort});  // Class53
GUEST_TYPE_GETTER_BY_ID(0x820FF9B0, {.parent = 0x820B4CB0, .id = 0x73CEB6A4, .creator = 0x820FF948,
                                     .name = title::kClass73CEB6A4Name, .sort = title::kClass73CEB6A4Sort});  // Class73CEB6A4
GUEST_TYPE_GETTER_BY_ID(0x82105028, {.parent = 0x820B6688, .id = 313, .creator = 0x82104FC0, .name = title::kClass313Name,
                                     .sort = title::kClass313Sort});  // Class313
GUEST_TYPE_GETTER_BY_ID(0x82105100, {.parent = 0x820B6688, .id = 0x85D09245, .creator = 0x82105098,
                                     .name = title::kClass85D09245Name, .sort = title::kClass85D09245Sort});  // Class85D09245
GUEST_TYPE_GETTER(0x821045B8, {.cache = 0x824BD324, .parent = 0x820B67D0, .id = 644,  // Class644
                               .creator = 0x82104550, .name = 0x820056C0, .sort = 0x820056B4});

GUEST_STORING_CREATOR(0x821006E8, {.size = 688, .alignment = 16, .constructor = 0x820DB3A8,  // Class49
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FF948, {.size = 132, .alignment = 4, .constructor = 0x820DC500,  // Class73CEB6A4
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FEBE0, {.size = 124, .alignment = 4,  // Class53
                                   .constructor = AddressOf(guest::render::routine::Class53Construct),
                                   .constructor_result = true});
// The texture sources' creators (Class313, Class85D09245) are the platform
// front end's, beside their constructors.

// ---------------------------------------------------------------------------

void RegisterWorldClasses(Guest& g) {
  for (const u32 getter : kNeighbourGetters) g.CallAt<u32>(getter);
  for (const u32 getter : kClassGetters) g.CallAt<u32>(getter);
  RegisterUnboundWorldClasses(g);
  collision::RegisterCollisionClasses(g);
}

}  // namespace corvale::guest::world
