// The plug-in qelhid-xinput: its module object and entry points.
#include "gpu/core/plugin_module.h"
#include "hid/xinput/xinput_driver.h"

namespace qel::hid::xinput {

constexpr DriverDescriptor kDrivers[] = {DriverDescriptor::Make(DriverKind::kInput, "xinput", 0, &CreateXInputDriver)};
constexpr plugin::ModuleTraits kTraits{"qelhid-xinput", plugin::kHidMemoryTag, "HID", {}, kDrivers};

class XInputInputProvider final : public plugin::PluginModule<kTraits> {};

}  // namespace qel::hid::xinput

QEL_PLUGIN_MODULE(qel::hid::xinput::XInputInputProvider)
