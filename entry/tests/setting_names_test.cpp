// Every message of the program that names a setting names one that the
// program's settings registry holds: the texts that tell a player which key to
// set are checked against the keys of the title, the launcher, the runtime and
// the GPU plug-ins' sections.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "entry/tests/program_registry.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace corvale {
namespace {

// Keys that a fixed text of the system names although this program's
// runtime keeps no setting under them: the runtime's vertical-sync switch,
// named by the Vulkan section's description of the immediate present mode.
const std::set<std::string, std::less<>> kKeysOutsideTheRegistry = {"gpu.vsync"};

struct Mention {
  std::string key;
  std::string where;
};

// The dotted lower-case words inside the string literals of one line of
// source. A literal that is nothing but the key (and a closing dot) is a
// lookup, which its caller handles when the key is absent; only keys inside
// a longer text are messages.
void CollectMentions(std::string_view line, const std::string& where, std::vector<Mention>& out) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  const std::string_view trimmed = line.substr(first);
  if (trimmed.starts_with("//") || trimmed.starts_with("*") || trimmed.starts_with("#")) return;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\'') {  // a character literal such as '"'
      if (i + 2 < line.size() && line[i + 2] == '\'') i += 2;
      continue;
    }
    if (line[i] != '"') continue;
    std::string literal;
    size_t j = i + 1;
    for (; j < line.size() && line[j] != '"'; ++j) {
      if (line[j] == '\\' && j + 1 < line.size()) ++j;
      literal += line[j];
    }
    i = j;
    const auto word_char = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '/';
    };
    for (size_t k = 0; k < literal.size();) {
      if (!word_char(literal[k])) {
        ++k;
        continue;
      }
      size_t end = k;
      while (end < literal.size() && word_char(literal[end])) ++end;
      std::string word = literal.substr(k, end - k);
      k = end;
      while (word.starts_with('-')) word.erase(0, 1);  // "--gpu.driver"
      while (word.ends_with('.')) word.pop_back();     // the end of a sentence
      // Paths, file names and other mixed words name no setting.
      if (word.find_first_of("/-ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) continue;
      if (word.find('.') == std::string::npos || !std::islower(static_cast<unsigned char>(word[0]))) continue;
      if (word.find("..") != std::string::npos) continue;
      std::string whole = literal;
      while (whole.ends_with('.')) whole.pop_back();
      if (whole == word) continue;
      out.push_back({word, where});
    }
  }
}

std::vector<Mention> MentionsInSources(const std::filesystem::path& root) {
  std::vector<Mention> mentions;
  for (const char* folder : {"runtime", "os", "gpu", "hid", "guest", "title", "launcher", "entry"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::filesystem::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string relative = std::filesystem::relative(path, root).generic_string();
      if (relative.find("/tests/") != std::string::npos || relative.find("/testing/") != std::string::npos ||
          relative.find("/fuzz/") != std::string::npos) {
        continue;
      }
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        CollectMentions(line, relative + ":" + std::to_string(number), mentions);
      }
    }
  }
  return mentions;
}

TEST(SettingNames, MentionsInTextsAreTheKeysOfARegisteredSetting) {
  // The texts are found as messages are: a slip in a section shows.
  std::vector<Mention> probe;
  CollectMentions(R"(  Log("you can try setting xenos.allow_invalid_fetch_constants=true.");)", "probe", probe);
  CollectMentions(R"(  Find("gpu.xenos.store_shaders"); Log("see --gpu.driver and settings.toml");)", "probe", probe);
  CollectMentions(R"(  // "corvale.fps" in a comment)", "probe", probe);
  ASSERT_EQ(probe.size(), 3u);
  EXPECT_EQ(probe[0].key, "xenos.allow_invalid_fetch_constants");
  EXPECT_EQ(probe[1].key, "gpu.driver");
  EXPECT_EQ(probe[2].key, "settings.toml");

  // The program's registry: the title's, the launcher's and the runtime's
  // sections as the program configures them, and the GPU plug-ins' sections.
  qel::testing::ScopedSettingsRegistry registry;
  testing::ProgramSettings settings;
  ASSERT_NO_FATAL_FAILURE(testing::RegisterProgramSettings(*registry, settings));

  // Its sections (with every section they lie in) and setting names.
  std::set<std::string, std::less<>> sections, roots, names;
  for (const qel::SettingOwner* owner : registry->GetOwners()) {
    for (const qel::SettingBase* setting : owner->GetSettings()) {
      const std::string& key = setting->GetName();
      for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
        sections.insert(key.substr(0, dot));
      }
      roots.insert(key.substr(0, key.find('.')));
      names.emplace(setting->GetShortName());
    }
  }
  ASSERT_TRUE(sections.contains("gpu.xenos") && sections.contains("corvale") && sections.contains("updater"));

  // A word names a setting when it starts with a section of the program or
  // ends with the name of one of its settings.
  size_t checked = 0;
  for (const Mention& m : MentionsInSources(CORVALE_SOURCE_DIR)) {
    const std::string_view key = m.key;
    const std::string_view root = key.substr(0, key.find('.'));
    const std::string_view name = key.substr(key.rfind('.') + 1);
    if (!roots.contains(root) && !names.contains(name)) continue;
    ++checked;
    if (sections.contains(key) || kKeysOutsideTheRegistry.contains(key)) continue;
    EXPECT_TRUE(registry->Find(key).has_value()) << m.where << " names " << key << ", which is no setting";
  }
  EXPECT_GT(checked, 10u);
}

}  // namespace
}  // namespace corvale
