#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/log.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::app {
namespace {

namespace fs = std::filesystem;

class GraphicsSystemTest : public ::testing::Test {
 protected:
  // The plug-in folder: the null plug-in, and a "vulkan" one whose module
  // refuses to initialise.
  void SetUp() override {
    fs::copy_file(NULL_GPU_PLUGIN, folder_ / fmt::format("qelgpu-xenos-null{}", kPluginSuffix));
    fs::copy_file(FAILING_PLUGIN, folder_ / fmt::format("qelgpu-xenos-vulkan{}", kPluginSuffix));
  }

  testing::ScopedSettingsRegistry registry_;
  testing::TempFolder folder_;
  UISystem ui_;  // never started: no window
  GraphicsSystem graphics_;
};

TEST_F(GraphicsSystemTest, FallsBackToTheNullDriverAndLetsGoOfItAtStop) {
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, folder_.path());
  ASSERT_TRUE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "null");
  EXPECT_EQ(log.Count(log::kWarning, {"gpu: the vulkan graphics driver is not available", "falling back to null"}), 1);
  EXPECT_EQ(log.Count(log::kInfo, {"gpu: graphics driver null loaded"}), 1);
  EXPECT_TRUE(registry_->Find("gpu.xenos.present_letterbox")) << "the driver's owner registered at Start";
  EXPECT_EQ(graphics_.GetPipelinePrecompileProgress().phase, gpu::PipelinePrecompileProgress::kIdle);
  EXPECT_EQ(graphics_.GetFrameStats().fps, 0.0);

  graphics_.Stop();
  EXPECT_FALSE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "none");
  EXPECT_FALSE(registry_->Find("gpu.xenos.present_letterbox"));
}

TEST_F(GraphicsSystemTest, TheNamedDriverIsLoadedAndNoOtherIsTried) {
  ASSERT_TRUE(registry_->Register(graphics_.GetOptions()));
  ASSERT_TRUE(registry_->SetText(kLayerCommandLine, "gpu.driver", "null"));
  EXPECT_FALSE(registry_->SetText(kLayerCommandLine, "gpu.driver", "d3d12")) << "only vulkan and null are allowed";
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, folder_.path());
  EXPECT_EQ(graphics_.GetBackendName(), "null");
  EXPECT_EQ(log.Count(log::kWarning, {"not available"}), 0);
}

TEST_F(GraphicsSystemTest, WithoutAnyPlugInTheGameRunsWithoutGraphics) {
  testing::TempFolder empty;
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, empty.path());
  EXPECT_FALSE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "none");
  EXPECT_EQ(log.Count(log::kError, {"no graphics driver could be loaded"}), 1);
  EXPECT_EQ(graphics_.GetFrameStats().fps, 0.0);
}

}  // namespace
}  // namespace qel::app
