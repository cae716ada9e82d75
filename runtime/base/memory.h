#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
