#pragma once

// A block allocator for the allocation-operator test, linked in place of the
// runtime's: it serves blocks from the C heap and records the calls that the
// current thread makes while recording is on.

#include <cstdint>

namespace corvale::testing {

struct BlockCall {
  bool is_new = false;
  const void* block = nullptr;  // the block released, or the block returned
  uint64_t size = 0;
  uint64_t alignment = 0;  // allocations only
  uint32_t type = 0;
  bool throws = false;  // allocations only
};

// Records the calls of this thread until StopRecording; the next `failures`
// allocations fail (null, or std::bad_alloc for a throwing request).
void StartRecording(int failures = 0);
// The number of calls recorded (at most 4 are kept).
int StopRecording(BlockCall (&calls)[4]);

}  // namespace corvale::testing
