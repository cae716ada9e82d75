/*
 * Turns guest texture fetch constants into host textures and keeps their contents, bindings and
 * memory use current. RequestTextures builds a key for each used slot that is out of sync, finds
 * or creates its texture and loads outdated parts in one batch; UpdateAndWatch then watches the
 * guest memory. A fired watch marks the part outdated and raises a flag that makes the next
 * RequestTextures revisit the bindings. Bindings hold raw pointers into the owning map, so they
 * are reset before textures are erased. Page bitmaps, guarded by the shared-memory lock, record
 * scaled resolves.
 */
#include "gpu/core/texture_cache.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "gpu/core/gpu_log.h"
#include "runtime/base/clock.h"
#include "runtime/base/hash.h"

namespace qel::gpu {

using xenos::DataDimension;
using xenos::TextureFormat;

namespace {

// Pages are 4 KiB, and 32 of them fill one 128 KiB block. The two shifts must stay 5 apart,
// because the code below gets from a page to its word by dividing by 32.
constexpr uint32_t kScaledResolvePageSizeLog2 = 12;
constexpr uint32_t kScaledResolveBlockSizeLog2 = 17;  // 128 KiB: one word of page bits
constexpr uint32_t kScaledResolveWordCount = SharedMemory::kBufferSize >> kScaledResolveBlockSizeLog2;

// Rows are matched to load shaders by position alone, so a row inserted in the middle shifts the
// meaning of those after it. A row missing at the end would still compile and read as zeros.
constexpr TextureCache::LoadShaderInfo kLoadShaderInfo[TextureCache::kLoadShaderCount] = {
    {3, 4, 1, 4},  {4, 4, 2, 4},  {4, 4, 4, 3}, {4, 4, 8, 2}, {4, 4, 16, 1}, {4, 4, 2, 4}, {4, 4, 2, 4},
    {4, 4, 4, 4},  {4, 4, 2, 4},  {4, 4, 2, 4}, {4, 4, 2, 4}, {4, 4, 4, 4},  {4, 4, 4, 3}, {4, 4, 8, 3},
    {4, 4, 4, 3},  {4, 4, 8, 3},  {4, 4, 8, 3}, {4, 4, 8, 3}, {4, 4, 8, 3},  {4, 4, 8, 3}, {4, 4, 2, 4},
    {4, 4, 2, 4},  {4, 4, 4, 3},  {4, 4, 4, 3}, {4, 4, 8, 2}, {4, 4, 8, 2},  {4, 4, 4, 2}, {4, 4, 4, 1},
    {4, 4, 4, 1},  {4, 4, 2, 1},  {4, 4, 1, 2}, {4, 4, 2, 2}, {4, 4, 2, 2},  {4, 4, 1, 2}, {4, 4, 2, 2},
    {4, 4, 4, 3},  {4, 4, 4, 3},
};

// Each invalid-fetch-constant message is logged at most this many times.
constexpr int kInvalidFetchMessageLimit = 8;
// Two counters, so that a flood of one kind of message does not use up the limit of the other.
// They are shared by all caches in the process, hence atomic.
std::atomic<int> g_invalid_type_messages{0};
std::atomic<int> g_invalid_messages{0};

// The byte holds four 2-bit fields, one per component, and only the value 1 counts as signed here.
// For example 0x04 has a 1 in component 1 and gives true, while 0x08 has a 2 there and gives
// false.
bool AnySigned(uint8_t signs) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (((signs >> (2 * i)) & 3) == 1) return true;
  }
  return false;
}
bool AllSigned(uint8_t signs) { return signs == TextureCache::kSwizzledSignsAllSigned; }

const char* DimensionName(uint32_t dimension) {
  switch (dimension) {
    case 0:
      return "1D";
    case 1:
      return "2D";
    case 2:
      return "3D";
    case 3:
      return "cube";
    default:
      return "unknown";
  }
}

// Computed in 64 bits and capped, so a size near 4 GiB does not wrap to a tiny one: 0x11 becomes
// 0x20, 0 stays 0, and 0xFFFFFFF8 becomes 0xFFFFFFFF.
uint32_t AlignUp16(uint32_t size) { return uint32_t(std::min<uint64_t>((uint64_t{size} + 15) & ~uint64_t{15}, 0xFFFFFFFF)); }

}  // namespace

// Folds format variants into one format, so that fetch constants differing only in the variant get
// equal keys and share a texture. What the variant itself says is lost in the key; RequestTextures
// therefore takes the raw format from the constant for the integer scale.
TextureFormat GetBaseFormat(TextureFormat format) {
  switch (format) {
    case TextureFormat::k_16_EXPAND:
      return TextureFormat::k_16_FLOAT;
    case TextureFormat::k_16_16_EXPAND:
      return TextureFormat::k_16_16_FLOAT;
    case TextureFormat::k_16_16_16_16_EXPAND:
      return TextureFormat::k_16_16_16_16_FLOAT;
    case TextureFormat::k_8_8_8_8_AS_16_16_16_16:
    case TextureFormat::k_8_8_8_8_GAMMA_EDRAM:
      return TextureFormat::k_8_8_8_8;
    case TextureFormat::k_DXT1_AS_16_16_16_16:
      return TextureFormat::k_DXT1;
    case TextureFormat::k_DXT2_3_AS_16_16_16_16:
      return TextureFormat::k_DXT2_3;
    case TextureFormat::k_DXT4_5_AS_16_16_16_16:
      return TextureFormat::k_DXT4_5;
    case TextureFormat::k_2_10_10_10_AS_16_16_16_16:
      return TextureFormat::k_2_10_10_10;
    case TextureFormat::k_10_11_11_AS_16_16_16_16:
      return TextureFormat::k_10_11_11;
    case TextureFormat::k_11_11_10_AS_16_16_16_16:
      return TextureFormat::k_11_11_10;
    default:
      return format;
  }
}

// Hashes the raw bytes of the key, so two keys that compare equal must also be equal in each byte,
// unused bits included, or a lookup would miss the stored texture.
size_t TextureKey::Hasher::operator()(const TextureKey& key) const { return size_t(HashXXH3(&key, sizeof(key))); }

xenos::GuestTextureLayout TextureKey::GetGuestLayout() const {
  return xenos::ComputeGuestTextureLayout(GetDimension(), pitch, GetWidth(), GetHeight(), GetDepthOrArraySize(),
                                          tiled != 0, GetFormat(), packed_mips != 0, base_page != 0, mip_max_level);
}

// An index past the end yields the last row instead of reading outside the table.
const TextureCache::LoadShaderInfo& TextureCache::GetLoadShaderInfo(uint32_t index) {
  return kLoadShaderInfo[std::min(index, kLoadShaderCount - 1)];
}

// Texture.

TextureCache::Texture::Texture(TextureCache& cache, const TextureKey& key, bool track_usage)
    : cache_(cache), key_(key), guest_layout_(key.GetGuestLayout()), track_usage_(track_usage) {
  // A part with no guest data starts as up to date, so it is never requested, loaded or watched.
  base_outdated_ = GetGuestBaseSize() != 0;
  mips_outdated_ = GetGuestMipsSize() != 0;
  // An atomic copy of the two flags above, which lets PrepareLoad find out without the lock that
  // there is nothing to do.
  outdated_mask_.store((base_outdated_ ? kOutdatedBitBase : 0) | (mips_outdated_ ? kOutdatedBitMips : 0));
  last_usage_submission_index_ = cache.current_submission_index_;
  last_usage_time_ = cache.current_submission_time_;
  // The usage list runs from least to most recently used. A new texture carries the current
  // submission's stamp and so belongs at the end, which keeps the stamps in list order for the
  // eviction loop.
  if (track_usage_) {
    used_previous_ = cache.texture_used_last_;
    if (cache.texture_used_last_) {
      cache.texture_used_last_->used_next_ = this;
    } else {
      cache.texture_used_first_ = this;
    }
    cache.texture_used_last_ = this;
  }
}

TextureCache::Texture::~Texture() {
  if (base_watch_handle_ || mips_watch_handle_) {
    SharedMemory& shared_memory = cache_.shared_memory_;
    UniqueGuard lock = shared_memory.AcquireLock();
    // Both handles are tested again under the lock: a watch may have fired while this thread
    // waited, and WatchCallback clears the handle of a spent watch.
    if (mips_watch_handle_) shared_memory.UnwatchMemoryRange(lock, mips_watch_handle_);
    if (base_watch_handle_) shared_memory.UnwatchMemoryRange(lock, base_watch_handle_);
  }
  // With no neighbour on one side, the cache's own head or tail pointer takes the place of the
  // neighbour's link. Eviction relies on this to move on to the next oldest texture.
  if (track_usage_) {
    if (used_previous_) {
      used_previous_->used_next_ = used_next_;
    } else {
      cache_.texture_used_first_ = used_next_;
    }
    if (used_next_) {
      used_next_->used_previous_ = used_previous_;
    } else {
      cache_.texture_used_last_ = used_previous_;
    }
  }
  cache_.textures_total_host_memory_usage_ -= host_memory_usage_;
}

// Swaps this texture's share of the total instead of adding to it: with a total of 100, an old
// share of 30 and a new one of 50, the total becomes 120. The destructor takes the last share off
// again.
void TextureCache::Texture::SetHostMemoryUsage(uint64_t bytes) {
  cache_.textures_total_host_memory_usage_ = cache_.textures_total_host_memory_usage_ - host_memory_usage_ + bytes;
  host_memory_usage_ = bytes;
}

void TextureCache::Texture::MarkAsUsed() {
  // Later uses within one submission return here, so a texture moves in the list at most once per
  // submission.
  if (!track_usage_ || last_usage_submission_index_ >= cache_.current_submission_index_) return;
  last_usage_submission_index_ = cache_.current_submission_index_;
  last_usage_time_ = cache_.current_submission_time_;
  // Already the newest entry. Past this point a next neighbour exists, so the tail read below is
  // another texture and cannot be linked to itself.
  if (!used_next_) return;
  // Unlink, then append at the most recently used end.
  if (used_previous_) {
    used_previous_->used_next_ = used_next_;
  } else {
    cache_.texture_used_first_ = used_next_;
  }
  // The neighbour has to be relinked while used_next_ still points to it; it is cleared two lines
  // down.
  used_next_->used_previous_ = used_previous_;
  used_previous_ = cache_.texture_used_last_;
  used_next_ = nullptr;
  cache_.texture_used_last_->used_next_ = this;
  cache_.texture_used_last_ = this;
}

// The argument is the part index that UpdateAndWatch gave when it registered the watch: 0 for the
// base level, 1 for the mips.
void TextureCache::Texture::WatchCallbackThunk(void* context, void*, uint64_t argument, bool) {
  // Runs under the shared-memory lock; the guard is only proof of that.
  static_cast<Texture*>(context)->WatchCallback(UniqueGuard(), argument != 0);
}

void TextureCache::Texture::WatchCallback(const UniqueGuard&, bool is_mip) {
  if (is_mip) {
    mips_outdated_ = true;
    // The watch is treated as spent once it fires. Clearing the handle lets UpdateAndWatch
    // register a new one after the next load, and keeps the destructor from unwatching the old
    // one.
    mips_watch_handle_ = nullptr;
    outdated_mask_.fetch_or(kOutdatedBitMips, std::memory_order_acq_rel);
  } else {
    base_outdated_ = true;
    base_watch_handle_ = nullptr;
    outdated_mask_.fetch_or(kOutdatedBitBase, std::memory_order_acq_rel);
  }
  // Raised after the texture's own bit is set. The release store pairs with the acquiring exchange
  // in RequestTextures, so whoever sees this flag also sees which part is outdated.
  cache_.texture_became_outdated_.store(true, std::memory_order_release);
}

// Called after a successful load, with the shared-memory lock held, to mark the loaded parts as
// current and to learn of the next write to them.
void TextureCache::Texture::UpdateAndWatch(const UniqueGuard& lock) {
  SharedMemory& shared_memory = cache_.shared_memory_;
  struct Part {
    // References, so that the loop below changes the texture's own flag and handle.
    bool& outdated;
    SharedMemory::WatchHandle& handle;
    uint32_t address;
    uint32_t size;
    uint32_t bit;
  };
  Part parts[2] = {
      {base_outdated_, base_watch_handle_, uint32_t{key_.base_page} << 12, AlignUp16(GetGuestBaseSize()),
       kOutdatedBitBase},
      {mips_outdated_, mips_watch_handle_, uint32_t{key_.mip_page} << 12, AlignUp16(GetGuestMipsSize()),
       kOutdatedBitMips},
  };
  // The index doubles as the watch argument, so the base level must stay first and the mips second
  // to match WatchCallbackThunk.
  for (uint32_t i = 0; i < 2; ++i) {
    Part& part = parts[i];
    if (!part.outdated) continue;
    // Guest memory may have changed between the load and this point. The part then stays outdated,
    // and the flag in the other branch makes the next RequestTextures try again.
    if (shared_memory.IsRangeValid(lock, part.address, part.size)) {
      part.outdated = false;
      if (!part.handle) {
        part.handle = shared_memory.WatchMemoryRange(lock, part.address, part.size, WatchCallbackThunk, this,
                                                     nullptr, i);
      }
      // Clears only this part's bit, leaving the other part's state as it is.
      outdated_mask_.fetch_and(~part.bit, std::memory_order_acq_rel);
    } else {
      cache_.texture_became_outdated_.store(true, std::memory_order_release);
    }
  }
}

void TextureCache::Texture::LogAction(const char* action) const {
  if (!g_log.IsEnabled(log::kTrace)) return;
  const uint32_t levels = key_.mip_max_level + 1;
  // Keys store 4 KiB page numbers and a pitch in units of 32 texels, converted here for reading:
  // page 0x1A2 prints as 0x001A2000 and pitch 20 as 640.
  QEL_LOG(g_log, log::kTrace,
          "{} {} {}{}x{}x{} {} {} texture with {} {}packed mip level{}, base at 0x{:08X} (pitch {}, size 0x{:08X}), "
          "mips at 0x{:08X} (size 0x{:08X})",
          action, key_.tiled ? "tiled" : "linear", key_.scaled_resolve ? "scaled " : "", key_.GetWidth(),
          key_.GetHeight(), key_.GetDepthOrArraySize(), DimensionName(key_.dimension),
          xenos::GetTextureFormatInfo(key_.GetFormat()).name, levels, key_.packed_mips ? "" : "un",
          levels > 1 ? "s" : "", uint32_t{key_.base_page} << 12, 32 * key_.pitch, GetGuestBaseSize(),
          uint32_t{key_.mip_page} << 12, GetGuestMipsSize());
}

// Texture cache.

TextureCache::TextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                           SharedMemory& shared_memory, uint32_t draw_resolution_scale_x,
                           uint32_t draw_resolution_scale_y)
    : register_file_(register_file),
      settings_(settings),
      shared_memory_(shared_memory),
      draw_resolution_scale_x_(std::clamp<uint32_t>(draw_resolution_scale_x, 1, kMaxDrawResolutionScaleAlongAxis)),
      draw_resolution_scale_y_(std::clamp<uint32_t>(draw_resolution_scale_y, 1, kMaxDrawResolutionScaleAlongAxis)) {
  // The bitmap exists only when scaling is in use, and the other methods take a null pointer to
  // mean that it is not. It starts zeroed, and it is allocated before the watch is registered
  // because the callback works on it.
  if (IsDrawResolutionScaled()) {
    scaled_resolve_pages_ = std::make_unique<uint32_t[]>(kScaledResolveWordCount);
    scaled_resolve_global_watch_handle_ =
        shared_memory_.RegisterGlobalWatch(ScaledResolveGlobalWatchCallbackThunk, this);
  }
}

TextureCache::~TextureCache() {
  // Textures go first, since their destructors still update this object's usage list and memory
  // total. Passing true skips the host binding update, as a call made from a base destructor
  // cannot reach a derived override.
  DestroyAllTextures(true);
  if (scaled_resolve_global_watch_handle_) {
    // An exception must not leave a destructor. Carrying on is no option either, because a watch
    // left registered would hold a pointer to a destroyed cache.
    try {
      shared_memory_.UnregisterGlobalWatch(scaled_resolve_global_watch_handle_);
    } catch (...) {
      QEL_LOG(g_log, log::kError, "Texture cache: cannot unregister the scaled-resolve watch");
      std::abort();
    }
  }
}

// The result tells only whether a scale was too large. A scale of 0 is raised to 1 and still
// returns true, while one above the maximum is lowered to it and returns false.
bool TextureCache::GetConfigDrawResolutionScale(uint32_t x, uint32_t y, uint32_t& out_x, uint32_t& out_y) {
  out_x = std::clamp<uint32_t>(x, 1, kMaxDrawResolutionScaleAlongAxis);
  out_y = std::clamp<uint32_t>(y, 1, kMaxDrawResolutionScaleAlongAxis);
  return x <= kMaxDrawResolutionScaleAlongAxis && y <= kMaxDrawResolutionScaleAlongAxis;
}

// Each component takes 3 bits. Selectors 0 to 3 name a channel and are looked up in the format's
// swizzle; from 4 up they are constants, where dropping bit 1 turns 6 into 4 and 7 into 5. For
// example guest 0x688 (0, 1, 2, 3) with format 0x60A (2, 1, 0, 3) gives 0x60A.
uint32_t TextureCache::GuestToHostSwizzle(uint32_t guest_swizzle, uint32_t host_format_swizzle) {
  uint32_t host = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t selector = (guest_swizzle >> (3 * i)) & 7;
    const uint32_t mapped = selector & 4 ? selector & ~uint32_t{2} : (host_format_swizzle >> (3 * selector)) & 7;
    host |= mapped << (3 * i);
  }
  return host;
}

// Packs 5 bits per component: the channel width minus 1 in the low four, and a flag for signed in
// the fifth. A signed 8-bit channel in component 1 gives 7 << 5 plus 1 << 9, or 0x2E0. The result
// is 0 for non-integer fetches and for formats that are not fixed point.
uint32_t TextureCache::GetIntegerScaleBits(TextureFormat format, uint32_t is_integer, uint32_t host_swizzle,
                                           uint8_t swizzled_signs) {
  const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(format);
  if (!is_integer || !info.fixed_point) return 0;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t selector = (host_swizzle >> (3 * i)) & 7;
    // Selectors from 4 up are constants with no channel behind them, and would index past the
    // channel widths.
    if (selector >= 4) continue;
    const uint32_t width = info.channel_bits[selector];
    const uint32_t sign = (swizzled_signs >> (2 * i)) & 3;
    // Only widths 1 to 16 fit in the four bits once 1 is subtracted; a skipped component leaves
    // its five bits at 0.
    if (width < 1 || width > 16 || sign == 3) continue;
    bits |= (width - 1) << (5 * i);
    if (sign == 1) bits |= uint32_t{1} << (5 * i + 4);
  }
  return bits;
}

// With these base answers no texture is scaled and no signed copy is made: FindOrCreateTexture
// sets scaled_resolve only for a supported format, so the refusal to commit memory is not reached.
bool TextureCache::CommitScaledResolveMemory(uint32_t, uint32_t, uint32_t) { return false; }
bool TextureCache::IsSignedVersionSeparateForFormat(TextureKey) const { return false; }
bool TextureCache::IsScaledResolveSupportedForFormat(TextureKey) const { return false; }
void TextureCache::UpdateHostTextureBindings(uint32_t) {}
uint64_t TextureCache::QueryUptimeMs() const { return Clock::QueryHostNanoseconds() / 1'000'000; }

void TextureCache::ClearCache() { DestroyAllTextures(false); }

// Comes before the submission's textures are created or marked, since they take their stamps from
// these two fields. The clock is read once, so all of them get the same time.
void TextureCache::BeginSubmission(uint64_t new_submission_index) {
  current_submission_index_ = new_submission_index;
  current_submission_time_ = QueryUptimeMs();
}

void TextureCache::BeginFrame() { ResetTextureBindings(false); }

// Frees textures from the oldest on while memory is over a limit. Above the soft limit only those
// idle for the set lifetime go; above the hard limit the lifetime no longer counts. With limits of
// 384 and 768, a lifetime of 30 and no scaling, 500 MiB frees only textures unused for 30 seconds,
// and 800 MiB frees the oldest finished ones at once.
void TextureCache::CompletedSubmissionUpdated(uint64_t completed_submission_index) {
  // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
  // limits.
  const uint64_t soft = uint64_t(std::max(settings_.texture_cache_memory_limit_soft.Get(), 0));
  const uint64_t hard = uint64_t(std::max(settings_.texture_cache_memory_limit_hard.Get(), 0));
  const uint64_t lifetime = uint64_t(std::max(settings_.texture_cache_memory_limit_soft_lifetime.Get(), 0)) * 1000;
  // Scaled textures get extra room in proportion to the added pixels: a setting of 24 at 2x2 adds
  // 24 * 3 = 72 MiB to both limits, and at 1x1 adds nothing.
  const uint64_t extra = uint64_t(std::max(settings_.texture_cache_memory_limit_render_to_texture.Get(), 0)) *
                         (uint64_t{draw_resolution_scale_x_} * draw_resolution_scale_y_ - 1);
  const uint64_t now = QueryUptimeMs();
  bool bindings_reset = false;
  while (Texture* texture = texture_used_first_) {
    // Rounds up, so a partly used MiB counts as a whole one.
    const uint64_t total_mb = (textures_total_host_memory_usage_ + (uint64_t{1} << 20) - 1) >> 20;
    if (total_mb <= soft + extra && total_mb <= hard + extra) break;
    // The GPU may still be reading this texture. The entries after it were used no earlier, so the
    // loop can end here, as it can at the lifetime test below.
    if (texture->last_usage_submission_index_ > completed_submission_index) break;
    if (total_mb <= hard + extra && now < texture->last_usage_time_ + lifetime) break;
    // Bindings may point to the texture about to go, so they are dropped before the first erase;
    // once is enough, as nothing binds again within the loop.
    if (!bindings_reset) {
      ResetTextureBindings(false);
      bindings_reset = true;
    }
    // Copied, because erasing destroys the texture that holds the original key. Its destructor
    // also unlinks it and lowers the total, which is what brings the loop to its end.
    const TextureKey key = texture->key_;
    textures_.erase(key);
  }
}

void TextureCache::TextureFetchConstantWritten(uint32_t index) {
  // Only marks the slot; the constant is read again when RequestTextures next needs it. The bound
  // also keeps the shift below 32.
  if (index < 32) texture_bindings_in_sync_ &= ~(uint32_t{1} << index);
}

void TextureCache::TextureFetchConstantsWritten(uint32_t first_index, uint32_t last_index) {
  // The bounds may come in either order, and a range wholly past slot 31 touches nothing.
  if (std::min(first_index, last_index) > 31) return;
  const uint32_t first = std::min(first_index, last_index);
  const uint32_t last = std::min(std::max(first_index, last_index), 31u);
  // Sets the bits from first to last: 3 to 5 gives 0x3F without 0x07, or 0x38. Slot 31 has its own
  // case because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = (last == 31 ? ~uint32_t{0} : (uint32_t{1} << (last + 1)) - 1) & ~((uint32_t{1} << first) - 1);
  texture_bindings_in_sync_ &= ~mask;
}

// Gives null for an unbound slot and for an index out of range, so the getters below can answer
// both with a neutral value.
const TextureCache::TextureBinding* TextureCache::GetValidTextureBinding(uint32_t index) const {
  return index < 32 && texture_bindings_[index].IsValid() ? &texture_bindings_[index] : nullptr;
}

uint32_t TextureCache::GetActiveTextureHostSwizzle(uint32_t index) const {
  const TextureBinding* binding = GetValidTextureBinding(index);
  return binding ? binding->host_swizzle : kHostSwizzleConstant0;
}

uint8_t TextureCache::GetActiveTextureSwizzledSigns(uint32_t index) const {
  const TextureBinding* binding = GetValidTextureBinding(index);
  return binding ? binding->swizzled_signs : kSwizzledSignsUnsigned;
}

uint32_t TextureCache::GetActiveIntegerScaleBits(uint32_t index) const {
  const TextureBinding* binding = GetValidTextureBinding(index);
  return binding ? binding->texture_integer_scale_bits : 0;
}

bool TextureCache::IsActiveTextureResolutionScaled(uint32_t index) const {
  const TextureBinding* binding = GetValidTextureBinding(index);
  if (!binding) return false;
  // When all components are signed and the signed copy is separate, only texture_signed is set, so
  // it stands in for the missing pointer.
  const Texture* texture = binding->texture ? binding->texture : binding->texture_signed;
  return texture && texture->GetKey().scaled_resolve;
}

// Only slots that held a valid binding lose their in-sync bit and are reported to the host. A slot
// already found invalid stays settled until its constant is written again.
void TextureCache::ResetTextureBindings(bool from_destructor) {
  uint32_t reset_mask = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    if (!texture_bindings_[i].IsValid()) continue;
    texture_bindings_[i].Reset();
    reset_mask |= uint32_t{1} << i;
  }
  texture_bindings_in_sync_ &= ~reset_mask;
  if (reset_mask && !from_destructor) UpdateHostTextureBindings(reset_mask);
}

void TextureCache::DestroyAllTextures(bool from_destructor) {
  // The bindings hold raw pointers to the textures destroyed on the next line.
  ResetTextureBindings(from_destructor);
  textures_.clear();
}

void TextureCache::GetTextureKeyFromFetchConstant(const xenos::TextureFetchConstant& fetch, TextureKey& key_out,
                                                  uint8_t* swizzled_signs_out) const {
  // Both outputs are set before the first check, so each early return below leaves an invalid key
  // and unsigned signs. is_valid is set only after the last check has passed.
  key_out.MakeInvalid();
  if (swizzled_signs_out) *swizzled_signs_out = kSwizzledSignsUnsigned;
  const uint32_t type = fetch.words[0] & 3;
  // Type 2 is taken as a texture; type 0 passes only when the setting allows it.
  if (type != 2 && !(type == 0 && settings_.allow_invalid_fetch_constants.Get())) {
    std::atomic<int>& counter = type == 0 ? g_invalid_type_messages : g_invalid_messages;
    // The plain load keeps the counter from growing once the limit is reached. The fetch_add then
    // decides between threads that passed the load together, so no more than eight messages get
    // out.
    if (counter.load(std::memory_order_relaxed) < kInvalidFetchMessageLimit &&
        counter.fetch_add(1, std::memory_order_relaxed) < kInvalidFetchMessageLimit) {
      const uint32_t* w = fetch.words;
      if (type == 0) {
        QEL_LOG(g_log, log::kWarning,
                "Texture fetch constant ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}) has \"invalid\" type! This is "
                "incorrect behavior, but you can try bypassing this by setting "
                "gpu.xenos.allow_invalid_fetch_constants=true.",
                w[0], w[1], w[2], w[3], w[4], w[5]);
      } else {
        QEL_LOG(g_log, log::kWarning, "Texture fetch constant ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}) is invalid!",
                w[0], w[1], w[2], w[3], w[4], w[5]);
      }
    }
    return;
  }

  uint32_t width_minus_1, height_minus_1, depth_minus_1, base_page, mip_page, mip_min_level, mip_max_level;
  xenos::GetFetchConstantSizeAndMips(fetch, &width_minus_1, &height_minus_1, &depth_minus_1, &base_page, &mip_page,
                                     &mip_min_level, &mip_max_level);
  // With neither a base nor a mip address there is no data to load. One of the two is enough to go
  // on.
  if (base_page == 0 && mip_page == 0) return;
  const auto dimension = fetch.dimension();
  const bool tiled = (fetch.words[0] >> 31) & 1;
  const bool packed_mips = (fetch.words[5] >> 11) & 1;
  if (dimension == DataDimension::k1D) {
    if (width_minus_1 > 8191) {
      QEL_LOG(g_log, log::kError, "1D texture is too wide ({}) and is ignored. Report the title to QelGlue developers",
              width_minus_1 + 1);
      return;
    }
    if (tiled) {
      QEL_LOG(g_log, log::kError,
              "1D texture has tiling enabled in the fetch constant, but this appears to be wrong and is ignored. "
              "Report the title to QelGlue developers");
      return;
    }
    if (packed_mips) {
      QEL_LOG(g_log, log::kError,
              "1D texture has packed mips enabled in the fetch constant, but this appears to be wrong and is "
              "ignored. Report the title to QelGlue developers");
      return;
    }
  }
  key_out.base_page = base_page;
  key_out.dimension = uint32_t(dimension);
  key_out.width_minus_1 = width_minus_1;
  key_out.height_minus_1 = height_minus_1;
  key_out.tiled = tiled;
  key_out.packed_mips = packed_mips;
  key_out.mip_page = mip_page;
  key_out.depth_or_array_size_minus_1 = depth_minus_1;
  // The pitch field has 9 bits in units of 32 texels, so 20 stands for 640 texels.
  key_out.pitch = (fetch.words[0] >> 22) & 0x1FF;
  key_out.mip_max_level = mip_max_level;
  key_out.format = uint32_t(GetBaseFormat(TextureFormat(fetch.words[1] & 0x3F)));
  key_out.endianness = (fetch.words[1] >> 6) & 3;
  key_out.is_valid = 1;
  if (swizzled_signs_out) *swizzled_signs_out = xenos::GetSwizzledTextureSigns(fetch);
}

// Takes the key by value because it may change on the way: scaling can be added, and a texture too
// large for the host is replaced by its mip level 1. The result may thus have another key than the
// caller's; null means that no fitting texture could be made.
TextureCache::Texture* TextureCache::FindOrCreateTexture(TextureKey key) {
  if (IsDrawResolutionScaled() && key.tiled && IsScaledResolveSupportedForFormat(key)) {
    const xenos::GuestTextureLayout layout = key.GetGuestLayout();
    // One resolved page in either the base or the mips is enough to make the whole texture scaled.
    // The flag is part of the key, so a scaled and an unscaled texture of the same memory are
    // separate entries.
    if (IsRangeScaledResolved(uint32_t{key.base_page} << 12, layout.base.level_data_extent_bytes) ||
        IsRangeScaledResolved(uint32_t{key.mip_page} << 12, layout.mips_total_extent_bytes)) {
      key.scaled_resolve = 1;
    }
  }

  const uint32_t max_width_height = QueryMaxHostWidthHeight(key.GetDimension());
  const uint32_t max_depth_or_layers = QueryMaxHostDepthOrLayers(key.GetDimension());
  // Each pass ends the search, drops the scaling or moves to mip level 1. The last clears the mip
  // fields, so a texture that is still too large on the next pass returns null and the loop cannot
  // run on.
  while (true) {
    const uint64_t scale_x = key.scaled_resolve ? draw_resolution_scale_x_ : 1;
    const uint64_t scale_y = key.scaled_resolve ? draw_resolution_scale_y_ : 1;
    const bool width_too_large = uint64_t{key.GetWidth()} * scale_x > max_width_height;
    const bool height_too_large = uint64_t{key.GetHeight()} * scale_y > max_width_height;
    const bool depth_too_large = key.depth_or_array_size_minus_1 >= max_depth_or_layers;
    if (!width_too_large && !height_too_large && !depth_too_large) break;
    if (key.scaled_resolve) {
      key.scaled_resolve = 0;
      continue;
    }
    const bool is_3d = key.GetDimension() == DataDimension::k3D;
    // Smaller mips have just as many array layers, so a surplus of layers alone cannot be cured by
    // moving down a level.
    if (!width_too_large && !height_too_large && !is_3d) return nullptr;
    if (key.mip_page == 0 || key.mip_max_level == 0) return nullptr;
    // Fit with mip level 1 as a texture without mips.
    const uint32_t width = key.GetWidth();
    const uint32_t height = key.GetHeight();
    const uint32_t depth = key.GetDepthOrArraySize();
    // Depth halves with each level only in 3D textures; for other kinds the value is a layer count
    // and stays.
    const uint32_t new_depth = is_3d ? std::max(1u, depth / 2) : depth;
    if (width == 1 && height == 1 && new_depth == depth) return nullptr;
    const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(key.GetFormat());
    // The level's pitch comes from the width rounded up to a power of two, then to whole blocks
    // and to 32 texels. A tiled texture 9000 wide gives 16384 / 2 = 8192 as pitch, while the level
    // itself is 4500 wide.
    uint32_t pitch = std::max(std::bit_ceil(width) / 2, info.block_width);
    pitch = (pitch + info.block_width - 1) / info.block_width * info.block_width;
    pitch = (pitch + 31) & ~31u;
    // Linear rows are padded to 256 bytes as well. At 4 bytes per texel and a width of 40, the
    // level's 32 texels take 128 bytes, so the row grows to 256 and the pitch to 64 texels.
    if (!key.tiled) {
      const uint32_t bytes_per_block = std::max(info.bytes_per_block(), 1u);
      const uint32_t blocks = (std::max(std::bit_ceil(width) / 2, 1u) + info.block_width - 1) / info.block_width;
      const uint32_t row_bytes = (blocks * bytes_per_block + 255) & ~255u;
      pitch = row_bytes / bytes_per_block * info.block_width;
    }
    // A pitch up to this limit divided by 32 gives at most 511, the largest value a fetch
    // constant's 9-bit field can hold.
    if (pitch > 16383) return nullptr;
    // The old mip address becomes the base address, so this must come before mip_page is cleared
    // below.
    key.base_page = key.mip_page;
    key.width_minus_1 = std::max(1u, width / 2) - 1;
    key.height_minus_1 = std::max(1u, height / 2) - 1;
    key.depth_or_array_size_minus_1 = new_depth - 1;
    key.pitch = std::max(1u, pitch / 32);
    key.mip_max_level = 0;
    key.mip_page = 0;
    key.packed_mips = 0;
  }

  // Looked up only now, with the adjusted key, because textures are stored under the key they were
  // created with.
  if (auto it = textures_.find(key); it != textures_.end()) return it->second.get();
  std::unique_ptr<Texture> created = CreateHostTexture(key);
  if (!created) {
    if (g_log.IsEnabled(log::kTrace)) {
      const uint32_t levels = key.mip_max_level + 1;
      QEL_LOG(g_log, log::kTrace,
              "{} {} {}{}x{}x{} {} {} texture with {} {}packed mip level{}, base at 0x{:08X} (pitch {}), mips at "
              "0x{:08X}",
              "Failed to create", key.tiled ? "tiled" : "linear", key.scaled_resolve ? "scaled " : "",
              key.GetWidth(), key.GetHeight(), key.GetDepthOrArraySize(), DimensionName(key.dimension),
              xenos::GetTextureFormatInfo(key.GetFormat()).name, levels, key.packed_mips ? "" : "un",
              levels > 1 ? "s" : "", uint32_t{key.base_page} << 12, 32 * key.pitch, uint32_t{key.mip_page} << 12);
    }
    // A failure is not stored. RequestTextures still records the key in the binding, so it does
    // not ask again for an unchanged key until the binding is reset.
    return nullptr;
  }
  Texture* texture = created.get();
  textures_.emplace(key, std::move(created));
  texture->LogAction("Created");
  return texture;
}

TextureCache::PreparedLoad TextureCache::PrepareLoad(Texture& texture) {
  PreparedLoad load;
  load.texture = &texture;
  // The atomic mask spares the lock in the common case of a current texture. When it is not empty,
  // the exact parts are read under the lock.
  if (!texture.GetOutdatedMask()) return load;
  UniqueGuard lock = shared_memory_.AcquireLock();
  load.load_base = texture.IsBaseOutdated(lock);
  load.load_mips = texture.IsMipsOutdated(lock);
  return load;
}

// Expects the guest ranges of the load to have been requested already. If a step fails it returns
// before UpdateAndWatch, so the parts stay outdated and can be tried again.
bool TextureCache::CommitPreparedTextureLoad(const PreparedLoad& load) {
  if (load.IsEmpty()) return true;
  Texture& texture = *load.texture;
  const TextureKey& key = texture.GetKey();
  // A scaled texture needs its scaled memory committed before the load can read from it.
  if (key.scaled_resolve) {
    if (load.load_base &&
        !CommitScaledResolveMemory(uint32_t{key.base_page} << 12, texture.GetGuestBaseSize(), 4)) {
      return false;
    }
    if (load.load_mips &&
        !CommitScaledResolveMemory(uint32_t{key.mip_page} << 12, texture.GetGuestMipsSize(), 4)) {
      return false;
    }
  }
  if (!LoadFromSharedMemory(texture, load.load_base, load.load_mips)) return false;
  {
    // Taken only after the load, so the lock is not held by this method while the data is loaded.
    UniqueGuard lock = shared_memory_.AcquireLock();
    texture.UpdateAndWatch(lock);
  }
  texture.LogAction("Loaded");
  return true;
}

// Loads one texture on its own, requesting its ranges first. The sizes are rounded to 16 bytes
// just as in UpdateAndWatch, so the range requested here is the one checked and watched there.
bool TextureCache::LoadTextureData(Texture& texture) {
  const PreparedLoad load = PrepareLoad(texture);
  if (load.IsEmpty()) return true;
  const TextureKey& key = texture.GetKey();
  if (load.load_base &&
      !shared_memory_.RequestRange(uint32_t{key.base_page} << 12, AlignUp16(texture.GetGuestBaseSize()))) {
    return false;
  }
  if (load.load_mips &&
      !shared_memory_.RequestRange(uint32_t{key.mip_page} << 12, AlignUp16(texture.GetGuestMipsSize()))) {
    return false;
  }
  return CommitPreparedTextureLoad(load);
}

void TextureCache::QueueLoad(Texture* texture, std::vector<PreparedLoad>& queue,
                             std::vector<SharedMemory::Range>& ranges) {
  if (!texture) return;
  // Several slots can share one texture, which must be requested and loaded only once. The queue
  // holds at most two entries per slot, so a plain search will do.
  for (const PreparedLoad& queued : queue) {
    if (queued.texture == texture) return;
  }
  const PreparedLoad load = PrepareLoad(*texture);
  if (load.IsEmpty()) return;
  const TextureKey& key = texture->GetKey();
  if (load.load_base) ranges.push_back({uint32_t{key.base_page} << 12, AlignUp16(texture->GetGuestBaseSize())});
  if (load.load_mips) ranges.push_back({uint32_t{key.mip_page} << 12, AlignUp16(texture->GetGuestMipsSize())});
  queue.push_back(load);
}

void TextureCache::RequestTextures(uint32_t used_texture_mask) {
  // The flag is cleared before the work starts, so a watch that fires meanwhile raises it for the
  // next call. Resetting the bindings puts the valid slots out of sync, which leads the loop below
  // back to their textures to check for outdated parts.
  if (texture_became_outdated_.exchange(false, std::memory_order_acq_rel)) ResetTextureBindings(false);

  std::vector<PreparedLoad> queue;
  std::vector<SharedMemory::Range> ranges;
  uint32_t changed_mask = 0;
  uint32_t to_update = used_texture_mask & ~texture_bindings_in_sync_;
  while (to_update) {
    const uint32_t index = uint32_t(std::countr_zero(to_update));
    // Clears the lowest set bit, the slot just taken.
    to_update &= to_update - 1;
    TextureBinding& binding = texture_bindings_[index];
    // The old state is copied because the binding is overwritten before the later comparisons are
    // done.
    const TextureKey old_key = binding.key;
    const uint32_t old_scale_bits = binding.texture_integer_scale_bits;
    const uint32_t old_swizzle = binding.host_swizzle;
    const uint8_t old_signs = binding.swizzled_signs;

    xenos::TextureFetchConstant fetch;
    for (uint32_t i = 0; i < 6; ++i) {
      // Six registers per constant, so slot 5 reads registers 30 to 35 after the first.
      fetch.words[i] = register_file_.Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i);
    }
    TextureKey key;
    uint8_t signs = kSwizzledSignsUnsigned;
    GetTextureKeyFromFetchConstant(fetch, key, &signs);
    // Set even when the constant turns out to be invalid, so that it is not decoded again on each
    // call until it is written.
    texture_bindings_in_sync_ |= uint32_t{1} << index;
    if (!key.is_valid) {
      if (old_key.is_valid) changed_mask |= uint32_t{1} << index;
      binding.Reset();
      continue;
    }
    const uint32_t host_swizzle = GuestToHostSwizzle(fetch.swizzle(), QueryHostFormatSwizzle(key));
    // Uses the format as the guest wrote it, not the one in the key, where GetBaseFormat has
    // already folded the variants together.
    const uint32_t scale_bits =
        GetIntegerScaleBits(TextureFormat(fetch.words[1] & 0x3F), fetch.words[3] & 1, host_swizzle, signs);
    const bool key_changed = !(old_key == key);
    // Of the signs themselves only "some signed" and "all signed" are compared, as these two
    // decide which of the two textures a slot needs.
    if (key_changed || old_scale_bits != scale_bits || AnySigned(old_signs) != AnySigned(signs) ||
        AllSigned(old_signs) != AllSigned(signs) || old_swizzle != host_swizzle) {
      changed_mask |= uint32_t{1} << index;
    }
    binding.key = key;
    binding.texture_integer_scale_bits = scale_bits;
    binding.host_swizzle = host_swizzle;
    binding.swizzled_signs = signs;

    if (!IsSignedVersionSeparateForFormat(key)) {
      // An unchanged key keeps its texture without a lookup, but the texture is still queued,
      // since its data may be outdated.
      if (key_changed) binding.texture = FindOrCreateTexture(key);
      QueueLoad(binding.texture, queue, ranges);
      binding.texture_signed = nullptr;
      continue;
    }
    if (!AllSigned(signs)) {
      // If all components were signed before, no unsigned texture was bound, so it must be looked
      // up even when the key is the same. The signed side below mirrors this. With mixed signs
      // both textures are bound and loaded.
      if (key_changed || AllSigned(old_signs)) binding.texture = FindOrCreateTexture(key);
      QueueLoad(binding.texture, queue, ranges);
    } else {
      binding.texture = nullptr;
    }
    if (AnySigned(signs)) {
      if (key_changed || !AnySigned(old_signs)) {
        TextureKey signed_key = key;
        // Makes the signed copy a separate entry in the map, with its own host texture and
        // watches.
        signed_key.signed_separate = 1;
        binding.texture_signed = FindOrCreateTexture(signed_key);
      }
      QueueLoad(binding.texture_signed, queue, ranges);
    } else {
      binding.texture_signed = nullptr;
    }
  }

  if (!ranges.empty()) {
    if (shared_memory_.RequestRanges(ranges.data(), uint32_t(ranges.size()))) {
      for (const PreparedLoad& load : queue) CommitPreparedTextureLoad(load);
    } else {
      // One bad range fails the whole batch. Loading one by one then limits the loss to the
      // textures whose own ranges cannot be had.
      for (const PreparedLoad& load : queue) LoadTextureData(*load.texture);
    }
  }
  if (changed_mask) UpdateHostTextureBindings(changed_mask);
}

// Scaled resolve tracking.

void TextureCache::MarkRangeAsResolved(uint32_t start, uint32_t length) {
  if (length == 0) return;
  // Wraps the address into the buffer, which works only while the buffer size is a power of two.
  start &= SharedMemory::kBufferSize - 1;
  // The end is computed in 64 bits: start + length may not fit in 32.
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t{start} + length, SharedMemory::kBufferSize));
  length = end - start;
  if (scaled_resolve_pages_ && length) {
    UniqueGuard lock = shared_memory_.AcquireLock();
    // Both levels are set together, so that a set bit in the second level means a word that is not
    // zero. For a start of 0x1F000 and a length of 0x2000, pages 31 and 32 set bit 31 of word 0
    // and bit 0 of word 1, and bits 0 and 1 of the second level.
    const uint32_t page_first = start >> kScaledResolvePageSizeLog2;
    const uint32_t page_last = (end - 1) >> kScaledResolvePageSizeLog2;
    for (uint32_t page = page_first; page <= page_last; ++page) {
      scaled_resolve_pages_[page / 32] |= uint32_t{1} << (page % 32);
      scaled_resolve_pages_l2_[page / 32 / 64] |= uint64_t{1} << ((page / 32) % 64);
    }
  }
  // Done after the bits are set and outside the guard's block. It also runs when scaling is off,
  // since unscaled resolves change guest memory too.
  shared_memory_.RangeWrittenByGPU(start, length);
}

bool TextureCache::IsRangeScaledResolved(uint32_t start, uint32_t length) {
  // Without a bitmap nothing is scaled. Unlike in MarkRangeAsResolved, a start outside the buffer
  // is not wrapped but answered with false.
  if (!scaled_resolve_pages_ || start >= SharedMemory::kBufferSize) return false;
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t{start} + length, SharedMemory::kBufferSize));
  if (end <= start) return false;
  const uint32_t page_first = start >> kScaledResolvePageSizeLog2;
  const uint32_t page_last = (end - 1) >> kScaledResolvePageSizeLog2;
  UniqueGuard lock = shared_memory_.AcquireLock();
  for (uint32_t block = page_first / 32; block <= page_last / 32; ++block) {
    // The second level lets a long range skip 128 KiB at a time where nothing is marked.
    if (!((scaled_resolve_pages_l2_[block / 64] >> (block % 64)) & 1)) continue;
    uint32_t bits = scaled_resolve_pages_[block];
    // The first and last words also cover pages outside the range, which must not count. For pages
    // 30 to 33 the masks are 0xC0000000 for block 0 and 0x3 for block 1; when the range lies in
    // one block, both masks apply to it.
    if (block == page_first / 32) bits &= ~uint32_t{0} << (page_first % 32);
    if (block == page_last / 32 && page_last % 32 != 31) bits &= (uint32_t{1} << (page_last % 32 + 1)) - 1;
    if (bits) return true;
  }
  return false;
}

void TextureCache::ScaledResolveGlobalWatchCallbackThunk(void* context, uint32_t address_first,
                                                         uint32_t address_last, bool invalidated_by_gpu) {
  static_cast<TextureCache*>(context)->ScaledResolveGlobalWatchCallback(address_first, address_last,
                                                                        invalidated_by_gpu);
}

void TextureCache::ScaledResolveGlobalWatchCallback(uint32_t address_first, uint32_t address_last,
                                                    bool invalidated_by_gpu) {
  // Writes flagged as made by the GPU keep the marks, since resolves themselves are such writes.
  // Other writes replace the resolved data, so the marks for their pages are removed. No lock is
  // taken here, although the bitmap is guarded by the shared-memory lock elsewhere, so the caller
  // has to hold it.
  if (invalidated_by_gpu || !scaled_resolve_pages_) return;
  const uint32_t page_first = address_first >> kScaledResolvePageSizeLog2;
  const uint32_t page_last = address_last >> kScaledResolvePageSizeLog2;
  const uint32_t block_first = page_first / 32;
  const uint32_t block_last = page_last / 32;
  // When set, only marked blocks inside the range are visited. When not, the marked blocks sharing
  // a second-level word with the range are visited too, and those other than the first and last
  // are cleared whole; one such word spans 64 blocks, or 8 MiB.
  const bool pre_mask = settings_.pre_mask_resolve_l2_block.Get();
  for (uint32_t word = block_first / 64; word <= block_last / 64; ++word) {
    uint64_t blocks = scaled_resolve_pages_l2_[word];
    if (pre_mask) {
      if (word == block_first / 64) blocks &= ~uint64_t{0} << (block_first % 64);
      if (word == block_last / 64 && block_last % 64 != 63) blocks &= (uint64_t{1} << (block_last % 64 + 1)) - 1;
    }
    while (blocks) {
      const uint32_t block = word * 64 + uint32_t(std::countr_zero(blocks));
      blocks &= blocks - 1;
      // Starts with the whole block and spares the pages before the range in the first block and
      // after it in the last.
      uint32_t clear = ~uint32_t{0};
      if (block == block_first) clear &= ~uint32_t{0} << (page_first % 32);
      if (block == block_last && page_last % 32 != 31) clear &= (uint32_t{1} << (page_last % 32 + 1)) - 1;
      scaled_resolve_pages_[block] &= ~clear;
      // Drops the second-level bit once the word is empty, so IsRangeScaledResolved can keep
      // skipping such blocks.
      if (!scaled_resolve_pages_[block]) scaled_resolve_pages_l2_[word] &= ~(uint64_t{1} << (block % 64));
    }
  }
}

}  // namespace qel::gpu
