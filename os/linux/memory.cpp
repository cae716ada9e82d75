/*
 * Gets aligned blocks from malloc or posix_memalign, both of which free() releases.
 */
#include "os/memory.h"

#include <unistd.h>

#include <cstdlib>

namespace corvale::os {

void* AllocateAligned(size_t size, size_t alignment) {
  // posix_memalign rejects alignments below a pointer's size, such as 1; malloc covers those.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void FreeAligned(void* block) { std::free(block); }

size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace corvale::os
