// The same PM4 streams on the Vulkan and the Direct3D 12 plug-ins, both on
// lavapipe, each loaded through the runtime's plug-in loader and driven
// only through the graphics driver interface: every guest memory range a
// stream writes (resolved textures, memory exports, occlusion counts) must
// hold the same bytes on both, apart from the listed known differences.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/conformance_streams.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/graphics_driver.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::ConformanceCase;
using testing::ConformanceLayout;

// Ranges whose bytes may differ between the back ends, and why.
struct KnownDifference {
  std::string_view case_name;
  std::string_view range_prefix;
  std::string_view cause;
};
constexpr KnownDifference kKnownDifferences[] = {
    {"", "", ""},
};

const KnownDifference* FindKnownDifference(std::string_view case_name, std::string_view range) {
  for (const KnownDifference& known : kKnownDifferences) {
    if (!known.cause.empty() && known.case_name == case_name && range.starts_with(known.range_prefix)) return &known;
  }
  return nullptr;
}

// What one back end left in the result ranges of every case.
struct BackendResults {
  std::vector<std::vector<std::vector<uint8_t>>> ranges;  // [case][range]
  std::vector<uint64_t> swaps;                            // per case
};

// The settings both back ends run the streams with: resolves and exports
// read back into guest memory at once, host occlusion queries, shaders
// translated before their draws, no storage.
void ApplySettings(std::string_view backend) {
  struct Value {
    const char* key;
    const char* value;
  };
  const Value values[] = {
      {"gpu.xenos.readback_resolve", "full"},       {"gpu.xenos.readback_memexport", "true"},
      {"gpu.xenos.readback_memexport_fast", "false"}, {"gpu.xenos.occlusion_query_enable", "true"},
      {"gpu.xenos.async_shader_compilation", "false"}, {"gpu.xenos.store_shaders", "false"},
      {"gpu.vulkan.readback_resolve", "true"},      {"gpu.vulkan.readback_memexport", "true"},
      {"gpu.d3d12.readback_resolve", "true"},       {"gpu.d3d12.readback_memexport", "true"},
      // Bindful: lavapipe faults executing draws of the bindless layout
      // under vkd3d.
      {"gpu.d3d12.bindless", "false"},              {"gpu.d3d12.adapter", "-2"},
  };
  for (const Value& v : values) {
    const std::string_view key = v.key;
    if (!key.starts_with("gpu.xenos.") && !key.starts_with(fmt::format("gpu.{}.", backend))) continue;
    auto setting = GetSettingsRegistry().Find(key);
    ASSERT_TRUE(setting) << key;
    auto set = (*setting)->SetFromCode(v.value);
    ASSERT_TRUE(set) << key << ": " << set.error().message;
  }
}

class BackendConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::SelectLavapipe()) << "lavapipe (mesa-vulkan-drivers) is not installed";
    std::string error;
    cases_ = testing::BuildConformanceCases(error);
    ASSERT_FALSE(cases_.empty()) << error;
  }

  // Loads nothing: the loader holds both plug-ins; runs every case on the
  // driver `name` and takes it down again.
  void Run(app::PluginLoader& loader, std::string_view name, BackendResults& out) {
    auto created = loader.CreateDriver(DriverKind::kGraphics, name);
    ASSERT_TRUE(created) << created.error().message;
    auto& driver = static_cast<IXenosGraphicsDriver&>(**created).AsXenosDriver();
    app::DriverContext context(&GetSettingsRegistry());
    auto initialized = driver.Initialize(context);
    ASSERT_TRUE(initialized) << initialized.error().message;
    ApplySettings(name);
    if (HasFatalFailure()) return;

    app::testing::FakePhysicalMemory memory;
    app::testing::FakeWriteWatch watch;
    app::testing::FakeGuestInterrupts interrupts;
    auto attached = driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory, watch, interrupts);
    ASSERT_TRUE(attached) << attached.error().message;
    driver.InitializeRingBuffer(ConformanceLayout::kRing, ConformanceLayout::kRingSizeExponent);
    testing::Pm4Builder ring(memory.data(), ConformanceLayout::kRing,
                             1u << (ConformanceLayout::kRingSizeExponent + 3));

    const auto place = [&](uint32_t address, const uint8_t* bytes, size_t size) {
      std::memcpy(memory.data() + address, bytes, size);
      watch.SimulateWrite({address, uint32_t(size)});
    };
    for (uint32_t i = 0; i < cases_.size(); ++i) {
      const ConformanceCase& c = cases_[i];
      SCOPED_TRACE(fmt::format("{} on {}", c.name, name));
      for (const testing::GuestData& data : c.data) place(data.address, data.bytes.data(), data.bytes.size());
      for (const testing::ResultRange& range : c.results) {
        const std::vector<uint8_t> fill(range.length, testing::kResultFill);
        place(range.address, fill.data(), fill.size());
      }
      place(ConformanceLayout::kStream, c.stream.data(), c.stream.size());
      const uint64_t swaps = driver.GetSwapCount();
      ring.Type3(xenos::pm4::INDIRECT_BUFFER, {ConformanceLayout::kStream, uint32_t(c.stream.size() / 4)})
          .Type3(xenos::pm4::MEM_WRITE, {ConformanceLayout::kFence, i + 1});
      driver.WriteRegister(xenos::reg::CP_RB_WPTR, ring.words());
      // The fence word is written after the case's last packet has run.
      std::atomic_ref<uint32_t> fence(*reinterpret_cast<uint32_t*>(memory.data() + ConformanceLayout::kFence));
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (fence.load(std::memory_order_acquire) != i + 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(fence.load(std::memory_order_acquire), i + 1) << "the stream did not finish";
      auto& ranges = out.ranges.emplace_back();
      for (const testing::ResultRange& range : c.results) {
        ranges.emplace_back(memory.data() + range.address, memory.data() + range.address + range.length);
      }
      out.swaps.push_back(driver.GetSwapCount() - swaps);
    }
    driver.DetachTitle();
    driver.Shutdown();
    created->reset();
  }

  std::vector<ConformanceCase> cases_;
};

// Where two results first differ, and a few words around it.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  const size_t word = i & ~size_t{3};
  std::string text = fmt::format("first at byte {} of {}:", i, a.size());
  for (const auto* bytes : {&a, &b}) {
    text += bytes == &a ? " vulkan" : "; d3d12";
    for (size_t w = word; w < std::min(word + 16, bytes->size()); w += 4) {
      uint32_t value;
      std::memcpy(&value, bytes->data() + w, 4);
      text += fmt::format(" {:08X}", value);
    }
  }
  size_t count = 0;
  for (size_t j = 0; j < a.size(); ++j) count += a[j] != b[j];
  return text + fmt::format(" ({} bytes differ)", count);
}

TEST_F(BackendConformanceTest, BothBackEndsLeaveTheSameGuestMemoryForEveryStream) {
  qel::testing::ScopedSettingsRegistry registry;
  app::ModuleHost host;
  app::PluginLoader loader(host);
  for (const char* path : {VULKAN_GPU_PLUGIN, D3D12_GPU_PLUGIN}) {
    auto plugin = loader.Load(path);
    ASSERT_TRUE(plugin) << path << ": " << plugin.error().message;
  }
  BackendResults vulkan, d3d12;
  ASSERT_NO_FATAL_FAILURE(Run(loader, "vulkan", vulkan));
  ASSERT_NO_FATAL_FAILURE(Run(loader, "d3d12", d3d12));
  ASSERT_EQ(vulkan.ranges.size(), cases_.size());
  ASSERT_EQ(d3d12.ranges.size(), cases_.size());

  std::vector<const KnownDifference*> seen;
  for (size_t i = 0; i < cases_.size(); ++i) {
    const ConformanceCase& c = cases_[i];
    EXPECT_EQ(vulkan.swaps[i], c.swaps) << c.name << " on vulkan";
    EXPECT_EQ(d3d12.swaps[i], c.swaps) << c.name << " on d3d12";
    for (size_t r = 0; r < c.results.size(); ++r) {
      const testing::ResultRange& range = c.results[r];
      const auto& a = vulkan.ranges[i][r];
      const auto& b = d3d12.ranges[i][r];
      const auto unwritten = [](const std::vector<uint8_t>& bytes) {
        return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == testing::kResultFill; });
      };
      if (range.written) {
        EXPECT_FALSE(unwritten(a)) << c.name << ": " << range.name << " not written on vulkan";
        EXPECT_FALSE(unwritten(b)) << c.name << ": " << range.name << " not written on d3d12";
      }
      if (a == b) continue;
      if (const KnownDifference* known = FindKnownDifference(c.name, range.name)) {
        if (std::ranges::find(seen, known) == seen.end()) seen.push_back(known);
        continue;
      }
      ADD_FAILURE() << c.name << ": " << range.name << ": " << FirstDifference(a, b);
    }
  }
  // A known difference that no longer shows is taken off the table.
  for (const KnownDifference& known : kKnownDifferences) {
    if (known.cause.empty()) continue;
    EXPECT_NE(std::ranges::find(seen, &known), seen.end())
        << known.case_name << ": " << known.range_prefix << " no longer differs";
  }
  loader.Shutdown();
}

}  // namespace
}  // namespace qel::gpu
