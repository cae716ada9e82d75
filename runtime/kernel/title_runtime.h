#pragma once

#include <cstdint>
#include <memory>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/title_graphics.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"

namespace qel::kernel {

// One launched title: its guest memory, the image bound to it (the lookup
// table filled) and the kernel its code calls. One exists at a time, like the
// binding and the kernel it holds; ending it joins the title's threads.
class TitleRuntime : NonCopyable {
 public:
  struct Config {
    KernelConfig kernel;
    // The graphics driver the title attaches to (none: no graphics) and the
    // title as the driver sees it.
    gpu::IXenosGraphicsDriver* graphics_driver = nullptr;
    TitleInfo title{0, 1280, 720, 60.0f};
  };
  // The guest stack of the graphics interrupt callback.
  static constexpr uint32_t kCallbackStackSize = 0x10000;

  static Expected<std::unique_ptr<TitleRuntime>> Create(const ppc::PPCImage& image, const Config& config);
  static Expected<std::unique_ptr<TitleRuntime>> Create(const ppc::PPCImage& image);
  ~TitleRuntime();

  ppc::GuestMemory& GetMemory() { return *memory_; }
  uint8_t* GetMemoryBase() const { return memory_->base(); }
  const ppc::ImageBinding& GetBinding() const { return *binding_; }
  Kernel& GetKernel() { return *kernel_; }
  // Guest memory with the heaps' page protection (views, read-only spans,
  // copies, allocations).
  GuestMemory& GetGuestMemory() { return kernel_->guest_memory(); }
  TitleGraphics& GetGraphics() { return *graphics_; }
  TitleFileSystem& GetFileSystem() { return kernel_->file_system(); }
  // The player's language as the console reports it (1-12).
  uint32_t GetUserLanguage() const { return kernel_->config().language; }

 private:
  TitleRuntime() = default;

  // Released in reverse: the graphics detach first (no interrupt reaches the
  // guest once the kernel ends), then the kernel's threads end, the graphics
  // services go, the memory last.
  std::unique_ptr<ppc::GuestMemory> memory_;
  std::unique_ptr<ppc::ImageBinding> binding_;
  std::unique_ptr<TitleGraphics> graphics_;
  std::unique_ptr<Kernel> kernel_;
};

}  // namespace qel::kernel
