// Element queries: one value of a tracked element by channel code, its text
// for the text channel, entry references of an object's entries (by slot key
// and offset, or by index), and the first keyed float source that answers.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/unary_scene.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kFlags = 24;
constexpr u32 kFlagAltChannel = 0x2;
constexpr u32 kOpacity = 176;
constexpr u32 kExtentSlot = 17;
constexpr u32 kTextChannel = 16;

constexpr u32 kEntries = 88;   // counted pointer array of an object's entries
constexpr u32 kEntryId = 32;   // an entry's full id
constexpr u32 kOwnHandle = 68;
constexpr u32 kKeyA = 8, kKeyB = 12;  // a float source's key pair

// The float at `offset` of the element for the codes that read one field.
constexpr u32 FieldOf(u32 code) {
  constexpr u32 kBlocks[] = {80, 96, 112, 128};  // position, angles, scale, pivot
  if (code < 12) return kBlocks[code / 3] + 4 * (code % 3);
  return 160 + 4 * (code - 20);  // extra translation, codes 20..22
}

void WriteReference(Guest& g, u32 out, u32 object, u32 entry) {
  g.Write<u32>(out, object != 0 ? g.Read<u32>(object + kOwnHandle) : 0);
  g.Write<u32>(out + 4, object != 0 ? entry : 0);
}

}  // namespace

float GetElementChannel(Guest& g, u32 code, u32 element) {
  const float f0 = g.Read<float>(title::kFloatZero);
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 20: case 21: case 22:
      return g.Read<float>(element + FieldOf(code));
    case 12: case 13: {
      GuestFrame frame(g, 8);
      g.CallVirtual(element, kExtentSlot, frame.Locals());
      return g.Read<float>(frame.Locals() + 4 * (code - 12));
    }
    case 14: return g.Read<float>(element + kOpacity);
    case 15: {
      const s32 index = g.Call(routine::TrackedElementGetChildIndex, element);
      EnterScalarFloatMode(g.ctx);
      return static_cast<float>(index);
    }
    case 19:
      return (g.Read<u32>(element + kFlags) & kFlagAltChannel) != 0 ? g.Read<float>(title::kFloatOne) : f0;
    default: return f0;
  }
}
GUEST_FUNCTION(0x821A6F40, GetElementChannel);

void GetElementChannelText(Guest& g, u32 code, u32 element, u32 buffer, s32 size) {
  if (code != kTextChannel) return;
  const u32 text = g.Call(guest::script::routine::GetTargetPointerOrDefault, element);
  g.Call(guest::core::routine::WStrCopyBounded, buffer, text, size);
}
GUEST_FUNCTION(0x821A7088, GetElementChannelText);

// The slot of the key names the entry; `offset` steps from it. A key that
// does not name its own slot's entry, or a step to an empty slot, gives the
// object itself (entry 0).
u32 MakeEntryReferenceBySlotKey(Guest& g, u32 out, u32 object, u32 key, s32 offset) {
  u32 entry = 0;
  if (object != 0 && key != 0) {
    const u32 entries = g.Read<u32>(object + kEntries);
    const s64 count = CountedArrayCount(g, entries);
    const s64 slot = key & 0xFFFF, target = slot + offset;
    if (target >= 0 && target < count && slot < count) {
      const u32 named = g.Read<u32>(entries + 4 * static_cast<u32>(slot));
      const u32 stepped = g.Read<u32>(entries + 4 * static_cast<u32>(target));
      if (named != 0 && g.Read<u32>(named + kEntryId) == key && stepped != 0) entry = g.Read<u32>(stepped + kEntryId);
    }
  }
  WriteReference(g, out, object, entry);
  return out;
}
GUEST_FUNCTION(0x821A5CA0, MakeEntryReferenceBySlotKey);

u32 MakeEntryReference(Guest& g, u32 out, u32 object, s32 index) {
  u32 entry = 0;
  if (object != 0 && index >= 0) {
    const u32 entries = g.Read<u32>(object + kEntries);
    if (static_cast<u32>(index) < CountedArrayCount(g, entries)) {
      if (const u32 e = g.Read<u32>(entries + 4 * static_cast<u32>(index)); e != 0) entry = g.Read<u32>(e + kEntryId);
    }
  }
  WriteReference(g, out, object, entry);
  return out;
}
GUEST_FUNCTION(0x821A5D90, MakeEntryReference);

float DispatchByKeyPair(Guest& g, u32 field, u32 key, u32 a, u32 b) {
  GuestFrame frame(g, 8);
  const u32 result = frame.Locals();
  g.Write<float>(result, g.Read<float>(title::kFloatZero));
  const u32 entries = g.Read<u32>(field);
  const u32 k0 = g.Read<u32>(key), k1 = g.Read<u32>(key + 4);
  for (u32 i = 0; i < CountedArrayCount(g, entries); ++i) {
    const u32 e = g.Read<u32>(entries + 4 * i);
    if (e == 0 || g.Read<u32>(e + kKeyA) != k0 || g.Read<u32>(e + kKeyB) != k1) continue;
    if ((g.Call(guest::script::routine::EvaluateFloatSource, e, a, b, result) & 0xFF) != 0) break;
  }
  return g.Read<float>(result);
}
GUEST_FUNCTION(0x821A7900, DispatchByKeyPair);

}  // namespace corvale::guest::script::elements
