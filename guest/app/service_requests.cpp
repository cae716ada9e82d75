// The threaded service's side of a request: the dispatch that runs the job
// of the first request field that is set, and the creation and start of a
// world for a key.
#include <cstring>

#include "guest/app/app.h"

namespace corvale::guest::app {

void DispatchRequest(Guest& g, Ptr<ThreadedService> service) {
  ThreadedService& s = g[service];
  s.failed = 0;
  const u32 session = g.Read<u32>(globals::kCurrentSession);
  if (s.session_start != 0) {
    if ((g.CallVirtual<u32>(session, kSessionSlotStartUp) & 0xFF) == 0) g[service].failed = 1;
  } else if (!s.start_key.IsZero()) {
    g.Call(neighbour::kStartWorldInSession, session,
           service.address + static_cast<u32>(offsetof(ThreadedService, start_key)));
  } else if (!s.create_key.IsZero()) {
    g.Call(address::kCreateRequestedWorld, service.address);
  } else if (!s.slot_keys[0].IsZero() || !s.slot_keys[1].IsZero()) {
    g.Call(neighbour::kStartSlotLoads, service.address);
  } else if (!s.change_key.IsZero()) {
    g.Call(neighbour::kRunChangeRequestJob, service.address);
  } else if (s.follow_up_count > 0) {
    g.Call(neighbour::kRunFollowUpJob, service.address);
  } else {
    s.failed = 1;
  }
}
GUEST_FUNCTION(0x8225F740, DispatchRequest);

void CreateRequestedWorld(Guest& g, Ptr<ThreadedService> service) {
  const u32 world =
      g.Call<u32>(address::kGetOrCreateWorld, g.Read<u32>(globals::kCurrentSession),
                  service.address + static_cast<u32>(offsetof(ThreadedService, create_key)), 1u);
  g[service].created_world = world;
  if (world == 0) g[service].failed = 1;
}
GUEST_FUNCTION(0x8225F280, CreateRequestedWorld);

u32 GetOrCreateWorld(Guest& g, u32 session, Ptr<WorldKey> key, u32 start_flag) {
  if (g[key].IsZero()) return 0;
  const u32 current = g.Read<u32>(globals::kCurrentWorld);
  if (current != 0 && g.At<WorldKey>(current + kWorldKeyOffset) == g[key]) return current;
  const u32 lookup = g.Call<u32>(neighbour::kLookUpWorldKey, session, key.address);
  const u32 world = g.Call<u32>(neighbour::kCreateWorldObject, session, key.address, lookup);
  if (world == 0) return 0;
  if ((g.Call<u32>(address::kStartNewWorld, world, start_flag) & 0xFF) == 0) {
    g.CallVirtual(world, kWorldSlotDelete, 1u);
    return 0;
  }
  return world;
}
GUEST_FUNCTION(0x8225EA10, GetOrCreateWorld);

u32 StartNewWorld(Guest& g, u32 world, u32 start_flag) {
  if ((g.Call<u32>(neighbour::kCoreObjectStartUp, world) & 0xFF) == 0) return 0;
  if (g.Read<s32>(globals::kEntryTableGate) > 0) g.Call(neighbour::kRegisterWorldEntries, world, globals::kEntryTable);
  if ((start_flag & 0xFF) == 0) return 1;

  u8 record[16];
  std::memcpy(record, g.Host(globals::kPendingStartRecord), sizeof(record));
  bool record_set = false;
  for (u8 byte : record) record_set |= byte != 0;
  const s32 i = g.Read<s32>(globals::kPendingStartI);
  const s32 j = g.Read<s32>(globals::kPendingStartJ);
  if (record_set) {
    g.Call(neighbour::kRunNestedEntryAction, world, globals::kPendingStartRecord);
    std::memset(g.Host(globals::kPendingStartRecord), 0, sizeof(record));
  } else if (i >= 0 && j >= 0) {
    g.Call(neighbour::kRunNestedEntry, world, i, j);
    g.Write<s32>(globals::kPendingStartI, -1);
    g.Write<s32>(globals::kPendingStartJ, -1);
  } else if (g.Read<u32>(world + kWorldStartEntryWord) != 0) {
    GuestFrame frame(g, 8);
    const u32 out_i = frame.Locals();
    const u32 out_j = out_i + 4;
    if ((g.Call<u32>(neighbour::kFindStartEntry, world, out_i, out_j) & 0xFF) != 0) {
      g.Call(neighbour::kRunNestedEntry, world, g.Read<s32>(out_i), g.Read<s32>(out_j));
    }
  }
  return 1;
}
GUEST_FUNCTION(0x8225DEC8, StartNewWorld);

}  // namespace corvale::guest::app
