#pragma once

// The swap-chain part of DXGI as the back end uses it: a flip swap chain of
// three buffers on a window, resized, presented with or without vertical
// sync (and tearing where allowed).
// - On Windows it is the system's swap chain (IDXGISwapChain3) on a Win32
//   window, made for the back end's direct queue.
// - Elsewhere it is our own, over vkd3d's Vulkan interop: a flip swap chain
//   of its own Direct3D 12 buffers (committed textures that render targets
//   are made of) on an X11 window: each present acquires an image of a
//   Vulkan swapchain on the window's surface, copies the back buffer into it
//   on the Direct3D 12 queue (the image wrapped as a resource through vkd3d)
//   and presents it on the queue's Vulkan queue while vkd3d lets it be
//   acquired. Keeping the buffers apart from the Vulkan images lets the
//   Vulkan swapchain be made again (out of date, another present mode)
//   without the buffers that callers hold changing under them. With stretch
//   scaling, a back buffer of another size than the image is drawn over the
//   whole image, filtered bilinearly, in place of the copy.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_submission_tracker.h"

namespace qel::gpu::d3d12::dxgi {

class Factory;

// DXGI's values where callers pass them.
inline constexpr uint32_t kSwapChainFlagAllowTearing = 2048;
inline constexpr uint32_t kPresentRestart = 0x4;
inline constexpr uint32_t kPresentAllowTearing = 0x200;
inline constexpr HRESULT kErrorInvalidCall = HRESULT(0x887A0001);
inline constexpr HRESULT kErrorDeviceRemoved = HRESULT(0x887A0005);
inline constexpr HRESULT kErrorDeviceReset = HRESULT(0x887A0007);

enum class Scaling : uint32_t {
  kStretch = 0,
  kNone = 1,
};

struct SwapChainDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
  uint32_t buffer_count = 3;
  Scaling scaling = Scaling::kNone;
  // kSwapChainFlagAllowTearing or 0.
  uint32_t flags = 0;
};

// The window a swap chain presents to: a Win32 window (Windows), an Xlib
// window on its display, or an XCB window on its connection.
struct SwapChainWindow {
  enum class Kind : uint8_t { kWin32, kXlib, kXcb };
  Kind kind = Kind::kXlib;
  void* display = nullptr;
  uintptr_t window = 0;
};

#if defined(_WIN32)

class SwapChain {
 public:
  // The system's swap chain on the window, for `queue`; E_FAIL with `error`
  // saying why when it cannot be made.
  static HRESULT Create(const Factory& factory, ID3D12CommandQueue* queue, const SwapChainWindow& window,
                        const SwapChainDesc& desc, std::unique_ptr<SwapChain>* swap_chain,
                        std::string* error = nullptr);
  ~SwapChain();
  SwapChain(const SwapChain&) = delete;
  SwapChain& operator=(const SwapChain&) = delete;

  const SwapChainDesc& GetDesc() const { return desc_; }
  HRESULT GetBuffer(uint32_t index, REFIID iid, void** buffer) const;
  uint32_t GetCurrentBackBufferIndex() const;
  HRESULT ResizeBuffers(uint32_t buffer_count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                        uint32_t flags);
  HRESULT Present(uint32_t sync_interval, uint32_t flags);

 private:
  SwapChain() = default;

  ComPtr<IDXGISwapChain3> swap_chain_;
  SwapChainDesc desc_;
};

#else

// The Vulkan present mode a present asks for: vertical sync (an interval
// above 0) waits for the display (FIFO); without it, tearing allowed (the
// swap chain made with it and the present flag) is IMMEDIATE where offered,
// and otherwise MAILBOX, then IMMEDIATE only when tearing is allowed, then
// FIFO, which every surface offers.
VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> offered, uint32_t sync_interval,
                                   bool tearing);

class SwapChain {
 public:
  // E_INVALIDARG for a size of 0, more than 16 buffers or a format other
  // than B8G8R8A8_UNORM; E_FAIL with `error` saying why when the surface,
  // the buffers or the copy objects cannot be made.
  static HRESULT Create(const Factory& factory, ID3D12CommandQueue* queue, const SwapChainWindow& window,
                        const SwapChainDesc& desc, std::unique_ptr<SwapChain>* swap_chain,
                        std::string* error = nullptr);
  ~SwapChain();
  SwapChain(const SwapChain&) = delete;
  SwapChain& operator=(const SwapChain&) = delete;

  const SwapChainDesc& GetDesc() const { return desc_; }
  // A new reference to buffer `index`.
  HRESULT GetBuffer(uint32_t index, REFIID iid, void** buffer) const;
  uint32_t GetCurrentBackBufferIndex() const { return back_buffer_; }
  // Every buffer reference the caller took must be released first
  // (kErrorInvalidCall otherwise). A count of 0 and DXGI_FORMAT_UNKNOWN keep
  // the current ones; a size of 0 stays invalid.
  HRESULT ResizeBuffers(uint32_t buffer_count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                        uint32_t flags);
  // Shows the current back buffer; kErrorDeviceRemoved after a device loss,
  // kErrorInvalidCall for the tearing flag on a swap chain made without it
  // or with vertical sync.
  HRESULT Present(uint32_t sync_interval, uint32_t flags);

  // What the surface offers and what the last present used.
  const std::vector<VkPresentModeKHR>& offered_present_modes() const { return present_modes_; }
  VkPresentModeKHR current_present_mode() const { return vk_mode_; }
  VkExtent2D surface_extent() const { return vk_extent_; }
  uint64_t present_count() const { return present_count_; }
  // Whether the last present stretched the back buffer over the image.
  bool last_present_stretched() const { return last_present_stretched_; }

 private:
  struct Functions;
  SwapChain() = default;
  HRESULT CreateBuffers(std::string* error);
  // Makes the Vulkan swapchain again for the mode and the surface's size.
  HRESULT RecreateVulkanSwapchain(VkPresentModeKHR mode);
  void DestroyVulkanImages();
  bool WaitForFence(VkFence fence);
  bool IsDeviceRemoved() const;
  // The root signature, the pipeline for the image's format and the view
  // heaps of the stretch, made at the first present that needs them.
  bool EnsureStretchObjects(DXGI_FORMAT format);
  // Records the stretch of `source` over `target` (in the render target
  // state) into the copy list, with view slot `slot`.
  void RecordStretch(ID3D12Resource* source, ID3D12Resource* target, DXGI_FORMAT format, uint32_t slot);

  const Factory* factory_ = nullptr;
  std::unique_ptr<Functions> f_;
  ComPtr<ID3D12Device> device_;
  ComPtr<ID3D12CommandQueue> queue_;
  VkDevice vk_device_ = VK_NULL_HANDLE;
  VkPhysicalDevice vk_physical_device_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  SwapChainDesc desc_;

  std::vector<ComPtr<ID3D12Resource>> buffers_;
  uint32_t back_buffer_ = 0;
  uint64_t present_count_ = 0;
  bool last_present_stretched_ = false;

  // Copies from the back buffer into the Vulkan images.
  D3D12SubmissionTracker copy_tracker_;
  std::array<ComPtr<ID3D12CommandAllocator>, 3> copy_allocators_;
  ComPtr<ID3D12GraphicsCommandList> copy_list_;

  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  std::vector<VkPresentModeKHR> present_modes_;
  VkFormat vk_format_ = VK_FORMAT_UNDEFINED;
  VkSwapchainKHR vk_swapchain_ = VK_NULL_HANDLE;
  VkPresentModeKHR vk_mode_ = VK_PRESENT_MODE_FIFO_KHR;
  VkExtent2D vk_extent_ = {};
  bool vk_outdated_ = false;
  std::vector<ComPtr<ID3D12Resource>> vk_images_;
  std::vector<VkSemaphore> vk_present_semaphores_;
  VkFence vk_acquire_fence_ = VK_NULL_HANDLE;

  // The stretch: one shader-visible view per copy allocator, one render
  // target view.
  ComPtr<ID3D12RootSignature> stretch_root_signature_;
  ComPtr<ID3D12PipelineState> stretch_pipeline_;
  DXGI_FORMAT stretch_format_ = DXGI_FORMAT_UNKNOWN;
  ComPtr<ID3D12DescriptorHeap> stretch_view_heap_;
  ComPtr<ID3D12DescriptorHeap> stretch_rtv_heap_;
  bool stretch_failed_ = false;
};

#endif

}  // namespace qel::gpu::d3d12::dxgi
