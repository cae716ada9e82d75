// The readers of the pending-record list that a world message carries, and
// the two tests of the threaded service's state that the script layer asks
// before it reads or sends.
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_messages.h"

namespace corvale::guest::script {

namespace {


// The list area holds 100 records of 20 bytes.
constexpr s32 kPendingRecordCapacity = 100;
constexpr u32 kPendingRecordSize = 20;

// Reads the count and the records into the pending-record list. A count that
// is zero or negative reads no record. A count above the list's capacity reads
// the records that fit, stores that count and ends the message: the rest of the
// stream cannot be parsed, so its cursor moves to its end.
void ReadPendingRecordList(Guest& g, u32 stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadS32, stream, frame.Locals(), 32, 1u);
  const s32 count = g.Read<s32>(frame.Locals());
  const s32 kept = std::min(count, kPendingRecordCapacity);
  g.Write<s32>(guest::core::title::kPendingBatchCount, kept);
  for (s32 i = 0; i < kept; ++i) {
    g.Call(guest::script::routine::ReadRefCounterRecord,
           guest::core::title::kPendingEventBatch + kPendingRecordSize * static_cast<u32>(i), stream);
  }
  if (count > kPendingRecordCapacity) {
    GUEST_LOG_ONCE(kWarning, "corvale: a pending-record list longer than 100 records ended its message");
    SkipRest(g, stream);
  }
}

}  // namespace

// (ignored word, bit stream).
void ReadPendingRecords(Guest& g, u32, u32 stream) { ReadPendingRecordList(g, stream); }
GUEST_FUNCTION(0x821A11A8, ReadPendingRecords);

// (object, bit stream): the object's reference at +908, the list, then the
// object's flag 0x00040000 at +360.
void ReadPendingRecordsForObject(Guest& g, u32 object, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, object + 908, stream);
  ReadPendingRecordList(g, stream);
  g.Write<u32>(object + 360, g.Read<u32>(object + 360) | 0x00040000);
}
GUEST_FUNCTION(0x821A1288, ReadPendingRecordsForObject);

// (object, bit stream): what ReadPendingRecordsForObject reads: the object's
// reference at +908, the list's count (32 bits, compact) and each record in
// its pending-record form. A count beyond the list's capacity writes the
// records the list holds, with that count.
void WritePendingRecordsForObject(Guest& g, u32 object, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, object + 908, Ptr<core::BitStream>(stream));
  const s32 count = std::min(g.Read<s32>(guest::core::title::kPendingBatchCount), kPendingRecordCapacity);
  g.Call(guest::core::routine::BitStreamWriteS32, Ptr<core::BitStream>(stream), count, 32, u8{1});
  for (s32 i = 0; i < count; ++i) {
    g.Call(guest::script::routine::KeyedPairRecordWrite,
           guest::core::title::kPendingEventBatch + kPendingRecordSize * static_cast<u32>(i), stream);
  }
}
GUEST_FUNCTION(0x821A1218, WritePendingRecordsForObject);

// (match flag) -> 1 when the service exists and its state words match.
u32 ThreadedServiceTestState(Guest& g, u8 flag) {
  const u32 service = g.Call(guest::script::routine::ThreadedServiceInstance);
  if (service == 0) return 0;
  return g.Call(guest::script::routine::MatchesWorldKey, service, flag) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821A0830, ThreadedServiceTestState);

// () -> 1 while pending records wait, or while the service runs a request
// whose follow-up word's top bit is clear.
u32 IsServiceBusy(Guest& g) {
  if (g.Read<s32>(guest::core::title::kPendingBatchCount) > 0) return 1;
  const u32 service = g.Call(guest::script::routine::ThreadedServiceInstance);
  if (service == 0) return 0;
  const bool busy = (g.Read<u32>(service + offsetof(app_services::ThreadedService, flags)) & app_services::kServiceBusy) != 0;
  const bool held = (g.Read<u8>(service + 2104) & 0x80) != 0;
  return busy && !held ? 1 : 0;
}
GUEST_FUNCTION(0x821A0998, IsServiceBusy);

}  // namespace corvale::guest::script

namespace corvale::guest::script {

// (registry context) the type-24 callback: a 128-byte parameter object placed
// in the context's 1,200-byte arena (its used count at +1200) and initialised;
// 0 (logged, count unchanged) when it would not fit.
u32 AdvanceBlockAndRun(Guest& g, u32 context) {
  const u32 placed = PlaceCountedRecord(g, context, 128);
  if (placed == 0) return 0;
  return g.Call(guest::script::routine::InitParamObject, placed);
}
GUEST_FUNCTION(0x821A18C8, AdvanceBlockAndRun);

}  // namespace corvale::guest::script
