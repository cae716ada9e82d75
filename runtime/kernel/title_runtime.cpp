/*
 * Builds a running title in dependency order, guest memory, image binding, kernel, then graphics,
 * and takes it down again. Each step uses what the earlier ones stored in the runtime, and a
 * failed step returns its error while the destructor releases whatever was already made.
 */
#include "runtime/kernel/title_runtime.h"

#include <cstring>

namespace qel::kernel {

Expected<std::unique_ptr<TitleRuntime>> TitleRuntime::Create(const ppc::PPCImage& image, const Config& config) {
  std::unique_ptr<TitleRuntime> runtime(new TitleRuntime());
  auto memory = ppc::GuestMemory::Create();
  if (!memory) return std::unexpected(std::move(memory.error()));
  runtime->memory_ = std::move(*memory);
  auto binding = ppc::ImageBinding::Bind(image, *runtime->memory_);
  if (!binding) return std::unexpected(std::move(binding.error()));
  runtime->binding_ = std::move(*binding);
  auto kernel = Kernel::Create(*runtime->memory_, config.kernel);
  if (!kernel) return std::unexpected(std::move(kernel.error()));
  runtime->kernel_ = std::move(*kernel);
  // The title image (code, data and the lookup table) is readable guest memory too.
  runtime->kernel_->address_space().AddHeap(image.image_base, image.image_size, kProtectReadWrite);

  // One block of 0x11000 bytes holds the 0x10000-byte stack with the 4 KiB thread block directly
  // above it, and it is aligned to 4 KiB, so the thread block starts on a 4 KiB boundary too.
  const uint32_t stack =
      runtime->kernel_->AllocateHeap(kCallbackStackSize + TitleGraphics::kThreadBlockSize, TitleGraphics::kThreadBlockSize);
  if (stack == 0) return MakeError(kErrorFailed, "kernel: no guest stack for the graphics interrupt callback");
  std::memset(runtime->memory_->base() + stack, 0, kCallbackStackSize + TitleGraphics::kThreadBlockSize);
  auto graphics = TitleGraphics::Create(*runtime->memory_, config.graphics_driver,
                                        {config.title, stack, kCallbackStackSize});
  if (!graphics) return std::unexpected(std::move(graphics.error()));
  runtime->graphics_ = std::move(*graphics);
  return runtime;
}

Expected<std::unique_ptr<TitleRuntime>> TitleRuntime::Create(const ppc::PPCImage& image) {
  return Create(image, Config{});
}

TitleRuntime::~TitleRuntime() {
  // Null when Create failed before the graphics were made. Detaching comes before the kernel goes,
  // because an interrupt callback runs guest code that can call into the kernel.
  if (graphics_) graphics_->Detach();
  kernel_.reset();
  graphics_.reset();
  binding_.reset();
  memory_.reset();
}

}  // namespace qel::kernel
