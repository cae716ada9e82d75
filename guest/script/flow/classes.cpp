// Run-time type boilerplate of the game-flow classes: lazy getters, creators,
// checked casts, type thunks, the typed reference constructors with their
// target-flag methods, typed set methods and two forwarding methods.
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/script/flow/flow.h"
#include "guest/script/classes/routines.h"
#include "guest/script/registration_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/model/title_data.h"

namespace corvale::guest::script::flow {

// Lazy getters. The title's name texts of these classes have no known
// address; they register without names.
GUEST_COMPANION_TYPE_GETTER(0x822407C0, {.cache = guest::script::title::kClass143Type,
                                         .element = AddressOf(guest::script::routine::Class142GetType), .id = 143,
                                         .creator = AddressOf(guest::script::routine::Class143Create),
                                         .name = guest::script::title::kClass143Name});
GUEST_TYPE_GETTER(0x82240920, {.cache = guest::script::title::kClass129Type,
                               .parent = AddressOf(guest::script::routine::ClassB48D79DFGetType), .id = 129,
                               .creator = AddressOf(guest::script::routine::Class129Create),
                               .name = guest::script::title::kClass129Name, .sort = guest::script::title::kClass129Sort});
GUEST_TYPE_GETTER(0x822409F8, {.cache = guest::script::title::kClass4FFA0C5BType,
                               .parent = AddressOf(guest::script::routine::Class7ABC85D2GetType), .id = 0x4FFA0C5B,
                               .creator = AddressOf(guest::script::routine::Class4FFA0C5BCreate),
                               .name = guest::script::title::kClass4FFA0C5BName,
                               .sort = guest::script::title::kClass4FFA0C5BSort});

// Creators.
GUEST_CREATOR(0x82240758, {.size = 16, .alignment = 4, .constructor = AddressOf(guest::script::routine::Class143Construct), .zero_args = 1,
                           .table = {guest::script::model::title::kClass143Vtable, "Class143"}});
GUEST_CREATOR(0x822408B8, {.size = 368, .alignment = 16, .constructor = AddressOf(guest::script::routine::Class129Construct),
                           .table = {guest::script::title::kClass129Vtable, "Class129"},
                           .member_table = {guest::script::title::kClassB48D79DFRecordVtable, "Class129"}});
GUEST_CREATOR(0x82240990, {.size = 720, .alignment = 16, .constructor = AddressOf(guest::script::routine::FocusHostConstruct),
                           .table = {guest::script::title::kClass4FFA0C5BVtable, "Class4FFA0C5B"}});

// Checked casts.
GUEST_CHECKED_CAST(0x82240348, AddressOf(guest::script::routine::ClassB48D79DFGetType));  // ClassB48D79DF
GUEST_CHECKED_CAST(0x82240398, AddressOf(guest::script::routine::Class502GetType));  // Class502
GUEST_CHECKED_CAST(0x822403E8, AddressOf(guest::script::routine::Class435GetType));  // Class435
GUEST_CHECKED_CAST(0x82240438, AddressOf(guest::script::routine::Class6B1A8F96GetType));  // Class6B1A8F96
GUEST_CHECKED_CAST(0x82240488, AddressOf(guest::script::routine::Class140GetType));  // Class140
GUEST_CHECKED_CAST(0x822404D8, AddressOf(guest::script::routine::Class582GetType));  // Class582
GUEST_CHECKED_CAST(0x82240528, AddressOf(guest::script::routine::Class7ABC85D2GetType));  // Class7ABC85D2
GUEST_CHECKED_CAST(0x82245B20, AddressOf(guest::script::routine::Class4FFA0C5BGetType));  // Class4FFA0C5B
GUEST_CHECKED_CAST(0x82245A30, AddressOf(guest::script::routine::Class143GetType));  // Class143
GUEST_CHECKED_CAST(0x82245A80, AddressOf(guest::script::routine::Class129GetType));  // Class129
GUEST_CHECKED_CAST(0x82245AD0, AddressOf(guest::script::routine::GameSessionGetType));  // GameSession

// Type thunks.
GUEST_TYPE_VIRTUAL(0x82240340, AddressOf(guest::script::routine::ClassB48D79DFGetType));  // ClassB48D79DF
GUEST_TYPE_VIRTUAL(0x82240AB0, AddressOf(guest::script::routine::Class502GetType));  // Class502
GUEST_TYPE_VIRTUAL(0x82240AF8, AddressOf(guest::script::routine::Class435GetType));  // Class435
GUEST_TYPE_VIRTUAL(0x822419C8, AddressOf(guest::script::routine::Class582GetType));  // Class582
GUEST_TYPE_VIRTUAL(0x82246398, AddressOf(guest::script::routine::Class143GetType));  // Class143
GUEST_TYPE_VIRTUAL(0x82246598, AddressOf(guest::script::routine::Class129GetType));  // Class129
GUEST_TYPE_VIRTUAL(0x822465E8, AddressOf(guest::script::routine::GameSessionGetType));  // GameSession

// The typed reference classes: flag 0x10 when their target's flags word is odd.
GUEST_COMPANION_TYPE_GETTER(0x82246120, {.cache = guest::script::title::kClass139Type, .element = AddressOf(guest::script::routine::ClassB48D79DFGetType),
                                         .id = 139, .creator = 0x822460B8, .name = 0x8201801C});
GUEST_COMPANION_TYPE_GETTER(0x82246200, {.cache = guest::script::title::kClass679Type, .element = AddressOf(guest::script::routine::Class7ABC85D2GetType),
                                         .id = 679, .creator = 0x82246198, .name = 0x82018030});
GUEST_COMPANION_TYPE_GETTER(0x822462E0, {.cache = guest::script::title::kClass141Type, .element = AddressOf(guest::script::routine::Class140GetType),
                                         .id = 141, .creator = 0x82246278, .name = 0x8201804C});
GUEST_CREATOR(0x822460B8, {.size = 16, .alignment = 4, .constructor = AddressOf(guest::script::routine::Class139Construct), .zero_args = 1});
GUEST_CREATOR(0x82246198, {.size = 16, .alignment = 4, .constructor = AddressOf(guest::script::routine::Class679Construct), .zero_args = 1});
GUEST_CREATOR(0x82246278, {.size = 16, .alignment = 4, .constructor = AddressOf(guest::script::routine::Class141Construct), .zero_args = 1});
GUEST_DECLARE_TITLE_DATA(0x8201801C);
GUEST_DECLARE_TITLE_DATA(0x82018030);
GUEST_DECLARE_TITLE_DATA(0x8201804C);

namespace {

// (memory, owner, force) -> memory: a typed reference whose byte +8 is 1 when
// forced, else 1 exactly when the target class's flags word is even.
template <u32 Vtable, u32 TargetGetter>
u32 ConstructTypedReference(Guest& g, u32 memory, u32 owner, u32 force) {
  g.Write<u32>(memory + offsetof(TypedRef, vtable), Vtable);
  g.Write<u32>(memory + offsetof(TypedRef, owner), owner);
  u8 mode = 1;
  if ((force & 0xFF) == 0) {
    const u32 type = g.CallAt<u32>(TargetGetter);
    mode = type == 0 || (g.Read<u32>(type + guest::classes::kTypeFlagsOffset) & 1) == 0 ? 1 : 0;
  }
  g.Write<u8>(memory + offsetof(TypedRef, mode), mode);
  g.Write<u32>(memory + offsetof(TypedRef, word), 0);
  return memory;
}

// (this, source): the source cast to the class, copied in by the class's own
// copy routine. A source of another class copies nothing and answers 0: the
// copy routines read through their source.
template <u32 Cast, u32 Copy>
u32 TypedSet(Guest& g, u32 self, u32 source) {
  const u32 cast = g.CallAt<u32>(Cast, source);
  if (cast == 0) return 0;
  return g.CallAt<u32>(Copy, self, cast);
}

// (this, source) for Class582: the word +8 and the record at +12.
u32 SetClass582(Guest& g, u32 self, u32 source) {
  const u32 cast = g.Call(guest::script::routine::Class582DynamicCast, source);
  if (cast == 0) return 0;
  g.Write<u32>(self + 8, g.Read<u32>(cast + 8));
  return g.Call(guest::script::routine::CopyRecordAt12, self + 12, cast + 12);
}

// (this, object) -> the target routine's answer for (this, 0, object's +160).
template <u32 Target>
u32 ForwardWord160(Guest& g, u32 self, u32 object) {
  return g.CallAt<u32>(Target, self, 0u, g.Read<u32>(object + 160));
}

}  // namespace

GUEST_FUNCTION(0x82240578, (ConstructTypedReference<0x82017D28, AddressOf(guest::script::routine::ClassB48D79DFGetType)>));  // Class139
GUEST_FUNCTION(0x82240618, (ConstructTypedReference<0x82017D70, AddressOf(guest::script::routine::Class7ABC85D2GetType)>));  // Class679
GUEST_FUNCTION(0x822406B8, (ConstructTypedReference<0x82017DB8, AddressOf(guest::script::routine::Class140GetType)>));  // Class141
GUEST_TYPE_FLAG(0x822405F0, AddressOf(guest::script::routine::ClassB48D79DFGetType));
GUEST_TYPE_FLAG(0x82240690, AddressOf(guest::script::routine::Class7ABC85D2GetType));
GUEST_TYPE_FLAG(0x82240730, AddressOf(guest::script::routine::Class140GetType));

GUEST_FUNCTION(0x82240838, (TypedSet<AddressOf(guest::script::routine::ClassB48D79DFDynamicCast), AddressOf(guest::script::classes::routine::ClassB48D79DFAssign)>));
GUEST_FUNCTION(0x82240878, (TypedSet<AddressOf(guest::script::routine::Class7ABC85D2DynamicCast), AddressOf(guest::script::classes::routine::Class7ABC85D2CopyFrom)>));
GUEST_FUNCTION(0x82240A70, (TypedSet<AddressOf(guest::script::routine::Class502DynamicCast), AddressOf(guest::script::classes::routine::SaveDataElementAssign)>));
GUEST_FUNCTION(0x82240AB8, (TypedSet<AddressOf(guest::script::routine::Class435DynamicCast), AddressOf(guest::script::routine::WorldRecordAssign)>));
GUEST_FUNCTION(0x82240C40, (TypedSet<AddressOf(guest::script::routine::Class140DynamicCast), AddressOf(guest::script::classes::routine::WorldEntityAssign)>));
GUEST_FUNCTION(0x82240E38, (TypedSet<AddressOf(guest::script::routine::Class6B1A8F96DynamicCast), AddressOf(guest::script::classes::routine::Class6B1A8F96Assign)>));
GUEST_FUNCTION(0x82241980, SetClass582);

namespace {
// (this, source): the source's byte +8 and word +12, when it is a Class143;
// a source of another class copies nothing.
u32 Class143CopyFrom(Guest& g, u32 self, u32 source) {
  const u32 cast = g.Call(guest::script::routine::Class143DynamicCast, source);
  if (cast == 0) return self;
  g.Write<u8>(self + offsetof(TypedRef, mode), g.Read<u8>(cast + offsetof(TypedRef, mode)));
  g.Write<u32>(self + offsetof(TypedRef, word), g.Read<u32>(cast + offsetof(TypedRef, word)));
  return self;
}
}  // namespace
GUEST_FUNCTION(0x82246358, Class143CopyFrom);

GUEST_FUNCTION(0x82240C80, ForwardWord160<AddressOf(guest::script::routine::CameraStackViewPushTargetFollow)>);
GUEST_FUNCTION(0x82240C90, ForwardWord160<AddressOf(guest::script::routine::CameraStackViewPushTargetHeading)>);

}  // namespace corvale::guest::script::flow
