// Class41796, the node that embeds an owned-reference record beside one
// operand slot: its loads, description and destruction. The record answers
// its own sized load (slot 4), versioned load (slot 5, with the heap that
// holds it) and description (slot 14).
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

constexpr u32 kRecord = 8;
constexpr u32 kRecordOwned = kRecord + 16;
constexpr u32 kOperand = 28;
constexpr u32 kSlotRecordSized = 4;
constexpr u32 kSlotRecordLoad = 5;
constexpr u32 kSlotRecordDescribe = 14;

}  // namespace

void Class41796LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  g.CallVirtual(object + kRecord, kSlotRecordSized, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kOperand, block.reader());
}

// The record's own load answers nothing the node checks.
u32 Class41796LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
    g.CallVirtual(object + kRecord, kSlotRecordLoad, stream, heap);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + kOperand, chunk.reader());
  });
}

void Class41796Describe(Guest& g, u32 object, u32 text) {
  namespace title = ::corvale::guest::script::title;
  g.CallVirtual(object + kRecord, kSlotRecordDescribe, text);
  describe::AppendFormat(g, text, title::kOpenText);
  describe::AppendOperandText(g, text, g.Read<u32>(object + kOperand), title::kPlaceholderText);
  describe::AppendFormat(g, text, title::kCloseText);
}

void Class41796DestroyMembers(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + kOperand);
  g.Call(guest::core::routine::OwnedPtrReset, object + kRecordOwned);
  g.Write<u32>(object + kRecord, guest::core::title::kRootVtable);
}

u32 Class41796DeletingDestructor(Guest& g, u32 object, u32 flags) {
  Class41796DestroyMembers(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::nodes
