// A widget's queue of pending entries on bit streams: one entry's fields and
// node path, and the whole queue as a 1 bit before each entry and a 0 bit
// after the last.
//
// Queues come from peers and saves: the bits between the entries go through
// TakeBit and the entries' values through the stream readers, which read
// zeros past the data, so a queue ends with its stream.
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script::elements {

namespace {

using core::BitStream;
namespace cr = guest::core::routine;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }

// The queue (a widget's +524) and its 32-byte entries.
constexpr u32 kQueueHead = 4;
constexpr u32 kEntrySize = 32;
constexpr u32 kValueA = 0, kHandle = 4, kValueB = 8, kValueC = 12, kValueD = 16, kElement = 20;
constexpr u32 kPrevious = 24, kNext = 28;

// The compact 32-bit values of an entry, in stream order around its handle.
constexpr u32 kValuesAfterHandle[] = {kValueB, kValueC, kValueD};

// Class8CCAB06D's bound record: the node a path step leads to.
constexpr u32 kBoundRecord = 304;

// The node a path starts from: the object the stream's id names, when it is
// a Class7ABC85D2 (whose +96 is the id table the steps search), else 0,
// logged once. An object of another class names no node: its +96 is no id
// table, and an entry found through it would choose the type slot called.
u32 StartNode(Guest& g, u32 handle) {
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0 || g.Call(guest::script::routine::Class7ABC85D2DynamicCast, object) != 0) return object;
  GUEST_LOG_ONCE(kWarning, "corvale: a pending entry's node path starts at an object that holds no id table; the entry names none");
  return 0;
}

// Reads a node path into `slot`: a 0 bit is no path (0); else the start
// object's persistent id, then for each step a 1 bit and an element id, and
// a closing 0 bit. A step finds the element by its id in the current node's
// id table and goes on to its bound record. A step whose id names no
// Class8CCAB06D there (or that starts from no node) leaves the path at 0,
// logged once; the steps after it are still read, so the fields that follow
// stay in step.
void ReadNodePath(Guest& g, u32 stream, u32 slot) {
  if (TakeBit(g, stream) == 0) {
    g.Write<u32>(slot, 0);
    return;
  }
  {
    GuestFrame frame(g, 16);
    g.Call(cr::BitStreamReadObjectRef, frame.Locals(), Stream(stream));
    g.Write<u32>(slot, StartNode(g, g.Read<u32>(frame.Locals())));
  }
  while (TakeBit(g, stream) != 0) {
    GuestFrame frame(g, 16);
    g.Call(cr::BitStreamReadU32, Stream(stream), frame.Locals(), 32, u8{1});
    const u32 node = g.Read<u32>(slot);
    if (node == 0) continue;
    const u32 found = g.Call(guest::script::routine::IdTableFind, node, g.Read<u32>(frame.Locals()));
    const u32 element = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, found);
    if (element == 0) GUEST_LOG_ONCE(kWarning, "corvale: a pending entry's node path names no element at a step; the entry names none");
    g.Write<u32>(slot, element != 0 ? g.Read<u32>(element + kBoundRecord) : 0);
  }
}

}  // namespace

void PendingEntryWriteBits(Guest& g, u32 entry, u32 stream) {
  g.Call(cr::BitStreamWriteU32, Stream(stream), g.Read<u32>(entry + kValueA), 32, u8{1});
  g.Call(cr::BitStreamWriteObjectRef, entry + kHandle, Stream(stream));
  for (const u32 at : kValuesAfterHandle) g.Call(cr::BitStreamWriteU32, Stream(stream), g.Read<u32>(entry + at), 32, u8{1});
  g.Call(routine::WriteElementPath, stream, g.Read<u32>(entry + kElement));
}
GUEST_FUNCTION(0x82228AC8, PendingEntryWriteBits);

void PendingEntryReadBits(Guest& g, u32 entry, u32 stream) {
  g.Call(cr::BitStreamReadU32, Stream(stream), entry + kValueA, 32, u8{1});
  g.Call(cr::BitStreamReadObjectRef, entry + kHandle, Stream(stream));
  for (const u32 at : kValuesAfterHandle) g.Call(cr::BitStreamReadU32, Stream(stream), entry + at, 32, u8{1});
  ReadNodePath(g, stream, entry + kElement);
}
GUEST_FUNCTION(0x82228B60, PendingEntryReadBits);

// (queue, stream): each entry in ring order after a 1 bit, then 0. A ring
// that does not close is written up to kMaxWalkSteps entries (logged).
void PendingEntryQueueWriteBits(Guest& g, u32 queue, u32 stream) {
  const bool whole = WalkRing(g, g.Read<u32>(queue + kQueueHead), kNext, [&](u32 entry) {
    g.Call(cr::BitStreamPutBit, Stream(stream), u8{1});
    g.Call(routine::PendingEntryWriteBits, entry, stream);
    return true;
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a pending entry ring that does not close is written up to {} entries", kMaxWalkSteps);
  g.Call(cr::BitStreamPutBit, Stream(stream), u8{0});
}
GUEST_FUNCTION(0x82228BF8, PendingEntryQueueWriteBits);

// (queue, stream): the old entries freed, then each entry the stream holds
// appended in order. An entry that cannot be allocated is read into a
// scratch record and dropped, so the entries after it still read in step.
void PendingEntryQueueReadBits(Guest& g, u32 queue, u32 stream) {
  g.Call(guest::script::routine::ClearPendingChain, queue);
  while (TakeBit(g, stream) != 0) {
    if (const u32 entry = g.Call(guest::script::routine::AllocatePendingRecord); entry != 0) {
      g.Call(routine::PendingEntryReadBits, entry, stream);
      core::RingInsertTail(g, queue + kQueueHead, entry, core::OffsetLinks<kNext, kPrevious>{});
      continue;
    }
    GuestFrame frame(g, kEntrySize);
    for (u32 at = 0; at < kEntrySize; at += 4) g.Write<u32>(frame.Locals() + at, 0);
    g.Call(routine::PendingEntryReadBits, frame.Locals(), stream);
  }
}
GUEST_FUNCTION(0x82228C58, PendingEntryQueueReadBits);

}  // namespace corvale::guest::script::elements
