// Small parameter classes of the scene: Class763's owned object table with
// its id-matched slot query, the two settings classes over the word level
// (Class76090933, Class4240F7C5), Class631 and Class73CEB6A4 with their
// accessors, Class467 and Class53, Class644's owned record, the member
// container with its key and handle look-ups, and the type virtuals of the
// abstract Class32. Constructors and copies are rows of fields: a default (a
// constant or a title-data word) and a width.
#include <span>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/world/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// One field of a parameter class: its width (1 or 4 bytes) and its default,
// the word of title data at `title` when that is set, else `value`.
struct ParamField {
  u32 offset = 0;
  u8 width = 4;
  u32 value = 0;
  u32 title = 0;
};

// The base a constructor runs first: the managed object, or the word level
// (Class91) over it.
enum class ParamBase : u8 { kManagedObject, kWordLevel };

struct ParamClassRow {
  ParamBase base = ParamBase::kManagedObject;
  u32 vtable = 0;
  std::span<const ParamField> fields = {};
};

void StoreField(Guest& g, u32 to, u8 width, u32 value) {
  if (width == 1) {
    g.Write<u8>(to, static_cast<u8>(value));
  } else {
    g.Write<u32>(to, value);
  }
}

template <const ParamClassRow& Row>
u32 ConstructParams(Guest& g, u32 object, u32 owner) {
  if (Row.base == ParamBase::kWordLevel) {
    g.Call(guest::objects::routine::SmallRecordDConstruct, object, owner);
  } else {
    g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  }
  g.Write<u32>(object, Row.vtable);
  for (const ParamField& f : Row.fields) StoreField(g, object + f.offset, f.width, f.title != 0 ? g.Read<u32>(f.title) : f.value);
  return object;
}

// The copy: the managed-object part (name block and flags), then each listed
// field with its own width, in row order; bytes between them are kept.
template <const ParamClassRow& Row>
u32 CopyParams(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  for (const ParamField& f : Row.fields) {
    StoreField(g, object + f.offset, f.width, f.width == 1 ? g.Read<u8>(source + f.offset) : g.Read<u32>(source + f.offset));
  }
  return object;
}


// Class76090933: three parameters of 1.0.
constexpr ParamField kClass76090933Fields[] = {{.offset = 96, .title = guest::core::title::kFloatOne},
                                               {.offset = 100, .title = guest::core::title::kFloatOne},
                                               {.offset = 104, .title = guest::core::title::kFloatOne}};
constexpr ParamField kClass76090933Copy[] = {{.offset = 88}, {.offset = 92}, {.offset = 96}, {.offset = 100}, {.offset = 104}};
constexpr ParamClassRow kClass76090933{.base = ParamBase::kWordLevel, .vtable = guest::render::title::kClass76090933Vtable,
                                       .fields = kClass76090933Fields};
constexpr ParamClassRow kClass76090933CopyRow{.fields = kClass76090933Copy};

// Class4240F7C5: values A and B, the switch byte and three parameters.
constexpr ParamField kClass4240F7C5Fields[] = {{.offset = 96},
                                               {.offset = 100, .value = 128},
                                               {.offset = 104, .width = 1},
                                               {.offset = 108, .title = guest::core::title::kDepthOffsetScale2},
                                               {.offset = 112, .title = guest::core::title::kFloat2948},
                                               {.offset = 116, .title = guest::core::title::kFloat2944}};
constexpr ParamField kClass4240F7C5Copy[] = {{.offset = 88},  {.offset = 92},  {.offset = 96},  {.offset = 100},
                                             {.offset = 104, .width = 1}, {.offset = 108}, {.offset = 112}, {.offset = 116}};
constexpr ParamClassRow kClass4240F7C5{.base = ParamBase::kWordLevel, .vtable = guest::render::title::kClass4240F7C5Vtable,
                                       .fields = kClass4240F7C5Fields};
constexpr ParamClassRow kClass4240F7C5CopyRow{.fields = kClass4240F7C5Copy};

// Class631: the Class4240F7C5 block, a second switch at +120 and a word at
// +124; +121..+123 are neither set nor copied.
constexpr ParamField kClass631Fields[] = {{.offset = 96},
                                          {.offset = 100, .value = 128},
                                          {.offset = 104, .width = 1},
                                          {.offset = 108, .title = guest::core::title::kDepthOffsetScale2},
                                          {.offset = 112, .title = guest::core::title::kFloat2948},
                                          {.offset = 116, .title = guest::core::title::kFloat2944},
                                          {.offset = 120, .width = 1},
                                          {.offset = 124}};
constexpr ParamField kClass631Copy[] = {{.offset = 88},  {.offset = 92},  {.offset = 96},  {.offset = 100},
                                        {.offset = 104, .width = 1}, {.offset = 108}, {.offset = 112}, {.offset = 116},
                                        {.offset = 120, .width = 1}, {.offset = 124}};
constexpr ParamClassRow kClass631{.base = ParamBase::kWordLevel, .vtable = guest::render::title::kClass631Vtable,
                                  .fields = kClass631Fields};
constexpr ParamClassRow kClass631CopyRow{.fields = kClass631Copy};

// Class73CEB6A4: values A and B and the switch for two sets, three
// parameters and a word; +114..+115 are neither set nor copied.
constexpr ParamField kClass73CEB6A4Fields[] = {{.offset = 96},
                                               {.offset = 100},
                                               {.offset = 104, .value = 128},
                                               {.offset = 108, .value = 128},
                                               {.offset = 112, .width = 1},
                                               {.offset = 113, .width = 1},
                                               {.offset = 116, .title = guest::core::title::kDepthOffsetScale2},
                                               {.offset = 120, .title = guest::core::title::kFloat2948},
                                               {.offset = 124, .title = guest::core::title::kFloat2944},
                                               {.offset = 128}};
constexpr ParamField kClass73CEB6A4Copy[] = {{.offset = 88},  {.offset = 92},  {.offset = 96},  {.offset = 100},
                                             {.offset = 104}, {.offset = 108}, {.offset = 112, .width = 1},
                                             {.offset = 113, .width = 1}, {.offset = 116}, {.offset = 120},
                                             {.offset = 124}, {.offset = 128}};
constexpr ParamClassRow kClass73CEB6A4{.base = ParamBase::kWordLevel, .vtable = guest::render::title::kClass73CEB6A4Vtable,
                                       .fields = kClass73CEB6A4Fields};
constexpr ParamClassRow kClass73CEB6A4CopyRow{.fields = kClass73CEB6A4Copy};

// Class636 (196 bytes): the parameter block of its attached node (copied by
// Class636CopyFrom in attached_nodes.cpp), no node, unlinked and disabled.
constexpr ParamField kClass636Fields[] = {{.offset = 88},
                                          {.offset = 92, .value = 0xFFFFFFFF},
                                          {.offset = 96, .title = guest::core::title::kFloatOne},
                                          {.offset = 100, .title = guest::core::title::kFloatFour},
                                          {.offset = 104, .title = guest::core::title::kJointShort},
                                          {.offset = 108, .title = guest::core::title::kFloatOne},
                                          {.offset = 112, .title = guest::core::title::kFloatFour},
                                          {.offset = 116, .title = guest::core::title::kJointShort},
                                          {.offset = 120, .title = guest::core::title::kFloatHalf},
                                          {.offset = 124, .title = guest::core::title::kFloatHalf},
                                          {.offset = 128, .title = guest::core::title::kCubeAngle},
                                          {.offset = 132, .width = 1},
                                          {.offset = 136},
                                          {.offset = 140},
                                          {.offset = 144},
                                          {.offset = 148},
                                          {.offset = 152, .width = 1, .value = 1},
                                          {.offset = 153, .width = 1},
                                          {.offset = 154, .width = 1, .value = 1},
                                          {.offset = 156},
                                          {.offset = 160, .title = guest::core::title::kFloatOne},
                                          {.offset = 164, .title = guest::core::title::kFloatOne},
                                          {.offset = 168},
                                          {.offset = 172},
                                          {.offset = 176},
                                          {.offset = 180},
                                          {.offset = 184, .title = guest::core::title::kFloatZero},
                                          {.offset = 188, .title = guest::core::title::kFloatOne},
                                          {.offset = 192, .width = 1}};
constexpr ParamClassRow kClass636{.vtable = guest::world::title::kClass636Vtable, .fields = kClass636Fields};

// Class467 (144 bytes); +105..+107 and +133..+135 are neither set nor copied.
constexpr ParamField kClass467Fields[] = {
    {.offset = 88, .title = guest::render::title::kDefaultFarDepth},
    {.offset = 92},
    {.offset = 96, .value = 10},
    {.offset = 100, .title = guest::core::title::kLevelStep},
    {.offset = 104, .width = 1, .value = 1},
    {.offset = 108, .title = guest::core::title::kFloatOne},
    {.offset = 112, .title = guest::core::title::kFloatOne},
    {.offset = 116, .title = guest::core::title::kFloatOne},
    {.offset = 120, .title = guest::core::title::kFloatZero},
    {.offset = 124, .title = guest::core::title::kFloatZero},
    {.offset = 128},
    {.offset = 132, .width = 1},
    {.offset = 136, .title = guest::core::title::kFloatZero},
    {.offset = 140, .value = 1},
};
constexpr ParamClassRow kClass467{.vtable = guest::render::title::kClass467Vtable, .fields = kClass467Fields};

// Class53 (124 bytes); +117..+119 are neither set nor copied.
constexpr ParamField kClass53Fields[] = {
    {.offset = 88, .title = guest::render::title::kDefaultFarDepth},
    {.offset = 92},
    {.offset = 96},
    {.offset = 100, .value = 8},
    {.offset = 104, .value = 3},
    {.offset = 108, .title = guest::core::title::kLevelStep},
    {.offset = 112, .title = guest::input::title::kFrictionScale},
    {.offset = 116, .width = 1, .value = 1},
    {.offset = 120},
};
constexpr ParamClassRow kClass53{.vtable = guest::render::title::kClass53Vtable, .fields = kClass53Fields};

// Class794: colours, floats and words over the managed object.
constexpr ParamField kClass794Fields[] = {
    {.offset = 88},
    {.offset = 92, .value = 0xFF333333},
    {.offset = 96, .value = 0xFF333333},
    {.offset = 100, .value = 0xFF000000},
    {.offset = 104},
    {.offset = 108, .title = guest::objects::title::kShapeC2},
    {.offset = 112, .title = guest::render::title::kClass794FloatB},
    {.offset = 116, .title = guest::core::title::kFloatOne},
    {.offset = 120, .value = 0x0FFFF0D0},
    {.offset = 124, .width = 1},
    {.offset = 128, .title = guest::world::title::kMaxRatio},
    {.offset = 132, .title = guest::render::title::kClass794FloatE},
    {.offset = 136, .value = 0xFFFFFFFF},
    {.offset = 140},
};
constexpr ParamClassRow kClass794{.vtable = guest::render::title::kClass794Vtable, .fields = kClass794Fields};

// Class74: five cleared words; its 12-byte value at +96 is left to the Load.
constexpr ParamField kClass74Fields[] = {{.offset = 112}, {.offset = 116}, {.offset = 120}, {.offset = 124}, {.offset = 128}};
constexpr ParamClassRow kClass74{.vtable = guest::input::title::kVtable, .fields = kClass74Fields};

// Class74's Load: versions 1-6 all hold the same 12 bytes, then the
// after-load slot with flag 0.
constexpr LoadField kClass74LoadFields[] = {
    {.offset = 96, .kind = FieldKind::kRaw12},
    {.kind = FieldKind::kStep, .step = classes::BindAfterLoad<0>},
};
constexpr LoadTableRow kClass74Level{.version = 6,
                                     .first = 1,
                                     .last = 6,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                     .fields = kClass74LoadFields};

// Class644: a word and a flag over the small record, then the record owned at
// +116, which the platform's loader fills from a nested chunk (its answer is
// not used) and its release frees.

void LoadOwnedRecord(Guest& g, u32 object, u32 handle, u32 context, u32, u32) {
  g.Call(guest::platform::routine::CubeTextureResourceLoadBits, object, handle, context);
}

constexpr LoadField kClass644LoadFields[] = {{.offset = 108}, {.offset = 112, .kind = FieldKind::kBool}};
constexpr LoadTableRow kClass644Level{.base_load = AddressOf(guest::objects::routine::SquareExtentRecordLoad),
                                      .base_sized = AddressOf(guest::objects::routine::RecordLevelLoadSized),
                                      .fields = kClass644LoadFields,
                                      .after_load = &LoadOwnedRecord};

// A deleting destructor of a class without members of its own (object,
// flags): its table back, the managed-object teardown, freed on bit 0.
template <u32 Vtable>
u32 DeleteManagedObject(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, Vtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// Class763: the owned object table at +88 and its owner word at +92.
constexpr u32 kObjectTable = 88;

u32 Class763Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::render::title::kClass763Vtable);
  g.Write<u32>(object + kObjectTable, 0);
  g.Write<u32>(object + 92, object);
  return object;
}

void LoadObjectTable(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kObjectTable), reader);
}

// The table is read by the owned-array reader; the sized form runs each
// present element's own sized form.
constexpr LoadField kClass763Fields[] = {
    {.offset = kObjectTable, .kind = FieldKind::kStep, .step = &LoadObjectTable},
    {.offset = kObjectTable, .kind = FieldKind::kObjectArray, .sized_only = true},
};
constexpr LoadTableRow kClass763Level{.base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                      .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                      .fields = kClass763Fields};

// MemberContainer: a child list at +96 (loaded with the word at +108) and an
// owned member array at +100. A member carries two key words, a value, a
// keep flag and its own handle, made from its index when it is loaded.
struct ContainerMember {
  u8 pad0[8];
  be<u32> key_a;
  be<u32> key_b;
  u8 pad1[8];
  be<u32> value;
  u8 pad2[4];
  u8 keep;
  u8 pad3[3];
  be<u32> handle;
};
GUEST_OFFSET(ContainerMember, key_a, 8);
GUEST_OFFSET(ContainerMember, key_b, 12);
GUEST_OFFSET(ContainerMember, value, 24);
GUEST_OFFSET(ContainerMember, keep, 32);
GUEST_OFFSET(ContainerMember, handle, 36);

constexpr u32 kContainerHandle = 68;
constexpr u32 kMembers = 100;
constexpr u32 kChildListWord = 108;
constexpr u32 kDeletingDestructorSlot = 9;

u32 MemberAt(Guest& g, u32 container, u32 i) { return g.Read<u32>(g.Read<u32>(container + kMembers) + 4 * i); }
u32 MemberCount(Guest& g, u32 container) { return core::CountedArrayCount(g, g.Read<u32>(container + kMembers)); }

void LoadChildrenAndMembers(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  // The base level reads the name and flags only, so +108 is the word the
  // object held before the chunk.
  g.Call(guest::core::routine::LoadObjectList, object, reader, g.Read<u32>(object + kChildListWord));
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kMembers), reader);
  for (u32 i = 0; i < MemberCount(g, object); ++i) {
    if (const u32 member = MemberAt(g, object, i)) {
      g.Call(guest::script::routine::MakeObjectHandle, member + static_cast<u32>(offsetof(ContainerMember, handle)), i, u8{0});
    }
  }
}

// Version 2 alone stores one optional object reference after the members;
// the object it names is not kept.
void DropOptionalObject(Guest& g, u32, u32, u32, u32 reader, u32) { g.Call(guest::core::routine::SkipOptionalObject, reader); }

void TraceChildrenAndMembers(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::core::routine::SerializeChildRings, object, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kMembers, reader);
}

constexpr LoadField kMemberContainerFields[] = {
    {.kind = FieldKind::kStep, .step = &LoadChildrenAndMembers},
    {.kind = FieldKind::kStep, .first = 2, .last = 2, .step = &DropOptionalObject},
};
constexpr LoadTableRow kMemberContainerLevel{.version = 3,
                                             .first = 1,
                                             .last = 3,
                                             .base_load = AddressOf(guest::core::routine::LoadVersion1Container),
                                             .base_sized = AddressOf(guest::objects::routine::SkipThreeSized),
                                             .fields = kMemberContainerFields,
                                             .after_sized = &TraceChildrenAndMembers};

}  // namespace

GUEST_SIZED_LOAD(0x820D8A78, kMemberContainerLevel);
GUEST_VERSIONED_LOAD(0x820D8AE8, kMemberContainerLevel);

// MemberContainer::FindMemberByKey (out, container, key, value): the first
// member in index order with both key words and the value; out gets the
// container's handle and that member's handle, or 0 when none matches.
u32 MemberContainerFindMemberByKey(Guest& g, u32 out, u32 container, u32 key, u32 value) {
  u32 found = 0;
  for (u32 i = 0; i < MemberCount(g, container) && found == 0; ++i) {
    const u32 at = MemberAt(g, container, i);
    if (at == 0) continue;
    const ContainerMember& m = g.At<ContainerMember>(at);
    if (m.key_a == g.Read<u32>(key) && m.key_b == g.Read<u32>(key + 4) && m.value == value) found = m.handle;
  }
  g.Write<u32>(out, g.Read<u32>(container + kContainerHandle));
  g.Write<u32>(out + 4, found);
  return out;
}
GUEST_FUNCTION(0x820D8BF8, MemberContainerFindMemberByKey);

// MemberContainer::GetMemberByHandle (container, handle, offset): entry
// (handle & 0xFFFF) + offset when the entry at handle & 0xFFFF carries the
// handle; 0 for a negative offset, a 0 handle or an index past the array. The
// count is the low 30 bits of the array's count word.
u32 MemberContainerGetMemberByHandle(Guest& g, u32 container, u32 handle, s32 offset) {
  if (offset < 0 || handle == 0) return 0;
  const u32 k = handle & 0xFFFF;
  const u32 j = k + static_cast<u32>(offset);
  if (j >= MemberCount(g, container)) return 0;
  const u32 head = MemberAt(g, container, k);
  if (head == 0 || g.At<ContainerMember>(head).handle != handle) return 0;
  return MemberAt(g, container, j);
}
GUEST_FUNCTION(0x820D8CC0, MemberContainerGetMemberByHandle);

// MemberContainer::ReleaseUnflaggedMembers (container): deletes every member
// whose keep flag is clear and empties its entry; the array keeps its length.
void MemberContainerReleaseUnflaggedMembers(Guest& g, u32 container) {
  for (u32 i = 0; i < MemberCount(g, container); ++i) {
    const u32 member = MemberAt(g, container, i);
    if (member == 0 || g.At<ContainerMember>(member).keep != 0) continue;
    g.CallVirtual(member, kDeletingDestructorSlot, 1u);
    g.Write<u32>(g.Read<u32>(container + kMembers) + 4 * i, 0);
  }
}
GUEST_FUNCTION(0x820D8D30, MemberContainerReleaseUnflaggedMembers);

GUEST_FUNCTION(0x820D2E00, Class763Construct);
GUEST_SIZED_LOAD(0x820D2E48, kClass763Level);
GUEST_VERSIONED_LOAD(0x820D2EA8, kClass763Level);

// Class763::IsSlotOccupied (object, id, delta): 1 when element id & 0xFFFF
// carries the id at +60 and element (id & 0xFFFF) + delta is present. The
// count is the low 30 bits of the count word: its top two bits are flags, and
// taking them as part of the count would index past the table.
u32 Class763IsSlotOccupied(Guest& g, u32 object, u32 id, s32 delta) {
  if (id == 0) return 0;
  const s32 i = static_cast<s32>(id & 0xFFFF);
  const s32 j = static_cast<s32>(static_cast<u32>(i) + static_cast<u32>(delta));
  if (j < 0) return 0;
  const u32 table = g.Read<u32>(object + kObjectTable);
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, table));
  if (j >= count || i >= count) return 0;
  const u32 head = g.Read<u32>(table + 4 * static_cast<u32>(i));
  if (head == 0 || g.Read<u32>(head + 60) != id) return 0;
  return g.Read<u32>(table + 4 * static_cast<u32>(j)) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820D2F38, Class763IsSlotOccupied);

GUEST_FUNCTION(0x820D30F0, ConstructParams<kClass76090933>);
GUEST_FUNCTION(0x820D3158, CopyParams<kClass76090933CopyRow>);
GUEST_FUNCTION(0x820D32F8, ConstructParams<kClass4240F7C5>);
GUEST_FUNCTION(0x820D33A8, CopyParams<kClass4240F7C5CopyRow>);
GUEST_FUNCTION(0x820D6538, ConstructParams<kClass467>);
GUEST_FUNCTION(0x820D80E0, ConstructParams<kClass636>);
GUEST_FUNCTION(0x820D6C48, ConstructParams<kClass53>);

namespace {
// Class467's and Class53's copies list their own fields after the base's.
constexpr ParamClassRow kClass467CopyRow{.fields = kClass467Fields};
constexpr ParamClassRow kClass53CopyRow{.fields = kClass53Fields};
}  // namespace
GUEST_FUNCTION(0x820D65D8, CopyParams<kClass467CopyRow>);
GUEST_FUNCTION(0x820D6CD0, CopyParams<kClass53CopyRow>);

GUEST_FUNCTION(0x820DBE48, ConstructParams<kClass631>);
GUEST_FUNCTION(0x820DBEC8, CopyParams<kClass631CopyRow>);
GUEST_FUNCTION(0x820DC500, ConstructParams<kClass73CEB6A4>);
GUEST_FUNCTION(0x820DC5D8, CopyParams<kClass73CEB6A4CopyRow>);

// Class73CEB6A4's per-set accessors (object, set): the set index is the
// caller's 0 or 1.
u32 Class73CEB6A4GetValueA(Guest& g, u32 object, u32 set) { return g.Read<u32>(object + 96 + 4 * set); }
GUEST_FUNCTION(0x820DC588, Class73CEB6A4GetValueA);
u32 Class73CEB6A4GetValueB(Guest& g, u32 object, u32 set) { return g.Read<u32>(object + 104 + 4 * set); }
GUEST_FUNCTION(0x820DC598, Class73CEB6A4GetValueB);
u32 Class73CEB6A4GetSwitch(Guest& g, u32 object, u32 set) { return g.Read<u8>(object + 112 + set); }
GUEST_FUNCTION(0x820DC5A8, Class73CEB6A4GetSwitch);

// Class644's destructor body (object): its table, the owned record released,
// then the small record's table and the managed object's teardown.
void Class644DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::core::title::kClass644Vtable);
  g.Call(guest::platform::routine::CubeTextureResourceRelease, object);
  g.Write<u32>(object, guest::core::title::kSmallRecordAVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820DD210, Class644DestroyBody);
GUEST_SIZED_LOAD(0x820DD260, kClass644Level);
GUEST_VERSIONED_LOAD(0x820DD2D0, kClass644Level);

GUEST_FUNCTION(0x820DD380, ConstructParams<kClass794>);
GUEST_FUNCTION(0x820DD438, DeleteManagedObject<guest::render::title::kClass794Vtable>);
GUEST_FUNCTION(0x820D87D8, DeleteManagedObject<guest::render::title::kClass14EndVtable>);  // ManagedFloatObject
GUEST_FUNCTION(0x820DD490, ConstructParams<kClass74>);
GUEST_SIZED_LOAD(0x820DD4E8, kClass74Level);
GUEST_VERSIONED_LOAD(0x820DD550, kClass74Level);

// Two virtuals that ignore their arguments and leave every register alone.
void IgnoreArguments(PPCContext&, u8*) {}
GUEST_FUNCTION(0x820D45DC, IgnoreArguments);
GUEST_FUNCTION(0x820D46E0, IgnoreArguments);

// Class76090933's three-float accessor (object, unused, out0, out1, out2):
// the title's 0.0 into all three, whatever the object holds.
void Class76090933GetThreeFloats(Guest& g, u32, u32, u32 out0, u32 out1, u32 out2) {
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (const u32 out : {out0, out1, out2}) g.Write<u32>(out, zero);
}
GUEST_FUNCTION(0x820D3140, Class76090933GetThreeFloats);

u32 Class4240F7C5GetValueA(Guest& g, u32 object) { return g.Read<u32>(object + 96); }
GUEST_FUNCTION(0x820D3370, Class4240F7C5GetValueA);
u32 Class4240F7C5GetValueB(Guest& g, u32 object) { return g.Read<u32>(object + 100); }
GUEST_FUNCTION(0x820D3378, Class4240F7C5GetValueB);
u32 Class4240F7C5GetSwitch(Guest& g, u32 object) { return g.Read<u8>(object + 104); }
GUEST_FUNCTION(0x820D3380, Class4240F7C5GetSwitch);

// (object, unused, out0, out1, out2): the three parameters from `First`.
template <u32 First>
void GetThreeParams(Guest& g, u32 object, u32, u32 out0, u32 out1, u32 out2) {
  g.Write<u32>(out0, g.Read<u32>(object + First));
  g.Write<u32>(out1, g.Read<u32>(object + First + 4));
  g.Write<u32>(out2, g.Read<u32>(object + First + 8));
}
GUEST_FUNCTION(0x820D3388, GetThreeParams<108>);  // Class4240F7C5
GUEST_FUNCTION(0x820DC5B8, GetThreeParams<116>);  // Class73CEB6A4

// The abstract Class32's type virtual and its descriptor's two extra words.
GUEST_TYPE_VIRTUAL(0x820D6688, 0x820B4BC8);
GUEST_TYPE_WORD(0x820D6690, 0x820B4BC8, classes::kTypeWordA);
GUEST_TYPE_WORD(0x820D66B8, 0x820B4BC8, classes::kTypeWordB);

}  // namespace corvale::guest::render
