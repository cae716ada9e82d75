#pragma once

// A wizard model over temporary folders, and the test game written as folders
// and disc images, for headless runs of the model (no window).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "launcher/install/install_record.h"
#include "launcher/shader_prep/recipes.h"
#include "launcher/shader_prep/tests/support.h"
#include "launcher/shader_prep/tests/thread_ends.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"
#include "launcher/wizard/wizard_model.h"

namespace corvale::launcher::test {

inline constexpr uint64_t kGiB = 1ull << 30;

// Polls the model once per millisecond until `done` holds (30 s at most).
inline bool PollUntil(WizardModel& model, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    model.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The test game as a disc image of `size` bytes (the rest sparse), the
// smallest size the search takes by default.
inline void WriteGameImage(const fs::path& path, uint64_t size = kGiB) {
  fs::create_directories(path.parent_path());
  if (!testing::WriteTestGameImage(path)) throw std::runtime_error("can't write the test image");
  fs::resize_file(path, size);
}

// A shader preparation plan over the shipped data of one recipe of the test
// game's executable, for the game the record names.
inline ShaderPrepPlan TestShaderPlan(const fs::path& folder, const InstallRecord& record) {
  const fs::path data = folder / "shader-data";
  if (!fs::exists(data / "recipes.bin")) {
    for (const auto& file : testing::TestGameFiles()) {
      if (file.path != "default.xex") continue;
      const Blob microcode(file.bytes.begin() + 0x400, file.bytes.begin() + 0x400 + 64);
      WriteBlob(data / "recipes.bin",
                WriteRecipes({ShaderRecipe{.id = Xxh3(microcode), .dword_count = 16, .file = "default.xex",
                                           .offset = 0x400, .deltas = {}}}));
    }
  }
  ShaderPrepPlan plan;
  plan.data_dir = data;
  plan.cache_dir = folder / "cache" / "shaders";
  plan.source_kind = record.kind;
  plan.game_path = record.game_path;
  plan.game_manifest = record.manifest_id;
  plan.backend = ShaderBackend::kVulkan;
  plan.exe_version = "0.1.0";
  return plan;
}

class WizardTest : public ::testing::Test {
 protected:
  WizardTest() {
    paths.exe_folder = temp / "exe";
    paths.config_folder = temp / "config";
    paths.data_folder = temp / "data";
    fs::create_directories(paths.config_folder);
  }

  std::unique_ptr<WizardModel> MakeModel(InstallHealth health = InstallHealth::kNotInstalled,
                                         std::optional<InstallRecord> previous = {}, std::string message = {}) {
    auto model = std::make_unique<WizardModel>(manifest, paths, std::move(previous), InstallCheck{health, message});
    model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(100 * kGiB); };
    return model;
  }

  // Picks the source and waits for the probe.
  static void Pick(WizardModel& model, const fs::path& source) {
    model.PickSource(source);
    ASSERT_TRUE(PollUntil(model, [&] { return model.page != WizardPage::Checking; }));
  }

  // From Ready: installs into `target` and waits for the job's end.
  static void Install(WizardModel& model, const fs::path& target) {
    ASSERT_EQ(model.page, WizardPage::Ready);
    model.SetTypedTarget(target);
    model.StartInstall();
    ASSERT_TRUE(PollUntil(model, [&] { return model.page != WizardPage::Ready; }));
    ASSERT_TRUE(PollUntil(model, [&] { return model.page != WizardPage::Working; }));
  }

  // A clean copy from a disc image, up to the Done page.
  std::unique_ptr<WizardModel> CopiedFromImage(const fs::path& image) {
    auto model = MakeModel();
    Pick(*model, image);
    Install(*model, temp / "Games");
    EXPECT_EQ(model->page, WizardPage::Done);
    return model;
  }

  std::optional<InstallRecord> WrittenRecord() const {
    auto record = ReadInstallRecord(InstallRecordPath(paths));
    if (!record) return std::nullopt;
    return *record;
  }

  TempFolder temp;
  ThreadEnds threads;  // shader preparations end before their folders go
  DiscManifest manifest = testing::TestGameManifest();
  LauncherPaths paths;
};

}  // namespace corvale::launcher::test
