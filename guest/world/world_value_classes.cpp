// Standard routines of the world value classes: the Class624 family's
// value classes, several SharedBase classes and the typed holders of the
// render bindings.
#include <cstring>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/world/registration_data.h"
#include "guest/world/world_classes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::world {

using classes::CopyCall;
using classes::CopyWord;

// ---------------------------------------------------------------------------
// Type getters

GUEST_TYPE_GETTER(0x820E89D8, {.cache = 0x82450C5C, .parent = AddressOf(guest::objects::routine::Class624GetType), .id = 615,  // Class615
                               .creator = 0x820E8960, .name = 0x82004D9C, .sort = 0x820037E8});
GUEST_TYPE_GETTER(0x820E8B50, {.cache = 0x824B8F64, .parent = AddressOf(guest::objects::routine::Class624GetType), .id = 616,  // Class616
                               .creator = 0x820E8AD8, .name = 0x82004DB8, .sort = 0x82003828});
GUEST_TYPE_GETTER(0x820E8CA8, {.cache = 0x82451D94, .parent = AddressOf(guest::objects::routine::Class624GetType), .id = 786,  // Class786
                               .creator = 0x820E8C30, .name = 0x82004DD8, .sort = 0x82000F70});
GUEST_TYPE_GETTER(0x820E8EF0, {.cache = 0x8244DFA8, .parent = AddressOf(guest::objects::routine::Class624GetType), .id = 0x2972FEE0,  // Class2972FEE0
                               .creator = 0x820E8E78, .name = 0x82004E08, .sort = 0x82004DFC});
GUEST_TYPE_GETTER(0x820E9158, {.cache = 0x824BD2E4, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 794, .flags = 5,  // Class794
                               .creator = 0x820E90F0, .name = 0x82004E6C, .sort = 0x82004E50,
                               .word_a = 0x82004E5C, .word_b = 0x82004E4C});
GUEST_TYPE_GETTER(0x820E9788, {.cache = 0x8245211C, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 695,  // Class695
                               .creator = 0x820E96F0, .name = 0x82004E90, .sort = 0x82004E7C});
GUEST_TYPE_GETTER(0x820E9A20, {.cache = 0x8244FC64, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x46275ED8,  // Class46275ED8
                               .creator = 0x820E9960, .name = 0x82004EBC, .sort = 0x82004EA4});
GUEST_TYPE_GETTER(0x820E9D88, {.cache = 0x824B8A78, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 696, .flags = 3,  // Class696
                               .creator = 0x820E9D20, .name = 0x82004F04, .sort = 0x82004ED8,
                               .word_a = 0x82004EF0, .word_b = 0x82004ED4});
GUEST_TYPE_GETTER(0x820EA0C8, {.cache = 0x82451D90, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 777, .flags = 5,  // Class777
                               .creator = 0x820EA060, .name = 0x82004F38, .sort = 0x82004F20,
                               .word_a = 0x82004F2C, .word_b = 0x82004F1C});
GUEST_TYPE_GETTER(0x820EA3F8, {.cache = 0x82452110, .parent = AddressOf(guest::objects::routine::Class772GetType), .id = 774,  // Class774
                               .creator = 0x820EA380, .name = 0x82004F80, .sort = 0x82004F6C});
GUEST_TYPE_GETTER(0x820EB510, {.cache = 0x824BD2F4, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 74,  // Class74
                               .creator = 0x820EB4A8, .name = 0x82004FBC, .sort = 0x82004F9C,
                               .word_a = 0x82004FAC, .word_b = 0x82004E4C});
GUEST_TYPE_GETTER(0x820EC188, {.cache = 0x824BA5C4, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 43,  // Class43
                               .creator = 0x820EC110, .name = 0x82004FE0, .sort = 0x82004FCC});
GUEST_TYPE_GETTER(0x820EC9C8, {.cache = 0x824523A4, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 760,  // Class760
                               .creator = 0x820EC938, .name = 0x820050D8, .sort = 0x820050C0});
GUEST_TYPE_GETTER(0x820ECEC0, {.cache = 0x824B8A74, .parent = 0x820B77A0, .id = 61,  // Class61
                               .creator = 0x820ECE58, .name = 0x820050F0, .sort = 0x820038BC});
GUEST_TYPE_GETTER_BY_ID(0x820E8FE0, {.parent = AddressOf(guest::objects::routine::Class624GetType), .id = 0xF0EC85B0,
                                     .creator = 0x820E8F68, .name = title::kClassF0EC85B0Name,
                                     .sort = title::kClassF0EC85B0Sort});  // ClassF0EC85B0
GUEST_TYPE_GETTER(0x820ED700, {.cache = 0x82452120, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 14, .flags = 1,  // Class14
                               .creator = 0x820ED698, .name = 0x82005188, .sort = 0x82005178,
                               .word_a = 0x82005180, .word_b = 0x82005174});

// ---------------------------------------------------------------------------
// Type thunks: continue in the getter with the registers as they are.

GUEST_TYPE_VIRTUAL(0x820E8958, 0x820B3EC0);  // Class749
GUEST_TYPE_VIRTUAL(0x820E8D50, 0x820B4188);  // Class617
GUEST_TYPE_VIRTUAL(0x820E8D98, 0x820B42F0);  // Class618
GUEST_TYPE_VIRTUAL(0x820E8E30, 0x820B46E0);  // Class620
GUEST_TYPE_VIRTUAL(0x820EA4A8, AddressOf(guest::render::routine::Class782GetType));  // Class782
GUEST_TYPE_VIRTUAL(0x820ECE50, 0x820B77A0);  // Class76
GUEST_TYPE_VIRTUAL(0x820ED7E8, 0x820B7A48);  // Class72

// The game application's end-of-world step continues in the pending-flag
// list's clearing, with the registers as they are.
void EndWorldObjectRegistry(PPCContext& ctx, u8* base) { CallAddress(ctx, base, AddressOf(guest::render::routine::ClearPendingFlagList)); }
GUEST_FUNCTION(0x820EA930, EndWorldObjectRegistry);
QEL_GUEST_REFERENCE(0x820EA930, kRoutine, AddressOf(guest::render::routine::ClearPendingFlagList), "forwarding target");

// ---------------------------------------------------------------------------
// Checked casts

GUEST_CHECKED_CAST(0x820E60C0, 0x820B44E8);  // Class619
GUEST_CHECKED_CAST(0x820E6110, 0x820B46E0);  // Class620
GUEST_CHECKED_CAST(0x820E6160, 0x820B48D0);  // Class621
GUEST_CHECKED_CAST(0x820E61B0, 0x820B4E80);  // Class622
GUEST_CHECKED_CAST(0x820E6200, 0x820B5180);  // Class603
GUEST_CHECKED_CAST(0x820E6340, 0x820B7C50);  // Class725
GUEST_CHECKED_CAST(0x820E6480, 0x820CC4D0);  // Class575
GUEST_CHECKED_CAST(0x820E6700, AddressOf(guest::render::routine::Class790GetType));  // Class790
GUEST_CHECKED_CAST(0x820E64D0, AddressOf(guest::world::routine::BallJointDefGetType));  // BallJointDef
GUEST_CHECKED_CAST(0x820E6520, AddressOf(guest::world::routine::HingeJointDefGetType));  // HingeJointDef
GUEST_CHECKED_CAST(0x820E6610, AddressOf(guest::render::routine::Class792GetType));  // Class792
GUEST_CHECKED_CAST(0x820E6660, 0x820D9CB0);  // Class627
// The casts the copies below use.
GUEST_CHECKED_CAST(0x820E6020, 0x820B4188);  // Class617
GUEST_CHECKED_CAST(0x820E6250, AddressOf(guest::render::routine::Class783GetType));  // Class783
GUEST_CHECKED_CAST(0x820E62A0, 0x820B6760);  // Class641

// ---------------------------------------------------------------------------
// Creators

// Allocates a value object and stores its table and owner; 0 when the arena
// refuses.
u32 CreateValueObject(Guest& g, u32 heap, u32 owner, u32 size, u32 alignment, u32 vtable) {
  const u32 object = classes::AllocateInHeap(g, heap, size, alignment);
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  return object;
}

void ClearWords(Guest& g, u32 from, u32 to) {
  for (u32 at = from; at < to; at += 4) g.Write<u32>(at, 0);
}

u32 Class616Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateValueObject(g, heap, owner, kHandleValueSize, 4, guest::world::title::kClass616Vtable);
  if (object != 0) g.Write<u32>(object + kHandleValue, 0);
  return object;
}
GUEST_FUNCTION(0x820E8AD8, Class616Create);

u32 ClassF0EC85B0Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateValueObject(g, heap, owner, kHandleValueSize, 4, guest::world::title::kClassF0EC85B0Vtable);
  if (object != 0) g.Write<u32>(object + kHandleValue, 0);
  return object;
}
GUEST_FUNCTION(0x820E8F68, ClassF0EC85B0Create);

u32 Class46275ED8Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateValueObject(g, heap, owner, 48, 4, guest::world::title::kClass46275ED8Vtable);
  if (object == 0) return 0;
  ClearWords(g, object + 8, object + 24);
  g.Write<u32>(object + 24, 0x7FFFFFFF);
  g.Write<u32>(object + 28, 0x7FFFFFFF);
  u32 at = object + 32;
  for (const u32 constant : title::kClass46275ED8Floats) {
    g.Write<u32>(at, g.Read<u32>(constant));  // the title's float bits as they stand
    at += 4;
  }
  return object;
}
GUEST_FUNCTION(0x820E9960, Class46275ED8Create);

u32 Class760Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateValueObject(g, heap, owner, 28, 4, guest::world::title::kClass760Vtable);
  if (object == 0) return 0;
  ClearWords(g, object + 8, object + 24);
  g.Write<u32>(object + 24, g.Read<u32>(guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x820EC938, Class760Create);

u32 Class758Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateValueObject(g, heap, owner, 40, 4, guest::world::title::kClass758Vtable);
  if (object == 0) return 0;
  ClearWords(g, object + 8, object + 24);
  g.Write<u32>(object + 24, kClass758Marker);
  g.Write<u32>(object + 28, 0);
  g.Write<u32>(object + 32, 0);  // the byte at +32 and its padding
  g.Write<u32>(object + 36, 0);
  return object;
}
GUEST_FUNCTION(0x820ED590, Class758Create);

// Creators whose class's table is not known: each stores the table and the
// owner and clears its fields, once the table is (title_data.h); until then
// it allocates nothing and answers no object.
u32 CreateObjectOverTable(Guest& g, u32 heap, u32 owner, u32 size, u32 table, const char* name) {
  return classes::MakesObjects(table, name) ? CreateValueObject(g, heap, owner, size, 4, table) : 0;
}

namespace {
// `size` bytes over the table, every word after the owner zero.
u32 CreateClearedObject(Guest& g, u32 heap, u32 owner, u32 size, u32 table, const char* name) {
  const u32 object = CreateObjectOverTable(g, heap, owner, size, table, name);
  if (object != 0) ClearWords(g, object + 8, object + size);
  return object;
}
}  // namespace

// Class615 and Class2972FEE0: 12 bytes, +8 zero; Class786 and Class774: 16
// bytes, +8 and +12 zero. Each creator is its creation over the class's
// table, run over the title's datum.
u32 Class615CreateOver(Guest& g, u32 table, u32 heap, u32 owner) { return CreateClearedObject(g, heap, owner, 12, table, "Class615"); }
u32 Class615Create(Guest& g, u32 heap, u32 owner) { return Class615CreateOver(g, title::kClass615Vtable, heap, owner); }
GUEST_FUNCTION(0x820E8960, Class615Create);
u32 Class786CreateOver(Guest& g, u32 table, u32 heap, u32 owner) { return CreateClearedObject(g, heap, owner, 16, table, "Class786"); }
u32 Class786Create(Guest& g, u32 heap, u32 owner) { return Class786CreateOver(g, title::kClass786Vtable, heap, owner); }
GUEST_FUNCTION(0x820E8C30, Class786Create);
u32 Class2972FEE0CreateOver(Guest& g, u32 table, u32 heap, u32 owner) {
  return CreateClearedObject(g, heap, owner, 12, table, "Class2972FEE0");
}
u32 Class2972FEE0Create(Guest& g, u32 heap, u32 owner) { return Class2972FEE0CreateOver(g, title::kClass2972FEE0Vtable, heap, owner); }
GUEST_FUNCTION(0x820E8E78, Class2972FEE0Create);
u32 Class774CreateOver(Guest& g, u32 table, u32 heap, u32 owner) { return CreateClearedObject(g, heap, owner, 16, table, "Class774"); }
u32 Class774Create(Guest& g, u32 heap, u32 owner) { return Class774CreateOver(g, title::kClass774Vtable, heap, owner); }
GUEST_FUNCTION(0x820EA380, Class774Create);

// Class695 (68 bytes): the byte +8, the halves +44 and +46, +48 = -1, then
// four zero words.
u32 Class695CreateOver(Guest& g, u32 table, u32 heap, u32 owner) {
  const u32 object = CreateObjectOverTable(g, heap, owner, 68, table, "Class695");
  if (object == 0) return 0;
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  g.Write<s32>(object + 48, -1);
  ClearWords(g, object + 52, object + 68);
  return object;
}
u32 Class695Create(Guest& g, u32 heap, u32 owner) { return Class695CreateOver(g, title::kClass695Vtable, heap, owner); }
GUEST_FUNCTION(0x820E96F0, Class695Create);

// Creators that answer what the constructor returns. Class794's, Class696's
// and Class777's leave the table and the owner to their constructors, which
// store both (the base constructor takes the owner).
GUEST_STORING_CREATOR(0x820E90F0, {.size = 144, .alignment = 4, .constructor = 0x820DD380,  // Class794
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820E9D20, {.size = 108, .alignment = 4, .constructor = AddressOf(guest::render::routine::Class696Construct),  // Class696
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820EA060, {.size = 108, .alignment = 4, .constructor = 0x820BE6E0,  // Class777
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820EB4A8, {.size = 144, .alignment = 16, .constructor = 0x820DD490,  // Class74
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820EC858, {.size = 96, .alignment = 4, .constructor = 0x820D2E00,  // Class763
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820ECF30, {.size = 272, .alignment = 16, .constructor = 0x820CCE28,  // Class542
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820ED010, {.size = 112, .alignment = 4, .constructor = 0x820B7870,  // Class30
                                   .constructor_result = true});

// ---------------------------------------------------------------------------
// Typed copies

GUEST_COPY_FROM(0x820E8D18, {.cast = 0x820E6020, .steps = {CopyWord(8)}});               // Class617
GUEST_COPY_FROM(0x820E8DE8, {.cast = 0x820E6110, .steps = {CopyWord(8), CopyWord(12)}});  // Class620
GUEST_COPY_FROM(0x820E8E38, {.cast = 0x820E6160, .steps = {CopyWord(8)}});               // Class621
GUEST_COPY_FROM(0x820EB588, {.cast = 0x820E62A0,                                          // Class641
                             .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyFrom)), CopyWord(108)}});
GUEST_COPY_FROM(0x820EA4B0, {.cast = 0x820E6250, .steps = {CopyCall(AddressOf(guest::objects::routine::Class783CopyFrom))}});  // Class783
GUEST_COPY_FROM(0x820ED7F0, {.cast = 0x820E6340, .steps = {CopyCall(AddressOf(guest::objects::routine::TriangleCopyFrom))}});  // Class725

// ---------------------------------------------------------------------------
// Handle-member Loads

constexpr classes::LoadField kHandleMember[] = {{.offset = kHandleValue, .kind = classes::FieldKind::kObjectRef}};
constexpr classes::LoadTableRow kHandleMemberV1{
    .version = 1, .first = 1, .last = 1, .base_load = AddressOf(guest::objects::routine::RootObjectLoad), .fields = kHandleMember};
constexpr classes::LoadTableRow kHandleMemberV4{.version = 4, .first = 4, .last = 4, .fields = kHandleMember};
GUEST_VERSIONED_LOAD(0x820E8A48, kHandleMemberV1);
GUEST_VERSIONED_LOAD(0x820EC240, kHandleMemberV4);
QEL_GUEST_REFERENCE(0x820E8A48, kRoutine, AddressOf(guest::objects::routine::RootObjectLoad), "base Load");

// The sized form: an outer block holding an empty inner block (the base
// level), then the handle's target.
void LoadHandleMemberSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals();
  const u32 inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kHandleValue, outer);
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}
GUEST_FUNCTION(0x820E8BC0, LoadHandleMemberSized);

// ---------------------------------------------------------------------------
// Handle references, typed holders and type flags

void HandleRefReset(Guest& g, u32 ref) {
  g.Write<u32>(ref, 0);
  g.Write<u32>(ref + 4, 0);
}
GUEST_FUNCTION(0x820EA048, HandleRefReset);

GUEST_HOLDER_CONSTRUCTOR(0x820E8400, {.vtable = 0x82004B60, .partner = AddressOf(guest::render::routine::Class8GetType)});  // Class8Holder
GUEST_HOLDER_CONSTRUCTOR(0x820E8540, {.vtable = 0x82004BF0, .partner = 0x820B4BC8});  // Class32Holder
GUEST_HOLDER_CONSTRUCTOR(0x820E8680, {.vtable = 0x82004C80, .partner = 0x820B77A0});  // Class76Holder
GUEST_HOLDER_CONSTRUCTOR(0x820E8720, {.vtable = 0x82004CC8, .partner = 0x820B4E80});  // Class622Holder
// The CoreAux companions whose tables are not known (their creators ask).
GUEST_HOLDER_CONSTRUCTOR(0x820E84A0, {.vtable = title::kClass11Vtable, .partner = 0x820B3DB8});  // Class11: Class10
GUEST_HOLDER_CONSTRUCTOR(0x820E85E0, {.vtable = title::kClass39Vtable, .partner = 0x820B55D8});  // Class39: Class38
GUEST_HOLDER_CONSTRUCTOR(0x820E87C0, {.vtable = title::kClass784Vtable, .partner = 0x820B5650});  // Class784: Class781
GUEST_HOLDER_CONSTRUCTOR(0x820E8860, {.vtable = title::kClass793Vtable, .partner = AddressOf(guest::render::routine::Class792GetType)});  // Class793: Class792

GUEST_TYPE_FLAG(0x820E8478, AddressOf(guest::render::routine::Class8GetType));  // Class8Holder: Class8
GUEST_TYPE_FLAG(0x820E8518, 0x820B3DB8);  // Class10Holder: Class10
GUEST_TYPE_FLAG(0x820E85B8, 0x820B4BC8);  // Class32Holder: Class32
GUEST_TYPE_FLAG(0x820E8798, 0x820B4E80);  // Class622Holder: Class622

// ---------------------------------------------------------------------------
// Class93's member copy (this, another Class93), the playback definition
// record's copy: the u16 +8 and +10, the vectors +16, +32 and +48, the three
// runs of ten floats +80..+199, the 72-byte record at +200 through its own
// copy, the words +272 and +276, the u16 +280 and the words +284..+307, in
// that order. The 16 bytes at +64 are not copied: the registry's own account
// of the definition record's copy names three vectors, where a summary of the
// copy names a fourth; the registry's account is taken.

void Class93CopyMembers(Guest& g, u32 object, u32 other) {
  for (const u32 at : {8u, 10u}) g.Write<u16>(object + at, g.Read<u16>(other + at));
  std::memmove(g.Host(object + 16), g.Host(other + 16), 64 - 16);
  std::memmove(g.Host(object + 80), g.Host(other + 80), 200 - 80);
  g.Call(guest::render::routine::Block72CopyBody, object + 200, other + 200);
  for (const u32 at : {272u, 276u}) g.Write<u32>(object + at, g.Read<u32>(other + at));
  g.Write<u16>(object + 280, g.Read<u16>(other + 280));
  for (u32 at = 284; at <= 304; at += 4) g.Write<u32>(object + at, g.Read<u32>(other + at));
}
GUEST_FUNCTION(0x820EA4F8, Class93CopyMembers);

}  // namespace corvale::guest::world
