#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/plugin_interfaces.h"
#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel::app {

// The file name ending of plug-in libraries on this system.
#if defined(_WIN32)
inline constexpr std::string_view kPluginSuffix = ".dll";
#else
inline constexpr std::string_view kPluginSuffix = ".so";
#endif

// Where an installed program keeps its plug-ins, from the install prefix
// (the program itself is <prefix>/bin/corvale).
inline constexpr std::string_view kInstalledPluginFolder = "lib/corvale";

// The plug-in file `file_name` of the program in `program_folder`: beside the
// program (the build folder, an unpacked copy), or, for a program installed
// under a prefix, in the prefix's library folder (kInstalledPluginFolder
// beside the program's "bin" folder). When neither holds it, where it
// belongs, which the loader's failure then names: the prefix's library
// folder for a program in a "bin" folder, else beside the program.
std::filesystem::path FindPluginFile(std::string_view file_name, const std::filesystem::path& program_folder);

// The address of a symbol a loaded plug-in library exports, or null.
void* FindPluginSymbol(void* library, const char* name);

// A plug-in library that loaded, passed its checks and initialised.
struct LoadedPlugin {
  std::filesystem::path path;
  std::string identity;
  std::vector<InterfaceId> interfaces;  // as the plug-in enumerates them
  IModule* module = nullptr;
  IDriverModule* drivers = nullptr;
  void* library = nullptr;
};

// Loads plug-in libraries at run time and creates drivers from their
// descriptors.
//
// A library stays mapped for the life of the process once opened: its static
// objects (log categories, for one) may have registered themselves with the
// runtime. The host executable must export the runtime base library's
// symbols, which plug-ins import (see corvale_plugin_host in the build).
class PluginLoader : NonCopyable {
 public:
  explicit PluginLoader(IModuleHost& host) : host_(host) {}
  // Shuts the modules down. Drivers made by CreateDriver must be gone first.
  ~PluginLoader();

  // Opens the library, checks its build identity, entry points and interface
  // versions, creates its module and driver list and initialises the module.
  // Fails with kErrorLibrary when the library cannot be loaded or used; a
  // failed Initialize is returned with the module's own code.
  Expected<const LoadedPlugin*> Load(const std::filesystem::path& path);

  // The descriptor of the first loaded driver of this kind and name.
  Expected<const DriverDescriptor*> FindDriver(DriverKind kind, std::string_view name) const;
  // Creates that driver; the caller owns it and destroys it before the loader.
  Expected<std::unique_ptr<IDriver>> CreateDriver(DriverKind kind, std::string_view name) const;

  const std::vector<std::unique_ptr<LoadedPlugin>>& plugins() const { return plugins_; }

  // Shuts every module down, last loaded first. Runs once.
  void Shutdown();

 private:
  IModuleHost& host_;
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
  bool shut_down_ = false;
};

}  // namespace qel::app
