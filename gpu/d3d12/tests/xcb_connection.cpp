// The XCB connection under an Xlib display, apart from the test code because
// the X11 headers define macros that clash with it.

#include <X11/Xlib-xcb.h>

namespace qel::gpu::d3d12::testing {

void* XcbConnectionOf(void* display) { return XGetXCBConnection(static_cast<Display*>(display)); }

}  // namespace qel::gpu::d3d12::testing
