/*
 * Both overloads call xxHash's one-shot, unseeded function, so equal bytes hash alike through
 * either.
 */
#include "runtime/base/hash.h"

#include <xxhash.h>

namespace qel {

uint64_t HashXXH3(std::span<const std::byte> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

uint64_t HashXXH3(const void* data, size_t size) { return XXH3_64bits(data, size); }

}  // namespace qel
