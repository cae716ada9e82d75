// The game executable's entry. Until the application shell exists, it reads
// the command line and the settings, binds the guest image to a fresh guest
// memory, reports what it bound and exits.
#include <cstdio>
#include <exception>

#include "runtime/base/cli.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"
#include "title/corvale_settings.h"
#include "title/guest_image.h"

namespace {

// A setting owner that can't be registered is fatal and makes Run return 1, but a settings file
// that fails to load only logs a warning and the run goes on.
bool ConfigureSettings(const qel::CLIArgList& args) {
  qel::SettingsRegistry& registry = qel::GetSettingsRegistry();
  for (qel::SettingOwner* owner : {static_cast<qel::SettingOwner*>(&qel::GetPathSettings()),
                                   static_cast<qel::SettingOwner*>(&corvale::GetSettings())}) {
    if (auto registered = registry.Register(*owner); !registered) {
      QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: {}", registered.error().message);
      return false;
    }
  }
  // The command line is applied before the path is read below, so that an option can choose which
  // settings file gets loaded. An empty path means no file is read.
  registry.ApplyCommandLine(args);
  const auto settings_file = qel::GetPathSettings().settings_file.GetResolved();
  if (!settings_file.empty()) {
    if (auto loaded = registry.Load(settings_file); !loaded) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: {}", loaded.error().message);
    }
  }
  return true;
}

int Run(const qel::CLIArgList& args) {
  if (!ConfigureSettings(args)) return 1;
  auto memory = qel::ppc::GuestMemory::Create();
  if (!memory) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: {}", memory.error().message);
    return 1;
  }
  // The binding works on the memory made above and is declared after it, so on return it is
  // destroyed first, while that memory still exists.
  auto binding = qel::ppc::ImageBinding::Bind(corvale::PpcImageDescriptor, **memory);
  if (!binding) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: {}", binding.error().message);
    return 1;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo,
          "corvale: guest image bound, {} guest functions, {} bytes of guest code, {} fps",
          (*binding)->function_count(), corvale::FindGuestCodeSection().size(), corvale::GetSettings().fps.Get());
  return 0;
}

}  // namespace

// Expected failures come back from Run as 1 after a log line. Exceptions, including those from
// parsing, go straight to stderr and fall through to the same exit code.
int main(int argc, char** argv) {
  try {
    const qel::CLIArgList args = qel::CLIArgList::Parse(argc, argv);
    return Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvale: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "corvale: unknown exception\n");
  }
  return 1;
}

// Ask switchable-graphics drivers for the discrete GPU.
extern "C" {
// The drivers look these variables up by name in the executable, and no code here refers to them.
// C linkage keeps the names plain, and the attributes keep the symbols present and exported.
[[gnu::visibility("default"), gnu::used]] int NvOptimusEnablement = 1;
[[gnu::visibility("default"), gnu::used]] int AmdPowerXpressRequestHighPerformance = 1;
}
