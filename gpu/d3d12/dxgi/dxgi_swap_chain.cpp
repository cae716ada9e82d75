/*
 * Presents Direct3D 12 back buffers to an X11 window through a Vulkan swapchain on vkd3d's own
 * device. The caller draws into ordinary committed textures; Present acquires a Vulkan image,
 * copies or stretches the current buffer into it on the caller's queue, and queues the Vulkan
 * present behind that work. Create makes what lasts for the swap chain's life, while Present makes
 * the Vulkan swapchain on first use and again whenever vk_outdated_ is set or the present mode
 * changes. The submission numbers of copy_tracker_ decide when allocators and descriptors may be
 * reused.
 */
#include "gpu/d3d12/dxgi/dxgi_swap_chain.h"

#include <algorithm>
#include <chrono>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/dxgi/dxgi_factory.h"
#include "kFullscreenTriangleVs.h"
#include "kSwapChainStretchPs.h"

namespace qel::gpu::d3d12::dxgi {

namespace {

// The window-system surface creation infos, declared here so that no X11
// header (and its macros) comes in.
struct XlibSurfaceCreateInfo {
  // These fields must keep the order and types of VkXlibSurfaceCreateInfoKHR, because the driver
  // reads the struct by its layout.
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* dpy;
  unsigned long window;
};
// Laid out as VkXcbSurfaceCreateInfoKHR under the same rule; its window id has 32 bits, where
// Xlib's is an unsigned long.
struct XcbSurfaceCreateInfo {
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* connection;
  uint32_t window;
};
template <typename Info>
using CreateSurfaceFunction = VkResult(VKAPI_PTR*)(VkInstance, const Info*, const VkAllocationCallbacks*,
                                                   VkSurfaceKHR*);

// One slice of a wait on the Vulkan side, after which the device is asked
// whether it was lost, and the most a present waits for an image.
constexpr uint64_t kWaitSliceNs = 100'000'000;
// 100 slices of 100 ms make at most about 10 seconds.
constexpr int kMaxWaitSlices = 100;

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// The Vulkan entry points of one swap chain, filled in by Create. Each member bears the exact
// Vulkan name, since the loading macros turn it into the string that is looked up, through the
// instance up to vkGetDeviceProcAddr and through the device after it.
struct SwapChain::Functions {
  CreateSurfaceFunction<XlibSurfaceCreateInfo> vkCreateXlibSurfaceKHR = nullptr;
  CreateSurfaceFunction<XcbSurfaceCreateInfo> vkCreateXcbSurfaceKHR = nullptr;
  PFN_vkDestroySurfaceKHR vkDestroySurfaceKHR = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceSupportKHR vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceFormatsKHR vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
  PFN_vkGetPhysicalDeviceSurfacePresentModesKHR vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
  PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
  PFN_vkCreateSwapchainKHR vkCreateSwapchainKHR = nullptr;
  PFN_vkDestroySwapchainKHR vkDestroySwapchainKHR = nullptr;
  PFN_vkGetSwapchainImagesKHR vkGetSwapchainImagesKHR = nullptr;
  PFN_vkAcquireNextImageKHR vkAcquireNextImageKHR = nullptr;
  PFN_vkQueuePresentKHR vkQueuePresentKHR = nullptr;
  PFN_vkQueueSubmit vkQueueSubmit = nullptr;
  PFN_vkQueueWaitIdle vkQueueWaitIdle = nullptr;
  PFN_vkCreateFence vkCreateFence = nullptr;
  PFN_vkDestroyFence vkDestroyFence = nullptr;
  PFN_vkWaitForFences vkWaitForFences = nullptr;
  PFN_vkResetFences vkResetFences = nullptr;
  PFN_vkCreateSemaphore vkCreateSemaphore = nullptr;
  PFN_vkDestroySemaphore vkDestroySemaphore = nullptr;
};

// Maps the sync interval and the tearing flag to a mode the surface offers. With interval 0 and
// FIFO, MAILBOX and IMMEDIATE offered, tearing gives IMMEDIATE and no tearing gives MAILBOX; with
// only FIFO offered both give FIFO.
VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> offered, uint32_t sync_interval,
                                   bool tearing) {
  const auto has = [&](VkPresentModeKHR mode) {
    return std::find(offered.begin(), offered.end(), mode) != offered.end();
  };
  // Any nonzero interval means FIFO. Vulkan guarantees that mode on every surface, so the list
  // need not be searched for it.
  if (sync_interval) return VK_PRESENT_MODE_FIFO_KHR;
  if (tearing && has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (has(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Builds everything in a local chain and hands it over only at the end, so a failure past the
// first check leaves the output null and the destructor frees what was made. The Vulkan swapchain
// itself waits for the first Present.
HRESULT SwapChain::Create(const Factory& factory, ID3D12CommandQueue* queue, const SwapChainWindow& window,
                          const SwapChainDesc& desc, std::unique_ptr<SwapChain>* swap_chain, std::string* error) {
  if (!swap_chain || !queue) return E_INVALIDARG;
  swap_chain->reset();
  if (!desc.width || !desc.height || !desc.buffer_count || desc.buffer_count > 16 ||
      desc.format != DXGI_FORMAT_B8G8R8A8_UNORM) {
    Fail(error, "the swap chain description is not one this layer makes");
    return E_INVALIDARG;
  }
  const Direct3D12Library& library = factory.library();
  if (!library.HasInteropFunctions()) {
    Fail(error, "vkd3d has no Vulkan interop functions");
    return E_FAIL;
  }
  const bool xlib = window.kind == SwapChainWindow::Kind::kXlib;
  if (!window.display || !window.window || (xlib ? !factory.HasXlibSurfaces() : !factory.HasXcbSurfaces())) {
    Fail(error, window.display ? "the Vulkan instance has no surfaces of the window's kind"
                               : "the window has no X display connection");
    return E_FAIL;
  }

  std::unique_ptr<SwapChain> chain(new SwapChain);
  // Kept as a bare pointer and used up to the destructor, so the factory must outlive the swap
  // chain.
  chain->factory_ = &factory;
  chain->desc_ = desc;
  queue->AddRef();
  chain->queue_ = ComPtr<ID3D12CommandQueue>(queue);
  if (FAILED(queue->GetDevice(IID_ID3D12Device, chain->device_.ReleaseAndGetVoidAddress()))) {
    Fail(error, "the queue has no device");
    return E_FAIL;
  }
  chain->vk_device_ = library.get_vk_device(chain->device_.Get());
  chain->vk_physical_device_ = library.get_vk_physical_device(chain->device_.Get());
  chain->queue_family_ = library.get_vk_queue_family_index(queue);

  // The Vulkan functions.
  const VkInstance instance = factory.vk_instance();
  const PFN_vkGetInstanceProcAddr gipa = factory.get_instance_proc_addr();
  auto f = std::make_unique<Functions>();
#define QEL_INSTANCE_FUNCTION(name) f->name = reinterpret_cast<decltype(f->name)>(gipa(instance, #name))
  QEL_INSTANCE_FUNCTION(vkCreateXlibSurfaceKHR);
  QEL_INSTANCE_FUNCTION(vkCreateXcbSurfaceKHR);
  QEL_INSTANCE_FUNCTION(vkDestroySurfaceKHR);
  QEL_INSTANCE_FUNCTION(vkGetPhysicalDeviceSurfaceSupportKHR);
  QEL_INSTANCE_FUNCTION(vkGetPhysicalDeviceSurfaceCapabilitiesKHR);
  QEL_INSTANCE_FUNCTION(vkGetPhysicalDeviceSurfaceFormatsKHR);
  QEL_INSTANCE_FUNCTION(vkGetPhysicalDeviceSurfacePresentModesKHR);
  QEL_INSTANCE_FUNCTION(vkGetDeviceProcAddr);
#undef QEL_INSTANCE_FUNCTION
  if (!f->vkGetDeviceProcAddr) {
    Fail(error, "the Vulkan instance has no vkGetDeviceProcAddr");
    return E_FAIL;
  }
  const VkDevice device = chain->vk_device_;
#define QEL_DEVICE_FUNCTION(name) \
  f->name = reinterpret_cast<decltype(f->name)>(f->vkGetDeviceProcAddr(device, #name))
  QEL_DEVICE_FUNCTION(vkCreateSwapchainKHR);
  QEL_DEVICE_FUNCTION(vkDestroySwapchainKHR);
  QEL_DEVICE_FUNCTION(vkGetSwapchainImagesKHR);
  QEL_DEVICE_FUNCTION(vkAcquireNextImageKHR);
  QEL_DEVICE_FUNCTION(vkQueuePresentKHR);
  QEL_DEVICE_FUNCTION(vkQueueSubmit);
  QEL_DEVICE_FUNCTION(vkQueueWaitIdle);
  QEL_DEVICE_FUNCTION(vkCreateFence);
  QEL_DEVICE_FUNCTION(vkDestroyFence);
  QEL_DEVICE_FUNCTION(vkWaitForFences);
  QEL_DEVICE_FUNCTION(vkResetFences);
  QEL_DEVICE_FUNCTION(vkCreateSemaphore);
  QEL_DEVICE_FUNCTION(vkDestroySemaphore);
#undef QEL_DEVICE_FUNCTION
  // The two surface creators are not tested here: just the one for the window's kind is needed,
  // and it is checked where it is called.
  if (!f->vkCreateSwapchainKHR || !f->vkDestroySwapchainKHR || !f->vkGetSwapchainImagesKHR ||
      !f->vkAcquireNextImageKHR || !f->vkQueuePresentKHR || !f->vkQueueSubmit || !f->vkQueueWaitIdle ||
      !f->vkCreateFence || !f->vkDestroyFence || !f->vkWaitForFences || !f->vkResetFences ||
      !f->vkCreateSemaphore || !f->vkDestroySemaphore || !f->vkDestroySurfaceKHR ||
      !f->vkGetPhysicalDeviceSurfaceSupportKHR || !f->vkGetPhysicalDeviceSurfaceCapabilitiesKHR ||
      !f->vkGetPhysicalDeviceSurfaceFormatsKHR || !f->vkGetPhysicalDeviceSurfacePresentModesKHR) {
    Fail(error, "the Vulkan device was made without swapchains");
    return E_FAIL;
  }
  // Stored before any Vulkan object is made, since the destructor frees the surface and the fence
  // only through f_.
  chain->f_ = std::move(f);
  const Functions& fn = *chain->f_;

  // The surface.
  VkResult result = VK_ERROR_EXTENSION_NOT_PRESENT;
  if (xlib && fn.vkCreateXlibSurfaceKHR) {
    const XlibSurfaceCreateInfo info = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, window.display,
                                        static_cast<unsigned long>(window.window)};
    result = fn.vkCreateXlibSurfaceKHR(instance, &info, nullptr, &chain->surface_);
  } else if (!xlib && fn.vkCreateXcbSurfaceKHR) {
    const XcbSurfaceCreateInfo info = {VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR, nullptr, 0, window.display,
                                       static_cast<uint32_t>(window.window)};
    result = fn.vkCreateXcbSurfaceKHR(instance, &info, nullptr, &chain->surface_);
  }
  if (result != VK_SUCCESS) {
    // A failed call may leave the handle undefined, and the destructor destroys any that is not
    // null.
    chain->surface_ = VK_NULL_HANDLE;
    Fail(error, "the window's Vulkan surface cannot be made");
    return E_FAIL;
  }
  VkBool32 supported = VK_FALSE;
  if (fn.vkGetPhysicalDeviceSurfaceSupportKHR(chain->vk_physical_device_, chain->queue_family_, chain->surface_,
                                              &supported) != VK_SUCCESS ||
      !supported) {
    Fail(error, "the queue cannot present to the window's surface");
    return E_FAIL;
  }
  uint32_t count = 0;
  std::vector<VkSurfaceFormatKHR> formats;
  // The count is asked first, then the list. VK_INCOMPLETE is positive and passes as success, so
  // the second resize cuts the vector to what was written.
  if (fn.vkGetPhysicalDeviceSurfaceFormatsKHR(chain->vk_physical_device_, chain->surface_, &count, nullptr) ==
      VK_SUCCESS) {
    formats.resize(count);
    if (fn.vkGetPhysicalDeviceSurfaceFormatsKHR(chain->vk_physical_device_, chain->surface_, &count,
                                                formats.data()) < 0) {
      count = 0;
    }
    formats.resize(count);
  }
  // The copy into the images keeps the bits: an image format of the buffer's
  // family.
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB}) {
    // The outer loop sets the preference, whatever the surface's own order: a list of SRGB, UNORM
    // gives UNORM. A format once chosen is not replaced.
    for (const VkSurfaceFormatKHR& format : formats) {
      if (chain->vk_format_ == VK_FORMAT_UNDEFINED && format.format == wanted) chain->vk_format_ = wanted;
    }
  }
  if (chain->vk_format_ == VK_FORMAT_UNDEFINED) {
    Fail(error, "the window's surface has no B8G8R8A8 format");
    return E_FAIL;
  }
  // An empty list is no failure here, because ChoosePresentMode then falls back to FIFO.
  count = 0;
  if (fn.vkGetPhysicalDeviceSurfacePresentModesKHR(chain->vk_physical_device_, chain->surface_, &count, nullptr) ==
      VK_SUCCESS) {
    chain->present_modes_.resize(count);
    if (fn.vkGetPhysicalDeviceSurfacePresentModesKHR(chain->vk_physical_device_, chain->surface_, &count,
                                                     chain->present_modes_.data()) < 0) {
      count = 0;
    }
    chain->present_modes_.resize(count);
  }

  // Made unsignaled, as vkAcquireNextImageKHR requires; Present resets it after each wait to keep
  // that true.
  const VkFenceCreateInfo fence_info = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
  if (fn.vkCreateFence(device, &fence_info, nullptr, &chain->vk_acquire_fence_) != VK_SUCCESS) {
    chain->vk_acquire_fence_ = VK_NULL_HANDLE;
    Fail(error, "the image acquisition fence cannot be made");
    return E_FAIL;
  }
  if (!chain->copy_tracker_.Initialize(chain->device_.Get(), queue)) {
    Fail(error, "the copy submissions cannot be tracked");
    return E_FAIL;
  }
  for (auto& allocator : chain->copy_allocators_) {
    if (FAILED(chain->device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                                      allocator.ReleaseAndGetVoidAddress()))) {
      Fail(error, "a command allocator for the copies cannot be made");
      return E_FAIL;
    }
  }
  // A new command list starts open. It is closed at once because Present begins with Reset, which
  // needs a closed list.
  if (FAILED(chain->device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, chain->copy_allocators_[0].Get(),
                                               nullptr, IID_ID3D12GraphicsCommandList,
                                               chain->copy_list_.ReleaseAndGetVoidAddress())) ||
      FAILED(chain->copy_list_->Close())) {
    Fail(error, "the command list for the copies cannot be made");
    return E_FAIL;
  }
  if (FAILED(chain->CreateBuffers(error))) return E_FAIL;
  *swap_chain = std::move(chain);
  return S_OK;
}

// Releases the images first, then the swapchain that owns them, then the surface, which Vulkan
// requires to outlast its swapchains. After a Create that failed early, f_ or some handles are
// still null, so each is tested.
SwapChain::~SwapChain() {
  copy_tracker_.Shutdown();
  DestroyVulkanImages();
  if (f_) {
    if (vk_swapchain_) f_->vkDestroySwapchainKHR(vk_device_, vk_swapchain_, nullptr);
    if (vk_acquire_fence_) f_->vkDestroyFence(vk_device_, vk_acquire_fence_, nullptr);
    if (surface_) f_->vkDestroySurfaceKHR(factory_->vk_instance(), surface_, nullptr);
  }
}

// Makes the back buffers from desc_, all or none, and starts again at buffer 0. They are separate
// from the Vulkan images, so their size and count do not depend on the window.
HRESULT SwapChain::CreateBuffers(std::string* error) {
  buffers_.clear();
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = desc_.width;
  desc.Height = desc_.height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = desc_.format;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                      D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  for (uint32_t i = 0; i < desc_.buffer_count; ++i) {
    ComPtr<ID3D12Resource> buffer;
    // Present's barriers start from the PRESENT state, so the buffers are made in it and the
    // caller must bring each one back to it before presenting.
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_PRESENT,
                                                nullptr, IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress()))) {
      buffers_.clear();
      Fail(error, "the swap chain's buffers cannot be made");
      return E_FAIL;
    }
    buffers_.push_back(std::move(buffer));
  }
  back_buffer_ = 0;
  return S_OK;
}

// The interface handed out holds a reference, and ResizeBuffers refuses to run until the caller
// has released it. An index past the end leaves the output null.
HRESULT SwapChain::GetBuffer(uint32_t index, REFIID iid, void** buffer) const {
  if (!buffer) return E_INVALIDARG;
  *buffer = nullptr;
  if (index >= buffers_.size()) return kErrorInvalidCall;
  return buffers_[index]->QueryInterface(iid, buffer);
}

// Replaces the buffers once the caller has let go of them. Every check comes before the first
// change, so a refused call leaves the swap chain as it was. A count of 0 keeps the present count,
// and the tearing flag cannot be changed.
HRESULT SwapChain::ResizeBuffers(uint32_t buffer_count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                 uint32_t flags) {
  if (buffer_count > 16 || !width || !height ||
      (format != DXGI_FORMAT_UNKNOWN && format != DXGI_FORMAT_B8G8R8A8_UNORM) ||
      (flags & kSwapChainFlagAllowTearing) != (desc_.flags & kSwapChainFlagAllowTearing)) {
    return kErrorInvalidCall;
  }
  // A buffer a caller still holds has a count above the swap chain's own.
  for (const ComPtr<ID3D12Resource>& buffer : buffers_) {
    // Release returns the count that remains: 1 when just buffers_ holds the buffer, 2 when a
    // caller has one more reference. The AddRef only balances it.
    buffer->AddRef();
    if (buffer->Release() > 1) return kErrorInvalidCall;
  }
  // The current submission is the one not yet sent, so the one before it is the last copy that may
  // still read the old buffers.
  copy_tracker_.AwaitSubmissionCompletion(copy_tracker_.GetCurrentSubmission() - 1);
  if (buffer_count) desc_.buffer_count = buffer_count;
  desc_.width = width;
  desc_.height = height;
  // The Vulkan swapchain follows the window at the next present.
  vk_outdated_ = true;
  return CreateBuffers(nullptr);
}

bool SwapChain::IsDeviceRemoved() const { return FAILED(device_->GetDeviceRemovedReason()); }

// Waits in slices so that a lost device is noticed within about 100 ms. False covers an error, a
// lost device and the limit running out; Present asks IsDeviceRemoved again to tell them apart.
bool SwapChain::WaitForFence(VkFence fence) {
  for (int slice = 0; slice < kMaxWaitSlices; ++slice) {
    const VkResult result = f_->vkWaitForFences(vk_device_, 1, &fence, VK_TRUE, kWaitSliceNs);
    if (result == VK_SUCCESS) return true;
    if (result != VK_TIMEOUT || IsDeviceRemoved()) return false;
  }
  return false;
}

// Lets go of the wrapped images and their semaphores but leaves vk_swapchain_, which
// RecreateVulkanSwapchain still passes on as the old one.
void SwapChain::DestroyVulkanImages() {
  if (!f_) return;
  if (!vk_images_.empty() || !vk_present_semaphores_.empty()) {
    copy_tracker_.AwaitSubmissionCompletion(copy_tracker_.GetCurrentSubmission() - 1);
    // vkd3d keeps the queue locked between acquire and release, so nothing that submits through
    // Direct3D may be called in between.
    VkQueue queue = factory_->library().acquire_vk_queue(queue_.Get());
    // copy_tracker_ follows the copies but not the presents behind them, so the queue is drained
    // as well before the semaphores go.
    if (queue) f_->vkQueueWaitIdle(queue);
    factory_->library().release_vk_queue(queue_.Get());
  }
  vk_images_.clear();
  for (VkSemaphore semaphore : vk_present_semaphores_) f_->vkDestroySemaphore(vk_device_, semaphore, nullptr);
  vk_present_semaphores_.clear();
}

// Makes a Vulkan swapchain for the window's present size and wraps its images as Direct3D
// resources. vk_images_ and vk_present_semaphores_ are filled in step, so the acquired index
// serves for both.
HRESULT SwapChain::RecreateVulkanSwapchain(VkPresentModeKHR mode) {
  const Functions& f = *f_;
  // The wrappers must go first: the images belong to the swapchain that is destroyed below.
  DestroyVulkanImages();
  VkSurfaceCapabilitiesKHR caps;
  if (f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk_physical_device_, surface_, &caps) != VK_SUCCESS) {
    return E_FAIL;
  }
  VkExtent2D extent = caps.currentExtent;
  // UINT32_MAX means that the surface takes its size from the swapchain, so the back buffer's size
  // is used.
  if (extent.width == UINT32_MAX) extent = {desc_.width, desc_.height};
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  // A window without area, a minimized one for example, can have a largest extent of 0, and Vulkan
  // allows no swapchain of that size.
  if (!extent.width || !extent.height) return E_FAIL;
  VkSwapchainCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  // Three images where the limits allow, a maximum of 0 meaning no limit: a minimum of 2 gives 3
  // without a maximum and 2 with a maximum of 2; a minimum of 4 gives 4.
  info.minImageCount = std::max(caps.minImageCount, 3u);
  if (caps.maxImageCount) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
  info.imageFormat = vk_format_;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // The plain copy needs the transfer usage and the stretch draw the color attachment usage.
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  // Opaque keeps the buffer's alpha from blending the window with the desktop. Otherwise x & -x
  // picks the lowest supported bit, as exactly one may be given: 0b1100 gives 0b0100.
  info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha &
                                                          -caps.supportedCompositeAlpha);
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = vk_swapchain_;
  VkSwapchainKHR created = VK_NULL_HANDLE;
  const VkResult result = f.vkCreateSwapchainKHR(vk_device_, &info, nullptr, &created);
  // Passing the old swapchain retires it even if the creation fails, so it is destroyed in both
  // cases and the member is cleared until a new one is there.
  if (vk_swapchain_) f.vkDestroySwapchainKHR(vk_device_, vk_swapchain_, nullptr);
  vk_swapchain_ = VK_NULL_HANDLE;
  if (result != VK_SUCCESS) return result == VK_ERROR_DEVICE_LOST ? kErrorDeviceRemoved : E_FAIL;
  vk_swapchain_ = created;
  vk_mode_ = mode;
  vk_extent_ = extent;
  vk_outdated_ = false;

  uint32_t count = 0;
  std::vector<VkImage> images;
  if (f.vkGetSwapchainImagesKHR(vk_device_, vk_swapchain_, &count, nullptr) != VK_SUCCESS) return E_FAIL;
  images.resize(count);
  // Unlike the format list, a partial one is an error here: an acquire may return any image's
  // index.
  if (f.vkGetSwapchainImagesKHR(vk_device_, vk_swapchain_, &count, images.data()) != VK_SUCCESS) return E_FAIL;
  images.resize(count);
  for (VkImage image : images) {
    // The image as a resource: vkd3d moves it from the undefined layout at
    // its first use, and the present state is the presentable layout.
    vkd3d_image_resource_create_info wrap = {};
    wrap.type = VKD3D_STRUCTURE_TYPE_IMAGE_RESOURCE_CREATE_INFO;
    wrap.vk_image = image;
    wrap.desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    wrap.desc.Width = extent.width;
    wrap.desc.Height = extent.height;
    wrap.desc.DepthOrArraySize = 1;
    wrap.desc.MipLevels = 1;
    wrap.desc.Format = vk_format_ == VK_FORMAT_B8G8R8A8_SRGB ? DXGI_FORMAT_B8G8R8A8_UNORM_SRGB
                                                             : DXGI_FORMAT_B8G8R8A8_UNORM;
    wrap.desc.SampleDesc.Count = 1;
    wrap.desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    wrap.desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    wrap.flags = VKD3D_RESOURCE_INITIAL_STATE_TRANSITION | VKD3D_RESOURCE_PRESENT_STATE_TRANSITION;
    wrap.present_state = D3D12_RESOURCE_STATE_PRESENT;
    ComPtr<ID3D12Resource> resource;
    if (FAILED(factory_->library().create_image_resource(device_.Get(), &wrap, resource.ReleaseAndGetAddressOf()))) {
      return E_FAIL;
    }
    vk_images_.push_back(std::move(resource));
    // One semaphore for each image, not for each frame: once an image is acquired again, its
    // earlier present has consumed the signal and the semaphore can be reused.
    const VkSemaphoreCreateInfo semaphore_info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (f.vkCreateSemaphore(vk_device_, &semaphore_info, nullptr, &semaphore) != VK_SUCCESS) return E_FAIL;
    vk_present_semaphores_.push_back(semaphore);
  }
  return S_OK;
}

// Makes the objects of the stretch draw on first use, and the pipeline again if the target format
// changes. A failure is logged once and remembered; each later call answers false and Present
// copies unscaled.
bool SwapChain::EnsureStretchObjects(DXGI_FORMAT format) {
  if (stretch_failed_) return false;
  if (stretch_pipeline_ && stretch_format_ == format) return true;
  const auto fail = [this](const char* what) {
    QEL_LOG(g_log, log::kError, "DXGI swap chain: Failed to create the stretch {}; the back buffer is copied unscaled",
            what);
    stretch_failed_ = true;
    return false;
  };
  // The root signature stands for the descriptor heaps too. That holds because a heap that failed
  // sets stretch_failed_, and later calls then never get this far.
  if (!stretch_root_signature_) {
    // The pixel shader gets one texture at t0, the back buffer, and two 32-bit constants at b0,
    // the inverse target size that RecordStretch sets.
    const D3D12_DESCRIPTOR_RANGE srv_range = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0};
    D3D12_ROOT_PARAMETER parameters[2] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[0].DescriptorTable = {1, &srv_range};
    parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[1].Constants = {0, 0, 2};
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_STATIC_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = 2;
    desc.pParameters = parameters;
    desc.NumStaticSamplers = 1;
    desc.pStaticSamplers = &sampler;
    ComPtr<ID3DBlob> blob, errors;
    if (FAILED(factory_->library().serialize_root_signature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0,
                                                            blob.ReleaseAndGetAddressOf(),
                                                            errors.ReleaseAndGetAddressOf())) ||
        FAILED(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                            IID_ID3D12RootSignature,
                                            stretch_root_signature_.ReleaseAndGetVoidAddress()))) {
      return fail("root signature");
    }
    // One view slot for each allocator, so that writing the view for a new frame does not change
    // one the GPU is still reading.
    const D3D12_DESCRIPTOR_HEAP_DESC views = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(copy_allocators_.size()),
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    // One target slot is enough for all frames, since OMSetRenderTargets reads the descriptor
    // while recording and not when the GPU runs the list.
    const D3D12_DESCRIPTOR_HEAP_DESC targets = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                                0};
    if (FAILED(device_->CreateDescriptorHeap(&views, IID_ID3D12DescriptorHeap,
                                             stretch_view_heap_.ReleaseAndGetVoidAddress())) ||
        FAILED(device_->CreateDescriptorHeap(&targets, IID_ID3D12DescriptorHeap,
                                             stretch_rtv_heap_.ReleaseAndGetVoidAddress()))) {
      return fail("descriptor heaps");
    }
  }
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = stretch_root_signature_.Get();
  desc.VS = {kFullscreenTriangleVs, sizeof(kFullscreenTriangleVs)};
  desc.PS = {kSwapChainStretchPs, sizeof(kSwapChainStretchPs)};
  // In a zeroed description this mask and SampleMask would both be 0, and the draw would write
  // nothing.
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = format;
  desc.SampleDesc.Count = 1;
  if (FAILED(device_->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                  stretch_pipeline_.ReleaseAndGetVoidAddress()))) {
    return fail("pipeline");
  }
  stretch_format_ = format;
  return true;
}

// Records the draw that scales source over the whole of target. The list must be open,
// EnsureStretchObjects must have succeeded for this format, and the caller's barriers must already
// have put both resources into their drawing states.
void SwapChain::RecordStretch(ID3D12Resource* source, ID3D12Resource* target, DXGI_FORMAT format, uint32_t slot) {
  // The step between descriptors depends on the device: with 32 bytes, slot 2 starts 64 bytes in.
  // The CPU handle writes the view and the GPU handle binds the same slot.
  const UINT view_size = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
  srv.Format = desc_.format;
  srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv.Texture2D.MipLevels = 1;
  // The slot's last user was the submission of the same allocator, which
  // the present waited for.
  D3D12_CPU_DESCRIPTOR_HANDLE view = stretch_view_heap_->GetCPUDescriptorHandleForHeapStart();
  view.ptr += size_t{slot} * view_size;
  device_->CreateShaderResourceView(source, &srv, view);
  D3D12_GPU_DESCRIPTOR_HANDLE view_gpu = stretch_view_heap_->GetGPUDescriptorHandleForHeapStart();
  view_gpu.ptr += uint64_t{slot} * view_size;
  D3D12_RENDER_TARGET_VIEW_DESC rtv = {};
  rtv.Format = format;
  rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv_handle = stretch_rtv_heap_->GetCPUDescriptorHandleForHeapStart();
  device_->CreateRenderTargetView(target, &rtv, rtv_handle);

  copy_list_->OMSetRenderTargets(1, &rtv_handle, FALSE, nullptr);
  const D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(vk_extent_.width), float(vk_extent_.height), 0.0f, 1.0f};
  copy_list_->RSSetViewports(1, &viewport);
  // Direct3D 12 always applies the scissor, and a list after Reset has an empty one, which would
  // clip the whole draw.
  const D3D12_RECT scissor = {0, 0, LONG(vk_extent_.width), LONG(vk_extent_.height)};
  copy_list_->RSSetScissorRects(1, &scissor);
  ID3D12DescriptorHeap* heaps[] = {stretch_view_heap_.Get()};
  // The heap has to be set before a table points into it, and the root signature before its
  // arguments, which setting a new one would discard.
  copy_list_->SetDescriptorHeaps(1, heaps);
  copy_list_->SetGraphicsRootSignature(stretch_root_signature_.Get());
  copy_list_->SetGraphicsRootDescriptorTable(0, view_gpu);
  const float inverse_size[2] = {1.0f / float(vk_extent_.width), 1.0f / float(vk_extent_.height)};
  copy_list_->SetGraphicsRoot32BitConstants(1, 2, inverse_size, 0);
  copy_list_->SetPipelineState(stretch_pipeline_.Get());
  copy_list_->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  copy_list_->DrawInstanced(3, 1, 0, 0);
}

// Shows the current back buffer and moves on to the next. The order matters: acquire an image,
// wait until it is free, send the copy, signal the image's semaphore, then present waiting on it.
HRESULT SwapChain::Present(uint32_t sync_interval, uint32_t flags) {
  if (sync_interval > 4) return kErrorInvalidCall;
  const bool tearing = (flags & kPresentAllowTearing) != 0;
  if (tearing && (sync_interval || !(desc_.flags & kSwapChainFlagAllowTearing))) return kErrorInvalidCall;
  if (IsDeviceRemoved()) return kErrorDeviceRemoved;
  const Functions& f = *f_;
  const VkPresentModeKHR mode = ChoosePresentMode(present_modes_, sync_interval, tearing);

  // An image of the Vulkan swapchain, made again when it no longer fits.
  uint32_t image_index = 0;
  for (int attempt = 0;; ++attempt) {
    // True on the first present, after a resize or an out-of-date report, and when the interval or
    // tearing flag now asks for another mode.
    if (!vk_swapchain_ || vk_outdated_ || mode != vk_mode_) {
      const HRESULT made = RecreateVulkanSwapchain(mode);
      if (FAILED(made)) return made;
    }
    VkResult acquired = VK_TIMEOUT;
    for (int slice = 0; slice < kMaxWaitSlices && acquired == VK_TIMEOUT; ++slice) {
      // A fence and no semaphore: the copy is sent through Direct3D, which has no way to wait for
      // a Vulkan semaphore, so the CPU waits.
      acquired = f.vkAcquireNextImageKHR(vk_device_, vk_swapchain_, kWaitSliceNs, VK_NULL_HANDLE,
                                         vk_acquire_fence_, &image_index);
      if ((acquired == VK_TIMEOUT || acquired == VK_NOT_READY) && IsDeviceRemoved()) return kErrorDeviceRemoved;
      if (acquired == VK_NOT_READY) acquired = VK_TIMEOUT;
    }
    if (acquired == VK_SUCCESS || acquired == VK_SUBOPTIMAL_KHR) {
      // The index can be known before the image is free to write, so the fence must signal first.
      const bool waited = WaitForFence(vk_acquire_fence_);
      f.vkResetFences(vk_device_, 1, &vk_acquire_fence_);
      if (!waited) return IsDeviceRemoved() ? kErrorDeviceRemoved : E_FAIL;
      // A suboptimal image can still be shown; this frame uses it and the next present makes a new
      // swapchain.
      if (acquired == VK_SUBOPTIMAL_KHR) vk_outdated_ = true;
      break;
    }
    if (acquired == VK_ERROR_DEVICE_LOST) return kErrorDeviceRemoved;
    // Only an out-of-date swapchain is tried again, and only once; a second such answer fails the
    // present, so the loop ends.
    if (acquired != VK_ERROR_OUT_OF_DATE_KHR || attempt) return E_FAIL;
    vk_outdated_ = true;
  }

  // The back buffer into the image on the Direct3D 12 queue.
  const uint64_t submission = copy_tracker_.GetCurrentSubmission();
  // Submission 7 takes allocator 7 % 3 = 1, last used by submission 4, which must be finished
  // before the allocator is reset. The earliest submissions have no predecessor and skip the wait.
  if (submission > copy_allocators_.size()) copy_tracker_.AwaitSubmissionCompletion(submission - 3);
  if (IsDeviceRemoved()) return kErrorDeviceRemoved;
  ID3D12CommandAllocator* allocator = copy_allocators_[submission % 3].Get();
  if (FAILED(allocator->Reset()) || FAILED(copy_list_->Reset(allocator, nullptr))) return E_FAIL;
  ID3D12Resource* source = buffers_[back_buffer_].Get();
  ID3D12Resource* target = vk_images_[image_index].Get();
  // Stretch scaling draws a back buffer of another size over the whole
  // image; otherwise (or when the stretch objects cannot be made) the part
  // both have is copied, the buffer shown at the top left at its size.
  const DXGI_FORMAT target_format =
      vk_format_ == VK_FORMAT_B8G8R8A8_SRGB ? DXGI_FORMAT_B8G8R8A8_UNORM_SRGB : DXGI_FORMAT_B8G8R8A8_UNORM;
  const bool stretch = desc_.scaling == Scaling::kStretch &&
                       (desc_.width != vk_extent_.width || desc_.height != vk_extent_.height) &&
                       EnsureStretchObjects(target_format);
  const D3D12_RESOURCE_STATES source_state =
      stretch ? D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE : D3D12_RESOURCE_STATE_COPY_SOURCE;
  const D3D12_RESOURCE_STATES target_state =
      stretch ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_COPY_DEST;
  // Both start in PRESENT and go back to it after the copy, which the next use of either relies
  // on.
  D3D12_RESOURCE_BARRIER barriers[2] = {MakeTransitionBarrier(source, D3D12_RESOURCE_STATE_PRESENT, source_state),
                                        MakeTransitionBarrier(target, D3D12_RESOURCE_STATE_PRESENT, target_state)};
  copy_list_->ResourceBarrier(2, barriers);
  if (stretch) {
    RecordStretch(source, target, target_format, uint32_t(submission % copy_allocators_.size()));
  } else {
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = target;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = source;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // Limits the copy to the area both have: a 1280x720 buffer and a 1024x768 image give 1024x720.
    // A larger box would reach outside one of them.
    const D3D12_BOX box = {0, 0, 0, std::min(desc_.width, vk_extent_.width),
                           std::min(desc_.height, vk_extent_.height), 1};
    copy_list_->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
  }
  last_present_stretched_ = stretch;
  for (D3D12_RESOURCE_BARRIER& barrier : barriers) {
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  }
  copy_list_->ResourceBarrier(2, barriers);
  if (FAILED(copy_list_->Close())) return E_FAIL;
  ID3D12CommandList* lists[] = {copy_list_.Get()};
  queue_->ExecuteCommandLists(1, lists);
  // Counted only after the list is on the queue, so that the tracked completion covers this copy.
  copy_tracker_.NextSubmission();

  // Presents after everything before it on the queue: an empty batch signals
  // the semaphore the present waits for.
  VkQueue vk_queue = factory_->library().acquire_vk_queue(queue_.Get());
  VkResult presented = VK_ERROR_INITIALIZATION_FAILED;
  if (vk_queue) {
    VkSubmitInfo signal = {};
    signal.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    signal.signalSemaphoreCount = 1;
    signal.pSignalSemaphores = &vk_present_semaphores_[image_index];
    presented = f.vkQueueSubmit(vk_queue, 1, &signal, VK_NULL_HANDLE);
    if (presented == VK_SUCCESS) {
      VkPresentInfoKHR present = {};
      present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &vk_present_semaphores_[image_index];
      present.swapchainCount = 1;
      present.pSwapchains = &vk_swapchain_;
      present.pImageIndices = &image_index;
      presented = f.vkQueuePresentKHR(vk_queue, &present);
    }
  }
  factory_->library().release_vk_queue(queue_.Get());
  // The copy is already on the queue, so the buffer moves on whatever the present answered: with 3
  // buffers, 2 is followed by 0.
  back_buffer_ = (back_buffer_ + 1) % uint32_t(buffers_.size());
  ++present_count_;
  switch (presented) {
    case VK_SUCCESS:
      return S_OK;
    case VK_SUBOPTIMAL_KHR:
    case VK_ERROR_OUT_OF_DATE_KHR:
      // The frame may not have been shown, but that is no error for the caller; the next present
      // makes a new swapchain.
      vk_outdated_ = true;
      return S_OK;
    case VK_ERROR_DEVICE_LOST:
      return kErrorDeviceRemoved;
    default:
      return E_FAIL;
  }
}

}  // namespace qel::gpu::d3d12::dxgi
