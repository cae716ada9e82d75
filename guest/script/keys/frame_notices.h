#pragma once

// Frame notices that have no guest address of their own.
#include "guest/kit/guest.h"

namespace corvale::guest::script::keys {

// (container, value): the 0x401 notice with the value, handed to the
// container's slot 22. The follow-up handler that the title runs after it is
// not known and is not run.
void SendContainerNotice(Guest& g, u32 container, u32 value);

// (first, second, record): the frame notice to the world object with the
// byte at +16 of the record as its value; the first two arguments are unused.
void NoticeFromRecordByte(Guest& g, u32 first, u32 second, u32 record);

}  // namespace corvale::guest::script::keys
