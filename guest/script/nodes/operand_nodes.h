#pragma once

// The script nodes that compute a float from operand elements: the binary
// operator node (Class111), the three-operand node (Class112), the math
// function node (Class110), the user query node (Class649), the random value
// node (Class282) with its two integer draws, the object comparison nodes
// (Class321, Class444) and the text comparison node (Class492). None of these
// routines has a guest address of its own yet: they are host functions that
// the nodes' virtual tables reach once their addresses are known.
//
// An operand slot owns an element when its word is non-zero with bit 0 clear;
// an empty slot, and an entry past an operand array's count, is the zero
// constant (the f32 at 0x82000A0C).
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

// Class111: +8 operator code, +12 counted operand array (two entries), +16
// the array's owner (the node).
u32 Class111Construct(Guest& g, u32 object, u32 owner);
float Class111Evaluate(Guest& g, u32 object, u32 argument);
u32 Class111GetResultKind(Guest& g, u32 object);
void Class111LoadSized(Guest& g, u32 object, u32 stream);
u32 Class111Load(Guest& g, u32 object, u32 stream, u32 context);

// Class112: +8 option bits, +12 kind, +16 counted operand array (three
// entries), +20 the array's owner (the node). The title data give no address
// for the class's virtual table: the constructor stores the one it is given.
u32 Class112Construct(Guest& g, u32 object, u32 owner, u32 vtable);
float Class112Evaluate(Guest& g, u32 object);
void Class112LoadSized(Guest& g, u32 object, u32 stream);
u32 Class112Load(Guest& g, u32 object, u32 stream, u32 context);
// 0 for kind 8, 11 for the others.
u32 Class112GetResultKind(Guest& g, u32 object);
// (object, argument) -> a title text: kind 8's own label, else the base's.
u32 Class112GetLabelText(Guest& g, u32 object, u32 argument);
u32 Class112DeletingDestructor(Guest& g, u32 object, u32 flags);
// The node base's label (element, argument) -> a title text.
u32 ScriptNodeGetLabelText(Guest& g, u32 element, u32 argument);

// Class110: +8 function code, +12 operand slot.
float Class110Evaluate(Guest& g, u32 object);
void Class110LoadSized(Guest& g, u32 object, u32 stream);
u32 Class110Load(Guest& g, u32 object, u32 stream, u32 context);
u32 Class110KindCategory(Guest& g, u32 object);
u32 Class110ReplaceOperand(Guest& g, u32 object, u32 ignored, u32 value);

// Class649: +8 query code, +12 operand slot.
float Class649Evaluate(Guest& g, u32 object);
void Class649LoadSized(Guest& g, u32 object, u32 stream);
u32 Class649Load(Guest& g, u32 object, u32 stream, u32 context);
u32 Class649DestroyAndFree(Guest& g, u32 object, u32 flags);
// The title's texts of Class649's describe text (addresses not known).
struct UserQueryTexts {
  u32 format = 0;   // one text argument
  u32 label = 0;    // its argument
  u32 none = 0;     // in place of an empty operand
  u32 closing = 0;
};
// Class649::Describe (this, text): the label, the operand's one-line text
// (not for codes 6 and 7, which read no operand), the closing text.
void Class649Describe(Guest& g, u32 object, u32 text, const UserQueryTexts& texts);

// Class157: the object handle at +8.
float Class157Evaluate(Guest& g, u32 object);
// Class157::Describe (this, text): the name of the object its handle names.
void Class157Describe(Guest& g, u32 object, u32 text);

// Class282: +8 mode, +12 operand A, +16 operand B, +20 whole-number flag.
s32 RandomIntBetween(Guest& g, s32 low, s32 high);
s32 RandomIntInSpan(Guest& g, s32 low, s32 span);
float Class282Evaluate(Guest& g, u32 object);
void Class282LoadSized(Guest& g, u32 object, u32 stream);
u32 Class282LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void Class282Describe(Guest& g, u32 object, u32 text);
u32 Class282Assign(Guest& g, u32 object, u32 source);

// Class321: owned objects at +8 and +12. Class444: operand slot at +8.
float Class321Evaluate(Guest& g, u32 object);
void Class321LoadSized(Guest& g, u32 object, u32 stream);
u32 Class321Load(Guest& g, u32 object, u32 stream, u32 context);
u32 Class321Assign(Guest& g, u32 object, u32 source);
u32 Class321DeletingDestructor(Guest& g, u32 object, u32 flags);
float Class444Evaluate(Guest& g, u32 object);

// The title's texts of the two comparison nodes' describe texts. Their guest
// addresses are not known: the caller names them, and a virtual table entry
// is a one-line wrapper once they are.
struct ObjectComparisonTexts {
  u32 null_operand = 0;   // Class321: in place of an empty operand
  u32 pair_format = 0;    // Class321: two text arguments, the operands' texts
  u32 single_format = 0;  // Class444: one text argument, the operand's label
  u32 empty_format = 0;   // Class444 with an empty operand (no argument)
};
// Class321::Describe (this, text): each operand labelled and described into
// a local text of at most 255 characters, then both through the pair format.
void Class321Describe(Guest& g, u32 object, u32 text, const ObjectComparisonTexts& texts);
// Class444::Describe (this, text): the operand's own text, then its label
// (word +12 of the record its slot 15 answers) through the single format.
void Class444Describe(Guest& g, u32 object, u32 text, const ObjectComparisonTexts& texts);

// Class492: texts A (+8) and B (+12), a flag byte (+16), the equality mode
// byte (+17).
float Class492Evaluate(Guest& g, u32 object);
void Class492Describe(Guest& g, u32 object, u32 text);
u32 Class492Assign(Guest& g, u32 object, u32 source);
u32 Class492Load(Guest& g, u32 object, u32 stream, u32 context);
void Class492LoadSized(Guest& g, u32 object, u32 stream);

// Class480: +8 code, +12 object flag, +16 element, +20 object.
u32 Class480LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void Class480LoadSized(Guest& g, u32 object, u32 stream);
// Class400: +8 word, +12 byte.
void Class400LoadSized(Guest& g, u32 object, u32 stream);
// Class449: +8 mode, +12 compared word; the sized form stores nothing.
void Class449LoadSized(Guest& g, u32 object, u32 stream);
void Class480Describe(Guest& g, u32 object, u32 text);
// The title data the system query node reads that have no address here:
// the caller hands them in. The f32 of a failed query, the text that the
// launch data is compared with, and the session hook flag (a byte).
struct SystemQueryData {
  u32 fail_float = 0;
  u32 launch_text = 0;
  u32 hook_flag = 0;
};
// The evaluate by the kind +8 (signed): 21 whether the achievement of the
// id is unlocked (1 or 0), 22 the user context of the id, 23 the user
// property of the id (its integer or float value; other types the common
// game-state query), each failing while the active user is signed out or
// the platform refuses; 24 the presence context; 0 and 20 the zero
// constant; 17 and 18 a profile setting (0 the one constant, 1 the zero
// constant, else 2.0's constant), 19 another as a number; 25 whether the
// launch data differs from the text (1 or 0, letter case aside); 28 the hook
// flag; every other kind the common game-state query. The id is the
// decimal text of +20 when +12 is set, else +16's value as an integer.
float Class480Evaluate(Guest& g, u32 node, const SystemQueryData& data);
// The session script hook: with a session object, sets the hook flag
// (value non-zero) and evaluates the session's float element at +604 with
// the value as its first float.
void RunSessionScriptHook(Guest& g, s32 value, u32 hook_flag);
u32 Class480Assign(Guest& g, u32 object, u32 source);
// The layouts named by role (no registration of their own yet):
// OperandPairNode (+8 code, +12 and +16 elements), CodedOperandNode (+8 code,
// +12 element), FloatValueNode (+8 f32), ObjectOperandNode (+8 object) and
// HandleFloatNode (+8 object handle).
void OperandPairNodeLoadSized(Guest& g, u32 object, u32 stream);
u32 OperandPairNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void CodedOperandNodeLoadSized(Guest& g, u32 object, u32 stream);
void CodedOperandNodeDescribe(Guest& g, u32 object, u32 text);
void FloatValueNodeLoadSized(Guest& g, u32 object, u32 stream);
void ObjectOperandNodeLoadSized(Guest& g, u32 object, u32 stream);
u32 ObjectOperandNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void HandleFloatNodeStoreValue(Guest& g, u32 object, float value);
// Class158 (+8 object handle): the handle object's float, or the zero constant.
float Class158Evaluate(Guest& g, u32 object);
// EmbeddedRefNode: +8 code, +12 second code, +16 word, +20 an embedded
// record of 44 bytes with its own vtable (its byte at object +32 a present
// flag), +64 element.
void EmbeddedRefNodeLoadSized(Guest& g, u32 object, u32 stream);
void EmbeddedRefNodeDescribe(Guest& g, u32 object, u32 text);

// Class41796: an embedded owned-reference record at +8 (its own vtable at
// +8, its owned pointer at +24) and an operand slot at +28.
void Class41796LoadSized(Guest& g, u32 object, u32 stream);
u32 Class41796LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void Class41796Describe(Guest& g, u32 object, u32 text);
void Class41796DestroyMembers(Guest& g, u32 object);
u32 Class41796DeletingDestructor(Guest& g, u32 object, u32 flags);

}  // namespace corvale::guest::script::nodes
