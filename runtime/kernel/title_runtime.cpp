#include "runtime/kernel/title_runtime.h"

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
  return runtime;
}

TitleRuntime::~TitleRuntime() {
  kernel_.reset();
  binding_.reset();
  memory_.reset();
}

}  // namespace qel::kernel
