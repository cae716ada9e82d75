#include "gpu/vulkan/vulkan_texture_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

using xenos::DataDimension;
using xenos::TextureFormat;

// Reaches the cache's texture creation and limits the way the core does.
class ExposedTextureCache : public VulkanTextureCache {
 public:
  static std::unique_ptr<ExposedTextureCache> Make(const xenos::RegisterFile& registers,
                                                   VulkanCommandProcessor& processor, uint32_t scale = 1) {
    std::unique_ptr<ExposedTextureCache> cache(new ExposedTextureCache(registers, processor, scale));
    if (!cache->Initialize()) return nullptr;
    return cache;
  }
  using VulkanTextureCache::CreateHostTexture;
  using VulkanTextureCache::FindOrCreateTexture;
  using VulkanTextureCache::QueryMaxHostDepthOrLayers;
  using VulkanTextureCache::QueryMaxHostWidthHeight;
  using VulkanTextureCache::IsScaledResolveSupportedForFormat;
  bool LoadForTest(Texture& texture) { return LoadTextureData(texture); }

 private:
  ExposedTextureCache(const xenos::RegisterFile& registers, VulkanCommandProcessor& processor, uint32_t scale)
      : VulkanTextureCache(registers, processor.GetXenosSettings(), *processor.shared_memory(), scale,
                           scale, processor, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) {}
};

TextureKey Key(TextureFormat format, DataDimension dimension, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t max_level = 0) {
  TextureKey key;
  key.format = uint32_t(format);
  key.dimension = uint32_t(dimension);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.depth_or_array_size_minus_1 = depth - 1;
  key.pitch = (width + 31) / 32;
  key.mip_max_level = max_level;
  key.base_page = 0x10;
  key.tiled = 1;
  key.is_valid = 1;
  return key;
}

class VulkanTextureCacheTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    cache_ = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_);
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    if (processor_) processor_->AwaitAllSubmissionsCompletion();
    cache_.reset();
    CommandProcessorFixture::TearDown();
  }
  std::unique_ptr<ExposedTextureCache> cache_;
};

TEST_F(VulkanTextureCacheTest, OneImageServesBothSignednessesOfRgba8) {
  if (!cache_) return;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(
      cache_->FindOrCreateTexture(Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 32, 1, 3)));
  ASSERT_NE(texture, nullptr);
  EXPECT_GE(texture->GetHostMemoryUsage(), 64u * 32u * 4u);
  EXPECT_EQ(cache_->GetAllocatedDeviceMemory(), texture->GetHostMemoryUsage());
  // An snorm view of the unorm image: the validation layer checks that the
  // image allows it.
  const VkImageView unsigned_view = texture->GetView(false, 0x688);
  const VkImageView signed_view = texture->GetView(true, 0x688);
  ASSERT_NE(unsigned_view, VK_NULL_HANDLE);
  ASSERT_NE(signed_view, VK_NULL_HANDLE);
  EXPECT_NE(unsigned_view, signed_view);
  EXPECT_EQ(texture->GetView(true, 0x688), signed_view);
  EXPECT_NE(texture->GetView(false, 0x000), unsigned_view);  // RRRR
  EXPECT_NE(texture->GetView(false, 0x688, false), unsigned_view);
  EXPECT_EQ(texture->view_count(), 4u);
}

TEST_F(VulkanTextureCacheTest, ImagesForEachDimensionAndMissingFormats) {
  if (!cache_) return;
  struct Case {
    const char* name;
    TextureKey key;
    bool created;
  } cases[] = {
      {"cube", Key(TextureFormat::k_8_8_8_8, DataDimension::kCube, 16, 16, 6, 4), true},
      {"3D", Key(TextureFormat::k_16_16, DataDimension::k3D, 16, 8, 4), true},
      {"stacked", Key(TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 32, 32, 3), true},
      {"1D", Key(TextureFormat::k_8, DataDimension::k1D, 100, 1, 1), true},
      {"no host format", Key(TextureFormat::k_32, DataDimension::k2DOrStacked, 16, 16, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(cache_->FindOrCreateTexture(c.key));
    ASSERT_EQ(texture != nullptr, c.created);
    if (texture) {
      EXPECT_NE(texture->GetView(false, 0x688), VK_NULL_HANDLE);
    }
  }
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32), TextureHostFormatTable::kUnsupportedResource);
  cache_->BeginFrame();
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32), 0);
}

TEST_F(VulkanTextureCacheTest, UsageStatesMoveTheImageThroughItsLayouts) {
  if (!cache_) return;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(
      cache_->FindOrCreateTexture(Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 8, 8, 1)));
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  for (auto usage : {VulkanTextureCache::Usage::kTransferDestination, VulkanTextureCache::Usage::kGuestShaderSampled,
                     VulkanTextureCache::Usage::kGuestShaderSampled, VulkanTextureCache::Usage::kOtherShaderSampled}) {
    texture->SetUsage(usage);
    EXPECT_EQ(texture->usage(), usage);
    processor_->FlushBarriers(false);
  }
  ASSERT_TRUE(processor_->EndSubmission(false));
  EXPECT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

// A valid 2D (or other) fetch constant of a texture at 1 MiB.
void SetFetch(xenos::RegisterFile& registers, VulkanTextureCache& cache, uint32_t index, TextureFormat format,
              DataDimension dimension, uint32_t signs) {
  uint32_t words[6] = {};
  words[0] = 2 | signs << 2 | 1u << 22 | 1u << 31;
  words[1] = uint32_t(format) | (0x100000 >> 12) << 12;
  words[2] = dimension == DataDimension::k3D ? 15 | 15 << 11 | 3 << 22 : 15 | 15 << 13;
  words[3] = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;
  words[5] = uint32_t(dimension) << 9;
  for (uint32_t i = 0; i < 6; ++i) registers.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i, words[i]);
  cache.TextureFetchConstantWritten(index);
}

TEST_F(VulkanTextureCacheTest, BindingViewsByDimensionAndSignedness) {
  if (!cache_) return;
  auto& registers = driver_.GetRegisterFile();
  // Binding 0: 2D, red signed; binding 1: 3D unsigned; binding 2: a cube;
  // binding 3: a format without a host format, signed everywhere.
  SetFetch(registers, *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 1);
  SetFetch(registers, *cache_, 1, TextureFormat::k_8_8_8_8, DataDimension::k3D, 0);
  SetFetch(registers, *cache_, 2, TextureFormat::k_8_8_8_8, DataDimension::kCube, 0);
  SetFetch(registers, *cache_, 3, TextureFormat::k_32, DataDimension::k2DOrStacked, 0x55);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache_->RequestTextures(0xF);
  struct Case {
    uint32_t binding;
    DataDimension expects;
    bool is_signed;
    bool has_view;
  } cases[] = {
      {0, DataDimension::k2DOrStacked, false, true}, {0, DataDimension::k2DOrStacked, true, true},
      {0, DataDimension::k3D, false, false},         {0, DataDimension::kCube, false, false},
      {1, DataDimension::k3D, false, true},          {1, DataDimension::k3D, true, false},
      {2, DataDimension::kCube, false, true},
      {2, DataDimension::k2DOrStacked, false, false}, {3, DataDimension::k2DOrStacked, true, false},
      {4, DataDimension::k2DOrStacked, false, false},
  };
  const bool null_views = !device().nullDescriptor;
  for (const Case& c : cases) {
    EXPECT_EQ(cache_->GetViewForBinding(c.binding, c.expects, c.is_signed) != VK_NULL_HANDLE,
              c.has_view || null_views)
        << c.binding << " " << uint32_t(c.expects) << " " << c.is_signed;
  }
  EXPECT_NE(cache_->GetViewForBinding(0, DataDimension::k2DOrStacked, false),
            cache_->GetViewForBinding(0, DataDimension::k2DOrStacked, true));
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32),
            TextureHostFormatTable::kUnsupportedResource | TextureHostFormatTable::kUnsupportedSigned);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

// Reads the whole of mip level `level` of an image in shader-read layout.
std::vector<uint8_t> ReadImage(const VulkanLogicalDevice& device, VkImage image, uint32_t width, uint32_t height,
                               uint32_t level, uint32_t bytes_per_texel) {
  const VkDeviceSize size = VkDeviceSize(width) * height * bytes_per_texel;
  auto buffer = CreateBufferWithMemory(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
  if (!buffer) return {};
  const DeviceFunctions& f = device.functions;
  std::string error;
  const bool ok = testing::SubmitAndWait(
      device,
      [&](VkCommandBuffer cmd) {
        auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                    VK_REMAINING_ARRAY_LAYERS};
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        region.imageExtent = {width, height, 1};
        f.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->object, 1, &region);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
      },
      &error);
  std::vector<uint8_t> out;
  void* mapped = nullptr;
  if (ok && f.vkMapMemory(device.device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = buffer->memory;
    range.size = VK_WHOLE_SIZE;
    f.vkInvalidateMappedMemoryRanges(device.device, 1, &range);
    out.assign(static_cast<uint8_t*>(mapped), static_cast<uint8_t*>(mapped) + size);
    f.vkUnmapMemory(device.device, buffer->memory);
  }
  f.vkDestroyBuffer(device.device, buffer->object, nullptr);
  f.vkFreeMemory(device.device, buffer->memory, nullptr);
  return out;
}

TEST_F(VulkanTextureCacheTest, LoadsGuestTexelsIntoTheImage) {
  if (!cache_) return;
  // A 16 x 16 tiled k_8_8_8_8 texture at 1 MiB, its bytes as the guest
  // stores them (no swap).
  uint8_t* guest = memory_.data() + 0x100000;
  for (uint32_t i = 0; i < 32 * 32 * 4; ++i) guest[i] = uint8_t(i * 7 + (i >> 8));
  SetFetch(driver_.GetRegisterFile(), *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 0);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache_->RequestTextures(1);
  const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(0);
  ASSERT_NE(binding, nullptr);
  ASSERT_NE(binding->texture, nullptr);
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(binding->texture);
  EXPECT_EQ(texture->usage(), VulkanTextureCache::Usage::kGuestShaderSampled);
  const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), 16, 16, 0, 4);
  ASSERT_EQ(texels.size(), 16u * 16u * 4u);
  int mismatches = 0;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t offset = xenos::TiledOffset2D(x, y, 32, 2);
      mismatches += std::memcmp(&texels[(y * 16 + x) * 4], guest + offset, 4) != 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(VulkanTextureCacheTest, ThreeDTexturesSampledAs2DGetSliceZeroOrTheNullView) {
  if (!cache_) return;
  // 16 x 16 x 4 tiled k_8_8_8_8 at 1 MiB.
  uint8_t* guest = memory_.data() + 0x100000;
  for (uint32_t i = 0; i < (256u << 10); ++i) guest[i] = uint8_t(i * 11 + (i >> 10));
  SetFetch(driver_.GetRegisterFile(), *cache_, 1, TextureFormat::k_8_8_8_8, DataDimension::k3D, 0);
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(driver_.texture_3d_to_2d.Set(on));
    ASSERT_TRUE(processor_->BeginSubmission(true));
    cache_->RequestTextures(0b10);
    const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(1);
    ASSERT_TRUE(binding && binding->texture);
    const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(binding->texture);
    const VkImageView as_2d = cache_->GetViewForBinding(1, DataDimension::k2DOrStacked, false);
    // Binding 5 is empty: its view is the null one.
    const VkImageView null_2d = cache_->GetViewForBinding(5, DataDimension::k2DOrStacked, false);
    EXPECT_EQ(as_2d == null_2d, !on);
    EXPECT_EQ(texture->wrapper() != nullptr, on);
    EXPECT_NE(cache_->GetViewForBinding(1, DataDimension::k3D, false), as_2d);
    // No signed components: no signed wrapper view.
    EXPECT_EQ(cache_->GetViewForBinding(1, DataDimension::k2DOrStacked, true), null_2d);
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
    if (!on) continue;
    ASSERT_EQ(texture->wrapper()->usage(), VulkanTextureCache::Usage::kGuestShaderSampled);
    const std::vector<uint8_t> texels = ReadImage(device(), texture->wrapper()->image(), 16, 16, 0, 4);
    ASSERT_EQ(texels.size(), 16u * 16u * 4u);
    const auto& base = texture->GetGuestLayout().base;
    int mismatches = 0;
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const uint32_t offset = xenos::TiledOffset3D(x, y, 0, base.row_pitch_bytes / 4, base.slice_height_blocks, 2);
        mismatches += std::memcmp(&texels[(y * 16 + x) * 4], guest + offset, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The device's format properties without linear filtering of normalized
// RGBA16, so that 10:11:11 and 11:10:10 textures take the float fallback.
PFN_vkGetPhysicalDeviceFormatProperties g_real_format_properties = nullptr;
void VKAPI_CALL FormatPropertiesWithoutRgba16Filtering(VkPhysicalDevice device, VkFormat format,
                                                       VkFormatProperties* properties) {
  g_real_format_properties(device, format, properties);
  if (format == VK_FORMAT_R16G16B16A16_UNORM || format == VK_FORMAT_R16G16B16A16_SNORM) {
    properties->optimalTilingFeatures &= ~VkFormatFeatureFlags(VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
  }
}

TEST_F(VulkanTextureCacheTest, TenElevenElevenTakesTheTwoPassFloatFallback) {
  if (!cache_) return;
  // The instance's table is shared and read-only to the rest of the program:
  // only this test swaps an entry, for the cache it creates, and puts it back.
  auto& instance_functions = const_cast<InstanceFunctions&>(device().instance->functions());
  g_real_format_properties = instance_functions.vkGetPhysicalDeviceFormatProperties;
  instance_functions.vkGetPhysicalDeviceFormatProperties = FormatPropertiesWithoutRgba16Filtering;
  auto cache = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_);
  instance_functions.vkGetPhysicalDeviceFormatProperties = g_real_format_properties;
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->host_formats().GetRow(TextureFormat::k_10_11_11).format_unsigned.format,
            VK_FORMAT_R16G16B16A16_SFLOAT);

  uint8_t* guest = memory_.data() + 0x100000;
  for (uint32_t i = 0; i < 32 * 32 * 4; ++i) guest[i] = uint8_t(i * 29 + (i >> 7));
  auto& registers = driver_.GetRegisterFile();
  // Binding 0 unsigned, binding 1 signed everywhere (its own image).
  SetFetch(registers, *cache, 0, TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 0);
  SetFetch(registers, *cache, 1, TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 0x55);
  log_.Clear();
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache->RequestTextures(0b11);
  const TextureCache::TextureBinding* unsigned_binding = cache->GetValidTextureBinding(0);
  const TextureCache::TextureBinding* signed_binding = cache->GetValidTextureBinding(1);
  ASSERT_TRUE(unsigned_binding && unsigned_binding->texture);
  ASSERT_TRUE(signed_binding && signed_binding->texture_signed);
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  for (const char* signedness : {"unsigned", "signed"}) {
    const std::string message =
        std::string("VulkanTextureCache: Using 2 pass float fallback for format k_10_11_11 (") + signedness + ")";
    int count = 0;
    for (const testing::LogLine& line : log_.Lines()) count += line.message == message;
    EXPECT_EQ(count, 1) << signedness;
  }

  for (bool is_signed : {false, true}) {
    SCOPED_TRACE(is_signed);
    const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(
        is_signed ? signed_binding->texture_signed : unsigned_binding->texture);
    const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), 16, 16, 0, 8);
    ASSERT_EQ(texels.size(), 16u * 16u * 8u);
    int mismatches = 0;
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        uint32_t v;
        std::memcpy(&v, guest + xenos::TiledOffset2D(x, y, 32, 2), 4);
        const uint32_t widths[3] = {10, 11, 11};
        uint32_t shift = 0;
        for (uint32_t c = 0; c < 4; ++c) {
          float value = 1.0f;  // alpha
          if (c < 3) {
            const uint32_t bits = widths[c];
            const uint32_t raw = (v >> shift) & ((1u << bits) - 1);
            shift += bits;
            if (is_signed) {
              const int32_t sv = int32_t(raw << (32 - bits)) >> (32 - bits);
              const double top = double((1u << (bits - 1)) - 1);
              value = float(std::lround(std::max(sv / top, -1.0) * 32767.0)) / 32767.0f;
            } else {
              value = float(std::lround(raw / double((1u << bits) - 1) * 65535.0)) / 65535.0f;
            }
          }
          const _Float16 half = static_cast<_Float16>(value);
          uint16_t expected, loaded;
          std::memcpy(&expected, &half, 2);
          std::memcpy(&loaded, &texels[(y * 16 + x) * 8 + c * 2], 2);
          mismatches += std::abs(int(expected) - int(loaded)) > 1;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
  processor_->AwaitAllSubmissionsCompletion();
  cache.reset();
}

TEST_F(VulkanTextureCacheTest, ScaledResolveBufferCoversScaledGuestMemory) {
  if (!cache_) return;
  // At scale 1 there is none.
  EXPECT_EQ(cache_->scaled_resolve_buffer(), VK_NULL_HANDLE);
  EXPECT_FALSE(cache_->CommitScaledResolveMemory(0, 4096, 4));
  auto scaled = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_, 2);
  ASSERT_NE(scaled, nullptr);
  ASSERT_NE(scaled->scaled_resolve_buffer(), VK_NULL_HANDLE);
  EXPECT_EQ(scaled->IsScaledResolveBufferSparse(), device().sparseResidencyBuffer);
  ASSERT_NE(scaled->scaled_resolve(), nullptr);
  EXPECT_EQ(scaled->scaled_resolve()->size(), uint64_t{4} << 29);
  struct Case {
    uint32_t start, length;
    bool ok;
    uint64_t offset, scaled_length;
  } cases[] = {
      {0x1000, 0x100, true, 0x4000, 0x400},
      {0x1000, 0, true, 0, 0},
      {(511u << 20), 2u << 20, false, 0, 0},  // runs past 512 MiB
  };
  for (const Case& c : cases) {
    uint64_t offset = 1, length = 1;
    EXPECT_EQ(scaled->GetScaledResolveBufferRange(c.start, c.length, 4, offset, length), c.ok) << c.start;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.scaled_length);
    }
    EXPECT_EQ(scaled->CommitScaledResolveMemory(c.start, c.length, 4), c.ok) << c.start;
  }
  // A resolve writes the buffer, a load reads it: one barrier each way,
  // recorded under validation.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  processor_->command_list().Clear();
  scaled->MarkScaledResolveBufferWritten(0x4000, 0x400);
  scaled->UseScaledResolveBufferForReading();
  scaled->UseScaledResolveBufferForReading();
  processor_->FlushBarriers(true);
  uint32_t barriers = 0;
  for (const testing::Recorded& command : testing::Commands(processor_->command_list())) {
    barriers += command.type == RecordedCommandList::Command::kVkPipelineBarrier;
  }
  EXPECT_GE(barriers, 1u);
  EXPECT_FALSE(scaled->scaled_resolve()->IsWriting());
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

TEST_F(VulkanTextureCacheTest, ResolutionScaledTexturesLoadFromTheScaledResolveBuffer) {
  if (!cache_) return;
  auto scaled = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_, 2);
  ASSERT_NE(scaled, nullptr);
  TextureKey key = Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 32, 16, 1);
  key.scaled_resolve = 1;
  EXPECT_TRUE(scaled->IsScaledResolveSupportedForFormat(key));
  // Formats whose load shader has no scaled variant stay unscaled.
  EXPECT_FALSE(scaled->IsScaledResolveSupportedForFormat(Key(TextureFormat::k_DXT3A, DataDimension::k2DOrStacked, 32, 32, 1)));
  EXPECT_FALSE(cache_->IsScaledResolveSupportedForFormat(key));
  // The texture's scaled range holds one repeated word.
  uint64_t offset, length;
  ASSERT_TRUE(scaled->GetScaledResolveBufferRange(key.base_page << 12, 32 * 32 * 4, 4, offset, length));
  ASSERT_TRUE(scaled->CommitScaledResolveMemory(key.base_page << 12, 32 * 32 * 4, 4));
  const DeviceFunctions& f = device().functions;
  auto pattern = CreateBufferWithMemory(device(), length, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
  ASSERT_TRUE(pattern);
  void* mapped = nullptr;
  ASSERT_EQ(f.vkMapMemory(device().device, pattern->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  for (uint64_t i = 0; i < length / 4; ++i) static_cast<uint32_t*>(mapped)[i] = 0x11223344u;
  FlushMappedRange(device(), pattern->memory, pattern->memory_type, 0, pattern->allocation_size, VK_WHOLE_SIZE);
  f.vkUnmapMemory(device().device, pattern->memory);
  std::string error;
  const bool copied = testing::SubmitAndWait(
      device(),
      [&](VkCommandBuffer cmd) {
        const VkBufferCopy region{0, offset, length};
        f.vkCmdCopyBuffer(cmd, pattern->object, scaled->scaled_resolve_buffer(), 1, &region);
      },
      &error);
  f.vkDestroyBuffer(device().device, pattern->object, nullptr);
  f.vkFreeMemory(device().device, pattern->memory, nullptr);
  ASSERT_TRUE(copied) << error;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(scaled->FindOrCreateTexture(key));
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  ASSERT_TRUE(scaled->LoadForTest(*texture));
  texture->SetUsage(VulkanTextureCache::Usage::kGuestShaderSampled);
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), 64, 32, 0, 4);
  ASSERT_EQ(texels.size(), 64u * 32u * 4u);
  int mismatches = 0;
  for (size_t i = 0; i < texels.size(); i += 4) {
    uint32_t texel;
    std::memcpy(&texel, &texels[i], 4);
    mismatches += texel != 0x11223344u;
  }
  EXPECT_EQ(mismatches, 0);
  scaled.reset();
}

TEST_F(VulkanTextureCacheTest, LoadsMipChainsWithPackedTails) {
  if (!cache_) return;
  // 64 x 64 k_8_8_8_8, tiled, mips to level 6 at 2 MiB, packed from level 2.
  uint32_t words[6] = {};
  words[0] = 2 | 2u << 22 | 1u << 31;
  words[1] = uint32_t(TextureFormat::k_8_8_8_8) | (0x100000 >> 12) << 12;
  words[2] = 63 | 63 << 13;
  words[3] = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;
  words[4] = 6 << 6;
  words[5] = uint32_t(DataDimension::k2DOrStacked) << 9 | 1u << 11 | (0x200000 >> 12) << 12;
  for (uint32_t i = 0; i < 6; ++i) {
    driver_.GetRegisterFile().Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i, words[i]);
  }
  cache_->TextureFetchConstantWritten(0);
  for (uint32_t i = 0; i < (2u << 20); ++i) memory_.data()[0x100000 + i] = uint8_t(i * 13 + (i >> 9));
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache_->RequestTextures(1);
  const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(0);
  ASSERT_TRUE(binding && binding->texture);
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(binding->texture);
  const xenos::GuestTextureLayout& layout = texture->GetGuestLayout();
  ASSERT_EQ(layout.packed_level, 2u);
  for (uint32_t level = 0; level <= 6; ++level) {
    SCOPED_TRACE(level);
    const uint32_t size = 64 >> level;
    const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), size, size, level, 4);
    ASSERT_EQ(texels.size(), size_t(size) * size * 4);
    const uint32_t record = std::min(level, layout.packed_level);
    const auto& guest_level = level ? layout.mips[record] : layout.base;
    const uint32_t base = level ? 0x200000 + layout.mip_offsets_bytes[record] : 0x100000;
    uint32_t ox = 0, oy = 0, oz = 0;
    xenos::GetPackedMipTailOffset(64, 64, 1, TextureFormat::k_8_8_8_8, level, ox, oy, oz);
    int mismatches = 0;
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const uint32_t offset = xenos::TiledOffset2D(x + ox, y + oy, guest_level.row_pitch_bytes / 4, 2);
        mismatches += std::memcmp(&texels[(y * size + x) * 4], memory_.data() + base + offset, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(VulkanTextureCacheTest, SwapTextureOfFetchConstantZero) {
  if (!cache_) return;
  auto& registers = driver_.GetRegisterFile();
  // No texture at fetch constant 0 yet.
  EXPECT_EQ(cache_->AcquireSwapTextureView().view, VK_NULL_HANDLE);
  SetFetch(registers, *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k3D, 0);
  EXPECT_EQ(cache_->AcquireSwapTextureView().view, VK_NULL_HANDLE);
  SetFetch(registers, *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 0);
  // Guest blue, green, red, alpha: the red-blue swapped swizzle.
  registers.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + 3, (2 | 1 << 3 | 0 << 6 | 3 << 9) << 1);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  const VulkanTextureCache::SwapTexture swap = cache_->AcquireSwapTextureView();
  EXPECT_NE(swap.view, VK_NULL_HANDLE);
  EXPECT_EQ(swap.width, 16u);
  EXPECT_EQ(swap.unscaled_height, 16u);
  EXPECT_TRUE(swap.red_blue_swapped);
  EXPECT_EQ(swap.format, TextureFormat::k_8_8_8_8);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(VulkanTextureCacheTest, NullImagesStandInWithoutNullDescriptors) {
  if (!cache_) return;
  struct Case {
    bool null_descriptor;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.null_descriptor);
    const bool had = device().nullDescriptor;
    device().nullDescriptor = c.null_descriptor;
    auto cache = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_);
    device().nullDescriptor = had;
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(processor_->BeginSubmission(true));
    cache->BeginSubmission(processor_->GetCurrentSubmission());
    const size_t commands = testing::Commands(processor_->command_list()).size();
    cache->BeginSubmission(processor_->GetCurrentSubmission());  // cleared once only
    EXPECT_EQ(testing::Commands(processor_->command_list()).size(), commands);
    for (DataDimension dimension : {DataDimension::k2DOrStacked, DataDimension::k3D, DataDimension::kCube}) {
      const VkImageView view = cache->GetViewForBinding(5, dimension, false);
      EXPECT_EQ(view == VK_NULL_HANDLE, c.null_descriptor) << uint32_t(dimension);
    }
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  }
}

TEST_F(VulkanTextureCacheTest, HostLimitsFollowTheDevice) {
  if (!cache_) return;
  const VulkanLogicalDevice& device = *processor_->GetVulkanDevice();
  struct Case {
    DataDimension dimension;
    uint32_t width_height, depth_or_layers;
  } cases[] = {{DataDimension::k1D, device.maxImageDimension2D, device.maxImageArrayLayers},
               {DataDimension::k2DOrStacked, device.maxImageDimension2D, device.maxImageArrayLayers},
               {DataDimension::k3D, device.maxImageDimension3D, device.maxImageDimension3D},
               {DataDimension::kCube, device.maxImageDimensionCube, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(cache_->QueryMaxHostWidthHeight(c.dimension), c.width_height);
    EXPECT_EQ(cache_->QueryMaxHostDepthOrLayers(c.dimension), c.depth_or_layers);
  }
}

// The command processor's own texture cache: created at set-up, told of
// fetch constant writes, of submissions and frames, and cleared with the
// other caches.
class VulkanTextureCacheWiringTest : public testing::CommandProcessorFixture {
 protected:
  static constexpr uint32_t kFetchBase = 0x4800;
  // A tiled 2D fetch constant of `format` at page 0x10, words in host order.
  static std::array<uint32_t, 6> Fetch(TextureFormat format, uint32_t width, uint32_t height) {
    return {2u | ((width + 31) / 32) << 22 | 1u << 31, uint32_t(format) | 0x10u << 12,
            (width - 1) | (height - 1) << 13, 0x688u << 1, 0, uint32_t(DataDimension::k2DOrStacked) << 9};
  }
  void WriteFetch(uint32_t index, const std::array<uint32_t, 6>& words, bool as_run) {
    if (as_run) {
      std::array<uint32_t, 6> big{};
      for (uint32_t i = 0; i < 6; ++i) big[i] = std::byteswap(words[i]);
      processor_->WriteRegistersFromMem(kFetchBase + index * 6, big.data(), 6);
    } else {
      for (uint32_t i = 0; i < 6; ++i) processor_->WriteRegister(kFetchBase + index * 6 + i, words[i]);
    }
  }
};

TEST_F(VulkanTextureCacheWiringTest, SetUpCreatesTheCacheAndShutdownDestroysIt) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_NE(processor_->texture_cache(), nullptr);
    EXPECT_EQ(processor_->texture_cache()->GetDrawResolutionScaleX(), 1u);
    processor_->ShutdownContext();
    EXPECT_EQ(processor_->texture_cache(), nullptr);
  }
}

TEST_F(VulkanTextureCacheWiringTest, FetchConstantWritesMakeTheBindingReadAgain) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanTextureCache& cache = *processor_->texture_cache();
  for (bool as_run : {false, true}) {
    SCOPED_TRACE(as_run ? "run" : "single");
    ASSERT_TRUE(processor_->BeginSubmission(true));
    WriteFetch(3, Fetch(TextureFormat::k_8_8_8_8, 64, 16), as_run);
    cache.RequestTextures(1u << 3);
    const auto* binding = cache.GetValidTextureBinding(3);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->key.GetWidth(), 64u);
    EXPECT_NE(cache.GetViewForBinding(3, DataDimension::k2DOrStacked, false), VK_NULL_HANDLE);
    // Draws see the binding through the cache: fetch constant 3, 2D, unsigned
    // and signed; no sampler before a draw acquired one.
    VulkanCommandProcessor::IDrawTextureSource* source = processor_->draw_texture_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetImageView(3 | 1u << 5), cache.GetViewForBinding(3, DataDimension::k2DOrStacked, false));
    EXPECT_EQ(source->GetImageView(3 | 1u << 5 | 1u << 7),
              cache.GetViewForBinding(3, DataDimension::k2DOrStacked, true));
    EXPECT_EQ(source->GetSampler(false, 0), VK_NULL_HANDLE);
    // Without the write reaching the cache the binding would keep the old key.
    WriteFetch(3, Fetch(TextureFormat::k_8_8_8_8, 32, 16), as_run);
    cache.RequestTextures(1u << 3);
    binding = cache.GetValidTextureBinding(3);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->key.GetWidth(), 32u);
    ASSERT_TRUE(processor_->EndSubmission(true));
  }
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

TEST_F(VulkanTextureCacheWiringTest, FrameEndReportsUnsupportedFormatsAndACacheClearDropsTextures) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanTextureCache& cache = *processor_->texture_cache();
  ASSERT_TRUE(processor_->BeginSubmission(true));
  WriteFetch(0, Fetch(TextureFormat::k_8_8_8_8, 16, 16), false);
  WriteFetch(1, Fetch(TextureFormat::k_32, 16, 16), false);
  cache.RequestTextures(0b11);
  EXPECT_GE(cache.GetTextureCount(), 1u);
  log_.Clear();
  ASSERT_TRUE(processor_->EndSubmission(true));
  bool reported = false;
  for (const testing::LogLine& line : log_.Lines()) {
    reported |= line.message == "Unsupported texture formats used in the frame";
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(cache.host_formats().GetUnsupported(TextureFormat::k_32), 0);

  processor_->ClearCaches();
  ASSERT_TRUE(processor_->BeginSubmission(true));
  ASSERT_TRUE(processor_->EndSubmission(true));
  EXPECT_EQ(cache.GetTextureCount(), 0u);
  EXPECT_EQ(cache.GetValidTextureBinding(0), nullptr);
}

}  // namespace
}  // namespace qel::gpu::vulkan
