/*
 * Answers creation and load requests by appending to lists the test reads, without touching texel
 * data.
 */
#include "gpu/core/testing/recording_texture_cache.h"

namespace qel::gpu::testing {

std::unique_ptr<TextureCache::Texture> RecordingTextureCache::CreateHostTexture(TextureKey key) {
  if (fail_creation) return nullptr;
  creations.push_back(key);
  return std::make_unique<RecordedTexture>(*this, key, host_bytes_per_texture);
}

bool RecordingTextureCache::LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) {
  // Checked first, so a refused load leaves no entry in `loads`.
  if (fail_loads) return false;
  loads.push_back({texture.GetKey(), load_base, load_mips});
  return true;
}

}  // namespace qel::gpu::testing
