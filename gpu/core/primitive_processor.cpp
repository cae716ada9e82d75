/*
 * Works out how a guest draw, read from the Xenos registers, is issued on the host: with which
 * primitive type, how many vertices and which index buffer. Process picks the host type, sends
 * auto-indexed draws to ProcessAuto, and passes draws with a guest index buffer through SetUpDMA
 * to ProcessDMASameType or ProcessDMAConversion, which keep the guest buffer or write a converted
 * copy. Their results go through a CacheTransaction into a cache guarded by cache_mutex_, from
 * which OnPhysicalWrite removes entries whose guest memory is written. InitializeCommon has to
 * come first, as it sets the conversion flags and lays out the builtin index buffer.
 */
#include "gpu/core/primitive_processor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "gpu/core/gpu_log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::gpu {

namespace reg = xenos::reg;

namespace {

// Not among the registers the core names elsewhere.
constexpr uint32_t kVgtMultiPrimIbResetIndx = 0x2103;

// The vertex count of a draw is 16 bits wide and a rectangle takes three vertices, so 65535 / 3 =
// 21845 four-vertex strips cover the largest rectangle draw.
constexpr uint32_t kTwoTriangleStripsWithPointSprites = 65535 / 3;
// A point takes one vertex, so the largest point draw needs 65535 strips. That also covers
// rectangles when both kinds are expanded.
constexpr uint32_t kTwoTriangleStripsMax = 65535;
// A fan of n vertices gives n - 2 triangles, so 65535 vertices give 65533.
constexpr uint32_t kBuiltinFanTriangles = 65533;
// Four vertices make a quad, and 65535 / 4 rounds down to 16383. The highest index, 4 * 16383 - 1
// = 65531, still fits in 16 bits.
constexpr uint32_t kBuiltinQuads = 16383;

// The 24-bit index mask in guest byte order.
uint32_t GuestIndexMask(IndexEndian endian) { return SwapIndex32(0x00FFFFFF, endian); }

// Whether the value occurs: scans on 16-byte vectors with scalar heads and
// tails.
void Scan16(const uint16_t* src, uint32_t count, uint16_t reset, bool& has_reset, bool& has_ffff) {
  // Both answers come from one pass without an early exit, because the caller chooses between
  // three outcomes from the pair. `reset` is in guest byte order like the indices, so nothing is
  // swapped here.
  has_reset = false;
  has_ffff = false;
  uint32_t i = 0;
#if defined(__SSE2__)
  // The aligned load below needs a 16-byte boundary, so single indices are taken until src + i
  // reaches one. An address ending in 0xA takes three steps.
  for (; i < count && (reinterpret_cast<uintptr_t>(src + i) & 15); ++i) {
    has_reset |= src[i] == reset;
    has_ffff |= src[i] == 0xFFFF;
  }
  const __m128i reset_vector = _mm_set1_epi16(static_cast<short>(reset));
  const __m128i ones = _mm_set1_epi16(-1);
  __m128i any_reset = _mm_setzero_si128();
  __m128i any_ffff = _mm_setzero_si128();
  // Matches are gathered with OR and tested once after the loop. Up to seven indices remain for
  // the scalar tail.
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
    any_reset = _mm_or_si128(any_reset, _mm_cmpeq_epi16(v, reset_vector));
    any_ffff = _mm_or_si128(any_ffff, _mm_cmpeq_epi16(v, ones));
  }
  has_reset |= _mm_movemask_epi8(any_reset) != 0;
  has_ffff |= _mm_movemask_epi8(any_ffff) != 0;
#endif
  for (; i < count; ++i) {
    has_reset |= src[i] == reset;
    has_ffff |= src[i] == 0xFFFF;
  }
}

// Compares in guest byte order: `mask` and `value` must both be swapped like the indices, and
// `value` must have no bits outside `mask`, or nothing can match. One answer is wanted, so the
// scan stops at the first match.
bool ScanMasked32(const uint32_t* src, uint32_t count, uint32_t mask, uint32_t value) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i < count && (reinterpret_cast<uintptr_t>(src + i) & 15); ++i) {
    if ((src[i] & mask) == value) return true;
  }
  const __m128i mask_vector = _mm_set1_epi32(static_cast<int>(mask));
  const __m128i value_vector = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(src + i)), mask_vector);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, value_vector))) return true;
  }
#endif
  for (; i < count; ++i) {
    if ((src[i] & mask) == value) return true;
  }
  return false;
}

// Copies 16-bit indices with the reset value replaced by 0xFFFF.
void CopyReplace16(uint16_t* dst, const uint16_t* src, uint32_t count, uint16_t reset) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i < count && (reinterpret_cast<uintptr_t>(src + i) & 15); ++i) dst[i] = src[i] == reset ? 0xFFFF : src[i];
  const __m128i reset_vector = _mm_set1_epi16(static_cast<short>(reset));
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
    // The comparison gives 0xFFFF in matching lanes and 0 elsewhere, so the OR turns reset values
    // into 0xFFFF and leaves the other indices as they are. The store is unaligned because the
    // head loop aligned only src.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(v, _mm_cmpeq_epi16(v, reset_vector)));
  }
#endif
  for (; i < count; ++i) dst[i] = src[i] == reset ? 0xFFFF : src[i];
}

// Widens 16-bit indices to 32 bits with the reset value as 0xFFFFFFFF.
void CopyWiden16(uint32_t* dst, const uint16_t* src, uint32_t count, uint16_t reset) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i < count && (reinterpret_cast<uintptr_t>(src + i) & 15); ++i) {
    dst[i] = src[i] == reset ? 0xFFFFFFFFu : src[i];
  }
  const __m128i reset_vector = _mm_set1_epi16(static_cast<short>(reset));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i is_reset = _mm_cmpeq_epi16(v, reset_vector);
    // Interleaving with zero widens an index, and interleaving the match mask with itself gives 32
    // one bits: 0x0005 becomes 0x00000005 and a reset value becomes 0xFFFFFFFF. The low half
    // yields the first four indices, the high half the next four.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_unpacklo_epi16(v, zero), _mm_unpacklo_epi16(is_reset, is_reset)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4),
                     _mm_or_si128(_mm_unpackhi_epi16(v, zero), _mm_unpackhi_epi16(is_reset, is_reset)));
  }
#endif
  for (; i < count; ++i) dst[i] = src[i] == reset ? 0xFFFFFFFFu : src[i];
}

// 32-bit indices masked to 24 bits, optionally swapped into host order, with
// indices whose masked value is the reset value replaced by 0xFFFFFFFF.
struct Transform32 {
  // The 24 index bits as they lie in an unswapped guest word. For k8In32 this is 0xFFFFFF00, for
  // k16In32 0xFFFF00FF.
  uint32_t guest_mask;
  bool swap_to_host;
  IndexEndian endian;
  bool has_reset;
  uint32_t reset_guest;

  uint32_t operator()(uint32_t raw) const {
    // The order matters: the mask and the reset value are in guest byte order, so both are applied
    // before the swap. With k8In32, raw 0x34120000 passes the mask 0xFFFFFF00 unchanged and swaps
    // to 0x00001234. The restart value needs no swap, as all its bytes are equal.
    const uint32_t masked = raw & guest_mask;
    if (has_reset && masked == reset_guest) return 0xFFFFFFFFu;
    return swap_to_host ? SwapIndex32(masked, endian) : masked;
  }
};

#if defined(__SSE2__)
// Must agree with SwapIndex32. k8In32 is built from both steps: 0x11223344 becomes 0x22114433 when
// the bytes of each half are exchanged, then 0x44332211 when the halves are exchanged. The shuffle
// constant 0xB1 exchanges neighbouring 16-bit words.
__m128i SwapVector32(__m128i v, IndexEndian endian) {
  if (endian == IndexEndian::k8In16 || endian == IndexEndian::k8In32) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  }
  if (endian == IndexEndian::k16In32 || endian == IndexEndian::k8In32) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  }
  return v;
}
#endif

// The address of src decides which indices go through the scalar operator and which through the
// vectors, so both paths must give the same value for the same index.
void CopyTransform32(uint32_t* dst, const uint32_t* src, uint32_t count, const Transform32& transform) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i < count && (reinterpret_cast<uintptr_t>(src + i) & 15); ++i) dst[i] = transform(src[i]);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(transform.guest_mask));
  const __m128i reset = _mm_set1_epi32(static_cast<int>(transform.reset_guest));
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(src + i)), mask);
    // Without a reset value the match mask is zero. Otherwise the default reset_guest of 0 would
    // turn index 0 into a restart.
    const __m128i is_reset = transform.has_reset ? _mm_cmpeq_epi32(v, reset) : _mm_setzero_si128();
    if (transform.swap_to_host) v = SwapVector32(v, transform.endian);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(v, is_reset));
  }
#endif
  for (; i < count; ++i) dst[i] = transform(src[i]);
}

}  // namespace

// A single 16-bit index has no other half to exchange with, so k8In32 acts as k8In16 and k16In32
// leaves the value alone. SetUpDMA reduces the modes of 16-bit draws in the same way.
uint16_t SwapIndex16(uint16_t value, IndexEndian endian) {
  return endian == IndexEndian::k8In16 || endian == IndexEndian::k8In32 ? std::byteswap(value) : value;
}

// For 0x11223344, k8In16 gives 0x22114433, k8In32 gives 0x44332211 and k16In32 gives 0x33441122.
// Each swap undoes itself, so the same call converts from guest to host order and back.
uint32_t SwapIndex32(uint32_t value, IndexEndian endian) {
  switch (endian) {
    case IndexEndian::k8In16:
      return ((value >> 8) & 0x00FF00FF) | ((value << 8) & 0xFF00FF00);
    case IndexEndian::k8In32:
      return std::byteswap(value);
    case IndexEndian::k16In32:
      return std::rotl(value, 16);
    default:
      return value;
  }
}

// Closes the loop by repeating its first index: a b c becomes a b c a. `dst` needs room for n + 1
// indices and must not overlap `src`. With fewer than two indices there is no line, and nothing is
// written.
void PrimitiveProcessor::LineLoopToStrip(uint16_t* dst, const uint16_t* src, uint32_t n) {
  if (n <= 1) return;
  std::memcpy(dst, src, n * sizeof(uint16_t));
  dst[n] = src[0];
}

void PrimitiveProcessor::LineLoopToStrip(uint32_t* dst, const uint32_t* src, uint32_t n) {
  if (n <= 1) return;
  std::memcpy(dst, src, n * sizeof(uint32_t));
  dst[n] = src[0];
}

PrimitiveProcessor::PrimitiveProcessor(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                                       IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch,
                                       SharedMemory& shared_memory)
    : register_file_(register_file),
      settings_(settings),
      memory_(memory),
      write_watch_(write_watch),
      shared_memory_(shared_memory) {}

PrimitiveProcessor::~PrimitiveProcessor() { ShutdownCommon(); }

// The settings can force a conversion the host does not need, but cannot turn off one it does
// need. The flags decide which parts the builtin buffer gets, and ProcessAuto and Process later
// rely on those parts being there.
bool PrimitiveProcessor::InitializeCommon(bool full_32bit_vertex_indices_supported, bool triangle_fans_supported,
                                          bool line_loops_supported, bool quad_lists_supported,
                                          bool point_sprites_supported_without_vs_expansion,
                                          bool rectangle_lists_supported_without_vs_expansion) {
  full_32bit_vertex_indices_used_ = full_32bit_vertex_indices_supported;
  convert_triangle_fans_to_lists_ = !triangle_fans_supported || settings_.force_convert_triangle_fans_to_lists.Get();
  convert_line_loops_to_strips_ = !line_loops_supported || settings_.force_convert_line_loops_to_strips.Get();
  convert_quad_lists_to_triangle_lists_ =
      !quad_lists_supported || settings_.force_convert_quad_lists_to_triangle_lists.Get();
  expand_point_sprites_in_vs_ = !point_sprites_supported_without_vs_expansion;
  expand_rectangle_lists_in_vs_ = !rectangle_lists_supported_without_vs_expansion;

  uint64_t size = 0;
  uint32_t strips = 0;
  // Points and rectangles share one strip pattern, sized for whichever needs more. Its 32-bit
  // indices come first in the buffer, at offset 0, so the 16-bit parts behind it cannot disturb
  // their alignment.
  if (expand_point_sprites_in_vs_ || expand_rectangle_lists_in_vs_) {
    strips = expand_point_sprites_in_vs_ ? kTwoTriangleStripsMax : kTwoTriangleStripsWithPointSprites;
    builtin_ib_offset_two_triangle_strips_ = size;
    size += uint64_t{GetTwoTriangleStripIndexCount(strips)} * sizeof(uint32_t);
  }
  if (convert_triangle_fans_to_lists_) {
    builtin_ib_offset_triangle_fans_ = size;
    size += uint64_t{kBuiltinFanTriangles} * 3 * sizeof(uint16_t);
  }
  if (convert_quad_lists_to_triangle_lists_) {
    builtin_ib_offset_quad_lists_ = size;
    size += uint64_t{kBuiltinQuads} * 6 * sizeof(uint16_t);
  }
  // A host that needs no conversion gets no builtin buffer at all, and the offsets keep their
  // value of ~0.
  if (size == 0) return true;
  const BuiltinFill fill = [this, strips](void* destination) {
    auto* bytes = static_cast<uint8_t*>(destination);
    // An offset of ~0 marks a part that was not laid out above. The loops must write no more
    // indices than the sizes reserved there.
    if (builtin_ib_offset_two_triangle_strips_ != ~uint64_t{0}) {
      auto* out = reinterpret_cast<uint32_t*>(bytes + builtin_ib_offset_two_triangle_strips_);
      for (uint32_t k = 0; k < strips; ++k) {
        // A restart goes between strips but not before the first: 0 1 2 3, 0xFFFFFFFF, 4 5 6 7 and
        // so on, 5 * strips - 1 indices in all. The indices are 32 bits wide because 65535 strips
        // reach index 262139.
        if (k) *out++ = 0xFFFFFFFFu;
        for (uint32_t v = 0; v < 4; ++v) *out++ = 4 * k + v;
      }
    }
    if (builtin_ib_offset_triangle_fans_ != ~uint64_t{0}) {
      auto* out = reinterpret_cast<uint16_t*>(bytes + builtin_ib_offset_triangle_fans_);
      // Triangles of the fan around vertex 0, as (1, 2, 0), (2, 3, 0), (3, 4, 0). A shorter fan
      // draws just the front of this list, so one list serves all fan lengths.
      for (uint32_t k = 0; k < kBuiltinFanTriangles; ++k) {
        *out++ = uint16_t(k + 1);
        *out++ = uint16_t(k + 2);
        *out++ = 0;
      }
    }
    if (builtin_ib_offset_quad_lists_ != ~uint64_t{0}) {
      auto* out = reinterpret_cast<uint16_t*>(bytes + builtin_ib_offset_quad_lists_);
      for (uint32_t q = 0; q < kBuiltinQuads; ++q) {
        // Splits a quad along the diagonal from its first to its third vertex: quad 1 becomes 4 5
        // 6 and 4 6 7.
        const uint16_t base = uint16_t(4 * q);
        for (uint16_t v : {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                           uint16_t(base + 3)}) {
          *out++ = v;
        }
      }
    }
  };
  // On failure the offsets go back to ~0, so that no part looks present without a buffer behind
  // it.
  if (!CreateBuiltinIndexBuffer(size, fill)) {
    ShutdownCommon();
    return false;
  }
  return true;
}

// May run more than once: the destructor calls it again after a failed InitializeCommon or an
// earlier shutdown, and finds nothing left to release.
void PrimitiveProcessor::ShutdownCommon() {
  if (cache_listener_registered_) {
    {
      std::lock_guard lock(cache_mutex_);
      cache_map_.clear();
      cache_free_first_ = kNoEntry;
      std::fill(std::begin(cache_buckets_non_empty_l1_), std::end(cache_buckets_non_empty_l1_), 0);
      cache_buckets_non_empty_l2_ = 0;
    }
    // Released without cache_mutex_, because the lock of the write watch comes first wherever both
    // are held. A write that still arrives before this point finds no bucket marked non-empty and
    // touches no entry, so the bitmaps are cleared before and the entries freed after.
    cache_listener_registration_ = UniqueGuard();
    cache_listener_registered_ = false;
  }
  std::deque<CacheEntry>().swap(cache_entries_);
  builtin_ib_offset_two_triangle_strips_ = ~uint64_t{0};
  builtin_ib_offset_triangle_fans_ = ~uint64_t{0};
  builtin_ib_offset_quad_lists_ = ~uint64_t{0};
}

void PrimitiveProcessor::ClearPerFrameCache() {
  if (!cache_listener_registered_) return;
  std::lock_guard lock(cache_mutex_);
  // Puts every live entry on the free list, which is chained through previous[0]. Their bucket
  // links and the bucket heads are left stale on purpose: with the bitmaps cleared, LinkEntry does
  // not read an old head.
  for (const auto& [key, index] : cache_map_) {
    cache_entries_[index].previous[0] = cache_free_first_;
    cache_free_first_ = index;
  }
  cache_map_.clear();
  std::fill(std::begin(cache_buckets_non_empty_l1_), std::end(cache_buckets_non_empty_l1_), 0);
  cache_buckets_non_empty_l2_ = 0;
}

// What a DMA draw reads.
struct PrimitiveProcessor::DMADraw {
  PrimitiveType guest_type;
  uint32_t count;
  bool is_32bit;
  // The index buffer holds tessellation factors as 32-bit floats instead of vertex indices, so
  // SetUpDMA refuses a 16-bit buffer.
  bool adaptive;
  uint32_t host_vertex_shader_type;
  IndexEndian endian;
  uint32_t guest_base;
  uint32_t size_bytes;
  bool reset;
  uint32_t reset_guest;  // in guest byte order
};

// The cache's part of one conversion: the lookup, and on a miss the commit.
class PrimitiveProcessor::CacheTransaction {
 public:
  // `conversion_bits`: the key bits of the kind of processing (bits 52-58).
  CacheTransaction(PrimitiveProcessor& processor, const DMADraw& draw, uint64_t conversion_bits)
      : processor_(processor),
        key_{uint64_t{draw.guest_base} | (uint64_t{draw.count} << 32) | (uint64_t{draw.is_32bit} << 48) |
                 (uint64_t(draw.endian) << 49) | (uint64_t{draw.reset} << 51) | conversion_bits,
             draw.reset ? draw.reset_guest : 0} {
    // The key holds all that the conversion depends on: address in bits 0-31, count in 32-47,
    // index width in 48, byte order in 49-50, reset in 51, the kind of processing above that, and
    // the reset value beside it. A new input that changes the converted indices has to enter the
    // key too.
    const CacheKey key = key_;
    const int32_t min_indices = processor.settings_.primitive_processor_cache_min_indices.Get();
    const uint32_t count = uint32_t(key.key >> 32) & 0xFFFF;
    // A negative setting turns the cache off, and draws below the minimum are converted anew each
    // time. In both cases pending_ stays false, so Commit and the destructor do nothing.
    if (min_indices < 0 || count == 0 || count < uint32_t(min_indices)) return;
    const uint32_t address = uint32_t(key.key);
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t{address} + GuestRangeBytes(key.key),
                                                     SharedMemory::kBufferSize));
    {
      std::lock_guard lock(processor.cache_mutex_);
      if (auto it = processor.cache_map_.find(key); it != processor.cache_map_.end()) {
        // Copied while the lock is held, since a write on another thread may remove the entry as
        // soon as it is released.
        hit_ = processor.cache_entries_[it->second].result;
        return;
      }
      // Writes from here on, the arming of the watch included, make the
      // conversion stale: it is used for this draw but not committed.
      processor.cache_pending_ = true;
      // The processor has a single pending range, so at most one transaction may be open at a
      // time. OnPhysicalWrite counts the writes that overlap it.
      processor.cache_pending_start_ = address;
      processor.cache_pending_end_ = end;
      processor.cache_pending_writes_ = 0;
    }
    pending_ = true;
    // The write watch is called only without the cache mutex: its lock comes
    // first wherever both are held.
    if (!processor.cache_listener_registered_) {
      // The listener is registered with the first conversion that can be cached. A processor that
      // never caches anything gets no write callbacks.
      processor.cache_listener_registration_ = processor.write_watch_.RegisterListener(processor);
      processor.cache_listener_registered_ = true;
    }
    if (auto watched = processor.write_watch_.Watch({address, end - address}); !watched) {
      QEL_LOG(g_log, log::kError, "PrimitiveProcessor: cannot watch index buffer 0x{:08X}: {}", address,
              watched.error().message);
    }
  }
  ~CacheTransaction() {
    // Reached with pending_ set when the conversion failed before Commit. Closing the pending
    // range here keeps later writes from being counted against it.
    if (!pending_) return;
    std::lock_guard lock(processor_.cache_mutex_);
    processor_.cache_pending_ = false;
  }

  // On a hit, fills the cached part of the result and returns true.
  bool ApplyHit(ProcessingResult& result) const {
    if (!hit_) return false;
    result.host_draw_vertex_count = hit_->host_draw_vertex_count;
    result.index_buffer_type = hit_->index_buffer_type;
    result.host_index_format = hit_->host_index_format;
    result.host_index_endianness = hit_->host_index_endianness;
    result.host_primitive_reset_enabled = hit_->host_primitive_reset_enabled;
    result.host_index_buffer_handle = hit_->host_index_buffer_handle;
    return true;
  }

  // Stores the result of a miss. The caller must have filled in all the fields copied here, since
  // a later hit returns them without reading the guest indices again.
  void Commit(const ProcessingResult& result) {
    if (!pending_) return;
    pending_ = false;
    std::lock_guard lock(processor_.cache_mutex_);
    processor_.cache_pending_ = false;
    // Guest memory changed while it was being read, so the result may mix old and new indices. It
    // must not be found by later draws.
    if (processor_.cache_pending_writes_ != 0) return;
    uint64_t index = processor_.cache_free_first_;
    // Reuses a freed entry before growing the deque. The next free entry has to be read from
    // previous[0] now, because the entry is reset below.
    if (index != kNoEntry) {
      processor_.cache_free_first_ = processor_.cache_entries_[index].previous[0];
    } else {
      index = processor_.cache_entries_.size();
      processor_.cache_entries_.emplace_back();
    }
    CacheEntry& entry = processor_.cache_entries_[index];
    entry = {};
    entry.key = key_;
    entry.result = {result.host_draw_vertex_count, result.index_buffer_type,       result.host_index_format,
                    result.host_index_endianness,  result.host_primitive_reset_enabled,
                    result.host_index_buffer_handle};
    processor_.cache_map_.emplace(key_, index);
    processor_.LinkEntry(index, lock);
  }

 private:
  PrimitiveProcessor& processor_;
  CacheKey key_;
  std::optional<CachedResult> hit_;
  bool pending_ = false;
};

// Takes the length from the key alone: bits 32-47 are the count and bit 48 the index width. A key
// with count 100 and bit 48 set covers 400 bytes.
uint32_t PrimitiveProcessor::GuestRangeBytes(uint64_t key) {
  const uint32_t count = uint32_t(key >> 32) & 0xFFFF;
  return count * (((key >> 48) & 1) ? 4 : 2);
}

uint32_t PrimitiveProcessor::GetEntryBuckets(uint64_t key, uint32_t buckets[2]) {
  // A guest range never touches more than two buckets.
  const uint32_t address = uint32_t(key);
  // A length of at least 1 keeps address + size - 1 from falling below the address when the count
  // is zero.
  const uint32_t size = std::max<uint32_t>(GuestRangeBytes(key), 1);
  buckets[0] = address >> kCacheBucketSizeBytesLog2;
  buckets[1] = std::min((address + size - 1) >> kCacheBucketSizeBytesLog2, kCacheBucketCount - 1);
  return buckets[1] != buckets[0] ? 2 : 1;
}

// Puts the entry at the head of the list of each bucket its range touches. previous[0] and next[0]
// belong to the bucket where the range starts, previous[1] and next[1] to the second one, if there
// is one. The lock parameter shows that the caller holds cache_mutex_.
void PrimitiveProcessor::LinkEntry(uint64_t index, const std::lock_guard<std::mutex>& lock) {
  CacheEntry& entry = cache_entries_[index];
  uint32_t buckets[2];
  const uint32_t bucket_count = GetEntryBuckets(entry.key.key, buckets);
  for (uint32_t i = 0; i < bucket_count; ++i) {
    const uint32_t bucket = buckets[i];
    const uint64_t bit = uint64_t{1} << (bucket % 64);
    uint64_t& word = cache_buckets_non_empty_l1_[bucket / 64];
    entry.previous[i] = kNoEntry;
    // The stored head counts only while the bucket's bit is set. After ClearPerFrameCache it may
    // still name a freed entry.
    entry.next[i] = (word & bit) ? cache_bucket_first_entry_[bucket] : kNoEntry;
    if (entry.next[i] != kNoEntry) {
      CacheEntry& next = cache_entries_[entry.next[i]];
      // The neighbour may start in this bucket or only reach into it from the one before, so its
      // own key tells which of its two links belongs to this list.
      next.previous[(uint32_t(next.key.key) >> kCacheBucketSizeBytesLog2) == bucket ? 0 : 1] = index;
    }
    cache_bucket_first_entry_[bucket] = index;
    word |= bit;
    UpdateCacheBucketsNonEmptyL2(bucket / 64, lock);
  }
}

// Unlinks the entry from every bucket it is in, not just the one being walked, then puts it on the
// free list. Its key is needed to find the buckets, so it stays readable until the entry is
// reused.
void PrimitiveProcessor::RemoveEntry(uint64_t index, const std::lock_guard<std::mutex>& lock) {
  CacheEntry& entry = cache_entries_[index];
  cache_map_.erase(entry.key);
  uint32_t buckets[2];
  const uint32_t bucket_count = GetEntryBuckets(entry.key.key, buckets);
  auto link_of = [this](uint64_t other, uint32_t bucket) {
    return (uint32_t(cache_entries_[other].key.key) >> kCacheBucketSizeBytesLog2) == bucket ? 0 : 1;
  };
  for (uint32_t i = 0; i < bucket_count; ++i) {
    const uint32_t bucket = buckets[i];
    if (entry.previous[i] != kNoEntry) {
      cache_entries_[entry.previous[i]].next[link_of(entry.previous[i], bucket)] = entry.next[i];
    } else {
      cache_bucket_first_entry_[bucket] = entry.next[i];
    }
    if (entry.next[i] != kNoEntry) {
      cache_entries_[entry.next[i]].previous[link_of(entry.next[i], bucket)] = entry.previous[i];
    } else if (entry.previous[i] == kNoEntry) {
      // No neighbour on either side means the bucket is now empty, so both bitmap levels are
      // brought up to date.
      cache_buckets_non_empty_l1_[bucket / 64] &= ~(uint64_t{1} << (bucket % 64));
      UpdateCacheBucketsNonEmptyL2(bucket / 64, lock);
    }
  }
  entry.previous[0] = cache_free_first_;
  cache_free_first_ = index;
}

void PrimitiveProcessor::UpdateCacheBucketsNonEmptyL2(uint32_t word_index, const std::lock_guard<std::mutex>&) {
  // A level 2 bit stands for a level 1 word of 64 buckets and must be set exactly while that word
  // is not zero, as OnPhysicalWrite skips whole words by it.
  if (cache_buckets_non_empty_l1_[word_index]) {
    cache_buckets_non_empty_l2_ |= uint32_t{1} << word_index;
  } else {
    cache_buckets_non_empty_l2_ &= ~(uint32_t{1} << word_index);
  }
}

// Removes the conversions whose guest indices overlap the write. Called by the write watch,
// possibly while another thread converts, so all cache state is touched under cache_mutex_. An
// empty range or one beyond the buffer concerns no entry.
PhysicalRange PrimitiveProcessor::OnPhysicalWrite(PhysicalRange range, bool exact_range) {
  if (range.length == 0 || range.start > SharedMemory::kBufferSize - 1) return PhysicalRange::Unrestricted();
  std::lock_guard lock(cache_mutex_);
  uint32_t start = range.start;
  uint32_t end = uint32_t(std::min<uint64_t>(uint64_t{start} + range.length, SharedMemory::kBufferSize));
  if (!exact_range) {
    // An inexact range is widened to whole buckets, so entries near the write may go as well. That
    // costs a new conversion but leaves no stale one.
    start &= ~(kCacheBucketSizeBytes - 1);
    end = (end + kCacheBucketSizeBytes - 1) & ~(kCacheBucketSizeBytes - 1);
  }
  // The conversion in progress is not in the map yet, so a write to its source is only counted,
  // and Commit then drops the result. Ranges that merely touch do not overlap: `end` is exclusive
  // on both sides.
  if (cache_pending_ && start < cache_pending_end_ && end > cache_pending_start_) ++cache_pending_writes_;
  bool removed = false;
  const uint32_t bucket_first = start >> kCacheBucketSizeBytesLog2;
  const uint32_t bucket_last = (end - 1) >> kCacheBucketSizeBytesLog2;
  for (uint32_t word = bucket_first / 64; word <= bucket_last / 64; ++word) {
    if (!(cache_buckets_non_empty_l2_ & (uint32_t{1} << word))) continue;
    uint64_t bits = cache_buckets_non_empty_l1_[word];
    // Buckets outside the write are cut from the first and the last word. For buckets 3 to 5 the
    // first mask leaves bits 3 and up, the second bits 0 to 5.
    if (word == bucket_first / 64) bits &= ~uint64_t{0} << (bucket_first % 64);
    // For bit 63 nothing needs cutting, and the shift by 64 that the mask would take is undefined.
    if (word == bucket_last / 64 && bucket_last % 64 != 63) bits &= (uint64_t{1} << (bucket_last % 64 + 1)) - 1;
    while (bits) {
      const uint32_t bucket = word * 64 + uint32_t(std::countr_zero(bits));
      bits &= bits - 1;
      // `bits` is a snapshot, and removing an entry that spans two buckets may have emptied this
      // one since. RemoveEntry then left kNoEntry as its head, so the walk ends at once.
      uint64_t index = cache_bucket_first_entry_[bucket];
      while (index != kNoEntry) {
        const CacheEntry& entry = cache_entries_[index];
        const uint32_t link = (uint32_t(entry.key.key) >> kCacheBucketSizeBytesLog2) == bucket ? 0 : 1;
        // Read before the entry can be removed and its links given over to the free list.
        const uint64_t next = entry.next[link];
        const uint64_t entry_start = uint32_t(entry.key.key);
        const uint64_t entry_end = entry_start + GuestRangeBytes(entry.key.key);
        // Sharing a bucket is not enough: an entry goes only if its own bytes overlap the written
        // ones.
        if (entry_start < end && entry_end > start) {
          RemoveEntry(index, lock);
          removed = true;
        }
        index = next;
      }
    }
  }
  return removed ? PhysicalRange{start, end - start} : PhysicalRange::Unrestricted();
}

uint32_t PrimitiveProcessor::GetTessellationMode(const xenos::RegisterFile& registers) {
  return registers.Get(reg::VGT_HOS_CNTL) & 3;
}

// Returns false when the draw cannot be done. The type checks come before the result is reset, so
// after a false the result may hold old or half-filled values and must not be used.
bool PrimitiveProcessor::Process(ProcessingResult& result) {
  const uint32_t draw_initiator = register_file_.Get(reg::VGT_DRAW_INITIATOR);
  const auto guest_type = PrimitiveType(draw_initiator & 0x3F);
  const uint32_t source = (draw_initiator >> 6) & 3;
  const uint32_t major_mode = (draw_initiator >> 8) & 3;
  const bool is_32bit = (draw_initiator >> 11) & 1;
  uint32_t count = draw_initiator >> 16;
  const uint32_t tessellation_mode = GetTessellationMode(register_file_);
  const bool tessellated = (uint32_t(guest_type) >= 16 || major_mode != 0) &&
                           (register_file_.Get(reg::VGT_OUTPUT_PATH_CNTL) & 3) == 1;
  // Adaptive tessellation takes its factors from the index buffer; it only
  // matters for draws on the tessellation path.
  const bool adaptive = tessellated && tessellation_mode == 2;

  PrimitiveType host_type;
  uint32_t shader_type = 0;
  if (tessellated) {
    // Fans and strips are tessellated as triangle lists, so host and guest types differ and the
    // indices are converted even on a host that draws fans itself.
    switch (guest_type) {
      case PrimitiveType::kTriangleList:
      case PrimitiveType::kTriangleFan:
      case PrimitiveType::kTriangleStrip:
        host_type = PrimitiveType::kTriangleList;
        shader_type = 3;
        break;
      case PrimitiveType::kQuadList:
        host_type = PrimitiveType::kQuadList;
        shader_type = 5;
        break;
      case PrimitiveType::kTrianglePatch:
        host_type = PrimitiveType::kTrianglePatch;
        shader_type = 4;
        break;
      case PrimitiveType::kQuadPatch:
        host_type = PrimitiveType::kQuadPatch;
        shader_type = 6;
        break;
      default:
        host_type = PrimitiveType::kNone;
        break;
    }
    // Lists are refused in tessellation modes above 1, which includes the adaptive mode 2. That
    // leaves adaptive draws to the patch types.
    if (host_type == PrimitiveType::kNone || ((shader_type == 3 || shader_type == 5) && tessellation_mode > 1)) {
      QEL_LOG(g_log, log::kError,
              "Primitive processor: Unsupported tessellation mode {} for primitive type {}. Report the title to "
              "QelGlue developers!",
              tessellation_mode, uint32_t(guest_type));
      return false;
    }
  } else {
    switch (guest_type) {
      case PrimitiveType::kPointList:
        host_type = expand_point_sprites_in_vs_ ? PrimitiveType::kTriangleStrip : guest_type;
        shader_type = expand_point_sprites_in_vs_ ? 9 : 0;
        break;
      case PrimitiveType::kLineList:
      case PrimitiveType::kLineStrip:
      case PrimitiveType::kTriangleList:
      case PrimitiveType::kTriangleStrip:
        host_type = guest_type;
        break;
      case PrimitiveType::kTriangleFan:
        host_type = convert_triangle_fans_to_lists_ ? PrimitiveType::kTriangleList : guest_type;
        break;
      case PrimitiveType::kRectangleList:
        host_type = expand_rectangle_lists_in_vs_ ? PrimitiveType::kTriangleStrip : guest_type;
        shader_type = expand_rectangle_lists_in_vs_ ? 10 : 0;
        break;
      case PrimitiveType::kLineLoop:
        host_type = convert_line_loops_to_strips_ ? PrimitiveType::kLineStrip : guest_type;
        break;
      case PrimitiveType::kQuadList:
        host_type = convert_quad_lists_to_triangle_lists_ ? PrimitiveType::kTriangleList : guest_type;
        break;
      default:
        QEL_LOG(g_log, log::kError,
                "Primitive processor: Unsupported primitive type {}. Report the title to QelGlue developers!",
                uint32_t(guest_type));
        return false;
    }
  }

  if (source == 0) {
    const uint32_t buffer_count = register_file_.Get(reg::VGT_DMA_SIZE) & 0xFFFFFF;
    // The count in the draw may exceed the one in the low 24 bits of VGT_DMA_SIZE. Clamping it
    // here keeps all later sizes, the cache key included, within the guest's buffer.
    if (count > buffer_count) {
      QEL_LOG(g_log, log::kWarning,
              "Primitive processor: {} vertices attempted to be drawn with an index buffer only containing {}. "
              "Should be fetching 0 indices instead of overflowing ones, but this is a rare situation, so not "
              "handled yet. Report the title to QelGlue developers!",
              count, buffer_count);
      count = buffer_count;
    }
  }

  result = {};
  result.guest_primitive_type = guest_type;
  result.host_primitive_type = host_type;
  result.host_vertex_shader_type = shader_type;
  result.tessellation_mode = tessellation_mode;
  result.guest_draw_vertex_count = count;
  result.host_draw_vertex_count = count;
  result.index_buffer_type = ProcessedIndexBufferType::kNone;
  result.host_index_format = is_32bit ? IndexFormat::kInt32 : IndexFormat::kInt16;
  result.host_index_endianness = IndexEndian::kNone;
  result.host_primitive_reset_enabled = false;
  result.host_index_buffer_handle = ~uint64_t{0};

  DMADraw dma{guest_type, count, is_32bit, adaptive, shader_type, IndexEndian::kNone, 0, 0, false, 0};

  if (shader_type == 9 || shader_type == 10) {
    // One strip for a point or for three rectangle vertices. Vertices left over from the last
    // rectangle are dropped: a count of 7 gives 2 strips.
    const uint32_t strips = shader_type == 9 ? count : count / 3;
    result.host_draw_vertex_count = GetTwoTriangleStripIndexCount(strips);
    result.host_index_format = IndexFormat::kInt32;
    result.host_primitive_reset_enabled = true;
    // For builtin buffers the handle is a byte offset into the buffer made by InitializeCommon.
    // For converted ones it is whatever RequestConvertedIndexBuffer returned.
    result.host_index_buffer_handle = builtin_ib_offset_two_triangle_strips_;
    if (source == 2) {
      result.index_buffer_type = ProcessedIndexBufferType::kHostBuiltinForAuto;
      return true;
    }
    if (source != 0) {
      QEL_LOG(g_log, log::kError,
              "Primitive processor: Unsupported vertex index source {}. Report the title to QelGlue developers!",
              source);
      return false;
    }
    dma.adaptive = false;
    if (!SetUpDMA(dma, result)) return false;
    result.index_buffer_type = ProcessedIndexBufferType::kHostBuiltinForDMA;
  } else if (source == 2) {
    return ProcessAuto(result, count, guest_type, host_type, adaptive);
  } else if (source == 0) {
    if (!SetUpDMA(dma, result)) return false;
    // Taken from the result and not from the register, because SetUpDMA may have replaced a mode
    // that does not suit 16-bit indices.
    dma.endian = result.host_index_endianness;
    dma.guest_base = result.guest_index_base;
    dma.size_bytes = count * (is_32bit ? 4 : 2);
    // Primitive reset applies to strips, fans and loops; the reset value is
    // compared in guest byte order.
    const bool reset_type = guest_type == PrimitiveType::kLineStrip || guest_type == PrimitiveType::kTriangleFan ||
                            guest_type == PrimitiveType::kTriangleStrip || guest_type == PrimitiveType::kLineLoop;
    // Bit 21 turns primitive reset on. A reset value of 0x10000 or more cannot occur among 16-bit
    // indices, so reset stays off for them. With k8In16, reset value 0x1234 is looked for as
    // 0x3412.
    if (reset_type && (register_file_.Get(reg::PA_SU_SC_MODE_CNTL) & (uint32_t{1} << 21))) {
      const uint32_t reset_value = register_file_.Get(kVgtMultiPrimIbResetIndx) & 0xFFFFFF;
      if (is_32bit) {
        dma.reset = true;
        dma.reset_guest = SwapIndex32(reset_value, dma.endian);
      } else if (reset_value < 0x10000) {
        dma.reset = true;
        dma.reset_guest = SwapIndex16(uint16_t(reset_value), dma.endian);
      }
    }
    const bool ok = host_type == guest_type ? ProcessDMASameType(dma, result)
                                            : ProcessDMAConversion(dma, result);
    if (!ok) return false;
  } else {
    QEL_LOG(g_log, log::kError,
            "Primitive processor: Unsupported vertex index source {}. Report the title to QelGlue developers!",
            source);
    return false;
  }

  if (result.index_buffer_type == ProcessedIndexBufferType::kGuestDMA ||
      result.index_buffer_type == ProcessedIndexBufferType::kHostBuiltinForDMA) {
    // Only these two kinds make the host read the guest's buffer, so only they need it in shared
    // memory. The size uses the guest's count, not the expanded host count.
    const uint32_t size = count * (is_32bit ? 4 : 2);
    if (!shared_memory_.RequestRange(result.guest_index_base, size)) {
      QEL_LOG(g_log, log::kError,
              "PrimitiveProcessor: Failed to request index buffer 0x{:08X}, 0x{:X} bytes needed, in the shared "
              "memory",
              result.guest_index_base, size);
      return false;
    }
  }
  return true;
}

// Checks the guest's index buffer and stores its address and byte order in the result. Process
// copies both into the DMADraw afterwards, so this has to come before any conversion.
bool PrimitiveProcessor::SetUpDMA(const DMADraw& draw, ProcessingResult& result) {
  auto endian = IndexEndian(register_file_.Get(reg::VGT_DMA_SIZE) >> 30);
  if (!draw.is_32bit && (endian == IndexEndian::k8In32 || endian == IndexEndian::k16In32)) {
    QEL_LOG(g_log, log::kWarning,
            "Primitive processor: 32-bit endian swap mode {} is used for 16-bit indices. This shouldn't normally "
            "be happening, but report the title to QelGlue developers for investigation of the intended behavior "
            "(ignore or swap across adjacent indices)! Disabling the swap for 16-and-32 and replacing 8-in-32 "
            "with 8-in-16.",
            uint32_t(endian));
    endian = endian == IndexEndian::k8In32 ? IndexEndian::k8In16 : IndexEndian::kNone;
  }
  if (draw.adaptive && !draw.is_32bit) {
    QEL_LOG(g_log, log::kError,
            "Primitive processor: Adaptive tessellation requires 32-bit floating-point edge tessellation factors "
            "in the index buffer, but 16-bit index buffer is provided by the guest.");
    return false;
  }
  const uint32_t index_size = draw.is_32bit ? 4 : 2;
  // Rounds the address down to a whole index: 0x1003 becomes 0x1000 for 32-bit indices and 0x1002
  // for 16-bit ones. The typed reads of the conversions rely on this.
  const uint32_t base = register_file_.Get(reg::VGT_DMA_BASE) & ~(index_size - 1);
  const uint64_t size = uint64_t{draw.count} * index_size;
  // `base` is checked first so that the subtraction cannot wrap.
  if (base > SharedMemory::kBufferSize || size > SharedMemory::kBufferSize - base) {
    QEL_LOG(g_log, log::kError,
            "Primitive processor: Index buffer at 0x{:08X}, 0x{:X} bytes required, is out of the physical memory "
            "bounds",
            base, size);
    return false;
  }
  result.host_index_endianness = endian;
  result.guest_index_base = base;
  return true;
}

bool PrimitiveProcessor::ProcessAuto(ProcessingResult& result, uint32_t count, PrimitiveType guest_type,
                                     PrimitiveType host_type, bool adaptive) {
  if (adaptive) {
    QEL_LOG(g_log, log::kError,
            "Primitive processor: Adaptive tessellation requires 32-bit floating-point edge tessellation factors "
            "in the index buffer, but no index buffer is provided by the guest.");
    return false;
  }
  result.host_index_format = IndexFormat::kInt16;
  // Without a type change the vertices are simply numbered by the host, and no index buffer is
  // needed.
  if (host_type == guest_type) return true;
  switch (guest_type) {
    case PrimitiveType::kTriangleFan:
    case PrimitiveType::kTriangleStrip: {
      const uint32_t host_count = GetTriangleFanListIndexCount(count);
      result.host_draw_vertex_count = host_count;
      // The builtin fan list is missing on a host that draws fans itself. A tessellated fan still
      // becomes a list there and falls through to the buffer written below.
      if (guest_type == PrimitiveType::kTriangleFan && builtin_ib_offset_triangle_fans_ != ~uint64_t{0}) {
        result.index_buffer_type = ProcessedIndexBufferType::kHostBuiltinForAuto;
        result.host_index_buffer_handle = builtin_ib_offset_triangle_fans_;
        return true;
      }
      if (host_count == 0) return true;
      uint64_t handle = 0;
      auto* out = static_cast<uint16_t*>(RequestConvertedIndexBuffer(false, host_count, false, 0, handle));
      if (!out) return false;
      // Every vertex from the third on adds one triangle, so this writes 3 * (count - 2) indices,
      // which host_count must match. In a strip, odd triangles swap their first two vertices to
      // keep the winding: k = 2 gives 0 1 2 and k = 3 gives 2 1 3.
      for (uint32_t k = 2; k < count; ++k) {
        if (guest_type == PrimitiveType::kTriangleFan) {
          *out++ = uint16_t(k - 1);
          *out++ = uint16_t(k);
          *out++ = 0;
        } else {
          *out++ = uint16_t(k & 1 ? k - 1 : k - 2);
          *out++ = uint16_t(k & 1 ? k - 2 : k - 1);
          *out++ = uint16_t(k);
        }
      }
      result.index_buffer_type = ProcessedIndexBufferType::kHostConverted;
      result.host_index_buffer_handle = handle;
      return true;
    }
    case PrimitiveType::kLineLoop:
      result.host_draw_vertex_count = GetLineLoopStripIndexCount(count);
      // No index buffer is made for a loop. One vertex is added at the end, and its number is
      // passed on so that it can be told apart: a loop of 4 draws 5 vertices, with closing index
      // 4.
      result.line_loop_closing_index = result.host_draw_vertex_count ? result.host_draw_vertex_count - 1 : 0;
      return true;
    case PrimitiveType::kQuadList:
      result.host_draw_vertex_count = GetQuadListTriangleListIndexCount(count);
      // Quad lists get here only when they are converted to triangle lists, which is also when
      // InitializeCommon lays out this part.
      result.index_buffer_type = ProcessedIndexBufferType::kHostBuiltinForAuto;
      result.host_index_buffer_handle = builtin_ib_offset_quad_lists_;
      return true;
    default:
      return false;
  }
}

// Starts from using the guest's buffer as it is. The code below replaces it only when the host
// could not restart at the guest's reset value or could not take the 32-bit indices.
bool PrimitiveProcessor::ProcessDMASameType(const DMADraw& draw, ProcessingResult& result) {
  result.index_buffer_type = ProcessedIndexBufferType::kGuestDMA;
  result.host_primitive_reset_enabled = draw.reset;
  const bool mask_copy = !draw.reset && draw.is_32bit && draw.host_vertex_shader_type != 0 &&
                         !full_32bit_vertex_indices_used_;
  // A 16-bit reset value of 0xFFFF already is the host's restart index, in either byte order, so
  // the buffer is used unchanged. For 32-bit indices reset always needs a look, as the guest
  // compares only 24 bits.
  if (draw.is_32bit ? !(draw.reset || mask_copy) : (!draw.reset || draw.reset_guest == 0xFFFF)) return true;

  // Bit 58 tells a masked copy from the other results for the same indices. The transaction opens
  // before the memory is read, so that a write during the conversion is noticed.
  CacheTransaction transaction(*this, draw, uint64_t{mask_copy} << 58);
  if (transaction.ApplyHit(result)) return true;
  auto view = memory_.GetReadView({draw.guest_base, draw.size_bytes});
  if (!view) return false;
  uint64_t handle = 0;
  if (!draw.is_32bit) {
    const auto* src = reinterpret_cast<const uint16_t*>(*view);
    bool has_reset = false, has_ffff = false;
    Scan16(src, draw.count, uint16_t(draw.reset_guest), has_reset, has_ffff);
    if (!has_reset) {
      // Nothing to restart at: a 0xFFFF index stays an ordinary index.
      result.host_primitive_reset_enabled = false;
    } else if (has_ffff) {
      // 0xFFFF is in use as a real index here and cannot also be the restart, so the copy goes to
      // 32 bits, where 0x0000FFFF and 0xFFFFFFFF stay distinct.
      auto* dst = static_cast<uint32_t*>(RequestConvertedIndexBuffer(true, draw.count, true, draw.guest_base, handle));
      if (!dst) return false;
      CopyWiden16(dst, src, draw.count, uint16_t(draw.reset_guest));
      result.index_buffer_type = ProcessedIndexBufferType::kHostConverted;
      // The byte order of the result stays valid at the new width. SetUpDMA left only kNone or
      // k8In16 for 16-bit draws, and k8In16 swaps within halves: 0x00003412 becomes 0x00001234.
      result.host_index_format = IndexFormat::kInt32;
      result.host_index_buffer_handle = handle;
    } else {
      auto* dst =
          static_cast<uint16_t*>(RequestConvertedIndexBuffer(false, draw.count, true, draw.guest_base, handle));
      if (!dst) return false;
      CopyReplace16(dst, src, draw.count, uint16_t(draw.reset_guest));
      result.index_buffer_type = ProcessedIndexBufferType::kHostConverted;
      result.host_index_buffer_handle = handle;
    }
  } else {
    const auto* src = reinterpret_cast<const uint32_t*>(*view);
    const uint32_t mask = GuestIndexMask(draw.endian);
    // Without a reset index the guest's buffer is kept and restarts are turned off. This outcome
    // is committed as well, which saves the scan for the next such draw.
    if (draw.reset && !ScanMasked32(src, draw.count, mask, draw.reset_guest)) {
      result.host_primitive_reset_enabled = false;
    } else {
      auto* dst = static_cast<uint32_t*>(RequestConvertedIndexBuffer(true, draw.count, true, draw.guest_base, handle));
      if (!dst) return false;
      const bool swap = mask_copy || !full_32bit_vertex_indices_used_;
      CopyTransform32(dst, src, draw.count, {mask, swap, draw.endian, draw.reset, draw.reset_guest});
      result.index_buffer_type = ProcessedIndexBufferType::kHostConverted;
      result.host_index_buffer_handle = handle;
      // The copy is in host order now, and leaving the guest's byte order in place would have it
      // swapped twice.
      if (swap) result.host_index_endianness = IndexEndian::kNone;
    }
  }
  transaction.Commit(result);
  return true;
}

// Rewrites the indices for another primitive type. Two passes are needed: the first splits the
// draw into runs and counts the host indices, the second writes them into a buffer of exactly that
// size. Bits 52-57 of the key hold the guest type.
bool PrimitiveProcessor::ProcessDMAConversion(const DMADraw& draw, ProcessingResult& result) {
  CacheTransaction transaction(*this, draw, uint64_t(draw.guest_type) << 52);
  if (transaction.ApplyHit(result)) return true;
  auto view = memory_.GetReadView({draw.guest_base, draw.size_bytes});
  if (!view) return false;

  auto count_for_run = [&](uint32_t n) {
    // These counts must agree with what `convert` writes for a run of n: 3 * (n - 2) for fans and
    // strips, n + 1 for a loop, and 6 for each whole quad. Runs too short for a primitive have to
    // give 0.
    switch (draw.guest_type) {
      case PrimitiveType::kTriangleFan:
      case PrimitiveType::kTriangleStrip:
        return GetTriangleFanListIndexCount(n);
      case PrimitiveType::kLineLoop:
        return GetLineLoopStripIndexCount(n);
      default:
        return GetQuadListTriangleListIndexCount(n);
    }
  };
  const uint32_t mask = GuestIndexMask(draw.endian);
  auto is_reset_at = [&](uint32_t i) {
    if (draw.is_32bit) return (reinterpret_cast<const uint32_t*>(*view)[i] & mask) == draw.reset_guest;
    return reinterpret_cast<const uint16_t*>(*view)[i] == uint16_t(draw.reset_guest);
  };
  // Split into the runs between reset indices; runs yielding no index are
  // dropped, and exactly the counted indices are written.
  reset_runs_.clear();
  uint32_t host_count = 0;
  uint32_t run_start = 0;
  for (uint32_t i = 0; i <= draw.count; ++i) {
    // Passing the end closes the last run just as a reset index does. A fan 0 1 2 3 R 4 5 6 gives
    // runs of 4 and 3 indices at positions 0 and 5, and so 6 + 3 = 9 host indices.
    if (i == draw.count || (draw.reset && is_reset_at(i))) {
      const uint32_t n = i - run_start;
      const uint32_t run_host = count_for_run(n);
      if (run_host) {
        reset_runs_.push_back({run_start, n, run_host});
        host_count += run_host;
      }
      run_start = i + 1;
    }
  }
  // Separate line loops drawn as one strip are cut apart with restarts;
  // otherwise a line would join the end of each loop to the next one.
  const bool cut_loops = draw.guest_type == PrimitiveType::kLineLoop && reset_runs_.size() > 1;
  // One restart between neighbouring loops: loops of 4 and 3 indices take 5 + 1 + 4 = 10.
  if (cut_loops) host_count += uint32_t(reset_runs_.size() - 1);

  result.index_buffer_type = ProcessedIndexBufferType::kHostConverted;
  result.host_draw_vertex_count = host_count;
  result.host_primitive_reset_enabled = cut_loops;
  const bool swap = draw.is_32bit && !full_32bit_vertex_indices_used_;
  if (swap) result.host_index_endianness = IndexEndian::kNone;
  // With nothing to draw no buffer is requested and the handle stays ~0. The empty result is still
  // committed.
  if (host_count != 0) {
    uint64_t handle = 0;
    void* buffer = RequestConvertedIndexBuffer(draw.is_32bit, host_count, false, 0, handle);
    if (!buffer) return false;
    result.host_index_buffer_handle = handle;
    // Shared by both index widths. The primitives are built from positions within a run, so each
    // run starts its own fan, strip parity or loop, and `transform` sees only the index values.
    auto convert = [&](auto* out, const auto* in, auto transform, auto restart) {
      bool first_run = true;
      for (const ResetRun& run : reset_runs_) {
        if (cut_loops && !first_run) *out++ = restart;
        first_run = false;
        const auto* p = in + run.first_index;
        switch (draw.guest_type) {
          case PrimitiveType::kTriangleFan:
            for (uint32_t j = 2; j < run.index_count; ++j) {
              *out++ = transform(p[j - 1]);
              *out++ = transform(p[j]);
              *out++ = transform(p[0]);
            }
            break;
          case PrimitiveType::kTriangleStrip:
            // The swap of odd triangles counts from the start of the run, so a strip after a reset
            // begins with its normal winding again.
            for (uint32_t k = 0; k + 2 < run.index_count; ++k) {
              *out++ = transform(p[k & 1 ? k + 1 : k]);
              *out++ = transform(p[k & 1 ? k : k + 1]);
              *out++ = transform(p[k + 2]);
            }
            break;
          case PrimitiveType::kLineLoop:
            for (uint32_t j = 0; j < run.index_count; ++j) *out++ = transform(p[j]);
            *out++ = transform(p[0]);
            break;
          default:
            // One to three indices left at the end of a run form no quad and are skipped.
            for (uint32_t q = 0; q + 4 <= run.index_count; q += 4) {
              for (uint32_t v : {0u, 1u, 2u, 0u, 2u, 3u}) *out++ = transform(p[q + v]);
            }
            break;
        }
      }
    };
    if (draw.is_32bit) {
      // Reset indices lie outside the runs, so the transform needs no reset value. Without the
      // swap the indices are copied bit for bit, and the result keeps the guest's byte order.
      const Transform32 transform{swap ? mask : 0xFFFFFFFFu, swap, draw.endian, false, 0};
      convert(static_cast<uint32_t*>(buffer), reinterpret_cast<const uint32_t*>(*view), transform, 0xFFFFFFFFu);
    } else {
      // 16-bit indices stay in guest byte order, which the result still names. The restart value
      // is the same in either order.
      convert(static_cast<uint16_t*>(buffer), reinterpret_cast<const uint16_t*>(*view),
              [](uint16_t index) { return index; }, uint16_t(0xFFFF));
    }
  }
  // Only a completed conversion gets here. The failed ones above return early and leave the
  // transaction's destructor to close the pending range.
  transaction.Commit(result);
  return true;
}

}  // namespace qel::gpu
