// The ops with a RefHolder and owned pointer arrays: Class353 (option bits,
// a handle, owned members, a list holder and an array), ClassC9895DEF (a
// mode, a reference pair and two arrays) and Class138 (option bits, a mode,
// three reference records and two arrays, the first always of four
// entries). Copies, destruction, sized passes and walks are rows; the
// constructors keep the object in a local across the holder's constructor,
// whatever registers it leaves.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/reference_op_rows.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

using namespace rows;  // NOLINT: the row vocabulary
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;

constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

// Reads a member's value from an op. The member tables below also write Word(12) or Word(16, 3),
// without a Guest: those are row entries that describe a member and read nothing.
u32 Word(Guest& g, u32 op, u32 at) { return g.Read<u32>(op + at); }

void BuildHolder(Guest& g, u32 holder, u32 op) {
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), holder, op, 0u);
}

// The count of an array with its singular or plural text, when it holds
// anything.
void DescribeCount(Guest& g, u32 out, u32 format, u32 array) {
  // The count picks the suffix as well as the number: 1 passes the empty text, 2 or more the
  // plural text, and 0 leaves the output untouched.
  const u32 n = PointerCount(g, array);
  if (n == 0) return;
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), out, format, n,
           n < 2 ? guest::core::title::kEmptyText : tt::kPluralText);
}

// The closing text by whether element 0 of the array is set.
void DescribeFirstElement(Guest& g, u32 out, u32 array) {
  // Only element 0 decides. A null there selects the infix text even when later entries are set.
  text::AppendText(g, out, FirstElement(g, array) != 0 ? st::kChildSeparator : st::kInfixText);
}

// Takes the slot's value, not its address, so callers read the word first. A slot that owns
// nothing adds no text.
void DescribeOwnedArray(Guest& g, u32 out, u32 slot) {
  if (Owns(slot)) g.Call(guest::script::model::routine::DescribeElementArrayAt, slot, out, u8{1});
}

}  // namespace

// ---------------------------------------------------------------------------
// Class353: 128 bytes.

GUEST_MEMBER_TABLE(kClass353Table, {.size = 128, .vtable = 0x82013510,
                                    .members = {{Word(12), Word(16, 3), RefHolderAt(20), Handle(76), Slot(80), Slot(84),
                                                 ListHolderAt(88), Slot(116), Array(120)}}});
GUEST_MEMBER_ASSIGN(0x821F10B0, kClass353Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821F1048, kClass353Table, {});
GUEST_DELETING_DESTRUCTOR(0x821F1170, {.destructor = 0x821F1048, .free = kObjectFree});
// The steps run in the order in which Class353Load reads the members, and the version equals the
// newest one that load accepts. A change to the chunk layout has to be made in both places.
GUEST_MEMBER_SIZED_PASS(0x821F0900, kClass353Table,
                        {.version = 4, .base = kSizedBase,
                         .steps = {{Trace(12), Trace(16), Record(20), HandleTarget(76), Nested(80), Nested(84), Record(88),
                                    Direct(116), Pointers(120)}}});
GUEST_MEMBER_VISIT(0x821F0B38, kClass353Table, {});

// The word at +16 starts as 3, the same default as in the table. With bits 0 and 1 set,
// Class353Describe shows a new op with the fixed text and the second choice, and adds neither of
// the texts for bits 2 and 3.
u32 Class353Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass353Table.vtable);
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 16, 3);
  BuildHolder(g, op + 20, op);
  g.Write<u32>(op + 76, 0);
  g.Write<u32>(op + 80, op | mem::kUnsetTag);
  g.Write<u32>(op + 84, op | mem::kUnsetTag);
  BuildListHolder(g, op + 88, op);
  g.Write<u32>(op + 116, op | mem::kUnsetTag);
  BuildPointerArray(g, op + 120, op);
  // The array must be built before it can be resized. The one entry made here is element 0, which
  // the closing text of Class353Describe tests.
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 120, 1u);
  return op;
}
GUEST_FUNCTION(0x821F0688, Class353Construct);

// Element i of the array; outside the array the getter answers 0 and the
// setter stores nothing (within it the setter releases nothing).
u32 Class353GetElement(Guest& g, u32 op, s32 i) { return ArrayChildGet(g, op + 120, i); }
void Class353SetElement(Guest& g, u32 op, s32 i, u32 value) { ArrayChildSet(g, op + 120, i, value); }
GUEST_FUNCTION(0x821F08E0, Class353GetElement);
GUEST_FUNCTION(0x821F08F0, Class353SetElement);

// Versions 3 and 4 (Q only from version 4).
u32 Class353Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(4, 3), heap);
  if (load.accepted()) {
    load.U32(12);
    load.U32(16);
    load.SubObject(20);
    load.ObjectRecord(76);
    load.MemberChunk(80);
    // A version 3 chunk goes straight from the member at +80 to the list holder at +88. Reading
    // +84 from it would consume the list holder's data, so the slot keeps what it held, which in a
    // new op is the unset tag.
    if (load.version() >= 4) load.MemberChunk(84);
    load.SubObject(88);
    load.OwnedRef(116);
    load.PointerArray(120);
  }
  // Close runs for a refused version too, and its answer is what the caller gets: 1 loaded, 0
  // skipped.
  return load.Close();
}
GUEST_FUNCTION(0x821F09E8, Class353Load);

// Builds the leading text in a local buffer first, because the main format takes it as an
// argument, then appends the optional parts to the output in a fixed order.
void Class353Describe(Guest& g, u32 op, u32 out) {
  const u32 options = Word(g, op, 16);
  GuestFrame frame(g, 512);
  // The 512-byte frame is split into two buffers of 256 bytes, so each text has to fit in 256
  // bytes with its terminator.
  const u32 first = frame.Locals(), second = first + 256;
  // Makes the buffer an empty string before the child's description is written to it.
  g.Write<u8>(first, 0);
  if ((options & 1) != 0) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), second, tt::kClass353FixedFormat);
    // Copies the whole buffer as 64 words, whatever the length of the text. The step of 4 must
    // match the word size.
    for (u32 b = 0; b < 256; b += 4) g.Write<u32>(first + b, g.Read<u32>(second + b));
  } else {
    g.Call(guest::script::routine::DescribeChildOrNull, op + 20, first);
  }
  const u32 choice = (options & 2) != 0 ? tt::kClass353SecondChoice : tt::kClass353FirstChoice;
  // The name lookup is given the address of the handle member, not the handle's value.
  text::AppendFormat(g, out, tt::kClass353Format, first, choice, guest::core::title::kLanguageUnknownText,
                     g.Call(guest::core::routine::GetObjectNameByHandle, op + 76));
  const u32 p = Word(g, op, 80);
  // An unset slot holds the op's own address with the tag, which is not zero. A null test would
  // let it through to the virtual call, so Owns has to be asked.
  if (Owns(p)) {
    text::AppendText(g, out, tt::kClass353MemberOpen);
    g.CallVirtual(p, text::kSlotOperand, out);
    text::AppendText(g, out, tt::kElementCloseText);
  }
  // Bits 2 and 3 are independent: options 12 adds both texts, bit 2's first, and options 3 adds
  // neither.
  if ((options & 4) != 0) text::AppendText(g, out, tt::kClass353BitTwoText);
  if ((options & 8) != 0) text::AppendText(g, out, tt::kClass353BitThreeText);
  // The word at +96 lies 8 bytes into the list holder at +88. The list text appears only when it
  // is nonzero.
  if (Word(g, op, 96) != 0) text::AppendFormat(g, out, tt::kClass353ListFormat);
  // Makes the same choice as DescribeFirstElement, but passes the text as a format rather than as
  // plain text.
  text::AppendFormat(g, out, FirstElement(g, op + 120) != 0 ? st::kChildSeparator : st::kInfixText);
}
GUEST_FUNCTION(0x821F0740, Class353Describe);

// ---------------------------------------------------------------------------
// ClassC9895DEF: 136 bytes; S at +116 (four entries), T at +128.

GUEST_MEMBER_TABLE(kClassC9895DEFTable, {.size = 136, .vtable = 0x820135C0,
                                         .members = {{Word(12), RefHolderAt(16), RefPairAt(72), Array(116), Slot(124), Array(128)}}});
GUEST_MEMBER_ASSIGN(0x821F19E0, kClassC9895DEFTable, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821F17D8, kClassC9895DEFTable, {});
GUEST_DELETING_DESTRUCTOR(0x821F1A98, {.destructor = 0x821F17D8, .free = kObjectFree});
// The array at +128 comes before the one at +116, as in ClassC9895DEFLoad. This is stream order,
// not the order of the offsets.
GUEST_MEMBER_SIZED_PASS(0x821F1290, kClassC9895DEFTable,
                        {.version = 2, .base = kSizedBase,
                         .steps = {{Trace(12), Record(16), Record(72), Pointers(128), Pointers(116), Direct(124)}}});
GUEST_MEMBER_VISIT(0x821F1498, kClassC9895DEFTable, {});

u32 ClassC9895DEFConstruct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClassC9895DEFTable.vtable);
  g.Write<u32>(op + 12, 0);
  BuildHolder(g, op + 16, op);
  BuildRefPair(g, op + 72, op, st::kRefRecordEVtable);
  BuildPointerArray(g, op + 116, op);
  g.Write<u32>(op + 124, op | mem::kUnsetTag);
  BuildPointerArray(g, op + 128, op);
  // The four entries are what the element getter and setter work on, so indices 0 to 3 are usable
  // from construction. The array at +128 is given no entries here.
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 116, 4u);
  return op;
}
GUEST_FUNCTION(0x821F11C0, ClassC9895DEFConstruct);

u32 ClassC9895DEFGetElement(Guest& g, u32 op, s32 i) { return ArrayChildGet(g, op + 116, i); }
void ClassC9895DEFSetElement(Guest& g, u32 op, s32 i, u32 value) { ArrayChildSet(g, op + 116, i, value); }
GUEST_FUNCTION(0x821F1478, ClassC9895DEFGetElement);
GUEST_FUNCTION(0x821F1488, ClassC9895DEFSetElement);

// Versions 1 and 2: the mode, the holder, the pair and T; S and M from
// version 2 (a version-1 chunk leaves S's four null entries and M empty).
u32 ClassC9895DEFLoad(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    load.U32(12);
    load.SubObject(16);
    load.SubObject(72);
    load.PointerArray(128);
    // The members added by version 2 come last in the chunk, so both versions share the same reads
    // up to this point.
    if (load.version() >= 2) {
      load.PointerArray(116);
      load.OwnedRef(124);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F1358, ClassC9895DEFLoad);

// The mode at +12 decides which members are shown: mode 0 uses the pair, both arrays and the owned
// slot, mode 2 the holder, and modes 1 and 3 only a format. Another mode adds nothing.
void ClassC9895DEFDescribe(Guest& g, u32 op, u32 out) {
  switch (Word(g, op, 12)) {
    case 0:
      // The pair is embedded in the op, so the virtual call goes to its address. The vtable it
      // needs was set by BuildRefPair in the constructor.
      g.CallVirtual(op + 72, kSlotDescribe, out);
      text::AppendFormat(g, out, tt::kClassC9895DEFModeZeroFormat);
      // The count comes from the array at +128, while the closing text below depends on element 0
      // of the array at +116.
      DescribeCount(g, out, tt::kClassC9895DEFCountFormat, op + 128);
      DescribeOwnedArray(g, out, Word(g, op, 124));
      DescribeFirstElement(g, out, op + 116);
      break;
    case 1: text::AppendFormat(g, out, tt::kClassC9895DEFModeOneFormat); break;
    case 2: {
      GuestFrame frame(g, 256);
      g.Write<u8>(frame.Locals(), 0);
      g.Call(guest::script::routine::DescribeChildOrNull, op + 16, frame.Locals());
      // The holder's text lives in this case's frame, so it must be appended before the block
      // ends.
      text::AppendFormat(g, out, tt::kClassC9895DEFModeTwoFormat, frame.Locals());
      break;
    }
    case 3: text::AppendFormat(g, out, tt::kClassC9895DEFModeThreeFormat); break;
    default: break;
  }
}
GUEST_FUNCTION(0x821F1838, ClassC9895DEFDescribe);

// ---------------------------------------------------------------------------
// Class138: 164 bytes.

GUEST_MEMBER_TABLE(kClass138Table, {.size = 164, .vtable = 0x820137A0,
                                    .members = {{Word(12), Word(16, 1), RefHolderAt(20), OwnedRefAt(76), RefPairAt(96), Word(140),
                                                 Array(144), Slot(152), Array(156)}}});
GUEST_MEMBER_ASSIGN(0x821F3460, kClass138Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821F31E0, kClass138Table, {});
GUEST_DELETING_DESTRUCTOR(0x821F3538, {.destructor = 0x821F31E0, .free = kObjectFree});
// As with the other two ops, steps and version follow the load: the same nine members in the same
// order, at version 14.
GUEST_MEMBER_SIZED_PASS(0x821F2BA0, kClass138Table,
                        {.version = 14, .base = kSizedBase,
                         .steps = {{Trace(12), Trace(16), Record(20), Record(76), Record(96), Trace(140), Pointers(144), Direct(152),
                                    Pointers(156)}}});
GUEST_MEMBER_VISIT(0x821F2E30, kClass138Table, {});

// Shared by the constructor and the load, so that the array at +144 has the same length after
// either.
inline constexpr u32 kClass138Entries = 4;

u32 Class138Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass138Table.vtable);
  g.Write<u32>(op + 12, 0);
  // Mode 1 is also the table's default, so a new op is described with the mode one text.
  g.Write<u32>(op + 16, 1);
  BuildHolder(g, op + 20, op);
  BuildEmptyOwnedRef(g, op + 76, op, tt::kClass365RecordVtable, 1);
  BuildRefPair(g, op + 96, op, st::kRefRecordEVtable);
  g.Write<u32>(op + 140, 0);
  BuildPointerArray(g, op + 144, op);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 144, kClass138Entries);
  g.Write<u32>(op + 152, op | mem::kUnsetTag);
  BuildPointerArray(g, op + 156, op);
  return op;
}
GUEST_FUNCTION(0x821F2A98, Class138Construct);

u32 Class138GetEntry(Guest& g, u32 op, s32 i) { return ArrayChildGet(g, op + 144, i); }
void Class138SetEntry(Guest& g, u32 op, s32 i, u32 value) { ArrayChildSet(g, op + 144, i, value); }
GUEST_FUNCTION(0x821F2E10, Class138GetEntry);
GUEST_FUNCTION(0x821F2E20, Class138SetEntry);

// Version 14 only; the first array always ends with four entries.
u32 Class138Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(14, 14), heap);
  if (load.accepted()) {
    load.U32(12);
    load.U32(16);
    load.SubObject(20);
    load.SubObject(76);
    load.SubObject(96);
    load.U32(140);
    load.PointerArray(144);
    load.OwnedRef(152);
    load.PointerArray(156);
    // Has to follow the read of the array, which can leave another count: two entries grow to
    // four, six are cut to four. Class138GetEntry and Class138SetEntry can then count on indices 0
    // to 3.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 144, kClass138Entries);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F2C98, Class138Load);

// The mode at +16 chooses the text built in the local buffer, and the option bits at +12 choose
// the formats around it. In Class353 the option bits are at +16 instead.
void Class138Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, 512);
  const u32 local = frame.Locals(), scratch = local + 256;
  // An unknown mode writes nothing to the buffer, so this is what makes the format below receive
  // an empty string.
  g.Write<u8>(local, 0);
  switch (Word(g, op, 16)) {
    case 0: g.CallVirtual(op + 96, kSlotDescribe, local); break;
    case 1:
    case 2:
      // Modes 1 and 2 share the formatting and the copy, and differ only in the text chosen here.
      g.CallAt(AddressOf(guest::core::routine::StrFormat), scratch,
               Word(g, op, 16) == 1 ? tt::kClass138ModeOneText : tt::kClass138ModeTwoText);
      for (u32 b = 0; b < 256; b += 4) g.Write<u32>(local + b, g.Read<u32>(scratch + b));
      break;
    case 3: g.Call(guest::script::routine::DescribeChildOrNull, op + 20, local); break;
    default: break;
  }
  const u32 options = Word(g, op, 12);
  if ((options & 1) != 0) text::AppendFormat(g, out, tt::kClass138PrefixFormat, guest::core::title::kLanguageUnknownText);
  // Options 9 gives the prefix and then the flagged format, 8 the flagged format alone, and 0 the
  // plain format alone.
  text::AppendFormat(g, out, (options & 8) != 0 ? tt::kClass138FlaggedFormat : tt::kClass138Format, local);
  g.CallVirtual(op + 76, kSlotDescribe, out);
  DescribeCount(g, out, tt::kClass138CountFormat, op + 156);
  DescribeOwnedArray(g, out, Word(g, op, 152));
  DescribeFirstElement(g, out, op + 144);
}
GUEST_FUNCTION(0x821F3258, Class138Describe);

}  // namespace corvale::guest::script::ops
