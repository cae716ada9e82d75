#pragma once

// The program's command line: setting overrides ("--section.name value" or
// "--section.name=value") and action names ("delete-game-files", with or
// without two leading dashes).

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

}  // namespace qel
