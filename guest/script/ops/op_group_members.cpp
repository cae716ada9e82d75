// The member tables of the first two groups of op classes and the copies,
// destructor bodies, constructors, creators and getters that have guest
// addresses, as rows; the child-access virtuals of the array classes and
// Class120 by hand.
#include <initializer_list>

#include "guest/core/memory.h"
#include "guest/kit/classes.h"
#include "guest/script/ops/registration_data.h"
#include "guest/script/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace cls = ::corvale::guest::classes;
using mem::Kind;

constexpr u32 kScriptOp = AddressOf(guest::script::routine::ScriptOpGetType);

constexpr mem::Member Word(u32 at, u32 init = 0) { return {at, Kind::kU32, 0, init}; }
constexpr mem::Member Byte(u32 at, u32 init = 0) { return {at, Kind::kU8, 0, init}; }
constexpr mem::Member Slot(u32 at) { return {at, Kind::kElementSlot}; }
constexpr mem::Member List(u32 at) { return {at, Kind::kObjectList}; }
constexpr mem::Member Array(u32 at) { return {at, Kind::kOwnedPtrArray}; }
constexpr mem::Member Name(u32 at) { return {at, Kind::kNameBlock}; }
constexpr mem::Member Handle(u32 at) { return {at, Kind::kHandle}; }

// A constructor: the table's defaults, then the pointer array at `array`
// resized to `count` null pointers.
// The tables it serves hold words, handles, bytes, slots, one array and
// lists.
template <const mem::Table& T, u32 array, u32 count>
u32 ConstructWithArray(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, T.vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + mem::kFlagsOffset, 0);
  for (size_t i = 0; i < T.count(); ++i) {
    const mem::Member& m = T.members[i];
    const u32 at = object + m.offset;
    if (m.kind == Kind::kU8) g.Write<u8>(at, static_cast<u8>(m.init));
    if (m.kind == Kind::kU32 || m.kind == Kind::kHandle) g.Write<u32>(at, m.init);
    if (m.kind == Kind::kElementSlot) g.Write<u32>(at, object | mem::kUnsetTag);
    if (m.kind == Kind::kOwnedPtrArray || m.kind == Kind::kObjectList) {
      g.Write<u32>(at, 0);
      g.Write<u32>(at + 4, object);
    }
  }
  g.Call(guest::core::routine::ResizeOwnedPtrArray, object + array, count);
  return object;
}

}  // namespace

// IfOp (and SwitchOp, same layout): the condition and the two lists.
GUEST_MEMBER_TABLE(kIfOpTable, {.size = 32, .vtable = 0x8200AED0, .members = {{Slot(12), List(16), List(24)}}});
GUEST_MEMBER_TABLE(kClass119Table, {.size = 16, .vtable = 0x8200B678, .members = {{Slot(12)}}});
// Class168's layout is also Class312's and Class384's.
GUEST_MEMBER_TABLE(kClass168Table, {.size = 20, .vtable = 0x8200B560, .members = {{Slot(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass169LayoutTable, {.size = 28, .vtable = 0x8200BD80, .members = {{Word(12), Word(16), Word(20), Slot(24)}}});
GUEST_MEMBER_TABLE(kClass215Table, {.size = 28, .vtable = 0x8200BAB8, .members = {{Array(12), List(20)}}});
// Class338: a 40-byte name block (its text and two u16), owned slots, a
// flag byte that starts at 1, five words.
GUEST_MEMBER_TABLE(kClass338Table, {.size = 100, .vtable = 0x8200B608,
                                    .members = {{Name(12), Slot(52), Byte(56, 1), Word(60), Handle(64), Handle(68), Word(72),
                                                 Word(76), Slot(80), Slot(84), Slot(88), Slot(92), Slot(96)}}});
GUEST_MEMBER_TABLE(kClass362Table, {.size = 52, .vtable = 0x8200B480,
                                    .members = {{Word(12), Handle(16), Handle(20), Word(24), Word(28), Slot(32), Array(36),
                                                 Slot(44), Slot(48)}}});
// Class423's layout is also Class231's (whose kind starts at 1).
GUEST_MEMBER_TABLE(kClass423Table, {.size = 32, .vtable = 0x8200B6F0,
                                    .members = {{Word(12), Slot(16), Slot(20), Slot(24), Slot(28)}}});
// Class424's layout is also Class331's and Class120's.
GUEST_MEMBER_TABLE(kClass424LayoutTable, {.size = 24, .vtable = 0x8200B380, .members = {{Word(12), Slot(16), Slot(20)}}});
GUEST_MEMBER_TABLE(kClass509Table, {.size = 28, .vtable = 0x8200B7F0, .members = {{Word(12), Array(16), Slot(24)}}});
// Class612's layout is also Class246's, Class394's and Class648's.
GUEST_MEMBER_TABLE(kClass612Table, {.size = 20, .vtable = 0x8200B400, .members = {{Word(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass694Table, {.size = 24, .vtable = 0x8200B9C8, .members = {{Array(12), Slot(20)}}});
GUEST_MEMBER_TABLE(kClass85C582E2Table, {.size = 36, .vtable = 0x8200BCA0,
                                         .members = {{Word(12), Word(16), Array(20), Slot(28), Byte(32)}}});

// Copies: the flag bits 0 and 1, then every member by its kind.
GUEST_MEMBER_ASSIGN(0x82183270, kIfOpTable, {.flags = true});  // IfOp::Assign (also Class214's)
GUEST_MEMBER_ASSIGN(0x821871A8, kClass119Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82187DA0, kClass168Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82189BD8, kClass169LayoutTable, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82188B68, kClass215Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82186ED0, kClass338Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82186780, kClass362Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x821889D0, kClass423Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82186210, kClass424LayoutTable, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82187AE8, kClass509Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82186628, kClass612Table, {.flags = true});  // also Class648's
GUEST_MEMBER_ASSIGN(0x82188570, kClass694Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x82189750, kClass85C582E2Table, {.flags = true});

// IfOp's destructor body: the lists from the last, the condition, then the
// root vtable.
GUEST_MEMBER_DESTRUCTOR(0x821832E8, kIfOpTable, {});

// Constructors of the classes with a pointer array.
GUEST_FUNCTION(0x82186688, (ConstructWithArray<kClass362Table, 36, 1>));
GUEST_FUNCTION(0x821883D8, (ConstructWithArray<kClass694Table, 12, 4>));
GUEST_FUNCTION(0x82188AB0, (ConstructWithArray<kClass215Table, 12, 3>));
GUEST_FUNCTION(0x821896C0, (ConstructWithArray<kClass85C582E2Table, 20, 4>));

// Class115: a handle, the four-slot array and an element.
GUEST_MEMBER_TABLE(kClass115Table, {.size = 28, .vtable = 0x8200AF40, .members = {{Handle(12), Array(16), Slot(24)}}});
GUEST_FUNCTION(0x82183428, (ConstructWithArray<kClass115Table, 16, 4>));

// The while loop (condition, body) and the message dialog (title, body,
// count, three labels, flag byte).
GUEST_MEMBER_TABLE(kWhileOpTable, {.size = 24, .vtable = 0x8200BDF0, .members = {{Slot(12), List(16)}}});
GUEST_MEMBER_TABLE(kMessageDialogOpTable, {.size = 40, .vtable = 0x8200BC08,
                                           .members = {{Slot(12), Slot(16), Word(20, 1), Slot(24), Slot(28), Slot(32),
                                                        Byte(36)}}});
GUEST_MEMBER_ASSIGN(0x82189CD8, kWhileOpTable, {.flags = true});
GUEST_MEMBER_ASSIGN(0x821895D0, kMessageDialogOpTable, {.flags = true});

// Creator layouts of the classes that share another class's copy (each
// with its own vtable).
GUEST_MEMBER_TABLE(kClass214Table, {.size = 32, .vtable = 0x8200BB98, .members = {{Slot(12), List(16), List(24)}}});
GUEST_MEMBER_TABLE(kClass331Table, {.size = 24, .vtable = 0x8200B4F0, .members = {{Word(12, 1), Slot(16), Slot(20)}}});
GUEST_MEMBER_TABLE(kClass246Table, {.size = 20, .vtable = 0x8200B770, .members = {{Word(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass312Table, {.size = 20, .vtable = 0x8200B878, .members = {{Slot(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass384Table, {.size = 20, .vtable = 0x8200B8E8, .members = {{Slot(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass120Table, {.size = 24, .vtable = 0x8200B958, .members = {{Word(12), Slot(16), Slot(20)}}});
GUEST_MEMBER_TABLE(kClass231Table, {.size = 32, .vtable = 0x8200BA38,
                                    .members = {{Word(12, 1), Slot(16), Slot(20), Slot(24), Slot(28)}}});

// Creators: the table's defaults, or the allocation and the class's
// constructor (object, owner).
GUEST_MEMBER_CREATOR(0x821ACB58, kIfOpTable);  // IfOp
GUEST_MEMBER_CREATOR(0x821B30B0, kClass214Table);  // SwitchOp
GUEST_MEMBER_CREATOR(0x821B05C0, kClass331Table);
GUEST_MEMBER_CREATOR(0x821B0860, kClass168Table);
GUEST_MEMBER_CREATOR(0x821B09A8, kClass338Table);
GUEST_MEMBER_CREATOR(0x821B1420, kClass119Table);
GUEST_MEMBER_CREATOR(0x821B1510, kClass423Table);
GUEST_MEMBER_CREATOR(0x821B1B30, kClass246Table);
GUEST_MEMBER_CREATOR(0x821B1C20, kClass509Table);
GUEST_MEMBER_CREATOR(0x821B1EC0, kClass312Table);
GUEST_MEMBER_CREATOR(0x821B2220, kClass384Table);
GUEST_MEMBER_CREATOR(0x821B2310, kClass120Table);
GUEST_MEMBER_CREATOR(0x821B29C0, kClass231Table);
GUEST_CREATOR(0x821AFDC8, {.size = 52, .alignment = 4, .constructor = 0x82186688});  // Class362
GUEST_CREATOR(0x821B2740, {.size = 24, .alignment = 4, .constructor = 0x821883D8});  // Class694
GUEST_CREATOR(0x821B2CF0, {.size = 28, .alignment = 4, .constructor = 0x82188AB0});  // Class215

// IfOp's deleting destructor: its destructor body, then the object freed
// for flag bit 0.
GUEST_DELETING_DESTRUCTOR(0x821ACD88, {.destructor = 0x821832E8, .free = AddressOf(guest::objects::routine::ObjectFree)});

// Getters: registered under the script op with their id, flags, creator
// and texts, cached in their word.
// Class118 is IfOp's registration (id 118, IfOp's creator and layout); its
// checked cast is the copy virtuals' and the current-child test's.
GUEST_CHECKED_CAST(0x821C4018, AddressOf(guest::script::ops::routine::Class118GetType));  // Class118
GUEST_TYPE_GETTER(0x821ACBE8, {.cache = 0x824FE5D0, .parent = kScriptOp, .id = 118, .flags = 2, .creator = 0x821ACB58,
                               .name = 0x8200E4FC, .sort = 0x8200E4F0});  // IfOp
GUEST_TYPE_GETTER(0x821B3140, {.cache = 0x824FDA58, .parent = kScriptOp, .id = 214, .flags = 2, .creator = 0x821B30B0,
                               .name = 0x8200EBB0, .sort = 0x8200EBA8});  // SwitchOp
GUEST_TYPE_GETTER(0x821AFE30, {.cache = 0x824FDA08, .parent = kScriptOp, .id = 362, .creator = 0x821AFDC8,
                               .name = 0x8200E8A4, .sort = 0x8200E894});
GUEST_TYPE_GETTER(0x821B0648, {.cache = 0x824FE338, .parent = kScriptOp, .id = 331, .flags = 128, .creator = 0x821B05C0,
                               .name = 0x8200E8D4, .sort = 0x8200E8B8});
GUEST_TYPE_GETTER(0x821B08E0, {.cache = 0x824FE5CC, .parent = kScriptOp, .id = 168, .creator = 0x821B0860,
                               .name = 0x8200E904, .sort = 0x8200E8F0});
GUEST_TYPE_GETTER(0x821B0A60, {.cache = 0x824FE5AC, .parent = kScriptOp, .id = 338, .creator = 0x821B09A8,
                               .name = 0x8200E928, .sort = 0x8200E91C});
GUEST_TYPE_GETTER(0x821B14A0, {.cache = 0x824FA7E8, .parent = kScriptOp, .id = 119, .creator = 0x821B1420,
                               .name = 0x8200E940, .sort = 0x8200E938});
GUEST_TYPE_GETTER(0x821B15A0, {.cache = 0x824FE298, .parent = kScriptOp, .id = 423, .creator = 0x821B1510,
                               .name = 0x8200E95C, .sort = 0x8200E94C});
GUEST_TYPE_GETTER(0x821B1BB0, {.cache = 0x824FE5E8, .parent = kScriptOp, .id = 246, .creator = 0x821B1B30,
                               .name = 0x8200E9F0, .sort = 0x8200E9DC});
GUEST_TYPE_GETTER(0x821B1CA8, {.cache = 0x824FE5F0, .parent = kScriptOp, .id = 509, .creator = 0x821B1C20,
                               .name = 0x8200EA1C, .sort = 0x8200EA04});
GUEST_TYPE_GETTER(0x821B1F40, {.cache = 0x824FE6D0, .parent = kScriptOp, .id = 312, .creator = 0x821B1EC0,
                               .name = 0x8200EA4C, .sort = 0x8200EA34});
GUEST_TYPE_GETTER(0x821B22A0, {.cache = 0x824FA820, .parent = kScriptOp, .id = 384, .creator = 0x821B2220,
                               .name = 0x8200EA74, .sort = 0x8200EA68});
GUEST_TYPE_GETTER(0x821B2398, {.cache = 0x824FA720, .parent = kScriptOp, .id = 120, .flags = 2, .creator = 0x821B2310,
                               .name = 0x8200EA94, .sort = 0x8200EA88});
GUEST_TYPE_GETTER(0x821B27A8, {.cache = 0x824FE7B4, .parent = kScriptOp, .id = 694, .flags = 128, .creator = 0x821B2740,
                               .name = 0x8200EB2C, .sort = 0x8200EB14});
GUEST_TYPE_GETTER(0x821B2A50, {.cache = 0x824FE780, .parent = kScriptOp, .id = 231, .flags = 128, .creator = 0x821B29C0,
                               .name = 0x8200EB5C, .sort = 0x8200EB44});
GUEST_TYPE_GETTER(0x821B2D58, {.cache = 0x824FE424, .parent = kScriptOp, .id = 215, .flags = 2, .creator = 0x821B2CF0,
                               .name = 0x8200EB7C, .sort = 0x8200EB70});

// The first group's layouts, with their creators' defaults.
GUEST_MEMBER_TABLE(kClass479Table, {.size = 36, .vtable = 0x8200ADD0,
                                    .members = {{Word(12), Word(16), Slot(20), Slot(24), Slot(28), Slot(32)}}});
GUEST_MEMBER_TABLE(kClass180Table, {.size = 28, .vtable = 0x8200B020,
                                    .members = {{Word(12), Slot(16), Slot(20), Byte(24), Byte(25)}}});
GUEST_MEMBER_TABLE(kClass394Table, {.size = 20, .vtable = 0x8200B090, .members = {{Word(12, 1), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass454Table, {.size = 24, .vtable = 0x8200B110, .members = {{Word(12, 2), Slot(16), Byte(20)}}});
GUEST_MEMBER_TABLE(kClass499Table, {.size = 24, .vtable = 0x8200B188, .members = {{Word(12), Word(16, 4), Slot(20)}}});
GUEST_MEMBER_TABLE(kClass385Table, {.size = 28, .vtable = 0x8200B210, .members = {{Word(12, 1), Slot(16), Slot(20), Slot(24)}}});
GUEST_MEMBER_TABLE(kClass291Table, {.size = 44, .vtable = 0x8200B288,
                                    .members = {{Word(12), Word(16), Slot(20), Slot(24), Slot(28), Slot(32), Slot(36),
                                                 Slot(40)}}});
GUEST_MEMBER_TABLE(kClass459Table, {.size = 28, .vtable = 0x8200B308, .members = {{Word(12), Word(16), Slot(20), Byte(24)}}});

// The first group's copies that the copy virtuals call by address: the flag
// bits, then the kind, the owned slots and the byte.
GUEST_MEMBER_ASSIGN(0x82184680, kClass454Table, {.flags = true});  // Class454::Assign
GUEST_MEMBER_ASSIGN(0x82184CE8, kClass385Table, {.flags = true});  // Class385::Assign

// Class250 (the 12-byte op named LoadMapOp elsewhere) and the
// yes/no dialog op Class476: their creators have no guest address, so the
// getters register their data (no creator until the addresses are known) and
// the object loader cannot make them by id. Class476's cache word is not
// known either: it registers by id, with its texts, on every call.
GUEST_TYPE_GETTER(0x821830C0, {.cache = 0x824FE314, .parent = kScriptOp, .id = 250, .creator = title::kClass250Creator,
                               .name = 0x8200AE58, .sort = 0x8200AE4C});
GUEST_TYPE_GETTER_BY_ID(0x82186DF8, {.parent = kScriptOp, .id = 476, .creator = title::kClass476Creator, .name = 0x8200B5E8,
                                     .sort = 0x8200B5F4});

// Their creators: the op head only (the owner, a clear flag word, the
// class's table).
namespace {
namespace st = cls::stores;
constexpr cls::InlineCreatorRow kClass250CreatorRow{.size = 12,
                                                    .stores = {st::Owner(4), st::Word(8, 0), st::Word(0, title::kClass250Vtable)}};
constexpr cls::InlineCreatorRow kClass476CreatorRow{.size = 12,
                                                    .stores = {st::Owner(4), st::Word(8, 0), st::Word(0, title::kClass476Vtable)}};
}  // namespace
u32 Class250Create(Guest& g, u32 heap, u32 owner) { return cls::CreateInline<kClass250CreatorRow>(g, heap, owner); }
u32 Class476Create(Guest& g, u32 heap, u32 owner) { return cls::CreateInline<kClass476CreatorRow>(g, heap, owner); }

// Class85C582E2: the creator that runs its constructor and its getter.
GUEST_CREATOR(0x821B4030, {.size = 36, .alignment = 4, .constructor = 0x821896C0});
GUEST_TYPE_GETTER(0x821B4098, {.cache = 0x824FE4A0, .parent = kScriptOp, .id = 0x85C582E2, .creator = 0x821B4030,
                               .name = 0x8200EC94, .sort = 0x8200EC84});

// The first group's creators and the getters not registered elsewhere.
GUEST_MEMBER_CREATOR(0x821AD810, kClass180Table);
GUEST_MEMBER_CREATOR(0x821ADA28, kClass394Table);
GUEST_MEMBER_CREATOR(0x821ADC18, kClass454Table);
GUEST_MEMBER_CREATOR(0x821ADD10, kClass499Table);
GUEST_MEMBER_CREATOR(0x821ADF00, kClass385Table);
GUEST_MEMBER_CREATOR(0x821AE8E8, kClass459Table);
GUEST_MEMBER_CREATOR(0x821AF3D0, kClass612Table);
GUEST_TYPE_GETTER(0x821ADAB0, {.cache = 0x824FE808, .parent = kScriptOp, .id = 394, .creator = 0x821ADA28,
                               .name = 0x8200E5FC, .sort = 0x8200E5E4});
GUEST_TYPE_GETTER(0x821ADD98, {.cache = 0x824FE7F8, .parent = kScriptOp, .id = 499, .creator = 0x821ADD10,
                               .name = 0x8200E658, .sort = 0x8200E640});
GUEST_TYPE_GETTER(0x821AF450, {.cache = 0x824FE370, .parent = kScriptOp, .id = 612, .creator = 0x821AF3D0,
                               .name = 0x8200E7F8, .sort = 0x8200E7EC});

// Member walks (slot 11): the self report, then each owned member (and
// IfOp's two lists) in address order.
GUEST_MEMBER_VISIT(0x821ACC58, kIfOpTable, {});
GUEST_MEMBER_VISIT(0x821AB770, kClass479Table, {});
GUEST_MEMBER_VISIT(0x821ADB20, kClass394Table, {});
GUEST_MEMBER_VISIT(0x821ADE08, kClass499Table, {});
GUEST_MEMBER_VISIT(0x821AE120, kClass385Table, {});
GUEST_MEMBER_VISIT(0x821AE480, kClass291Table, {});
GUEST_MEMBER_VISIT(0x821B1610, kClass423Table, {});
GUEST_MEMBER_VISIT(0x821B1D18, kClass509Table, {});
GUEST_MEMBER_VISIT(0x821B2078, kClass312Table, {});
GUEST_MEMBER_VISIT(0x821B2818, kClass694Table, {});
GUEST_MEMBER_VISIT(0x821B2DC8, kClass215Table, {});

// Checked casts (object or 0), the copy virtuals that cast their source and
// run the class's copy (a source of another class copies nothing), and the
// slot-0 thunks that continue in the getter.
#define OP_COPY_VIRTUALS(copy_at, cast_at, assign_at, type_at, getter_at)          \
  GUEST_CHECKED_CAST(cast_at, getter_at);                                           \
  GUEST_COPY_FROM(copy_at, {.cast = cast_at, .steps = {cls::CopyCall(assign_at)}}); \
  GUEST_TYPE_VIRTUAL(type_at, getter_at)
OP_COPY_VIRTUALS(0x821EDFF8, 0x821C4388, 0x82186210, 0x821EE038, 0x821AEF28);  // Class424
OP_COPY_VIRTUALS(0x821EEAB8, 0x821C43D8, 0x82186628, 0x821EEAF8, 0x821AF450);  // Class612
OP_COPY_VIRTUALS(0x821EEF58, 0x821C4428, 0x82186780, 0x821EEF98, 0x821AFE30);  // Class362
OP_COPY_VIRTUALS(0x821EEFA0, 0x821C4478, 0x82186210, 0x821EEFE0, 0x821B0648);  // Class331
OP_COPY_VIRTUALS(0x821EF318, 0x821C44C8, 0x82187DA0, 0x821EF358, 0x821B08E0);  // Class168
OP_COPY_VIRTUALS(0x821EF360, 0x821C4518, 0x82186ED0, 0x821EF3A0, 0x821B0A60);  // Class338
OP_COPY_VIRTUALS(0x821EF3A8, 0x821C4568, 0x821871A8, 0x821EF3E8, 0x821B14A0);  // Class119
OP_COPY_VIRTUALS(0x821EF3F0, 0x821C45B8, 0x821889D0, 0x821EF430, 0x821B15A0);  // Class423
OP_COPY_VIRTUALS(0x821EF5B0, 0x821C4608, 0x82186628, 0x821EF5F0, 0x821B1BB0);  // Class246
OP_COPY_VIRTUALS(0x821EF5F8, 0x821C4658, 0x82187AE8, 0x821EF638, 0x821B1CA8);  // Class509
OP_COPY_VIRTUALS(0x821EF640, 0x821C46A8, 0x82187DA0, 0x821EF680, 0x821B1F40);  // Class312
OP_COPY_VIRTUALS(0x821EF688, 0x821C46F8, 0x82187DA0, 0x821EF6C8, 0x821B22A0);  // Class384
OP_COPY_VIRTUALS(0x821EF6D0, 0x821C4748, 0x82186210, 0x821EF710, 0x821B2398);  // Class120
OP_COPY_VIRTUALS(0x821EF940, 0x821C4798, 0x82188570, 0x821EF980, 0x821B27A8);  // Class694
OP_COPY_VIRTUALS(0x821EFA38, 0x821C47E8, 0x821889D0, 0x821EFA78, 0x821B2A50);  // Class231
OP_COPY_VIRTUALS(0x821EFA80, 0x821C4838, 0x82188B68, 0x821EFAC0, 0x821B2D58);  // Class215
OP_COPY_VIRTUALS(0x821EFB10, 0x821C48D8, 0x82183270, 0x821EFB50, 0x821B3140);  // SwitchOp
OP_COPY_VIRTUALS(0x821F0380, 0x821C4978, 0x82189750, 0x821F03C0, 0x821B4098);  // Class85C582E2
OP_COPY_VIRTUALS(0x821EFB58, 0x821C4928, AddressOf(guest::script::ops::routine::MessageDialogOpAssign), 0x821EFB98, 0x821B3420);  // Class971FC82D
#undef OP_COPY_VIRTUALS

// Class208 (the range node: a script node, its head without a flag word)
// holds its two bounds in a pointer array at +8; its copy replaces the array
// with clones of the source's and moves no flag bits.
GUEST_MEMBER_TABLE(kClass208Table, {.size = 16, .vtable = guest::script::ops::title::kRangeNodeVtable, .head = 8, .members = {{Array(8)}}});
GUEST_TYPE_GETTER(0x821B2F48, {.cache = 0x824FD9F8, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 208,
                               .flags = 2, .creator = 0x821B2EE0, .name = 0x8200EB98, .sort = 0x8200EB8C});
GUEST_CREATOR(0x821B2EE0, {.size = 16, .alignment = 4, .constructor = 0x82188CD0});
GUEST_CHECKED_CAST(0x821C4888, 0x821B2F48);
GUEST_COPY_FROM(0x821EFAC8, {.cast = 0x821C4888, .steps = {cls::CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 8)}});
GUEST_TYPE_VIRTUAL(0x821EFB08, 0x821B2F48);
GUEST_MEMBER_VISIT(0x821B2FB8, kClass208Table, {});

// Class115: its getter, the creator that runs its constructor, its walk
// (the handle, the array's elements, the element).
GUEST_TYPE_GETTER(0x821ACE40, {.cache = 0x824FE6F0, .parent = kScriptOp, .id = 115, .flags = 128, .creator = 0x821ACDD8,
                               .name = 0x8200E518, .sort = 0x8200E50C});
GUEST_CREATOR(0x821ACDD8, {.size = 28, .alignment = 4, .constructor = 0x82183428});
GUEST_MEMBER_VISIT(0x821ACFF0, kClass115Table, {});

// The walks of Class362 (its two handles, element, array and two more
// elements) and Class338 (its elements and handles; +96, which no load
// fills, too).
GUEST_MEMBER_VISIT(0x821B0078, kClass362Table, {});
GUEST_MEMBER_VISIT(0x821B0D78, kClass338Table, {});

// Class201: a handle, a word, four array slots and an element.
GUEST_MEMBER_TABLE(kClass201Table, {.size = 32, .vtable = 0x8200EAA8,
                                    .members = {{Handle(12), Word(16), Array(20), Slot(28)}}});
GUEST_FUNCTION(0x821B2408, (ConstructWithArray<kClass201Table, 20, 4>));
GUEST_MEMBER_VISIT(0x821B2470, kClass201Table, {});
GUEST_MEMBER_SIZED_PASS(0x821EF7F0, kClass201Table,
                        {.version = 2, .base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                         .steps = {{{12, mem::Sized::kHandleTarget}, {16, mem::Sized::kTrace}, {20, mem::Sized::kArray}, {28, mem::Sized::kDirect}}}});

// Class971FC82D's walk (its five elements; the word +20 is not one) and
// Class465's getter, creator and walk (the element, then its list).
GUEST_MEMBER_VISIT(0x821B3498, kMessageDialogOpTable, {});
GUEST_TYPE_GETTER(0x821B7670, {.cache = 0x824FE6E4, .parent = kScriptOp, .id = 465, .flags = 2, .creator = 0x821B75E8,
                               .name = 0x8200F1F8, .sort = 0x8200F1F0});
GUEST_MEMBER_CREATOR(0x821B75E8, kWhileOpTable);
GUEST_MEMBER_VISIT(0x821B76E0, kWhileOpTable, {});

// Class340: its ElementRef parameter and a word; its copy.
GUEST_MEMBER_TABLE(kClass340Table, {.size = 40, .vtable = 0x8200E970,
                                    .members = {{{.offset = 12, .kind = Kind::kRecord, .width = 24,
                                                  .record = guest::script::kElementRefRecord},
                                                 Word(36)}}});
GUEST_MEMBER_ASSIGN(0x821B1A60, kClass340Table, {.flags = true});

// Class250 and Class476 hold the head only: their copies move the flag bits
// 0 and 1 and nothing else.
namespace {
GUEST_MEMBER_TABLE(kHeadOnlyTable, {.size = 12});
constexpr mem::AssignRow kFlagBitsOnly{.flags = true};
void CopyFlagBits(Guest& g, u32 object, u32 source) { mem::Assign<kHeadOnlyTable, kFlagBitsOnly>(g, object, source); }
}  // namespace
GUEST_CHECKED_CAST(0x821988D8, 0x821830C0);  // Class250
GUEST_COPY_FROM(0x821ABA78, {.cast = 0x821988D8, .steps = {cls::CopyHost(&CopyFlagBits)}});
GUEST_TYPE_VIRTUAL(0x821ABAC8, 0x821830C0);
GUEST_CHECKED_CAST(0x821989C0, AddressOf(guest::script::ops::routine::YesNoDialogOpGetType));  // Class476
GUEST_COPY_FROM(0x821B0950, {.cast = 0x821989C0, .steps = {cls::CopyHost(&CopyFlagBits)}});
GUEST_TYPE_VIRTUAL(0x821B09A0, AddressOf(guest::script::ops::routine::YesNoDialogOpGetType));

// ---------------------------------------------------------------------------
// Sized passes (slot 4: op, stream handle): one block around the op's sized
// base and the members' own passes; plain members go to the trace hook.

namespace {

using mem::Sized;
constexpr u32 kSizedBase = AddressOf(guest::script::routine::ScriptOpLoadSizedBase);
constexpr mem::SizedStep Trace(u32 at) { return {at, Sized::kTrace}; }
constexpr mem::SizedStep Nested(u32 at) { return {at, Sized::kMember}; }
constexpr mem::SizedStep Direct(u32 at) { return {at, Sized::kDirect}; }
constexpr mem::SizedStep Each(u32 at) { return {at, Sized::kArray}; }
constexpr mem::SizedStep Listed(u32 at) { return {at, Sized::kList}; }

constexpr mem::SizedRow Pass(u32 version, std::initializer_list<mem::SizedStep> steps) {
  mem::SizedRow row{.version = version, .base = kSizedBase};
  size_t i = 0;
  for (const mem::SizedStep& s : steps) row.steps[i++] = s;
  return row;
}

template <const mem::Table& T, const mem::SizedRow& R>
void SizedPassOf(Guest& g, u32 op, u32 handle) {
  static_assert(mem::StepsNameMembers(T, R), "a sized step names no member of its table");
  mem::SizedPass<T, R>(g, op, handle);
}

constexpr mem::SizedRow kClass479Sized = Pass(6, {Nested(20), Nested(24), Direct(28), Direct(32)});
constexpr mem::SizedRow kIfOpSized = Pass(1, {Direct(12), Listed(16), Listed(24)});
constexpr mem::SizedRow kClass180Sized = Pass(6, {Nested(16), Nested(20)});
constexpr mem::SizedRow kClass394Sized = Pass(2, {Nested(16)});
constexpr mem::SizedRow kClass454Sized = Pass(2, {Nested(16)});
constexpr mem::SizedRow kClass499Sized = Pass(1, {Nested(20)});
constexpr mem::SizedRow kClass385Sized = Pass(5, {Nested(16), Nested(20), Direct(24)});
constexpr mem::SizedRow kClass291Sized = Pass(2, {Nested(20), Nested(24), Direct(28), Direct(32), Nested(36), Nested(40)});
constexpr mem::SizedRow kClass459Sized = Pass(2, {Trace(12), Trace(16), Nested(20), Trace(24)});
constexpr mem::SizedRow kClass424Sized = Pass(3, {Trace(12), Nested(16), Direct(20)});
constexpr mem::SizedRow kClass612Sized = Pass(1, {Trace(12), Nested(16)});
constexpr mem::SizedRow kClass331Sized = Pass(5, {Trace(12), Nested(16), Nested(20)});
constexpr mem::SizedRow kClass168Sized = Pass(4, {Nested(12), Nested(16)});
constexpr mem::SizedRow kClass119Sized = Pass(1, {Direct(12)});
constexpr mem::SizedRow kClass423Sized = Pass(7, {Trace(12), Nested(20), Nested(16), Nested(24), Nested(28)});
constexpr mem::SizedRow kClass246Sized = Pass(4, {Trace(12), Direct(16)});
constexpr mem::SizedRow kClass509Sized = Pass(1, {Trace(12), Each(16), Nested(24)});
constexpr mem::SizedRow kClass312Sized = Pass(4, {Direct(12), Direct(16)});
constexpr mem::SizedRow kClass384Sized = Pass(1, {Direct(12), Direct(16)});
constexpr mem::SizedRow kClass120Sized = Pass(2, {Trace(12), Direct(16), Direct(20)});
constexpr mem::SizedRow kClass694Sized = Pass(1, {Each(12), Direct(20)});
constexpr mem::SizedRow kClass231Sized = Pass(1, {Trace(12), Nested(16), Nested(20), Direct(24), Direct(28)});
// The title's pass visits elements 0, 1 and 2 whatever the count: here every
// element the array holds, and no more.
constexpr mem::SizedRow kClass215Sized = Pass(1, {Listed(20), Each(12)});


// The while loop's, the message dialog's and the UI state op's sized passes
// and deleting destructors (the while loop's bound; the UI state op has
// Class612's layout).
constexpr mem::SizedRow kWhileOpSized = Pass(1, {Direct(12), Listed(16)});
constexpr mem::SizedRow kMessageDialogOpSized =
    Pass(1, {Direct(12), Direct(16), Trace(20), Direct(24), Direct(28), Direct(32), Trace(36)});

}  // namespace

GUEST_FUNCTION(0x821B77F0, OpDeletingDestructor<kWhileOpTable>);
void WhileOpLoadSized(Guest& g, u32 op, u32 handle) { SizedPassOf<kWhileOpTable, kWhileOpSized>(g, op, handle); }
u32 WhileOpDeletingDestructor(Guest& g, u32 op, u32 flags) { return OpDeletingDestructor<kWhileOpTable>(g, op, flags); }
void MessageDialogOpLoadSized(Guest& g, u32 op, u32 handle) {
  SizedPassOf<kMessageDialogOpTable, kMessageDialogOpSized>(g, op, handle);
}
u32 MessageDialogOpAssign(Guest& g, u32 op, u32 source) {
  return g.Call(guest::script::ops::routine::MessageDialogOpAssign, op, source);
}
u32 MessageDialogOpDeletingDestructor(Guest& g, u32 op, u32 flags) {
  return OpDeletingDestructor<kMessageDialogOpTable>(g, op, flags);
}
void Class648LoadSized(Guest& g, u32 op, u32 handle) { SizedPassOf<kClass612Table, kClass612Sized>(g, op, handle); }
u32 Class648DeletingDestructor(Guest& g, u32 op, u32 flags) { return OpDeletingDestructor<kClass612Table>(g, op, flags); }

// Class85C582E2's sized pass (the handle's target, the array, the element)
// and its deleting destructor.
GUEST_MEMBER_SIZED_PASS(0x821B4110, kClass85C582E2Table,
                        {.version = 1, .base = kSizedBase,
                         .steps = {{{12, Sized::kHandleTarget}, Trace(16), Each(20), Direct(28), Trace(32)}}});
GUEST_FUNCTION(0x821B41B0, OpDeletingDestructor<kClass85C582E2Table>);
// The sized passes of Class115, Class362, Class338 and Class340, and
// Class340's deleting destructor (its parameter's element, then the root
// vtable on the record and on the object).
GUEST_MEMBER_SIZED_PASS(0x821ACEB0, kClass115Table,
                        {.version = 2, .base = kSizedBase, .steps = {{{12, Sized::kHandleTarget}, Each(16), Direct(24)}}});
GUEST_MEMBER_SIZED_PASS(0x821AFEA0, kClass362Table,
                        {.version = 5, .base = kSizedBase,
                         .steps = {{Trace(12), {16, Sized::kHandleTarget}, {20, Sized::kHandleTarget}, Trace(24), Direct(32),
                                    Each(36), Nested(44), Nested(48)}}});
// The name goes first and the element +52 last.
GUEST_MEMBER_SIZED_PASS(0x821B0AD0, kClass338Table,
                        {.version = 6, .base = kSizedBase,
                         .steps = {{Trace(12), Trace(56), Trace(60), {64, Sized::kHandleTarget}, {68, Sized::kHandleTarget},
                                    Trace(72), Direct(80), Nested(84), Nested(88), Nested(92), Direct(52)}}});
GUEST_MEMBER_SIZED_PASS(0x821B1918, kClass340Table,
                        {.version = 2, .base = kSizedBase, .steps = {{{12, Sized::kRecord}, Trace(36)}}});
GUEST_FUNCTION(0x821B1AC8, OpDeletingDestructor<kClass340Table>);
// Class215's deleting destructor: its list before its array.
GUEST_FUNCTION(0x821B31B0, OpDeletingDestructor<kClass215Table>);

const std::array<OpSized, 23>& OpSizedPasses() {
  static constexpr std::array<OpSized, 23> passes = {{
      {"Class479", &SizedPassOf<kClass479Table, kClass479Sized>},
      {"IfOp", &SizedPassOf<kIfOpTable, kIfOpSized>},
      {"Class180", &SizedPassOf<kClass180Table, kClass180Sized>},
      {"Class394", &SizedPassOf<kClass394Table, kClass394Sized>},
      {"Class454", &SizedPassOf<kClass454Table, kClass454Sized>},
      {"Class499", &SizedPassOf<kClass499Table, kClass499Sized>},
      {"Class385", &SizedPassOf<kClass385Table, kClass385Sized>},
      {"Class291", &SizedPassOf<kClass291Table, kClass291Sized>},
      {"Class459", &SizedPassOf<kClass459Table, kClass459Sized>},
      {"Class424", &SizedPassOf<kClass424LayoutTable, kClass424Sized>},
      {"Class612", &SizedPassOf<kClass612Table, kClass612Sized>},
      {"Class331", &SizedPassOf<kClass331Table, kClass331Sized>},
      {"Class168", &SizedPassOf<kClass168Table, kClass168Sized>},
      {"Class119", &SizedPassOf<kClass119Table, kClass119Sized>},
      {"Class423", &SizedPassOf<kClass423Table, kClass423Sized>},
      {"Class246", &SizedPassOf<kClass246Table, kClass246Sized>},
      {"Class509", &SizedPassOf<kClass509Table, kClass509Sized>},
      {"Class312", &SizedPassOf<kClass312Table, kClass312Sized>},
      {"Class384", &SizedPassOf<kClass384Table, kClass384Sized>},
      {"Class120", &SizedPassOf<kClass120Table, kClass120Sized>},
      {"Class694", &SizedPassOf<kClass694Table, kClass694Sized>},
      {"Class231", &SizedPassOf<kClass231Table, kClass231Sized>},
      {"Class215", &SizedPassOf<kClass215Table, kClass215Sized>},
  }};
  return passes;
}

const std::array<OpDestroy, 9>& OpDeletingDestructors() {
  static constexpr std::array<OpDestroy, 9> destructors = {{
      {"Class479", &OpDeletingDestructor<kClass479Table>},
      {"Class291", &OpDeletingDestructor<kClass291Table>},
      {"Class424", &OpDeletingDestructor<kClass424LayoutTable>},  // also Class331's and Class120's
      {"Class362", &OpDeletingDestructor<kClass362Table>},
      {"Class338", &OpDeletingDestructor<kClass338Table>},
      {"Class509", &OpDeletingDestructor<kClass509Table>},
      {"Class694", &OpDeletingDestructor<kClass694Table>},
      {"Class231", &OpDeletingDestructor<kClass231Table>},
      {"LoadMapOp", &LoadMapOpDeletingDestructor},
  }};
  return destructors;
}

// ---------------------------------------------------------------------------
// Child access. An index outside the array's count reads 0 and stores
// nothing: the callers' indices come from the scripts.

u32 ArrayChildGet(Guest& g, u32 array, s32 index) {
  const u32 data = g.Read<u32>(array);
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, data)) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(index));
}

void ArrayChildSet(Guest& g, u32 array, s32 index, u32 element) {
  const u32 data = g.Read<u32>(array);
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, data)) return;
  g.Write<u32>(data + 4 * static_cast<u32>(index), element);
}

u32 Class362GetChild(Guest& g, u32 op, s32 index) { return ArrayChildGet(g, op + 36, index); }
void Class362SetChild(Guest& g, u32 op, s32 index, u32 element) { ArrayChildSet(g, op + 36, index, element); }
// Class694 shares Class215's array get and set (the array at +12).
u32 Class215GetArrayChild(Guest& g, u32 op, s32 index) { return ArrayChildGet(g, op + 12, index); }
void Class215SetArrayChild(Guest& g, u32 op, s32 index, u32 element) { ArrayChildSet(g, op + 12, index, element); }
u32 Class85C582E2GetElement(Guest& g, u32 op, s32 index) { return ArrayChildGet(g, op + 20, index); }
void Class85C582E2SetElement(Guest& g, u32 op, s32 index, u32 element) { ArrayChildSet(g, op + 20, index, element); }

u32 Class215GetListChild(Guest& g, u32 op, s32 index) { return index == 0 ? g.Read<u32>(op + 20) : 0; }
void Class215SetListChild(Guest& g, u32 op, s32 index, u32 element) {
  if (index == 0) g.Write<u32>(op + 20, element);
}

u32 Class120GetChild(Guest& g, u32 op, s32 index) {
  const u32 word = g.Read<u32>(op + (index == 0 ? 16 : 20));
  return Owns(word) ? word : 0;
}

// The old child is given up, not deleted: the slot first takes the old
// child's owner word tagged as not owned, then the new pointer (a 0 pointer
// leaves it so).
void Class120SetChild(Guest& g, u32 op, s32 index, u32 element) {
  if (index != 0 && index != 1) return;
  const u32 slot = op + (index == 0 ? 16 : 20);
  const u32 old = g.Read<u32>(slot);
  if (Owns(old)) g.Write<u32>(slot, g.Read<u32>(old + 4) | mem::kUnsetTag);
  g.Call(guest::core::routine::OwnedPtrSet, slot, element);
}

}  // namespace corvale::guest::script::ops
