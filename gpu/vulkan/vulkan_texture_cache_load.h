#pragma once
// Sizes and places of texture loads: where each loaded level goes in the
// scratch buffer that the load shaders write and the copy to the image
// reads, the guest source ranges they read, and the bookkeeping of the
// resolution-scaled resolve buffer (its range arithmetic, committed units and
// barriers). Every size is computed in 64 bits: guest fetch constants can ask
// for more than 32 bits hold.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gpu/core/texture_cache.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/texture_load_constants.h"
#include "gpu/vulkan/vulkan_texture_host_formats.h"

namespace qel::gpu::vulkan {

// One storage level of a load (a level of its own, or a packed mip tail) in
// the scratch buffer.
struct TextureLoadStorageLevel {
  uint32_t level = 0;
  uint64_t host_offset = 0;      // of the first layer
  uint32_t row_length = 0;       // in host blocks
  uint32_t rows = 0;             // of host blocks
  uint32_t depth = 1;            // slices per layer
  uint64_t layer_size = 0;       // bytes
};

struct TextureLoadPlan {
  std::vector<TextureLoadStorageLevel> storage_levels;
  uint32_t layers = 1;
  uint64_t scratch_size = 0;
};

struct TextureLoadPlanInputs {
  uint32_t scale_x = 1;
  uint32_t scale_y = 1;
  // From the load shader: destination bytes per host block and log2 of the
  // guest blocks one thread handles.
  uint32_t bytes_per_host_block = 4;
  uint32_t blocks_per_thread_log2 = 0;
  bool block_compressed = false;
  // What one storage buffer binding may cover.
  uint64_t max_scratch_size = UINT32_MAX;
};

// Lays out the levels of a load (the base when `load_base`, the mips when
// `load_mips`). False when the scratch buffer would be larger than one
// binding may cover; the plan then holds the size that was asked for.
bool PlanTextureLoad(const TextureKey& key, const xenos::GuestTextureLayout& layout, bool load_base, bool load_mips,
                     const TextureLoadPlanInputs& inputs, TextureLoadPlan& plan);

// The constants of the first layer of a storage level.
TextureLoadConstants MakeTextureLoadConstants(const TextureKey& key, const xenos::GuestTextureLayout& layout,
                                              const TextureLoadStorageLevel& level,
                                              const TextureLoadPlanInputs& inputs);

// The SPIR-V of a load shader (`TextureCache::GetLoadShaderInfo` numbering);
// empty when it is not built.
std::span<const uint32_t> GetTextureLoadShaderSpirv(uint32_t load_shader);
// The resolution-scaled variant, reading the scaled resolve buffer; empty
// for load shaders that have none.
std::span<const uint32_t> GetTextureLoadShaderScaledSpirv(uint32_t load_shader);

// Destination bytes per host block of a load shader's output (a texel
// unless the host format is block-compressed).
uint32_t GetTextureLoadBytesPerHostBlock(uint32_t load_shader, bool block_compressed);

// The bytes of a guest range that a load reads from the shared memory:
// `page` x 4096 plus the size rounded up to 2^alignment_log2. False when it
// runs past the 512 MiB of guest memory.
bool GetTextureLoadSourceRange(uint32_t page, uint32_t size, uint32_t alignment_log2, uint64_t& offset,
                               uint64_t& length);

// The resolution-scaled image of all 512 MiB of guest memory: the range
// arithmetic, which commit units hold memory, and the barriers between the
// resolves that write it and the loads that read it.
class ScaledResolveBuffer {
 public:
  static constexpr uint64_t kGuestSize = uint64_t(512) << 20;

  // Gets memory for a run of commit units: (byte offset, byte size) -> ok.
  using CommitRun = std::function<bool(uint64_t offset, uint64_t size)>;
  // Records a barrier on (offset, size) of the buffer from reads and writes
  // (`from_writes`) or reads only to reads and writes (`to_writes`) or reads.
  using Barrier = std::function<void(uint64_t offset, uint64_t size, bool from_writes, bool to_writes)>;

  // `granularity_log2` < 0: the whole buffer is backed from the start.
  ScaledResolveBuffer(uint32_t scale_x, uint32_t scale_y, int32_t granularity_log2);

  // The commit unit of a sparse buffer of `size` bytes whose memory must be
  // aligned to 2^alignment_log2: at least 4 MiB and at most 1024 units.
  static int32_t SparseGranularityLog2(uint64_t size, uint32_t alignment_log2);

  uint64_t size() const { return size_; }
  bool GetRange(uint32_t start, uint32_t length, uint32_t alignment_log2, uint64_t& offset_out,
                uint64_t& length_out) const;
  bool Commit(uint32_t start, uint32_t length, uint32_t alignment_log2, const CommitRun& commit);
  bool IsCommitted(uint64_t unit) const;

  void MarkWritten(uint64_t start, uint64_t length, const Barrier& barrier);
  void UseForReading(const Barrier& barrier);
  bool IsWriting() const { return writing_; }

 private:
  uint32_t scale_x_, scale_y_;
  uint64_t size_;
  int32_t granularity_log2_;
  std::vector<uint64_t> committed_;
  bool writing_ = false;
  uint64_t pending_start_ = 0, pending_length_ = 0;
};

}  // namespace qel::gpu::vulkan
