#include "title/hooks/pad_inject.h"

namespace corvale::pad_inject {

PadInjectSettings::PadInjectSettings()
    : qel::SettingOwner("corvale_debug"),
      pad_script(*this, "pad_script", std::string(),
                 "Debug: synthetic pad presses, e.g. \"3:start,6:a\" (seconds after the first poll)") {}

PadInjectSettings::~PadInjectSettings() = default;

namespace {
PadInjectSettings g_settings;
}  // namespace

PadInjectSettings& GetPadInjectSettings() { return g_settings; }

}  // namespace corvale::pad_inject
