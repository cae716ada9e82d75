// The render target cache on lavapipe with validation: the host path and its
// objects, render passes, framebuffers and render targets, per-draw binding
// with its barriers, and the interlock path over a device record that claims
// the interlock.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {
namespace {

using testing::Commands;
using testing::Recorded;
using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
namespace reg = xenos::reg;
using Cache = VulkanRenderTargetCache;

// What the hooked device calls saw.
struct Calls {
  // Counts failed attempts too, because the hook adds one before it looks at fail_render_passes.
  // That lets a test tell a cached failure from a second attempt.
  uint32_t render_passes_created = 0;
  bool fail_render_passes = false;
  VkSubpassDescription last_subpass{};
  // The subpass is copied shallowly, so the pointers in last_subpass still lead into the caller's
  // create info and must not be followed after the call. The colour references get their own copy
  // here for that reason.
  std::vector<VkAttachmentReference> last_color_references;
  uint32_t last_attachment_count = 0;
  uint32_t last_dependency_count = 0;
  // Keeps its previous value when a pass without attachments is created, as such a pass has no
  // attachment to take a count from.
  VkSampleCountFlagBits last_samples = VK_SAMPLE_COUNT_1_BIT;
  // Views from sampled image writes only, in the order they were written, so a test can compare
  // the whole list after clearing it.
  std::vector<VkImageView> written_image_views;
  // Successful creations minus destructions of non-null handles. Tests compare this and
  // live_images with a value taken earlier, not with zero, since the context may already own
  // objects.
  int64_t live_views = 0;
  int64_t live_images = 0;
  // One entry per pipeline layout that got past the failure counter, in creation order: the size
  // of its first push constant range, or 0 without one.
  std::vector<uint32_t> push_constant_bytes;
  // Pipeline layout creations until one fails; negative: none fails.
  int32_t pipeline_layouts_until_failure = -1;
  // Filled only while a test has CreateBuffer installed; the fixture's hook does not install it.
  std::vector<VkDeviceSize> buffer_sizes;
};
// Global because Vulkan entry points are plain function pointers that carry no user data. SetUp
// resets it, so nothing leaks from one test into the next.
Calls g_calls;
// The table that the replacements below forward to. It has to be filled before the first hooked
// call, otherwise they would call through null pointers.
DeviceFunctions g_original;

// Notes the shape of each requested pass before forwarding it. A forced failure returns early, so
// the last_ fields then still describe the pass before it.
VkResult VKAPI_CALL CreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                     const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
  ++g_calls.render_passes_created;
  if (g_calls.fail_render_passes) return VK_ERROR_OUT_OF_HOST_MEMORY;
  g_calls.last_subpass = info->pSubpasses[0];
  g_calls.last_color_references.assign(info->pSubpasses[0].pColorAttachments,
                                       info->pSubpasses[0].pColorAttachments + info->pSubpasses[0].colorAttachmentCount);
  g_calls.last_attachment_count = info->attachmentCount;
  g_calls.last_dependency_count = info->dependencyCount;
  // A pass without attachments may come with a null pAttachments, so the first element is read
  // only when there is one.
  if (info->attachmentCount) g_calls.last_samples = info->pAttachments[0].samples;
  return g_original.vkCreateRenderPass(device, info, allocator, pass);
}

void VKAPI_CALL UpdateDescriptorSets(VkDevice device, uint32_t count, const VkWriteDescriptorSet* writes,
                                     uint32_t copy_count, const VkCopyDescriptorSet* copies) {
  for (uint32_t i = 0; i < count; ++i) {
    // pImageInfo is meaningful only for image descriptor types; a buffer write leaves it unused,
    // and reading it there could follow a stray pointer.
    if (writes[i].descriptorType != VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) continue;
    for (uint32_t d = 0; d < writes[i].descriptorCount; ++d) {
      g_calls.written_image_views.push_back(writes[i].pImageInfo[d].imageView);
    }
  }
  g_original.vkUpdateDescriptorSets(device, count, writes, copy_count, copies);
}

VkResult VKAPI_CALL CreateImageView(VkDevice device, const VkImageViewCreateInfo* info,
                                    const VkAllocationCallbacks* allocator, VkImageView* view) {
  // Forwards first and counts only on success, since a failed creation yields no handle that would
  // later be destroyed and counted down.
  const VkResult result = g_original.vkCreateImageView(device, info, allocator, view);
  if (result == VK_SUCCESS) ++g_calls.live_views;
  return result;
}
void VKAPI_CALL DestroyImageView(VkDevice device, VkImageView view, const VkAllocationCallbacks* allocator) {
  // Destroying a null handle is valid Vulkan and does nothing, so it must not lower the count.
  // DestroyImage follows the same rule.
  if (view) --g_calls.live_views;
  g_original.vkDestroyImageView(device, view, allocator);
}
VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* allocator,
                                VkImage* image) {
  const VkResult result = g_original.vkCreateImage(device, info, allocator, image);
  if (result == VK_SUCCESS) ++g_calls.live_images;
  return result;
}
void VKAPI_CALL DestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator) {
  if (image) --g_calls.live_images;
  g_original.vkDestroyImage(device, image, allocator);
}
VkResult VKAPI_CALL CreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                         const VkAllocationCallbacks* allocator, VkPipelineLayout* layout) {
  // With a start value of 4, four calls pass and take the counter to 0; the fifth sees 0, fails
  // and leaves -1, so later calls pass again. The first comparison stops a negative counter from
  // being decremented further.
  if (g_calls.pipeline_layouts_until_failure >= 0 && g_calls.pipeline_layouts_until_failure-- == 0) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  g_calls.push_constant_bytes.push_back(info->pushConstantRangeCount ? info->pPushConstantRanges[0].size : 0);
  return g_original.vkCreatePipelineLayout(device, info, allocator, layout);
}
VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                 const VkAllocationCallbacks* allocator, VkBuffer* buffer) {
  // Noted before the call, so the list holds requested sizes whether or not the creation succeeds.
  g_calls.buffer_sizes.push_back(info->size);
  return g_original.vkCreateBuffer(device, info, allocator, buffer);
}
// Swapped in by a test to make each descriptor set allocation fail without having to exhaust a
// real pool.
VkResult VKAPI_CALL FailAllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*) {
  return VK_ERROR_OUT_OF_POOL_MEMORY;
}

// The barriers of a whole command list, flattened. stages has one entry per pipeline barrier
// command, while buffers and images do not tell which command they came from.
struct Barriers {
  std::vector<VkBufferMemoryBarrier> buffers;
  std::vector<VkImageMemoryBarrier> images;
  std::vector<std::pair<VkPipelineStageFlags, VkPipelineStageFlags>> stages;
};

// Decodes the recorded payloads by hand, so the offsets must match the recorder's layout: stage
// masks at 0 and 4, the memory, buffer and image barrier counts at 12, 16 and 20, then the three
// arrays packed from byte 24 in that order.
Barriers RecordedBarriers(const RecordedCommandList& list) {
  Barriers out;
  for (const Recorded& command : Commands(list)) {
    if (command.type != RecordedCommandList::Command::kVkPipelineBarrier) continue;
    out.stages.emplace_back(testing::At<uint32_t>(command.payload, 0), testing::At<uint32_t>(command.payload, 4));
    const uint32_t memory = testing::At<uint32_t>(command.payload, 12);
    const uint32_t buffers = testing::At<uint32_t>(command.payload, 16);
    const uint32_t images = testing::At<uint32_t>(command.payload, 20);
    // Memory barriers are skipped, not returned. With one of them, 24 bytes long on a 64-bit
    // build, the buffer barriers start at 24 + 24 = 48.
    const uint8_t* p = command.payload + 24 + memory * sizeof(VkMemoryBarrier);
    for (uint32_t i = 0; i < buffers; ++i, p += sizeof(VkBufferMemoryBarrier)) {
      out.buffers.push_back(testing::At<VkBufferMemoryBarrier>(p, 0));
    }
    // Carries on with the pointer the buffer loop advanced, so the two loops cannot be swapped.
    for (uint32_t i = 0; i < images; ++i, p += sizeof(VkImageMemoryBarrier)) {
      out.images.push_back(testing::At<VkImageMemoryBarrier>(p, 0));
    }
  }
  return out;
}

// Fixture for the host path. SetUp patches the device's function table and prepares a shader; each
// test then calls SetupCache itself, which leaves room to change settings or device fields before
// the context is built.
class RenderTargetCacheTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    g_calls = {};
    g_original = {};
    // Assigned before the base SetUp, so the replacements are in the table by the time the device
    // is used. It can run more than once, as the next comment explains.
    hook_ = [](DeviceFunctions& functions) {
      // A second set-up sees the device's table with the image calls already
      // counted: keep the real ones.
      const auto create_image = g_original.vkCreateImage;
      const auto destroy_image = g_original.vkDestroyImage;
      g_original = functions;
      // Without this, g_original would hold CreateImage itself, and the first image creation would
      // call itself without end.
      if (functions.vkCreateImage == CreateImage) {
        g_original.vkCreateImage = create_image;
        g_original.vkDestroyImage = destroy_image;
      }
      functions.vkCreateRenderPass = CreateRenderPass;
      functions.vkUpdateDescriptorSets = UpdateDescriptorSets;
      functions.vkCreateImageView = CreateImageView;
      functions.vkDestroyImageView = DestroyImageView;
      functions.vkCreateImage = CreateImage;
      functions.vkDestroyImage = DestroyImage;
      functions.vkCreatePipelineLayout = CreatePipelineLayout;
    };
    CommandProcessorFixture::SetUp();
    // A skip or a fatal failure in the base set-up returns only from that function, so it has to
    // be checked here before the device is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // Small images: 512 rows at most.
    device().maxFramebufferHeight = 512;
    // A vertex shader with nothing but an end instruction. UpdateRenderTargets takes a shader by
    // reference, and these tests care only about the render target registers.
    auto words = gpu::testing::AssembleUcode(gpu::testing::UcodeText().Cf("      exece").Build(),
                                             xenos::ShaderType::kVertex);
    shader_ = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words->data(), words->size(),
                                       std::endian::native);
    string::StringBuffer buffer;
    shader_->AnalyzeUcode(buffer);
  }

  // Builds the context and writes the registers that the draws share. The cache belongs to the
  // processor, so a test that calls ShutdownContext must call this again and drop the old
  // reference.
  Cache& SetupCache() {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(processor_->SetupContext());
    // Images are made with their memory through the device's own table.
    device().functions.vkCreateImage = CreateImage;
    device().functions.vkDestroyImage = DestroyImage;
    Cache* cache = processor_->render_target_cache();
    EXPECT_NE(cache, nullptr);
    VulkanCommandProcessor& registers = *processor_;
    registers.WriteRegister(reg::PA_SU_VTX_CNTL, 1);
    // Both halves of each scissor corner are 8191, far beyond the 640 pixel surface, which leaves
    // the viewport to limit the rows a draw covers.
    registers.WriteRegister(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    registers.WriteRegister(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    registers.WriteRegister(reg::PA_CL_VTE_CNTL, (1u << 2) | (1u << 3));
    // A scale of 32 around an offset of 31 spans -1 to 63, so a draw reaches only a few rows. This
    // keeps the EDRAM ranges short, with the tests placing their targets at bases 0, 512 and 1024.
    registers.WriteRegister(draw_reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(32.0f));
    registers.WriteRegister(draw_reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(31.0f));
    // A pitch of 640 pixels without MSAA is 8 tiles of 80 samples, the pitch that Target puts in
    // its keys and that the update test expects back.
    registers.WriteRegister(reg::RB_SURFACE_INFO, 640);
    return *cache;
  }

  // Asks the cache for a target with a pitch of 8 tiles. The cache keeps ownership. A null result
  // passes through the cast unchanged, which the failure tests rely on.
  Cache::VulkanRenderTarget* Target(Cache& cache, uint32_t base, uint32_t msaa, bool depth, uint32_t format) {
    return static_cast<Cache::VulkanRenderTarget*>(
        cache.GetOrCreateRenderTarget(RenderTargetKey::Make(base, 8, msaa, depth, format)));
  }

  // Lives as long as the test, as the draws refer to it again and again.
  std::unique_ptr<Shader> shader_;
};

// The colour formats that must each give an image, a render pass and a framebuffer. Format number
// 9 is not among them: another test expects it to be refused.
constexpr ColorRenderTargetFormat kColorFormats[] = {
    ColorRenderTargetFormat::k_8_8_8_8,      ColorRenderTargetFormat::k_8_8_8_8_GAMMA,
    ColorRenderTargetFormat::k_2_10_10_10,   ColorRenderTargetFormat::k_2_10_10_10_FLOAT,
    ColorRenderTargetFormat::k_16_16,        ColorRenderTargetFormat::k_16_16_16_16,
    ColorRenderTargetFormat::k_16_16_FLOAT,  ColorRenderTargetFormat::k_16_16_16_16_FLOAT,
    ColorRenderTargetFormat::k_32_FLOAT,     ColorRenderTargetFormat::k_32_32_FLOAT,
};

// Checks the state right after context creation: shared objects exist, and those that belong to
// the interlock path stay null.
TEST_F(RenderTargetCacheTest, LavapipeTakesTheHostPathWithItsObjects) {
  Cache& cache = SetupCache();
  EXPECT_EQ(cache.GetPath(), RenderTargetPath::kHostRenderTargets);
  EXPECT_NE(cache.edram_buffer(), VK_NULL_HANDLE);
  EXPECT_NE(cache.edram_descriptor_set(), VK_NULL_HANDLE);
  // The host path starts with the EDRAM buffer readable by fragment shaders; the interlock path
  // starts in the read-write state instead.
  EXPECT_EQ(cache.edram_access_state(), Cache::EdramAccessState::kFragmentShaderRead);
  EXPECT_NE(cache.resolve_copy_pipeline_layout(), VK_NULL_HANDLE);
  EXPECT_NE(cache.host_depth_store_pipeline_layout(), VK_NULL_HANDLE);
  for (uint32_t i = 0; i < Cache::kTransferPipelineLayoutCount; ++i) {
    EXPECT_NE(cache.transfer_pipeline_layout(i), VK_NULL_HANDLE) << i;
  }
  EXPECT_NE(cache.dump_pipeline_layout(false), VK_NULL_HANDLE);
  EXPECT_NE(cache.dump_pipeline_layout(true), VK_NULL_HANDLE);
  EXPECT_NE(cache.transfer_vertex_buffer_pool(), nullptr);
  EXPECT_EQ(cache.interlock_render_pass(), VK_NULL_HANDLE);
  EXPECT_EQ(cache.resolve_edram_clear_pipeline_layout(), VK_NULL_HANDLE);
  // With the host path, guest draws keep the shared memory alone in set 0.
  EXPECT_FALSE(processor_->IsFragmentShaderInterlockPath());
}

// Builds its own caches next to the processor's, so that the hooks see one Initialize from its
// first creation on and the indices 0 below are meaningful.
TEST_F(RenderTargetCacheTest, ScaledResolutionSizesTheEdramAndTheResolveConstants) {
  SetupCache();
  for (uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    g_calls.buffer_sizes.clear();
    g_calls.push_constant_bytes.clear();
    // Installed only around Initialize, so buffers made elsewhere do not shift the list.
    device().functions.vkCreateBuffer = CreateBuffer;
    // Declared before the cache that is built from it, so it is also destroyed after it. The other
    // tests with local caches keep this order.
    xenos::RegisterFile registers;
    Cache cache(registers, processor_->GetXenosSettings(), memory_, scale, scale, *processor_);
    ASSERT_TRUE(cache.Initialize(1));
    device().functions.vkCreateBuffer = g_original.vkCreateBuffer;
    // The EDRAM buffer first, then the transfer vertex pool's pages.
    ASSERT_FALSE(g_calls.buffer_sizes.empty());
    // The size grows with both axes: 10 MiB is 10485760 bytes at scale 1, and four times that,
    // 41943040, at scale 2.
    EXPECT_EQ(g_calls.buffer_sizes[0], (VkDeviceSize{10} << 20) * scale * scale);
    // The resolve copy layout is the first pipeline layout.
    ASSERT_FALSE(g_calls.push_constant_bytes.empty());
    // The scaled layout takes one 32-bit constant fewer: 16 bytes against 20.
    EXPECT_EQ(g_calls.push_constant_bytes[0], scale > 1 ? 16u : 20u);
  }
}

// Fails pipeline layout creation at chosen points and checks that Initialize names the object,
// returns false and resets its handles.
TEST_F(RenderTargetCacheTest, FailedInitializationNamesTheObjectAndLeavesNothing) {
  SetupCache();
  struct Case {
    // Zero-based position of the failing layout in Initialize's creation order. Transfer layouts
    // start at 4, so transfer layout 3 is number 4 + 3 = 7. Adding or reordering layouts in the
    // cache means renumbering these cases.
    int32_t layouts_before_failure;
    const char* message;
  } cases[] = {
      {0, "VulkanRenderTargetCache: Failed to create the resolve copy pipeline layout"},
      {4, "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline layout 0"},
      {7, "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline layout 3"},
      {12, "VulkanRenderTargetCache: Failed to create the color render target dumping pipeline layout"},
      {13, "VulkanRenderTargetCache: Failed to create the depth render target dumping pipeline layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Otherwise a message from an earlier case could satisfy the check below.
    log_.Clear();
    xenos::RegisterFile registers;
    Cache cache(registers, processor_->GetXenosSettings(), memory_, 1, 1, *processor_);
    // Armed only after construction, so the count covers the layouts made by Initialize alone.
    g_calls.pipeline_layouts_until_failure = c.layouts_before_failure;
    EXPECT_FALSE(cache.Initialize(1));
    // A hit already leaves the counter at -1. Resetting it keeps a case that stopped early for
    // another reason from failing a later layout.
    g_calls.pipeline_layouts_until_failure = -1;
    EXPECT_TRUE(log_.Has("gpu", log::kError, c.message));
    // In the cases after the first, the resolve copy layout had already been created, so a null
    // handle here shows that the failure path gave it up again.
    EXPECT_EQ(cache.edram_buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(cache.resolve_copy_pipeline_layout(), VK_NULL_HANDLE);
  }
  // Anything left behind is reported by the validation layer when the device
  // goes at the end of the test.
}

TEST_F(RenderTargetCacheTest, RenderPassesAndFramebuffersForEveryFormatAndSampleCount) {
  Cache& cache = SetupCache();
  // Taken before any target is made; the count has to return to it after each ClearCache.
  const int64_t images = g_calls.live_images;
  // Every pass in this test has a colour and a depth attachment with the same sample count, so the
  // device must support that count for both.
  const VkSampleCountFlags supported = device().framebufferColorSampleCounts & device().framebufferDepthSampleCounts;
  for (uint32_t msaa = 0; msaa < 3; ++msaa) {
    if (!(supported & cache.GetSampleCount(msaa, true))) continue;
    for (ColorRenderTargetFormat format : kColorFormats) {
      for (bool transfer : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "msaa " << msaa << " format " << uint32_t(format) << " transfer "
                                          << transfer);
        // The low bits hold the MSAA field, and bit 24 asks for the formats used by ownership
        // transfers instead of those used for drawing.
        RenderPassKey key{msaa | (transfer ? 1u << 24 : 0)};
        key.SetColor(0, format);
        // The low bit of the colour format number picks the depth format, so both depth formats
        // get covered without another loop. The depth target below uses the same expression, as
        // the image must match the pass.
        key.SetDepth(DepthRenderTargetFormat(uint32_t(format) & 1));
        ASSERT_NE(cache.GetRenderPass(key), VK_NULL_HANDLE);
        EXPECT_EQ(g_calls.last_samples, cache.GetSampleCount(msaa, true));
        // Slot 0 is depth and slots 1 to 4 are colours 0 to 3; the slots not listed are null. The
        // bases 0 and 1024 give the two targets different places in EDRAM.
        const RenderTarget* targets[5] = {Target(cache, 0, msaa, true, uint32_t(format) & 1),
                                          Target(cache, 1024, msaa, false, uint32_t(format))};
        ASSERT_NE(targets[0], nullptr);
        ASSERT_NE(targets[1], nullptr);
        const Cache::Framebuffer* framebuffer = cache.GetFramebuffer(key, 8, targets);
        ASSERT_NE(framebuffer, nullptr);
        // 8 tiles of 80 samples are 640 samples. MSAA field 2 puts two samples side by side in
        // each pixel, so 320 pixels remain; field 1 does not change the width.
        EXPECT_EQ(framebuffer->extent.width, msaa == 2 ? 320u : 640u);
        EXPECT_EQ(framebuffer->extent.height, cache.GetRenderTargetHeight(8, msaa));
      }
      // The render targets go with the cache's objects: nothing owns them.
      cache.ClearCache();
      EXPECT_EQ(g_calls.live_images, images);
    }
  }
}

// A second view is made only if transfers read the image in another format than draws write it.
// The descriptor written for the target shows which view transfers will sample.
TEST_F(RenderTargetCacheTest, TransferViewsOnlyWhereTheTransferFormatDiffers) {
  Cache& cache = SetupCache();
  EXPECT_EQ(cache.GetColorTransferFormat(ColorRenderTargetFormat::k_16_16, 0), VK_FORMAT_R16G16_UINT);
  g_calls.written_image_views.clear();
  Cache::VulkanRenderTarget* r16g16 = Target(cache, 0, 0, false, uint32_t(ColorRenderTargetFormat::k_16_16));
  ASSERT_NE(r16g16, nullptr);
  EXPECT_NE(r16g16->view_transfer(), VK_NULL_HANDLE);
  // Comparing the whole list also proves that exactly one sampled image descriptor was written,
  // and that it names the transfer view and not the drawing view.
  EXPECT_EQ(g_calls.written_image_views, std::vector<VkImageView>{r16g16->view_transfer()});

  g_calls.written_image_views.clear();
  Cache::VulkanRenderTarget* rgba8 = Target(cache, 512, 0, false, uint32_t(ColorRenderTargetFormat::k_8_8_8_8));
  ASSERT_NE(rgba8, nullptr);
  // Drawing and transfer formats agree here, so there is no separate view and the drawing view is
  // sampled directly.
  EXPECT_EQ(rgba8->view_transfer(), VK_NULL_HANDLE);
  EXPECT_EQ(g_calls.written_image_views, std::vector<VkImageView>{rgba8->view()});

  g_calls.written_image_views.clear();
  Cache::VulkanRenderTarget* depth = Target(cache, 1024, 0, true, 0);
  ASSERT_NE(depth, nullptr);
  // A depth/stencil image is sampled through two views because a sampled descriptor may cover only
  // one of the two aspects. The combined view is kept for use as an attachment.
  EXPECT_EQ(g_calls.written_image_views, (std::vector<VkImageView>{depth->view(), depth->view_stencil()}));
  EXPECT_NE(depth->view_depth_stencil(), VK_NULL_HANDLE);

  // A transfer-format pass attaches the transfer view; validation checks the
  // view's format against the pass.
  RenderPassKey key{1u << 24};
  key.SetColor(0, ColorRenderTargetFormat::k_16_16);
  const RenderTarget* targets[5] = {nullptr, r16g16};
  EXPECT_NE(cache.GetFramebuffer(key, 8, targets), nullptr);
}

TEST_F(RenderTargetCacheTest, RenderPassEdgeCases) {
  Cache& cache = SetupCache();
  // MSAA field 3: null, not cached.
  const size_t before = cache.GetRenderPassCount();
  // Field value 3 stands for no sample count. Colour 0 is enabled in the key too, so the refusal
  // does not come from an empty key.
  EXPECT_EQ(cache.GetRenderPass(RenderPassKey{3 | (1u << 3)}), VK_NULL_HANDLE);
  EXPECT_EQ(cache.GetRenderPassCount(), before);

  // No attachments: no dependencies; 2x follows the no-attachments flag.
  for (uint32_t msaa = 0; msaa < 3; ++msaa) {
    ASSERT_NE(cache.GetRenderPass(RenderPassKey{msaa}), VK_NULL_HANDLE);
    EXPECT_EQ(g_calls.last_attachment_count, 0u);
    EXPECT_EQ(g_calls.last_dependency_count, 0u);
  }
  // The second argument tells whether the pass has attachments. Without them, 2x depends on a
  // separate device capability and falls back to 4x.
  EXPECT_EQ(cache.GetSampleCount(1, false), cache.path_choice().msaa_2x_no_attachments_supported
                                                ? VK_SAMPLE_COUNT_2_BIT
                                                : VK_SAMPLE_COUNT_4_BIT);

  // Colours 0 and 2 without 1.
  RenderPassKey gap;
  // Attachments are packed while colour references keep their index, since the index is the
  // shader's output location. The pass so has two attachments but three references, with an unused
  // one in the gap, and colour 2 refers to attachment 1.
  gap.SetColor(0, ColorRenderTargetFormat::k_8_8_8_8);
  gap.SetColor(2, ColorRenderTargetFormat::k_32_FLOAT);
  ASSERT_NE(cache.GetRenderPass(gap), VK_NULL_HANDLE);
  EXPECT_EQ(g_calls.last_attachment_count, 2u);
  EXPECT_EQ(g_calls.last_dependency_count, 2u);
  ASSERT_EQ(g_calls.last_color_references.size(), 3u);
  EXPECT_EQ(g_calls.last_color_references[0].attachment, 0u);
  EXPECT_EQ(g_calls.last_color_references[1].attachment, VK_ATTACHMENT_UNUSED);
  EXPECT_EQ(g_calls.last_color_references[2].attachment, 1u);
  // Framebuffer targets are not packed: colour 0 sits in slot 1, colour 2 in slot 3, and the gap
  // stays null.
  const RenderTarget* targets[5] = {nullptr, Target(cache, 0, 0, false, 0), nullptr,
                                    Target(cache, 512, 0, false, uint32_t(ColorRenderTargetFormat::k_32_FLOAT))};
  EXPECT_NE(cache.GetFramebuffer(gap, 8, targets), nullptr);

  // Pitch 0: 8192 x 8192 guest pixels, clamped to the device.
  const RenderTarget* none[5] = {};
  const Cache::Framebuffer* whole = cache.GetFramebuffer(RenderPassKey{0}, 0, none);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->extent.width, std::min(8192u, device().maxFramebufferWidth));
  // The height limit that SetUp wrote into the device record, well below 8192, decides here.
  EXPECT_EQ(whole->extent.height, 512u);

  // A failed render pass is not retried until the cache is cleared.
  g_calls.fail_render_passes = true;
  const uint32_t created = g_calls.render_passes_created;
  RenderPassKey failing;
  failing.SetColor(3, ColorRenderTargetFormat::k_16_16_FLOAT);
  EXPECT_EQ(cache.GetRenderPass(failing), VK_NULL_HANDLE);
  EXPECT_EQ(cache.GetRenderPass(failing), VK_NULL_HANDLE);
  // The hook counts before it fails, so a second attempt would show as created + 2. The null
  // result itself is what the cache remembers.
  EXPECT_EQ(g_calls.render_passes_created, created + 1);
  EXPECT_TRUE(log_.Has("gpu", log::kError, "VulkanRenderTargetCache: Failed to create a render pass"));
  g_calls.fail_render_passes = false;
  cache.ClearCache();
  EXPECT_NE(cache.GetRenderPass(failing), VK_NULL_HANDLE);
}

// Covers targets that cannot be completed: each request must return null, log the reason and leave
// no image behind.
TEST_F(RenderTargetCacheTest, FailedDescriptorAllocationLeavesNothingBehind) {
  Cache& cache = SetupCache();
  // The baselines include whatever the context has already made.
  const int64_t views = g_calls.live_views;
  const int64_t images = g_calls.live_images;
  const auto allocate = device().functions.vkAllocateDescriptorSets;
  device().functions.vkAllocateDescriptorSets = FailAllocateDescriptorSets;
  // Depth and colour targets are both tried, since they need different numbers of views and
  // descriptors.
  EXPECT_EQ(Target(cache, 0, 0, true, 1), nullptr);
  EXPECT_EQ(Target(cache, 0, 0, false, 0), nullptr);
  device().functions.vkAllocateDescriptorSets = allocate;
  EXPECT_EQ(g_calls.live_views, views);
  EXPECT_EQ(g_calls.live_images, images);
  EXPECT_TRUE(log_.Has("gpu", log::kError,
                       "VulkanRenderTargetCache: Failed to allocate sampled image descriptors for a depth/stencil "
                       "render target"));
  // A zero pitch makes no image (and no invalid image request).
  EXPECT_EQ(cache.GetOrCreateRenderTarget(RenderTargetKey::Make(16, 0, 0, false, 0)), nullptr);
  EXPECT_TRUE(log_.Has("gpu", log::kError,
                       "VulkanRenderTarget: Failed to create a 0x0 1xMSAA k_8_8_8_8 render target image"));
  // An unknown colour format makes nothing.
  EXPECT_EQ(Target(cache, 0, 0, false, 9), nullptr);
  EXPECT_TRUE(log_.Has("gpu", log::kError, "VulkanRenderTargetCache: Unknown color render target format 9"));
  // Still the first baseline, so it covers the zero pitch and the unknown format as well as the
  // two failed allocations.
  EXPECT_EQ(g_calls.live_images, images);
}

// Runs a sequence of draws through UpdateRenderTargets and checks the render pass key, the reuse
// of earlier results and the barriers of each one.
TEST_F(RenderTargetCacheTest, UpdateBindsKeysReusesAndMovesLayouts) {
  Cache& cache = SetupCache();
  VulkanCommandProcessor& registers = *processor_;
  ASSERT_TRUE(processor_->BeginSubmission(true));

  // The steps build on each other: what is already bound and in its attachment layout decides the
  // expected lookups and barriers, so they cannot be reordered on their own.
  struct Step {
    const char* name;
    uint32_t surface_info, color_info, color2_info, depth_info, depth_control;
    // In the key, bit 2 enables depth, bit 3 colour 0 and bit 5 colour 2. Depth format 1 appears
    // as 1 << 7 and colour 2's format 14 as 14 << 16. The depth step is thus 4 + 128 + 8 = 140.
    uint32_t expected_key;
    // False when the bindings repeat those of the previous draw, which the cache then keeps
    // without looking anything up.
    bool new_lookups;
    // Only a target bound for the first time changes layout. Adding depth therefore gives one
    // barrier, not two, since colour 0 is already in place.
    uint32_t image_barriers;
  } steps[] = {
      {"colour 0", 640, 0, 0, 0, 0, 1u << 3, true, 1},
      {"the same draw again", 640, 0, 0, 0, 0, 1u << 3, false, 0},
      {"depth added", 640, 0, 0, 1024 | (1u << 16), 0x6, (1u << 2) | (1u << 7) | (1u << 3), true, 1},
      {"colour 2 as k_32_FLOAT", 640, 0, 512 | (14u << 16), 1024 | (1u << 16), 0x6,
       (1u << 2) | (1u << 7) | (1u << 3) | (1u << 5) | (14u << 16), true, 1},
      {"the same again", 640, 0, 512 | (14u << 16), 1024 | (1u << 16), 0x6,
       (1u << 2) | (1u << 7) | (1u << 3) | (1u << 5) | (14u << 16), false, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    registers.WriteRegister(reg::RB_SURFACE_INFO, step.surface_info);
    registers.WriteRegister(reg::RB_COLOR_INFO, step.color_info);
    registers.WriteRegister(reg::RB_COLOR2_INFO, step.color2_info);
    registers.WriteRegister(reg::RB_DEPTH_INFO, step.depth_info);
    // Leaves only this step's commands in the list, so the barrier count is per step.
    processor_->command_list().Clear();
    const uint64_t lookups = cache.GetLookupCount();
    // The write mask has four bits per colour target: 0xF writes target 0, and 0xF0F writes
    // targets 0 and 2 and leaves out 1.
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, step.depth_control, step.color2_info ? 0xF0F : 0xF, *shader_));
    EXPECT_EQ(cache.last_update_render_pass_key().key, step.expected_key);
    EXPECT_EQ(cache.GetLookupCount() != lookups, step.new_lookups);
    EXPECT_EQ(cache.last_update_pitch_tiles(), 8u);
    ASSERT_NE(cache.last_update_framebuffer(), nullptr);
    const Barriers barriers = RecordedBarriers(processor_->command_list());
    ASSERT_EQ(barriers.images.size(), step.image_barriers);
    for (const VkImageMemoryBarrier& barrier : barriers.images) {
      // Each barrier is the first use of a new image, so there are no contents to keep.
      EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
      const bool depth = barrier.newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      EXPECT_EQ(barrier.subresourceRange.aspectMask,
                depth ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT);
      EXPECT_EQ(barrier.dstAccessMask, depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                                   VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                                             : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    }
  }
  // Dynamic rendering gets the bound views.
  VulkanCommandProcessor::RenderingAttachments attachments;
  cache.GetLastUpdateRenderingAttachments(attachments);
  // The count reaches up to the highest bound colour, so it is 3 with only two bound. A null view
  // marks the gap, which dynamic rendering treats as an unused attachment.
  EXPECT_EQ(attachments.color_count, 3u);
  EXPECT_NE(attachments.color[0].imageView, VK_NULL_HANDLE);
  EXPECT_EQ(attachments.color[1].imageView, VK_NULL_HANDLE);
  EXPECT_NE(attachments.color[2].imageView, VK_NULL_HANDLE);
  EXPECT_TRUE(attachments.has_depth && attachments.has_stencil);
  // Vulkan wants the same view for both when depth and stencil are both attached.
  EXPECT_EQ(attachments.depth.imageView, attachments.stencil.imageView);
  EXPECT_EQ(attachments.depth.imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  EXPECT_TRUE(processor_->IsRenderPassActive());
  // The barriers' stages and the pass are recorded validly.
  processor_->EndRenderPass();
  EXPECT_TRUE(processor_->EndSubmission(false));
  // The current number minus one is the submission just ended. Waiting lets it finish before the
  // fixture tears down the objects it uses.
  processor_->AwaitSubmission(processor_->GetCurrentSubmission() - 1);
}

// Runs the same pair of draws with render pass objects and with dynamic rendering; in both modes
// the second draw must not begin another pass.
TEST_F(RenderTargetCacheTest, DrawsBeginRenderPassObjectsOrDynamicRendering) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    // Set before SetupCache, because the new context takes its mode from the setting.
    ASSERT_TRUE(driver_.vulkan_settings().dynamic_rendering.Set(dynamic));
    Cache& cache = SetupCache();
    // Without device support the setting has no effect, so later checks ask the processor which
    // mode is in use and do not rely on the loop variable.
    ASSERT_EQ(processor_->UsesDynamicRendering(), dynamic && device().dynamicRendering);
    processor_->WriteRegister(reg::RB_COLOR_INFO, 0);
    processor_->WriteRegister(reg::RB_DEPTH_INFO, 1024);
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, 0x6, 0xF, *shader_));
    // Counts over the whole list, which is not cleared between the draws, so an unchanged total of
    // 1 means that the second draw began nothing.
    const auto begins = [&] {
      uint32_t count = 0;
      for (const Recorded& command : Commands(processor_->command_list())) {
        count += command.type == (processor_->UsesDynamicRendering() ? RecordedCommandList::Command::kVkBeginRendering
                                                                      : RecordedCommandList::Command::kVkBeginRenderPass);
      }
      return count;
    };
    EXPECT_EQ(begins(), 1u);
    // The same targets again: the open pass is kept.
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, 0x6, 0xF, *shader_));
    EXPECT_EQ(begins(), 1u);
    EXPECT_NE(cache.last_update_framebuffer(), nullptr);
    // Replayed and submitted under validation.
    ASSERT_TRUE(processor_->EndSubmission(false));
    // Ends this context so that the next round builds one with the other setting. The cache
    // reference is not valid past this point.
    processor_->ShutdownContext();
  }
}

// Fixture for the interlock path. It changes the device record and the path setting after the base
// set-up but before a test calls SetupCache, where the path is picked.
class InterlockRenderTargetCacheTest : public RenderTargetCacheTest {
 protected:
  void SetUp() override {
    RenderTargetCacheTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The device record claims the interlock; nothing here runs a shader
    // that uses it.
    testing::ClaimFragmentShaderInterlock(device());
    ASSERT_TRUE(driver_.vulkan_settings().render_target_path.Set("fsi"));
  }
};

// Puts the EDRAM buffer into different starting states and checks which barrier, if any, an
// interlocked draw records. Afterwards it checks the rules for raising the write state.
TEST_F(InterlockRenderTargetCacheTest, AccessStateSequence) {
  Cache& cache = SetupCache();
  ASSERT_EQ(cache.GetPath(), RenderTargetPath::kPixelShaderInterlock);
  EXPECT_TRUE(processor_->IsFragmentShaderInterlockPath());
  EXPECT_NE(cache.interlock_render_pass(), VK_NULL_HANDLE);
  EXPECT_EQ(cache.interlock_framebuffer().extent.height, 512u);
  EXPECT_FALSE(cache.IsGammaRenderTargetStoredAsUnorm16());
  EXPECT_TRUE(cache.depth_float24_convert_in_pixel_shader());
  EXPECT_FALSE(cache.HostDepthDiffersFromGuest(DepthRenderTargetFormat::kD24FS8));
  EXPECT_EQ(cache.edram_access_state(), Cache::EdramAccessState::kFragmentShaderReadWrite);
  ASSERT_TRUE(processor_->BeginSubmission(true));
  // Barriers of the submission's own start go first.
  processor_->FlushBarriers(false);

  constexpr VkAccessFlags kReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  // access and write are the state before the draw; the other fields describe the one barrier
  // expected. The state is set anew for each step, so one row does not depend on the row before
  // it.
  struct Step {
    const char* name;
    Cache::EdramAccessState access;
    // Ordered writes come from interlocked draws, which the interlock itself keeps in order, so
    // they need no barrier between them. Unordered writes need one even if the access state stays
    // the same.
    Cache::EdramWriteState write;
    // Zero: no barrier.
    VkPipelineStageFlags source_stage;
    VkAccessFlags source_access, destination_access;
  } steps[] = {
      // The switch's barrier makes the compute writes visible: the flush
      // that follows has nothing to do.
      {"after a resolve clear", Cache::EdramAccessState::kComputeShaderWrite, Cache::EdramWriteState::kWrittenUnordered,
       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, kReadWrite},
      {"after a resolve copy", Cache::EdramAccessState::kComputeShaderRead, Cache::EdramWriteState::kClean,
       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT, kReadWrite},
      {"interlocked draws in a row", Cache::EdramAccessState::kFragmentShaderReadWrite,
       Cache::EdramWriteState::kWrittenOrdered, 0, 0, 0},
      {"unordered fragment writes", Cache::EdramAccessState::kFragmentShaderReadWrite,
       Cache::EdramWriteState::kWrittenUnordered, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, kReadWrite, kReadWrite},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Sets the starting state directly, without running the resolve or draw that would normally
    // lead to it.
    cache.SetEdramStateForTesting(step.access, step.write);
    processor_->command_list().Clear();
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, 0, 0xF, *shader_));
    // Whatever the start, the draw leaves the buffer in the read-write state with ordered writes
    // pending.
    EXPECT_EQ(cache.edram_access_state(), Cache::EdramAccessState::kFragmentShaderReadWrite);
    EXPECT_EQ(cache.edram_write_state(), Cache::EdramWriteState::kWrittenOrdered);
    // Interlocked draws share one pass and one framebuffer whatever the registers bind, as the
    // render targets live in the EDRAM buffer.
    EXPECT_EQ(cache.last_update_render_pass(), cache.interlock_render_pass());
    EXPECT_EQ(cache.last_update_framebuffer(), &cache.interlock_framebuffer());
    const Barriers barriers = RecordedBarriers(processor_->command_list());
    if (!step.source_stage) {
      EXPECT_TRUE(barriers.buffers.empty());
      continue;
    }
    // Exactly one: a second barrier would mean that the flush repeated what the switch had already
    // covered.
    ASSERT_EQ(barriers.buffers.size(), 1u);
    EXPECT_EQ(barriers.buffers[0].buffer, cache.edram_buffer());
    EXPECT_EQ(barriers.buffers[0].srcAccessMask, step.source_access);
    EXPECT_EQ(barriers.buffers[0].dstAccessMask, step.destination_access);
    ASSERT_EQ(barriers.stages.size(), 1u);
    EXPECT_EQ(barriers.stages[0].first, step.source_stage);
    EXPECT_EQ(barriers.stages[0].second, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
  }

  // Raising and flushing by the access state.
  cache.SetEdramStateForTesting(Cache::EdramAccessState::kComputeShaderWrite, Cache::EdramWriteState::kClean);
  // Ordered is asked for but unordered is stored, because the interlock does not order compute
  // shader writes.
  cache.RaiseEdramWriteState(Cache::EdramWriteState::kWrittenOrdered);
  EXPECT_EQ(cache.edram_write_state(), Cache::EdramWriteState::kWrittenUnordered);
  cache.SetEdramStateForTesting(Cache::EdramAccessState::kCopyRead, Cache::EdramWriteState::kClean);
  // In a state that only reads, there is no write to remember, so raising leaves the buffer clean.
  cache.RaiseEdramWriteState(Cache::EdramWriteState::kWrittenUnordered);
  EXPECT_EQ(cache.edram_write_state(), Cache::EdramWriteState::kClean);
  processor_->EndRenderPass();
  EXPECT_TRUE(processor_->EndSubmission(false));
}


// Interlocked draws render into the interlock render pass (or a rendering
// instance) without attachments over the whole framebuffer; the next draw
// keeps it open, and a barrier ends it before being recorded.
TEST_F(InterlockRenderTargetCacheTest, DrawsBeginOnePassWithoutAttachments) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    ASSERT_TRUE(driver_.vulkan_settings().dynamic_rendering.Set(dynamic));
    Cache& cache = SetupCache();
    ASSERT_EQ(cache.GetPath(), RenderTargetPath::kPixelShaderInterlock);
    const bool uses_dynamic = processor_->UsesDynamicRendering();
    ASSERT_TRUE(processor_->BeginSubmission(true));
    processor_->FlushBarriers(false);
    // Drops the commands from the submission's start, so that the list holds only what the two
    // draws record.
    processor_->command_list().Clear();
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, 0, 0xF, *shader_));
    ASSERT_TRUE(processor_->UpdateRenderTargets(true, 0, 0xF, *shader_));
    const auto commands = Commands(processor_->command_list());
    // Two equal draws and one command: the second found the pass still open.
    ASSERT_EQ(commands.size(), 1u);
    const VkExtent2D extent = cache.interlock_framebuffer().extent;
    if (uses_dynamic) {
      ASSERT_EQ(commands[0].type, RecordedCommandList::Command::kVkBeginRendering);
      // Offsets into the recorded payload: the render area at 4, the colour attachment count at
      // 28, and one byte each for depth and stencil at 32 and 33. They have to follow the recorder
      // if its layout changes.
      const VkRect2D area = testing::At<VkRect2D>(commands[0].payload, 4);
      EXPECT_EQ(area.extent.width, extent.width);
      EXPECT_EQ(area.extent.height, extent.height);
      EXPECT_EQ(testing::At<uint32_t>(commands[0].payload, 28), 0u) << "colour attachments";
      EXPECT_EQ(commands[0].payload[32], 0) << "depth";
      EXPECT_EQ(commands[0].payload[33], 0) << "stencil";
    } else {
      ASSERT_EQ(commands[0].type, RecordedCommandList::Command::kVkBeginRenderPass);
      // Here the payload starts with two 8-byte handles, the pass at 0 and the framebuffer at 8,
      // followed by the render area at 16.
      EXPECT_EQ(testing::At<VkRenderPass>(commands[0].payload, 0), cache.interlock_render_pass());
      EXPECT_EQ(testing::At<VkFramebuffer>(commands[0].payload, 8), cache.interlock_framebuffer().framebuffer);
      EXPECT_EQ(testing::At<VkRect2D>(commands[0].payload, 16).extent.width, extent.width);
    }
    // A resolve clear's EDRAM barrier ends the pass first.
    cache.SetEdramStateForTesting(Cache::EdramAccessState::kFragmentShaderReadWrite,
                                  Cache::EdramWriteState::kWrittenOrdered);
    // Moves the buffer on to compute writes. The barrier for that is recorded by the flush, and it
    // has to stand outside the pass.
    cache.SwitchEdramAccessState(Cache::EdramAccessState::kComputeShaderWrite);
    processor_->FlushBarriers(false);
    const auto after = Commands(processor_->command_list());
    // The begin from before, then the end of the pass, then the barrier. An end after the barrier
    // would put the barrier inside the pass.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].type, uses_dynamic ? RecordedCommandList::Command::kVkEndRendering
                                          : RecordedCommandList::Command::kVkEndRenderPass);
    EXPECT_EQ(after[2].type, RecordedCommandList::Command::kVkPipelineBarrier);
    EXPECT_FALSE(processor_->IsRenderPassActive());
    EXPECT_TRUE(processor_->EndSubmission(false));
    processor_->ShutdownContext();
  }
}

// Does for compute pipelines what the layout test does for layouts: fails the n-th creation and
// checks the message and the clean-up.
TEST_F(RenderTargetCacheTest, FailedBuiltinPipelineNamesTheShader) {
  SetupCache();
  // Static, because a lambda without captures is needed to get a plain function pointer, and it
  // can reach only static or global state.
  static int s_pipelines_until_failure;
  static PFN_vkCreateComputePipelines s_create;
  // Assigned here and not in the declaration, as a static initializer would run only once and keep
  // an old pointer if the test is repeated in the same process.
  s_create = device().functions.vkCreateComputePipelines;
  // Replaced after SetupCache, so the processor's own cache is built normally and only the local
  // caches see the failures.
  device().functions.vkCreateComputePipelines = [](VkDevice device, VkPipelineCache cache, uint32_t count,
                                                   const VkComputePipelineCreateInfo* infos,
                                                   const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    // Goes to -1 on the failing call and further down after it, so just one creation fails in each
    // case.
    if (s_pipelines_until_failure-- == 0) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return s_create(device, cache, count, infos, allocator, pipelines);
  };
  const struct {
    // Zero-based position in Initialize's order of compute pipelines, so a new or moved built-in
    // pipeline shifts these numbers.
    int pipelines_before_failure;
    const char* message;
  } cases[] = {
      {0, "VulkanRenderTargetCache: Failed to create the resolve copy pipeline Resolve Copy Fast 32bpp 1x/2xMSAA"},
      {8, "VulkanRenderTargetCache: Failed to create the resolve copy pipeline Resolve Copy Full 128bpp"},
      {10, "VulkanRenderTargetCache: Failed to create the 2-sample host depth write pipeline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    log_.Clear();
    xenos::RegisterFile registers;
    Cache cache(registers, processor_->GetXenosSettings(), memory_, 1, 1, *processor_);
    s_pipelines_until_failure = c.pipelines_before_failure;
    EXPECT_FALSE(cache.Initialize(1));
    EXPECT_TRUE(log_.Has("gpu", log::kError, c.message));
    // In the later cases this pipeline had been created, so null means that the failed Initialize
    // released it.
    EXPECT_EQ(cache.resolve_copy_pipeline(0), VK_NULL_HANDLE);
  }
  device().functions.vkCreateComputePipelines = s_create;
}

// Splits a span of tiles, which may start and end in the middle of a row, into rectangles that can
// each be dispatched. It needs no device, so it uses no fixture.
TEST(DumpDispatchRectangles, PartialRowsAndFullRowsInOneDispatch) {
  using Rect = Cache::DumpDispatchRectangle;
  struct Case {
    const char* name;
    // start applies to the first row only and end, which is exclusive, to the last. With first row
    // 2, start 3 and end 7, the single rectangle has offset 3 + 16 * 2 = 35 and width 7 - 3 = 4.
    uint32_t first_row, rows, start, end;
    // Each rectangle is an offset, a width and a number of rows. Full rows next to each other
    // merge into one, so three full rows give {0, 10, 3}.
    std::vector<Rect> expected;
  } cases[] = {
      {"one partial row", 2, 1, 3, 7, {{3 + 16 * 2, 4, 1}}},
      {"three full rows", 0, 3, 0, 10, {{0, 10, 3}}},
      {"partial first and last rows", 1, 3, 4, 6, {{4 + 16, 6, 1}, {16 * 2, 10, 1}, {16 * 3, 6, 1}}},
      {"partial first row, full last row", 0, 2, 4, 10, {{4, 6, 1}, {16, 10, 1}}},
      {"full first row, partial last row", 0, 2, 0, 5, {{0, 10, 1}, {16, 5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderTargetCache::ResolveCopyDumpRectangle rectangle;
    rectangle.row_first = c.first_row;
    rectangle.row_count = c.rows;
    rectangle.row_first_start = c.start;
    rectangle.row_last_end = c.end;
    // Three is the most a span can need: a partial first row, the full rows between, and a partial
    // last row.
    std::array<Rect, 3> out{};
    // 10 is the width of a full row and 16 the distance between row starts, so offsets step by 16
    // while widths stop at 10.
    const uint32_t count = Cache::GetDumpDispatchRectangles(rectangle, 10, 16, out);
    // Only the first count entries are results; the rest of the array is not compared.
    EXPECT_EQ(std::vector<Rect>(out.begin(), out.begin() + count), c.expected);
  }
}

// Checks how a guest clear value, packed as it would be in EDRAM, turns into the Vulkan clear
// value for each kind of format.
TEST_F(RenderTargetCacheTest, HostResolveClearValues) {
  Cache& cache = SetupCache();
  auto color = [&](ColorRenderTargetFormat format, uint64_t value) {
    return cache.GetHostResolveClear(RenderTargetKey::Make(0, 8, 0, false, uint32_t(format)), value);
  };
  auto depth = [&](DepthRenderTargetFormat format, uint32_t value) {
    return cache.GetHostResolveClear(RenderTargetKey::Make(0, 8, 0, true, uint32_t(format)), value);
  };
  // Depth: 24-bit unorm rounded up by the top bit, or float24 halved;
  // stencil from the low byte.
  Cache::HostClear d = depth(DepthRenderTargetFormat::kD24S8, 0x80000012);
  EXPECT_EQ(d.aspects, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
  // The upper 24 bits are 0x800000; adding their top bit gives 0x800001. By the same rule 0xFFFFFF
  // becomes 0x1000000, which is exactly 1.0. The expected value fits a float exactly, so plain
  // equality works.
  EXPECT_EQ(d.value.depthStencil.depth, float(0x800001) / float(1 << 24));
  EXPECT_EQ(d.value.depthStencil.stencil, 0x12u);
  // Depth sits above the 8 stencil bits, hence the shift. The encoded 0.5 comes back as 0.25.
  d = depth(DepthRenderTargetFormat::kD24FS8, (xenos::EncodeDepthFloat24(0.5f, false) << 8) | 7);
  EXPECT_EQ(d.value.depthStencil.depth, 0.25f);
  EXPECT_EQ(d.value.depthStencil.stencil, 7u);

  struct FloatCase {
    ColorRenderTargetFormat format;
    // Red is in the lowest bits. 0x80FF0000 has red and green 0, blue 255 and alpha 128. In the
    // last case 0x180 is exponent 3 with mantissa 0, and with a bias of 3 that is 1.0.
    uint64_t value;
    float rgba[4];
  } float_cases[] = {
      {ColorRenderTargetFormat::k_8_8_8_8, 0x80FF0000, {0.0f, 0.0f, 1.0f, 128.0f / 255.0f}},
      {ColorRenderTargetFormat::k_2_10_10_10, 0x3FFu | (0x200u << 10) | (3u << 30), {1.0f, 512.0f / 1023.0f, 0, 1}},
      {ColorRenderTargetFormat::k_2_10_10_10_FLOAT, 0x180u | (1u << 30), {1.0f, 0, 0, 1.0f / 3.0f}},
  };
  for (const FloatCase& c : float_cases) {
    SCOPED_TRACE(uint32_t(c.format));
    const Cache::HostClear clear = color(c.format, c.value);
    EXPECT_EQ(clear.aspects, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(clear.value.color.float32[i], c.rgba[i]) << i;
  }
  // Float formats keep their bits.
  Cache::HostClear c = color(ColorRenderTargetFormat::k_32_32_FLOAT, 0x3F800000BF800000ull);
  // The low half is red and the high half green. Comparing bits and not floats shows that nothing
  // was converted on the way.
  EXPECT_EQ(c.value.color.uint32[0], 0xBF800000u);
  EXPECT_EQ(c.value.color.uint32[1], 0x3F800000u);
  // 16-bit fields: raw with an integer transfer format, else halves without
  // special values (exponent 31 is a finite number, subnormals are zero).
  bool is_integer = false;
  // Whether the transfer format is an integer one is left to the cache, so both outcomes are
  // accepted below.
  cache.GetColorTransferFormat(ColorRenderTargetFormat::k_16_16_16_16_FLOAT, 0, &is_integer);
  // From the low end, the fields are red 0x3C00, green 0x7C00, blue 0x8001 and alpha 0xC000.
  c = color(ColorRenderTargetFormat::k_16_16_16_16_FLOAT, 0x8001'7C00'3C00ull | (uint64_t(0xC000) << 48));
  if (is_integer) {
    EXPECT_EQ(c.value.color.uint32[0], 0x3C00u);
    EXPECT_EQ(c.value.color.uint32[1], 0x7C00u);
    EXPECT_EQ(c.value.color.uint32[3], 0xC000u);
  } else {
    EXPECT_EQ(c.value.color.float32[0], 1.0f);
    // Exponent 31 would be infinity in an IEEE half; here it is 2^(31 - 15) = 65536.
    EXPECT_EQ(c.value.color.float32[1], 65536.0f);
    // Compared as bits because -0.0 == 0.0 holds for floats. The subnormal 0x8001 becomes zero but
    // has to keep its sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(c.value.color.float32[2]), 0x80000000u);
    EXPECT_EQ(c.value.color.float32[3], -2.0f);
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
