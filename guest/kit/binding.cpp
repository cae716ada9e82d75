/*
 * Turns the linked binding records into one winning function per guest address. ResolveBindings
 * checks each record's address and function, sorts pointers to the records by address, then
 * gathers the records of one address into a slot per kind and picks a winner. The first fault
 * found ends the work with an error, so a caller gets either the complete table in ascending
 * address order or none of it.
 */
#include "guest/kit/binding.h"

#include <algorithm>

#include <fmt/format.h>

#include "guest/kit/sections.h"

namespace corvale::guest {

QEL_SECTION_RECORDS(BindingRecord, qelbind, LinkedBindings)
QEL_SECTION_RECORDS(std::byte, qelguest, GuestCodeSection)

qel::Expected<std::vector<ResolvedBinding>> ResolveBindings(std::span<const BindingRecord> records) {
  std::vector<const BindingRecord*> sorted;
  sorted.reserve(records.size());
  for (const BindingRecord& record : records) {
    // The subtraction is unsigned, so an address below the base wraps to a large number and this
    // one comparison tests both ends of the range.
    const bool in_code = record.address - kCodeBase < kCodeSize;
    const bool stand_in = record.address - kStandInBase < 4 * kStandInSlots && record.kind == BindingKind::kBody;
    if ((record.address & 3) != 0 || (!in_code && !stand_in)) {
      return qel::MakeError(qel::kErrorInvalidArgument,
                            fmt::format("binding {} at {:08X} is misaligned or outside the code range {:08X}-{:08X}",
                                        record.name, record.address, kCodeBase, kCodeBase + kCodeSize));
    }
    if (record.function == nullptr) {
      return qel::MakeError(qel::kErrorInvalidArgument, fmt::format("binding {} has no function", record.name));
    }
    sorted.push_back(&record);
  }
  // Sorting puts the records of one address side by side, which the grouping loop below relies on.
  std::sort(sorted.begin(), sorted.end(), [](const BindingRecord* a, const BindingRecord* b) {
    return a->address != b->address ? a->address < b->address : a->kind < b->kind;
  });

  std::vector<ResolvedBinding> out;
  for (size_t i = 0; i < sorted.size();) {
    const u32 address = sorted[i]->address;
    const BindingRecord* body = nullptr;
    const BindingRecord* override_fn = nullptr;
    const BindingRecord* import = nullptr;
    for (; i < sorted.size() && sorted[i]->address == address; ++i) {
      const BindingRecord* record = sorted[i];
      const BindingRecord** slot = record->kind == BindingKind::kBody       ? &body
                                   : record->kind == BindingKind::kOverride ? &override_fn
                                                                            : &import;
      // A filled slot means a second record of the same kind; a body and an override at one
      // address use different slots and may stand together.
      if (*slot != nullptr) {
        return qel::MakeError(qel::kErrorInvalidArgument,
                              fmt::format("guest address {:08X} is bound twice: {} and {}", address, (*slot)->name,
                                          record->name));
      }
      *slot = record;
    }
    if (import && (body || override_fn)) {
      return qel::MakeError(qel::kErrorInvalidArgument,
                            fmt::format("import thunk {:08X} ({}) also has a function bound", address, import->name));
    }
    const BindingRecord* winner = override_fn ? override_fn : body ? body : import;
    // Import thunks carry no argument mask.
    const u32 mask = import ? 0 : (body ? body->mask : winner->mask);
    // The entry points into the caller's records through `body`, so those must outlive the result.
    out.push_back({address, mask, winner->function, winner->symbol, winner->name, winner->kind, body});
  }
  return out;
}

}  // namespace corvale::guest
