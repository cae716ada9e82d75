// An input plug-in built from the module code, with a driver that does nothing.

#include <memory>

#include "gpu/core/plugin_module.h"
#include "runtime/app/host_interfaces.h"

namespace qel::hid::test {

class TestInputDriver final : public IDriver {
 public:
  std::string_view GetName() const override { return "test"; }
  Expected<> Initialize(IDriverContext&) override { return {}; }
  void Shutdown() override {}
};

std::unique_ptr<IDriver> CreateTestDriver() { return std::make_unique<TestInputDriver>(); }

constexpr DriverDescriptor kDrivers[] = {DriverDescriptor::Make(DriverKind::kInput, "test", 0, &CreateTestDriver)};
constexpr plugin::ModuleTraits kTraits{"qelhid-test", plugin::kHidMemoryTag, "HID", {}, kDrivers};

class TestInputProvider final : public plugin::PluginModule<kTraits> {};

}  // namespace qel::hid::test

QEL_PLUGIN_MODULE(qel::hid::test::TestInputProvider)
