// Two script nodes with two named elements, a describe switch and a flag
// word whose bits obey guard and exclusion rules (ScriptNode children):
//
//   Class240 (296 bytes)                     Class229 (272 bytes)
//   +8   mode word                           +8   RefParam
//   +12  RefParam                            +52  RefParam (selector 0)
//   +56  RefParam (kind 1)                   +96  reference slot (selector 1)
//   +100 reference slot (kind 2)             +116 RefHolder (selector 3)
//   +120 RefHolder (kind 4)                  +172 name, +260 element: pair 1
//   +176 name, +216 element: pair B          +212 name, +264 element: pair 0
//   +220 name, +260 element: pair A          +252 selector word
//   +264 kind word                           +256 kind word (constructor: 3)
//   +268, +272 words                         +268 flag word
//   +276..+288 four elements
//   +292 flag word
//
// Older chunks stored some flag bits as booleans after the members; the
// loads turn them into bits through the classes' flag setters.
#include <iterator>

#include "guest/core/routines.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace core_title = ::corvale::guest::core::title;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;
inline constexpr u32 kSlotEvaluate = 13;

constexpr mem::SizedStep Record(u32 at) { return {at, Sized::kRecord}; }
constexpr mem::SizedStep Member(u32 at) { return {at, Sized::kMember}; }
constexpr mem::SizedStep Trace(u32 at) { return {at, Sized::kTrace}; }
constexpr mem::SizedStep NameTrace(u32 at) { return {at, Sized::kNameTrace}; }

// A word of a versioned chunk, read straight from the stream's block stream.
void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

// The reference slot a constructor builds: the kind vtable, the node as
// owner, no element, kind word 7.
void BuildNodeRefSlot(Guest& g, u32 at, u32 node) {
  g.Write<u32>(at, title::kOwnedRefKindVtable);
  g.Write<u32>(at + 4, node);
  g.Write<u32>(at + 8, at | mem::kUnsetTag);
  g.Write<u32>(at + 12, kNodeRefSlotWord);
  g.Write<u32>(at + 16, 0);
}

// An empty name: its first text byte and both halves cleared.
void ClearName(Guest& g, u32 at) {
  g.Write<u8>(at, 0);
  g.Write<u16>(at + 36, 0);
  g.Write<u16>(at + 38, 0);
}

void BuildHolder(Guest& g, u32 at, u32 node) { g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), at, node); }

// Stores a flag setter's change of the flag word at `at`: the bits set or
// cleared; setting `first` clears `second`, and setting `second` (without
// `first`) clears `first`.
void StoreFlagBits(Guest& g, u32 at, u32 bits, u8 on, u32 first, u32 second) {
  u32 flags = g.Read<u32>(at);
  if (on == 0) {
    g.Write<u32>(at, flags & ~bits);
    return;
  }
  if ((bits & first) != 0) {
    flags &= ~second;
  } else if ((bits & second) != 0) {
    flags &= ~first;
  }
  g.Write<u32>(at, flags | bits);
}

// The flag texts both classes end with: the exclusive pair's text while one
// of its bits is set, then the shown bit's value text and the closing.
void AppendFlagTexts(Guest& g, u32 t, u32 flags, u32 pair_bits, u32 first_of_pair, u32 shown_bit) {
  if ((flags & pair_bits) != 0) {
    text::AppendFormat(g, t, title::kExclusiveFlagFormat,
                       (flags & first_of_pair) != 0 ? title::kExclusiveFlagSetText : title::kExclusiveFlagClearText);
  }
  text::AppendFormat(g, t, title::kVariantValueFormat,
                     (flags & shown_bit) != 0 ? title::kShownFlagText : core_title::kEmptyText);
  text::AppendFormat(g, t, title::kCloseText);
}

// The holder's text in the describe switches of both classes: the opening,
// the holder's own text (or its null text), the closing.
void AppendHolderText(Guest& g, u32 t, u32 holder) {
  text::AppendText(g, t, title::kHolderOpenText);
  g.Call(guest::script::routine::DescribeChildOrNull, holder, t);
  text::AppendText(g, t, title::kRefModeCloseText);
}

// ---------------------------------------------------------------------------
// Class240

constexpr u32 k240Mode = 8, k240ParamA = 12, k240ParamB = 56, k240Slot = 100, k240Holder = 120;
constexpr u32 k240NameB = 176, k240ElementB = 216, k240NameA = 220, k240ElementA = 260;
constexpr u32 k240Kind = 264, k240WordA = 268, k240WordB = 272, k240Flags = 292;

GUEST_MEMBER_TABLE(kClass240Table,
                   {.size = 296, .vtable = title::kClass240Vtable, .head = kNodeHead,
                    .members = {{NodeWord(k240Mode), NodeRefParam(k240ParamA), NodeRefParam(k240ParamB), NodeRefSlot(k240Slot),
                                 NodeRefHolder(k240Holder), NodeObjectName(k240NameB), NodeElement(k240ElementB),
                                 NodeObjectName(k240NameA), NodeElement(k240ElementA), NodeWord(k240Kind), NodeWord(k240WordA),
                                 NodeWord(k240WordB), NodeElement(276), NodeElement(280), NodeElement(284), NodeElement(288),
                                 NodeWord(k240Flags)}}});

u32 Class240Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, title::kClass240Vtable);
  g.Write<u32>(object + k240Mode, 0);
  BuildNodeRefParam(g, object + k240ParamA, object);
  BuildNodeRefParam(g, object + k240ParamB, object);
  BuildNodeRefSlot(g, object + k240Slot, object);
  BuildHolder(g, object + k240Holder, object);
  ClearName(g, object + k240NameB);
  g.Write<u32>(object + k240ElementB, object | mem::kUnsetTag);
  ClearName(g, object + k240NameA);
  g.Write<u32>(object + k240ElementA, object | mem::kUnsetTag);
  for (const u32 at : {k240Kind, k240WordA, k240WordB}) g.Write<u32>(object + at, 0);
  for (const u32 at : {276u, 280u, 284u, 288u}) g.Write<u32>(object + at, object | mem::kUnsetTag);
  g.Write<u32>(object + k240Flags, 0);
  return object;
}
GUEST_FUNCTION(0x821F7940, Class240Construct);

GUEST_MEMBER_SIZED_PASS(0x821F7B20, kClass240Table,
                        {.version = 12, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{Trace(k240Mode), Record(k240ParamA), Record(k240ParamB), NameTrace(k240NameB),
                                    NameTrace(k240NameA), Member(k240ElementA), Trace(k240WordA), Member(276), Member(280),
                                    Trace(k240Kind), Record(k240Slot), Member(284), Trace(k240WordB), Member(288),
                                    Record(k240Holder), Member(k240ElementB), Trace(k240Flags)}}});

void Class240DescribeNamedPairA(Guest& g, u32 object, u32 t) {
  text::AppendNamedElementText(g, t, object + k240NameA, g.Read<u32>(object + k240ElementA), title::kFlagTextFormat);
}
GUEST_FUNCTION(0x821F7C70, Class240DescribeNamedPairA);

void Class240DescribeNamedPairB(Guest& g, u32 object, u32 t) {
  text::AppendNamedElementText(g, t, object + k240NameB, g.Read<u32>(object + k240ElementB), title::kFlagTextFormat);
}
GUEST_FUNCTION(0x821F7D40, Class240DescribeNamedPairB);

// Mode 2 refuses the bits 0x07, kind 0 and modes 3 and 4 refuse 0x02, and
// the bits 0x18 need an element at +280; 0x01 and 0x02 exclude each other.
// Clearing is never refused.
void Class240SetFlagBits(Guest& g, u32 object, u32 bits, u8 on) {
  if (on != 0) {
    const u32 mode = g.Read<u32>(object + k240Mode);
    if ((bits & 0x07) != 0 && mode == 2) return;
    if ((bits & 0x02) != 0 && (g.Read<u32>(object + k240Kind) == 0 || mode == 3 || mode == 4)) return;
    if ((bits & 0x18) != 0) {
      const u32 element = g.Read<u32>(object + 280);
      if (element == 0 || (element & mem::kUnsetTag) != 0) return;
    }
  }
  StoreFlagBits(g, object + k240Flags, bits, on, 0x01, 0x02);
}
GUEST_FUNCTION(0x821F7E10, Class240SetFlagBits);

// Versions 9 to 12. Before version 12 the flag word was three booleans (read
// into the load's own frame); version 10 added the RefHolder, version 11 the
// element of pair B.
u32 Class240Load(Guest& g, u32 object, u32 stream, u32 heap) {
  GuestFrame booleans(g, 16);
  const u32 a = booleans.Locals(), b = a + 1, c = a + 2;
  for (const u32 at : {a, b, c}) g.Write<u8>(at, 0);
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 12, 9, 12), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  const u32 reader = load.reader();
  ReadWord(g, stream, object + k240Mode);
  load.SubObject(k240ParamA);
  load.SubObject(k240ParamB);
  load.Name(k240NameB);
  load.Name(k240NameA);
  load.MemberChunk(k240ElementA);
  ReadWord(g, stream, object + k240WordA);
  load.MemberChunk(276);
  load.MemberChunk(280);
  ReadWord(g, stream, object + k240Kind);
  load.SubObject(k240Slot);
  if (version <= 11) g.Call(guest::core::routine::ChunkReaderReadBool, reader, a);
  load.MemberChunk(284);
  if (version <= 11) {
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, b);
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, c);
  }
  ReadWord(g, stream, object + k240WordB);
  load.MemberChunk(288);
  if (version >= 10) load.SubObject(k240Holder);
  if (version >= 11) load.MemberChunk(k240ElementB);
  if (version == 12) {
    ReadWord(g, stream, object + k240Flags);
  } else {
    g.Call(guest::script::routine::Class240SetFlagBits, object, 0x01u, g.Read<u8>(a));
    g.Call(guest::script::routine::Class240SetFlagBits, object, 0x08u, g.Read<u8>(b));
    g.Call(guest::script::routine::Class240SetFlagBits, object, 0x10u, g.Read<u8>(c));
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F7EB8, Class240Load);

void Class240Describe(Guest& g, u32 object, u32 t) {
  g.CallVirtual(object + k240ParamA, kSlotDescribe, t);
  g.Call(guest::script::routine::Class240DescribeNamedPairB, object, t);
  const u32 kind = g.Read<u32>(object + k240Kind);
  text::AppendFormat(g, t, guest::script::oplike::title::kClass220HeadFormat, core_title::kLanguageUnknownText,
                     kind != 0 ? title::kClass240KindText : core_title::kEmptyText);
  if (kind == 0) return;
  text::AppendFormat(g, t, title::kOpenText);
  switch (kind) {
    case 1:
      g.CallVirtual(object + k240ParamB, kSlotDescribe, t);
      g.Call(guest::script::routine::Class240DescribeNamedPairA, object, t);
      break;
    case 2: g.CallVirtual(object + k240Slot, kSlotDescribe, t); break;
    case 3: text::AppendFormat(g, t, title::kNodeFixedSelectionText); break;
    case 4: AppendHolderText(g, t, object + k240Holder); break;
    default: break;
  }
  AppendFlagTexts(g, t, g.Read<u32>(object + k240Flags), 0x03, 0x01, 0x04);
}
GUEST_FUNCTION(0x821F8160, Class240Describe);

GUEST_MEMBER_VISIT(0x821F8310, kClass240Table,
                   {.order = {{k240ParamA, k240ParamB, k240Slot, k240Holder, k240ElementB, k240ElementA, 276, 280, 284, 288}}});

GUEST_MEMBER_DESTRUCTOR(0x821F8938, kClass240Table, {});

// Every member in layout order; the holder's vtable and owner stay.
GUEST_MEMBER_ASSIGN(0x821F89D0, kClass240Table, {});

GUEST_FUNCTION(0x821F8B00, DeleteThroughBody<guest::script::routine::Class240DestroyBody>);  // Class240::Delete

// ---------------------------------------------------------------------------
// Class229

constexpr u32 k229ParamA = 8, k229ParamB = 52, k229Slot = 96, k229Holder = 116;
constexpr u32 k229Name1 = 172, k229Name0 = 212, k229Selector = 252, k229Kind = 256;
constexpr u32 k229Element1 = 260, k229Element0 = 264, k229Flags = 268;

GUEST_MEMBER_TABLE(kClass229Table,
                   {.size = 272, .vtable = title::kClass229Vtable, .head = kNodeHead,
                    .members = {{NodeRefParam(k229ParamA), NodeRefParam(k229ParamB), NodeRefSlot(k229Slot),
                                 NodeRefHolder(k229Holder), NodeObjectName(k229Name1), NodeObjectName(k229Name0),
                                 NodeWord(k229Selector), NodeWord(k229Kind), NodeElement(k229Element1), NodeElement(k229Element0),
                                 NodeWord(k229Flags)}}});

// The kinds that allow flag changes.
bool Class229KindTakesFlags(u32 kind) { return kind <= 2; }

u32 Class229Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass229Vtable);
  g.Write<u32>(object + 4, owner);
  BuildNodeRefParam(g, object + k229ParamA, object);
  BuildNodeRefParam(g, object + k229ParamB, object);
  BuildNodeRefSlot(g, object + k229Slot, object);
  BuildHolder(g, object + k229Holder, object);
  ClearName(g, object + k229Name1);
  ClearName(g, object + k229Name0);
  g.Write<u32>(object + k229Selector, 0);
  g.Write<u32>(object + k229Kind, 3);
  g.Write<u32>(object + k229Element1, object | mem::kUnsetTag);
  g.Write<u32>(object + k229Element0, object | mem::kUnsetTag);
  g.Write<u32>(object + k229Flags, 0);
  return object;
}
GUEST_FUNCTION(0x821F8B50, Class229Construct);

// Kinds 3 and 4 refuse the bits 0x1E; 0x02 and 0x04 exclude each other.
// Clearing is never refused.
void Class229SetFlagBits(Guest& g, u32 object, u32 bits, u8 on) {
  if (on != 0 && (bits & 0x1E) != 0 && !Class229KindTakesFlags(g.Read<u32>(object + k229Kind))) return;
  StoreFlagBits(g, object + k229Flags, bits, on, 0x02, 0x04);
}
GUEST_FUNCTION(0x821F8C90, Class229SetFlagBits);

GUEST_MEMBER_SIZED_PASS(0x821F8D08, kClass229Table,
                        {.version = 8, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{Record(k229ParamA), Record(k229ParamB), Record(k229Slot), Trace(k229Selector),
                                    NameTrace(k229Name1), NameTrace(k229Name0), Trace(k229Kind), Member(k229Element1),
                                    Member(k229Element0), Record(k229Holder), Trace(k229Flags)}}});

// Versions 7 and 8. Version 7 stored two booleans (bits 0x01 and 0x02) and
// implied bit 0x10 for the kinds that take flags; version 8 stores the
// RefHolder and the flag word.
u32 Class229Load(Guest& g, u32 object, u32 stream, u32 heap) {
  GuestFrame booleans(g, 16);
  const u32 a = booleans.Locals(), b = a + 1;
  g.Write<u8>(a, 0);
  g.Write<u8>(b, 0);
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 8, 7, 8), heap);
  if (!load.accepted()) return load.Close();
  const bool old = load.version() == 7;
  load.SubObject(k229ParamA);
  load.SubObject(k229ParamB);
  load.SubObject(k229Slot);
  ReadWord(g, stream, object + k229Selector);
  load.Name(k229Name1);
  load.Name(k229Name0);
  if (old) g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), a);
  ReadWord(g, stream, object + k229Kind);
  if (old) g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), b);
  load.MemberChunk(k229Element1);
  load.MemberChunk(k229Element0);
  if (old) {
    g.Call(guest::script::routine::Class229SetFlagBits, object, 0x01u, g.Read<u8>(a));
    g.Call(guest::script::routine::Class229SetFlagBits, object, 0x02u, g.Read<u8>(b));
    if (Class229KindTakesFlags(g.Read<u32>(object + k229Kind))) {
      g.Write<u32>(object + k229Flags, g.Read<u32>(object + k229Flags) | 0x10);
    }
  } else {
    load.SubObject(k229Holder);
    ReadWord(g, stream, object + k229Flags);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F8E10, Class229Load);

// The name of one pair with its element's value as an integer (truncated
// toward zero, saturated, NaN the lowest integer), or the stored name as it
// is (a copy, so a '%' in it is an ordinary character) when the pair holds
// no element.
void Class229FormatValueName(Guest& g, u32 object, u32 out, u8 selector) {
  const u32 name = object + (selector != 0 ? k229Name1 : k229Name0);
  const u32 element = g.Read<u32>(object + (selector != 0 ? k229Element1 : k229Element0));
  if (element == 0 || (element & mem::kUnsetTag) != 0) {
    g.Call(guest::console::routine::CopyMemory, out, name, 40u);
    return;
  }
  const double value = g.CallVirtual<double>(element, kSlotEvaluate, out);
  const u32 n = static_cast<u32>(ConvertToWordTruncated(value));
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), out, guest::script::ops::title::kNameNumberFormat, name, n);
}
GUEST_FUNCTION(0x821F9048, Class229FormatValueName);

void Class229DescribeNamedPair(Guest& g, u32 object, u32 t, u8 selector) {
  const u32 name = object + (selector != 0 ? k229Name1 : k229Name0);
  const u32 element = g.Read<u32>(object + (selector != 0 ? k229Element1 : k229Element0));
  text::AppendNamedElementText(g, t, name, element, title::kFlagTextFormat);
}
GUEST_FUNCTION(0x821F9168, Class229DescribeNamedPair);

void Class229Describe(Guest& g, u32 object, u32 t) {
  g.CallVirtual(object + k229ParamA, kSlotDescribe, t);
  g.Call(guest::script::routine::Class229DescribeNamedPair, object, t, u8{1});
  text::AppendFormat(g, t, core_title::kPathSeparators);
  const u32 flags = g.Read<u32>(object + k229Flags);
  text::AppendFormat(g, t, title::kClass229FlagFormat, (flags & 0x01) != 0 ? title::kClass229FlagText : core_title::kEmptyText);
  static constexpr u32 kKindTexts[] = {title::kClass229Kind0Text, title::kClass229Kind1Text, title::kClass229Kind2Text,
                                       core_title::kEmptyText, title::kClass229Kind4Text};
  if (const u32 kind = g.Read<u32>(object + k229Kind); kind < std::size(kKindTexts)) {
    text::AppendFormat(g, t, kKindTexts[kind]);
  }
  text::AppendFormat(g, t, title::kOpenText);
  switch (g.Read<u32>(object + k229Selector)) {
    case 0:
      g.CallVirtual(object + k229ParamB, kSlotDescribe, t);
      g.Call(guest::script::routine::Class229DescribeNamedPair, object, t, u8{0});
      break;
    case 1: g.CallVirtual(object + k229Slot, kSlotDescribe, t); break;
    case 2: text::AppendFormat(g, t, title::kNodeFixedSelectionText); break;
    case 3: AppendHolderText(g, t, object + k229Holder); break;
    default: break;
  }
  AppendFlagTexts(g, t, flags, 0x06, 0x02, 0x08);
}
GUEST_FUNCTION(0x821F92E0, Class229Describe);

GUEST_MEMBER_VISIT(0x821F94F0, kClass229Table,
                   {.order = {{k229ParamA, k229ParamB, k229Slot, k229Holder, k229Element1, k229Element0}}});

GUEST_MEMBER_DESTRUCTOR(0x821F9858, kClass229Table, {});

GUEST_MEMBER_ASSIGN(0x821F98D0, kClass229Table, {});

GUEST_FUNCTION(0x821F99C0, DeleteThroughBody<guest::script::routine::Class229DestroyBody>);  // Class229::Delete

}  // namespace

}  // namespace corvale::guest::script::nodes
