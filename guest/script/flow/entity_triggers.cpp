// The trigger sweep of a world entity's move and the sweep of the flagged
// entities when an object's active state changes.
#include "guest/script/flow/entity_triggers.h"

#include <algorithm>
#include <cstddef>

#include "guest/input/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

struct HitList {
  u32 count;    // offset of the hit count in the query
  u32 entries;  // offset of the 32 hit-record pointers
  u32 script;   // the volume's script slot for these hits
  bool gated;   // fires only for a volume enabled for the second and third lists
};
// In the order they are processed: the first list, then the second, then
// the third.
constexpr HitList kHitLists[] = {
    {segment_query::kFirstCount, segment_query::kFirstHits, trigger_volume::kFirstScript, false},
    {segment_query::kSecondCount, segment_query::kSecondHits, trigger_volume::kSecondScript, true},
    {segment_query::kThirdCount, segment_query::kThirdHits, trigger_volume::kThirdScript, true},
};
// Bit 0 of a volume's byte +324: enabled for the second and third lists,
// the bit that the active-state switch turns.
constexpr u8 kVolumeEnabled = 0x1;

}  // namespace

u32 SweepQueryMode(const Guest& g, u32 entity) { return g.At(Ptr<WorldObject>(entity)).state_byte < 0 ? 2 : 6; }

void RunTriggerHits(Guest& g, u32 entity, u32 query) {
  for (const HitList& list : kHitLists) {
    // A list holds 32 hit records; a larger count is read as a full list.
    const u32 count = std::min(g.Read<u32>(query + list.count), segment_query::kHitCapacity);
    for (u32 i = 0; i < count; ++i) {
      const u32 hit = g.Read<u32>(query + list.entries + 4 * i);
      const u32 volume = hit != 0 ? g.Read<u32>(hit + 4) : 0;
      if (volume == 0) continue;
      if (list.gated && (g.Read<u8>(volume + trigger_volume::kFlags) & kVolumeEnabled) == 0) continue;
      const u32 filter = g.Read<u32>(volume + trigger_volume::kFilter);
      const u32 pairs = CountedArrayCount(g, filter);
      if (pairs != 0 && !g.Call(guest::script::routine::DefinitionHasAnyPair, entity, static_cast<s32>(pairs), filter)) {
        continue;
      }
      GuestFrame frame(g, HookArguments::kSize);
      const HookArguments args = HookArguments::Default(g, frame.Locals(), entity, volume);
      g.Call(guest::script::routine::EvaluateFloatElement, volume + list.script, args.context, args.params);
    }
  }
}

void SweepTriggers(Guest& g, u32 entity, u32 a, u32 b, u32 code, u32 probed) {
  if ((g.At(Ptr<WorldObject>(entity)).flags & kEntitySweeps) == 0) return;
  if ((g.Call(guest::script::routine::IsObjectActive, entity) & 0xFF) == 0) return;
  GuestFrame frame(g, segment_query::kSize);
  const u32 query = frame.Locals();
  // The segment record: both positions, the query word and the mode as its
  // two words, the object's record to probe alone as its third.
  g.Call(guest::script::routine::InitSegmentRecord, query, a, b, code, SweepQueryMode(g, entity),
         probed != 0 ? probed + segment_query::kObjectRecord : 0);
  // The owner's serial broadcast runs the query over the owner's records
  // and rooms, each volume once, the entity as the owner filter.
  g.Call(guest::input::routine::BroadcastSerialToOwner, u32{g.At(Ptr<WorldObject>(entity)).accepts}, query, entity);
  RunTriggerHits(g, entity, query);
}

void BroadcastActiveState(Guest& g, u32 object, u8 state) {
  // The requested state is compared as a bit: any non-zero state is on.
  const u8 wanted = state != 0 ? kVolumeEnabled : 0;
  for (s32 i = 0; i < g.Read<s32>(guest::script::title::kWorldObjectCount); ++i) {
    const u32 element = g.Read<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i));
    if (element == 0 || (g.At(Ptr<WorldObject>(element)).flags & kEntityPropagates) == 0) continue;
    const u32 position = g.Call(guest::script::routine::GetRefreshedSubobject, element) + 48;
    SweepTriggers(g, element, position, position, state != 0 ? 1 : 2, object);
    if ((g.Read<u8>(object + trigger_volume::kFlags) & kVolumeEnabled) != wanted) return;
  }
}

}  // namespace corvale::guest::script::flow
