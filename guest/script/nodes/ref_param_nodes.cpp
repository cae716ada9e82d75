// Script nodes that hold a RefParam (an owned element or a resolved
// reference with its ElementRef), some beside a plain ElementRef or an object
// handle, and the describe of Class436. Layouts (size in bytes):
//   Class456       +8 RefParam, +52 ElementRef, +76 u8 flag          (80)
//   Class709       +8 mode, +12 RefParam, +56 ObjectHandle           (60)
//   RefParamNode   +8 RefParam (ScriptNodeB)                         (52)
//   Class436       +8 mode, +12 tagged element, +16 ElementRef       (40)
#include <cstddef>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
using mem::Sized;

using guest::script::title::kClass436Label;
using guest::script::title::kClass456HiddenText;
using guest::script::title::kClass456ShownText;
using guest::script::title::kClass456Vtable;
using guest::script::title::kClass709ParameterFormat;
using guest::script::title::kClass709Vtable;
using guest::script::title::kRefParamNodeAltFormat;
using guest::script::title::kRefParamNodeFormat;
using guest::script::title::kRefParamNodeVtable;

inline constexpr u32 kSlotDescribe = 14;
inline constexpr u32 kRefParamElementRef = offsetof(RefRecordE, slot);

void DescribeRefParam(Guest& g, u32 ref_param, u32 buffer) { g.CallVirtual(ref_param, kSlotDescribe, buffer); }

void ElementRefText(Guest& g, u32 element_ref, u32 buffer) {
  g.Call(guest::script::model::routine::ElementRefDescribe, element_ref, buffer, 0u);
}

GUEST_MEMBER_TABLE(kClass456Table, {.size = 80, .vtable = kClass456Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(8), NodeElementRef(52), NodeByte(76)}}});
GUEST_MEMBER_TABLE(kClass709Table, {.size = 60, .vtable = kClass709Vtable, .head = kNodeHead,
                                    .members = {{NodeWord(8), NodeRefParam(12), NodeHandle(56)}}});
GUEST_MEMBER_TABLE(kRefParamNodeTable, {.size = 52, .vtable = kRefParamNodeVtable, .head = kNodeHead,
                                        .members = {{NodeRefParam(8)}}});

}  // namespace

// ---------------------------------------------------------------------------
// Class436

// Class436::Describe (object, text): the label, the element's one-line text,
// the closing; the ElementRef after the separator for mode 0; the close text.
void Class436Describe(Guest& g, u32 object, u32 buffer) {
  text::AppendFormat(g, buffer, kClass436Label);
  text::AppendOperandText(g, buffer, g.Read<u32>(object + 12), guest::script::title::kPlaceholderText);
  text::AppendFormat(g, buffer, guest::script::ops::title::kKindThreeText, guest::core::title::kLanguageUnknownText);
  if (g.Read<u32>(object + 8) == 0) {
    text::AppendFormat(g, buffer, guest::script::title::kChildSeparator);
    ElementRefText(g, object + 16, buffer);
  }
  text::AppendFormat(g, buffer, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821FC818, Class436Describe);

// ---------------------------------------------------------------------------
// Class456

// Class456::Class456 (memory, owner): the RefParam (flags 1, 0, 0) and the
// ElementRef owned by the node, the flag clear.
u32 Class456Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, kClass456Vtable);
  BuildNodeRefParam(g, object + 8, object);
  BuildEmptyElementRef(g, object + 52, object, guest::script::title::kElementRefVtable);
  g.Write<u8>(object + 76, 0);
  return object;
}
GUEST_FUNCTION(0x821FC8F0, Class456Construct);

GUEST_MEMBER_SIZED_PASS(0x821FC990, kClass456Table,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}, {76, Sized::kTrace}}}});

u32 Class456Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 2, 2, 2), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.SubObject(52);
    load.Bool(76);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FCA20, Class456Load);

GUEST_MEMBER_VISIT(0x821FCB08, kClass456Table, {});

// Class456::Describe (object, text): the RefParam's text, the flag's text,
// the ElementRef's text and the stop.
void Class456Describe(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object + 8, buffer);
  text::AppendText(g, buffer, g.Read<u8>(object + 76) != 0 ? kClass456ShownText : kClass456HiddenText);
  ElementRefText(g, object + 52, buffer);
  text::AppendText(g, buffer, guest::core::title::kPathIndexStop);
}
GUEST_FUNCTION(0x821FCC30, Class456Describe);

// The RefParam (its head by OwnedRef::Assign, its ElementRef), the
// ElementRef, the flag.
GUEST_MEMBER_ASSIGN(0x821FCCC0, kClass456Table, {});

// ---------------------------------------------------------------------------
// Class709

// Class709::Describe (object, text). Modes 0 and 1 name the handle's object
// (its slot 7 text, or the no-object text for a zero or stale handle) in a
// local text of 256 bytes; mode 2 has no object; other modes append nothing.
void Class709Describe(Guest& g, u32 object, u32 buffer) {
  const u32 mode = g.Read<u32>(object + 8);
  if (mode == 0 || mode == 1) {
    GuestFrame frame(g, 256);
    const u32 local = frame.Locals();
    g.Write<u8>(local, 0);
    if (const u32 target = mem::LiveHandleTarget(g, g.Read<u32>(object + 56))) {
      text::FillBounded(g, local, [&](u32 staging) { g.CallVirtual(target, text::kSlotName, staging); });
    } else {
      g.Call(guest::core::routine::StrCpy, local, guest::core::title::kNoObjectText);
    }
    DescribeRefParam(g, object + 12, buffer);
    text::AppendFormat(g, buffer, guest::script::ops::title::kClass478Format, guest::core::title::kLanguageUnknownText, local);
  } else if (mode == 2) {
    DescribeRefParam(g, object + 12, buffer);
    text::AppendFormat(g, buffer, kClass709ParameterFormat, guest::core::title::kLanguageUnknownText);
  }
}
GUEST_FUNCTION(0x821FD1E8, Class709Describe);

GUEST_MEMBER_SIZED_PASS(0x821FD318, kClass709Table,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kTrace}, {12, Sized::kRecord}, {56, Sized::kHandleTarget}}}});

u32 Class709Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 1, 1, 1), heap);
  if (load.accepted()) {
    g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), object + 8, 4u);
    load.SubObject(12);
    load.ObjectRecord(56);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FD3A0, Class709Load);

// The RefParam, then the handle's object (reported by category or entered,
// through the visit nesting count); a zero or stale handle is skipped.
GUEST_MEMBER_VISIT(0x821FD470, kClass709Table, {});

GUEST_MEMBER_ASSIGN(0x821FD648, kClass709Table, {});

namespace {

// The deleting destructors of the RefParam nodes release the RefParam only.
constexpr ReleaseSteps kClass709Members{{{Release::kOwnedPair, 12}}};
constexpr ReleaseSteps kRefParamNodeMembers{{{Release::kOwnedPair, 8}}};

}  // namespace

GUEST_FUNCTION(0x821FD698, DeleteReleasing<kClass709Members>);  // Class709::Delete

// ---------------------------------------------------------------------------
// RefParamNode

void RefParamNodeDescribe(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object + 8, buffer);
  text::AppendFormat(g, buffer, kRefParamNodeFormat, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821FFC38, RefParamNodeDescribe);

GUEST_FUNCTION(0x821FFDE0, DeleteReleasing<kRefParamNodeMembers>);  // RefParamNode::Delete

// The member +8 only; other classes' visitors take it as their base step.
GUEST_MEMBER_VISIT(0x821FFC90, kRefParamNodeTable, {});

void RefParamNodeDescribeAlt(Guest& g, u32 object, u32 buffer) {
  DescribeRefParam(g, object + 8, buffer);
  text::AppendFormat(g, buffer, kRefParamNodeAltFormat);
}
GUEST_FUNCTION(0x821FFE40, RefParamNodeDescribeAlt);

GUEST_MEMBER_SIZED_PASS(0x821FFE90, kRefParamNodeTable,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNodeB), .steps = {{{8, Sized::kRecord}}}});

u32 RefParamNodeLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 2, 2, 2), heap);
  if (load.accepted()) load.SubObject(8);
  return load.Close();
}
GUEST_FUNCTION(0x821FFF00, RefParamNodeLoad);

}  // namespace corvale::guest::script::nodes
