#include "os/memory.h"

#include <malloc.h>

#include <cstddef>

namespace corvale::os {

// The C runtime's aligned blocks must be freed by its aligned free, so every
// block is one of them.
void* AllocateAligned(size_t size, size_t alignment) {
  return ::_aligned_malloc(size, alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment);
}

void FreeAligned(void* block) { ::_aligned_free(block); }

}  // namespace corvale::os
