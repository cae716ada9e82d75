/*
 * Plans texture loads in 64-bit sizes and tracks the state of the resolution-scaled resolve
 * buffer. PlanTextureLoad turns a key and its guest layout into storage levels packed one after
 * another in a scratch buffer, and MakeTextureLoadConstants then turns one of those levels into
 * shader constants, so both must get the same key, layout and inputs. The shader lookups map a
 * load shader number to its SPIR-V. ScaledResolveBuffer records no commands and allocates no
 * device memory itself: it works out ranges, commit units and barriers and hands them to
 * callbacks.
 */
#include "gpu/vulkan/vulkan_texture_cache_load.h"

#include "gpu/core/gpu_log.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "kTextureLoad0Cs.h"
#include "kTextureLoad0ScaledCs.h"
#include "kTextureLoad1ScaledCs.h"
#include "kTextureLoad2ScaledCs.h"
#include "kTextureLoad3ScaledCs.h"
#include "kTextureLoad4ScaledCs.h"
#include "kTextureLoadConvert5ScaledCs.h"
#include "kTextureLoadConvert6ScaledCs.h"
#include "kTextureLoadConvert7ScaledCs.h"
#include "kTextureLoadConvert8ScaledCs.h"
#include "kTextureLoadConvert10ScaledCs.h"
#include "kTextureLoadConvert11ScaledCs.h"
#include "kTextureLoadConvert16ScaledCs.h"
#include "kTextureLoadConvert17ScaledCs.h"
#include "kTextureLoadConvert18ScaledCs.h"
#include "kTextureLoadConvert19ScaledCs.h"
#include "kTextureLoadConvert20ScaledCs.h"
#include "kTextureLoadConvert21ScaledCs.h"
#include "kTextureLoadConvert22ScaledCs.h"
#include "kTextureLoadConvert23ScaledCs.h"
#include "kTextureLoadConvert24ScaledCs.h"
#include "kTextureLoadConvert25ScaledCs.h"
#include "kTextureLoadConvert35ScaledCs.h"
#include "kTextureLoadConvert36ScaledCs.h"
#include "kTextureLoad1Cs.h"
#include "kTextureLoad2Cs.h"
#include "kTextureLoad3Cs.h"
#include "kTextureLoad4Cs.h"
#include "kTextureLoadConvert10Cs.h"
#include "kTextureLoadConvert11Cs.h"
#include "kTextureLoadConvert13Cs.h"
#include "kTextureLoadConvert15Cs.h"
#include "kTextureLoadConvert16Cs.h"
#include "kTextureLoadConvert17Cs.h"
#include "kTextureLoadConvert18Cs.h"
#include "kTextureLoadConvert19Cs.h"
#include "kTextureLoadConvert20Cs.h"
#include "kTextureLoadConvert21Cs.h"
#include "kTextureLoadConvert22Cs.h"
#include "kTextureLoadConvert23Cs.h"
#include "kTextureLoadConvert24Cs.h"
#include "kTextureLoadConvert25Cs.h"
#include "kTextureLoadConvert35Cs.h"
#include "kTextureLoadConvert36Cs.h"
#include "kTextureLoadConvert5Cs.h"
#include "kTextureLoadConvert6Cs.h"
#include "kTextureLoadConvert7Cs.h"
#include "kTextureLoadConvert8Cs.h"
#include "kTextureLoadDxt1Rgba8Cs.h"
#include "kTextureLoadDxtDecompress10Cs.h"
#include "kTextureLoadDxtDecompress3Cs.h"
#include "kTextureLoadDxtDecompress5Cs.h"
#include "kTextureLoadDxtDecompress6Cs.h"
#include "kTextureLoadDxtDecompress7Cs.h"
#include "kTextureLoadDxtDecompress8Cs.h"
#include "kTextureLoadDxtDecompress9Cs.h"

namespace qel::gpu::vulkan {

namespace {
// The divisor must not be zero, and value + divisor - 1 must fit in 64 bits. For example, 10 by 4
// gives (10 + 3) / 4 = 3.
uint64_t DivUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return DivUp(value, alignment) * alignment; }
// Smallest n with 2^n >= value. Subtracting 1 first keeps exact powers in place: 8 gives
// bit_width(7) = 3, while 9 gives bit_width(8) = 4. Both 0 and 1 give 0.
uint32_t CeilLog2(uint64_t value) { return value <= 1 ? 0 : uint32_t(std::bit_width(value - 1)); }
}  // namespace

// Picks the storage levels to load, then sizes them one by one, with the running scratch_size
// serving as the next level's offset. When neither the base nor a mip is wanted, the plan stays
// empty and the result is true.
bool PlanTextureLoad(const TextureKey& key, const xenos::GuestTextureLayout& layout, bool load_base, bool load_mips,
                     const TextureLoadPlanInputs& inputs, TextureLoadPlan& plan) {
  // A reused plan would otherwise keep its old levels, and the offsets below would start from the
  // old total.
  plan = TextureLoadPlan();
  const auto& info = xenos::GetTextureFormatInfo(key.GetFormat());
  const bool is_3d = key.GetDimension() == xenos::DataDimension::k3D;
  // Slices of a 3D texture are counted in each level's depth instead, since they shrink with the
  // mip level and array layers do not.
  plan.layers = is_3d ? 1 : key.GetDepthOrArraySize();
  const uint32_t host_block_width = inputs.block_compressed ? info.block_width : 1;
  const uint32_t host_block_height = inputs.block_compressed ? info.block_height : 1;
  // Rows are padded to what one shader thread writes, so a thread at the right edge stays inside
  // its row. Uncompressed output is counted in texels, so the guest block width goes in too:
  // 4-wide blocks with 4 blocks per thread give 4 << 2 = 16, and a 100-texel row becomes 112.
  // Compressed output counts blocks: the same row is 25 blocks, padded to 28.
  const uint64_t row_alignment = uint64_t(inputs.block_compressed ? 1 : info.block_width)
                                 << inputs.blocks_per_thread_log2;

  // Storage levels: a level of its own below the packed tail, one shared
  // storage level from the tail on. A tail starting at level 0 keeps the
  // base (storage level 0) and the mips (storage level 1) apart.
  std::vector<uint32_t> levels;
  const uint32_t packed = layout.packed_level;
  // A texture with mip_max_level 0 adds no mip level even when the caller asks for mips.
  const bool has_mips = load_mips && key.mip_max_level > 0;
  if (packed == 0) {
    if (load_base) levels.push_back(0);
    if (has_mips) levels.push_back(1);
  } else if (load_base || has_mips) {
    const uint32_t first = load_base ? 0 : 1;
    const uint32_t last = has_mips ? key.mip_max_level : 0;
    // Clamping both ends to the tail folds the levels inside it into one entry. With the tail at 3
    // and mip_max_level 6, base and mips give 0, 1, 2, 3; mips alone give 1, 2, 3.
    for (uint32_t level = std::min(packed, first); level <= std::min(packed, last); ++level) levels.push_back(level);
  }

  for (uint32_t level : levels) {
    uint64_t width, height, depth;
    if (packed != xenos::GuestTextureLayout::kNoPackedLevel && level >= packed) {
      // The packed tail: the extents of its storage region.
      const xenos::GuestTextureLayout::Level& region =
          level == 0 ? layout.base : layout.mips[std::min(level, xenos::GuestTextureLayout::kMaxLevels - 1)];
      // With the tail at level 0, storage level 1 stands for the mip tail, whose record is mips[0]
      // and not mips[1].
      const xenos::GuestTextureLayout::Level& tail = packed == 0 && level == 1 ? layout.mips[0] : region;
      width = uint64_t(std::max(tail.extent_x_blocks, 1u)) * info.block_width;
      height = uint64_t(std::max(tail.extent_y_blocks, 1u)) * info.block_height;
      depth = is_3d ? std::max(tail.extent_z, 1u) : 1;
    } else {
      // Each dimension halves per level and stops at 1: a width of 5 goes 5, 2, 1, 1.
      width = std::max(key.GetWidth() >> level, 1u);
      height = std::max(key.GetHeight() >> level, 1u);
      depth = is_3d ? std::max(key.GetDepthOrArraySize() >> level, 1u) : 1;
    }
    TextureLoadStorageLevel storage;
    storage.level = level;
    // Levels lie back to back, each with room for its layers in a row, so layer n of this level
    // starts at host_offset + n * layer_size.
    storage.host_offset = plan.scratch_size;
    const uint64_t row_length = AlignUp(DivUp(width * inputs.scale_x, host_block_width), row_alignment);
    const uint64_t rows = DivUp(height * inputs.scale_y, host_block_height);
    // The 32-bit fields are clamped, but layer_size is computed from the unclamped values, so the
    // limit check at the end sees the full demand.
    storage.row_length = uint32_t(std::min<uint64_t>(row_length, UINT32_MAX));
    storage.rows = uint32_t(std::min<uint64_t>(rows, UINT32_MAX));
    storage.depth = uint32_t(depth);
    storage.layer_size = depth * rows * row_length * inputs.bytes_per_host_block;
    plan.scratch_size += storage.layer_size * plan.layers;
    plan.storage_levels.push_back(storage);
  }
  if (plan.scratch_size <= inputs.max_scratch_size) return true;
  // The texture stays outdated and is tried again on its next use: say so
  // once per texture.
  static std::unordered_set<TextureKey, TextureKey::Hasher> logged;
  if (logged.insert(key).second) {
    QEL_LOG(g_log, log::kError,
            "VulkanTextureCache: A {}x{}x{} {} texture needs {} bytes of load memory, more than the {} one storage "
            "buffer binding may cover; it is not loaded",
            key.GetWidth(), key.GetHeight(), key.GetDepthOrArraySize(), info.name, plan.scratch_size,
            inputs.max_scratch_size);
  }
  return false;
}

// Here level.level is a storage level as PlanTextureLoad numbers it, not necessarily a mip level:
// in a packed tail it stands for the whole shared region.
TextureLoadConstants MakeTextureLoadConstants(const TextureKey& key, const xenos::GuestTextureLayout& layout,
                                              const TextureLoadStorageLevel& level,
                                              const TextureLoadPlanInputs& inputs) {
  const auto& info = xenos::GetTextureFormatInfo(key.GetFormat());
  const auto& record = GetStorageLevelRecord(layout, level.level);
  // At least 1, because the tiled pitch below is divided by it.
  const uint32_t bytes_per_block = std::max(info.bytes_per_block(), 1u);
  const bool is_3d = key.GetDimension() == xenos::DataDimension::k3D;
  TextureLoadConstants c;
  // Bit 0 is tiled, bit 1 is 3D, bits 2 and 3 the endianness, bits 4 to 6 scale_x, and scale_y
  // starts at bit 7. A value too wide for its field would spill into the next one, so scale_x must
  // stay below 8. Tiled 2D with endianness 2 at 2x2 gives 1 + 8 + 32 + 256 = 297.
  c.is_tiled_3d_endian_scale = uint32_t(key.tiled) | uint32_t(is_3d) << 1 | key.endianness << 2 |
                               inputs.scale_x << 4 | inputs.scale_y << 7;
  // The scaled buffer holds scale_x * scale_y bytes for each guest byte, so offsets grow by both
  // factors: 0x1000 becomes 0x4000 at 2x2.
  c.guest_offset = uint32_t(uint64_t(GetStorageLevelGuestOffset(layout, level.level)) * inputs.scale_x * inputs.scale_y);
  // The unit depends on the tiling: blocks for tiled textures, bytes for linear ones. A 1024-byte
  // pitch of 8-byte blocks is passed as 128 when tiled and as 1024 when linear.
  c.guest_pitch_aligned = key.tiled ? record.row_pitch_bytes / bytes_per_block : record.row_pitch_bytes;
  c.guest_z_stride_block_rows_aligned = record.slice_height_blocks;
  // The level's size in guest blocks: the whole tail region for packed levels.
  const bool in_tail = layout.packed_level != xenos::GuestTextureLayout::kNoPackedLevel && level.level >= layout.packed_level;
  const uint32_t width = in_tail ? record.extent_x_blocks * info.block_width : std::max(key.GetWidth() >> level.level, 1u);
  const uint32_t height =
      in_tail ? record.extent_y_blocks * info.block_height : std::max(key.GetHeight() >> level.level, 1u);
  c.size_blocks[0] = (width + info.block_width - 1) / info.block_width * inputs.scale_x;
  c.size_blocks[1] = (height + info.block_height - 1) / info.block_height * inputs.scale_y;
  c.size_blocks[2] = level.depth;
  c.host_offset = uint32_t(level.host_offset);
  // In bytes, unlike row_length, and including the padding that PlanTextureLoad added to the row.
  c.host_pitch = uint32_t(uint64_t(level.row_length) * inputs.bytes_per_host_block);
  c.height_texels = height * inputs.scale_y;
  return c;
}

// Covers fewer shaders than the unscaled lookup: 13, 15, 26 to 30 and 32 to 34 exist there but
// give an empty span here.
std::span<const uint32_t> GetTextureLoadShaderScaledSpirv(uint32_t load_shader) {
  switch (load_shader) {
    case 0: return kTextureLoad0ScaledCs;
    case 1: return kTextureLoad1ScaledCs;
    case 2: return kTextureLoad2ScaledCs;
    case 3: return kTextureLoad3ScaledCs;
    case 4: return kTextureLoad4ScaledCs;
    case 5: return kTextureLoadConvert5ScaledCs;
    case 6: return kTextureLoadConvert6ScaledCs;
    case 7: return kTextureLoadConvert7ScaledCs;
    case 8: return kTextureLoadConvert8ScaledCs;
    case 10: return kTextureLoadConvert10ScaledCs;
    case 11: return kTextureLoadConvert11ScaledCs;
    case 16: return kTextureLoadConvert16ScaledCs;
    case 17: return kTextureLoadConvert17ScaledCs;
    case 18: return kTextureLoadConvert18ScaledCs;
    case 19: return kTextureLoadConvert19ScaledCs;
    case 20: return kTextureLoadConvert20ScaledCs;
    case 21: return kTextureLoadConvert21ScaledCs;
    case 22: return kTextureLoadConvert22ScaledCs;
    case 23: return kTextureLoadConvert23ScaledCs;
    case 24: return kTextureLoadConvert24ScaledCs;
    case 25: return kTextureLoadConvert25ScaledCs;
    case 35: return kTextureLoadConvert35ScaledCs;
    case 36: return kTextureLoadConvert36ScaledCs;
    default: return {};
  }
}

// The numbers in the decompression shaders' names are not load shader numbers (case 27 returns
// DxtDecompress3, case 33 DxtDecompress7), so go by the case label. Gaps such as 9, 12, 14 and 31
// give an empty span.
std::span<const uint32_t> GetTextureLoadShaderSpirv(uint32_t load_shader) {
  switch (load_shader) {
    case 0: return kTextureLoad0Cs;
    case 1: return kTextureLoad1Cs;
    case 2: return kTextureLoad2Cs;
    case 3: return kTextureLoad3Cs;
    case 4: return kTextureLoad4Cs;
    case 5: return kTextureLoadConvert5Cs;
    case 6: return kTextureLoadConvert6Cs;
    case 7: return kTextureLoadConvert7Cs;
    case 8: return kTextureLoadConvert8Cs;
    case 10: return kTextureLoadConvert10Cs;
    case 11: return kTextureLoadConvert11Cs;
    case 13: return kTextureLoadConvert13Cs;
    case 15: return kTextureLoadConvert15Cs;
    case 16: return kTextureLoadConvert16Cs;
    case 17: return kTextureLoadConvert17Cs;
    case 18: return kTextureLoadConvert18Cs;
    case 19: return kTextureLoadConvert19Cs;
    case 20: return kTextureLoadConvert20Cs;
    case 21: return kTextureLoadConvert21Cs;
    case 22: return kTextureLoadConvert22Cs;
    case 23: return kTextureLoadConvert23Cs;
    case 24: return kTextureLoadConvert24Cs;
    case 25: return kTextureLoadConvert25Cs;
    case 26: return kTextureLoadDxt1Rgba8Cs;
    case 27: return kTextureLoadDxtDecompress3Cs;
    case 28: return kTextureLoadDxtDecompress5Cs;
    case 29: return kTextureLoadDxtDecompress6Cs;
    case 30: return kTextureLoadDxtDecompress8Cs;
    case 32: return kTextureLoadDxtDecompress9Cs;
    case 33: return kTextureLoadDxtDecompress7Cs;
    case 34: return kTextureLoadDxtDecompress10Cs;
    case 35: return kTextureLoadConvert35Cs;
    case 36: return kTextureLoadConvert36Cs;
    default: return {};
  }
}

// The result must be in the unit in which PlanTextureLoad counts row_length, blocks for compressed
// output and texels otherwise, because the two are multiplied to get the layer size.
uint32_t GetTextureLoadBytesPerHostBlock(uint32_t load_shader, bool block_compressed) {
  const uint32_t bytes = TextureCache::GetLoadShaderInfo(load_shader).bytes_per_guest_block;
  // The 4:2:2 unpacking shaders write both texels of a guest block: the
  // table gives the bytes of the two, the host layout counts texels.
  if (!block_compressed && (load_shader == 13 || load_shader == 15)) return bytes / 2;
  return bytes;
}

bool GetTextureLoadSourceRange(uint32_t page, uint32_t size, uint32_t alignment_log2, uint64_t& offset,
                               uint64_t& length) {
  offset = uint64_t(page) << 12;
  length = AlignUp(size, uint64_t(1) << alignment_log2);
  // The offset is checked first so that the unsigned subtraction cannot wrap. Page 0x1FFFF leaves
  // 4096 bytes: a size of 4000 passes, while 5000 fails. Both outputs are written even when the
  // result is false.
  return offset <= ScaledResolveBuffer::kGuestSize && length <= ScaledResolveBuffer::kGuestSize - offset;
}

ScaledResolveBuffer::ScaledResolveBuffer(uint32_t scale_x, uint32_t scale_y, int32_t granularity_log2)
    : scale_x_(scale_x),
      scale_y_(scale_y),
      size_(uint64_t(scale_x) * scale_y * kGuestSize),
      granularity_log2_(granularity_log2) {
  // One bit per commit unit, 64 to a word. At 2x2 the buffer is 2 GiB, so 4 MiB units give 512
  // bits in 8 words. A fully backed buffer leaves the bitmap empty.
  if (granularity_log2_ >= 0) {
    const uint64_t units = DivUp(size_, uint64_t(1) << granularity_log2_);
    committed_.assign(std::max<uint64_t>(DivUp(units, 64), 1), 0);
  }
}

int32_t ScaledResolveBuffer::SparseGranularityLog2(uint64_t size, uint32_t alignment_log2) {
  const int32_t size_log2 = int32_t(CeilLog2(size));
  // Subtracting 10 caps the count at 2^10 units. 2 GiB gives 31 - 10 = 21, raised to 22 (4 MiB);
  // 4.5 GiB at 3x3 rounds up to 33, so units are 8 MiB and there are 576.
  const int32_t granularity = std::max({int32_t(alignment_log2), 22, size_log2 - 10});
  // Keeps the unit of a small buffer from growing past the power of two that covers the buffer.
  return std::min(granularity, size_log2);
}

// Maps a guest byte range to the scaled buffer. Failure leaves both outputs 0, and an empty range
// succeeds with 0 and 0. Scaling on a single axis is enough. At 2x1 with 16-byte alignment, start
// 0x1000 and length 100 give offset 0x2000 and length 208; the offset itself is not aligned.
bool ScaledResolveBuffer::GetRange(uint32_t start, uint32_t length, uint32_t alignment_log2, uint64_t& offset_out,
                                   uint64_t& length_out) const {
  offset_out = length_out = 0;
  if (scale_x_ < 2 && scale_y_ < 2) return false;
  if (!length) return true;
  if (start > kGuestSize || length > kGuestSize - start) return false;
  const uint64_t scale = uint64_t(scale_x_) * scale_y_;
  const uint64_t offset = start * scale;
  const uint64_t scaled_length = AlignUp(length * scale, uint64_t(1) << alignment_log2);
  // Checked again after scaling because rounding the length up can push a range at the end of
  // guest memory past the buffer.
  if (offset > size_ || scaled_length > size_ - offset) return false;
  offset_out = offset;
  length_out = scaled_length;
  return true;
}

// A fully backed buffer reports any unit as committed; in a sparse one, a unit beyond the bitmap
// counts as not committed.
bool ScaledResolveBuffer::IsCommitted(uint64_t unit) const {
  if (granularity_log2_ < 0) return true;
  return unit / 64 < committed_.size() && (committed_[unit / 64] >> (unit % 64)) & 1;
}

// Requests memory only for the units of the range that have none, one callback per contiguous run.
// If units 2 to 5 are needed and 3 is committed, the callback gets unit 2 and then units 4 and 5
// together. A fully backed buffer succeeds without a callback.
bool ScaledResolveBuffer::Commit(uint32_t start, uint32_t length, uint32_t alignment_log2, const CommitRun& commit) {
  if (scale_x_ == 1 && scale_y_ == 1) return false;
  if (!length) return true;
  uint64_t offset, scaled_length;
  if (!GetRange(start, length, alignment_log2, offset, scaled_length)) return false;
  if (granularity_log2_ < 0) return true;
  uint64_t unit = offset >> granularity_log2_;
  // Inclusive last unit. The length is not zero here, so subtracting 1 cannot step back before the
  // offset.
  const uint64_t end_unit = (offset + scaled_length - 1) >> granularity_log2_;
  while (unit <= end_unit) {
    if (IsCommitted(unit)) {
      ++unit;
      continue;
    }
    // A run of uncommitted units.
    uint64_t run_end = unit;
    while (run_end + 1 <= end_unit && !IsCommitted(run_end + 1)) ++run_end;
    const uint64_t run_offset = unit << granularity_log2_;
    // The last unit may reach past the end of the buffer, so the run is cut at size_.
    const uint64_t run_size = std::min((run_end + 1) << granularity_log2_, size_) - run_offset;
    // Bits are set only once the callback succeeds. After a failure the earlier runs stay marked,
    // and a retry asks only for the rest.
    if (!commit(run_offset, run_size)) return false;
    for (uint64_t u = unit; u <= run_end; ++u) committed_[u / 64] |= uint64_t(1) << (u % 64);
    unit = run_end + 1;
  }
  return true;
}

// Moves the buffer to the writing state, or separates this write from the previous one. The new
// range merely becomes pending here; the barrier that finishes it comes from the next MarkWritten
// or UseForReading.
void ScaledResolveBuffer::MarkWritten(uint64_t start, uint64_t length, const Barrier& barrier) {
  // Clamping start first keeps size_ - start from wrapping; a range wholly past the end becomes
  // empty.
  start = std::min(start, size_);
  length = std::min(length, size_ - start);
  if (writing_ && pending_length_) {
    // Consecutive resolves: only the last one's range must be finished.
    barrier(pending_start_, pending_length_, true, true);
  } else {
    // Coming from reads, the whole buffer changes state at once, so later writes need only a
    // barrier on the pending range.
    barrier(0, size_, false, true);
    writing_ = true;
  }
  pending_start_ = start;
  pending_length_ = length;
}

// Only the first read after a write records a barrier; further reads find writing_ false and add
// nothing. The next MarkWritten then starts again with a barrier over the whole buffer.
void ScaledResolveBuffer::UseForReading(const Barrier& barrier) {
  if (writing_) {
    barrier(0, size_, true, false);
    writing_ = false;
  }
  pending_start_ = pending_length_ = 0;
}

}  // namespace qel::gpu::vulkan
