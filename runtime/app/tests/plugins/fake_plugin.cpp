// A plug-in written by hand against the runtime's declarations, built in
// variants that each get one thing wrong (or, FAKE_PLUGIN_GOOD, nothing).

#include <cstring>
#include <memory>

#include "runtime/app/host_interfaces.h"
#include "runtime/app/plugin_interfaces.h"

namespace {

class FakeDriver final : public qel::IDriver {
 public:
  std::string_view GetName() const override { return "fake"; }
  qel::Expected<> Initialize(qel::IDriverContext&) override { return {}; }
  void Shutdown() override {}
};

std::unique_ptr<qel::IDriver> CreateFakeDriver() { return std::make_unique<FakeDriver>(); }

constexpr qel::InterfaceId kProvided[] = {qel::IDriverModule::kId};
constexpr qel::DriverDescriptor kDrivers[] = {
    qel::DriverDescriptor::Make(qel::DriverKind::kInput, "fake", 0, &CreateFakeDriver)};

class FakeModule final : public qel::IModule, public qel::IDriverModule {
 public:
  std::string_view GetName() const override { return "fake-plugin"; }
  std::span<const qel::InterfaceId> GetRequiredInterfaces() const override { return {}; }
  std::span<const qel::InterfaceId> GetProvidedInterfaces() const override { return kProvided; }
  qel::Expected<> Initialize(qel::IModuleHost&) override {
#if defined(FAKE_PLUGIN_FAILING_INIT)
    // Fails before the count below goes up. The message carries no module name, although the
    // loader test expects "fake-plugin: " in front of it.
    return qel::MakeError(qel::kErrorBackendUnavailable, "no device here");
#else
    ++initialized;
    return {};
#endif
  }
  void Shutdown() override { ++shut_down; }
  qel::Expected<> Start() override { return {}; }
  void Stop() override {}
  void* QueryInterface(std::string_view, uint32_t) override { return nullptr; }
  std::span<const qel::DriverDescriptor> GetDrivers() const override { return kDrivers; }

  int initialized = 0;
  int shut_down = 0;
};

// One instance serves the whole library, so its counts carry over for as long as the library stays
// loaded. The loader test therefore compares them with earlier values, not with zero.
FakeModule g_module;

#if defined(FAKE_PLUGIN_OLD_MODULE)
// The factory below then answers for version 1 alone, and a request for version 2 gets null.
constexpr uint32_t kModuleVersion = 1;
#else
constexpr uint32_t kModuleVersion = 2;
#endif

}  // namespace

extern "C" {

const char* QelBuildIdentity() {
#if defined(FAKE_PLUGIN_FOREIGN_IDENTITY)
  return "some other runtime";
#else
  return qel::kBuildIdentity;
#endif
}

void* QelCreateInterface(const char* name, uint32_t version) {
  // The cast to the interface must come before the conversion to void*. The module has two
  // interface bases at different addresses, and the caller turns the pointer back into exactly the
  // one it named.
  if (std::strcmp(name, "qel::IModule") == 0 && version == kModuleVersion) return static_cast<qel::IModule*>(&g_module);
  if (std::strcmp(name, "qel::IDriverModule") == 0 && version == 1) return static_cast<qel::IDriverModule*>(&g_module);
  return nullptr;
}

// Writes at most `capacity` entries but returns the full count, so a caller with capacity 0 learns
// the size needed and `out` is not touched.
uint32_t QelEnumerateInterfaces(qel::InterfaceId* out, uint32_t capacity) {
  const qel::InterfaceId ids[] = {{"qel::IModule", kModuleVersion}, qel::IDriverModule::kId};
  for (uint32_t i = 0; i < capacity && i < 2; ++i) out[i] = ids[i];
  return 2;
}

// Lets the test see what the loader did to the module.
int FakePluginInitializeCount() { return g_module.initialized; }
int FakePluginShutdownCount() { return g_module.shut_down; }

}  // extern "C"
