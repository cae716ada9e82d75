// A GPU plug-in built from the module code, with a driver that does nothing.

#include <memory>
#include <vector>

#include "gpu/core/host_graphics_settings.h"
#include "gpu/core/plugin_module.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu::test {

class TestXenosGraphicsDriver final : public IDriver {
 public:
  std::string_view GetName() const override { return "test"; }
  Expected<> Initialize(IDriverContext&) override { return {}; }
  void Shutdown() override {}

 private:
  std::vector<uint32_t> registers_ = std::vector<uint32_t>(64);
};

std::unique_ptr<IDriver> CreateTestDriver() { return std::make_unique<TestXenosGraphicsDriver>(); }

constexpr DriverDescriptor kDrivers[] = {DriverDescriptor::Make(DriverKind::kGraphics, "test", 1, &CreateTestDriver)};
constexpr plugin::ModuleTraits kTraits{"qelgpu-xenos-test", plugin::kGpuMemoryTag, "GPU",
                                       plugin::kGpuRequiredInterfaces, kDrivers};

class TestXenosProvider final : public plugin::PluginModule<kTraits> {};

}  // namespace qel::gpu::test

QEL_PLUGIN_MODULE(qel::gpu::test::TestXenosProvider)

// For the test: the host graphics settings the module installed.
QEL_PLUGIN_EXPORT qel::gpu::GraphicsSettings* QelTestGraphicsSettings() { return qel::gpu::GetGraphicsSettings(); }
