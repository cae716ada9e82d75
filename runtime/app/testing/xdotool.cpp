/*
 * Runs xdotool through the shell, so arguments need shell quoting; its output is discarded and 0
 * means success.
 */
#include "runtime/app/testing/xdotool.h"

#include <cstdlib>

namespace qel::app::testing {

std::string XdotoolMissing() {
  return std::system("command -v xdotool >/dev/null 2>&1") == 0 ? std::string() : "xdotool is not installed";
}

int Xdotool(const std::string& command) { return std::system(("xdotool " + command + " >/dev/null 2>&1").c_str()); }

}  // namespace qel::app::testing
