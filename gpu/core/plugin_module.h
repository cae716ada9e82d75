#pragma once

// The module code every plug-in shares: the module object answering
// qel::IModule and qel::IDriverModule, and the three exported entry points.
//
// A plug-in describes itself in one ModuleTraits object, derives its provider
// class from PluginModule over it and expands QEL_PLUGIN_MODULE once:
//
//   constexpr qel::DriverDescriptor kDrivers[] = {
//       qel::DriverDescriptor::Make(qel::DriverKind::kGraphics, "null", 1, &CreateNullDriver)};
//   constexpr qel::plugin::ModuleTraits kTraits{
//       "qelgpu-xenos-null", qel::plugin::kGpuMemoryTag, "GPU",
//       qel::plugin::kGpuRequiredInterfaces, kDrivers};
//   class NullXenosProvider final : public qel::plugin::PluginModule<kTraits> {};
//   QEL_PLUGIN_MODULE(NullXenosProvider)
//
// Plug-ins are built with corvale_plugin, which also adds the global
// allocation operators that tag the plug-in's memory.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/app/graphics_system.h"
#include "runtime/app/plugin_interfaces.h"
#include "runtime/base/error.h"

namespace qel::plugin {

// One plug-in's row of the plug-in table.
struct ModuleTraits {
  std::string_view name;
  uint32_t memory_tag;
  std::string_view memory_tag_name;
  std::span<const InterfaceId> required_interfaces;
  // Exactly one. A graphics driver makes this a GPU plug-in: it registers the
  // GPU counters and takes the host's graphics settings at Initialize.
  std::span<const DriverDescriptor> drivers;
  // Optional: fails Initialize when the plug-in's host API is missing.
  Expected<> (*check_available)() = nullptr;
};

inline constexpr uint32_t kGpuMemoryTag = 3;
inline constexpr uint32_t kHidMemoryTag = 6;

inline constexpr InterfaceId kGpuRequiredInterfaces[] = {gpu::IGraphicsSystem::kId};

// Every plug-in provides this beyond its module.
inline constexpr InterfaceId kProvidedInterfaces[] = {IDriverModule::kId};

// The counters a GPU plug-in registers, in this order, with counter type 0.
inline constexpr std::array<std::string_view, 7> kGpuCounterNames = {
    "draw_calls",          "command_buffer_stalls", "vertices_processed",   "texture_cache_hits",
    "texture_cache_misses", "pipeline_cache_hits",  "pipeline_cache_misses",
};

bool IsGraphicsModule(const ModuleTraits& traits);
Expected<> InitializeModule(const ModuleTraits& traits, IModuleHost& host);
void ShutdownModule(const ModuleTraits& traits);
// The module's own QueryInterface: only qel::IDriverModule 1.
void* QueryModuleInterface(IDriverModule& drivers, std::string_view name, uint32_t version);

// The entry points' work, over the plug-in's module object.
void* CreateInterface(IModule& module, IDriverModule& drivers, const char* name, uint32_t version);
uint32_t EnumerateInterfaces(const IModule& module, InterfaceId* out, uint32_t capacity);

// The module object. It has no data of its own and lives in static storage
// for the life of the process.
template <const ModuleTraits& kTraits>
class PluginModule : public IModule, public IDriverModule {
 public:
  static constexpr const ModuleTraits& traits = kTraits;

  constexpr PluginModule() = default;

  std::string_view GetName() const override { return kTraits.name; }
  std::span<const InterfaceId> GetRequiredInterfaces() const override { return kTraits.required_interfaces; }
  std::span<const InterfaceId> GetProvidedInterfaces() const override { return kProvidedInterfaces; }
  Expected<> Initialize(IModuleHost& host) override { return InitializeModule(kTraits, host); }
  void Shutdown() override { ShutdownModule(kTraits); }
  Expected<> Start() override { return {}; }
  void Stop() override {}
  void* QueryInterface(std::string_view name, uint32_t version) override {
    return QueryModuleInterface(*this, name, version);
  }

  std::span<const DriverDescriptor> GetDrivers() const override { return kTraits.drivers; }

  // The object is static: a delete through either interface frees nothing.
  static void operator delete(void*) noexcept {}
};

// Storage whose object is constant-initialised and never destroyed.
template <class T>
union NeverDestroyed {
  constexpr NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
  T value;
};

namespace detail {
// The allocation tag of the plug-in's memory; QEL_PLUGIN_MODULE defines it.
uint32_t PluginMemoryTag();
}  // namespace detail

}  // namespace qel::plugin

#define QEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the plug-in's static module object and its three entry points.
#define QEL_PLUGIN_MODULE(Provider)                                                                \
  namespace {                                                                                      \
  constinit ::qel::plugin::NeverDestroyed<Provider> qel_plugin_module;                             \
  }                                                                                                \
  uint32_t qel::plugin::detail::PluginMemoryTag() { return Provider::traits.memory_tag; }          \
  QEL_PLUGIN_EXPORT const char* QelBuildIdentity() { return ::qel::kBuildIdentity; }               \
  QEL_PLUGIN_EXPORT void* QelCreateInterface(const char* name, uint32_t version) {                 \
    return ::qel::plugin::CreateInterface(qel_plugin_module.value, qel_plugin_module.value, name,  \
                                          version);                                                \
  }                                                                                                \
  QEL_PLUGIN_EXPORT uint32_t QelEnumerateInterfaces(::qel::InterfaceId* out, uint32_t capacity) {  \
    return ::qel::plugin::EnumerateInterfaces(qel_plugin_module.value, out, capacity);             \
  }
