// Sphere and box queries against the Class556 object of a query's target.
#include "guest/core/objects.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

// Offsets along the chain QueryTarget follows: the query's record at +240, the record's handle at
// +88, and at +420 of the resolved object the shapes the query runs against.
constexpr u32 kQueryFlags = 136, kQueryTargetRecord = 240, kRecordHandle = 88;
// Either bit alone stops the query before its record is read.
constexpr u32 kQueryOff = 0x1 | 0x100;
constexpr u32 kTargetShapes = 420;
constexpr u32 kInstanceMatrix = 128, kInstanceFlags = 200, kInstanceRefreshSlot = 26;
constexpr u16 kInstanceRefresh = 0x4;

// Walks from query to record to handle to object to shapes. A zero at any link returns quietly, so
// the routine runs only with a non-zero shapes address.
void QueryTarget(Guest& g, u32 query, u32 instance, u32 mode, u32 routine) {
  if (g.Read<u32>(query + kQueryFlags) & kQueryOff) return;
  const u32 record = g.Read<u32>(query + kQueryTargetRecord);
  if (record == 0) return;
  const u32 handle = g.Read<u32>(record + kRecordHandle);
  if (handle == 0) return;
  const u32 target = core::ResolveHandle(g, handle);
  if (target == 0) return;
  const u32 shapes = g.Read<u32>(target + kTargetShapes);
  if (shapes == 0) return;
  // Must precede the call below, which passes the matrix by address. Coming after the early
  // returns, the refresh is skipped when there is nothing to query.
  if (g.Read<u16>(instance + kInstanceFlags) & kInstanceRefresh) g.CallVirtual(instance, kInstanceRefreshSlot);
  g.CallAt(routine, query, instance, shapes, instance + kInstanceMatrix, mode, 0u, 1u);
}

}  // namespace

// (query, instance, mode).
void Class29OnSphereHit(Guest& g, u32 query, u32 instance, u32 mode) {
  QueryTarget(g, query, instance, mode, AddressOf(guest::world::routine::SphereQueryClass556));
}
GUEST_FUNCTION(0x821097F8, Class29OnSphereHit);
void Class29OnBoxHit(Guest& g, u32 query, u32 instance, u32 mode) {
  QueryTarget(g, query, instance, mode, AddressOf(guest::world::routine::BoxQueryClass556));
}
GUEST_FUNCTION(0x821098C8, Class29OnBoxHit);

}  // namespace corvale::guest::render
