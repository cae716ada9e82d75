// Target-entry objects: on/off switching and the state syncs (see
// target_entries.h).
#include "guest/script/flow/target_entries.h"

#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/handles.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/script_events.h"
#include "guest/script/flow/world.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
using Stream = Ptr<core::BitStream>;

constexpr u32 kTargetHandle = 96;  // the descriptor owner's target handle
// Offsets in the resolved target of two array pointers. Each array holds one word per channel, and
// a non-zero word means that the channel is on.
constexpr u32 kChannelsA = 128, kChannelsB = 136;
// Either bit in the context's mode makes the one-entry reader pass 1 as the last argument of
// Class270SetValues.
constexpr u32 kTimeStepModes = 0x2000 | 0x4000;

// The stored bit is inverted: set means off, so a flags word of 0 reads as on.
bool IsOn(const Guest& g, u32 object) { return (g.Read<u16>(object + kTargetFlags) & kTargetOff) == 0; }
u32 Mode(const Guest& g, u32 context) { return g.Read<u32>(context); }
u8 Full(const Guest& g, u32 context) { return g.Read<u8>(context + offsetof(BitSyncContext, force)); }
// Closes a read that BitSyncReadValue opened, as BitSyncCommitValue does for a write. The read
// branches reach it once they have a non-zero stream; a stream of 0 returns without it.
void EndRead(Guest& g, u32 context) { g.Write<u32>(context + offsetof(BitSyncContext, open_state), 0); }
void PutBit(Guest& g, u32 stream, bool bit) { g.Call(cr::BitStreamPutBit, Stream(stream), u8{bit ? u8{1} : u8{0}}); }

// The arguments are built in this frame's guest memory, so the frame has to outlive the
// SendElementEvent call.
void SendSwitchEvent(Guest& g, u32 object, u32 code) {
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments args = HookArguments::Default(g, frame.Locals(), g.Read<u32>(object + kTargetOwner));
  SendElementEvent(g, object, code, args.context, args.params);
}

// The extension bit: always in full syncs, else while the object is on.
bool Extension(const Guest& g, u32 object, u32 context) { return Full(g, context) != 0 || IsOn(g, object); }

// A u32 read into a frame word, handed back.
template <class Read>
u32 ReadWord(Guest& g, Read&& read) {
  GuestFrame frame(g, 8);
  // Cleared first, so a stream routine that stores nothing yields 0 and not what the frame held
  // before.
  g.Write<u32>(frame.Locals(), 0);
  read(frame.Locals());
  return g.Read<u32>(frame.Locals());
}

u32 ReadU32(Guest& g, u32 stream, s32 width) {
  return ReadWord(g, [&](u32 out) { g.Call(cr::BitStreamReadU32, Stream(stream), out, width, u8{1}); });
}
// The 8-bit index coder extends the sign of what it reads.
u32 ReadU16(Guest& g, u32 stream, s32 width) {
  // A negative index survives the trip: -1 is sent as 8 bits, comes back as 0xFFFFFFFF, is cut to
  // 0xFFFF by the caller and reads as -1 again through the s16 field.
  return ReadWord(g, [&](u32 out) { g.Call(cr::BitStreamReadS32, Stream(stream), out, width, u8{1}); });
}
// The stream routine leaves the bits of an f32 in the frame word, so they are reinterpreted, not
// converted. The widths and the last argument must equal those of the matching BitStreamWriteFixed
// call.
float ReadFloat16(Guest& g, u32 stream, s32 int_bits, s32 frac_bits, u8 compact) {
  const u32 word =
      ReadWord(g, [&](u32 out) { g.Call(cr::BitStreamReadFixed, Stream(stream), out, int_bits, frac_bits, compact); });
  return std::bit_cast<float>(word);
}

// The descriptor's channel record of the owner; 0 outside the owner's
// records (the descriptor's index is a signed byte).
u32 ChannelRecord(const Guest& g, u32 object) {
  const s8 index = g.Read<s8>(g.Read<u32>(object + kTargetDescriptor) + kDescriptorChannel);
  const u32 records = g.Read<u32>(g.Read<u32>(object + kTargetOwner) + kOwnerChannelRecords);
  // With 4 records, indices 0 to 3 pass, while -1 and 4 give 0. Callers test for that 0 before
  // they touch the record.
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, records)) return 0;
  return records + kChannelRecordSize * static_cast<u32>(index);
}

// Follows descriptor, the object at its +4, that object's handle and the resolved target to the
// array. A handle that resolves to nothing counts as disabled, so the derived sync then ends after
// its base part.
bool ChannelEnabled(Guest& g, u32 object, u32 array_offset) {
  const u32 descriptor = g.Read<u32>(object + kTargetDescriptor);
  const u32 target = handles::Resolve(g, g.Read<u32>(g.Read<u32>(descriptor + 4) + kTargetHandle));
  if (target == 0) return false;
  const s8 index = g.Read<s8>(descriptor + kDescriptorChannel);
  const u32 array = g.Read<u32>(target + array_offset);
  // The order of the tests matters: the word is read after the index is known to lie inside the
  // array. Index 3 reads array + 12 and needs a count of at least 4.
  return index >= 0 && static_cast<u32>(index) < CountedArrayCount(g, array) && g.Read<u32>(array + 4 * static_cast<u32>(index)) != 0;
}

// Field order, widths and last arguments here are the wire format, and ReadEntry repeats them one
// for one. A change on one side alone shifts everything read after it.
void WriteEntry(Guest& g, u32 entry, u32 stream) {
  const u16 kind = g.Read<u16>(entry + kEntryKind);
  // Three bits carry 0 to 7, enough for the kinds that have a payload below.
  g.Call(cr::BitStreamWriteU32, Stream(stream), u32{kind}, 3, u8{1});
  g.Call(cr::BitStreamWriteU32, Stream(stream), u32{g.Read<u16>(entry + kEntryCode)}, 3, u8{1});
  switch (kind) {
    case 1:
      g.Call(cr::BitStreamWriteS32, Stream(stream), s32{g.Read<s16>(entry + kEntryIndex)}, 8, u8{1});
      g.Call(cr::BitStreamWriteObjectRef, entry + kEntryRefKind1, Stream(stream));
      break;
    case 2:
      g.Call(cr::BitStreamWriteObjectRef, entry + kEntryRefKind2, Stream(stream));
      break;
    case 3: {
      // The matrix itself is not sent. It is turned into three angles in this frame, and the
      // reader rebuilds it from them, so it gets back what the coarser angle coding below keeps.
      GuestFrame frame(g, 128);
      g.Call(guest::render::routine::MatrixToAngleVector, entry + kEntryTransform, frame.Locals());
      for (u32 i = 0; i < 3; ++i) {
        // The three floats go before the angles and use wider fields, 14 and 11 against 9 and 2,
        // with a different last argument. The reader has to switch at the same place.
        g.Call(cr::BitStreamWriteFixed, Stream(stream), g.Read<float>(entry + kEntryFloats + 4 * i), 14, 11, u8{0});
      }
      for (u32 i = 0; i < 3; ++i) {
        g.Call(cr::BitStreamWriteFixed, Stream(stream), g.Read<float>(frame.Locals() + 4 * i), 9, 2, u8{1});
      }
      break;
    }
    // Other kinds have no payload: after the kind and the code, the next thing in the stream
    // belongs to whatever follows the entry.
    default:
      break;
  }
}

// Overwrites the kind, the code and the fields of the kind that arrives. Fields of other kinds
// keep their old contents, so an entry that goes from kind 2 to kind 1 still holds its former kind
// 2 reference; the kind has to be consulted before a field is used.
void ReadEntry(Guest& g, u32 entry, u32 stream) {
  const u16 kind = static_cast<u16>(ReadU32(g, stream, 3));
  g.Write<u16>(entry + kEntryKind, kind);
  g.Write<u16>(entry + kEntryCode, static_cast<u16>(ReadU32(g, stream, 3)));
  switch (kind) {
    case 1:
      g.Write<u16>(entry + kEntryIndex, static_cast<u16>(ReadU16(g, stream, 8)));
      g.Call(cr::BitStreamReadObjectRef, entry + kEntryRefKind1, Stream(stream));
      break;
    case 2:
      g.Call(cr::BitStreamReadObjectRef, entry + kEntryRefKind2, Stream(stream));
      break;
    case 3: {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(entry + kEntryFloats + 4 * i, ReadFloat16(g, stream, 14, 11, 0));
      // The angles stay in host memory because the matrix routine takes them by value; all three
      // must be read before it is called.
      float angles[3];
      for (float& a : angles) a = ReadFloat16(g, stream, 9, 2, 1);
      g.Call(guest::math::routine::MatrixFromThreeAngles, entry + kEntryTransform, angles[0], angles[1], angles[2]);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void TargetBaseSetActive(Guest& g, u32 object, u8 on, u32 argument) {
  const bool want = on != 0;
  // Asking for the present state runs neither slot nor event. TargetBaseSync relies on this, since
  // it passes on the bit it receives whether or not it changed.
  if (want == IsOn(g, object)) return;
  if (want) {
    // The bit is cleared before slot 15 runs, so code reached from the slot already sees the
    // object as on. The other flag bits are kept: 0x0005 becomes 0x0004.
    g.Write<u16>(object + kTargetFlags, static_cast<u16>(g.Read<u16>(object + kTargetFlags) & ~kTargetOff));
    g.CallVirtual<void>(object, kSlotSwitchOn, argument);
    SendSwitchEvent(g, object, kEventSwitchedOn);
  } else {
    // Slot 16 runs while the bit still says on.
    g.CallVirtual<void>(object, kSlotSwitchOff, argument);
    // Set after slot 16 but before the event, so receivers of the event see the object as off.
    g.Write<u16>(object + kTargetFlags, static_cast<u16>(g.Read<u16>(object + kTargetFlags) | kTargetOff));
    SendSwitchEvent(g, object, kEventSwitchedOff);
  }
}
GUEST_FUNCTION(0x8222E510, TargetBaseSetActive);

void TargetBaseSync(Guest& g, u32 object, u32 context) {
  const u32 mode = Mode(g, context);
  // Write is tested first, so a mode with both bits writes, and a mode with neither does nothing.
  // The derived syncs follow the same pattern.
  if (mode & sync_mode::kWrite) {
    const u32 stream = g.Call(sr::BitSyncWriteFlag, context, object + kTargetOnState, 1);
    // A stream of 0 means there is nothing to pack for this member now, so there is nothing to
    // commit either.
    if (stream == 0) return;
    PutBit(g, stream, IsOn(g, object));
    // The handler block follows the on/off bit on both sides, and both decide by the context's
    // full flag whether it is there.
    if (Full(g, context) != 0) g.Call(guest::script::tracks::routine::PackHandleRecord, object + kTargetHandlers, stream);
    g.Call(sr::BitSyncCommitValue, context);
  } else if (mode & sync_mode::kRead) {
    const u32 stream = g.Call(sr::BitSyncReadValue, context, object + kTargetOnState);
    if (stream == 0) return;
    // Past the stream's data the bit reads 0.
    g.Call(sr::TargetBaseSetActive, object, static_cast<u8>(TakeBit(g, stream)), 0xFFFFFFFFu);
    if (Full(g, context) != 0) g.Call(guest::script::tracks::routine::UnpackHandleRecord, object + kTargetHandlers, stream);
    EndRead(g, context);
  }
}

void SyncTwoEntryTargets(Guest& g, u32 object, u32 context) {
  TargetBaseSync(g, object, context);
  if (!TargetChannelEnabledB(g, object)) return;
  // The channel block is embedded in the owner, so this is an address inside the owner and not a
  // pointer loaded from it.
  const u32 block = g.Read<u32>(object + kTargetOwner) + kOwnerChannelBlock;
  // The channel test above has already turned away a negative index, so the cast to u32 in the
  // read branch keeps the value.
  const s32 index = g.Read<s8>(g.Read<u32>(object + kTargetDescriptor) + kDescriptorChannel);
  const u32 mode = Mode(g, context);
  if (mode & sync_mode::kWrite) {
    const u32 stream = g.Call(sr::BitSyncWriteFlag, context, object + kTwoState, 1);
    if (stream == 0) return;
    g.Call(guest::world::routine::FadeEntrySetWriteRecord, block, index, Stream(stream), Full(g, context));
    // The decision travels in the stream, so the reader need not work it out from its own on/off
    // state. For an object that is off in a partial sync, the channel record and a 0 bit are all
    // that go out.
    const bool ext = Extension(g, object, context);
    PutBit(g, stream, ext);
    if (ext) {
      for (u32 i = 0; i < 3; ++i) g.Call(cr::BitStreamWriteFloat, Stream(stream), g.Read<float>(object + kTwoFloats + 4 * i), u8{1});
      for (const u32 entry : kTwoEntries) WriteEntry(g, object + entry, stream);
    }
    g.Call(sr::BitSyncCommitValue, context);
  } else if (mode & sync_mode::kRead) {
    const u32 stream = g.Call(sr::BitSyncReadValue, context, object + kTwoState);
    if (stream == 0) return;
    g.Call(guest::world::routine::NodeTableReadNodeBits, block, static_cast<u32>(index), Stream(stream), Full(g, context));
    // On a 0 bit the floats and both entries keep their present values.
    if (TakeBit(g, stream) != 0) {
      for (u32 i = 0; i < 3; ++i) g.Call(cr::BitStreamReadFloat, Stream(stream), object + kTwoFloats + 4 * i, u8{1});
      for (const u32 entry : kTwoEntries) ReadEntry(g, object + entry, stream);
    }
    EndRead(g, context);
  }
}

void SyncOneEntryTarget(Guest& g, u32 object, u32 context) {
  TargetBaseSync(g, object, context);
  if (!TargetChannelEnabledA(g, object)) return;
  const u32 mode = Mode(g, context);
  if (mode & sync_mode::kWrite) {
    const u32 stream = g.Call(sr::BitSyncWriteFlag, context, object + kOneState, 1);
    if (stream == 0) return;
    const bool ext = Extension(g, object, context);
    PutBit(g, stream, ext);
    if (ext) {
      // The kind selects the payload: 1 sends index and reference, 2 the reference alone, 3 the
      // index alone, and 0 the two floats of the channel record.
      const u16 kind = g.Read<u16>(object + kOneKind);
      g.Call(cr::BitStreamWriteU32, Stream(stream), u32{kind}, 2, u8{1});
      if (kind == 1 || kind == 3) g.Call(cr::BitStreamWriteS32, Stream(stream), s32{g.Read<s16>(object + kOneIndex)}, 8, u8{1});
      if (kind == 1) g.Call(cr::BitStreamWriteObjectRef, object + kOneRefKind1, Stream(stream));
      if (kind == 2) g.Call(cr::BitStreamWriteObjectRef, object + kOneRefKind2, Stream(stream));
      if (kind != 1 && kind != 2 && kind != 3) {
        // A channel index outside the owner's records sends zeros.
        const u32 record = ChannelRecord(g, object);
        const float first = record != 0 ? g.Read<float>(record) : 0.0f, second = record != 0 ? g.Read<float>(record + 4) : 0.0f;
        g.Call(cr::BitStreamWriteFixed, Stream(stream), first, 9, 2, u8{1});
        g.Call(cr::BitStreamWriteFixed, Stream(stream), second, 8, 2, u8{1});
      }
    }
    g.Call(sr::BitSyncCommitValue, context);
  } else if (mode & sync_mode::kRead) {
    const u32 stream = g.Call(sr::BitSyncReadValue, context, object + kOneState);
    if (stream == 0) return;
    if (TakeBit(g, stream) != 0) {
      // Two bits give 0 to 3, so on this side the last test below is true for kind 0 alone.
      const u16 kind = static_cast<u16>(ReadU32(g, stream, 2));
      g.Write<u16>(object + kOneKind, kind);
      if (kind == 1 || kind == 3) g.Write<u16>(object + kOneIndex, static_cast<u16>(ReadU16(g, stream, 8)));
      if (kind == 1) g.Call(cr::BitStreamReadObjectRef, object + kOneRefKind1, Stream(stream));
      if (kind == 2) g.Call(cr::BitStreamReadObjectRef, object + kOneRefKind2, Stream(stream));
      if (kind != 1 && kind != 2 && kind != 3) {
        // Declarators are evaluated from left to right, so the 9-bit field is taken before the
        // 8-bit one. As direct arguments of one call, the two reads would have no fixed order.
        const float first = ReadFloat16(g, stream, 9, 2, 1), second = ReadFloat16(g, stream, 8, 2, 1);
        // The writer sent zeros for a channel outside the owner's records;
        // the reader applies nothing there.
        if (ChannelRecord(g, object) != 0) {
          g.Call(sr::Class270SetValues, object, first, second, u8{(Mode(g, context) & kTimeStepModes) != 0});
        }
      }
    }
    EndRead(g, context);
  }
}

// Two sections with their own sync states follow the base part: the reference, in full syncs with
// a record, and the channel entry, in full syncs or while the object is on.
void SyncRefAndChannel(Guest& g, u32 object, u32 context) {
  TargetBaseSync(g, object, context);
  const u32 mode = Mode(g, context);
  const bool full = Full(g, context) != 0;
  const u32 reference = g.Read<u32>(object + kRefRecord);
  if (full && reference != 0) {
    if (mode & sync_mode::kWrite) {
      if (const u32 stream = g.Call(sr::BitSyncWriteFlag, context, object + kRefState, 1)) {
        g.Call(cr::BitStreamWriteObjectRef, reference, Stream(stream));
        g.Call(sr::BitSyncCommitValue, context);
      }
    } else if (mode & sync_mode::kRead) {
      if (const u32 stream = g.Call(sr::BitSyncReadValue, context, object + kRefState)) {
        // Clears five words, offsets 0 to 16, so nothing of the former reference remains beside
        // the one read next.
        for (u32 i = 0; i < 20; i += 4) g.Write<u32>(reference + i, 0);
        g.Call(cr::BitStreamReadObjectRef, reference, Stream(stream));
        EndRead(g, context);
      }
    }
  }
  // When reading, the base sync has already applied any on/off bit that arrived, so this test uses
  // the new state and not the old one.
  if (!full && !IsOn(g, object)) return;
  const u32 block = g.Read<u32>(object + kTargetOwner) + kOwnerChannelBlock;
  // The descriptor stores the count less one: a stored 3 passes 4, and a stored -1 passes 0.
  const s32 count = s32{g.Read<s16>(g.Read<u32>(object + kTargetDescriptor) + kDescriptorChannelCount)} + 1;
  if (mode & sync_mode::kWrite) {
    if (const u32 stream = g.Call(sr::BitSyncWriteFlag, context, object + kChannelState, 1)) {
      g.Call(guest::world::routine::EntryTableWriteEntryBits, block, static_cast<u32>(count), Stream(stream), Full(g, context));
      g.Call(sr::BitSyncCommitValue, context);
    }
  } else if (mode & sync_mode::kRead) {
    if (const u32 stream = g.Call(sr::BitSyncReadValue, context, object + kChannelState)) {
      g.Call(guest::render::routine::FadeEntrySetReadEntry, block, count, Stream(stream), Full(g, context));
      EndRead(g, context);
    }
  }
}
// Bound at the address of the target sync that hands the owner's model layer
// to the layer reader: of the three, only this one reads a layer.
GUEST_FUNCTION(0x82237768, SyncRefAndChannel);

// One test serves both forms; they differ in which of the target's two arrays is consulted.
bool TargetChannelEnabledA(Guest& g, u32 object) { return ChannelEnabled(g, object, kChannelsA); }
bool TargetChannelEnabledB(Guest& g, u32 object) { return ChannelEnabled(g, object, kChannelsB); }


}  // namespace corvale::guest::script::flow
