#pragma once

// A primitive processor for tests: the built-in index buffer and the
// per-frame converted buffers are host memory. Every converted buffer is
// followed by guard bytes, and a hook runs inside each buffer request.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/core/primitive_processor.h"

namespace qel::gpu::testing {

class HostPrimitiveProcessor final : public PrimitiveProcessor {
 public:
  static constexpr uint8_t kGuardByte = 0xCD;
  static constexpr size_t kGuardSize = 64;

  HostPrimitiveProcessor(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                         IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory)
      : PrimitiveProcessor(register_file, settings, memory, write_watch, shared_memory) {}
  ~HostPrimitiveProcessor() override { ShutdownCommon(); }

  using PrimitiveProcessor::ClearPerFrameCache;
  using PrimitiveProcessor::InitializeCommon;
  using PrimitiveProcessor::ShutdownCommon;

  struct Converted {
    bool is_32bit;
    uint32_t index_count;
    bool coalign_for_simd;
    uint32_t coalignment_guest_address;
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* data;
  };

  const std::vector<uint8_t>& builtin() const { return builtin_; }
  bool builtin_created() const { return builtin_created_; }
  // The converted buffer of a handle.
  const Converted& converted(uint64_t handle) const { return converted_[handle]; }
  size_t converted_count() const { return converted_.size(); }
  // Whether the guard bytes after every converted buffer are intact.
  bool GuardsIntact() const;
  // Drops this frame's converted buffers (the handles become invalid).
  void EndFrame();

  bool fail_builtin = false;
  bool fail_requests = false;
  // Runs inside every converted-buffer request, before it returns.
  std::function<void()> on_request;

 protected:
  bool CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) override;
  void* RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count, bool coalign_for_simd,
                                    uint32_t coalignment_guest_address, uint64_t& handle_out) override;

 private:
  std::vector<uint8_t> builtin_;
  bool builtin_created_ = false;
  std::vector<Converted> converted_;
};

}  // namespace qel::gpu::testing
