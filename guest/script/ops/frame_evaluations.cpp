// Executes and evaluations that run against the innermost evaluation frame:
// Class115's and Class201's float evaluation of a target's element with four
// computed arguments, Class420's run of a source's elements, Class340's store
// of a value pair into the run record, Class341's handle key and Class320's
// test; and the typed reference resolvers of Class461, Class284 and Class221.
//
// An op may run with no frame open (a test, a direct call): the argument
// record is then a zeroed one and nothing is copied back; the run record's
// saved word and stop bits are left alone.
#include <algorithm>

#include "guest/script/elements/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/typed_ref.h"
#include "guest/script/ops/argument_floats.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace sr = ::corvale::guest::script::routine;

// The 28-byte argument record the evaluations hand on: the caller's words
// +0 and +16 and its byte +24.
constexpr u32 kArgumentRecordSize = 28;
constexpr u32 kArgumentByte = 24;
constexpr u32 kListScratch = 256;
constexpr u32 kSlotSourceItems = 18;
constexpr u32 kSlotTest = 16;
// The run record's saved word.
constexpr u32 kRunSavedWord = 44;

u32 InnermostFrame(Guest& g) { return g.Read<u32>(guest::script::title::kScriptFrameStackHead); }

// The caller's argument record, or 0 without a frame.
u32 CallerArguments(Guest& g) {
  const u32 frame = InnermostFrame(g);
  return frame == 0 ? 0 : u32{g.At<EvaluationFrame>(frame).args};
}

// The caller's run record, or 0 without a frame.
u32 CallerRunRecord(Guest& g) {
  const u32 frame = InnermostFrame(g);
  return frame == 0 ? 0 : u32{g.At<EvaluationFrame>(frame).record};
}

// Clears an 8-byte value and evaluates the ElementRef at `ref` into it.
class RefValue {
 public:
  RefValue(Guest& g, u32 ref) : frame_(g, 16) {
    g.Write<u32>(at(), 0);
    g.Write<u32>(at() + 4, 0);
    g.Call(sr::ElementRefEvaluate, ref, at());
  }
  u32 at() const { return frame_.Locals(); }

 private:
  GuestFrame frame_;
};

// Evaluates the float element held at `holder` with the arguments computed
// from the pointer array `elements`, after the list element `list` (when it
// owns one) has filled the argument record; the record's byte +24 goes back
// to the caller's record.
float EvaluateWithArguments(Guest& g, u32 holder, u32 elements, u32 list) {
  ArgumentFloats floats(g, elements);
  GuestFrame frame(g, kArgumentRecordSize + kListScratch);
  const u32 args = frame.Locals(), scratch = args + 32;
  for (u32 b = 0; b < kArgumentRecordSize; b += 4) g.Write<u32>(args + b, 0);
  if (const u32 caller = CallerArguments(g)) {
    g.Write<u32>(args, g.Read<u32>(caller));
    g.Write<u32>(args + 16, g.Read<u32>(caller + 16));
    g.Write<u8>(args + kArgumentByte, g.Read<u8>(caller + kArgumentByte));
  }
  if (Owns(list)) g.Call(sr::EvaluateEachInList, list, args, floats.record(), scratch, kListScratch);
  const float result = g.Call(sr::EvaluateFloatElement, holder, args, floats.record());
  EnterScalarFloatMode(g.ctx);
  if (const u32 caller = CallerArguments(g)) g.Write<u8>(caller + kArgumentByte, g.Read<u8>(args + kArgumentByte));
  return result;
}

}  // namespace

// Class115 (+12 the target's handle, +16 the four argument elements, +24 the
// list): the target's float element at +88, K for a target that is gone.
float Class115EvaluateTargetFloat(Guest& g, u32 op) {
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(op + 12));
  if (target == 0) return C0(g);
  return EvaluateWithArguments(g, target + 88, g.Read<u32>(op + 16), g.Read<u32>(op + 24));
}
GUEST_FUNCTION(0x82212D60, Class115EvaluateTargetFloat);

// Class420 (+12 the source, +16 the key, +40 the parameter block): each of
// the items the source gives for the key, in order, until one evaluation
// answers false. The buffer holds 512 items; a source that reports more is
// taken at 512. The run record's saved word is restored and its stop bits 1
// and 2 cleared afterwards.
float Class420Execute(Guest& g, u32 op) {
  constexpr u32 kItems = 512;
  const u32 source = g.Read<u32>(op + 12);
  if (!Owns(source)) return C0(g);
  RefValue key(g, op + 16);
  GuestFrame frame(g, 4 * kItems + 16);
  const u32 items = frame.Locals(), run = items + 4 * kItems;
  const u32 reported = g.CallVirtual<u32>(source, kSlotSourceItems, g.Read<u32>(key.at()), kItems, items);
  if (reported == 0) return C0(g);
  if (reported > kItems) {
    GUEST_LOG_ONCE(kWarning, "corvale: a script source reported {} items for a buffer of {}; {} are run", reported,
                   kItems, kItems);
  }
  const u32 n = std::min(reported, kItems);
  const u32 record = CallerRunRecord(g);
  g.Write<u32>(run, record);
  g.Write<u32>(run + 4, record == 0 ? 0 : g.Read<u32>(record + kRunSavedWord));
  g.Write<float>(run + 8, C0(g));
  for (u32 i = 0; i < n; ++i) {
    if ((g.Call(sr::EvaluateElementInFrame, run, g.Read<u32>(items + 4 * i), op + 40) & 0xFF) == 0) break;
  }
  if (record != 0) {
    g.Write<u32>(record + kRunSavedWord, g.Read<u32>(run + 4));
    g.Write<u32>(record, g.Read<u32>(record) & ~(kStopBit1 | kStopBit2));
  }
  return g.Read<float>(run + 8);
}
GUEST_FUNCTION(0x82213640, Class420Execute);

// Class340 (+12 the value, +36 the pair index): the value pair into the run
// record's pair at the index. The record holds two pairs (+68 and +76): an
// index from script data past them stores nothing.
float Class340Execute(Guest& g, u32 op) {
  constexpr u32 kPairs = 2;
  const u32 record = CallerRunRecord(g);
  if (record == 0) return C1(g);
  RefValue value(g, op + 12);
  const u32 index = g.Read<u32>(op + 36);
  if (index >= kPairs) {
    GUEST_LOG_ONCE(kWarning, "corvale: a script value pair for index {} of a run record with two was not stored", index);
    return C1(g);
  }
  const u32 to = record + offsetof(FloatParamRecord, value_a) + 8 * index;
  g.Write<u32>(to, g.Read<u32>(value.at()));
  g.Write<u32>(to + 4, g.Read<u32>(value.at() + 4));
  return C1(g);
}
GUEST_FUNCTION(0x82213A38, Class340Execute);

// Class201 (+12 the target's handle record, +20 the four argument elements,
// +28 the list): the target's float element at +48, K without a target.
float Class201Execute(Guest& g, u32 op) {
  const u32 target = g.Call(sr::HandleRefResolveAndCall, Ptr<core::HandleRef>(op + 12), 0);
  if (target == 0) return C0(g);
  return EvaluateWithArguments(g, target + 48, g.Read<u32>(op + 20), g.Read<u32>(op + 28));
}
GUEST_FUNCTION(0x82213BF8, Class201Execute);

// Class341 (+8 a handle value): the handle's key as a float, -1 for a
// handle whose target is gone.
float Class341Evaluate(Guest& g, u32 node) {
  RefValue value(g, node + 8);
  const s32 key = g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, Ptr<core::HandleRef>(value.at()), 0);
  return static_cast<float>(static_cast<double>(key));
}
GUEST_FUNCTION(0x82216C40, Class341Evaluate);

// Class320 (+8 the test, +12 the tested value, +36 the mode): C1 when the
// test holds, else C0; C0 without a test.
float Class320Evaluate(Guest& g, u32 node) {
  const u32 test = g.Read<u32>(node + 8);
  if (!Owns(test)) return C0(g);
  RefValue value(g, node + 12);
  const u32 held = g.CallVirtual<u32>(test, kSlotTest, value.at(), u32{g.Read<u8>(node + 36)});
  return (held & 0xFF) != 0 ? C1(g) : C0(g);
}
GUEST_FUNCTION(0x82217438, Class320Evaluate);

// The typed reference resolvers (reference slot, context) over the type
// getters of Class461 (0x821C9A90) and Class221 (0x821CBD58); Class284's
// entry continues in the resolver of the object model.
GUEST_FUNCTION(0x822182B8, ResolveTypedRef<AddressOf(guest::script::classes::routine::Class461GetType)>);
QEL_GUEST_REFERENCE(0x822182B8, kRoutine, AddressOf(guest::script::classes::routine::Class461GetType), "type getter");
GUEST_FORWARDER(0x82218340, AddressOf(sr::ElementRefGetAsClass284));
GUEST_FUNCTION(0x82218348, ResolveTypedRef<AddressOf(::corvale::guest::script::elements::routine::Class221GetType)>);
QEL_GUEST_REFERENCE(0x82218348, kRoutine, AddressOf(::corvale::guest::script::elements::routine::Class221GetType), "type getter");

}  // namespace corvale::guest::script::ops
