// The object attach op (an object attached to an attach point of another
// with a constant, kept or context placement, or released with a turn and a
// motion vector) and the link and element ops: a slot command through the
// object's current element, its linked state started or stopped, and its
// link record pointed at a target or cleared.
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/managed/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;
namespace rr = guest::render::routine;

constexpr u32 kMatrixBytes = 64;
constexpr u32 kRowBytes = 16;
constexpr u32 kNameBytes = 40;
// The spatial node's attach point by name and attach-point world matrix.
constexpr u32 kSlotAttachPointIndex = 36;
constexpr u32 kSlotAttachPointMatrix = 37;

void CopyWords(Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}


// The object named by the reference at `slot` when it is active, else 0.
u32 ActiveObject(Guest& g, u32 slot) {
  const u32 object = g.Call(sr::EvaluateObjectRef, slot, 1u);
  if (object == 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0) return 0;
  return object;
}

// The object's current element: the entry of its element array at its
// current index, 0 for a negative or out-of-range index or an empty entry.
u32 CurrentElement(Guest& g, u32 object) {
  const s32 index = g.Read<s8>(object + flow::kEntityCurrentComponent);
  const u32 elements = g.Read<u32>(object + flow::kEntityComponents);
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, elements)) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

// The attach op.
constexpr u32 kAttachMode = 12;
constexpr u32 kAttachObject = 16;
constexpr u32 kAttachParent = 60;
constexpr u32 kAttachName = 104;
constexpr u32 kAttachIndex = 144;
constexpr u32 kReleaseSpeed = 148;
constexpr u32 kReleaseAngles = 152;  // three float parameters
// A release sets the local matrix when the current element's definition
// record (+48) allows it (bit 0x4 of its +20).
constexpr u32 kElementDefinition = 48;
constexpr u32 kDefinitionFlags = 20;
constexpr u32 kDefinitionKeepsTurn = 0x4;

float Release(Guest& g, u32 op, u32 object) {
  const float speed = FloatParam(g, op + kReleaseSpeed);
  if (speed != K0(g)) {  // a NaN too
    GuestFrame frame(g, kMatrixBytes + 2 * kRowBytes);
    const u32 matrix = frame.Locals(), angles = matrix + kMatrixBytes, motion = angles + kRowBytes;
    CopyWords(g, matrix, g.Call(sr::GetRefreshedSubobject, object), kMatrixBytes);
    g.Call(rr::MatrixToAngleVector, matrix, angles);  // BuildLocalFrame
    float turn[3];
    for (u32 i = 0; i < 3; ++i) turn[i] = FloatParamOr(g, op + kReleaseAngles + 4 * i, g.Read<float>(angles + 4 * i));
    g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, turn[0], turn[1], turn[2]);
    EnterScalarFloatMode(g.ctx);
    for (u32 lane = 0; lane < 4; ++lane)
      g.Write<float>(motion + 4 * lane, static_cast<float>(MultiplySingle(g.Read<float>(matrix + kRowBytes + 4 * lane), speed)));
    g.Call(flow::routine::SetMotionVelocity, object, motion);
    const u32 element = g.Call(sr::GetCurrentClass242Entry, object);
    if (element != 0 &&
        (g.Read<u32>(g.Read<u32>(element + kElementDefinition) + kDefinitionFlags) & kDefinitionKeepsTurn) != 0)
      g.Call(rr::SpatialNodeSetLocalMatrix, object + flow::kEntityNode, matrix);
  }
  g.Call(sr::WorldEntityDetach, object, u8{0}, u8{0});  // DetachObject
  return K1(g);
}

}  // namespace

float ObjectAttachOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + kAttachObject);
  if (object == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kAttachMode);
  if (mode == 1) return Release(g, op, object);
  if (mode != 0 && mode != 2 && mode != 3) return K1(g);
  const u32 parent = g.Call(sr::EvaluateObjectRef, op + kAttachParent, 1u);
  if (parent == 0) return K1(g);

  GuestFrame frame(g, kNameBytes + 8 + 2 * kMatrixBytes);
  const u32 name = frame.Locals(), point = name + kNameBytes + 8, relative = point + kMatrixBytes;
  const u32 node = parent + flow::kEntityNode;
  s32 index = -1;
  if (g.Read<u16>(op + kAttachName + offsetof(core::ObjectName, length)) == 0 &&
      ElementOf(g.Read<u32>(op + kAttachIndex)) != 0) {
    index = IntParam(g, op + kAttachIndex);
  } else {
    for (u32 i = 0; i < kNameBytes; i += 4) g.Write<u32>(name + i, 0);
    g.Call(cr::FormatAttachPointName, op, name);
    if (g.Read<u16>(name + offsetof(core::ObjectName, length)) != 0)
      index = g.CallVirtual<s32>(node, kSlotAttachPointIndex, name, 0u);
  }

  if (mode == 0) {
    g.Call(rr::GetVmxConstants, relative);
  } else {
    u32 placement = 0;
    if (mode == 2) {
      placement = g.Call(sr::GetRefreshedSubobject, object);
    } else {
      // Outside any frame, or in one without a context, there is no context
      // matrix: refused as a context without one.
      const u32 matrix = FrameContextMatrix(g);
      if (matrix == 0) return K0(g);
      placement = matrix & ~0xFu;
    }
    g.CallVirtual(node, kSlotAttachPointMatrix, index, point);
    g.Call(guest::math::routine::Mat44RelativeTransform, relative, placement, point);  // DotProduct12Kernel
  }
  g.Call(sr::LinkObjects, object, parent, static_cast<u32>(index), relative, 0u);  // AttachObject
  return K1(g);
}
GUEST_FUNCTION(0x82253988, ObjectAttachOpExecute);

namespace {

// The element slot command op.
constexpr u32 kSlotCommandObject = 12;
constexpr u32 kSlotCommandInteger = 56;
constexpr u32 kSlotCommandRecord = 64;
constexpr u32 kSlotCommandFlag = 80;

// The linked state op.
constexpr u32 kLinkedFlags = 12;
constexpr u32 kLinkedObject = 16;
constexpr u32 kLinkedElement = 60;
constexpr u32 kLinkedFirstFloat = 80, kLinkedSecondFloat = 84;
constexpr u32 kLinkedArguments = 88;
constexpr u32 kLinkedStop = 0x8;
// The FamilyF12Base object's owner (+4), whose motion word holds the linked
// state record; the record's flags, its +180 word and its owned object.
constexpr u32 kMoverOwner = 4;
constexpr u32 kStateFlags = 96;
constexpr u32 kStateRunning = 0x1;
constexpr u32 kStateWord180 = 180;
constexpr u32 kStateOwnedHandle = 200;

// The target link op.
constexpr u32 kLinkObject = 12;
constexpr u32 kLinkMode = 56;
constexpr u32 kLinkTarget = 60;
// The object's link record (target handle and four words).
constexpr u32 kEntityLinkRecord = 720;
constexpr u32 kLinkRecordWords = 20;

}  // namespace

float ElementSlotCommandOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + kSlotCommandObject);
  if (object == 0) return K0(g);
  const u32 element = CurrentElement(g, object);
  if (element == 0) return K0(g);
  // A Class187 element takes the plain slot call, else a Class323 element
  // the call with the flag; both answer a byte.
  u32 answer = 0;
  if (g.Call(sr::GetCurrentClass187Entry, object) != 0) {
    const s32 n = IntParam(g, op + kSlotCommandInteger);
    answer = g.Call(sr::CallSlotObjectSlot20, element, static_cast<u32>(n), op + kSlotCommandRecord);  // ElementSlotCall
  } else if ((g.Call(guest::core::routine::IsKindOf, element, g.Call(guest::script::ops::routine::Class323GetType)) & 0xFF) != 0) {
    const s32 n = IntParam(g, op + kSlotCommandInteger);
    answer = g.Call(sr::ForwardToSlotObject, element, static_cast<u32>(n), op + kSlotCommandRecord,
                    static_cast<u32>(g.Read<u8>(op + kSlotCommandFlag)));  // ElementSlotCallWithFlag
  } else {
    return K0(g);
  }
  return (answer & 0xFF) != 0 ? K1(g) : K0(g);
}
GUEST_FUNCTION(0x82253FD8, ElementSlotCommandOpExecute);

float LinkedStateOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + kLinkedObject);
  if (object == 0) return K0(g);
  const u32 mover = g.Call(cr::FamilyF12BaseDynamicCast, object);
  if (mover == 0) return K0(g);
  const u32 flags = g.Read<u32>(op + kLinkedFlags);
  auto flag = [flags](u32 bit) { return (flags & bit) != 0 ? 1u : 0u; };
  if ((flags & kLinkedStop) != 0) {
    // A mover without an owner or without a linked state record has nothing
    // to stop.
    const u32 owner = g.Read<u32>(mover + kMoverOwner);
    const u32 state = owner != 0 ? g.Read<u32>(owner + flow::kEntityMotion) : 0;
    if (state == 0) return K0(g);
    g.Write<u32>(state + kStateFlags, g.Read<u32>(state + kStateFlags) & ~kStateRunning);
    g.Write<u32>(state + kStateWord180, 0);
    g.Call(rr::ResolveHandleChecked, state + kStateOwnedHandle);
    return K1(g);
  }
  const u32 element = g.Call(sr::OwnedRefGetAsClass24, op + kLinkedElement, 1u);  // ElementRef::GetAsClass24
  if (element == 0) return K0(g);
  const float second = FloatParamOr(g, op + kLinkedSecondFloat, K1(g));
  const float first = FloatParam(g, op + kLinkedFirstFloat);
  GuestFrame frame(g, StackArgumentFrameLocals(9));
  WriteStackArgument(g, frame, 8, flag(0x20));
  WriteStackArgument(g, frame, 9, op + kLinkedArguments);
  g.Call(cr::StartOwnerMotion, mover, element, first, second, flag(0x2), flag(0x1), flag(0x4), flag(0x10));
  return K1(g);
}
GUEST_FUNCTION(0x82255278, LinkedStateOpExecute);

float TargetLinkOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + kLinkObject);
  if (object == 0) return K0(g);
  const u32 record = g.Read<u32>(object + kEntityLinkRecord);
  switch (g.Read<u32>(op + kLinkMode)) {
    case 0: {
      const u32 target = g.Call(sr::ElementRefGetAsClass461, op + kLinkTarget, 1u);
      const u32 handle = target != 0 ? g.Read<u32>(target + flow::kEntityOwnHandle) : 0;
      if (core::ResolveHandle(g, handle) != 0 && record != 0)
        g.Call(guest::script::managed::routine::InitHandleRecord, record, object, handle);  // LinkRecord::Set
      break;
    }
    case 1:
      if (record != 0)
        for (u32 i = 0; i < kLinkRecordWords; i += 4) g.Write<u32>(record + i, 0);
      break;
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82253ED0, TargetLinkOpExecute);

}  // namespace corvale::guest::script::commands
