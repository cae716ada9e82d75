// The save-record query node's kind test and versioned load, and the reads of
// the session record table's named records.
#include "guest/script/nodes/query_nodes.h"

#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

constexpr u32 kRecordArray = 64;
constexpr u32 kRecordSize = 24;

// The address of record `index` of the table's array, or 0 when there is none.
u32 RecordAt(const Guest& g, u32 table, s32 index) {
  if (table == 0 || index < 0) return 0;
  const u32 data = g.Read<u32>(table + kRecordArray);
  if (data == 0 || static_cast<u32>(index) >= operands::ArrayCount(g, table + kRecordArray)) return 0;
  return data + kRecordSize * static_cast<u32>(index);
}

}  // namespace

bool Class438KindTest(Guest& g, u32 node, u8 flag) {
  switch (static_cast<s32>(g.Read<u32>(node + 8))) {
    case 0:
    case 7:
    case 14:
      return flag == 0;
    case 2:
    case 3:
    case 9:
    case 18:
      return true;
    default:
      return false;
  }
}

u32 Class438Load(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 3, 3, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 20, chunk.reader());
  });
}

void Class438Describe(Guest& g, u32 object, u32 text) {
  namespace title = guest::script::title;
  const auto operand = [&](u32 at) {
    describe::AppendOperandText(g, text, g.Read<u32>(object + at), title::kPlaceholderText);
    describe::AppendFormat(g, text, title::kChildSeparator);
  };
  describe::AppendFormat(g, text, title::kSaveRecordQueryFormat);
  if (Class438KindTest(g, object, 0)) operand(12);
  const u32 kind = g.Read<u32>(object + 8);
  if (kind == 14 || kind == 15) operand(16);
  if (kind == 5 || kind == 8 || kind == 13 || kind == 15 || kind == 16 || kind == 19) {
    // The name is the format's argument: written into a bounded local first.
    GuestFrame frame(g, describe::kDescribeStaging + 256);
    const u32 staging = frame.Locals(), name = staging + describe::kDescribeStaging;
    const u32 target = g.Read<u32>(object + 20);
    if (operands::Owns(target)) {
      g.Write<u8>(staging, 0);
      g.CallVirtual(target, describe::kSlotName, staging);
      describe::CopyBounded(g, name, staging);
    } else {
      g.Call(guest::core::routine::StrCpy, name, guest::core::title::kNoObjectText);
    }
    describe::AppendFormat(g, text, title::kSaveRecordObjectFormat, name);
  }
  describe::AppendFormat(g, text, title::kSaveRecordCloseFormat, guest::core::title::kLanguageUnknownText);
}

float SessionRecordTableGetFloat(Guest& g, u32 table, s32 index, s32 selector) {
  const u32 record = selector == 0 || selector == 1 ? RecordAt(g, table, index) : 0;
  if (record == 0) return static_cast<float>(operands::Zero(g));
  return g.Read<float>(record + 12 + 4 * static_cast<u32>(selector));
}

u32 SessionRecordTableGetWord(Guest& g, u32 result, u32 table, s32 index) {
  const u32 record = RecordAt(g, table, index);
  const u32 word = record == 0 ? 0 : g.Read<u32>(record + 20);
  g.Write<u32>(result, word);
  return word;
}

u8 SessionRecordTableGetFlag(Guest& g, u32 table, s32 index) {
  const u32 record = RecordAt(g, table, index);
  return record == 0 ? 0 : g.Read<u8>(record);
}

float StatusQueryEvaluate(Guest& g, u32 /*node*/) {
  g.Call(guest::objects::routine::ReturnZero);
  return static_cast<float>(operands::Zero(g));
}

void StatusQueryNodeBLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 8, block.reader());
}

void Class295LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 20, block.reader());
  const u32 target = g.Read<u32>(object + 24);
  if (operands::Owns(target)) g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), target);
}

u32 StatusQueryNodeBLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 12);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 8, chunk.reader());
  });
}

u32 StatusQueryNodeDLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Raw(object + 16);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
  });
}

}  // namespace corvale::guest::script::nodes
