// The lists of a frame view record (draw items in per-kind rings, ring entry
// points, view entries, interned 16-byte records, captured title settings)
// and the draw batch records with their order.
#include <cstring>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/effects/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"

namespace corvale::guest::objects {

// Empties the lists by zeroing their counts; old array contents stay and are overwritten as the
// counts grow again. The scene word is not set here, though AddDrawItem reads it for kinds other
// than kRecordKind.
void FrameViewRecord::Init(Guest& g, u32 record, u16 view_kind, u32 view_parameter) {
  auto& r = g.At<FrameViewRecord>(record);
  r.view_kind = view_kind;
  r.view_parameter = view_parameter;
  r.cleared_32 = 0;
  r.item_count = 0;
  r.ring_entry_count = 0;
  r.interned_count = 0;
  r.entry_count = 0;
  r.cleared_10324 = 0;
  // A zero head means an empty ring, which AddDrawItem then starts with its first item.
  r.record_ring = 0;
  r.cleared_15720 = 0;
  r.cleared_19352[0] = 0;
  r.cleared_19352[1] = 0;
  std::memset(r.cleared_18160, 0, sizeof r.cleared_18160);
  std::memset(r.cleared_18176, 0, sizeof r.cleared_18176);
  // Intern16 returns this word when its table is full, so callers see all bits set instead of an
  // index.
  r.interned_full = 0xFFFFFFFFu;
  r.unset_19360[0] = 0xFFFFFFFFu;
  r.unset_19360[1] = 0xFFFFFFFFu;
}
GUEST_FUNCTION(0x820A07B0, FrameViewRecord::Init);

// Copies the current globals into the record, so a later change to them does not reach it until
// the next capture. The result is the last word copied.
u32 FrameViewRecord::CaptureGlobalSettings(Guest& g, u32 record) {
  auto& r = g.At<FrameViewRecord>(record);
  r.settings_19376[0] = g.Read<u32>(guest::core::title::kViewSettingWordA);
  r.settings_19376[1] = g.Read<u32>(guest::core::title::kViewSettingWordB);
  r.settings_19376[2] = g.Read<u32>(guest::core::title::kViewSettingWordC);
  r.setting_19388 = g.Read<u8>(guest::core::title::kViewSettingByteA);
  r.setting_19395 = g.Read<u8>(guest::core::title::kViewSettingByteB);
  r.setting_19396 = g.Read<u8>(guest::core::title::kViewSettingByteC);
  const u32 last = g.Read<u32>(guest::core::title::kViewSettingWordD);
  r.setting_19400 = last;
  return last;
}
GUEST_FUNCTION(0x820A0818, FrameViewRecord::CaptureGlobalSettings);

// (record, kind, w0, w1, w2, function, w3, w4; w5 on the stack). The record
// holds 256 items and 8 ring entries between initialisations, and a kind is
// 0-7: an item past either bound, or of another kind, would be written past
// the record or link through a word outside the ring heads; it is refused
// and the record stays as it was.
void FrameViewRecord::AddDrawItem(Guest& g, u32 record, u32 kind, u32 w0, u32 w1, u32 w2, u32 function, u32 w3,
                                  u32 w4) {
  // Arguments count from zero: the eight in the signature are 0 to 7, so the ninth is 8.
  const u32 w5 = ReadStackArgument(g, 8);
  auto& r = g.At<FrameViewRecord>(record);
  const u32 n = r.item_count;
  const u32 entries = r.ring_entry_count;
  // Each accepted call raises both counts by one. Starting from Init, this method alone reaches
  // the ring-entry bound first: the ninth call is refused with only eight items stored.
  if (kind >= kDrawKinds || n >= kMaxItems || entries >= kMaxRingEntries) {
    QEL_LOG(g_objects_log, qel::log::kError,
            "guest.objects: view record {:08X} refuses a draw item of kind {} ({} items, {} ring entries)", record,
            kind, n, entries);
    return;
  }
  // Links and ring entries hold guest addresses, so the item is named by its guest address, not by
  // a host pointer.
  const u32 item = record + static_cast<u32>(offsetof(FrameViewRecord, items)) + n * sizeof(DrawItem);
  auto& it = g.At<DrawItem>(item);
  it.object = w0;
  it.words_a[0] = w1;
  it.words_a[1] = w2;
  it.zero = 0;
  it.function = function;
  it.words_b[0] = w3;
  it.words_b[1] = w4;
  it.word_c = w5;
  r.item_count = n + 1;

  // Items of kRecordKind hang on the record's own ring. The others share the scene's heads, one
  // word per kind: kind 3 uses the word 12 bytes past the first head.
  const u32 head_slot = kind == kRecordKind ? record + static_cast<u32>(offsetof(FrameViewRecord, record_ring))
                                            : r.scene + kSceneRingHeads + 4 * kind;
  const u32 head = g.Read<u32>(head_slot);
  if (head == 0) {
    // A lone item links to itself both ways, so the ring never holds a zero link.
    g.Write<u32>(head_slot, item);
    it.previous = item;
    it.next = item;
  } else {
    auto& first = g.At<DrawItem>(head);
    // The head's previous link is the tail, so appending needs no walk. It must be read before it
    // is overwritten below. Adding C to the ring A, B finds tail B, then sets B.next and
    // A.previous to C; the head stays A.
    const u32 tail = first.previous;
    it.previous = tail;
    it.next = head;
    g.At<DrawItem>(tail).next = item;
    first.previous = item;
  }
  r.ring_entries[entries] = item;
  r.ring_entry_count = entries + 1;
}
GUEST_FUNCTION(0x820A0938, FrameViewRecord::AddDrawItem);

// Visits the ring once in next order, starting at the given item. The test comes after the step
// because the start is also the end; the first item must therefore stay on the ring during the
// calls.
void ForEachLinkedCall(Guest& g, u32 context, u32 first) {
  if (first == 0) return;
  u32 item = first;
  do {
    const auto& it = g.At<DrawItem>(item);
    const u32 function = it.function;
    if (function != 0) {
      g.CallAt(function, context, item);
    } else {
      // An item without a function goes to the shared drawing routine with its object word;
      // AddDrawItem stores 0 in the other word passed.
      g.Call(guest::effects::routine::DrawEntryChain, context, u32{it.zero}, u32{it.object}, u8{1}, u8{1});
    }
    // The link is read after the call, so a change the callee made to it is followed.
    item = g.At<DrawItem>(item).next;
  } while (item != first);
}
GUEST_FUNCTION(0x820A0C68, ForEachLinkedCall);

// Returns the new entry's index, or -1 with the record unchanged when the table is full.
s32 FrameViewRecord::AddEntry(Guest& g, u32 record, u32 a, u32 b, float f, u32 c, u32 d) {
  auto& r = g.At<FrameViewRecord>(record);
  const u32 n = r.entry_count;
  if (n >= kMaxEntries) return -1;
  r.entries[n] = ViewEntry{a, b, f, c, d};
  r.entry_count = n + 1;
  return static_cast<s32>(n);
}
GUEST_FUNCTION(0x820A0B38, FrameViewRecord::AddEntry);

u32 FrameViewRecord::Intern16(Guest& g, u32 record, u32 key) {
  const u32 table = record + static_cast<u32>(offsetof(FrameViewRecord, interned));
  const u32 n = g.At<FrameViewRecord>(record).interned_count;
  // A count past the table compares only what the table holds.
  for (u32 i = 0; i < n && i < kMaxInterned; ++i) {
    // Only the low byte of the guest's answer counts; the upper bits are masked off before the
    // test.
    if ((g.Call(guest::math::routine::Vec4BitsEqual, table + 16 * i, key) & 0xFF) != 0) return i;
  }
  auto& r = g.At<FrameViewRecord>(record);
  if (n >= kMaxInterned) return r.interned_full;
  // The key's 16 bytes are copied, so the caller may reuse its memory. The index returned is the
  // count before the append: the first key gets 0.
  std::memcpy(g.Host(table + 16 * n), g.Host(key), 16);
  r.interned_count = n + 1;
  return n;
}
GUEST_FUNCTION(0x820A0CD0, FrameViewRecord::Intern16);

// (record, word 0, source, resource, flags, sort flags, weight, depth; then on
// the stack: last key, index list, order flag, four bytes, batch word).
void DrawBatchRecord::Set(Guest& g, u32 record, u32 word0, u32 source, u32 resource, u32 flags, u32 sort,
                          float weight, float depth) {
  const u32 last_key = ReadStackArgument(g, 8);
  const u32 indexes = ReadStackArgument(g, 9);
  const u32 ordered = ReadStackArgument(g, 10);
  u8 bytes[4];
  // Each byte has a stack argument of its own, 11 to 14, and only its low eight bits are kept.
  for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(ReadStackArgument(g, 11 + i));
  const u32 batch_word = ReadStackArgument(g, 15);

  auto& r = g.At<DrawBatchRecord>(record);
  r.word0 = word0;
  r.source = source;
  r.resource = resource;
  r.flags = flags;
  r.sort = sort;
  r.weight = weight;
  r.depth = depth;
  r.last_key = last_key;
  std::memcpy(r.bytes, bytes, 4);
  r.batch_word = batch_word;
  r.zero_40 = 0;
  r.zero_52 = 0;
  // Without an index list all four indexes become 0xFFFF, and kHasIndexes is not added to the
  // flags.
  for (u32 i = 0; i < 4; ++i) r.indexes[i] = indexes != 0 ? g.Read<u16>(indexes + 2 * i) : u16{0xFFFF};
  if (indexes != 0) r.flags = r.flags | kHasIndexes;
  const u32 s = source != 0 ? g.Read<u32>(source + kSourceSortWord) : 0;
  EnterScalarFloatMode(g.ctx);
  const bool heavy = weight > g.Read<float>(guest::core::title::kFloatOne);
  // The source's sort word lands above the low two bits: a word of 0, or no source, gives 31 << 2
  // = 124, and a word of 1 gives 128. It is merged by OR, so bits the caller set in the sort flags
  // remain.
  r.sort = r.sort | ((s + 31) << 2) | (ordered != 0 ? kOrdered : 0) | (heavy ? kHeavy : 0);
}
GUEST_FUNCTION(0x8209F508, DrawBatchRecord::Set);

// Also the draw-order predicate of the platform front end's chain sort.
u32 DrawBatchLess(Guest& g, u32, u32 a, u32 b) {
  const auto& x = g.At<DrawBatchRecord>(a);
  const auto& y = g.At<DrawBatchRecord>(b);
  // Gives 1 or 0 when the keys decide and -1 on a tie, which sends the comparison on to the next
  // key.
  const auto order = [](u32 p, u32 q) -> int { return p < q ? 1 : (p > q ? 0 : -1); };
  const u32 xs = x.sort, ys = y.sort;
  // The low two bits are left out here and compared only after depth.
  if (int o = order(xs & ~3u, ys & ~3u); o >= 0) return o;
  if ((xs & DrawBatchRecord::kSortByDepth) != 0) {
    EnterScalarFloatMode(g.ctx);
    const float xd = x.depth, yd = y.depth;
    // The greater depth comes first: 9 goes before 4. Equal depths fall through to the later keys.
    if (xd > yd) return 1;
    if (xd < yd) return 0;
  }
  if (int o = order(xs & 3u, ys & 3u); o >= 0) return o;
  if (int o = order(x.bytes[1], y.bytes[1]); o >= 0) return o;
  if (int o = order(x.word0, y.word0); o >= 0) return o;
  const u32 xr = x.resource, yr = y.resource;
  if (int o = order(g.Read<u32>(xr + DrawBatchRecord::kResourceSortKey), g.Read<u32>(yr + DrawBatchRecord::kResourceSortKey)); o >= 0) return o;
  if (int o = order(xr, yr); o >= 0) return o;
  // Batches equal in every key answer 0 both ways round, as a sort's strict ordering requires.
  return x.last_key < y.last_key ? 1 : 0;
}
GUEST_FUNCTION(0x820A0BA0, DrawBatchLess);

}  // namespace corvale::guest::objects
