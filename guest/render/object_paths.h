#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// The text of an object reference {handle, key} written into `buffer`: the
// object's name (with `use_names`) or the live/none text; for a reference
// that names a member, the member's own description (its virtual slot 7
// appends it) or its offset. `key_offset` gives the member offset of the
// reference (reference, 0) or -1; `member` the member object (reference, 0)
// or 0. Answers the buffer.
u32 DescribeReference(Guest& g, u32 reference, u32 buffer, u8 member_text, u8 use_names, u32 key_offset, u32 member);

}  // namespace corvale::guest::render
