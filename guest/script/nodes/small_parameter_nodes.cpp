// Small script nodes that keep their parameter (a RefParam) at +8. Layouts
// (size in bytes):
//   HandleParamNode (Class213, Class211)  +52 object handle              (56)
//   Class590                              +52 object name                (92)
//   Class415                              nothing more                   (52)
//   Class228                              +52 u8 shown, +56 reference
//                                         pair (vtable, owner, element,
//                                         7, 0, element)                 (80)
//   Class164, Class227                    +52, +56, +60 words,
//                                         +64 element                    (68)
// and the describe of an unnamed RefParam node (DescribeParamWithText).
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace nt = ::corvale::guest::script::nodes::title;
namespace st = ::corvale::guest::script::title;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;

GUEST_MEMBER_TABLE(kHandleParamNodeTable, {.size = 56, .head = kNodeHead, .members = {{NodeRefParam(8), NodeHandle(52)}}});
GUEST_MEMBER_TABLE(kClass590Table, {.size = 92, .vtable = nt::kClass590Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(8), NodeObjectName(52)}}});
// The reference pair of Class228: its vtable, the node as owner, an unset
// element, kind word 7, value 0 and a second element pointing back at the
// node; copied by the owned-pointer record copy.
GUEST_MEMBER_TABLE(kClass228Table,
                   {.size = 80, .vtable = nt::kClass228Vtable, .head = kNodeHead,
                    .members = {{NodeRefParam(8), NodeByte(52),
                                 {.offset = 56, .kind = mem::Kind::kOwnedRefPair,
                                  .init = guest::script::oplike::title::kClass422Vtable,
                                  .assign = AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA), .word = 7}}}});
GUEST_MEMBER_TABLE(kWordTripleNodeTable, {.size = 68, .head = kNodeHead,
                                          .members = {{NodeRefParam(8), NodeWord(52), NodeWord(56), NodeWord(60),
                                                       NodeElement(64)}}});

void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

void DescribeRefParam(Guest& g, u32 object, u32 buffer) { g.CallVirtual(object + 8, kSlotDescribe, buffer); }

// The RefParam's text, then the name of the handle's object (or the fixed
// text GetObjectNameByHandle gives for no handle, a stale one or an unnamed
// object) through the class's format.
template <u32 Format>
void DescribeHandleParamNode(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object, buffer);
  const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, object + 52);
  text::AppendFormat(g, buffer, Format, name);
}

// The RefParam's text, then one fixed text.
template <u32 Text>
void DescribeParamAndText(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object, buffer);
  text::AppendText(g, buffer, Text);
}

// A RefParam node's constructor: the owner, the vtable, the RefParam.
template <u32 Vtable>
void ConstructParamHead(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, Vtable);
  BuildNodeRefParam(g, object + 8, object);
}

// Class164 and Class227: three words and an element after the RefParam.
template <u32 Vtable>
u32 ConstructWordTripleNode(Guest& g, u32 object, u32 owner) {
  ConstructParamHead<Vtable>(g, object, owner);
  for (const u32 at : {52u, 56u, 60u}) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 64, object | mem::kUnsetTag);
  return object;
}

// The RefParam's text, the two word formats with the title's closing, and,
// when the test word `TestAt` holds `Shown`, the element's one-line text (or
// the placeholder) between the open and close texts.
template <u32 Format, u32 TestAt, u32 Shown>
void DescribeWordTripleNode(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object, buffer);
  text::AppendFormat(g, buffer, nt::kWordTripleFormat, guest::core::title::kLanguageUnknownText);
  text::AppendFormat(g, buffer, Format, guest::core::title::kLanguageUnknownText);
  if (g.Read<u32>(object + TestAt) != Shown) return;
  text::AppendFormat(g, buffer, st::kOpenText);
  text::AppendOperandText(g, buffer, g.Read<u32>(object + 64), st::kPlaceholderText);
  text::AppendFormat(g, buffer, st::kCloseText);
}

// The versioned loads of Class164 (versions 2 and 3; the element from 3 on)
// and Class227 (version 1): the RefParam's chunk, the words in the class's
// order, the element.
template <u32 Current, u32 First, u32 W0, u32 W1, u32 W2>
u32 LoadWordTripleNode(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, Current, First, Current), heap);
  if (load.accepted()) {
    load.SubObject(8);
    for (const u32 at : {W0, W1, W2}) ReadWord(g, stream, object + at);
    if (load.version() == Current) load.MemberChunk(64);
  }
  return load.Close();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class213 and Class211

GUEST_FUNCTION(0x821F9A10, DescribeHandleParamNode<nt::kClass213Format>);  // Class213::Describe
GUEST_FUNCTION(0x821F9CA8, DescribeHandleParamNode<nt::kClass211Format>);  // Class211::Describe

// The RefParam's chunk, then the referred object's record (its handle).
u32 Class213Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 1, 1, 1), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.ObjectRecord(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F9A78, Class213Load);

GUEST_MEMBER_SIZED_PASS(0x821F9D10, kHandleParamNodeTable,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kHandleTarget}}}});
// The RefParam, then the handle's object; a zero or stale handle is skipped.
GUEST_MEMBER_VISIT(0x821F9D88, kHandleParamNodeTable, {});

// ---------------------------------------------------------------------------
// DescribeParamWithText, Class415 and Class590

GUEST_FUNCTION(0x821F9F60, DescribeParamAndText<nt::kParamWithTextText>);  // DescribeParamWithText
GUEST_FUNCTION(0x821FA218, DescribeParamAndText<nt::kClass415Text>);       // Class415::Describe

u32 Class590Construct(Guest& g, u32 object, u32 owner) {
  ConstructParamHead<nt::kClass590Vtable>(g, object, owner);
  g.Write<u8>(object + 52, 0);
  g.Write<u16>(object + 88, 0);
  g.Write<u16>(object + 90, 0);
  return object;
}
GUEST_FUNCTION(0x821F9FB0, Class590Construct);

// The RefParam's text, then the name through the class format, formatted in
// a local text of at most 255 characters.
void Class590Describe(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object, buffer);
  GuestFrame frame(g, 256);
  const u32 line = frame.Locals();
  text::FillBounded(g, line, [&](u32 staging) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, nt::kClass590Format, object + 52);
  });
  text::AppendText(g, buffer, line);
}
GUEST_FUNCTION(0x821FA030, Class590Describe);

GUEST_MEMBER_SIZED_PASS(0x821FA098, kClass590Table,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kNameTrace}}}});

u32 Class590Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 1, 1, 1), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.Name(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FA110, Class590Load);

GUEST_MEMBER_ASSIGN(0x821FA1C8, kClass590Table, {});

// ---------------------------------------------------------------------------
// Class228

u32 Class228Construct(Guest& g, u32 object, u32 owner) {
  ConstructParamHead<nt::kClass228Vtable>(g, object, owner);
  g.Write<u8>(object + 52, 0);
  const u32 pair = object + 56;
  g.Write<u32>(pair, guest::script::oplike::title::kClass422Vtable);
  g.Write<u32>(pair + 4, object);
  g.Write<u32>(pair + 8, pair | mem::kUnsetTag);
  g.Write<u32>(pair + 12, 7);
  g.Write<u32>(pair + 16, 0);
  g.Write<u32>(pair + 20, object | mem::kUnsetTag);
  return object;
}
GUEST_FUNCTION(0x821FA268, Class228Construct);

// The RefParam's text and the class format; the pair's own text and the infix
// only while the shown byte is set; the closing text.
void Class228Describe(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object, buffer);
  text::AppendFormat(g, buffer, nt::kClass228Format);
  if (g.Read<u8>(object + 52) != 0) {
    g.CallVirtual(object + 56, kSlotDescribe, buffer);
    text::AppendFormat(g, buffer, st::kInfixText);
  }
  text::AppendFormat(g, buffer, st::kCloseEmptyText);
}
GUEST_FUNCTION(0x821FA310, Class228Describe);

GUEST_MEMBER_SIZED_PASS(0x821FA3B0, kClass228Table,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {56, Sized::kRecord}, {52, Sized::kTrace}}}});

u32 Class228Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 2, 2, 2), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.SubObject(56);
    load.Bool(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FA440, Class228Load);

GUEST_MEMBER_VISIT(0x821FA528, kClass228Table, {});

// The pair's two elements and its vtable, then the RefParam.
GUEST_MEMBER_DESTRUCTOR(0x821FA650, kClass228Table, {});

// The RefParam, the shown byte, the pair (its two elements and words).
GUEST_MEMBER_ASSIGN(0x821FA6B0, kClass228Table, {});

u32 Class228Delete(Guest& g, u32 object, u32 flags) {
  mem::DestroyMembers<kClass228Table, qelmembers_destructor_0x821FA650>(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x821FA708, Class228Delete);

// ---------------------------------------------------------------------------
// Class164 and Class227

GUEST_FUNCTION(0x821FABF0, ConstructWordTripleNode<nt::kClass164Vtable>);  // Class164::Class164
GUEST_FUNCTION(0x821FAEE8, ConstructWordTripleNode<nt::kClass227Vtable>);  // Class227::Class227

// The words take no space; Class164 hands them on in its load order.
GUEST_MEMBER_SIZED_PASS(0x821FAC78, kWordTripleNodeTable,
                        {.version = 3, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kTrace}, {60, Sized::kTrace}, {56, Sized::kTrace},
                                    {64, Sized::kMember}}}});
GUEST_MEMBER_SIZED_PASS(0x821FAF70, kWordTripleNodeTable,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kTrace}, {56, Sized::kTrace}, {60, Sized::kTrace},
                                    {64, Sized::kMember}}}});

GUEST_FUNCTION(0x821FAD18, (LoadWordTripleNode<3, 2, 52, 60, 56>));  // Class164::Load
GUEST_FUNCTION(0x821FB010, (LoadWordTripleNode<1, 1, 52, 56, 60>));  // Class227::Load

GUEST_FUNCTION(0x821FAE20, (DescribeWordTripleNode<guest::script::title::kVariantValueFormat, 56, 4>));  // Class164::Describe
GUEST_FUNCTION(0x821FB108, (DescribeWordTripleNode<nt::kClass227Format, 60, 3>));  // Class227::Describe

// The RefParam, then the element (the words are not visited).
GUEST_MEMBER_VISIT(0x821FB1D0, kWordTripleNodeTable, {});

// Both classes' copy: the RefParam, the three words, the element.
GUEST_MEMBER_ASSIGN(0x821FB338, kWordTripleNodeTable, {});

// The element, the RefParam, the root vtable; the node's own vtable is left,
// so one body serves both classes.
constexpr ReleaseSteps kWordTripleNodeMembers{{{Release::kReset, 64}, {Release::kOwnedPair, 8}}};
GUEST_FUNCTION(0x821FB3A0, DeleteReleasing<kWordTripleNodeMembers>);  // Class227::Delete

}  // namespace corvale::guest::script::nodes
