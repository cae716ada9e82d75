#pragma once

#include <cstdint>
#include <memory>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/kernel/kernel.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"

namespace qel::kernel {

// Why a launched title ended. 0 is the title's own end (it returned from its
// entry or asked to leave); other values are endings the runtime imposed.
enum class TitleExitReason : uint32_t {
  kExited = 0,
  kTerminated = 1,
};

// One launched title: its guest memory, the image bound to it (the lookup
// table filled) and the kernel its code calls. One exists at a time, like the
// binding and the kernel it holds; ending it joins the title's threads.
class TitleRuntime : NonCopyable {
 public:
  struct Config {
    KernelConfig kernel;
  };

  static Expected<std::unique_ptr<TitleRuntime>> Create(const ppc::PPCImage& image, const Config& config = {});
  ~TitleRuntime();

  ppc::GuestMemory& GetMemory() { return *memory_; }
  uint8_t* GetMemoryBase() const { return memory_->base(); }
  const ppc::ImageBinding& GetBinding() const { return *binding_; }
  Kernel& GetKernel() { return *kernel_; }
  TitleFileSystem& GetFileSystem() { return kernel_->file_system(); }
  // The player's language as the console reports it (1-12).
  uint32_t GetUserLanguage() const { return kernel_->config().language; }

 private:
  TitleRuntime() = default;

  // Released in reverse: the kernel (its threads) first, the memory last.
  std::unique_ptr<ppc::GuestMemory> memory_;
  std::unique_ptr<ppc::ImageBinding> binding_;
  std::unique_ptr<Kernel> kernel_;
};

}  // namespace qel::kernel
