// Member loads of the script model: an object reference and a word read
// together, and the script node's sized base, which reads nothing.
#include "guest/kit/classes.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script {
namespace {

// (reader, member): an object record read into the owner's heap for the
// word at +0, then one raw word into +4. The reader comes first, as the
// routine's own steps read it; descriptions that name the member first
// describe the same call.
void ReadObjectRefAndU32(Guest& g, u32 reader, u32 member) {
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, member, reader);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, member + 4);
}

// (object, handle): two nested sized blocks, opened and closed; nothing read.
void ScriptNodeLoadSizedBase(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals(), inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}

}  // namespace

GUEST_FUNCTION(0x821C3C50, ReadObjectRefAndU32);
GUEST_FUNCTION(0x8218E2D8, ScriptNodeLoadSizedBase);

}  // namespace corvale::guest::script
