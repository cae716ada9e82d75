#pragma once

// The entry scan of a holder's scan record (the SlotList that the holder's
// +868 points at): the owner that the record names judges its entries one by
// one and the first it accepts is taken; then the holder walks the leaf items
// of its groups, each giving a duration in ticks that its caller counts down.

#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// Words of the scan record beyond the SlotList's entries. The two durations
// and the start marker share their words with the last four group handles,
// which a leaf search only reaches through sixteen nested groups.
inline constexpr u32 kScanOwner = 8;         // ObjectHandle of the owner
inline constexpr u32 kScanDuration = 184;    // the current leaf's ticks
inline constexpr u32 kScanDurationCopy = 188;
inline constexpr u32 kScanMarkerReset = 192;  // copied to the marker at a scan's start
inline constexpr u32 kScanMarker = 196;       // negative: a step ends without advancing
inline constexpr u32 kOwnerTestElement = 96;
inline constexpr u32 kOwnerTakeElement = 124;
inline constexpr u32 kLeafApplies = 19;  // leaf virtual (holder) -> byte
inline constexpr u32 kLeafElement = 152;
inline constexpr u32 kLeafHasFixedTicks = 180;
inline constexpr u32 kLeafFixedTicks = 212;

// (holder): the owner named at +8, when live, scans the entries with the
// start marker reset from +192.
void ScanEntriesOfHolder(Guest& g, u32 holder);
// (owner, holder): at most the record's twelve entries; a leaf item entry
// ends the scan; the first entry whose selector score is not the no-score
// constant is taken (its chosen path pushed) and the scan goes on to its
// first leaf.
void ScanEntries(Guest& g, u32 owner, u32 holder);
// (holder): the next leaf item that applies sets the durations; a refusal or
// the end of the items runs the owner's test element and sets the marker to
// -1 (the end also removes the current entry).
void FinishEntryScan(Guest& g, u32 holder);

// (holder) -> every item of the groups the record names (count byte +1, at
// most twenty), leaf items or not; a group that is gone counts none. The
// holder has a scan record.
u32 CountLeafItems(Guest& g, u32 holder);

// (holder, index): the entry removed, the later ones moved down; the
// current index (+2) follows when above it. An index outside the entries
// removes nothing.
void EntryScanRecordRemoveEntry(Guest& g, u32 holder, s8 index);

}  // namespace corvale::guest::script::flow
