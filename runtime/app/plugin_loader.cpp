/*
 * Finds plug-in libraries, opens them and turns their exports into modules and drivers. Load takes
 * a file through a fixed chain: file check, open, entry points, build identity, interface list,
 * module and driver objects, descriptors, and last the module's Initialize; a plug-in joins
 * plugins_ only when the whole chain has passed. FindDriver searches that list, CreateDriver calls
 * the factory it finds, and Shutdown walks the list backwards. The small library functions at the
 * top hide the difference between the Windows and the dlopen calls.
 */
#include "runtime/app/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <fmt/format.h>

#include "runtime/app/app_log.h"
#include "runtime/base/library_file.h"

namespace qel::app {

std::filesystem::path FindPluginFile(std::string_view file_name, const std::filesystem::path& program_folder) {
  const std::filesystem::path beside = program_folder / file_name;
#if !defined(_WIN32)
  // The overloads that take an error code don't throw; a folder that can't be read counts as one
  // without the file.
  std::error_code error;
  if (!std::filesystem::exists(beside, error)) {
    // The last folder is dropped and the library folder added: for /opt/game/bin the candidate is
    // /opt/game/lib/corvale/<file_name>.
    const std::filesystem::path installed =
        program_folder.parent_path() / std::filesystem::path(kInstalledPluginFolder) / file_name;
    if (std::filesystem::exists(installed, error) || program_folder.filename() == "bin") return installed;
  }
#endif
  return beside;
}
namespace {

// More interfaces than any plug-in offers: a count above it is garbage.
constexpr uint32_t kMaxInterfaces = 64;

#if defined(_WIN32)

// A plug-in named by a path has the DLLs it imports (the runtime base
// library) looked for in its own folder first.
void* OpenLibrary(const std::filesystem::path& file) {
  // The altered search path is defined only for an absolute path, and LoadLibraryEx wants
  // backslashes, so both are settled before the call.
  std::filesystem::path native = std::filesystem::absolute(file);
  return ::LoadLibraryExW(native.make_preferred().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
void CloseLibrary(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }
void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
// The code belongs to the last failed call of this thread, so read it before another system call
// can replace it.
std::string LastLoaderError() { return fmt::format("system error {}", ::GetLastError()); }

#else

void* OpenLibrary(const std::filesystem::path& file) {
  // Clears an older error, so that LastLoaderError after a failed open reports this one.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here and not at its first call. RTLD_LOCAL keeps the
  // exports, which have the same names in each plug-in, out of the symbol lookup of other
  // libraries.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void CloseLibrary(void* library) { dlclose(library); }
void* LibrarySymbol(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}
// dlerror clears the text as it returns it: call this once per failure, as a second call gives
// "unknown error".
std::string LastLoaderError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

#endif

const char* KindName(DriverKind kind) {
  switch (kind) {
    case DriverKind::kGraphics: return "graphics";
    case DriverKind::kInput: return "input";
  }
  // Reached for a value outside the enum, such as 1.
  return "unknown";
}

// The cast can't check the signature: F must be the function type that belongs to `name`.
template <class F>
Expected<F> FindExport(void* library, const std::string& path, const char* name) {
  void* symbol = LibrarySymbol(library, name);
  if (!symbol) return MakeError(kErrorLibrary, fmt::format("{} lacks the export {}", path, name));
  return reinterpret_cast<F>(symbol);
}

Expected<> CheckOffered(const std::vector<InterfaceId>& interfaces, const InterfaceId& wanted,
                        const std::string& path) {
  auto same_name = [&](const InterfaceId& id) { return id.Name() == wanted.Name(); };
  // Serves the messages only: it is the first entry of that name, whatever its version. A plug-in
  // that lists versions 1 and 2 passes for a wanted 2; one that lists only 1 is reported with
  // version 1.
  auto found = std::find_if(interfaces.begin(), interfaces.end(), same_name);
  if (found == interfaces.end()) {
    return MakeError(kErrorLibrary, fmt::format("{} does not offer {}", path, wanted.Name()));
  }
  if (std::none_of(interfaces.begin(), interfaces.end(), [&](const InterfaceId& id) { return id == wanted; })) {
    return MakeError(kErrorLibrary, fmt::format("{} offers {} version {}, this runtime needs version {}", path,
                                                wanted.Name(), found->version, wanted.version));
  }
  return {};
}

}  // namespace

void* FindPluginSymbol(void* library, const char* name) { return LibrarySymbol(library, name); }

PluginLoader::~PluginLoader() { Shutdown(); }

Expected<const LoadedPlugin*> PluginLoader::Load(const std::filesystem::path& file) {
  const std::string path = file.string();
  if (shut_down_) return MakeError(kErrorFailed, "the plug-in loader has shut down");
  // A file cut short would open and end the process where it is first used.
  if (Expected<> whole = platform::CheckLibraryFile(file); !whole) {
    return MakeError(kErrorLibrary, fmt::format("cannot load {}: {}", path, whole.error().message));
  }
  void* library = OpenLibrary(file);
  if (!library) return MakeError(kErrorLibrary, fmt::format("cannot load {}: {}", path, LastLoaderError()));
  // The system returns the same handle for a library that is already open, so this also catches
  // one file named by two different paths.
  for (const auto& plugin : plugins_) {
    if (plugin->library == library) {
      CloseLibrary(library);  // only drops the reference this call added
      return MakeError(kErrorInvalidArgument, fmt::format("{} is already loaded", path));
    }
  }
  // From here on the library stays open whatever happens (see the class comment).

  auto build_identity = FindExport<BuildIdentityFunction>(library, path, kBuildIdentityExport);
  if (!build_identity) return std::unexpected(build_identity.error());
  auto create_interface = FindExport<CreateInterfaceFunction>(library, path, kCreateInterfaceExport);
  if (!create_interface) return std::unexpected(create_interface.error());
  auto enumerate_interfaces = FindExport<EnumerateInterfacesFunction>(library, path, kEnumerateInterfacesExport);
  if (!enumerate_interfaces) return std::unexpected(enumerate_interfaces.error());

  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->path = file;
  plugin->library = library;

  // Compared before the other entry points are called, because the interface classes and structs
  // are laid out alike only within one build.
  const char* identity = (*build_identity)();
  plugin->identity = identity ? identity : "";
  if (plugin->identity != kBuildIdentity) {
    return MakeError(kErrorLibrary, fmt::format("{} was built for runtime \"{}\", this runtime is \"{}\"", path,
                                                plugin->identity, kBuildIdentity));
  }

  // With no buffer the call only asks for the count; the second call below fills the entries.
  const uint32_t count = (*enumerate_interfaces)(nullptr, 0);
  if (count == 0 || count > kMaxInterfaces) {
    return MakeError(kErrorLibrary, fmt::format("{} reports {} interfaces", path, count));
  }
  plugin->interfaces.resize(count);
  // The entries start with null names, so one that the plug-in left unfilled is refused here as
  // well.
  if ((*enumerate_interfaces)(plugin->interfaces.data(), count) != count ||
      std::any_of(plugin->interfaces.begin(), plugin->interfaces.end(),
                  [](const InterfaceId& id) { return id.name == nullptr; })) {
    return MakeError(kErrorLibrary, fmt::format("{} enumerates its interfaces inconsistently", path));
  }
  for (const InterfaceId& wanted : {IModule::kId, IDriverModule::kId}) {
    if (auto offered = CheckOffered(plugin->interfaces, wanted, path); !offered) {
      return std::unexpected(offered.error());
    }
  }

  // The casts from void* adjust nothing: the plug-in must have returned exactly an IModule* and an
  // IDriverModule*.
  plugin->module = static_cast<IModule*>((*create_interface)(IModule::kId.name, IModule::kId.version));
  plugin->drivers =
      static_cast<IDriverModule*>((*create_interface)(IDriverModule::kId.name, IDriverModule::kId.version));
  if (!plugin->module || !plugin->drivers) {
    return MakeError(kErrorLibrary, fmt::format("{} does not create the interfaces it enumerates", path));
  }

  // Descriptors are checked before Initialize, so a plug-in with a bad one is turned away with its
  // module never started.
  const auto descriptors = plugin->drivers->GetDrivers();
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const DriverDescriptor& d = descriptors[i];
    const bool known_kind = d.kind == DriverKind::kGraphics || d.kind == DriverKind::kInput;
    if (!known_kind || d.Name().empty() || !d.factory) {
      return MakeError(kErrorLibrary, fmt::format("{} has a malformed driver descriptor ({})", path, i));
    }
  }

  const std::string module_name(plugin->module->GetName());
  // A missing interface is only logged; whether the module can do without it is for its Initialize
  // to decide.
  for (const InterfaceId& required : plugin->module->GetRequiredInterfaces()) {
    if (!host_.QueryInterface(required.Name(), required.version)) {
      QEL_LOG(g_log, log::kWarning, "PluginLoader: {} asks for {} version {}, which this runtime does not offer",
              module_name, required.Name(), required.version);
    }
  }

  // A module that fails here never enters plugins_, so Shutdown won't call it. The error keeps its
  // code and gains the module's name.
  if (auto initialized = plugin->module->Initialize(host_); !initialized) {
    Error error = initialized.error();
    error.message = fmt::format("{}: {}", module_name, error.message);
    return std::unexpected(std::move(error));
  }

  for (const DriverDescriptor& d : descriptors) {
    QEL_LOG(g_log, log::kInfo, "PluginLoader: {} offers the {} driver {}", module_name, KindName(d.kind), d.Name());
  }
  // The vector holds pointers, so the returned address stays good when later loads make it grow.
  plugins_.push_back(std::move(plugin));
  return plugins_.back().get();
}

// Searches in load order, so of two drivers with the same kind and name the one loaded first wins.
// The result points into the plug-in's own list.
Expected<const DriverDescriptor*> PluginLoader::FindDriver(DriverKind kind, std::string_view name) const {
  for (const auto& plugin : plugins_) {
    for (const DriverDescriptor& d : plugin->drivers->GetDrivers()) {
      if (d.kind == kind && d.Name() == name) return &d;
    }
  }
  return MakeError(kErrorNotFound, fmt::format("no {} driver named {} is loaded", KindName(kind), name));
}

Expected<std::unique_ptr<IDriver>> PluginLoader::CreateDriver(DriverKind kind, std::string_view name) const {
  if (shut_down_) return MakeError(kErrorFailed, "the plug-in loader has shut down");
  auto descriptor = FindDriver(kind, name);
  if (!descriptor) return std::unexpected(descriptor.error());
  // The driver comes back as the factory made it; calling its Initialize is left to the caller.
  std::unique_ptr<IDriver> driver = (*descriptor)->factory();
  if (!driver) {
    return MakeError(kErrorFailed, fmt::format("the factory of the {} driver {} made nothing", KindName(kind), name));
  }
  return driver;
}

void PluginLoader::Shutdown() {
  if (shut_down_) return;
  // Set before the modules are called, so a nested call returns at once. The entries stay in
  // plugins_, and pointers from Load remain valid.
  shut_down_ = true;
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->module->Shutdown();
}

}  // namespace qel::app
