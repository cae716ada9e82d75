// The states of the objects a counted array of handles names, copied into a
// bit stream and back: a count, then per element a presence bit and, after a
// set bit, the target's child states.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/services/session_messages.h"
#include "guest/core/routines.h"

namespace corvale::guest::script {

namespace {

inline constexpr u32 kChildren = 92;         // an object's counted array of child handles
inline constexpr u32 kChildWriteSlot = 13;   // a child's state write

core::BitStream& Stream(Guest& g, u32 stream) { return g.At(Ptr<core::BitStream>(stream)); }
void EndRead(Guest& g, u32 stream) { Stream(g, stream).cursor = Stream(g, stream).capacity * 8; }

u32 Count(Guest& g, u32 array) { return array != 0 ? core::CountedArrayCount(g, array) : 0; }

// The count of either form: 32 bits in the compact coding.
void WriteCount(Guest& g, u32 stream, u32 n) { g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 32, u8{1}); }
s32 ReadCount(Guest& g, u32 stream) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32, u8{1});
  return g.Read<s32>(frame.Locals());
}
u32 Bit(Guest& g, u32 stream) { return core::ReadRawBit(g, Ptr<core::BitStream>(stream)); }
void PutBit(Guest& g, u32 stream, bool bit) { g.Call(guest::core::routine::BitStreamPutBit, stream, static_cast<u8>(bit ? 1 : 0)); }

}  // namespace

void WriteChildStates(Guest& g, u32 object, u32 stream) {
  const u32 children = g.Read<u32>(object + kChildren);
  const u32 n = Count(g, children);
  WriteCount(g, stream, n);
  for (u32 i = 0; i < n; ++i) {
    const u32 child = core::ResolveHandle(g, g.Read<u32>(children + 4 * i));
    PutBit(g, stream, child != 0);
    if (child != 0) g.CallVirtual(child, kChildWriteSlot, stream);
  }
}

// Least form: the child's state read is not known, so a present child ends
// the read (the stream cannot be stepped over); children that are absent on
// the writing side read nothing more, as does a count that differs from the
// object's own (the read ends there too).
void ReadChildStates(Guest& g, u32 object, u32 stream) {
  const u32 children = g.Read<u32>(object + kChildren);
  const s32 n = ReadCount(g, stream);
  if (n != static_cast<s32>(Count(g, children))) {
    EndRead(g, stream);
    return;
  }
  for (s32 i = 0; i < n; ++i) {
    if (Bit(g, stream) == 0) continue;
    GUEST_LOG_ONCE(kWarning, "corvale: a child's state read is a least form; the stream's rest is skipped");
    EndRead(g, stream);
    return;
  }
}

void WriteHandleArrayStates(Guest& g, u32 stream, u32 array_slot) {
  const u32 array = g.Read<u32>(array_slot);
  const u32 n = Count(g, array);
  WriteCount(g, stream, n);
  for (u32 i = 0; i < n; ++i) {
    const u32 target = core::ResolveHandle(g, g.Read<u32>(array + 4 * i));
    PutBit(g, stream, target != 0);
    if (target != 0) WriteChildStates(g, target, stream);
  }
}

void ReadHandleArrayStates(Guest& g, u32 stream, u32 array_slot) {
  const s32 n = ReadCount(g, stream);
  if (n <= 0) return;
  const u32 array = g.Read<u32>(array_slot);
  const u32 local = Count(g, array);
  for (s32 i = 0; i < n; ++i) {
    const bool present = Bit(g, stream) != 0;
    // The count comes from the stream: no element past the local array's is
    // touched, and a present one there ends the read, as its states cannot
    // be stepped over.
    if (static_cast<u32>(i) >= local) {
      if (present) {
        EndRead(g, stream);
        return;
      }
      continue;
    }
    if (!present) continue;
    const u32 target = core::ResolveHandle(g, g.Read<u32>(array + 4 * static_cast<u32>(i)));
    if (target != 0) ReadChildStates(g, target, stream);
  }
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(ReadChildStates, "asked for by the element record helpers' handle array states; the unary element classes outline it but give neither its address nor a child's state read; searched by name, by its writer (the child's slot 13 behind each presence bit), by the +92 child array and by the bit-stream state reads of script elements: none gives a child's state read");

}  // namespace corvale::guest::script
