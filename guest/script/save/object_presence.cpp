// The object presence snapshot: the marked objects of a world's ring,
// written and compared.
#include "guest/script/save/object_presence.h"

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {

namespace {

// Takes a snapshot of the marked objects in one container's ring and tells whether a stored
// snapshot still fits. Writing gathers the marked objects into a frame array first and then sends
// the count and the records to the bit stream. Comparing walks the same ring and looks up each
// object's id pair in the global presence table. Both sides share the ring walk and the marking
// test, so a change to either helper changes what is written and what is compared.
constexpr u32 kRingFirst = 12;  // of the Class142 container
constexpr u32 kObjectIds = 48;
constexpr u32 kObjectFlags = 56;
constexpr u32 kObjectNext = 72;
constexpr u32 kMarkBits = 0xC0000;
constexpr u32 kMarkedFlag = 0x40;
constexpr u32 kTypeWord = 4;

// Both parts are needed: 0x40040 is marked, while 0x40000 alone and 0x40 alone are not.
bool Marked(u32 flags) { return (flags & kMarkBits) != 0 && (flags & kMarkedFlag) != 0; }

// `visit` (object) for each object of the ring, until it returns false.
template <class Visit>
void WalkRing(Guest& g, u32 root, Visit&& visit) {
  // The first container of this type below the root is used. Without one nothing is visited, which
  // both callers see as a ring with no marked objects.
  const u32 container = core::VisitChildrenRecursive(g, root, g.CallAt<u32>(AddressOf(guest::script::routine::Class142GetType)));
  if (container == 0) return;
  const u32 first = g.Read<u32>(container + kRingFirst);
  u32 object = first;
  // The limit ends the walk when the links run into a loop that does not lead back to the first
  // object.
  for (u32 n = 0; object != 0 && n < kPresenceWalkLimit; ++n) {
    if (!visit(object)) return;
    // The link is read after the visit, so a visitor must leave the object and its next word
    // intact.
    object = g.Read<u32>(object + kObjectNext);
    if (object == first) return;
  }
}

}  // namespace

bool IsInPresenceTable(Guest& g, u32, u32 id_pair) {
  const u32 a = g.Read<u32>(id_pair), b = g.Read<u32>(id_pair + 4);
  const s32 count = g.Read<s32>(guest::core::title::kPendingBatchCount);
  for (s32 i = 0; i < count; ++i) {
    const u32 record = guest::core::title::kPendingEventBatch + sizeof(PresenceRecord) * static_cast<u32>(i);
    if (g.Read<u32>(record + offsetof(PresenceRecord, id)) == a && g.Read<u32>(record + offsetof(PresenceRecord, id) + 4) == b) {
      return true;
    }
  }
  return false;
}

void WritePresenceRecord(Guest& g, u32 record, Ptr<core::BitStream> stream) {
  const PresenceRecord& r = g.At<PresenceRecord>(record);
  // The stream gets the word at +4 of the type descriptor, not the descriptor's guest address.
  g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(r.type + kTypeWord), 32, u8{1});
  g.Call(guest::core::routine::WriteBitU32Pair, record + offsetof(PresenceRecord, id), stream.address);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, r.bits.value(), 32, u8{1});
}

void WriteObjectPresence(Guest& g, u32 root, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, sizeof(PresenceRecord) * kPresenceRecordRoom);
  const u32 records = frame.Locals();
  for (u32 i = 0; i < kPresenceRecordRoom; ++i) {
    g.Write<u32>(records + sizeof(PresenceRecord) * i + 8, 0);
    g.Write<u32>(records + sizeof(PresenceRecord) * i + 12, 0);
  }
  u32 count = 0;
  WalkRing(g, root, [&](u32 object) {
    const u32 flags = g.Read<u32>(object + kObjectFlags);
    if (!Marked(flags)) return true;
    const u32 record = records + sizeof(PresenceRecord) * count;
    g.Write<u32>(record, g.CallVirtual<u32>(object, 0));
    g.Write<u32>(record + 8, g.Read<u32>(object + kObjectIds));
    g.Write<u32>(record + 12, g.Read<u32>(object + kObjectIds + 4));
    // Only the two mark bits are kept: flags 0xC0040 are stored as 0xC0000.
    g.Write<u32>(record + 16, flags & kMarkBits);
    // Returning false after the 100th record ends the walk before an index could pass the end of
    // the frame array.
    return ++count < kPresenceRecordRoom;
  });
  // The count precedes the records in the stream, which is why the objects are gathered before
  // anything is written.
  g.Call(guest::core::routine::BitStreamWriteS32, stream, static_cast<s32>(count), 32, u8{1});
  for (u32 i = 0; i < count; ++i) WritePresenceRecord(g, records + sizeof(PresenceRecord) * i, stream);
}
GUEST_FUNCTION(0x82231F90, WriteObjectPresence);

u32 ObjectPresenceChanged(Guest& g, u32 root) {
  u32 count = 0;
  bool missing = false;
  WalkRing(g, root, [&](u32 object) {
    if (!Marked(g.Read<u32>(object + kObjectFlags))) return true;
    if (!IsInPresenceTable(g, root, object + kObjectIds)) {
      missing = true;
      return false;
    }
    ++count;
    return true;
  });
  // The count test catches records whose objects are gone: two marked objects, both found, against
  // a table of three still give 1. After an early stop the count is partial, but then the missing
  // flag decides alone.
  return missing || static_cast<s32>(count) != g.Read<s32>(guest::core::title::kPendingBatchCount) ? 1 : 0;
}
GUEST_FUNCTION(0x822320A0, ObjectPresenceChanged);

}  // namespace corvale::guest::script::save
