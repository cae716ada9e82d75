// The game executable's entry. Until the application shell exists, it binds
// the guest image to a fresh guest memory, reports what it bound and exits.
#include <cstdio>
#include <exception>

#include "runtime/base/log.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"
#include "title/guest_image.h"

namespace {

qel::log::LogCategory g_core("core", "Core library, provider loading, settings and the app lifecycle");

int Run() {
  auto memory = qel::ppc::GuestMemory::Create();
  if (!memory) {
    QEL_LOG(g_core, qel::log::kError, "corvale: {}", memory.error().message);
    return 1;
  }
  auto binding = qel::ppc::ImageBinding::Bind(corvale::PpcImageDescriptor, **memory);
  if (!binding) {
    QEL_LOG(g_core, qel::log::kError, "corvale: {}", binding.error().message);
    return 1;
  }
  QEL_LOG(g_core, qel::log::kInfo, "corvale: guest image bound, {} guest functions, {} bytes of guest code",
          (*binding)->function_count(), corvale::FindGuestCodeSection().size());
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvale: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "corvale: unknown exception\n");
  }
  return 1;
}

// Ask switchable-graphics drivers for the discrete GPU.
extern "C" {
[[gnu::visibility("default"), gnu::used]] int NvOptimusEnablement = 1;
[[gnu::visibility("default"), gnu::used]] int AmdPowerXpressRequestHighPerformance = 1;
}
