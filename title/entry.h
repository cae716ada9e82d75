#pragma once

// The program's entry: builds the command line and the application, hands
// both to the launcher and turns its result, or an exception that escaped
// it, into the exit code. The launcher stands above the title: the
// executable's entry (entry/main.cpp) passes in its flow and its part of the
// configuration.

#include "runtime/app/title_app.h"
#include "runtime/base/cli.h"
#include "runtime/ppc/image.h"
#include "title/corvale_app.h"

namespace corvale {

using LauncherMain = int (*)(qel::app::TitleApp& app, const qel::CLIArgList& args);

// The application is named "corvale" and bound to `image`; while it lives,
// `launcher_settings` is its launcher's part of the configuration
// (SetLauncherSettingsRegistration). An exception that escapes
// destroys what exists (the application first, then the command line) and is
// reported through the runtime's entry-failure report, whose result is then
// the exit code.
int RunEntry(int argc, const char* const* argv, const qel::ppc::PPCImage& image, LauncherMain launcher,
             LauncherSettingsRegistration launcher_settings);

}  // namespace corvale
