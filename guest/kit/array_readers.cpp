/*
 * Fills a counted-array member from a chunk stream. ReadArrayMember reads the count, tests it
 * against the bytes left in the file, builds a default element on a guest frame, has the row's
 * routine resize the member, then runs the element reader in place on the elements held. That
 * order matters: the resize needs the finished default, and the loop depends on the count the
 * resize leaves.
 */
#include "guest/kit/array_readers.h"

#include <algorithm>
#include <cstring>

#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::classes {

namespace {

// The stream behind the reader: its first word is the StreamHandle, whose
// first word is the stream.
u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

bool CountFits(Guest& g, u32 stream, u32 count, u32 least_bytes) {
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 size = g.Read<u32>(stream + kBlockStreamFileSizeOffset);
  // A position at or past the end leaves 0 bytes, where a plain subtraction would wrap to a huge
  // remainder.
  const u64 left = here < size ? size - here : 0;
  // The product is taken in 64 bits so a huge count cannot wrap into a small one; with 100 bytes
  // left and 8 per element, 12 fit and 13 do not.
  return u64{count} * std::max<u32>(least_bytes, 1) <= left;
}

void WriteDefaultField(Guest& g, u32 at, DefaultField field) {
  if (field.from_title) field.value = g.Read<u32>(field.value);
  switch (field.width) {
    case 1: g.Write<u8>(at + field.offset, static_cast<u8>(field.value)); break;
    case 2: g.Write<u16>(at + field.offset, static_cast<u16>(field.value)); break;
    case 4: g.Write<u32>(at + field.offset, field.value); break;
    default: break;
  }
}

}  // namespace

void ReadArrayMember(Guest& g, const ArrayReaderRow& row, u32 member, u32 reader) {
  const u32 size = row.default_size != 0 ? row.default_size : row.stride;
  // The extra 32 bytes cover the 4-byte count word and up to 15 bytes of alignment before the
  // element.
  GuestFrame frame(g, 32 + size);
  const u32 word = frame.Locals();
  const u32 element = (word + 4 + 15) & ~15u;  // vector fields of the default stay aligned
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
  u32 count = g.Read<u32>(word);
  const u32 stream = StreamOf(g, reader);
  const bool refused = count != 0 && !CountFits(g, stream, count, row.least_bytes);
  if (refused) {
    GUEST_LOG_ONCE(kWarning,
            "corvale: an array count of {} for the member at {:08X} does not fit the rest of its file; left empty",
            count, member);
    count = 0;
  }
  std::memset(g.Host(element), 0, size);
  for (const DefaultField& field : row.fields) WriteDefaultField(g, element, field);
  g.CallAt(row.resize, member, count, element);
  if (row.release_default != 0) g.CallAt(row.release_default, element);
  if (refused) {
    g.Call(guest::core::routine::Stream_Seek, stream, g.Read<u32>(stream + kBlockStreamFileSizeOffset));
    return;
  }
  const u32 data = g.Read<u32>(member);
  const u32 held = std::min(CountedArrayCount(g, data), count);
  for (u32 i = 0; i < held; ++i) {
    const u32 at = g.Read<u32>(member) + i * row.stride;
    if (row.reader_first) {
      g.CallAt(row.element_reader, reader, at);
    } else {
      g.CallAt(row.element_reader, at, reader);
    }
  }
}

}  // namespace corvale::guest::classes
