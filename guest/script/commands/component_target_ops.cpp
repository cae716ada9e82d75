// The component target ops: every constraint component (ClassB85311E8) or
// node-entry component (Class270) of an object that carries the op's key is
// given a target: another object's named attach point, an object by handle,
// the current evaluation context's matrix (constraints) or a named attach
// point of the component's own owner (node entries).
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;

// Both ops: +12 the object, +56 the component key, +80 the mode, +84 a
// handle, +88 the target object, +132 the attach-point name; the target op's
// value for its components at +172.
constexpr u32 kObjectRef = 12;
constexpr u32 kComponentKey = 56;
constexpr u32 kMode = 80;
constexpr u32 kHandle = 84;
constexpr u32 kTargetRef = 88;
constexpr u32 kPointName = 132;
constexpr u32 kComponentValue = 172;

// A component's definition: +4 the record whose +96 is the handle of the
// list owner, s8 +20 the component's index in the owner's list.
constexpr u32 kComponentDefinition = 8;
constexpr u32 kDefinitionRecord = 4;
constexpr u32 kRecordOwnerHandle = 96;
constexpr u32 kDefinitionIndex = 20;
// The list owner's lists of constraint and node-entry components.
constexpr u32 kConstraintList = 136;
constexpr u32 kNodeEntryList = 128;

// A constraint component's target: u16 +64 kind, u16 +66 variant, +68 the
// handle of kind 2, +72 that of kind 1, s16 +76 the attach point, +80 the
// 4x4 matrix; f32 +232 the op's value.
constexpr u32 kConstraintKind = 64;
constexpr u32 kConstraintVariant = 66;
constexpr u32 kConstraintHandle = 68;
constexpr u32 kConstraintObject = 72;
constexpr u32 kConstraintPoint = 76;
constexpr u32 kConstraintMatrix = 80;
constexpr u32 kConstraintValue = 232;
constexpr u16 kKindContextMatrix = 3;
constexpr u32 kMatrixBytes = 64;

// A node-entry component's target: +56 the handle of kind 2, +60 that of
// kind 1, u16 +64 kind.
constexpr u32 kEntryHandle = 56;
constexpr u32 kEntryObject = 60;
constexpr u32 kEntryKind = 64;
constexpr u16 kKindHandle = 2;

// The evaluation context's matrix word.
constexpr u32 kFrameContext = 12;
constexpr u32 kContextMatrix = 16;

u32 OwnHandle(Guest& g, u32 object) { return object != 0 ? g.Read<u32>(object + flow::kEntityOwnHandle) : 0; }

// The op's active object, or 0.
u32 ActiveObject(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  return object != 0 && (g.Call(sr::IsObjectActive, object) & 0xFF) != 0 ? object : 0;
}

// Whether the component's index lies inside the list at `list` of its list
// owner (an owner that is gone, or has no list, holds nothing). The index is
// compared signed, so a negative index stays inside.
bool InOwnersList(Guest& g, u32 component, u32 list) {
  const u32 definition = g.Read<u32>(component + kComponentDefinition);
  const u32 record = g.Read<u32>(definition + kDefinitionRecord);
  const u32 owner = core::ResolveHandle(g, g.Read<u32>(record + kRecordOwnerHandle));
  const u32 count = owner != 0 ? CountedArrayCount(g, g.Read<u32>(owner + list)) : 0;
  return static_cast<s32>(count) > static_cast<s32>(g.Read<s8>(definition + kDefinitionIndex));
}

// The op's component key, evaluated into a guest frame, and the search for
// the components of an object that carry it, of one class, one after
// another.
class ComponentKey {
 public:
  ComponentKey(Guest& g, u32 op) : frame_(g, 8) {
    g.Write<u64>(frame_.Locals(), 0);
    g.Call(sr::ElementRefEvaluate, op + kComponentKey, frame_.Locals());
  }
  u32 Next(Guest& g, u32 object, u32 previous, u32 type) const {
    return g.Call(guest::script::keys::routine::AcquireDefaultObject, object, frame_.Locals(), previous, type);
  }

 private:
  GuestFrame frame_;
};

}  // namespace

// The mode's kind is mode mod 3 (a named point, a handle, the context
// matrix) and its variant mode div 3 + 1; each kind's requirement is checked
// once before any component changes.
float ComponentTargetOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const ComponentKey key(g, op);
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 context = head != 0 ? g.Read<u32>(head + kFrameContext) : 0;
  const u32 mode = g.Read<u32>(op + kMode);
  const u32 kind = mode % 3;
  const u16 variant = static_cast<u16>(mode / 3 + 1);
  if (mode <= 8) {
    if (kind == 0 && g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u) == 0) return K0(g);
    if (kind == 1 && core::ResolveHandle(g, g.Read<u32>(op + kHandle)) == 0) return K0(g);
    if (kind == 2 && (context == 0 || g.Read<u32>(context + kContextMatrix) == 0)) return K0(g);
  }
  const u32 type = g.Call(cr::ClassB85311E8GetType);
  for (u32 component = key.Next(g, object, 0, type); component != 0; component = key.Next(g, object, component, type)) {
    if (!InOwnersList(g, component, kConstraintList)) return K1(g);
    if (mode > 8) return K0(g);
    if (kind == 0) {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u);
      flow::SetConstraintBoneTarget(g, component, OwnHandle(g, target), op + kPointName, variant);  // ClassB85311E8::SetNamedPointTarget
    } else if (kind == 1) {
      flow::SetConstraintLocatorTarget(g, component, g.Read<u32>(op + kHandle), variant);  // ClassB85311E8::SetHandleTarget
    } else {
      g.Write<u16>(component + kConstraintVariant, variant);
      g.Write<u16>(component + kConstraintKind, kKindContextMatrix);
      g.Write<u32>(component + kConstraintObject, 0);
      g.Write<s16>(component + kConstraintPoint, -1);
      g.Write<u32>(component + kConstraintHandle, 0);
      flow::CopyGuestWords(g, component + kConstraintMatrix, g.Read<u32>(context + kContextMatrix), kMatrixBytes);
    }
    g.Write<float>(component + kConstraintValue, FloatParam(g, op + kComponentValue));
  }
  return K1(g);
}
GUEST_FUNCTION(0x822569A0, ComponentTargetOpExecute);

// Mode 0 a named point of another object, 1 the op's handle as it stands
// (not tested), 2 a named point of the component's owner; modes from 3 leave
// the components alone.
float ComponentPointOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const ComponentKey key(g, op);
  const u32 mode = g.Read<u32>(op + kMode);
  const u32 type = g.Call(cr::Class270GetType);
  for (u32 component = key.Next(g, object, 0, type); component != 0; component = key.Next(g, object, component, type)) {
    if (!InOwnersList(g, component, kNodeEntryList)) return K1(g);
    if (mode == 0) {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u);
      flow::Class270SetBoneOfEntity(g, component, OwnHandle(g, target), op + kPointName);  // Class270::SetNamedPointTarget
    } else if (mode == 1) {
      g.Write<u32>(component + kEntryObject, 0);
      g.Write<u16>(component + kEntryKind, kKindHandle);
      g.Write<u32>(component + kEntryHandle, g.Read<u32>(op + kHandle));
    } else if (mode == 2) {
      flow::Class270SetBoneOfOwner(g, component, op + kPointName);  // Class270::SetOwnPointTarget
    }
  }
  return K1(g);
}
GUEST_FUNCTION(0x82256D90, ComponentPointOpExecute);

}  // namespace corvale::guest::script::commands
