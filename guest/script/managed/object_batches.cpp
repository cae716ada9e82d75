// Batched object acquisition: every object a list of requests names (a type
// and a 64-bit key) is found in the global state object or loaded from its
// package or its own file, then walked with its requester's visitor word.
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/counted_arrays.h"

namespace corvale::guest::script::managed {

namespace {

namespace cr = guest::core::routine;
namespace pr = guest::platform::routine;

// The working table: at most this many requests per pass, 20 bytes each.
constexpr u32 kBatchSize = 100;
constexpr u32 kEntrySize = 20;
constexpr u32 kPathSize = 256;

// A request: +0 type, +4 result, +8/+12 key, +16 visitor word.
constexpr u32 kRequestSize = 20;
constexpr u32 kRequestType = 0, kRequestResult = 4, kRequestKey = 8, kRequestVisitor = 16;
// A working entry: +0/+4 key (so the entry's address is the key's), +8 type,
// +12 visitor word, +16 the request's index in the batch.
constexpr u32 kEntryType = 8, kEntryVisitor = 12, kEntryIndex = 16;

// Switches the container arena's locking mode, under the arena's own lock.
void SetLockingMode(Guest& g, u32 arena, bool on) {
  if (arena == 0) return;  // a container outside every heap has no arena to switch
  const u32 lock = arena + static_cast<u32>(offsetof(core::HeapArena, lock));
  const u32 flags = arena + static_cast<u32>(offsetof(core::HeapArena, flags));
  g.Call(pr::RtlEnterCriticalSection, lock);
  const u32 word = g.Read<u32>(flags);
  g.Write<u32>(flags, on ? (word | core::kArenaLocking) : (word & ~core::kArenaLocking));
  g.Call(pr::RtlLeaveCriticalSection, lock);
}

void Visit(Guest& g, u32 object, u32 visitor) { g.CallVirtual(object, members::kSlotVisitMembers, visitor, 0u, 0u, 0u, 1u); }

u32 AcquireBatch(Guest& g, u32 count, u32 requests) {
  GuestFrame frame(g, kBatchSize * kEntrySize + kPathSize + sizeof(core::ArchiveInfo));
  const u32 table = frame.Locals();
  const u32 path = table + kBatchSize * kEntrySize;
  const u32 header = path + kPathSize;
  const auto entry = [&](u32 i) { return table + kEntrySize * i; };
  const auto request = [&](u32 e) { return requests + kRequestSize * g.Read<u32>(e + kEntryIndex); };

  for (u32 i = 0; i < kBatchSize; ++i) {
    g.Write<u32>(entry(i), 0);
    g.Write<u32>(entry(i) + 4, 0);
  }
  for (u32 k = 0; k < count; ++k) {
    const u32 r = requests + kRequestSize * k, e = entry(k);
    g.Write<u32>(e, g.Read<u32>(r + kRequestKey));
    g.Write<u32>(e + 4, g.Read<u32>(r + kRequestKey + 4));
    g.Write<u32>(e + kEntryType, g.Read<u32>(r + kRequestType));
    g.Write<u32>(e + kEntryVisitor, g.Read<u32>(r + kRequestVisitor));
    g.Write<u32>(e + kEntryIndex, k);
  }
  SortRecordArray(g, table, count, 0);

  const auto repeat = [&](u32 i) {
    if (i == 0) return false;
    const u32 e = entry(i), before = entry(i - 1);
    return g.Read<u32>(e + kEntryType) == g.Read<u32>(before + kEntryType) && g.Read<u32>(e) == g.Read<u32>(before) &&
           g.Read<u32>(e + 4) == g.Read<u32>(before + 4);
  };
  const auto copy_previous = [&](u32 i) {
    const u32 result = g.Read<u32>(request(entry(i - 1)) + kRequestResult);
    g.Write<u32>(request(entry(i)) + kRequestResult, result);
    return result;
  };

  const u32 container = g.Read<u32>(guest::core::title::kGlobalStateObject);
  const u32 heap = g.Call(cr::FindHeapForPointer, container);
  const u32 arena = heap != 0 ? g.Read<u32>(heap + members::kHeapArenaOffset) : 0;

  // First pass: objects present are taken; a missing one's package is loaded
  // (the request's result is 0 until the second pass, whatever it held).
  for (u32 i = 0; i < count; ++i) {
    if (repeat(i)) {
      copy_previous(i);
      continue;
    }
    const u32 e = entry(i), type = g.Read<u32>(e + kEntryType);
    const u32 found = g.Call(cr::FindRecordObject, container, type, e, u8{1});
    g.Write<u32>(request(e) + kRequestResult, found);
    if (found != 0) continue;
    SetLockingMode(g, arena, true);
    g.Write<u8>(path, 0);
    g.Call(cr::DescribeTypedId, type, e, path);
    g.Call(cr::LoadObjectRecordFile, container, path);
    SetLockingMode(g, arena, false);
  }

  // Second pass: what is still missing is made from its own file; every
  // request with an object gets its visit.
  u32 batch = 1;
  for (u32 i = 0; i < count; ++i) {
    const u32 e = entry(i), r = request(e);
    if (repeat(i)) {
      if (const u32 result = copy_previous(i)) Visit(g, result, g.Read<u32>(e + kEntryVisitor));
      continue;
    }
    if (const u32 result = g.Read<u32>(r + kRequestResult)) {
      Visit(g, result, g.Read<u32>(e + kEntryVisitor));
      continue;
    }
    const u32 type = g.Read<u32>(e + kEntryType);
    g.Write<u8>(path, 0);
    g.Call(cr::BuildObjectFilePath, type, e, u8{0}, u8{0}, path, u8{0}, u8{0});
    for (u32 b = 0; b < sizeof(core::ArchiveInfo); b += 4) g.Write<u32>(header + b, 0);
    if ((g.Call(cr::LoadArchiveInfo, path, Ptr<core::ArchiveInfo>(header)) & 0xFF) == 0) {
      g.Write<u32>(r + kRequestResult, 0);
      batch = 0;
      continue;
    }
    SetLockingMode(g, arena, true);
    const u32 object = g.Call(cr::CreateAndLoadRecordObject, container, type, e,
                                   g.Read<u32>(header + static_cast<u32>(offsetof(core::ArchiveInfo, word56))), 0u, 0u);
    SetLockingMode(g, arena, false);
    g.Write<u32>(r + kRequestResult, object);
    if (object != 0) Visit(g, object, g.Read<u32>(e + kEntryVisitor));
  }
  return batch;
}

}  // namespace

// The working table holds 100 requests: a longer list is taken 100 at a time
// (a repeat is then known only within its hundred; a later hundred finds the
// object the earlier one loaded).
u32 AcquireObjectBatch(Guest& g, s32 count, u32 requests) {
  u32 result = 1;
  for (s32 done = 0; done < count; done += static_cast<s32>(kBatchSize)) {
    const u32 n = std::min(static_cast<u32>(count - done), kBatchSize);
    if (AcquireBatch(g, n, requests + kRequestSize * static_cast<u32>(done)) == 0) result = 0;
  }
  return result;
}
GUEST_FUNCTION(0x821C6CB8, AcquireObjectBatch);

}  // namespace corvale::guest::script::managed
