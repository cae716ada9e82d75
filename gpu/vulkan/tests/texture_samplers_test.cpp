/*
 * Checks how a sampler key is packed from a binding and a texture fetch constant, and how the
 * cache turns keys into Vulkan samplers. The key tests need no device: a Fetch packs guest words,
 * Inputs supplies the limits and a fixed texture key, and the packed result is compared as one
 * integer. The cache tests use the fixture's device and set the current and completed submission
 * numbers by hand, since these decide which sampler may be evicted. Device limits are edited
 * before the cache under test is made.
 */
#include "gpu/vulkan/vulkan_texture_cache_samplers.h"

#include <string_view>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

using xenos::ClampMode;
using xenos::TextureFormat;

// The defaults describe a repeating, point-sampled 3D texture without a mip range, so a case names
// only the fields it changes.
struct Fetch {
  ClampMode clamp[3] = {ClampMode::kRepeat, ClampMode::kRepeat, ClampMode::kRepeat};
  uint32_t border = 0;
  uint32_t mag = 0, min = 0, mip = 0, aniso = 0;
  uint32_t mip_min = 0, mip_max = 0;
  uint32_t dimension = 2;  // 3D: all three clamp modes count
  uint32_t signs = 0;      // per source component, 1 signed

  // Fields are shifted into place without masks, so each value has to fit its bits. Sizes are
  // stored minus one: 255 means 256 texels, and the 3 at bit 22 means four slices.
  xenos::TextureFetchConstant Make() const {
    xenos::TextureFetchConstant f;
    f.words[0] = 2 | signs << 2 | uint32_t(clamp[0]) << 10 | uint32_t(clamp[1]) << 13 | uint32_t(clamp[2]) << 16;
    f.words[1] = 0x100 << 12;
    f.words[2] = 255 | 255 << 11 | 3u << 22;  // 256 x 256 x 4 as 3D
    // With dimension 1 the height starts at bit 13 instead of 11 and there is no depth, so the
    // whole word is replaced.
    if (dimension == 1) f.words[2] = 255 | 255 << 13;
    f.words[3] = 0x688 << 1 | mag << 19 | min << 21 | mip << 23 | aniso << 25;
    f.words[4] = mip_min << 2 | mip_max << 6;
    f.words[5] = border | dimension << 9 | 0x200 << 12;
    return f;
  }
};

// Sampler binding fields that defer everything to the fetch constant.
constexpr uint32_t kFromFetch = 3 << 5 | 3 << 7 | 3 << 9 | 7 << 11;

// The result keeps a pointer to `formats`, so the table has to outlive it. `format` is captured by
// value because the callback runs after this function has returned.
SamplerKeyInputs Inputs(const TextureHostFormatTable& formats, TextureFormat format, uint32_t max_anisotropy = 5,
                        bool mirror = true) {
  SamplerKeyInputs inputs;
  inputs.max_anisotropy = max_anisotropy;
  inputs.mirror_clamp_to_edge = mirror;
  inputs.formats = &formats;
  // Only the signs come from the fetch constant. The key itself is the same valid 256 x 256
  // texture for every case, whatever size Fetch packed.
  inputs.texture_key = [format](const xenos::TextureFetchConstant& fetch, TextureKey& key, uint8_t* signs) {
    key = TextureKey();
    key.format = uint32_t(format);
    key.width_minus_1 = 255;
    key.height_minus_1 = 255;
    key.is_valid = 1;
    *signs = xenos::GetSwizzledTextureSigns(fetch);
  };
  return inputs;
}

// A device that filters everything but R32 float.
TextureHostFormatTable Formats() {
  TextureHostFormatTable table;
  table.Initialize([](VkFormat format) -> VkFormatFeatureFlags {
    return format == VK_FORMAT_R32_SFLOAT
               ? VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT
               : VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
  });
  return table;
}

// The expected values spell out the key bit by bit. In "2D ignores w" the third clamp mode is a
// border clamp, yet the key holds 2 (clamp to edge) at bit 6 and no border colour, because the w
// axis of a 2D texture must not make a border count. In "unfilterable host format" both the linear
// filters and the anisotropy are dropped, which leaves 0.
TEST(SamplerKeyTest, KeysFromBindingAndFetchConstant) {
  const TextureHostFormatTable formats = Formats();
  struct Case {
    const char* name;
    Fetch fetch;
    uint32_t binding;
    TextureFormat format;
    bool mirror;
    // -1 leaves the anisotropy to the binding and fetch constant. With 2, the case with mip levels
    // 1 to 4 gets all three linear bits and 2 at bit 14, while the case without a mip range keeps
    // its plain filters.
    int32_t override_anisotropy;
    // Key layout used below: clamp modes at bits 0, 3 and 6, border colour at 9, linear mag, min
    // and mip at 11, 12 and 13, anisotropy at 14, lowest mip level at 17 and base level only at
    // 21.
    uint32_t expected;
  } cases[] = {
      {"border on u only", {{ClampMode::kClampToBorder, ClampMode::kRepeat, ClampMode::kRepeat}, 1},
       kFromFetch, TextureFormat::k_8_8_8_8, true, -1, 6 | 1 << 9},
      {"no border clamp drops the colour", {.border = 1}, kFromFetch, TextureFormat::k_8_8_8_8, true, -1, 0},
      {"mirrored clamps with the feature",
       {{ClampMode::kMirrorClampToEdge, ClampMode::kMirrorClampToHalfway, ClampMode::kMirrorClampToBorder}},
       kFromFetch, TextureFormat::k_8_8_8_8, true, -1, 3 | 3 << 3 | 3 << 6},
      {"mirrored clamps without it",
       {{ClampMode::kMirrorClampToEdge, ClampMode::kMirrorClampToHalfway, ClampMode::kMirrorClampToBorder}},
       kFromFetch, TextureFormat::k_8_8_8_8, false, -1, 1 | 1 << 3 | 1 << 6},
      {"half way is clamp to edge", {{ClampMode::kClampToHalfway, ClampMode::kClampToEdge, ClampMode::kRepeat}},
       kFromFetch, TextureFormat::k_8_8_8_8, true, -1, 2 | 2 << 3},
      {"2D ignores w", {.clamp = {ClampMode::kRepeat, ClampMode::kRepeat, ClampMode::kClampToBorder},
                        .border = 2, .dimension = 1},
       kFromFetch, TextureFormat::k_8_8_8_8, true, -1, 2 << 6},
      {"linear from the fetch constant", {.mag = 1, .min = 1, .mip = 1}, kFromFetch, TextureFormat::k_8_8_8_8,
       true, -1, 7 << 11},
      {"binding overrides the fetch constant", {.mag = 1, .min = 1, .mip = 1}, 0 << 5 | 1 << 7 | 0 << 9 | 0 << 11,
       TextureFormat::k_8_8_8_8, true, -1, 1 << 12},
      {"unfilterable host format falls back to point", {.mag = 1, .min = 1, .mip = 1, .aniso = 3}, kFromFetch,
       TextureFormat::k_24_8, true, -1, 0},
      {"anisotropy sets all linear", {.aniso = 3}, kFromFetch, TextureFormat::k_8_8_8_8, true, -1,
       7 << 11 | 3 << 14},
      {"anisotropy clamped to the device", {.aniso = 5}, kFromFetch, TextureFormat::k_8_8_8_8, true, -1,
       7 << 11 | 2 << 14},
      {"override with a mip range", {.mag = 1, .min = 1, .mip = 0, .mip_min = 1, .mip_max = 4}, kFromFetch,
       TextureFormat::k_8_8_8_8, true, 2, 7 << 11 | 2 << 14 | 1 << 17},
      {"no override without mips", {.mag = 1, .min = 1}, kFromFetch, TextureFormat::k_8_8_8_8, true, 2, 3 << 11},
      {"base level only", {.mip = 2, .mip_min = 2, .mip_max = 5}, kFromFetch, TextureFormat::k_8_8_8_8, true, -1,
       1 << 21 | 2 << 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device allows 2x anisotropy at most in the clamping case.
    const bool clamped = std::string_view(c.name) == "anisotropy clamped to the device";
    SamplerKeyInputs inputs = Inputs(formats, c.format, clamped ? 2 : 5, c.mirror);
    inputs.anisotropic_override = c.override_anisotropy;
    EXPECT_EQ(MakeSamplerKey(c.binding, c.fetch.Make(), inputs).value, c.expected);
  }
}

// Linear filtering has to hold for the host format that is really sampled. The unsigned fetch
// keeps its mag bit, while one signed component brings in the signed format and the key falls back
// to point.
TEST(SamplerKeyTest, SignedSamplingNeedsAFilterableSignedFormat) {
  // k_8_8_8_8 signed is filterable everywhere; remove it.
  TextureHostFormatTable formats;
  formats.Initialize([](VkFormat format) -> VkFormatFeatureFlags {
    return format == VK_FORMAT_R8G8B8A8_SNORM
               ? VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT
               : VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
  });
  const SamplerKeyInputs inputs = Inputs(formats, TextureFormat::k_8_8_8_8);
  EXPECT_EQ(MakeSamplerKey(kFromFetch, Fetch{.mag = 1}.Make(), inputs).value, 1u << 11);
  EXPECT_EQ(MakeSamplerKey(kFromFetch, Fetch{.mag = 1, .signs = 0x01}.Make(), inputs).value, 0u);
}

// The cache reads the submission numbers through callbacks on the fixture, so a test moves time on
// by assigning current_ and completed_ between calls.
class SamplerCacheTest : public testing::LavapipeTest {
 protected:
  std::unique_ptr<VulkanTextureSamplerCache> MakeCache() {
    return std::make_unique<VulkanTextureSamplerCache>(
        *device_, false, [this] { return current_; }, [this] { return completed_; });
  }
  uint64_t current_ = 1;
  uint64_t completed_ = 0;
};

// Follows three samplers through a full cache: a sampler can be replaced only once the last
// submission that used it has completed, and the least recently used one goes first.
TEST_F(SamplerCacheTest, HitsEvictionAndOverflowUnderASmallBudget) {
  if (!device_) return;
  // A limit of 23 gives a budget of 3, which fits 20 allocations being held back from the cache.
  device_->maxSamplerAllocationCount = 23;
  auto cache = MakeCache();
  ASSERT_EQ(cache->budget(), 3u);
  // Starts as true to show that a successful call clears the flag.
  bool overflowed = true;
  VkSampler a = cache->AcquireSampler(SamplerKey{0}, overflowed);
  ASSERT_NE(a, VK_NULL_HANDLE);
  EXPECT_FALSE(overflowed);
  EXPECT_EQ(cache->AcquireSampler(SamplerKey{0}, overflowed), a);
  current_ = 2;
  ASSERT_NE(cache->AcquireSampler(SamplerKey{1 << 11}, overflowed), VK_NULL_HANDLE);
  current_ = 3;
  ASSERT_NE(cache->AcquireSampler(SamplerKey{2 << 11}, overflowed), VK_NULL_HANDLE);
  // The argument is how many samplers have to be freed, oldest first. They were last used in
  // submissions 1, 2 and 3, so freeing two waits for 2, and asking for more than the cache holds
  // gives the newest, 3.
  EXPECT_EQ(cache->GetSamplerOverflowWaitSubmission(0), 0u);
  EXPECT_EQ(cache->GetSamplerOverflowWaitSubmission(1), 1u);
  EXPECT_EQ(cache->GetSamplerOverflowWaitSubmission(2), 2u);
  EXPECT_EQ(cache->GetSamplerOverflowWaitSubmission(10), 3u);

  // Full, and the oldest sampler is still in flight.
  EXPECT_EQ(cache->AcquireSampler(SamplerKey{3 << 11}, overflowed), VK_NULL_HANDLE);
  EXPECT_TRUE(overflowed);
  // A hit in a later submission moves the key to the newest end.
  current_ = 4;
  EXPECT_EQ(cache->AcquireSampler(SamplerKey{0}, overflowed), a);
  EXPECT_EQ(cache->GetSamplerOverflowWaitSubmission(1), 2u);
  // Key 1 << 11, last used in submission 2, is now the oldest and is done, so it makes room for
  // the new key. The next oldest was used in submission 3 and still blocks the request after that.
  completed_ = 2;
  EXPECT_NE(cache->AcquireSampler(SamplerKey{3 << 11}, overflowed), VK_NULL_HANDLE);
  EXPECT_FALSE(overflowed);
  EXPECT_EQ(cache->size(), 3u);
  // The evicted key (1 << 11) is created again in place of the next oldest.
  EXPECT_EQ(cache->AcquireSampler(SamplerKey{1 << 11}, overflowed), VK_NULL_HANDLE);
  EXPECT_TRUE(overflowed);
}

// The limit is given as a key value, not a ratio: 1 is 1x, 2 is 2x and 5 is 16x. 3.5 rounds down
// to 2x, 64 stops at 16x, 0.5 is raised to 1x, and a device without the feature gives 0.
TEST_F(SamplerCacheTest, DeviceAnisotropyLimit) {
  if (!device_) return;
  struct Case {
    bool feature;
    float limit;
    uint32_t expected;
  } cases[] = {{false, 16, 0}, {true, 1, 1}, {true, 2, 2}, {true, 3.5f, 2}, {true, 16, 5}, {true, 64, 5},
               {true, 0.5f, 1}};
  for (const Case& c : cases) {
    device_->samplerAnisotropy = c.feature;
    device_->maxSamplerAnisotropy = c.limit;
    EXPECT_EQ(MaxSamplerAnisotropy(*device_), c.expected) << c.limit;
  }
}

// A limit at or below the 20 held back must neither wrap around nor leave a budget of zero; 21 is
// the first limit that gives 1 by subtraction.
TEST_F(SamplerCacheTest, BudgetKeepsOneSamplerOnTinyLimits) {
  if (!device_) return;
  for (uint32_t limit : {0u, 5u, 20u, 21u}) {
    device_->maxSamplerAllocationCount = limit;
    EXPECT_EQ(MakeCache()->budget(), 1u) << limit;
  }
}

TEST_F(SamplerCacheTest, SamplerParametersAndBorderColours) {
  if (!device_) return;
  auto cache = MakeCache();
  bool overflowed = false;
  const uint32_t keys[] = {
      6 | 1 << 9,                       // clamp to border, opaque white
      6 | 6 << 3 | 6 << 6 | 2 << 9,     // first YCbCr black
      6 | 3 << 9 | 7 << 11 | 4 << 14,   // second, anisotropic 8x
      3 | 3 << 3 | 3 << 6 | 1 << 21 | 2 << 17,  // mirror clamp, base level only
  };
  for (uint32_t key : keys) {
    EXPECT_NE(cache->AcquireSampler(SamplerKey{key}, overflowed), VK_NULL_HANDLE) << std::hex << key;
  }
  // Only the two YCbCr blacks need a custom colour; opaque white is a built-in Vulkan border and
  // the last key has no border clamp.
  EXPECT_EQ(cache->custom_border_count(), device_->customBorderColors ? 2u : 0u);
}

TEST_F(SamplerCacheTest, YCbCrBordersFallBackToBlackWithoutCustomColours) {
  if (!device_) return;
  device_->customBorderColors = false;
  auto cache = MakeCache();
  bool overflowed = false;
  EXPECT_NE(cache->AcquireSampler(SamplerKey{6 | 2 << 9}, overflowed), VK_NULL_HANDLE);
  EXPECT_NE(cache->AcquireSampler(SamplerKey{6 | 3 << 9}, overflowed), VK_NULL_HANDLE);
  EXPECT_EQ(cache->custom_border_count(), 0u);
  // Two samplers fell back, but the message is expected once, not once for each sampler.
  int messages = 0;
  for (const auto& line : log_.Lines()) {
    messages += line.message ==
                "VulkanTextureCache: VK_EXT_custom_border_color support is unavailable, falling back to transparent "
                "black for YCbCr border color sampling";
  }
  EXPECT_EQ(messages, 1);
}

}  // namespace
}  // namespace qel::gpu::vulkan
