// The world record (the block at +6272 of the world): its owned lists of
// script objects, handle arrays, fixed-size record arrays and per-entry byte
// arrays; its destructor body, copy, member visit and versioned load.
#include "guest/script/flow/world_objects.h"

#include <cstring>

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
namespace rr = guest::render::routine;
using members::Kind;

constexpr u32 kPointerAssign = AddressOf(sr::PointerArrayAssign);
constexpr u32 kFree = AddressOf(cr::FreeCountedArray);

// Owned lists are {counted pointer array, owner word}; the owner words
// (+12, +20, +32, +40, +88) and +4 are neither copied nor released.
GUEST_MEMBER_TABLE(kWorldRecordMembers,
                   {.size = kWorldRecordSize,
                    .vtable = guest::script::title::kWorldRecordVtable,
                    .head = 8,
                    .members = {{
                        {.offset = kRecordListA, .kind = Kind::kOwnedPtrArray},
                        {.offset = kRecordListB, .kind = Kind::kOwnedPtrArray},
                        {.offset = kRecordHandlesC, .kind = Kind::kCountedArray, .width = 4, .assign = kPointerAssign, .release = kFree},
                        {.offset = kRecordListD, .kind = Kind::kOwnedPtrArray},
                        {.offset = kRecordListE, .kind = Kind::kOwnedPtrArray},
                        {.offset = kRecordHandlesF, .kind = Kind::kCountedArray, .width = 4, .assign = kPointerAssign, .release = kFree},
                        {.offset = 48, .kind = Kind::kVector},  // the run-time words +48..+60
                        {.offset = kRecordArray24, .kind = Kind::kCountedArray, .width = 24,
                         .assign = AddressOf(sr::Array24Assign), .release = kFree},
                        {.offset = kRecordHandleRecords, .kind = Kind::kKeyPair},
                        {.offset = kRecordHandleRecords + 8, .kind = Kind::kKeyPair},
                        {.offset = kRecordEntries, .kind = Kind::kOwnedPtrArray},
                        {.offset = kRecordArray56, .kind = Kind::kCountedArray, .width = 56,
                         .assign = AddressOf(sr::Array56Assign), .release = kFree},
                        {.offset = 96, .kind = Kind::kU32},
                        {.offset = kRecordBytes, .kind = Kind::kCountedArray, .width = 1,
                         .assign = AddressOf(rr::ByteArrayAssign), .release = kFree},
                        {.offset = kRecordByteLists, .kind = Kind::kCountedArray, .width = 4,
                         .assign = AddressOf(rr::ByteArrayArrayAssign),
                         .release = AddressOf(guest::effects::routine::ReleasePointerArray)},
                        {.offset = 108, .kind = Kind::kU32},
                        {.offset = kRecordHandleG, .kind = Kind::kHandle},
                        {.offset = kRecordHandleG + 4, .kind = Kind::kU32},
                        {.offset = kRecordHandleH, .kind = Kind::kHandle},
                        {.offset = kRecordHandleH + 4, .kind = Kind::kU32},
                        {.offset = 128, .kind = Kind::kKeyPair},  // the run-time words +128, +132
                    }}});

}  // namespace

// The members released from the last to the first, then the root vtable.
GUEST_MEMBER_DESTRUCTOR(0x82226C40, kWorldRecordMembers, {});
// Every member in layout order (run-time words included).
GUEST_MEMBER_ASSIGN(0x82227888, kWorldRecordMembers, {});

namespace {

void VisitOwnedList(Guest& g, u32 record, u32 list, const members::VisitCall& c) {
  const u32 data = g.Read<u32>(list);
  members::VisitLevel level;
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 target = g.Read<u32>(data + 4 * i);
    if (target != 0 && !members::ReportedByCategory(g, record, target, c)) level.Enter(g, record, target, c);
  }
}

void VisitHandles(Guest& g, u32 record, u32 array, const members::VisitCall& c) {
  const u32 data = g.Read<u32>(array);
  members::VisitLevel level;
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 target = members::LiveHandleTarget(g, g.Read<u32>(data + 4 * i));
    if (target != 0 && !members::ReportedByCategory(g, record, target, c)) level.Enter(g, record, target, c);
  }
}

}  // namespace

// Slot 11: the record itself to the callback, then lists A and B, handles
// C, lists D and E, handles F and the two handle members; a member of a
// category in the mask is reported, any other entered.
void WorldRecordVisitMembers(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, record, user);
  const members::VisitCall c{mask, callback, user, extra};
  VisitOwnedList(g, record, record + kRecordListA, c);
  VisitOwnedList(g, record, record + kRecordListB, c);
  VisitHandles(g, record, record + kRecordHandlesC, c);
  VisitOwnedList(g, record, record + kRecordListD, c);
  VisitOwnedList(g, record, record + kRecordListE, c);
  VisitHandles(g, record, record + kRecordHandlesF, c);
  for (const u32 at : {kRecordHandleG, kRecordHandleH}) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(record + at))) members::VisitTarget(g, record, target, c);
  }
}
GUEST_FUNCTION(0x82226CD8, WorldRecordVisitMembers);

namespace {

constexpr u32 kRecordVersion = 8;
constexpr u32 kHandleRecordRoom = 2;
// A handle record takes an object record (at least a word) and a word.
constexpr u32 kHandleRecordLeastBytes = 8;
constexpr u32 kSlotAfterLoad = 6;

u32 ReadCount(Guest& g, Chunk& chunk, u32 word) {
  chunk.Raw(word);
  return g.Read<u32>(word);
}

}  // namespace

// Slot 5: versions 4 to 8. The entry list and the 56-byte records are only
// sized; lists D and E come with version 5, the two handle members with 6,
// the handle arrays with 7, the byte-array count with 8 (before it, one
// element and one byte).
//
// The record holds two handle records: from a longer list the first two are
// kept and the rest read and dropped, so the stream stays in step. A count
// of handle records the rest of the file cannot hold is damage: nothing more
// is read, the chunk is passed over and the load answers 0.
u32 WorldRecordLoad(Guest& g, u32 record, u32 handle, u32 context) {
  Chunk chunk(g, handle, kRecordVersion);
  const u32 version = chunk.version();
  if (version < 4 || version > kRecordVersion) return chunk.Refuse();
  GuestFrame frame(g, 96);
  const u32 word = frame.Locals(), empty = word + 4, scratch = word + 8, fill = word + 16, defaults = word + 32;
  g.Write<u32>(empty, 0);
  g.Write<u32>(fill, 0);

  g.Call(cr::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(record + kRecordEntries), ReadCount(g, chunk, word));
  const u32 records = ReadCount(g, chunk, word);
  std::memset(g.Host(defaults), 0, 56);
  g.Call(sr::ClearRecordWords, defaults);
  g.Call(sr::Array56SetCount, record + kRecordArray56, static_cast<s32>(records), defaults);

  const s32 lists = version == 8 ? static_cast<s32>(ReadCount(g, chunk, word)) : 1;
  g.Call(rr::ByteArrayListResize, record + kRecordByteLists, lists, empty);
  // One byte before version 8: the old first byte kept, else 0.
  g.Call(rr::ByteArrayResize, record + kRecordBytes, lists, fill);

  const u32 reader = chunk.reader();
  const auto owned_list = [&](u32 at) { g.Call(cr::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(record + at), reader); };
  owned_list(kRecordListA);
  owned_list(kRecordListB);
  if (version >= 7) g.Call(rr::ReadRawArrayA, record + kRecordHandlesC, reader);
  if (version >= 5) {
    owned_list(kRecordListD);
    owned_list(kRecordListE);
  }
  if (version >= 7) g.Call(rr::ReadRawArrayA, record + kRecordHandlesF, reader);

  const u32 count = ReadCount(g, chunk, word);
  if (!core::CountFitsInFile(g, reader, count, kHandleRecordLeastBytes)) {
    GUEST_LOG_ONCE(kWarning, "corvale: world record {:08X} names {} handle records, more than its file holds; the chunk is passed over",
                   record, count);
    chunk.Refuse();
    return 0;
  }
  if (count > kHandleRecordRoom) {
    GUEST_LOG_ONCE(kWarning, "corvale: world record {:08X} has {} handle records; the first {} are kept", record, count,
                   kHandleRecordRoom);
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 at = i < kHandleRecordRoom ? record + kRecordHandleRecords + 8 * i : scratch;
    g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(at), reader);
  }
  if (version >= 6) {
    g.Call(sr::ReadObjectRefAndU32, reader, record + kRecordHandleG);
    g.Call(sr::ReadObjectRefAndU32, reader, record + kRecordHandleH);
  }
  g.CallVirtual(record, kSlotAfterLoad, context, 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x822279C8, WorldRecordLoad);

}  // namespace corvale::guest::script::flow
