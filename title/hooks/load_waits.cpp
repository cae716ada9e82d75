/*
 * Zeroes a tuning record's value by scanning guest memory on a map load, and adjusts or times the
 * title's save-message wait around its own routines. The map listener hands the calling guest
 * thread's address space and memory base to the search; without a guest thread no search runs and
 * the not-found warning is logged.
 */
#include "title/hooks/load_waits.h"

#include <cstring>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"

namespace corvale::load_waits {

namespace {

qel::log::LogCategory g_log("title.load_waits", "Load-wait removal");

constexpr uint32_t kNameSize = sizeof(kRecordName);  // 18, with the zero byte
constexpr uint32_t kValueSize = 4;
constexpr uint8_t kTwo[kValueSize] = {0x40, 0x00, 0x00, 0x00};

// All bits of `protect` must be set, not just one of them, and an address without a heap counts as
// a no.
bool PageHas(const qel::kernel::GuestAddressSpace& space, uint32_t address, uint32_t protect) {
  const qel::kernel::BaseHeap* heap = space.LookupHeap(address);
  uint32_t page_protect = 0;
  uint32_t state = 0;
  return heap != nullptr && heap->QueryProtect(address, &page_protect, &state) &&
         (page_protect & protect) == protect && (state & qel::kernel::kStateCommitted) != 0;
}

// The value's first and last bytes lie in pages that can be read and written.
bool ValueWritable(const qel::kernel::GuestAddressSpace& space, uint64_t hit) {
  // The value takes bytes 80 to 83 from the hit and may lie on a later page than the name. The
  // 64-bit sum lets an end past 0xFFFFFFFF be seen instead of wrapping to a low address.
  const uint64_t last = hit + kValueOffset + kValueSize - 1;
  if (last > 0xFFFFFFFF) return false;
  return PageHas(space, static_cast<uint32_t>(hit + kValueOffset), qel::kernel::kProtectReadWrite) &&
         PageHas(space, static_cast<uint32_t>(last), qel::kernel::kProtectReadWrite);
}

}  // namespace

SearchResult ClearMinLoadTime(qel::kernel::GuestAddressSpace& space, uint8_t* base) {
  SearchResult result;
  for (uint64_t page = kSearchFirstPage; page <= kSearchLastPage; page += qel::kernel::kHeapPageSize) {
    if (!PageHas(space, static_cast<uint32_t>(page), qel::kernel::kProtectRead)) continue;
    const uint8_t* bytes = base + page;
    // The whole name must lie in one page: with 4,096-byte pages the last start tried is 4,078, so
    // the comparison never reads into a page that was not checked.
    for (uint32_t at = 0; at + kNameSize <= qel::kernel::kHeapPageSize; ++at) {
      if (bytes[at] != 'L' || std::memcmp(bytes + at, kRecordName, kNameSize) != 0) continue;
      const uint64_t hit = page + at;
      // The signature lies between the name and the value, so the pages of
      // the two hold it.
      if (!ValueWritable(space, hit)) continue;
      if (std::memcmp(base + hit + kSignatureOffset, kSignature.data(), kSignature.size()) != 0) continue;
      // Counted whatever the value is, so a later map load that finds the copies already at 0
      // reports them with none set and does not warn.
      ++result.copies;
      uint8_t* value = base + hit + kValueOffset;
      // Compared as guest big-endian bytes; a copy holding any value but 2.0 is left alone.
      if (std::memcmp(value, kTwo, kValueSize) == 0) {
        std::memset(value, 0, kValueSize);
        ++result.set;
      }
    }
  }
  return result;
}

void LoadWaitMapListener(const std::string& map) {
  if (!GetSettings().no_min_load_time.Get() || map == game_state::kFrontEndMap) return;
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  SearchResult found;
  if (thread != nullptr && thread->address_space != nullptr && thread->memory_base != nullptr) {
    found = ClearMinLoadTime(*thread->address_space, thread->memory_base);
  }
  if (found.copies > 0) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale: load_waits: LoadingMapMinTime ({}): {} copies, {} set from 2.0 to 0",
            map, found.copies, found.set);
  } else {
    QEL_LOG(g_log, qel::log::kWarning,
            "corvale: load_waits: LoadingMapMinTime not found ({}), tried again at the next map", map);
  }
}

void SaveWaitQuery(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body) {
  body(ctx, base);
  // The title's query returns its float in f1, so the answer is replaced after the body has run
  // and its other effects are kept.
  if (GetSettings().no_save_message_hold.Get()) ctx.f[1] = 0.0;
}

void SaveMessageHold(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body) {
  const int64_t start = MonotonicNs();
  body(ctx, base);
  if (game_state::LogEnabled()) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale: load_waits: save message held {:.3f} s",
            static_cast<double>(MonotonicNs() - start) / 1e9);
  }
}

void Init() { game_state::RegisterLoadWaitListener(); }

}  // namespace corvale::load_waits
