#pragma once

#include "runtime/base/log.h"

namespace corvale::launcher {

// The launcher's log category; messages start with "launcher:".
extern qel::log::LogCategory g_launcher_log;

}  // namespace corvale::launcher
