// The loadable value classes: the Class624 value holders (a handle, a vector,
// two floats), the Class32 and Class781 roots with their subclasses and a
// few classes whose getters or creators sit among them: getters, creators,
// versioned and sized loads and small virtuals.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kRoot = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kClass624 = AddressOf(guest::objects::routine::Class624GetType);
constexpr u32 kRootLoad = AddressOf(guest::objects::routine::RootObjectLoad);

void ReturnAtOnce(PPCContext&, u8*) {}
u32 FloatZero(Guest& g) { return g.Read<u32>(guest::core::title::kFloatZero); }
}  // namespace

// ---------------------------------------------------------------------------
// Getters.

GUEST_TYPE_GETTER(0x820B4BC8, {.cache = 0x824B7B9C, .parent = kShared, .id = 32, .flags = 5, .name = 0x820035B4,
                               .sort = 0x82003594, .word_a = 0x820035A4, .word_b = 0x82003590});  // Class32
GUEST_TYPE_GETTER(0x820B63C0, {.cache = 0x824BA5B8, .parent = 0x820B4BC8, .id = 33, .name = 0x82003794, .sort = 0x8200377C});  // Class33
GUEST_TYPE_GETTER(0x820B4C40, {.cache = 0x824B7BA0, .parent = 0x820B4BC8, .id = 34, .name = 0x820035DC, .sort = 0x820035C4});  // Class34
GUEST_TYPE_GETTER(0x820B5180, {.cache = 0x8244EA18, .parent = kRoot, .id = 603, .creator = 0x820B50F0, .name = 0x82003664,
                               .sort = 0x82003658});  // Class603
GUEST_TYPE_GETTER(0x820B4188, {.cache = 0x824BD2FC, .parent = kClass624, .id = 617, .creator = 0x820B4110, .name = 0x82003468,
                               .sort = 0x82003460});  // Class617
GUEST_TYPE_GETTER(0x820B42F0, {.cache = 0x8244DFB8, .parent = kClass624, .id = 618, .creator = 0x820B4268, .name = 0x82003488,
                               .sort = 0x82003480});  // Class618
GUEST_TYPE_GETTER(0x820B46E0, {.cache = 0x82450C60, .parent = kClass624, .id = 620, .creator = 0x820B4660, .name = 0x820034C8,
                               .sort = 0x820034C0});  // Class620
GUEST_TYPE_GETTER(0x820B67D0, {.cache = 0x824523B8, .parent = 0x820B3DB8, .id = 635, .name = 0x82003838, .sort = 0x82003828});  // Class635
GUEST_TYPE_GETTER(0x820B7C50, {.cache = 0x824BD318, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 725,
                               .creator = 0x820B7BE0, .name = 0x82003970, .sort = 0x82003960});  // Class725
GUEST_TYPE_GETTER(0x820B3EC0, {.cache = 0x824BA5BC, .parent = kRoot, .id = 749, .creator = 0x820B3E30, .name = 0x82003344,
                               .sort = 0x82003330});  // Class749
GUEST_TYPE_GETTER(0x820B58B0, {.cache = 0x8244E9B8, .parent = 0x820B5650, .id = 783, .flags = 5, .creator = 0x820B5848,
                               .name = 0x8200376C, .sort = 0x82003758, .word_a = 0x82003718, .word_b = 0x82003754});  // Class783

// ---------------------------------------------------------------------------
// Creators (context, owner) -> the object, or 0 with nothing written.

u32 Class617Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 12, 4, 0x82001A70);
  if (object != 0) g.Write<u32>(object + 8, 0xFFFFFFFF);  // no handle
  return object;
}
GUEST_FUNCTION(0x820B4110, Class617Create);

u32 Class620Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 16, 4, 0x82001B48);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, FloatZero(g));
  g.Write<u32>(object + 12, FloatZero(g));
  return object;
}
GUEST_FUNCTION(0x820B4660, Class620Create);

u32 Class619Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 32, 16, 0x82001B00);
  if (object == 0) return 0;
  for (const u32 offset : {16u, 20u, 24u}) g.Write<u32>(object + offset, FloatZero(g));
  return object;
}
GUEST_FUNCTION(0x820B4468, Class619Create);

u32 Class603Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 20, 4, guest::objects::title::kOwnedObjectHolderVtable);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 16, FloatZero(g));
  return object;
}
GUEST_FUNCTION(0x820B50F0, Class603Create);

u32 Class72Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 72, 4, 0x82002760);
  if (object == 0) return 0;
  g.Write<u8>(object + 8, 1);
  for (u32 offset = 12; offset <= 28; offset += 4) g.Write<u32>(object + offset, FloatZero(g));
  g.Write<u8>(object + 32, 0);
  g.Write<u16>(object + 68, 0);
  g.Write<u16>(object + 70, 0);
  return object;
}
GUEST_FUNCTION(0x820B79A8, Class72Create);

GUEST_STORING_CREATOR(0x820B7BE0, {.size = 272, .alignment = 16, .constructor = AddressOf(guest::objects::routine::Class551Construct),
                                   .vtable = guest::render::title::kTriangleShapeTable});  // Class725

// ---------------------------------------------------------------------------
// Loads. The sized forms read nothing: an empty base block, then the value
// for the trace hook (the hook takes the member and the reader; a count the
// description adds has nothing to act on).

void Class617LoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlockOverEmptyBase(g, handle, [&](u32 reader) { g.Call(guest::script::routine::EmptyHook, g.Read<u32>(object + 8), reader); });
}
GUEST_FUNCTION(0x820B41F8, Class617LoadSized);

template <u32 Offset>
void ValueLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlockOverEmptyBase(g, handle, [&](u32 reader) { g.Call(guest::script::routine::EmptyHook, object + Offset, reader); });
}
GUEST_FUNCTION(0x820B4558, ValueLoadSized<16>);  // Class619: three f32 at +16
GUEST_FUNCTION(0x820B4750, ValueLoadSized<8>);   // Class620: two f32 at +8

constexpr LoadField kClass618Fields[] = {{.offset = 16, .kind = FieldKind::kRaw12}, {.offset = 28, .kind = FieldKind::kRaw4}};
constexpr LoadTableRow kClass618Load{.base_load = kRootLoad, .fields = kClass618Fields};
GUEST_VERSIONED_LOAD(0x820B43D0, kClass618Load);
QEL_GUEST_REFERENCE(0x820B43D0, kRoutine, kRootLoad, "base Load");

constexpr LoadField kClass620Fields[] = {{.offset = 8, .kind = FieldKind::kRaw8}};
constexpr LoadTableRow kClass620Load{.base_load = kRootLoad, .fields = kClass620Fields};
GUEST_VERSIONED_LOAD(0x820B47C0, kClass620Load);
QEL_GUEST_REFERENCE(0x820B47C0, kRoutine, kRootLoad, "base Load");

// The owned-pointer array holder, version 5: the object container, the
// array through its loader, the bool at +96.
constexpr LoadField kObjectArrayHolderFields[] = {
    {.offset = 88, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::core::routine::LoadOwnedPtrArray)},
    {.offset = 96, .kind = FieldKind::kBool}};
constexpr LoadTableRow kObjectArrayHolderLoad{.version = 5, .first = 5, .last = 5,
                                              .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                              .fields = kObjectArrayHolderFields};
GUEST_VERSIONED_LOAD(0x820B7080, kObjectArrayHolderLoad);
QEL_GUEST_REFERENCE(0x820B7080, kRoutine, AddressOf(guest::core::routine::LoadNameAndFlags), "base Load");

// ---------------------------------------------------------------------------
// Small virtuals.

// Class617 (object): bit 1 of the byte at +90 of the handle's live target, 0
// without one (the fresh handle 0xFFFFFFFF never resolves).
u32 Class617TargetFlag(Guest& g, u32 object) {
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + 8));
  return target != 0 ? (g.Read<u8>(target + 90) >> 1) & 1 : 0;
}
GUEST_FUNCTION(0x820B4010, Class617TargetFlag);

GUEST_FUNCTION(0x820B4BC4, ReturnAtOnce);
GUEST_TYPE_VIRTUAL(0x820B7AB8, AddressOf(guest::objects::routine::Class559GetType));  // Class559
GUEST_TYPE_WORD(0x820B92C0, AddressOf(guest::render::routine::Class8GetType), classes::kTypeWordA);  // Class8
GUEST_TYPE_WORD(0x820B92E8, AddressOf(guest::render::routine::Class8GetType), classes::kTypeWordB);  // Class8

}  // namespace corvale::guest::render
