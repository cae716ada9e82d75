// Class194, the op that binds a target, a count and four values as the entry
// manager's pending state: its copy (a target naming the source's own enclosing Class182
// names the copy's) and its op body.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/argument_floats.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kTarget = 12, kTargetWord = 16, kCount = 20, kValues = 24, kList = 32, kFlag = 36;
constexpr u32 kContextSize = 28;

// The first Class182 on the owner chain of `object`, or 0.
u32 EnclosingClass182(Guest& g, u32 object) {
  return g.Call(guest::core::routine::FindFirstOfType, object, g.Call(sr::Class182GetType));
}

}  // namespace

// (destination, source) -> the destination.
u32 Class194Assign(Guest& g, u32 op, u32 source) {
  const u32 flags = g.Read<u32>(op + members::kFlagsOffset) & ~members::kCopiedFlagBits;
  g.Write<u32>(op + members::kFlagsOffset, flags | (g.Read<u32>(source + members::kFlagsOffset) & members::kCopiedFlagBits));
  g.Write<u32>(op + kTarget, g.Read<u32>(source + kTarget));
  g.Write<u32>(op + kTargetWord, g.Read<u32>(source + kTargetWord));
  g.Call(guest::objects::routine::OwnedPtrAssign, op + kCount, source + kCount);
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(op + kValues),
         Ptr<core::OwnedPtrArray>(source + kValues));
  g.Call(guest::objects::routine::OwnedPtrAssign, op + kList, source + kList);
  g.Write<u8>(op + kFlag, g.Read<u8>(source + kFlag));
  // A target that is the source's own enclosing Class182 is relative: the
  // copy names its own enclosing one, or nothing.
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(source + kTarget));
  if (target != 0 && target == EnclosingClass182(g, source)) {
    const u32 own = EnclosingClass182(g, op);
    g.Write<u32>(op + kTarget, own == 0 ? 0 : g.Read<u32>(own + members::kObjectHandleOffset));
  }
  return op;
}
GUEST_FUNCTION(0x8220E410, Class194Assign);

// The count (R times C, -1 without C), the four values and the context go
// to the manager; C0 without a manager, else C1. With the list, the list
// runs in a copy of the caller's argument record (a zeroed one without a
// frame), and that copy is what the manager gets.
float Class194Execute(Guest& g, u32 op) {
  const u32 manager = g.Read<u32>(guest::script::title::kDurationTimer);
  if (manager == 0) return C0(g);
  s32 count = -1;
  if (const u32 c = g.Read<u32>(op + kCount); Owns(c)) {
    const float value = g.CallVirtual<float>(c, kSlotEvaluate);
    EnterScalarFloatMode(g.ctx);
    const float factor = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
    count = ToInt(factor * value);
  }
  ArgumentFloats floats(g, g.Read<u32>(op + kValues));
  GuestFrame frame(g, 32);
  const u32 context = frame.Locals();
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 caller = head == 0 ? 0 : u32{g.At<EvaluationFrame>(head).args};
  u32 passed = caller;
  if (const u32 list = g.Read<u32>(op + kList); Owns(list)) {
    for (u32 b = 0; b < kContextSize; b += 4) g.Write<u32>(context + b, caller == 0 ? 0 : g.Read<u32>(caller + b));
    g.Call(sr::EvaluateEachInList, list, context, floats.record(), 0u, 0u);
    passed = context;
  }
  g.Call(guest::script::elements::routine::BindReferenceData, manager, Ptr<core::HandleRef>(op + kTarget), passed,
         floats.record(), static_cast<u32>(count), u32{g.Read<u8>(op + kFlag)});
  return C1(g);
}
GUEST_FUNCTION(0x8220E540, Class194Execute);

}  // namespace corvale::guest::script::ops
