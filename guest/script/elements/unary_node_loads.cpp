// Class537's versioned load.
#include "guest/script/elements/unary_node_loads.h"

#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

// Versions 1 and 2: a version-1 chunk holds the reference's object inline
// (kind 7), a version-2 chunk the reference's own chunk.
u32 Class537Load(Guest& g, u32 object, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 2);
  if (!chunk.Takes(1, 2, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, object, stream, heap); })) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadSlotObject, object + 8, chunk.reader(), 2u);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 28, chunk.reader());
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 32, chunk.reader());
  return chunk.Accept();
}

}  // namespace corvale::guest::script::elements
