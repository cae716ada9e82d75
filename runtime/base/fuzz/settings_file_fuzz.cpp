// Fuzzes the settings file: any text loads into the registry or is refused
// with a message, values outside their constraints are refused, and what is
// loaded saves, with the player's changes made in the file's own text, and
// loads again with those changes.
//
// An input that holds a NUL byte is two texts: the file as loaded, and the
// file as a hand changed it while the program ran (respelt keys, keys added,
// damage). Two saves follow the hand's edit, with changes before each: the
// file they leave loads with every change, and holds no key in more
// spellings than the texts gave it (one at least).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <toml++/toml.h>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/toml_spellings.h"

namespace {

struct Owner : qel::SettingOwner {
  Owner() : SettingOwner("corvale") { scale.EditConstraints().SetRange(1.0, 3.0); }
  qel::Setting<int32_t> scale{*this, "scale", 1, "A ranged integer"};
  qel::Setting<bool> flag{*this, "flag", false, "A flag"};
  qel::Setting<double> ratio{*this, "ratio", 0.5, "A fraction"};
  qel::Setting<std::string> name{*this, "name", "", "A text"};
};

void Write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::optional<std::string> Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<toml::table> Parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The values the file gave the settings at the load.
struct Loaded {
  int32_t scale;
  bool flag;
  double ratio;
  std::string name;
};

// The hand's edit and two saves into the loaded file, each after changes
// that differ from what the file gave (a setting set back to that is no
// change, and what the hand put there stays).
void SaveTwiceAfterAHand(qel::SettingsRegistry& registry, Owner& owner, const std::filesystem::path& file,
                         std::string_view as_loaded, std::string_view by_hand, const Loaded& loaded) {
  Write(file, by_hand);
  // The spellings a save may keep: the hand's, or (of a file the hand
  // damaged, written anew from what the settings hold) the loaded file's.
  const std::optional<toml::table> hand = Parse(by_hand);
  const std::optional<toml::table> read = Parse(as_loaded);
  const auto given = [&](const char* key) {
    using qel::testing::CountSpellings;
    return std::max<size_t>({1, hand ? CountSpellings(*hand, key) : 0, read ? CountSpellings(*read, key) : 0});
  };
  const bool flag = !loaded.flag;
  if (!owner.flag.SetText(qel::kLayerPlayer, flag ? "true" : "false") ||
      !owner.ratio.SetText(qel::kLayerPlayer, loaded.ratio == 0.75 ? "0.125" : "0.75")) {
    __builtin_trap();
  }
  (void)registry.Save(file);  // a failure leaves the file as it was: the next save carries these changes too
  // The ratio once more: a key the first save wrote, where the hand may
  // have spelt it otherwise.
  const int32_t scale = loaded.scale == 3 ? 2 : 3;
  const std::string name = "second\n" + loaded.name;
  const double ratio = loaded.ratio == 0.375 ? 0.625 : 0.375;
  if (!owner.scale.SetText(qel::kLayerPlayer, std::to_string(scale)) || !owner.name.SetText(qel::kLayerPlayer, name) ||
      !owner.ratio.SetText(qel::kLayerPlayer, ratio == 0.375 ? "0.375" : "0.625")) {
    __builtin_trap();
  }
  if (!registry.Save(file)) return;
  const std::optional<std::string> saved = Read(file);
  if (!saved) __builtin_trap();
  const std::optional<toml::table> table = Parse(*saved);
  if (!table) __builtin_trap();
  for (const char* key : {"corvale.scale", "corvale.flag", "corvale.ratio", "corvale.name"}) {
    const size_t spellings = qel::testing::CountSpellings(*table, key);
    if (spellings == 0 || spellings > given(key)) __builtin_trap();
  }
  qel::SettingsRegistry again;
  Owner reread;
  if (!again.Register(reread) || !again.Load(file)) __builtin_trap();
  if (reread.flag.Get() != flag || reread.scale.Get() != scale || reread.name.Get() != name ||
      reread.ratio.Get() != ratio) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path folder = fs::temp_directory_path() / ("qelbase-settings-fuzz-" + std::to_string(::getpid()));
  // Afresh for each input: a damaged file is kept aside beside the file.
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const fs::path file = folder / "settings.toml";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  Write(file, input.substr(0, nul));
  qel::SettingsRegistry registry;
  Owner owner;
  if (!registry.Register(owner)) return 0;
  if (registry.Load(file)) {
    const Loaded loaded{owner.scale.Get(), owner.flag.Get(), owner.ratio.Get(), owner.name.Get()};
    if (loaded.scale < 1 || loaded.scale > 3) __builtin_trap();
    // Changes of the player's: one to a key the file may hold, one to a key
    // it may lack.
    if (!owner.name.SetText(qel::kLayerPlayer, "changed \"name\"") || !owner.ratio.SetText(qel::kLayerPlayer, "0.25")) {
      __builtin_trap();
    }
    if (registry.Save(folder / "saved.toml")) {
      qel::SettingsRegistry again;
      Owner second;
      if (!again.Register(second) || !again.Load(folder / "saved.toml")) __builtin_trap();
      if (second.name.Get() != "changed \"name\"" || second.ratio.Get() != 0.25) __builtin_trap();
    }
    if (nul != std::string_view::npos) {
      SaveTwiceAfterAHand(registry, owner, file, input.substr(0, nul), input.substr(nul + 1), loaded);
    }
  }
  registry.Unregister(owner);
  return 0;
}
