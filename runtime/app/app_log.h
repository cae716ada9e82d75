#pragma once

#include "runtime/base/log.h"

namespace qel::app {

// Plug-in loading and the host services handed to drivers.
extern log::LogCategory g_log;

}  // namespace qel::app
