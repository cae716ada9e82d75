// The placement taken from a source object at a time, in least form.
#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/render/source_transforms.h"

namespace corvale::guest::render {

// Neither routine here touches guest memory, so a caller must fill the matrix or row beforehand or
// it reads back old contents.
void BuildOrientationAt(Guest&, u32 source, u32 matrix, u8 flag, float time) {
  // Recorded before the log and on every call; source 0x1000, matrix 0x2000, flag 1 and time 0.5
  // give "orientation 0x1000 0x2000 1 0.5".
  if (source_transform_calls != nullptr) source_transform_calls->push_back(fmt::format("orientation {:#x} {:#x} {} {}", source, matrix, flag, time));
  GUEST_LOG_ONCE(kWarning, "corvale: the orientation from a source at a time is a least form; the matrix is left");
}
GUEST_HOST_LEAST_FORM(BuildOrientationAt, "asked for by the owner placement (guest/script/placement); the spatial nodes and transform helpers name it but give no address or body for it");

void ComputeFloatBlend(Guest&, u32 source, u32 row, float time) {
  // The recorder pointer is per thread, so calls from a thread that has not set it go unrecorded;
  // the line has no flag field, unlike the orientation's.
  if (source_transform_calls != nullptr) source_transform_calls->push_back(fmt::format("translation {:#x} {:#x} {}", source, row, time));
  GUEST_LOG_ONCE(kWarning, "corvale: the translation from a source at a time is a least form; the row is left");
}
GUEST_HOST_LEAST_FORM(ComputeFloatBlend, "asked for by the owner placement (guest/script/placement); the spatial nodes and transform helpers name it but give no address or body for it");

}  // namespace corvale::guest::render
