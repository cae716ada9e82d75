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
#include "guest/script/elements/unary_loads.h"
#include "guest/script/model/describe_text.h"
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

}  // namespace corvale::guest::script::elements
