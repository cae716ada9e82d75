#include "runtime/app/app_log.h"

namespace qel::app {

log::LogCategory g_log("app", "Plug-in loading and the host services handed to drivers");

}  // namespace qel::app
