// One movement step of a sweep record: the collision stages, the contact
// reports through the record's callback and the settle stage, once or under
// the iterative mode's limits.
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/triangle_contacts.h"

namespace corvale::guest::render {
namespace {

// A sweep record is a segment probe: its contact set's owner words hold the
// working position and the amount a pass starts from.
struct SweepStepRecord {
  u8 unused_0[104];
  be<u32> flags;
  u8 unused_108[36];
  be<float> start[4];
  be<float> remaining;
  u8 unused_164[92];
  world::TriangleContactSet contacts;
  be<u32> callback;  // (list owner, user word, list), 0 for none
  be<u32> user_word;
  u8 result;
  static constexpr u32 kIterative = 0x100;
  static constexpr u32 kMaxPasses = 9, kMaxUnsettled = 4;
};
GUEST_OFFSET(SweepStepRecord, flags, 104);
GUEST_OFFSET(SweepStepRecord, start, 144);
GUEST_OFFSET(SweepStepRecord, remaining, 160);
GUEST_OFFSET(SweepStepRecord, contacts, 256);
GUEST_OFFSET(SweepStepRecord, callback, 18800);
GUEST_OFFSET(SweepStepRecord, user_word, 18804);
GUEST_OFFSET(SweepStepRecord, result, 18808);

inline constexpr u32 kThreshold = guest::core::title::kFloatEpsilon;  // one title constant, two uses

SweepStepRecord& Record(Guest& g, u32 record) { return g.At(Ptr<SweepStepRecord>(record)); }

void StartPass(Guest& g, u32 record) {
  SweepStepRecord& r = Record(g, record);
  r.contacts.owner_value = r.remaining;
  for (u32 l = 0; l < 4; ++l) r.contacts.owner_vector[l] = r.start[l];
}

// Reports list 0 (with the working position as owner) or list 2 (no owner).
void Report(Guest& g, u32 record, u32 list, u32 owner) {
  const SweepStepRecord& r = Record(g, record);
  if (r.callback == 0 || r.contacts.counts[list] <= 0) return;
  g.CallAt(r.callback, owner, u32{r.user_word},
           record + offsetof(SweepStepRecord, contacts) + offsetof(world::TriangleContactSet, lists) +
               list * world::TriangleContactSet::kCapacity * sizeof(world::collision::ProbeHitRecord));
}

}  // namespace

// u8 RunSweepStep(SweepStepRecord* record): the u8 result the stages left.
u8 RunSweepStep(Guest& g, u32 record) {
  const u32 working = record + offsetof(SweepStepRecord, contacts);
  for (u32 list = 0; list < world::TriangleContactSet::kListCount; ++list) Record(g, record).contacts.counts[list] = 0;
  if ((Record(g, record).flags & SweepStepRecord::kIterative) == 0) {
    StartPass(g, record);
    g.Call(guest::world::routine::SweepStage1, record);
    Report(g, record, 0, working);
    g.Call(routine::QueryVolumeAdvance, record, u8{0});
  } else {
    u32 unsettled = 0;
    for (u32 passes = 0;;) {
      Record(g, record).contacts.counts[0] = 0;
      StartPass(g, record);
      g.Call(guest::world::routine::SweepStage1, record);
      g.Call(guest::world::routine::SegmentProbeCarryOverContacts, record);
      Report(g, record, 0, working);
      const bool settled = g.Call(routine::QueryVolumeAdvance, record, u8{1}) != 0;
      unsettled = settled ? 0 : unsettled + 1;
      if (unsettled == SweepStepRecord::kMaxUnsettled) break;
      if (++passes == SweepStepRecord::kMaxPasses) break;
      if (!(float{Record(g, record).remaining} > g.Read<float>(kThreshold))) break;
    }
  }
  g.Call(guest::world::routine::TriangleContactSetTrimList2, working);
  Report(g, record, 2, 0);
  return Record(g, record).result;
}
GUEST_FUNCTION(0x8213AF10, RunSweepStep);

}  // namespace corvale::guest::render
