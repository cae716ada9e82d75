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

// A chosen driver that fails leaves the game without one, and says so: the
// null driver runs only once the player chose it.
TEST_F(GraphicsSystemTest, AFailedDriverIsKeptAndTheNullDriverRunsOnlyWhenChosen) {
  testing::LogCapture log;
  EXPECT_FALSE(graphics_.UseNullDriver()) << "nothing failed yet";
  graphics_.Start(*registry_, ui_, folder_.path());
  EXPECT_FALSE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "none");
  ASSERT_TRUE(graphics_.GetDriverFailure());
  EXPECT_EQ(graphics_.GetDriverFailure()->driver, "vulkan");
  EXPECT_EQ(graphics_.GetDriverFailure()->plugin, folder_ / ("qelgpu-xenos-vulkan" + std::string(kPluginSuffix)));
  EXPECT_FALSE(graphics_.GetDriverFailure()->reason.empty());
  EXPECT_EQ(log.Count(log::kError, {"gpu: the vulkan graphics driver could not be loaded", "no graphics driver"}), 1);
  EXPECT_EQ(log.Count(log::kInfo, {"gpu: graphics driver null loaded"}), 0) << "no silent stand-in";
  EXPECT_FALSE(registry_->Find("gpu.xenos.present_letterbox"));

  ASSERT_TRUE(graphics_.UseNullDriver());
  ASSERT_TRUE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "null");
  EXPECT_EQ(log.Count(log::kWarning, {"graphics driver null loaded in place of vulkan, as the player chose"}), 1);
  EXPECT_TRUE(registry_->Find("gpu.xenos.present_letterbox")) << "the driver's owner registered";
  EXPECT_EQ(graphics_.GetPipelinePrecompileProgress().phase, gpu::PipelinePrecompileProgress::kIdle);
  EXPECT_EQ(graphics_.GetFrameStats().fps, 0.0);
  EXPECT_FALSE(graphics_.UseNullDriver()) << "once";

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
  EXPECT_FALSE(graphics_.GetDriverFailure());
  EXPECT_EQ(log.Count(log::kError, {"could not be loaded"}), 0);
}

TEST_F(GraphicsSystemTest, WithoutAnyPlugInTheGameRunsWithoutGraphics) {
  testing::TempFolder empty;
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, empty.path());
  EXPECT_FALSE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "none");
  EXPECT_EQ(log.Count(log::kError, {"gpu: the vulkan graphics driver could not be loaded"}), 1);
  EXPECT_EQ(graphics_.GetFrameStats().fps, 0.0);
  EXPECT_FALSE(graphics_.UseNullDriver()) << "no null plug-in either";
  EXPECT_FALSE(graphics_.HasDriver());
}

}  // namespace
}  // namespace qel::app
