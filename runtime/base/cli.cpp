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
      if (key.empty()) {
        // "--" alone is the usual end of options and names nothing; "--=x"
        // is a setting without its name.
        if (!body.empty()) list.problems_.push_back(fmt::format("\"{}\" does not name a setting", arg));
        continue;
      }
      // No section: an action given with dashes, which takes no value. One
      // given a value is no action: "--delete-game-files=1" reads as a
      // setting, and must not delete anything.
      if (equals != std::string_view::npos) {
        list.problems_.push_back(fmt::format("\"{}\" gives {} a value, but it is an action, which takes none", arg, key));
        continue;
      }
      list.actions_.emplace_back(key);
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

namespace detail {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits from a to b: changed, added and dropped letters, and two neighbours
// swapped, each counting one.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> NearestName(std::string_view name, std::span<const std::string> names) {
  // Near enough: two edits, and no more than a third of the name.
  const size_t limit = std::min<size_t>(2, std::max<size_t>(1, name.size() / 3));
  std::optional<std::string> best;
  size_t best_distance = limit + 1;
  for (const std::string& candidate : names) {
    const size_t distance = EditDistance(name, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace detail

}  // namespace qel
