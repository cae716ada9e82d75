// The unary node with a parameter slot: its loads, destruction, member visit
// and copy, the child and the slot as kit rows.
#include "guest/script/elements/ref_param_unary_node.h"

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

// Loads, destroys, visits and copies a 40-byte node that holds a child, a word and an embedded
// reference after its 8-byte head. Both loads run the base part first, then go through the members
// in ascending offset. Destruction goes the other way. The visit and the copy take their offsets
// from the member table, while the loads and destruction use these constants, so a layout change
// has to reach both.
constexpr u32 kChild = 8;
constexpr u32 kWord = 12;
constexpr u32 kSlot = 16;

// The slot is always entered by the visit (its own visitor reports its element).
GUEST_MEMBER_TABLE(kRefParamUnaryNode, {.size = 40, .head = 8, .members = {{
    {.offset = 8, .kind = members::Kind::kElementSlot},
    {.offset = 12, .kind = members::Kind::kU32},
    {.offset = 16, .kind = members::Kind::kRecord, .width = 24, .record = kElementRefRecord, .visit_directly = true},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::AssignRow kAssign{};

}  // namespace

void RefParamUnaryNodeLoadSized(Guest& g, u32 node, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, node, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, node + kChild, block.reader());
  block.Trace(g.Read<u32>(node + kWord));
  // This dispatches through the vtable word at +16, so the embedded reference must already be
  // constructed.
  g.CallVirtual(node + kSlot, members::kSlotLoadSized, stream);
}

// Version 1 only.
u32 RefParamUnaryNodeLoad(Guest& g, u32 node, u32 stream, u32 context) {
  Chunk chunk(g, stream, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, node, stream, context); })) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadVersionedMemberChunk, node + kChild, chunk.reader());
  chunk.Raw(node + kWord);
  // The slot gets the heap found for its own address; the caller's context goes to the base load
  // alone.
  g.CallVirtual(node + kSlot, members::kSlotLoad, chunk.handle(),
                g.Call(guest::core::routine::FindHeapForPointer, node + kSlot));
  return chunk.Accept();
}

void RefParamUnaryNodeDestroyBody(Guest& g, u32 node) {
  // 16 + 20 = 36, the reference's element, released before the root vtable replaces the
  // reference's own.
  g.Call(guest::core::routine::OwnedPtrReset, node + kSlot + 20);
  g.Write<u32>(node + kSlot, guest::core::title::kRootVtable);
  g.Call(guest::core::routine::OwnedPtrReset, node + kChild);
  g.Write<u32>(node, guest::core::title::kRootVtable);
}

// Bit 0 of the flags also frees the node: 0 only tears it down, 1 or 3 frees it too, and the
// returned address must then not be read through.
u32 RefParamUnaryNodeDestroy(Guest& g, u32 node, u32 flags) {
  RefParamUnaryNodeDestroyBody(g, node);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, node);
  return node;
}

void RefParamUnaryNodeVisitMembers(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kRefParamUnaryNode, kVisit>(g, node, mask, parent, callback, user, extra);
}

// A field added to the node needs a table row to be copied here.
u32 RefParamUnaryNodeAssign(Guest& g, u32 destination, u32 source) {
  return members::Assign<kRefParamUnaryNode, kAssign>(g, destination, source);
}

}  // namespace corvale::guest::script::elements
