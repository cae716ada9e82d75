// A timed sequence player's two binding references bound to a key's target
// when it enters the key, and unbound when it leaves: each reference names an
// object and a slot id; the object's entry in the title's binding list (the
// global dialog layer) is found, or created with default parameters, and the
// entry's slot with that id takes the target's reference or nothing.
#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;

struct SequencePlayer {
  u8 pad0[4];
  be<u32> definition;
  be<u32> owner;  // handle of the player's owner object
  u8 pad12[28];
  core::HandleRef first;   // handle, slot id
  core::HandleRef second;  // handle, slot id
};
GUEST_OFFSET(SequencePlayer, definition, 4);
GUEST_OFFSET(SequencePlayer, owner, 8);
GUEST_OFFSET(SequencePlayer, first, 40);
GUEST_OFFSET(SequencePlayer, second, 48);

// The definition's default for the second reference; the first's (+100) is
// read by the world key routine.
constexpr u32 kDefinitionSecond = 108;
constexpr u32 kKeyTarget = 48;
constexpr u32 kObjectTarget = 120;
// A target's own reference pair.
constexpr u32 kTargetOwnRef = 8;

constexpr u32 kBindingList = guest::core::title::kWaitScreenSource;

u32 Resolve(Guest& g, u32 pair) { return core::ResolveHandle(g, g.Read<u32>(pair)); }
u32 ResolveTyped(Guest& g, u32 pair) {
  return g.Call(sr::ObjectHandleTableResolveTyped, Ptr<core::HandleRef>(pair), s32{0});
}

// The slot `id` of the entry, bound to the pair (0 on the stack for none).
void Bind(Guest& g, u32 entry, u32 id, u32 pair) {
  if (entry == 0) return;
  if (const u32 slot = g.Call(sr::IdTableFind, entry, id); slot != 0) {
    g.Call(guest::script::elements::routine::ResolveAndQueryTarget, slot, pair, 0u, s32{-1});
  }
}

// The object's new entry in the binding list: a creation record carrying
// the owner's object and flag 1, parameters all K0 with zero pairs.
u32 CreateEntry(Guest& g, u32 player, u32 object) {
  constexpr u32 kRecordAt = 96, kPairAt = 124, kSize = 136;
  static_assert(sizeof(FloatParamRecord) <= kRecordAt && kRecordAt + 28 <= kPairAt);
  GuestFrame frame(g, kSize);
  const u32 params = frame.Locals();
  const u32 record = params + kRecordAt;
  const u32 pair = params + kPairAt;
  g.Write<u64>(pair, 0);
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(record + i, 0);
  g.Write<u32>(record + 4, core::ResolveHandle(g, g.Read<u32>(player + offsetof(SequencePlayer, owner))));
  g.Write<u8>(record + 24, 1);
  const float k0 = K0(g);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k0, k0, k0, k0, pair, pair);
  return g.Call(sr::SpawnFromTemplate, kBindingList, object, 0u, 0u, record, params);  // CreateListEntry
}

void Unbind(Guest& g, u32 player, u32 definition) {
  GuestFrame frame(g, 8);
  const u32 none = frame.Locals();
  g.Write<u64>(none, 0);
  if (const u32 object = Resolve(g, player + offsetof(SequencePlayer, first)); object != 0) {
    Bind(g, g.Call(sr::FindHandleInList, kBindingList, object), g.Read<u32>(player + offsetof(SequencePlayer, first) + 4), none);
  }
  // The second slot's id is the definition's, whatever the player holds.
  if (const u32 object = Resolve(g, player + offsetof(SequencePlayer, second)); object != 0) {
    Bind(g, g.Call(sr::FindHandleInList, kBindingList, object), g.Read<u32>(definition + kDefinitionSecond + 4), none);
  }
}

}  // namespace

void BindSequenceTargets(Guest& g, u32 player, u32 key, u32 target_object) {
  const u32 definition = g.Read<u32>(player + offsetof(SequencePlayer, definition));
  if (key == 0) {
    Unbind(g, player, definition);
    return;
  }
  u32 target = key + kKeyTarget;
  if (ResolveTyped(g, target) == 0) {
    if (target_object == 0) return;
    target = target_object + kObjectTarget;
  }
  const u32 bound = ResolveTyped(g, target);
  if (bound == 0) return;

  const u32 first = player + offsetof(SequencePlayer, first);
  u32 entry = 0;
  if (const u32 object = Resolve(g, first); object != 0) entry = g.Call(sr::FindHandleInList, kBindingList, object);
  if (entry == 0) {
    g.Call(sr::GetObjectWorldKey, first, definition);  // GetDefaultBindingRef
    if (const u32 object = Resolve(g, first); object != 0) entry = CreateEntry(g, player, object);
  }
  if (Resolve(g, first) != 0) Bind(g, entry, g.Read<u32>(first + 4), target);

  const u32 own = bound + kTargetOwnRef;
  if (ResolveTyped(g, own) == 0) return;
  const u32 second = player + offsetof(SequencePlayer, second);
  entry = 0;
  if (const u32 object = Resolve(g, second); object != 0) entry = g.Call(sr::FindHandleInList, kBindingList, object);
  if (entry == 0) {
    const u32 fallback = definition + kDefinitionSecond;
    if (Resolve(g, fallback) != 0 && g.Read<u32>(fallback) != g.Read<u32>(first)) {
      g.Write<u64>(second, g.Read<u64>(fallback));
      if (const u32 object = Resolve(g, second); object != 0) entry = CreateEntry(g, player, object);
    }
  }
  if (Resolve(g, second) != 0) Bind(g, entry, g.Read<u32>(second + 4), own);
}
GUEST_FUNCTION(0x8224FF90, BindSequenceTargets);

}  // namespace corvale::guest::script::commands
