/*
 * Builds the application, runs the launcher with it and returns the launcher's result, or reports
 * an exception as an entry failure.
 */
#include "title/entry.h"

#include <exception>
#include <optional>

#include "title/corvale_app.h"

namespace corvale {

int RunEntry(int argc, const char* const* argv, const qel::ppc::PPCImage& image, LauncherMain launcher,
             LauncherSettingsRegistration launcher_settings) {
  std::optional<qel::CLIArgList> args;
  std::optional<CorvaleApp> app;
  const LauncherSettingsRegistration previous = SetLauncherSettingsRegistration(launcher_settings);
  // Runs on every way out. The application goes before the arguments, the reverse of how they were
  // built, and the earlier registration returns last, once no application is left to call it.
  const auto release = [&] {
    app.reset();
    args.reset();
    SetLauncherSettingsRegistration(previous);
  };
  try {
    args.emplace(qel::CLIArgList::Parse(argc, argv));
    app.emplace("corvale", image);
    const int result = launcher(*app, *args);
    release();
    return result;
  } catch (const std::exception& e) {
    release();
    return qel::app::detail::ReportEntryFailure(e.what());
  } catch (...) {
    release();
    return qel::app::detail::ReportEntryFailure("unknown exception");
  }
}

}  // namespace corvale
