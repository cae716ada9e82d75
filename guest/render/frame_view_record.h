#pragma once

// The frame view record's layout: the inline pass entries and the views of
// one frame (the record is the render context).

#include "guest/kit/kit.h"

namespace corvale::guest::render::frame_view_record {

inline constexpr u32 kEntryCount = 40;    // u32: used pass entries
inline constexpr u32 kEntries = 44;       // 40-byte pass entries, inline
inline constexpr u32 kEntryRoom = 257;
inline constexpr u32 kViewCount = 10324;  // u32
inline constexpr u32 kViews = 10328;      // u32: the view array, 0 before first use
static_assert(kEntries + 40 * kEntryRoom == kViewCount);

inline constexpr u32 kViewSize = 992;
inline constexpr u32 kArrayHeader = 16;  // its first word holds the capacity
inline constexpr u32 kViewPart = 16;     // what the pass entries point to
inline constexpr u32 kViewListHeads = 948;  // five u32 heads of circular entry lists
inline constexpr u32 kEntriesPerView = 5;

inline constexpr u32 kEntrySize = 40;
inline constexpr u32 kEntryView = 0;
inline constexpr u32 kEntryCallback = 16;
inline constexpr u32 kEntryGroup = 20;
inline constexpr u32 kEntryCode = 24;
inline constexpr u32 kEntryPrevious = 28;
inline constexpr u32 kEntryNext = 32;

}  // namespace corvale::guest::render::frame_view_record
