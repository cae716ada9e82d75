#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel {

// The XXH3-64 hash (seed 0) of a byte span.
uint64_t HashXXH3(std::span<const std::byte> bytes);
uint64_t HashXXH3(const void* data, size_t size);

}  // namespace qel
