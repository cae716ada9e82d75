// The tuning-constant op: one named constant of an object's definition (the
// aim-assist scales among them), read afresh at every evaluation.
#include <cstddef>

#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/command_bodies.h"
#include "guest/script/commands/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

// The op: its object reference and the constant's name, both within the
// first 72 bytes (the keyboard-and-mouse override compares those).
struct TuningConstantOp {
  u8 pad0[8];
  u8 object[44];  // object reference record
  u8 name[20];    // element reference, evaluated to the two key words
};
GUEST_OFFSET(TuningConstantOp, object, 8);
GUEST_OFFSET(TuningConstantOp, name, 52);
GUEST_SIZE(TuningConstantOp, 72);

}  // namespace

// No object: K0, and the name is not evaluated. Otherwise the key record
// {group handle, entry word} starts zeroed, takes the name's evaluation and
// goes to the definition's constant lookup unchanged.
float TuningConstantOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, op + offsetof(TuningConstantOp, object), 1u);
  if (object == 0) return g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, op + offsetof(TuningConstantOp, name), key);
  return g.Call(guest::script::keys::routine::LookupTableFloat, object, key);
}
GUEST_FUNCTION(0x8224CC00, TuningConstantOpExecute);

}  // namespace corvale::guest::script::commands
