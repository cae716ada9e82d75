// The camera float variables scripts read and write by index (the record's
// three angles and thirty fields of its current entry), and the query whether
// a camera selector names a camera at all.
#include <cstddef>

#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/fp.h"
#include "guest/kit/hook_sites.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/camera_records.h"
#include "guest/script/commands/command_bodies.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

// The variable command: its camera selector at +8, the flag byte its write
// must match, the variable's index.
struct CameraVariableOp {
  u8 pad0[8];
  u8 selector[56];
  u8 script_control;
  u8 pad65[3];
  be<u32> index;
};
GUEST_OFFSET(CameraVariableOp, selector, 8);
GUEST_OFFSET(CameraVariableOp, script_control, 64);
GUEST_OFFSET(CameraVariableOp, index, 68);

enum class Field : u8 {
  kAngle,     // a float of the record's angle vector; read-only
  kFloat,     // a float of the current entry
  kReadOnly,  // a float of the current entry that scripts only read
  kFlag,      // a byte of the current entry: read K1/K0, written 0/1
  kByte,      // a byte of the current entry: read as its value, written 0/1
};

struct Variable {
  Field field;
  u32 offset;  // in the angle vector or the current entry
};

constexpr Variable kVariables[] = {
    {Field::kAngle, 0},      {Field::kAngle, 4},      {Field::kAngle, 8},      {Field::kFloat, 112},
    {Field::kFloat, 116},    {Field::kFloat, 120},    {Field::kFloat, 400},    {Field::kFloat, 404},
    {Field::kFlag, 168},     {Field::kFloat, 272},    {Field::kFloat, 276},    {Field::kFloat, 176},
    {Field::kFloat, 220},    {Field::kReadOnly, 96},  {Field::kReadOnly, 100}, {Field::kReadOnly, 104},
    {Field::kFloat, 228},    {Field::kFloat, 152},    {Field::kFloat, 312},    {Field::kFloat, 440},
    {Field::kFloat, 252},    {Field::kByte, 169},     {Field::kByte, 170},     {Field::kFloat, 304},
    {Field::kFloat, 308},    {Field::kFloat, 224},    {Field::kReadOnly, 256}, {Field::kReadOnly, 260},
    {Field::kFloat, 464},    {Field::kFloat, 468},    {Field::kFloat, 504},    {Field::kFloat, 496},
    {Field::kFloat, 500},
};
constexpr u32 kVariableCount = sizeof(kVariables) / sizeof(kVariables[0]);
static_assert(kVariableCount == 33);

// Target heading: the host's camera_write site runs just before it is stored.
constexpr u32 kTargetHeading = 9;

u32 SelectedRecord(Guest& g, u32 op) {
  return g.Call(guest::script::routine::CameraStackSelect, op + offsetof(CameraVariableOp, selector), 1u);
}

}  // namespace

// The count is read before the index is checked. An entry count outside 1
// to 6 names no current entry (it would lie before the entry stack or past
// it): every variable then reads K0, as for a missing camera.
float ScriptFloatVarRead(Guest& g, u32 op) {
  const u32 record = SelectedRecord(g, op);
  if (record == 0) return K0(g);
  const u32 entry = CurrentCameraEntry(g, record);
  const u32 index = g.At(Ptr<CameraVariableOp>(op)).index;
  if (index >= kVariableCount || entry == 0) return K0(g);
  const Variable& v = kVariables[index];
  switch (v.field) {
    case Field::kAngle:
      // One 16-byte load of the vector: the low four bits of its address
      // are not used.
      return g.Read<float>(((record + offsetof(CameraRecord, angles)) & ~15u) + v.offset);
    case Field::kFlag:
      return g.Read<float>(g.Read<u8>(entry + v.offset) != 0 ? guest::core::title::kFloatOne
                                                               : guest::core::title::kFloatZero);
    case Field::kByte: return static_cast<float>(g.Read<u8>(entry + v.offset));
    case Field::kFloat:
    case Field::kReadOnly: return g.Read<float>(entry + v.offset);
  }
  return K0(g);
}
GUEST_FUNCTION(0x822597E0, ScriptFloatVarRead);

// Only when the command's flag byte matches the record's script-control
// flag; the angles and the read-only fields are never written. Flags compare
// the value as a double with K0: equal stores 0, unequal or a NaN 1. A
// record whose entry count names no current entry takes no write.
void ScriptFloatVarWrite(Guest& g, u32 op, double value) {
  const u32 record = SelectedRecord(g, op);
  if (record == 0) return;
  const auto& o = g.At(Ptr<CameraVariableOp>(op));
  if (g.At(Ptr<CameraRecord>(record)).script_control != o.script_control) return;
  const u32 entry = CurrentCameraEntry(g, record);
  const u32 index = o.index;
  if (index >= kVariableCount || entry == 0) return;
  const Variable& v = kVariables[index];
  EnterScalarFloatMode(g.ctx);
  switch (v.field) {
    case Field::kAngle:
    case Field::kReadOnly: return;
    case Field::kFlag:
    case Field::kByte:
      g.Write<u8>(entry + v.offset, value == static_cast<double>(K0(g)) ? 0 : 1);
      return;
    case Field::kFloat:
      // The site's value is the entry whose field changes (the routine does
      // not read it).
      if (index == kTargetHeading) CallHookSite(g.ctx, g.base, HookSiteName::kCameraWrite, entry);
      g.Write<float>(entry + v.offset, static_cast<float>(value));
      return;
  }
}
GUEST_FUNCTION(0x822599C8, ScriptFloatVarWrite);

float QueryCameraExists(Guest& g, u32 op) {
  const u32 record = g.Call(guest::script::routine::CameraStackSelect, op + offsetof(CameraVariableOp, selector), 0u);
  return g.Read<float>(record != 0 ? guest::core::title::kFloatOne : guest::core::title::kFloatZero);
}
GUEST_FUNCTION(0x82259B78, QueryCameraExists);

}  // namespace corvale::guest::script::commands
