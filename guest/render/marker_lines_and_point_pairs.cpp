// Two helpers that hand point data on: a queued record becomes a marker line
// of the frame record list while it is live and is removed and freed once it
// is not; a pair of points goes into a slot acquired from the owner's point
// buffer.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kRecordFrom = 4;  // u32 pointers to the two end points
inline constexpr u32 kRecordTo = 8;
inline constexpr u32 kOwnerTree = 12;
inline constexpr u32 kNodeLower = 8, kNodeUpper = 12;
inline constexpr u32 kMarkerColour = 0xFFFF0000;
inline constexpr u32 kBufferPointer = 88;
inline constexpr u32 kSecondPoint = 32;

void CopyVector(Guest& g, u32 to, u32 from) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

}  // namespace

// (owner, record): a live record is appended as a line from its +8 point to
// its +4 point (the list's touched byte is set even when the list is full);
// any other leaves the owner's tree (+12; nodes keyed by the record's address
// at +0, lower child +8, upper +12) and is freed.
void QueuedRecordEmitOrDiscard(Guest& g, u32 owner, u32 record) {
  if ((g.Call(guest::objects::routine::AnyWordSet, record) & 0xFF) != 0) {
    g.Write<u8>(guest::render::title::kPendingListTouched, 1);
    GuestFrame frame(g, 64);
    const u32 line = frame.Locals();
    CopyVector(g, line, g.Read<u32>(record + kRecordTo));
    CopyVector(g, line + 16, g.Read<u32>(record + kRecordFrom));
    for (u32 i = 32; i < 48; i += 4) g.Write<u32>(line + i, 0);
    g.Write<u32>(line + 48, kMarkerColour);
    g.Write<u8>(line + 52, 1);
    g.Call(guest::render::routine::PendingListAppend, line);
    return;
  }
  const u32 tree = owner + kOwnerTree;
  for (u32 node = g.Read<u32>(tree); node != 0;) {
    const u32 key = g.Read<u32>(node);
    if (key == record) {
      g.Call(guest::effects::routine::OrderedTree4Erase, tree, node);
      break;
    }
    node = g.Read<u32>(node + (key > record ? kNodeLower : kNodeUpper));
  }
  if (record != 0) g.Call(guest::objects::routine::ObjectFree, record);
}
GUEST_FUNCTION(0x82137500, QueuedRecordEmitOrDiscard);

// (owner, first point, second point) -> 1 once both points are in a fresh
// slot of the buffer that the owner's object keeps at +88 and committed; 0
// when no slot is had. The slot is expected to leave the owner's handle live:
// a stale one gives 0 with nothing written.
u32 PointPairBufferStore(Guest& g, u32 owner, u32 first, u32 second) {
  if ((g.Call(guest::render::routine::Class24CreateRandom, owner, 2u) & 0xFF) == 0) return 0;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(owner));
  if (object == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a point pair's owner handle is stale after its slot was acquired; nothing stored");
    return 0;
  }
  const u32 buffer = g.Read<u32>(object + kBufferPointer);
  CopyVector(g, buffer, first);
  CopyVector(g, buffer + kSecondPoint, second);
  g.Call(guest::render::routine::PathFinish, object);
  return 1;
}
GUEST_FUNCTION(0x82137738, PointPairBufferStore);

namespace {
inline constexpr u32 kDesignated = 256, kDesignatedMesh = 212, kOwnMatrix = 16;
}  // namespace

// (this, context, third, -, item): the mesh of the object designated at
// +256 drawn under this object's matrix at +16. The draw takes five
// arguments; the first four are the ones this entry sets or hands on (its
// own fourth is replaced by the matrix), and the item in the fifth passes
// through untouched, as the draw's one caller leaves that register alone.
void DesignatedDrawForward(Guest& g, u32 self, u32 context, u32 third, u32, u32 item) {
  const u32 designated = g.Read<u32>(self + kDesignated);
  g.Call(guest::render::routine::DrawIndexedMesh, g.Read<u32>(designated + kDesignatedMesh), context, third,
         self + kOwnMatrix, item);
}
GUEST_FUNCTION(0x82138028, DesignatedDrawForward);

}  // namespace corvale::guest::render
