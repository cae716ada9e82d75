#include "runtime/base/cli.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "runtime/base/settings.h"

namespace qel {

CLIArgList CLIArgList::Parse(int argc, const char* const* argv) {
  std::string program = argc > 0 && argv[0] ? argv[0] : "";
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return FromArguments(std::move(program), std::move(arguments));
}

CLIArgList CLIArgList::FromArguments(std::string program, std::vector<std::string> arguments) {
  CLIArgList list;
  list.program_ = std::move(program);
  list.arguments_ = std::move(arguments);
  const std::vector<std::string>& args = list.arguments_;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      list.actions_.emplace_back(arg);
      continue;
    }
    std::string_view body = arg.substr(2);
    const size_t equals = body.find('=');
    std::string_view key = body.substr(0, equals);
    if (key.find('.') == std::string_view::npos) {
      // No section: an action given with dashes.
      if (!key.empty()) list.actions_.emplace_back(key);
      continue;
    }
    if (!detail::IsValidSettingKey(key)) {
      list.problems_.push_back(fmt::format("\"{}\" does not name a setting", arg));
      continue;
    }
    if (equals != std::string_view::npos) {
      list.overrides_.push_back({std::string(key), std::string(body.substr(equals + 1))});
    } else if (i + 1 < args.size() && !std::string_view(args[i + 1]).starts_with("--")) {
      list.overrides_.push_back({std::string(key), args[++i]});
    } else {
      list.problems_.push_back(fmt::format("{} has no value", arg));
    }
  }
  return list;
}

bool CLIArgList::Has(std::string_view action) const {
  return std::find(actions_.begin(), actions_.end(), action) != actions_.end();
}

}  // namespace qel
