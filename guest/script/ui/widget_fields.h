#pragma once

// The words of a script UI widget (Class4FFA0C5B) and of its screen that the
// widget's events, tree and focus code use, and the small steps they share.
#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::ui {

namespace widget {
inline constexpr u32 kHandler = 92;        // handle of the handler object
inline constexpr u32 kRoot = 112;          // embedded root element
inline constexpr u32 kFlags = 464;         // 0x1, 0x2 closed, 0x8, 0x10
inline constexpr u32 kScreen = 468;
inline constexpr u32 kParent = 472;
inline constexpr u32 kFirstChild = 476;
inline constexpr u32 kPrevSibling = 480;
inline constexpr u32 kNextSibling = 484;
inline constexpr u32 kPrevFocus = 488;
inline constexpr u32 kNextFocus = 492;
inline constexpr u32 kInherited = 512;     // copied from the parent on attach
inline constexpr u32 kPendingRing = 528;   // first entry of the pending entry queue
inline constexpr u32 kFocusedElement = 592;
inline constexpr u32 kObserverA = 600;
inline constexpr u32 kObserverB = 604;
inline constexpr u32 kDefaultEntry = 608;  // 20-byte event entries: the default one,
inline constexpr u32 kIndexedEntries = 628;  // then entries 0..3
inline constexpr u32 kEntrySize = 20;
inline constexpr u32 kEntryFirstValue = 12, kEntrySecondValue = 16;
}  // namespace widget

namespace screen {
inline constexpr u32 kFlags = 112;
inline constexpr u32 kTopLevel = 200;  // head of the top-level widget ring
inline constexpr u32 kFocus = 208;     // the focused widget, head of the focus ring
inline constexpr u32 kCounted = 212;   // attached widgets whose handler counts
}  // namespace screen

namespace handler {
inline constexpr u32 kFlags = 352;
inline constexpr u32 kDefaultFocusId = 356;
inline constexpr u32 kCloseTarget = 364;  // handle
}  // namespace handler

// Element words.
namespace element {
inline constexpr u32 kParent = 4, kDefinition = 12, kFlags = 24;
inline constexpr u32 kUsable = 0x15;  // flags 0x1, 0x4 and 0x10 all set
}  // namespace element

inline float Neutral(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// The widget's handler object, or 0 when its handle is 0 or stale.
inline u32 HandlerOf(Guest& g, u32 w) { return guest::core::ResolveHandle(g, g.Read<u32>(w + widget::kHandler)); }

inline bool HasBits(Guest& g, u32 at, u32 bits) { return (g.Read<u32>(at) & bits) != 0; }

}  // namespace corvale::guest::script::ui
