// Pair arrays (counted arrays of {u32, u32}), the arrays of handle-and-flags
// records, the merge sort of a word range, and the entry virtuals of the
// pair-valued array class Class580 and the deleting destructor of Class578.
// The entry virtuals take indices from scripts: outside 0..count-1 nothing is
// read or written (an entry copy gives {0, 0}, a compare 0, the float view
// the title's default float, the text view the empty text).
#include "guest/console/routines.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/app/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kArray = 8;                     // the value classes' counted array
constexpr u32 kCountMask = 0x3FFFFFFF;        // the flag bits above the count
constexpr u32 kSmallRange = 12;               // ranges below this are insertion-sorted
constexpr u32 kRecordChunkLeastBytes = 8;     // a record's chunk: at least its header words
constexpr u32 kFromTextChars = 39;            // the narrowed text's local holds 40 bytes

u32 Count(const Guest& g, u32 data) { return data == 0 ? 0 : g.Read<u32>(data - 4) & kCountMask; }

// The address of entry `index` of the pair array at object +8, or 0 when the
// index is outside it.
u32 Entry(const Guest& g, u32 object, s32 index) {
  const u32 data = g.Read<u32>(object + kArray);
  if (index < 0 || static_cast<u32>(index) >= Count(g, data)) return 0;
  return data + 8 * static_cast<u32>(index);
}

}  // namespace

// Inserts a pair before the element at `index`: a negative index inserts at
// the front, one at or past the count appends. 0 when the new array cannot be
// allocated (the old one is kept).
u32 PairArrayInsertAt(Guest& g, u32 holder, s32 index, u32 value) {
  const u32 old = g.Read<u32>(holder);
  const u32 count = Count(g, old);
  const u32 at = index < 0 ? 0 : (static_cast<u32>(index) > count ? count : static_cast<u32>(index));
  const u32 fresh = g.Call(guest::script::routine::NewPairArray, holder, static_cast<s32>(count + 1));
  if (fresh == 0) return 0;
  for (u32 i = 0, from = 0; i <= count; ++i) {
    const u32 source = i == at ? value : old + 8 * from++;
    g.Write<u32>(fresh + 8 * i, g.Read<u32>(source));
    g.Write<u32>(fresh + 8 * i + 4, g.Read<u32>(source + 4));
  }
  g.Call(guest::core::routine::FreeCountedArray, holder);
  g.Write<u32>(holder, fresh);
  return 1;
}
GUEST_FUNCTION(0x82200370, PairArrayInsertAt);

// A record's sized form in a block of its own on the reader's stream handle:
// its three bytes to the trace hook, then its handle's target.
void HandleFlagsRecordLoadSized(Guest& g, u32 record, u32 reader) {
  SizedBlock block(g, g.At<core::ChunkReader>(reader).handle, 2);
  for (u32 i = 0; i < 3; ++i) block.Trace(g.Read<u8>(record + i));
  g.Call(guest::core::routine::SerializeHandleTarget, record + 4, block.reader());
  block.Close();
}
GUEST_FUNCTION(0x8219D390, HandleFlagsRecordLoadSized);

// The sized form of every record: the count to the trace hook, then each
// record's own sized form.
void HandleFlagsRecordArrayLoadSized(Guest& g, u32 holder, u32 reader) {
  const u32 data = g.Read<u32>(holder);
  const u32 count = Count(g, data);
  g.Call(guest::script::routine::EmptyHook, reader, count);
  for (u32 i = 0; i < count; ++i) g.Call(guest::script::routine::HandleFlagsRecordLoadSized, data + 8 * i, reader);
}
GUEST_FUNCTION(0x82202640, HandleFlagsRecordArrayLoadSized);

// A count from the file, the array sized to it (new records {1, 0, 0,
// handle 0}), then every record's chunk. A count that the rest of the open
// chunk cannot hold is refused: the chunk is passed over and the array keeps
// what it held.
void HandleFlagsRecordArrayLoad(Guest& g, u32 holder, u32 reader) {
  const Ptr<core::ChunkReader> chunk(reader);
  const u32 handle = g[chunk].handle;
  const Ptr<core::BlockStream> stream(g.Read<u32>(handle));
  GuestFrame frame(g, 16);
  const u32 count_word = frame.Locals(), fill = count_word + 8;
  g.Write<u32>(count_word, 0);
  g.Call(guest::core::routine::BlockStreamRead, stream, count_word, 4);
  const u32 count = g.Read<u32>(count_word);
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream), end = g[chunk].end;
  const u64 left = end > here ? end - here : 0;
  if (u64{count} * kRecordChunkLeastBytes > left) {
    classes::SkipChunkToEnd(g, reader);
    return;
  }
  g.Write<u32>(fill, 0x01000000);
  g.Write<u32>(fill + 4, 0);
  g.Call(guest::render::routine::PairArrayResize, holder, static_cast<s32>(count), fill);
  const u32 data = g.Read<u32>(holder);
  // Each record's chunk is read through the stream handle the open chunk
  // reads from.
  for (u32 i = 0; i < Count(g, data); ++i) g.Call(guest::script::model::routine::ReadByteTripleRecord, data + 8 * i, handle);
}
GUEST_FUNCTION(0x822026C0, HandleFlagsRecordArrayLoad);

// Merge sort of words [begin, end): ranges under twelve words by insertion,
// larger ones split at their middle and merged, so equal words keep their
// order. The merge takes the array through a holder word; the insertion sort
// takes it directly.
void SortWordRange(Guest& g, u32 words, s32 begin, s32 end, u32 context) {
  if (end - begin < static_cast<s32>(kSmallRange)) {
    g.Call(guest::script::routine::SortPointerRange, words, begin, end, context);
    return;
  }
  const s32 middle = (begin + end) / 2;
  g.Call(guest::script::routine::SortWordRange, words, begin, middle, context);
  g.Call(guest::script::routine::SortWordRange, words, middle, end, context);
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), words);
  g.Call(guest::script::routine::PointerArrayMergeRuns, frame.Locals(), begin, middle, end, middle - begin, end - middle, context);
}
GUEST_FUNCTION(0x82202740, SortWordRange);

void Class580GetEntry(Guest& g, u32 object, s32 index, u32 destination) {
  const u32 entry = Entry(g, object, index);
  g.Write<u32>(destination, entry != 0 ? g.Read<u32>(entry) : 0);
  g.Write<u32>(destination + 4, entry != 0 ? g.Read<u32>(entry + 4) : 0);
}
GUEST_FUNCTION(0x822060B0, Class580GetEntry);

// First words, then second words, both unsigned.
s32 Class580CompareEntries(Guest& g, u32 object, s32 i, s32 j) {
  const u32 x = Entry(g, object, i), y = Entry(g, object, j);
  if (x == 0 || y == 0) return 0;
  for (u32 w = 0; w < 8; w += 4) {
    const u32 a = g.Read<u32>(x + w), b = g.Read<u32>(y + w);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}
GUEST_FUNCTION(0x822060D0, Class580CompareEntries);

// The title's one for a pair with a non-zero word, its default float for
// {0, 0} and for an index outside the array.
float Class580AsFloat(Guest& g, u32 object, s32 index) {
  const u32 entry = Entry(g, object, index);
  const bool set = entry != 0 && (g.Read<u32>(entry) != 0 || g.Read<u32>(entry + 4) != 0);
  return g.Read<float>(set ? u32{guest::core::title::kFloatOne} : u32{guest::core::title::kFloatZero});
}
GUEST_FUNCTION(0x82206008, Class580AsFloat);

// The pair through the title's pair format into a 32-byte line, widened.
void Class580ToText(Guest& g, u32 object, s32 index, u32 destination) {
  const u32 entry = Entry(g, object, index);
  if (entry == 0) {
    g.Write<u16>(destination, 0);
    return;
  }
  GuestFrame frame(g, 32);
  const u32 line = frame.Locals();
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), line, u32{guest::core::title::kIdPairFormat}, g.Read<u32>(entry),
           g.Read<u32>(entry + 4));
  u32 n = 0;
  for (; n < 31 && g.Read<u8>(line + n) != 0; ++n) g.Write<u16>(destination + 2 * n, g.Read<u8>(line + n));
  g.Write<u16>(destination + 2 * n, 0);
}
GUEST_FUNCTION(0x82206058, Class580ToText);

// The wide text narrowed (low bytes, at most 39 characters; a null text is
// empty) and scanned into the pair's two words with the title's scan format.
void Class580FromText(Guest& g, u32 object, s32 index, u32 source) {
  const u32 entry = Entry(g, object, index);
  if (entry == 0) return;
  GuestFrame frame(g, 40);
  const u32 line = frame.Locals();
  u32 n = 0;
  if (source != 0) {
    for (; n < kFromTextChars; ++n) {
      const u16 c = g.Read<u16>(source + 2 * n);
      if (c == 0) break;
      g.Write<u8>(line + n, static_cast<u8>(c));
    }
  }
  g.Write<u8>(line + n, 0);
  g.CallAt(AddressOf(guest::console::routine::ScanTextEntry), line, u32{guest::app::title::kLaunchWorldFormat}, entry, entry + 4);
}
GUEST_FUNCTION(0x82205FA8, Class580FromText);

u32 Class580Resize(Guest& g, u32 object, s32 count) {
  GuestFrame frame(g, 8);
  g.Write<u64>(frame.Locals(), 0);
  return g.Call(guest::render::routine::PairArrayResize, object + kArray, count, frame.Locals());
}
GUEST_FUNCTION(0x82206170, Class580Resize);

u32 DeleteArrayHolder(Guest& g, u32 object, u32 flags, u32 array) {
  g.Call(guest::core::routine::FreeCountedArray, object + array);
  g.Write<u32>(object, u32{guest::core::title::kRootVtable});
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

u32 Class578Delete(Guest& g, u32 object, u32 flags) { return DeleteArrayHolder(g, object, flags, kArray); }
GUEST_FUNCTION(0x82205D68, Class578Delete);

}  // namespace corvale::guest::script
