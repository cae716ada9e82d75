#pragma once

// Frame notices that have no guest address of their own.
#include "guest/kit/guest.h"

namespace corvale::guest::script::keys {

// (first, second, record): the frame notice to the world object with the
// byte at +16 of the record as its value; the first two arguments are unused.
void NoticeFromRecordByte(Guest& g, u32 first, u32 second, u32 record);

}  // namespace corvale::guest::script::keys
