#pragma once

// The back-end-independent half of the texture cache: a key per texture
// fetch constant, host textures found or created through the back end, their
// guest data kept current through the shared memory (requests and watches),
// the bindings of the 32 fetch constants, least-recently-used eviction under
// memory limits, and which guest memory holds resolution-scaled resolves.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gpu/core/formats.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shared_memory.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/utility.h"

namespace qel::gpu {

// Identifies a host texture: four 32-bit words of bit fields, least
// significant bit first.
struct TextureKey {
  // Word 0.
  uint32_t base_page : 17;  // guest address of the base level >> 12
  uint32_t dimension : 2;   // xenos::DataDimension
  uint32_t width_minus_1 : 13;
  // Word 1.
  uint32_t height_minus_1 : 13;
  uint32_t tiled : 1;
  uint32_t packed_mips : 1;
  uint32_t mip_page : 17;  // guest address of mip level 1 >> 12, 0 without mips
  // Word 2.
  uint32_t depth_or_array_size_minus_1 : 10;  // 5 for cube textures
  uint32_t pitch : 9;                         // in 32-texel units
  uint32_t mip_max_level : 4;
  uint32_t format : 6;  // xenos::TextureFormat after aliasing
  uint32_t endianness : 2;
  uint32_t signed_separate : 1;  // the signed twin of a texture
  // Word 3.
  uint32_t scaled_resolve : 1;
  uint32_t is_valid : 1;
  uint32_t reserved : 30;

  TextureKey() { std::memset(this, 0, sizeof(*this)); }
  void MakeInvalid() { std::memset(this, 0, sizeof(*this)); }
  uint32_t GetWidth() const { return width_minus_1 + 1; }
  uint32_t GetHeight() const { return height_minus_1 + 1; }
  uint32_t GetDepthOrArraySize() const { return depth_or_array_size_minus_1 + 1; }
  xenos::TextureFormat GetFormat() const { return xenos::TextureFormat(format); }
  xenos::DataDimension GetDimension() const { return xenos::DataDimension(dimension); }
  xenos::GuestTextureLayout GetGuestLayout() const;

  friend bool operator==(const TextureKey& a, const TextureKey& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
  struct Hasher {
    size_t operator()(const TextureKey& key) const;
  };
};
static_assert(sizeof(TextureKey) == 16);

// The format a texture key stores for a fetch constant's format.
xenos::TextureFormat GetBaseFormat(xenos::TextureFormat format);

class TextureCache : public NonCopyable {
 public:
  static constexpr uint32_t kMaxDrawResolutionScaleAlongAxis = 7;
  static constexpr uint32_t kLoadGuestXThreadsPerGroupLog2 = 2;
  static constexpr uint32_t kLoadGuestYBlocksPerGroupLog2 = 5;
  static constexpr uint8_t kSwizzledSignsUnsigned = 0;
  static constexpr uint8_t kSwizzledSignsAllSigned = 0x55;
  // Four 3-bit selectors, all constant 0.
  static constexpr uint32_t kHostSwizzleConstant0 = 0x924;
  static constexpr uint32_t kLoadShaderCount = 37;

  struct LoadShaderInfo {
    // Log2 of the alignment the size of the source range is rounded up to.
    uint32_t source_size_alignment_log2;
    // A second log2 size, 4 for every shader.
    uint32_t size_log2;
    // Destination bytes per guest block.
    uint32_t bytes_per_guest_block;
    // Added to kLoadGuestXThreadsPerGroupLog2: log2 of the guest blocks along
    // X that one thread group covers.
    uint32_t guest_x_blocks_per_thread_log2;
  };
  static const LoadShaderInfo& GetLoadShaderInfo(uint32_t index);

  class Texture {
   public:
    static constexpr uint32_t kOutdatedBitBase = 1;
    static constexpr uint32_t kOutdatedBitMips = 2;

    virtual ~Texture();

    TextureCache& GetTextureCache() const { return cache_; }
    const TextureKey& GetKey() const { return key_; }
    const xenos::GuestTextureLayout& GetGuestLayout() const { return guest_layout_; }
    uint32_t GetGuestBaseSize() const { return guest_layout_.base.level_data_extent_bytes; }
    uint32_t GetGuestMipsSize() const { return guest_layout_.mips_total_extent_bytes; }
    uint64_t GetHostMemoryUsage() const { return host_memory_usage_; }
    uint64_t GetLastUsageSubmissionIndex() const { return last_usage_submission_index_; }
    uint64_t GetLastUsageTime() const { return last_usage_time_; }
    uint32_t GetOutdatedMask() const { return outdated_mask_.load(std::memory_order_acquire); }
    bool IsBaseOutdated(const UniqueGuard&) const { return base_outdated_; }
    bool IsMipsOutdated(const UniqueGuard&) const { return mips_outdated_; }
    bool IsForceLoad3DTiling() const { return force_load_3d_tiling_; }
    void SetForceLoad3DTiling(bool value) { force_load_3d_tiling_ = value; }

    // Stamps the current submission and moves the texture to the most
    // recently used end. The back end calls it for every texture it binds.
    void MarkAsUsed();
    // A watch fired: the part is outdated and its watch gone. Runs under the
    // shared-memory lock on the writing thread.
    void WatchCallback(const UniqueGuard& lock, bool is_mip);
    // After a load: clears the outdated parts whose memory is valid and
    // watches them.
    void UpdateAndWatch(const UniqueGuard& lock);
    void LogAction(const char* action) const;

   protected:
    Texture(TextureCache& cache, const TextureKey& key, bool track_usage = true);
    void SetHostMemoryUsage(uint64_t bytes);

   private:
    friend class TextureCache;
    static void WatchCallbackThunk(void* context, void* data, uint64_t argument, bool invalidated_by_gpu);

    TextureCache& cache_;
    TextureKey key_;
    xenos::GuestTextureLayout guest_layout_;
    uint64_t host_memory_usage_ = 0;
    uint64_t last_usage_submission_index_ = 0;
    uint64_t last_usage_time_ = 0;
    Texture* used_previous_ = nullptr;
    Texture* used_next_ = nullptr;
    bool track_usage_;
    bool force_load_3d_tiling_ = false;
    bool base_outdated_;
    bool mips_outdated_;
    std::atomic<uint32_t> outdated_mask_;
    SharedMemory::WatchHandle base_watch_handle_ = nullptr;
    SharedMemory::WatchHandle mips_watch_handle_ = nullptr;
  };

  struct TextureBinding {
    TextureKey key;
    uint32_t texture_integer_scale_bits = 0;
    uint32_t host_swizzle = kHostSwizzleConstant0;
    uint8_t swizzled_signs = kSwizzledSignsUnsigned;
    Texture* texture = nullptr;
    Texture* texture_signed = nullptr;

    void Reset() { *this = TextureBinding(); }
    bool IsValid() const { return key.is_valid; }
  };

  virtual ~TextureCache();

  // Each output is the configured value with 0 read as 1, capped at 7; false
  // when either configured value is above 7.
  static bool GetConfigDrawResolutionScale(uint32_t x, uint32_t y, uint32_t& out_x, uint32_t& out_y);
  static uint32_t GuestToHostSwizzle(uint32_t guest_swizzle, uint32_t host_format_swizzle);
  static uint32_t GetIntegerScaleBits(xenos::TextureFormat format, uint32_t is_integer, uint32_t host_swizzle,
                                      uint8_t swizzled_signs);

  uint32_t GetDrawResolutionScaleX() const { return draw_resolution_scale_x_; }
  uint32_t GetDrawResolutionScaleY() const { return draw_resolution_scale_y_; }
  bool IsDrawResolutionScaled() const { return draw_resolution_scale_x_ > 1 || draw_resolution_scale_y_ > 1; }

  virtual void ClearCache();
  virtual void CompletedSubmissionUpdated(uint64_t completed_submission_index);
  virtual void BeginSubmission(uint64_t new_submission_index);
  virtual void BeginFrame();
  virtual void RequestTextures(uint32_t used_texture_mask);

  void TextureFetchConstantWritten(uint32_t index);
  void TextureFetchConstantsWritten(uint32_t first_index, uint32_t last_index);
  // Bit i: texture fetch constant i's binding is still valid.
  uint32_t GetTextureBindingsInSync() const { return texture_bindings_in_sync_; }

  const TextureBinding* GetValidTextureBinding(uint32_t index) const;
  uint32_t GetActiveTextureHostSwizzle(uint32_t index) const;
  uint8_t GetActiveTextureSwizzledSigns(uint32_t index) const;
  uint32_t GetActiveIntegerScaleBits(uint32_t index) const;
  bool IsActiveTextureResolutionScaled(uint32_t index) const;

  // A resolve wrote guest memory.
  void MarkRangeAsResolved(uint32_t start, uint32_t length);

  uint64_t GetTotalHostMemoryUsage() const { return textures_total_host_memory_usage_; }
  size_t GetTextureCount() const { return textures_.size(); }

 protected:
  TextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings, SharedMemory& shared_memory,
               uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y);

  const xenos::RegisterFile& GetRegisterFile() const { return register_file_; }
  const XenosSettings& GetXenosSettings() const { return settings_; }
  SharedMemory& GetSharedMemory() const { return shared_memory_; }
  uint64_t GetCurrentSubmission() const { return current_submission_index_; }

  virtual bool CommitScaledResolveMemory(uint32_t start, uint32_t length, uint32_t length_scaled_alignment_log2);
  virtual bool IsSignedVersionSeparateForFormat(TextureKey key) const;
  virtual bool IsScaledResolveSupportedForFormat(TextureKey key) const;
  virtual uint32_t QueryHostFormatSwizzle(TextureKey key) const = 0;
  virtual uint32_t QueryMaxHostWidthHeight(xenos::DataDimension dimension) const = 0;
  virtual uint32_t QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const = 0;
  virtual std::unique_ptr<Texture> CreateHostTexture(TextureKey key) = 0;
  // Decodes guest data already resident in the shared memory buffer.
  virtual bool LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) = 0;
  virtual void UpdateHostTextureBindings(uint32_t changed_mask);
  // Host uptime in milliseconds, for the eviction's idle times.
  virtual uint64_t QueryUptimeMs() const;

  void GetTextureKeyFromFetchConstant(const xenos::TextureFetchConstant& fetch, TextureKey& key_out,
                                      uint8_t* swizzled_signs_out) const;
  Texture* FindOrCreateTexture(TextureKey key);
  // Loads the outdated parts of one texture; true when nothing was outdated.
  bool LoadTextureData(Texture& texture);
  void DestroyAllTextures(bool from_destructor = false);
  void ResetTextureBindings(bool from_destructor = false);

 private:
  struct PreparedLoad {
    Texture* texture = nullptr;
    bool load_base = false;
    bool load_mips = false;
    bool IsEmpty() const { return !load_base && !load_mips; }
  };

  static void ScaledResolveGlobalWatchCallbackThunk(void* context, uint32_t address_first, uint32_t address_last,
                                                    bool invalidated_by_gpu);
  void ScaledResolveGlobalWatchCallback(uint32_t address_first, uint32_t address_last, bool invalidated_by_gpu);
  bool IsRangeScaledResolved(uint32_t start, uint32_t length);
  // The parts of a texture to load, decided under the lock.
  PreparedLoad PrepareLoad(Texture& texture);
  bool CommitPreparedTextureLoad(const PreparedLoad& load);
  void QueueLoad(Texture* texture, std::vector<PreparedLoad>& queue, std::vector<SharedMemory::Range>& ranges);

  const xenos::RegisterFile& register_file_;
  const XenosSettings& settings_;
  SharedMemory& shared_memory_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;
  // One bit per 4 KiB page, a word per 128 KiB; present only when scaled.
  std::unique_ptr<uint32_t[]> scaled_resolve_pages_;
  uint64_t scaled_resolve_pages_l2_[64] = {};
  SharedMemory::GlobalWatchHandle scaled_resolve_global_watch_handle_ = nullptr;
  uint64_t current_submission_index_ = 0;
  uint64_t current_submission_time_ = 0;
  std::unordered_map<TextureKey, std::unique_ptr<Texture>, TextureKey::Hasher> textures_;
  uint64_t textures_total_host_memory_usage_ = 0;
  Texture* texture_used_first_ = nullptr;
  Texture* texture_used_last_ = nullptr;
  std::atomic<bool> texture_became_outdated_{false};
  TextureBinding texture_bindings_[32];
  uint32_t texture_bindings_in_sync_ = 0;
};

}  // namespace qel::gpu
