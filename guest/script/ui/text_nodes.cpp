// Focus nodes that take their settings from a definition record: the node
// over DefinitionRecordA and its two latching subclasses, the text node
// (Class6B1A8F96: its construction, destruction, copy, update, saved state,
// bit-stream read and text append) with the text entry and the float text
// node, the node that builds and keeps one Class7ABC85D2 object from a
// template, and the linked node that hands its refresh and activation on.
#include "guest/script/ui/focus_nodes.h"

#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/effects/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/routines.h"
#include "guest/script/services/counted_arrays.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/unaddressed_focus_routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;
namespace cr = guest::core::routine;
namespace cls = guest::classes;

// One 96-byte state block of the text node, offsets from its start.
struct TextNodeState {
  be<u16> bits;             // bit 0x0001 from the definition's option bits
  u8 byte2;
  u8 pad3;
  be<u32> source;           // handle of the source object
  be<u32> text_source;      // handle of the text source, and its companion
  be<u32> text_companion;
  be<u32> text;             // U16Array: the text buffer
  be<u32> floats;           // FloatArray
  be<u32> texts;            // list of U16Arrays
  be<u32> handles;          // counted array of handles
  be<u32> source_words[5];  // taken from the source object
  be<float> definition_floats[4];
  be<float> run_floats[4];
  be<u32> run_word;
  be<u16> run_values[4];
};
// The copy, construct and bit-stream code below address these fields by plain numbers, so a field
// that moves must be moved there too. The checks stop the build when one of the pinned offsets
// shifts.
GUEST_SIZE(TextNodeState, kTextNodeStateSize);
GUEST_OFFSET(TextNodeState, text, 16);
GUEST_OFFSET(TextNodeState, source_words, 32);
GUEST_OFFSET(TextNodeState, definition_floats, 52);
GUEST_OFFSET(TextNodeState, run_floats, 68);
GUEST_OFFSET(TextNodeState, run_word, 84);
GUEST_OFFSET(TextNodeState, run_values, 88);

// The node holds two blocks of this layout, the live one and the saved one. The live text slot is
// kState + 16, the word that text_editing.cpp reads at 320, so kState is 304; two blocks of 96
// bytes then end at 496, where the subclasses' own words start.
constexpr u32 kState = kTextNodeState, kSaved = kTextNodeSaved;
constexpr u32 At(u32 block, u32 field) { return block + field; }
constexpr u32 kText = kState + offsetof(TextNodeState, text);

// DefinitionRecordA: +196 a handle, +200/+204 two floats. DefinitionRecordB:
// +192 option bits, +196 the source handle, +200/+204 the text source and its
// word, +208 the text capacity, +210 the float count, +212 the capacities of
// the texts (a counted word array), +216 handles, +220..+232 four floats.
// The text entry's definition adds +240 (an object record's handle) and
// +244; the float text node's +252 and +256.
constexpr u32 kDefA = 196, kDefFloats = 200;
// The text capacity is read as 16 bits and the float count as a single byte, so a definition can
// ask for at most 65,535 units and 255 floats.
constexpr u32 kDefOptions = 192, kDefSource = 196, kDefTextSource = 200, kDefTextCapacity = 208, kDefFloatCount = 210;
constexpr u32 kDefTextCapacities = 212, kDefHandles = 216, kDefStateFloats = 220;
constexpr u32 kDefEntryRecord = 240, kDefFloatPair = 252;
constexpr u32 kDefCTemplate = 192, kDefCObjects = 196;
// DefinitionANode's fields.
constexpr u32 kANodeHandle = 304, kANodeFloats = 312;
// The latching nodes' value word.
constexpr u32 kLatchValue = 336, kDefLatchWord = 208;
// The text entry's and the float text node's words after the text node.
constexpr u32 kEntryChanged = 496, kEntryRecord = 500, kEntryRecordSaved = 504, kEntryCursor = 508, kEntryCursorSaved = 512;
// These offsets overlap the text entry's: 500 is the record handle there and a float here. Code
// for one subclass must not be run on the other.
constexpr u32 kFloatWord = 496, kFloatValue = 500, kFloatValueSaved = 504, kFloatPair = 508, kFloatPairSaved = 516;
// DefinitionCNode's object, and the object's words.
constexpr u32 kCNodeObject = 304, kObjectOwningNode = 116, kHeldByNode = 0x08;
constexpr u32 kClass7ABC85D2Size = 464, kClass7ABC85D2Alignment = 16;
// The source object's five words; the linked object's member node.
constexpr u32 kSourceWords = 100;
constexpr u32 kLinked = 304, kLinkedMember = 112;
constexpr u32 kSlotTextChanged = 36, kSlotAttach = 6, kSlotRun = 13, kSlotDelete = 9;
constexpr u32 kSlotRefreshA = 27, kSlotRefreshB = 28, kSlotSetActive = 29;

u32 Def(Guest& g, u32 node) { return g.Read<u32>(node + element::kDefinition); }
// Only the low byte counts as the flag: 0x100 is not a full refresh, 0x101 is.
bool Full(u32 full) { return (full & 0xFF) != 0; }
// Moves one word as raw bits, which suits floats and handles alike. An array slot must not be
// copied this way, since both slots would then hold the same buffer.
void Copy(Guest& g, u32 to, u32 from) { g.Write<u32>(to, g.Read<u32>(from)); }

// (slot, count): a counted array of 16-bit values resized, new units 0.
void ResizeU16(Guest& g, u32 slot, u32 count) {
  GuestFrame frame(g, 16);
  // The fill unit is passed by address, so it has to sit in guest memory until the call returns.
  g.Write<u16>(frame.Locals(), 0);
  g.Call(guest::input::routine::U16ArrayResize, slot, static_cast<s32>(count), frame.Locals());
}

// (slot, count): a list of 16-bit arrays resized. The fill entry is a null array slot in the guest
// frame, and it is released as an array slot before the frame ends.
void ResizeTextList(Guest& g, u32 slot, u32 count) {
  GuestFrame frame(g, 16);
  const u32 empty = frame.Locals();
  g.Write<u32>(empty, 0);
  g.Call(guest::script::routine::U16ArrayListResize, slot, static_cast<s32>(count), empty);
  g.Call(cr::FreeCountedArray, empty);
}

// The copy of the arrays of a block and of the plain fields that follow
// them.
void CopyStateBlock(Guest& g, u32 dst, u32 src) {
  g.Write<u16>(At(dst, 0), g.Read<u16>(At(src, 0)));
  g.Write<u8>(At(dst, 2), g.Read<u8>(At(src, 2)));
  for (const u32 at : {4u, 8u, 12u}) Copy(g, dst + at, src + at);
  // The four array slots go through assign routines instead of word copies. With shared pointers,
  // ReleaseStateArrays on one block would free buffers that the other block still uses.
  g.Call(guest::input::routine::U16ArrayAssign, dst + 16, src + 16);
  g.Call(guest::input::routine::FloatArrayAssign, dst + 20, src + 20);
  g.Call(guest::script::routine::CopyRecordAt12, dst + 24, src + 24);
  g.Call(guest::script::routine::PointerArrayAssign, dst + 28, src + 28);
  // Fourteen words, 32 to 84: five source words, eight floats and the run word. The four 16-bit
  // run values follow at 88 to 94.
  for (u32 at = 32; at < 88; at += 4) Copy(g, dst + at, src + at);
  for (u32 at = 88; at < 96; at += 2) g.Write<u16>(dst + at, g.Read<u16>(src + at));
}

// Releases one block's arrays from the last slot to the first. The list at +24 has a routine of
// its own because its entries are arrays themselves.
void ReleaseStateArrays(Guest& g, u32 block) {
  g.Call(cr::FreeCountedArray, block + 28);
  g.Call(guest::effects::routine::ReleasePointerArray, block + 24);
  g.Call(cr::FreeCountedArray, block + 20);
  g.Call(cr::FreeCountedArray, block + 16);
}

// The base part is copied first, then both blocks, so the copy can also go back to the saved state
// its source had.
void CopyTextNode(Guest& g, u32 dst, u32 src) {
  g.Call(guest::script::routine::BaseClassAAssign, dst, src);
  CopyStateBlock(g, dst + kState, src + kState);
  TextNodeStateAssign(g, dst + kSaved, src + kSaved);
}

// The cast is the class test that CastAndCopy applies before CopyTextNode may treat the source as
// a text node.
constexpr cls::CopyRow kTextNodeCopy{.cast = AddressOf(guest::script::routine::Class6B1A8F96DynamicCast),
                                     .steps = {cls::CopyHost(CopyTextNode)}};

// The cursor counts bits and the capacity bytes: a 10-byte stream has ended at cursor 80. A read
// that used up the stream exactly counts as ended too.
bool StreamEnded(Guest& g, u32 stream) {
  const auto& s = g.At<core::BitStream>(stream);
  return s.cursor.value() >= 8 * s.capacity.value();
}

// Reads a value of up to `width` bits. The reader writes its result to an address, hence the word
// in the guest frame.
u32 ReadCompact(Guest& g, u32 stream, u32 width) {
  GuestFrame frame(g, 16);
  g.Call(cr::BitStreamReadU32, Ptr<core::BitStream>(stream), frame.Locals(), static_cast<s32>(width), u8{1});
  return g.Read<u32>(frame.Locals());
}

}  // namespace

// ---------------------------------------------------------------------------
// Updates from the definition

void DefinitionANodeUpdate(Guest& g, u32 node, u32 context, u32 full) {
  // Only a full refresh runs the base class's part. The two floats and the handle are taken again
  // on a partial one too.
  if (Full(full)) g.Call(elements::routine::BaseClassAApplyDefinition, node, context);
  // Read after the base refresh, so that a definition changed by that call is the one used here.
  const u32 d = Def(g, node);
  if (d == 0) return;
  Copy(g, node + kANodeFloats, d + kDefFloats);
  Copy(g, node + kANodeFloats + 4, d + kDefFloats + 4);
  Copy(g, node + kANodeHandle, d + kDefA);
}

// Takes the node's settings from its definition and gives the live and the saved arrays the same
// sizes. Without a definition, both blocks stay as they are.
void Class6B1A8F96Update(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) g.Call(elements::routine::BaseClassAApplyDefinition, node, context);
  const u32 d = Def(g, node);
  if (d == 0) return;
  auto& s = g.At<TextNodeState>(node + kState);
  // Only bit 0 follows the definition; the other bits are the node's own. Bits 0x0006 with options
  // 0x0003 give 0x0007.
  s.bits = static_cast<u16>((s.bits & ~1u) | (g.Read<u16>(d + kDefOptions) & 1u));
  s.source = g.Read<u32>(d + kDefSource);
  const u32 source = core::ResolveHandle(g, s.source);
  // Without a source object the five words become 0xFFFFFFFF, the value the constructor gives
  // them.
  for (u32 i = 0; i < 5; ++i) s.source_words[i] = source != 0 ? g.Read<u32>(source + kSourceWords + 4 * i) : 0xFFFFFFFFu;
  s.text_source = g.Read<u32>(d + kDefTextSource);
  s.text_companion = g.Read<u32>(d + kDefTextSource + 4);
  const u32 capacity = g.Read<u16>(d + kDefTextCapacity);
  ResizeU16(g, kText + node, capacity);
  ResizeU16(g, node + kSaved + 16, capacity);
  if (const u32 n = CountedArrayCount(g, g.Read<u32>(node + kText)); n > 0) {
    // The text is cut to the buffer and always terminated; the source is
    // taken once.
    g.Call(cr::WStrCopyBounded, g.Read<u32>(node + kText), g.Call(guest::script::routine::GetTargetPointerOrDefault, node),
           static_cast<s32>(n));
    // Cleared only after a copy. With a capacity of 0 nothing was copied and the source stays set;
    // the next update sets both words from the definition again.
    s.text_source = 0;
    s.text_companion = 0;
  }
  const s32 floats = g.Read<u8>(d + kDefFloatCount);
  g.Call(guest::input::routine::FloatArrayResize, node + kState + 20, floats, title::kFloatZero);
  g.Call(guest::input::routine::FloatArrayResize, node + kSaved + 20, floats, title::kFloatZero);
  // One capacity per text: an array {16, 32} gives two texts, of 16 and 32 units, in both blocks.
  const u32 capacities = g.Read<u32>(d + kDefTextCapacities);
  const u32 lists = CountedArrayCount(g, capacities);
  ResizeTextList(g, node + kState + 24, lists);
  ResizeTextList(g, node + kSaved + 24, lists);
  // The list pointers are read only now, because the resizes above may have replaced the arrays
  // that the slots refer to.
  const u32 current = g.Read<u32>(node + kState + 24), saved = g.Read<u32>(node + kSaved + 24);
  // The loop follows the count the list really has, not the one asked for. An entry past the
  // capacities is resized to 0, and one that the saved list lacks is skipped there.
  for (u32 i = 0; i < CountedArrayCount(g, current); ++i) {
    const u32 n = i < lists ? g.Read<u32>(capacities + 4 * i) : 0;
    ResizeU16(g, current + 4 * i, n);
    if (i < CountedArrayCount(g, saved)) ResizeU16(g, saved + 4 * i, n);
  }
  g.Call(guest::script::routine::PointerArrayAssign, node + kState + 28, d + kDefHandles);
  g.Call(guest::script::routine::PointerArrayAssign, node + kSaved + 28, d + kDefHandles);
  // These floats go to the live block alone; the saved block gets them at the next
  // Class6B1A8F96SaveState.
  for (u32 i = 0; i < 16; i += 4) Copy(g, node + kState + 52 + i, d + kDefStateFloats + i);
  // Called last, when the text, arrays and floats are all in place for whatever the subclass does
  // in this slot.
  g.CallVirtual(node, kSlotTextChanged);
}

// A partial refresh skips DefinitionANodeUpdate altogether, so it resets the latch but does not
// take the floats and the handle again.
void LatchNodeAUpdate(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) DefinitionANodeUpdate(g, node, context, full);
  if (Def(g, node) != 0) g.Write<u32>(node + kLatchValue, 0);
}

// As above, but the latch starts from bit 0 of the definition's word: 3 gives 1, 2 gives 0.
void LatchNodeBUpdate(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) DefinitionANodeUpdate(g, node, context, full);
  if (const u32 d = Def(g, node); d != 0) g.Write<u32>(node + kLatchValue, g.Read<u32>(d + kDefLatchWord) & 1);
}

// Even a partial refresh puts the cursor back to 0 and replaces the whole change word by 1,
// although the text itself is refilled only by a full one.
void TextEntryUpdate(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) Class6B1A8F96Update(g, node, context, full);
  const u32 d = Def(g, node);
  if (d == 0) return;
  g.Write<u32>(node + kEntryChanged, 1);
  Copy(g, node + kEntryRecord, d + kDefEntryRecord);
  g.Write<u32>(node + kEntryCursor, 0);
}

// The float value restarts from the title's zero constant on a partial refresh too, and the pair
// is taken from the definition again.
void FloatTextNodeUpdate(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) Class6B1A8F96Update(g, node, context, full);
  const u32 d = Def(g, node);
  if (d == 0) return;
  g.Write<u32>(node + kFloatWord, 0);
  Copy(g, node + kFloatValue, title::kFloatZero);
  Copy(g, node + kFloatPair, d + kDefFloatPair);
  Copy(g, node + kFloatPair + 4, d + kDefFloatPair + 4);
}

// Keeps the held object in step with the definition's template: dropped when the definition is
// gone or names another template, built when there is none, and otherwise kept with its state.
void DefinitionCNodeUpdate(Guest& g, u32 node, u32 context, u32 full) {
  if (Full(full)) g.Call(elements::routine::BaseClassAApplyDefinition, node, context);
  const u32 d = Def(g, node);
  const auto drop = [&] {
    const u32 object = g.Read<u32>(node + kCNodeObject);
    // The link back to the node is cut before the delete, so nothing that runs during it can reach
    // the node through the object.
    g.Write<u32>(object + kObjectOwningNode, 0);
    g.CallVirtual<u32>(object, kSlotDelete, 1u);
    g.Write<u32>(node + kCNodeObject, 0);
  };
  const u32 held = g.Read<u32>(node + kCNodeObject);
  if (d == 0) {
    if (held != 0) drop();
    return;
  }
  // The held object's handler word is compared with the template's handle. Equal words mean that a
  // refresh reuses the object.
  if (held != 0 && g.Read<u32>(held + widget::kHandler) != g.Read<u32>(d + kDefCTemplate)) drop();
  // Read again because the drop above may have emptied the slot. A template handle that does not
  // resolve leaves it at 0.
  if (g.Read<u32>(node + kCNodeObject) == 0) {
    if (const u32 templ = core::ResolveHandle(g, g.Read<u32>(d + kDefCTemplate)); templ != 0) {
      const u32 memory = cls::AllocateInHeap(g, context, kClass7ABC85D2Size, kClass7ABC85D2Alignment);
      const u32 object = memory != 0 ? g.Call(routine::Class7ABC85D2Construct, memory, node) : 0;
      g.Write<u32>(node + kCNodeObject, object);
      if (object != 0) {
        // The owner link and the held bit are set before the binding, so code that runs during
        // BindToTemplate already sees an owned object.
        g.Write<u32>(object + kObjectOwningNode, node);
        auto& w = g.At<WidgetBase>(object);
        w.flags = w.flags | kHeldByNode;
        BindToTemplate(g, object, templ, context);
      }
    }
  }
  // Still 0 when the template did not resolve or the allocation failed; there is then nothing to
  // attach.
  const u32 object = g.Read<u32>(node + kCNodeObject);
  if (object == 0) return;
  auto& w = g.At<WidgetBase>(object);
  // Its attach runs as for an object of its own.
  w.flags = w.flags & ~kHeldByNode;
  g.CallVirtual(object, kSlotAttach, context, 1u);
  // The bit must come back after the attach, as the object still belongs to the node.
  w.flags = w.flags | kHeldByNode;
  // This runs on each update that has an object, not only when one was built. Null entries are
  // skipped.
  const u32 objects = g.Read<u32>(d + kDefCObjects);
  for (u32 i = 0; i < CountedArrayCount(g, objects); ++i) {
    if (const u32 e = g.Read<u32>(objects + 4 * i); e != 0) g.CallVirtual(e, kSlotRun, object);
  }
}

// ---------------------------------------------------------------------------
// Saved state

void Class6B1A8F96SaveState(Guest& g, u32 node) {
  // The base class saves its part first. The block's arrays are then assigned, not shared, so
  // later edits of the live text leave the saved one alone.
  g.Call(elements::routine::TrackedElementCommitSnapshot, node);
  g.Write<u16>(node + kSaved, g.Read<u16>(node + kState));
  g.Write<u8>(node + kSaved + 2, g.Read<u8>(node + kState + 2));
  for (const u32 at : {4u, 8u, 12u}) Copy(g, node + kSaved + at, node + kState + at);
  g.Call(guest::input::routine::U16ArrayAssign, node + kSaved + 16, node + kState + 16);
  g.Call(guest::input::routine::FloatArrayAssign, node + kSaved + 20, node + kState + 20);
  g.Call(guest::script::routine::CopyRecordAt12, node + kSaved + 24, node + kState + 24);
  g.Call(guest::script::routine::PointerArrayAssign, node + kSaved + 28, node + kState + 28);
  for (u32 at = 52; at < 88; at += 4) Copy(g, node + kSaved + at, node + kState + at);
  for (u32 at = 88; at < 96; at += 2) g.Write<u16>(node + kSaved + at, g.Read<u16>(node + kState + at));
  // The source words at 32 to 48, which the loop from 52 left out. The two loops together cover 32
  // to 84.
  for (u32 at = 32; at < 52; at += 4) Copy(g, node + kSaved + at, node + kState + at);
}

// The change word at 496 has no saved counterpart, so only the record handle and the cursor are
// kept.
void TextEntrySaveState(Guest& g, u32 node) {
  Class6B1A8F96SaveState(g, node);
  Copy(g, node + kEntryRecordSaved, node + kEntryRecord);
  Copy(g, node + kEntryCursorSaved, node + kEntryCursor);
}

// The word at 496 is not saved here either; the value and both halves of the pair are.
void FloatTextNodeSaveState(Guest& g, u32 node) {
  Class6B1A8F96SaveState(g, node);
  Copy(g, node + kFloatValueSaved, node + kFloatValue);
  Copy(g, node + kFloatPairSaved, node + kFloatPair);
  Copy(g, node + kFloatPairSaved + 4, node + kFloatPair + 4);
}

// ---------------------------------------------------------------------------
// The text node

u32 Class6B1A8F96Construct(Guest& g, u32 node, u32 owner) {
  // The base constructor runs before the table is written, so the node ends up with this class's
  // virtual table.
  g.Call(elements::routine::TrackedElementConstruct, node, owner);
  g.Write<u32>(node, guest::script::title::kClass6B1A8F96Vtable);
  const u32 k = g.Read<u32>(title::kFloatZero);
  // Clears both blocks in one run of 192 bytes, which relies on the saved one directly following
  // the live one. The array slots must be 0 before a resize or release looks at them.
  for (u32 at = 0; at < 2 * kTextNodeStateSize; at += 4) g.Write<u32>(node + kState + at, 0);
  // Only the live block gets these; the saved source words stay 0 until the first save.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(node + kState + 32 + 4 * i, 0xFFFFFFFFu);
  // Eight words from 52 to 80: the definition floats and the run floats. In the saved block only
  // the last two run floats are set to the constant.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(node + kState + 52 + 4 * i, k);
  for (const u32 at : {76u, 80u}) g.Write<u32>(node + kSaved + at, k);
  return node;
}
GUEST_FUNCTION(0x82234C08, Class6B1A8F96Construct);

// Undoes the construction backwards: both blocks' arrays go first, while the node is still whole,
// and the base part last.
void Class6B1A8F96Destroy(Guest& g, u32 node) {
  ReleaseStateArrays(g, node + kSaved);
  ReleaseStateArrays(g, node + kState);
  g.Call(elements::routine::TrackedElementDestroy, node);
}

u32 Class6B1A8F96DeletingDestructor(Guest& g, u32 node, u32 flags) {
  return DeleteThroughHostBody<Class6B1A8F96Destroy>(g, node, flags);
}

// Assigning a block to itself is skipped, so the array assigns do not get one slot as both source
// and target.
u32 TextNodeStateAssign(Guest& g, u32 dst, u32 src) {
  if (dst != src) CopyStateBlock(g, dst, src);
  return dst;
}

// Onto itself nothing is copied; a source of another class copies nothing
// (logged once).
u32 Class6B1A8F96Assign(Guest& g, u32 dst, u32 src) {
  if (dst == src) return dst;
  cls::CastAndCopy(g, kTextNodeCopy, dst, src);
  return dst;
}
GUEST_FUNCTION(0x82234E80, Class6B1A8F96Assign);

// Fills the live block in the stream's fixed order, so no read may be moved. When the stream ends
// early, the remaining fields keep the values they had.
void Class6B1A8F96ReadBits(Guest& g, u32 node, u32 stream) {
  const u32 s = node + kState;
  const Ptr<core::BitStream> bits(stream);
  g.Write<u16>(s, static_cast<u16>(ReadCompact(g, stream, 16)));
  g.Write<u8>(s + 2, static_cast<u8>(ReadCompact(g, stream, 8)));
  g.Call(cr::BitStreamReadObjectRef, s + 4, bits);
  g.Call(guest::script::routine::HandleRefReadBits, bits, s + 8);
  // The arrays' readers take no count that the rest of the stream cannot
  // hold: such a count moves the stream to its end, which ends the read.
  g.Call(guest::script::routine::BitStreamReadU16Array, s + 16, bits);
  if (StreamEnded(g, stream)) return;
  g.Call(guest::script::routine::FloatArrayReadBits, s + 20, bits);
  if (StreamEnded(g, stream)) return;
  g.Call(guest::script::routine::U16ArrayListLoadBits, s + 24, bits);
  if (StreamEnded(g, stream)) return;
  PointerArrayReadObjectRefs(g, s + 28, bits);
  if (StreamEnded(g, stream)) return;
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(s + 32 + 4 * i, ReadCompact(g, stream, 32));
  // Four reads of 8 bytes, two floats at a time, fill 52 to 83: the definition floats, then the
  // run floats.
  for (const u32 at : {52u, 60u, 68u, 76u}) g.Call(cr::BitStreamReadBytes, bits, 8, s + at);
  g.Write<u32>(s + 84, ReadCompact(g, stream, 32));
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(s + 88 + 2 * i, static_cast<u16>(ReadCompact(g, stream, 16)));
}

// Hands out the first two of the four definition floats, from the live block.
void Class6B1A8F96GetFloatPair(Guest& g, u32 out, u32 node) {
  Copy(g, out, node + kState + 52);
  Copy(g, out + 4, node + kState + 56);
}

void Class6B1A8F96AppendText(Guest& g, u32 node, u32 text) {
  const u32 buffer = g.Read<u32>(node + kText);
  if (text == 0 || CountedArrayCount(g, buffer) == 0) return;
  // The length is given as the position because -1 would mean the cursor. A text that does not fit
  // whole is dropped: with 16 units and 10 in use, 5 more fit beside the terminator (5 + 10 + 1 =
  // 16), 6 do not.
  g.Call(routine::TextEntryInsertText, node, text, static_cast<s32>(g.Call(cr::WStrLen, buffer)));
}
GUEST_FUNCTION(0x82234100, Class6B1A8F96AppendText);

// ---------------------------------------------------------------------------
// The linked node

u32 LinkedFocusNodeRefreshBit01(Guest& g, u32 node) {
  // The linked object is told only when the node's own flag update reports a change, and the
  // answer is 1 whether or not there is a linked object.
  const u32 changed = g.Call(elements::routine::BaseClassAUpdateCombinedFlag1, node);
  if (changed == 0) return 0;
  // The call goes to the member at +112, which has a virtual table of its own. The null test must
  // come first, since 0 + 112 would look like an object.
  if (const u32 linked = g.Read<u32>(node + kLinked); linked != 0) g.CallVirtual(linked + kLinkedMember, kSlotRefreshA);
  return 1;
}

// The same path for the other flag, through the next virtual slot.
u32 LinkedFocusNodeRefreshBit04(Guest& g, u32 node) {
  const u32 changed = g.Call(elements::routine::BaseClassAUpdateCombinedFlag4, node);
  if (changed == 0) return 0;
  if (const u32 linked = g.Read<u32>(node + kLinked); linked != 0) g.CallVirtual(linked + kLinkedMember, kSlotRefreshB);
  return 1;
}

void LinkedFocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode) {
  FocusNodeSetActive(g, node, on, mode);
  // Passed on without a test for change, unlike the refreshes. The linked member gets the same
  // `on`, but 0 in place of the caller's mode.
  if (const u32 linked = g.Read<u32>(node + kLinked); linked != 0) g.CallVirtual(linked + kLinkedMember, kSlotSetActive, on, 0u);
}

}  // namespace corvale::guest::script::ui
