#pragma once

// The Vulkan presenter: a surface for the window with its swapchain, the
// guest output images of the mailbox that the command processor draws the
// frontbuffer into, and the paint of the newest one onto a swapchain image
// through the planned effect chain, with the overlays on top.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/vulkan/fence_submission_tracker.h"
#include "gpu/vulkan/vulkan_api.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "gpu/vulkan/vulkan_ui_samplers.h"

namespace qel::gpu::vulkan {

// What the presenter hands the command processor when the guest output is
// refreshed: the image of the mailbox slot to draw into.
class VulkanGuestOutputRefreshContext final : public GuestOutputRefreshContext {
 public:
  VulkanGuestOutputRefreshContext(bool& is_8bpc, VkImage image, VkImageView view, uint64_t view_key,
                                  bool image_written_before)
      : is_8bpc_(is_8bpc),
        image_(image),
        view_(view),
        view_key_(view_key),
        image_written_before_(image_written_before) {}

  // Whether the output holds 8 bits per channel (no PWL ramp, no FXAA).
  void SetIs8bpc(bool is_8bpc) { is_8bpc_ = is_8bpc; }
  VkImage image() const { return image_; }
  VkImageView view() const { return view_; }
  // Names the image across images that reuse a handle value.
  uint64_t view_key() const { return view_key_; }
  // The image holds an earlier refresh that the painter read.
  bool image_written_before() const { return image_written_before_; }

 private:
  bool& is_8bpc_;
  VkImage image_;
  VkImageView view_;
  uint64_t view_key_;
  bool image_written_before_;
};

// The overlay drawers' view of one paint.
class VulkanOverlayDrawContext final : public OverlayDrawContext {
 public:
  VulkanOverlayDrawContext(uint32_t width, uint32_t height, VkCommandBuffer command_buffer,
                           uint64_t ui_submission, uint64_t ui_completed, VkRenderPass render_pass, VkFormat format)
      : OverlayDrawContext(width, height),
        command_buffer(command_buffer),
        ui_submission(ui_submission),
        ui_completed(ui_completed),
        render_pass(render_pass),
        format(format) {}
  VkCommandBuffer command_buffer;
  uint64_t ui_submission;
  uint64_t ui_completed;
  VkRenderPass render_pass;
  VkFormat format;
};

// The swapchain's choices from what the surface offers.
struct SurfaceFormatChoice {
  VkFormat format;
  VkColorSpaceKHR color_space;
};
// `formats` empty means the query failed or gave nothing.
SurfaceFormatChoice ChooseSwapchainSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats);
struct PresentModeChoice {
  VkPresentModeKHR mode;
  bool display_paced;
};
PresentModeChoice ChooseSwapchainPresentMode(std::span<const VkPresentModeKHR> offered, bool vsync,
                                             bool allow_immediate, bool allow_mailbox, bool allow_fifo_relaxed);
uint32_t ChooseSwapchainImageCount(uint32_t surface_min, uint32_t surface_max);
// One side of the extent: 0 when no swapchain can be made (a minimised window).
uint32_t ChooseSwapchainExtentSide(uint32_t requested, uint32_t device_limit, uint32_t surface_min,
                                   uint32_t surface_max);

class VulkanPresenter final : public Presenter {
 public:
  // A guest output image, shared by its mailbox slot and the paints using it.
  struct GuestOutputImage {
    GuestOutputImage(const VulkanLogicalDevice& device) : device(device) {}
    ~GuestOutputImage();
    const VulkanLogicalDevice& device;
    uint32_t width = 0, height = 0;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
  };
  static constexpr VkFormat kGuestOutputFormat = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
  static constexpr uint32_t kPaintContextCount = 3;
  static constexpr uint32_t kEffectCount = 9;
  static constexpr uint32_t kGuestOutputSetCount = 3;
  static constexpr uint32_t kIntermediateCount = 5;
  static constexpr VkClearColorValue kClearColor = {{0.0f, 0.0f, 0.0f, 1.0f}};

  // The SPIR-V of an effect's fragment shader, and of the vertex shader.
  static std::span<const uint32_t> GetEffectFragmentSpirv(uint32_t effect);
  static std::span<const uint32_t> GetEffectVertexSpirv();

  static std::unique_ptr<VulkanPresenter> Create(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver,
                                                 const VulkanSettings& settings, const VulkanLogicalDevice& device,
                                                 const VulkanUISamplers& ui_samplers);
  ~VulkanPresenter() override;

  uint32_t GetSupportedSurfaceTypes() const override;

  // A begun command buffer submitted before the next paint's; null on failure.
  VkCommandBuffer BeginUISetupCommands();
  FenceSubmissionTracker& ui_tracker() { return ui_tracker_; }
  const VulkanLogicalDevice& device() const { return device_; }

  // For tests.
  VkSwapchainKHR swapchain() const { return swapchain_; }
  VkExtent2D swapchain_extent() const { return swapchain_extent_; }
  VkFormat swapchain_format() const { return swapchain_render_pass_format_; }
  VkRenderPass swapchain_render_pass() const { return swapchain_render_pass_; }
  size_t swapchain_image_count() const { return swapchain_images_.size(); }
  bool IsDisplayPaced() const { return display_paced_; }
  const GuestOutputImage* GetMailboxImage(uint32_t slot) const { return mailbox_[slot].image.get(); }
  // The image bound to a guest output descriptor set (null when none).
  const GuestOutputImage* GetGuestOutputSetImage(uint32_t set) const { return guest_output_sets_[set].image.get(); }

  // The core's operations, public for tests.
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface& surface, uint32_t width,
                                                                            uint32_t height, bool was_paintable,
                                                                            bool& forces_ui_thread_paint) override;
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override;
  bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width, uint32_t frontbuffer_height,
                              GuestOutputRefresher& refresher, bool& is_8bpc) override;
  PaintResult PaintAndPresentImpl(bool execute_overlays) override;

 private:
  struct MailboxSlot {
    std::shared_ptr<GuestOutputImage> image;
    uint64_t sequence = UINT64_MAX;
    uint64_t last_refresh_submission = 0;
    bool has_content = false;
  };
  struct PaintContext {
    VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
  };
  struct GuestOutputSet {
    uint64_t last_paint = 0;
    std::shared_ptr<GuestOutputImage> image;
  };
  struct Intermediate {
    std::shared_ptr<GuestOutputImage> image;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
  };
  struct UISetup {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    uint64_t submission = 0;
  };
  struct SwapchainCreated {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    uint32_t present_family = UINT32_MAX;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent = {};
    bool display_paced = false;
  };

  VulkanPresenter(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver, const VulkanSettings& settings,
                  const VulkanLogicalDevice& device, const VulkanUISamplers& ui_samplers);
  bool Initialize();
  VkPipeline CreateEffectPipeline(uint32_t effect, VkRenderPass render_pass);
  std::shared_ptr<GuestOutputImage> CreateGuestOutputImage(uint32_t width, uint32_t height);
  bool CreateSwapchain(uint32_t width, uint32_t height, VkSwapchainKHR old_swapchain, SwapchainCreated& out);
  VkSwapchainKHR TearDownSwapchain();
  void DestroySwapchainAndSurface();
  void WriteImageSet(VkDescriptorSet set, VkImageView view);
  void DestroyIntermediate(Intermediate& intermediate);

  const VulkanSettings& settings_;
  const VulkanLogicalDevice& device_;
  const VulkanUISamplers& ui_samplers_;

  // Painting objects.
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  std::array<VkPipelineLayout, 5> pipeline_layouts_{};
  VkShaderModule vertex_module_ = VK_NULL_HANDLE;
  std::array<VkShaderModule, kEffectCount> fragment_modules_{};
  VkRenderPass intermediate_render_pass_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, kGuestOutputSetCount + kIntermediateCount> sets_{};
  std::array<VkPipeline, kEffectCount> intermediate_pipelines_{};
  std::array<VkPipeline, kEffectCount> final_pipelines_{};
  std::array<VkFormat, kEffectCount> final_pipeline_formats_{};
  uint64_t last_final_pipeline_paint_ = 0;

  // Guest output mailbox.
  std::array<MailboxSlot, kGuestOutputMailboxSize> mailbox_{};
  uint64_t image_counter_ = 0;
  FenceSubmissionTracker refresh_tracker_;
  FenceSubmissionTracker ui_tracker_;

  // Swapchain.
  std::array<PaintContext, kPaintContextCount> paint_contexts_{};
  FenceSubmissionTracker paint_tracker_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkRenderPass swapchain_render_pass_ = VK_NULL_HANDLE;
  VkFormat swapchain_render_pass_format_ = VK_FORMAT_UNDEFINED;
  bool swapchain_render_pass_clears_ = false;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  uint32_t present_family_ = UINT32_MAX;
  VkExtent2D swapchain_extent_ = {};
  bool display_paced_ = false;
  std::vector<VkImage> swapchain_images_;
  std::vector<VkSemaphore> present_semaphores_;
  std::vector<std::pair<VkImageView, VkFramebuffer>> swapchain_framebuffers_;

  // Painting.
  std::array<GuestOutputSet, kGuestOutputSetCount> guest_output_sets_{};
  std::array<Intermediate, kIntermediateCount> intermediates_{};
  uint64_t last_intermediate_paint_ = 0;
  std::vector<UISetup> ui_setups_;
  int32_t ui_setup_current_ = -1;
};

}  // namespace qel::gpu::vulkan
