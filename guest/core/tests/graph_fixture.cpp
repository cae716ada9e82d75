// The virtual operations of the graph world's test classes, bound at test
// addresses that the fixture's virtual tables name.
#include "guest/core/tests/graph_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core::graph_testing {
namespace {

// Slot 11 of the test objects: flags the object and visits what it refers to.
void VisitThing(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, referrer, callback, extra);
  if (const u32 ref = g.Read<u32>(object + kRefOffset)) {
    g.CallVirtual(ref, kSlotVisitMembers, mask, object, callback, extra, options);
  }
}
GUEST_FUNCTION(0x82100600, VisitThing);

// Slot 11 of the test container: its managers, then the root object it keeps
// at +100.
void VisitContainer(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options) {
  g.Call(guest::core::routine::MarkAndVisitChildren, object, mask, referrer, callback, extra, options);
  if (const u32 root = g.Read<u32>(object + 100)) {
    g.CallVirtual(root, kSlotVisitMembers, mask, object, callback, extra, options);
  }
}
GUEST_FUNCTION(0x82100800, VisitContainer);

// Slot 5 of the test objects: a version-1 chunk holding one word.
u32 LoadThing(Guest& g, u32 object, u32 handle, u32) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  if (!OpenVersion1Chunk(g, reader, handle)) return 0;
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kWordOffset);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82100700, LoadThing);

}  // namespace
}  // namespace corvale::guest::core::graph_testing
