/*
 * Does the work behind a plug-in's static module object and its exported entry points.
 * Initialising names the memory tag and, for a graphics plug-in, registers the shared counters and
 * publishes the host's settings, which shutting down withdraws. Interface queries hand out
 * pointers into the caller's own module object and allocate nothing.
 */
#include "gpu/core/plugin_module.h"

#include <algorithm>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/core/host_graphics_settings.h"
#include "runtime/base/memory.h"

namespace qel::plugin {

// Only the first driver decides, and the empty test must come first because front() needs an
// element.
bool IsGraphicsModule(const ModuleTraits& traits) {
  return !traits.drivers.empty() && traits.drivers.front().kind == DriverKind::kGraphics;
}

Expected<> InitializeModule(const ModuleTraits& traits, IModuleHost& host) {
  memory::SetTagName(traits.memory_tag, traits.memory_tag_name);
  if (!IsGraphicsModule(traits)) return {};

  // The GPU counters are the process's, not a module's: a GPU module loaded
  // after another (the null one after a Vulkan one that failed) shares those
  // already registered.
  const std::vector<memory::CounterInfo> registered = memory::GetCounters();
  for (std::string_view name : kGpuCounterNames) {
    if (std::ranges::any_of(registered, [&](const memory::CounterInfo& counter) { return counter.name == name; })) {
      continue;
    }
    if (auto counter = memory::RegisterCounter(name, 0); !counter) {
      // A counter that cannot be registered is logged and does not fail Initialize.
      QEL_LOG(gpu::g_log, log::kWarning, "{}", counter.error().message);
    }
  }
  const InterfaceId& graphics = gpu::IGraphicsSystem::kId;
  if (auto* system = static_cast<gpu::IGraphicsSystem*>(host.QueryInterface(graphics.Name(), graphics.version))) {
    gpu::SetGraphicsSettings(&system->GetSettings());
  }
  if (traits.check_available) return traits.check_available();
  return {};
}

void ShutdownModule(const ModuleTraits& traits) {
  if (IsGraphicsModule(traits)) gpu::SetGraphicsSettings(nullptr);
}

void* QueryModuleInterface(IDriverModule& drivers, std::string_view name, uint32_t version) {
  if (name == IDriverModule::kId.Name() && version == IDriverModule::kId.version) return &drivers;
  return nullptr;
}

void* CreateInterface(IModule& module, IDriverModule& drivers, const char* name, uint32_t version) {
  if (!name) return nullptr;
  const InterfaceId wanted{name, version};
  // The two bases sit at different addresses inside the module object, so the caller must cast the
  // void pointer back to exactly the interface it named.
  if (wanted == IModule::kId) return &module;
  if (wanted == IDriverModule::kId) return &drivers;
  return nullptr;
}

uint32_t EnumerateInterfaces(const IModule& module, InterfaceId* out, uint32_t capacity) {
  // The return value is the total, even past capacity, so a null out serves to ask for the size.
  // With capacity 1 and two interfaces, one is written and 2 is returned.
  if (!out) capacity = 0;
  uint32_t count = 0;
  auto add = [&](const InterfaceId& id) {
    if (count < capacity) out[count] = id;
    ++count;
  };
  add(IModule::kId);
  for (const InterfaceId& id : module.GetProvidedInterfaces()) {
    if (id.Name() != IModule::kId.Name()) add(id);
  }
  return count;
}

}  // namespace qel::plugin
