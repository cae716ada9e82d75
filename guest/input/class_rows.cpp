// Standard routines of a group of controller-element classes: type getters
// (registered by id: their cache words and texts are not known), creators,
// type thunks, extra-word accessors, the versioned Loads and sized forms as
// the kit's load tables, Class442's member visitor, a record reader with its
// trace, handle forwarders, a copy, destructors and the world tick's
// forwarder.

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/input/registration_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/input/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr FieldKind kRef = FieldKind::kObjectRef;

constexpr u32 kRootObjectGetType = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kSharedBaseGetType = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kSkipTwoSized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);
constexpr u32 kMemberVisitSlot = 11;

using classes::RegisterById;
constexpr auto BindWithFlag0 = classes::BindAfterLoad<0>;

// ---------------------------------------------------------------------------
// Load tables.

constexpr LoadField kClass443Fields[] = {
    {.offset = 8, .kind = kRef},
    {.offset = 12, .kind = FieldKind::kBool},
    {.offset = 16, .kind = FieldKind::kRaw12},
    {.offset = 32},
    {.offset = 36},
    {.offset = 40},
};
constexpr LoadTableRow kClass443{.version = 1, .first = 1, .last = 1, .fields = kClass443Fields};

constexpr LoadField kClass442Fields[] = {{.offset = 88, .kind = kRef}, {.offset = 92}};
constexpr LoadTableRow kClass442{.version = 6,
                                 .first = 6,
                                 .last = 6,
                                 .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                 .base_sized = kSkipTwoSized,
                                 .fields = kClass442Fields,
                                 .after_load = BindWithFlag0};

// Four words and a handle over an object container: versions 1 and 2 carry a
// word that is dropped, versions 1-3 end before the handle.
constexpr LoadField kFourWordFields[] = {
    {.offset = 88},
    {.offset = 92},
    {.offset = 96},
    {.offset = 100},
    {.offset = 0, .kind = FieldKind::kDiscardWord, .first = 1, .last = 2},
    {.offset = 0, .kind = FieldKind::kStep, .first = 1, .last = 3, .step = classes::PassOverRestOfChunk},
    {.offset = 104, .kind = kRef, .first = 4},
};
constexpr LoadTableRow kFourWordObject{.version = 4,
                                       .first = 1,
                                       .last = 4,
                                       .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                       .base_sized = kSkipTwoSized,
                                       .fields = kFourWordFields,
                                       .after_load = BindWithFlag0};

constexpr LoadField kHandleWordFields[] = {{.offset = 12}, {.offset = 8, .kind = kRef}};
constexpr LoadTableRow kHandleWordObject{.version = 1, .first = 1, .last = 1, .fields = kHandleWordFields};

constexpr LoadField kRawBlockFields[] = {{.offset = 12, .kind = kRef}};
constexpr LoadTableRow kRawBlockObject{
    .version = 1, .first = 1, .last = 1, .base_load = AddressOf(guest::script::routine::LoadVersionedRawBlock), .fields = kRawBlockFields};

// The raw-block class's sized form walks more members than its Load reads.
void TraceArray16(Guest& g, u32 object, u32, u32 reader) { g.Call(guest::core::routine::DebugTraceArray16, object + 44, reader); }
constexpr LoadField kRawBlockSizedFields[] = {
    {.offset = 12, .kind = kRef}, {.offset = 16}, {.offset = 8},  {.offset = 20}, {.offset = 24},
    {.offset = 28},               {.offset = 32}, {.offset = 36}, {.offset = 40},
};
constexpr LoadTableRow kRawBlockSized{
    .version = 4, .base_sized = AddressOf(guest::script::routine::LoadSizedFlagTrace), .fields = kRawBlockSizedFields, .after_sized = TraceArray16};

constexpr LoadField kClass76SubclassFields[] = {{.offset = 104, .kind = kRef},
                                                {.offset = 108, .kind = FieldKind::kRaw8},
                                                {.offset = 116, .kind = FieldKind::kRaw8},
                                                {.offset = 124}};
constexpr LoadTableRow kClass76SubclassSized{
    .version = 5, .base_sized = AddressOf(guest::render::routine::Class76LoadSized), .fields = kClass76SubclassFields};

}  // namespace

// ---------------------------------------------------------------------------
// Getters

u32 Class67GetType(Guest& g) {
  return RegisterById(g, kSharedBaseGetType, 67, 0x820F06F0, 0x820051E8, 0x820051DC, 0, title::kClass67Name, title::kClass67Sort);
}
GUEST_FUNCTION(0x820F0758, Class67GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class67GetType));
u32 Class56GetType(Guest& g) {
  return RegisterById(g, kRootObjectGetType, 56, 0x820F0820, 0, 0, 0, title::kClass56Name, title::kClass56Sort);
}
GUEST_FUNCTION(0x820F0888, Class56GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class56GetType));
u32 Class443GetType(Guest& g) {
  return RegisterById(g, kRootObjectGetType, 443, 0x820F1628, 0, 0, 0, title::kClass443Name, title::kClass443Sort);
}
GUEST_FUNCTION(0x820F16C8, Class443GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class443GetType));
u32 Class442GetType(Guest& g) {
  return RegisterById(g, kSharedBaseGetType, 442, 0x820F1738, 0x82005238, 0x82005230, 1, title::kClass442Name, title::kClass442Sort);
}
GUEST_FUNCTION(0x820F17A0, Class442GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class442GetType));

// ---------------------------------------------------------------------------
// Creators

GUEST_CREATOR(0x820F06F0, {.size = 176, .alignment = 16, .constructor = 0x820BB7A0});  // Class67
GUEST_CREATOR(0x820F0820, {.size = 144, .alignment = 16, .constructor = AddressOf(guest::render::routine::ZoneVolumeConstruct)});  // Class56 (a zone volume)
GUEST_CREATOR(0x820F1738, {.size = 100, .alignment = 4, .constructor = 0x820BC048});   // Class442

// Class443 is built in its creator: a handle, a flag, a vector and two
// floats at the title's zero, a float at its one.
u32 Class443Create(Guest& g, u32 heap, u32 owner) {
  const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, 48u, 16u, 0u, 0u);
  if (object == 0) return 0;
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object, guest::input::title::kClass443Vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u8>(object + 12, 0);
  for (const u32 at : {16u, 20u, 24u, 32u, 36u}) g.Write<u32>(object + at, zero);
  g.Write<u32>(object + 40, g.Read<u32>(guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x820F1628, Class443Create);

// ---------------------------------------------------------------------------
// Type thunks and extra-word accessors

GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class600GetType));  // Class600 (its getter row lies with the render classes)
GUEST_TYPE_VIRTUAL(0x820F09D8, AddressOf(guest::render::routine::Class600GetType));  // Class600
GUEST_TYPE_VIRTUAL(0x820F28A8, AddressOf(guest::world::routine::Class777GetType));  // Class777
GUEST_TYPE_VIRTUAL(0x820F34A8, AddressOf(guest::world::routine::Class696GetType));  // Class696
GUEST_TYPE_WORD(0x820F07D0, AddressOf(guest::input::routine::Class67GetType), classes::kTypeWordA);  // Class67
GUEST_TYPE_WORD(0x820F07F8, AddressOf(guest::input::routine::Class67GetType), classes::kTypeWordB);
GUEST_TYPE_WORD(0x820F1AC8, AddressOf(guest::input::routine::Class442GetType), classes::kTypeWordA);  // Class442
GUEST_TYPE_WORD(0x820F1AF0, AddressOf(guest::input::routine::Class442GetType), classes::kTypeWordB);
GUEST_TYPE_WORD(0x820F28B0, AddressOf(guest::world::routine::Class777GetType), classes::kTypeWordA);  // Class777
GUEST_TYPE_WORD(0x820F28D8, AddressOf(guest::world::routine::Class777GetType), classes::kTypeWordB);
GUEST_TYPE_WORD(0x820F34B0, AddressOf(guest::world::routine::Class696GetType), classes::kTypeWordA);  // Class696
GUEST_TYPE_WORD(0x820F34D8, AddressOf(guest::world::routine::Class696GetType), classes::kTypeWordB);

// ---------------------------------------------------------------------------
// Loads

GUEST_VERSIONED_LOAD(0x820F19F0, kClass443);
GUEST_SIZED_LOAD(0x820F1968, kClass443);
GUEST_VERSIONED_LOAD(0x820F1B88, kClass442);
GUEST_SIZED_LOAD(0x820F1B18, kClass442);
GUEST_VERSIONED_LOAD(0x820F2990, kFourWordObject);
GUEST_SIZED_LOAD(0x820F2900, kFourWordObject);
GUEST_VERSIONED_LOAD(0x820F2B28, kHandleWordObject);
GUEST_SIZED_LOAD(0x820F2AD0, kHandleWordObject);
GUEST_VERSIONED_LOAD(0x820F2CB0, kRawBlockObject);
GUEST_SIZED_LOAD(0x820F2BB8, kRawBlockSized);
GUEST_SIZED_LOAD(0x820F2DE0, kClass76SubclassSized);

// ---------------------------------------------------------------------------
// Class442's member visitor (slot 11): the object's own callback step, then
// its one handle member: a marked shared object goes to the callback, any
// other live member walks on through its own visitor.
void Class442VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 context2) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, context);
  const u32 member = core::ResolveHandle(g, g.Read<u32>(object + 88));
  if (member == 0) return;
  const u32 shared = g.Call(guest::core::routine::SharedBaseDynamicCast, member);
  if (shared != 0 && (g.Read<u32>(shared + 56) & mask & 0xFFF00000u) != 0) {
    if (callback != 0) g.CallAt(callback, object, member, context);
    return;
  }
  g.CallVirtual(member, kMemberVisitSlot, mask, object, callback, context, context2);
}
GUEST_FUNCTION(0x820F1818, Class442VisitMembers);

// ---------------------------------------------------------------------------
// Small methods

// Record read (record, handle): two u16 and two 3-vectors.
void ReadVectorPairRecord(Guest& g, u32 record, u32 handle) {
  const u32 stream = g.Read<u32>(handle);
  g.Call(guest::core::routine::BlockStreamRead, stream, record, 2u);
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 2, 2u);
  g.Call(guest::render::routine::ReadTwoVec3, record + 16, handle);
}
GUEST_FUNCTION(0x820F0A38, ReadVectorPairRecord);

void TraceVectorPairRecord(Guest& g, u32 record, u32 stream) {
  g.Call(guest::script::routine::EmptyHook, record, stream);
  g.Call(guest::script::routine::EmptyHook, record + 2, stream);
  g.Call(guest::render::routine::TraceTwoVec3, record + 16, stream);
}
GUEST_FUNCTION(0x820F09E0, TraceVectorPairRecord);

// (object, ...): the object's handle at +12 selects the table entry that
// takes the first argument's place (without the liveness check; 0 for a
// null handle); the float evaluation runs with the rest unchanged.
void ForwardToHandleEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 handle = g.Read<u32>(ctx.r3.u32 + 12);
  ctx.r3.u64 = handle == 0 ? 0 : g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
  CallAddress(ctx, base, AddressOf(guest::render::routine::AverageMemberValue));
}
GUEST_FUNCTION(0x820F2C88, ForwardToHandleEntry);

// (out, object): the value of the object the handle at +12 names, through
// the object's value reader; 0 when the handle is not live. Answers out.
u32 ReadHandleTargetValue(Guest& g, u32 out, u32 object) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + 12));
  u32 value = 0;
  if (target != 0) {
    GuestFrame frame(g, 16);
    const u32 scratch = frame.Locals();
    g.Write<u32>(scratch, 0);
    g.Call(guest::render::routine::CombineMemberCounts, scratch, target);
    value = g.Read<u32>(scratch);
  }
  g.Write<u32>(out, value);
  return out;
}
GUEST_FUNCTION(0x820F2D40, ReadHandleTargetValue);

// Class600's copy (this, other): its member copy with the other object when
// that is a Class600 (a refused source copies nothing, logged).
GUEST_COPY_FROM(0x820F0998, {.steps = {classes::CopyCall(AddressOf(guest::objects::routine::SmallRecordCCopyFrom))},
                             .host_cast = &classes::DynamicCast<AddressOf(guest::render::routine::Class600GetType)>});

// Class42's destructor body: its own table, the platform record it owns at
// +112 released, then the managed-object base.
void Class42DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::core::title::kClass42Vtable);
  g.Call(guest::platform::routine::ReleaseOwnedBlockSet, object);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820F2868, Class42DestroyBody);

// The deleting destructor at 0x820F38B0 runs the destructor body of a
// spatial-node class that is not translated yet: that body only logs once
// and tears nothing down. The memory goes back when bit 0 of the flags is
// set, as the destructor's callers expect.
void UntranslatedSpatialClassDestroyBody(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the destructor body that the deleting destructor at 820F38B0 runs is a least form; "
                           "nothing torn down");
}
GUEST_HOST_LEAST_FORM(UntranslatedSpatialClassDestroyBody, "asked for by the deleting destructor at 0x820F38B0 (guest/input); the controller elements' class rows give the deleting destructor and say its body is the destructor body of a class of the spatial nodes area, naming neither the class nor the body's address, and their list of that area's services names it beside the constructors of Class67, Class56, Class442 and the bound parameter node and Class600's getter; searched that area's own routines by 0x820F38xx, by slot 9 and the destructor bodies they give, and compared those classes: Class67 and Class442 have deleting destructors of their own (0x820BB7F0, 0x820BC0A0) and the bound parameter node's is its slot 0 (0x820BCEA0); of the two left, Class56 (the zone volume, whose destructor body ZoneVolume::~ZoneVolume 0x820BF880 unlinks its link nodes or its ring) has its slot-0 forwarder 0x821120F8 and copy 0x821120B8 with the player input's code, while Class600's slot-0 forwarder 0x820F09D8 and copy 0x820F0998 lie with the controller elements' code beside this destructor, and Class600's destructor body is given nowhere; no description says which of them this one is, so the zone volume's body is not run on an object that may be a Class600, and nothing is torn down");
u32 UntranslatedSpatialClassDeletingDestructor(Guest& g, u32 object, u32 flags) {
  UntranslatedSpatialClassDestroyBody(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x820F38B0, UntranslatedSpatialClassDeletingDestructor);

// The world tick's controller step: the platform's per-tick step, the
// profile's setting collection.
void TickControllerElements(PPCContext& ctx, u8* base) { CallAddress(ctx, base, AddressOf(guest::platform::routine::ProfileCollectSettings)); }
GUEST_FUNCTION(0x820F3788, TickControllerElements);

}  // namespace corvale::guest::input
