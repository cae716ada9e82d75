#pragma once

// The focus nodes of the widget screens: their updates from definition
// records, the text node (Class6B1A8F96) with its saved state and bit-stream
// read, the derived nodes, the linked node's forwarding, the value-forwarding
// node step, the Class155 activation op, property references and the keyed
// property operations. None has a known guest address but the text node's
// assignment (classes/routines.h); they are host functions registered
// nowhere, reached through their classes' tables.
#include "guest/kit/guest.h"

namespace corvale::guest::script::ui {

// The text node's two state blocks: the current one and the saved copy.
inline constexpr u32 kTextNodeState = 304, kTextNodeSaved = 400, kTextNodeStateSize = 96;

// Node updates from the definition at +12: (node, context, full); with
// `full` the base level runs first; without a definition the class's own
// fields stay as they are.
void DefinitionANodeUpdate(Guest& g, u32 node, u32 context, u32 full);
void Class6B1A8F96Update(Guest& g, u32 node, u32 context, u32 full);
void LatchNodeAUpdate(Guest& g, u32 node, u32 context, u32 full);
void LatchNodeBUpdate(Guest& g, u32 node, u32 context, u32 full);
void TextEntryUpdate(Guest& g, u32 node, u32 context, u32 full);
void FloatTextNodeUpdate(Guest& g, u32 node, u32 context, u32 full);
// Keeps, replaces or drops the one Class7ABC85D2 object it owns at +304.
void DefinitionCNodeUpdate(Guest& g, u32 node, u32 context, u32 full);

// The saved state: the current block copied into the saved one (no array
// block shared).
void Class6B1A8F96SaveState(Guest& g, u32 node);
void TextEntrySaveState(Guest& g, u32 node);
void FloatTextNodeSaveState(Guest& g, u32 node);

// The text node: (node, owner) -> node; destructor body (the saved copy's
// arrays first); one block's copy; the current block from a bit stream (a
// count the rest of the stream cannot hold ends the read at the stream's
// end); the first two floats; a text appended to the current text.
u32 Class6B1A8F96Construct(Guest& g, u32 node, u32 owner);
void Class6B1A8F96Destroy(Guest& g, u32 node);
u32 Class6B1A8F96DeletingDestructor(Guest& g, u32 node, u32 flags);
u32 TextNodeStateAssign(Guest& g, u32 dst, u32 src);
void Class6B1A8F96ReadBits(Guest& g, u32 node, u32 stream);
void Class6B1A8F96GetFloatPair(Guest& g, u32 out, u32 node);
void Class6B1A8F96AppendText(Guest& g, u32 node, u32 text);

// The text entry's insertion (text_editing.cpp): (entry, text, position; a
// negative one the cursor). The position is kept inside the text; a text
// that does not fit is not inserted.
void TextEntryInsertText(Guest& g, u32 entry, u32 text, s32 position);

// The linked node (+304 the linked object, whose member node at +112 hears
// of what the node does): slots 27, 28 -> changed, and 29.
u32 LinkedFocusNodeRefreshBit01(Guest& g, u32 node);
u32 LinkedFocusNodeRefreshBit04(Guest& g, u32 node);
void LinkedFocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode);

// (node, arg, x, y) -> the step ran: the value of the reference at +324 to
// the target node at +332.
bool ValueForwardNodeUpdate(Guest& g, u32 node, u32 arg, u32 x, u32 y);
// (op) -> the second float constant when it acted, else the default one.
float Class155ActiveOpExecute(Guest& g, u32 op);

// Property references (ClassA4A4420E): the element the reference names for
// the node, and the accessors.
u32 PropertyRefResolveTarget(Guest& g, u32 ref, u32 node, u32 kind);
float PropertyRefGetFloat(Guest& g, u32 ref, u32 node);
void PropertyRefSetFloat(Guest& g, u32 ref, u32 node, float value);
void PropertyRefGetHandle(Guest& g, u32 result, u32 ref, u32 node);
void PropertyRefSetHandle(Guest& g, u32 ref, u32 node, u32 value);
void PropertyRefGetString(Guest& g, u32 ref, u32 node, u32 buffer, s32 size);
void PropertyRefGetPair(Guest& g, u32 ref, u32 node, u32 out);
void PropertyRefSelectChild(Guest& g, u32 ref, u32 node, u32 name);
void PropertyRefSelectEntry(Guest& g, u32 ref, u32 node, u32 source);
// The keyed operations (op: key words +8/+12, the value at +16).
void SetKeyedFloat(Guest& g, u32 op, u32 node);
void SetKeyedHandle(Guest& g, u32 op, u32 node);
void QueryKeyedTarget(Guest& g, u32 op, u32 node);

}  // namespace corvale::guest::script::ui
