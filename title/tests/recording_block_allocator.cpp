/*
 * Stands behind the allocation operators and notes their calls in thread-local state, so other
 * threads neither show up in a recording nor use up its failures. StartRecording arms it, NewBlock
 * and DeleteBlock report through Record, and StopRecording copies the calls out.
 */
#include "title/tests/recording_block_allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "os/memory.h"
#include "runtime/base/memory.h"

namespace corvale::testing {
namespace {

// No allocation may happen in here: these run inside the operators.
thread_local bool t_recording = false;
thread_local int t_failures = 0;
thread_local int t_count = 0;
// A fixed array, because a growing container would allocate and so call back into NewBlock.
thread_local BlockCall t_calls[4];

void Record(const BlockCall& call) {
  if (!t_recording) return;
  // Calls past the fourth are counted but not kept: six calls return 6 with the first four stored.
  if (t_count < 4) t_calls[t_count] = call;
  ++t_count;
}

}  // namespace

void StartRecording(int failures) {
  t_count = 0;
  t_failures = failures;
  t_recording = true;
}

int StopRecording(BlockCall (&calls)[4]) {
  t_recording = false;
  // Copies all four slots; those past the returned count are not from this recording.
  for (int i = 0; i < 4; ++i) calls[i] = t_calls[i];
  return t_count;
}

}  // namespace corvale::testing

namespace qel::memory::detail {

void* NewBlock(uint64_t size, uint64_t alignment, AllocType type, bool throws, uint32_t /*tag*/) {
  using namespace corvale::testing;
  void* block = nullptr;
  if (t_recording && t_failures > 0) {
    --t_failures;
  } else {
    // Aligned blocks the system's way (on Windows they need their own free).
    block = corvale::os::AllocateAligned(size ? size : 1, std::max<uint64_t>(alignment, alignof(std::max_align_t)));
  }
  // Recorded before the throw, so a failed request shows up too, with a null block. Size and
  // alignment are noted as asked for, though a size of 0 is served as 1.
  Record({true, block, size, alignment, static_cast<uint32_t>(type), throws});
  if (!block && throws) throw std::bad_alloc();
  return block;
}

void DeleteBlock(void* block, uint64_t size, AllocType type, uint32_t /*tag*/) {
  using namespace corvale::testing;
  Record({false, block, size, 0, static_cast<uint32_t>(type), false});
  corvale::os::FreeAligned(block);
}

}  // namespace qel::memory::detail
