#pragma once

// The program's command line: setting overrides ("--section.name value" or
// "--section.name=value") and action names ("delete-game-files", with or
// without two leading dashes).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct CLISettingOverride {
  std::string key;
  std::string value;

  friend bool operator==(const CLISettingOverride&, const CLISettingOverride&) = default;
};

class CLIArgList {
 public:
  CLIArgList() = default;

  // Reads the arguments of main; argv[0] is the program.
  static CLIArgList Parse(int argc, const char* const* argv);
  static CLIArgList FromArguments(std::string program, std::vector<std::string> arguments);

  // Whether the command line names an action.
  bool Has(std::string_view action) const;
  // The actions named, in order, without leading dashes.
  const std::vector<std::string>& GetActions() const { return actions_; }

  const std::string& GetProgram() const { return program_; }
  // Every argument after the program, in order, as given.
  const std::vector<std::string>& GetAll() const { return arguments_; }
  // The setting overrides, in order; a later one for the same key wins.
  const std::vector<CLISettingOverride>& GetSettingOverrides() const { return overrides_; }
  // Arguments that could not be read, each described for the log.
  const std::vector<std::string>& GetProblems() const { return problems_; }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<std::string> actions_;
  std::vector<CLISettingOverride> overrides_;
  std::vector<std::string> problems_;
};

namespace detail {

// The name among `names` that `name` is most likely a misspelling of: the
// nearest by edits (a changed, added, dropped or swapped letter; letters
// compared without case), when it is near enough to be one. Nothing when no
// name is.
std::optional<std::string> NearestName(std::string_view name, std::span<const std::string> names);

}  // namespace detail
}  // namespace qel
