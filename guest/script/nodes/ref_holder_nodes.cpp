// Four small nodes that keep their parameter at +8:
//   Class216 (ScriptNodeB, 56 bytes)  +8 RefParam, +52 word
//   Class203 (ScriptNodeB, 56 bytes)  +8 RefParam, +52 word (chunk version 2)
//   Class595 (ScriptNodeB, 72 bytes)  +8 RefHolder, +64 flag, +68 word
//   Class455 (ScriptNode, 64 bytes)   +8 RefHolder
// The words and the flag are loaded and copied only; Class216's copy
// virtual has no guest address.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace title = ::corvale::guest::script::title;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;

GUEST_MEMBER_TABLE(kClass216Table, {.size = 56, .vtable = title::kClass216Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(8), NodeWord(52)}}});
GUEST_MEMBER_TABLE(kClass203Table, {.size = 56, .vtable = title::kClass203Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(8), NodeWord(52)}}});
GUEST_MEMBER_TABLE(kClass595Table, {.size = 72, .vtable = title::kClass595Vtable, .head = kNodeHead,
                                    .members = {{NodeRefHolder(8), NodeByte(64), NodeWord(68)}}});
GUEST_MEMBER_TABLE(kClass455Table, {.size = 64, .vtable = title::kClass455Vtable, .head = kNodeHead,
                                    .members = {{NodeRefHolder(8)}}});

void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

// The RefParam's own text, then the class's format.
template <u32 Format>
void DescribeRefParamNode(Guest& g, u32 object, u32 buffer) {
  g.CallVirtual(object + 8, kSlotDescribe, buffer);
  text::AppendFormat(g, buffer, Format, guest::core::title::kLanguageUnknownText);
}

// The RefParam node loads of version `V`: the RefParam's own chunk, then the
// word +52.
template <u32 V>
u32 LoadRefParamNode(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, V, V, V), heap);
  if (load.accepted()) {
    load.SubObject(8);
    ReadWord(g, stream, object + 52);
  }
  return load.Close();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class216 and Class203

GUEST_FUNCTION(0x821F7038, DescribeRefParamNode<title::kClass216Format>);  // Class216::Describe
GUEST_MEMBER_SIZED_PASS(0x821F7090, kClass216Table,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kTrace}}}});
GUEST_FUNCTION(0x821F7108, LoadRefParamNode<1>);  // Class216::Load

namespace {
constexpr mem::AssignRow kClass216AssignRow{};
void AssignClass216(Guest& g, u32 object, u32 source) { mem::Assign<kClass216Table, kClass216AssignRow>(g, object, source); }
constexpr guest::classes::CopyRow kClass216Copy{.steps = {guest::classes::CopyHost(AssignClass216)},
                                                .host_cast = classes::Class216DynamicCast};
}  // namespace

u32 Class216CopyFrom(Guest& g, u32 object, u32 other) {
  if (object == other) return object;
  return guest::classes::CopyFrom<kClass216Copy>(g, object, other);
}

GUEST_FUNCTION(0x821F77B0, DescribeRefParamNode<title::kClass203Format>);  // Class203::Describe
GUEST_MEMBER_SIZED_PASS(0x821F7808, kClass203Table,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kTrace}}}});
GUEST_FUNCTION(0x821F7880, LoadRefParamNode<2>);  // Class203::Load

// ---------------------------------------------------------------------------
// Class595

// The holder's text (a fixed text while its word is set, else its RefParam's),
// then the format.
void Class595Describe(Guest& g, u32 object, u32 buffer) {
  g.Call(guest::script::routine::DescribeChildOrNull, object + 8, buffer);
  text::AppendFormat(g, buffer, title::kNodeCodeFormat, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821F71C8, Class595Describe);

GUEST_MEMBER_SIZED_PASS(0x821F7210, kClass595Table,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {64, Sized::kTrace}, {68, Sized::kTrace}}}});

u32 Class595Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 1, 1, 1), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.Bool(64);
    ReadWord(g, stream, object + 68);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F7298, Class595Load);

// The holder's word and RefParam (its vtable and owner stay), the flag, the
// word.
GUEST_MEMBER_ASSIGN(0x821F7368, kClass595Table, {});

// The holder at +8.
constexpr ReleaseSteps kClass595Members{{{Release::kRefHolder, 8}}};
GUEST_FUNCTION(0x821F73C8, DeleteReleasing<kClass595Members>);  // Class595::Delete

// ---------------------------------------------------------------------------
// Class455

void Class455Describe(Guest& g, u32 object, u32 buffer) {
  g.Call(guest::script::routine::DescribeChildOrNull, object + 8, buffer);
  text::AppendFormat(g, buffer, title::kClass455Format);
}
GUEST_FUNCTION(0x821F7428, Class455Describe);

GUEST_MEMBER_SIZED_PASS(0x821F7468, kClass455Table,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode), .steps = {{{8, Sized::kRecord}}}});

}  // namespace corvale::guest::script::nodes
