// The property ops of the scene objects of the BaseClassA family: an op reads
// or writes, by the code in its mode word, a placement value (position and
// offset fields, the world position, the position among the siblings, the
// value pair of the object's class), a value triple or pair, a flag bit or
// the clamped level, or reads the counter of a world object. Reads answer K0
// without an object of the family or for a code outside the class's table;
// writes then change nothing. A flag is written as set unless the value
// equals K0 (a NaN sets it).
#include <iterator>

#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;
using Layout = elements::TrackedElementLayout;

// The op: +8 the object's reference, +44 the code (a u32 mode, or the select
// flag op's u8 selector).
constexpr u32 kObjectRef = 8;
constexpr u32 kCode = 44;

// The object's value pairs: slot 15 sets the first pair (object, pair), slot
// 16 gets it and slot 17 the second pair (result buffer, object) -> the
// pair's address, slot 18 sets the second pair.
constexpr u32 kSlotSetPair = 15, kSlotGetPair = 16, kSlotGetSecondPair = 17, kSlotSetSecondPair = 18;
// A group's current child.
constexpr u32 kGroupCurrentChild = 592;
constexpr u32 kMatrixBytes = 64;

// How a code reads and writes its property.
enum class Kind : u8 {
  kField,       // the f32 at `at`; a write stores there
  kWorld,       // the f32 at `at` of the world matrix; read only
  kPair,        // lane `at` of a value pair; a write replaces lane `written`
  kExtent,      // the f32 at `at` of the bounds' extent; read only
  kChildIndex,  // the position among the parent's children; a write moves the
                // object there and stores the value at `written` too
};
// What a stored field is followed by.
enum class After : u8 { kNothing, kRefresh, kPropagate };

struct Code {
  Kind kind;
  u32 at;
  u32 written;
  After after;
};

constexpr u32 kX = offsetof(Layout, position), kOffset = offsetof(Layout, translation);
// The placement op's thirteen codes. The pair codes are the object's class
// pair: code 4 reads the first value but writes the second, code 5 reads the
// second and writes the first; the title's scripts are written against that.
constexpr Code kPlacementCodes[] = {
    {Kind::kField, kX, kX, After::kRefresh},                        // 0
    {Kind::kField, kX + 8, kX + 8, After::kRefresh},                // 1
    {Kind::kWorld, 48, 0, After::kNothing},                         // 2: world x
    {Kind::kWorld, 56, 0, After::kNothing},                         // 3: world z
    {Kind::kPair, 0, 1, After::kNothing},                           // 4
    {Kind::kPair, 1, 0, After::kNothing},                           // 5
    {Kind::kChildIndex, 0, kOffset, After::kRefresh},               // 6
    {Kind::kField, kX + 24, kX + 24, After::kPropagate},            // 7
    {Kind::kField, kOffset, kOffset, After::kRefresh},              // 8
    {Kind::kField, kOffset + 8, kOffset + 8, After::kRefresh},      // 9
    {Kind::kField, kOffset + 4, kOffset + 4, After::kRefresh},      // 10
    {Kind::kField, kX + 4, kX + 4, After::kRefresh},                // 11
    {Kind::kWorld, 52, 0, After::kNothing},                         // 12: world y
};
// The pair op's codes: the object's second pair (lane for lane), the bounds'
// extent and two scale values.
constexpr u32 kScale = offsetof(Layout, scale);
constexpr Code kPairCodes[] = {
    {Kind::kPair, 0, 0, After::kNothing},                     // 0
    {Kind::kPair, 1, 1, After::kNothing},                     // 1
    {Kind::kExtent, 0, 0, After::kNothing},                   // 2
    {Kind::kExtent, 8, 0, After::kNothing},                   // 3
    {Kind::kField, kScale, kScale, After::kPropagate},        // 4
    {Kind::kField, kScale + 8, kScale + 8, After::kPropagate},  // 5
};
// The triple op's codes: the rotation's three values.
constexpr u32 kRotation = offsetof(Layout, rotation);
constexpr Code kTripleCodes[] = {
    {Kind::kField, kRotation, kRotation, After::kPropagate},
    {Kind::kField, kRotation + 4, kRotation + 4, After::kPropagate},
    {Kind::kField, kRotation + 8, kRotation + 8, After::kPropagate},
};

// The slots of one class's value pair.
struct PairSlots {
  u32 get, set;
};
constexpr PairSlots kPlacementPair = {kSlotGetPair, kSlotSetPair};
constexpr PairSlots kSecondPair = {kSlotGetSecondPair, kSlotSetSecondPair};

u32 BaseObject(Guest& g, u32 op) {
  return g.Call(sr::ResolveObjectParam, op + kObjectRef, g.Call(sr::BaseClassAGetType), 1u);  // CopyEvaluatedValue
}

// The refresh that some reads run first on the object's refresh owner.
void RefreshOwner(Guest& g, u32 object) {
  if (const u32 owner = g.Read<u32>(object + offsetof(Layout, table_owner))) g.Call(er::RefreshIfFlagged, owner);
}

// The pair the getter slot answers, copied into `out` (8 bytes).
void GetPair(Guest& g, u32 object, u32 slot, u32 out) {
  const u32 pair = g.CallAt<u32>(g.Read<u32>(g.Read<u32>(object) + 4 * slot), out + 8, object);
  g.Write<u64>(out, g.Read<u64>(pair));
}

float ReadCode(Guest& g, u32 object, const Code& code, PairSlots slots) {
  GuestFrame frame(g, kMatrixBytes);
  const u32 buffer = frame.Locals();
  switch (code.kind) {
    case Kind::kField:
      return g.Read<float>(object + code.at);
    case Kind::kWorld:
      g.Call(er::TrackedElementComputeWorldMatrix, buffer, object);  // ComputeWorldMatrix
      return g.Read<float>(buffer + code.at);
    case Kind::kPair:
      GetPair(g, object, slots.get, buffer);
      return g.Read<float>(buffer + 4 * code.at);
    case Kind::kExtent:
      g.Call(sr::GetBoundsExtent, buffer, object);  // CompareVec4Pair
      return g.Read<float>(buffer + code.at);
    case Kind::kChildIndex:
      EnterScalarFloatMode(g.ctx);
      return static_cast<float>(g.Call(er::TrackedElementGetChildIndex, object));
  }
  return K0(g);
}

void StoreField(Guest& g, u32 object, u32 at, float value, After after) {
  g.Write<float>(object + at, value);
  if (after == After::kRefresh) g.Call(er::PropagateFlagsToChildrenC, object);  // RefreshAfterPropertyChange
  if (after == After::kPropagate) g.Call(er::PropagateFlagsToChildrenB, object);
}

void WriteCode(Guest& g, u32 object, const Code& code, PairSlots slots, double value) {
  EnterScalarFloatMode(g.ctx);
  const float v = static_cast<float>(value);
  switch (code.kind) {
    case Kind::kField:
      StoreField(g, object, code.written, v, code.after);
      return;
    case Kind::kPair: {
      GuestFrame frame(g, 32);
      const u32 pair = frame.Locals();
      GetPair(g, object, slots.get, pair);
      g.Write<float>(pair + 4 * code.written, v);
      g.CallVirtual(object, slots.set, pair);
      return;
    }
    case Kind::kChildIndex:
      g.Call(er::TrackedElementSetChildIndex, object,
             static_cast<s32>(ConvertToWordTruncated(value)));  // FindListEntryWithMembers
      StoreField(g, object, code.written, v, code.after);
      return;
    case Kind::kWorld:
    case Kind::kExtent:
      return;
  }
}

// One op class's codes, the slots of its value pair and whether its reads
// refresh the object's refresh owner first (its writes never do).
struct PropertyClass {
  const Code* codes;
  u32 count;
  PairSlots pair;
  bool refreshes;
};
constexpr PropertyClass kPlacement = {kPlacementCodes, std::size(kPlacementCodes), kPlacementPair, true};
constexpr PropertyClass kTriple = {kTripleCodes, std::size(kTripleCodes), kSecondPair, false};
constexpr PropertyClass kPairValues = {kPairCodes, std::size(kPairCodes), kSecondPair, true};

// The code of the op's mode word, or null outside the class's table.
const Code* CodeOf(Guest& g, u32 op, const PropertyClass& properties) {
  const u32 mode = g.Read<u32>(op + kCode);
  return mode < properties.count ? &properties.codes[mode] : nullptr;
}

float ReadProperty(Guest& g, u32 op, const PropertyClass& properties) {
  const u32 object = BaseObject(g, op);
  if (object == 0) return K0(g);
  if (properties.refreshes) RefreshOwner(g, object);
  const Code* code = CodeOf(g, op, properties);
  return code != nullptr ? ReadCode(g, object, *code, properties.pair) : K0(g);
}

void WriteProperty(Guest& g, u32 op, const PropertyClass& properties, double value) {
  const u32 object = BaseObject(g, op);
  if (object == 0) return;
  if (const Code* code = CodeOf(g, op, properties)) WriteCode(g, object, *code, properties.pair, value);
}

float Answer(Guest& g, bool yes) { return yes ? K1(g) : K0(g); }
bool Flag(Guest& g, u32 object, u32 bit) { return (g.Read<u32>(object + offsetof(Layout, flags)) & bit) != 0; }
// The flag a value writes: clear only for K0 exactly (a NaN sets it).
u8 FlagOf(Guest& g, double value) {
  EnterScalarFloatMode(g.ctx);
  return value == static_cast<double>(K0(g)) ? 0 : 1;
}

}  // namespace

float ObjectPlacementOpExecute(Guest& g, u32 op) { return ReadProperty(g, op, kPlacement); }
GUEST_FUNCTION(0x8224E458, ObjectPlacementOpExecute);

void ObjectPlacementOpStore(Guest& g, u32 op, double value) { WriteProperty(g, op, kPlacement, value); }
GUEST_FUNCTION(0x8224E5C8, ObjectPlacementOpStore);

float ObjectTripleValueOpExecute(Guest& g, u32 op) { return ReadProperty(g, op, kTriple); }
GUEST_FUNCTION(0x8224E888, ObjectTripleValueOpExecute);

void ObjectTripleValueOpStore(Guest& g, u32 op, double value) { WriteProperty(g, op, kTriple, value); }
GUEST_FUNCTION(0x8224E908, ObjectTripleValueOpStore);

float ObjectPairValueOpExecute(Guest& g, u32 op) { return ReadProperty(g, op, kPairValues); }
GUEST_FUNCTION(0x8224E988, ObjectPairValueOpExecute);

void ObjectPairValueOpStore(Guest& g, u32 op, double value) { WriteProperty(g, op, kPairValues, value); }
GUEST_FUNCTION(0x8224EA88, ObjectPairValueOpStore);

// Flag pair A reads bit 0x4 and writes bit 0x8; pair B reads 0x1 and writes
// 0x2 (each setter compares both bits).
float ObjectFlagPairAOpExecute(Guest& g, u32 op) {
  const u32 object = BaseObject(g, op);
  return object != 0 ? Answer(g, Flag(g, object, 0x4)) : K0(g);
}
GUEST_FUNCTION(0x8224DFA8, ObjectFlagPairAOpExecute);

void ObjectFlagPairAOpStore(Guest& g, u32 op, double value) {
  if (const u32 object = BaseObject(g, op)) g.Call(sr::SetFlag8AndNotify, object, FlagOf(g, value));  // SetFlagBit3AndNotify
}
GUEST_FUNCTION(0x8224E010, ObjectFlagPairAOpStore);

float ObjectFlagPairBOpExecute(Guest& g, u32 op) {
  const u32 object = BaseObject(g, op);
  return object != 0 ? Answer(g, Flag(g, object, 0x1)) : K0(g);
}
GUEST_FUNCTION(0x8224EEF8, ObjectFlagPairBOpExecute);

void ObjectFlagPairBOpStore(Guest& g, u32 op, double value) {
  if (const u32 object = BaseObject(g, op)) g.Call(sr::SetFlagBit1AndNotify, object, FlagOf(g, value));
}
GUEST_FUNCTION(0x8224EF60, ObjectFlagPairBOpStore);

// Selector 0: bit 0x20, written as the object's being its group's current
// child; any other selector: bit 0x10.
float ObjectSelectFlagOpExecute(Guest& g, u32 op) {
  const u32 object = BaseObject(g, op);
  if (object == 0) return K0(g);
  return Answer(g, Flag(g, object, g.Read<u8>(op + kCode) != 0 ? 0x10 : 0x20));
}
GUEST_FUNCTION(0x8224E080, ObjectSelectFlagOpExecute);

// The bit-0x10 setter hands a word on to the owner it notifies; the op has
// none to give and hands on 0.
void ObjectSelectFlagOpStore(Guest& g, u32 op, double value) {
  const u32 object = BaseObject(g, op);
  if (object == 0) return;
  const u8 set = FlagOf(g, value);
  if (g.Read<u8>(op + kCode) != 0) {
    g.Call(sr::SetFlagBit4AndNotify, object, set, 0u);  // SetFlagBit4AndNotifyOwner
    return;
  }
  const u32 group = g.Read<u32>(object + offsetof(Layout, host));
  if (group == 0) return;
  if (set != 0) {
    g.Call(guest::script::ui::routine::FocusHostSetSelected, group, object);  // SetCurrentChild
  } else if (g.Read<u32>(group + kGroupCurrentChild) == object) {
    g.Call(guest::script::ui::routine::FocusHostSetSelected, group, 0u);
  }
}
GUEST_FUNCTION(0x8224E0F8, ObjectSelectFlagOpStore);

float ObjectFlagBit7TestOpExecute(Guest& g, u32 op) {
  const u32 object = BaseObject(g, op);
  return object != 0 ? Answer(g, Flag(g, object, 0x80)) : K0(g);
}
GUEST_FUNCTION(0x8224E340, ObjectFlagBit7TestOpExecute);

float ObjectClampedValueOpExecute(Guest& g, u32 op) {
  const u32 object = BaseObject(g, op);
  return object != 0 ? g.Read<float>(object + offsetof(Layout, opacity)) : K0(g);
}
GUEST_FUNCTION(0x8224E3A8, ObjectClampedValueOpExecute);

void ObjectClampedValueOpStore(Guest& g, u32 op, double value) {
  if (const u32 object = BaseObject(g, op)) g.Call(er::SetNodeClampedScalar, object, value);  // SetClampedValue176
}
GUEST_FUNCTION(0x8224E400, ObjectClampedValueOpStore);

// Any live object: its node's level word.
float ObjectCounterOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0) return K0(g);
  const s32 count = static_cast<s32>(
      g.Call(guest::objects::routine::SpatialNodeGetExtraWord, object + flow::kEntityNode));  // ReadRecordWord436
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(count);
}
GUEST_FUNCTION(0x8224F100, ObjectCounterOpExecute);

}  // namespace corvale::guest::script::commands
