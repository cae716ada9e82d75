// The game executable's entry: the only place that joins the title and the
// launcher. It hands the title's application the launcher's part of the
// configuration and runs the launcher's flow over it.
#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>
#endif

#include "entry/plugin_setting_keys.h"
#include "launcher/launcher_main.h"
#include "runtime/base/settings.h"
#include "title/entry.h"
#include "title/guest_image.h"

#if defined(_WIN32)

namespace {

bool HasStream(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A windowed program started from a console (a command prompt) has no
// standard streams: "--help" and "--version" would print nothing. It writes
// to the console it was started from, when there is one; a stream that was
// redirected (to a file or a pipe) stays where it goes.
void UseTheParentsConsole() {
  const bool out = HasStream(STD_OUTPUT_HANDLE);
  const bool err = HasStream(STD_ERROR_HANDLE);
  if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

// A windowed Windows program: the start-up code calls wWinMain. The command
// line is the process's own, split by the system's rules and read as UTF-16,
// so that arguments outside the code page (non-ASCII paths) reach the
// program whole, as UTF-8.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  UseTheParentsConsole();
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; split != nullptr && i < count; ++i) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, split[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1) ::WideCharToMultiByte(CP_UTF8, 0, split[i], -1, text.data(), bytes, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  if (split != nullptr) ::LocalFree(split);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // The plug-ins' keys are known to the start's checks, loaded or not.
  qel::GetSettingsRegistry().DeclareKeys(corvale::PluginSettingKeys());
  return corvale::RunEntry(static_cast<int>(arguments.size()), argv.data(), corvale::PpcImageDescriptor,
                           corvale::launcher::Main, corvale::launcher::RegisterLauncherSettings);
}

// Ask switchable-graphics drivers for the discrete GPU: the drivers look for
// these among the executable's exports.
extern "C" {
[[gnu::dllexport, gnu::used]] int NvOptimusEnablement = 1;
[[gnu::dllexport, gnu::used]] int AmdPowerXpressRequestHighPerformance = 1;
}

#else

int main(int argc, char** argv) {
  // The plug-ins' keys are known to the start's checks, loaded or not.
  qel::GetSettingsRegistry().DeclareKeys(corvale::PluginSettingKeys());
  return corvale::RunEntry(argc, argv, corvale::PpcImageDescriptor, corvale::launcher::Main,
                           corvale::launcher::RegisterLauncherSettings);
}

// Ask switchable-graphics drivers for the discrete GPU.
extern "C" {
[[gnu::visibility("default"), gnu::used]] int NvOptimusEnablement = 1;
[[gnu::visibility("default"), gnu::used]] int AmdPowerXpressRequestHighPerformance = 1;
}

#endif
