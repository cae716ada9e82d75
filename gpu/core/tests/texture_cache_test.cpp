/*
 * Tests the texture cache against a register file, fake guest memory and a fake write watch, with
 * a cache that records what it is asked to do. MakeFetch packs a plain description into the six
 * words of a fetch constant. From there a test takes one of two paths: SetFetch and
 * RequestTextures go through the registers and bindings, while KeyOf and FindOrCreateTexture go
 * straight to a texture. The tests then compare the recorded creations, loads, uploads and binding
 * updates. Time, submissions, host limits and load failures are set by hand, so eviction and
 * retries need no waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/recording_shared_memory.h"
#include "gpu/core/testing/recording_texture_cache.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::RecordingSharedMemory;
using testing::RecordingTextureCache;
using xenos::DataDimension;
using xenos::TextureFetchConstant;
using xenos::TextureFormat;
using Texture = TextureCache::Texture;

// Three bits per component, X lowest: each component selects itself, which gives 0x688.
constexpr uint32_t kGuestIdentitySwizzle = 0 | 1 << 3 | 2 << 6 | 3 << 9;

// The defaults describe a valid tiled 256x128 texture of four bytes a texel without mips, and each
// test changes only what it is about. Addresses should be multiples of 4096, since MakeFetch drops
// their low 12 bits. Type 2 is the one the cache accepts without a setting.
struct FetchDesc {
  uint32_t base_address = 0x100000;
  uint32_t width = 256;
  uint32_t height = 128;
  TextureFormat format = TextureFormat::k_8_8_8_8;
  DataDimension dimension = DataDimension::k2DOrStacked;
  bool tiled = true;
  uint32_t mip_address = 0;
  uint32_t max_level = 0;
  uint32_t signs = 0;  // two bits per source component
  uint32_t type = 2;
  uint32_t endian = 0;
  bool packed_mips = false;
  uint32_t depth = 1;
};

// Assigns all six words for every dimension, so that nothing uninitialised reaches the registers
// or the key.
TextureFetchConstant MakeFetch(const FetchDesc& d) {
  TextureFetchConstant fetch;
  // The pitch counts units of 32 texels, rounded up: a width of 256 gives 8, and 1500 gives 47.
  const uint32_t pitch = std::max(1u, (d.width + 31) / 32);
  fetch.words[0] = d.type | d.signs << 2 | (pitch & 0x1FF) << 22 | uint32_t(d.tiled) << 31;
  fetch.words[1] = uint32_t(d.format) | d.endian << 6 | (d.base_address >> 12) << 12;
  // Sizes are stored less one, and the field widths depend on the dimension: 256x128 in 2D becomes
  // 255 | 127 << 13, while 3D has its height at bit 11 and depth at bit 22. A cube takes the
  // default branch too.
  switch (d.dimension) {
    case DataDimension::k1D:
      fetch.words[2] = d.width - 1;
      break;
    case DataDimension::k3D:
      fetch.words[2] = (d.width - 1) | (d.height - 1) << 11 | (d.depth - 1) << 22;
      break;
    default:
      fetch.words[2] = (d.width - 1) | (d.height - 1) << 13;
      // The stacked bit and the layer count are set only for more than one layer, so a plain 2D
      // texture leaves both at zero.
      if (d.depth > 1) {
        fetch.words[1] |= 1u << 10;  // stacked
        fetch.words[2] |= (d.depth - 1) << 26;
      }
  }
  fetch.words[3] = kGuestIdentitySwizzle << 1;
  fetch.words[4] = d.max_level << 6;
  fetch.words[5] = uint32_t(d.dimension) << 9 | uint32_t(d.packed_mips) << 11 | (d.mip_address >> 12) << 12;
  return fetch;
}

class TextureCacheTest : public ::testing::Test {
 protected:
  // A constant takes six registers, so index 4 starts at offset 24. The cache must be told after
  // all six are written: it does not compare registers itself, and a binding it believes in sync
  // would keep its old texture.
  void SetFetch(uint32_t index, const TextureFetchConstant& fetch) {
    for (uint32_t i = 0; i < 6; ++i) regs_.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i, fetch.words[i]);
    cache_->TextureFetchConstantWritten(index);
  }
  // Decodes through the fixture's cache without touching registers or bindings. If the constant is
  // refused the returned key has is_valid clear, so tests of refusals check that and nothing else.
  TextureKey KeyOf(const FetchDesc& desc, uint8_t* signs = nullptr) {
    TextureKey key;
    cache_->GetTextureKeyFromFetchConstant(MakeFetch(desc), key, signs);
    return key;
  }
  uint32_t Page() const { return uint32_t{1} << shared_.GetPageSizeLog2(); }

  // The order of these members matters. The shared memory refers to the memory and the watch, and
  // the cache to the registers, settings and shared memory, so each must be declared after what it
  // uses; destruction then runs in reverse.
  XenosSettings settings_;
  xenos::RegisterFile regs_;
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  RecordingSharedMemory shared_{memory_, watch_};
  std::unique_ptr<RecordingTextureCache> cache_ =
      std::make_unique<RecordingTextureCache>(regs_, settings_, shared_);
};

TEST_F(TextureCacheTest, KeyDecodingAndFormatAliasing) {
  FetchDesc desc;
  desc.mip_address = 0x180000;
  desc.max_level = 3;
  desc.endian = 2;
  desc.format = TextureFormat::k_DXT4_5_AS_16_16_16_16;
  const TextureKey key = KeyOf(desc);
  ASSERT_TRUE(key.is_valid);
  // Pages of the key are 4 KiB: 0x100000 >> 12 is 0x100, and the mips at 0x180000 give 0x180.
  EXPECT_EQ(key.base_page, 0x100u);
  EXPECT_EQ(key.mip_page, 0x180u);
  EXPECT_EQ(key.GetDimension(), DataDimension::k2DOrStacked);
  EXPECT_EQ(key.GetWidth(), 256u);
  EXPECT_EQ(key.GetHeight(), 128u);
  EXPECT_EQ(key.GetDepthOrArraySize(), 1u);
  EXPECT_TRUE(key.tiled);
  EXPECT_EQ(key.pitch, 8u);
  EXPECT_EQ(key.mip_max_level, 3u);
  EXPECT_EQ(key.GetFormat(), TextureFormat::k_DXT4_5);
  EXPECT_EQ(key.endianness, 2u);
  EXPECT_FALSE(key.signed_separate || key.scaled_resolve);

  const std::pair<TextureFormat, TextureFormat> aliases[] = {
      {TextureFormat::k_16_EXPAND, TextureFormat::k_16_FLOAT},
      {TextureFormat::k_16_16_EXPAND, TextureFormat::k_16_16_FLOAT},
      {TextureFormat::k_16_16_16_16_EXPAND, TextureFormat::k_16_16_16_16_FLOAT},
      {TextureFormat::k_8_8_8_8_AS_16_16_16_16, TextureFormat::k_8_8_8_8},
      {TextureFormat::k_8_8_8_8_GAMMA_EDRAM, TextureFormat::k_8_8_8_8},
      {TextureFormat::k_DXT1_AS_16_16_16_16, TextureFormat::k_DXT1},
      {TextureFormat::k_DXT2_3_AS_16_16_16_16, TextureFormat::k_DXT2_3},
      {TextureFormat::k_DXT4_5_AS_16_16_16_16, TextureFormat::k_DXT4_5},
      {TextureFormat::k_2_10_10_10_AS_16_16_16_16, TextureFormat::k_2_10_10_10},
      {TextureFormat::k_10_11_11_AS_16_16_16_16, TextureFormat::k_10_11_11},
      {TextureFormat::k_11_11_10_AS_16_16_16_16, TextureFormat::k_11_11_10},
  };
  // Goes through the whole format range, so a format outside the alias list must map to itself. An
  // alias added to the cache but not to the list fails here.
  for (uint32_t f = 0; f < xenos::kTextureFormatCount; ++f) {
    TextureFormat expected = TextureFormat(f);
    for (const auto& [from, to] : aliases) {
      if (from == TextureFormat(f)) expected = to;
    }
    EXPECT_EQ(GetBaseFormat(TextureFormat(f)), expected) << f;
  }

  // A cube has six faces; without base and mips the key stays invalid.
  desc.dimension = DataDimension::kCube;
  // The description still has a depth of 1, so the five (six faces less one) comes from the
  // dimension alone.
  EXPECT_EQ(KeyOf(desc).depth_or_array_size_minus_1, 5u);
  desc.base_address = 0;
  desc.mip_address = 0;
  EXPECT_FALSE(KeyOf(desc).is_valid);
}

TEST_F(TextureCacheTest, InvalidFetchConstantsAndOneDimensionalLimits) {
  ::qel::testing::LogCapture log;
  FetchDesc desc;
  // Types 0 and 3 are each refused 20 times. Each has its own message, and each message stops
  // after 8 lines, so that a title repeating a bad constant does not flood the log.
  for (int i = 0; i < 20; ++i) {
    desc.type = 0;
    EXPECT_FALSE(KeyOf(desc).is_valid);
    desc.type = 3;
    EXPECT_FALSE(KeyOf(desc).is_valid);
  }
  EXPECT_EQ(log.Count(4, {"has \"invalid\" type!", "by setting gpu.xenos.allow_invalid_fetch_constants=true."}), 8);
  EXPECT_EQ(log.Count(4, {") is invalid!"}), 8);
  // The setting lets type 0 through, and the type goes back to 2 afterwards so that the 1D checks
  // don't depend on it.
  ASSERT_TRUE(settings_.allow_invalid_fetch_constants.Set(true));
  desc.type = 0;
  EXPECT_TRUE(KeyOf(desc).is_valid);
  desc.type = 2;

  desc.dimension = DataDimension::k1D;
  desc.tiled = false;
  desc.height = 1;
  // 8192 is the widest 1D texture accepted. The checks that follow break one rule at a time and
  // restore it before the next, so each refusal has a single cause.
  desc.width = 8192;
  EXPECT_TRUE(KeyOf(desc).is_valid);
  desc.width = 8193;
  EXPECT_FALSE(KeyOf(desc).is_valid);
  EXPECT_EQ(log.Count(5, {"1D texture is too wide (8193) and is ignored"}), 1);
  desc.width = 64;
  desc.tiled = true;
  EXPECT_FALSE(KeyOf(desc).is_valid);
  EXPECT_EQ(log.Count(5, {"1D texture has tiling enabled"}), 1);
  desc.tiled = false;
  desc.packed_mips = true;
  EXPECT_FALSE(KeyOf(desc).is_valid);
  EXPECT_EQ(log.Count(5, {"1D texture has packed mips enabled"}), 1);

  // A binding of an invalid fetch constant stays reset.
  desc.width = 8193;
  desc.packed_mips = false;
  SetFetch(4, MakeFetch(desc));
  // The argument is a bit mask of fetch constants, not an index.
  cache_->RequestTextures(1u << 4);
  EXPECT_EQ(cache_->GetValidTextureBinding(4), nullptr);
  EXPECT_EQ(cache_->GetActiveTextureHostSwizzle(4), TextureCache::kHostSwizzleConstant0);
  EXPECT_TRUE(cache_->creations.empty());
}

TEST_F(TextureCacheTest, SharedTexturesAndSignedTwins) {
  cache_->separate_signed = true;
  FetchDesc desc;
  SetFetch(0, MakeFetch(desc));
  SetFetch(1, MakeFetch(desc));
  // One signed component among unsigned ones needs both versions of the texture, while 0x55 puts
  // code 1 in all four components and needs only the signed one.
  desc.signs = 1;  // X signed
  SetFetch(2, MakeFetch(desc));
  desc.signs = 0x55;  // all signed
  SetFetch(3, MakeFetch(desc));
  cache_->RequestTextures(0xF);
  const auto* b0 = cache_->GetValidTextureBinding(0);
  const auto* b1 = cache_->GetValidTextureBinding(1);
  const auto* b2 = cache_->GetValidTextureBinding(2);
  const auto* b3 = cache_->GetValidTextureBinding(3);
  ASSERT_TRUE(b0 && b1 && b2 && b3);
  ASSERT_NE(b0->texture, nullptr);
  EXPECT_EQ(b1->texture, b0->texture);
  EXPECT_EQ(b0->texture_signed, nullptr);
  EXPECT_EQ(b2->texture, b0->texture) << "the unsigned texture is shared";
  ASSERT_NE(b2->texture_signed, nullptr);
  EXPECT_TRUE(b2->texture_signed->GetKey().signed_separate);
  EXPECT_EQ(b3->texture, nullptr) << "all signed: no unsigned version";
  EXPECT_EQ(b3->texture_signed, b2->texture_signed);
  // Four bindings need just two textures, because textures are found by key: one unsigned, shared
  // by bindings 0 to 2, and one signed, shared by 2 and 3.
  EXPECT_EQ(cache_->creations.size(), 2u);
  EXPECT_EQ(cache_->loads.size(), 2u) << "each texture loaded once";
  EXPECT_EQ(cache_->binding_updates, std::vector<uint32_t>{0xF});
  EXPECT_EQ(cache_->GetActiveTextureSwizzledSigns(2), 1u);
  EXPECT_EQ(cache_->GetActiveTextureHostSwizzle(0), RecordingTextureCache::kIdentitySwizzle);

  // In sync bindings are not looked at again; a written constant is.
  cache_->RequestTextures(0xF);
  EXPECT_EQ(cache_->binding_updates.size(), 1u);
  desc.signs = 0;
  SetFetch(3, MakeFetch(desc));
  cache_->RequestTextures(0xF);
  EXPECT_EQ(cache_->binding_updates.back(), 1u << 3);
  EXPECT_EQ(cache_->GetValidTextureBinding(3)->texture, b0->texture);
  EXPECT_EQ(cache_->GetValidTextureBinding(3)->texture_signed, nullptr);

  // Without separate signed versions one texture serves every sign.
  cache_->separate_signed = false;
  // Changing the flag does not itself put bindings out of sync. A new frame makes the cache look
  // at them again, and without it the request would keep the signed twin.
  cache_->BeginFrame();
  cache_->RequestTextures(0xF);
  EXPECT_EQ(cache_->GetValidTextureBinding(2)->texture, b0->texture);
  EXPECT_EQ(cache_->GetValidTextureBinding(2)->texture_signed, nullptr);
}

TEST_F(TextureCacheTest, TexturesTooLargeForTheHostBindTheirFirstMip) {
  cache_->max_width_height = 1024;
  FetchDesc desc;
  desc.width = 2048;
  desc.height = 1024;
  desc.mip_address = 0x900000;
  desc.max_level = 11;
  Texture* texture = cache_->FindOrCreateTexture(KeyOf(desc));
  ASSERT_NE(texture, nullptr);
  const TextureKey& key = texture->GetKey();
  // The texture is replaced by its first mip: the mip address 0x900000 becomes the base, 2048x1024
  // halves to 1024x512, and no further mips are kept. The pitch of 32 units is 1024 texels.
  EXPECT_EQ(key.base_page, 0x900u);
  EXPECT_EQ(key.GetWidth(), 1024u);
  EXPECT_EQ(key.GetHeight(), 512u);
  EXPECT_EQ(key.mip_page, 0u);
  EXPECT_EQ(key.mip_max_level, 0u);
  EXPECT_EQ(key.pitch, 32u);
  EXPECT_EQ(texture->GetGuestMipsSize(), 0u);

  // Linear rows are 256-byte aligned.
  desc.tiled = false;
  desc.width = 1500;
  texture = cache_->FindOrCreateTexture(KeyOf(desc));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetKey().GetWidth(), 750u);
  // The mip is 750 texels wide but its rows are 1024 texels apart, the next power of two. At four
  // bytes a texel that is 4096 bytes, already a multiple of 256. Aligning 750 texels alone would
  // give 768 and a pitch of 24.
  EXPECT_EQ(texture->GetKey().pitch, 1024u / 32);

  desc.mip_address = 0;
  desc.max_level = 0;
  EXPECT_EQ(cache_->FindOrCreateTexture(KeyOf(desc)), nullptr) << "no mips: nothing";
  desc.mip_address = 0x900000;
  desc.max_level = 11;
  desc.width = 256;
  desc.height = 256;
  desc.depth = 4;
  desc.dimension = DataDimension::k2DOrStacked;
  cache_->max_depth_or_layers = 2;
  EXPECT_EQ(cache_->FindOrCreateTexture(KeyOf(desc)), nullptr) << "too many layers: halving does not help";

  // Through a binding: the binding is valid, its texture null.
  cache_->max_depth_or_layers = 2048;
  // The width limit is still 1024 and this description has no mips to fall back on. Code using a
  // binding must therefore check its texture as well as the binding.
  desc = FetchDesc();
  desc.width = 2048;
  SetFetch(0, MakeFetch(desc));
  cache_->RequestTextures(1);
  ASSERT_NE(cache_->GetValidTextureBinding(0), nullptr);
  EXPECT_EQ(cache_->GetValidTextureBinding(0)->texture, nullptr);
}

TEST_F(TextureCacheTest, AGuestWriteIntoTheBaseReloadsOnlyTheBase) {
  FetchDesc desc;  // base 0x100000, 256x128 32bpp tiled: 128 KiB
  desc.mip_address = 0x200000;
  desc.max_level = 2;
  SetFetch(0, MakeFetch(desc));
  cache_->RequestTextures(1);
  ASSERT_EQ(cache_->loads.size(), 1u);
  EXPECT_TRUE(cache_->loads[0].base && cache_->loads[0].mips);
  Texture* texture = cache_->GetValidTextureBinding(0)->texture;
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetOutdatedMask(), 0u);
  const size_t uploads = shared_.uploads.size();

  cache_->RequestTextures(1);
  EXPECT_EQ(cache_->loads.size(), 1u) << "nothing outdated, nothing loaded";

  // The constant is not written again here. The write into watched memory alone has to mark the
  // texture and make the next request look at its binding.
  watch_.SimulateWrite({0x100000 + 0x40, 4}, true);
  EXPECT_EQ(texture->GetOutdatedMask(), Texture::kOutdatedBitBase);
  cache_->RequestTextures(1);
  ASSERT_EQ(cache_->loads.size(), 2u);
  EXPECT_TRUE(cache_->loads[1].base);
  EXPECT_FALSE(cache_->loads[1].mips);
  ASSERT_EQ(shared_.uploads.size(), uploads + 1);
  // The whole base is loaded again, but only the page that was written is uploaded to shared
  // memory; the rest of the 128 KiB is still current there.
  EXPECT_EQ(shared_.uploads.back(), (std::vector<SharedMemory::PageRange>{{0x100000 / Page(), 1}}));
  EXPECT_EQ(texture->GetOutdatedMask(), 0u);
  EXPECT_EQ(cache_->GetValidTextureBinding(0)->texture, texture);

  // A failed load leaves the texture outdated; the next binding retries.
  watch_.SimulateWrite({0x200000, 4}, true);
  // The guest write makes the next request try the load, and the failure must not clear the mips
  // bit. With nothing written since, the second request skips the binding although loads work
  // again, so the retry waits for BeginFrame.
  cache_->fail_loads = true;
  cache_->RequestTextures(1);
  EXPECT_EQ(texture->GetOutdatedMask(), Texture::kOutdatedBitMips);
  cache_->fail_loads = false;
  cache_->RequestTextures(1);
  EXPECT_EQ(texture->GetOutdatedMask(), Texture::kOutdatedBitMips) << "the binding is in sync until the next frame";
  cache_->BeginFrame();
  cache_->RequestTextures(1);
  EXPECT_EQ(texture->GetOutdatedMask(), 0u);
  EXPECT_FALSE(cache_->loads.back().base);
  EXPECT_TRUE(cache_->loads.back().mips);
}

TEST_F(TextureCacheTest, EvictsLeastRecentlyUsedTexturesUnderTheLimits) {
  // Limits soft 384 MB, hard 768 MB, 30 s lifetime (the defaults).
  ASSERT_EQ(settings_.texture_cache_memory_limit_soft.Get(), 384);
  ASSERT_EQ(settings_.texture_cache_memory_limit_hard.Get(), 768);
  ASSERT_EQ(settings_.texture_cache_memory_limit_soft_lifetime.Get(), 30);
  // One texture's last use. Its age is now_seconds less seconds, and it may be evicted only if its
  // submission is not above the completed one.
  struct Use {
    uint64_t submission;
    uint64_t seconds;
  };
  struct Case {
    const char* name;
    std::vector<Use> uses;  // least recently used first, 100 MB each
    uint64_t now_seconds;
    uint64_t completed;
    size_t remaining;
  };
  // Above the soft limit, a texture goes only when it has been idle longer than 30 s; above the
  // hard limit, age does not matter. In the second case the ages are 50, 20 and 10 s: the first
  // goes, leaving 400 MB, and the second is too young, so four stay. In the last case submission 6
  // is still running, so all eight stay even at 800 MB.
  const Case cases[] = {
      {"under the soft limit", {{1, 0}, {1, 0}, {1, 0}}, 100, 5, 3},
      {"500 MB: only idle ones go", {{1, 0}, {2, 30}, {3, 40}, {3, 40}, {3, 40}}, 50, 5, 4},
      {"500 MB: idle ones go down to the soft limit", {{1, 0}, {1, 0}, {1, 0}, {3, 40}, {3, 40}}, 50, 5, 3},
      {"800 MB: the oldest goes regardless of age", {{3, 45}, {3, 45}, {3, 45}, {3, 45}, {3, 45}, {3, 45}, {3, 45}, {3, 45}}, 50, 5, 7},
      {"800 MB, then idle ones", {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {3, 45}, {3, 45}, {3, 45}, {3, 45}}, 50, 5, 4},
      {"incomplete submission", {{6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}}, 100, 5, 8},
  };
  for (const Case& c : cases) {
    auto cache = std::make_unique<RecordingTextureCache>(regs_, settings_, shared_);
    cache->host_bytes_per_texture = 100ull << 20;
    for (size_t i = 0; i < c.uses.size(); ++i) {
      cache->now_ms = c.uses[i].seconds * 1000;
      cache->BeginSubmission(c.uses[i].submission);
      FetchDesc desc;
      // Each texture needs its own base address. With equal keys the cache would return the first
      // one again, and the total would stay at 100 MB.
      desc.base_address = 0x100000 + uint32_t(i) * 0x100000;
      ASSERT_NE(cache->FindOrCreateTexture(KeyOf(desc)), nullptr);
    }
    cache->now_ms = c.now_seconds * 1000;
    // Eviction happens in this call, after the clock is moved on, so the ages are taken at
    // now_seconds.
    cache->CompletedSubmissionUpdated(c.completed);
    EXPECT_EQ(cache->GetTextureCount(), c.remaining) << c.name;
    EXPECT_EQ(cache->GetTotalHostMemoryUsage(), (100ull << 20) * c.remaining) << c.name;
  }
}

TEST_F(TextureCacheTest, MarkAsUsedMovesATextureToTheRecentEnd) {
  cache_->host_bytes_per_texture = 300ull << 20;
  std::vector<Texture*> textures;
  cache_->BeginSubmission(1);
  for (uint32_t i = 0; i < 3; ++i) {
    FetchDesc desc;
    desc.base_address = 0x100000 * (i + 1);
    textures.push_back(cache_->FindOrCreateTexture(KeyOf(desc)));
  }
  // A valid binding is reset before the first eviction.
  SetFetch(0, MakeFetch(FetchDesc()));
  // The default description has base 0x100000, so binding 0 holds textures[0], the one that
  // survives. It is reset all the same: the checks at the end expect a single update with mask 1
  // and no valid binding.
  cache_->RequestTextures(1);
  cache_->binding_updates.clear();
  // At 100 s all three textures are past the 30 s lifetime. MarkAsUsed in submission 2 then renews
  // textures[0] and moves it behind the others.
  cache_->now_ms = 100000;
  cache_->BeginSubmission(2);
  textures[0]->MarkAsUsed();
  EXPECT_EQ(textures[0]->GetLastUsageSubmissionIndex(), 2u);
  // Submission 2 is complete too, so textures[0] is kept by its recent use and not by a running
  // submission. 900 MB is over the hard limit, so texture 1 goes; 600 MB is over the soft limit
  // and texture 2 is idle, so it goes too; 300 MB ends it.
  cache_->CompletedSubmissionUpdated(2);
  // 900 MB: the least recently used (1, then 2) go, 0 was just used.
  EXPECT_EQ(cache_->GetTextureCount(), 1u);
  EXPECT_EQ(cache_->GetTotalHostMemoryUsage(), 300ull << 20);
  EXPECT_EQ(cache_->binding_updates, std::vector<uint32_t>{1});
  EXPECT_EQ(cache_->GetValidTextureBinding(0), nullptr);
}

TEST(TextureCacheStatics, ScalesSwizzlesIntegerBitsAndLoadShaders) {
  uint32_t x = 0, y = 0;
  // Each axis is clamped to 1 to 7 on its own, and the result is false when either was changed.
  // The values written are usable in both cases.
  EXPECT_FALSE(TextureCache::GetConfigDrawResolutionScale(0, 9, x, y));
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 7u);
  EXPECT_TRUE(TextureCache::GetConfigDrawResolutionScale(2, 7, x, y));
  EXPECT_EQ(x, 2u);
  EXPECT_EQ(y, 7u);

  // Guest selectors: X from 2, Y from 1, Z constant 0 (value 6), W constant 1 (7).
  const uint32_t guest = 2 | 1 << 3 | 6 << 6 | 7 << 9;
  const uint32_t host_format = 3 | 2 << 3 | 1 << 6 | 0 << 9;  // reversed channels
  // The guest selectors index into the host format's swizzle: X asks for component 2, which holds
  // 1, and Y for component 1, which holds 2. The guest constants 6 and 7 don't index; they become
  // the host's 4 and 5.
  EXPECT_EQ(TextureCache::GuestToHostSwizzle(guest, host_format), 1u | 2 << 3 | 4 << 6 | 5 << 9);

  // k_8_8_8_8 integer with X signed, Y unsigned, Z gamma (code 3), W constant.
  const uint32_t host_swizzle = 0 | 1 << 3 | 2 << 6 | 5 << 9;
  const uint8_t signs = 1 | 0 << 2 | 3 << 4;
  // Each component has five bits. X gives 7 with bit 4 set for signed, and Y gives 7 alone,
  // shifted by 5. Z is gamma and W a constant, so both stay 0. The two checks below show that a
  // fractional format and a float format scale nothing.
  EXPECT_EQ(TextureCache::GetIntegerScaleBits(TextureFormat::k_8_8_8_8, 1, host_swizzle, signs),
            (7u | 1u << 4) | 7u << 5);
  EXPECT_EQ(TextureCache::GetIntegerScaleBits(TextureFormat::k_8_8_8_8, 0, host_swizzle, signs), 0u);
  EXPECT_EQ(TextureCache::GetIntegerScaleBits(TextureFormat::k_32_FLOAT, 1, 0, 0), 0u);

  const auto& first = TextureCache::GetLoadShaderInfo(0);
  EXPECT_EQ(first.source_size_alignment_log2, 3u);
  EXPECT_EQ(first.bytes_per_guest_block, 1u);
  EXPECT_EQ(first.guest_x_blocks_per_thread_log2, 4u);
  // The thread sizes are logarithms: this shader handles 2 blocks of 16 bytes across per thread,
  // the first one 16 blocks of 1 byte.
  const auto& dxt = TextureCache::GetLoadShaderInfo(4);
  EXPECT_EQ(dxt.bytes_per_guest_block, 16u);
  EXPECT_EQ(dxt.guest_x_blocks_per_thread_log2, 1u);
  for (uint32_t i = 0; i < TextureCache::kLoadShaderCount; ++i) {
    EXPECT_EQ(TextureCache::GetLoadShaderInfo(i).size_log2, 4u) << i;
  }
}

TEST_F(TextureCacheTest, ScaledResolveMemoryIsTrackedUntilTheGuestWritesIt) {
  // A second cache on the same shared memory, scaled 2x2. The fixture's own cache stays alive
  // beside it.
  auto scaled = std::make_unique<RecordingTextureCache>(regs_, settings_, shared_, 2, 2);
  scaled->scaled_resolve_supported = true;
  EXPECT_TRUE(scaled->IsDrawResolutionScaled());
  FetchDesc desc;
  desc.base_address = 0x10000000;
  TextureKey key;
  scaled->GetTextureKeyFromFetchConstant(MakeFetch(desc), key, nullptr);
  EXPECT_FALSE(scaled->FindOrCreateTexture(key)->GetKey().scaled_resolve);

  // A length that wraps in 32 bits is clamped at 512 MiB.
  scaled->MarkRangeAsResolved(0x10000000, 0xF0000001);
  EXPECT_TRUE(shared_.IsPageGPUWritten(0x10000000 / Page()));
  EXPECT_TRUE(shared_.IsPageGPUWritten((SharedMemory::kBufferSize - 1) / Page()));
  // The key is the same as before the resolve, yet the texture found is a different, scaled one:
  // the cache decides scaled_resolve from the state of the memory at lookup.
  Texture* texture = scaled->FindOrCreateTexture(key);
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->GetKey().scaled_resolve);
  EXPECT_TRUE(scaled->LoadTextureData(*texture));
  EXPECT_EQ(scaled->scaled_commits.size(), 1u);

  // A CPU write into the range clears its scaled-resolve pages.
  watch_.SimulateWrite({0x10000000, 0x20000}, true);
  // The write covers 0x20000 bytes, exactly the 256 * 128 * 4 of the base, so none of the
  // texture's pages is left marked and the lookup goes back to the unscaled version.
  TextureKey other = key;
  other.scaled_resolve = 0;
  EXPECT_FALSE(scaled->FindOrCreateTexture(other)->GetKey().scaled_resolve);
  scaled.reset();
  // The scaled cache must take its listener off the watch when destroyed, or a later guest write
  // would call into freed memory. The one left belongs to the fixture's objects, which are still
  // alive.
  EXPECT_EQ(watch_.listener_count(), 1u);
}

}  // namespace
}  // namespace qel::gpu
