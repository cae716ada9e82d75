// The object test ops: whether the object an op names is active, carries its
// flag, is linked to another object, holds a named entry in its definition,
// or whether one of its attach points passes the position test of a live
// object it designates. Each answers K0 when the reference names no object.
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace kr = guest::script::keys::routine;

// The op: +8 the object reference, +52 the test's parameter, +56 the linked
// test's reference record, +88 the attach-point selector.
constexpr u32 kObjectRef = 8;
constexpr u32 kParameter = 52;
constexpr u32 kLinkedRef = 56;
constexpr u32 kAttachSelector = 88;

// The object's refresh flag and its query selector and object (its other
// fields are the world entity's).
constexpr u32 kRefreshFlags = 376;
constexpr u16 kNeedsRefresh = 0x0004;
constexpr u32 kQuerySelector = 380;
constexpr u32 kQueryObject = 420;
// The spatial node's refresh, attach point by name and attach-point matrix.
constexpr u32 kSlotRefresh = 26;
constexpr u32 kSlotAttachPointIndex = 36;
constexpr u32 kSlotAttachPointMatrix = 37;
constexpr u32 kMatrixBytes = 64;
constexpr u32 kPositionRow = 48;

u32 ObjectOf(Guest& g, u32 op, u32 flag = 1) { return g.Call(sr::EvaluateObjectRef, op + kObjectRef, flag); }
float Answer(Guest& g, bool yes) { return yes ? K1(g) : K0(g); }
// A 0/1 byte as the float 0.0 or 1.0.
float Plain(u32 answer) { return (answer & 0xFF) != 0 ? 1.0f : 0.0f; }

}  // namespace

float ObjectFlagTestOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  return Answer(g, (g.Read<u32>(object + flow::kEntityFlags) & 0x1) != 0);
}
GUEST_FUNCTION(0x8224CF28, ObjectFlagTestOpExecute);

float ObjectActiveTestOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  return Answer(g, (g.Call(sr::IsObjectActive, object) & 0xFF) != 0);
}
GUEST_FUNCTION(0x8224D0A8, ObjectActiveTestOpExecute);

// With the switch byte at +52 clear any object passes; else the object its
// definition handle gives (0 when stale) must be the one the record at +56
// designates, so that nothing matches nothing. The record is resolved with
// the flag the object reference is evaluated with.
float LinkedObjectTestOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op, 0);
  if (object == 0) return K0(g);
  if (g.Read<u8>(op + kParameter) == 0) return K1(g);
  const u32 linked = core::ResolveHandle(g, g.Read<u32>(object + flow::kEntityDefinitionHandle));
  return Answer(g, linked == g.Call(sr::EvaluateClass142Ref, op + kLinkedRef, 0u));  // ResolveReferencedObject
}
GUEST_FUNCTION(0x8224D0F8, LinkedObjectTestOpExecute);

float DefinitionEntryTestOpAExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  return Plain(g.Call(kr::HasRecordKeyA, object, g.Read<u32>(op + kParameter)));  // HasDefinitionEntryA
}
GUEST_FUNCTION(0x8224CDD0, DefinitionEntryTestOpAExecute);

float DefinitionEntryTestOpBExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  return Plain(g.Call(kr::HasRecordKeyB, object, g.Read<u32>(op + kParameter)));  // HasDefinitionEntryB
}
GUEST_FUNCTION(0x8224CEC0, DefinitionEntryTestOpBExecute);

// The parameter slot evaluates to an 8-byte record whose first word is the
// entry's id.
float DefinitionEntryTestOpCExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals();
  g.Write<u64>(value, 0);
  g.Call(sr::ElementRefEvaluate, op + kParameter, value);
  return Answer(g, (g.Call(kr::HasWordKeyA, object, g.Read<u32>(value)) & 0xFF) != 0);  // HasDefinitionEntryC
}
GUEST_FUNCTION(0x8224CE38, DefinitionEntryTestOpCExecute);

// The position is the object's own (selector 0) or that of the attach point
// named by the parameter at +52; the node is refreshed again before the test
// when the object asks for it.
float AttachPointTestOpExecute(Guest& g, u32 op) {
  const u32 object = ObjectOf(g, op);
  if (object == 0) return K0(g);
  const u32 node = object + flow::kEntityNode;
  GuestFrame frame(g, kMatrixBytes);
  const u32 matrix = frame.Locals();
  if (g.Read<u16>(op + kAttachSelector) == 0) {
    const u32 own = g.Call(sr::GetRefreshedSubobject, object);
    for (u32 i = 0; i < kMatrixBytes; i += 8) g.Write<u64>(matrix + i, g.Read<u64>(own + i));
  } else {
    const s32 point = g.CallVirtual<s32>(node, kSlotAttachPointIndex, op + kParameter, 0u);
    if (point < 0) return K0(g);
    g.CallVirtual<void>(node, kSlotAttachPointMatrix, point, matrix);
  }
  if ((g.Read<u16>(object + kRefreshFlags) & kNeedsRefresh) != 0) g.CallVirtual<void>(node, kSlotRefresh);
  const u32 passed = g.Call(guest::render::routine::ApplyQueryToFirstLiveObject, g.Read<u32>(object + kQueryObject),
                            g.Read<u32>(object + kQuerySelector), matrix + kPositionRow);  // TestPositionAgainstLiveObject
  return Answer(g, (passed & 0xFF) != 0);
}
GUEST_FUNCTION(0x8224CF78, AttachPointTestOpExecute);

}  // namespace corvale::guest::script::commands
