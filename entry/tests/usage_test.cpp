// The program's usage text, as `corvale --help` prints it, against the
// registry the program configures: every setting of every section is listed
// with its default and description, and nothing else is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "entry/plugin_setting_keys.h"
#include "entry/tests/program_registry.h"
#include "title/kbm/kbm.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace corvale {
namespace {

std::string RunProgram(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

TEST(Usage, HelpListsEverySettingOfTheProgramsRegistryWithItsDefault) {
  // Both sides see the same home: the folders' defaults come from it.
  qel::testing::TempFolder home;
  qel::testing::ScopedEnvironment env;
  env.Set("HOME", home.path().string());
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  env.Set("XDG_DATA_HOME", std::nullopt);
  int status = -1;
  const std::string help = RunProgram(std::string("'") + CORVALE_PROGRAM + "' --help 2>/dev/null", status);
  ASSERT_EQ(status, 0) << help;

  qel::testing::ScopedSettingsRegistry registry;
  testing::ProgramSettings settings;
  ASSERT_NO_FATAL_FAILURE(testing::RegisterProgramSettings(*registry, settings));
  // And the key bindings, which a run registers once its input system runs.
  qel::hid::KeyBindingSet bindings(kbm::kBindingSection, kbm::BindingRows());
  ASSERT_TRUE(registry->Register(bindings));

  std::set<std::string> listed_keys, listed_sections;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  --")) listed_keys.insert(line.substr(4, line.find(' ', 4) - 4));
    if (line.starts_with("[")) {
      EXPECT_TRUE(listed_sections.insert(line).second) << line << " is listed twice";
    }
  }
  std::set<std::string> keys;
  for (const qel::SettingOwner* owner : registry->GetOwners()) {
    EXPECT_TRUE(listed_sections.contains("[" + owner->GetSection() + "]")) << owner->GetSection();
    for (const qel::SettingBase* setting : owner->GetSettings()) {
      keys.insert(setting->GetName());
      const std::string text = setting->GetText().empty() ? "\"\"" : setting->GetText();
      const std::string entry = "\n  --" + setting->GetName() + " " + text;
      const size_t at = help.find(entry + "\n") != std::string::npos ? help.find(entry + "\n") : help.find(entry + "  (");
      ASSERT_NE(at, std::string::npos) << setting->GetName() << " with its default " << text;
      const size_t next = help.find('\n', at + 1);
      EXPECT_EQ(help.compare(next + 1, setting->GetDescription().size() + 7, "      " + setting->GetDescription() + "\n"),
                0)
          << setting->GetName() << "'s description";
      for (const std::string& allowed : setting->GetConstraints().allowed_values) {
        EXPECT_NE(help.substr(at, next - at).find(allowed), std::string::npos) << setting->GetName() << ": " << allowed;
      }
    }
  }
  EXPECT_EQ(listed_keys, keys);
  EXPECT_GT(keys.size(), 50u);
}

// `corvale --help` with a home of its own; its exit code must be 0.
std::string HelpInAHomeOfItsOwn() {
  qel::testing::TempFolder home;
  qel::testing::ScopedEnvironment env;
  env.Set("HOME", home.path().string());
  int status = -1;
  const std::string help = RunProgram(std::string("'") + CORVALE_PROGRAM + "' --help 2>/dev/null", status);
  EXPECT_EQ(status, 0) << help;
  return help;
}

// The Direct3D 12 adapter's help names this system's software renderer:
// lavapipe here (vkd3d's adapters are the Vulkan devices), WARP on Windows.
TEST(Usage, TheDirect3D12AdapterHelpNamesThisSystemsSoftwareRenderer) {
  const std::string help = HelpInAHomeOfItsOwn();
  const size_t at = help.find("\n  --gpu.d3d12.adapter ");
  ASSERT_NE(at, std::string::npos) << help;
  const size_t line = help.find('\n', at + 1) + 1;
  const std::string description = help.substr(line, help.find('\n', line) - line);
#if defined(_WIN32)
  EXPECT_NE(description.find("-2 picks WARP"), std::string::npos) << description;
#else
  EXPECT_NE(description.find("-2 picks lavapipe, the processor's software renderer"), std::string::npos) << description;
  EXPECT_EQ(description.find("WARP"), std::string::npos) << description;
#endif
}

// The plug-ins' keys the program knows without loading them are the keys
// the loaded plug-ins list under their sections: none more, none fewer.
TEST(Usage, ThePluginKeysTheProgramKnowsAreThoseItsPluginsDeclare) {
  const std::string help = HelpInAHomeOfItsOwn();
  std::set<std::string> listed;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  --gpu.")) continue;
    const std::string key = line.substr(4, line.find(' ', 4) - 4);
    for (const char* section : {"gpu.xenos.", "gpu.vulkan.", "gpu.d3d12."}) {
      if (key.starts_with(section)) listed.insert(key);
    }
  }
  const std::span<const std::string_view> known = PluginSettingKeys();
  EXPECT_EQ(std::set<std::string>(known.begin(), known.end()), listed);
  EXPECT_GT(listed.size(), 50u);
}

}  // namespace
}  // namespace corvale
