#pragma once

// The save-record query node (Class438), the per-record reads of the
// session record table (the block at +6272 of the session reference object)
// and the status query nodes.
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

// Class438: +8 kind, +12 and +16 owned elements, +20 owned reference.
// Which kinds read the record operand: kinds 0, 7 and 14 when the flag byte
// is 0, kinds 2, 3, 9 and 18 always.
bool Class438KindTest(Guest& g, u32 node, u8 flag);
// The versioned chunk (version 3 only): the node base, the kind word, the two
// element member chunks and the owned reference. 1 read, 0 skipped.
u32 Class438Load(Guest& g, u32 object, u32 stream, u32 context);
// The one-line description: the operands the kind reads, the object's name
// for the kinds that take the object, then the closing.
void Class438Describe(Guest& g, u32 object, u32 text);

// Other names of these members.
inline bool Class438UsesRecordOperand(Guest& g, u32 node, u8 flag) { return Class438KindTest(g, node, flag); }
inline u32 Class438LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return Class438Load(g, object, stream, context);
}

// The evaluate: one of twenty queries of the world object's record table by
// the kind word (see the file). Kind 17 answers the save/profile op's byte
// at once; while the save manager is busy every other kind answers the zero
// constant.
float Class438Evaluate(Guest& g, u32 node);

// The 24-byte records of the table's counted array at +64: +0 state byte,
// +12 and +16 floats, +20 word.
// Float `selector` (0 or 1) of record `index`; the zero constant for another
// selector, a null array or an index outside the array.
float SessionRecordTableGetFloat(Guest& g, u32 table, s32 index, s32 selector);
// The word of record `index` written into `result` and returned; 0 outside
// the array or for a null one.
u32 SessionRecordTableGetWord(Guest& g, u32 result, u32 table, s32 index);
// The save-record block's named-record reads are these two reads.
inline float SaveRecordBlockGetNamedRecordFloat(Guest& g, u32 table, s32 index, s32 selector) {
  return SessionRecordTableGetFloat(g, table, index, selector);
}
inline u32 SaveRecordBlockGetNamedRecordValue(Guest& g, u32 result, u32 table, s32 index) {
  return SessionRecordTableGetWord(g, result, table, index);
}
// The state byte of record `index`; 0 outside the array.
u8 SessionRecordTableGetFlag(Guest& g, u32 table, s32 index);
// The 56-byte map records (+92) that are flagged or whose key (+4) the world
// object's map-key table holds.
u32 SessionRecordTableCountKnownMaps(Guest& g, u32 table, u32 world);

// The state query node's evaluate by its kind word +8 with the byte +12:
// the service key test, the global state query, the index of a session key
// (+1372 with the byte set, +6256 without; -1 with no session object), the
// global state object's activity, the service-or-global test, the service's
// byte +41, and bit 0x10 of the session's word +56. True and false are the
// one and zero constants; kinds past 6 are false.
float Class400Evaluate(Guest& g, u32 node);

// Class137's versioned chunk (versions 2 and 3): the node base, in version 3
// the word +8, then the words +12 and +16, the embedded record at +20 (its
// own versioned load, slot 5, whatever it answers) and in version 3 the
// member chunk of +64. 1 read, 0 skipped.
u32 Class137Load(Guest& g, u32 object, u32 stream, u32 heap);

// The evaluate of the status query nodes (StatusQueryNodeA, B and D) and of
// the service-query nodes (Class292, Class295, Class390) and of the
// member-chunk node (Class232): their status source (ReturnZero) gives no
// object, so the answer is the zero constant and no operand is evaluated.
float StatusQueryEvaluate(Guest& g, u32 node);
// The versioned chunks (version 1 only) of StatusQueryNodeB (the code word
// into +12, then the member chunk of +8) and StatusQueryNodeD (the words +8
// and +16, then the member chunk of +12). 1 read, 0 skipped.
// The sized forms: the node base, then StatusQueryNodeB the member at +8,
// Class295 the members at +16 and +20 and its object at +24 when it owns one.
// StatusQueryNodeA's sized form (the member at +12) is CodedOperandNodeLoadSized.
void StatusQueryNodeBLoadSized(Guest& g, u32 object, u32 stream);
void Class295LoadSized(Guest& g, u32 object, u32 stream);
u32 StatusQueryNodeBLoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 StatusQueryNodeDLoadVersioned(Guest& g, u32 object, u32 stream, u32 context);

// The service-query nodes. Versioned chunks (1 read, 0 skipped): Class292
// version 1, the words +8 and +12, the member chunks of +16, +24, +20, +28
// (in that order) and the owned references +32, +36; Class295 version 1,
// +8, +12, the member chunks of +16, +20 and the reference +24; Class390
// version 2, +8, +16 and the member chunk of +12. LoadVersioned is Load.
u32 Class292Load(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class295Load(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class390Load(Guest& g, u32 object, u32 stream, u32 heap);
inline u32 Class292LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap) { return Class292Load(g, object, stream, heap); }
// The sized forms: the node base, the plain words to the trace hook, the
// elements (Class292 in the order of its versioned chunk), the owned
// references' objects.
void Class292LoadSized(Guest& g, u32 object, u32 stream);
void Class390LoadSized(Guest& g, u32 object, u32 stream);
// Copies (destination, source of the same class) -> destination: the words
// +8 and +12, then each owned member in address order.
u32 Class292Assign(Guest& g, u32 object, u32 source);
u32 Class295Assign(Guest& g, u32 object, u32 source);
// The owned members released from the last to the first; DestroyMembers
// then leaves the root vtable in the object.
void Class292ResetMembers(Guest& g, u32 object);
void Class295ResetMembers(Guest& g, u32 object);
void Class292DestroyMembers(Guest& g, u32 object);
void Class295DestroyMembers(Guest& g, u32 object);

// The platform and save status node's evaluate by its mode +8: mode 6 is
// 1.0 while the save manager is busy, else 0.0; every other mode answers the
// zero constant while it is busy; else 1 and 5 the storage-device flag, 3
// the free bytes of the chosen device, 4 ReturnOne's answer, other modes
// false.
float Class449Evaluate(Guest& g, u32 node);
// The game-state value node's versioned chunk (version 2 only): the node
// base, the selector +8 and the operand's member chunk +12. 1 read, 0 skipped.
u32 Class330Load(Guest& g, u32 object, u32 stream, u32 heap);

// The entry-list query node's evaluate by its mode +8 (operands +12 and
// +16, A before B): 0 the global state flag test; 1-3 whether sub-entry B
// of entry A is set (its word +8 or +12); 4-6 the entry count of the list;
// 7-9 the sub-entry count of entry A. Modes 1, 4, 7 ask the object's own
// lists, 2, 5, 8 the global state object's, 3, 6, 9 the session's. No list,
// no entry or another mode: the zero constant.
float Class477Evaluate(Guest& g, u32 node);

// The title's texts of Class477's description. No guest address is known
// for any of them, so the caller names them.
struct Class477DescribeTexts {
  u32 label_format = 0;  // one text argument
  u32 label_arg = 0;     // its argument
  u32 separator = 0;     // between the two operands (modes 1-3)
  u32 close = 0;         // after the operands (modes 1-3 and 7-9)
  u32 final = 0;         // last, in every mode
  u32 none = 0;          // in place of an empty operand
};
// (node, text): the label, then by the mode +8: modes 1-3 operand A, the
// separator, operand B and the close; modes 7-9 operand A and the close;
// every other mode nothing more; then the final text. An operand is its
// element's one-line description, or the none text when +12 or +16 owns
// nothing.
void Class477Describe(Guest& g, u32 node, u32 text, const Class477DescribeTexts& texts);

// The member-chunk node's (Class232's) text match with its service object:
// the zero constant unless +12 and +16 both own elements; else the index
// (+12's value as an integer) picks the service's table (its slot 15 for
// kind 11, slot 16 for any other kind), and the answer is 1 when the table
// holds +16's description flagged, 0 when not, the zero constant with no
// table. Class232's evaluate is StatusQueryEvaluate: its service query
// (ReturnZero) gives no service, so it never reaches the match.
float Class232EvaluateTextMatch(Guest& g, u32 node, u32 service);

// The title's texts of Class232's description (no guest address is known
// for them: the caller names them).
struct Class232DescribeTexts {
  u32 format = 0;  // one text argument
  u32 label = 0;   // its argument
  u32 open = 0;    // around the element's name
  u32 close = 0;
};
// (node, text): the format with its label; then, when +16 owns an element,
// the element's name (its slot 7) between the open and close texts.
void Class232Describe(Guest& g, u32 node, u32 text, const Class232DescribeTexts& texts);

// The one-line describes (node, text): a class format, the operands (their
// one-line texts, the none text for an empty one) and the closing texts.
// StatusQueryNodeA with code 16 (+16) writes only its short form; Class390
// (the StatusQueryNodeE layout) writes its code's format for codes 0 and 2
// in place of the operand; Class292 and Class295 write the object's name in
// place of an operand when the object flag +12 is set, and the further
// operands their code reads.
void StatusQueryNodeADescribe(Guest& g, u32 object, u32 text);
void StatusQueryNodeBDescribe(Guest& g, u32 object, u32 text);
void StatusQueryNodeDDescribe(Guest& g, u32 object, u32 text);
void Class390Describe(Guest& g, u32 object, u32 text);
void Class292Describe(Guest& g, u32 object, u32 text);
void Class295Describe(Guest& g, u32 object, u32 text);

// The float update of a node with a kind word +8: it would act only when the
// debug query ReturnZero answers non-zero (and the kind is 7), so it does
// nothing but ask.
void NodeDisabledFloatUpdate(Guest& g, u32 object, float value);

}  // namespace corvale::guest::script::nodes
