// The named-reference node Class417 and the member-record node Class527.
//   Class417 (ScriptNodeB, 104 bytes): +8 RefParam, +52 kind (3 when built),
//     +56 object name, +96 tagged owned element, +100 show-element word
//     (non-zero: the element is shown in the describe text).
//   Class527 (ScriptNode, 36 bytes): +8 a 28-byte member record (+4 owner,
//     +8 tagged element, +12 kind byte, +13 byte, +16 object word, +20 word,
//     +24 tagged element).
// Class417's chunk gained the name in version 2 and the element with its
// show-element word in version 3; older chunks derive the word from the name.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace title = ::corvale::guest::script::title;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;
inline constexpr u32 kClass417Kind = 3;

GUEST_MEMBER_TABLE(kClass417Table, {.size = 104, .vtable = title::kClass417Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(8), NodeWord(52), NodeObjectName(56), NodeElement(96),
                                                 NodeWord(100)}}});
// The member record answers its own sized pass (slot 4).
GUEST_MEMBER_TABLE(kClass527Table, {.size = 36, .vtable = title::kClass527Vtable, .head = kNodeHead,
                                    .members = {{{.offset = 8, .kind = mem::Kind::kRecord, .width = 28}}}});

void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

}  // namespace

// ---------------------------------------------------------------------------
// Class417

u32 Class417Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, title::kClass417Vtable);
  BuildNodeRefParam(g, object + 8, object);
  g.Write<u32>(object + 52, kClass417Kind);
  g.Write<u16>(object + 92, 0);
  g.Write<u16>(object + 94, 0);
  g.Write<u8>(object + 56, 0);
  g.Write<u32>(object + 96, object | mem::kUnsetTag);
  return object;
}
GUEST_FUNCTION(0x821FDB80, Class417Construct);

GUEST_MEMBER_SIZED_PASS(0x821FDC10, kClass417Table,
                        {.version = 3, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kTrace}, {56, Sized::kNameTrace}, {96, Sized::kMember},
                                    {100, Sized::kTrace}}}});

u32 Class417Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 3, 1, 3), heap);
  if (!load.accepted()) return load.Close();
  load.SubObject(8);
  ReadWord(g, stream, object + 52);
  if (load.version() >= 2) load.Name(56);
  if (load.version() == 3) {
    load.MemberChunk(96);
    ReadWord(g, stream, object + 100);
  } else {
    g.Write<u32>(object + 100, g.Read<u16>(object + 92) != 0 ? 1 : 0);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FDCB0, Class417Load);

// Class417::Describe (object, text): the RefParam's text, then by the kind
// word when the element is shown: the plain closing (3 to 5), the name (1),
// the element's one-line text (2); nothing more for other kinds.
void Class417Describe(Guest& g, u32 object, u32 buffer) {
  g.CallVirtual(object + 8, kSlotDescribe, buffer);
  const u32 unknown = guest::core::title::kLanguageUnknownText;
  if (g.Read<u32>(object + 100) == 0) {
    text::AppendFormat(g, buffer, title::kClass417PlainFormat, unknown);
    return;
  }
  switch (g.Read<u32>(object + 52)) {
    case 3:
    case 4:
    case 5: text::AppendFormat(g, buffer, title::kClass417PlainFormat, unknown); break;
    case 1: text::AppendFormat(g, buffer, title::kClass417NameFormat, object + 56, unknown); break;
    case 2:
      text::AppendFormat(g, buffer, title::kClass417ElementLabel);
      text::AppendOperandText(g, buffer, g.Read<u32>(object + 96), title::kPlaceholderText);
      text::AppendFormat(g, buffer, title::kClass417ElementFormat, unknown);
      break;
    default: break;
  }
}
GUEST_FUNCTION(0x821FDDD8, Class417Describe);

// The RefParam, the kind, the name block by memory copy, the element, the word.
GUEST_MEMBER_ASSIGN(0x821FDEF8, kClass417Table, {});

// The owned +96, then the RefParam at +8.
constexpr ReleaseSteps kClass417Members{{{Release::kReset, 96}, {Release::kOwnedPair, 8}}};
GUEST_FUNCTION(0x821FDF68, DeleteReleasing<kClass417Members>);  // Class417::Delete

// ---------------------------------------------------------------------------
// Class527

void Class527Describe(Guest& g, u32 object, u32 buffer) {
  text::AppendText(g, buffer, title::kClass527Label);
  g.CallVirtual(object + 8, kSlotDescribe, buffer);
  text::AppendText(g, buffer, title::kCloseText);
}
GUEST_FUNCTION(0x821FE0A8, Class527Describe);

GUEST_MEMBER_SIZED_PASS(0x821FE118, kClass527Table,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNode), .steps = {{{8, Sized::kRecord}}}});

void Class527DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 32);
  g.Call(guest::core::routine::OwnedPtrReset, object + 16);
  g.Write<u32>(object + 8, guest::core::title::kRootVtable);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821FE188, Class527DestroyBody);

// Version 1 holds the member record in its older inline form (kind 7).
u32 Class527Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 2, 1, 2), heap);
  if (load.accepted()) g.Call(guest::script::routine::Class533LoadAsMember, object + 8, load.reader(), 2u);
  return load.Close();
}
GUEST_FUNCTION(0x821FE1E0, Class527Load);

GUEST_DELETING_DESTRUCTOR(0x821FE278, {.destructor = AddressOf(guest::script::routine::Class527DestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

}  // namespace corvale::guest::script::nodes
