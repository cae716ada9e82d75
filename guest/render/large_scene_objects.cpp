// Class1363F5B0's scene membership: registration, the sleep state (with its
// elements' bodies and contact-source marks) and the release of its elements.

#include "guest/kit/log_once.h"
#include "guest/render/scene_record.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kSlotElementCount = 44;
constexpr u32 kSlotElementAt = 55;
constexpr u32 kSlotReleased = 61;
constexpr u32 kSlotRegistered = 69;
constexpr u16 kAsleepFlag = 0x0004;
constexpr u16 kContactMark = 0x0020;
// Covers kContactMark and the bit above it, 0x0040; the two are cleared together, though only the
// first is tested.
constexpr u16 kContactMarks = 0x0060;

// Only the low byte of the slot's answer counts, so an answer of 0x100 reads as not registered.
bool Registered(Guest& g, u32 object) { return (g.CallVirtual<u32>(object, kSlotRegistered) & 0xFF) != 0; }
s32 ElementCount(Guest& g, u32 object) { return static_cast<s32>(g.CallVirtual<u32>(object, kSlotElementCount)); }
u32 ElementAt(Guest& g, u32 object, s32 i) { return g.CallVirtual<u32>(object, kSlotElementAt, static_cast<u32>(i)); }
u32 Record(const Guest& g) { return g.Read<u32>(guest::core::title::kGlobalContext); }

}  // namespace

// Acts only on a change, so a repeated request neither adds nor removes twice. The request is cut
// to its low byte, and a value other than 0 or 1 does nothing: 2 is ignored, while 0x100 becomes 0
// and removes a registered object.
void Class1363F5B0SetRegistered(Guest& g, u32 object, u32 registered) {
  const u8 wanted = static_cast<u8>(registered);
  if (!Registered(g, object) && wanted == 1) return g.Call(guest::render::routine::SceneRecordAddObject, Record(g), object);
  if (Registered(g, object) && wanted == 0) g.Call(guest::render::routine::SceneRecordRemoveObject, Record(g), object);
}
GUEST_FUNCTION(0x82149220, Class1363F5B0SetRegistered);

// The contact-source ring is followed until it returns to its head (read
// again at each step), at most kRingStepLimit nodes (logged once).
void Class1363F5B0SetAsleep(Guest& g, u32 object, u32 asleep_arg, u32 wake_arg) {
  const u8 asleep = static_cast<u8>(asleep_arg);
  // An object already in the wanted state leaves here, with its elements, ring marks and
  // registration untouched.
  if ((g.CallVirtual<u32>(object, scene::kSlotAsleep) & 0xFF) == asleep) return;
  for (s32 i = 0; i < ElementCount(g, object); ++i) {
    const u32 element = ElementAt(g, object, i);
    // Elements whose word at +180 differs from the object's word at +40 keep their present state.
    if (element == 0 || g.Read<u32>(element + 180) != g.Read<u32>(object + 40)) continue;
    const u32 again = ElementAt(g, object, i);
    if (asleep != 0) {
      g.Call(guest::world::routine::ArticulatedPartSleep, again);
    } else {
      g.Call(guest::world::routine::ArticulatedPartWake, again, static_cast<u8>(wake_arg));
    }
  }
  const u16 flags = g.Read<u16>(object + 1904);
  g.Write<u16>(object + 1904, asleep != 0 ? flags | kAsleepFlag : flags & ~kAsleepFlag);
  if (u32 node = g.Read<u32>(object + 1860); node != 0) {
    for (u32 steps = 0;; ++steps) {
      // Tested before the node is handled, so exactly kRingStepLimit nodes are worked on before
      // the walk is cut.
      if (steps == kRingStepLimit) {
        GUEST_LOG_ONCE(kWarning, kRingCutMessage, "contact-source ring", kRingStepLimit);
        break;
      }
      const u16 marks = g.Read<u16>(node + 106);
      if ((marks & kContactMark) != 0) {
        g.Call(guest::world::routine::KindEntryTableAdd, Record(g), 3, g.Read<u32>(object + 12), node, u16{0});
        // The marks are read again after the call, so other bits it may have changed are kept. For
        // example 0x0061 becomes 0x0001, whereas 0x0041 never gets here because bit 0x0020 is
        // clear.
        g.Write<u16>(node + 106, g.Read<u16>(node + 106) & ~kContactMarks);
      }
      node = g.Read<u32>(node + 108);
      // The head is compared only after stepping on, so a ring of one node is handled once.
      if (node == g.Read<u32>(object + 1860)) break;
    }
  }
  if (Registered(g, object)) {
    // Removing and adding again enters the object anew with its changed sleep flag, which is why
    // this follows the flag write. An unregistered object stays out.
    g.Call(guest::render::routine::SceneRecordRemoveObject, Record(g), object);
    g.Call(guest::render::routine::SceneRecordAddObject, Record(g), object);
  }
}
GUEST_FUNCTION(0x821493D8, Class1363F5B0SetAsleep);

void Class1363F5B0ReleaseElements(Guest& g, u32 object, u32 owner) {
  for (s32 i = 0; i < ElementCount(g, object); ++i) {
    const u32 element = ElementAt(g, object, i);
    const u32 body = element != 0 ? g.Read<u32>(element + 36) : 0;
    if (body == 0) continue;
    // Clears bits 0x200, 0x100, 0x004 and 0x002 and sets 0x040, so 0x307 becomes 0x041. All three
    // body fields are written before the link lists are synchronised.
    g.Write<u32>(body + 248, (g.Read<u32>(body + 248) & ~0x306u) | 0x40u);
    g.Write<u32>(body + 244, g.Read<u32>(owner + 488));
    g.Write<u8>(body + 252, 0);
    g.Call(guest::world::routine::SyncPairLinkLists, body);
  }
  g.CallVirtual(object, kSlotReleased, 0u);
  if (Registered(g, object)) g.Call(guest::render::routine::SceneRecordRemoveObject, Record(g), object);
  // The array is freed only after the element loop, the slot call and the scene removal have run.
  g.Call(guest::world::routine::FreeObjectArray, g.Read<u32>(object + 48));
  g.Write<u32>(object + 44, 0);
  g.Write<u8>(object + 19, 0);
}
GUEST_FUNCTION(0x821492C8, Class1363F5B0ReleaseElements);

}  // namespace corvale::guest::render
