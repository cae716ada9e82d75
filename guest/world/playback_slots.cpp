// Playback slots and per-record value updates.
#include "guest/world/playback_slots.h"


#include "guest/console/c_runtime_math.h"
#include "guest/core/objects.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

namespace {

using namespace playback;

u32 StartPlayerLeast(Guest&, u32, s32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: StartPlayer is a least form; no player is started");
  return 0;
}
GUEST_HOST_LEAST_FORM(StartPlayer, "asked for by the playback slots (guest/world); the platform front end names the start of a slot's player but gives no address or body for it");

// The player's own release is not known: the record is cleared.
void ReleaseSlotLeast(Guest& g, s32 slot) {
  GUEST_LOG_ONCE(kWarning, "corvale: ReleasePlaybackSlot is a least form; the player is not released");
  const u32 record = g.Read<u32>(guest::core::title::kSlotTable) + 8 * static_cast<u32>(slot);
  if (g.Read<u32>(record + 4) == 0) return;
  g.Write<u32>(record, 0);
  g.Write<u32>(record + 4, 0);
}
GUEST_HOST_LEAST_FORM(ReleasePlaybackSlot, "asked for by the playback slots (guest/world); the spatial nodes and transform helpers area describes the slot's release but gives no address for it, nor a body for the player's own release");

u32 SlotRecord(Guest& g, u32 slot) { return g.Read<u32>(guest::core::title::kSlotTable) + 8 * slot; }
u32 Player(Guest& g, u32 slot) { return g.Read<u32>(SlotRecord(g, slot) + 4); }
bool Running(Guest& g, u32 slot) {
  const u32 player = Player(g, slot);
  return player != 0 && (g.Read<u32>(player + offsetof(PlaybackPlayer, flags)) & kPlayerFinished) == 0;
}
u32 OwnerAt(u32 slot) { return guest::core::title::kOwnerTable + 4 * slot; }

// The playback length from the definition's base length and the
// parameters' exponent, every product rounded to single, truncated to a
// word with saturation.
s32 PlaybackLength(Guest& g, u32 definition, u32 params) {
  EnterScalarFloatMode(g.ctx);
  const double r = console::Power(g, g.Read<double>(guest::core::title::kPitchBase), g.Read<float>(params + offsetof(PlaybackParams, exponent)));
  const double n = static_cast<double>(g.Read<s32>(definition + offsetof(PlaybackDefinition, base_length)));
  const double scaled = MultiplySingle(n, g.Read<float>(guest::core::title::kTickScale));
  const double ratio = DivideSingle(g.Read<float>(guest::core::title::kFloatOne), RoundToSingle(r));
  const double product = MultiplySingle(scaled, ratio);
  const double length = MultiplySingle(product, RoundToSingle(static_cast<double>(g.Read<s32>(guest::core::title::kTimebaseFrequency))));
  return static_cast<s32>(ConvertToWordTruncated(length));
}

void LogBadCategorySlot(u32 category, u32 slot) {
  GUEST_LOG_ONCE(kWarning, "corvale: playback category {} names slot {}, which is past the slot table; nothing started", category, slot);
}

}  // namespace

const PlaybackServices& LeastPlaybackServices() {
  static const PlaybackServices least{.start_player = StartPlayerLeast, .release_slot = ReleaseSlotLeast};
  return least;
}

s32 StartPlayback(Guest& g, u32 definition_handle, s32 start_value, u32 params, u32 owner,
                  const PlaybackServices& services) {
  const u32 definition = core::ResolveHandle(g, definition_handle);
  if (definition == 0) return -1;
  const s32 length = PlaybackLength(g, definition, params);
  // A length of 0, and the one quotient that does not fit a word, start at 0.
  const bool divisible = length != 0 && !(length == -1 && start_value == INT32_MIN);
  const s32 position = divisible ? start_value % length : 0;

  const u32 count = g.Read<u32>(guest::core::title::kVoiceCount);
  u32 slot = 0;
  if (g.Read<u8>(definition + offsetof(PlaybackDefinition, any_dynamic_slot)) != 0) {
    const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
    const s32 first = settings != 0 ? g.Read<s32>(settings + offsetof(PlaybackSettings, first_dynamic_slot)) : kDefaultFirstDynamicSlot;
    slot = first < 0 ? 0 : static_cast<u32>(first);
    while (slot < count && Player(g, slot) != 0) ++slot;
    if (slot >= count) return -1;
  } else {
    const u32 category = g.Read<u8>(definition + offsetof(PlaybackDefinition, category));
    const u32 category_entry = guest::core::title::kChannelWorkers + 4 * category;
    const u32 last = g.Read<u32>(category_entry);
    // Both slots of the pair must lie in the slot table.
    if (last >= count || (last ^ 1u) >= count) {
      LogBadCategorySlot(category, last);
      return -1;
    }
    slot = (g.Read<u32>(OwnerAt(last)) == 0 && !Running(g, last)) ? last : last ^ 1u;
    const u32 paired_owner = g.Read<u32>(OwnerAt(slot ^ 1u));
    if (g.Read<u8>(definition + offsetof(PlaybackDefinition, keep_pair_owner)) == 0 && paired_owner != 0) {
      g.CallVirtual(paired_owner, kSlotTellOwner, 0u);
    }
    g.Write<u32>(category_entry, slot);
    if (Running(g, slot)) {
      services.release_slot(g, static_cast<s32>(slot));
      if (const u32 previous = g.Read<u32>(OwnerAt(slot))) g.CallVirtual(previous, kSlotTellOwner, 1u);
    }
    g.Write<u32>(OwnerAt(slot), owner);
  }

  GuestFrame frame(g, sizeof(PlaybackParams));
  const u32 local = frame.Locals();
  for (u32 w = 0; w < sizeof(PlaybackParams); w += 4) g.Write<u32>(local + w, g.Read<u32>(params + w));
  g.Write<u32>(local + offsetof(PlaybackParams, flags), g.Read<u32>(local + offsetof(PlaybackParams, flags)) | 1u);
  const u32 record = SlotRecord(g, slot);
  g.Write<u32>(record, definition_handle);
  const u32 player = services.start_player(g, record, position, local);
  g.Write<u32>(record + 4, player);
  return player != 0 ? static_cast<s32>(slot) : -1;
}

void UpdateChannelRecord(Guest& g, u32 record) {
  const u32 index = (record - guest::core::title::kSuspensionTable) / kChannelRecordSize;
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  EnterScalarFloatMode(g.ctx);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  const float rate = settings != 0 ? g.Read<float>(settings + offsetof(PlaybackSettings, channel_rates) + 4 * index) : unit;
  g.Call(guest::render::routine::InterpolateTransform, record, rate, 0u, u8{0});
  g.Call(guest::render::routine::InterpolateTransform, record + 16, unit, 0u, u8{0});
  g.Call(guest::render::routine::InterpolateTransform, record + 32, unit, 0u, u8{0});
}

void UpdateValuePair(Guest& g, u32 record, float a, float b) {
  g.Call(guest::render::routine::InterpolateTransform, record + 24, a, 1u, u8{1});
  g.Call(guest::render::routine::InterpolateTransform, record + 8, b, 1u, u8{1});
}

void UpdateDriverRecord(Guest& g, u32 record, s32 step, ApplyRecordValuesFn apply) {
  g.Call(guest::objects::routine::VectorStepB, record + 24, step);
  g.Call(guest::objects::routine::VectorStepB, record + 8, step);
  const float a = g.Call(guest::objects::routine::EvalFloatWithCrtMath, record + 28);
  const float b = g.Call(guest::objects::routine::EvalFloatWithCrtMath, record + 12);
  EnterScalarFloatMode(g.ctx);
  if (g.Read<float>(record + 40) == a && g.Read<float>(record + 44) == b) return;
  const s32 index = static_cast<s32>((record - guest::core::title::kSubmixChannelRecords) / kDriverRecordSize);
  CollectLiveHandles(g, index, g.Read<s32>(record + 4), record + 48, a, b, apply);
  g.Write<float>(record + 40, a);
  g.Write<float>(record + 44, b);
}

void CopySubRecordLeast(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: CopySubRecord is a least form; the sub-record is not copied");
}
// The sub-record is the entry's embedded parameter node (+200 to +271, its
// own table word at +200). Neither copy of that name at a known address is
// this one: 0x821360B0 copies the 112-byte placement record of the spatial
// node layout (a matrix, a vector, floats, 16-bit and 32-bit words), which
// would run over the words from +272 that the record copies itself, and
// 0x82224C40 copies the +12 word of the 16-byte script class Class582.
GUEST_HOST_LEAST_FORM(CopySubRecord, "asked for by the definition records' copy (guest/world); the spatial nodes and transform helpers area names the copy of the embedded parameter node at +200 but gives no address or body for it; it is neither the placement record copy at 0x821360B0 (a 112-byte record of the spatial node layout) nor Class582's sub-record copy at 0x82224C40 (a 4-byte word of a script class)");

void DefinitionRecordCopyFrom(Guest& g, u32 destination, u32 source, CopySubRecordFn copy_sub) {
  auto copy = [&](u32 offset, u32 bytes) {
    for (u32 i = 0; i < bytes; i += (bytes == 2 ? 2 : 4)) {
      if (bytes == 2) {
        g.Write<u16>(destination + offset, g.Read<u16>(source + offset));
      } else {
        g.Write<u32>(destination + offset + i, g.Read<u32>(source + offset + i));
      }
    }
  };
  copy(8, 2);
  copy(10, 2);
  copy(16, 48);   // three vectors
  copy(80, 120);  // the three arrays of ten
  copy_sub(g, destination + 200, source + 200);
  copy(272, 4);
  copy(276, 4);
  copy(280, 2);
  copy(284, 24);
}

}  // namespace corvale::guest::world
