/*
 * Drives the Vulkan texture cache through fetch constants or hand-built keys, then checks the
 * images, views, layouts, limits and log lines it produces. A texel test fills guest memory,
 * requests the texture inside an open submission, ends it and waits, and then copies the image
 * back in a separate submission to compare it with guest bytes or a decoded reference. The
 * read-back helpers expect shader-read layout and leave the image in it. Tests that need a
 * different device temporarily change function table entries or capability fields that the cache
 * under test shares with its fixture, so restoring those values is part of the test.
 */
#include "gpu/vulkan/vulkan_texture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/tests/texture_reference.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

using xenos::DataDimension;
using xenos::TextureFormat;

// Reaches the cache's texture creation and limits the way the core does.
class ExposedTextureCache : public VulkanTextureCache {
 public:
  // Construction takes two steps because Initialize can fail. On failure the half-built cache is
  // destroyed and null comes back, so callers assert on the result before using it.
  static std::unique_ptr<ExposedTextureCache> Make(const xenos::RegisterFile& registers,
                                                   VulkanCommandProcessor& processor, uint32_t scale = 1) {
    // The constructor is private, which std::make_unique could not reach, so the object is created
    // with new inside the class.
    std::unique_ptr<ExposedTextureCache> cache(new ExposedTextureCache(registers, processor, scale));
    if (!cache->Initialize()) return nullptr;
    return cache;
  }
  using VulkanTextureCache::CreateHostTexture;
  using VulkanTextureCache::FindOrCreateTexture;
  using VulkanTextureCache::QueryMaxHostDepthOrLayers;
  using VulkanTextureCache::QueryMaxHostWidthHeight;
  using VulkanTextureCache::IsScaledResolveSupportedForFormat;
  // Loads one texture directly, without a fetch constant or binding. Callers open a submission
  // first, because the load records commands, and set the usage themselves if the image is to be
  // sampled or read back afterwards.
  bool LoadForTest(Texture& texture) { return LoadTextureData(texture); }

 private:
  // One scale serves both axes, so the scaled data grows with its square: scale 2 turns 0x100
  // guest bytes into 0x400. The cache keeps working with the processor and its shared memory, so
  // it must be destroyed before them.
  ExposedTextureCache(const xenos::RegisterFile& registers, VulkanCommandProcessor& processor, uint32_t scale)
      : VulkanTextureCache(registers, processor.GetXenosSettings(), *processor.shared_memory(), scale,
                           scale, processor, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) {}
};

// Three bits per component, from the lowest: 0 | 1 << 3 | 2 << 6 | 3 << 9 = 8 + 128 + 1536 =
// 0x688, that is red, green, blue, alpha in their own places.
constexpr uint32_t kIdentitySwizzle = 0x688;

// Builds a tiled key by hand, for tests that skip the fetch constant. Sizes must be at least 1,
// since the fields hold the size minus one and a zero would wrap. `depth` counts slices for 3D,
// layers for stacked textures and faces for cubes, hence the 6 that cube keys pass.
TextureKey Key(TextureFormat format, DataDimension dimension, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t max_level = 0) {
  TextureKey key;
  key.format = uint32_t(format);
  key.dimension = uint32_t(dimension);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.depth_or_array_size_minus_1 = depth - 1;
  // The pitch counts units of 32 texels, rounded up: a width of 16 gives 1, and a width of 100
  // gives 131 / 32 = 4, a row of 128 texels.
  key.pitch = (width + 31) / 32;
  key.mip_max_level = max_level;
  // Pages are 4 KiB, so the data starts at 0x10 << 12 = 0x10000. Each key from this helper uses
  // the same address and is told apart by its other fields.
  key.base_page = 0x10;
  key.tiled = 1;
  key.is_valid = 1;
  return key;
}

// Gives each test a set-up processor and a cache of its own at scale 1, separate from the one the
// processor owns. The processor therefore does not tell this cache of submissions, frames or
// register writes; tests that depend on those make the calls themselves.
class VulkanTextureCacheTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    // A fatal assertion or skip in the base SetUp returns from that function only, so it has to be
    // checked here before the processor is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    cache_ = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_);
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    // The GPU may still be using images and buffers of the cache, so the wait comes before the
    // cache is destroyed. The cache in turn refers to the processor and goes before the base class
    // tears that down. After a skipped set-up there may be no processor to wait for.
    if (processor_) processor_->AwaitAllSubmissionsCompletion();
    cache_.reset();
    CommandProcessorFixture::TearDown();
  }
  std::unique_ptr<ExposedTextureCache> cache_;
};

// Signed and unsigned sampling of this format share one image and differ in the view alone. The
// test also fixes what makes a view distinct: signedness, swizzle and the third argument of
// GetView.
TEST_F(VulkanTextureCacheTest, OneImageServesBothSignednessesOfRgba8) {
  if (!cache_) return;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(
      cache_->FindOrCreateTexture(Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 32, 1, 3)));
  ASSERT_NE(texture, nullptr);
  // The base level alone takes 64 * 32 * 4 = 8192 bytes. The three further mip levels and the
  // device's alignment add to that, so there is no exact value to compare with.
  EXPECT_GE(texture->GetHostMemoryUsage(), 64u * 32u * 4u);
  // This is the first texture created in a fresh cache, so the cache's total has to equal the
  // memory of this one texture.
  EXPECT_EQ(cache_->GetAllocatedDeviceMemory(), texture->GetHostMemoryUsage());
  // An snorm view of the unorm image: the validation layer checks that the
  // image allows it.
  const VkImageView unsigned_view = texture->GetView(false, 0x688);
  const VkImageView signed_view = texture->GetView(true, 0x688);
  ASSERT_NE(unsigned_view, VK_NULL_HANDLE);
  ASSERT_NE(signed_view, VK_NULL_HANDLE);
  EXPECT_NE(unsigned_view, signed_view);
  // Asking again for the same combination must return the existing view and not create a second
  // one.
  EXPECT_EQ(texture->GetView(true, 0x688), signed_view);
  EXPECT_NE(texture->GetView(false, 0x000), unsigned_view);  // RRRR
  EXPECT_NE(texture->GetView(false, 0x688, false), unsigned_view);
  // The four are unsigned and signed identity, unsigned RRRR, and unsigned identity with the last
  // argument false. The repeated signed request above adds none.
  EXPECT_EQ(texture->view_count(), 4u);
}

// Creates one image per dimension from keys, with no load, so no submission is needed. The last
// case checks the other outcome: a format that the host table has no entry for gives a null
// texture and leaves a mark in the table.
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
    // An assertion and not an expectation, because the view request below would be meaningless for
    // a texture that should not exist.
    ASSERT_EQ(texture != nullptr, c.created);
    if (texture) {
      EXPECT_NE(texture->GetView(false, 0x688), VK_NULL_HANDLE);
    }
  }
  // The refused creation above set this flag. It stays set until the next frame begins, which
  // clears it, so a format is noted once per frame however often it is requested.
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32), TextureHostFormatTable::kUnsupportedResource);
  cache_->BeginFrame();
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32), 0);
}

// Walks one image through upload, guest sampling and other sampling. Sampling appears twice in a
// row to cover a request for the state the image is already in.
TEST_F(VulkanTextureCacheTest, UsageStatesMoveTheImageThroughItsLayouts) {
  if (!cache_) return;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(
      cache_->FindOrCreateTexture(Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 8, 8, 1)));
  ASSERT_NE(texture, nullptr);
  // Barriers are recorded into the current submission, so one has to be open before the usage
  // changes.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  for (auto usage : {VulkanTextureCache::Usage::kTransferDestination, VulkanTextureCache::Usage::kGuestShaderSampled,
                     VulkanTextureCache::Usage::kGuestShaderSampled, VulkanTextureCache::Usage::kOtherShaderSampled}) {
    texture->SetUsage(usage);
    // The tracked usage changes at the call, not when the GPU runs the barrier. Flushing after
    // each step puts the transitions into the command list one by one, where the validation layer
    // can check each pair of layouts.
    EXPECT_EQ(texture->usage(), usage);
    processor_->FlushBarriers(false);
  }
  ASSERT_TRUE(processor_->EndSubmission(false));
  EXPECT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

// A valid 2D (or other) fetch constant of a texture at 1 MiB.
void SetFetch(xenos::RegisterFile& registers, VulkanTextureCache& cache, uint32_t index, TextureFormat format,
              DataDimension dimension, uint32_t signs) {
  // The six words are packed by hand. Bits that are not set below stay zero, which here means no
  // mip levels, no endian swap and no stacking.
  uint32_t words[6] = {};
  // Type 2 marks a texture constant. `signs` holds two bits per component from bit 2: 1 makes only
  // red signed, and 0x55 (01 01 01 01) makes the four components signed. A pitch of 1 means 32
  // texels, and bit 31 selects tiling.
  words[0] = 2 | signs << 2 | 1u << 22 | 1u << 31;
  // The address is stored as a 4 KiB page number from bit 12 up: 0x100000 >> 12 = 0x100. The shift
  // back up puts that page number beside the format in the low bits.
  words[1] = uint32_t(format) | (0x100000 >> 12) << 12;
  // Sizes are stored minus one, so 15 means 16. A 3D constant uses 11 bits each for width and
  // height and puts the depth at bit 22, giving 16 x 16 x 4; the other dimensions use 13 bits
  // each, giving 16 x 16.
  words[2] = dimension == DataDimension::k3D ? 15 | 15 << 11 | 3 << 22 : 15 | 15 << 13;
  words[3] = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;
  words[5] = uint32_t(dimension) << 9;
  // Writing the register file directly does not reach the cache. The notification after the loop
  // is what makes it decode the constant again at the next request; without it a binding read
  // earlier would keep its old key.
  for (uint32_t i = 0; i < 6; ++i) registers.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i, words[i]);
  cache.TextureFetchConstantWritten(index);
}

// Checks which combinations of declared dimension and signedness yield a view once the bindings
// have been requested. A binding gives a real view only when its texture matches the dimension
// asked for and has components of the signedness asked for.
TEST_F(VulkanTextureCacheTest, BindingViewsByDimensionAndSignedness) {
  if (!cache_) return;
  auto& registers = driver_.GetRegisterFile();
  // Binding 0: 2D, red signed; binding 1: 3D unsigned; binding 2: a cube;
  // binding 3: a format without a host format, signed everywhere.
  SetFetch(registers, *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 1);
  SetFetch(registers, *cache_, 1, TextureFormat::k_8_8_8_8, DataDimension::k3D, 0);
  SetFetch(registers, *cache_, 2, TextureFormat::k_8_8_8_8, DataDimension::kCube, 0);
  SetFetch(registers, *cache_, 3, TextureFormat::k_32, DataDimension::k2DOrStacked, 0x55);
  // Requesting textures may record uploads and barriers, so it has to happen within a submission.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache_->RequestTextures(0xF);
  // `expects` is the dimension the shader asks for, which may differ from that of the texture.
  // Binding 0 has both signed and unsigned components and so yields both views, while binding 1
  // has no signed component and yields none for signed sampling. Binding 4 is never written here.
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
  // Without null descriptor support the cache hands out views of null images where it would
  // otherwise return VK_NULL_HANDLE. On such a device a handle comes back in each case, so the
  // cases without a real view are told apart only on devices with the feature.
  const bool null_views = !device().nullDescriptor;
  for (const Case& c : cases) {
    EXPECT_EQ(cache_->GetViewForBinding(c.binding, c.expects, c.is_signed) != VK_NULL_HANDLE,
              c.has_view || null_views)
        << c.binding << " " << uint32_t(c.expects) << " " << c.is_signed;
  }
  EXPECT_NE(cache_->GetViewForBinding(0, DataDimension::k2DOrStacked, false),
            cache_->GetViewForBinding(0, DataDimension::k2DOrStacked, true));
  // Binding 3 asks for the format with signed components, so the signed flag is set besides the
  // resource flag. The creation test, which goes through a key, sees the resource flag alone.
  EXPECT_EQ(cache_->host_formats().GetUnsupported(TextureFormat::k_32),
            TextureHostFormatTable::kUnsupportedResource | TextureHostFormatTable::kUnsupportedSigned);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

// One mip level of an image to read back: its extent and layers.
struct ReadLevel {
  // Extents are in texels, not blocks. An array or cube has depth 1 and its count in `layers`; a
  // 3D image has its slices in `depth` and one layer, as Vulkan requires for copies of 3D images.
  uint32_t level, width, height, depth, layers;
};

// Reads the given mip levels of an image in shader-read layout (every layer
// and slice, tightly packed in blocks of `block`), in one submission.
std::vector<std::vector<uint8_t>> ReadImageLevels(const VulkanLogicalDevice& device, VkImage image,
                                                  const std::vector<ReadLevel>& levels, testing::HostBlock block) {
  // regions[i] and sizes[i] both belong to levels[i]. The result keeps that order, so callers can
  // index it the way they filled `levels`.
  std::vector<VkBufferImageCopy> regions;
  std::vector<VkDeviceSize> sizes;
  VkDeviceSize size = 0;
  for (const ReadLevel& level : levels) {
    VkBufferImageCopy region{};
    region.bufferOffset = size;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level.level, 0, level.layers};
    region.imageExtent = {level.width, level.height, level.depth};
    regions.push_back(region);
    // Partial blocks at the edges count as whole ones: 33 texels in blocks of 4 give (33 + 3) / 4
    // = 9 blocks. The exact size is kept apart from the rounded offset; a 1 x 1 level of 4 bytes
    // takes up 16 bytes of the buffer but returns 4.
    sizes.push_back(VkDeviceSize((level.width + block.width - 1) / block.width) *
                    ((level.height + block.height - 1) / block.height) * level.depth * level.layers * block.bytes);
    // Offsets stay multiples of the texel block size.
    size += (sizes.back() + 15) & ~VkDeviceSize(15);
  }
  auto buffer = CreateBufferWithMemory(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
  // Failures show up as an empty result, not as a test failure raised here, which is why callers
  // check the number of levels or bytes before they compare contents.
  if (!buffer) return {};
  const DeviceFunctions& f = device.functions;
  std::string error;
  // Runs in a submission outside the command processor, so the processor's work on the image must
  // already be finished. Callers end their submission and wait for it before they call.
  const bool ok = testing::SubmitAndWait(
      device,
      [&](VkCommandBuffer cmd) {
        // The old layout must be the one the image is really in, or its contents may be lost. The
        // barrier covers the remaining levels and layers as well as those copied, so that the
        // whole image stays in a single layout.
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
        f.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->object,
                                 uint32_t(regions.size()), regions.data());
        // Returns the image to the layout it came in. The cache still tracks it as sampled, and a
        // test may read the same image again, as the mip chain test does once per level.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
      },
      &error);
  std::vector<std::vector<uint8_t>> out;
  void* mapped = nullptr;
  if (ok && f.vkMapMemory(device.device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = buffer->memory;
    range.size = VK_WHOLE_SIZE;
    // Readback memory need not be host coherent. Without the invalidation the CPU could see stale
    // bytes even though the copy has finished.
    f.vkInvalidateMappedMemoryRanges(device.device, 1, &range);
    for (size_t i = 0; i < regions.size(); ++i) {
      const uint8_t* start = static_cast<const uint8_t*>(mapped) + regions[i].bufferOffset;
      // Copies the exact size, so the padding that aligns the next region never reaches the
      // caller.
      out.emplace_back(start, start + sizes[i]);
    }
    f.vkUnmapMemory(device.device, buffer->memory);
  }
  // Reached after a failed submission or mapping too, so the buffer is released on each path once
  // it has been created.
  f.vkDestroyBuffer(device.device, buffer->object, nullptr);
  f.vkFreeMemory(device.device, buffer->memory, nullptr);
  return out;
}

// Reads the whole of mip level `level` of an image in shader-read layout.
std::vector<uint8_t> ReadImage(const VulkanLogicalDevice& device, VkImage image, uint32_t width, uint32_t height,
                               uint32_t level, uint32_t bytes_per_texel) {
  // The block is given as bytes, width, height: a 1 x 1 block of one texel, so this helper suits
  // uncompressed host formats. An empty result is passed on as an empty vector.
  auto levels = ReadImageLevels(device, image, {{level, width, height, 1, 1}}, {bytes_per_texel, 1, 1});
  return levels.empty() ? std::vector<uint8_t>() : std::move(levels[0]);
}

// Follows the path a draw takes, from fetch constant through request and binding to image, and
// compares each texel with the guest bytes at its tiled address.
TEST_F(VulkanTextureCacheTest, LoadsGuestTexelsIntoTheImage) {
  if (!cache_) return;
  // A 16 x 16 tiled k_8_8_8_8 texture at 1 MiB, its bytes as the guest
  // stores them (no swap).
  uint8_t* guest = memory_.data() + 0x100000;
  // Fills one whole 32 x 32 tile, 4096 bytes, because the texels of a 16 x 16 texture are not
  // contiguous within it. i * 7 alone repeats every 256 bytes; adding i >> 8 makes each 256-byte
  // run differ, so a wrong address that is off by such a step still shows up.
  for (uint32_t i = 0; i < 32 * 32 * 4; ++i) guest[i] = uint8_t(i * 7 + (i >> 8));
  SetFetch(driver_.GetRegisterFile(), *cache_, 0, TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 0);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  cache_->RequestTextures(1);
  const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(0);
  ASSERT_NE(binding, nullptr);
  ASSERT_NE(binding->texture, nullptr);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // The load has to be complete on the GPU before the image is read back through a submission the
  // processor does not know of.
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(binding->texture);
  EXPECT_EQ(texture->usage(), VulkanTextureCache::Usage::kGuestShaderSampled);
  const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), 16, 16, 0, 4);
  ASSERT_EQ(texels.size(), 16u * 16u * 4u);
  // Mismatches are counted and checked once, so that a wrong address calculation gives one failure
  // and not hundreds.
  int mismatches = 0;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      // The pitch is 32 texels although the texture is 16 wide, as the pitch of 1 in the fetch
      // constant says. The last argument is the base-2 logarithm of the 4 bytes per texel.
      const uint32_t offset = xenos::TiledOffset2D(x, y, 32, 2);
      mismatches += std::memcmp(&texels[(y * 16 + x) * 4], guest + offset, 4) != 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Runs the same binding with the 3D-to-2D setting off and then on. The fetch constant is not
// written again in between, so the setting has to take effect for a texture that is already bound
// and loaded.
TEST_F(VulkanTextureCacheTest, ThreeDTexturesSampledAs2DGetSliceZeroOrTheNullView) {
  if (!cache_) return;
  // 16 x 16 x 4 tiled k_8_8_8_8 at 1 MiB.
  uint8_t* guest = memory_.data() + 0x100000;
  // The fill reaches well past the four slices. The i >> 10 term changes the pattern from one KiB
  // to the next, so neighbouring parts of the tiled volume do not hold identical bytes.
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
    // Comparing with the view of an empty binding works with and without null descriptor support,
    // since the null view is VK_NULL_HANDLE in one case and a real handle in the other.
    EXPECT_EQ(as_2d == null_2d, !on);
    EXPECT_EQ(texture->wrapper() != nullptr, on);
    EXPECT_NE(cache_->GetViewForBinding(1, DataDimension::k3D, false), as_2d);
    // No signed components: no signed wrapper view.
    EXPECT_EQ(cache_->GetViewForBinding(1, DataDimension::k2DOrStacked, true), null_2d);
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
    // With the setting off there is no wrapper image, and nothing further to read.
    if (!on) continue;
    // ReadImage starts from shader-read layout, so the wrapper must have ended in the sampled
    // state before it may be read.
    ASSERT_EQ(texture->wrapper()->usage(), VulkanTextureCache::Usage::kGuestShaderSampled);
    const std::vector<uint8_t> texels = ReadImage(device(), texture->wrapper()->image(), 16, 16, 0, 4);
    ASSERT_EQ(texels.size(), 16u * 16u * 4u);
    // A slice of a tiled 3D texture is addressed through the aligned pitch and slice height, so
    // both come from the guest layout and not from the 16 x 16 size.
    const auto& base = texture->GetGuestLayout().base;
    int mismatches = 0;
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        // z stays 0: the wrapper holds the first slice, whose texels are mixed with those of other
        // slices in the tiled layout.
        const uint32_t offset = xenos::TiledOffset3D(x, y, 0, base.row_pitch_bytes / 4, base.slice_height_blocks, 2);
        mismatches += std::memcmp(&texels[(y * 16 + x) * 4], guest + offset, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The device's format properties with linear filtering taken from some
// formats, so that the host format table takes their fallbacks.
PFN_vkGetPhysicalDeviceFormatProperties g_real_format_properties = nullptr;
// Held in globals because a Vulkan function pointer carries no context. MakeCacheWithoutFiltering
// sets both before it installs the replacement.
std::vector<VkFormat> g_unfilterable_formats;
void VKAPI_CALL FormatPropertiesWithoutFiltering(VkPhysicalDevice device, VkFormat format,
                                                 VkFormatProperties* properties) {
  // The real query fills the structure first; afterwards only the linear filtering bit of optimal
  // tiling is cleared for the listed formats. The other features stay as the device reports them,
  // so the fallbacks chosen are ones it can really use.
  g_real_format_properties(device, format, properties);
  if (std::find(g_unfilterable_formats.begin(), g_unfilterable_formats.end(), format) !=
      g_unfilterable_formats.end()) {
    properties->optimalTilingFeatures &= ~VkFormatFeatureFlags(VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
  }
}

// A cache whose host format table saw `formats` without linear filtering.
// The instance's table is shared and read-only to the rest of the program:
// only this swaps an entry, for the cache it creates, and puts it back.
std::unique_ptr<ExposedTextureCache> MakeCacheWithoutFiltering(VulkanLogicalDevice& device,
                                                               const xenos::RegisterFile& registers,
                                                               VulkanCommandProcessor& processor,
                                                               std::vector<VkFormat> formats) {
  // The table is reached through a const reference. Its entry is swapped only while Make runs, so
  // no other thread may query format properties during that time.
  auto& instance_functions = const_cast<InstanceFunctions&>(device.instance->functions());
  g_real_format_properties = instance_functions.vkGetPhysicalDeviceFormatProperties;
  g_unfilterable_formats = std::move(formats);
  instance_functions.vkGetPhysicalDeviceFormatProperties = FormatPropertiesWithoutFiltering;
  auto cache = ExposedTextureCache::Make(registers, processor);
  // Put back whether or not Make succeeded. The cache chose its formats during Make and keeps
  // them, so its later loads still use the fallbacks although the device reports its real features
  // again.
  instance_functions.vkGetPhysicalDeviceFormatProperties = g_real_format_properties;
  return cache;
}

// Checks the chosen fallback, its log line for each signedness and the loaded values. The expected
// texels are computed from the guest bytes, going through 16-bit normalized values and then to
// half floats.
TEST_F(VulkanTextureCacheTest, TenElevenElevenTakesTheTwoPassFloatFallback) {
  if (!cache_) return;
  // Normalized RGBA16 not filterable: 10:11:11 and 11:10:10 take the float
  // fallback.
  auto cache = MakeCacheWithoutFiltering(device(), driver_.GetRegisterFile(), *processor_,
                                         {VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM});
  ASSERT_NE(cache, nullptr);
  // Everything below depends on the float fallback being in use, so a different choice ends the
  // test here.
  ASSERT_EQ(cache->host_formats().GetRow(TextureFormat::k_10_11_11).format_unsigned.format,
            VK_FORMAT_R16G16B16A16_SFLOAT);

  uint8_t* guest = memory_.data() + 0x100000;
  for (uint32_t i = 0; i < 32 * 32 * 4; ++i) guest[i] = uint8_t(i * 29 + (i >> 7));
  auto& registers = driver_.GetRegisterFile();
  // Binding 0 unsigned, binding 1 signed everywhere (its own image).
  SetFetch(registers, *cache, 0, TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 0);
  // With 0x55 no component is unsigned, so the image of this binding is found in texture_signed
  // and not in texture.
  SetFetch(registers, *cache, 1, TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 0x55);
  // Cleared before the request, so that the counts below cover the loads of these two bindings and
  // nothing logged during set-up.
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
    // Exactly one line per signedness: none would mean that the fallback was not taken, and two
    // that it is announced more than once.
    EXPECT_EQ(count, 1) << signedness;
  }

  for (bool is_signed : {false, true}) {
    SCOPED_TRACE(is_signed);
    const auto* texture = static_cast<const VulkanTextureCache::VulkanTexture*>(
        is_signed ? signed_binding->texture_signed : unsigned_binding->texture);
    // Four half floats make 8 bytes per texel, twice the size of the guest texel.
    const std::vector<uint8_t> texels = ReadImage(device(), texture->image(), 16, 16, 0, 8);
    ASSERT_EQ(texels.size(), 16u * 16u * 8u);
    int mismatches = 0;
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        uint32_t v;
        std::memcpy(&v, guest + xenos::TiledOffset2D(x, y, 32, 2), 4);
        const uint32_t widths[3] = {11, 11, 10};  // k_10_11_11 from bit 0
        uint32_t shift = 0;
        for (uint32_t c = 0; c < 4; ++c) {
          // The guest format has no alpha, so the fourth component stays at 1.
          float value = 1.0f;  // alpha
          if (c < 3) {
            const uint32_t bits = widths[c];
            // Takes the component from its place above those already read: red from bit 0, green
            // from bit 11, blue from bit 22. For 11 bits the mask is 0x7FF.
            const uint32_t raw = (v >> shift) & ((1u << bits) - 1);
            shift += bits;
            if (is_signed) {
              // Sign-extends by moving the component's top bit to bit 31 and shifting back
              // arithmetically: an 11-bit 0x400 becomes -1024.
              const int32_t sv = int32_t(raw << (32 - bits)) >> (32 - bits);
              const double top = double((1u << (bits - 1)) - 1);
              // For 11 bits `top` is 1023, so -1024 gives slightly less than -1 and is clamped:
              // the two lowest codes both mean -1. The result is then rounded to a multiple of
              // 1/32767, as a 16-bit signed normalized value would hold it.
              value = float(std::lround(std::max(sv / top, -1.0) * 32767.0)) / 32767.0f;
            } else {
              // The same step for unsigned values, to multiples of 1/65535: an 11-bit raw value of
              // 1024 gives 1024 / 2047 * 65535 = 32783.51, rounded to 32784.
              value = float(std::lround(raw / double((1u << bits) - 1) * 65535.0)) / 65535.0f;
            }
          }
          const _Float16 half = static_cast<_Float16>(value);
          uint16_t expected, loaded;
          std::memcpy(&expected, &half, 2);
          std::memcpy(&loaded, &texels[(y * 16 + x) * 8 + c * 2], 2);
          // The half floats are compared by bit pattern, where neighbouring values of one sign
          // differ by 1. One step is allowed, because the conversions on the GPU and here may
          // round differently.
          mismatches += std::abs(int(expected) - int(loaded)) > 1;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
  processor_->AwaitAllSubmissionsCompletion();
  // This cache is local to the test and goes while the processor it refers to still exists, after
  // the wait above.
  cache.reset();
}

// Covers the buffer that holds scaled copies of guest memory: its absence at scale 1, then its
// size, address conversion and barriers at scale 2.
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
  // 4 << 29 is 2 GiB: the 512 MiB of guest memory times 2 x 2.
  EXPECT_EQ(scaled->scaled_resolve()->size(), uint64_t{4} << 29);
  // Start and length both grow by the scale area, so 0x1000 and 0x100 become 0x4000 and 0x400. An
  // empty range succeeds as offset 0 and length 0, wherever it starts. The last case ends at 511 +
  // 2 = 513 MiB, past the end of guest memory, and is refused as a whole.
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
    // Started at 1 so that the empty case proves the zeros were written by the call. After a
    // refusal the outputs are not looked at.
    uint64_t offset = 1, length = 1;
    EXPECT_EQ(scaled->GetScaledResolveBufferRange(c.start, c.length, 4, offset, length), c.ok) << c.start;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.scaled_length);
    }
    // Committing must accept and refuse the same ranges as the address conversion.
    EXPECT_EQ(scaled->CommitScaledResolveMemory(c.start, c.length, 4), c.ok) << c.start;
  }
  // A resolve writes the buffer, a load reads it: one barrier each way,
  // recorded under validation.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  // Drops whatever opening the submission recorded, so that the barriers counted below come from
  // the scaled buffer.
  processor_->command_list().Clear();
  scaled->MarkScaledResolveBufferWritten(0x4000, 0x400);
  scaled->UseScaledResolveBufferForReading();
  scaled->UseScaledResolveBufferForReading();
  processor_->FlushBarriers(true);
  uint32_t barriers = 0;
  for (const testing::Recorded& command : testing::Commands(processor_->command_list())) {
    barriers += command.type == RecordedCommandList::Command::kVkPipelineBarrier;
  }
  // A single barrier command can carry several barriers, so the count has a lower bound and no
  // exact value. The state check that follows shows that the buffer ended up readable.
  EXPECT_GE(barriers, 1u);
  EXPECT_FALSE(scaled->scaled_resolve()->IsWriting());
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

// Puts known data into the scaled buffer directly on the GPU, loads a scaled texture from it and
// reads the image back. No resolve is needed, and guest memory plays no part in the result.
TEST_F(VulkanTextureCacheTest, ResolutionScaledTexturesLoadFromTheScaledResolveBuffer) {
  if (!cache_) return;
  auto scaled = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_, 2);
  ASSERT_NE(scaled, nullptr);
  TextureKey key = Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 32, 16, 1);
  key.scaled_resolve = 1;
  EXPECT_TRUE(scaled->IsScaledResolveSupportedForFormat(key));
  // Formats whose load shader has no scaled variant stay unscaled.
  EXPECT_FALSE(scaled->IsScaledResolveSupportedForFormat(Key(TextureFormat::k_DXT3A, DataDimension::k2DOrStacked, 32, 32, 1)));
  // The same key is refused by a cache at scale 1, so the answer depends on the scale as well as
  // on the format.
  EXPECT_FALSE(cache_->IsScaledResolveSupportedForFormat(key));
  // The texture's scaled range holds one repeated word.
  uint64_t offset, length;
  // The texture is 16 rows high, but a tiled surface takes up whole 32 x 32 tiles, so the range
  // covers 32 * 32 * 4 = 4096 guest bytes. Scaled by 4 that makes 16384 bytes.
  ASSERT_TRUE(scaled->GetScaledResolveBufferRange(key.base_page << 12, 32 * 32 * 4, 4, offset, length));
  // A sparse buffer has no memory behind a range until it is committed, so this comes before the
  // copy that writes there.
  ASSERT_TRUE(scaled->CommitScaledResolveMemory(key.base_page << 12, 32 * 32 * 4, 4));
  const DeviceFunctions& f = device().functions;
  auto pattern = CreateBufferWithMemory(device(), length, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
  ASSERT_TRUE(pattern);
  void* mapped = nullptr;
  ASSERT_EQ(f.vkMapMemory(device().device, pattern->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  // With the same word everywhere the check does not depend on how scaled texels are ordered in
  // the buffer, only on their being read from the right range and in the right format.
  for (uint64_t i = 0; i < length / 4; ++i) static_cast<uint32_t*>(mapped)[i] = 0x11223344u;
  // Upload memory need not be host coherent, so the writes are flushed before the GPU copies from
  // it.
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
  // Checked after the upload buffer is released, so that a failed copy does not leak it.
  // SubmitAndWait has already waited for the GPU by then.
  ASSERT_TRUE(copied) << error;
  auto* texture = static_cast<VulkanTextureCache::VulkanTexture*>(scaled->FindOrCreateTexture(key));
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  ASSERT_TRUE(scaled->LoadForTest(*texture));
  // A load through a binding leaves the image in the sampled state. This one bypasses bindings, so
  // the test moves the image there itself, as ReadImage requires.
  texture->SetUsage(VulkanTextureCache::Usage::kGuestShaderSampled);
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  // The host image is twice the guest's 32 x 16 in both directions.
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

// Loads seven levels, of which the last five share one packed surface, and compares each with the
// guest bytes at its own place in memory.
TEST_F(VulkanTextureCacheTest, LoadsMipChainsWithPackedTails) {
  if (!cache_) return;
  // 64 x 64 k_8_8_8_8, tiled, mips to level 6 at 2 MiB, packed from level 2.
  uint32_t words[6] = {};
  // A pitch of 2 means 64 texels, the full width of the base level.
  words[0] = 2 | 2u << 22 | 1u << 31;
  words[1] = uint32_t(TextureFormat::k_8_8_8_8) | (0x100000 >> 12) << 12;
  // Both sizes are stored minus one, so this describes 64 x 64.
  words[2] = 63 | 63 << 13;
  words[3] = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;
  // The highest mip level, 6, from bit 6 up. The chain runs from 64 x 64 down to 1 x 1.
  words[4] = 6 << 6;
  // Bit 11 turns on the packed tail, and the page number of the mips follows from bit 12: 0x200000
  // >> 12 = 0x200.
  words[5] = uint32_t(DataDimension::k2DOrStacked) << 9 | 1u << 11 | (0x200000 >> 12) << 12;
  for (uint32_t i = 0; i < 6; ++i) {
    driver_.GetRegisterFile().Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i, words[i]);
  }
  cache_->TextureFetchConstantWritten(0);
  // 2 MiB from 0x100000 on covers the base level at 1 MiB and the mips at 2 MiB. The i >> 9 term
  // keeps the pattern from repeating every 256 bytes.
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
    // Levels from the packed one on have no layout record of their own: levels 2 to 6 all use
    // record 2, while level 1 uses record 1.
    const uint32_t record = std::min(level, layout.packed_level);
    const auto& guest_level = level ? layout.mips[record] : layout.base;
    // The base level and the mips have separate addresses, and the offset of a mip counts from the
    // start of the mip data, not from the base level.
    const uint32_t base = level ? 0x200000 + layout.mip_offsets_bytes[record] : 0x100000;
    uint32_t ox = 0, oy = 0, oz = 0;
    // Gives the position of a level within the shared tail, in blocks, which for this format are
    // single texels. The offset is added to x and y before tiling, because the tail is tiled as
    // one surface.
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

// The image to present comes from fetch constant 0. A constant that was never set or that
// describes a 3D texture gives a null view, and only the 2D texture set last is accepted.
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
  // Opened only for the last request, which has a texture to load and therefore commands to
  // record.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  const VulkanTextureCache::SwapTexture swap = cache_->AcquireSwapTextureView();
  EXPECT_NE(swap.view, VK_NULL_HANDLE);
  // The size is the 16 x 16 that SetFetch describes; at scale 1 the scaled and unscaled sizes are
  // the same.
  EXPECT_EQ(swap.width, 16u);
  EXPECT_EQ(swap.unscaled_height, 16u);
  EXPECT_TRUE(swap.red_blue_swapped);
  EXPECT_EQ(swap.format, TextureFormat::k_8_8_8_8);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

// Forces the capability flag both ways around the creation of a cache, so that both behaviours are
// tested whatever the device supports.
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
    // Restored before the assertion, so that an early return cannot leave the device changed. The
    // views checked below still follow the forced value, because the cache settles the matter when
    // it is created.
    device().nullDescriptor = had;
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(processor_->BeginSubmission(true));
    // The processor announces submissions to its own cache only, so this one is told by hand. The
    // first call may record the clearing of the null images; the second, for the same submission,
    // must add no command.
    cache->BeginSubmission(processor_->GetCurrentSubmission());
    const size_t commands = testing::Commands(processor_->command_list()).size();
    cache->BeginSubmission(processor_->GetCurrentSubmission());  // cleared once only
    EXPECT_EQ(testing::Commands(processor_->command_list()).size(), commands);
    for (DataDimension dimension : {DataDimension::k2DOrStacked, DataDimension::k3D, DataDimension::kCube}) {
      // Binding 5 has no texture, so the view is the null one for each dimension: a null handle
      // with the feature, a real view of a cleared image without it.
      const VkImageView view = cache->GetViewForBinding(5, dimension, false);
      EXPECT_EQ(view == VK_NULL_HANDLE, c.null_descriptor) << uint32_t(dimension);
    }
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  }
}

// The memory seam of the oversized loads: images too large for any device
// get a small stand-in of the same kind (so that a texture exists for the
// key), allocations above 256 MiB are refused, and the largest allocation
// and storage buffer asked for are remembered.
struct OversizeSeam {
  // Kept in statics because the replacement functions receive no context. That allows one seam at
  // a time: a second one would save the replacements as the real functions, and they would then
  // call themselves.
  static inline PFN_vkCreateImage real_create_image = nullptr;
  static inline PFN_vkAllocateMemory real_allocate_memory = nullptr;
  static inline PFN_vkCreateBuffer real_create_buffer = nullptr;
  static inline uint32_t stand_in_images = 0;
  static inline VkDeviceSize largest_allocation = 0, largest_buffer = 0;
  static constexpr VkDeviceSize kAllocationLimit = VkDeviceSize(256) << 20;

  static VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info,
                                         const VkAllocationCallbacks* callbacks, VkImage* image) {
    VkImageCreateInfo small = *info;
    // The limit is 2^24 texels, such as 4096 x 4096. The first factor is widened because 8192 x
    // 8192 x 64 is 2^32, which would be 0 in 32 bits.
    if (uint64_t(info->extent.width) * info->extent.height * info->extent.depth * info->arrayLayers > (1u << 24)) {
      small.extent = {4, 4, info->imageType == VK_IMAGE_TYPE_3D ? 4u : 1u};
      small.arrayLayers = std::min(info->arrayLayers, 6u);
      small.mipLevels = 1;
      ++stand_in_images;
    }
    return real_create_image(device, &small, callbacks, image);
  }
  static VkResult VKAPI_CALL AllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                            const VkAllocationCallbacks* callbacks, VkDeviceMemory* memory) {
    // Remembered before the refusal, so a request that is turned down still counts towards the
    // maximum the test checks.
    largest_allocation = std::max(largest_allocation, info->allocationSize);
    if (info->allocationSize > kAllocationLimit) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return real_allocate_memory(device, info, callbacks, memory);
  }
  static VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                          const VkAllocationCallbacks* callbacks, VkBuffer* buffer) {
    // Only storage buffers are of interest, since the scratch memory that load shaders write is
    // one. Other buffers pass through without being recorded.
    if (info->usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) largest_buffer = std::max(largest_buffer, info->size);
    return real_create_buffer(device, info, callbacks, buffer);
  }

  // Replaces the entries in place. A cache created earlier uses the same table, so its next calls
  // already go through the seam.
  explicit OversizeSeam(DeviceFunctions& functions) : functions_(functions) {
    real_create_image = std::exchange(functions.vkCreateImage, CreateImage);
    real_allocate_memory = std::exchange(functions.vkAllocateMemory, AllocateMemory);
    real_create_buffer = std::exchange(functions.vkCreateBuffer, CreateBuffer);
    // The statics outlive a seam, so the image count starts again here. The two maxima are cleared
    // by Reset, once per case.
    stand_in_images = 0;
  }
  // Runs at the end of the test body, also when an assertion leaves it early, so the fixture's
  // TearDown sees the real functions again.
  ~OversizeSeam() {
    functions_.vkCreateImage = real_create_image;
    functions_.vkAllocateMemory = real_allocate_memory;
    functions_.vkCreateBuffer = real_create_buffer;
  }
  void Reset() { largest_allocation = largest_buffer = 0; }

  DeviceFunctions& functions_;
};

// Requests textures whose loads cannot be carried out and checks that each fails cleanly: the
// texture exists but stays outdated, no dispatch or copy is recorded, and no huge allocation or
// scratch buffer is requested.
TEST_F(VulkanTextureCacheTest, OversizedLoadsFailWithoutWriting) {
  if (!cache_) return;
  OversizeSeam seam(device().functions);
  // Only the textures themselves: no 2D wrapper of the 3D one's first slice.
  ASSERT_TRUE(driver_.texture_3d_to_2d.Set(false));
  const uint32_t format = uint32_t(TextureFormat::k_32_32_32_32_FLOAT);
  // Fetch constants of the largest stack (64 layers) and the largest 3D
  // texture (2048 x 2048 x 1024) a fetch constant describes, 16 bytes per
  // texel: 64 GiB each, 0 in 32 bits. A key may hold 1024 layers of
  // 8192 x 8192 (1 TiB), loaded the way the core loads a texture. And a
  // texture whose data fits guest memory while its load takes more than one
  // storage buffer binding covers (here 1 MiB).
  struct Case {
    // A case runs through its fetch constant when that is set and otherwise through its key. A
    // limit of 0 keeps the device's own, and a null message means that no line is compared.
    const char* name;
    std::array<uint32_t, 6> fetch;  // none: the key below
    TextureKey key;
    uint32_t max_storage_buffer_range;
    const char* message;
  } cases[] = {
      {"stacked 8192 x 8192 x 64",
       {2u | 256u << 22 | 1u << 31, format | 1u << 10 | 0x100u << 12, 8191 | 8191u << 13 | 63u << 26, 0x688u << 1,
        0, 1u << 9},
       {}, 0, nullptr},
      {"3D 2048 x 2048 x 1024",
       {2u | 64u << 22 | 1u << 31, format | 0x100u << 12, 2047 | 2047u << 11 | 1023u << 22, 0x688u << 1, 0, 2u << 9},
       {}, 0, nullptr},
      {"key 8192 x 8192 x 1024 layers", {},
       Key(TextureFormat::k_32_32_32_32_FLOAT, DataDimension::k2DOrStacked, 8192, 8192, 1024), 0, nullptr},
      {"1024 x 512 k_8_8_8_8 over a 1 MiB binding",
       {2u | 32u << 22 | 1u << 31, uint32_t(TextureFormat::k_8_8_8_8) | 0x100u << 12, 1023 | 511u << 13,
        0x688u << 1, 0, 1u << 9},
       {}, 1u << 20,
       "VulkanTextureCache: A 1024x512x1 k_8_8_8_8 texture needs 2097152 bytes of load memory, more than the "
       "1048576 one storage buffer binding may cover; it is not loaded"},
  };
  auto& registers = driver_.GetRegisterFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device's limit comes back at the end of the case, also when an
    // assertion ends it early.
    struct RestoreLimit {
      // The reference points into the device and the copy holds its original value, which the
      // destructor writes back.
      uint32_t& limit;
      const uint32_t value;
      ~RestoreLimit() { limit = value; }
    } restore{device().maxStorageBufferRange, device().maxStorageBufferRange};
    if (c.max_storage_buffer_range) device().maxStorageBufferRange = c.max_storage_buffer_range;
    seam.Reset();
    log_.Clear();
    // The seam and the log are reset before the submission opens and the command list right after
    // it, so the checks below see only what this case causes.
    ASSERT_TRUE(processor_->BeginSubmission(true));
    processor_->command_list().Clear();
    const TextureCache::Texture* texture = nullptr;
    // Asked for twice: the texture stays outdated and is tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A texture constant has type 2 in its low bits, so a first word of 0 can only be the empty
      // array of the case that uses a key.
      if (c.fetch[0]) {
        for (uint32_t i = 0; i < 6; ++i) registers.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i, c.fetch[i]);
        // Repeated on both attempts, since the binding is read again only after a write. Otherwise
        // the second request could be answered from the binding without trying the load.
        cache_->TextureFetchConstantWritten(0);
        cache_->RequestTextures(1);
        const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(0);
        ASSERT_NE(binding, nullptr);
        texture = binding->texture;
      } else {
        TextureCache::Texture* found = cache_->FindOrCreateTexture(c.key);
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(cache_->LoadForTest(*found));
        texture = found;
      }
      ASSERT_NE(texture, nullptr);
      // Still outdated: the failed load must not mark the data as present, or the texture would
      // never be filled.
      EXPECT_NE(texture->GetOutdatedMask(), 0u);
    }
    // Put back now for the final request below. The destructor then writes the same value once
    // more, which changes nothing.
    restore.limit = restore.value;
    // Nothing was recorded that would write the scratch buffer or the image,
    // and no memory or scratch buffer was asked for the load. The 64 GiB and
    // 1 TiB textures already fail the guest memory range request of the core
    // (their data lies past 512 MiB), which logs nothing.
    for (const testing::Recorded& command : testing::Commands(processor_->command_list())) {
      EXPECT_NE(command.type, RecordedCommandList::Command::kVkDispatch);
      EXPECT_NE(command.type, RecordedCommandList::Command::kVkCopyBufferToImage);
    }
    EXPECT_LE(seam.largest_allocation, OversizeSeam::kAllocationLimit);
    // The last case would need 2 MiB of scratch memory, so a largest storage buffer of at most 1
    // MiB shows that the size was checked before a buffer was created.
    EXPECT_LE(seam.largest_buffer, VkDeviceSize(1) << 20);
    int messages = 0;
    for (const testing::LogLine& line : log_.Lines()) {
      messages += c.message && line.message == c.message;
    }
    // One message over two attempts: the failure is reported once per texture and not at each
    // retry.
    EXPECT_EQ(messages, c.message ? 1 : 0);
    if (c.max_storage_buffer_range) {
      // With the device's own limit the texture that stayed outdated loads
      // at its next request.
      cache_->TextureFetchConstantWritten(0);
      cache_->RequestTextures(1);
      EXPECT_EQ(texture->GetOutdatedMask(), 0u);
    }
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  }
  // The three giant textures each create one image, although each is asked for twice. The 1024 x
  // 512 texture has 2^19 texels, below the limit, and gets its real image, which the load after
  // the limit's return needs.
  EXPECT_EQ(seam.stand_in_images, 3u);
}

// The limits are those the device reports for the kind of image that holds each dimension. 1D
// textures follow the 2D limits, 3D uses one limit for its three axes, and a cube has exactly 6
// faces.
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

// Every guest format with a host format, loaded through the cache the way
// draws load it (fetch constant, RequestTextures), in each layout and
// dimension with mip chains and packed tails and every endian mode; the
// image, read back level by level, against the reference decoded here from
// the same guest bytes with the core's layout.
class TextureCacheLoadSweepTest : public testing::CommandProcessorFixture {
 protected:
  // `depth` counts slices, layers or faces according to the dimension. `max_level` is the last mip
  // level, so 0 means a base level alone.
  struct Shape {
    const char* name;
    DataDimension dimension;
    uint32_t width, height, depth;
    bool tiled;
    uint32_t max_level;
    bool packed;
  };
  // The sizes sit at awkward places: 33 x 17 is just past multiples of 32 and 16, and 33 >> 5 = 1
  // makes level 5 its last. Small tiled shapes put levels into the packed tail early, and the
  // linear ones cover addressing without tiling.
  static constexpr Shape kShapes[] = {
      {"2D tiled, mips, packed tail", DataDimension::k2DOrStacked, 33, 17, 1, true, 5, true},
      {"2D linear, mips", DataDimension::k2DOrStacked, 40, 24, 1, false, 3, false},
      {"stacked tiled, mips, tail at 0", DataDimension::k2DOrStacked, 16, 8, 3, true, 4, true},
      {"3D tiled, mips, packed tail", DataDimension::k3D, 8, 8, 4, true, 3, true},
      {"3D linear", DataDimension::k3D, 12, 8, 3, false, 0, false},
      {"cube tiled, mips, packed tail", DataDimension::kCube, 8, 8, 6, true, 3, true},
      {"1D linear", DataDimension::k1D, 40, 1, 1, false, 0, false},
  };

  // The pointer is set in the constructor because the base SetUp, which runs later, has to find
  // this 64 MiB memory in place.
  TextureCacheLoadSweepTest() : guest_(64u << 20) { guest_memory_ = &guest_; }
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
  }
  void TearDown() override {
    if (processor_) processor_->AwaitAllSubmissionsCompletion();
    CommandProcessorFixture::TearDown();
  }

  // Leaves both page fields unset; PlaceInGuestMemory fills them in for each load.
  static TextureKey ShapeKey(TextureFormat format, const Shape& shape, uint32_t endian) {
    TextureKey key;
    key.format = uint32_t(format);
    key.dimension = uint32_t(shape.dimension);
    key.width_minus_1 = shape.width - 1;
    key.height_minus_1 = shape.height - 1;
    key.depth_or_array_size_minus_1 = shape.depth - 1;
    key.pitch = (shape.width + 31) / 32;
    key.tiled = shape.tiled;
    key.packed_mips = shape.packed;
    key.mip_max_level = shape.max_level;
    key.endianness = endian;
    key.is_valid = 1;
    return key;
  }

  // The fetch constant of a key, with every component signed or none.
  static std::array<uint32_t, 6> FetchFor(const TextureKey& key, bool is_signed) {
    const uint32_t w = key.width_minus_1, h = key.height_minus_1, d = key.depth_or_array_size_minus_1;
    // The size word is laid out differently for each dimension, and every part is stored minus
    // one: the stacked 16 x 8 x 3 shape becomes 15 | 7 << 13 | 2 << 26. A cube leaves out its 6
    // faces, which the dimension implies.
    uint32_t size = 0;
    switch (key.GetDimension()) {
      case DataDimension::k1D: size = w; break;
      case DataDimension::k2DOrStacked: size = w | h << 13 | d << 26; break;
      case DataDimension::k3D: size = w | h << 11 | d << 22; break;
      case DataDimension::kCube: size = w | h << 13; break;
    }
    // `d` is the layer count minus one, so a plain 2D texture does not get the stacked bit.
    const bool stacked = key.GetDimension() == DataDimension::k2DOrStacked && d;
    // 0x55 sets the sign field of each of the four components to signed. Swizzle, mip and page
    // fields are shifted to the positions SetFetch and the mip chain test also use.
    return {2u | (is_signed ? 0x55u : 0u) << 2 | uint32_t(key.pitch) << 22 | uint32_t(key.tiled) << 31,
            key.format | uint32_t(key.endianness) << 6 | uint32_t(stacked) << 10 | uint32_t(key.base_page) << 12,
            size,
            kIdentitySwizzle << 1,
            uint32_t(key.mip_max_level) << 6,
            key.dimension << 9 | uint32_t(key.packed_mips) << 11 | uint32_t(key.mip_page) << 12};
  }

  // Places the key's levels in unused guest memory filled with random bytes.
  void PlaceInGuestMemory(TextureKey& key, std::mt19937& random) {
    // The layout has no base without a base address, no mips without one.
    key.base_page = 1;
    // Placeholder pages, needed only to get the sizes; the real ones replace them below.
    key.mip_page = key.mip_max_level ? 1 : 0;
    const xenos::GuestTextureLayout layout = key.GetGuestLayout();
    // Hands out pages in rising order and never reuses them. Each load thus has an address of its
    // own, and no texture cached earlier can be returned for it or share its data.
    auto take = [&](uint32_t bytes) {
      const uint32_t page = next_page_;
      // Rounds up to whole pages and adds a spare one: 4096 bytes advance by 2 pages, 4097 by 3.
      // The gap keeps neighbouring textures apart and leaves room for the 16 extra bytes filled
      // below.
      next_page_ += (bytes + 4095) / 4096 + 1;
      // Computed in 64 bits so that the page number times 4096 cannot wrap. The result 0 is no
      // usable page, and the caller stops when the base page is 0.
      if ((uint64_t(next_page_) << 12) > guest_.GetSize()) {
        ADD_FAILURE() << "the sweep needs more guest memory";
        return 0u;
      }
      for (uint32_t i = 0; i < bytes + 16; ++i) guest_.data()[(page << 12) + i] = uint8_t(random());
      return page;
    };
    key.base_page = take(layout.base.level_data_extent_bytes);
    key.mip_page = key.mip_max_level ? take(layout.mips_total_extent_bytes) : 0;
  }

  // Loads the key through fetch constant 0 of `cache` and compares every
  // level of the image with the reference.
  void LoadAndCompare(ExposedTextureCache& cache, TextureKey key, bool is_signed, std::mt19937& random) {
    PlaceInGuestMemory(key, random);
    ASSERT_NE(key.base_page, 0u);
    const std::array<uint32_t, 6> words = FetchFor(key, is_signed);
    auto& registers = driver_.GetRegisterFile();
    for (uint32_t i = 0; i < 6; ++i) registers.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i, words[i]);
    cache.TextureFetchConstantWritten(0);
    ASSERT_TRUE(processor_->BeginSubmission(true));
    cache.RequestTextures(1);
    const TextureCache::TextureBinding* binding = cache.GetValidTextureBinding(0);
    ASSERT_NE(binding, nullptr);
    // The binding's key was decoded from the fetch constant. If its layout differed from the
    // original key's, the addresses computed below would belong to another texture.
    ASSERT_EQ(binding->key.GetGuestLayout(), key.GetGuestLayout());
    // Some formats keep signed and unsigned data in separate images, and the signed one is then in
    // texture_signed. Where one image serves both, it is in texture whatever the signedness.
    const TextureHostFormatPair& row = cache.GetHostFormatPair(key);
    const bool separate = cache.host_formats().IsSignedVersionSeparate(key);
    const auto* texture =
        static_cast<const VulkanTextureCache::VulkanTexture*>(separate && is_signed ? binding->texture_signed
                                                                                    : binding->texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetOutdatedMask(), 0u) << "not loaded";
    ASSERT_TRUE(processor_->EndSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
    // The variant the load used, as the image holds it.
    const bool loaded_signed = separate ? is_signed : !row.format_unsigned.IsAvailable();
    const VkFormat host = loaded_signed ? row.format_signed.format : row.format_unsigned.format;
    const testing::HostBlock block = testing::GetHostBlock(host);
    // A block size of 0 means the helper does not know the format; the divisions below would then
    // have no valid divisor.
    ASSERT_NE(block.bytes, 0u) << "host format " << uint32_t(host);

    const xenos::GuestTextureLayout layout = key.GetGuestLayout();
    const bool is_3d = key.GetDimension() == DataDimension::k3D;
    const uint32_t width = key.GetWidth(), height = key.GetHeight(), depth = key.GetDepthOrArraySize();
    std::vector<ReadLevel> levels;
    for (uint32_t level = 0; level <= key.mip_max_level; ++level) {
      // No extent falls below 1, so 33 x 17 ends as 1 x 1 at level 5. Only 3D textures lose slices
      // from level to level; the number of layers or faces stays the same.
      levels.push_back({level, std::max(width >> level, 1u), std::max(height >> level, 1u),
                        is_3d ? std::max(depth >> level, 1u) : 1u, is_3d ? 1u : depth});
    }
    // Levels are listed from 0 without gaps, so the index into the result is also the level
    // number.
    const auto data = ReadImageLevels(device(), texture->image(), levels, block);
    ASSERT_EQ(data.size(), levels.size());
    if (is_3d) {
      // Sampled as 2D: the wrapper holds slice 0 of the base level.
      ASSERT_NE(texture->wrapper(), nullptr);
      const auto slice = ReadImageLevels(device(), texture->wrapper()->image(), {{0, width, height, 1, 1}}, block);
      ASSERT_EQ(slice.size(), 1u);
      // Slices follow one another in the read-back data, so slice 0 is the beginning of the base
      // level and the shorter range sets the length of the comparison.
      EXPECT_TRUE(std::equal(slice[0].begin(), slice[0].end(), data[0].begin())) << "3D as 2D wrapper";
    }

    const auto& info = xenos::GetTextureFormatInfo(key.GetFormat());
    const uint32_t bpb = info.bytes_per_block();
    // Bytes per block are a power of two, so the number of trailing zero bits is the logarithm the
    // tiling functions take.
    const uint32_t bpb_log2 = uint32_t(std::countr_zero(bpb));
    // True when the host image is itself block-compressed. x and y then count blocks on both
    // sides; otherwise they count texels, and several of them can fall into one guest block.
    const bool host_holds_blocks = block.width > 1 || block.height > 1;
    int mismatches = 0;
    for (const ReadLevel& level : levels) {
      // Levels in the packed tail share the record of the first packed level and differ by the
      // offsets fetched below.
      const uint32_t record_index = std::min(level.level, layout.packed_level);
      const auto& record = level.level ? layout.mips[record_index] : layout.base;
      const uint32_t level_base = level.level ? (uint32_t(key.mip_page) << 12) + layout.mip_offsets_bytes[record_index]
                                              : uint32_t(key.base_page) << 12;
      uint32_t ox = 0, oy = 0, oz = 0;
      if (level.level >= layout.packed_level) {
        // The depth matters only for 3D textures. For stacked ones and cubes each layer has its
        // own tail, so 1 is passed.
        xenos::GetPackedMipTailOffset(width, height, is_3d ? depth : 1, key.GetFormat(), level.level, ox, oy, oz);
      }
      const uint32_t blocks_x = (level.width + block.width - 1) / block.width;
      const uint32_t blocks_y = (level.height + block.height - 1) / block.height;
      const uint8_t* loaded = data[level.level].data();
      for (uint32_t layer = 0; layer < level.layers; ++layer) {
        for (uint32_t z = 0; z < level.depth; ++z) {
          for (uint32_t y = 0; y < blocks_y; ++y) {
            // `loaded` moves through the read-back data without gaps, so the loops must run in its
            // order: layer, slice, row, block. Exactly one of the two outer loops can have more
            // than one turn for a given level.
            for (uint32_t x = 0; x < blocks_x; ++x, loaded += block.bytes) {
              // With a guest format in 4 x 4 blocks that the host stores decompressed, x = 5 lies
              // in block 1, as texel 1 of it. The tail offset is in blocks and is therefore added
              // after the division.
              const uint32_t bx = (host_holds_blocks ? x : x / info.block_width) + ox;
              const uint32_t by = (host_holds_blocks ? y : y / info.block_height) + oy;
              const uint32_t bz = z + oz;
              uint32_t offset;
              if (key.tiled) {
                offset = is_3d ? xenos::TiledOffset3D(bx, by, bz, record.row_pitch_bytes / bpb,
                                                      record.slice_height_blocks, bpb_log2)
                               : xenos::TiledOffset2D(bx, by, record.row_pitch_bytes / bpb, bpb_log2);
              } else {
                // Linear data needs no tiling: whole slices, then rows of the aligned pitch, then
                // blocks.
                offset = (bz * record.slice_height_blocks + by) * record.row_pitch_bytes + bx * bpb;
              }
              // Layers and faces lie a fixed stride apart, whereas the slices of a 3D texture are
              // already part of `offset`.
              const uint32_t address = level_base + layer * record.array_stride_bytes + offset;
              uint8_t guest_block[16], expected[16];
              for (uint32_t i = 0; i < bpb; ++i) {
                // Undoes the key's endian mode byte by byte, so the reference decoder sees the
                // block in its logical order.
                guest_block[i] = testing::GuestByte(guest_.data(), address + i, key.endianness);
              }
              bool half_tolerance = false;
              // Picks the texel inside the guest block when the host image holds single texels.
              // Compressed host blocks are compared whole, so the position stays 0.
              const uint32_t tx = host_holds_blocks ? 0 : x % info.block_width;
              const uint32_t ty = host_holds_blocks ? 0 : y % info.block_height;
              ASSERT_TRUE(testing::ReferenceHostTexel(key.GetFormat(), host, loaded_signed, guest_block, tx, ty,
                                                      expected, half_tolerance))
                  << "no reference for host format " << uint32_t(host);
              bool same = true;
              if (half_tolerance) {
                // Half floats are compared as 16-bit patterns, low byte first, with one step of
                // tolerance for rounding. The other formats must match byte for byte.
                for (uint32_t i = 0; i < block.bytes; i += 2) {
                  const int a = loaded[i] | loaded[i + 1] << 8, b = expected[i] | expected[i + 1] << 8;
                  same = same && std::abs(a - b) <= 1;
                }
              } else {
                same = std::memcmp(loaded, expected, block.bytes) == 0;
              }
              // Each mismatch is counted but only the first three are described, so a broken load
              // does not flood the output.
              if (!same && ++mismatches <= 3) {
                ADD_FAILURE() << "level " << level.level << " layer " << layer << " slice " << z << " block " << x
                              << "," << y << ": byte 0 " << int(loaded[0]) << " != " << int(expected[0]);
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Every shape of every guest format that `wanted` names and that has a
  // host format, each signedness with an image of its own; the endian mode
  // turns with the shape and the format.
  void Sweep(ExposedTextureCache& cache, const std::function<bool(TextureFormat)>& wanted) {
    // A fixed seed makes each run use the same guest bytes. The generator is shared by the loads,
    // so each of them gets different data.
    std::mt19937 random(74);
    for (uint32_t f = 0; f < xenos::kTextureFormatCount; ++f) {
      const auto format = TextureFormat(f);
      // A format whose base format is another one is skipped here, as its base format comes up in
      // the loop by itself.
      if (GetBaseFormat(format) != format || !wanted(format)) continue;
      for (uint32_t s = 0; s < std::size(kShapes); ++s) {
        // The seven shapes run through consecutive values of s, so each format meets all four
        // endian modes. Adding f shifts the start, so a given shape meets different modes across
        // the formats.
        const TextureKey key = ShapeKey(format, kShapes[s], (f + s) % 4);
        const TextureHostFormatPair& row = cache.GetHostFormatPair(key);
        std::vector<bool> signednesses;
        // Separate images need one load each. A shared image is loaded once, as signed only when
        // there is no unsigned host format. A format with neither leaves the list empty and is
        // skipped.
        if (cache.host_formats().IsSignedVersionSeparate(key)) {
          signednesses = {false, true};
        } else if (row.format_unsigned.IsAvailable() || row.format_signed.IsAvailable()) {
          signednesses = {!row.format_unsigned.IsAvailable()};
        }
        for (bool is_signed : signednesses) {
          SCOPED_TRACE(std::string(xenos::GetTextureFormatInfo(format).name) + ", " + kShapes[s].name +
                       ", endian " + std::to_string(key.endianness) + (is_signed ? ", signed" : ""));
          LoadAndCompare(cache, key, is_signed, random);
          // An assertion that fails in LoadAndCompare ends only that call and may leave a
          // submission open, so the sweep stops as well.
          if (HasFatalFailure()) return;
        }
      }
    }
  }

  app::testing::FakePhysicalMemory guest_;
  // Page 0 stays unused because it stands for a missing address.
  uint32_t next_page_ = 0x10;
};

TEST_F(TextureCacheLoadSweepTest, EveryHostFormatLoadsAsTheReferenceDecodes) {
  auto cache = ExposedTextureCache::Make(driver_.GetRegisterFile(), *processor_);
  ASSERT_NE(cache, nullptr);
  Sweep(*cache, [](TextureFormat) { return true; });
  // The cache is local and is destroyed when the test ends, so the GPU has to be done with it
  // first.
  processor_->AwaitAllSubmissionsCompletion();
}

// Changes what the device seems able to filter, checks that the table chose the expected rows, and
// then sweeps just the formats whose rows came out differently. The rest are covered by the sweep
// with the device's own properties.
TEST_F(TextureCacheLoadSweepTest, FallbacksLoadAsTheReferenceDecodes) {
  // Without linear filtering of these the table decompresses BC1-BC5,
  // expands 5:6:5 and 4:4:4:4 to RGBA8, takes the two-pass RGBA16 float
  // path for 10:11:11 and 11:10:10 and loads 16-bit normalized formats as
  // 16-bit floats.
  auto cache = MakeCacheWithoutFiltering(
      device(), driver_.GetRegisterFile(), *processor_,
      {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK,
       VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_R5G6B5_UNORM_PACK16,
       VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM,
       VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM});
  ASSERT_NE(cache, nullptr);
  const struct {
    TextureFormat format;
    VkFormat unsigned_format;
    uint8_t load_shader;
  } fallbacks[] = {
      {TextureFormat::k_DXT1, VK_FORMAT_R8G8B8A8_UNORM, 26},
      {TextureFormat::k_DXT2_3, VK_FORMAT_R8G8B8A8_UNORM, 27},
      {TextureFormat::k_DXT4_5, VK_FORMAT_R8G8B8A8_UNORM, 28},
      {TextureFormat::k_DXN, VK_FORMAT_R8G8_UNORM, 29},
      {TextureFormat::k_DXT5A, VK_FORMAT_R8_UNORM, 33},
      {TextureFormat::k_5_6_5, VK_FORMAT_R8G8B8A8_UNORM, 7},
      {TextureFormat::k_4_4_4_4, VK_FORMAT_R8G8B8A8_UNORM, 11},
      {TextureFormat::k_10_11_11, VK_FORMAT_R16G16B16A16_SFLOAT, 18},
      {TextureFormat::k_11_11_10, VK_FORMAT_R16G16B16A16_SFLOAT, 16},
      {TextureFormat::k_16, VK_FORMAT_R16_SFLOAT, 20},
      {TextureFormat::k_16_16, VK_FORMAT_R16G16_SFLOAT, 22},
      {TextureFormat::k_16_16_16_16, VK_FORMAT_R16G16B16A16_SFLOAT, 24},
  };
  // Checked before the sweep, since a load that matches its reference does not show which host
  // format and shader produced it.
  for (const auto& fallback : fallbacks) {
    const TextureHostFormat& row = cache->host_formats().GetRow(fallback.format).format_unsigned;
    EXPECT_EQ(row.format, fallback.unsigned_format) << xenos::GetTextureFormatInfo(fallback.format).name;
    EXPECT_EQ(row.load_shader, fallback.load_shader) << xenos::GetTextureFormatInfo(fallback.format).name;
  }
  // The rows the faked properties changed.
  TextureHostFormatTable device_table;
  // By now the real property function is back in the instance's table, so this second table holds
  // what the device would get without the change.
  const VulkanLogicalDevice& vulkan = device();
  ASSERT_TRUE(device_table.Initialize([&vulkan](VkFormat format) {
    VkFormatProperties properties{};
    vulkan.instance->functions().vkGetPhysicalDeviceFormatProperties(vulkan.physical_device, format, &properties);
    return properties.optimalTilingFeatures;
  }));
  // Rows are compared whole, so a format is swept when either its unsigned or its signed entry has
  // changed.
  Sweep(*cache, [&](TextureFormat format) { return !(cache->host_formats().GetRow(format) == device_table.GetRow(format)); });
  processor_->AwaitAllSubmissionsCompletion();
}

// The command processor's own texture cache: created at set-up, told of
// fetch constant writes, of submissions and frames, and cleared with the
// other caches.
class VulkanTextureCacheWiringTest : public testing::CommandProcessorFixture {
 protected:
  // Register index of the first word of fetch constant 0. Each constant takes six registers, so
  // constant 3 starts at 0x4800 + 18 = 0x4812.
  static constexpr uint32_t kFetchBase = 0x4800;
  // A tiled 2D fetch constant of `format` at page 0x10, words in host order.
  static std::array<uint32_t, 6> Fetch(TextureFormat format, uint32_t width, uint32_t height) {
    // Sizes are stored minus one and the pitch in units of 32 texels: 64 x 16 gives a pitch of 2
    // and a size word of 63 | 15 << 13.
    return {2u | ((width + 31) / 32) << 22 | 1u << 31, uint32_t(format) | 0x10u << 12,
            (width - 1) | (height - 1) << 13, 0x688u << 1, 0, uint32_t(DataDimension::k2DOrStacked) << 9};
  }
  // Writes go through the processor and not straight to the register file, because telling the
  // cache about them is what is being tested. Single writes and runs from memory enter through
  // different functions, so both are covered.
  void WriteFetch(uint32_t index, const std::array<uint32_t, 6>& words, bool as_run) {
    if (as_run) {
      std::array<uint32_t, 6> big{};
      // A run is read from guest memory, which is big-endian, so the host-order words are swapped
      // first and arrive in the registers unchanged.
      for (uint32_t i = 0; i < 6; ++i) big[i] = std::byteswap(words[i]);
      processor_->WriteRegistersFromMem(kFetchBase + index * 6, big.data(), 6);
    } else {
      for (uint32_t i = 0; i < 6; ++i) processor_->WriteRegister(kFetchBase + index * 6 + i, words[i]);
    }
  }
};

// Two rounds show that a shutdown leaves the processor in a state from which it can be set up
// again, with a new cache.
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
  // Both ways of writing use the same cache. Each round first changes the width to 64 and then to
  // 32, so the second round also starts from a binding with a different key.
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
    // The key packs the fetch constant's index in the low bits, the dimension from bit 5 and the
    // signedness in bit 7: 0x23 for constant 3 as unsigned 2D, 0xA3 for signed.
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

// Ends a frame in which one usable and one unsupported format were requested, then clears the
// caches. It checks the report, the reset of the marks, and that both textures and bindings are
// gone.
TEST_F(VulkanTextureCacheWiringTest, FrameEndReportsUnsupportedFormatsAndACacheClearDropsTextures) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanTextureCache& cache = *processor_->texture_cache();
  ASSERT_TRUE(processor_->BeginSubmission(true));
  WriteFetch(0, Fetch(TextureFormat::k_8_8_8_8, 16, 16), false);
  WriteFetch(1, Fetch(TextureFormat::k_32, 16, 16), false);
  cache.RequestTextures(0b11);
  // Only the k_8_8_8_8 constant can yield an image; k_32 has no host format and leaves a mark in
  // the format table.
  EXPECT_GE(cache.GetTextureCount(), 1u);
  log_.Clear();
  // The argument true ends the frame along with the submission, and the report belongs to the
  // frame. The log was cleared just before, so the line found below comes from this call.
  ASSERT_TRUE(processor_->EndSubmission(true));
  bool reported = false;
  for (const testing::LogLine& line : log_.Lines()) {
    reported |= line.message == "Unsupported texture formats used in the frame";
  }
  EXPECT_TRUE(reported);
  // Reporting also resets the marks, so the next frame starts without them.
  EXPECT_EQ(cache.host_formats().GetUnsupported(TextureFormat::k_32), 0);

  processor_->ClearCaches();
  // The textures are checked only after another frame has passed, which gives the processor the
  // chance to finish with them before they are dropped.
  ASSERT_TRUE(processor_->BeginSubmission(true));
  ASSERT_TRUE(processor_->EndSubmission(true));
  EXPECT_EQ(cache.GetTextureCount(), 0u);
  // The binding must be emptied together with the textures, or it would point to one that has been
  // destroyed.
  EXPECT_EQ(cache.GetValidTextureBinding(0), nullptr);
}

}  // namespace
}  // namespace qel::gpu::vulkan
