// The object value ops: a property of the current component of the object an
// op names (read, and three scene floats written), a field of the object's
// motion record or its own value at +172 (read and written under the same
// codes: angles wrapped by one turn, pitches and levels clamped), and a float
// of the component a key designates.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace fr = guest::script::flow::routine;
namespace ct = guest::core::title;
using flow::MotionState;

// The op: +8 the object reference, +52 the value code (or the component
// key's parameter slot), +76 which float of the keyed component.
constexpr u32 kObjectRef = 8;
constexpr u32 kCode = 52;
constexpr u32 kKey = 52;
constexpr u32 kFloatSelector = 76;

// The current component: its owner and its integer property; the owner's
// slot object's integer (a virtual) and the scene object's three floats.
constexpr u32 kComponentOwner = 4;
constexpr u32 kComponentInteger = 80;
constexpr u32 kSlotObjectInteger = 21;
constexpr u32 kSceneFloats = 1968;

// The float every object carries, and the motion record's fields that the
// record has no names for.
constexpr u32 kObjectValue = 172;
constexpr u32 kMotionLevel = 48;
constexpr u32 kMotionValueC = 92;
constexpr u32 kMotionValueD = 212;

// A keyed component: its owner (whose +684 holds 32-byte records) and its
// definition (whose byte +20 picks the record); the record's two floats.
constexpr u32 kKeyedOwner = 4;
constexpr u32 kKeyedDefinition = 8;
constexpr u32 kDefinitionRecordIndex = 20;
constexpr u32 kOwnerRecords = 684;
constexpr u32 kRecordSize = 32;
constexpr u32 kRecordFirstFloat = 16;
constexpr u32 kRecordSecondFloat = 20;

u32 ObjectOf(Guest& g, u32 op) { return g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u); }

// ---------------------------------------------------------------------------
// The current component's properties: codes 6 to 16; only the three scene
// floats are written.
enum class Property { kNone, kReadyA, kSlotInteger, kScaledInteger, kReadyB, kRenderKind, kSceneFloat };
struct PropertyCode {
  Property property;
  u32 index = 0;  // which scene float
};
constexpr u32 kFirstPropertyCode = 6;
constexpr PropertyCode kPropertyCodes[] = {
    {Property::kReadyA},        // 6
    {Property::kSlotInteger},   // 7
    {Property::kScaledInteger}, // 8
    {Property::kNone},          // 9
    {Property::kReadyB},        // 10
    {Property::kRenderKind},    // 11
    {Property::kNone},          // 12
    {Property::kNone},          // 13
    {Property::kSceneFloat, 0}, // 14
    {Property::kSceneFloat, 1}, // 15
    {Property::kSceneFloat, 2}, // 16
};

const PropertyCode* PropertyOf(u32 code) {
  if (code < kFirstPropertyCode || code - kFirstPropertyCode >= std::size(kPropertyCodes)) return nullptr;
  return &kPropertyCodes[code - kFirstPropertyCode];
}

u32 CurrentComponentOf(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  return object == 0 ? 0 : g.Call(sr::GetCurrentClass187Entry, object);
}
u32 SlotObjectOf(Guest& g, u32 component) {
  return g.Call(guest::render::routine::GetSlotObject, g.Read<u32>(component + kComponentOwner) + flow::kEntityNode);
}
u32 SceneObjectOf(Guest& g, u32 component) { return g.Call(sr::Class1363F5B0DynamicCast, SlotObjectOf(g, component)); }
float Plain(bool yes) { return yes ? 1.0f : 0.0f; }

// ---------------------------------------------------------------------------
// The motion record's fields by code, shared by the reader and the writer.
// Code 5 (the heading against the object's own) and code 13 (the object's
// own value) are handled apart.
enum class Store { kNone, kTurn, kPitch, kLevel, kPlain };
struct RecordField {
  Store store;
  u32 offset = 0;
};
constexpr u32 kHeadingCode = 5;
constexpr u32 kObjectValueCode = 13;
constexpr RecordField kRecordFields[] = {
    {Store::kTurn, offsetof(MotionState, angles)},        // 0
    {Store::kPitch, offsetof(MotionState, angles) + 4},   // 1
    {Store::kTurn, offsetof(MotionState, angles) + 8},    // 2
    {Store::kTurn, offsetof(MotionState, value_a)},       // 3
    {Store::kPitch, offsetof(MotionState, value_b)},      // 4
    {Store::kNone},                                       // 5
    {Store::kNone},                                       // 6
    {Store::kLevel, kMotionLevel},                        // 7
    {Store::kNone},                                       // 8
    {Store::kNone},                                       // 9
    {Store::kPlain, offsetof(MotionState, target)},       // 10
    {Store::kPlain, kMotionValueC},                       // 11
    {Store::kPlain, offsetof(MotionState, factor)},       // 12
    {Store::kNone},                                       // 13
    {Store::kPlain, kMotionValueD},                       // 14
};

// The object's motion record, 0 when it is no FamilyF12Base or has none.
u32 MotionRecordOf(Guest& g, u32 object) {
  if (g.Call(guest::script::classes::routine::FamilyF12BaseDynamicCast, object) == 0) return 0;
  return g.Read<u32>(object + flow::kEntityMotion);
}
float HeadingOf(Guest& g, u32 object) {
  return g.Call(sr::ComputeWrappedAngle, g.Call(sr::GetRefreshedSubobject, object));
}

// One turn off a value above the upper limit or onto one below the lower
// limit, once: a value more than a turn out stays out; a NaN stays NaN.
double Wrap(Guest& g, double x) {
  if (x > g.Read<float>(guest::script::title::kHeadingWrapHigh)) return SubtractSingle(x, g.Read<float>(ct::kMathConstHeadingWrap));
  if (x < g.Read<float>(ct::kMathConstHeadingThreshold)) return AddSingle(x, g.Read<float>(ct::kMathConstHeadingWrap));
  return x;
}
// The bound itself at or past a bound; the lower bound for a NaN.
double Clamp(double x, float lo, float hi) {
  if (!(x > lo)) return lo;
  if (x >= hi) return hi;
  return x;
}

}  // namespace

float ObjectPropertyOpGet(Guest& g, u32 op) {
  const u32 component = CurrentComponentOf(g, op);
  if (component == 0) return K0(g);
  const PropertyCode* code = PropertyOf(g.Read<u32>(op + kCode));
  if (code == nullptr) return K0(g);
  switch (code->property) {
    case Property::kReadyA:
      return Plain(g.Call(fr::Class187IsSlotReadyA, component));
    case Property::kReadyB:
      return Plain(g.Call(fr::Class187IsSlotReadyB, component));
    case Property::kSlotInteger: {
      const u32 slot_object = SlotObjectOf(g, component);
      return slot_object == 0 ? 0.0f : static_cast<float>(g.CallVirtual<s32>(slot_object, kSlotObjectInteger));
    }
    case Property::kScaledInteger: {
      const double n = RoundToSingle(static_cast<double>(g.Read<s32>(component + kComponentInteger)));
      return static_cast<float>(MultiplySingle(n, g.Read<float>(ct::kTickScale)));
    }
    case Property::kRenderKind: {
      const u32 scene = SceneObjectOf(g, component);
      return scene == 0 ? 0.0f : Plain((g.Call(guest::render::routine::IsSceneObjectOfRenderKind, scene) & 0xFF) != 0);
    }
    case Property::kSceneFloat:
      if (code->index == 0) return g.Call(fr::Class187GetSlotFloatA, component);
      if (code->index == 1) return g.Call(fr::Class187GetSlotFloatB, component);
      return g.Call(fr::Class187GetSlotFloatC, component);
    case Property::kNone:
      break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224C830, ObjectPropertyOpGet);

// Leaves f1 as the calls leave it.
void ObjectPropertyOpSet(Guest& g, u32 op, double value) {
  const u32 component = CurrentComponentOf(g, op);
  if (component == 0) return;
  const PropertyCode* code = PropertyOf(g.Read<u32>(op + kCode));
  if (code == nullptr || code->property != Property::kSceneFloat) return;
  const u32 scene = SceneObjectOf(g, component);
  if (scene != 0) g.Write<float>(scene + kSceneFloats + 4 * code->index, static_cast<float>(value));
}
GUEST_FUNCTION(0x8224C990, ObjectPropertyOpSet);

// Code 5: the record's heading less the object's own, brought back by one
// turn when it lies more than half a turn out.
float ObjectRecordValueOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  const u32 code = g.Read<u32>(op + kCode);
  if (code == kObjectValueCode) return g.Read<float>(object + kObjectValue);
  const u32 record = MotionRecordOf(g, object);
  if (record == 0 || code >= std::size(kRecordFields)) return K0(g);
  if (code == kHeadingCode) {
    const float a = g.Read<float>(record + offsetof(MotionState, value_a));
    double d = SubtractSingle(a, HeadingOf(g, object));
    if (std::fabs(d) > g.Read<float>(guest::script::title::kHeadingWrapHigh)) {
      const float turn = g.Read<float>(ct::kMathConstHeadingWrap);
      d = d < K0(g) ? AddSingle(d, turn) : SubtractSingle(d, turn);
    }
    return static_cast<float>(d);
  }
  const RecordField& field = kRecordFields[code];
  return field.store == Store::kNone ? K0(g) : g.Read<float>(record + field.offset);
}
GUEST_FUNCTION(0x8224CC78, ObjectRecordValueOpExecute);

// Answers the value, or after code 5 the object's heading. An object without
// a motion record is written nothing (its record word is not followed to
// address 0).
double ObjectRecordValueOpSet(Guest& g, u32 op, double value) {
  const u32 object = ObjectOf(g, op);
  if (object == 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0) return value;
  const u32 code = g.Read<u32>(op + kCode);
  if (code == kObjectValueCode) {
    g.Write<float>(object + kObjectValue, static_cast<float>(Clamp(value, K0(g), g.Read<float>(ct::kFloatTwo))));
    return value;
  }
  const u32 record = MotionRecordOf(g, object);
  if (record == 0 || code >= std::size(kRecordFields)) return value;
  const float low = g.Read<float>(guest::script::title::kLowestPitch), high = g.Read<float>(guest::script::title::kHighestPitch);
  if (code == kHeadingCode) {
    const float heading = HeadingOf(g, object);
    g.Write<float>(record + offsetof(MotionState, value_a), static_cast<float>(Wrap(g, AddSingle(value, heading))));
    g.Write<float>(record + offsetof(MotionState, value_b), static_cast<float>(Clamp(value, low, high)));
    return heading;
  }
  const RecordField& field = kRecordFields[code];
  double stored = value;
  switch (field.store) {
    case Store::kNone:
      return value;
    case Store::kTurn:
      stored = Wrap(g, value);
      break;
    case Store::kPitch:
      stored = Clamp(value, low, high);
      break;
    case Store::kLevel:
      stored = Clamp(value, K0(g), K1(g));
      break;
    case Store::kPlain:
      break;
  }
  g.Write<float>(record + field.offset, static_cast<float>(stored));
  return value;
}
GUEST_FUNCTION(0x82259BC0, ObjectRecordValueOpSet);

namespace {

// The component of the class `type` that the key at +52 designates among the
// object's components, or 0.
u32 KeyedComponent(Guest& g, u32 op, u32 object, u32 type) {
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, op + kKey, key);
  return g.Call(guest::script::keys::routine::AcquireDefaultObject, object, key, 0u, type);
}

}  // namespace

// Selector 0 reads the component's record's first float, 1 its second.
float ComponentValueOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  const u32 component = KeyedComponent(g, op, object, g.Call(guest::script::classes::routine::Class270GetType));
  if (component == 0) return K0(g);
  const u32 index = g.Read<u8>(g.Read<u32>(component + kKeyedDefinition) + kDefinitionRecordIndex);
  const u32 record = g.Read<u32>(g.Read<u32>(component + kKeyedOwner) + kOwnerRecords) + kRecordSize * index;
  switch (g.Read<u32>(op + kFloatSelector)) {
    case 0:
      return g.Read<float>(record + kRecordFirstFloat);
    case 1:
      return g.Read<float>(record + kRecordSecondFloat);
    default:
      return K0(g);
  }
}
GUEST_FUNCTION(0x8224D1A8, ComponentValueOpExecute);

// The lookup's answer is not used.
float ComponentLookupOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object != 0) KeyedComponent(g, op, object, g.Call(guest::script::classes::routine::Class263GetType));
  return K0(g);
}
GUEST_FUNCTION(0x8224D288, ComponentLookupOpExecute);

}  // namespace corvale::guest::script::commands
