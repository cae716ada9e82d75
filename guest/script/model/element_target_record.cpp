// Loads and deletion of the element-target record.
#include "guest/script/model/element_target_record.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {
constexpr u32 kReference = 8, kOwnedElement = 28, kTarget = 32, kTargetHandle = 36;
}  // namespace

// The target's sized form holds only its object (the word +32 holds no
// data there): the handle's target in a nested sized block of its own, the
// sized twin of the nested chunk the versioned form reads.
void ElementTargetRecordLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedViaVirtual, record, stream);
  {
    SizedBlock target(g, g.At<core::ChunkReader>(block.reader()).handle, 1);
    g.Call(guest::core::routine::SerializeHandleTarget, record + kTargetHandle, target.reader());
  }
  block.Close();
}

u32 ElementTargetRecordLoad(Guest& g, u32 record, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1 || !Ok(g.Call(guest::script::routine::LoadVersion2Object, record, stream, heap))) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadChunkWithObjectRecord, record + kTarget, chunk.reader());
  return chunk.Accept();
}

u32 ElementTargetRecordDelete(Guest& g, u32 record, u32 flags) {
  g.Call(guest::core::routine::OwnedPtrReset, record + kOwnedElement);
  g.Write<u32>(record + kReference, guest::core::title::kRootVtable);
  g.Write<u32>(record, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, record);
  return record;
}

}  // namespace corvale::guest::script
