// The motion start's request of the controller elements, in least form.
#include "guest/script/placement/motion_sources.h"

#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script::placement {

// Reads and writes no guest memory: the translation is taken as an address, not as its floats. It
// returns normally, so StartOwnerMotion still sets the started flag and samples the source at the
// time already in the motion record.
void StartMotionComponent(Guest&, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y) {
  // The pointer is thread-local, so a recorder sees only the calls made on the thread that set it.
  if (motion_source_calls != nullptr) {
    // StartOwnerMotion passes its second word twice and then 0, so first 1 and second 2 print as
    // 0x1 0x2 0x2 0x0.
    motion_source_calls->push_back(fmt::format("motion {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {} {}", component,
                                               source_handle, translation, first, second, third, fourth, x, y));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a motion component's start is a least form; nothing started");
}
GUEST_HOST_LEAST_FORM(StartMotionComponent, "asked for by the multiple-inheritance script classes' owner placement; the controller elements name it among their services (the component at the motion record's +180, the source's handle, the owner's translation, four words, two floats) but give neither its address nor its body; searched by name, by the motion record's +180 block (a track follower: the track's handle, the last value, the target and the current parameter, which the motion trigger steps and the path height reads at +192) and by the controller elements' own descriptions: they give the track follower's step (a count, a speed and a tolerance; it moves the current parameter and starts nothing) and no start of a follower");

}  // namespace corvale::guest::script::placement
