// Creators, a copy and the loads of the small registered classes whose
// other members lie elsewhere: Class378 and Class55D40D7C (bound at their
// addresses), ClassD0E6F5A4's versioned load and the handle-list element's
// sized load (host functions, reached through their class tables).
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kClass378Size = 52;
constexpr u32 kClass378Record = 8;
constexpr u32 kFlagPairTarget = 32;  // ClassD0E6F5A4's FlagPairRef

}  // namespace

// Class378: its RefRecordC at +8 empty and owned by the object (the element
// slot unset), the record's word 1 and bytes 1, 0; the raw words after it 0.
u32 Class378Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, kClass378Size, 4);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  BuildEmptyRefRecordC(g, object + kClass378Record, object);
  for (const u32 offset : {44u, 48u}) g.Write<u32>(object + offset, 0);
  g.Write<u32>(object, guest::script::title::kClass378Vtable);
  return object;
}
GUEST_FUNCTION(0x821D5758, Class378Create);

// Class55D40D7C's copy: its two element references and the record between
// them, each by its own assignment.
u32 Class55D40D7CAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::script::routine::ElementRefAssign, destination + 8, source + 8);
  g.Call(guest::script::routine::RefRecordCAssign, destination + 32, source + 32);
  g.Call(guest::script::routine::ElementRefAssign, destination + 68, source + 68);
  return destination;
}
GUEST_FUNCTION(0x821D40F0, Class55D40D7CAssign);

// Version 1 only, over the family base's level; then the flag-pair target's
// nested chunk.
u32 ClassD0E6F5A4LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1 || !Ok(g.Call(guest::script::routine::LoadVersion2Object, object, stream, context))) {
    return chunk.Refuse();
  }
  FlagPairRefLoadVersioned(g, object + kFlagPairTarget, chunk.reader());
  return chunk.Accept();
}

// The base's flag word to the trace hook, then the value array and every
// handle of the handle array; nothing is read.
void HandleListElementLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedFlagTrace, object, stream);
  g.Call(guest::core::routine::DebugTraceArray, object + 16, block.reader());
  g.Call(guest::render::routine::SerializeHandleArray, object + 20, block.reader());
  block.Close();
}

}  // namespace corvale::guest::script
