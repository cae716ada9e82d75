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
// nothing started. The exit code.
int PrintUsage(qel::app::App& app, const qel::CLIArgList& args);

}  // namespace corvale::launcher
