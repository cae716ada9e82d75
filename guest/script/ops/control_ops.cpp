// The control-flow elements of the script language: the if op, the switch op
// with its cases and ranges, and the while loop. They run their lists inside
// the innermost evaluation frame; without an open frame the switch and the
// loop run nothing and answer C0.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;

constexpr u32 kSlotNext = 20;
constexpr u32 kDisabled = 0x1;
constexpr u32 kStop = 0x1, kBreak = 0x2, kContinue = 0x4;

u32 InnermostFrame(Guest& g) { return g.Read<u32>(guest::script::title::kScriptFrameStackHead); }

float SwitchValue(Guest& g) { return g.Read<float>(title::kSwitchValue); }

// Bound i of a range node: its array's element i, C0 when the array has none.
float Bound(Guest& g, u32 node, s32 index) { return ValueOf(g, ArrayChildGet(g, node + 8, index)); }

}  // namespace

u32 InnermostStatusRecord(Guest& g) {
  const u32 frame = InnermostFrame(g);
  return frame == 0 ? 0 : u32{g.At<EvaluationFrame>(frame).record};
}

// ---------------------------------------------------------------------------
// If

// A condition equal to C0 (an unset one included) runs the else-list; any
// other value, NaN too, the then-list.
float IfOpExecute(Guest& g, u32 op) {
  const float condition = ValueOf(g, g.Read<u32>(op + 12));
  const u32 list = condition == C0(g) ? op + 24 : op + 16;
  return g.Call(guest::script::routine::RunElementInFrame, list);
}

u32 IfOpGetList(Guest& g, u32 op, u32 index) {
  if (index == 0) return g.Read<u32>(op + 16);
  if (index == 1) return g.Read<u32>(op + 24);
  return 0;
}

// ---------------------------------------------------------------------------
// Switch, case and range

// Publishes the expression's value, then walks the cases until one matches
// or the frame's status asks to stop; without a match the default list runs.
// The walk consumes the break bit.
float SwitchOpExecute(Guest& g, u32 op) {
  const u32 frame_address = InnermostFrame(g);
  if (frame_address == 0) return C0(g);
  g.Write<float>(title::kSwitchValue, ValueOf(g, g.Read<u32>(op + 12)));
  auto& frame = g.At<EvaluationFrame>(frame_address);
  const u32 saved = frame.current;
  auto& record = g.At<FloatParamRecord>(frame.record);
  bool matched = false;
  for (u32 element = g.Read<u32>(op + 16); element != 0; element = g.CallVirtual<u32>(element, kSlotNext)) {
    if ((record.status & (kStop | kBreak | kContinue)) != 0) {
      matched = true;
      break;
    }
    frame.current = element;
    if ((g.Read<u32>(element + 8) & kDisabled) == 0) {
      const float result = g.CallVirtual<float>(element, kSlotEvaluate);
      EnterScalarFloatMode(g.ctx);
      if (result != C0(g)) {
        matched = true;
        break;
      }
    }
  }
  if (!matched) g.Call(guest::script::routine::RunElementInFrame, op + 24);
  frame.current = saved;
  record.status = record.status & ~kBreak;
  return matched ? C1(g) : C0(g);
}

void SwitchOpSetList(Guest& g, u32 op, s32 which, u32 head) {
  if (which == 0) g.Write<u32>(op + 16, head);
  if (which == 1) g.Write<u32>(op + 24, head);
}

// The values end at the first empty one, at the third, or at the array's
// count when it holds fewer.
float Class215Execute(Guest& g, u32 op) {
  const u32 data = g.Read<u32>(op + 12);
  const u32 count = core::CountedArrayCount(g, data);
  for (u32 k = 0; k < 3 && k < count; ++k) {
    const u32 value = g.Read<u32>(data + 4 * k);
    if (!Owns(value)) break;
    const float result = g.CallVirtual<float>(value, kSlotEvaluate);
    EnterScalarFloatMode(g.ctx);
    if (result == SwitchValue(g)) {
      g.Call(guest::script::routine::RunElementInFrame, op + 20);
      return C1(g);
    }
  }
  return C0(g);
}

// The switch value itself inside the bounds, else the bound it passes; an
// absent bound is C0.
float RangeNodeEvaluate(Guest& g, u32 node) {
  const float low = Bound(g, node, 0);
  if (SwitchValue(g) < low) return low;
  const float high = Bound(g, node, 1);
  if (SwitchValue(g) > high) return high;
  return SwitchValue(g);
}

u32 RangeNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Write<u32>(node, title::kRangeNodeVtable);
  g.Write<u32>(node + 4, owner);
  g.Write<u32>(node + 8, 0);
  g.Write<u32>(node + 12, node);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, node + 8, 2u);
  return node;
}
GUEST_FUNCTION(0x82188CD0, RangeNodeConstruct);

u32 RangeNodeGetChildren(Guest& g, u32 node) { return g.Read<u32>(node + 8); }

// No ownership changes hands; an index outside the two bounds stores nothing.
void RangeNodeSetChild(Guest& g, u32 node, s32 index, u32 element) { ArrayChildSet(g, node + 8, index, element); }

void RangeNodeGetColour(Guest& g, u32, u32 out) { g.Write<u32>(out, 0xFF808000); }

void RangeNodeLoadSized(Guest& g, u32 node, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, node, handle);
  const u32 data = g.Read<u32>(node + 8);
  for (u32 k = 0; k < 2; ++k) {
    const u32 child = core::CountedArrayCount(g, data) > k ? g.Read<u32>(data + 4 * k) : 0;
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), Owns(child) ? child : 0u);
  }
}

// Version 1: the node's base chunk, then each bound made from the stream into
// its slot.
u32 RangeNodeLoad(Guest& g, u32 node, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, node, handle, heap); })) {
    return chunk.Refuse();
  }
  for (u32 k = 0; k < 2; ++k) {
    const u32 data = g.Read<u32>(node + 8);
    if (core::CountedArrayCount(g, data) <= k) break;
    g.Call(guest::core::routine::CreateAndLoadObject, chunk.reader(), heap, node, data + 4 * k);
  }
  return chunk.Accept();
}

u32 RangeNodeDeletingDestructor(Guest& g, u32 node, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, node + 8);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, node);
  return node;
}

// ---------------------------------------------------------------------------
// While

// Runs the body while the condition is not C0, for at most kWhilePasses
// passes; a break or stop ends the loop. The break and continue bits are
// consumed, the stop bit stays for the enclosing code.
float WhileOpExecute(Guest& g, u32 op) {
  const u32 condition = g.Read<u32>(op + 12);
  const u32 record_address = InnermostStatusRecord(g);
  if (!Owns(condition) || record_address == 0) return C0(g);
  auto& record = g.At<FloatParamRecord>(record_address);
  GuestFrame stack(g, 12);
  const u32 loop = stack.Locals();
  const u32 saved = record.words[0];
  g.Write<u32>(loop, record_address);
  g.Write<u32>(loop + 4, saved);
  g.Write<float>(loop + 8, C0(g));
  for (u32 passes = 0; passes < kWhilePasses; ++passes) {
    if (ValueOf(g, condition) == C0(g)) break;
    if (g.Call(guest::script::routine::EvaluateElementInFrame, loop, 0u, op + 16) == 0) break;
  }
  record.words[0] = saved;
  record.status = record.status & ~(kBreak | kContinue);
  return g.Read<float>(loop + 8);
}

void WhileOpSetList(Guest& g, u32 op, s32, u32 head) { g.Write<u32>(op + 16, head); }

u32 WhileOpGetOperand(Guest& g, u32 op, s32 index) {
  const u32 condition = g.Read<u32>(op + 12);
  return index == 0 && Owns(condition) ? condition : 0;
}

// Version 1: the op's base chunk, the condition and the body list.
u32 WhileOpLoad(Guest& g, u32 op, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, op, handle, heap); })) {
    return chunk.Refuse();
  }
  g.Call(guest::core::routine::InstantiateOwnedRef, op + 12, chunk.reader());
  g.Call(guest::script::routine::LoadVersionedObjectList, op + 16, chunk.handle());
  return chunk.Accept();
}
GUEST_FUNCTION(0x821B7858, WhileOpLoad);

// The condition's one-line description (the placeholder when there is none)
// and the closing text.
void WhileOpDescribe(Guest& g, u32 op, u32 out) {
  text::AppendOperandText(g, out, g.Read<u32>(op + 12), guest::script::title::kPlaceholderText);
  text::AppendText(g, out, guest::script::title::kCloseText);
}

}  // namespace corvale::guest::script::ops
