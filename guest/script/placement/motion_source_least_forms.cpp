// The motion start's requests of other areas, in least form.
#include "guest/script/placement/motion_sources.h"

#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script::placement {

void StartMotionComponent(Guest&, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y) {
  if (motion_source_calls != nullptr) {
    motion_source_calls->push_back(fmt::format("motion {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {:#x} {} {}", component,
                                               source_handle, translation, first, second, third, fourth, x, y));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a motion component's start is a least form; nothing started");
}
GUEST_HOST_LEAST_FORM(StartMotionComponent, "asked for by the multiple-inheritance script classes' owner placement; the controller elements name it but give neither its address nor its body");

void BuildOrientationAt(Guest&, u32 source, u32 matrix, u8 flag, float time) {
  if (motion_source_calls != nullptr) {
    motion_source_calls->push_back(fmt::format("orientation {:#x} {:#x} {} {}", source, matrix, flag, time));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the orientation from a source at a time is a least form; the matrix is left");
}
GUEST_HOST_LEAST_FORM(BuildOrientationAt, "asked for by the multiple-inheritance script classes' owner placement; the spatial nodes and transform helpers name it but give neither its address nor its body");

}  // namespace corvale::guest::script::placement
