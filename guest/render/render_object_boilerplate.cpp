// Checked casts of the registered title classes (each: 0 stays 0; the object
// when its type is the class or derives from it, else 0) and the small class
// routines beside them: copies, type thunks, Class93's getter and creator and
// the release of the playback entry table.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"
#include "guest/world/world_classes_unbound.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyHost;
using classes::CopyVector;
using classes::CopyWord;

namespace wr = guest::world::routine;

// ---------------------------------------------------------------------------
// Checked casts (the rest of the range is bound with the classes' own rows).

GUEST_CHECKED_CAST(0x8210A588, AddressOf(wr::Class615GetType));       // Class615
GUEST_CHECKED_CAST(0x8210A5D8, AddressOf(wr::Class616GetType));       // Class616
GUEST_CHECKED_CAST(0x8210A628, AddressOf(wr::Class786GetType));       // Class786
GUEST_CHECKED_CAST(0x8210A678, AddressOf(wr::Class2972FEE0GetType));  // Class2972FEE0
GUEST_CHECKED_CAST(0x8210A6C8, AddressOf(guest::world::routine::ClassF0EC85B0GetType));                           // ClassF0EC85B0
GUEST_CHECKED_CAST(0x8210A718, AddressOf(wr::Class794GetType));       // Class794
GUEST_CHECKED_CAST(0x8210A768, AddressOf(wr::Class695GetType));       // Class695
GUEST_CHECKED_CAST(0x8210A7B8, AddressOf(wr::Class46275ED8GetType));  // Class46275ED8
GUEST_CHECKED_CAST(0x8210A808, AddressOf(wr::Class777GetType));       // Class777
GUEST_CHECKED_CAST(0x8210A8A8, AddressOf(wr::Class74GetType));        // Class74
GUEST_CHECKED_CAST(0x8210A8F8, AddressOf(wr::Class43GetType));        // Class43
GUEST_CHECKED_CAST(0x8210A948, AddressOf(guest::world::routine::Class766GetType));                           // Class766
GUEST_CHECKED_CAST(0x8210A998, AddressOf(wr::Class763GetType));       // Class763
GUEST_CHECKED_CAST(0x8210A9E8, AddressOf(wr::Class760GetType));       // Class760
GUEST_CHECKED_CAST(0x8210AA38, AddressOf(wr::Class61GetType));        // Class61
GUEST_CHECKED_CAST(0x8210AA88, AddressOf(guest::world::routine::Class542GetType));                           // Class542
GUEST_CHECKED_CAST(0x8210AAD8, AddressOf(guest::world::routine::Class30GetType));                           // Class30
GUEST_CHECKED_CAST(0x8210AB28, AddressOf(guest::world::routine::Class758GetType));                           // Class758
GUEST_CHECKED_CAST(0x8210AB78, AddressOf(wr::Class14GetType));        // Class14
GUEST_CHECKED_CAST(0x8210AD08, AddressOf(wr::Class774GetType));       // Class774
GUEST_CHECKED_CAST(0x8210B390, 0x820F88F0);                           // Class570
GUEST_CHECKED_CAST(0x8210B3E0, 0x820F89E0);                           // Class613
GUEST_CHECKED_CAST(0x8210B430, 0x820F94E0);                           // Class561
GUEST_CHECKED_CAST(0x8210B480, 0x820F9778);                           // ClassAE393073
GUEST_CHECKED_CAST(0x8210B520, AddressOf(guest::world::routine::Class642GetType));
GUEST_CHECKED_CAST(0x8210B660, AddressOf(guest::world::routine::Class467GetType));
GUEST_CHECKED_CAST(0x8210B8E0, 0x82106108);                           // Class643

// Class779's getter has no guest address: its cast and type thunk are
// written over the host getter.
u32 Class779DynamicCast(Guest& g, u32 object) {
  if (object == 0) return 0;
  const u32 type = world::Class779GetType(g);
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}
GUEST_FUNCTION(0x8210A858, Class779DynamicCast);

u32 Class779TypeThunk(Guest& g) { return world::Class779GetType(g); }
GUEST_FUNCTION(0x8210DA30, Class779TypeThunk);

GUEST_TYPE_VIRTUAL(0x8210DA78, AddressOf(wr::Class774GetType));  // Class774

// ---------------------------------------------------------------------------
// Copies (this, source) -> this; a source the cast refuses copies nothing.

namespace {

// Class74's copy ends by clearing its cached words.
void ClearClass74Caches(Guest& g, u32 object, u32) {
  for (const u32 offset : {112u, 120u, 124u, 128u}) g.Write<u32>(object + offset, 0);
}

}  // namespace

GUEST_COPY_FROM(0x8210D9B0, {.cast = 0x8210A808, .steps = {CopyCall(AddressOf(guest::objects::routine::FiveWordObjectCopyFrom))}});  // Class777
GUEST_COPY_FROM(0x8210D9F0, {.cast = 0x8210A858, .steps = {CopyWord(8), CopyWord(12)}});  // Class779
GUEST_COPY_FROM(0x8210DA38, {.cast = 0x8210AD08, .steps = {CopyWord(8), CopyWord(12)}});  // Class774
GUEST_COPY_FROM(0x8210E6A8, {.cast = AddressOf(guest::world::routine::Class790DynamicCast), .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom))}});  // Class790
GUEST_COPY_FROM(0x8210E6E8, {.cast = 0x8210A8A8, .steps = {CopyVector(96), CopyHost(&ClearClass74Caches)}});  // Class74

// The small classes' copies and type thunks.

namespace {

// Class695: the 40-byte block +8..+47, then the words +48..+64.
void CopyClass695Fields(Guest& g, u32 destination, u32 source) {
  for (u32 offset = 8; offset <= 64; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
}

// Class46275ED8: the words +8..+28 and the f32 +32..+44, moved as bits.
void CopyClass46275ED8Fields(Guest& g, u32 destination, u32 source) {
  for (u32 offset = 8; offset <= 44; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
}

}  // namespace

GUEST_COPY_FROM(0x8210D458, {.cast = 0x8210A588, .steps = {CopyWord(8)}});               // Class615
GUEST_COPY_FROM(0x8210D498, {.cast = 0x8210A5D8, .steps = {CopyWord(8)}});               // Class616
GUEST_COPY_FROM(0x8210D4D8, {.cast = 0x8210A628, .steps = {CopyWord(8), CopyWord(12)}});  // Class786
GUEST_COPY_FROM(0x8210D630, {.cast = 0x8210A678, .steps = {CopyWord(8)}});               // Class2972FEE0
GUEST_COPY_FROM(0x8210D670, {.cast = 0x8210A6C8, .steps = {CopyWord(8)}});               // ClassF0EC85B0
GUEST_COPY_FROM(0x8210D6B0, {.cast = 0x8210A718, .steps = {CopyCall(AddressOf(guest::objects::routine::WideRecordCopyFrom))}});  // Class794
GUEST_COPY_FROM(0x8210D7D0, {.cast = 0x8210A768, .steps = {CopyHost(&CopyClass695Fields)}});       // Class695
GUEST_COPY_FROM(0x8210D850, {.cast = 0x8210A7B8, .steps = {CopyHost(&CopyClass46275ED8Fields)}});  // Class46275ED8
GUEST_COPY_FROM(0x8210D8D8, {.cast = 0x82198568, .steps = {CopyCall(0x820B51F0)}});               // Class696

GUEST_TYPE_VIRTUAL(0x8210D490, AddressOf(wr::Class615GetType));       // Class615
GUEST_TYPE_VIRTUAL(0x8210D4D0, AddressOf(wr::Class616GetType));       // Class616
GUEST_TYPE_VIRTUAL(0x8210D520, AddressOf(wr::Class786GetType));       // Class786
GUEST_TYPE_VIRTUAL(0x8210D668, AddressOf(wr::Class2972FEE0GetType));  // Class2972FEE0
GUEST_TYPE_VIRTUAL(0x8210D6A8, AddressOf(guest::world::routine::ClassF0EC85B0GetType));                           // ClassF0EC85B0
GUEST_TYPE_VIRTUAL(0x8210D848, AddressOf(wr::Class695GetType));       // Class695
GUEST_TYPE_VIRTUAL(0x8210D8D0, AddressOf(wr::Class46275ED8GetType));  // Class46275ED8

// Class786's Load: RootObject's level, then the handle at +8 (the word at
// +12 is not loaded). Its sized form: an outer block holding the base's empty
// block, the handle's target and the word at +12 for the trace hook.
constexpr classes::LoadField kClass786Fields[] = {{.offset = 8, .kind = classes::FieldKind::kHandle}};
constexpr classes::LoadTableRow kClass786Load{
    .version = 1, .first = 1, .last = 1, .base_load = AddressOf(guest::objects::routine::RootObjectLoad), .fields = kClass786Fields};
GUEST_VERSIONED_LOAD(0x8210D5A0, kClass786Load);
QEL_GUEST_REFERENCE(0x8210D5A0, kRoutine, AddressOf(guest::objects::routine::RootObjectLoad), "base Load");

void Class786Serialize(Guest& g, u32 object, u32 handle) {
  SizedBlockOverEmptyBase(g, handle, [&](u32 reader) {
    g.Call(guest::core::routine::SerializeHandleTarget, object + 8, reader);
    g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + 12));
  });
}
GUEST_FUNCTION(0x8210D528, Class786Serialize);

// ---------------------------------------------------------------------------
// Class93: a vector node registered under RootObject.

GUEST_TYPE_GETTER(0x8210DAE8, {.cache = 0x824B96CC, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 93,
                               .creator = 0x8210DA80, .name = 0x82005AFC, .sort = 0x82005AF4});
GUEST_CREATOR(0x8210DA80, {.size = 320, .alignment = 16, .constructor = AddressOf(guest::input::routine::VectorNodeConstruct)});

// Releases the playback record pool, then the 8-byte entry table that the
// audio start-up allocated, when there is one.
void ReleaseEntryTable(Guest& g) {
  g.Call(guest::input::routine::ReleaseFlaggedEntryPool);
  if (const u32 table = g.Read<u32>(guest::core::title::kSlotTable); table != 0) {
    g.Call(guest::core::routine::FreeToOwningHeap, table);
    g.Write<u32>(guest::core::title::kSlotTable, 0);
  }
}
GUEST_FUNCTION(0x8210DB58, ReleaseEntryTable);

}  // namespace corvale::guest::render
