#pragma once

// The element-target record (family F6): an ElementRef at +8 (its owned
// element at +28) and an object target {kind +32, qualifier +33, two bytes,
// object handle +36} stored with it.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// The sized form: the family part's sized load, then the target's object in
// a nested sized block.
void ElementTargetRecordLoadSized(Guest& g, u32 record, u32 stream);
// Version 1 only, over the family part's version-2 chunk; then the target's
// nested chunk (4 raw bytes, an object record). Anything else is passed over
// and leaves the target as it was.
u32 ElementTargetRecordLoad(Guest& g, u32 record, u32 stream, u32 heap);
// Releases an owned element (a borrowed one stays), stores the root table in
// the embedded reference and the record, frees the record with flag bit 0.
u32 ElementTargetRecordDelete(Guest& g, u32 record, u32 flags);

}  // namespace corvale::guest::script
