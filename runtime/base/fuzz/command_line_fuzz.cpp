// Fuzzes the command line: the input's lines are the arguments. Every
// argument is kept, overrides name well-formed keys, and applying them to a
// registry never sets a value outside its constraints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/cli.h"
#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace {

struct Owner : qel::SettingOwner {
  Owner() : SettingOwner("corvale") { fps.EditConstraints().SetRange(30.0, 240.0); }
  qel::Setting<int32_t> fps{*this, "fps", 60, "Frames per second"};
  qel::Setting<bool> flag{*this, "flag", false, "A flag"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv = {"corvale"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const qel::CLIArgList list = qel::CLIArgList::Parse(static_cast<int>(argv.size()), argv.data());
  if (list.GetAll().size() != args.size()) __builtin_trap();
  for (const qel::CLISettingOverride& o : list.GetSettingOverrides()) {
    if (o.key.empty() || o.key.front() == '.' || o.key.back() == '.') __builtin_trap();
  }
  qel::SettingsRegistry registry;
  Owner owner;
  if (!registry.Register(owner)) return 0;
  registry.ApplyCommandLine(list);
  if (owner.fps.Get() < 30 || owner.fps.Get() > 240) __builtin_trap();
  registry.Unregister(owner);
  return 0;
}
