#pragma once

// The script op classes of the first group: layouts and the host forms that
// have no guest address of their own.
#include <array>
#include <cstddef>

#include "guest/kit/fp.h"
#include "guest/kit/guest.h"
#include "guest/kit/members.h"

namespace corvale::guest::script::ops {

inline constexpr u32 kSlotEvaluate = 13;

// An element slot holds an element only when it is not 0 and its tag bit is clear.
inline bool Owns(u32 slot) { return slot != 0 && (slot & members::kUnsetTag) == 0; }

// A script value as an integer: truncated toward zero and saturated, NaN the
// lowest integer.
inline s32 ToInt(float value) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value))); }

// The value of an element slot, `unset` when it holds no element.
inline float ValueOrUnset(Guest& g, u32 slot, float unset) {
  if (!Owns(slot)) return unset;
  const float value = g.CallVirtual<float>(slot, kSlotEvaluate);
  EnterScalarFloatMode(g.ctx);
  return value;
}

// The integer value of an element slot, `unset` when it holds no element.
inline s32 IntegerOf(Guest& g, u32 slot, s32 unset) {
  if (!Owns(slot)) return unset;
  const float value = g.CallVirtual<float>(slot, kSlotEvaluate);
  EnterScalarFloatMode(g.ctx);
  return ToInt(value);
}

// The load-map op (56 bytes).
struct LoadMapOpRecord {
  be<u32> vtable;
  be<u32> owner;
  be<u32> flags;
  be<u32> kind;
  u8 map_by_index;
  u8 pad17[3];
  be<u32> map_index;  // element slot
  be<u32> map_key[2];
  u8 entry_by_index;
  u8 pad33[3];
  be<u32> entry_index;  // element slot
  be<u32> entry_key[2];
  be<u32> argument_a;  // element slot
  be<u32> argument_b;  // element slot
};
GUEST_SIZE(LoadMapOpRecord, 56);
GUEST_OFFSET(LoadMapOpRecord, kind, 12);
GUEST_OFFSET(LoadMapOpRecord, map_by_index, 16);
GUEST_OFFSET(LoadMapOpRecord, map_index, 20);
GUEST_OFFSET(LoadMapOpRecord, map_key, 24);
GUEST_OFFSET(LoadMapOpRecord, entry_by_index, 32);
GUEST_OFFSET(LoadMapOpRecord, entry_index, 36);
GUEST_OFFSET(LoadMapOpRecord, entry_key, 40);
GUEST_OFFSET(LoadMapOpRecord, argument_a, 48);
GUEST_OFFSET(LoadMapOpRecord, argument_b, 52);

// The system op (36 bytes): its kind selects the action; mode 0 takes the
// numeric operands, any other the text operands.
struct SystemOpRecord {
  be<u32> vtable;
  be<u32> owner;
  be<u32> flags;
  be<u32> kind;
  be<u32> mode;
  be<u32> operand_a;  // element slots
  be<u32> operand_b;
  be<u32> text_a;  // reference slots
  be<u32> text_b;
};
GUEST_SIZE(SystemOpRecord, 36);
GUEST_OFFSET(SystemOpRecord, kind, 12);
GUEST_OFFSET(SystemOpRecord, mode, 16);
GUEST_OFFSET(SystemOpRecord, operand_a, 20);
GUEST_OFFSET(SystemOpRecord, operand_b, 24);
GUEST_OFFSET(SystemOpRecord, text_a, 28);
GUEST_OFFSET(SystemOpRecord, text_b, 32);

// The text that a text operand's description is read from as a number: at
// most 19 characters.
inline constexpr u32 kDescribedIntegerRoom = 20;
// The system actions other than the platform's screens and user values.
void DispatchSystemOp(Guest& g, u32 op);
// Slot 13: C1, or C0 for a refused marketplace privilege.
float SystemOpExecute(Guest& g, u32 op);
// Slot 5 (op, stream handle, heap) -> 1 loaded, 0 skipped; slot 14 (op, text).
u32 SystemOpLoadVersioned(Guest& g, u32 op, u32 handle, u32 heap);
void SystemOpDescribe(Guest& g, u32 op, u32 out);

// (op, 8-byte output) -> whether a key was found: the literal key, or the
// entry of the world object's table at the index slot's value.
bool LoadMapOpResolveMapKey(Guest& g, u32 op, u32 out);
bool LoadMapOpResolveEntryKey(Guest& g, u32 op, u32 out);
float LoadMapOpExecute(Guest& g, u32 op);
// Slot 5 (op, stream handle, heap) -> 1 loaded, 0 skipped.
u32 LoadMapOpLoadVersioned(Guest& g, u32 op, u32 handle, u32 heap);
// Slot 4 (op, stream handle) and slot 9 (op, flags).
void LoadMapOpLoadSized(Guest& g, u32 op, u32 handle);
u32 LoadMapOpDeletingDestructor(Guest& g, u32 op, u32 flags);

// The creators (heap, owner) -> the 12-byte op or 0 of the two head-only ops,
// Class250 and the yes/no dialog op Class476. They have no guest address, so
// their getters register none (kClass250Creator, kClass476Creator).
u32 Class250Create(Guest& g, u32 heap, u32 owner);
u32 Class476Create(Guest& g, u32 heap, u32 owner);

// The versioned loads (slot 5: op, stream handle, heap -> 1 loaded, 0
// skipped) of the op classes whose forms are plain load tables, by class.
struct OpLoad {
  const char* name;
  u32 (*load)(Guest& g, u32 op, u32 handle, u32 heap);
};
const std::array<OpLoad, 20>& OpVersionedLoads();

// The sized passes (slot 4: op, stream handle) and deleting destructors
// (slot 9: op, flags -> op) of the op classes, by class.
struct OpSized {
  const char* name;
  void (*pass)(Guest& g, u32 op, u32 handle);
};
const std::array<OpSized, 23>& OpSizedPasses();
struct OpDestroy {
  const char* name;
  u32 (*destroy)(Guest& g, u32 op, u32 flags);
};
const std::array<OpDestroy, 9>& OpDeletingDestructors();

// Kind predicates: whether Class385 shows its first operand and Class291
// its operands.
bool Class385HasFirstOperand(Guest& g, u32 op);
bool Class291HasOperands(Guest& g, u32 op);
// The execute of Class394, Class454, Class499 and Class291: C0.
float TargetlessOpExecute(Guest& g, u32 op);
// Descriptions (slot 14: op, text appended to).
void Class394Describe(Guest& g, u32 op, u32 out);
void Class454Describe(Guest& g, u32 op, u32 out);
void Class499Describe(Guest& g, u32 op, u32 out);
void Class385Describe(Guest& g, u32 op, u32 out);
void Class291Describe(Guest& g, u32 op, u32 out);
void Class459Describe(Guest& g, u32 op, u32 out);
void Class424Describe(Guest& g, u32 op, u32 out);
void Class612Describe(Guest& g, u32 op, u32 out);
void Class331Describe(Guest& g, u32 op, u32 out);
void Class168Describe(Guest& g, u32 op, u32 out);
void Class119Describe(Guest& g, u32 op, u32 out);
void Class423Describe(Guest& g, u32 op, u32 out);
void Class246Describe(Guest& g, u32 op, u32 out);
void Class509Describe(Guest& g, u32 op, u32 out);
void Class312Describe(Guest& g, u32 op, u32 out);
void Class384Describe(Guest& g, u32 op, u32 out);
void Class231Describe(Guest& g, u32 op, u32 out);
void Class169Describe(Guest& g, u32 op, u32 out);

// Child access of the array classes and Class120 (index i, pointer p): an
// array index outside the array's count reads 0 and stores nothing.
u32 ArrayChildGet(Guest& g, u32 array, s32 index);
void ArrayChildSet(Guest& g, u32 array, s32 index, u32 element);
u32 Class362GetChild(Guest& g, u32 op, s32 index);
void Class362SetChild(Guest& g, u32 op, s32 index, u32 element);
u32 Class215GetArrayChild(Guest& g, u32 op, s32 index);
void Class215SetArrayChild(Guest& g, u32 op, s32 index, u32 element);
u32 Class85C582E2GetElement(Guest& g, u32 op, s32 index);
void Class85C582E2SetElement(Guest& g, u32 op, s32 index, u32 element);
u32 Class215GetListChild(Guest& g, u32 op, s32 index);
void Class215SetListChild(Guest& g, u32 op, s32 index, u32 element);
// Index 0 is +16, any other +20 (0 unless owned).
u32 Class120GetChild(Guest& g, u32 op, s32 index);
// Index 0 sets +16, 1 sets +20, others nothing; the old child is given up.
void Class120SetChild(Guest& g, u32 op, s32 index, u32 element);

// ---------------------------------------------------------------------------
// Executes. Ops that read the innermost evaluation frame write nothing when
// no frame is open; an unset element evaluates to C0.

// The status record of the innermost open frame (+0 status, +4 result, +44
// the loop word, +48 + 4 x i variable i), or 0 when no frame is open.
u32 InnermostStatusRecord(Guest& g);
inline constexpr u32 kVariableSlots = 9;  // +48 .. +80 of the 84-byte record

// IfOp (slot 13) and its list heads (index 0 then, 1 else, others 0).
float IfOpExecute(Guest& g, u32 op);
u32 IfOpGetList(Guest& g, u32 op, u32 index);
// SwitchOp (slot 13) and its lists (0 cases, 1 default, others nothing).
float SwitchOpExecute(Guest& g, u32 op);
void SwitchOpSetList(Guest& g, u32 op, s32 which, u32 head);
// The case op (slot 13): at most three values of its array, up to the first
// empty one, compared with the switch value.
float Class215Execute(Guest& g, u32 op);
// The range node (16 bytes: +4 owner, +8 a pointer array of the low and high
// bound, +12 its owner).
float RangeNodeEvaluate(Guest& g, u32 node);
u32 RangeNodeGetChildren(Guest& g, u32 node);
void RangeNodeSetChild(Guest& g, u32 node, s32 index, u32 element);
void RangeNodeGetColour(Guest& g, u32 node, u32 out);
void RangeNodeLoadSized(Guest& g, u32 node, u32 handle);
u32 RangeNodeLoad(Guest& g, u32 node, u32 handle, u32 heap);
u32 RangeNodeDeletingDestructor(Guest& g, u32 node, u32 flags);
// The while loop (slot 13: at most kWhilePasses body runs), its list and
// operand access, copy and sized pass.
inline constexpr u32 kWhilePasses = 10000;
float WhileOpExecute(Guest& g, u32 op);
void WhileOpSetList(Guest& g, u32 op, s32 which, u32 head);
u32 WhileOpGetOperand(Guest& g, u32 op, s32 index);
void WhileOpLoadSized(Guest& g, u32 op, u32 handle);
u32 WhileOpLoad(Guest& g, u32 op, u32 handle, u32 heap);
u32 WhileOpDeletingDestructor(Guest& g, u32 op, u32 flags);
void WhileOpDescribe(Guest& g, u32 op, u32 out);

// The return-value op (slot 13; the second word goes to the value element).
float Class119Execute(Guest& g, u32 op, u32 argument);
// The global-command, context and variable ops (slot 13).
float Class424Execute(Guest& g, u32 op);
float Class612Execute(Guest& g, u32 op);
float Class246Execute(Guest& g, u32 op);
float Class509Execute(Guest& g, u32 op);
float Class120Execute(Guest& g, u32 op);
// The table-entry, target-call and inert ops (slot 13), and the label texts
// that Class231 hands to an object's slot 3.
float Class168Execute(Guest& g, u32 op);
float Class384Execute(Guest& g, u32 op);
float Class459Execute(Guest& g, u32 op);
inline constexpr u32 kLabelTextRoom = 40;
void Class231PassLabelTexts(Guest& g, u32 op, u32 object);
// Class115's four slots: outside the array's count a get answers 0 and a set
// stores nothing.
u32 Class115GetSlot(Guest& g, u32 op, u32 index);
void Class115SetSlot(Guest& g, u32 op, u32 index, u32 pointer);
// The 80-byte matrix record built from a temporary (the constructor bound at
// its address fills the record in place).
u32 MatrixRecordConstructByCopy(Guest& g, u32 record);

// The message dialog op (40 bytes): execute, loads, description, copy and
// destruction.
inline constexpr u32 kDialogTitleRoom = 32, kDialogBodyRoom = 256, kDialogLabelRoom = 32;
float MessageDialogOpExecute(Guest& g, u32 op);
void MessageDialogOpLoadSized(Guest& g, u32 op, u32 handle);
u32 MessageDialogOpLoad(Guest& g, u32 op, u32 handle, u32 heap);
void MessageDialogOpDescribe(Guest& g, u32 op, u32 out);
u32 MessageDialogOpAssign(Guest& g, u32 op, u32 source);
u32 MessageDialogOpDeletingDestructor(Guest& g, u32 op, u32 flags);
// The UI state op (20 bytes) and the mask bit it clears.
float Class648Execute(Guest& g, u32 op);
u32 Class648Load(Guest& g, u32 op, u32 handle, u32 heap);
void Class648LoadSized(Guest& g, u32 op, u32 handle);
void Class648Describe(Guest& g, u32 op, u32 out);
u32 Class648DeletingDestructor(Guest& g, u32 op, u32 flags);
void ClearUiBit(Guest& g, s32 bit);
// The object script trigger (16 bytes, the target's handle at +12).
void Class767Execute(Guest& g, u32 op, u32 context);
void Class767Describe(Guest& g, u32 op, u32 out);
void Class767GetColour(Guest& g, u32 op, u32 out);

// An empty OwnedRef at `at` owned by `owner`: its element slot unset
// (pointing at the record itself), the kind word given, the value word 0.
void BuildEmptyOwnedRef(Guest& g, u32 at, u32 owner, u32 vtable, u32 kind);

}  // namespace corvale::guest::script::ops
