#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::memory {

// Copies `count` 32-bit words from `source` to `destination`, swapping the
// byte order of each (guest big-endian words to host order and back). The
// aligned form expects both pointers aligned to 32 bytes; the unaligned form
// takes any addresses. The ranges must not overlap unless they are the same.
void copy_and_swap_32_aligned(void* destination, const void* source, size_t count);
void copy_and_swap_32_unaligned(void* destination, const void* source, size_t count);

}  // namespace qel::memory
