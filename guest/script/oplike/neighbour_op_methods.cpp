// Methods of op classes kept elsewhere that sit with the op-like classes:
// the destructors of Class448 and Class529, Class529's walk, the list
// position text of Class118's elements, Class115's describe, Class385's
// evaluate and Class671's copy.
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/operand_ops.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/routines.h"

namespace corvale::guest::script::oplike {

namespace {

constexpr u32 kClass115Handle = 12, kClass115Slots = 16, kClass115Block = 24;

}  // namespace

GUEST_MEMBER_DESTRUCTOR(0x821E8E20, ops::kClass448Table, {});

u32 Class448Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) { g.Call(routine::Class448DestroyBody, op); });
}
GUEST_FUNCTION(0x821E8F60, Class448Delete);

GUEST_MEMBER_VISIT(0x821EB2E8, ops::kClass529Table, {});
GUEST_MEMBER_DESTRUCTOR(0x821EB620, ops::kClass529Table, {});

u32 Class529Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) { g.Call(routine::Class529DestroyBody, op); });
}
GUEST_FUNCTION(0x821EB750, Class529Delete);

// The second text for the current element of the Class118 that holds it,
// the first for any other element. The two texts are read in the order the
// title lists them: 0x82012E04 first, 0x82012E00 second.
void Class118DescribeListPosition(Guest& g, u32 element, u32 text) {
  const bool current = (g.Call(guest::script::routine::TestClass118CurrentChild, element) & 0xFF) != 0;
  g.Call(guest::core::routine::StrCat, text, current ? u32{title::kListPositionCurrent} : u32{title::kListPositionOther});
}
GUEST_FUNCTION(0x821E9068, Class118DescribeListPosition);

// The handle's object name through the name format; then, when the op owns
// an element block, its elements' texts, closed by the separator when the
// first of the four slots holds an element and by the closing text
// otherwise.
void Class115Describe(Guest& g, u32 op, u32 text, const Class115Texts& texts) {
  const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, op + kClass115Handle);
  describe::AppendFormat(g, text, texts.name_format, name);
  const u32 block = g.Read<u32>(op + kClass115Block);
  if (block == 0 || (block & members::kUnsetTag) != 0) return;
  if (DescribeElementArray(g, block, text, 0, texts.array) == 0) return;
  const u32 slots = g.Read<u32>(op + kClass115Slots);
  const bool first = slots != 0 && CountedArrayCount(g, slots) != 0 && g.Read<u32>(slots) != 0;
  g.Call(guest::core::routine::StrCat, text, first ? texts.separator : texts.closing);
}

// The object this op works on comes from a query that never finds one, so
// the value is always the default float.
float Class385Evaluate(Guest& g, u32) {
  g.Call(guest::objects::routine::ReturnZero);
  return g.Read<float>(guest::core::title::kFloatZero);
}

// The type-query entries: the class's type getter's descriptor.
template <u32 Getter>
u32 TypeOf(Guest& g, u32) {
  return g.CallAt<u32>(Getter);
}
u32 Class118TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(ops::routine::Class118GetType)>(g, object); }
u32 Class115TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(ops::routine::Class115GetType)>(g, object); }
u32 Class178TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(guest::script::routine::Class178GetType)>(g, object); }
u32 Class394TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(ops::routine::Class394GetType)>(g, object); }
u32 Class499TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(ops::routine::Class499GetType)>(g, object); }
u32 Class291TypeOf(Guest& g, u32 object) { return TypeOf<AddressOf(guest::script::routine::Class291GetType)>(g, object); }

// From a Class671 source only: the whole flag word, the words +12, the three
// floats bit for bit and the 16-bit words +28 to +40 except the two bytes
// at +34.
void Class671CopyFrom(Guest& g, u32 object, u32 source) {
  if (guest::classes::DynamicCast<AddressOf(ops::routine::Class671GetType)>(g, source) == 0) return;
  for (const u32 at : {8u, 12u, 16u, 20u, 24u}) g.Write<u32>(object + at, g.Read<u32>(source + at));
  for (const u32 at : {28u, 30u, 32u, 36u, 38u, 40u}) g.Write<u16>(object + at, g.Read<u16>(source + at));
}

}  // namespace corvale::guest::script::oplike
