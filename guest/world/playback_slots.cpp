// Playback slots and per-record value updates.
#include "guest/world/playback_slots.h"


#include "guest/console/c_runtime_math.h"
#include "guest/core/objects.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/kit/least_forms.h"
#include "guest/platform/audio.h"

namespace corvale::guest::world {

namespace {

using namespace playback;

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

s32 StartPlayback(Guest& g, u32 definition_handle, s32 start_value, u32 params, u32 owner) {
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
      g.Call(guest::render::routine::ReleaseChannelSlot, static_cast<s32>(slot));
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
  // The player is the sound the platform starts for the record's definition
  // (its handle at +0) from the position, as its start time.
  const u32 player = platform::PlaySound(g, record, static_cast<u32>(position), local);
  g.Write<u32>(record + 4, player);
  return player != 0 ? static_cast<s32>(slot) : -1;
}

// (ramp channel): its three ramps set at once (no steps): the first to the
// channel's level in the settings object (the title's one without it), the
// other two to the title's one.
void RampChannelReset(Guest& g, u32 record) {
  const u32 index = (record - guest::core::title::kSuspensionTable) / kChannelRecordSize;
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  EnterScalarFloatMode(g.ctx);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  const float rate = settings != 0 ? g.Read<float>(settings + offsetof(PlaybackSettings, channel_rates) + 4 * index) : unit;
  // Each ramp with no steps and no limit; the second argument, which the
  // ramp does not read, carries the ramp's number as the fader block's
  // setter passes it.
  for (u32 i = 0; i < 3; ++i) {
    g.CallAt(AddressOf(guest::render::routine::InterpolateTransform), record + 16 * i, i, 0u, u8{0}, i == 0 ? rate : unit);
  }
}
GUEST_FUNCTION(0x820EAA38, RampChannelReset);

// (record, a, b): the record is one of the ten 80-byte records; its second
// fader moves towards a, its first towards b.
void UpdateValuePair(Guest& g, u32 record, float a, float b) {
  g.Call(guest::render::routine::InterpolateTransform, record + 24, a, 1u, u8{1});
  g.Call(guest::render::routine::InterpolateTransform, record + 8, b, 1u, u8{1});
}
GUEST_FUNCTION(0x820EAC60, UpdateValuePair);

}  // namespace corvale::guest::world
