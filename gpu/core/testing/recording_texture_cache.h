/*
 * The protected overrides answer from the public settings and append to the public lists. A test
 * therefore sets the limits and failure flags, drives the cache through the methods re-exported
 * here, and then inspects the lists.
 */
#pragma once

// A texture cache back end for tests: it records texture creations, loads
// and binding updates, takes its host limits, host memory per texture and
// clock from the test, and can fail creation and loading.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/core/texture_cache.h"

namespace qel::gpu::testing {

class RecordingTextureCache final : public TextureCache {
 public:
  // The identity swizzle: channel i from host channel i.
  static constexpr uint32_t kIdentitySwizzle = 0 | 1 << 3 | 2 << 6 | 3 << 9;

  class RecordedTexture final : public Texture {
   public:
    // The size is reported during construction, so the texture carries its memory cost from the
    // start; a test can change it later through the re-exported setter.
    RecordedTexture(TextureCache& cache, const TextureKey& key, uint64_t host_bytes) : Texture(cache, key) {
      SetHostMemoryUsage(host_bytes);
    }
    using Texture::SetHostMemoryUsage;
  };

  struct Load {
    TextureKey key;
    bool base;
    bool mips;
  };

  RecordingTextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                        SharedMemory& shared_memory, uint32_t scale_x = 1, uint32_t scale_y = 1)
      : TextureCache(register_file, settings, shared_memory, scale_x, scale_y) {}
  ~RecordingTextureCache() override = default;

  using TextureCache::FindOrCreateTexture;
  using TextureCache::GetTextureKeyFromFetchConstant;
  using TextureCache::LoadTextureData;

  // Keys of successful creations only, in order.
  std::vector<TextureKey> creations;
  std::vector<Load> loads;
  // The changed mask of each binding update, in call order.
  std::vector<uint32_t> binding_updates;
  std::vector<uint64_t> scaled_commits;  // start << 32 | length

  uint32_t max_width_height = 8192;
  uint32_t max_depth_or_layers = 2048;
  bool separate_signed = false;
  bool scaled_resolve_supported = false;
  bool fail_creation = false;
  bool fail_loads = false;
  // Read when a texture is created, so a change affects later textures and not existing ones.
  uint64_t host_bytes_per_texture = 1 << 20;
  // The clock stands still until the test moves it, which makes time-dependent behaviour
  // repeatable.
  uint64_t now_ms = 0;

 protected:
  bool CommitScaledResolveMemory(uint32_t start, uint32_t length, uint32_t) override {
    // Start 0x1000 with length 0x200 is stored as 0x0000100000000200; the third argument is not
    // recorded.
    scaled_commits.push_back(uint64_t{start} << 32 | length);
    return true;
  }
  bool IsSignedVersionSeparateForFormat(TextureKey) const override { return separate_signed; }
  bool IsScaledResolveSupportedForFormat(TextureKey) const override { return scaled_resolve_supported; }
  uint32_t QueryHostFormatSwizzle(TextureKey) const override { return kIdentitySwizzle; }
  uint32_t QueryMaxHostWidthHeight(xenos::DataDimension) const override { return max_width_height; }
  uint32_t QueryMaxHostDepthOrLayers(xenos::DataDimension) const override { return max_depth_or_layers; }
  std::unique_ptr<Texture> CreateHostTexture(TextureKey key) override;
  bool LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) override;
  void UpdateHostTextureBindings(uint32_t changed_mask) override { binding_updates.push_back(changed_mask); }
  uint64_t QueryUptimeMs() const override { return now_ms; }
};

}  // namespace qel::gpu::testing
