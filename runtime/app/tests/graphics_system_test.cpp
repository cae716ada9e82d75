/*
 * Starts the graphics system on a temporary folder of driver plug-ins and checks which driver ends
 * up loaded, what is logged and which settings are registered. The folder holds a null driver that
 * works and a module under the default driver's name that fails, so a plain Start takes the
 * failure path. From there a test either switches to the null driver by an explicit call, or has
 * chosen it beforehand through the gpu.driver setting. No window is opened, as the UI system is
 * passed along without being started.
 */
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
  // The plug-in folder: the null plug-in, and one of the default driver's
  // name ("vulkan", on Windows "d3d12") whose module refuses to initialise.
  void SetUp() override {
    // A plug-in is found by its file name, "qelgpu-xenos-", the driver's name and the system's
    // suffix, so copying a module under another name decides which driver it stands for.
    fs::copy_file(NULL_GPU_PLUGIN, folder_ / fmt::format("qelgpu-xenos-null{}", kPluginSuffix));
    fs::copy_file(FAILING_PLUGIN, folder_ / fmt::format("qelgpu-xenos-{}{}", kDefault, kPluginSuffix));
  }

  static constexpr std::string_view kDefault = gpu::kDefaultGraphicsDriver;

  // Members are destroyed in reverse order: the graphics system goes first, and the registry that
  // its settings are registered in goes last.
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
  EXPECT_EQ(graphics_.GetDriverFailure()->driver, kDefault);
  EXPECT_EQ(graphics_.GetDriverFailure()->plugin, folder_ / fmt::format("qelgpu-xenos-{}{}", kDefault, kPluginSuffix));
  EXPECT_FALSE(graphics_.GetDriverFailure()->reason.empty());
  EXPECT_EQ(log.Count(log::kError, {fmt::format("gpu: the {} graphics driver could not be loaded", kDefault),
                                    "no graphics driver"}),
            1);
  EXPECT_EQ(log.Count(log::kInfo, {"gpu: graphics driver null loaded"}), 0) << "no silent stand-in";
  // This setting belongs to the driver, not to the graphics system. Its presence tells whether a
  // driver is loaded: absent here, found after the switch, and gone again after Stop.
  EXPECT_FALSE(registry_->Find("gpu.xenos.present_letterbox"));

  ASSERT_TRUE(graphics_.UseNullDriver());
  ASSERT_TRUE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "null");
  EXPECT_EQ(log.Count(log::kWarning,
                      {fmt::format("graphics driver null loaded in place of {}, as the player chose", kDefault)}),
            1);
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
  EXPECT_EQ(graphics_.GetOptions().driver.GetConstraints().allowed_values,
            (std::vector<std::string>{"vulkan", "d3d12", "null"}));
  EXPECT_FALSE(registry_->SetText(kLayerCommandLine, "gpu.driver", "gl")) << "only the three plug-ins are allowed";
  ASSERT_TRUE(registry_->SetText(kLayerCommandLine, "gpu.driver", "d3d12"));
  // Both values go to the same layer, so the later one replaces the earlier and d3d12 is never
  // asked for at Start.
  ASSERT_TRUE(registry_->SetText(kLayerCommandLine, "gpu.driver", "null"));
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, folder_.path());
  EXPECT_EQ(graphics_.GetBackendName(), "null");
  // The failing default module is in the folder as well. No recorded failure and no error in the
  // log mean that it was not tried.
  EXPECT_FALSE(graphics_.GetDriverFailure());
  EXPECT_EQ(log.Count(log::kError, {"could not be loaded"}), 0);
}

TEST_F(GraphicsSystemTest, WithoutAnyPlugInTheGameRunsWithoutGraphics) {
  testing::TempFolder empty;
  testing::LogCapture log;
  graphics_.Start(*registry_, ui_, empty.path());
  EXPECT_FALSE(graphics_.HasDriver());
  EXPECT_EQ(graphics_.GetBackendName(), "none");
  EXPECT_EQ(log.Count(log::kError, {fmt::format("gpu: the {} graphics driver could not be loaded", kDefault)}), 1);
  EXPECT_EQ(graphics_.GetFrameStats().fps, 0.0);
  // The switch looks in the folder that Start was given. It fails here without changing the state,
  // so there is still no driver.
  EXPECT_FALSE(graphics_.UseNullDriver()) << "no null plug-in either";
  EXPECT_FALSE(graphics_.HasDriver());
}

}  // namespace
}  // namespace qel::app
