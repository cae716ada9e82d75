#include "os/memory.h"

#include <cstdlib>

namespace corvale::os {

void* AllocateAligned(size_t size, size_t alignment) {
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void FreeAligned(void* block) { std::free(block); }

}  // namespace corvale::os
