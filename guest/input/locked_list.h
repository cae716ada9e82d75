#pragma once

// The locked value list: values asked of record objects, appended to one
// static list under one lock that is set up on first use.

#include "guest/kit/kit.h"

namespace corvale::guest::input::locked_list {

namespace globals {
inline constexpr u32 kLock = 0x824DF840;   // 28-byte critical section
inline constexpr u32 kGuard = 0x824DF85C;  // u32, bit 0: the lock is set up
inline constexpr u32 kList = 0x824523A8;   // U32Vector {data, count, capacity}
}  // namespace globals

namespace address {
inline constexpr u32 kU32VectorResize = 0x820E4FF8;  // (vector, count, fill address)
inline constexpr u32 kExitRoutine = 0x823B35E8;      // returns at once
}  // namespace address

// Appends the value of the record's virtual slot 1; a list that cannot grow
// gets nothing.
void AppendFrom(Guest& g, u32 record);

}  // namespace corvale::guest::input::locked_list
