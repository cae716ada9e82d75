// Fuzzes the settings file: any text loads into the registry or is refused
// with a message, values outside their constraints are refused, and what is
// loaded saves, with the player's changes made in the file's own text, and
// loads again with those changes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace {

struct Owner : qel::SettingOwner {
  Owner() : SettingOwner("corvale") { scale.EditConstraints().SetRange(1.0, 3.0); }
  qel::Setting<int32_t> scale{*this, "scale", 1, "A ranged integer"};
  qel::Setting<bool> flag{*this, "flag", false, "A flag"};
  qel::Setting<double> ratio{*this, "ratio", 0.5, "A fraction"};
  qel::Setting<std::string> name{*this, "name", "", "A text"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("qelbase-settings-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  const fs::path file = folder / "settings.toml";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  qel::SettingsRegistry registry;
  Owner owner;
  if (!registry.Register(owner)) return 0;
  if (registry.Load(file)) {
    const int32_t scale = owner.scale.Get();
    if (scale < 1 || scale > 3) __builtin_trap();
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
  }
  registry.Unregister(owner);
  return 0;
}
