// Object messages received from peers (remove, ensure, update, link, event
// and the relay that passes an update on), the find-or-create step they
// share, the sync of the set of objects the local participant owns, and
// template spawning with the object-reference member sync and the rebuild of
// an object's instance tables.
//
// Everything read here comes from a peer's stream: single bits go through
// TakeBit and the coded fields through the stream readers, both of which read
// zeros past the data, so every list ends with the stream.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/script/model/run_mode.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/walks.h"
#include "guest/script/services/services.h"
#include "guest/script/services/sync.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace ca = core::address;

namespace {

// Participant slots are 0 to 8 (0 the world's own); a sender past 7 would
// name none.
constexpr u32 kSenderCount = 8;

// Guest routines return their truth value in the low byte, so the upper bits are masked off: 0x100
// counts as false.
bool Truth(u32 value) { return (value & 0xFF) != 0; }

// Whether messages are taken now: a session exists and takes messages (flag
// 0x1) and the global state flag is clear; a sender that names no
// participant is refused as well.
bool GateOpen(Guest& g, u32 sender) {
  // The sender is tested before any guest call. The handlers rely on this bound: past the gate,
  // SlotFor cannot give -1.
  if (sender >= kSenderCount) return false;
  if (!Truth(g.Call(guest::script::routine::QueryGlobalStateObject, 0u))) return false;
  const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (session == 0 || (g.Read<u32>(session + offsetof(Session, flags)) & 0x1) == 0) return false;
  return !Truth(g.Call(guest::script::routine::IsGlobalStateFlagSet));
}
// Skips the rest of the message.
void Discard(Guest& g, u32 stream) { g.Write<s32>(stream + 8, g.Read<s32>(stream + 4) * 8); }

u32 Filter(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }
// True when kFilterOn is set and kFilterSlots is clear. The remove and relay handlers pass nothing
// on in this state.
bool FilterOnly(const Guest& g) { return (Filter(g) & (kFilterOn | kFilterSlots)) == kFilterOn; }

// The words read from the stream land in a small guest frame.
class Scratch {
 public:
  // The eight words start at 0, so a word that no read has filled holds 0 and not old frame
  // contents. Valid indexes are 0 to 7, and the words end with the object.
  explicit Scratch(Guest& g) : g_(g), frame_(g, 32) {
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(frame_.Locals() + i, 0);
  }
  u32 at(u32 i) const { return frame_.Locals() + 4 * i; }
  u32 Id(u32 stream, u32 i) {
    g_.Call(guest::core::routine::ReadBitU32, at(i), stream);
    return g_.Read<u32>(at(i));
  }
  u32 Ref(u32 stream, u32 i) {
    g_.Call(guest::core::routine::BitStreamReadObjectRef, at(i), stream);
    return g_.Read<u32>(at(i));
  }

 private:
  Guest& g_;
  GuestFrame frame_;
};

// The lookup takes the address of the id, not its value, hence the frame. The result is 0 when the
// object found is no Class140, so callers can use the WorldObject fields of any nonzero result.
u32 ObjectById(Guest& g, u32 id) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), id);
  return g.Call(guest::script::routine::Class140DynamicCast, g.Call(guest::core::routine::LookupObjectById, frame.Locals()));
}

u32 CreateForId(Guest& g, u32 owner, u32 id, u32 slot) {
  GuestFrame frame(g, 16);
  // The create routine gets two addresses in one frame: the id followed by a zero word, and 8 zero
  // bytes behind that pair.
  const u32 pair = frame.Locals();
  g.Write<u32>(pair, id);
  g.Write<u32>(pair + 4, 0);
  g.Write<u64>(pair + 8, 0);
  return g.Call(guest::script::routine::CreateObjectForId, owner, pair, pair + 8, slot, 0u);
}

// The participant slot of objects created for `sender`; -1 when the sender
// names none.
s32 SlotFor(const Guest& g, u32 sender) {
  // With kFilterConfirm set the slot is 0, whoever sent the message. Otherwise slot 0 stays the
  // world's own and senders move up by one: sender 3 gets slot 4 and sender 7 gets slot 8.
  if ((Filter(g) & kFilterConfirm) != 0) return 0;
  return sender < kSenderCount ? static_cast<s32>(sender + 1) : -1;
}

// The event record handed to virtual slot 18 of an object (28 bytes).
void Deliver(Guest& g, u32 object, u32 code, u32 stream, u32 sender, u8 byte24, u8 byte25) {
  GuestFrame frame(g, 32);
  const u32 r = frame.Locals();
  // A sender that the lookup does not know goes into the record as 0xFFFFFFFF; the message is
  // still delivered.
  const bool known = g.Call(guest::app::routine::Lookup, sender) != 0;
  // The words land at offsets 0 to 20 in this order. The stream at offset 8 is still positioned
  // behind the fields the handler has read, so the receiver goes on from there.
  const u32 words[6] = {code, 0, stream, 0xFFFFFFFF, known ? sender : 0xFFFFFFFF, 0};
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(r + 4 * i, words[i]);
  g.Write<u8>(r + 24, byte24);
  g.Write<u8>(r + 25, byte25);
  g.Write<u16>(r + 26, 0);
  // The record lies in this call's frame, so a receiver may use it only until the virtual call
  // returns.
  g.CallVirtual(object, kSlotApplyRecord, r);
}

bool Mirrored(const Guest& g, u32 object) { return (g.Read<u32>(object + offsetof(WorldObject, class_flags)) & kObjectMirrored) != 0; }
bool Accepts(const Guest& g, u32 object) { return g.Read<u32>(object + offsetof(WorldObject, accepts)) != 0; }
bool IsActive(Guest& g, u32 object) { return Truth(g.Call(guest::script::routine::IsObjectActive, object)); }

}  // namespace

// Gives 0 when the global state query fails, the owner is not live, or an object is needed but the
// sender names no slot. The owner is tested before the id, so a dead owner gives 0 even if an
// object with that id exists.
u32 FindOrCreateObjectById(Guest& g, u32 owner_handle, u32 id, u32 sender) {
  if (!Truth(g.Call(guest::script::routine::QueryGlobalStateObject, 0u))) return 0;
  const u32 owner = LiveObject(g, owner_handle);
  if (owner == 0) return 0;
  if (const u32 found = ObjectById(g, id); found != 0) return found;
  const s32 slot = SlotFor(g, sender & 0xFF);
  if (slot < 0) return 0;
  return CreateForId(g, owner, id, static_cast<u32>(slot));
}
GUEST_FUNCTION(0x82241F68, FindOrCreateObjectById);

// The message carries one field, the object id, which is stored at message + 4 before the lookup
// because the message may be passed on with it.
void HandleObjectRemoveMessage(Guest& g, u32 message, u32 stream, u32, u32, u8 sender) {
  if (!GateOpen(g, sender)) return Discard(g, stream);
  g.Call(guest::core::routine::ReadBitU32, message + 4, stream);
  const u32 object = ObjectById(g, g.Read<u32>(message + 4));
  if (!FilterOnly(g)) {
    // An object that exists with bit 0x80 of its state byte clear ends the handling here: it is
    // neither passed on nor killed. An unknown id is still passed on, although there is nothing to
    // kill locally.
    if (object != 0 && (g.Read<u8>(object + offsetof(WorldObject, state_byte)) & 0x80) == 0) return;
    g.Call(guest::script::routine::LookupRegisteredAndCall, 2u, message, 1u, u32{sender});
  }
  // Only a mirrored object that accepts messages and is not active is killed. The kFlagRemoving
  // test keeps a repeated message from killing an object whose removal is already under way.
  if (object != 0 && Mirrored(g, object) && Accepts(g, object) && !IsActive(g, object) &&
      (g.Read<u32>(object + offsetof(WorldObject, flags)) & kFlagRemoving) == 0) {
    g.Call(guest::script::routine::KillObject, object, 0u);
  }
}
GUEST_FUNCTION(0x822420E0, HandleObjectRemoveMessage);

void HandleObjectEnsureMessage(Guest& g, u32 message, u32 stream, u32, u32, u8 sender) {
  if (!GateOpen(g, sender)) return Discard(g, stream);
  Scratch s(g);
  // The reference comes before the id in the stream, so these two reads must keep their order.
  const u32 owner = s.Ref(stream, 0);
  const u32 id = s.Id(stream, 1);
  const u32 object = g.Call(guest::script::routine::FindOrCreateObjectById, owner, id, u32{sender});
  // The handler answers through the message: offset 4 receives the object's own handle, or 0 when
  // none was found or created.
  g.Write<u32>(message + 4, object != 0 ? g.Read<u32>(object + offsetof(WorldObject, own_handle)) : 0);
}
GUEST_FUNCTION(0x82242038, HandleObjectEnsureMessage);

// Stream layout: one flag bit, the object id, one bit telling whether a reference follows, that
// reference, then the data the object reads for itself. Each path that does not reach the object
// skips the rest, so unread data is not taken for the next message.
void HandleObjectUpdateMessage(Guest& g, u32 message, u32 stream, u32, u32, u8 sender) {
  if (!GateOpen(g, sender)) return Discard(g, stream);
  g.Write<u8>(message + 8, static_cast<u8>(TakeBit(g, stream)));
  Scratch s(g);
  const u32 id = s.Id(stream, 0);
  const bool has_ref = TakeBit(g, stream) != 0;
  const u32 ref = has_ref ? s.Ref(stream, 1) : 0;
  u32 object = ObjectById(g, id);
  // A mirrored object that accepts nothing is treated as absent, which leads to the create step
  // below and its need for a live owner.
  if (object != 0 && Mirrored(g, object) && !Accepts(g, object)) object = 0;
  // An active object with kFlagOwnershipA set is not overwritten by a peer's update.
  if (object != 0 && (g.Read<u32>(object + offsetof(WorldObject, flags)) & kFlagOwnershipA) != 0 && IsActive(g, object)) {
    return Discard(g, stream);
  }
  // When the sender names an owner, it must be the one the object is attached to. Without a
  // reference this test is passed over and an existing object is updated on its id alone.
  if (has_ref && object != 0 && g.Read<u32>(object + offsetof(WorldObject, attached)) != ref) return Discard(g, stream);
  if (object == 0) {
    // Creating needs an owner, so an update without a reference can change an existing object but
    // cannot make one.
    const u32 owner = has_ref ? LiveObject(g, ref) : 0;
    if (owner == 0) {
      g.Write<u32>(message + 4, 0);
      return Discard(g, stream);
    }
    object = CreateForId(g, owner, id, static_cast<u32>(SlotFor(g, sender)));
  }
  g.Write<u32>(message + 4, object != 0 ? g.Read<u32>(object + offsetof(WorldObject, own_handle)) : 0);
  // This test also covers an object created just above, which may not accept messages either.
  if (object == 0 || !Accepts(g, object)) return Discard(g, stream);
  const u8 flag = g.Read<u8>(message + 8);
  Deliver(g, object, 0x802, stream, sender, flag, 1);
  // The flag bit from the start of the message marks the object as confirmed, and only after it
  // has taken the data.
  if (flag == 1) g.Write<u32>(object + offsetof(WorldObject, flags), g.Read<u32>(object + offsetof(WorldObject, flags)) | kFlagConfirmed);
}
GUEST_FUNCTION(0x82242210, HandleObjectUpdateMessage);

// Both directions run in two passes over the same kind of list: a 1 bit before each object and a 0
// bit at the end, so two objects give 1 A 1 B 0. Pass 0 carries owners and ids and lets the reader
// create what it lacks; pass 1 carries handles and object data, which need those objects to exist.
void SyncOwnedObjects(Guest& g, u32 sync, u32 pass) {
  const u32 mode = g.Read<u32>(sync);
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 stream = g.Read<u32>(sync + 4);
    const s32 local = g.Read<s32>(guest::script::title::kLocalParticipant);
    const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
      // The tests leave out objects that are not marked, have no live owner, belong to another
      // participant, or whose owner has bit 0x2 of not_written set. They all come before the 1
      // bit, because after it the reader expects an entry.
      if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) == 0) return;
      const u32 owner = LiveObject(g, g.Read<u32>(object + offsetof(WorldObject, attached)));
      if (owner == 0 || g.Read<s8>(object + offsetof(WorldObject, participant)) != local) return;
      if ((g.Read<u8>(owner + offsetof(MessageOwner, not_written)) & 0x2) != 0) return;
      g.Call(guest::core::routine::BitStreamPutBit, stream, 1u);
      if (pass == 0) {
        g.Call(guest::core::routine::BitStreamWriteObjectRef, object + offsetof(WorldObject, attached), stream);
        GuestFrame frame(g, 16);
        // The id is not stored as such but is the exclusive or of two words: 0x12 and 0x30 give
        // 0x22.
        g.Write<u32>(frame.Locals(), g.Read<u32>(object + offsetof(WorldObject, id_a)) ^ g.Read<u32>(object + offsetof(WorldObject, id_b)));
        g.Call(guest::core::routine::WriteBitU32, frame.Locals(), stream);
      } else if (pass == 1) {
        g.Call(guest::core::routine::BitStreamWriteObjectRef, object + offsetof(WorldObject, own_handle), stream);
        // The object gets the same sync record when writing and when reading, and takes the
        // direction and the stream from it.
        g.CallVirtual(object, kSlotApplyRecord, sync);
      }
    });
    if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
    // The end bit is written even when the walk stopped early, so the reader finds a closed list
    // of the objects sent so far.
    g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
    return;
  }
  if ((mode & sync_mode::kRead) == 0) return;
  const u32 stream = g.Read<u32>(sync + 8);
  // The run mode is lowered by one for the whole read and raised again at the end. A return added
  // between the two would leave it lowered.
  g.Write<u32>(guest::core::title::kScriptRunMode, g.Read<u32>(guest::core::title::kScriptRunMode) - 1);
  // The clearing belongs to pass 0 alone; in pass 1 it would run after the objects of this sync
  // had been created.
  if (pass == 0) {
    g.Call(guest::script::routine::KillMarkedObjects);
    g.Call(guest::script::routine::PrepareOwnedObjectsRead);
  }
  while (TakeBit(g, stream) != 0) {
    Scratch s(g);
    if (pass == 0) {
      const u32 owner = s.Ref(stream, 0);
      const u32 id = s.Id(stream, 1);
      GuestFrame frame(g, 16);
      g.Write<u32>(frame.Locals(), id);
      // An id that already has an object is left as it is, so an entry that comes twice does not
      // create a second object.
      if (g.Call(guest::core::routine::LookupObjectById, frame.Locals()) == 0) {
        CreateForId(g, LiveObject(g, owner), id, 0xFFFFFFFF);
      }
    } else if (const u32 object = LiveObject(g, s.Ref(stream, 0)); object != 0) {
      g.CallVirtual(object, kSlotApplyRecord, sync);
    }
  }
  g.Write<u32>(guest::core::title::kScriptRunMode, g.Read<u32>(guest::core::title::kScriptRunMode) + 1);
}
GUEST_FUNCTION(0x822449B0, SyncOwnedObjects);

// The handler fills the message in stream order: two references at 4 and 12, a 16-bit number at
// 16, two flag bytes at 18 and 19, and a matrix at 32. The objects are resolved only after the
// last read, so the stream advances by the same amount whether or not they are live.
void HandleObjectLinkMessage(Guest& g, u32 message, u32 stream, u32, u32, u8 sender) {
  if (!GateOpen(g, sender)) return Discard(g, stream);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + 4, stream);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + 12, stream);
  {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadS32, stream, frame.Locals(), 9u, 1u);
    g.Write<u16>(message + 16, static_cast<u16>(g.Read<u32>(frame.Locals())));
  }
  g.Write<u8>(message + 18, static_cast<u8>(TakeBit(g, stream)));
  g.Write<u8>(message + 19, static_cast<u8>(TakeBit(g, stream)));
  const u32 matrix = message + 32;
  // A set flag at 19 means that no matrix was sent: the 64 bytes are copied from what the
  // constants routine returns, or are zero if it returns 0. Otherwise they come straight from the
  // stream.
  if (g.Read<u8>(message + 19) == 1) {
    GuestFrame frame(g, 64);
    const u32 rows = g.CallAt<u32>(AddressOf(guest::render::routine::GetVmxConstants), frame.Locals());
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(matrix + 4 * i, rows != 0 ? g.Read<u32>(rows + 4 * i) : 0u);
  } else {
    g.Call(guest::core::routine::BitStreamReadBytes, stream, 64u, matrix);
  }
  const u32 first = LiveObject(g, g.Read<u32>(message + 4));
  const u32 second = LiveObject(g, g.Read<u32>(message + 12));
  if (first != 0 && second != 0) {
    // The number is widened with its sign, so a stored 0xFFFF reaches the link routine as
    // 0xFFFFFFFF, which is -1, and not as 65535.
    g.Call(guest::script::routine::LinkObjects, first, second, static_cast<u32>(static_cast<s32>(g.Read<s16>(message + 16))), matrix,
           u32{g.Read<u8>(message + 18)});
  }
}
GUEST_FUNCTION(0x82242548, HandleObjectLinkMessage);

// Reads an id, two bits and, if the second bit is set, a reference. Unlike an update, an event
// never creates an object: an unknown id is answered to the sender instead.
void HandleObjectEventMessage(Guest& g, u32 message, u32 stream, u32, u32, u8 sender) {
  if (!GateOpen(g, sender)) return Discard(g, stream);
  Scratch s(g);
  const u32 id = s.Id(stream, 0);
  const u8 f1 = static_cast<u8>(TakeBit(g, stream));
  const bool f2 = TakeBit(g, stream) != 0;
  const u32 ref = f2 ? s.Ref(stream, 1) : 0;
  const u32 object = ObjectById(g, id);
  if (object != 0) {
    // The reference is compared only if one was sent; an event without one needs only an object
    // that accepts messages.
    if (Accepts(g, object) && (!f2 || g.Read<u32>(object + offsetof(WorldObject, attached)) == ref)) {
      Deliver(g, object, 0x1002, stream, sender, 0, f1);
    } else {
      Discard(g, stream);
    }
    // The handle is reported for an event the object refused as well; 0 stands for an unknown id
    // alone.
    g.Write<u32>(message + 4, g.Read<u32>(object + offsetof(WorldObject, own_handle)));
    return;
  }
  // The reply holds the reply code and the id that was not found, and is sent only if the sender
  // still has an entry.
  if (const u32 entry = g.Call(guest::app::routine::Lookup, u32{sender}); entry != 0) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), guest::script::title::kNotFoundReply);
    g.Write<u32>(frame.Locals() + 4, id);
    g.Call(guest::app::routine::PackMessage, entry, 2u, frame.Locals(), 1u, 0u);
  }
  Discard(g, stream);
  g.Write<u32>(message + 4, 0);
}
GUEST_FUNCTION(0x82242770, HandleObjectEventMessage);

void RelayObjectMessage(Guest& g, u32 message, u32 stream, u32 a, u32 b, u8 sender) {
  // The update goes first because it leaves the object's handle at message + 4, which the record
  // below passes on.
  g.Call(guest::script::routine::HandleObjectUpdateMessage, message, stream, a, b, u32{sender});
  if (FilterOnly(g)) return;
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), guest::script::title::kOwnershipMessage);
  g.Write<u32>(frame.Locals() + 4, g.Read<u32>(message + 4));
  // The whole word is cleared before its first byte is set to 1, so the other three bytes hold 0
  // and not old frame contents.
  g.Write<u32>(frame.Locals() + 8, 0);
  g.Write<u8>(frame.Locals() + 8, 1);
  g.Call(guest::script::routine::LookupRegisteredAndCall, 0u, frame.Locals(), 1u, u32{sender});
}
GUEST_FUNCTION(0x822424B8, RelayObjectMessage);

// ---------------------------------------------------------------------------
// Template spawning

namespace {

// CurrentSpawner names the owner for the duration of one spawn.
class SpawnerScope {
 public:
  // Keeps the previous spawner and puts it back on every way out of the scope. A spawn made during
  // another one therefore returns to the outer owner, not to 0.
  SpawnerScope(Guest& g, u32 owner) : g_(g), saved_(g.Read<u32>(guest::script::title::kCurrentSpawner)) {
    g.Write<u32>(guest::script::title::kCurrentSpawner, owner);
  }
  ~SpawnerScope() { g_.Write<u32>(guest::script::title::kCurrentSpawner, saved_); }
  // A copy would write the saved owner back a second time, possibly in the middle of a later
  // spawn.
  SpawnerScope(const SpawnerScope&) = delete;
  SpawnerScope& operator=(const SpawnerScope&) = delete;

 private:
  Guest& g_;
  u32 saved_;
};

constexpr u32 kInitBlockSize = 28;

}  // namespace

// Gives 0 without creating anything when the template is 0 or no Class129, or when the check on a
// fails. The block must hold 28 readable bytes; it is read only once an object exists.
u32 SpawnFromTemplate(Guest& g, u32 owner, u32 templ, u32 a, u32 b, u32 block, u32 params) {
  if (templ == 0 || g.Call(guest::script::routine::Class129DynamicCast, templ) == 0) return 0;
  // The word is the object the check is asked about; no word of its own is
  // passed on.
  if (a != 0 && !Truth(g.Call(guest::script::routine::CheckObjectOrTrue, 0u, a))) return 0;
  // The scope covers both the creation and the initialisation, so code that runs inside either one
  // sees this owner.
  SpawnerScope spawner(g, owner);
  // No key: the new object draws two random key words.
  const u32 object = g.Call(guest::script::routine::InstantiateKeyedTemplate, templ, 0u);
  if (object != 0) {
    GuestFrame frame(g, 32);
    const u32 local = frame.Locals();
    // The block is copied because its first word has to name the new object; the caller's block
    // stays unchanged and can serve for another spawn.
    for (u32 i = 0; i < kInitBlockSize; i += 4) g.Write<u32>(local + i, g.Read<u32>(block + i));
    g.Write<u32>(local, object);
    g.Call(guest::script::routine::InitialiseSpawned, object, owner, a, b, local, params);
  }
  return object;
}
GUEST_FUNCTION(0x82248188, SpawnFromTemplate);

// The record is the object's word at 0 and the flag byte at 4. The word is cleared first, so it
// reads 0 if there is no template or the spawn fails.
u32 SpawnFromTemplateInto(Guest& g, u32 record, u32 templ, u8 flag) {
  g.Write<u8>(record + 4, flag);
  g.Write<u32>(record, 0);
  if (templ != 0) {
    GuestFrame frame(g, HookArguments::kSize);
    const HookArguments args = HookArguments::Default(g, frame.Locals(), 0);
    const u32 object = g.Call(guest::script::routine::SpawnFromTemplate, guest::core::title::kWaitScreenSource, templ, 0u, 0u,
                                   args.context, args.params);
    g.Write<u32>(record, object);
    if (object != 0) {
      const u32 linked = g.Read<u32>(object + 468);
      // The object is taken off the ring only if the linked object's word at 208 names it; a link
      // to something else is left alone.
      if (linked != 0 && g.Read<u32>(linked + 208) == object) g.Call(guest::script::ui::routine::WidgetScreenRemoveFromFocusRing, linked, object);
      g.Write<u32>(object + 464, g.Read<u32>(object + 464) | 0x20000000);
    }
  }
  // The two frames depend on the flag alone: they are rendered even when no object was spawned.
  if (g.Read<u8>(record + 4) != 0) {
    g.Call(guest::script::routine::RenderWaitFrame, record);
    g.Call(guest::script::routine::RenderWaitFrame, record);
  }
  return record;
}
GUEST_FUNCTION(0x82248768, SpawnFromTemplateInto);

// ---------------------------------------------------------------------------
// Object-reference members

namespace {

struct ReferenceMember {
  u8 pad0[8];
  be<u32> handle;
  u8 name[28];
  be<u32> sender;
};
GUEST_OFFSET(ReferenceMember, handle, 8);
GUEST_OFFSET(ReferenceMember, name, 12);
GUEST_OFFSET(ReferenceMember, sender, 40);
// The limit handed to the string read. It is smaller than the 28 bytes of the name field, so a
// longer name from a peer cannot run into sender at offset 40.
constexpr u32 kMemberNameCapacity = 21;  // 20 characters and the terminator
constexpr u32 kSectionRules = 0x1F00;

}  // namespace

// The write and read halves must match field by field: one bit, then either owner and id or a
// plain reference, then the name if a kSectionRules bit is set, then 8 bits of participant if
// kFilterQuiet is set too. The stream does not tell whether the last two are present, so both ends
// need the same settings.
void SyncObjectRefMember(Guest& g, u32 member, u32 sync) {
  const RunModeHeld held(g);
  const u32 mode = g.Read<u32>(sync);
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, sync, 0u, 30u);
    if (w == 0) return;
    const u32 object = LiveObject(g, g.Read<u32>(member + offsetof(ReferenceMember, handle)));
    // A marked object is sent as owner and id, because the reader can create it from those two if
    // it does not have it yet. Any other reference goes out as the stored handle.
    const bool via_owner = object != 0 && (g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0;
    g.Call(guest::core::routine::BitStreamPutBit, w, via_owner ? 1u : 0u);
    if (via_owner) {
      g.Call(guest::core::routine::BitStreamWriteObjectRef, object + offsetof(WorldObject, attached), w);
      // The key is the object's id, the one the reader looks it up by.
      GuestFrame frame(g, 16);
      g.Write<u32>(frame.Locals(), g.Read<u32>(object + offsetof(WorldObject, id_a)) ^ g.Read<u32>(object + offsetof(WorldObject, id_b)));
      g.Call(guest::core::routine::WriteBitU32, frame.Locals(), w);
    } else {
      g.Call(guest::core::routine::BitStreamWriteObjectRef, member + offsetof(ReferenceMember, handle), w);
    }
    if ((mode & kSectionRules) != 0) {
      g.Call(guest::core::routine::BitStreamWriteString, w, member + offsetof(ReferenceMember, name));
      if ((Filter(g) & kFilterQuiet) != 0) {
        // With no live object a 0 is written, since the reader takes the 8 bits in any case.
        const u32 group = object != 0 ? g.Read<u8>(object + offsetof(WorldObject, participant)) : 0;
        g.Call(guest::core::routine::BitStreamWriteU32, w, group, 8u, 1u);
      }
    }
    g.Call(guest::script::routine::BitSyncCommitValue, sync);
    return;
  }
  if ((mode & sync_mode::kRead) == 0) return;
  const u32 r = g.Call(guest::script::routine::BitSyncReadValue, sync, 0u);
  if (r == 0) return;
  Scratch s(g);
  u32 handle = 0;
  if (TakeBit(g, r) != 0) {
    const u32 owner = s.Ref(r, 0);
    const u32 key = s.Id(r, 1);
    // The member's sender is a big-endian word, so its byte at + 3 is the lowest one: a word of 5
    // is stored as 0, 0, 0, 5 and gives 5.
    const u32 object = g.Call(guest::script::routine::FindOrCreateObjectById, owner, key,
                                   u32{g.Read<u8>(member + offsetof(ReferenceMember, sender) + 3)});
    handle = object != 0 ? g.Read<u32>(object + offsetof(WorldObject, own_handle)) : 0;
  } else {
    handle = s.Ref(r, 2);
  }
  if ((mode & kSectionRules) != 0) {
    g.Call(guest::core::routine::BitStreamReadString, r, member + offsetof(ReferenceMember, name), kMemberNameCapacity);
    if ((Filter(g) & kFilterQuiet) != 0) {
      // The value is read before the object is tested, so the stream stays in step when the handle
      // is not live.
      g.Call(guest::core::routine::BitStreamReadU32, r, s.at(3), 8u, 1u);
      if (const u32 object = LiveObject(g, handle); object != 0) {
        g.Call(guest::script::routine::SetFlagAndPackMessage, object, g.Read<u32>(s.at(3)) & 0xFF,
               g.Read<u32>(guest::core::title::kGlobalPeerId));
      }
    }
  }
  // The handle is passed on even when it is 0, so a reference that names nothing reaches the
  // member as well.
  g.Call(guest::script::routine::EvaluateFloatParams, member, handle);
  g.Write<u32>(sync + 20, 0);
}
GUEST_FUNCTION(0x822455B8, SyncObjectRefMember);

// ---------------------------------------------------------------------------
// Instance tables

namespace {

struct InstanceObject {
  u8 pad0[88];
  be<u32> build_flags;
  be<u32> template_group;
  u8 pad96[336];
  be<u32> float_table;
  be<u32> table_second;
  be<u32> table_first;
};
GUEST_OFFSET(InstanceObject, build_flags, 88);
GUEST_OFFSET(InstanceObject, template_group, 92);
GUEST_OFFSET(InstanceObject, float_table, 432);
GUEST_OFFSET(InstanceObject, table_second, 436);
GUEST_OFFSET(InstanceObject, table_first, 440);
// Index 0 is the table at 440 and index 1 the one at 436, the reverse of their order in memory.
// kTemplateMembers uses the same indexes for the lists at 116 and 124, so the two arrays have to
// stay in step.
constexpr u32 kTables[2] = {offsetof(InstanceObject, table_first), offsetof(InstanceObject, table_second)};
struct InstanceTemplate {
  u8 pad0[108];
  be<u32> float_members;
  u8 pad112[4];
  u8 members[2][8];  // the two member lists
};
GUEST_OFFSET(InstanceTemplate, float_members, 108);
GUEST_OFFSET(InstanceTemplate, members, 116);
constexpr u32 kTemplateMembers[2] = {offsetof(InstanceTemplate, members[0]), offsetof(InstanceTemplate, members[1])};
// A template member: its object handle, its float array and its entries
// (a counted array of object handles).
struct TemplateMember {
  u8 pad0[8];
  be<u32> handle;
  be<u32> floats;
  be<u32> entries;  // counted array of object handles
};
GUEST_OFFSET(TemplateMember, handle, 8);
GUEST_OFFSET(TemplateMember, floats, 12);
GUEST_OFFSET(TemplateMember, entries, 16);
// A target with this class flag is the excluded category in the rebuild: its row stays empty.
constexpr u32 kCategoryBit = 0x8000000;

void SetBit(Guest& g, u32 at, u32 bit, bool on) { g.Write<u32>(at, on ? g.Read<u32>(at) | bit : g.Read<u32>(at) & ~bit); }

}  // namespace

void RebuildInstanceTables(Guest& g, u32 object, u32) {
  const u32 flags_at = object + offsetof(InstanceObject, build_flags);
  // Bit 0x8 asks for teardown: each table's contents are released before its count goes to 0,
  // since the release needs the old count to reach them.
  if ((g.Read<u32>(flags_at) & 0x8) != 0) {
    for (const u32 table : {u32{offsetof(InstanceObject, float_table)}, kTables[1], kTables[0]}) {
      g.Call(guest::effects::routine::ReleasePointerArray, object + table);
      g.CallAt(AddressOf(guest::core::routine::PointerArraySetCountB), object + table, 0u);
    }
    return;
  }
  const u32 templ = LiveObject(g, g.Read<u32>(object + offsetof(InstanceObject, template_group)));
  if (templ != 0) {
    // This write replaces the whole word, so bits left from an earlier build are gone. Bits 0x2
    // and 0x4 are then set when their prepare routine reports false; with both false the word is
    // 7.
    g.Write<u32>(flags_at, 1);
    SetBit(g, flags_at, 0x2, !Truth(g.Call(guest::script::routine::TemplatePrepareA, templ)));
    SetBit(g, flags_at, 0x4, !Truth(g.Call(guest::script::routine::TemplatePrepareB, templ)));
    // Row i of the float table is a copy of member i's float array.
    const u32 floats = g.Read<u32>(templ + offsetof(InstanceTemplate, float_members));
    // The table is sized first because the loop writes into its rows in place.
    g.CallAt(AddressOf(guest::world::routine::PointerArraySetCountAt), object + offsetof(InstanceObject, float_table),
             core::CountedArrayCount(g, floats));
    for (u32 i = 0; i < core::CountedArrayCount(g, floats); ++i) {
      const u32 row = g.Read<u32>(object + offsetof(InstanceObject, float_table)) + 4 * i;
      g.Call(guest::input::routine::FloatArrayAssign, row, g.Read<u32>(floats + 4 * i) + offsetof(TemplateMember, floats));
    }
    // Row i of a pointer table holds the live objects of member i's entries,
    // as many as the member's object counts at its owner root; a member
    // whose object is gone or of the excluded category has an empty row.
    for (u32 k = 0; k < 2; ++k) {
      const u32 members_at = templ + kTemplateMembers[k];
      const u32 members = g.Read<u32>(members_at);
      // Sized to the member count, new rows copied from an empty array.
      GuestFrame empty(g, 4);
      g.Write<u32>(empty.Locals(), 0);
      g.Call(guest::script::routine::PointerArrayAssignResized, object + kTables[k],
             static_cast<s32>(core::CountedArrayCount(g, members)), empty.Locals());
      const u32 rows = g.Read<u32>(object + kTables[k]);
      // The smaller of the two counts bounds the loop, so a table that did not reach the wanted
      // size is not written past its end.
      for (u32 i = 0; rows != 0 && i < std::min(core::CountedArrayCount(g, members), core::CountedArrayCount(g, rows));
           ++i) {
        const u32 member = g.Read<u32>(members + 4 * i);
        const u32 row = rows + 4 * i;
        g.Write<u32>(row, 0);  // every row starts empty
        const u32 target = member != 0 ? LiveObject(g, g.Read<u32>(member + offsetof(TemplateMember, handle))) : 0;
        if (target == 0 || (g.Read<u32>(target + offsetof(WorldObject, class_flags)) & kCategoryBit) != 0) continue;
        const u32 count = g.Call(guest::world::routine::CountAtOwnerRoot, target);
        g.CallAt(AddressOf(guest::world::routine::PointerArraySetCountAt), row, count);
        const u32 cells = g.Read<u32>(row);
        const u32 entries = g.Read<u32>(member + offsetof(TemplateMember, entries));
        // The row's length follows the target's count, not the number of entries. With a count of
        // 4 and 2 entries, cells 2 and 3 are looked up with handle 0; with a count of 2 and 5
        // entries, the last three are ignored.
        for (u32 j = 0; cells != 0 && j < std::min(count, core::CountedArrayCount(g, cells)); ++j) {
          const u32 handle = j < core::CountedArrayCount(g, entries) ? g.Read<u32>(entries + 4 * j) : 0;
          g.Write<u32>(cells + 4 * j, LiveObject(g, handle));
        }
      }
    }
  }
  // This call is also made when the template is not live; in that case the tables and the flags
  // keep what they held.
  g.Call(guest::script::routine::FindEnclosingClass4FFA0C5B, object);
}
GUEST_FUNCTION(0x82248F58, RebuildInstanceTables);

}  // namespace corvale::guest::script::flow
