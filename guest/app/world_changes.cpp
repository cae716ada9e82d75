// World-change requests of the current world: the request loop, one step of
// the world-change machine, the threaded service's wait and load start, the
// world key of the launch options, the reset before a stream read, the drop
// of references into a heap, nested entries and the deleting destructor.
#include <limits>

#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "guest/core/threads.h"
#include "guest/kit/classes.h"
#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

// Carries a requested world change through to a started world, one small step per call.
// ProcessRequests repeats passes until the world's request flags are clear, and ApplyPendingChange
// takes a single step in each, keeping its progress in the world's flag word and in the threaded
// service's wait_count, failed, finished and retry fields. StartSlotLoads sets the failed field
// that a later step consumes. DropHeapReferences takes back a pending target that lies in a given
// heap, which also ends the change that was waiting for it.
qel::log::LogCategory g_log("guest.app.changes", "World-change requests");

constexpr u32 kKickFromCount = 29;
constexpr s32 kRetryBelowCount = 30;
constexpr u32 kFinishedRerequests = 197;  // u8 of the finished object
constexpr u32 kTargetKey = 8;
constexpr u32 kTargetWord = 24;
constexpr u32 kTargetByte = 28;
constexpr u32 kNetworked = 0x1;
constexpr u32 kNoticeForm4 = 0x4;
constexpr u32 kRegistryChannel = 2;
constexpr u32 kSessionLaunchWorld = 0x1;  // of the session's launch flags
constexpr u32 kNestedEntryAction = 8;
constexpr u32 kSlotHeaps = 2;

using namespace world_flag;

// The 32-byte notice of a world change sent to the network peers.
struct ChangeNotice {
  be<u32> tag;
  be<u32> phase;
  WorldKey key;
  be<u32> value;
  u8 byte_value;
  u8 flag;
  u8 pad[2];
  be<u32> zero;
  be<u32> neutral;  // f32 bits
};
GUEST_SIZE(ChangeNotice, 32);

// Marks or unmarks a heap as being loaded, inside its range object's critical
// section. A heap or range object of 0 has nothing to mark.
void MarkBeingLoaded(Guest& g, u32 heap, bool on) {
  if (heap == 0) return;
  const u32 range = g.Read<u32>(heap + kHeapRangeObject);
  if (range == 0) return;
  g.Call(guest::platform::routine::RtlEnterCriticalSection, range + kRangeLock);
  // The flag word is read and written back under the lock, so a change that another thread makes
  // to a different bit under the same lock is not lost.
  const u32 flags = g.Read<u32>(range + kRangeFlags);
  g.Write<u32>(range + kRangeFlags, on ? flags | kRangeBeingLoaded : flags & ~kRangeBeingLoaded);
  g.Call(guest::platform::routine::RtlLeaveCriticalSection, range + kRangeLock);
}

bool Owns(Guest& g, u32 pointer, u32 heap, u32 flag) {
  return (static_cast<u32>(g.Call(guest::core::routine::HeapOwnsPointer, pointer, heap, flag)) & 0xFF) != 0;
}

// Sends two notices from one reused stack record: phase 0 with a zero key, then phase 1 with the
// target's key, word and byte. The target must stay valid across the first send, because its
// fields are read after it.
void AnnounceChange(Guest& g, u32 target) {
  GuestFrame frame(g, sizeof(ChangeNotice));
  const u32 record = frame.Locals();
  const u32 neutral = g.Read<u32>(guest::core::title::kFloatZero);
  g.At<ChangeNotice>(record) = ChangeNotice{guest::app::title::kChangeNoticeTag, 0, WorldKey{0, 0}, 0, 0, 0, {0, 0}, 0, neutral};
  g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel, record, 1u, 0u);
  g.At<ChangeNotice>(record) =
      ChangeNotice{guest::app::title::kChangeNoticeTag, 1, g.At<WorldKey>(target + kTargetKey), g.Read<u32>(target + kTargetWord),
                   g.Read<u8>(target + kTargetByte), 1, {0, 0}, 0, neutral};
  g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel, record, 1u, 0u);
}

}  // namespace

// Returns only when all three flags of the loop test are clear. The change step comes first in a
// pass but does nothing while a mode change or transition is flagged; the later steps of that pass
// work on those, so the change moves on in a later pass.
void ProcessRequests(Guest& g, u32 w) {
  while (world::Has(g, w, kModeChange | kApplyingChange | kTransition20000)) {
    if (world::Has(g, w, kApplyingChange)) g.Call(guest::app::routine::ApplyPendingChange, w);
    if (world::Has(g, w, kModeChange)) {
      g.Call(guest::script::routine::StepChildTransition, w);
      g.Call(guest::app::routine::FinishModeChange, w, 0u);
    }
    if (world::Has(g, w, kTransitions)) g.Call(guest::script::routine::ProcessPendingTransition, w);
    world::Pump(g);
    world::Yield(g);
  }
}
GUEST_FUNCTION(0x8225CCE0, ProcessRequests);

// The service's fields pick the step: busy counts and waits, no finished object leads to a new
// request, and a finished object completes the change. kApplyingChange stays set through the early
// returns below its setting, which keeps ProcessRequests calling.
void ApplyPendingChange(Guest& g, u32 w) {
  if (world::Has(g, w, kModeChange | kTransitions)) return;
  GlobalStateObject& object = g.At<GlobalStateObject>(w);

  // A nonzero low byte from the cine step ends this step: a pending change is drained by
  // ProcessRequests, a target without that flag goes to StepCineStart, and without a target
  // nothing happens.
  if (g.Call(guest::script::routine::StepCurrentCineManager) & 0xFF) {
    if (object.pending_target != 0) {
      if (world::Has(g, w, kChangePending)) {
        g.Call(guest::app::routine::ProcessRequests, w);
      } else {
        g.Call(guest::script::routine::StepCineStart, w);
      }
    }
    return;
  }

  g.Call(guest::script::routine::SettlePendingWorldEntry, w);
  const u32 target = g.At<GlobalStateObject>(w).pending_target;
  if (target == 0 || !world::Has(g, w, kChangePending)) return;
  const u32 service_address = world::Service(g);
  world::Set(g, w, kApplyingChange);
  ThreadedService& service = g.At<ThreadedService>(service_address);

  if (service.status & kServiceBusy) {
    // The sum is formed unsigned because signed overflow would be undefined; past the largest
    // count it wraps to a negative one, which is below the kick threshold. A stored 27 gives 28
    // and no kick, a stored 28 gives 29 and kicks if the two cine flags allow it.
    const s32 count = static_cast<s32>(static_cast<u32>(service.wait_count.value()) + 1);
    service.wait_count = count;
    const u32 flags = world::Flags(g, w);
    if (count >= static_cast<s32>(kKickFromCount) && count < std::numeric_limits<s32>::max() && (flags & kCine4000) &&
        !(flags & kCine1000)) {
      g.CallVirtual(service_address, kServiceSlotKick);
    }
    return;
  }

  if (service.finished == 0) {
    if (service.failed != 0) {
      service.failed = 0;
      return;
    }
    // A count of 0 means that no step has waited yet, so the request goes out on the next step at
    // the earliest.
    if (service.wait_count == 0) {
      service.wait_count = 1;
      return;
    }
    if ((g.Call(guest::script::routine::CheckPeersReady) & 0xFF) == 0) return;
    g.Call(guest::script::routine::RequestPair, service_address, target + kTargetKey);
    const u32 net = g.Read<u32>(guest::core::title::kNetModeWord);
    // Only 0x1 without 0x4 suppresses the notices: 0x1 sends none, while 0x0, 0x4 and 0x5 send
    // both. kAnnounced is set either way.
    if (!((net & kNetworked) && !(net & kNoticeForm4))) AnnounceChange(g, target);
    world::Set(g, w, kAnnounced);
    return;
  }

  // The count goes on from what the busy steps left, so a load that has already waited 30 steps is
  // not held back. At 29 this step stores 30 and returns, and the next one passes the test.
  if (service.retry_wait != 0 && service.wait_count < kRetryBelowCount) {
    service.retry = 1;
    service.wait_count = service.wait_count + 1;
    return;
  }
  world::Clear(g, w, kChangePending);
  GlobalStateObject& current = g.At<GlobalStateObject>(w);
  if (!current.change_key.IsZero() && g.Read<u8>(service.finished + kFinishedRerequests) != 0) {
    GuestFrame frame(g, sizeof(WorldKey));
    // The key is copied to the guest stack because RequestWorldEntry takes it by address and the
    // field is cleared before the call. The old target is cleared first too, so that one set by
    // the new request is kept.
    g.At<WorldKey>(frame.Locals()) = current.change_key;
    current.change_key = WorldKey{0, 0};
    world::Clear(g, w, kApplyingChange | kCine1000 | kAnnounced | kRerequestClear8000 | kCine200000);
    current.pending_target = 0;
    g.Call(guest::script::routine::RequestWorldEntry, w, frame.Locals());
  } else if (g.Read<u32>(guest::core::title::kCineManagers) == 0) {
    g.Call(guest::script::routine::StepCineStart, w);
  }
  ThreadedService& after = g.At<ThreadedService>(service_address);
  after.finished = 0;
  after.wait_count = 0;
  after.retry = 0;
  world::Clear(g, w, kApplyingChange);
}
GUEST_FUNCTION(0x8225D128, ApplyPendingChange);

void WaitThenProcess(Guest& g, u32 service) {
  // The status is read again on each pass, as the busy bit changes while this thread waits. The
  // world is looked up only after the wait, so the current one is used.
  while (g.At<ThreadedService>(service).status & kServiceBusy) {
    world::Pump(g);
    world::Yield(g);
  }
  if (const u32 w = g.Read<u32>(guest::core::title::kGlobalStateObject)) g.Call(guest::app::routine::ProcessRequests, w);
}
GUEST_FUNCTION(0x8225D888, WaitThenProcess);

// The heap that holds the world stays marked for the whole run, a slot heap only during its own
// load. A failure in one slot sets failed but does not stop the other slot.
void StartSlotLoads(Guest& g, u32 service_address) {
  const u32 w = g.Read<u32>(guest::core::title::kGlobalStateObject);
  const u32 heap = w != 0 ? g.Call(guest::core::routine::FindHeapForPointer, w) : 0;
  MarkBeingLoaded(g, heap, true);
  for (u32 slot = 0; slot < 2; ++slot) {
    const ThreadedService& service = g.At<ThreadedService>(service_address);
    const s32 index = service.slot_heap_index[slot];
    // A zero key or negative index means there is nothing to load and is no failure. This test
    // must precede the unsigned compare below, where -1 would read as 4294967295 and be reported
    // as a bad heap.
    if (service.slot_keys[slot].IsZero() || index < 0) continue;
    // The world has two slot heaps; an index past them names no heap.
    if (static_cast<u32>(index) >= kSlotHeaps || w == 0) {
      QEL_LOG(g_log, qel::log::kWarning, "guest.app: load slot {} names slot heap {}, which the world lacks", slot,
              index);
      g.At<ThreadedService>(service_address).failed = 1;
      continue;
    }
    const u32 slot_heap = w + static_cast<u32>(offsetof(GlobalStateObject, slot_heaps)) + kWorldSlotHeapSize * index;
    MarkBeingLoaded(g, slot_heap, true);
    const u32 key = service_address + static_cast<u32>(offsetof(ThreadedService, slot_keys)) + 8 * slot;
    const u32 result = g.Call(guest::script::routine::FindOrCreateWorldRecord, w, key, static_cast<u32>(index), 0u);
    g.At<ThreadedService>(service_address).load_results[slot] = result;
    if (result == 0) g.At<ThreadedService>(service_address).failed = 1;
    MarkBeingLoaded(g, slot_heap, false);
  }
  MarkBeingLoaded(g, heap, false);
}
GUEST_FUNCTION(0x8225BC90, StartSlotLoads);

// Returns 1 when the launch flag was set, even if there is no world to ask, and 0 otherwise. The
// flag is cleared at once, so one setting of it acts once.
u32 ApplyLaunchWorldKey(Guest& g, u32 session) {
  GameSession& s = g.At<GameSession>(session);
  if (!(s.launch_flags & kSessionLaunchWorld)) return 0;
  s.launch_flags = s.launch_flags & ~kSessionLaunchWorld;
  // The option routine never writes more than its own room, which is the
  // buffer's size here, and the buffer ends in a terminator whatever it holds.
  GuestFrame frame(g, core::kLaunchOptionRoom + sizeof(WorldKey));
  const u32 value = frame.Locals();
  const u32 key = value + core::kLaunchOptionRoom;
  g.Write<u8>(value, 0);
  if ((g.Call(guest::core::routine::FindLaunchOption, guest::app::title::kLaunchWorldOption, value) & 0xFF) == 0) {
    g.Write<u8>(value, 0);
  }
  g.Write<u8>(value + core::kLaunchOptionRoom - 1, 0);
  // Zeroing the key first makes a half that the scan leaves unwritten read as 0; the halves lie at
  // +0 and +4.
  g.Write<u64>(key, 0);
  g.CallAt(AddressOf(guest::console::routine::ScanTextEntry), value, guest::app::title::kLaunchWorldFormat, key, key + 4);
  if (const u32 w = g.Read<u32>(guest::core::title::kGlobalStateObject)) g.Call(guest::script::routine::RequestWorldEntry, w, key);
  return 1;
}
GUEST_FUNCTION(0x8225C828, ApplyLaunchWorldKey);

void ResetForStreamRead(Guest& g, u32 w, u32 stream) {
  if (g.Read<u32>(stream) & 0x2) {
    // Requests are drained before the teardown, since their steps still work on the cine manager.
    g.Call(guest::app::routine::ProcessRequests, w);
    if (const u32 manager = world::CurrentCineManager(g)) {
      const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
      world::ReleaseHeapObjects(g, heap);
      const u32 again = g.Call(guest::core::routine::FindHeapForPointer, world::CurrentCineManager(g));
      // The world must let go of its pointers into the manager's heap before the manager is
      // destroyed, or they would dangle.
      g.CallVirtual(w, kWorldSlotDropReferences, again, 0u);
      g.Call(guest::script::routine::DestroyCineManager, 0u);
    }
    g.Call(guest::script::routine::DestroyGlobalManagers, g.Read<u32>(guest::core::title::kCurrentSession));
  }
  g.Call(guest::script::routine::SyncCineManagerKey, w, stream, 0u);
  g.Call(guest::script::routine::SyncCineManagerKey, w, stream, 1u);
}
GUEST_FUNCTION(0x8225D448, ResetForStreamRead);

void DropHeapReferences(Guest& g, u32 w, u32 heap, u32 flag) {
  const u32 target = g.At<GlobalStateObject>(w).pending_target;
  // The target and its flags go together, as ApplyPendingChange needs both a target and
  // kChangePending to proceed.
  if (target != 0 && Owns(g, target, heap, flag)) {
    g.At<GlobalStateObject>(w).pending_target = 0;
    world::Clear(g, w, kChangePending | kTargetBit400 | kCine1000);
  }
  g.Call(guest::script::routine::ReleaseCineManagerHeapsFor, w, heap, flag);
  for (u32 offset : {872u, 876u, 888u, 892u}) {
    const u32 reference = g.Read<u32>(w + offset);
    if (reference != 0 && Owns(g, reference, heap, flag)) g.Write<u32>(w + offset, 0);
  }
  for (u32 slot = 0; slot < 2; ++slot) {
    // The child objects stay in their slots and are only told about the heap, so that they can
    // drop references of their own.
    const u32 child = g.At<GlobalStateObject>(w).slot_objects[slot];
    if (child != 0) g.CallVirtual(child, kWorldSlotDropReferences, heap, flag);
  }
  g.Call(guest::script::routine::UpdateWorldEntities, heap, flag);
  if (const u32 session = g.Read<u32>(guest::core::title::kCurrentSession)) {
    g.CallVirtual(session, kSessionSlotDropReferences, heap, flag);
  }
}
GUEST_FUNCTION(0x8225CD78, DropHeapReferences);

// An index of -1 stands for no entry, and an entry that is not found is skipped as well.
void RunNestedEntry(Guest& g, u32 w, s32 i, s32 j) {
  if (i == -1 || j == -1) return;
  const u32 entry = g.Call(guest::script::routine::GetNestedListEntry, w, static_cast<u32>(i), static_cast<u32>(j));
  if (entry != 0) g.Call(guest::script::routine::CreateWorldRecordPair, w, entry + kNestedEntryAction);
}
GUEST_FUNCTION(0x8225CC90, RunNestedEntry);

// Bit 0 of flags asks for the storage to be freed after the destructor; with 0 the object is
// destroyed in place. After a free the returned address must not be dereferenced.
u32 DeleteGlobalStateObject(Guest& g, u32 w, u32 flags) {
  g.Call(guest::script::routine::GlobalStateObjectDestructor, w);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, w);
  return w;
}
GUEST_FUNCTION(0x8225C8D0, DeleteGlobalStateObject);

}  // namespace corvale::guest::app
