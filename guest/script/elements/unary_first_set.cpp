// The first set of unary element classes (Class370, Class452, Class388,
// Class503, Class293, Class296, Class396, Class248) and the record class
// Class278: their creators' layouts, both load forms, copies, destructors,
// one-line descriptions and display texts.
#include <cstddef>

#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/unary_loads.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Kind;
using mem::Sized;

// A plain 32-bit member that starts at zero unless a value is given. Only Class388's +8 gives one.
constexpr mem::Member Word(u32 offset, u32 init = 0) { return {offset, Kind::kU32, 0, init}; }
// Takes no start value because an unset slot holds its own tagged address. Code that follows a
// slot must therefore rule out both zero and a set low bit before treating the word as an object.
constexpr mem::Member Slot(u32 offset) { return {offset, Kind::kElementSlot}; }

// The bases are kept as guest addresses because LoadUnaryChunk calls them through CallAt. A
// class's base is part of its stream layout: the base level is read ahead of the class's own
// members, so the wrong one shifts everything after it.
constexpr u32 kUnaryBase = AddressOf(guest::objects::routine::RootObjectLoad);
constexpr u32 kUnaryBBase = AddressOf(guest::render::routine::LoadVersion1Chunk);
constexpr u32 kUnarySizedBase = AddressOf(guest::script::routine::LoadEmptySizedChunk);
constexpr u32 kNodeSizedBase = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);

constexpr u32 kSlotEvaluate = 13;  // (element) -> f32
// Bytes of narrow text in the guest frame. The size handed to the text routines is one less, which
// leaves room for a terminator after 255 characters.
constexpr u32 kLocalText = 256;
constexpr s32 kLocalTextSize = 255;

}  // namespace

// Every child slot starts unset (own address | 1); Class278's +24 too.
GUEST_MEMBER_TABLE(kClass452Table, {.size = 16, .vtable = 0x8200A7EC, .head = 8, .members = {{Slot(8), Word(12)}}});
// The word at +8 selects the description and starts at 1, so a new object takes the default branch
// of Class388Describe and shows its operand, not one of the fixed texts for 0 and 2. As in the
// other tables here, the size is the last member's offset plus four: 16 + 4 = 20.
GUEST_MEMBER_TABLE(kClass388Table, {.size = 20, .vtable = 0x8200A838, .head = 8, .members = {{Word(8, 1), Slot(12), Word(16)}}});
GUEST_MEMBER_TABLE(kClass503Table, {.size = 16, .vtable = 0x8200A890, .head = 8, .members = {{Slot(8), Word(12)}}});
// The mode word at +20 starts at zero, so a new object is described through its child at +8 and
// not through the object slot at +24.
GUEST_MEMBER_TABLE(kClass293Table, {.size = 28, .vtable = 0x8200A8D8, .head = 8,
                                    .members = {{Slot(8), Slot(12), Word(16), Word(20), Slot(24)}}});
GUEST_MEMBER_TABLE(kClass296Table, {.size = 16, .vtable = 0x8200A92C, .head = 8, .members = {{Slot(8), Word(12)}}});
GUEST_MEMBER_TABLE(kClass396Table, {.size = 16, .vtable = 0x8200A97C, .head = 8, .members = {{Slot(8), Word(12)}}});
GUEST_MEMBER_TABLE(kClass248Table, {.size = 16, .vtable = 0x8200AA28, .head = 8, .members = {{Slot(8), Word(12)}}});
GUEST_MEMBER_TABLE(kClass278Table, {.size = 28, .vtable = 0x8200A9C4, .head = 8,
                                    .members = {{Word(8), Word(12), Word(16), Word(20), Slot(24)}}});
GUEST_MEMBER_CREATOR(0x8219FFD8, kClass452Table);
GUEST_MEMBER_CREATOR(0x821A00C8, kClass388Table);
GUEST_MEMBER_CREATOR(0x821A01C0, kClass503Table);
GUEST_MEMBER_CREATOR(0x821A02B0, kClass293Table);
GUEST_MEMBER_CREATOR(0x821A0600, kClass296Table);
GUEST_MEMBER_CREATOR(0x821A06F0, kClass396Table);
GUEST_MEMBER_CREATOR(0x821A2F50, kClass248Table);
GUEST_MEMBER_CREATOR(0x82199898, kClass278Table);

// ---------------------------------------------------------------------------
// Versioned loads

u32 LoadUnaryChunk(Guest& g, u32 object, u32 stream, u32 context, u32 version, u32 base,
                   std::initializer_list<UnaryField> fields) {
  // The fields come from the caller's list, so a class differs only in version, base and list. The
  // version is exact: it serves as both the lower and the upper bound below.
  Chunk chunk(g, stream, version);
  // The base level loads inside this check, before any listed field. When the check fails, the
  // chunk is refused with the listed fields still as they were.
  if (!chunk.Takes(version, version, [&] { return g.CallAt<u32>(base, object, stream, context); })) return chunk.Refuse();
  // The list is in stream order, which need not be offset order. Sorting a list by offset would
  // make each reordered member take another's data.
  for (const UnaryField& f : fields) {
    const u32 at = object + f.offset;
    switch (f.read) {
      case UnaryRead::kWord: chunk.Raw(at); break;
      // Children and owned objects are loaded through the slot's address, not its present content,
      // so an unset slot can be passed as it is.
      case UnaryRead::kChild: g.Call(guest::script::routine::LoadVersionedMemberChunk, at, chunk.reader()); break;
      case UnaryRead::kObject: g.Call(guest::core::routine::InstantiateOwnedRef, at, chunk.reader()); break;
    }
  }
  return chunk.Accept();
}

namespace {

constexpr UnaryRead kWordRead = UnaryRead::kWord;
constexpr UnaryRead kChildRead = UnaryRead::kChild;

u32 Class370Load(Guest& g, u32 o, u32 s, u32 c) { return LoadUnaryChunk(g, o, s, c, 1, kUnaryBBase, {{8, kWordRead}}); }
u32 Class452Load(Guest& g, u32 o, u32 s, u32 c) {
  return LoadUnaryChunk(g, o, s, c, 1, kUnaryBase, {{8, kChildRead}, {12, kWordRead}});
}
u32 Class388Load(Guest& g, u32 o, u32 s, u32 c) {
  // Takes version 3 only, unlike the version 1 classes around it; the sized pass for this class
  // carries the same number.
  return LoadUnaryChunk(g, o, s, c, 3, kUnaryBBase, {{8, kWordRead}, {12, kChildRead}, {16, kWordRead}});
}
u32 Class293Load(Guest& g, u32 o, u32 s, u32 c) {
  // The object at +24 comes before the mode word at +20 in the stream, so the last two entries
  // must stay out of offset order.
  return LoadUnaryChunk(g, o, s, c, 1, kUnaryBase,
                        {{8, kChildRead}, {12, kChildRead}, {16, kWordRead}, {24, UnaryRead::kObject}, {20, kWordRead}});
}
u32 Class296Load(Guest& g, u32 o, u32 s, u32 c) {
  // The word at +12 precedes the child at +8, the reverse of Class452Load, although both classes
  // have the same member layout.
  return LoadUnaryChunk(g, o, s, c, 1, kUnaryBase, {{12, kWordRead}, {8, kChildRead}});
}
u32 Class248Load(Guest& g, u32 o, u32 s, u32 c) {
  // Has the same field order as Class296Load but takes version 10, so a version 1 chunk is refused
  // here.
  return LoadUnaryChunk(g, o, s, c, 10, kUnaryBase, {{12, kWordRead}, {8, kChildRead}});
}

}  // namespace

GUEST_FUNCTION(0x821783D8, Class370Load);
GUEST_FUNCTION(0x82178470, Class452Load);
GUEST_FUNCTION(0x821786C8, Class388Load);
GUEST_FUNCTION(0x82178C40, Class293Load);
GUEST_FUNCTION(0x821790E8, Class296Load);
GUEST_FUNCTION(0x8217AF70, Class248Load);

// ---------------------------------------------------------------------------
// Sized loads: scalars only traced, children in their own blocks.

GUEST_MEMBER_SIZED_PASS(0x82178650, kClass388Table, {.version = 3, .base = kNodeSizedBase,
                                                     .steps = {{{8, Sized::kTrace}, {12, Sized::kMember}, {16, Sized::kTrace}}}});
// The steps follow the order of Class293Load, +24 before +20 included. The object slot uses
// kDirect where the child slots use kMember, matching the separate read kinds of the versioned
// load.
GUEST_MEMBER_SIZED_PASS(0x82178B90, kClass293Table,
                        {.version = 1, .base = kUnarySizedBase,
                         .steps = {{{8, Sized::kMember}, {12, Sized::kMember}, {16, Sized::kTrace}, {24, Sized::kDirect}, {20, Sized::kTrace}}}});
GUEST_MEMBER_SIZED_PASS(0x82179070, kClass296Table,
                        {.version = 1, .base = kUnarySizedBase, .steps = {{{12, Sized::kTrace}, {8, Sized::kMember}}}});
GUEST_MEMBER_SIZED_PASS(0x821792C8, kClass396Table,
                        {.version = 1, .base = kUnarySizedBase, .steps = {{{8, Sized::kMember}, {12, Sized::kTrace}}}});
// Version and step order must stay in step with Class248Load: version 10, +12 and then +8.
GUEST_MEMBER_SIZED_PASS(0x8217AEF8, kClass248Table,
                        {.version = 10, .base = kUnarySizedBase, .steps = {{{12, Sized::kTrace}, {8, Sized::kMember}}}});

// ---------------------------------------------------------------------------
// Copies and destruction

GUEST_MEMBER_ASSIGN(0x82178FB0, kClass293Table, {});  // +8, +12 owned; +16, +20 words; +24 owned
// A slot can't be copied as a bare word. With an object at 0x1000, the unset slot at +24 holds
// 0x1019, which is neither empty nor valid inside a copy at another address. Two objects would
// also end up owning one target.
GUEST_MEMBER_ASSIGN(0x82179AC0, kClass278Table, {});  // +8..+20 words; +24 owned
// Slots are released from the highest offset down, before the root table is put back.
GUEST_MEMBER_DESTRUCTOR(0x82178B40, kClass293Table, {});  // +24, +12, +8 released; root table
GUEST_MEMBER_DESTRUCTOR(0x82179B20, kClass278Table, {});  // own table, +24 released; root table
// Names the Class293 destructor by its guest address, so the two addresses must change together.
// The slots lie inside the object's memory and have to be released before it is freed.
GUEST_DELETING_DESTRUCTOR(0x82179020, {.destructor = 0x82178B40, .free = AddressOf(guest::objects::routine::ObjectFree)});

// ---------------------------------------------------------------------------
// Descriptions (appended to the caller's narrow text)

namespace {

// The label is a template argument because the guest calls these with an object and a text only;
// each instantiation gives one class its own entry point. It suits classes whose child slot is at
// +8, and the slot's word is passed on unchecked.
template <u32 Label>
void DescribeUnary(Guest& g, u32 object, u32 text) {
  describe::AppendUnaryDescription(g, text, Label, g.Read<u32>(object + 8));
}

void Class388Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, guest::script::title::kClass388Label);
  // Only 0 and 2 have fixed texts. Any other value, the initial 1 included, describes the operand
  // at +12.
  switch (g.Read<u32>(object + 8)) {
    case 0: describe::AppendText(g, text, guest::script::title::kNullReferenceText); break;
    case 2: describe::AppendText(g, text, guest::script::title::kStatusNodeECodeTwoFormat); break;
    default:
      describe::AppendOperandText(g, text, g.Read<u32>(object + 12), guest::script::title::kPlaceholderText);
      break;
  }
  // Shared by all three branches, so the text opened by the label is closed whichever one ran.
  describe::AppendClosing(g, text);
}

// Mode +20 non-zero: the owned object's name (slot 7), or the no-object text
// for a slot that owns nothing; mode 0: child A. Then the separator and child B.
void Class293Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, guest::script::title::kClass293Label);
  if (g.Read<u32>(object + 20) != 0) {
    const u32 named = g.Read<u32>(object + 24);
    // Both forms of an empty slot are caught here, since the name is fetched by a virtual call on
    // the object. A fresh object at 0x1000 has 0x1019 in this slot, and the set low bit sends it
    // to the no-object text.
    if (named == 0 || (named & 1) != 0) {
      describe::AppendText(g, text, guest::core::title::kNoObjectText);
    } else {
      describe::AppendNameText(g, text, named);
    }
  } else {
    describe::AppendOperandText(g, text, g.Read<u32>(object + 8), guest::script::title::kPlaceholderText);
  }
  describe::AppendFormat(g, text, guest::script::title::kClass293Separator);
  // Child B is appended in both modes; the mode only chooses what stands before the separator.
  describe::AppendOperandText(g, text, g.Read<u32>(object + 12), guest::script::title::kPlaceholderText);
  describe::AppendClosing(g, text);
}

void Class248Describe(Guest& g, u32 object, u32 text) {
  // Label, operand and closing belong to mode 0 alone. The text after the block is appended in
  // every mode, so mode 2, for example, yields only that.
  if (g.Read<u32>(object + 12) == 0) {
    describe::AppendFormat(g, text, guest::script::title::kClass248Label);
    describe::AppendOperandText(g, text, g.Read<u32>(object + 8), guest::script::title::kPlaceholderText);
    describe::AppendText(g, text, guest::script::title::kClass248Closing);
  }
  describe::AppendText(g, text, guest::core::title::kLanguageUnknownText);
}

}  // namespace

// Each address is tied to the instantiation with its own class's label. The bodies are otherwise
// identical, so a swapped pair would still run but print the wrong label.
GUEST_FUNCTION(0x821785B8, DescribeUnary<guest::script::title::kClass452Label>);
GUEST_FUNCTION(0x82178AA8, DescribeUnary<guest::script::title::kClass503Label>);
GUEST_FUNCTION(0x82179230, DescribeUnary<guest::script::title::kClass296Label>);
GUEST_FUNCTION(0x821793E0, DescribeUnary<guest::script::title::kClass396Label>);
GUEST_FUNCTION(0x82178930, Class388Describe);
GUEST_FUNCTION(0x82178E70, Class293Describe);
GUEST_FUNCTION(0x8217B0F0, Class248Describe);

// ---------------------------------------------------------------------------
// Display texts (16-bit characters into the caller's buffer)

// The title leaves these empty.
GUEST_INERT_TEXT(0x82178510);  // Class452::GetText
GUEST_INERT_TEXT(0x82178780);  // Class388::GetText
GUEST_INERT_TEXT(0x82178880);  // Class388::SetText
GUEST_INERT_TEXT(0x82178A00);  // Class503::GetText
GUEST_INERT_TEXT(0x82178D10);  // Class293::GetText
GUEST_INERT_TEXT(0x82179188);  // Class296::GetText
GUEST_INERT_TEXT(0x82179340);  // Class396::GetText

namespace {

// Mode 0: the child's value as a number (the title's number text is its
// empty text); modes 1-3: the default name text; any other mode: empty.
void Class248GetText(Guest& g, u32 object, u32 text, s32 capacity) {
  // The text is built in guest memory because the routines called below take guest addresses.
  GuestFrame frame(g, kLocalText);
  const u32 local = frame.Locals();
  // Modes above 3 write nothing more to the local text, so this terminator is what makes their
  // result empty.
  g.Write<u8>(local, 0);
  const u32 mode = g.Read<u32>(object + 12);
  if (mode == 0) {
    const u32 child = g.Read<u32>(object + 8);
    // A slot holding zero or a tagged address counts as 0.0, without a virtual call on something
    // that is not an object.
    const float value = (child == 0 || (child & 1) != 0) ? g.Read<float>(guest::core::title::kFloatZero)
                                                         : g.CallVirtual<float>(child, kSlotEvaluate);
    // Set after the child's evaluation, which runs guest code of its own, and right before the
    // conversion that needs it.
    EnterScalarFloatMode(g.ctx);
    // The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2. Going through u32 keeps
    // the bit pattern, so -2 travels as 0xFFFFFFFE.
    const s32 number = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value)));
    g.Call(guest::app::routine::CopyDefaultLaunchText, static_cast<u32>(number), local, kLocalTextSize);
  } else if (mode <= 3) {
    g.Call(guest::app::routine::CopyDefaultLaunchTextTo, local, kLocalTextSize);
  }
  // Reached in every mode, so the caller's buffer is also written when the text is empty. It
  // widens the narrow text to 16-bit characters, bounded by the caller's capacity and not by the
  // local size.
  g.Call(guest::core::routine::StrToWStrBounded, text, local, capacity);
}

}  // namespace

GUEST_FUNCTION(0x8217B010, Class248GetText);

}  // namespace corvale::guest::script::elements
