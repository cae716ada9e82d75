// The component and typed-object property ops: a text object's length, four
// floats, flag and float list; a sub-record's counters and its two keyed
// values; a typed object's flag word; the two flag bytes of an object's
// current component; a keyed child's flag; quantities of an object's motion
// vector; and values of the slot object behind an object's slot table. A
// read answers the value in f1 (K0 when the object, component or slot object
// is missing); a write takes the value in f1 and does nothing without its
// object. Flags read as K1 or K0 and are written as set unless the value
// equals K0, so that a NaN sets them.
#include <bit>
#include <iterator>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/class_bodies.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;
namespace er = guest::script::elements::routine;
namespace mr = guest::math::routine;
using guest::script::flow::kEntityMotion;
using guest::script::flow::kEntityNode;

// The ops' shared fields: +8 the object's reference, +44 the mode, +48 the
// parameter element.
constexpr u32 kObjectRef = 8;
constexpr u32 kMode = 44;
constexpr u32 kParameter = 48;

float Answer(Guest& g, bool yes) { return yes ? K1(g) : K0(g); }
// A flag's value as written: set unless it equals K0 (a NaN is set).
bool FlagOf(Guest& g, double value) { return value != static_cast<double>(K0(g)); }
// The op's float parameter at `slot` as an index.
s32 ParameterIndex(Guest& g, u32 op, u32 slot) { return IntParam(g, op + slot); }

// The typed object the op's reference record designates, or 0.
template <class GetType>
u32 TypedObject(Guest& g, u32 op, const GetType& get_type) {
  return g.Call(sr::ResolveObjectParam, op + kObjectRef, g.Call(get_type), 1u);  // CopyEvaluatedValue
}

// Single-precision vector arithmetic as the title's code does it: products
// summed with fused single-precision multiply-adds.
float Dot3(float x, float y, float z, float a, float b, float c) {
  return static_cast<float>(MultiplyAddSingle(z, c, MultiplyAddSingle(y, b, MultiplySingle(x, a))));
}
float Length3(float x, float y, float z) { return static_cast<float>(SquareRootSingle(Dot3(x, y, z, x, y, z))); }
float LengthOfVector(Guest& g, u32 v) { return Length3(g.Read<float>(v), g.Read<float>(v + 4), g.Read<float>(v + 8)); }

}  // namespace

// ---------------------------------------------------------------------------
// TextObjectValueOp: the Class6B1A8F96 text object.

namespace {

constexpr u32 kTextFlags = 304;  // u16, bit 0x1
constexpr u16 kTextFlag = 0x1;
constexpr u32 kFloatList = 324;
constexpr u32 kFirstPair = 356, kSecondPair = 364;

enum class TextField { kLength, kFloat, kFlag, kListEntry, kNone };
struct TextCode {
  TextField field;
  u32 offset;  // of the float
};
// Codes 1-4 are the two float pairs, read and written one float at a time.
constexpr TextCode kTextCodes[] = {
    {TextField::kLength, 0},          {TextField::kFloat, kFirstPair}, {TextField::kFloat, kFirstPair + 4},
    {TextField::kFloat, kSecondPair}, {TextField::kFloat, kSecondPair + 4}, {TextField::kFlag, 0},
    {TextField::kListEntry, 0},
};
TextCode TextCodeOf(Guest& g, u32 op) {
  const u32 mode = g.Read<u32>(op + kMode);
  return mode < std::size(kTextCodes) ? kTextCodes[mode] : TextCode{TextField::kNone, 0};
}

u32 TextObject(Guest& g, u32 op) { return TypedObject(g, op, sr::Class6B1A8F96GetType); }

// The list entry the parameter names, or -1 when it lies outside the list.
s32 ListIndex(Guest& g, u32 op, u32 object) {
  const s32 n = ParameterIndex(g, op, kParameter);
  return n >= 0 && static_cast<u32>(n) < CountedArrayCount(g, g.Read<u32>(object + kFloatList)) ? n : -1;
}

}  // namespace

float TextObjectValueOpExecute(Guest& g, u32 op) {
  const u32 object = TextObject(g, op);
  if (object == 0) return K0(g);
  const TextCode code = TextCodeOf(g, op);
  switch (code.field) {
    case TextField::kLength:
      return static_cast<float>(g.Call(guest::core::routine::WStrLen, g.Call(sr::GetTargetPointerOrDefault, object)));
    case TextField::kFloat:
      return g.Read<float>(object + code.offset);
    case TextField::kFlag:
      return Answer(g, (g.Read<u16>(object + kTextFlags) & kTextFlag) != 0);
    case TextField::kListEntry: {
      const s32 n = ListIndex(g, op, object);
      return n < 0 ? K0(g) : g.Read<float>(g.Read<u32>(object + kFloatList) + 4 * static_cast<u32>(n));
    }
    case TextField::kNone:
      break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224EB88, TextObjectValueOpExecute);

void TextObjectValueOpStore(Guest& g, u32 op, double value) {
  const u32 object = TextObject(g, op);
  if (object == 0) return;
  const TextCode code = TextCodeOf(g, op);
  switch (code.field) {
    case TextField::kFloat: {
      // The pair as stored, with the one float replaced.
      const u32 base = code.offset < kSecondPair ? kFirstPair : kSecondPair;
      GuestFrame frame(g, 16);
      const u32 pair = frame.Locals();
      g.Write<u64>(pair, g.Read<u64>(object + base));
      g.Write<float>(pair + (code.offset - base), static_cast<float>(value));
      if (base == kFirstPair) {
        g.Call(er::Class6B1A8F96SetFloatPairAt356, object, pair);  // SetFloatPair356
      } else {
        g.Call(er::Class6B1A8F96SetFloatPairAt364, object, pair);  // SetFloatPair364
      }
      return;
    }
    case TextField::kFlag: {
      const u16 flags = g.Read<u16>(object + kTextFlags);
      const bool on = FlagOf(g, value);
      if (on == ((flags & kTextFlag) != 0)) return;
      g.Write<u16>(object + kTextFlags, on ? static_cast<u16>(flags | kTextFlag) : static_cast<u16>(flags & ~kTextFlag));
      g.Call(er::PropagateFlagsToChildren, object);
      return;
    }
    case TextField::kListEntry: {
      const s32 n = ListIndex(g, op, object);
      if (n >= 0) guest::script::classes::SetIndexedFloat(g, object, n, value);  // SetFloatListEntry
      return;
    }
    case TextField::kLength:
    case TextField::kNone:
      return;
  }
}
GUEST_FUNCTION(0x8224ED38, TextObjectValueOpStore);

// ---------------------------------------------------------------------------
// SubRecordValueOp: the counters of a Class9313D8A8 object's sub-record and
// its two keyed values.

namespace {

constexpr u32 kSubRecord = 324;
constexpr u32 kSubRecordCounters[] = {28, 20, 24, 32};  // s32, codes 0-3
constexpr u32 kSlotValueByFloat = 16;  // (record, float's bits) -> s32
constexpr u32 kSlotValueByIndex = 17;  // (record, index) -> a float's bits

}  // namespace

float SubRecordValueOpExecute(Guest& g, u32 op) {
  const u32 object = TypedObject(g, op, cr::Class9313D8A8GetType);
  if (object == 0) return K0(g);
  const u32 record = ElementOf(g.Read<u32>(object + kSubRecord));
  if (record == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kMode);
  if (mode < std::size(kSubRecordCounters)) return static_cast<float>(g.Read<s32>(record + kSubRecordCounters[mode]));
  if (mode == 4) {
    const u32 bits = g.CallVirtual<u32>(record, kSlotValueByIndex, ParameterIndex(g, op, kParameter));
    return std::bit_cast<float>(bits);
  }
  if (mode == 5) {
    const float key = FloatParam(g, op + kParameter);
    return static_cast<float>(g.CallVirtual<s32>(record, kSlotValueByFloat, std::bit_cast<u32>(key)));
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224E1B0, SubRecordValueOpExecute);

// ---------------------------------------------------------------------------
// TypedFlagOp: bit 0x1 of a Class7F6D0448 object's word at +336.

namespace {
constexpr u32 kTypedFlags = 336;
u32 FlagObject(Guest& g, u32 op) { return TypedObject(g, op, cr::Class7F6D0448GetType); }
}  // namespace

float TypedFlagOpExecute(Guest& g, u32 op) {
  const u32 object = FlagObject(g, op);
  if (object == 0) return K0(g);
  return Answer(g, (g.Read<u32>(object + kTypedFlags) & 0x1) != 0);
}
GUEST_FUNCTION(0x8224DED0, TypedFlagOpExecute);

void TypedFlagOpStore(Guest& g, u32 op, double value) {
  const u32 object = FlagObject(g, op);
  if (object == 0) return;
  g.Call(er::SetStateBitAndNotify, object, u8{FlagOf(g, value) ? u8{1} : u8{0}});  // SetFlag336AndNotify
}
GUEST_FUNCTION(0x8224DF38, TypedFlagOpStore);

// ---------------------------------------------------------------------------
// ComponentFlagOp: the flag bytes of the object's current Class242
// component, mode 0 the byte at +56, mode 1 the byte at +57.

namespace {

constexpr u32 kComponentMode = 52;
constexpr u32 kComponentFlagBytes[] = {56, 57};

// The flag byte's address, or 0 without an object or component or for a
// mode outside the two.
u32 ComponentFlag(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0) return 0;
  const u32 component = g.Call(sr::GetCurrentClass242Entry, object);  // GetCurrentComponent
  const u32 mode = g.Read<u32>(op + kComponentMode);
  if (component == 0 || mode >= std::size(kComponentFlagBytes)) return 0;
  return component + kComponentFlagBytes[mode];
}

}  // namespace

float ComponentFlagOpExecute(Guest& g, u32 op) {
  const u32 flag = ComponentFlag(g, op);
  return Answer(g, flag != 0 && g.Read<u8>(flag) != 0);
}
GUEST_FUNCTION(0x8224EFD0, ComponentFlagOpExecute);

void ComponentFlagOpStore(Guest& g, u32 op, double value) {
  if (const u32 flag = ComponentFlag(g, op)) g.Write<u8>(flag, FlagOf(g, value) ? 1 : 0);
}
GUEST_FUNCTION(0x8224F058, ComponentFlagOpStore);

// ---------------------------------------------------------------------------
// ChildFlagTestOp: the object's keyed child of the default child class.

namespace {
constexpr u32 kChildKey = 52;
constexpr u32 kTestSwitch = 76;
constexpr u32 kChildFlags = 48;  // u16, bit 0x1
}  // namespace

// With the switch on the answer is the plain 1.0 for a child whose flag is
// clear and 0.0 for one whose flag is set.
float ChildFlagTestOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  GuestFrame frame(g, 16);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, op + kChildKey, key);
  if (object == 0) return K0(g);
  const u32 child = g.Call(guest::script::keys::routine::AcquireDefaultObject, object, key, 0u, 0u);
  if (child == 0) return K0(g);
  if (g.Read<u8>(op + kTestSwitch) == 0) return K1(g);
  return (g.Read<u16>(child + kChildFlags) & 0x1) == 0 ? 1.0f : 0.0f;
}
GUEST_FUNCTION(0x8224DA78, ChildFlagTestOpExecute);

// ---------------------------------------------------------------------------
// ObjectVectorQueryOp: the object's motion vector V (the 16 bytes the word at
// +748 addresses, a zero vector without one), by the code at +8.

namespace {
constexpr u32 kVectorCode = 8;
constexpr u32 kVectorObjectRef = 12;
}  // namespace

float ObjectVectorQueryOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kVectorObjectRef, 1u);
  if (object == 0) return K0(g);
  const u32 code = g.Read<u32>(op + kVectorCode);
  if (code > 9) return K0(g);
  GuestFrame frame(g, 16);
  const u32 v = frame.Locals();
  const u32 motion = g.Read<u32>(object + kEntityMotion);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(v + i, motion != 0 ? g.Read<u32>(motion + i) : 0);
  const float x = g.Read<float>(v), y = g.Read<float>(v + 4), z = g.Read<float>(v + 8);
  EnterScalarFloatMode(g.ctx);
  switch (code) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3:
      g.Call(mr::Vec3Normalize, v);
      return g.Call(mr::HeadingFromDirection, v);  // VecMath::FloatKernelC
    case 4:
      g.Call(mr::Vec3Normalize, v);
      return g.Call(mr::ClampedArcSine, g.Read<float>(v + 8));
    case 5:
    case 6:
    case 7: {
      const u32 row = g.Call(sr::GetRefreshedSubobject, object) + 16 * (code - 5);
      return Dot3(x, y, z, g.Read<float>(row), g.Read<float>(row + 4), g.Read<float>(row + 8));
    }
    case 8: return Length3(x, y, z);
    default: return Length3(x, y, K0(g));
  }
}
GUEST_FUNCTION(0x8224D908, ObjectVectorQueryOpExecute);

// ---------------------------------------------------------------------------
// SlotComponentValueOp: the Class563 slot object W of the object's slot
// table, asked by the mode at +52 about the entry the selector at +100
// picks.

namespace {

constexpr u32 kSlotMode = 52;
constexpr u32 kSlotRecord = 56;
constexpr u32 kSlotParameter = 96;
constexpr u32 kSlotSelector = 100;
constexpr u32 kObjectSlotCount = 648;
constexpr u32 kEntryIndexByte = 252;  // u8 of the picked entry
// The entry record's object (+36) and its flag word (+248).
constexpr u32 kEntryObject = 36;
constexpr u32 kEntryObjectFlags = 248;
// The slot object's virtuals.
constexpr u32 kSlotHasCurrent = 22, kSlotCurrent = 19, kSlotIndexOfRecord = 77;
constexpr u32 kSlotEntry = 55, kSlotRate = 27, kSlotState = 66, kSlotCount = 76;
constexpr u32 kSlotValue = 74, kSlotSetValue = 75, kSlotVectors = 25;
constexpr u32 kValueMode = 5;

struct SlotObjects {
  u32 object, slots;
};
SlotObjects SlotObjectsOf(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0) return {0, 0};
  const u32 slot = g.Call(guest::render::routine::GetSlotObject, object + kEntityNode);
  return {object, g.Call(guest::effects::routine::Class563DynamicCast, slot)};
}

// The entry index for modes other than 3, 4 and 5, or -1 when the selector
// finds none. The slot parameter is an index into the object's slot list; a
// negative one counts as out of range with the others past the count.
s32 SelectedEntry(Guest& g, u32 op, SlotObjects s) {
  switch (g.Read<u32>(op + kSlotSelector)) {
    case 0: {
      // A bool answer: its low byte.
      if ((g.CallVirtual<u32>(s.slots, kSlotHasCurrent) & 0xFF) == 0) return -1;
      GuestFrame frame(g, 16);
      const u32 out = frame.Locals();
      g.Write<s32>(out, -1);
      const u32 current = g.CallVirtual<u32>(s.slots, kSlotCurrent, out);
      return g.Read<u8>(current + kEntryIndexByte);
    }
    case 1:
      return g.CallVirtual<s32>(s.slots, kSlotIndexOfRecord, op + kSlotRecord);
    case 2: {
      const s32 n = ParameterIndex(g, op, kSlotParameter);
      if (static_cast<u32>(n) >= g.Read<u32>(s.object + kObjectSlotCount)) return -1;
      const u32 table = s.object + kEntityNode;
      const s32 k = g.Call(guest::render::routine::FindRecordForSlot, table, n, 1u);  // LookupSlotIndex
      if (k < 0) return -1;
      GuestFrame frame(g, 16);
      const u32 out = frame.Locals();
      g.Call(guest::render::routine::ResolveLinkedHandle, table, static_cast<u32>(k), out);
      const u32 linked = g.Read<u32>(out);
      return linked != 0 ? g.Read<u8>(linked + kEntryIndexByte) : 0;
    }
    default:
      return 0;
  }
}

u32 EntryObjectFlags(Guest& g, u32 slots, s32 i) {
  const u32 entry = g.CallVirtual<u32>(slots, kSlotEntry, i);
  return g.Read<u32>(g.Read<u32>(entry + kEntryObject) + kEntryObjectFlags);
}

}  // namespace

float SlotComponentValueOpExecute(Guest& g, u32 op) {
  const SlotObjects s = SlotObjectsOf(g, op);
  if (s.slots == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kSlotMode);
  s32 i = 0;
  if (mode < 3 || mode > 5) {
    i = SelectedEntry(g, op, s);
    if (i == -1) return K0(g);
  }
  switch (mode) {
    case 0: return Answer(g, (EntryObjectFlags(g, s.slots, i) & 0x40) == 0);
    case 1: {
      // A zero rate gives the IEEE quotient.
      GuestFrame frame(g, 16);
      const u32 out = frame.Locals();
      g.CallVirtual<void>(s.slots, kSlotRate, i, out, out + 4);
      EnterScalarFloatMode(g.ctx);
      return static_cast<float>(DivideSingle(K1(g), g.Read<float>(out)));
    }
    case 2: return Answer(g, (EntryObjectFlags(g, s.slots, i) & 0x10) != 0);
    case 3: return Answer(g, (g.CallVirtual<u32>(s.slots, kSlotState, i) & 0xFF) == 0);
    case 4: return static_cast<float>(g.CallVirtual<u32>(s.slots, kSlotCount, i) & 0xFF);
    case 5: return g.CallVirtual<float>(s.slots, kSlotValue, i);
    case 7:
    case 8: {
      GuestFrame frame(g, 32);
      const u32 first = frame.Locals(), second = first + 16;
      g.CallVirtual<void>(s.slots, kSlotVectors, i, first, second);
      EnterScalarFloatMode(g.ctx);
      return LengthOfVector(g, mode == 7 ? first : second);
    }
    default: return K0(g);
  }
}
GUEST_FUNCTION(0x8224DB38, SlotComponentValueOpExecute);

void SlotComponentValueOpStore(Guest& g, u32 op, double value) {
  const SlotObjects s = SlotObjectsOf(g, op);
  if (s.slots == 0 || g.Read<u32>(op + kSlotMode) != kValueMode) return;
  g.CallVirtual<void>(s.slots, kSlotSetValue, value);
}
GUEST_FUNCTION(0x8224DE50, SlotComponentValueOpStore);

}  // namespace corvale::guest::script::commands
