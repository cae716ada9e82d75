#pragma once

#include <cstddef>

namespace corvale::os {

// A block of `size` bytes aligned to `alignment` (a power of two), or null.
// Every block from here is freed with FreeAligned, whatever its alignment.
void* AllocateAligned(size_t size, size_t alignment);
void FreeAligned(void* block);

// The size of the system's memory pages (the unit of page protection).
size_t PageSize();

}  // namespace corvale::os
