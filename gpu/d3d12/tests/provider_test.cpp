/*
 * Checks how a Direct3D 12 provider is set up: which adapter it takes, what it reports about the
 * device, what it logs, and what happens when a step fails. The fixture selects the software
 * driver before a test body runs and holds the settings that a body may change before it creates a
 * provider. TryCreate hands back either a provider or an error with a message, while Create turns
 * a failure into a null pointer and a call of the given callback. The log capture has to exist
 * before the provider is created, because the lines under test are written during that call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_library.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

class D3D12ProviderTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on to create
  // a provider on some other driver.
  void SetUp() override { ASSERT_TRUE(gpu::testing::SelectLavapipe()) << "lavapipe is not installed"; }
  D3D12Settings settings_;
};

TEST_F(D3D12ProviderTest, TheSoftwareAdapterGivesADeviceItsQueueAndTheFeatureLog) {
  if (const auto why = testing::WhyNoSoftwareAdapter()) GTEST_SKIP() << *why;
  qel::testing::LogCapture log;
  auto provider = D3D12Provider::TryCreate(testing::kLavapipeAdapter, settings_);
  ASSERT_TRUE(provider) << provider.error().message;
  // The first star opens the result and the second the pointer inside it, which is valid only
  // because the ASSERT above has passed.
  const D3D12Provider& p = **provider;
  EXPECT_NE(p.GetAdapterName().find("llvmpipe"), std::string::npos) << p.GetAdapterName();
  EXPECT_EQ(p.GetAdapterVendorID(), 0x0005u);
  EXPECT_FALSE(p.GetDriverVersion().empty());
  ASSERT_TRUE(p.GetDevice());
  ASSERT_TRUE(p.GetDirectQueue());
  D3D12_COMMAND_QUEUE_DESC queue = p.GetDirectQueue()->GetDesc();
  EXPECT_EQ(queue.Type, D3D12_COMMAND_LIST_TYPE_DIRECT);
  EXPECT_EQ(queue.Priority, D3D12_COMMAND_QUEUE_PRIORITY_HIGH) << "queue_priority 1";
  for (auto type : {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                    D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_TYPE_DSV}) {
    EXPECT_EQ(p.GetDescriptorSize(type), p.GetDevice()->GetDescriptorHandleIncrementSize(type));
  }
  // vkd3d answers the basic options; the newer queries keep their defaults.
  EXPECT_GE(p.GetResourceBindingTier(), 1u);
  EXPECT_FALSE(p.AreIndependentFrontAndBackStencilRefSupported());
  EXPECT_FALSE(p.IsPSSpecifiedStencilReferenceSupported()) << "the tests of the stencil bit passes skip with it";
  EXPECT_FALSE(p.AreUnalignedBlockTexturesSupported());
  EXPECT_EQ(p.GetHeapFlagCreateNotZeroed(), 0u);
  EXPECT_EQ(log.Count(log::kInfo, {"DXGI adapter: llvmpipe", "(vendor 0x0005, device 0x"}), 1);
  // The text has to match to the letter. Values the driver decides are filled in from the
  // provider's getters, and the entries written as a plain "no" are ones the expectations above
  // already hold to false or zero.
  const std::string features = fmt::format(
      "Direct3D 12 device and OS features:\n* Independent front and back stencil reference: no\n* Max GPU virtual "
      "address bits per resource: {}\n* Non-zeroed heap creation: no\n* Pixel shader specified stencil reference: "
      "{}\n* Programmable sample positions: tier {}\n* Rasterizer ordered views: {}\n* Resource binding: tier {}\n* "
      "Tiled resources: tier {}\n* Unaligned block-compressed textures: no",
      p.GetVirtualAddressBitsPerResource(), p.IsPSSpecifiedStencilReferenceSupported() ? "yes" : "no",
      p.GetProgrammableSamplePositionsTier(), p.AreRasterizerOrderedViewsSupported() ? "yes" : "no",
      p.GetResourceBindingTier(), p.GetTiledResourcesTier());
  EXPECT_EQ(log.Count(log::kInfo, {features}), 1) << "the lines:\n" << fmt::format("{}", fmt::join(log.Lines(), "\n"));
}

// The check the tests of the software adapter make: the Linux build's DXGI
// has it, so none of them is skipped here.
TEST_F(D3D12ProviderTest, TheSoftwareAdapterCheckFindsTheAdapterOnLinux) {
#if defined(_WIN32)
  // GTEST_SKIP returns from the body, so on Windows the expectation below is compiled but not run.
  GTEST_SKIP() << "a check of the Linux build's DXGI";
#endif
  EXPECT_EQ(testing::WhyNoSoftwareAdapter(), std::nullopt);
}

TEST_F(D3D12ProviderTest, AnAdapterSettingThatPicksNoAdapterEndsTheProcessWithTheSetupMessage) {
  if (const auto why = testing::WhyNoSoftwareAdapter()) GTEST_SKIP() << *why;
  struct Case {
    int32_t adapter;
    bool found;
    std::string logged;  // the reason, when none is found
  };
  const std::string none = "Failed to get an adapter supporting Direct3D 12 with the feature level of at least 11_0";
  // One adapter, the software one: -1 (the first other one) finds none; a
  // number that names none is told which numbers do.
  const Case cases[] = {{-2, true, ""},
                        {0, true, ""},
                        {-1, false, none},
                        {3, false,
                         "there is no graphics adapter 3 that Direct3D 12 can use (the setting gpu.d3d12.adapter); "
                         "the ones it can use are numbered 0, and -1 picks the first graphics card"}};
  for (const Case& c : cases) {
    qel::testing::LogCapture log;
    std::vector<std::string> ended;
    // The callback only notes the message and returns, so Create carries on and gives back null
    // instead of the process ending. A setting that finds an adapter must leave the list of
    // messages empty.
    auto provider = D3D12Provider::Create(c.adapter, settings_,
                                          [&](std::string_view message) { ended.emplace_back(message); });
    EXPECT_EQ(provider != nullptr, c.found) << c.adapter;
    if (c.found) {
      EXPECT_TRUE(ended.empty());
      continue;
    }
    ASSERT_EQ(ended.size(), 1u) << c.adapter;
    // Both failing settings give the user this same message; the reason that tells them apart is
    // looked for in the error log.
    EXPECT_EQ(ended[0],
              "Unable to initialize Direct3D 12 graphics subsystem.\n\nInstall the latest drivers for your GPU, which "
              "must support Direct3D 12 with the feature level of at least 11_0.");
    EXPECT_EQ(log.Count(log::kError, {c.logged}), 1) << c.adapter;
  }
}

TEST_F(D3D12ProviderTest, QueuePriorityNeverAsksForRightsAndFallsBackToHighWhenRealtimeIsRefused) {
  struct Case {
    int32_t setting;
    D3D12_COMMAND_QUEUE_PRIORITY priority;
    int warnings;
  };
  // vkd3d offers no global realtime queue.
  const Case cases[] = {{0, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL, 0},
                        {1, D3D12_COMMAND_QUEUE_PRIORITY_HIGH, 0},
                        {2, D3D12_COMMAND_QUEUE_PRIORITY_HIGH, 1}};
  for (const Case& c : cases) {
    // A capture for each setting keeps the warning of one case out of the count of the next.
    // Setting 2 must log one warning and end with the same priority as setting 1.
    qel::testing::LogCapture log;
    ASSERT_TRUE(settings_.queue_priority.Set(c.setting));
    auto provider = D3D12Provider::TryCreate(testing::kLavapipeAdapter, settings_);
    ASSERT_TRUE(provider) << provider.error().message;
    EXPECT_EQ((*provider)->GetQueuePriority(), c.priority) << c.setting;
    // The queue's own description is checked as well as the provider's answer, so a provider that
    // reported the fallback but made the queue with another priority would fail. The cast is there
    // because the description holds the priority as a plain INT.
    EXPECT_EQ((*provider)->GetDirectQueue()->GetDesc().Priority, INT(c.priority)) << c.setting;
    EXPECT_EQ(log.Count(log::kWarning, {"Global realtime Direct3D 12 command queue priority is not available, "
                                        "falling back to high priority"}),
              c.warnings)
        << c.setting;
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find("administrator"), std::string::npos) << line;
      EXPECT_EQ(line.find("Privilege"), std::string::npos) << line;
    }
  }
}

// vkd3d's options: the Linux build's debug layer.
#if !defined(_WIN32)
TEST_F(D3D12ProviderTest, DebugAsksVkd3dForTheVulkanValidationLayerAndKeepsItsOtherOptions) {
  qel::testing::LogCapture log;
  qel::testing::ScopedEnvironment environment;
  environment.Set("VKD3D_CONFIG", "virtual_heaps");
  ASSERT_TRUE(settings_.debug.Set(true));
  auto provider = D3D12Provider::TryCreate(testing::kLavapipeAdapter, settings_);
  ASSERT_TRUE(provider) << provider.error().message;
  const char* config = std::getenv("VKD3D_CONFIG");
  ASSERT_TRUE(config);
  EXPECT_STREQ(config, "virtual_heaps,vk_debug");
  // The first provider is released before the second is created. The variable already ends in
  // vk_debug by then, so appending once more would give virtual_heaps,vk_debug,vk_debug.
  provider->reset();
  // Asked once only.
  provider = D3D12Provider::TryCreate(testing::kLavapipeAdapter, settings_);
  ASSERT_TRUE(provider) << provider.error().message;
  EXPECT_STREQ(std::getenv("VKD3D_CONFIG"), "virtual_heaps,vk_debug");
  // The debugging aids of the other system are said to be missing once.
  EXPECT_EQ(log.Count(log::kWarning, {"DRED, the live object report and the graphics analysis interface are "
                                      "unavailable"}),
            1);
}
#endif

TEST_F(D3D12ProviderTest, WithoutDirect3D12SetupFailsAtTheFirstStep) {
  qel::testing::LogCapture log;
  SetDirect3D12LibraryName("libvkd3d-hidden-by-test.so.1");
  auto provider = D3D12Provider::TryCreate(testing::kLavapipeAdapter, settings_);
  // This call comes ahead of the first ASSERT on purpose: a failed ASSERT returns from the body at
  // once, and the made-up library name would then still be set for tests that run later in the
  // same process.
  SetDirect3D12LibraryName("");
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error().message, "Failed to load dxgi.dll or D3D12.dll");
  EXPECT_EQ(log.Count(log::kError, {"Failed to load dxgi.dll or D3D12.dll"}), 1);
}

}  // namespace
}  // namespace qel::gpu::d3d12
