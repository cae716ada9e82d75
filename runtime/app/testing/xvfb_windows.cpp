// Windows has no X server to start: tests that need a real window skip with
// the reason.
#include "runtime/app/testing/xvfb.h"

namespace qel::app::testing {

Expected<std::unique_ptr<XvfbDisplay>> XvfbDisplay::Start(int, int) {
  return MakeError(kErrorUnsupported, "no private X server on Windows: the test needs a window on an X display");
}

XvfbDisplay::~XvfbDisplay() = default;

void XvfbDisplay::Restore(const char*, const std::optional<std::string>&) {}

}  // namespace qel::app::testing
