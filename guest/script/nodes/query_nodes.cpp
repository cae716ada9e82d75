// The save-record query node's kind test, versioned load, description and
// evaluate, and the reads of the session record table's named and map
// records.
#include "guest/script/nodes/query_nodes.h"

#include <algorithm>
#include <initializer_list>

#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/saves.h"
#include "guest/core/text.h"
#include "guest/core/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/title_data.h"
#include "guest/script/services/session_state.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

// Loads, copies, describes and evaluates the script nodes that query save, session, service and
// platform state. Class438Evaluate is the longest path: it checks the save manager's load code,
// finds the record table inside the current session object, turns operand values into integers and
// reads a record through bounds-checked lookups. The load, sized pass, describe and evaluate of a
// class share no layout type; they address the node by raw offsets and must agree on them.
// Evaluates return a float, with truth given as one or zero. The offsets below count from the
// start of the record table.
constexpr u32 kNamedInUse = 56, kCounterA = 60, kRecordArray = 64, kMapArray = 92, kCounterB = 96, kFlagArray = 100;
// Of a record the code uses the flag byte at +0, floats at +12 and +16 and a word at +20. Of a map
// record it uses the flag byte at +0, the key at +4 and a word at +12.
constexpr u32 kRecordSize = 24, kMapRecordSize = 56;
// Where the world object keeps its record table, the key pair of the map
// now loaded and the pending map key.
constexpr u32 kWorldRecordTable = 6272, kSessionReferenceKey = 1372, kSessionPendingKey = 6256;

// The address of record `index` of the table's array, or 0 when there is none.
u32 RecordAt(const Guest& g, u32 table, s32 index) {
  // Negative indexes leave here, so the unsigned comparison further down sees the true index.
  if (table == 0 || index < 0) return 0;
  const u32 data = g.Read<u32>(table + kRecordArray);
  // An index equal to the count is already outside. Index 2 of a three-entry array gives data +
  // 48, and index 3 gives 0.
  if (data == 0 || static_cast<u32>(index) >= operands::ArrayCount(g, table + kRecordArray)) return 0;
  return data + kRecordSize * static_cast<u32>(index);
}

}  // namespace

// The map records that the evaluate asks the table about. The table is the
// world's save directory: its named records are the listed contents, which
// the directory's content lookup finds by an object's name. The
// content-size queries have no form here.

u32 SessionRecordTableCountKnownMaps(Guest& g, u32 table, u32 world) {
  const u32 data = g.Read<u32>(table + kMapArray);
  const u32 n = operands::ArrayCount(g, table + kMapArray);
  u32 known = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 record = data + kMapRecordSize * i;
    // A map is known when its flag byte is set or when the world's key table holds its key. The
    // flag is tested first, which saves the search for records already marked.
    if (g.Read<u8>(record) != 0 || g.Call(guest::script::routine::FindTableIndexByKey, world, record + 4) >= 0) ++known;
  }
  return known;
}

// Tells whether a kind uses the operand at +12, for two callers. Class438Describe passes 0 to
// learn whether to print the operand; Class438Evaluate passes 1 to learn whether the operand
// selects a map record. Kinds 0, 7 and 14 print it but use it as an index into other arrays, so
// they answer true for flag 0 alone. A new kind has to be placed here as well as in the evaluate's
// switch.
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

// Takes version 3 alone. The calls follow the order of the data in the stream: kind, the two
// operands, then the object reference. Swapping two of them would misread what follows.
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
  // The separator is added after the operand, so a kind that prints both operands gets one behind
  // each.
  const auto operand = [&](u32 at) {
    describe::AppendOperandText(g, text, g.Read<u32>(object + at), title::kPlaceholderText);
    describe::AppendFormat(g, text, title::kChildSeparator);
  };
  describe::AppendFormat(g, text, title::kSaveRecordQueryFormat);
  if (Class438KindTest(g, object, 0)) operand(12);
  const u32 kind = g.Read<u32>(object + 8);
  // Kind 14 prints both operands. Kind 15 finds its record by the object's name, so it prints the
  // selector at +16 and the name but not +12.
  if (kind == 14 || kind == 15) operand(16);
  if (kind == 5 || kind == 8 || kind == 13 || kind == 15 || kind == 16 || kind == 19) {
    // The name is the format's argument: written into a bounded local first.
    GuestFrame frame(g, describe::kDescribeStaging + 256);
    // One frame holds both buffers: the staging area first, then 256 bytes for the name.
    const u32 staging = frame.Locals(), name = staging + describe::kDescribeStaging;
    const u32 target = g.Read<u32>(object + 20);
    if (operands::Owns(target)) {
      // Ends the string at once, so a name call that writes nothing leaves an empty name and not
      // stale frame bytes.
      g.Write<u8>(staging, 0);
      g.CallVirtual(target, describe::kSlotName, staging);
      // The name call is given no length, so it writes to the staging area and the copy into the
      // smaller buffer is the bounded step.
      describe::CopyBounded(g, name, staging);
    } else {
      g.Call(guest::core::routine::StrCpy, name, guest::core::title::kNoObjectText);
    }
    describe::AppendFormat(g, text, title::kSaveRecordObjectFormat, name);
  }
  describe::AppendFormat(g, text, title::kSaveRecordCloseFormat, guest::core::title::kLanguageUnknownText);
}

float SessionRecordTableGetFloat(Guest& g, u32 table, s32 index, s32 selector) {
  // The selector is checked before the address is formed: 0 reads +12 and 1 reads +16, while 2
  // would reach the word at +20 and return its bits as a float.
  const u32 record = selector == 0 || selector == 1 ? RecordAt(g, table, index) : 0;
  if (record == 0) return static_cast<float>(operands::Zero(g));
  return g.Read<float>(record + 12 + 4 * static_cast<u32>(selector));
}

// Gives the word twice, through the guest address in result and as the return value. That address
// must be writable even when there is no record, because 0 is stored then.
u32 SessionRecordTableGetWord(Guest& g, u32 result, u32 table, s32 index) {
  const u32 record = RecordAt(g, table, index);
  const u32 word = record == 0 ? 0 : g.Read<u32>(record + 20);
  g.Write<u32>(result, word);
  return word;
}

// Returns the byte as stored, not reduced to 0 or 1, so callers compare it with 0. A missing
// record reads as 0.
u8 SessionRecordTableGetFlag(Guest& g, u32 table, s32 index) {
  const u32 record = RecordAt(g, table, index);
  return record == 0 ? 0 : g.Read<u8>(record);
}

float Class438Evaluate(Guest& g, u32 node) {
  namespace title = guest::core::title;
  const s32 kind = g.Read<s32>(node + 8);
  // Answered first because it needs neither the save manager nor a session. The byte comes back as
  // its number, not as a truth value.
  if (kind == 17) return static_cast<float>(g.Read<u8>(save::title::kProfileStateByte));
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  // A nonzero load code ends the query before the session's table is touched, so the remaining
  // kinds answer zero meanwhile.
  if (save::LoadCode(g, manager) != 0) return static_cast<float>(operands::Zero(g));
  // With no world object there is no table to read: every kind answers the
  // zero constant (kind 2, "no record", the minus-one constant).
  const u32 world = g.Read<u32>(title::kCurrentSession);
  if (world == 0) return static_cast<float>(kind == 2 ? operands::Constant(g, title::kFloatMinusOne) : operands::Zero(g));
  const u32 table = world + kWorldRecordTable;

  // Takes the operand's offset in the node, evaluates the operand and converts the result with
  // saturation, so a huge value still ends up as an integer for the range checks.
  const auto integer = [&](u32 at) { return operands::ToIntSaturating(operands::Value(g, g.Read<u32>(node + at))); };
  const auto truth = [&](bool b) { return static_cast<float>(b ? operands::One(g) : operands::Zero(g)); };
  // An integer value (converted to single precision) times the tick scale,
  // in double precision, rounded once.
  const auto scaled = [&](s32 v) {
    return static_cast<float>(static_cast<double>(static_cast<float>(v)) * operands::Constant(g, title::kTickScale));
  };
  const u32 target = g.Read<u32>(node + 20);
  // An empty reference becomes 0, the value handed to the name lookup below.
  const u32 object = operands::Owns(target) ? target : 0;

  u32 map_record = 0;
  // Kinds 2, 3, 9 and 18 pass this test. An index outside the map array leaves map_record at 0,
  // which the cases for 2, 3 and 9 check before reading.
  if (Class438KindTest(g, node, 1)) {
    const s32 a = integer(12);
    if (a >= 0 && static_cast<u32>(a) < operands::ArrayCount(g, table + kMapArray))
      map_record = g.Read<u32>(table + kMapArray) + kMapRecordSize * static_cast<u32>(a);
  }
  // Kept as a lambda so that the lookup runs just for the kinds that ask by name.
  const auto named = [&] { return g.Call(guest::script::routine::FindContentEntry, table, object); };
  const auto named_record = [&] {
    const s32 i = named();
    // A negative index means the name was not found and becomes address 0. Callers must test for 0
    // before they read a field.
    return i < 0 ? 0u : g.Read<u32>(table + kRecordArray) + kRecordSize * static_cast<u32>(i);
  };

  switch (kind) {
    case 0: {
      // The flag array is counted: an index outside it reads nothing.
      const s32 i = integer(12);
      const bool inside = i >= 0 && static_cast<u32>(i) < operands::ArrayCount(g, table + kFlagArray);
      return truth(inside && g.Read<u8>(g.Read<u32>(table + kFlagArray) + static_cast<u32>(i)) != 0);
    }
    case 1: return static_cast<float>(static_cast<s32>(SessionRecordTableCountKnownMaps(g, table, world)));
    case 2:
      if (map_record == 0) return static_cast<float>(operands::Constant(g, title::kFloatMinusOne));
      // The answer is the position of the map's key in the world's key table, with a negative
      // number when the key is absent.
      return static_cast<float>(g.Call(guest::script::routine::FindTableIndexByKey, world, map_record + 4));
    // The word at +12 of the map record goes through the tick scale; a missing record gives zero.
    case 3: return map_record == 0 ? static_cast<float>(operands::Zero(g)) : scaled(g.Read<s32>(map_record + 12));
    case 5: return truth(named() >= 0);
    case 6: return static_cast<float>(g.Read<s32>(table + kCounterA));
    // Addresses the record by index, where kind 13 reads the same flag byte from the record found
    // by name.
    case 7: return truth(SessionRecordTableGetFlag(g, table, integer(12)) != 0);
    case 9: return truth(map_record != 0 && g.Read<u8>(map_record) != 0);
    case 10: return static_cast<float>(g.Read<s32>(table + kNamedInUse));
    case 11: return static_cast<float>(static_cast<s32>(operands::ArrayCount(g, table + kRecordArray)));
    case 12: return static_cast<float>(g.Read<s32>(table + kCounterB));
    case 13: {
      const u32 record = named_record();
      return truth(record != 0 && g.Read<u8>(record) != 0);
    }
    case 14: {
      // Taken in a statement of its own, so the operand at +16 is evaluated before the one at +12.
      const s32 j = integer(16);
      return SessionRecordTableGetFloat(g, table, integer(12), j);
    }
    case 15: {
      // Evaluated ahead of the name lookup, and so also when no record is found.
      const s32 j = integer(16);
      const u32 record = named_record();
      // The same selector rule as in SessionRecordTableGetFloat, repeated because this record was
      // found by name and not by index.
      if (record == 0 || (j != 0 && j != 1)) return static_cast<float>(operands::Zero(g));
      return g.Read<float>(record + 12 + 4 * static_cast<u32>(j));
    }
    // Gives the index itself, so a name that is not found shows as a negative number. Kind 5 turns
    // the same lookup into a truth value.
    case 16: return static_cast<float>(named());
    case 18: {
      // Operand A was evaluated once already for the record selection.
      GuestFrame frame(g, 16);
      // The getter stores its result through an address, so the frame lends it a place; the
      // returned copy is the one used.
      const u32 word = SessionRecordTableGetWord(g, frame.Locals(), table, integer(12));
      return scaled(static_cast<s32>(word));
    }
    case 19: {
      const u32 record = named_record();
      // The counterpart of kind 18 for a record found by name. No record scales 0.
      return scaled(record == 0 ? 0 : g.Read<s32>(record + 20));
    }
    default:
      // Kinds 4 and 8 ask the save content's size routines, which have no
      // form here; kind 17 only reaches here through the dispatch; kinds
      // past 19 are none.
      return static_cast<float>(operands::Zero(g));
  }
}

// The word at +8 picks the question and the byte at +12 is its parameter, used by kinds 0, 1 and
// 2. Kind 2 answers with an index, the other kinds with one or zero.
float Class400Evaluate(Guest& g, u32 node) {
  namespace title = guest::core::title;
  const u8 b = g.Read<u8>(node + 12);
  const auto truth = [&](bool v) { return static_cast<float>(v ? operands::One(g) : operands::Zero(g)); };
  switch (g.Read<s32>(node + 8)) {
    // The service's key test for the byte (ThreadedService::TestState).
    case 0: return truth(g.Call(guest::script::routine::ThreadedServiceTestState, b) != 0);
    // The answer is taken from the low byte; higher bits of the returned register must not count
    // as true.
    case 1: return truth((g.Call(guest::script::routine::QueryGlobalStateObject, u32{b}) & 0xFF) != 0);
    case 2: {
      // The session object is taken for granted while scripts run; without
      // one there is no key table, and the answer is "not found".
      const u32 session = g.Read<u32>(title::kCurrentSession);
      if (session == 0) return -1.0f;
      // A nonzero byte looks up the key of the map now loaded, zero the pending key.
      const u32 key = session + (b != 0 ? kSessionReferenceKey : kSessionPendingKey);
      return static_cast<float>(g.Call(guest::script::routine::FindTableIndexByKey, session, key));
    }
    case 3: {
      const u32 state = g.Read<u32>(title::kGlobalStateObject);
      // The state object is tested first, so the active check does not run on address 0.
      return truth(state != 0 && IsStateActiveForObject(g, state) != 0);
    }
    // Pending records wait (the count beside the global state object is
    // positive), or the service runs a request (IsServiceBusy).
    case 4: return truth(g.Call(guest::script::routine::IsServiceBusy) != 0);
    case 5: {
      const u32 service = g.Call(guest::script::routine::ThreadedServiceInstance);
      return truth(service != 0 && g.Read<u8>(service + 41) != 0);
    }
    case 6: {
      const u32 session = g.Read<u32>(title::kCurrentSession);
      // This 56 counts from the session object itself and has nothing to do with kNamedInUse,
      // which counts from the record table.
      return truth(session != 0 && (g.Read<u32>(session + 56) & 0x10) != 0);
    }
    default: return truth(false);
  }
}

// Accepts versions 2 and 3. A version 2 chunk carries neither the word at +8 nor the element at
// +64, so both keep what they held before the load; in a newly constructed node that is 1 and an
// empty element.
u32 Class137Load(Guest& g, u32 object, u32 stream, u32 heap) {
  return operands::LoadNodeChunk(g, object, stream, heap, 2, 3, [&](Chunk& chunk) {
    const bool current = chunk.version() == 3;
    if (current) chunk.Raw(object + 8);
    chunk.Raw(object + 12);
    chunk.Raw(object + 16);
    // The embedded record loads into the heap that holds it; its answer is
    // not the node's.
    const u32 embedded = object + 20;
    // The embedded record is handed the stream itself, while the element at +64 is loaded through
    // chunk.reader(). It has to run between the three words and that element to keep the stream
    // order.
    g.CallVirtual(embedded, 5, stream, g.Call(guest::core::routine::FindHeapForPointer, embedded));
    if (current) g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 64, chunk.reader());
  });
}

// The answer of the call is dropped and the node is not read, so the result is the zero constant
// whatever the node holds.
float StatusQueryEvaluate(Guest& g, u32 /*node*/) {
  g.Call(guest::objects::routine::ReturnZero);
  return static_cast<float>(operands::Zero(g));
}

// The block is opened before the base runs and stays in scope to the end. The base takes the
// stream, the member the block's reader.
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
  // An empty reference is skipped, unlike in Class292LoadSized, which makes the call with 0.
  if (operands::Owns(target)) g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), target);
}

// The word at +12 comes before the element at +8, so the stream order is not the address order.
u32 StatusQueryNodeBLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 12);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 8, chunk.reader());
  });
}

// Both plain words come first, then the element that lies between them at +12.
u32 StatusQueryNodeDLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Raw(object + 16);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
  });
}


// ---------------------------------------------------------------------------
// The service-query nodes Class292 (+8, +12 words; +16..+28 elements; +32,
// +36 owned references), Class295 (+8, +12; +16, +20; +24) and Class390 (+8
// word, +12 element, +16 word). Their evaluate is StatusQueryEvaluate.

namespace {

// The list order is the order of reads from the stream, so callers must list offsets as the data
// comes and not by address.
void MemberChunks(Guest& g, Chunk& chunk, u32 object, std::initializer_list<u32> offsets) {
  for (const u32 at : offsets) g.Call(guest::script::routine::LoadVersionedMemberChunk, object + at, chunk.reader());
}
void OwnedRefs(Guest& g, Chunk& chunk, u32 object, std::initializer_list<u32> offsets) {
  for (const u32 at : offsets) g.Call(guest::core::routine::InstantiateOwnedRef, object + at, chunk.reader());
}
// Copies +8 and +12 as plain words before the owned slots. It therefore suits Class292 and
// Class295 but not a layout such as Class390, whose +12 is an element: that pointer would be
// copied raw and two nodes would hold it.
void AssignSlots(Guest& g, u32 object, u32 source, std::initializer_list<u32> offsets) {
  g.Write<u32>(object + 8, g.Read<u32>(source + 8));
  g.Write<u32>(object + 12, g.Read<u32>(source + 12));
  for (const u32 at : offsets) g.Call(guest::objects::routine::OwnedPtrAssign, object + at, source + at);
}
// Resets the slots in the order given. The vtable is left to the caller.
void ResetSlots(Guest& g, u32 object, std::initializer_list<u32> offsets) {
  for (const u32 at : offsets) g.Call(guest::core::routine::OwnedPtrReset, object + at);
}

}  // namespace

// The elements come in the order +16, +24, +20, +28, not by address.
u32 Class292Load(Guest& g, u32 object, u32 stream, u32 heap) {
  return operands::LoadNodeChunk(g, object, stream, heap, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Raw(object + 12);
    MemberChunks(g, chunk, object, {16, 24, 20, 28});
    OwnedRefs(g, chunk, object, {32, 36});
  });
}

u32 Class295Load(Guest& g, u32 object, u32 stream, u32 heap) {
  return operands::LoadNodeChunk(g, object, stream, heap, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Raw(object + 12);
    MemberChunks(g, chunk, object, {16, 20});
    OwnedRefs(g, chunk, object, {24});
  });
}

// Version 2 alone. The word at +16 is read ahead of the element at +12.
u32 Class390Load(Guest& g, u32 object, u32 stream, u32 heap) {
  return operands::LoadNodeChunk(g, object, stream, heap, 2, 2, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Raw(object + 16);
    MemberChunks(g, chunk, object, {12});
  });
}

void Class292LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  // Plain words are reported by value, in the order in which Class292Load reads them.
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 12));
  // The same order as in Class292Load; a change to one list belongs in the other too.
  for (const u32 at : {16u, 24u, 20u, 28u}) {
    g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + at, block.reader());
  }
  for (const u32 at : {32u, 36u}) {
    const u32 target = g.Read<u32>(object + at);
    // The call is made for both references, with 0 standing for an empty one.
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), operands::Owns(target) ? target : 0u);
  }
}

void Class390LoadSized(Guest& g, u32 object, u32 stream) {
  // The 2 matches the single version that Class390Load accepts.
  SizedBlock block(g, stream, 2);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 16));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
}

// The elements and the two references go through the same owned-pointer assignment. The offsets
// run by address here, since no stream order has to be kept.
u32 Class292Assign(Guest& g, u32 object, u32 source) {
  AssignSlots(g, object, source, {16, 20, 24, 28, 32, 36});
  return object;
}
GUEST_FUNCTION(0x82192920, Class292Assign);

u32 Class295Assign(Guest& g, u32 object, u32 source) {
  AssignSlots(g, object, source, {16, 20, 24});
  return object;
}
GUEST_FUNCTION(0x82192F28, Class295Assign);

// Releases the slots from the highest offset down, the reverse of the order in Class292Assign. The
// node keeps its vtable, which Class292DestroyMembers then replaces.
void Class292ResetMembers(Guest& g, u32 object) { ResetSlots(g, object, {36, 32, 28, 24, 20, 16}); }
void Class295ResetMembers(Guest& g, u32 object) { ResetSlots(g, object, {24, 20, 16}); }

// The slots are reset while the node still has its own vtable; the root vtable goes in last.
void Class292DestroyMembers(Guest& g, u32 object) {
  Class292ResetMembers(g, object);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
void Class295DestroyMembers(Guest& g, u32 object) {
  Class295ResetMembers(g, object);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

// ---------------------------------------------------------------------------
// The platform and save status node (Class449): +8 mode, +12 compared word.

float Class449Evaluate(Guest& g, u32 node) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const bool busy = save::LoadCode(g, manager) != 0;
  // Mode 6 asks about the load itself, so it has to be answered before a running load turns the
  // other modes to zero.
  if (g.Read<u32>(node + 8) == 6) return busy ? 1.0f : 0.0f;
  const double no = operands::Zero(g), yes = operands::One(g);
  if (busy) return static_cast<float>(no);
  switch (g.Read<u32>(node + 8)) {
    case 1:
    case 5: return static_cast<float>(g.Call(guest::platform::routine::GetPlatformFlagByte) != 0 ? yes : no);
    case 3: return static_cast<float>(static_cast<s32>(guest::platform::StorageFreeBytes(g)));
    case 4: return static_cast<float>(g.Call(guest::objects::routine::ReturnOne));
    // Mode 0 compares +12 with the platform front end's state word, mode 2
    // reads its second flag byte and mode 7 a flag byte of the title: none
    // of the three has an address here, so they answer false with the
    // modes past 7.
    default: return static_cast<float>(no);
  }
}

// Version 2 only: the node base, the selector +8, the operand's member chunk.
u32 Class330Load(Guest& g, u32 object, u32 stream, u32 heap) {
  return operands::LoadNodeChunk(g, object, stream, heap, 2, 2, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
  });
}

// ---------------------------------------------------------------------------
// The entry-list query node (Class477): +8 mode, +12 and +16 operands. Its
// entry lists are the key tables: the selector is the table owner's kind.

float Class477Evaluate(Guest& g, u32 node) {
  const double no = operands::Zero(g), yes = operands::One(g);
  const u32 mode = g.Read<u32>(node + 8);
  // Mode 0 is a plain flag and uses neither operands nor tables. Answering it here also keeps mode
  // - 1 below from wrapping.
  if (mode == 0) return static_cast<float>(g.Call(guest::script::routine::IsGlobalStateFlagSetB) != 0 ? yes : no);
  if (mode > 9) return static_cast<float>(no);
  // Modes 1 to 9 form three groups of three, and within a group the selector runs 2, 1, 0. Mode 5
  // gives 2 - 4 % 3 = 1, and mode 9 gives 2 - 8 % 3 = 0.
  const u32 selector = 2 - (mode - 1) % 3;
  const auto integer = [&](u32 at) { return operands::ToIntSaturating(operands::Value(g, g.Read<u32>(node + at))); };
  if (mode <= 3) {
    // Separate statements fix the order: +12 is evaluated before +16.
    const s32 a = integer(12);
    const s32 b = integer(16);
    const u32 entry = g.Call(guest::script::routine::GetKeyTableItem, a, b, static_cast<s32>(selector), node);
    // An entry counts as set when either of its words at +8 and +12 is nonzero; a missing entry is
    // not set.
    const bool set = entry != 0 && (g.Read<u32>(entry + 8) != 0 || g.Read<u32>(entry + 12) != 0);
    return static_cast<float>(set ? yes : no);
  }
  const u32 list = g.Call(guest::script::routine::GetKeyTableOwner, static_cast<s32>(selector), node);
  if (list == 0) return static_cast<float>(no);
  // Modes 4 to 6 answer the length of the list. Modes 7 to 9 go on to one entry and answer the
  // length of the array at its +48.
  if (mode <= 6) return static_cast<float>(operands::ArrayCount(g, list));
  const s32 i = integer(12);
  if (i < 0 || static_cast<u32>(i) >= operands::ArrayCount(g, list)) return static_cast<float>(no);
  const u32 entry = operands::ArrayEntry(g, list, static_cast<u32>(i));
  if (entry == 0) return static_cast<float>(no);
  return static_cast<float>(operands::ArrayCount(g, entry + 48));
}

// The caller supplies the texts. Modes 1 to 3 print both operands and modes 7 to 9 the first,
// matching what Class477Evaluate reads; other modes get the label and the final text.
void Class477Describe(Guest& g, u32 node, u32 text, const Class477DescribeTexts& texts) {
  describe::AppendFormat(g, text, texts.label_format, texts.label_arg);
  const u32 mode = g.Read<u32>(node + 8);
  const auto operand = [&](u32 at) { describe::AppendOperandText(g, text, g.Read<u32>(node + at), texts.none); };
  if (mode >= 1 && mode <= 3) {
    operand(12);
    describe::AppendFormat(g, text, texts.separator);
    operand(16);
    describe::AppendFormat(g, text, texts.close);
  } else if (mode >= 7 && mode <= 9) {
    operand(12);
    describe::AppendFormat(g, text, texts.close);
  }
  describe::AppendFormat(g, text, texts.final);
}

// ---------------------------------------------------------------------------
// The member-chunk node (Class232): +8 kind, +12 index element, +16 text
// element.

void Class232Describe(Guest& g, u32 node, u32 text, const Class232DescribeTexts& texts) {
  describe::AppendFormat(g, text, texts.format, texts.label);
  const u32 element = g.Read<u32>(node + 16);
  // Without a text element the description ends after the label, with no empty pair of opening and
  // closing texts.
  if (!operands::Owns(element)) return;
  describe::AppendText(g, text, texts.open);
  g.CallVirtual(element, describe::kSlotName, text);
  describe::AppendText(g, text, texts.close);
}

float Class232EvaluateTextMatch(Guest& g, u32 node, u32 service) {
  constexpr u32 kTextRoom = 1024;
  const double no = operands::Zero(g);
  const u32 index_element = g.Read<u32>(node + 12), text_element = g.Read<u32>(node + 16);
  // Both elements are required, and this is settled before either is evaluated.
  if (!operands::Owns(index_element) || !operands::Owns(text_element)) return static_cast<float>(no);
  const s32 index = operands::ToIntSaturating(operands::Value(g, index_element));
  GuestFrame frame(g, kTextRoom);
  const u32 text = frame.Locals();
  // Starts the buffer as an empty string, so it is terminated before the element's text is asked
  // for.
  g.Write<u8>(text, 0);
  g.Call(guest::script::routine::DescribeToString, text_element, text, kTextRoom);
  // Kind 11 takes the table from slot 15 and other kinds from slot 16, so the caller has to send
  // just the kinds that mean one of these two.
  const u32 slot = g.Read<u32>(node + 8) == 11 ? 15 : 16;
  const u32 table = g.CallVirtual<u32>(service, slot, static_cast<u32>(index));
  if (table == 0) return static_cast<float>(no);
  return guest::core::TextTableHasFlaggedEntry(g, table, text) ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------
// Describes of the status and service query nodes. The texts between the
// members are formats without arguments; an object's name goes in as plain
// text.

namespace {

namespace script_title = ::corvale::guest::script::title;

// Takes the operand's offset in the node, not its address; the placeholder text is passed along
// for the operand text to use.
void Operand(Guest& g, u32 text, u32 object, u32 at) {
  describe::AppendOperandText(g, text, g.Read<u32>(object + at), script_title::kPlaceholderText);
}
void Closing(Guest& g, u32 text) {
  describe::AppendFormat(g, text, script_title::kClosingArgumentFormat, guest::core::title::kLanguageUnknownText);
}
void NodeCode(Guest& g, u32 text) {
  describe::AppendFormat(g, text, script_title::kNodeCodeFormat, guest::core::title::kLanguageUnknownText);
}
// The object's name when the object flag +12 is set (the none-object text
// for an object it does not own), else the operand's text; between the
// member's opening and closing texts.
void ObjectOrOperand(Guest& g, u32 text, u32 object, u32 object_at, u32 operand_at) {
  if (g.Read<u32>(object + 12) != 0) {
    const u32 target = g.Read<u32>(object + object_at);
    if (operands::Owns(target)) describe::AppendNameText(g, text, target);
    else describe::AppendText(g, text, guest::core::title::kNoObjectText);
  } else {
    Operand(g, text, object, operand_at);
  }
}
// Runs inside between the two fixed texts, so a callback that appends nothing still leaves both of
// them.
void Bracketed(Guest& g, u32 text, const auto& inside) {
  describe::AppendFormat(g, text, script_title::kRefPairOpenText);
  inside();
  describe::AppendFormat(g, text, guest::core::title::kPathIndexStop);
}

}  // namespace

void StatusQueryNodeADescribe(Guest& g, u32 object, u32 text) {
  // The value 16 at +16 has a short form of its own, which leaves out the operand at +12.
  if (g.Read<u32>(object + 16) == 16) {
    describe::AppendFormat(g, text, script_title::kStatusNodeAShortFormat);
    NodeCode(g, text);
    return;
  }
  describe::AppendFormat(g, text, script_title::kStatusNodeAFormat);
  Operand(g, text, object, 12);
  Closing(g, text);
}

void StatusQueryNodeBDescribe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, script_title::kStatusNodeBFormat);
  Operand(g, text, object, 8);
  Closing(g, text);
}

void StatusQueryNodeDDescribe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, script_title::kStatusNodeDFormat);
  Operand(g, text, object, 12);
  Closing(g, text);
}

void Class390Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, script_title::kStatusNodeEFormat);
  // Codes 0 and 2 have fixed texts and ignore the element at +12; other codes print it.
  switch (g.Read<u32>(object + 8)) {
    case 0: describe::AppendFormat(g, text, script_title::kNullReferenceText); break;
    case 2: describe::AppendFormat(g, text, script_title::kStatusNodeECodeTwoFormat); break;
    default: Operand(g, text, object, 12); break;
  }
  Closing(g, text);
}

void Class295Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, script_title::kClass295Format);
  NodeCode(g, text);
  Bracketed(g, text, [&] { Operand(g, text, object, 16); });
  // Code 2 adds a second bracket: the name of the object at +24 or the operand at +20, as the flag
  // at +12 decides.
  if (g.Read<u32>(object + 8) == 2) Bracketed(g, text, [&] { ObjectOrOperand(g, text, object, 24, 20); });
}

void Class292Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, script_title::kClass292Format);
  // The flag at +12 chooses between the object at +32 and the operand at +16, and again between
  // +36 and +28 for code 4.
  ObjectOrOperand(g, text, object, 32, 16);
  describe::AppendFormat(g, text, guest::core::title::kPathIndexStop);
  NodeCode(g, text);
  const u32 code = g.Read<u32>(object + 8);
  if (code == 5) Bracketed(g, text, [&] { Operand(g, text, object, 20); });
  // Code 4 passes this test and the next, so it prints two brackets: +24 first, then the object or
  // operand. Codes 2 and 3 print one, code 5 prints +20 instead, and the rest print none.
  if (code >= 2 && code <= 4) Bracketed(g, text, [&] { Operand(g, text, object, 24); });
  if (code == 4) Bracketed(g, text, [&] { ObjectOrOperand(g, text, object, 36, 28); });
}

// The update acts only under a debug query that answers 0 here, whatever
// the kind word.
void NodeDisabledFloatUpdate(Guest& g, u32 /*object*/, float /*value*/) { g.Call(guest::objects::routine::ReturnZero); }

}  // namespace corvale::guest::script::nodes
