// Small element classes: Class163 (a unary element showing a slot name by
// its child's value), Class121's virtuals, and the construction, copies,
// loads and descriptions of Class23CD4D67, NumberedRefElement, Class194 and
// Class354.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/registration_data.h"
#include "guest/script/elements/small_class_virtuals.h"
#include "guest/script/elements/title_data.h"
#include "guest/script/elements/unary_loads.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Kind;
using mem::Sized;

constexpr u32 kSlotEvaluate = 13;  // (element) -> f32

}  // namespace

// ---------------------------------------------------------------------------
// Class163: +8 child element, +12 word (non-zero: no display text).

GUEST_MEMBER_TABLE(kClass163Table, {.size = 16, .vtable = 0x8200AD20, .head = 8,
                                    .members = {{{8, Kind::kElementSlot}, {12, Kind::kU32}}}});
GUEST_MEMBER_CREATOR(0x821AADE8, kClass163Table);
GUEST_MEMBER_SIZED_PASS(0x821821C0, kClass163Table, {.version = 2, .base = AddressOf(guest::script::routine::LoadEmptySizedChunk),
                                                     .steps = {{{8, Sized::kMember}, {12, Sized::kTrace}}}});

namespace {

constexpr u32 kNameText = 48;  // a slot name with its terminator
constexpr s32 kNameCapacity = 48;

u32 Class163Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadUnaryChunk(g, object, stream, context, 2, AddressOf(guest::objects::routine::RootObjectLoad),
                        {{8, UnaryRead::kChild}, {12, UnaryRead::kWord}});
}

// The slot name whose index is the low 16 bits of the child's value
// (truncated, saturating), at most 48 characters with the terminator. A
// name that is not present gives an empty text: the name buffer starts
// empty, since the copy leaves it unwritten then.
void Class163GetText(Guest& g, u32 object, u32 text, s32 capacity) {
  if (g.Read<u32>(object + 12) != 0) return;
  if (capacity > kNameCapacity) capacity = kNameCapacity;
  const u32 child = g.Read<u32>(object + 8);
  const float value = (child == 0 || (child & 1) != 0) ? g.Read<float>(guest::core::title::kFloatZero)
                                                       : g.CallVirtual<float>(child, kSlotEvaluate);
  EnterScalarFloatMode(g.ctx);
  const u32 index = static_cast<u32>(ConvertToDoublewordTruncated(value)) & 0xFFFF;
  GuestFrame frame(g, kNameText);
  const u32 name = frame.Locals();
  g.Write<u8>(name, 0);
  guest::objects::CopyNameByIndex(g, index, name);
  g.Call(guest::core::routine::StrToWStrBounded, text, name, capacity);
}

void Class163Describe(Guest& g, u32 object, u32 text) {
  describe::AppendUnaryDescription(g, text, guest::script::title::kClass163Label, g.Read<u32>(object + 8));
}

}  // namespace

GUEST_FUNCTION(0x82182238, Class163Load);
GUEST_FUNCTION(0x821822D8, Class163GetText);
GUEST_FUNCTION(0x82182378, Class163Describe);

// ---------------------------------------------------------------------------
// Class121: its type virtuals and deleting destructor.

GUEST_TYPE_VIRTUAL(0x82182410, AddressOf(guest::script::routine::Class121GetType));
GUEST_TYPE_WORD(0x82182418, AddressOf(guest::script::routine::Class121GetType), ::corvale::guest::classes::kTypeWordA);
GUEST_TYPE_WORD(0x82182440, AddressOf(guest::script::routine::Class121GetType), ::corvale::guest::classes::kTypeWordB);
GUEST_BODY_DESTRUCTOR(0x82182468, {.vtable = guest::script::title::kFloatMemberObjectCVtable,
                                   .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});

// ---------------------------------------------------------------------------
// Class23CD4D67: a RefRecordC at +8 and an ElementRef at +44.

namespace {

constexpr u32 kRecord = 8;
constexpr u32 kReference = 44;
constexpr u32 kRecordElement = 8;      // the record's owned pointer
constexpr u32 kReferenceElement = 20;  // the reference's owned pointer
constexpr u32 kSlotDescribe = 14;      // a record's description into a text

u32 Class23CD4D67Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::script::title::kClass23CD4D67Vtable);
  g.Write<u32>(object + 4, owner);
  BuildEmptyRefRecordC(g, object + kRecord, object);
  BuildEmptyElementRef(g, object + kReference, object, guest::script::title::kElementRefVtable);
  return object;
}

void Class23CD4D67DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + kReference + kReferenceElement);
  g.Write<u32>(object + kReference, guest::core::title::kRootVtable);
  g.Call(guest::core::routine::OwnedPtrReset, object + kRecord + kRecordElement);
  g.Write<u32>(object + kRecord, guest::core::title::kRootVtable);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

u32 Class23CD4D67Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::script::routine::RefRecordCAssign, object + kRecord, source + kRecord);
  g.Call(guest::script::routine::ElementRefAssign, object + kReference, source + kReference);
  return object;
}

// Both members' own sized forms with the stream, after the node's base.
void Class23CD4D67LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  g.CallVirtual(object + kRecord, members::kSlotLoadSized, stream);
  g.CallVirtual(object + kReference, members::kSlotLoadSized, stream);
}

// Version 1 over the version-1 base; each member loads itself (slot 5)
// into the heap that holds it.
u32 Class23CD4D67Load(Guest& g, u32 object, u32 stream, u32 context) {
  Chunk chunk(g, stream, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, object, stream, context); })) {
    return chunk.Refuse();
  }
  for (const u32 member : {object + kRecord, object + kReference}) {
    g.CallVirtual(member, members::kSlotLoad, chunk.handle(), g.Call(guest::core::routine::FindHeapForPointer, member));
  }
  return chunk.Accept();
}

}  // namespace

GUEST_FUNCTION(0x821A8368, Class23CD4D67Construct);
GUEST_FUNCTION(0x821A8558, Class23CD4D67DestroyBody);
GUEST_DELETING_DESTRUCTOR(0x821A8608, {.destructor = 0x821A8558, .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_FUNCTION(0x821A85B8, Class23CD4D67Assign);
GUEST_FUNCTION(0x821A83F8, Class23CD4D67LoadSized);
GUEST_FUNCTION(0x821A8480, Class23CD4D67Load);

// ---------------------------------------------------------------------------
// NumberedRefElement (Class378): a RefRecordC at +8, a display mode at +44
// and a number at +48.

namespace {

constexpr u32 kMode = 44;
constexpr u32 kNumber = 48;

void NumberedRefElementLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 3);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  g.CallVirtual(object + kRecord, members::kSlotLoadSized, stream);
  block.Trace(g.Read<u32>(object + kMode));
  block.Trace(g.Read<u32>(object + kNumber));
}

u32 NumberedRefElementAssign(Guest& g, u32 object, u32 source) {
  g.Call(guest::script::routine::RefRecordCAssign, object + kRecord, source + kRecord);
  g.Write<u32>(object + kMode, g.Read<u32>(source + kMode));
  g.Write<u32>(object + kNumber, g.Read<u32>(source + kNumber));
  return object;
}

// The text starts afresh with the record's description; the number follows
// only in mode 1.
void NumberedRefElementDescribe(Guest& g, u32 object, u32 text) {
  g.Write<u8>(text, 0);
  g.CallVirtual(object + kRecord, kSlotDescribe, text);
  describe::AppendText(g, text, guest::script::title::kNumberedRefSeparator);
  if (g.Read<u32>(object + kMode) == 1) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), text, guest::script::title::kNumberedRefNumberFormat,
             g.Read<u32>(object + kNumber));
  }
}

}  // namespace

GUEST_FUNCTION(0x821AA6F8, NumberedRefElementLoadSized);
GUEST_FUNCTION(0x821AA780, NumberedRefElementAssign);
GUEST_FUNCTION(0x821AA678, NumberedRefElementDescribe);

// ---------------------------------------------------------------------------
// Class194: +12 handle, +20 and +32 owned pointers, +24 an owned-pointer
// array of four slots (owned by the object, +28), +36 a byte.

namespace {

constexpr u32 kSlots = 24;
constexpr u32 kSlotCount = 4;

u32 Class194Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::script::title::kClass194Vtable);
  g.Write<u32>(object + 4, owner);
  for (const u32 at : {8u, 12u, 16u}) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 20, object | members::kUnsetTag);
  g.Write<u32>(object + kSlots, 0);
  g.Write<u32>(object + kSlots + 4, object);
  g.Write<u32>(object + 32, object | members::kUnsetTag);
  g.Write<u8>(object + 36, 0);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, object + kSlots, kSlotCount);
  return object;
}

void Class194DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 32);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kSlots);
  g.Call(guest::core::routine::OwnedPtrReset, object + 20);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

// The index comes from script data: only 0-3 name a slot of the array; any
// other index reads 0 and stores nothing.
u32 Class194GetSlot(Guest& g, u32 object, u32 index) {
  if (index >= kSlotCount) return 0;
  return g.Read<u32>(g.Read<u32>(object + kSlots) + 4 * index);
}

void Class194SetSlot(Guest& g, u32 object, u32 index, u32 value) {
  if (index >= kSlotCount) return;
  g.Write<u32>(g.Read<u32>(object + kSlots) + 4 * index, value);
}

}  // namespace

GUEST_FUNCTION(0x821AB210, Class194Construct);
GUEST_FUNCTION(0x821AB620, Class194DestroyBody);
GUEST_FUNCTION(0x821AB280, Class194GetSlot);
GUEST_FUNCTION(0x821AB290, Class194SetSlot);

// ---------------------------------------------------------------------------
// Class55D40D7C's deleting destructor.

GUEST_DELETING_DESTRUCTOR(0x821A8318, {.destructor = AddressOf(guest::script::routine::Class55D40D7CDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// ---------------------------------------------------------------------------
// Class245's type thunk (slot 0). Class245's getter has no known address:
// it registers under ScriptOp with its texts and caches at its cache word.
// Its creator has no known address either: the getter registers its datum
// (no creator until the address is known).

CLASS_ROUTINE(Class245TypeRow, GetType, TypeRow,
              {.cache = 0x824FE4C8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 245,
               .creator = title::kClass245Creator, .name = 0x8200ADC0, .sort = 0x8200ADB8});
u32 Class245GetType(Guest& g) { return Class245TypeRow(g); }

// Class245's creator: the op head only (the owner, a clear flag word, the
// class's table).
namespace {
namespace st = guest::classes::stores;
constexpr guest::classes::InlineCreatorRow kClass245CreatorRow{
    .size = 12, .stores = {st::Owner(4), st::Word(8, 0), st::Word(0, title::kClass245Vtable)}};
}  // namespace
u32 Class245Create(Guest& g, u32 heap, u32 owner) { return guest::classes::CreateInline<kClass245CreatorRow>(g, heap, owner); }

namespace {
u32 Class245GetTypeThunk(Guest& g, u32) { return Class245GetType(g); }
}  // namespace

GUEST_FUNCTION(0x821AB208, Class245GetTypeThunk);

// (element, other): the other's flag bits 0 and 1 (word +8) in place of the
// element's, its other bits kept. Another class than Class245 (or none)
// gives no flags to copy, so the element is left as it is.
void Class245CopyStateFlags(Guest& g, u32 element, u32 other) {
  constexpr u32 kFlagWord = 8, kStateBits = 0x3;
  if (other == 0 || (g.Call(guest::core::routine::IsKindOf, other, Class245GetType(g)) & 0xFF) == 0) return;
  const u32 flags = g.Read<u32>(element + kFlagWord);
  g.Write<u32>(element + kFlagWord, (flags & ~kStateBits) | (g.Read<u32>(other + kFlagWord) & kStateBits));
}
GUEST_FUNCTION(0x821AB1B8, Class245CopyStateFlags);

// ---------------------------------------------------------------------------
// Class354: the loadable value base (Class38), then its table, the handle
// +120 and the word +124.

namespace {

// Class38's base part is the managed-object base and Class38's members
// +88..+116 with their defaults; Class42 adds nothing to them, so its
// constructor builds exactly that part and stores its own table last, which
// Class354's table then replaces.
u32 Class354Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::objects::routine::Class42Construct, object, owner);
  g.Write<u32>(object, guest::script::elements::title::kClass354Vtable);
  g.Write<u32>(object + 120, 0);
  g.Write<u32>(object + 124, 0);
  return object;
}

}  // namespace

GUEST_FUNCTION(0x821AB020, Class354Construct);


}  // namespace corvale::guest::script::elements
