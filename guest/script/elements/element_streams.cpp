// Element state over the bit stream: a manager's attached-element ring
// (elements linked through +488/+492 from the manager's +208) written as
// handle references and read back, and the identity key of the current cine
// manager kept in step, with a reload asked of the threaded service when the
// key read differs.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/element_manager.h"
#include "guest/script/model/run_mode.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kElementKey = 48;  // two words
constexpr u32 kElementHandle = 68;
constexpr u32 kElementTarget = 92;
constexpr u32 kElementFlagsB = 464;
constexpr u32 kLeftOutOfStream = 0x20;
constexpr u32 kAttachedPrevious = 488;
constexpr u32 kAttachedNext = 492;

// The sync record's flags and streams.
constexpr u32 kSyncWrite = 0x1, kSyncRead = 0x2;
constexpr u32 kSyncWriteStream = 4, kSyncReadStream = 8;
// The threaded service: its slot 2 is called around a reload request.
constexpr u32 kSlotServiceHold = 2;
constexpr u32 kServiceFinished = 2096, kServiceWaitCount = 36, kServiceRetry = 40;

void LogCutRing(bool whole) {
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: an attached-element ring walk stopped at its bound (a broken ring)");
}

}  // namespace

// (manager, bit stream): a 1 bit and the element's own handle for each
// element whose target is live and that is not left out, then a 0 bit.
void WriteAttachedElements(Guest& g, u32 manager, u32 stream) {
  const u32 front_at = manager + offsetof(ElementManager, attached_front);
  LogCutRing(WalkHeadRing(g, front_at, kAttachedNext, [&](u32 element) {
    if (core::ResolveHandle(g, g.Read<u32>(element + kElementTarget)) == 0) return;
    if ((g.Read<u32>(element + kElementFlagsB) & kLeftOutOfStream) != 0) return;
    g.Call(guest::core::routine::BitStreamPutBit, stream, u8{1});
    g.Call(guest::core::routine::BitStreamWriteObjectRef, element + kElementHandle, stream);
  }));
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{0});
}
GUEST_FUNCTION(0x821A6BF8, WriteAttachedElements);

// (manager, bit stream): appends each element read at the ring's tail, with
// float evaluation held off meanwhile. A reference that names no live
// object, or an element already on the ring (appending it again would break
// the ring), is skipped. Past the stream's data a bit reads 0, which ends
// the ring.
void ReadAttachedElements(Guest& g, u32 manager, u32 stream) {
  RunModeHeld held(g);
  const u32 front_at = manager + offsetof(ElementManager, attached_front);
  GuestFrame frame(g, 8);
  const u32 handle = frame.Locals();
  while (core::ReadRawBit(g, Ptr<core::BitStream>(stream)) != 0) {
    g.Write<u32>(handle, 0);
    g.Call(guest::core::routine::BitStreamReadObjectRef, handle, stream);
    const u32 element = core::ResolveHandle(g, g.Read<u32>(handle));
    if (element == 0) continue;
    const u32 front = g.Read<u32>(front_at);
    if (front == 0) {
      g.Write<u32>(front_at, element);
      g.Write<u32>(element + kAttachedPrevious, element);
      g.Write<u32>(element + kAttachedNext, element);
      continue;
    }
    bool on_ring = false;
    LogCutRing(WalkRing(g, front, kAttachedNext, [&](u32 e) {
      on_ring = e == element;
      return !on_ring;
    }));
    if (on_ring) {
      GUEST_LOG_ONCE(kWarning, "corvale: an attached element read twice is kept once");
      continue;
    }
    const u32 tail = g.Read<u32>(front + kAttachedPrevious);
    g.Write<u32>(element + kAttachedPrevious, tail);
    g.Write<u32>(element + kAttachedNext, front);
    g.Write<u32>(tail + kAttachedNext, element);
    g.Write<u32>(front + kAttachedPrevious, element);
  }
}
GUEST_FUNCTION(0x821A6CA8, ReadAttachedElements);

// (not read, sync record, index): writes the identity key of cine manager
// `index` (0, 0 when there is none), or reads one; a non-zero key that is
// not that manager's switches the current index to the other manager and
// asks the threaded service to load the key.
void SyncCineManagerKey(Guest& g, u32, u32 record, u32 index) {
  const u32 flags = g.Read<u32>(record);
  const u32 manager = g.Read<u32>(guest::core::title::kCineManagers + 4 * index);
  GuestFrame frame(g, 8);
  const u32 pair = frame.Locals();
  if ((flags & kSyncWrite) != 0) {
    const bool keyed = manager != 0 && (g.Read<u32>(manager + kElementKey) != 0 || g.Read<u32>(manager + kElementKey + 4) != 0);
    g.Write<u32>(pair, keyed ? g.Read<u32>(manager + kElementKey) : 0);
    g.Write<u32>(pair + 4, keyed ? g.Read<u32>(manager + kElementKey + 4) : 0);
    g.Call(guest::core::routine::WriteBitU32Pair, pair, g.Read<u32>(record + kSyncWriteStream));
    return;
  }
  if ((flags & kSyncRead) == 0) return;
  g.Call(guest::core::routine::ReadBitU32Pair, pair, g.Read<u32>(record + kSyncReadStream));
  const u32 k0 = g.Read<u32>(pair), k1 = g.Read<u32>(pair + 4);
  if (k0 == 0 && k1 == 0) return;
  if (manager != 0 && g.Read<u32>(manager + kElementKey) == k0 && g.Read<u32>(manager + kElementKey + 4) == k1) return;
  const u32 service = g.Call(guest::script::routine::ThreadedServiceInstance);
  g.CallVirtual(service, kSlotServiceHold);
  g.Write<u32>(guest::core::title::kCineManagerIndex, index == 0 ? 1 : 0);
  g.Call(guest::script::routine::RequestPair, service, pair);
  g.CallVirtual(service, kSlotServiceHold);
  g.Write<u32>(service + kServiceFinished, 0);
  g.Write<u32>(service + kServiceWaitCount, 0);
  g.Write<u8>(service + kServiceRetry, 0);
}
GUEST_FUNCTION(0x821A5AF0, SyncCineManagerKey);

}  // namespace corvale::guest::script::elements
