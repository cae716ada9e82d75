#pragma once

// The Direct3D 12 declarations the back end is written against, in which the
// methods that return structures take a result pointer (the form that the
// callee's calling convention needs: WIDL_EXPLICIT_AGGREGATE_RETURNS):
// - on Windows, mingw-w64's headers of the system's Direct3D 12 and DXGI,
//   which the provider opens at run time (D3D12.dll, dxgi.dll);
// - elsewhere vkd3d's own headers, without prototypes, since nothing links
//   vkd3d either: the provider opens it at run time.
// The declarations that those headers lack come from d3d12_declarations.h.

#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#if defined(_WIN32)
#include <windows.h>
#include <d3d12.h>
#include <d3d12sdklayers.h>
#include <dxgi1_6.h>
#include <dxgidebug.h>
#else
#ifndef VKD3D_NO_PROTOTYPES
#define VKD3D_NO_PROTOTYPES
#endif
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vkd3d/vkd3d.h>
#endif

#include <utility>

#include "gpu/d3d12/d3d12_declarations.h"

namespace qel::gpu::d3d12 {

// An owning reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller holds.
  explicit ComPtr(T* pointer) : pointer_(pointer) {}
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
  }
  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: releases what is held first.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &pointer_;
  }
  void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
  // Another interface of the same object, or empty.
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> other;
    if (pointer_) pointer_->QueryInterface(iid, other.ReleaseAndGetVoidAddress());
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace qel::gpu::d3d12
