#pragma once

// Turns the guest's description of a draw (primitive type, index source,
// index size and byte order, primitive reset, tessellation) into what a host
// API can draw: the host primitive type and vertex count, and no index
// buffer, the guest's index buffer in the shared memory, a range of a
// built-in index buffer, or an index buffer converted on the CPU for this
// frame. Converted buffers are cached per frame; guest CPU writes into their
// guest ranges drop them.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "gpu/core/register_file.h"
#include "gpu/core/shared_memory.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/host_interfaces.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/utility.h"

namespace qel::gpu {

// Guest and host primitive types.
enum class PrimitiveType : uint32_t {
  kNone = 0,
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleFan = 5,
  kTriangleStrip = 6,
  kRectangleList = 8,
  kLineLoop = 12,
  kQuadList = 13,
  kTrianglePatch = 17,
  kQuadPatch = 18,
};

// Index byte-swap modes.
enum class IndexEndian : uint32_t {
  kNone = 0,
  k8In16 = 1,
  k8In32 = 2,
  k16In32 = 3,
};

// An index in guest byte order from its value, and back (the swaps are their
// own inverses).
uint16_t SwapIndex16(uint16_t value, IndexEndian endian);
uint32_t SwapIndex32(uint32_t value, IndexEndian endian);

class PrimitiveProcessor : public NonCopyable, public IPhysicalWriteListener {
 public:
  enum class ProcessedIndexBufferType : uint8_t {
    kNone = 0,
    kGuestDMA = 1,
    kHostConverted = 2,
    kHostBuiltinForAuto = 3,
    kHostBuiltinForDMA = 4,
  };
  enum class IndexFormat : uint8_t {
    kInt16 = 0,
    kInt32 = 1,
  };

  struct ProcessingResult {
    PrimitiveType guest_primitive_type;
    PrimitiveType host_primitive_type;
    uint32_t host_vertex_shader_type;
    uint32_t tessellation_mode;
    uint32_t guest_draw_vertex_count;
    uint32_t host_draw_vertex_count;
    uint32_t line_loop_closing_index;
    ProcessedIndexBufferType index_buffer_type;
    uint32_t guest_index_base;
    IndexFormat host_index_format;
    IndexEndian host_index_endianness;
    bool host_primitive_reset_enabled;
    uint64_t host_index_buffer_handle;
  };

  static constexpr uint32_t kMinRequiredConvertedIndexBufferSize = 786412;
  static constexpr uint32_t kCacheBucketSizeBytesLog2 = 18;
  static constexpr uint32_t kCacheBucketSizeBytes = uint32_t{1} << kCacheBucketSizeBytesLog2;
  static constexpr uint32_t kCacheBucketCount = SharedMemory::kBufferSize / kCacheBucketSizeBytes;

  ~PrimitiveProcessor() override;

  // False means the draw must be skipped.
  bool Process(ProcessingResult& result);
  // The tessellation mode of draws on the tessellation path: VGT_HOS_CNTL
  // bits 0-1 (0 discrete, 1 continuous, 2 adaptive).
  static uint32_t GetTessellationMode(const xenos::RegisterFile& registers);

  bool IsConvertingTriangleFansToLists() const { return convert_triangle_fans_to_lists_; }
  bool IsConvertingLineLoopsToStrips() const { return convert_line_loops_to_strips_; }
  bool IsConvertingQuadListsToTriangleLists() const { return convert_quad_lists_to_triangle_lists_; }
  bool IsExpandingPointSpritesInVS() const { return expand_point_sprites_in_vs_; }
  bool IsExpandingRectangleListsInVS() const { return expand_rectangle_lists_in_vs_; }
  bool IsFull32BitIndicesSupported() const { return full_32bit_vertex_indices_used_; }

  static uint64_t GetBuiltinIndexBufferOffsetBytes(uint64_t offset) { return offset; }
  // (guest address - host address) mod 16.
  static int64_t GetSIMDCoalignmentOffset(const void* host, uint32_t guest_address) {
    return int64_t((guest_address - uint32_t(reinterpret_cast<uintptr_t>(host))) & 15);
  }

  static uint32_t GetTwoTriangleStripIndexCount(uint32_t strips) { return strips ? 5 * strips - 1 : 0; }
  static uint32_t GetTriangleFanListIndexCount(uint32_t n) { return n >= 3 ? 3 * n - 6 : 0; }
  static uint32_t GetTriangleStripListIndexCount(uint32_t n) { return n >= 3 ? 3 * n - 6 : 0; }
  static uint32_t GetLineLoopStripIndexCount(uint32_t n) { return n >= 2 ? n + 1 : 0; }
  static uint32_t GetQuadListTriangleListIndexCount(uint32_t n) { return 6 * (n / 4); }
  // For n > 1: the n indices, then the first one again.
  static void LineLoopToStrip(uint16_t* dst, const uint16_t* src, uint32_t n);
  static void LineLoopToStrip(uint32_t* dst, const uint32_t* src, uint32_t n);

  PhysicalRange OnPhysicalWrite(PhysicalRange range, bool exact_range) override;

 protected:
  PrimitiveProcessor(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                     IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory);

  // The host's abilities: full 32-bit vertex indices, triangle fans, line
  // loops, quad lists, point sprites and rectangle lists without expansion in
  // the vertex shader. False when the built-in buffer cannot be created.
  bool InitializeCommon(bool full_32bit_vertex_indices_supported, bool triangle_fans_supported,
                        bool line_loops_supported, bool quad_lists_supported,
                        bool point_sprites_supported_without_vs_expansion,
                        bool rectangle_lists_supported_without_vs_expansion);
  void ShutdownCommon();
  // Called by the back end when a frame ends.
  void ClearPerFrameCache();

  using BuiltinFill = std::function<void(void* destination)>;
  virtual bool CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) = 0;
  // Memory for `index_count` indices in this frame's converted-index memory,
  // null on failure. With `coalign_for_simd` the address has the guest
  // address's remainder modulo 16.
  virtual void* RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count, bool coalign_for_simd,
                                            uint32_t coalignment_guest_address, uint64_t& handle_out) = 0;

 private:
  // The part of a result a conversion decides, as cached.
  struct CachedResult {
    uint32_t host_draw_vertex_count;
    ProcessedIndexBufferType index_buffer_type;
    IndexFormat host_index_format;
    IndexEndian host_index_endianness;
    bool host_primitive_reset_enabled;
    uint64_t host_index_buffer_handle;
  };
  // The reset index is part of the key: one guest buffer drawn with two reset
  // values converts to two different buffers.
  struct CacheKey {
    uint64_t key;
    uint32_t reset_index;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
  };
  struct CacheKeyHash {
    size_t operator()(const CacheKey& key) const {
      return std::hash<uint64_t>()(key.key ^ (uint64_t{key.reset_index} * 0x9E3779B97F4A7C15ull));
    }
  };
  static constexpr uint64_t kNoEntry = ~uint64_t{0};
  struct CacheEntry {
    uint64_t previous[2];
    uint64_t next[2];
    CacheKey key;
    CachedResult result;
  };
  class CacheTransaction;
  struct DMADraw;

  bool ProcessAuto(ProcessingResult& result, uint32_t count, PrimitiveType guest_type, PrimitiveType host_type,
                   bool adaptive);
  bool SetUpDMA(const DMADraw& draw, ProcessingResult& result);
  bool ProcessDMASameType(const DMADraw& draw, ProcessingResult& result);
  bool ProcessDMAConversion(const DMADraw& draw, ProcessingResult& result);

  static uint32_t GuestRangeBytes(uint64_t key);
  // The buckets an entry's guest range touches; returns their count (1 or 2).
  static uint32_t GetEntryBuckets(uint64_t key, uint32_t buckets[2]);
  void LinkEntry(uint64_t index, const std::lock_guard<std::mutex>&);
  void RemoveEntry(uint64_t index, const std::lock_guard<std::mutex>&);
  void UpdateCacheBucketsNonEmptyL2(uint32_t word_index, const std::lock_guard<std::mutex>&);

  const xenos::RegisterFile& register_file_;
  const XenosSettings& settings_;
  IPhysicalMemory& memory_;
  IPhysicalWriteWatch& write_watch_;
  SharedMemory& shared_memory_;

  bool full_32bit_vertex_indices_used_ = false;
  bool convert_triangle_fans_to_lists_ = false;
  bool convert_line_loops_to_strips_ = false;
  bool convert_quad_lists_to_triangle_lists_ = false;
  bool expand_point_sprites_in_vs_ = false;
  bool expand_rectangle_lists_in_vs_ = false;

  uint64_t builtin_ib_offset_two_triangle_strips_ = ~uint64_t{0};
  uint64_t builtin_ib_offset_triangle_fans_ = ~uint64_t{0};
  uint64_t builtin_ib_offset_quad_lists_ = ~uint64_t{0};

  struct ResetRun {
    uint32_t first_index;
    uint32_t index_count;
    uint32_t host_index_count;
  };
  std::deque<ResetRun> reset_runs_;

  // The converted index buffer cache.
  std::deque<CacheEntry> cache_entries_;
  UniqueGuard cache_listener_registration_;
  bool cache_listener_registered_ = false;
  std::mutex cache_mutex_;
  std::unordered_map<CacheKey, uint64_t, CacheKeyHash> cache_map_;
  uint64_t cache_free_first_ = kNoEntry;
  uint64_t cache_buckets_non_empty_l1_[kCacheBucketCount / 64] = {};
  uint32_t cache_buckets_non_empty_l2_ = 0;
  uint64_t cache_bucket_first_entry_[kCacheBucketCount] = {};
  // The guest range of the conversion between its miss and its commit, and
  // the writes into it meanwhile: a written range is not committed.
  bool cache_pending_ = false;
  uint32_t cache_pending_start_ = 0;
  uint32_t cache_pending_end_ = 0;
  uint64_t cache_pending_writes_ = 0;
};

}  // namespace qel::gpu
