// Script nodes that hold a RefParam and an ElementRef, and the word-and-
// reference node. Layouts (size in bytes):
//   Class272, Class210  (ScriptNodeB)  +8 RefParam, +52 ElementRef            (76)
//   Class212, Class274                 +8 RefParam, +52 ElementRef            (76)
//   Class271, Class519  (ScriptNodeB)  +8 RefParam, +52 ElementRef, +76 word  (80)
//   Class137                           +8 1, +12 0, +16 14, +20 RefParam,
//                                      +64 element                            (68)
//   WordRefNode                        +8 word, +12 ElementRef                (36)
// Class272 and Class210 share their loads and destruction; Class271 and
// Class519 their copy. The words are loaded and copied only.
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
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace nt = ::corvale::guest::script::nodes::title;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;

GUEST_MEMBER_TABLE(kRefPairNodeTable, {.size = 76, .head = kNodeHead, .members = {{NodeRefParam(8), NodeElementRef(52)}}});
GUEST_MEMBER_TABLE(kWordRefPairNodeTable, {.size = 80, .head = kNodeHead,
                                           .members = {{NodeRefParam(8), NodeElementRef(52), NodeWord(76)}}});
GUEST_MEMBER_TABLE(kWordRefNodeTable, {.size = 36, .head = kNodeHead, .members = {{NodeWord(8), NodeElementRef(12)}}});

void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

// The constructors of the RefParam-and-ElementRef layouts: the owner, the
// class's vtable, the RefParam (flags 1, 0, 0) and the empty ElementRef, both
// owned by the node; the word after them, when there is one, 0.
template <u32 Vtable, bool WithWord>
u32 ConstructRefPairNode(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, Vtable);
  BuildNodeRefParam(g, object + 8, object);
  BuildEmptyElementRef(g, object + 52, object, guest::script::title::kElementRefVtable);
  if (WithWord) g.Write<u32>(object + 76, 0);
  return object;
}

// The versioned loads of the RefParam-and-ElementRef layouts, version V
// only: the two members' own chunks, then the word when there is one.
template <NodeParent Parent, u32 V, bool WithWord>
u32 LoadRefPairNode(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(Parent, V, V, V), heap);
  if (load.accepted()) {
    load.SubObject(8);
    load.SubObject(52);
    if (WithWord) ReadWord(g, stream, object + 76);
  }
  return load.Close();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class272 and Class210

GUEST_FUNCTION(0x821FBDF8, (ConstructRefPairNode<nt::kClass272Vtable, false>));  // Class272::Class272
GUEST_FUNCTION(0x821FC008, (ConstructRefPairNode<nt::kClass210Vtable, false>));  // Class210::Class210

GUEST_MEMBER_SIZED_PASS(0x821FBE98, kRefPairNodeTable,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}}}});
GUEST_FUNCTION(0x821FC0A8, (LoadRefPairNode<NodeParent::kScriptNodeB, 2, false>));  // Class272::Load

// The destructor body of both classes: the ElementRef's element and vtable,
// the RefParam, the root vtable. The node's own vtable is left as it is, so
// one body serves both.
void Class272DestroyMembers(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 72);
  g.Write<u32>(object + 52, guest::core::title::kRootVtable);
  g.Call(guest::script::routine::DestroyOwnedPair, object + 8);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821FC180, Class272DestroyMembers);

GUEST_FUNCTION(0x821FC2A8, DeleteThroughBody<routine::Class272DestroyMembers>);  // Class272::Delete

// ---------------------------------------------------------------------------
// WordRefNode

// The ElementRef's own text, then the node format with the title's closing.
void WordRefNodeDescribe(Guest& g, u32 object, u32 buffer) {
  g.CallVirtual(object + 12, kSlotDescribe, buffer);
  text::AppendFormat(g, buffer, guest::script::title::kNodeCodeFormat, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821FC2F8, WordRefNodeDescribe);

// The reference first; the word takes no space.
GUEST_MEMBER_SIZED_PASS(0x821FC350, kWordRefNodeTable,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{12, Sized::kRecord}, {8, Sized::kTrace}}}});

// The reference's chunk, then the word as stored.
u32 WordRefNodeLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 1, 1, 1), heap);
  if (load.accepted()) {
    load.SubObject(12);
    ReadWord(g, stream, object + 8);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FC3C8, WordRefNodeLoad);

// ---------------------------------------------------------------------------
// Class137 and Class212

// +8 = 1, +12 = 0, +16 = 14 until loads or copies change them; the RefParam
// and the element owned by the node, both empty.
u32 Class137Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::script::title::kEmbeddedPairVtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 1);
  g.Write<u32>(object + 12, 0);
  g.Write<u32>(object + 16, 14);
  BuildNodeRefParam(g, object + 20, object);
  g.Write<u32>(object + 64, object | mem::kUnsetTag);
  return object;
}
GUEST_FUNCTION(0x821F75A8, Class137Construct);

GUEST_FUNCTION(0x821F7638, DeleteThroughBody<routine::Class137DestroyMembers>);  // Class137::Delete

GUEST_FUNCTION(0x821F7688, (ConstructRefPairNode<nt::kClass212Vtable, false>));  // Class212::Class212

GUEST_MEMBER_SIZED_PASS(0x821F7728, kRefPairNodeTable,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}}}});

// ---------------------------------------------------------------------------
// Class274

GUEST_FUNCTION(0x821F9B30, (ConstructRefPairNode<nt::kClass274Vtable, false>));  // Class274::Class274
GUEST_FUNCTION(0x821F9BD0, (LoadRefPairNode<NodeParent::kScriptNode, 2, false>));  // Class274::Load

// ---------------------------------------------------------------------------
// Class271 and Class519

GUEST_FUNCTION(0x821FA758, (ConstructRefPairNode<nt::kClass271Vtable, true>));  // Class271::Class271
GUEST_MEMBER_SIZED_PASS(0x821FA7F8, kWordRefPairNodeTable,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}, {76, Sized::kTrace}}}});
GUEST_FUNCTION(0x821FA888, (LoadRefPairNode<NodeParent::kScriptNodeB, 2, true>));  // Class271::Load

// Both classes' copy: the RefParam (its head by OwnedRef::Assign, its
// ElementRef), the ElementRef, the word.
GUEST_MEMBER_ASSIGN(0x821FA978, kWordRefPairNodeTable, {});

GUEST_FUNCTION(0x821FA9D0, (ConstructRefPairNode<nt::kClass519Vtable, true>));  // Class519::Class519
GUEST_MEMBER_SIZED_PASS(0x821FAA70, kWordRefPairNodeTable,
                        {.version = 1, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}, {76, Sized::kTrace}}}});
GUEST_FUNCTION(0x821FAB00, (LoadRefPairNode<NodeParent::kScriptNodeB, 1, true>));  // Class519::Load

}  // namespace corvale::guest::script::nodes
