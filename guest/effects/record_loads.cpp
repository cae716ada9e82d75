// Record loads of the effect definitions: the placed-marker record that the
// scene renderer reads for each element of an array.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

// (record, reader): the name into +0, the placement (position, then the three
// rotation rows) at +48, a raw word into +112, then the two word lists +116
// and +120.
void PlacedMarkerRecordLoad(Guest& g, u32 record, u32 reader) {
  g.Call(guest::core::routine::ObjectNameReadFromChunk, Ptr<core::ObjectName>(record), reader);
  g.Call(guest::world::routine::PlacementReadPosition, record + 48, reader);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, record + 112);
  g.Call(guest::render::routine::LoadPointerArrayRawB, record + 116, reader);
  g.Call(guest::render::routine::LoadPointerArrayRawB, record + 120, reader);
}
GUEST_FUNCTION(0x8212DE10, PlacedMarkerRecordLoad);

}  // namespace corvale::guest::effects
