/*
 * Loads the test GPU and input plug-ins through a PluginLoader and checks what they show to the
 * host: names, interfaces, drivers, exported functions, memory tags and counters. What the host
 * offers has to be in place before Load, because the GPU module picks up the graphics settings
 * while it is being loaded. The counters, the tags and the log sink belong to the process and not
 * to a fixture, so the tests compare with a reading taken beforehand and do not assume a fresh
 * start.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <string>
#include <vector>

#include "gpu/core/plugin_module.h"
#include "runtime/app/graphics_system.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/log.h"
#include "runtime/base/memory.h"

namespace qel {
namespace {

using GraphicsSettingsQuery = gpu::GraphicsSettings* (*)();

// Keeps each log line as "category/level: message", so a test can pick out one category by its
// prefix. The text is copied because the view is only good for the length of the call.
class CapturingSink : public log::LogSink {
 public:
  void Write(const log::LogCategory& category, int level, std::string_view message) override {
    lines.push_back(std::string(category.Name()) + "/" + std::to_string(level) + ": " + std::string(message));
  }
  std::vector<std::string> lines;
};

class PluginModuleTest : public ::testing::Test {
 protected:
  // Looks up an export by name and casts it to F. Nothing checks the cast, so F has to match the
  // export's real signature. A missing symbol is recorded as a failure and comes back as null.
  template <class F>
  F Export(const app::LoadedPlugin& plugin, const char* name) {
    void* symbol = app::FindPluginSymbol(plugin.library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }

  // Both members outlive the loaders, which are locals of the test bodies and keep working with
  // this host.
  app::ModuleHost host_;
  app::testing::FakeGraphicsSystem graphics_;
};

TEST_F(PluginModuleTest, GpuPluginLoadsAndCreatesItsDriver) {
  host_.Offer<gpu::IGraphicsSystem>(graphics_);
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(TEST_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;

  IModule& module = *(*plugin)->module;
  EXPECT_EQ(module.GetName(), "qelgpu-xenos-test");
  EXPECT_EQ(std::vector<InterfaceId>(module.GetRequiredInterfaces().begin(), module.GetRequiredInterfaces().end()),
            std::vector<InterfaceId>{gpu::IGraphicsSystem::kId});
  EXPECT_EQ(std::vector<InterfaceId>(module.GetProvidedInterfaces().begin(), module.GetProvidedInterfaces().end()),
            std::vector<InterfaceId>{IDriverModule::kId});
  // The plug-in enumerates IModule as well, while the module's own list of provided interfaces
  // above has only the driver interface.
  EXPECT_EQ((*plugin)->interfaces, (std::vector<InterfaceId>{IModule::kId, IDriverModule::kId}));
  EXPECT_TRUE(module.Start());

  auto descriptor = loader.FindDriver(DriverKind::kGraphics, "test");
  ASSERT_TRUE(descriptor);
  EXPECT_EQ((*descriptor)->flag, 1u);
  EXPECT_EQ((*plugin)->drivers->GetDrivers().size(), 1u);

  // The module named its memory tag, and the plug-in's allocations carry it.
  EXPECT_EQ(memory::GetTagName(plugin::kGpuMemoryTag), "GPU");
  // The module may hold tagged blocks of its own, so the driver's share is measured as a
  // difference. The inner scope destroys the driver while the loader is still alive, and the count
  // then has to be back at this value.
  const uint64_t live_before = memory::GetTagCounters(plugin::kGpuMemoryTag).live_blocks;
  {
    auto driver = loader.CreateDriver(DriverKind::kGraphics, "test");
    ASSERT_TRUE(driver) << driver.error().message;
    EXPECT_EQ((*driver)->GetName(), "test");
    EXPECT_GT(memory::GetTagCounters(plugin::kGpuMemoryTag).live_blocks, live_before);
  }
  EXPECT_EQ(memory::GetTagCounters(plugin::kGpuMemoryTag).live_blocks, live_before);
}

TEST_F(PluginModuleTest, AnswersInterfaceQueriesByWholeNameAndVersion) {
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(TEST_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  auto create = Export<CreateInterfaceFunction>(**plugin, kCreateInterfaceExport);
  auto enumerate = Export<EnumerateInterfacesFunction>(**plugin, kEnumerateInterfacesExport);
  auto identity = Export<BuildIdentityFunction>(**plugin, kBuildIdentityExport);
  ASSERT_TRUE(create && enumerate && identity);
  EXPECT_STREQ(identity(), kBuildIdentity);

  IModule* module = (*plugin)->module;
  IDriverModule* drivers = (*plugin)->drivers;
  // `expected` is the address of the interface itself. An object that implements both interfaces
  // can have a different address for each, so the two are kept apart.
  struct Query {
    const char* name;
    uint32_t version;
    void* expected;
  };
  // Both name and version have to match exactly: another version, a host interface, a shortened
  // name and a lengthened one are each answered with null, and so is a null name.
  const Query queries[] = {
      {"qel::IModule", 2, module},
      {"qel::IDriverModule", 1, drivers},
      {"qel::IModule", 1, nullptr},
      {"qel::IDriverModule", 2, nullptr},
      {"qel::gpu::IGraphicsSystem", 5, nullptr},
      {"qel::IModul", 2, nullptr},
      {"qel::IModule2", 2, nullptr},
      {"", 2, nullptr},
      {nullptr, 2, nullptr},
  };
  for (const Query& q : queries) {
    // Streaming a null `const char*` is undefined behaviour, hence the substitute text for the
    // null row.
    EXPECT_EQ(create(q.name, q.version), q.expected) << (q.name ? q.name : "(null)") << " " << q.version;
  }
  // The module itself hands out only its driver list.
  EXPECT_EQ(module->QueryInterface("qel::IDriverModule", 1), drivers);
  // The same name and version succeed through the export above; the module's own query does not
  // hand out the module.
  EXPECT_EQ(module->QueryInterface("qel::IModule", 2), nullptr);
  EXPECT_EQ(module->QueryInterface("qel::IDriverModule", 2), nullptr);

  const InterfaceId sentinel{"untouched", 99};
  InterfaceId out[3] = {sentinel, sentinel, sentinel};
  // The return value is the total number of interfaces, whatever the capacity, and no more than
  // the capacity is written. A caller can therefore ask with 0 and a null buffer first, then size
  // its array. With room for 1, out[1] keeps the sentinel; with room for 3, out[2] does.
  EXPECT_EQ(enumerate(out, 0), 2u);
  EXPECT_EQ(out[0], sentinel);
  EXPECT_EQ(enumerate(nullptr, 0), 2u);
  EXPECT_EQ(enumerate(out, 1), 2u);
  EXPECT_EQ(out[0], IModule::kId);
  EXPECT_EQ(out[1], sentinel);
  EXPECT_EQ(enumerate(out, 3), 2u);
  EXPECT_EQ(out[1], IDriverModule::kId);
  EXPECT_EQ(out[2], sentinel);
}

TEST_F(PluginModuleTest, TakesTheHostGraphicsSettingsWhenOffered) {
  {
    // A host without a graphics system still initialises the plug-in.
    app::PluginLoader loader(host_);
    auto plugin = loader.Load(TEST_GPU_PLUGIN);
    ASSERT_TRUE(plugin) << plugin.error().message;
    EXPECT_EQ(Export<GraphicsSettingsQuery>(**plugin, "QelTestGraphicsSettings")(), nullptr);
  }
  host_.Offer<gpu::IGraphicsSystem>(graphics_);
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(TEST_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  auto settings = Export<GraphicsSettingsQuery>(**plugin, "QelTestGraphicsSettings");
  // The same address is expected, so the module works on the host's own settings and sees later
  // changes to them.
  EXPECT_EQ(settings(), &graphics_.settings);
  loader.Shutdown();
  EXPECT_EQ(settings(), nullptr) << "the module lets go of the settings at shutdown";
}

// The GPU counters are registered once per process: a name taken already (by
// an earlier GPU module: the null one loads after a Vulkan one that failed)
// is shared without a warning, and a second GPU module adds nothing.
TEST_F(PluginModuleTest, RegistersTheGpuCountersOnceWhateverModulesLoad) {
  (void)memory::RegisterCounter("vertices_processed", 0);
  // An earlier test in this process may have loaded the plug-in already. The names present now
  // decide which ones count as new below.
  std::vector<std::string> taken;
  for (const memory::CounterInfo& counter : memory::GetCounters()) taken.push_back(counter.name);

  CapturingSink sink;
  log::LogSink* previous = log::SetSink(&sink);
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(TEST_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  const auto counters = memory::GetCounters();
  app::PluginLoader second(host_);
  auto again = second.Load(TEST_GPU_PLUGIN);
  log::SetSink(previous);
  ASSERT_TRUE(again) << again.error().message;

  std::vector<std::string> gpu_lines;
  // Loading may log under other categories too; only lines of the "gpu" category matter here.
  std::ranges::copy_if(sink.lines, std::back_inserter(gpu_lines),
                       [](const std::string& line) { return line.starts_with("gpu/"); });
  EXPECT_EQ(gpu_lines, std::vector<std::string>{}) << "no counter is registered twice";
  EXPECT_EQ(memory::GetCounters().size(), counters.size()) << "the second module adds none";

  // Every counter exists, and those new to the table came in the given order.
  std::vector<std::string> added;
  // New counters are appended to the table, so those added by the load start at the old size.
  for (size_t i = taken.size(); i < counters.size(); ++i) added.push_back(counters[i].name);
  std::vector<std::string> expected_added;
  for (std::string_view name : plugin::kGpuCounterNames) {
    if (std::ranges::find(taken, name) == taken.end()) expected_added.emplace_back(name);
  }
  EXPECT_EQ(added, expected_added);
  EXPECT_TRUE(std::ranges::all_of(counters, [](const memory::CounterInfo& c) { return c.type == 0; }));
}

// The graphics system is offered to show that the input module still asks for no interface and
// registers no counters.
TEST_F(PluginModuleTest, InputPluginNamesItsTagAndNothingMore) {
  host_.Offer<gpu::IGraphicsSystem>(graphics_);
  const size_t counters_before = memory::GetCounters().size();
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(TEST_INPUT_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  EXPECT_EQ((*plugin)->module->GetName(), "qelhid-test");
  EXPECT_TRUE((*plugin)->module->GetRequiredInterfaces().empty());
  EXPECT_EQ(memory::GetTagName(plugin::kHidMemoryTag), "HID");
  EXPECT_EQ(memory::GetCounters().size(), counters_before);
  auto descriptor = loader.FindDriver(DriverKind::kInput, "test");
  ASSERT_TRUE(descriptor);
  EXPECT_EQ((*descriptor)->flag, 0u);
  // Drivers are looked up by kind as well as name: "test" exists here, but as an input driver.
  EXPECT_FALSE(loader.FindDriver(DriverKind::kGraphics, "test"));
}

}  // namespace
}  // namespace qel
