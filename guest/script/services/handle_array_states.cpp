// The states of the objects a counted array of handles names, copied into a
// bit stream and back: a count, then per element a presence bit and, after a
// set bit, the target's element array.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/script/elements/routines.h"
#include "guest/script/services/session_messages.h"
#include "guest/core/routines.h"

namespace corvale::guest::script {

namespace {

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

void WriteHandleArrayStates(Guest& g, u32 stream, u32 array_slot) {
  const u32 array = g.Read<u32>(array_slot);
  const u32 n = Count(g, array);
  WriteCount(g, stream, n);
  for (u32 i = 0; i < n; ++i) {
    const u32 target = core::ResolveHandle(g, g.Read<u32>(array + 4 * i));
    PutBit(g, stream, target != 0);
    if (target != 0) g.Call(elements::routine::WriteElementArray, target, stream);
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
    // A target whose element array disagrees with the stream leaves the
    // rest out of step: the read ends there, as for an element past the
    // local array.
    if (target != 0 && g.Call(elements::routine::ReadElementArray, target, stream) == 0) {
      EndRead(g, stream);
      return;
    }
  }
}

}  // namespace corvale::guest::script
