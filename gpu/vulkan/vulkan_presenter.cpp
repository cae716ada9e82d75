/*
 * Puts the guest's picture and the overlays into a window through a Vulkan swapchain.
 * RefreshGuestOutputImpl lets a refresher draw into a mailbox image; PaintAndPresentImpl takes the
 * newest one, runs it through a chain of effects with intermediate images between them, adds
 * overlays, submits and presents. A paint needs the swapchain, framebuffers and semaphores that
 * connecting to a surface builds. Separate fence trackers for refreshes, UI work and paints tell
 * when the GPU has finished with an object. Images are reference counted, so replacing one in a
 * mailbox slot does not free it under a running paint.
 */
#include "gpu/vulkan/vulkan_presenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "gpu/core/presentation.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_util.h"
#include "kGuestOutputPs0.h"
#include "kGuestOutputPs1.h"
#include "kGuestOutputPs2.h"
#include "kGuestOutputPs3.h"
#include "kGuestOutputPs4.h"
#include "kGuestOutputPs5.h"
#include "kGuestOutputPs6.h"
#include "kGuestOutputPs7.h"
#include "kGuestOutputPs8.h"
#include "kGuestOutputVs.h"

namespace qel::gpu::vulkan {

namespace {

// The window-system surface creation infos, declared here so that no
// window-system header is needed.
struct XlibSurfaceCreateInfo {
  // Member order and types have to match Vulkan's own structure for this sType, because the driver
  // reads these bytes through a cast function pointer.
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* dpy;
  // An X11 window identifier is an unsigned long in Xlib, so its width follows the platform.
  unsigned long window;
};
struct XcbSurfaceCreateInfo {
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* connection;
  // XCB identifiers are 32 bits wide, unlike the Xlib ones above.
  uint32_t window;
};
struct Win32SurfaceCreateInfo {
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* hinstance;
  void* hwnd;
};
// The type that the instance's surface entry points are cast to before the call, with the local
// structure in place of the window system's. Only the pointer's static type differs; the calling
// convention stays Vulkan's.
template <typename Info>
using CreateSurfaceFunction = VkResult(VKAPI_PTR*)(VkInstance, const Info*, const VkAllocationCallbacks*,
                                                   VkSurfaceKHR*);

// One compiled fragment shader. The size is in bytes, as vkCreateShaderModule wants it, not in
// 32-bit words.
struct EffectCode {
  const uint32_t* code;
  size_t size;
};
// Indexed by effect number, so the order must agree with kEffectLayout and with the numbers a
// paint flow carries.
constexpr EffectCode kEffectCode[VulkanPresenter::kEffectCount] = {
    {kGuestOutputPs0, sizeof(kGuestOutputPs0)}, {kGuestOutputPs1, sizeof(kGuestOutputPs1)},
    {kGuestOutputPs2, sizeof(kGuestOutputPs2)}, {kGuestOutputPs3, sizeof(kGuestOutputPs3)},
    {kGuestOutputPs4, sizeof(kGuestOutputPs4)}, {kGuestOutputPs5, sizeof(kGuestOutputPs5)},
    {kGuestOutputPs6, sizeof(kGuestOutputPs6)}, {kGuestOutputPs7, sizeof(kGuestOutputPs7)},
    {kGuestOutputPs8, sizeof(kGuestOutputPs8)},
};
// The pipeline layout of each effect and the fragment push constant bytes of
// each layout.
constexpr uint32_t kEffectLayout[VulkanPresenter::kEffectCount] = {0, 0, 1, 1, 2, 2, 3, 4, 4};
// These sizes must equal what PaintAndPresentImpl packs for each layout: 16 is two pairs of 32-bit
// values, 12 is a pair and one value, 20 is two pairs and one value. The packing buffer there
// holds 20 bytes, so a larger entry needs a larger buffer.
constexpr uint32_t kLayoutFragmentBytes[5] = {16, 12, 20, 16, 12};

// Two-call enumeration, repeated while the list grew in between.
template <typename T, typename Query>
bool Enumerate(Query query, std::vector<T>& out) {
  // The first call asks for the count, the second fills the list. If a list of 3 grows to 4 in
  // between, the second call returns VK_INCOMPLETE and both are made again; if it shrinks, the
  // last resize drops the unused tail. After a failure the vector may hold leftovers, which a
  // caller that goes on must clear.
  VkResult result;
  do {
    uint32_t count = 0;
    if (query(&count, nullptr) != VK_SUCCESS) return false;
    out.resize(count);
    result = query(&count, out.data());
    out.resize(count);
  } while (result == VK_INCOMPLETE);
  return result == VK_SUCCESS;
}

}  // namespace

// Prefers 8-bit BGRA, then 8-bit RGBA, then whatever has the sRGB colour space, then the first
// entry. An empty list, or a single undefined format by which a surface says that it has no
// preference, gives BGRA with sRGB, so the result is never undefined for those.
SurfaceFormatChoice ChooseSwapchainSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats) {
  if (formats.empty() || (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED)) {
    return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  }
  const VkSurfaceFormatKHR* bgra = nullptr;
  const VkSurfaceFormatKHR* rgba = nullptr;
  const VkSurfaceFormatKHR* srgb = nullptr;
  // Keeps the first entry of a format, and gives it up only for a later one that has the sRGB
  // colour space when the kept one does not.
  const auto remember = [](const VkSurfaceFormatKHR*& slot, const VkSurfaceFormatKHR& entry) {
    if (!slot || (slot->colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR &&
                  entry.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)) {
      slot = &entry;
    }
  };
  for (const VkSurfaceFormatKHR& entry : formats) {
    if (entry.format == VK_FORMAT_B8G8R8A8_UNORM) remember(bgra, entry);
    if (entry.format == VK_FORMAT_R8G8B8A8_UNORM) remember(rgba, entry);
    if (!srgb && entry.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) srgb = &entry;
  }
  const VkSurfaceFormatKHR* chosen = bgra;
  // The colour space outweighs the channel order: with BGRA offered only in another space and RGBA
  // in sRGB, RGBA is taken.
  if (bgra && bgra->colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && rgba &&
      rgba->colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    chosen = rgba;
  }
  if (!chosen) chosen = rgba;
  if (!chosen) chosen = srgb;
  if (!chosen) chosen = &formats[0];
  return {chosen->format, chosen->colorSpace};
}

// Walks a preference order chosen by vsync and returns the first mode that the surface offers and
// the settings allow. With nothing usable, or an empty list after a failed query, it falls back to
// FIFO, so a mode is always returned.
PresentModeChoice ChooseSwapchainPresentMode(std::span<const VkPresentModeKHR> offered, bool vsync,
                                             bool allow_immediate, bool allow_mailbox, bool allow_fifo_relaxed) {
  const auto usable = [&](VkPresentModeKHR mode) {
    // A setting can only rule out a mode. Allowing one that the surface does not offer has no
    // effect.
    if (std::find(offered.begin(), offered.end(), mode) == offered.end()) return false;
    switch (mode) {
      case VK_PRESENT_MODE_IMMEDIATE_KHR: return allow_immediate;
      case VK_PRESENT_MODE_MAILBOX_KHR: return allow_mailbox;
      case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return allow_fifo_relaxed;
      default: return true;
    }
  };
  static constexpr VkPresentModeKHR kVsyncOrder[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  static constexpr VkPresentModeKHR kFreeOrder[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                                    VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  for (VkPresentModeKHR mode : vsync ? std::span<const VkPresentModeKHR>(kVsyncOrder)
                                     : std::span<const VkPresentModeKHR>(kFreeOrder)) {
    if (usable(mode)) return {mode, mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  }
  // Every surface offers FIFO.
  return {VK_PRESENT_MODE_FIFO_KHR, true};
}

// Asks for at least three images. A maximum of zero means that the surface sets no limit: minimum
// 2 without a limit gives 3, minimum 5 with maximum 8 gives 5, and minimum 1 with maximum 2 gives
// 2.
uint32_t ChooseSwapchainImageCount(uint32_t surface_min, uint32_t surface_max) {
  uint32_t count = surface_min >= 4 ? surface_min : 3;
  if (surface_max) count = std::min(count, surface_max);
  return count;
}

// Clamps one side to the device first and to the surface second, since the surface's range is
// binding. A request of 300 on a surface fixed at 640 gives 640. If the surface's minimum is above
// the device limit, no size fits both and the result is 0, which CreateSwapchain takes as no
// swapchain.
uint32_t ChooseSwapchainExtentSide(uint32_t requested, uint32_t device_limit, uint32_t surface_min,
                                   uint32_t surface_max) {
  uint32_t side = std::min(requested, device_limit);
  side = std::min(std::max(side, surface_min), surface_max);
  return side > device_limit ? 0 : side;
}

// Returns the code as 32-bit words, hence the division of the byte size by 4. The effect must be
// below kEffectCount, as the index is not checked.
std::span<const uint32_t> VulkanPresenter::GetEffectFragmentSpirv(uint32_t effect) {
  return {kEffectCode[effect].code, kEffectCode[effect].size / 4};
}

std::span<const uint32_t> VulkanPresenter::GetEffectVertexSpirv() { return kGuestOutputVs; }

// Destroys in reverse order of creation, as the view refers to the image and the image to the
// memory. Null handles are skipped, so an image whose creation stopped halfway can simply be
// dropped. The GPU must have finished with it before the last reference goes.
VulkanPresenter::GuestOutputImage::~GuestOutputImage() {
  const DeviceFunctions& f = device.functions;
  if (view) f.vkDestroyImageView(device.device, view, nullptr);
  if (image) f.vkDestroyImage(device.device, image, nullptr);
  if (memory) f.vkFreeMemory(device.device, memory, nullptr);
}

// Only stores references and sets up the trackers. Everything that can fail is left to Initialize,
// which needs a way to report it.
VulkanPresenter::VulkanPresenter(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver,
                                 const VulkanSettings& settings, const VulkanLogicalDevice& device,
                                 const VulkanUISamplers& ui_samplers)
    : Presenter(std::move(on_loss), driver),
      settings_(settings),
      device_(device),
      ui_samplers_(ui_samplers),
      refresh_tracker_(device),
      ui_tracker_(device),
      paint_tracker_(device) {}

// The way to get a usable presenter. When Initialize fails, the half-built object is destroyed,
// and the destructor copes because it tests the handles that may still be null.
std::unique_ptr<VulkanPresenter> VulkanPresenter::Create(HostGpuLossCallback on_loss,
                                                         const XenosGraphicsDriverBase& driver,
                                                         const VulkanSettings& settings,
                                                         const VulkanLogicalDevice& device,
                                                         const VulkanUISamplers& ui_samplers) {
  std::unique_ptr<VulkanPresenter> presenter(
      new VulkanPresenter(std::move(on_loss), driver, settings, device, ui_samplers));
  if (!presenter->Initialize()) return nullptr;
  return presenter;
}

// Builds what does not depend on a window, in dependency order: the set layout before the pipeline
// layouts, modules and the intermediate render pass before the pipelines that use them. A failure
// returns at once and leaves the cleanup to the destructor.
bool VulkanPresenter::Initialize() {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  const auto fail = [](std::string_view message) {
    QEL_LOG(g_ui_log, log::kError, "{}", message);
    return false;
  };

  const VkSampler sampler = ui_samplers_.Get(VulkanUISamplers::kLinearClampToEdge);
  VkDescriptorSetLayoutBinding bindings[2] = {};
  bindings[0] = {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  // The sampler is built into the layout as an immutable one, so WriteImageSet has to write only
  // binding 0.
  bindings[1] = {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, &sampler};
  auto layout_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  layout_info.bindingCount = 2;
  layout_info.pBindings = bindings;
  if (f.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &set_layout_) != VK_SUCCESS) {
    return fail("VulkanPresenter: Failed to create the guest output image descriptor set layout");
  }
  for (uint32_t i = 0; i < pipeline_layouts_.size(); ++i) {
    // The vertex stage owns bytes 0-15 and the fragment stage starts at 16. The largest layout
    // ends at 16 + 20 = 36 bytes, well under the 128 that Vulkan guarantees.
    const VkPushConstantRange ranges[2] = {{VK_SHADER_STAGE_VERTEX_BIT, 0, 16},
                                           {VK_SHADER_STAGE_FRAGMENT_BIT, 16, kLayoutFragmentBytes[i]}};
    auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = 1;
    info.pSetLayouts = &set_layout_;
    info.pushConstantRangeCount = 2;
    info.pPushConstantRanges = ranges;
    if (f.vkCreatePipelineLayout(device, &info, nullptr, &pipeline_layouts_[i]) != VK_SUCCESS) {
      QEL_LOG(g_ui_log, log::kError,
              "VulkanPresenter: Failed to create a guest output presentation pipeline layout with {} bytes of push "
              "constants",
              16 + kLayoutFragmentBytes[i]);
      return false;
    }
  }
  const auto make_module = [&](const uint32_t* code, size_t size, VkShaderModule& module) {
    auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = size;
    info.pCode = code;
    return f.vkCreateShaderModule(device, &info, nullptr, &module) == VK_SUCCESS;
  };
  if (!make_module(kGuestOutputVs, sizeof(kGuestOutputVs), vertex_module_)) {
    return fail("VulkanPresenter: Failed to create the guest output presentation vertex shader module");
  }
  for (uint32_t effect = 0; effect < kEffectCount; ++effect) {
    if (!make_module(kEffectCode[effect].code, kEffectCode[effect].size, fragment_modules_[effect])) {
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create the guest output painting shader module for "
              "effect {}", effect);
      return false;
    }
  }

  // The first dependency lets earlier fragment reads of an intermediate image finish before it is
  // drawn over. The second makes the new contents visible to the next effect's fragment shader, so
  // no separate barrier is recorded between the effects.
  const VkSubpassDependency dependencies[2] = {
      {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
       VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
      {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0}};
  // The old contents need not be loaded, because an effect that draws to an intermediate image
  // covers all of it. The pass leaves the image in the layout that WriteImageSet names in the
  // descriptor.
  intermediate_render_pass_ = CreateSingleColorRenderPass(device_, kGuestOutputFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, dependencies);
  if (!intermediate_render_pass_) {
    return fail("VulkanPresenter: Failed to create the guest output intermediate image render pass");
  }

  // Each context has its own semaphore, pool and buffer, so one paint can be recorded while
  // earlier ones are still running.
  for (PaintContext& context : paint_contexts_) {
    auto semaphore_info = MakeStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (f.vkCreateSemaphore(device, &semaphore_info, nullptr, &context.acquire_semaphore) != VK_SUCCESS) {
      return fail("VulkanPresenter: Failed to create a swapchain image acquisition semaphore");
    }
    auto pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Without the flag for resetting single buffers, a buffer is reused by resetting its whole
    // pool, which is why each context has a pool to itself.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = device_.queue_family_graphics_compute;
    if (f.vkCreateCommandPool(device, &pool_info, nullptr, &context.pool) != VK_SUCCESS) {
      return fail("VulkanPresenter: Failed to create a command pool for drawing to a swapchain");
    }
    auto allocate = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = context.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (f.vkAllocateCommandBuffers(device, &allocate, &context.buffer) != VK_SUCCESS) {
      return fail("VulkanPresenter: Failed to allocate a command buffer for drawing to a swapchain");
    }
  }

  // The effects that may stand before the last one in a chain. Their target format is fixed, so
  // their pipelines are made once; the pipelines for the last effect depend on the swapchain's
  // format and are made when a paint needs them.
  for (uint32_t effect : {2u, 4u, 6u, 7u}) {
    intermediate_pipelines_[effect] = CreateEffectPipeline(effect, intermediate_render_pass_);
    if (!intermediate_pipelines_[effect]) return false;
  }

  // A descriptor of each kind per set. The immutable sampler takes up pool space too, although it
  // is never written.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, uint32_t(sets_.size())},
                                         {VK_DESCRIPTOR_TYPE_SAMPLER, uint32_t(sets_.size())}};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = uint32_t(sets_.size());
  pool_info.poolSizeCount = 2;
  pool_info.pPoolSizes = sizes;
  if (f.vkCreateDescriptorPool(device, &pool_info, nullptr, &descriptor_pool_) != VK_SUCCESS) {
    return fail("VulkanPresenter: Failed to create the guest output painting descriptor pool");
  }
  std::array<VkDescriptorSetLayout, std::tuple_size_v<decltype(sets_)>> layouts;
  // Allocation wants a layout for each set, so the same one is repeated.
  layouts.fill(set_layout_);
  auto set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  set_info.descriptorPool = descriptor_pool_;
  set_info.descriptorSetCount = uint32_t(sets_.size());
  set_info.pSetLayouts = layouts.data();
  if (f.vkAllocateDescriptorSets(device, &set_info, sets_.data()) != VK_SUCCESS) {
    return fail("VulkanPresenter: Failed to allocate the guest output painting descriptor sets");
  }
  return InitializeCommonSurfaceIndependent();
}

// Makes a pipeline that draws one effect into the given render pass, or returns null after
// logging. It works with any pass compatible with the given one, and for a single colour target
// that comes down to the format, not the load operation.
VkPipeline VulkanPresenter::CreateEffectPipeline(uint32_t effect, VkRenderPass render_pass) {
  VkPipelineShaderStageCreateInfo stages[2] = {
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex_module_;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment_modules_[effect];
  stages[1].pName = "main";
  // Left empty, as the draw binds no vertex buffers: four vertices are placed from the vertex push
  // constants alone.
  auto vertex_input = MakeStruct<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  // Has to stay alive until the create call, as the create info is filled from it.
  SimplePipelineState state;
  state.assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  auto info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input;
  state.ApplyTo(info);
  info.layout = pipeline_layouts_[kEffectLayout[effect]];
  info.renderPass = render_pass;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (device_.functions.vkCreateGraphicsPipelines(device_.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
      VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create the guest output painting pipeline for effect {}",
            effect);
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

// Destroys everything once the GPU is done with it. The order matters: the swapchain goes first,
// then the trackers are shut down, and only then are the objects that recorded commands refer to
// destroyed.
VulkanPresenter::~VulkanPresenter() {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  RunTeardownStep([&] { DestroySwapchainAndSurface(); });
  RunTeardownStep([&] {
    ui_tracker_.Shutdown();
    refresh_tracker_.Shutdown();
    paint_tracker_.Shutdown();
  });
  RunTeardownStep([&] {
    for (Intermediate& intermediate : intermediates_) DestroyIntermediate(intermediate);
    // Releases the references that paints held. An image also held by a mailbox slot lives on
    // until the slots are cleared at the end.
    for (GuestOutputSet& set : guest_output_sets_) set = {};
    // Needs no null test, because a setup enters the list only after its pool was made.
    for (UISetup& setup : ui_setups_) f.vkDestroyCommandPool(device, setup.pool, nullptr);
    ui_setups_.clear();
    for (VkPipeline pipeline : intermediate_pipelines_) {
      if (pipeline) f.vkDestroyPipeline(device, pipeline, nullptr);
    }
    for (VkPipeline pipeline : final_pipelines_) {
      if (pipeline) f.vkDestroyPipeline(device, pipeline, nullptr);
    }
    if (descriptor_pool_) f.vkDestroyDescriptorPool(device, descriptor_pool_, nullptr);
    for (PaintContext& context : paint_contexts_) {
      if (context.pool) f.vkDestroyCommandPool(device, context.pool, nullptr);
      if (context.acquire_semaphore) f.vkDestroySemaphore(device, context.acquire_semaphore, nullptr);
    }
    if (swapchain_render_pass_) f.vkDestroyRenderPass(device, swapchain_render_pass_, nullptr);
    if (intermediate_render_pass_) f.vkDestroyRenderPass(device, intermediate_render_pass_, nullptr);
    for (VkShaderModule module : fragment_modules_) {
      if (module) f.vkDestroyShaderModule(device, module, nullptr);
    }
    if (vertex_module_) f.vkDestroyShaderModule(device, vertex_module_, nullptr);
    for (VkPipelineLayout layout : pipeline_layouts_) {
      if (layout) f.vkDestroyPipelineLayout(device, layout, nullptr);
    }
    if (set_layout_) f.vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
    for (MailboxSlot& slot : mailbox_) slot = {};
  });
}

// A mask of surface type bits. Without the swapchain extension or an instance nothing can be
// presented, so no bit is set.
uint32_t VulkanPresenter::GetSupportedSurfaceTypes() const {
  if (!device_.ext_VK_KHR_swapchain || !device_.instance) return 0;
  return device_.instance->GetSupportedSurfaceKinds();
}

// ---- surface and swapchain ----------------------------------------------------

VkSwapchainKHR VulkanPresenter::TearDownSwapchain() {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  if (swapchain_) {
    // Waits for the latest paint, and so for all earlier ones, before the framebuffers and views
    // they draw to are destroyed.
    paint_tracker_.AwaitSubmission(paint_tracker_.GetNextSubmission() - 1);
    // The paint fence does not cover presentation, which still waits on the present semaphores.
    // Idling the presentation queue is what allows those to be destroyed.
    if (present_family_ != UINT32_MAX) {
      auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(present_family_, 0);
      f.vkQueueWaitIdle(queue.queue);
    }
  }
  for (VkSemaphore semaphore : present_semaphores_) f.vkDestroySemaphore(device, semaphore, nullptr);
  present_semaphores_.clear();
  for (auto& [view, framebuffer] : swapchain_framebuffers_) {
    if (framebuffer) f.vkDestroyFramebuffer(device, framebuffer, nullptr);
    if (view) f.vkDestroyImageView(device, view, nullptr);
  }
  swapchain_framebuffers_.clear();
  swapchain_images_.clear();
  swapchain_extent_ = {};
  // The handle is passed back undestroyed, so that the caller can offer it as the old swapchain of
  // a new one. From this point the caller owns it and must destroy it.
  const VkSwapchainKHR swapchain = swapchain_;
  swapchain_ = VK_NULL_HANDLE;
  return swapchain;
}

// Can be called in any state, including halfway through connecting or twice in a row. The
// swapchain has to go before the surface it was made for.
void VulkanPresenter::DestroySwapchainAndSurface() {
  const VkSwapchainKHR swapchain = TearDownSwapchain();
  if (swapchain) device_.functions.vkDestroySwapchainKHR(device_.device, swapchain, nullptr);
  present_family_ = UINT32_MAX;
  if (surface_) {
    device_.instance->functions().vkDestroySurfaceKHR(device_.instance->instance(), surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
  }
}

// Makes a swapchain for the current surface and describes it in out, without touching the
// presenter's own swapchain state. On false there is no new swapchain to destroy. The caller keeps
// ownership of old_swapchain either way.
bool VulkanPresenter::CreateSwapchain(uint32_t width, uint32_t height, VkSwapchainKHR old_swapchain,
                                      SwapchainCreated& out) {
  const InstanceFunctions& ifn = device_.instance->functions();
  const VkPhysicalDevice physical = device_.physical_device;
  VkSurfaceCapabilitiesKHR caps;
  if (ifn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to get Vulkan surface capabilities");
    return false;
  }
  // A swapchain image is also used as a framebuffer attachment, so the smaller of the two limits
  // counts.
  const uint32_t limit_x = std::min(device_.maxImageDimension2D, device_.maxFramebufferWidth);
  const uint32_t limit_y = std::min(device_.maxImageDimension2D, device_.maxFramebufferHeight);
  out.extent.width = ChooseSwapchainExtentSide(width, limit_x, caps.minImageExtent.width, caps.maxImageExtent.width);
  out.extent.height =
      ChooseSwapchainExtentSide(height, limit_y, caps.minImageExtent.height, caps.maxImageExtent.height);
  // A minimised window: quietly nothing; the core retries.
  if (!out.extent.width || !out.extent.height) return false;

  // The order of the tests matters: the index is checked before the family is read, and the
  // surface is asked only about families that may present and have a queue to do it with.
  const auto accepts = [&](uint32_t family) {
    if (family >= device_.queue_families.size() || !device_.queue_families[family].may_support_presentation ||
        device_.queue_families[family].queues.empty()) {
      return false;
    }
    VkBool32 supported = VK_FALSE;
    return ifn.vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, surface_, &supported) == VK_SUCCESS &&
           supported;
  };
  out.present_family = UINT32_MAX;
  // The graphics family is tried first, because with one family for both drawing and presenting
  // the images need no sharing.
  if (accepts(device_.queue_family_graphics_compute)) {
    out.present_family = device_.queue_family_graphics_compute;
  } else {
    for (uint32_t family = 0; family < device_.queue_families.size(); ++family) {
      if (accepts(family)) {
        out.present_family = family;
        break;
      }
    }
  }
  if (out.present_family == UINT32_MAX) return false;

  VkSurfaceTransformFlagBitsKHR transform;
  if (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) {
    transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  } else if (caps.supportedTransforms & VK_SURFACE_TRANSFORM_INHERIT_BIT_KHR) {
    transform = VK_SURFACE_TRANSFORM_INHERIT_BIT_KHR;
  } else {
    QEL_LOG(g_ui_log, log::kError,
            "VulkanPresenter: The surface doesn't support identity or window-system-controlled transform");
    return false;
  }

  std::vector<VkSurfaceFormatKHR> formats;
  if (!Enumerate<VkSurfaceFormatKHR>(
          [&](uint32_t* count, VkSurfaceFormatKHR* data) {
            return ifn.vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, count, data);
          },
          formats)) {
    // Not fatal: an empty list leads the chooser to its default format.
    formats.clear();
  }
  const SurfaceFormatChoice format = ChooseSwapchainSurfaceFormat(formats);

  std::vector<VkPresentModeKHR> modes;
  if (!Enumerate<VkPresentModeKHR>(
          [&](uint32_t* count, VkPresentModeKHR* data) {
            return ifn.vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, count, data);
          },
          modes)) {
    // An empty list likewise ends in FIFO.
    modes.clear();
  }
  const PresentModeChoice mode = ChooseSwapchainPresentMode(
      modes, GetPaintConnectionVsync(), settings_.allow_present_mode_immediate.Get(),
      settings_.allow_present_mode_mailbox.Get(), settings_.allow_present_mode_fifo_relaxed.Get());

  VkCompositeAlphaFlagBitsKHR alpha;
  if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
    alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  } else if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
    alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  } else if (caps.supportedCompositeAlpha) {
    // Keeps the lowest set bit, since exactly one mode must be named: a mask of 6 (binary 110)
    // gives 2.
    alpha = VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
  } else {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: The surface doesn't support any composite alpha mode");
    return false;
  }

  auto info = MakeStruct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = surface_;
  info.minImageCount = ChooseSwapchainImageCount(caps.minImageCount, caps.maxImageCount);
  info.imageFormat = format.format;
  info.imageColorSpace = format.color_space;
  info.imageExtent = out.extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // With two families the images are shared concurrently, which spares handing each one over from
  // the graphics to the presentation queue. With one family the exclusive mode is enough.
  const uint32_t families[2] = {device_.queue_family_graphics_compute, out.present_family};
  if (families[0] != families[1]) {
    info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = families;
  } else {
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  }
  info.preTransform = transform;
  info.compositeAlpha = alpha;
  info.presentMode = mode.mode;
  info.clipped = VK_TRUE;
  // Offering the old swapchain lets the driver reuse its resources. It is retired by this call
  // even if creation fails, so it cannot be painted to again.
  info.oldSwapchain = old_swapchain;
  if (device_.functions.vkCreateSwapchainKHR(device_.device, &info, nullptr, &out.swapchain) != VK_SUCCESS) {
    out.swapchain = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a swapchain");
    return false;
  }
  QEL_LOG(g_ui_log, log::kInfo, "VulkanPresenter: Created {}x{} swapchain with format {}, color space {}, "
          "presentation mode {}", out.extent.width, out.extent.height, uint32_t(format.format),
          uint32_t(format.color_space), uint32_t(mode.mode));
  out.format = format.format;
  // True for the two FIFO modes, in which presentation is held to the display's refresh.
  out.display_paced = mode.mode == VK_PRESENT_MODE_FIFO_KHR || mode.mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  return true;
}

// Tries the existing surface first with a new swapchain, and only if that fails makes a new
// surface. The render pass, image list, semaphores and framebuffers are then built for the
// swapchain. A failure after the surface exists destroys both it and the swapchain, so the next
// attempt starts from nothing.
Presenter::SurfacePaintConnectResult VulkanPresenter::ConnectOrReconnectPaintingToSurfaceFromUIThread(
    Surface& surface, uint32_t width, uint32_t height, bool, bool& forces_ui_thread_paint) {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  SwapchainCreated created;
  bool have_swapchain = false;
  if (surface_) {
    const VkSwapchainKHR old = TearDownSwapchain();
    have_swapchain = CreateSwapchain(width, height, old, created);
    // Destroyed only after the new swapchain was created from it, and also when that failed.
    if (old) f.vkDestroySwapchainKHR(device, old, nullptr);
    // The surface itself may be the cause, so it is given up too and the block below makes
    // another.
    if (!have_swapchain) DestroySwapchainAndSurface();
  }
  if (!have_swapchain) {
    const uint32_t type = surface.GetType();
    if (!(GetSupportedSurfaceTypes() & Surface::TypeBit(type))) {
      QEL_LOG(g_ui_log, log::kError,
              "VulkanPresenter: Tried to create a Vulkan surface for an unsupported QelGlue surface type");
      return SurfacePaintConnectResult::kFailureSurfaceUnusable;
    }
    // Null when the surface is of another class. The cases below then skip the call and the
    // initial error in result is what gets reported.
    const NativeSurface* native = dynamic_cast<const NativeSurface*>(&surface);
    const VulkanApiInstance& instance = *device_.instance;
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    switch (type) {
      case Surface::kTypeXlibWindow:
        if (native && !native->window().display) {
          // An X window is only named together with its display connection.
          QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: The window has no X display connection");
          return SurfacePaintConnectResult::kFailureSurfaceUnusable;
        }
        // The entry point is null if the instance was made without the matching extension, and is
        // therefore tested before the call.
        if (native && instance.functions().vkCreateXlibSurfaceKHR) {
          const XlibSurfaceCreateInfo info = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0,
                                              native->window().display,
                                              static_cast<unsigned long>(
                                                  reinterpret_cast<uintptr_t>(native->window().handle))};
          result = reinterpret_cast<CreateSurfaceFunction<XlibSurfaceCreateInfo>>(
              instance.functions().vkCreateXlibSurfaceKHR)(instance.instance(), &info, nullptr, &surface_);
        }
        break;
      case Surface::kTypeXcbWindow:
        if (native && !native->window().display) {
          QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: The window has no X display connection");
          return SurfacePaintConnectResult::kFailureSurfaceUnusable;
        }
        if (native && instance.functions().vkCreateXcbSurfaceKHR) {
          const XcbSurfaceCreateInfo info = {VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR, nullptr, 0,
                                             native->window().display,
                                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(native->window().handle))};
          result = reinterpret_cast<CreateSurfaceFunction<XcbSurfaceCreateInfo>>(
              instance.functions().vkCreateXcbSurfaceKHR)(instance.instance(), &info, nullptr, &surface_);
        }
        break;
      case Surface::kTypeWin32Window:
        if (native && instance.functions().vkCreateWin32SurfaceKHR) {
          const Win32SurfaceCreateInfo info = {VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR, nullptr, 0,
                                               NativeSurface::GetProcessModuleHandle(), native->window().handle};
          result = reinterpret_cast<CreateSurfaceFunction<Win32SurfaceCreateInfo>>(
              instance.functions().vkCreateWin32SurfaceKHR)(instance.instance(), &info, nullptr, &surface_);
        }
        break;
      default:
        QEL_LOG(g_ui_log, log::kError,
                "VulkanPresenter: Tried to create a Vulkan surface for an unknown QelGlue surface type");
        return SurfacePaintConnectResult::kFailureSurfaceUnusable;
    }
    if (result != VK_SUCCESS) {
      // The output handle is not to be relied on after a failure, and a leftover value would later
      // be taken for a live surface.
      surface_ = VK_NULL_HANDLE;
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a Vulkan surface");
      return SurfacePaintConnectResult::kFailure;
    }
    if (!CreateSwapchain(width, height, VK_NULL_HANDLE, created)) {
      DestroySwapchainAndSurface();
      return SurfacePaintConnectResult::kFailure;
    }
  }
  // The members are set only once creation has succeeded. From this point cleanup goes through
  // them, so the fail helper below can undo any later step.
  swapchain_ = created.swapchain;
  present_family_ = created.present_family;
  swapchain_extent_ = created.extent;
  display_paced_ = created.display_paced;

  const auto fail = [&](std::string_view message) {
    QEL_LOG(g_ui_log, log::kError, "{}", message);
    DestroySwapchainAndSurface();
    return SurfacePaintConnectResult::kFailure;
  };
  // The render pass survives swapchains of the same format.
  if (swapchain_render_pass_ && swapchain_render_pass_format_ != created.format) {
    // An earlier paint may still be using the pass, so it must finish first. Pipelines made for
    // the old format are replaced later, when PaintAndPresentImpl compares their recorded format.
    paint_tracker_.AwaitSubmission(paint_tracker_.GetNextSubmission() - 1);
    f.vkDestroyRenderPass(device, swapchain_render_pass_, nullptr);
    swapchain_render_pass_ = VK_NULL_HANDLE;
  }
  if (!swapchain_render_pass_) {
    // Read only when the pass is made. A changed setting thus takes effect with the next new pass,
    // and the stored flag keeps PaintAndPresentImpl in step with the pass that really exists.
    const bool clears = settings_.render_pass_clear.Get();
    // The first dependency waits at the colour output stage, the same stage at which the
    // submission waits for the acquired image, so the layout change cannot run before the image is
    // available.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_MEMORY_READ_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_DEPENDENCY_BY_REGION_BIT},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
         VK_DEPENDENCY_BY_REGION_BIT}};
    // The final layout is the one presentation requires, so no barrier is recorded after the pass.
    swapchain_render_pass_ = CreateSingleColorRenderPass(
        device_, created.format, clears ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, dependencies);
    if (!swapchain_render_pass_) {
      return fail("VulkanPresenter: Failed to create the render pass for drawing to swapchain images");
    }
    swapchain_render_pass_format_ = created.format;
    swapchain_render_pass_clears_ = clears;
  }
  if (!Enumerate<VkImage>(
          [&](uint32_t* count, VkImage* data) { return f.vkGetSwapchainImagesKHR(device, swapchain_, count, data); },
          swapchain_images_)) {
    return fail("VulkanPresenter: Failed to get swapchain images");
  }
  // One semaphore per image rather than per paint: presentation gives no fence, but when an image
  // is acquired again its previous presentation has finished waiting on its semaphore.
  for (size_t i = 0; i < swapchain_images_.size(); ++i) {
    auto semaphore_info = MakeStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore semaphore;
    if (f.vkCreateSemaphore(device, &semaphore_info, nullptr, &semaphore) != VK_SUCCESS) {
      return fail("VulkanPresenter: Failed to create a swapchain image presentation semaphore");
    }
    present_semaphores_.push_back(semaphore);
  }
  // A view and a framebuffer for each image, in the order of the image list, as the acquired index
  // selects from it.
  for (VkImage image : swapchain_images_) {
    auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = created.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view;
    if (f.vkCreateImageView(device, &view_info, nullptr, &view) != VK_SUCCESS) {
      return fail("VulkanPresenter: Failed to create a swapchain image view");
    }
    auto framebuffer_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebuffer_info.renderPass = swapchain_render_pass_;
    framebuffer_info.attachmentCount = 1;
    framebuffer_info.pAttachments = &view;
    framebuffer_info.width = swapchain_extent_.width;
    framebuffer_info.height = swapchain_extent_.height;
    framebuffer_info.layers = 1;
    VkFramebuffer framebuffer;
    if (f.vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer) != VK_SUCCESS) {
      // The view is not in the list yet, so the cleanup in fail would miss it.
      f.vkDestroyImageView(device, view, nullptr);
      return fail("VulkanPresenter: Failed to create a swapchain framebuffer");
    }
    swapchain_framebuffers_.emplace_back(view, framebuffer);
  }
  // With a display-paced mode a paint can block until the display catches up, and the caller is
  // told to paint from the UI thread.
  forces_ui_thread_paint = display_paced_;
  return SurfacePaintConnectResult::kSuccessUnpresented;
}

void VulkanPresenter::DisconnectPaintingFromSurfaceFromUIThreadImpl() { DestroySwapchainAndSurface(); }

// ---- guest output ---------------------------------------------------------------

std::shared_ptr<VulkanPresenter::GuestOutputImage> VulkanPresenter::CreateGuestOutputImage(uint32_t width,
                                                                                         uint32_t height) {
  // The shared object exists before any handle does, so each early return frees what has been made
  // so far. It serves both the mailbox and the intermediate images, and returns null after logging
  // on failure.
  auto image = std::make_shared<GuestOutputImage>(device_);
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = kGuestOutputFormat;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Covers every use: drawn to as an attachment or written as storage by whoever fills it, sampled
  // by the effects, and copied from.
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto created = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
  if (!created) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a guest output image");
    return nullptr;
  }
  image->width = width;
  image->height = height;
  image->image = created->object;
  image->memory = created->memory;
  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image->image;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = kGuestOutputFormat;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (device_.functions.vkCreateImageView(device_.device, &view_info, nullptr, &image->view) != VK_SUCCESS) {
    image->view = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a guest output image view");
    return nullptr;
  }
  return image;
}

// Makes sure the slot has an image of the asked size, lets the refresher draw and then marks the
// end of that work with a fence. Returns whether something was drawn. A size beyond the device's
// limits is refused before the slot is touched.
bool VulkanPresenter::RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t width, uint32_t height,
                                             GuestOutputRefresher& refresher, bool& is_8bpc) {
  if (width > std::min(device_.maxImageDimension2D, device_.maxFramebufferWidth) ||
      height > std::min(device_.maxImageDimension2D, device_.maxFramebufferHeight)) {
    return false;
  }
  MailboxSlot& slot = mailbox_[mailbox_index];
  if (slot.image && (slot.image->width != width || slot.image->height != height)) {
    // Waits only for the work that fills the image. A paint that still samples it holds its own
    // reference through guest_output_sets_, so resetting the slot does not destroy it then.
    refresh_tracker_.AwaitSubmission(slot.last_refresh_submission);
    slot.image.reset();
  }
  if (!slot.image) {
    slot.image = CreateGuestOutputImage(width, height);
    if (!slot.image) return false;
    // Each new image gets a fresh number, by which a refresher can tell a replaced image from the
    // one it saw last, even if the driver hands out the same handle again.
    slot.sequence = image_counter_++;
    slot.has_content = false;
    slot.last_refresh_submission = 0;
  }
  is_8bpc = false;
  // Tells the refresher whether the image already has contents. A new one has none, and its layout
  // is still undefined.
  VulkanGuestOutputRefreshContext context(is_8bpc, slot.image->image, slot.image->view, slot.sequence,
                                          slot.has_content);
  const bool drawn = refresher(context);
  // Stays set once something was drawn: a later refresh that draws nothing leaves the former
  // contents in place.
  if (drawn) slot.has_content = true;

  // An empty batch whose fence tells when everything before it is done.
  slot.last_refresh_submission = refresh_tracker_.GetNextSubmission();
  // A submission with no commands signals its fence when all work submitted to that queue earlier
  // has finished, including the refresher's. The number stored above lets a later resize wait for
  // exactly this point.
  FenceSubmissionTracker::FenceLease lease = refresh_tracker_.AcquireFence();
  {
    auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(device_.queue_family_graphics_compute, 0);
    if (device_.functions.vkQueueSubmit(queue.queue, 0, nullptr, lease.fence()) != VK_SUCCESS) lease.MarkFailed();
  }
  lease.End();
  return drawn;
}

// ---- paint ----------------------------------------------------------------------

void VulkanPresenter::WriteImageSet(VkDescriptorSet set, VkImageView view) {
  // Points binding 0 of a set at an image. A set must not be changed while a submitted paint uses
  // it, so callers wait for that paint or take a set that is free.
  const VkDescriptorImageInfo image_info = {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  write.pImageInfo = &image_info;
  device_.functions.vkUpdateDescriptorSets(device_.device, 1, &write, 0, nullptr);
}

// The framebuffer refers to the image's view, so it goes before the reference to the image is
// dropped. Callers first see to it that the last paint using it has finished.
void VulkanPresenter::DestroyIntermediate(Intermediate& intermediate) {
  if (intermediate.framebuffer) device_.functions.vkDestroyFramebuffer(device_.device, intermediate.framebuffer, nullptr);
  intermediate = {};
}

// Returns the command buffer for work that must run before the overlays are drawn, opening one on
// the first call of a frame and returning the same one until the next submission. Null means
// failure, with no buffer left open.
VkCommandBuffer VulkanPresenter::BeginUISetupCommands() {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  if (ui_setup_current_ >= 0) return ui_setups_[size_t(ui_setup_current_)].buffer;
  auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  const uint64_t completed = ui_tracker_.GetCompletedSubmission();
  for (size_t i = 0; i < ui_setups_.size(); ++i) {
    UISetup& setup = ui_setups_[i];
    // Still in use by the GPU. With 7 completed, a setup last used by submission 8 is skipped and
    // one from 6 or 7 is recorded again; a new one is made only if all are busy, so the list grows
    // to the number in flight.
    if (setup.submission > completed) continue;
    if (f.vkResetCommandPool(device, setup.pool, 0) != VK_SUCCESS) {
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to reset a UI setup command pool");
      return VK_NULL_HANDLE;
    }
    if (f.vkBeginCommandBuffer(setup.buffer, &begin) != VK_SUCCESS) {
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to begin UI setup command buffer recording");
      return VK_NULL_HANDLE;
    }
    // Stamped with the submission that will carry it, so it is not picked again before that one
    // completes.
    setup.submission = ui_tracker_.GetNextSubmission();
    ui_setup_current_ = int32_t(i);
    return setup.buffer;
  }
  UISetup setup;
  auto pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool_info.queueFamilyIndex = device_.queue_family_graphics_compute;
  if (f.vkCreateCommandPool(device, &pool_info, nullptr, &setup.pool) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a UI setup command pool");
    return VK_NULL_HANDLE;
  }
  auto allocate = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  allocate.commandPool = setup.pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (f.vkAllocateCommandBuffers(device, &allocate, &setup.buffer) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to allocate a UI setup command buffer");
    // Destroying the pool also frees its buffers. The setup joins the list only when fully usable,
    // so a failure before that has to clean up itself.
    f.vkDestroyCommandPool(device, setup.pool, nullptr);
    return VK_NULL_HANDLE;
  }
  if (f.vkBeginCommandBuffer(setup.buffer, &begin) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to begin UI setup command buffer recording");
    f.vkDestroyCommandPool(device, setup.pool, nullptr);
    return VK_NULL_HANDLE;
  }
  setup.submission = ui_tracker_.GetNextSubmission();
  ui_setups_.push_back(setup);
  ui_setup_current_ = int32_t(ui_setups_.size() - 1);
  return setup.buffer;
}

// Records, submits and presents one frame. Trouble with the guest output does not stop the frame:
// it is then cleared and the overlays are still drawn. The result tells the caller whether to go
// on, reconnect or treat the device as lost.
Presenter::PaintResult VulkanPresenter::PaintAndPresentImpl(bool execute_overlays) {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  if (!swapchain_) return PaintResult::kNotPresentedConnectionOutdated;

  const uint64_t paint = paint_tracker_.GetNextSubmission();
  // The contexts are used in turn, so the paint that last had this one must be finished before its
  // pool is reset. Were kPaintContextCount 3, paint 7 would take context 1 and wait for paint 4,
  // which used it before. The first paints have no predecessor to wait for.
  if (paint > kPaintContextCount) paint_tracker_.AwaitSubmission(paint - kPaintContextCount);
  PaintContext& context = paint_contexts_[paint % kPaintContextCount];
  if (f.vkResetCommandPool(device, context.pool, 0) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to reset a command buffer for drawing to the swapchain");
    return PaintResult::kNotPresented;
  }
  auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (f.vkBeginCommandBuffer(context.buffer, &begin) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError,
            "VulkanPresenter: Failed to begin recording the command buffer for drawing to the swapchain");
    return PaintResult::kNotPresented;
  }
  const VkCommandBuffer cb = context.buffer;

  uint32_t image_index = 0;
  const VkResult acquired =
      f.vkAcquireNextImageKHR(device, swapchain_, UINT64_MAX, context.acquire_semaphore, VK_NULL_HANDLE, &image_index);
  switch (acquired) {
    case VK_SUCCESS:
    // A suboptimal image has still been acquired and its semaphore will be signalled, so it is
    // painted and presented like any other.
    case VK_SUBOPTIMAL_KHR:
      break;
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
    case VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT:
      // Recording began before the acquisition, so each way out closes the buffer first.
      f.vkEndCommandBuffer(cb);
      QEL_LOG(g_ui_log, log::kInfo,
              "VulkanPresenter: Presentation to the swapchain image has been dropped as the swapchain or the "
              "surface has become outdated");
      return PaintResult::kNotPresentedConnectionOutdated;
    case VK_ERROR_DEVICE_LOST:
      f.vkEndCommandBuffer(cb);
      QEL_LOG(g_ui_log, log::kError,
              "VulkanPresenter: Failed to acquire the swapchain image as the device has been lost");
      return PaintResult::kGpuLostResponsible;
    default:
      f.vkEndCommandBuffer(cb);
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to acquire the swapchain image");
      return PaintResult::kNotPresented;
  }

  auto pass_begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  pass_begin.renderPass = swapchain_render_pass_;
  pass_begin.framebuffer = swapchain_framebuffers_[image_index].second;
  pass_begin.renderArea = {{0, 0}, swapchain_extent_};
  VkClearValue clear_value;
  clear_value.color = kClearColor;
  // The clear value is needed only when the pass clears on load. The same value serves the
  // explicit clears further down.
  if (swapchain_render_pass_clears_) {
    pass_begin.clearValueCount = 1;
    pass_begin.pClearValues = &clear_value;
  }
  // Without a clearing pass the image starts undefined, so it needs a full clear unless the last
  // effect and the letterbox rectangles cover it.
  bool needs_clear = !swapchain_render_pass_clears_;
  bool swapchain_pass_begun = false;

  // The newest guest output.
  std::shared_ptr<GuestOutputImage> guest_output;
  GuestOutputProperties properties;
  GuestOutputPaintConfig config;
  {
    int32_t index = -1;
    auto lock = ConsumeGuestOutput(index, &properties, &config);
    // The reference is taken while the lock is held, so the producer cannot replace the slot's
    // image in between. After the block the image stays alive through this reference. A negative
    // index means that no guest output exists.
    if (index >= 0) guest_output = mailbox_[uint32_t(index)].image;
  }

  if (guest_output) {
    const uint32_t max_side_x = std::min(device_.maxImageDimension2D, device_.maxFramebufferWidth);
    const uint32_t max_side_y = std::min(device_.maxImageDimension2D, device_.maxFramebufferHeight);
    GuestOutputPaintFlow flow = GetGuestOutputPaintFlow(properties, swapchain_extent_.width, swapchain_extent_.height,
                                                        max_side_x, max_side_y, config);
    // False from any step below means that no effect is drawn at all, so a chain is never shown
    // half finished. A flow without effects counts as that too.
    bool chain_ok = flow.effect_count > 0;

    // The guest output's descriptor set.
    uint32_t set_index = kGuestOutputSetCount;
    // A set already pointing at this image can be used again at once, even while earlier paints
    // read it, because nothing in it changes.
    for (uint32_t i = 0; i < kGuestOutputSetCount && chain_ok; ++i) {
      if (guest_output_sets_[i].image == guest_output) set_index = i;
    }
    if (chain_ok && set_index == kGuestOutputSetCount) {
      for (uint32_t i = 0; i < kGuestOutputSetCount; ++i) {
        // A set with no image, or one that no paint was ever recorded with, can be rewritten
        // without waiting.
        if (!guest_output_sets_[i].image || !guest_output_sets_[i].last_paint) {
          set_index = i;
          break;
        }
      }
      if (set_index == kGuestOutputSetCount) {
        // Otherwise the set that was used longest ago is taken, which gives the shortest wait.
        // With last paints 12, 10 and 11, the second one is chosen and paint 10 awaited.
        set_index = 0;
        for (uint32_t i = 1; i < kGuestOutputSetCount; ++i) {
          if (guest_output_sets_[i].last_paint < guest_output_sets_[set_index].last_paint) set_index = i;
        }
        paint_tracker_.AwaitSubmission(guest_output_sets_[set_index].last_paint);
      }
      // Replaces the reference the set held before, and keeps the new image alive for as long as
      // the set points at it.
      guest_output_sets_[set_index].image = guest_output;
      WriteImageSet(sets_[set_index], guest_output->view);
    }

    // Intermediate images between the effects.
    for (uint32_t j = 0; j < kIntermediateCount && chain_ok; ++j) {
      Intermediate& intermediate = intermediates_[j];
      // A chain of n effects needs n - 1 images between them: with three effects, images 0 and 1
      // are wanted and the rest count as size 0.
      const bool wanted = j + 1 < flow.effect_count;
      const uint32_t want_w = wanted ? flow.effect_output_sizes[j][0] : 0;
      const uint32_t want_h = wanted ? flow.effect_output_sizes[j][1] : 0;
      const uint32_t have_w = intermediate.image ? intermediate.image->width : 0;
      const uint32_t have_h = intermediate.image ? intermediate.image->height : 0;
      // Also true when none is wanted and none exists, as both sizes are then zero.
      if (want_w == have_w && want_h == have_h) continue;
      if (wanted) {
        if (intermediate.image) {
          // The old image and its descriptor set may still be read by the last paint that used
          // intermediates.
          paint_tracker_.AwaitSubmission(last_intermediate_paint_);
          DestroyIntermediate(intermediate);
        }
        intermediate.image = CreateGuestOutputImage(want_w, want_h);
        if (!intermediate.image) {
          chain_ok = false;
          break;
        }
        auto info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        info.renderPass = intermediate_render_pass_;
        info.attachmentCount = 1;
        info.pAttachments = &intermediate.image->view;
        info.width = want_w;
        info.height = want_h;
        info.layers = 1;
        if (f.vkCreateFramebuffer(device, &info, nullptr, &intermediate.framebuffer) != VK_SUCCESS) {
          // No framebuffer was made, so dropping the image reference is all the cleanup needed.
          intermediate = {};
          QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to create a guest output intermediate framebuffer");
          chain_ok = false;
          break;
        }
        // The sets after those for the guest output belong to the intermediate images, one each,
        // in the same order.
        WriteImageSet(sets_[kGuestOutputSetCount + j], intermediate.image->view);
      } else if (paint_tracker_.GetCompletedSubmission() >= last_intermediate_paint_) {
        // An image no longer wanted is not worth a wait. If a paint still uses it, it stays and a
        // later paint tries again.
        DestroyIntermediate(intermediate);
      }
    }

    // Pipelines.
    for (uint64_t i = 0; i < flow.effect_count && chain_ok; ++i) {
      const uint32_t effect = uint32_t(flow.effects[i]);
      if (i + 1 < flow.effect_count) {
        // Only some effects have a pipeline for intermediate targets. A flow with another one
        // before its end cannot be drawn.
        if (!intermediate_pipelines_[effect]) chain_ok = false;
        continue;
      }
      // A pipeline fits only passes of the format it was made for, so after a format change it is
      // made anew once the last paint that used a final pipeline is done.
      if (final_pipelines_[effect] && final_pipeline_formats_[effect] != swapchain_render_pass_format_) {
        paint_tracker_.AwaitSubmission(last_final_pipeline_paint_);
        f.vkDestroyPipeline(device, final_pipelines_[effect], nullptr);
        final_pipelines_[effect] = VK_NULL_HANDLE;
      }
      if (!final_pipelines_[effect]) {
        final_pipelines_[effect] = CreateEffectPipeline(effect, swapchain_render_pass_);
        final_pipeline_formats_[effect] = swapchain_render_pass_format_;
        if (!final_pipelines_[effect]) chain_ok = false;
      }
    }

    if (chain_ok) {
      // Recorded only now that the whole chain is known to be drawable, so an abandoned chain does
      // not make its objects look busy.
      guest_output_sets_[set_index].last_paint = paint;
      last_final_pipeline_paint_ = paint;
      if (flow.effect_count > 1) last_intermediate_paint_ = paint;
      uint32_t input_w = guest_output->width, input_h = guest_output->height;
      for (uint64_t i = 0; i < flow.effect_count; ++i) {
        const uint32_t effect = uint32_t(flow.effects[i]);
        const bool last = i + 1 == flow.effect_count;
        VkExtent2D target;
        int32_t out_x = 0, out_y = 0;
        uint32_t out_w = flow.effect_output_sizes[i][0], out_h = flow.effect_output_sizes[i][1];
        if (!last) {
          // An intermediate target is exactly as large as the effect's output and the offset stays
          // zero, so the effect fills it.
          target = {out_w, out_h};
          auto intermediate_begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
          intermediate_begin.renderPass = intermediate_render_pass_;
          intermediate_begin.framebuffer = intermediates_[i].framebuffer;
          intermediate_begin.renderArea = {{0, 0}, target};
          f.vkCmdBeginRenderPass(cb, &intermediate_begin, VK_SUBPASS_CONTENTS_INLINE);
        } else {
          out_x = flow.output_x;
          out_y = flow.output_y;
          // Applies only to a single effect 0 or 1 placed at the corner and smaller than the
          // swapchain on both sides: 1280x720 at 0,0 in a 1920x1080 swapchain is drawn at
          // 1920x1080. A picture that fills one side, as with ordinary bars, is left alone. The
          // message is logged once per process.
          if (flow.effect_count == 1 && effect <= 1 && out_x == 0 && out_y == 0 &&
              out_w < swapchain_extent_.width && out_h < swapchain_extent_.height) {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true)) {
              QEL_LOG(g_ui_log, log::kWarning,
                      "VulkanPresenter: expanding final guest output rect from {}x{} to swapchain {}x{} to avoid "
                      "output only in the top left",
                      out_w, out_h, swapchain_extent_.width, swapchain_extent_.height);
            }
            out_w = swapchain_extent_.width;
            out_h = swapchain_extent_.height;
            // The enlarged rectangle leaves no border to clear.
            flow.letterbox_clear_rectangle_count = 0;
          }
          target = swapchain_extent_;
          f.vkCmdBeginRenderPass(cb, &pass_begin, VK_SUBPASS_CONTENTS_INLINE);
          // The pass stays open after the last effect, so that the overlays are drawn in it too.
          swapchain_pass_begun = true;
        }
        const VkViewport viewport = {0.0f, 0.0f, float(target.width), float(target.height), 0.0f, 1.0f};
        f.vkCmdSetViewport(cb, 0, 1, &viewport);
        const VkRect2D scissor = {{0, 0}, target};
        f.vkCmdSetScissor(cb, 0, 1, &scissor);
        f.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            last ? final_pipelines_[effect] : intermediate_pipelines_[effect]);
        const VkPipelineLayout layout = pipeline_layouts_[kEffectLayout[effect]];
        // The first effect reads the guest output, and effect i after it reads intermediate image
        // i - 1.
        const VkDescriptorSet set = i == 0 ? sets_[set_index] : sets_[kGuestOutputSetCount + i - 1];
        f.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
        // The output rectangle in clip space, as origin and size. For 1440x1080 at x 240 in a
        // 1920x1080 target, x starts at 240 * 2 / 1920 - 1 = -0.75 and is 1.5 wide, so it ends at
        // 0.75; y starts at -1 and is 2 high.
        const float vertex_constants[4] = {
            float(out_x) * 2.0f / float(target.width) - 1.0f, float(out_y) * 2.0f / float(target.height) - 1.0f,
            float(out_w) * 2.0f / float(target.width), float(out_h) * 2.0f / float(target.height)};
        f.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(vertex_constants), vertex_constants);
        uint8_t fragment[20] = {};
        const int32_t offset[2] = {out_x, out_y};
        // The step in input pixels for one output pixel: 1280 scaled up to 1920 gives about 0.667.
        const float in_over_out[2] = {float(input_w) / float(out_w), float(input_h) / float(out_h)};
        // Each case fills exactly the bytes kLayoutFragmentBytes states for its layout, with
        // members in the order that the shader reads them. Offsets go in as integers, the other
        // values as floats.
        switch (kEffectLayout[effect]) {
          case 0: {
            const float inverse[2] = {1.0f / float(out_w), 1.0f / float(out_h)};
            std::memcpy(fragment, offset, 8);
            std::memcpy(fragment + 8, inverse, 8);
            break;
          }
          case 1:
          case 4: {
            // Layouts 1 and 4 have the same shape but a different meaning of the last value. For
            // layout 4 a reduction of 0 gives 1 and each further 1 halves it, so 2 gives 0.25.
            const float sharpness =
                kEffectLayout[effect] == 1 ? CalculateCasPostSetupSharpness(config.cas_additional_sharpness)
                                           : std::exp2(-config.fsr_sharpness_reduction);
            std::memcpy(fragment, offset, 8);
            std::memcpy(fragment + 8, &sharpness, 4);
            break;
          }
          case 2: {
            const float sharpness = CalculateCasPostSetupSharpness(config.cas_additional_sharpness);
            std::memcpy(fragment, offset, 8);
            std::memcpy(fragment + 8, in_over_out, 8);
            std::memcpy(fragment + 16, &sharpness, 4);
            break;
          }
          case 3: {
            const float input_inverse[2] = {1.0f / float(input_w), 1.0f / float(input_h)};
            std::memcpy(fragment, in_over_out, 8);
            std::memcpy(fragment + 8, input_inverse, 8);
            break;
          }
        }
        f.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 16, kLayoutFragmentBytes[kEffectLayout[effect]],
                             fragment);
        f.vkCmdDraw(cb, 4, 1, 0, 0);
        if (!last) {
          // Ending the pass moves the intermediate image to the layout in which the next effect
          // samples it.
          f.vkCmdEndRenderPass(cb);
        } else if (flow.letterbox_clear_rectangle_count && !swapchain_render_pass_clears_) {
          VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_value};
          // Holds up to four border rectangles. They are cleared inside the pass, as
          // vkCmdClearAttachments requires, and only when the pass did not already clear the whole
          // image on load.
          std::array<VkClearRect, 4> rects;
          for (uint64_t r = 0; r < flow.letterbox_clear_rectangle_count; ++r) {
            const auto& rect = flow.letterbox_clear_rectangles[r];
            rects[r] = {{{int32_t(rect.x), int32_t(rect.y)}, {rect.width, rect.height}}, 0, 1};
          }
          f.vkCmdClearAttachments(cb, 1, &clear, uint32_t(flow.letterbox_clear_rectangle_count), rects.data());
        }
        if (last) needs_clear = false;
        // This output is the next effect's input, so the scale factors there are worked out from
        // it.
        input_w = out_w;
        input_h = out_h;
      }
    }
  }

  // Sets holding another image whose paint is done let it go.
  const uint64_t completed = paint_tracker_.GetCompletedSubmission();
  for (GuestOutputSet& set : guest_output_sets_) {
    // Without this a replaced guest output would stay in memory until its set was needed again.
    // The current image is kept, and so is one that a running paint still reads.
    if (set.image && set.image != guest_output && set.last_paint <= completed) set = {};
  }

  // No effect was drawn, so the pass has to be opened for the clear and the overlays.
  if (!swapchain_pass_begun) f.vkCmdBeginRenderPass(cb, &pass_begin, VK_SUBPASS_CONTENTS_INLINE);
  if (needs_clear) {
    VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_value};
    const VkClearRect rect = {{{0, 0}, swapchain_extent_}, 0, 1};
    f.vkCmdClearAttachments(cb, 1, &clear, 1, &rect);
  }
  if (execute_overlays) {
    // The overlays draw into the open pass and get its render pass and format to make matching
    // pipelines. The two UI submission numbers let them see which of their resources are still in
    // use.
    VulkanOverlayDrawContext overlay_context(swapchain_extent_.width, swapchain_extent_.height, cb,
                                             ui_tracker_.GetNextSubmission(), ui_tracker_.GetCompletedSubmission(),
                                             swapchain_render_pass_, swapchain_render_pass_format_);
    ExecuteOverlayLayersFromUIThread(overlay_context);
  }
  f.vkCmdEndRenderPass(cb);
  f.vkEndCommandBuffer(cb);

  // Submit.
  VkCommandBuffer buffers[2];
  uint32_t buffer_count = 0;
  UISetup* ui_setup = nullptr;
  // The overlays may have opened a setup buffer while drawing. It is put before the painting
  // buffer, so that its work comes first in the queue.
  if (execute_overlays && ui_setup_current_ >= 0) {
    ui_setup = &ui_setups_[size_t(ui_setup_current_)];
    f.vkEndCommandBuffer(ui_setup->buffer);
    buffers[buffer_count++] = ui_setup->buffer;
  }
  buffers[buffer_count++] = cb;
  // Only colour output waits for the acquired image. Earlier stages may run ahead, and the effects
  // between intermediate images do not touch the swapchain image before that stage.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &context.acquire_semaphore;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = buffer_count;
  submit.pCommandBuffers = buffers;
  submit.signalSemaphoreCount = 1;
  // Belongs to the acquired image, not to the paint context, and is what the presentation below
  // waits for.
  submit.pSignalSemaphores = &present_semaphores_[image_index];
  FenceSubmissionTracker::FenceLease paint_lease = paint_tracker_.AcquireFence();
  std::optional<FenceSubmissionTracker::FenceLease> ui_lease;
  // A submission takes a single fence, so the UI tracker gets its own from an empty second
  // submission. Both are made while the queue is held once, and the second fence therefore also
  // covers the paint.
  if (execute_overlays) ui_lease.emplace(ui_tracker_.AcquireFence());
  VkResult submitted;
  {
    auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(device_.queue_family_graphics_compute, 0);
    submitted = f.vkQueueSubmit(queue.queue, 1, &submit, paint_lease.fence());
    if (submitted == VK_SUCCESS && ui_lease && f.vkQueueSubmit(queue.queue, 0, nullptr, ui_lease->fence()) != VK_SUCCESS) {
      ui_lease->MarkFailed();
    }
  }
  // Reset whether or not the submission worked, so the next frame starts with a new setup buffer.
  ui_setup_current_ = -1;
  if (submitted != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to submit command buffers");
    // Nothing reached the GPU, so the fences will not be signalled and their leases are cancelled.
    // A submission number of zero makes the setup count as finished, and BeginUISetupCommands can
    // take it again.
    paint_lease.Cancel();
    if (ui_lease) ui_lease->Cancel();
    if (ui_setup) ui_setup->submission = 0;
    return PaintResult::kNotPresentedConnectionOutdated;
  }
  paint_lease.End();
  if (ui_lease) ui_lease->End();

  auto present = MakeStruct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &present_semaphores_[image_index];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &image_index;
  VkResult presented;
  {
    // The presentation family can differ from the graphics family used for the submission, so the
    // queue is acquired anew.
    auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(present_family_, 0);
    presented = f.vkQueuePresentKHR(queue.queue, &present);
  }
  switch (presented) {
    case VK_SUCCESS:
      return PaintResult::kPresented;
    case VK_SUBOPTIMAL_KHR:
      // The frame was shown, but the swapchain no longer fits the surface exactly, and the caller
      // can choose when to reconnect.
      return PaintResult::kPresentedSuboptimal;
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
    case VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT:
      QEL_LOG(g_ui_log, log::kInfo,
              "VulkanPresenter: Presentation to the swapchain image has been dropped as the swapchain or the "
              "surface has become outdated");
      return PaintResult::kNotPresentedConnectionOutdated;
    case VK_ERROR_DEVICE_LOST:
      QEL_LOG(g_ui_log, log::kError,
              "VulkanPresenter: Failed to present the swapchain image as the device has been lost");
      return PaintResult::kGpuLostResponsible;
    default:
      QEL_LOG(g_ui_log, log::kError, "VulkanPresenter: Failed to present the swapchain image");
      // An unknown failure is reported as an outdated connection, so that the caller builds a new
      // swapchain.
      return PaintResult::kNotPresentedConnectionOutdated;
  }
}

}  // namespace qel::gpu::vulkan
