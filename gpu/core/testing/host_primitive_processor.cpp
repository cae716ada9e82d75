/*
 * Backs the primitive processor's index buffers with heap memory, so a test can read the converted
 * indices and detect writes past their end. Buffers pile up until EndFrame drops them together.
 */
#include "gpu/core/testing/host_primitive_processor.h"

#include <cstring>

namespace qel::gpu::testing {

bool HostPrimitiveProcessor::CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) {
  if (fail_builtin) return false;
  builtin_.assign(size_bytes, 0);
  fill(builtin_.data());
  builtin_created_ = true;
  return true;
}

void* HostPrimitiveProcessor::RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count, bool coalign_for_simd,
                                                          uint32_t coalignment_guest_address, uint64_t& handle_out) {
  if (on_request) on_request();
  if (fail_requests) return nullptr;
  const size_t size = size_t{index_count} * (is_32bit ? 4 : 2);
  // The 32 spare bytes cover both pointer moves below, at most 15 + 15 bytes, so the guard still
  // fits in the allocation.
  Converted buffer{is_32bit, index_count, coalign_for_simd, coalignment_guest_address,
                   std::make_unique<uint8_t[]>(size + 32 + kGuardSize), nullptr};
  uint8_t* base = buffer.storage.get();
  // Start 16-byte aligned, then move to the guest address's remainder.
  base += (16 - (reinterpret_cast<uintptr_t>(base) & 15)) & 15;
  // Guest address 0x1006 puts the indices 6 bytes past a 16-byte boundary.
  if (coalign_for_simd) base += coalignment_guest_address & 15;
  buffer.data = base;
  std::memset(base + size, kGuardByte, kGuardSize);
  // The handle is the buffer's index in `converted_`, so numbering restarts at 0 after EndFrame.
  handle_out = converted_.size();
  converted_.push_back(std::move(buffer));
  return base;
}

bool HostPrimitiveProcessor::GuardsIntact() const {
  for (const Converted& buffer : converted_) {
    const size_t size = size_t{buffer.index_count} * (buffer.is_32bit ? 4 : 2);
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (buffer.data[size + i] != kGuardByte) return false;
    }
  }
  return true;
}

void HostPrimitiveProcessor::EndFrame() {
  ClearPerFrameCache();
  converted_.clear();
}

}  // namespace qel::gpu::testing
