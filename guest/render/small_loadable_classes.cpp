// The small loadable classes of the spatial-node range: their type getters,
// creators, versioned and sized loads, and the small virtuals their tables
// point to (handle forwarders, handle and zero-vector results).
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kClass624 = AddressOf(guest::objects::routine::Class624GetType);
}  // namespace

// ---------------------------------------------------------------------------
// Type getters.

GUEST_TYPE_GETTER(0x820B3F98, {.cache = 0x824B4BFC, .parent = kShared, .id = 8, .flags = 5, .name = 0x82003374,
                               .sort = 0x8200335C, .word_a = 0x8200336C, .word_b = 0x82003358});  // Class8
GUEST_TYPE_GETTER(0x820B44E8, {.cache = 0x82450910, .parent = kClass624, .id = 619, .creator = 0x820B4468,
                               .name = 0x820034A8, .sort = 0x820034A0});  // Class619
GUEST_TYPE_GETTER(0x820B48D0, {.cache = 0x8244E9E8, .parent = kClass624, .id = 621, .creator = 0x820B4858,
                               .name = 0x820034E8, .sort = 0x820034E0});  // Class621
GUEST_TYPE_GETTER(0x820B4CB0, {.cache = 0x824B4BD0, .parent = 0x820B4C40, .id = 91, .name = 0x8200360C,
                               .sort = 0x820035F4});  // Class91, under Class34
GUEST_TYPE_GETTER(0x820B55D8, {.cache = 0x824B4BDC, .parent = kShared, .id = 38, .flags = 1, .name = 0x820036FC,
                               .sort = 0x820036E8, .word_a = guest::platform::title::kStreamFileFormat, .word_b = 0x820036E4});  // Class38
GUEST_TYPE_GETTER(0x820B64B0, {.cache = 0x8244FC4C, .parent = 0x820B63C0, .id = 790, .flags = 2, .creator = 0x820B6430,
                               .name = 0x820037BC, .sort = 0x820037A8});  // Class790, under Class33

// ---------------------------------------------------------------------------
// Creators (context, owner) -> the object, or 0 with nothing written.

u32 Class749Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 28, 4, 0x82003130);
  if (object == 0) return 0;
  for (const auto& [offset, value] : {std::pair{8u, 0u}, {12u, 0u}, {16u, 3u}, {20u, 1u}, {24u, 0u}}) {
    g.Write<u32>(object + offset, value);
  }
  return object;
}
GUEST_FUNCTION(0x820B3E30, Class749Create);

u32 Class618Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 32, 16, 0x82001AB8);
  if (object == 0) return 0;
  for (u32 offset = 16; offset < 32; offset += 4) g.Write<u32>(object + offset, g.Read<u32>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x820B4268, Class618Create);

u32 Class621Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 12, 4, 0x82001B90);
  if (object != 0) g.Write<u32>(object + 8, g.Read<u32>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x820B4858, Class621Create);

GUEST_STORING_CREATOR(0x820B6430, {.size = 88, .alignment = 4, .constructor = AddressOf(guest::core::routine::ManagedObjectConstruct),
                                   .vtable = 0x82002890});  // Class790
GUEST_CREATOR(0x820B56C8, {.size = 136, .alignment = 4, .constructor = AddressOf(guest::objects::routine::Class782Construct)});  // Class782
GUEST_CREATOR(0x820B5848, {.size = 104, .alignment = 4, .constructor = AddressOf(guest::objects::routine::Class783Construct)});  // Class783

// ---------------------------------------------------------------------------
// Loads: version 1 over RootObject's level; the sized forms read nothing.

constexpr LoadField kClass619Fields[] = {{.offset = 16, .kind = FieldKind::kRaw12}};
constexpr LoadTableRow kClass619Load{.base_load = AddressOf(guest::objects::routine::RootObjectLoad), .fields = kClass619Fields};
GUEST_VERSIONED_LOAD(0x820B45C8, kClass619Load);
QEL_GUEST_REFERENCE(0x820B45C8, kRoutine, AddressOf(guest::objects::routine::RootObjectLoad), "base Load");

constexpr LoadField kClass621Fields[] = {{.offset = 8, .kind = FieldKind::kRaw4}};
constexpr LoadTableRow kClass621Load{.base_load = AddressOf(guest::objects::routine::RootObjectLoad), .fields = kClass621Fields};
GUEST_VERSIONED_LOAD(0x820B49B0, kClass621Load);
QEL_GUEST_REFERENCE(0x820B49B0, kRoutine, AddressOf(guest::objects::routine::RootObjectLoad), "base Load");

void Class618LoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlockOverEmptyBase(g, handle, [&](u32 reader) { g.Call(guest::script::routine::EmptyHook, object + 16, reader); });
}
GUEST_FUNCTION(0x820B4360, Class618LoadSized);

void Class621LoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlockOverEmptyBase(g, handle, [&](u32 reader) { g.Call(guest::script::routine::EmptyHook, object + 8, reader); });
}
GUEST_FUNCTION(0x820B4940, Class621LoadSized);

// ---------------------------------------------------------------------------
// Small virtuals.

GUEST_TYPE_VIRTUAL(0x820B5C30, AddressOf(guest::objects::routine::Class551GetType));  // Class551

namespace {

// The object the handle at object+8 names, when that handle is live. The
// title takes the table entry as it stands; a zero or stale entry is not
// called through here.
u32 HandleTargetOf(Guest& g, u32 object) { return members::LiveHandleTarget(g, g.Read<u32>(object + 8)); }

template <u32 Slot>
void ForwardToHandleTargetSlot(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 target = HandleTargetOf(g, ctx.r3.u32);
  if (target == 0) return;
  ctx.r3.u64 = target;
  CallAddress(ctx, base, g.Read<u32>(g.Read<u32>(target) + 4 * Slot));
}

}  // namespace

GUEST_FUNCTION(0x820B4078, ForwardToHandleTargetSlot<22>);
GUEST_FUNCTION(0x820B40B0, ForwardToHandleTargetSlot<23>);

void ForwardToHandleTargetCopy(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 target = HandleTargetOf(g, ctx.r3.u32);
  if (target == 0) return;
  ctx.r3.u64 = target;
  CallAddress(ctx, base, AddressOf(guest::objects::routine::SmallRecordABind));
}
GUEST_FUNCTION(0x820B40E8, ForwardToHandleTargetCopy);

namespace {

void StoreHandleOf(Guest& g, u32 place, u32 other) {
  g.Write<u32>(place, other != 0 ? g.Read<u32>(other + members::kObjectHandleOffset) : 0);
}

}  // namespace

// (result place, object, other) -> the place, holding other's own handle.
u32 HandleOfThirdArgument(Guest& g, u32 place, u32, u32 other) {
  StoreHandleOf(g, place, other);
  return place;
}
GUEST_FUNCTION(0x820B4F18, HandleOfThirdArgument);

// (result place, object, value, other) -> the place, holding other's handle.
u32 HandleOfFourthArgument(Guest& g, u32 place, u32, u32, u32 other) {
  StoreHandleOf(g, place, other);
  return place;
}
GUEST_FUNCTION(0x820B4EF8, HandleOfFourthArgument);

// (object, value, value, result place): a zero vector at the place.
void ZeroVectorResult(Guest& g, u32, u32, u32, u32 place) {
  for (u32 offset = 0; offset < 16; offset += 4) g.Write<u32>((place & ~15u) + offset, 0);
}
GUEST_FUNCTION(0x820B5C38, ZeroVectorResult);

}  // namespace corvale::guest::render
