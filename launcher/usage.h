#pragma once

// The program's usage text (--help) and version line (--version).

#include <span>
#include <string>
#include <string_view>

#include "runtime/app/app.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {

// The actions that print a text and end the program without starting it.
inline constexpr std::string_view kActionHelp = "help";
inline constexpr std::string_view kActionVersion = "version";

// The other ways programs are asked for their usage ("-h", "-?", "/?", "/h"),
// taken for "help".
bool IsHelpAlias(std::string_view action);
// Whether the command line asks for the usage, by name or by another way.
bool AsksForHelp(const qel::CLIArgList& args);

// The usage of one action: what it does, how it is written and, for
// delete-game-files, what its exit codes say. Empty for a name that is no
// action of the launcher's or of `app_actions`.
std::string ActionUsageText(std::string_view program, std::string_view action,
                            std::span<const qel::CLIAction> app_actions);

// The usage: how the command line is written, the launcher's and the
// application's actions, and every setting of `registry` by section with its
// default (the value in effect before a settings file or the command line
// sets one), its allowed values or range and its description.
std::string UsageText(std::string_view program, std::span<const qel::CLIAction> app_actions,
                      const qel::SettingsRegistry& registry);

// "corvale <version>".
std::string VersionText();

// Writes the usage of `app` to standard output: its settings owners (and the
// graphics drivers') are registered in the process's registry for it, with
// nothing started. With another action on the command line, that action's
// usage alone. The exit code.
int PrintUsage(qel::app::App& app, const qel::CLIArgList& args);

}  // namespace corvale::launcher
