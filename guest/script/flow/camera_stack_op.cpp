// Class169, the script op that lays out the player views, switches the view
// mode and sets the camera stacks' active, flag and view states: its loads
// and member walk as rows, its op body by hand.
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/input/routines.h"
#include "guest/script/flow/flow.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script::flow {

namespace {

namespace mem = ::corvale::guest::members;
namespace cls = ::corvale::guest::classes;

// The op code, the view count, the target's handle and the value element.
constexpr u32 kCode = 12, kViewCount = 16, kTarget = 20, kValue = 24;
constexpr u32 kLastCode = 8;
constexpr u32 kValueSlot = 13;

constexpr u32 kStackCount = 5;
constexpr u32 kStackSize = sizeof(CameraStackSlot);
// The stack a target attaches to, and the record whose address the attached
// target keeps at its +108.
constexpr u32 kAttachStack = 4;
constexpr u32 kAttachedRecord = 4560, kTargetRecordWord = 108;
constexpr u32 kStackView = offsetof(CameraStackSlot, camera);

GUEST_MEMBER_TABLE(kClass169Members, {.size = 28,
                                      .vtable = 0x8200BD80,
                                      .members = {{{kCode, mem::Kind::kU32},
                                                   {kViewCount, mem::Kind::kU32},
                                                   {kTarget, mem::Kind::kHandle},
                                                   {kValue, mem::Kind::kElementSlot}}}});

// Version 3 only: the two words, the target, the value element.
constexpr cls::LoadField kClass169Fields[] = {
    {.offset = kCode},
    {.offset = kViewCount},
    {.offset = kTarget, .kind = cls::FieldKind::kObjectRef},
    {.offset = kValue, .kind = cls::FieldKind::kMemberReader, .routine = AddressOf(guest::script::routine::LoadVersionedMemberChunk)},
};
constexpr cls::LoadTableRow kClass169Load{.version = 3,
                                          .first = 3,
                                          .last = 3,
                                          .base_load = AddressOf(guest::script::routine::ScriptOpLoadBase),
                                          .fields = kClass169Fields};

// The stack the value element names, or 0: the element's value (the neutral
// value without one) truncated to an index, which must name one of the five
// stacks of an existing camera-stack object.
u32 ChosenStack(Guest& g, u32 op) {
  const u32 element = OwnedElement(g, op + kValue);
  const float value = element != 0 ? g.CallVirtual<float>(element, kValueSlot) : g.Read<float>(guest::core::title::kFloatZero);
  const s32 index = static_cast<s32>(ConvertToWordTruncated(value));
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  if (stacks == 0 || index < 0 || index >= static_cast<s32>(kStackCount)) return 0;
  return stacks + static_cast<u32>(index) * kStackSize;
}

// The target as a Class85D09245, or 0.
u32 AttachTarget(Guest& g, u32 op) {
  return g.Call(guest::input::routine::Class85D09245DynamicCast, mem::LiveHandleTarget(g, g.Read<u32>(op + kTarget)));
}

}  // namespace

GUEST_MEMBER_SIZED_PASS(0x821B6FC8, kClass169Members,
                        {.version = 3,
                         .base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                         .steps = {{{kCode, mem::Sized::kTrace},
                                    {kViewCount, mem::Sized::kTrace},
                                    {kTarget, mem::Sized::kHandleTarget},
                                    {kValue, mem::Sized::kMember}}}});
GUEST_VERSIONED_LOAD(0x821B7050, kClass169Load);
GUEST_MEMBER_VISIT(0x821B73D0, kClass169Members, {});

// (op) -> the title's 1.0 on every path. Codes 3 and 8 attach a target to
// the last stack and detach it; codes 4 to 7 act on the stack the value
// names, and only they evaluate the value element (the other codes never
// use it, so they do not run it). Without the camera-stack object, or for
// an index outside the five stacks, a stack code does nothing: the stacks
// would otherwise be addressed from 0 or past the object.
float Class169Execute(Guest& g, u32 op) {
  const u32 code = g.Read<u32>(op + kCode);
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  const u32 attach = stacks != 0 ? stacks + kAttachStack * kStackSize : 0;
  switch (code <= kLastCode ? code : kLastCode + 1) {
    case 0: g.Call(guest::script::routine::SetViewLayout, g.Read<u32>(op + kViewCount)); break;
    case 1: g.Call(guest::script::routine::ResetGlobalCamera, 1u); break;
    case 2: g.Call(guest::script::routine::ResetGlobalCamera, 0u); break;
    case 3:
      if (attach != 0) {
        const u32 target = AttachTarget(g, op);
        g.Write<u8>(attach + offsetof(CameraStackSlot, in_use), target != 0 ? 1 : 0);
        if (target != 0) g.Write<u32>(target + kTargetRecordWord, attach + kAttachedRecord);
      }
      break;
    case 4:
    case 5:
      if (const u32 stack = ChosenStack(g, op); stack != 0) {
        g.Write<u8>(stack + offsetof(CameraStackSlot, active), code == 4 ? 1 : 0);
      }
      break;
    case 6:
    case 7:
      if (const u32 stack = ChosenStack(g, op); stack != 0) {
        g.Call(guest::script::routine::SetProjectionMode, stack + kStackView, u8{code == 6});
      }
      break;
    case 8:
      if (attach != 0) {
        const u32 target = AttachTarget(g, op);
        g.Write<u8>(attach + offsetof(CameraStackSlot, in_use), 0);
        if (target != 0) g.Write<u32>(target + kTargetRecordWord, 0);
      }
      break;
    default: break;
  }
  return g.Read<float>(guest::core::title::kFloatOne);
}
GUEST_FUNCTION(0x821B7110, Class169Execute);

}  // namespace corvale::guest::script::flow
