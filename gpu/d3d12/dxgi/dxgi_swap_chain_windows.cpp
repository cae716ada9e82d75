// The swap-chain part of DXGI on Windows: the system's flip swap chain on a
// Win32 window.

#include <string>

#include "gpu/d3d12/dxgi/dxgi_factory.h"
#include "gpu/d3d12/dxgi/dxgi_swap_chain.h"

namespace qel::gpu::d3d12::dxgi {

// Makes a flip-model swap chain on a Win32 window through DXGI and forwards buffer access,
// resizing and presenting to it. Create is the only way to get an object, and it writes the
// caller's pointer only once the version 3 interface is held, so the other methods use that
// interface without a null check. A copy of the description is kept beside it for GetDesc and
// follows each successful resize.
HRESULT SwapChain::Create(const Factory& factory, ID3D12CommandQueue* queue, const SwapChainWindow& window,
                          const SwapChainDesc& desc, std::unique_ptr<SwapChain>* swap_chain, std::string* error) {
  const auto fail = [&](HRESULT result, std::string what) {
    if (error) *error = std::move(what);
    return result;
  };
  if (window.kind != SwapChainWindow::Kind::kWin32 || !window.window) {
    return fail(E_INVALIDARG, "the window is not a Win32 window");
  }
  const HWND hwnd = reinterpret_cast<HWND>(window.window);
  DXGI_SWAP_CHAIN_DESC1 d = {};
  d.Width = desc.width;
  d.Height = desc.height;
  d.Format = desc.format;
  d.Stereo = FALSE;
  // Flip-model swap chains take only single-sampled buffers, so multisampled rendering has to be
  // resolved before it reaches one.
  d.SampleDesc.Count = 1;
  d.SampleDesc.Quality = 0;
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = desc.buffer_count;
  d.Scaling = desc.scaling == Scaling::kNone ? DXGI_SCALING_NONE : DXGI_SCALING_STRETCH;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  d.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  d.Flags = desc.flags;
  ComPtr<IDXGISwapChain1> swap_chain1;
  const HRESULT created = factory.dxgi_factory()->CreateSwapChainForHwnd(queue, hwnd, &d, nullptr, nullptr,
                                                                         swap_chain1.ReleaseAndGetAddressOf());
  // A success code with a null pointer becomes E_FAIL, so a failed creation can't return success.
  if (FAILED(created) || !swap_chain1) {
    return fail(FAILED(created) ? created : E_FAIL, "Failed to create a swap chain for the HWND");
  }
  // The window's Alt+Enter is the program's, not DXGI's.
  factory.dxgi_factory()->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
  // The constructor is private, which std::make_unique could not call.
  std::unique_ptr<SwapChain> made(new SwapChain());
  made->swap_chain_ = swap_chain1.As<IDXGISwapChain3>(IID_IDXGISwapChain3);
  if (!made->swap_chain_) return fail(E_NOINTERFACE, "Failed to get version 3 of the swap chain interface");
  made->desc_ = desc;
  *swap_chain = std::move(made);
  return S_OK;
}

SwapChain::~SwapChain() = default;

// The caller owns the reference it gets and must release it before ResizeBuffers, which DXGI
// refuses while buffers are still referenced.
HRESULT SwapChain::GetBuffer(uint32_t index, REFIID iid, void** buffer) const {
  return swap_chain_->GetBuffer(index, iid, buffer);
}

uint32_t SwapChain::GetCurrentBackBufferIndex() const { return swap_chain_->GetCurrentBackBufferIndex(); }

HRESULT SwapChain::ResizeBuffers(uint32_t buffer_count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                 uint32_t flags) {
  const HRESULT result = swap_chain_->ResizeBuffers(buffer_count, width, height, format, flags);
  // After a failure the description still matches the unchanged buffers. With three buffers, a
  // resize to 1280 by 720 with count 0 and DXGI_FORMAT_UNKNOWN keeps the count at 3 and the
  // format, while size and flags are replaced.
  if (SUCCEEDED(result)) {
    if (buffer_count) desc_.buffer_count = buffer_count;
    desc_.width = width;
    desc_.height = height;
    if (format != DXGI_FORMAT_UNKNOWN) desc_.format = format;
    desc_.flags = flags;
  }
  return result;
}

HRESULT SwapChain::Present(uint32_t sync_interval, uint32_t flags) { return swap_chain_->Present(sync_interval, flags); }

}  // namespace qel::gpu::d3d12::dxgi
