#pragma once

// The layout of a script UI widget (Class4FFA0C5B, the focus host) over its
// registered base Class7ABC85D2, the words of its screen (the attachment
// holder) that the widget's events, tree and focus code use, and the small
// steps they share.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::ui {

// The focus record of one pad user: +608 the shared one (user -1), +628 +
// 20 x user those of users 0..3.
struct FocusRecord {
  be<u32> current;
  be<u32> requested;
  be<u32> previous;
  be<float> first_value;   // the title's default float constant at first
  be<float> second_value;
};
GUEST_SIZE(FocusRecord, 20);

// Class7ABC85D2, the widget's registered base (464 bytes).
struct WidgetBase {
  core::ManagedObject object;
  be<u32> flags;          // 0x01 activation event pending, 0x08 held by the DefinitionCNode that built it
  be<u32> handler;        // handle of the handler (layout or template) object
  be<u32> pointer_array;  // counted word array
  u8 pad100[12];          // left as allocated
  u8 root[320];           // the embedded TrackedElementB (its own table)
  be<u32> float_lists;    // lists of counted arrays
  be<u32> raw_list_a;
  be<u32> raw_list_b;
  be<u32> start_element;  // the element its start runs
  u8 byte448;
  u8 byte449;
  u8 pad450[2];
  be<u32> word452;
  be<u32> word456;
  be<u32> word460;
};
GUEST_SIZE(WidgetBase, 464);
GUEST_OFFSET(WidgetBase, flags, 88);
GUEST_OFFSET(WidgetBase, handler, 92);
GUEST_OFFSET(WidgetBase, pointer_array, 96);
GUEST_OFFSET(WidgetBase, root, 112);
GUEST_OFFSET(WidgetBase, float_lists, 432);
GUEST_OFFSET(WidgetBase, start_element, 444);
GUEST_OFFSET(WidgetBase, byte448, 448);
GUEST_OFFSET(WidgetBase, word452, 452);

// A script UI widget (Class4FFA0C5B, 720 bytes): a focus host. Its screen is
// the attachment holder it hangs under; it selects one of its elements and
// keeps a focus record per pad user; its children form a ring through +484.
struct FocusHost {
  WidgetBase base;
  be<u32> flags;           // 0x01 its update runs, 0x02 active (0x2 also: closed), 0x04 its tree update
                           // runs, 0x08 skip one selection step, 0x10 a selection change runs, 0x20 not saved
  be<u32> screen;          // the holder (attachment holder or parent host)
  be<u32> parent;
  be<u32> first_child;
  be<u32> prev_sibling;
  be<u32> next_sibling;    // the next host of the ring it belongs to
  be<u32> prev_focus;      // links in the screen's ring at +208 (first, second)
  be<u32> next_focus;
  be<u32> prev_in_parent;  // links in the screen's ring at +204
  be<u32> next_in_parent;
  be<u32> prev_in_third;   // links in the screen's ring at +336
  be<u32> next_in_third;
  be<s32> pad_user;        // -1: none
  be<u32> ticks_total;     // ticks of every tree update
  be<u32> input_ticks;     // ticks of the tree updates that ran the selection step
  be<u32> entry_word;      // the event-entry ring: a word, then the first entry
  be<u32> pending_ring;
  u8 pad532[12];
  u8 offset_vector[16];    // the committed box's minimum, read by the layout slot
  u8 second_vector[16];    // and its maximum
  u8 byte576;
  u8 pad577[15];
  be<u32> selected;        // the selected (focused) element, 0 none
  be<u32> word596;
  be<u32> pending_list;    // observer A
  be<u32> start_list;      // observer B
  FocusRecord shared;      // user -1
  FocusRecord users[4];
  u8 pad708[12];
};
GUEST_SIZE(FocusHost, 720);
GUEST_OFFSET(FocusHost, flags, 464);
GUEST_OFFSET(FocusHost, screen, 468);
GUEST_OFFSET(FocusHost, parent, 472);
GUEST_OFFSET(FocusHost, first_child, 476);
GUEST_OFFSET(FocusHost, next_sibling, 484);
GUEST_OFFSET(FocusHost, prev_focus, 488);
GUEST_OFFSET(FocusHost, prev_in_parent, 496);
GUEST_OFFSET(FocusHost, prev_in_third, 504);
GUEST_OFFSET(FocusHost, pad_user, 512);
GUEST_OFFSET(FocusHost, ticks_total, 516);
GUEST_OFFSET(FocusHost, entry_word, 524);
GUEST_OFFSET(FocusHost, pending_ring, 528);
GUEST_OFFSET(FocusHost, offset_vector, 544);
GUEST_OFFSET(FocusHost, second_vector, 560);
GUEST_OFFSET(FocusHost, byte576, 576);
GUEST_OFFSET(FocusHost, selected, 592);
GUEST_OFFSET(FocusHost, pending_list, 600);
GUEST_OFFSET(FocusHost, start_list, 604);
GUEST_OFFSET(FocusHost, shared, 608);
GUEST_OFFSET(FocusHost, users, 628);

namespace widget {
inline constexpr u32 kHandler = offsetof(WidgetBase, handler);
inline constexpr u32 kRoot = offsetof(WidgetBase, root);  // embedded root element
inline constexpr u32 kFlags = offsetof(FocusHost, flags);
inline constexpr u32 kScreen = offsetof(FocusHost, screen);
inline constexpr u32 kParent = offsetof(FocusHost, parent);
inline constexpr u32 kFirstChild = offsetof(FocusHost, first_child);
inline constexpr u32 kPrevSibling = offsetof(FocusHost, prev_sibling);
inline constexpr u32 kNextSibling = offsetof(FocusHost, next_sibling);
inline constexpr u32 kPrevFocus = offsetof(FocusHost, prev_focus);
inline constexpr u32 kNextFocus = offsetof(FocusHost, next_focus);
inline constexpr u32 kInherited = offsetof(FocusHost, pad_user);  // copied from the parent on attach
inline constexpr u32 kPendingRing = offsetof(FocusHost, pending_ring);  // first entry of the pending entry queue
inline constexpr u32 kFocusedElement = offsetof(FocusHost, selected);
inline constexpr u32 kObserverA = offsetof(FocusHost, pending_list);
inline constexpr u32 kObserverB = offsetof(FocusHost, start_list);
inline constexpr u32 kDefaultEntry = offsetof(FocusHost, shared);  // 20-byte event entries: the default one,
inline constexpr u32 kIndexedEntries = offsetof(FocusHost, users);  // then entries 0..3
inline constexpr u32 kEntrySize = sizeof(FocusRecord);
inline constexpr u32 kEntryFirstValue = offsetof(FocusRecord, first_value);
inline constexpr u32 kEntrySecondValue = offsetof(FocusRecord, second_value);
// The focus record of `user` (-1 the shared one).
inline constexpr u32 FocusRecordAt(u32 w, s32 user) {
  return w + (user < 0 ? kDefaultEntry : kIndexedEntries + kEntrySize * static_cast<u32>(user));
}
}  // namespace widget

namespace screen {
inline constexpr u32 kFlags = 112;     // 0x40000000 its matrix applies, 0x80000000 its matrix update runs
inline constexpr u32 kMatrix = 128;    // four 16-byte rows, the translation last
inline constexpr u32 kTopLevel = 200;  // head of the top-level widget ring
inline constexpr u32 kOwned = 204;     // the first of its owned objects (the ring through +496/+500)
inline constexpr u32 kFocus = 208;     // the focused widget, head of the focus ring
inline constexpr u32 kCounted = 212;   // attached widgets whose handler counts
inline constexpr u32 kThirdRing = 336;
}  // namespace screen

namespace handler {
inline constexpr u32 kFlags = 352;
inline constexpr u32 kDefaultFocusId = 356;
inline constexpr u32 kCloseTarget = 364;  // handle
}  // namespace handler

// Element words.
namespace element {
inline constexpr u32 kParent = 4, kDefinition = 12, kTableOwner = 16, kFlags = 24;
inline constexpr u32 kFirstChild = 28, kNextChild = 36;
inline constexpr u32 kUsable = 0x15;  // flags 0x1, 0x4 and 0x10 all set
inline constexpr u32 kActive = 0x20;
}  // namespace element

inline float Neutral(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// The widget's handler object, or 0 when its handle is 0 or stale.
inline u32 HandlerOf(Guest& g, u32 w) { return guest::core::ResolveHandle(g, g.Read<u32>(w + widget::kHandler)); }

inline bool HasBits(Guest& g, u32 at, u32 bits) { return (g.Read<u32>(at) & bits) != 0; }

}  // namespace corvale::guest::script::ui
