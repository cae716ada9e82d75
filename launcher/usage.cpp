/*
 * Builds and prints the program's help: the full usage with its actions and settings, the usage of
 * one action, and the version line. PrintUsage drives it. It first looks for an action named
 * beside the help request and prints that one's text; otherwise it has the application describe
 * its settings, adds the key bindings to the registry and passes the registry to UsageText. The
 * log is held to warnings and errors meanwhile, and the registry must be filled before UsageText
 * walks it.
 */
#include "launcher/usage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "launcher/launcher_main.h"
#include "launcher/updater/version.h"
#include "runtime/base/cli.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"
#include "title/kbm/kbm.h"

namespace corvale::launcher {

namespace {

// Holds views, not copies: the strings of an application's action must outlive the line made from
// it.
struct ActionLine {
  std::string_view name;
  std::string_view description;
};

// Both the full usage and the usage of a single action read this table. An action added here also
// needs a branch in ActionDetail, or its own usage ends after the heading.
constexpr ActionLine kLauncherActions[] = {
    {kActionHelp, "Print this text and end (also -h or /?); after another action, that action's own text"},
    {kActionVersion, "Print the program's version and end"},
    {kActionDeleteGameFiles, "Delete the game's files that the install wizard copied, and end"},
};

// Spellings of help that differ from kActionHelp itself, so code that looks for a help request has
// to test both.
constexpr std::string_view kHelpAliases[] = {"-h", "-?", "/?", "/h", "-help"};

// What each launcher action does, at length.
std::string_view ActionDetail(std::string_view action) {
  if (action == kActionHelp) {
    return "Prints the program's usage: its actions and every setting with its default, and ends. Named after\n"
           "another action (\"delete-game-files --help\"), it prints that action's usage instead. -h and /?\n"
           "ask for it too.\n";
  }
  if (action == kActionVersion) return "Prints the program's version and ends.\n";
  if (action == kActionDeleteGameFiles) {
    return "Deletes the game's files from the folder the install wizard copied them to (the folder its\n"
           "install record names), then the record, and ends; nothing else is touched: not the files of\n"
           "yours in that folder, not a game you play from a folder or disc image of your own. Nothing is\n"
           "deleted while the game runs. The next start offers to install the game again.\n"
           "\n"
           "It ends with:\n"
           "  0   the game's files were deleted\n"
           "  10  there is no usable install record: nothing was deleted\n"
           "  11  the game is your own folder or disc image: nothing was deleted\n"
           "  12  the folder is no install this program made: nothing was deleted\n"
           "  13  some of the game's files couldn't be deleted (run it again once they can be)\n"
           "  14  the game is running: nothing was deleted\n";
  }
  // Actions of the application never get here: ActionUsageText takes their text from their own
  // description.
  return {};
}

// An empty default is shown as a pair of quotes, so that the reader sees a value and not a gap.
std::string ShownValue(std::string_view text) { return text.empty() ? std::string("\"\"") : std::string(text); }

// Gathers what restricts a setting into one bracketed note, such as "  (0 to 100; takes effect at
// the next start)". The two leading spaces belong to the note, so a setting without limits adds
// nothing to its line.
std::string Limits(const qel::SettingBase& setting) {
  const qel::SettingConstraints& c = setting.GetConstraints();
  std::vector<std::string> parts;
  if (!c.allowed_values.empty()) {
    std::vector<std::string> shown;
    for (const std::string& value : c.allowed_values) shown.push_back(ShownValue(value));
    parts.push_back(fmt::format("one of {}", fmt::join(shown, ", ")));
  }
  // Limits are handled as doubles. Those of an integer setting go through int64_t, so that they
  // print as plain digits without a fraction or an exponent.
  const auto number = [&setting](double value) {
    return setting.GetType() == qel::kSettingInt32 ? fmt::format("{}", static_cast<int64_t>(value))
                                                    : fmt::format("{}", value);
  };
  // Both bounds together make one phrase, "0 to 100"; a single bound reads "at least 0" or "at
  // most 100".
  if (c.has_minimum && c.has_maximum) {
    parts.push_back(fmt::format("{} to {}", number(c.minimum), number(c.maximum)));
  } else if (c.has_minimum) {
    parts.push_back(fmt::format("at least {}", number(c.minimum)));
  } else if (c.has_maximum) {
    parts.push_back(fmt::format("at most {}", number(c.maximum)));
  }
  if (setting.GetType() == qel::kSettingBool) parts.emplace_back("true or false");
  // The two timings differ for the program but mean the same to a reader of the usage.
  if (c.apply_timing == qel::kApplyAfterRestart || c.apply_timing == qel::kApplyNextStart) {
    parts.emplace_back("takes effect at the next start");
  }
  if (c.debug) parts.emplace_back("for debugging");
  return parts.empty() ? std::string() : fmt::format("  ({})", fmt::join(parts, "; "));
}

}  // namespace

std::string UsageText(std::string_view program, std::span<const qel::CLIAction> app_actions,
                      const qel::SettingsRegistry& registry) {
  std::string out = fmt::format(
      "Usage: {} [ACTION]... [--SECTION.KEY VALUE | --SECTION.KEY=VALUE]...\n\n"
      "Starts the game. When the game is not installed yet, or its files need looking at, the install\n"
      "wizard runs first; --paths.game_folder FOLDER starts the game from a folder of its files instead.\n\n"
      "Actions (with or without two leading dashes):\n",
      program);
  // The launcher's own actions come first, then the application's in the order given.
  std::vector<ActionLine> actions(std::begin(kLauncherActions), std::end(kLauncherActions));
  for (const qel::CLIAction& action : app_actions) actions.push_back({action.name, action.description});
  size_t width = 0;
  // The longest name sets the column: with names of 4 and 17 characters, the shorter one is padded
  // by 13 spaces and the descriptions line up.
  for (const ActionLine& action : actions) width = std::max(width, action.name.size());
  for (const ActionLine& action : actions) {
    out += fmt::format("  {:<{}}  {}\n", action.name, width, action.description);
  }
  const std::filesystem::path settings_file = qel::GetPathSettings().settings_file.GetResolved();
  out += fmt::format(
      "\nSettings, each shown with its default: --SECTION.KEY VALUE (or --SECTION.KEY=VALUE) sets one for\n"
      "this start; the settings file{} keeps them from one start to the next.\n",
      settings_file.empty() ? std::string() : fmt::format(" ({})", settings_file.string()));
  // One block per section, whichever owners declare its settings.
  std::map<std::string, std::vector<const qel::SettingBase*>, std::less<>> sections;
  for (const qel::SettingOwner* owner : registry.GetOwners()) {
    // The map orders sections by name, while settings within a section keep the order in which
    // their owners and the owners' lists give them.
    for (const qel::SettingBase* setting : owner->GetSettings()) sections[owner->GetSection()].push_back(setting);
  }
  for (const auto& [section, settings] : sections) {
    out += fmt::format("\n[{}]\n", section);
    // The notation for keys is explained once at the head of its section, as it holds for every
    // binding listed there.
    if (section == kbm::kBindingSection) {
      out += "  Keys by name (A, 1, F1, Space, Return, Up, Numpad1, LMB, Mouse4, WheelUp...), each with Shift+,\n"
             "  Ctrl+ or Alt+ before it if you like, several separated by commas; \"\" for none.\n";
    }
    for (const qel::SettingBase* setting : settings) {
      // Prints the setting's current text under the heading of defaults, so the values are
      // defaults only as long as nothing has changed them.
      out += fmt::format("  --{} {}{}\n", setting->GetName(), ShownValue(setting->GetText()), Limits(*setting));
      if (!setting->GetDescription().empty()) out += fmt::format("      {}\n", setting->GetDescription());
    }
  }
  return out;
}

bool IsHelpAlias(std::string_view action) {
  // The whole argument must match, in the same case: "-H" is no alias.
  return std::find(std::begin(kHelpAliases), std::end(kHelpAliases), action) != std::end(kHelpAliases);
}

bool AsksForHelp(const qel::CLIArgList& args) {
  return args.Has(kActionHelp) ||
         std::any_of(args.GetActions().begin(), args.GetActions().end(), [](const std::string& a) { return IsHelpAlias(a); });
}

// Looks through the launcher's actions first, so one of them wins over an application action of
// the same name. An unknown action gives an empty text, which PrintUsage takes as a sign to try
// the next argument.
std::string ActionUsageText(std::string_view program, std::string_view action,
                            std::span<const qel::CLIAction> app_actions) {
  for (const ActionLine& line : kLauncherActions) {
    if (line.name == action) return fmt::format("Usage: {} {}\n\n{}", program, action, ActionDetail(action));
  }
  for (const qel::CLIAction& line : app_actions) {
    // The full stop is added here, so an application's description should come without one.
    if (line.name == action) return fmt::format("Usage: {} {}\n\n{}.\n", program, action, line.description);
  }
  return {};
}

std::string VersionText() { return fmt::format("corvale {}", BuiltInVersion().ToString()); }

namespace {

// While the usage is put together (the plug-ins are loaded for their
// settings), only warnings and errors reach the log: the usage text stands
// alone on the terminal.
class WarningsOnly final : public qel::log::LogSink {
 public:
  // SetSink hands back the sink it replaces, which is kept for forwarding and for the destructor
  // to put back. Copying is ruled out because each copy would restore it once more.
  WarningsOnly() : next_(qel::log::SetSink(this)) {}
  ~WarningsOnly() override { qel::log::SetSink(next_); }
  WarningsOnly(const WarningsOnly&) = delete;
  WarningsOnly& operator=(const WarningsOnly&) = delete;

  void Write(const qel::log::LogCategory& category, int level, std::string_view message) override {
    // Levels rise with severity, so this drops whatever lies below a warning.
    if (level < qel::log::kWarning) return;
    if (next_ != nullptr) {
      next_->Write(category, level, message);
    } else {
      // With no earlier sink the message goes to stderr, which keeps stdout for the usage text.
      // The precision arguments are needed because a string_view need not end in a null character.
      std::fprintf(stderr, "[%.*s] %s: %.*s\n", static_cast<int>(category.Name().size()), category.Name().data(),
                   qel::log::LevelName(level), static_cast<int>(message.size()), message.data());
    }
  }

 private:
  // The sink that was in place before, not owned here; may be null.
  qel::log::LogSink* next_;
};

}  // namespace

int PrintUsage(qel::app::App& app, const qel::CLIArgList& args) {
  const std::string named = std::filesystem::path(args.GetProgram()).filename().string();
  // `shown` may look into `named`, so `named` has to live as long as it does. A program path
  // without a file name, or an empty one, falls back to the fixed name.
  const std::string_view shown = named.empty() ? std::string_view("corvale") : std::string_view(named);
  // An action's own usage needs no setting.
  for (const std::string& action : args.GetActions()) {
    // The help request is itself among the actions and is passed over: "delete-game-files --help"
    // prints the usage of delete-game-files, while a lone "--help" falls through to the full text.
    if (action == kActionHelp || IsHelpAlias(action)) continue;
    const std::string text = ActionUsageText(shown, action, app.GetActionList());
    if (text.empty()) continue;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  qel::SettingsRegistry& registry = qel::GetSettingsRegistry();
  // Must stand before DescribeSettings, whose messages it filters; the earlier sink returns when
  // this function ends, on either path.
  WarningsOnly quiet;
  if (qel::Expected<void> described = app.DescribeSettings(registry); !described) {
    // The error goes to stderr and the result is 1, so a script can tell a failed listing from a
    // printed one.
    std::fprintf(stderr, "corvale: the settings could not be listed: %s\n", described.error().message.c_str());
    return 1;
  }
  // The key bindings register only once the input system runs: they are
  // listed from their own table, with their defaults. (Refused only where an
  // owner of the application has the section already: its settings are
  // listed then.)
  qel::hid::KeyBindingSet bindings(kbm::kBindingSection, kbm::BindingRows());
  (void)registry.Register(bindings);
  const std::string text = UsageText(shown, app.GetActionList(), registry);
  // Written by length in one piece, then flushed so that the text is out before the program goes
  // on to end.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace corvale::launcher
