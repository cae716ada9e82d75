// The ops that hand values on: the return-value op, the global-command and
// context ops, the variable ops, the table-entry and target-call ops, the
// label texts of Class231, the four-slot op's slots and the matrix record.
#include <cmath>

#include "guest/app/routines.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kSlotStore = 27;
constexpr u32 kSlotTakeSource = 15, kSlotTakeDatum = 16;
constexpr u32 kSlotLabels = 3;
constexpr u32 kStop = 0x1;
constexpr u32 kTraceTextRoom = 2048;
constexpr u32 kTableRecords = 8, kTableRecordSize = 68, kTableField = 48;
constexpr s32 kTableValueLast = 4;
constexpr u32 kVectorOffset = 928;
constexpr u32 kLargeObject = 44, kFloatA = 0x140520, kFloatB = 0x140524;

// The word result of an element (slot 13 with 0), 0 for no element.
u32 WordOf(Guest& g, u32 element) { return Owns(element) ? g.CallVirtual<u32>(element, kSlotEvaluate, 0u) : 0; }

// Stores variable `index` of the innermost status record; false (nothing
// stored) without an open frame or for an index past the record's slots.
bool StoreVariable(Guest& g, u32 index, u32 word) {
  const u32 record = InnermostStatusRecord(g);
  if (record == 0) return false;
  if (index >= kVariableSlots) {
    GUEST_LOG_ONCE(kWarning, "corvale: a script variable index {} lies past the run record; nothing is stored", index);
    return false;
  }
  g.At<FloatParamRecord>(record).words[1 + index] = word;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Return value

// The value goes to the caller's record with the stop bit; the other status
// bits stay. Without an open frame there is no record: the value is only
// returned.
float Class119Execute(Guest& g, u32 op, u32 argument) {
  const u32 slot = g.Read<u32>(op + 12);
  float value = C0(g);
  if (Owns(slot)) {
    value = g.CallVirtual<float>(slot, kSlotEvaluate, argument);
    EnterScalarFloatMode(g.ctx);
  }
  if (const u32 record = InnermostStatusRecord(g)) {
    auto& r = g.At<FloatParamRecord>(record);
    r.result = value;
    r.status = r.status | kStop;
  }
  return value;
}
GUEST_FUNCTION(0x82187110, Class119Execute);

// ---------------------------------------------------------------------------
// Global commands

float Class424Execute(Guest& g, u32 op) {
  const float d = C0(g);
  const u32 kind = g.Read<u32>(op + 12);
  switch (kind) {
    case 0: g.Call(guest::script::routine::ReleaseRegistryIfActive); break;
    case 2: g.Call(guest::script::routine::EmptyHook, op, static_cast<u32>(ToInt(ValueOf(g, g.Read<u32>(op + 16))))); break;
    case 4: g.Call(guest::app::routine::StartNetworkFlags); break;
    case 5: g.Call(guest::app::routine::StopNetworkFlags); break;
    case 6: g.Write<s32>(guest::script::title::kSlotCounter, ToInt(ValueOf(g, g.Read<u32>(op + 16)))); break;
    case 7: g.Call(guest::app::routine::SetNetworkFlagB); break;
    // The mode values run against the kind order.
    case 8: g.Call(guest::app::routine::SetNetworkMode, 0u); break;
    case 9: g.Call(guest::app::routine::SetNetworkMode, 3u); break;
    case 10: g.Call(guest::app::routine::SetNetworkMode, 2u); break;
    case 11: g.Call(guest::app::routine::SetNetworkMode, 1u); break;
    case 12: g.Call(guest::script::routine::ReseedAndBroadcast); break;
    case 14: {
      GuestFrame frame(g, kTraceTextRoom);
      const u32 buffer = frame.Locals();
      for (u32 b = 0; b < kTraceTextRoom; b += 4) g.Write<u32>(buffer + b, 0);
      const u32 element = g.Read<u32>(op + 20);
      if (Owns(element)) g.Call(guest::script::routine::DescribeToString, element, buffer, kTraceTextRoom);
      g.Call(guest::script::routine::EmptyHook, buffer, g.Read<u32>(guest::core::title::kTicksPerFrame));
      break;
    }
    default: break;  // 1, 3, 13 and 15 on: nothing
  }
  return d;
}

// ---------------------------------------------------------------------------
// Context

// Counts of at least 1, the magnitude (and the holder's vector) for kind 3,
// the large object's two floats. A context or large object of 0 takes
// nothing; the vector's fourth lane keeps its value.
float Class612Execute(Guest& g, u32 op) {
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  const u32 large = context == 0 ? 0 : g.Read<u32>(context + kLargeObject);
  const float d = C0(g);
  const u32 kind = g.Read<u32>(op + 12);
  if (kind <= 5) {
    const float v = ValueOf(g, g.Read<u32>(op + 16));
    if (kind <= 2) {
      const s32 n = ToInt(v);
      if (context != 0) g.Write<s32>(context + 4 * kind, n < 1 ? 1 : n);
    } else if (kind == 3) {
      if (const u32 holder = g.Read<u32>(guest::core::title::kGlobalStateObject)) {
        const u32 vector = (holder + kVectorOffset) & ~15u;
        g.Write<float>(vector, d);
        g.Write<float>(vector + 4, d);
        g.Write<float>(vector + 8, v);
      }
      if (context != 0) g.Write<float>(context + 24, std::fabs(v));
    } else if (large != 0) {
      g.Write<float>(large + (kind == 4 ? kFloatA : kFloatB), v);
    }
  }
  return C1(g);
}

// ---------------------------------------------------------------------------
// Variables

float Class246Execute(Guest& g, u32 op) {
  const u32 word = WordOf(g, g.Read<u32>(op + 16));
  StoreVariable(g, g.Read<u32>(op + 12), word);
  return C1(g);
}

float Class509Execute(Guest& g, u32 op) {
  const s32 index = ToInt(ValueOf(g, g.Read<u32>(op + 24)));
  const u32 data = g.Read<u32>(op + 16);
  if (index < 0 || index >= static_cast<s32>(core::CountedArrayCount(g, data))) return C0(g);
  const u32 word = WordOf(g, g.Read<u32>(data + 4 * static_cast<u32>(index)));
  return StoreVariable(g, g.Read<u32>(op + 12), word) ? C1(g) : C0(g);
}

// Kinds 0 set, 1 add, 2 subtract, 3 multiply, 4 divide (not by C0), computed
// in double precision and rounded once. The target is read before the
// operand runs; without a target nothing is stored.
float Class120Execute(Guest& g, u32 op) {
  const u32 kind = g.Read<u32>(op + 12);
  const u32 target = g.Read<u32>(op + 16);
  const double c = kind != 0 ? static_cast<double>(ValueOf(g, target)) : 0.0;
  const float v = ValueOf(g, g.Read<u32>(op + 20));
  const double operand = static_cast<double>(v);
  double result = 0.0;
  bool store = true;
  switch (kind) {
    case 0: result = operand; break;
    case 1: result = operand + c; break;
    case 2: result = c - operand; break;
    case 3: result = operand * c; break;
    case 4:
      store = v != C0(g);
      if (store) result = c / operand;
      break;
    default: store = false; break;
  }
  if (store && Owns(target)) g.CallVirtual(target, kSlotStore, static_cast<float>(result));
  return v;
}

// ---------------------------------------------------------------------------
// Table entry, target call, inert op, label texts

float Class168Execute(Guest& g, u32 op) {
  const float d = C0(g);
  const s32 record = ToInt(ValueOf(g, g.Read<u32>(op + 12)));
  if (record < 0 || record >= static_cast<s32>(kTableRecords)) return d;
  const s32 value = ToInt(ValueOf(g, g.Read<u32>(op + 16)));
  if (value < 0 || value > kTableValueLast) return d;
  if (const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable)) {
    g.Write<u32>(table + kTableRecordSize * static_cast<u32>(record) + kTableField, static_cast<u32>(value));
  }
  return d;
}

float Class384Execute(Guest& g, u32 op) {
  const u32 target = g.Read<u32>(op + 12);
  if (!Owns(target)) return C0(g);
  const u32 source = g.Read<u32>(op + 16);
  if (Owns(source)) {
    g.CallVirtual(target, kSlotTakeSource, source);
  } else {
    g.CallVirtual(target, kSlotTakeDatum, guest::script::title::kDefaultName);
  }
  return C1(g);
}

float Class459Execute(Guest& g, u32 op) { return TargetlessOpExecute(g, op); }

void Class231PassLabelTexts(Guest& g, u32 op, u32 object) {
  GuestFrame frame(g, 2 * kLabelTextRoom);
  const u32 first = frame.Locals(), second = first + kLabelTextRoom;
  for (u32 b = 0; b < 2 * kLabelTextRoom; b += 4) g.Write<u32>(first + b, 0);
  const u32 a = g.Read<u32>(op + 24), b = g.Read<u32>(op + 28);
  if (Owns(a)) g.Call(guest::script::routine::DescribeToString, a, first, kLabelTextRoom);
  if (Owns(b)) g.Call(guest::script::routine::DescribeToString, b, second, kLabelTextRoom);
  g.CallVirtual(object, kSlotLabels, first, second);
}

// ---------------------------------------------------------------------------
// Four-slot op and matrix record

// The slot index comes from the op's callers: one outside the array's count
// reads 0 and stores nothing.
u32 Class115GetSlot(Guest& g, u32 op, u32 index) {
  return index > 0x7FFFFFFFu ? 0 : ArrayChildGet(g, op + 16, static_cast<s32>(index));
}
void Class115SetSlot(Guest& g, u32 op, u32 index, u32 pointer) {
  if (index <= 0x7FFFFFFFu) ArrayChildSet(g, op + 16, static_cast<s32>(index), pointer);
}

namespace {
void ClearMatrixHeader(Guest& g, u32 record) {
  g.Write<u16>(record, 0);
  g.Write<u16>(record + 2, 0);
  g.Write<u32>(record + 4, 0);
  g.Write<u32>(record + 8, 0);
  g.Write<u16>(record + 12, 0);
}
}  // namespace

u32 MatrixRecordConstruct(Guest& g, u32 record) {
  ClearMatrixHeader(g, record);
  g.Call(guest::render::routine::GetVmxConstants, record + 16);
  return record;
}
GUEST_FUNCTION(0x82183180, MatrixRecordConstruct);

u32 MatrixRecordConstructByCopy(Guest& g, u32 record) {
  ClearMatrixHeader(g, record);
  GuestFrame frame(g, 64 + 16);
  const u32 temporary = (frame.Locals() + 15) & ~15u;
  g.Call(guest::render::routine::GetVmxConstants, temporary);
  for (u32 b = 0; b < 64; b += 4) g.Write<u32>(record + 16 + b, g.Read<u32>(temporary + b));
  return record;
}

}  // namespace corvale::guest::script::ops
