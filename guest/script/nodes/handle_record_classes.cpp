// Classes built around an object handle: the FamilyF6Base classes Class306
// and Class518 (an ElementRef bound to the object at +8, an 8-byte handle
// record at +32) and the FamilyF10Base classes Class241 and Class243 (the
// handle-element base level: handle +8, word +12).
//   Class306 record: three flag bytes +32..+34, handle +36.
//   Class518 record: word +32, handle +36.
//   Class241 (60 bytes): +20 word, +24..+40 five floats, +44 word (chunk
//     version 12 on), +48 flag (11 on), +52 object reference with the word
//     +56 (13).
//   Class243 (20 bytes): nothing loaded past the base level.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Sized;

// The handle record of Class518: a plain record whose handle is its word +4.
constexpr mem::Member HandleRecord(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = 8, .record = {.plain = true, .handle = 4 + 1}};
}

GUEST_MEMBER_TABLE(kClass518Table, {.size = 40, .head = kNodeHead, .members = {{NodeElementRef(8), HandleRecord(32)}}});
GUEST_MEMBER_TABLE(kClass241Table,
                   {.size = 60, .head = kNodeHead,
                    .members = {{NodeWord(12), NodeWord(20), NodeWord(24), NodeWord(28), NodeWord(32), NodeWord(36),
                                 NodeWord(40), NodeWord(44), NodeByte(48), NodeHandle(52), NodeWord(56)}}});
GUEST_MEMBER_TABLE(kClass243Table, {.size = 20, .head = kNodeHead, .members = {{NodeHandle(8), NodeWord(12), NodeWord(16)}}});

inline constexpr u32 kHandleElementSized = AddressOf(guest::script::routine::HandleElementBaseLoadSized);

void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

}  // namespace

// ---------------------------------------------------------------------------
// Class306

// The ElementRef in its own sized block, then the flag record's (its three
// bytes take no space; the handle's target does).
void Class306LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  g.Call(guest::script::routine::LoadSizedViaVirtual, object, stream);
  g.Call(guest::script::routine::HandleFlagsRecordLoadSized, object + 32, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x821F5B90, Class306LoadSized);

// Version 1 only: the ElementRef's nested chunk (version 2), then the flag
// record's (three bytes and the handle). The record's load opens its chunk on
// the stream handle it is given, the one this chunk's reader reads from (as
// the record arrays hand it over).
u32 Class306Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream,
                          {.version = 1, .first = 1, .last = 1,
                           .base = AddressOf(guest::script::routine::LoadVersion2Object), .base_takes_heap = true},
                          heap);
  if (load.accepted()) g.Call(guest::script::model::routine::ReadByteTripleRecord, object + 32, stream);
  return load.Close();
}
GUEST_FUNCTION(0x821F5BF0, Class306Load);

// ---------------------------------------------------------------------------
// Class518

// The object itself and its ElementRef (as the single-member visit), then the
// record's handle on the object's behalf; both through the visit nesting
// count.
GUEST_MEMBER_VISIT(0x821F5DA0, kClass518Table, {});

// ---------------------------------------------------------------------------
// Class241

GUEST_MEMBER_SIZED_PASS(0x821F69F0, kClass241Table,
                        {.version = 13, .base = kHandleElementSized,
                         .steps = {{{44, Sized::kTrace}, {20, Sized::kTrace}, {24, Sized::kTrace}, {28, Sized::kTrace},
                                    {32, Sized::kTrace}, {36, Sized::kTrace}, {40, Sized::kTrace}, {48, Sized::kTrace},
                                    {52, Sized::kHandleTarget}, {56, Sized::kTrace}}}});

// Versions 10 to 13. The word +44 of versions 10 and 11 is read and replaced
// by -1; the flag came with version 11, the object reference with 13.
u32 Class241Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream,
                          {.version = 13, .first = 10, .last = 13,
                           .base = AddressOf(guest::script::routine::HandleElementBaseLoad), .base_takes_heap = true},
                          heap);
  if (!load.accepted()) return load.Close();
  ReadWord(g, stream, object + 44);
  if (load.version() <= 11) g.Write<u32>(object + 44, 0xFFFFFFFF);
  for (const u32 at : {20u, 24u, 28u, 32u, 36u, 40u}) ReadWord(g, stream, object + at);
  if (load.version() >= 11) load.Bool(48);
  if (load.version() == 13) g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), object + 52);
  return load.Close();
}
GUEST_FUNCTION(0x821F6AC0, Class241Load);

// ---------------------------------------------------------------------------
// Class243

GUEST_MEMBER_SIZED_PASS(0x821F6C18, kClass243Table, {.version = 1, .base = kHandleElementSized});

u32 Class243Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream,
                          {.version = 1, .first = 1, .last = 1,
                           .base = AddressOf(guest::script::routine::HandleElementBaseLoad), .base_takes_heap = true},
                          heap);
  return load.Close();
}
GUEST_FUNCTION(0x821F6EB8, Class243Load);

}  // namespace corvale::guest::script::nodes
