// The threaded service's side of a request: the dispatch that runs the job
// of the first request field that is set, and the creation and start of a
// world for a key.
#include <cstring>

#include "guest/app/app.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

void DispatchRequest(Guest& g, Ptr<ThreadedService> service) {
  ThreadedService& s = g[service];
  s.failed = 0;
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (s.session_start != 0) {
    if ((g.CallVirtual<u32>(session, kSessionSlotStartUp) & 0xFF) == 0) g[service].failed = 1;
  } else if (!s.start_key.IsZero()) {
    g.Call(guest::script::routine::ActivateClass399ForKey, session,
           service.address + static_cast<u32>(offsetof(ThreadedService, start_key)));
  } else if (!s.create_key.IsZero()) {
    g.Call(guest::app::routine::CreateRequestedWorld, service.address);
  } else if (!s.slot_keys[0].IsZero() || !s.slot_keys[1].IsZero()) {
    g.Call(guest::app::routine::StartSlotLoads, service.address);
  } else if (!s.change_key.IsZero()) {
    g.Call(guest::script::routine::ResolveWorldEntryObject, service.address);
  } else if (s.follow_up_count > 0) {
    g.Call(guest::script::routine::RunHeapWalkStep, service.address);
  } else {
    s.failed = 1;
  }
}
GUEST_FUNCTION(0x8225F740, DispatchRequest);

void CreateRequestedWorld(Guest& g, Ptr<ThreadedService> service) {
  const u32 world =
      g.Call(guest::app::routine::GetOrCreateWorld, g.Read<u32>(guest::core::title::kCurrentSession),
                  service.address + static_cast<u32>(offsetof(ThreadedService, create_key)), 1u);
  g[service].created_world = world;
  if (world == 0) g[service].failed = 1;
}
GUEST_FUNCTION(0x8225F280, CreateRequestedWorld);

u32 GetOrCreateWorld(Guest& g, u32 session, Ptr<WorldKey> key, u32 start_flag) {
  if (g[key].IsZero()) return 0;
  const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (current != 0 && g.At<WorldKey>(current + kWorldKeyOffset) == g[key]) return current;
  // The routine at this call loads the per-world object from its own file,
  // named by the world key (its one argument); what it loads is the
  // creation's third argument.
  const u32 lookup = g.Call(guest::script::routine::LoadClass101FromFile, key.address);
  const u32 world = g.Call(guest::script::routine::ResetSessionHeaps, session, key.address, lookup);
  if (world == 0) return 0;
  if ((g.Call(guest::app::routine::StartNewWorld, world, start_flag) & 0xFF) == 0) {
    g.CallVirtual(world, kWorldSlotDelete, 1u);
    return 0;
  }
  return world;
}
GUEST_FUNCTION(0x8225EA10, GetOrCreateWorld);

u32 StartNewWorld(Guest& g, u32 world, u32 start_flag) {
  if ((g.Call(guest::core::routine::LoadObjectAndRecords, world) & 0xFF) == 0) return 0;
  // The batch routine takes (count, requests), not the world: the count is
  // the pending word tested here, the requests the pending batch it counts.
  if (const s32 pending = g.Read<s32>(guest::core::title::kPendingBatchCount); pending > 0) {
    g.Call(guest::script::routine::AcquireObjectBatch, pending, guest::core::title::kPendingEventBatch);
  }
  if ((start_flag & 0xFF) == 0) return 1;

  u8 record[16];
  std::memcpy(record, g.Host(guest::core::title::kIdentityPair), sizeof(record));
  bool record_set = false;
  for (u8 byte : record) record_set |= byte != 0;
  const s32 i = g.Read<s32>(guest::core::title::kIdentityWords);
  const s32 j = g.Read<s32>(guest::app::title::kPendingStartJ);
  if (record_set) {
    g.Call(guest::script::routine::CreateWorldRecordPair, world, guest::core::title::kIdentityPair);
    std::memset(g.Host(guest::core::title::kIdentityPair), 0, sizeof(record));
  } else if (i >= 0 && j >= 0) {
    g.Call(guest::app::routine::RunNestedEntry, world, i, j);
    g.Write<s32>(guest::core::title::kIdentityWords, -1);
    g.Write<s32>(guest::app::title::kPendingStartJ, -1);
  } else if (g.Read<u32>(world + kWorldStartEntryWord) != 0) {
    GuestFrame frame(g, 8);
    const u32 out_i = frame.Locals();
    const u32 out_j = out_i + 4;
    if ((g.Call(guest::script::routine::FindStartEntry, world, out_i, out_j) & 0xFF) != 0) {
      g.Call(guest::app::routine::RunNestedEntry, world, g.Read<s32>(out_i), g.Read<s32>(out_j));
    }
  }
  return 1;
}
GUEST_FUNCTION(0x8225DEC8, StartNewWorld);

}  // namespace corvale::guest::app
