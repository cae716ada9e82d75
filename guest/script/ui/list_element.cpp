// The list element (Class9313D8A8): its children are the visible rows of a
// list record (ListDataSource). Row selection with optional wrap-around, the
// current item, the refresh that numbers the rows, the input handlers
// (activation, jumps, steps), the activation poll, the combined-flag
// override, the definition refresh and the list definition's load.
// Ring walks are cut after 30,000 links (logged).
#include <cstddef>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/update.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::ui {

namespace {

namespace core_title = guest::core::title;

// The element.
constexpr u32 kParent = 4, kDefinition = 12, kWidget = 20, kFlags = 24, kFirstChild = 28, kNextSibling = 36;
// The low bit of the word at kSource marks it as holding no record. kReported keeps the row value
// last raised with event 29, not a row index, and kCurrent and kPrevious are child elements of
// this ring.
constexpr u32 kFloats = 304, kHandlerFlags = 320, kSource = 324, kReported = 328, kCurrent = 332, kPrevious = 336;
// Element flag bits.
constexpr u32 kCombinedA = 0x1, kPollsActivation = 0x80;
// Handler flag bit: the next step input is swallowed.
constexpr u32 kSwallowStep = 0x1;
// The definition (ListDefinition).
constexpr u32 kDefinitionChildren = 60, kDefinitionChildNext = 68, kDefinitionFloats = 192;
constexpr u32 kDefinitionFlags = 208, kDefinitionTemplate = 212;
// Definition flag bits.
constexpr u32 kInputEnabled = 0x1, kWraps = 0x4, kNoJumps = 0x8, kNoScroll = 0x10, kActivationA = 0x20;
// The list record.
constexpr u32 kActive = 16, kSelected = 20, kFirstVisible = 24, kRowCount = 28, kVisibleCount = 32;
// The widget's event entries: the default one, then one per slot.
constexpr u32 kDefaultEntry = 608, kSlotEntries = 628, kSlotEntrySize = 20;
// Pad state records (stride 2116): both bytes set = the pad's slot is
// active; the numbered slots' activation bytes.
constexpr u32 kPadStride = 2116, kPadActiveA = 2068, kPadActiveB = 2081, kPadCount = 4;
constexpr u32 kPadActivationA = 341, kPadActivationB = 2082;
// The global state record: the shared slot's activation bytes, its scroll
// value and the slot-activation byte.
constexpr u32 kSharedActivationA = 29, kSharedActivationB = 126, kSharedScroll = 96;
constexpr u32 kSlotActivation = offsetof(guest::input::AuxiliaryTable, connected);
// The keyboard state: the jump input's gate (the keyboard is connected) and
// the first bytes of its key pairs (a pair is the byte and the one three
// above it).
constexpr u32 kJumpGate = offsetof(guest::input::KeyboardState, connected);
// Each first byte is the pressed byte (+5) of a 24-byte key record: 1925 is 24 * 80 + 5, and the
// others fall in records 83, 79 and 82 in the same way. The second byte of a pair is at +8 of the
// same record, so 1925 pairs with 1928.
constexpr u32 kJumpBackPair = 1925, kJumpForwardPair = 1997, kJumpFirstPair = 1901, kJumpLastPair = 1973;

constexpr u32 kSlotEvent = 19, kSlotRefresh = 23, kSlotSetActive = 29;
// These slots belong to the list record's table, while the three above are slots of elements. The
// numbers are close, so a call through the wrong object would still land on some method.
constexpr u32 kSlotActivate = 14, kSlotDeactivate = 15, kSlotIndexOfValue = 16, kSlotRowValue = 17;
constexpr u32 kRowChangedEvent = 29;
constexpr u32 kJumpStep = 6;

void LogCutRing(bool whole) {
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a list element's ring did not close within {} links; the walk is cut", kMaxWalkSteps);
}

// The list record, or 0 when the owned pointer holds none.
u32 Source(Guest& g, u32 element) {
  // An empty word also comes out as 0, so callers need only one test for both cases.
  const u32 source = g.Read<u32>(element + kSource);
  return (source & 1) != 0 ? 0 : source;
}

u32 DefinitionFlags(Guest& g, u32 definition) { return g.Read<u32>(definition + kDefinitionFlags); }

// The child at `position` of the element's ring, or 0.
u32 ChildAt(Guest& g, u32 element, s32 position) {
  // A row above the visible window, or no selection at all, arrives here as a negative position
  // and gives no child.
  if (position < 0) return 0;
  u32 found = 0;
  s32 index = 0;
  LogCutRing(WalkRing(g, g.Read<u32>(element + kFirstChild), kNextSibling, [&](u32 child) {
    // The index moves on with each child passed: for position 2 the walk passes children 0 and 1
    // and stops at the third. A ring with fewer children leaves the result at 0.
    if (index++ != position) return true;
    found = child;
    return false;
  }));
  return found;
}

// The position of `child` in the element's ring, or -1.
s32 PositionOf(Guest& g, u32 element, u32 child) {
  s32 found = -1, index = 0;
  LogCutRing(WalkRing(g, g.Read<u32>(element + kFirstChild), kNextSibling, [&](u32 at) {
    if (at == child) {
      found = index;
      return false;
    }
    ++index;
    return true;
  }));
  return found;
}

// Event 29 for the element with the selected row as the record's float.
void ReportRowChanged(Guest& g, u32 element, s32 selected) {
  using namespace guest::script::elements;
  // One frame holds four blocks in a row: the event record and 4 bytes, the 8-byte key, the float
  // record and 12 bytes, and 32 bytes for the zeros. The offsets below repeat these sizes, so a
  // change to one must be made in both places.
  GuestFrame frame(g, kElementEventRecordBytes + 4 + 8 + sizeof(FloatParamRecord) + 12 + 32);
  const u32 args = frame.Locals(), key = args + kElementEventRecordBytes + 4, record = key + 8;
  const u32 zeros = record + sizeof(FloatParamRecord) + 12;
  WriteElementEventRecord(g, args, element);
  InitElementFloatParams(g, record, zeros, static_cast<float>(selected));
  // The key words are filled from the current session and the event code before slot 19 receives
  // their address. The frame ends with this function, so the three blocks last only for the call.
  g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(core_title::kCurrentSession), kRowChangedEvent);
  g.CallVirtual<float>(element, kSlotEvent, key, args, record);
}

// A byte pair of the jump input: the byte or the one three above it.
bool PairSet(Guest& g, u32 first) { return g.Read<u8>(first) != 0 || g.Read<u8>(first + 3) != 0; }

}  // namespace

// Every handler here that moves the selection comes through this function. The result is 1 only
// when the reported value changed; 0 covers a missing definition, a missing record and a selection
// whose value was already reported.
u32 ListElementSelectRow(Guest& g, u32 element, s32 row) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return 0;
  const u32 source = Source(g, element);
  if (source == 0) return 0;
  // Wrapping goes to the opposite end and does not carry the overshoot. With 10 rows, -1 becomes 9
  // and 10 becomes 0, but 14 (row 8 plus a jump of 6) also becomes 0, not 4. With no rows, -1
  // stays -1 and 0 stays 0. Without the flag the row goes to the record as it is.
  if ((DefinitionFlags(g, definition) & kWraps) != 0) {
    const s32 count = g.Read<s32>(source + kRowCount);
    if (row < 0) {
      row = count - 1;
    } else if (row >= count) {
      row = 0;
    }
  }
  g.Call(guest::core::routine::ListSelectionSelect, Ptr<guest::core::ListSelection>(source), row);
  // The selection is read back because the record decides what is selected; the rest works from
  // that row, not from the one asked for.
  const s32 selected = g.Read<s32>(source + kSelected);
  const u32 value = g.CallVirtual<u32>(source, kSlotRowValue, selected);
  // Children are counted from the first visible row: with row 20 first and row 23 selected the
  // position is 3, the fourth child. A row outside the window finds no child, so the element then
  // has no current item.
  const s32 position = selected >= 0 ? selected - g.Read<s32>(source + kFirstVisible) : -1;
  g.Call(routine::ListElementSetCurrentItem, element, ChildAt(g, element, position));
  // The comparison is by value, so the same value at another row index moves the current item
  // above but raises no event.
  if (g.Read<u32>(element + kReported) == value) return 0;
  // Stored before the event goes out, so a handler that selects the same row again finds the value
  // already reported and raises no second event.
  g.Write<u32>(element + kReported, value);
  ReportRowChanged(g, element, selected);
  return 1;
}
GUEST_FUNCTION(0x8220BB60, ListElementSelectRow);

// Moves the active state from one child to another; an item of 0 only clears it. Setting the item
// that is already current does nothing, not even a second activation.
void ListElementSetCurrentItem(Guest& g, u32 element, u32 item) {
  const u32 old = g.Read<u32>(element + kCurrent);
  if (old == item) return;
  if (old != 0) {
    g.Write<u32>(element + kPrevious, old);
    // Cleared before the old item is switched off, so code run by that call sees no current item
    // instead of one that is going inactive.
    g.Write<u32>(element + kCurrent, 0);
    g.CallVirtual(old, kSlotSetActive, 0u, 0u);
  }
  g.Write<u32>(element + kCurrent, item);
  // The new item must not be recorded as its own predecessor. This happens when the selection was
  // cleared in between: item A, then none, then A again ends with A current and no previous item.
  if (g.Read<u32>(element + kPrevious) == item) g.Write<u32>(element + kPrevious, 0);
  if (item != 0) g.CallVirtual(item, kSlotSetActive, 1u, 0u);
  // The current item is read again because the slot calls above can lead back here and change it.
  // The widget hears of the item that is current now, and of nothing if that is the old one again.
  if (const u32 current = g.Read<u32>(element + kCurrent); current != old)
    g.Call(routine::WidgetRaiseCurrentItemChanged, g.Read<u32>(element + kWidget), current, old);
}
GUEST_FUNCTION(0x8220BAB0, ListElementSetCurrentItem);

u32 ListElementRefresh(Guest& g, u32 element, u32 a, u32 b, u32 flags) {
  // The parent part raises its event; the rows are numbered here.
  g.Call(guest::script::elements::routine::ClassC3E82354Refresh, element, a, b, flags | 0x1);
  if (const u32 source = Source(g, element); source != 0) {
    // Children take consecutive row numbers from the first visible row, and those past the end
    // take minus one. With row 8 first, 10 rows and four children they receive 8, 9, -1 and -1.
    // The one record in the frame is filled anew for each child.
    s32 row = g.Read<s32>(source + kFirstVisible);
    const s32 count = g.Read<s32>(source + kRowCount);
    GuestFrame frame(g, sizeof(FloatParamRecord) + 12 + 32);
    const u32 record = frame.Locals(), zeros = record + sizeof(FloatParamRecord) + 12;
    LogCutRing(WalkRing(g, g.Read<u32>(element + kFirstChild), kNextSibling, [&](u32 child) {
      const float number = row < count ? static_cast<float>(row) : g.Read<float>(core_title::kFloatMinusOne);
      guest::script::elements::InitElementFloatParams(g, record, zeros, number);
      g.CallVirtual(child, kSlotRefresh, 0u, record, 0u);
      ++row;
      return true;
    }));
  }
  // The current item is activated again after the rows have their new numbers, although the
  // current item itself has not changed.
  if (const u32 current = g.Read<u32>(element + kCurrent); current != 0) g.CallVirtual(current, kSlotSetActive, 1u, 0u);
  return 1;
}
GUEST_FUNCTION(0x8220B950, ListElementRefresh);

GUEST_BODY_DESTRUCTOR(0x8220B900, {.bodies = {AddressOf(guest::script::elements::routine::Class9313D8A8DestroyBody)}});

// A negative slot stands for the shared input, and 0 and up for a pad. The slot picks both the
// widget entry that names an element and the byte that tells whether the activation happened.
// Without a named element the function ends here, before the scroll part too.
void ListElementHandleActivateInput(Guest& g, u32 element, s32 slot) {
  const u32 widget = g.Read<u32>(element + kWidget);
  if (widget == 0) return;
  // Slot 2 reads 628 + 2 * 20 = 668; a negative slot reads 608.
  const u32 named = g.Read<u32>(widget + (slot < 0 ? kDefaultEntry : kSlotEntries + kSlotEntrySize * static_cast<u32>(slot)));
  if (named == 0) return;
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const u32 flags = DefinitionFlags(g, definition);
  // For a negative slot this address has no meaning; the choice below then takes the shared bytes
  // and never reads it.
  const u32 pad = core_title::kControllerStates + kPadStride * static_cast<u32>(slot);
  const u32 activation = (flags & kActivationA) != 0
                             ? (slot < 0 ? core_title::kGlobalStateRecord + kSharedActivationA : pad + kPadActivationA)
                             : (slot < 0 ? core_title::kGlobalStateRecord + kSharedActivationB : pad + kPadActivationB);
  if (g.Read<u8>(activation) != 0) {
    // The child of this element that holds the named element: the named
    // element itself when the climb never meets this element.
    u32 candidate = named;
    // The climb looks for the ancestor whose parent is this element. If the named element is
    // itself a direct child, the climb starts at this element, finds no match and leaves the
    // candidate as it was, which is already right. An element from elsewhere also stays the
    // candidate, but has no position in the ring and selects nothing.
    u32 at = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(named + kParent));
    for (u32 steps = 0; at != 0; ++steps) {
      if (steps == kMaxWalkSteps) {
        GUEST_LOG_ONCE(kWarning, "corvale: an element's owner chain did not end within {} links; the climb is cut", kMaxWalkSteps);
        break;
      }
      const u32 owner = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(at + kParent));
      if (owner == element) {
        candidate = at;
        break;
      }
      at = owner;
    }
    if (const s32 position = PositionOf(g, element, candidate); position >= 0)
      g.Call(routine::ListElementSelectRow, element, position);
  }
  // Only the shared input scrolls, and it does so whether or not its activation byte was set.
  if (slot >= 0 || (flags & kNoScroll) != 0) return;
  const u32 source = Source(g, element);
  if (source == 0) return;
  const float scroll = g.Read<float>(core_title::kGlobalStateRecord + kSharedScroll);
  const float threshold = g.Read<float>(core_title::kFloatZero);
  // Read after the selection above, which may have moved the window.
  const s32 first = g.Read<s32>(source + kFirstVisible);
  // Scrolling selects the row just outside the window: with row 20 first and 5 visible, a negative
  // value selects 19 and a positive one 25. A value equal to the threshold, or a NaN, selects
  // nothing.
  if (scroll < threshold) {
    g.Call(routine::ListElementSelectRow, element, first - 1);
  } else if (scroll > threshold) {
    g.Call(routine::ListElementSelectRow, element, first + g.Read<s32>(source + kVisibleCount));
  }
}
GUEST_FUNCTION(0x82220298, ListElementHandleActivateInput);

void ListElementHandleJumpInput(Guest& g, u32 element) {
  if (g.Read<u8>(core_title::kControlOptionsA + kJumpGate) == 0) return;
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const u32 flags = DefinitionFlags(g, definition);
  if ((flags & kInputEnabled) == 0 || (flags & kNoJumps) != 0) return;
  const u32 source = Source(g, element);
  if (source == 0) return;
  const s32 selected = g.Read<s32>(source + kSelected);
  s32 target;
  // The tests run in order, so with several pairs set the first one wins: back, forward, first,
  // last.
  if (PairSet(g, core_title::kControlOptionsA + kJumpBackPair)) {
    // From row 4 this gives -2, which becomes the last row when the definition wraps.
    target = selected - static_cast<s32>(kJumpStep);
  } else if (PairSet(g, core_title::kControlOptionsA + kJumpForwardPair)) {
    target = selected + static_cast<s32>(kJumpStep);
  } else if (PairSet(g, core_title::kControlOptionsA + kJumpFirstPair)) {
    target = 0;
  } else if (PairSet(g, core_title::kControlOptionsA + kJumpLastPair)) {
    target = g.Read<s32>(source + kRowCount) - 1;
  } else {
    return;
  }
  g.Call(routine::ListElementSelectRow, element, target);
}
GUEST_FUNCTION(0x82220458, ListElementHandleJumpInput);

void ListElementNoOp(Guest&, u32) {}
GUEST_FUNCTION(0x822205B0, ListElementNoOp);

void ListElementHandleStepInput(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0 || (DefinitionFlags(g, definition) & kInputEnabled) == 0) return;
  const u32 source = Source(g, element);
  if (source == 0) return;
  // The flag is used up by this call before any direction is read, so it swallows one call even
  // when no direction is held.
  if (const u32 handler_flags = g.Read<u32>(element + kHandlerFlags); (handler_flags & kSwallowStep) != 0) {
    g.Write<u32>(element + kHandlerFlags, handler_flags & ~kSwallowStep);
    return;
  }
  const u32 widget = g.Read<u32>(element + kWidget);
  if (widget == 0) return;
  const s32 code = g.Call(guest::script::elements::routine::ReadFourWayInput, widget);
  if (code < 0) return;
  s32 target = g.Read<s32>(source + kSelected);
  // Codes 0 and 2 step back, 1 and 3 step forward; any other code selects the present row again.
  if (code == 0 || code == 2) {
    --target;
  } else if (code == 1 || code == 3) {
    ++target;
  }
  g.Call(routine::ListElementSelectRow, element, target);
}
GUEST_FUNCTION(0x822205B8, ListElementHandleStepInput);

void ListElementPollActivateInput(Guest& g, u32 element) {
  if ((g.Read<u32>(element + kFlags) & kPollsActivation) == 0 || Source(g, element) == 0) return;
  // The shared input is handled first and does not end the poll; a pad may still act in the same
  // call.
  if (g.Read<u8>(core_title::kGlobalStateRecord + kSlotActivation) != 0) g.Call(routine::ListElementHandleActivateInput, element, -1);
  if (const u32 input = g.Read<u32>(element + kWidget);
      input != 0 && g.Call(guest::script::routine::GetPadIndexOrOwner, input, u8{1}) >= 0) {
    g.Call(routine::ListElementHandleActivateInput, element, g.Call(guest::script::routine::GetPadIndexOrOwner, input, u8{1}));
    return;
  }
  // Reached only when the widget has no pad index of its own: then each active pad is handled
  // under its own slot number, and several can act in one poll.
  for (u32 pad = 0; pad < kPadCount; ++pad) {
    const u32 record = core_title::kControllerStates + kPadStride * pad;
    if (g.Read<u8>(record + kPadActiveA) != 0 && g.Read<u8>(record + kPadActiveB) != 0)
      g.Call(routine::ListElementHandleActivateInput, element, static_cast<s32>(pad));
  }
}
GUEST_FUNCTION(0x82229E10, ListElementPollActivateInput);

u32 ListElementUpdateCombinedFlag1(Guest& g, u32 element) {
  if (g.Call(guest::script::elements::routine::BaseClassAUpdateCombinedFlag1, element) == 0) return 0;
  const u32 source = Source(g, element);
  if (source != 0) {
    const bool on = (g.Read<u32>(element + kFlags) & kCombinedA) != 0;
    const bool active = g.Read<u8>(source + kActive) != 0;
    // The record is brought in line with the element's combined flag, and its slots are called
    // only on a difference, so a record already in the right state is not activated twice.
    if (on && !active) {
      g.CallVirtual(source, kSlotActivate);
    } else if (!on && active) {
      g.CallVirtual(source, kSlotDeactivate);
    }
  }
  // The current item is dropped in either case, then found again through the reported value. If
  // that value has moved from row 3 to row 7, row 7 is selected, and no event 29 follows because
  // the value is the same. The active byte is read again because the slots above may have changed
  // it.
  g.Call(routine::ListElementSetCurrentItem, element, 0u);
  if (source != 0 && g.Read<u8>(source + kActive) != 0) {
    const s32 index = g.CallVirtual<s32>(source, kSlotIndexOfValue, g.Read<u32>(element + kReported));
    if (index >= 0) g.Call(routine::ListElementSelectRow, element, index);
  }
  return 1;
}
GUEST_FUNCTION(0x82229C30, ListElementUpdateCombinedFlag1);

void ApplyDefinitionAndFloats(Guest& g, u32 element, u32 context, u32 refresh) {
  // Only the low byte of the argument counts: 0x100 is taken as no refresh.
  if ((refresh & 0xFF) != 0) g.Call(guest::script::elements::routine::BaseClassAApplyDefinition, element, context);
  if (const u32 definition = g.Read<u32>(element + kDefinition); definition != 0) {
    // The floats are copied as whole words, which keeps their exact bits; without a definition the
    // element keeps the ones it has.
    g.Write<u32>(element + kFloats, g.Read<u32>(definition + kDefinitionFloats));
    g.Write<u32>(element + kFloats + 4, g.Read<u32>(definition + kDefinitionFloats + 4));
  }
}
GUEST_FUNCTION(0x82229A88, ApplyDefinitionAndFloats);

void ListElementApplyDefinition(Guest& g, u32 element, u32 context, u32 refresh) {
  if ((refresh & 0xFF) != 0) g.Call(routine::ApplyDefinitionAndFloats, element, context, refresh);
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  g.Call(guest::objects::routine::OwnedPtrAssign, element + kSource, definition + kDefinitionTemplate);
  // The reported value and the items belonged to the former record. They are cleared directly,
  // without ListElementSetCurrentItem, so no item is switched off and no change is raised. The
  // next selection with a nonzero value is reported as new.
  for (const u32 at : {kHandlerFlags, kReported, kCurrent, kPrevious}) g.Write<u32>(element + at, 0);
}
GUEST_FUNCTION(0x82229BD0, ListElementApplyDefinition);

u32 ListDefinitionLoad(Guest& g, u32 definition, u32 handle, u32 context) {
  Chunk chunk(g, handle, 3);
  // The parent part is read before the version is tested, as the chunk
  // format has it; a chunk of another version is skipped whole afterwards.
  const u32 parent = g.Call(guest::script::elements::routine::FloatPairRecordLoad, definition, handle, context);
  if (chunk.version() != 3 || (parent & 0xFF) == 0) return chunk.Refuse();
  // The reads follow the stream's order, the flags word and then the owned record, and must not be
  // swapped.
  g.Call(guest::core::routine::ChunkReader_ReadU32, chunk.reader(), definition + kDefinitionFlags);
  g.Call(guest::core::routine::InstantiateOwnedRef, definition + kDefinitionTemplate, chunk.reader());
  // The record is told how many child definitions there are, so a definition with five children
  // passes 5. A word with its low bit set is no record and must not be used as an address.
  if (const u32 list = g.Read<u32>(definition + kDefinitionTemplate); list != 0 && (list & 1) == 0) {
    u32 count = 0;
    LogCutRing(WalkRing(g, g.Read<u32>(definition + kDefinitionChildren), kDefinitionChildNext, [&](u32) {
      ++count;
      return true;
    }));
    g.Call(guest::core::routine::ListenerRecordSetWord32, Ptr<guest::core::ListenerRecord>(list), count);
  }
  return chunk.Accept();
}
GUEST_FUNCTION(0x82229AD8, ListDefinitionLoad);

}  // namespace corvale::guest::script::ui
