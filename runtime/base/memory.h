#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"

namespace qel::memory {

// Allocation tags: the program's own allocations carry tag 0; plug-ins name
// theirs (3 "GPU", 6 "HID").
inline constexpr uint32_t kMaxTags = 16;

struct TagCounters {
  uint64_t live_blocks = 0;
  uint64_t total_blocks = 0;
};

// Names an allocation tag (for reports). Tags at or beyond kMaxTags are ignored.
void SetTagName(uint32_t tag, std::string_view name);
std::string_view GetTagName(uint32_t tag);
TagCounters GetTagCounters(uint32_t tag);

// Named counters that modules register for reports (counter type 0 counts
// events). Names are unique; at most kMaxCounters exist.
inline constexpr uint32_t kMaxCounters = 256;

struct CounterInfo {
  std::string name;
  uint32_t type = 0;
};

// Registers a counter and returns its identifier. Fails on an empty name, a
// name that is already registered, or a full table.
Expected<uint32_t> RegisterCounter(std::string_view name, uint32_t type);
// Every registered counter, in registration order (the identifier is the index).
std::vector<CounterInfo> GetCounters();

namespace detail {

enum AllocType : uint32_t {
  kSingle = 0,
  kArray = 1,
};

// Allocates a block of `size` bytes aligned to `alignment` (0: the default
// alignment of operator new). With `throws` set, exhaustion raises
// std::bad_alloc and the result is never null; otherwise null is returned.
void* NewBlock(uint64_t size, uint64_t alignment, AllocType type, bool throws, uint32_t tag = 0);

// Releases a block from NewBlock. `size` is 0 when the caller does not know it.
// A null address is ignored.
void DeleteBlock(void* block, uint64_t size, AllocType type, uint32_t tag = 0);

}  // namespace detail
}  // namespace qel::memory
