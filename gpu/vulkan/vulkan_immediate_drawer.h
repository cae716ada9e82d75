/*
 * Declares the state behind overlay drawing: textures, their descriptor sets, the upload queue and
 * the two pipelines. A texture's resources refer to their descriptor set by a plain number, which
 * the drawer maps to a page and a slot. A paint runs from Begin to End, with draws placed between
 * BeginBatch and EndBatch, and the recording fields at the end of the class belong to that one
 * paint. Buffers and textures waiting for release carry a submission number, so that their release
 * can be tied to the GPU's progress.
 */
#pragma once

// The Vulkan overlay drawer: textured, coloured triangles and lines drawn
// into the presenter's swapchain render pass. Textures are uploaded through
// the presenter's UI setup command buffer; everything the GPU may still read
// is kept until the presenter's UI submission that used it completes.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "gpu/core/presentation.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_ui_samplers.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"

namespace qel::gpu::vulkan {

class VulkanPresenter;

class VulkanImmediateDrawer final : public OverlayDrawer {
 public:
  // Equal to the bit width of DescriptorPage::free_mask, which has one bit for each set of a page.
  // A larger page would need a wider mask.
  static constexpr uint32_t kSetsPerPage = 64;
  static constexpr uint32_t kVertexSize = 20;
  // 2 << 20 is 2097152 bytes, or 2 MiB.
  static constexpr uint64_t kUploadPageSize = uint64_t{2} << 20;
  static constexpr uint32_t kPrimitiveLines = 0;

  struct TextureResources {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // UINT32_MAX stands for no descriptor, because 0 is a valid number: the first set of the first
    // page.
    uint32_t descriptor = UINT32_MAX;
  };

  class VulkanOverlayTexture final : public OverlayTexture {
   public:
    VulkanOverlayTexture(uint32_t width, uint32_t height, VulkanImmediateDrawer* drawer)
        : width(width), height(height), drawer(drawer) {}
    ~VulkanOverlayTexture() override;
    uint32_t width, height;
    VulkanImmediateDrawer* drawer;
    size_t live_index = 0;
    TextureResources resources;
    // Signed so that -1 can mean no upload; 0 would be a valid position in a list.
    int64_t pending_upload = -1;
    uint64_t last_submission = 0;
  };

  static std::span<const uint32_t> GetVertexSpirv();
  static std::span<const uint32_t> GetFragmentSpirv();

  // Null on failure (logged).
  static std::unique_ptr<VulkanImmediateDrawer> Create(const VulkanLogicalDevice& device,
                                                       const VulkanUISamplers& ui_samplers);
  ~VulkanImmediateDrawer() override;

  std::expected<std::unique_ptr<OverlayTexture>, std::string> CreateOverlayTexture(uint32_t width, uint32_t height,
                                                                                   bool filter, bool repeat,
                                                                                   const uint8_t* rgba) override;
  void Begin(OverlayDrawContext& context, float coordinate_space_width, float coordinate_space_height) override;
  void BeginBatch(const OverlayDrawBatch& batch) override;
  void DrawPrimitives(const OverlayDraw& draw) override;
  void EndBatch() override;
  void End() override;

  // For tests.
  size_t descriptor_page_count() const { return pages_.size(); }
  size_t live_texture_count() const { return live_textures_.size(); }
  size_t pending_upload_count() const { return pending_uploads_.size(); }
  size_t retired_texture_count() const { return retired_.size(); }
  VkFormat pipeline_format() const { return pipeline_format_; }
  VkPipeline triangle_pipeline() const { return triangle_pipeline_; }
  // The cast is unchecked, so the texture must be a VulkanOverlayTexture and not one made by
  // another kind of drawer.
  static uint32_t DescriptorOf(const OverlayTexture& texture) {
    return static_cast<const VulkanOverlayTexture&>(texture).resources.descriptor;
  }

 protected:
  void OnLeavePresenter() override;

 private:
  struct DescriptorPage {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, kSetsPerPage> sets{};
    uint32_t unallocated = 0;
    uint64_t free_mask = 0;
  };
  struct PendingUpload {
    VulkanOverlayTexture* texture;
    VkBuffer buffer;
    VkDeviceMemory memory;
    VkImage image;
    uint32_t width, height;
  };
  struct QueuedBuffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint64_t submission;
  };
  // Holds the Vulkan handles by value, so they can outlive the VulkanOverlayTexture object they
  // came from.
  struct RetiredTexture {
    TextureResources resources;
    uint64_t submission;
  };

  // Both arguments are kept as references, so the device and the samplers must outlive the drawer.
  VulkanImmediateDrawer(const VulkanLogicalDevice& device, const VulkanUISamplers& ui_samplers)
      : device_(device), ui_samplers_(ui_samplers) {}
  bool Initialize();
  VulkanPresenter* presenter() const;
  // The resources of a texture and its pending upload; false (logged) on failure.
  bool CreateTextureResources(uint32_t width, uint32_t height, bool filter, bool repeat, const uint8_t* rgba,
                              TextureResources& out, VulkanOverlayTexture* texture);
  void DestroyTextureResources(TextureResources& resources);
  uint32_t AllocateDescriptor();
  void FreeDescriptor(uint32_t descriptor);
  // Splits the number into page and slot: 130 is page 2, slot 2, since 130 = 2 * 64 + 2. Nothing
  // is range-checked, so the caller must not pass UINT32_MAX or a number beyond the existing
  // pages.
  VkDescriptorSet DescriptorSet(uint32_t descriptor) const {
    return pages_[descriptor / kSetsPerPage].sets[descriptor % kSetsPerPage];
  }
  bool EnsurePipelines(VkRenderPass render_pass, VkFormat format);
  void DestroyPipelines();
  void DestroyTexture(VulkanOverlayTexture& texture);
  void AwaitCurrentUISubmission();

  const VulkanLogicalDevice& device_;
  const VulkanUISamplers& ui_samplers_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  // A page's position is part of its descriptors' numbers. Erasing or reordering pages would make
  // the numbers held by textures select other sets.
  std::vector<DescriptorPage> pages_;
  // Bare resources rather than a VulkanOverlayTexture, so it cannot appear in live_textures_ or in
  // its count.
  TextureResources white_;
  std::vector<VulkanOverlayTexture*> live_textures_;
  std::vector<PendingUpload> pending_uploads_;
  std::deque<QueuedBuffer> upload_buffers_to_destroy_;
  std::vector<RetiredTexture> retired_;
  std::unique_ptr<VulkanUploadBufferPool> vertex_pool_;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkFormat pipeline_format_ = VK_FORMAT_UNDEFINED;
  VkPipeline triangle_pipeline_ = VK_NULL_HANDLE;
  VkPipeline line_pipeline_ = VK_NULL_HANDLE;
  uint64_t ui_submission_ = 0;
  uint64_t ui_completed_ = 0;

  // Recording state of one paint.
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  bool pipelines_ready_ = false;
  VkRect2D scissor_ = {};
  bool scissor_set_ = false;
  VkPipeline bound_pipeline_ = VK_NULL_HANDLE;
  // UINT32_MAX matches no real descriptor, so descriptor 0 is not mistaken for one already bound.
  uint32_t bound_descriptor_ = UINT32_MAX;
  bool batch_open_ = false;
  bool batch_indexed_ = false;
};

}  // namespace qel::gpu::vulkan
