// The bit-stream sync context: sections opened by their presence bit and the
// per-object sync state (stamps, resend counters, sequences), closed by the
// commit that sends, resends or collapses them; the vector, matrix and small
// record writers and readers, and the sync methods of the small classes.
// Readers that take single bits take them through TakeBit (sync.h), which
// reads 0 at and past the stream's capacity.
#include <atomic>
#include <cmath>
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/fp.h"
#include "guest/math/routines.h"
#include "guest/objects/objects.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/walks.h"
#include "guest/script/services/services.h"
#include "guest/script/services/sync.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

namespace ca = core::address;
using core::BitStream;

// Stamps are single bytes, so ages are taken modulo 256: a stamp of 250 seen at 5 is 11 steps old,
// and a state left alone for 256 steps looks fresh again.
u8 Now(Guest& g) { return static_cast<u8>(g.Read<u16>(guest::script::title::kSyncStampCounter) & 0xFF); }

// Brings the stream's hash up to the cursor and keeps its low 16 bits, the width of the sequence
// words it is compared with and stored in.
u32 CommitPending(Guest& g, u32 stream) { return g.Call(guest::core::routine::BitStreamUpdateChecksum, stream) & 0xFFFF; }

void PutBit(Guest& g, u32 stream, bool bit) { g.Call(guest::core::routine::BitStreamPutBit, stream, bit ? 1u : 0u); }

void WriteU32(Guest& g, u32 stream, u32 value, u32 width) { g.Call(guest::core::routine::BitStreamWriteU32, stream, value, width, 1u); }

// The stream routine delivers its result through a guest address, so the value passes through a
// temporary guest frame. Reading also moves the stream on, so a caller that has no use for the
// value must still make the call.
u32 ReadU32(Guest& g, u32 stream, u32 width) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), width, 1u);
  return g.Read<u32>(frame.Locals());
}

void WriteFloat(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(at), 1u); }
void ReadFloat(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadFloat, stream, at, 1u); }

// Besides loading the value, this puts the context in scalar float mode, so callers fetch their
// constant before the float arithmetic and comparisons that depend on it.
float Constant(Guest& g, u32 at) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(at);
}

// The section's bits land in place as they are written; the stream's
// pending mode only tracks the hash of the bits since the presence bit.
void OpenPending(Guest& g, u32 stream) {
  // Must run after the presence bit is out: hashing starts at the current cursor with 0, so the
  // hash covers the body alone and can be compared from one commit to the next.
  BitStream& s = g.At<BitStream>(stream);
  s.checksum_on = 1;
  s.checksum = 0;
  s.checksum_position = s.cursor.value();
}

// Rewinds the write stream to `at` and writes one 0 bit there: a section
// that collapses leaves only a cleared presence bit.
void CollapseTo(Guest& g, u32 stream, s32 at) {
  // The position passed in is that of the presence bit itself, one before the body. The hash
  // position moves back with the cursor, so it never points past the bits that remain.
  BitStream& s = g.At<BitStream>(stream);
  s.cursor = at;
  s.checksum_position = at;
  PutBit(g, stream, false);
}

// Set by the commit when a section leaves content in the stream (a hash byte or a kept body). A
// collapsed section does not set it.
void SetWritten(Guest& g, u32 stream) { g.Write<u8>(stream + 17, 1); }

}  // namespace

// With no sync state (0) every section rule sends the section and the reset
// rule has nothing to forget: a caller passes 0 for a section it always
// sends.
u32 BitSyncWriteFlag(Guest& g, u32 context, u32 state, s32 minimum_age) {
  // Returns the stream when the caller is to write a body, and 0 when there is none to write.
  // After a non-zero result the caller must finish with BitSyncCommitValue, which relies on the
  // state and cursor stored here; after 0 it must not write anything.
  BitSyncContext& x = g.At<BitSyncContext>(context);
  const u32 stream = x.write_stream;
  const u32 k = static_cast<u32>(x.slot.value());
  const u8 now = Now(g);
  const u32 mode = x.mode;
  // Tested ahead of the mode, so a context without a write stream changes no sync state, not even
  // in the reset mode.
  if (stream == 0) return 0;
  bool send = true;
  if (mode == sync_mode::kWriteReset) {
    if (state != 0) {
      // A sequence of 0 stands for "nothing sent yet": the next tracked write skips the age and
      // duplicate tests below and opens the section. No presence bit is written in this mode.
      g.Write<u16>(state + sync_state::Sequence(k), 0);
      g.Write<u8>(state + sync_state::Stamp(k), 0);
    }
    return 0;
  }
  if (state != 0 && mode == sync_mode::kWriteInterval) {
    // The subtraction wraps in a byte. With a stamp of 250, a current value of 24 gives age 30 and
    // holds the section back, while 25 gives 31 and sends it.
    const u8 age = static_cast<u8>(now - g.Read<u8>(state + sync_state::Stamp(k)));
    if (age <= 30) {
      send = false;
    } else {
      // The stamp is renewed here because the commit touches stamps in the tracked mode alone;
      // without this the section would go out on each call once 30 steps had passed.
      g.Write<u8>(state + sync_state::Stamp(k), now);
    }
  } else if (state != 0 && mode == sync_mode::kWriteTracked && x.force == 0 &&
             g.Read<u16>(state + sync_state::Sequence(k)) != 0) {
    // Age counts from the slot's last tracked commit or stamped read. A minimum of 1 therefore
    // blocks a second write within the same step, and 30 spaces the attempts 30 steps apart. A
    // forced context or a zero sequence bypasses this.
    const u8 age = static_cast<u8>(now - g.Read<u8>(state + sync_state::Stamp(k)));
    if (static_cast<s32>(age) < minimum_age) {
      send = false;
    } else {
      // The owner is the slot that committed last. If it did so in this very step and its hash
      // equals the one this slot last sent, the current value is already known to be unchanged for
      // this slot. With no resends left, the body need not be written and hashed again.
      const u32 o = g.Read<u8>(state + sync_state::Owner());
      if (g.Read<u8>(state + sync_state::Stamp(o)) == now &&
          g.Read<u16>(state + sync_state::Sequence(o)) == g.Read<u16>(state + sync_state::Sequence(k)) &&
          static_cast<s8>(g.Read<u8>(state + sync_state::Counter(k))) <= 0) {
        send = false;
      }
    }
  }
  // The bit goes out even when the section is withheld, because the reader takes one presence bit
  // per section and would otherwise lose its place in the stream.
  PutBit(g, stream, send);
  if (!send) return 0;
  BitSyncContext& after = g.At<BitSyncContext>(context);
  after.open_state = state;
  // This is the position just after the presence bit. The commit rewinds to it to replace the
  // body, or to one less to take the bit back as well.
  after.cursor = g.At<BitStream>(stream).cursor.value();
  OpenPending(g, stream);
  return stream;
}
GUEST_FUNCTION(0x8216A9D8, BitSyncWriteFlag);

// The counterpart of BitSyncWriteFlag: a non-zero result means a body follows and the caller must
// read all of it, then clear open_state, since the read side has no commit. An exhausted stream
// yields a presence bit of 0, so its sections count as absent.
u32 BitSyncReadValue(Guest& g, u32 context, u32 state) {
  const u32 stream = g.At<BitSyncContext>(context).read_stream;
  if (stream == 0 || TakeBit(g, stream) == 0) return 0;
  const u32 k = static_cast<u32>(g.At<BitSyncContext>(context).slot.value());
  const u32 mode = g.At<BitSyncContext>(context).mode;
  if (mode == sync_mode::kReadSequence) {
    // In this mode the body is the single hash byte that a kWriteCount commit leaves. It is
    // consumed even without a sync state, and the result is 0 because nothing remains for the
    // caller to read.
    const u32 v = ReadU32(g, stream, 8) & 0xFF;
    if (state != 0) {
      const u16 q = g.Read<u16>(state + sync_state::Sequence(k));
      // The received byte is put over the matching half of the stored sequence, so one exchange
      // checks only that half. With 0x1234 stored and low_byte set, 0x34 rebuilds 0x1234 and
      // agrees, while 0x35 gives 0x1235 and differs.
      const u16 w = g.At<BitSyncContext>(context).low_byte != 0 ? static_cast<u16>((q & 0xFF00) | v)
                                                                 : static_cast<u16>((q & 0x00FF) | (v << 8));
      // A mismatch means the other side does not hold what this slot last sent. Zeroing the
      // sequence makes the next tracked write open the section whatever its age.
      if (w != q) g.Write<u16>(state + sync_state::Sequence(k), 0);
    }
    return 0;
  }
  // A tracked write for the same slot measures its age from this stamp, so a value that has just
  // arrived is not sent straight back before the minimum age has passed.
  if (mode == sync_mode::kReadStamp && state != 0) g.Write<u8>(state + sync_state::Stamp(k), Now(g));
  g.At<BitSyncContext>(context).open_state = state;
  return stream;
}
GUEST_FUNCTION(0x8216AD30, BitSyncReadValue);

// Decides what becomes of the body the caller has just written: it stays, shrinks to a hash byte,
// or collapses to a 0 presence bit. Modes other than the two handled here keep the body as it is
// and just end the hashing.
void BitSyncCommitValue(Guest& g, u32 context) {
  BitSyncContext& x = g.At<BitSyncContext>(context);
  const u32 stream = x.write_stream;
  const u32 table = x.open_state;
  const s32 p = x.cursor;
  const u32 mode = x.mode;
  const bool force = x.force != 0;
  const bool low_byte = x.low_byte != 0;
  const s32 k = x.slot;
  // The open section is forgotten before any exit, so a second commit finds a cursor of -1 and
  // does nothing, and a stale position can't rewind later output.
  x.open_state = 0;
  x.cursor = -1;
  if (stream == 0 || p < 0) return;
  if (mode == sync_mode::kWriteCount) {
    // The body was written just to be hashed. A hash of 0x1234 replaces it with 0x34 or 0x12,
    // depending on low_byte, so the section costs 9 bits with its presence bit. A hash of 0
    // collapses the section.
    const u32 n = CommitPending(g, stream);
    CommitPending(g, stream);
    if (n != 0) {
      BitStream& s = g.At<BitStream>(stream);
      s.cursor = p;
      s.checksum_position = p;
      WriteU32(g, stream, low_byte ? (n & 0xFF) : ((n >> 8) & 0xFF), 8);
      SetWritten(g, stream);
    } else {
      CollapseTo(g, stream, p - 1);
    }
  } else if (mode == sync_mode::kWriteTracked) {
    const u32 n = CommitPending(g, stream);
    // Without a sync state (or a slot) nothing is tracked: the value is sent.
    const bool tracked = table != 0 && k >= 0;
    const u32 counter = tracked ? table + sync_state::Counter(static_cast<u32>(k)) : 0;
    const u32 last = tracked ? table + sync_state::Sequence(static_cast<u32>(k)) : 0;
    // The body is dropped when its hash equals the last one sent and no resends are due. Forced
    // commits and untracked sections are kept regardless.
    if (tracked && !force && static_cast<s8>(g.Read<u8>(counter)) <= 0 && g.Read<u16>(last) == n) {
      CommitPending(g, stream);
      CollapseTo(g, stream, p - 1);
    } else {
      if (tracked) {
        // A changed value goes out three times: the first commit sets the counter to 2, the next
        // two send it again while counting down to 1 and 0, and the fourth collapses. This lets a
        // value survive a lost packet without an acknowledgement.
        if (g.Read<u16>(last) == n) {
          const s8 c = static_cast<s8>(g.Read<u8>(counter) - 1);
          g.Write<u8>(counter, static_cast<u8>(c < 0 ? 0 : c));
        } else {
          g.Write<u16>(last, static_cast<u16>(n));
          g.Write<u8>(counter, 2);
        }
        // Placed after the counter update so that it also overrides a fresh 2: a forced send is
        // not followed by automatic resends.
        if (force) g.Write<u8>(counter, 0);
      }
      SetWritten(g, stream);
    }
    if (tracked) {
      // Done for a collapsed section too, so the age runs from the last comparison rather than the
      // last send. The stamp and owner together feed the same-step shortcut in BitSyncWriteFlag.
      g.Write<u8>(table + sync_state::Stamp(static_cast<u32>(k)), Now(g));
      g.Write<u8>(table + sync_state::Owner(), static_cast<u8>(k));
    }
  }
  g.At<BitStream>(stream).checksum_on = 0;
}
GUEST_FUNCTION(0x8216AB38, BitSyncCommitValue);

// ---------------------------------------------------------------------------
// Vectors and matrices

namespace {

// Unpacked floats go out as one raw block, and a and b are ignored; packed ones go one by one in
// the fixed form that a and b select. Neither choice is recorded in the stream, so the reader must
// be called with the same arguments.
void WriteFloats(Guest& g, u32 source, u32 stream, s32 a, s32 b, u8 packed, u32 count) {
  if (packed == 0) {
    g.Call(guest::core::routine::BitStreamWriteBytes, stream, 4 * count, source);
    return;
  }
  for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(source + 4 * i), a, b, 0u);
}

// Must mirror WriteFloats argument for argument: three unpacked floats take 96 bits, and a
// different form would misplace everything that follows.
void ReadFloats(Guest& g, u32 destination, u32 stream, s32 a, s32 b, u8 packed, u32 count) {
  if (packed == 0) {
    g.Call(guest::core::routine::BitStreamReadBytes, stream, 4 * count, destination);
    return;
  }
  for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::BitStreamReadFixed, stream, destination + 4 * i, a, b, 0u);
}

}  // namespace

void BitSyncWriteVec2(Guest& g, u32 source, u32 stream, s32 a, s32 b, u8 packed) {
  WriteFloats(g, source, stream, a, b, packed, 2);
}
GUEST_FUNCTION(0x82167330, BitSyncWriteVec2);

void BitSyncReadVec2(Guest& g, u32 destination, u32 stream, s32 a, s32 b, u8 packed) {
  ReadFloats(g, destination, stream, a, b, packed, 2);
}
GUEST_FUNCTION(0x82167398, BitSyncReadVec2);

void BitSyncWriteVec3(Guest& g, u32 source, u32 stream, s32 a, s32 b, u8 packed) {
  WriteFloats(g, source, stream, a, b, packed, 3);
}
GUEST_FUNCTION(0x82167400, BitSyncWriteVec3);

void BitSyncReadVec3(Guest& g, u32 destination, u32 stream, s32 a, s32 b, u8 packed) {
  ReadFloats(g, destination, stream, a, b, packed, 3);
}
GUEST_FUNCTION(0x82167468, BitSyncReadVec3);

void BitSyncWriteMatrix3(Guest& g, u32 rows, u32 stream, s32 a, s32 b, u8 packed) {
  // Rows lie 16 bytes apart but only their first three floats travel, so an unpacked matrix takes
  // 36 bytes.
  for (u32 r = 0; r < 3; ++r) g.Call(guest::script::routine::BitSyncWriteVec3, rows + 16 * r, stream, a, b, packed);
}
GUEST_FUNCTION(0x82167530, BitSyncWriteMatrix3);

void BitSyncReadMatrix3(Guest& g, u32 rows, u32 stream, s32 a, s32 b, u8 packed) {
  // The fourth word of each row (+12, +28, +44) is not in the stream and keeps its old content.
  for (u32 r = 0; r < 3; ++r) g.Call(guest::script::routine::BitSyncReadVec3, rows + 16 * r, stream, a, b, packed);
}
GUEST_FUNCTION(0x82167590, BitSyncReadMatrix3);

void BitSyncWriteVec3Full(Guest& g, u32 source, u32 stream) {
  // Goes float by float through the stream's float routine, not as the raw block of
  // BitSyncWriteVec3; its counterpart is BitSyncReadFloat3.
  for (u32 i = 0; i < 3; ++i) WriteFloat(g, stream, source + 4 * i);
}
GUEST_FUNCTION(0x82168548, BitSyncWriteVec3Full);

void BitSyncReadFloat3(Guest& g, u32 destination, u32 stream) {
  for (u32 i = 0; i < 3; ++i) ReadFloat(g, stream, destination + 4 * i);
}
GUEST_FUNCTION(0x821685B0, BitSyncReadFloat3);

// ---------------------------------------------------------------------------
// Sync virtuals of the small classes

void ParticipantByteWriteState(Guest& g, u32 object, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, u32{g.Read<u8>(object + 4)}, 8u, 1u);
}
GUEST_FUNCTION(0x8216A660, ParticipantByteWriteState);

void ParticipantByteReadState(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadS32, stream, frame.Locals(), 8u, 1u);
  // Only the low byte counts, whatever sign the 8-bit read gave it. A byte of 0xFF is stored as
  // 0xFF in the object, while the global below receives it sign-extended as -1.
  const u8 value = static_cast<u8>(g.Read<u32>(frame.Locals()) & 0xFF);
  g.Write<u8>(object + 4, value);
  g.Write<s32>(guest::script::title::kLocalParticipant, static_cast<s8>(value));
}
GUEST_FUNCTION(0x8216A680, ParticipantByteReadState);

// Reads the two generator words that WriteGeneratorState writes.
void RandomSeedSyncReadState(Guest& g, u32 object, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadU32, stream, object + 4, 32u, 1u);
  g.Call(guest::core::routine::BitStreamReadU32, stream, object + 8, 32u, 1u);
  // Seeding waits until both words are in, since the generator takes them as a pair: the seed
  // first, then the counter, in the order WriteGeneratorState sends them.
  g.Call(guest::core::routine::SeedRandom, g.Read<u32>(object + 4), g.Read<u32>(object + 8));
}
GUEST_FUNCTION(0x8216A738, RandomSeedSyncReadState);

// Writes the one word that ReadGeneratorWord takes.
void RandomSeedSyncWriteState(Guest& g, u32, u32 stream) {
  // The word is drawn at the time of writing and kept nowhere in the object.
  WriteU32(g, stream, g.Call(guest::core::routine::RandomIntUnseeded), 32);
}
GUEST_FUNCTION(0x8216A7A0, RandomSeedSyncWriteState);

void WriteGeneratorState(Guest& g, u32, u32 stream) {
  WriteU32(g, stream, g.Read<u32>(guest::core::title::kSeededSeed), 32);
  WriteU32(g, stream, g.Read<u32>(guest::core::title::kSeededCounter), 32);
}
GUEST_FUNCTION(0x8216A6D8, WriteGeneratorState);

u32 ReadGeneratorWord(Guest& g, u32, u32 stream) {
  // Read purely to step over the 32 bits; the result comes from a local draw and does not depend
  // on the word received.
  ReadU32(g, stream, 32);
  return g.Call(guest::core::routine::RandomIntUnseeded);
}
GUEST_FUNCTION(0x8216A7E0, ReadGeneratorWord);

void WriteRecordState(Guest& g, u32 record, u32 stream) {
  // The stream carries no field tags, so a reader has to take these in the same order and widths:
  // 5 bits, the string, the float, then 32 bits.
  g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<u32>(record + 4), 5u, 1u);
  g.Call(guest::core::routine::BitStreamWriteString, stream, record + 8);
  WriteFloat(g, stream, record + 28);
  WriteU32(g, stream, g.Read<u32>(record + 32), 32);
}
GUEST_FUNCTION(0x8216A5E8, WriteRecordState);

namespace {

inline constexpr u32 kChangeRecord = 56;
inline constexpr u32 kSlotHolder = 176;

// Gives 0 without an owner; the test comes first because the holder's address is computed from the
// owner. Both directions look the object up anew, so nothing is cached in the element.
u32 SlotObject(Guest& g, u32 element) {
  const u32 owner = g.Read<u32>(element + 4);
  if (owner == 0) return 0;
  return g.Call(guest::render::routine::FindSlotObjectOfType, owner + kSlotHolder, g.Call(guest::effects::routine::Class563GetType));
}

}  // namespace

void SyncSlotObjectState(Guest& g, u32 element, u32 context) {
  const u32 mode = g.At<BitSyncContext>(context).mode;
  if ((mode & sync_mode::kWrite) != 0) {
    // The minimum age of 1 allows at most one tracked attempt per slot and step, so a change goes
    // out with the next step.
    const u32 s = g.Call(guest::script::routine::BitSyncWriteFlag, context, element + kChangeRecord, 1);
    if (s == 0) return;
    const u32 o = SlotObject(g, element);
    // A second bit inside the section tells "no slot object" apart from "section not sent", and it
    // is part of the hash, so the object's appearance or loss can count as a change.
    PutBit(g, s, o != 0);
    if (o != 0) {
      // Virtuals 38 and 39 supply the two words that the reading side hands to 40 and 41, in the
      // same order.
      WriteU32(g, s, g.CallVirtual<u32>(o, 38), 32);
      WriteU32(g, s, g.CallVirtual<u32>(o, 39), 32);
    }
    g.Call(guest::script::routine::BitSyncCommitValue, context);
  } else if ((mode & sync_mode::kRead) != 0) {
    // The section opener takes (context, sync state) and stamps or checks
    // that state in the stamping and sequence modes: the read passes the
    // change record that the write side sends the section by.
    const u32 e = g.Call(guest::script::routine::BitSyncReadValue, context, element + kChangeRecord);
    if (e == 0) return;
    if (TakeBit(g, e) != 0) {
      const u32 a = ReadU32(g, e, 32);
      const u32 b = ReadU32(g, e, 32);
      // The values are consumed even when this side has no slot object.
      if (const u32 o = SlotObject(g, element); o != 0) {
        g.CallVirtual(o, 40, a);
        g.CallVirtual(o, 41, b);
      }
    }
    // Closes the section on the read side. The early return above needs no such step because
    // BitSyncReadValue records the state only when it returns a stream.
    g.At<BitSyncContext>(context).open_state = 0;
  }
}
GUEST_FUNCTION(0x8216DD20, SyncSlotObjectState);

// ---------------------------------------------------------------------------
// Small state records

namespace {

// The reference-and-transform record's wide text: the units its reader
// stores, the end among them.
constexpr u32 kRecordTextUnits = 128;

}  // namespace

void PackTransformRecord(Guest& g, u32 record, u32 stream) {
  // The one local block serves twice: its first word holds each handle in turn, and once the
  // references are out it receives the three angles.
  GuestFrame frame(g, 16);
  const u32 local = frame.Locals();
  for (u32 i = 0; i < 4; ++i) {
    const u32 object = g.Call(guest::core::routine::SharedBaseDynamicCast, g.Read<u32>(record + 4 * i));
    // Objects travel as handles, since addresses mean nothing on the other side. An empty
    // reference, or one that fails the cast, is sent as handle 0, keeping the count of references
    // at four.
    g.Write<u32>(local, object != 0 ? g.Read<u32>(object + offsetof(core::ManagedObject, handle)) : 0);
    g.Call(guest::core::routine::BitStreamWriteObjectRef, local, stream);
  }
  const u32 transform = g.Read<u32>(record + 16);
  PutBit(g, stream, transform != 0);
  if (transform != 0) {
    // The rotation is reduced to three angles, so the transform costs six fixed-form numbers: the
    // position from +48 first, then the angles, each group with its own format arguments.
    g.Call(guest::render::routine::MatrixToAngleVector, transform, local);
    for (u32 i = 0; i < 3; ++i)
      g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(transform + 48 + 4 * i), 14, 11, u8{0});
    for (u32 i = 0; i < 3; ++i) g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(local + 4 * i), 9, 2, u8{1});
  }
  g.Call(guest::core::routine::BitStreamWriteWideString, stream, g.Read<u32>(record + 20));
}

void ReadRefTransformRecord(Guest& g, u32 record, u32 stream) {
  GuestFrame frame(g, 64);
  const u32 local = frame.Locals();
  for (u32 i = 0; i < 4; ++i) {
    // Cleared on each turn so that the handle of the previous reference can't carry over into this
    // one.
    g.Write<u32>(local, 0);
    g.Call(guest::core::routine::BitStreamReadObjectRef, local, stream);
    g.Write<u32>(record + 4 * i, flow::LiveObject(g, g.Read<u32>(local)));
  }
  if (TakeBit(g, stream) == 0) {
    // The caller supplies the transform's buffer in this field; clearing it reports that the
    // record came without one.
    g.Write<u32>(record + 16, 0);
  } else {
    const u32 values = local + 16;  // position x, y, z, then three angles
    for (u32 i = 0; i < 3; ++i) g.Call(guest::core::routine::BitStreamReadFixed, stream, values + 4 * i, 14u, 11u, 0u);
    for (u32 i = 3; i < 6; ++i) g.Call(guest::core::routine::BitStreamReadFixed, stream, values + 4 * i, 9u, 2u, 1u);
    // The six numbers have been consumed by now, so a record without a buffer still leaves the
    // stream at the text.
    if (const u32 transform = g.Read<u32>(record + 16); transform != 0) {
      g.Call(guest::math::routine::MatrixFromThreeAngles, transform, g.Read<float>(values + 12), g.Read<float>(values + 16),
             g.Read<float>(values + 20));
      // The position follows the matrix build so that the build can't overwrite it, and it is
      // copied as words, leaving the float bits unchanged.
      for (u32 i = 0; i < 3; ++i) g.Write<u32>(transform + 48 + 4 * i, g.Read<u32>(values + 4 * i));
    }
  }
  // The wide text, at most 128 units with its end; without a buffer its
  // units are still stepped over.
  g.Call(guest::core::routine::BitStreamReadWideString, stream, g.Read<u32>(record + 20), s32{kRecordTextUnits});
}
GUEST_FUNCTION(0x82174A90, ReadRefTransformRecord);

void WriteThreeVectorRecord(Guest& g, u32 record, u32 stream) {
  // Sends twelve floats: three from each row, skipping the words at +12, +28 and +44, then the
  // vector at +48. RowsRecordRead takes them in the same order.
  for (const u32 row : {0u, 16u, 32u}) {
    for (u32 i = 0; i < 3; ++i) WriteFloat(g, stream, record + row + 4 * i);
  }
  g.Call(guest::script::routine::BitSyncWriteVec3Full, record + 48, stream);
}
GUEST_FUNCTION(0x82171F00, WriteThreeVectorRecord);

void ReadRefCounterRecord(Guest& g, u32 record, u32 stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 1u);
  // The lookup takes the address of the id, not the id itself, which is why it is read into the
  // frame first.
  g.Write<u32>(record, g.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), frame.Locals(), 1u));
  // This word has no place in the stream, as KeyedPairRecordWrite shows, so it is reset rather
  // than left with an older record's content.
  g.Write<u32>(record + 4, 0);
  g.Call(guest::core::routine::ReadBitU32Pair, record + 8, stream);
  g.Call(guest::core::routine::BitStreamReadU32, stream, record + 16, 32u, 1u);
}
GUEST_FUNCTION(0x82170E00, ReadRefCounterRecord);

// The word at +8 is read whole, as Vec2QuadRecord::Write writes it.
void ReadBaseShortsRecord(Guest& g, u32 record, u32 stream) {
  // With packed at 0 the two format arguments are ignored and the vector is 8 raw bytes.
  g.Call(guest::script::routine::BitSyncReadVec2, record, stream, 0u, 0u, 0u);
  g.Call(guest::core::routine::BitStreamReadS32, stream, record + 8, 32u, 1u);
  // Each short takes 16 bits in the stream and 2 bytes in the record, so the four fill +12 to +19.
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(record + 12 + 2 * i, static_cast<u16>(ReadU32(g, stream, 16)));
}
GUEST_FUNCTION(0x821732F0, ReadBaseShortsRecord);

void PlacementRecordWrite(Guest& g, u32 record, u32 stream) {
  for (u32 i = 0; i < 3; ++i) WriteFloat(g, stream, record + 4 * i);
  g.Call(guest::script::routine::BitSyncWriteVec3Full, record + 12, stream);
}
GUEST_FUNCTION(0x82171BF0, PlacementRecordWrite);

void PlacementRecordRead(Guest& g, u32 record, u32 stream) {
  for (u32 i = 0; i < 3; ++i) ReadFloat(g, stream, record + 4 * i);
  g.Call(guest::script::routine::BitSyncReadFloat3, record + 12, stream);
}
GUEST_FUNCTION(0x82171C60, PlacementRecordRead);

void RowsRecordRead(Guest& g, u32 record, u32 stream) {
  for (const u32 row : {0u, 16u, 32u}) {
    for (u32 i = 0; i < 3; ++i) ReadFloat(g, stream, record + row + 4 * i);
  }
  g.Call(guest::script::routine::BitSyncReadFloat3, record + 48, stream);
}
GUEST_FUNCTION(0x82171F88, RowsRecordRead);

// A record without its keyed object sends the key 0.
void KeyedPairRecordWrite(Guest& g, u32 record, u32 stream) {
  const u32 keyed = g.Read<u32>(record);
  // The object's word at +4 is sent as its key, and ReadRefCounterRecord resolves it back into an
  // object.
  WriteU32(g, stream, keyed != 0 ? g.Read<u32>(keyed + 4) : 0, 32);
  g.Call(guest::core::routine::WriteBitU32Pair, record + 8, stream);
  WriteU32(g, stream, g.Read<u32>(record + 16), 32);
}
GUEST_FUNCTION(0x82170D90, KeyedPairRecordWrite);

void Vec2QuadRecordWrite(Guest& g, u32 record, u32 stream) {
  g.Call(guest::script::routine::BitSyncWriteVec2, record, stream, 0u, 0u, 0u);
  g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<u32>(record + 8), 32u, 1u);
  for (u32 i = 0; i < 4; ++i) WriteU32(g, stream, g.Read<u16>(record + 12 + 2 * i), 16);
}
GUEST_FUNCTION(0x82173288, Vec2QuadRecordWrite);

// ---------------------------------------------------------------------------
// Ramp records, channels and counted arrays

namespace {

inline constexpr u32 kRampNode = 12, kRampValue = 16, kRampTarget = 20, kRampRate = 24, kRampState = 28;
inline constexpr u32 kNodeFactor = 276;
inline constexpr u32 kNodeUpdateSlot = 30;
inline constexpr u32 kChannels = 508;

s32 TruncateSaturated(float v) {
  if (std::isnan(v) || v < -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<s32>(v);
}

// Takes the address of the field that points to the array, not the array; address 0 counts as an
// empty array.
u32 CountOf(Guest& g, u32 member) {
  if (member == 0) return 0;
  return core::CountedArrayCount(g, g.Read<u32>(member));
}

}  // namespace

void RampRecordUpdate(Guest& g, u32 record, u32 argument) {
  const u32 node = g.Read<u32>(record + kRampNode);
  if (node == 0) return;
  const float none = Constant(g, guest::core::title::kFloatZero);
  const float rate = g.Read<float>(record + kRampRate);
  if (rate != none) {
    // One step is added per call. With value 0.9, rate 0.25 and target 1.0 the sum 1.15 passes the
    // target, so the value becomes exactly 1.0 and the rate 0, which ends the ramp.
    const float value = g.Read<float>(record + kRampValue) + rate;
    g.Write<float>(record + kRampValue, value);
    const float target = g.Read<float>(record + kRampTarget);
    // Arrival is judged by the sign of the rate. A rate that points away from the target therefore
    // counts as arrived at once: from 1.0 toward 0.0 at +0.1, the value snaps to 0.0.
    if ((rate < none && value <= target) || (rate > none && value >= target)) {
      g.Write<float>(record + kRampValue, target);
      g.Write<float>(record + kRampRate, none);
    }
  }
  const float value = g.Read<float>(record + kRampValue);
  // Multiplying by one would change nothing, so the factor and the attach call are skipped.
  // Otherwise the node's current factor is scaled in place, and the attach call follows the new
  // factor.
  if (value != Constant(g, guest::core::title::kFloatOne)) {
    g.Write<float>(node + kNodeFactor, g.Read<float>(node + kNodeFactor) * value);
    g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
  }
  // Runs whenever there is a node, whether or not the ramp is moving.
  g.CallVirtual(node, kNodeUpdateSlot, argument);
}
GUEST_FUNCTION(0x8216E110, RampRecordUpdate);

void RampRecordSync(Guest& g, u32 record, u32 context) {
  const u32 mode = g.At<BitSyncContext>(context).mode;
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 s = g.Call(guest::script::routine::BitSyncWriteFlag, context, record + kRampState, 30);
    if (s == 0) return;
    const float rate = g.Read<float>(record + kRampRate);
    g.Call(guest::core::routine::BitStreamWriteFixed, s, rate, 2u, 10u, 1u);
    EnterScalarFloatMode(g.ctx);
    // The reader is not told which field follows; it decides from the rate it received. This test
    // must therefore agree with whether the rate reads back as zero. A rate too small to survive
    // the truncation counts as stopped, and the current value is sent.
    const bool moving = TruncateSaturated(rate * g.Read<float>(guest::script::title::kRampTicksPerUnit)) != 0;
    g.Call(guest::core::routine::BitStreamWriteFixed, s, g.Read<float>(record + (moving ? kRampTarget : kRampValue)), 2u, 10u, 1u);
    g.Call(guest::script::routine::BitSyncCommitValue, context);
  } else if ((mode & sync_mode::kRead) != 0) {
    const u32 s = g.Call(guest::script::routine::BitSyncReadValue, context, record + kRampState);
    if (s == 0) return;
    g.Call(guest::core::routine::BitStreamReadFixed, s, record + kRampRate, 2u, 10u, 1u);
    const bool moving = g.Read<float>(record + kRampRate) != Constant(g, guest::core::title::kFloatZero);
    // While moving, just the target is replaced, so the local value keeps gliding toward it
    // without a jump. A zero rate sets the value directly, and RampRecordUpdate then leaves it
    // there.
    g.Call(guest::core::routine::BitStreamReadFixed, s, record + (moving ? kRampTarget : kRampValue), 2u, 10u, 1u);
    g.At<BitSyncContext>(context).open_state = 0;
  }
}
GUEST_FUNCTION(0x8216E1E8, RampRecordSync);

// An object without a channel array has nothing to set.
void SetChannelValue(Guest& g, u32 object, s32 index, float value) {
  const u32 channels = g.Read<u32>(object + kChannels);
  if (channels == 0) return;
  // Channel entries are 32 bytes apart, so index 3 starts at +96.
  const u32 c = channels + 32 * static_cast<u32>(index);
  const float none = Constant(g, guest::core::title::kFloatZero);
  g.Write<float>(c, value);
  const u16 flags = g.Read<u16>(c + 24);
  // The float at +4 is cleared only while flag 0x4 is set, and the flag is dropped below, so a
  // second call in a row leaves +4 alone. The float at +8 is cleared each time.
  if ((flags & 0x4) != 0) g.Write<float>(c + 4, none);
  g.Write<float>(c + 8, none);
  g.Write<u16>(c + 24, static_cast<u16>(flags & ~0x4));
}
GUEST_FUNCTION(0x82170340, SetChannelValue);

void WriteFloatArray(Guest& g, u32 member, u32 stream) {
  // The count goes first so that a reader knows how many elements follow. A missing field writes a
  // count of 0 and nothing else, and the loop then never touches the field.
  g.Call(guest::core::routine::BitStreamWriteS32, stream, CountOf(g, member), 32u, 1u);
  for (u32 i = 0; i < CountOf(g, member); ++i) WriteFloat(g, stream, g.Read<u32>(member) + 4 * i);
}
GUEST_FUNCTION(0x8216FCF8, WriteFloatArray);

void WriteU16Array(Guest& g, u32 member, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, CountOf(g, member), 32u, 1u);
  // Elements take 16 bits each, half of what the count takes.
  for (u32 i = 0; i < CountOf(g, member); ++i) WriteU32(g, stream, g.Read<u16>(g.Read<u32>(member) + 2 * i), 16);
}
GUEST_FUNCTION(0x8216FE08, WriteU16Array);

// ---------------------------------------------------------------------------
// The time step and the child float list

namespace {

// Each section has its own sync state, so the time step and the child floats are aged, hashed and
// resent independently.
inline constexpr u32 kTimeStepState = 6408, kChildFloatsState = 6420;
inline constexpr u32 kFirstChild = 12, kChildNext = 72, kChildValue = 88;

// Visits the children of the owner's child list in ring order: none without
// the list object, and at most kMaxWalkSteps of a ring that never closes.
template <class Visit>
void ForEachChildFloat(Guest& g, u32 owner, Visit&& visit) {
  const u32 list = g.Call(guest::core::routine::FindChildForType, owner, g.Call(guest::script::routine::Class357GetType));
  if (list == 0) return;
  const bool closed = WalkRing(g, g.Read<u32>(list + kFirstChild), kChildNext, [&](u32 child) {
    // The visitor gets the address of the float rather than its value, so the same walk serves
    // both directions: writing reads there and reading stores there.
    visit(child + kChildValue);
    return true;
  });
  // Children visited before the bound keep their effect; the warning is logged once rather than on
  // each walk.
  if (!closed)
    GUEST_LOG_ONCE(kWarning, "corvale: the child float list walk stopped at its bound (a cycle or a broken ring)");
}

}  // namespace

void SyncTimeStepAndChildFloats(Guest& g, u32 owner, u32 context) {
  const u32 mode = g.At<BitSyncContext>(context).mode;
  // The flag decides only whether the first section has a body, not whether its presence bit is
  // sent. Both sides must have it set alike, or the reader would take the wrong number of bits.
  const bool with_step = (mode & sync_mode::kTimeStepSection) != 0;
  if ((mode & sync_mode::kWrite) != 0) {
    if (const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, context, owner + kTimeStepState, 1); w != 0) {
      if (with_step) g.Call(guest::core::routine::BitStreamWriteFloat, w, g.Read<float>(guest::script::title::kTimeStep), 1u);
      // The context remembers a single open section, so this one must be committed before the next
      // opener overwrites its state and cursor.
      g.Call(guest::script::routine::BitSyncCommitValue, context);
    }
    if (const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, context, owner + kChildFloatsState, 30); w != 0) {
      // No child count is sent: values are matched by position alone, so both sides need the same
      // number of children in the same ring order.
      ForEachChildFloat(g, owner, [&](u32 at) { g.Call(guest::core::routine::BitStreamWriteFixed, w, g.Read<float>(at), 17u, 11u, 1u); });
      g.Call(guest::script::routine::BitSyncCommitValue, context);
    }
  } else if ((mode & sync_mode::kRead) != 0) {
    if (const u32 r = g.Call(guest::script::routine::BitSyncReadValue, context, owner + kTimeStepState); r != 0) {
      if (with_step) {
        GuestFrame frame(g, 16);
        g.Call(guest::core::routine::BitStreamReadFloat, r, frame.Locals(), 1u);
        // The value goes through SetTimeStep instead of being stored straight into the global that
        // the writer reads.
        g.Call(guest::script::routine::SetTimeStep, g.Read<float>(frame.Locals()));
      }
      g.At<BitSyncContext>(context).open_state = 0;
    }
    // Runs whether or not the first section was present, because both presence bits are in the
    // stream and have to be taken in order.
    if (const u32 r = g.Call(guest::script::routine::BitSyncReadValue, context, owner + kChildFloatsState); r != 0) {
      ForEachChildFloat(g, owner, [&](u32 at) { g.Call(guest::core::routine::BitStreamReadFixed, r, at, 17u, 11u, 1u); });
      g.At<BitSyncContext>(context).open_state = 0;
    }
  }
}
GUEST_FUNCTION(0x821772D8, SyncTimeStepAndChildFloats);

}  // namespace corvale::guest::script
