// Fuzzes the settings file: any text loads into the registry or is refused
// with a message, values outside their constraints are refused, and what is
// loaded saves, with the player's changes made in the file's own text, and
// loads again with those changes.
//
// An input that holds a NUL byte is two texts: the file as loaded, and the
// file as a hand changed it while the program ran (respelt keys, keys added,
// damage). Two saves follow the hand's edit, with changes before each: the
// file they leave loads with every change, and holds no key in more
// spellings than the texts gave it (one at least). Two more saves write
// texts for the next start that their setting refuses, the second over the
// first, which the next load refuses in turn. A key of three parts may be spelt twice alike (with two
// tables each), and one that no save changes gives what the hand's text
// gives. An input of an odd size is loaded and saved through a link.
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
#include "runtime/base/toml_parse.h"
#include "runtime/base/testing/toml_spellings.h"

namespace {

struct Owner : qel::SettingOwner {
  Owner() : SettingOwner("corvale") { scale.EditConstraints().SetRange(1.0, 3.0); }
  qel::Setting<int32_t> scale{*this, "scale", 1, "A ranged integer"};
  qel::Setting<bool> flag{*this, "flag", false, "A flag"};
  qel::Setting<double> ratio{*this, "ratio", 0.5, "A fraction"};
  qel::Setting<std::string> name{*this, "name", "", "A text"};
};

// Keys of three parts.
struct Early : qel::SettingOwner {
  Early() : SettingOwner("corvale.early") {}
  qel::Setting<int32_t> count{*this, "count", 7, "A count"};
  qel::Setting<int32_t> size{*this, "size", 3, "A size the saves leave alone"};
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
    return qel::ParseToml(text);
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
  int32_t count;
  int32_t size;
};

// The hand's edit and two saves into the loaded file, each after changes
// that differ from what the file gave (a setting set back to that is no
// change, and what the hand put there stays).
void SaveTwiceAfterAHand(qel::SettingsRegistry& registry, Owner& owner, Early& early, const std::filesystem::path& file,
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
  // The key the saves leave alone gives what the hand's text gives, or
  // (when the hand damaged it, and it is written anew) what the load gave.
  int32_t size = loaded.size;
  {
    const std::filesystem::path hands = file.parent_path() / "by_hand.toml";
    Write(hands, by_hand);
    qel::SettingsRegistry registry_of_hands;
    Owner owner_of_hands;
    Early early_of_hands;
    if (!registry_of_hands.Register(owner_of_hands) || !registry_of_hands.Register(early_of_hands)) __builtin_trap();
    if (registry_of_hands.Load(hands)) size = early_of_hands.size.Get();
  }
  const bool flag = !loaded.flag;
  if (!owner.flag.SetText(qel::kLayerPlayer, flag ? "true" : "false") ||
      !owner.ratio.SetText(qel::kLayerPlayer, loaded.ratio == 0.75 ? "0.125" : "0.75") ||
      !early.count.SetText(qel::kLayerPlayer, loaded.count == 5 ? "6" : "5")) {
    __builtin_trap();
  }
  (void)registry.Save(file);  // a failure leaves the file as it was: the next save carries these changes too
  // The ratio once more: a key the first save wrote, where the hand may
  // have spelt it otherwise.
  const int32_t scale = loaded.scale == 3 ? 2 : 3;
  const std::string name = "second\n" + loaded.name;
  const double ratio = loaded.ratio == 0.375 ? 0.625 : 0.375;
  // Back to what the file gave: the other spelling of a key spelt twice may
  // hold it.
  const int32_t count = loaded.count;
  if (!owner.scale.SetText(qel::kLayerPlayer, std::to_string(scale)) || !owner.name.SetText(qel::kLayerPlayer, name) ||
      !owner.ratio.SetText(qel::kLayerPlayer, ratio == 0.375 ? "0.375" : "0.625") ||
      !early.count.SetText(qel::kLayerPlayer, std::to_string(count))) {
    __builtin_trap();
  }
  if (!registry.Save(file)) return;
  const std::optional<std::string> saved = Read(file);
  if (!saved) __builtin_trap();
  const std::optional<toml::table> table = Parse(*saved);
  if (!table) __builtin_trap();
  for (const char* key : {"corvale.scale", "corvale.flag", "corvale.ratio", "corvale.name", "corvale.early.count"}) {
    const size_t spellings = qel::testing::CountSpellings(*table, key);
    if (spellings == 0 || spellings > given(key)) __builtin_trap();
  }
  {
    qel::SettingsRegistry again;
    Owner reread;
    Early early_reread;
    if (!again.Register(reread) || !again.Register(early_reread) || !again.Load(file)) __builtin_trap();
    if (reread.flag.Get() != flag || reread.scale.Get() != scale || reread.name.Get() != name ||
        reread.ratio.Get() != ratio || early_reread.count.Get() != count || early_reread.size.Get() != size) {
      __builtin_trap();
    }
  }
  // Texts the setting refuses, for the next start: the second over the first.
  for (const char* wide : {"4294967296", "4294967297"}) {
    if (!registry.Save(file, {{"corvale.early.count", wide}})) return;
    qel::SettingsRegistry again;
    Owner reread;
    Early early_reread;
    if (!again.Register(reread) || !again.Register(early_reread) || !again.Load(file)) __builtin_trap();
    const std::optional<qel::SettingBase::RefusedText> refused = early_reread.count.GetRefusedText();
    if (!refused || refused->text != wide || reread.scale.Get() != scale) __builtin_trap();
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
  if (size % 2 == 1) fs::create_symlink("real.toml", file);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  Write(file, input.substr(0, nul));
  qel::SettingsRegistry registry;
  Owner owner;
  Early early;
  if (!registry.Register(owner) || !registry.Register(early)) return 0;
  if (registry.Load(file)) {
    const Loaded loaded{owner.scale.Get(), owner.flag.Get(), owner.ratio.Get(), owner.name.Get(), early.count.Get(),
                        early.size.Get()};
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
      SaveTwiceAfterAHand(registry, owner, early, file, input.substr(0, nul), input.substr(nul + 1), loaded);
      if (size % 2 == 1 && !fs::is_symlink(file)) __builtin_trap();
    }
  }
  registry.Unregister(early);
  registry.Unregister(owner);
  return 0;
}
