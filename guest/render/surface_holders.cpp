// The surface holders Class640, Class642, Class643 and Class288: their
// destructors, loads, member visit and surface-dropping virtuals, Class643's
// getter and creator, Class288's copy and type thunk, and the deleting
// destructor of the heap-block owner that sits among them. A held surface is
// given back with UnbindTextureSlots, which also frees its record.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

// The Class640 and Class642 layouts differ from the second handle on; the
// mode value that marks a borrowed surface and the surface word are their own.
struct HolderLayout {
  u32 vtable;
  u32 borrowed_mode;
  u32 surface;
};
inline constexpr u32 kSource = 108, kOwned = 116, kMode = 120;
inline constexpr HolderLayout kClass640Layout{guest::platform::title::kClass640Vtable, 3, 140};
inline constexpr HolderLayout kClass642Layout{guest::platform::title::kClass642Vtable, 2, 136};

void GiveBack(Guest& g, u32 object, u32 word) {
  g.Call(guest::platform::routine::UnbindTextureSlots, g.Read<u32>(object + word));
  g.Write<u32>(object + word, 0);
}

void DestroyHolder(Guest& g, u32 object, const HolderLayout& l) {
  g.Write<u32>(object, l.vtable);
  if (g.Read<u8>(object + kOwned) != 0 && g.Read<u32>(object + l.surface) != 0) GiveBack(g, object, l.surface);
  g.Write<u32>(object, guest::core::title::kSmallRecordAVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

// A borrowed surface is forgotten, never released; an owned-by-source one is
// given back only while its source lives.
void DropHolderSurface(Guest& g, u32 object, const HolderLayout& l) {
  if (g.Read<u32>(object + kMode) == l.borrowed_mode) g.Write<u32>(object + l.surface, 0);
  if (g.Read<u8>(object + kOwned) != 0) return;
  if (core::ResolveHandle(g, g.Read<u32>(object + kSource)) == 0) return;
  if (g.Read<u32>(object + l.surface) != 0) GiveBack(g, object, l.surface);
}

// The extra bool of one old version: when set the surface is borrowed.
template <u32 Mode>
void ReadBorrowedFlag(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 8);
  const u32 flag = frame.Locals();
  g.Write<u8>(flag, 0);
  g.Call(guest::core::routine::ChunkReaderReadBool, reader, flag);
  if (g.Read<u8>(flag) != 0) g.Write<u32>(object + kMode, Mode);
}

}  // namespace

void Class640Destroy(Guest& g, u32 object) { DestroyHolder(g, object, kClass640Layout); }
GUEST_FUNCTION(0x821059F0, Class640Destroy);
void Class642Destroy(Guest& g, u32 object) { DestroyHolder(g, object, kClass642Layout); }
GUEST_FUNCTION(0x82105D30, Class642Destroy);
void Class640DropSurface(Guest& g, u32 object) { DropHolderSurface(g, object, kClass640Layout); }
GUEST_FUNCTION(0x82105C90, Class640DropSurface);
void Class642DropSurface(Guest& g, u32 object) { DropHolderSurface(g, object, kClass642Layout); }
GUEST_FUNCTION(0x82105FB0, Class642DropSurface);

// Loads: version 4 is current; the sized forms pass every member of it.
constexpr LoadField kClass640Fields[] = {
    {.offset = 108, .kind = FieldKind::kObjectRef}, {.offset = 116, .kind = FieldKind::kBool},
    {.offset = 120},
    {.offset = 124},
    {.offset = 128, .kind = FieldKind::kObjectRef},
    {.offset = 132},
    {.offset = 136},
    {.offset = 112},
    {.kind = FieldKind::kStep, .first = 2, .last = 2, .step = &ReadBorrowedFlag<3>},
    {.offset = 117, .kind = FieldKind::kBool, .first = 4},
    {.offset = 118, .kind = FieldKind::kBool, .first = 4},
};
constexpr LoadTableRow kClass640Row{.version = 4, .first = 1, .last = 4,
                                    .base_load = AddressOf(guest::objects::routine::RecordLevelLoad),
                                    .base_sized = AddressOf(guest::objects::routine::RecordLevelLoadSized),
                                    .fields = kClass640Fields};
GUEST_SIZED_LOAD(0x82105A60, kClass640Row);
GUEST_VERSIONED_LOAD(0x82105B30, kClass640Row);

constexpr LoadField kClass642Fields[] = {
    {.offset = 108, .kind = FieldKind::kObjectRef}, {.offset = 116, .kind = FieldKind::kBool},
    {.offset = 120},
    {.offset = 124, .kind = FieldKind::kObjectRef},
    {.offset = 128},
    {.offset = 132},
    {.offset = 112},
    {.kind = FieldKind::kStep, .first = 1, .last = 1, .step = &ReadBorrowedFlag<2>},
    {.offset = 117, .kind = FieldKind::kBool, .first = 4},
    {.offset = 118, .kind = FieldKind::kBool, .first = 4},
};
constexpr LoadTableRow kClass642Row{.version = 4, .first = 1, .last = 4,
                                    .base_load = AddressOf(guest::objects::routine::RecordLevelLoad),
                                    .base_sized = AddressOf(guest::objects::routine::RecordLevelLoadSized),
                                    .fields = kClass642Fields};
GUEST_SIZED_LOAD(0x82105DA0, kClass642Row);
GUEST_VERSIONED_LOAD(0x82105E60, kClass642Row);

constexpr LoadField kClass643Fields[] = {{.offset = 108, .kind = FieldKind::kObjectRef},
                                         {.offset = 112, .kind = FieldKind::kObjectRef}};
constexpr LoadTableRow kClass643Row{.version = 1, .base_load = AddressOf(guest::objects::routine::RecordLevelLoad),
                                    .base_sized = AddressOf(guest::objects::routine::RecordLevelLoadSized),
                                    .fields = kClass643Fields};
GUEST_SIZED_LOAD(0x821063E8, kClass643Row);
GUEST_VERSIONED_LOAD(0x82106458, kClass643Row);

GUEST_DELETING_DESTRUCTOR(0x82106050, {.destructor = AddressOf(guest::platform::routine::TextureResource2DDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // the heap-block owner

GUEST_CREATOR(0x821060A0, {.size = 124, .constructor = AddressOf(guest::platform::routine::Class643Construct)});
GUEST_TYPE_GETTER(0x82106108, {.cache = 0x8244EA04, .parent = 0x820B6688, .id = 643, .creator = 0x821060A0,
                               .name = 0x8200572C, .sort = 0x8200571C});  // Class643

// (object, mask, parent, callback, user, extra): the object reports itself,
// then each live handle of +108 and +112 is reported when marked already,
// else entered.
void Class643VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.CallAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), object, mask, parent, callback, user, extra);
  const members::VisitCall call{mask, callback, user, extra};
  for (const u32 offset : {108u, 112u}) {
    if (const u32 target = core::ResolveHandle(g, g.Read<u32>(object + offset))) {
      members::VisitTarget(g, object, target, call);
    }
  }
}
GUEST_FUNCTION(0x82106178, Class643VisitMembers);

// The surface-release virtuals: the word is given back (0 included, as the
// unbinding takes 0) and cleared.
template <u32 Word>
void ReleaseHeldSurface(Guest& g, u32 object) {
  GiveBack(g, object, Word);
}
GUEST_FUNCTION(0x821064F0, ReleaseHeldSurface<120>);  // Class643
GUEST_FUNCTION(0x82106578, ReleaseHeldSurface<132>);  // Class288
GUEST_FUNCTION(0x82106D38, ReleaseHeldSurface<108>);  // the class holding its surface at +108

// Class288: a source that is not a Class288 casts to 0 and nothing is copied.
GUEST_CHECKED_CAST(0x820E6750, AddressOf(guest::render::routine::Class288GetType));
GUEST_MEMBER_COPY_FROM(0x82106530, {.cast = AddressOf(guest::render::routine::Class288DynamicCast), .assign = AddressOf(guest::objects::routine::TintedSurfaceRecordCopyFrom)});
GUEST_TYPE_VIRTUAL(0x82106570, AddressOf(guest::render::routine::Class288GetType));

}  // namespace corvale::guest::render
