// Nodes that hold operands next to plain code words: the system query
// node's load, description and copy (Class480), the operand pair, coded
// operand, float value and object operand layouts' loads, and the store of
// the handle float node.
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

namespace title = ::corvale::guest::script::title;
namespace core_title = ::corvale::guest::core::title;
using operands::Owns;

void LoadBaseSized(Guest& g, u32 object, u32 stream) { g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream); }

void LoadOwnedObject(Guest& g, u32 reader, u32 slot_word) {
  if (Owns(slot_word)) g.Call(guest::core::routine::LoadPolymorphicObject, reader, slot_word);
}

}  // namespace

// Versions 1 to 3; versions 1 and 2 fold the codes 10, 11 and 12 into 10.
u32 Class480LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 3, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    if (chunk.version() >= 2) {
      chunk.Raw(object + 12);
      g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
      g.Call(guest::core::routine::InstantiateOwnedRef, object + 20, chunk.reader());
    }
    const u32 code = g.Read<u32>(object + 8);
    if (chunk.version() < 3 && code >= 10 && code <= 12) g.Write<u32>(object + 8, 10);
  });
}

// The sized forms: the plain fields go to the trace hook only.
void Class480LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 3);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 12));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
  LoadOwnedObject(g, block.reader(), g.Read<u32>(object + 20));
}

void Class400LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 2);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u8>(object + 12));
}

void Class449LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 2);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 12));
}

void Class480Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, title::kSystemQueryFormat, core_title::kLanguageUnknownText);
  const u32 code = g.Read<u32>(object + 8);
  if (code >= 21 && code <= 23) {
    if (g.Read<u32>(object + 12) != 0) {
      const u32 target = g.Read<u32>(object + 20);
      if (Owns(target)) describe::AppendNameText(g, text, target);
      else describe::AppendText(g, text, core_title::kNoObjectText);
    } else {
      describe::AppendOperandText(g, text, g.Read<u32>(object + 16), title::kPlaceholderText);
    }
    describe::AppendFormat(g, text, title::kInfixText);
  }
  describe::AppendFormat(g, text, title::kCloseEmptyText);
}

u32 Class480Assign(Guest& g, u32 object, u32 source) {
  g.Write<u32>(object + 8, g.Read<u32>(source + 8));
  g.Write<u32>(object + 12, g.Read<u32>(source + 12));
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 16, source + 16);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 20, source + 20);
  return object;
}

void OperandPairNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
}

// A version-1 chunk holds the base part alone.
u32 OperandPairNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 2, [&](Chunk& chunk) {
    if (chunk.version() != 2) return;
    chunk.Raw(object + 8);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
  });
}

void CodedOperandNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
}

void CodedOperandNodeDescribe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, title::kCodedOperandFormat, core_title::kLanguageUnknownText);
  if (g.Read<u32>(object + 8) == 8) describe::AppendOperandText(g, text, g.Read<u32>(object + 12), title::kPlaceholderText);
  describe::AppendFormat(g, text, title::kCloseText);
}

// The value goes to the trace hook only.
void FloatValueNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
}

void ObjectOperandNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  LoadOwnedObject(g, block.reader(), g.Read<u32>(object + 8));
}

u32 ObjectOperandNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 8, chunk.reader());
  });
}

void EmbeddedRefNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.CallVirtual(object + 20, 4, stream);  // the record's own sized load
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 64, block.reader());
}

void EmbeddedRefNodeDescribe(Guest& g, u32 object, u32 text) {
  const u32 operand = g.Read<u32>(object + 64);
  switch (g.Read<u32>(object + 8)) {
    case 0: describe::AppendText(g, text, title::kRefNodeNoneText); break;
    case 1:
      if (g.Read<u8>(object + 32) != 0) g.CallVirtual(object + 20, 14, text);  // the record's own description
      else describe::AppendText(g, text, title::kRefNodeNoneText);
      break;
    case 2:
    case 4:
      describe::AppendText(g, text, g.Read<u32>(object + 8) == 2 ? title::kRefNodeOperandText : title::kRefNodeOtherOperandText);
      describe::AppendOperandText(g, text, operand, title::kPlaceholderText);
      describe::AppendText(g, text, core_title::kPathIndexStop);
      break;
    case 5: describe::AppendText(g, text, title::kRefNodeFixedText); break;
    default: describe::AppendText(g, text, title::kRefNodeUnknownText); break;
  }
  describe::AppendText(g, text, core_title::kPathSeparators);
  const u32 second = g.Read<u32>(object + 12);
  if (second >= 7 && second <= 9) {
    describe::AppendFormat(g, text, title::kRefNodeModeFormat, core_title::kLanguageUnknownText);
  } else {
    describe::AppendText(g, text, core_title::kLanguageUnknownText);
    if (second != 10 && second != 5) describe::AppendFormat(g, text, title::kNodeCodeFormat, core_title::kLanguageUnknownText);
  }
}

namespace {
// The live object of the node's handle (+8), or 0 for a zero handle, an empty
// table entry or an object whose own handle (+68) differs.
u32 HandleTarget(Guest& g, u32 object) {
  const u32 handle = g.Read<u32>(object + 8);
  if (handle == 0) return 0;
  const u32 target = g.Read<u32>(core_title::kHandleTable + 4 * (handle & 0xFFFF));
  return target == 0 || g.Read<u32>(target + 68) != handle ? 0 : target;
}
}  // namespace

void HandleFloatNodeStoreValue(Guest& g, u32 object, float value) {
  if (const u32 target = HandleTarget(g, object)) g.Write<float>(target + 88, value);
}

// Class158's evaluate: the float at +88 of the live handle's object, else the
// zero constant.
float Class158Evaluate(Guest& g, u32 object) {
  const u32 target = HandleTarget(g, object);
  return target == 0 ? static_cast<float>(operands::Zero(g)) : g.Read<float>(target + 88);
}

}  // namespace corvale::guest::script::nodes
