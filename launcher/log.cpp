/*
 * Defines the single category object that the launcher's log messages share.
 */
#include "launcher/log.h"

namespace corvale::launcher {

qel::log::LogCategory g_launcher_log("launcher", "the launcher and installer");

}  // namespace corvale::launcher
