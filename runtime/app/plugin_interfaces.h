#pragma once

// The contract between the runtime and its plug-ins: interface ids, the module
// object every plug-in exports, its driver list and the three entry points.
// Plug-ins and the runtime are built from these same declarations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/app/build_identity.h"
#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel {

class IDriverContext;

// The build identity of this runtime. A plug-in reports the identity it was
// built with (and, on Windows, names as the product version of its file's
// version block); the loader refuses one built for another runtime.
inline constexpr char kBuildIdentity[] = QEL_BUILD_IDENTITY;

// Names an interface and its version.
struct InterfaceId {
  const char* name;
  uint32_t version;
  uint32_t reserved = 0;

  std::string_view Name() const { return name ? std::string_view(name) : std::string_view(); }
  friend bool operator==(const InterfaceId& a, const InterfaceId& b) {
    return a.version == b.version && a.Name() == b.Name();
  }
};
static_assert(sizeof(InterfaceId) == 16 && alignof(InterfaceId) == 8);

// Base of every interface handed across a module boundary.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

// What the runtime offers a module: interfaces by name and version.
class IModuleHost : public IInterface {
 public:
  // The interface, or null when the host has none of that name and version.
  virtual void* QueryInterface(std::string_view name, uint32_t version) = 0;
};

// The module object of a plug-in.
class IModule : public IInterface, public NonCopyable {
 public:
  static constexpr InterfaceId kId{"qel::IModule", 2};

  virtual std::string_view GetName() const = 0;
  virtual std::span<const InterfaceId> GetRequiredInterfaces() const = 0;
  virtual std::span<const InterfaceId> GetProvidedInterfaces() const = 0;
  virtual Expected<> Initialize(IModuleHost& host) = 0;
  virtual void Shutdown() = 0;
  virtual Expected<> Start() = 0;
  virtual void Stop() = 0;
  virtual void* QueryInterface(std::string_view name, uint32_t version) = 0;
};

// A driver created from a plug-in's descriptor and owned by the runtime.
class IDriver : public IInterface {
 public:
  virtual std::string_view GetName() const = 0;
  // A start that fails on a file of the program's own install that the
  // driver opens itself (a library shipped beside its plug-in) fails with
  // ProgramFileError: the program's install is damaged, as with a plug-in
  // file that can't be loaded.
  virtual Expected<> Initialize(IDriverContext& context) = 0;
  virtual void Shutdown() = 0;
};

// The error of a driver's start that failed on a file of the program's own
// install (kErrorProgramFile): its message is the file's path, a line end,
// and why (one line that names the file, as the loaders' reasons do).
inline Error ProgramFileError(const std::filesystem::path& file, std::string_view why) {
  std::string reason(why);
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  return Error{kErrorProgramFile, file.string() + '\n' + reason};
}

// The file and why of a ProgramFileError; none for any other error.
struct ProgramFileFault {
  std::filesystem::path file;
  std::string why;
};
inline std::optional<ProgramFileFault> ReadProgramFileError(const Error& error) {
  const size_t end = error.message.rfind('\n');
  if (error.code != kErrorProgramFile || end == std::string::npos) return std::nullopt;
  return ProgramFileFault{std::filesystem::path(error.message.substr(0, end)), error.message.substr(end + 1)};
}

enum class DriverKind : uint64_t {
  kGraphics = 0,
  kInput = 2,
};

using DriverFactory = std::unique_ptr<IDriver> (*)();

// One driver that a plug-in offers.
struct DriverDescriptor {
  DriverKind kind;
  const char* name;
  uint64_t name_length;
  uint64_t flag;
  DriverFactory factory;

  static constexpr DriverDescriptor Make(DriverKind kind, std::string_view name, uint64_t flag,
                                         DriverFactory factory) {
    return {kind, name.data(), name.size(), flag, factory};
  }
  std::string_view Name() const { return name ? std::string_view(name, name_length) : std::string_view(); }
};
static_assert(sizeof(DriverDescriptor) == 40 && alignof(DriverDescriptor) == 8);

// The module's list of drivers.
class IDriverModule : public IInterface, public NonCopyable {
 public:
  static constexpr InterfaceId kId{"qel::IDriverModule", 1};

  virtual std::span<const DriverDescriptor> GetDrivers() const = 0;
};

// The plug-in entry points, exported with C linkage under these names.
inline constexpr char kBuildIdentityExport[] = "QelBuildIdentity";
inline constexpr char kCreateInterfaceExport[] = "QelCreateInterface";
inline constexpr char kEnumerateInterfacesExport[] = "QelEnumerateInterfaces";
using BuildIdentityFunction = const char* (*)();
using CreateInterfaceFunction = void* (*)(const char* name, uint32_t version);
using EnumerateInterfacesFunction = uint32_t (*)(InterfaceId* out, uint32_t capacity);

}  // namespace qel
