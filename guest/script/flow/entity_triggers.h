#pragma once

// The trigger sweep of a world entity: a segment query between two
// positions against the trigger volumes of the world, whose hits run the
// volumes' scripts, and its run over the flagged entities when an object's
// active state is switched.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// The segment query record (on the sweeping caller's stack), a segment
// record of the script layer: the two positions, the query word (+32) and the
// mode (+36), the three hit lists of 32 hit-record pointers each (a hit
// record's word +4 is the volume), and at +572 the one record that the run
// probes (0: the owner's records and rooms).
namespace segment_query {
inline constexpr u32 kSize = 1024;
inline constexpr u32 kSecondCount = 176, kThirdCount = 180, kFirstCount = 184;
inline constexpr u32 kSecondHits = 188, kThirdHits = 316, kFirstHits = 444;
inline constexpr u32 kHitCapacity = 32;
inline constexpr u32 kObjectRecord = 208;  // an object's own record, the one probed
}  // namespace segment_query

// A trigger volume: its three script slots (ElementRef), its filter (a
// counted array of tag pairs; none or empty: no filter) and its flag byte
// (bit 0: enabled for the second and third lists; on an object whose active
// state is switched, that state).
namespace trigger_volume {
inline constexpr u32 kSecondScript = 88, kThirdScript = 116, kFirstScript = 144;
inline constexpr u32 kFilter = 172;
inline constexpr u32 kFlags = 324;
}  // namespace trigger_volume

// (entity, position a, position b, query word, the one object to probe or 0):
// with the entity's sweep flag (0x100) set and the entity active, queries
// the segment a-b (mode 2 for a negative byte +149, else 6) through the
// serial broadcast of the owner of the entity's node and runs the hit
// volumes' scripts.
void SweepTriggers(Guest& g, u32 entity, u32 a, u32 b, u32 code, u32 probed);
// The query mode of an entity's sweep: 2 when its byte +149 is negative,
// else 6.
u32 SweepQueryMode(const Guest& g, u32 entity);
// The hit lists of a run query, the first, second, then third: each volume
// that passes its tag filter (the second and third lists only when
// enabled) evaluates its list's script for {entity, volume} with the default
// parameters.
void RunTriggerHits(Guest& g, u32 entity, u32 query);
// (object, state): each flagged entity of the world object table sweeps at
// its own position with query word 1 (state on) or 2 (off) against the
// object's record alone, until the object's active bit no longer matches the
// state.
void BroadcastActiveState(Guest& g, u32 object, u8 state);

}  // namespace corvale::guest::script::flow
