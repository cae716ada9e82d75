// The motion component's start, in least form.
#include <fmt/format.h>

#include "guest/input/motion_component.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::input {

// Appends a line with its arguments to the calling thread's motion_component_calls list, if one is
// set, and logs a single warning. The list pointer is thread-local, so a test follows only calls
// made on its own thread. Guest memory is neither read nor written.
void StartMotionComponent(Guest&, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y) {
  if (motion_component_calls != nullptr) {
    motion_component_calls->push_back(fmt::format("motion {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {} {}", component,
                                                  source_handle, translation, first, second, third, fourth, x, y));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a motion component's start is a least form; nothing started");
}
GUEST_HOST_LEAST_FORM(StartMotionComponent, "asked for by the owner placement (guest/script/placement); the controller elements name the motion component's start but give no address or body for it");

}  // namespace corvale::guest::input
