/*
 * Fills a table in guest memory that maps guest code addresses to host functions, and publishes
 * the one binding that lookups go through. Bind and Patch both go through Write, which checks the
 * records, opens the pages, stores the slots, counts the change and closes the pages again. The
 * change count lets callers that cache a lookup notice that it may be stale.
 */
#include "runtime/ppc/image.h"

#include <atomic>
#include <cstring>

#include <fmt/format.h>

namespace qel::ppc {
namespace {

std::atomic<const ImageBinding*> g_active{nullptr};

// Counts a change of a lookup table, after its slots are written.
void CountLookupTableChange() {
  // Steps of two from 1 give 1, 3, 5 and so on, and the count stays odd even when it wraps. The
  // release order lets a reader that sees the new count, then passes an acquire fence, see the
  // slots written before it.
  detail::lookup_table_changes.fetch_add(2, std::memory_order_release);
  detail::lookup_table_changes_high.fetch_add(uint64_t{2} << 32, std::memory_order_release);
}

}  // namespace

std::atomic<uint32_t> detail::lookup_table_changes{1};
std::atomic<uint64_t> detail::lookup_table_changes_high{uint64_t{1} << 32};

size_t CountFunctions(const PPCFuncMapping* table) {
  // A null table counts as empty. A record with an address but no host function does not end the
  // table; it is counted, and Write then rejects it.
  size_t count = 0;
  while (table && (table[count].guest != 0 || table[count].host != nullptr)) ++count;
  return count;
}

const ImageBinding* ActiveImageBinding() { return g_active.load(std::memory_order_acquire); }

Expected<std::unique_ptr<ImageBinding>> ImageBinding::Bind(const PPCImage& image, GuestMemory& memory) {
  if (uint64_t{image.lookup_table} + LookupTableBytes(image) > GuestMemory::kSpaceSize) {
    return MakeError(kErrorInvalidArgument, "the lookup table does not fit the guest space");
  }
  // Refuses a second binding before any guest memory is written; the compare-exchange below
  // settles the case of two threads that both get past this test.
  if (g_active.load(std::memory_order_acquire) != nullptr) {
    return MakeError(kErrorFailed, "another guest image is already bound");
  }
  std::unique_ptr<ImageBinding> binding(new ImageBinding(image, memory));
  const size_t count = CountFunctions(image.functions);
  if (auto written = binding->Write({image.functions, count}, true); !written) return std::unexpected(written.error());
  binding->function_count_ = count;
  const ImageBinding* expected = nullptr;
  if (!g_active.compare_exchange_strong(expected, binding.get(), std::memory_order_acq_rel)) {
    return MakeError(kErrorFailed, "another guest image is already bound");
  }
  return binding;
}

ImageBinding::~ImageBinding() {
  const ImageBinding* self = this;
  // Also runs for a binding that Bind gave up on, so the active pointer is cleared only if it
  // points to this one.
  g_active.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  (void)memory_.Unprotect(image_.lookup_table, LookupTableBytes(image_));
  CountLookupTableChange();
}

Expected<> ImageBinding::Write(std::span<const PPCFuncMapping> records, bool clear) {
  const uint32_t range = LookupRangeSize(image_);
  for (const PPCFuncMapping& record : records) {
    // An address below the code base wraps to a huge offset, so one comparison rejects both ends:
    // base 0x82000000 and guest 0x81FFFFFC give 0xFFFFFFFC. The records are all checked before the
    // first write, so a bad one leaves the table as it was.
    const uint32_t offset = record.guest - image_.code_base;
    if (offset >= range || (offset & 3) != 0 || record.host == nullptr) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("function record {:08X} is outside the lookup range or misaligned", record.guest));
    }
  }
  if (auto unprotected = memory_.Unprotect(image_.lookup_table, LookupTableBytes(image_)); !unprotected) {
    return unprotected;
  }
  auto* slots = reinterpret_cast<PPCFunc**>(memory_.Translate(image_.lookup_table));
  if (clear) std::memset(slots, 0, LookupTableBytes(image_));
  // Guest 0x82000010 with base 0x82000000 has offset 0x10 and lands in slot 4, byte 0x20 of the
  // table. When two records name the same address, the later one wins.
  for (const PPCFuncMapping& record : records) slots[(record.guest - image_.code_base) / 4] = record.host;
  CountLookupTableChange();
  return memory_.ProtectReadOnly(image_.lookup_table, LookupTableBytes(image_));
}

Expected<> ImageBinding::Patch(std::span<const PPCFuncMapping> records) { return Write(records, false); }

PPCFunc* ImageBinding::Lookup(uint32_t address) const {
  const uint32_t offset = address - image_.code_base;
  if (offset >= LookupRangeSize(image_)) return nullptr;
  auto* slots = reinterpret_cast<PPCFunc* const*>(memory_.Translate(image_.lookup_table));
  // The division drops the low two address bits, so 0x82000012 reads the slot of 0x82000010. Slots
  // with no function hold null.
  return slots[offset / 4];
}

}  // namespace qel::ppc
