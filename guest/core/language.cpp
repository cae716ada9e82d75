// The language table and localised files, the small utility routines of the
// core runtime (array walks, clone by type, context search, the global object
// list), and system notifications with the event pump.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/language.h"
#include "guest/core/notifications.h"
#include "guest/core/documents.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/kit/varargs.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

namespace {

// Most routines here work on guest memory through Guest and are registered at a fixed guest
// address. One language table is in use at a time: its constructor publishes its address in a
// global word, its destroy routine clears that word, and the lookups, SelectLanguage and the
// object list read the table through it. InitLanguage picks an index, SelectLanguage stores that
// index and its value in two globals, and FindLocalisedFile builds a path from one of them, so
// selection has to come before file lookup. On the event side, AddNotificationHandler fills the
// fixed lists that PollSystemNotifications walks, and PumpSystemEvents runs one poll per call.
u32 TableInUse(const Guest& g) { return g.Read<u32>(guest::core::title::kLanguageTableInUse); }

// Looks the table up afresh on each call and answers false while there is none. The index is not
// range-checked here, so callers keep it below kLanguageCount.
bool Enabled(const Guest& g, u32 i) {
  const u32 t = TableInUse(g);
  return t != 0 && g.At<LanguageTable>(t).enabled[i] != 0;
}

// The block comes from the heap's arena through a virtual call; callers test for 0 before they
// write to it.
u32 ArenaAlloc(Guest& g, u32 heap, u32 size) {
  const u32 arena = g.At<Heap>(heap).arena;
  return g.CallVirtual<u32>(arena, kArenaSlotAlloc, size, 4u, 0u, 0u);
}

// The chunk reader delivers its word through a guest address, so a guest stack frame supplies the
// slot and the word is read back from there.
u32 ReadWord(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

}  // namespace

// ---------------------------------------------------------------------------
// Small routines

void DestroyArrayElements(Guest& g, u32 first, u32 size, s32 count, u32 destructor) {
  // Runs from the last element down to the first; a count of zero or less calls nothing.
  for (s32 i = count - 1; i >= 0; --i) g.CallAt(destructor, first + static_cast<u32>(i) * size);
}
GUEST_FUNCTION(0x820902F8, DestroyArrayElements);

void CallSlot6OnElements(Guest& g, u32 field, u32 argument) {
  // `field` is the address of the word that holds the data pointer, not the data itself. Pointer
  // and count are taken once before the loop, so the called elements must not move or shrink the
  // array.
  const u32 data = g.Read<u32>(field);
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 element = g.Read<u32>(data + 4 * i)) g.CallVirtual(element, kSlotAfterLoad, argument, 1u);
  }
}
GUEST_FUNCTION(0x82090488, CallSlot6OnElements);

void StrFormat256B(PPCContext& ctx, u8* base) {
  // The number of arguments varies, so this works on the raw registers: what follows the two fixed
  // arguments in r3 and r4 is spilled to memory as the list that the formatter walks.
  const u32 list = SpillVariadicArguments(ctx, base, 2);
  Guest g(ctx, base);
  ctx.r3.u64 = FormatInto256(g, ctx.r3.u32, ctx.r4.u32, list);
}
GUEST_FUNCTION(0x820911E8, StrFormat256B);

// The copy gets the object's dynamic class: a virtual call yields the type, the type's creator
// makes a fresh instance, and the copy slot then fills it from the object. The type must have a
// creator; if that returns 0, so does this.
u32 CloneByType(Guest& g, u32 object, u32 heap, u32 context) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  const u32 copy = g.CallAt<u32>(g.At<TypeDescriptor>(type).creator.value(), heap, context);
  if (copy != 0) g.CallVirtual(copy, kSlotCopyFrom, object);
  return copy;
}
GUEST_FUNCTION(0x82090288, CloneByType);

void ClearFlagByte(Guest& g, u32, u32 flag) { g.Write<u8>(flag, 0); }
GUEST_FUNCTION(0x82090210, ClearFlagByte);

void CopyTypeSortText(Guest& g, u32 object, u32 buffer) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  const u32 text = g.At<TypeDescriptor>(type).sort_text;
  // A type without a sort text gives an empty string, so the buffer is terminated either way. No
  // size is passed to the copy, so the buffer must have room for the whole text.
  if (text == 0) {
    g.Write<u8>(buffer, 0);
  } else {
    g.Call(guest::core::routine::StrCpy, buffer, text);
  }
}
GUEST_FUNCTION(0x82093ED8, CopyTypeSortText);

u32 FindFirstOfType(Guest& g, u32 object, u32 type) {
  // Starts at the word at offset 4, the object's context, so the object itself is not tested; a
  // zero context ends the climb.
  for (u32 o = g.Read<u32>(object + 4); o != 0; o = g.Read<u32>(o + 4)) {
    // The guest routine answers with a byte-sized bool, so only the low byte is tested.
    if (g.CallAt<u32>(address::kIsKindOf, o, type) & 0xFF) return o;
  }
  return 0;
}
GUEST_FUNCTION(0x82093E70, FindFirstOfType);

u32 ResolveHandleAt(Guest& g, u32 at) { return ResolveHandle(g, g.Read<u32>(at)); }
GUEST_FUNCTION(0x820910A0, ResolveHandleAt);

u32 Class170Create(Guest& g, u32 heap, u32 context) {
  const u32 object = ArenaAlloc(g, heap, sizeof(Class170));
  if (object == 0) return 0;
  Class170& o = g.At<Class170>(object);
  o.vtable = guest::core::title::kClass170Vtable;
  o.context = context;
  // Only the first text byte is cleared and the rest is not written here, so the zero length is
  // what marks the name as empty.
  o.name.text[0] = 0;
  o.name.length = 0;
  o.name.key = 0;
  o.byte48 = 1;
  o.word52 = 0;
  return object;
}
GUEST_FUNCTION(0x82097968, Class170Create);

void ListenerRecordConstruct(Guest& g, Ptr<ListenerRecord> record, u32 context) {
  ListenerRecord& r = g[record];
  r.vtable = guest::core::title::kListenerRecordVtable;
  r.context = context;
  r.list_previous = 0;
  r.list_next = 0;
  r.active = 0;
  r.word20 = 0xFFFFFFFF;
  r.word24 = 0xFFFFFFFF;
  r.word28 = 0;
  r.word32 = 0;
}
GUEST_FUNCTION(0x820918C8, ListenerRecordConstruct);

void ListenerRecordSetWord32(Guest& g, Ptr<ListenerRecord> record, u32 value) { g[record].word32 = value; }
GUEST_FUNCTION(0x82091900, ListenerRecordSetWord32);

void HandlerListClear(Guest& g, Ptr<HandlerList> list) {
  for (u32 node = g[list].first; node != 0;) {
    // The link is read before the free, since the node's memory may not be touched afterwards.
    const u32 next = g.At<HandlerNode>(node).next;
    g.Call(guest::console::routine::AlignedFree, node);
    node = next;
  }
  // The header is kept and reset, so the list can be appended to again; otherwise first and last
  // would still point to freed nodes.
  g[list].first = 0;
  g[list].last = 0;
  g[list].count = 0;
}
GUEST_FUNCTION(0x82096DD0, HandlerListClear);

u32 TextTreeNewNode(Guest& g, Ptr<TextTree> tree, u32 key) {
  const u32 node = ArenaAlloc(g, g[tree].heap, sizeof(TextTreeNode));
  if (node == 0) return 0;
  // Copies kTreeKeySize bytes whatever the length of the text, so `key` must point to a readable
  // block of that size.
  std::memmove(g.Host(node), g.Host(key), kTreeKeySize);
  TextTreeNode& n = g.At<TextTreeNode>(node);
  // The tree is used only for its heap: the node is returned with all links 0 and is not yet part
  // of the tree.
  n.parent = 0;
  n.left = 0;
  n.right = 0;
  return node;
}
GUEST_FUNCTION(0x82096E80, TextTreeNewNode);

// ---------------------------------------------------------------------------
// The language table

u32 LanguageTableCreate(Guest& g, u32 heap, u32 context) {
  const u32 table = ArenaAlloc(g, heap, sizeof(LanguageTable));
  // Construction also puts the new table in use; a failed allocation leaves the current one in
  // place.
  if (table != 0) g.Call(guest::core::routine::LanguageTableConstruct, table, context);
  return table;
}
GUEST_FUNCTION(0x820972B8, LanguageTableCreate);

u32 LanguageTableDestroy(Guest& g, u32 table, u32 flags) {
  // From here on the lookups answer as they do without a table.
  g.Write<u32>(guest::core::title::kLanguageTableInUse, 0);
  g.At<LanguageTable>(table).vtable = guest::core::title::kRootVtable;
  // Bit 0 asks for the memory to be freed too; with it clear, the storage stays with the caller.
  // The returned address is the same in both cases.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, table);
  return table;
}
GUEST_FUNCTION(0x820978C8, LanguageTableDestroy);

// Indexes outside 0-11 yield 0, as without a table.
u32 LanguageTableValueAt(Guest& g, u32 index) {
  const u32 t = TableInUse(g);
  if (t == 0 || index >= kLanguageCount) return 0;
  return g.At<LanguageTable>(t).value[index];
}
GUEST_FUNCTION(0x82091670, LanguageTableValueAt);

// Takes the raw bits of a float that holds a 1-based language number and returns its 0-based
// position among the enabled languages, or -1. With indexes 0, 3 and 5 enabled, 4.0 gives k = 4,
// matches i = 3 and returns 1.
s32 LanguageTablePositionOfLanguage(Guest& g, u32 bits) {
  const float v = std::bit_cast<float>(bits);
  s32 k;
  // Casting NaN or an out-of-range float to s32 is undefined in C++, so those cases are settled
  // first: large values go to the nearest limit and NaN to the lowest value. None of these results
  // matches an index, so they end in -1.
  if (std::isnan(v)) {
    k = static_cast<s32>(0x80000000u);
  } else if (v >= 2147483648.0f) {
    k = 0x7FFFFFFF;
  } else if (v < -2147483648.0f) {
    k = static_cast<s32>(0x80000000u);
  } else {
    k = static_cast<s32>(v);
  }
  s32 count = 0;
  for (u32 i = 0; i < kLanguageCount; ++i) {
    if (!Enabled(g, i)) continue;
    // Compared in 64 bits because k may be the lowest s32, where k - 1 would overflow.
    if (static_cast<s64>(i) == static_cast<s64>(k) - 1) return count;
    ++count;
  }
  return -1;
}
GUEST_FUNCTION(0x820917D8, LanguageTablePositionOfLanguage);

// The inverse of LanguageTablePositionOfLanguage: with indexes 0, 3 and 5 enabled, position 1
// returns the bits of 4.0. A negative position, or one past the last enabled language, returns 0,
// the bits of 0.0, which is no language number.
u32 LanguageTableLanguageAtPosition(Guest& g, s32 position) {
  s32 count = 0;
  for (u32 i = 0; i < kLanguageCount; ++i) {
    if (!Enabled(g, i)) continue;
    if (count == position) return std::bit_cast<u32>(static_cast<float>(i + 1));
    ++count;
  }
  return 0;
}
GUEST_FUNCTION(0x82091848, LanguageTableLanguageAtPosition);

// Appends to a circular list in which offset 8 holds the previous object and offset 12 the next,
// so the head's previous is the tail. Linking B to a list of only A makes each the other's
// previous and next.
void ObjectList0Link(Guest& g, u32 list, u32 object) {
  const u32 head_word = guest::core::title::kObjectLists + 4 * list;
  const u32 head = g.Read<u32>(head_word);
  if (head == 0) {
    g.Write<u32>(head_word, object);
    // A lone object points to itself both ways. A linked object therefore has nonzero links, which
    // ObjectList0Unlink relies on.
    g.Write<u32>(object + 8, object);
    g.Write<u32>(object + 12, object);
  } else {
    const u32 tail = g.Read<u32>(head + 8);
    g.Write<u32>(object + 8, tail);
    g.Write<u32>(object + 12, head);
    g.Write<u32>(tail + 12, object);
    g.Write<u32>(head + 8, object);
  }
  // Only list 0 goes on to call the object, once for each enabled language with its 1-based
  // number; the object is already linked by then.
  if (list != 0) return;
  for (u32 i = 0; i < kLanguageCount; ++i) {
    if (Enabled(g, i)) g.CallVirtual(object, kSlotListSubObjects, i + 1);
  }
}
GUEST_FUNCTION(0x82091698, ObjectList0Link);

void ObjectList0Unlink(Guest& g, u32 list, u32 object) {
  if (object == 0) return;
  const u32 previous = g.Read<u32>(object + 8);
  const u32 next = g.Read<u32>(object + 12);
  // Zero links mean the object is in no list, so a second unlink does nothing.
  if (previous == 0 || next == 0) return;
  const u32 head_word = guest::core::title::kObjectLists + 4 * list;
  if (g.Read<u32>(head_word) == object) g.Write<u32>(head_word, next);
  g.Write<u32>(previous + 12, next);
  g.Write<u32>(next + 8, previous);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  // If the object is still the head after the head was moved on, its next was itself: it was the
  // only member, and the list becomes empty.
  if (g.Read<u32>(head_word) == object) g.Write<u32>(head_word, 0);
}
GUEST_FUNCTION(0x82091760, ObjectList0Unlink);

u32 LanguageTableConstruct(Guest& g, Ptr<LanguageTable> table, u32 context) {
  g[table].vtable = guest::core::title::kLanguageTableVtable;
  g[table].context = context;
  g.CallAt(AddressOf(guest::core::routine::StrFormat), table.address + static_cast<u32>(offsetof(LanguageTable, first)),
         guest::core::title::kLanguageFirstFormat);
  g.CallAt(AddressOf(guest::core::routine::StrFormat), table.address + static_cast<u32>(offsetof(LanguageTable, second)),
         guest::core::title::kLanguageSecondFormat);
  // From here on this table is the one that the lookups read.
  g.Write<u32>(guest::core::title::kLanguageTableInUse, table.address);
  LanguageTable& t = g[table];
  for (u32 i = 0; i < kLanguageCount; ++i) {
    t.enabled[i] = 0;
    // Each value starts equal to its index and only index 0 is enabled, so index and value differ
    // only after a copy, a load or another write changes them.
    t.value[i] = i;
  }
  t.enabled[0] = 1;
  return table.address;
}
GUEST_FUNCTION(0x82094130, LanguageTableConstruct);

u32 LanguageTableCopyFrom(Guest& g, Ptr<LanguageTable> destination, Ptr<LanguageTable> source) {
  if (source.address == 0) return destination.address;  // a source of another class copies nothing
  // `first` and `second` lie side by side at offsets 8 and 264, so one move of 512 bytes covers
  // both. The destination keeps its own vtable and context.
  std::memmove(g[destination].first, g[source].first, 512);
  std::memmove(g[destination].enabled, g[source].enabled, kLanguageCount);
  for (u32 i = 0; i < kLanguageCount; ++i) g[destination].value[i] = g[source].value[i].value();
  return destination.address;
}
GUEST_FUNCTION(0x820941C8, LanguageTableCopyFrom);

// A chunked text of 256 bytes or more keeps its first 255 bytes; the rest is
// stepped over.
void ReadTextField(Guest& g, u32 text, u32 reader) {
  const u32 handle = g.Read<u32>(reader);
  const u32 stream = g.At<StreamHandle>(handle).stream;
  const u32 p = g.Call(guest::core::routine::Stream_Tell, stream);
  // The marker is looked for at the next 4-byte boundary: from position 5 the check reads at 8.
  g.Call(guest::core::routine::Stream_Seek, stream, (p + 3) & ~3u);
  const u32 marker = ReadWord(g, reader);
  // Reading the marker moved the stream, so it goes back to the field's start, where both forms
  // begin to read.
  g.Call(guest::core::routine::Stream_Seek, stream, p);
  if (marker != kTextFieldMarker) {
    g.Call(guest::core::routine::BlockStreamRead, stream, text, 256);
    return;
  }
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 chunk = frame.Locals();
  OpenChunk(g, chunk, handle);
  const s32 length = static_cast<s32>(ReadWord(g, chunk));
  // A length of 300 stores 255 bytes, puts the terminator at text + 255 and leaves 45 bytes to
  // step over. A zero or negative length gives an empty text.
  const u32 stored = length > 0 ? std::min<u32>(static_cast<u32>(length), 255) : 0;
  if (stored > 0) g.Call(guest::core::routine::BlockStreamRead, stream, text, static_cast<s32>(stored));
  g.Write<u8>(text + stored, 0);
  if (length > 0 && static_cast<u32>(length) > stored) {
    const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
    const u32 size = g.At<BlockStream>(stream).file_size;
    // Added in 64 bits so that a huge length cannot wrap, then capped at the file size so that the
    // seek stays inside the file.
    const u64 want = u64{here} + (static_cast<u32>(length) - stored);
    g.Call(guest::core::routine::Stream_Seek, stream, static_cast<u32>(std::min<u64>(want, size)));
  }
  g.Call(guest::core::routine::ChunkReaderEnd, chunk);
}
GUEST_FUNCTION(0x82098640, ReadTextField);

// A count above 12 is damage: the chunk is stepped over and the table kept.
u32 LanguageTableLoad(Guest& g, Ptr<LanguageTable> table, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  if (!OpenVersion1Chunk(g, reader, handle)) return 0;
  // The texts are read into scratch memory first, because the count that may reject the chunk
  // comes after them.
  GuestFrame texts(g, 2 * 256);
  g.Call(guest::core::routine::ReadTextField, texts.Locals(), reader);
  g.Call(guest::core::routine::ReadTextField, texts.Locals() + 256, reader);
  const u32 n = ReadWord(g, reader);
  if (n > kLanguageCount) {
    SkipRestOfChunk(g, reader);
    return 0;
  }
  std::memmove(g[table].first, g.Host(texts.Locals()), 512);
  const u32 enabled = table.address + static_cast<u32>(offsetof(LanguageTable, enabled));
  // Only the first n entries are replaced: with n = 5, entries 5 to 11 keep their flags and
  // values.
  for (u32 i = 0; i < n; ++i) g.Call(guest::core::routine::ChunkReaderReadBool, reader, enabled + i);
  if (n > 0) {
    const u32 stream = g.At<StreamHandle>(handle).stream;
    // n is at most 12 here, so the block is at most 48 bytes, the size of `value`.
    g.Call(guest::core::routine::BlockStreamRead, stream, table.address + static_cast<u32>(offsetof(LanguageTable, value)),
                static_cast<s32>(4 * n));
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82099410, LanguageTableLoad);

void SelectLanguage(Guest& g, s32 index) {
  // An index out of range leaves the earlier selection in place.
  if (index < 0 || index >= static_cast<s32>(kLanguageCount)) return;
  const u32 t = TableInUse(g);
  u32 i = static_cast<u32>(index);
  // A disabled language gives way to the first enabled one: with only 0 and 3 enabled, 5 becomes
  // 0. If none is enabled, the requested index stands.
  if (t != 0 && g.At<LanguageTable>(t).enabled[i] == 0) {
    for (u32 k = 0; k < kLanguageCount; ++k) {
      if (g.At<LanguageTable>(t).enabled[k]) {
        i = k;
        break;
      }
    }
  }
  g.Write<u32>(guest::core::title::kLanguageIndex, i);
  // Without a table the index is still stored, with 0 as its value.
  g.Write<u32>(guest::core::title::kLanguageValue, t != 0 ? g.At<LanguageTable>(t).value[i].value() : 0);
}
GUEST_FUNCTION(0x82094F38, SelectLanguage);

u32 FindLanguageByName(Guest& g, u32 text, u32 out) {
  for (u32 i = 0; i < kLanguageCount; ++i) {
    const u32 name = g.Call(guest::core::routine::LanguageOptionName, i);
    if (g.Call(guest::core::routine::StrCompare, text, name, u8{1}) == 0) {
      // `out` is written only on a match, so callers must test the result before they read it.
      g.Write<u32>(out, i);
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82094FE8, FindLanguageByName);

u32 InitLanguage(Guest& g) {
  u32 index = g.Call(guest::core::routine::ConsoleLanguageIndex);
  // One frame serves both results: the option's text comes first, and the index found for it lies
  // behind kLaunchOptionRoom bytes.
  GuestFrame frame(g, kLaunchOptionRoom + 16);
  const u32 value = frame.Locals();
  const u32 found = frame.Locals() + kLaunchOptionRoom;
  // Both steps must succeed; a missing option or an unknown name keeps the console's own index.
  // The name is looked up only after the option has filled `value`.
  if ((g.Call(guest::core::routine::FindLaunchOption, guest::core::title::kLanguageOptionText, value) & 0xFF) &&
      (g.Call(guest::core::routine::FindLanguageByName, value, found) & 0xFF)) {
    index = g.Read<u32>(found);
  }
  g.Call(guest::core::routine::SelectLanguage, index);
  return 1;
}
GUEST_FUNCTION(0x82097F60, InitLanguage);

u32 FindLocalisedFile(Guest& g, u32 name, u32 fallback, u32 out, u8 use_value, u32 out_index, u32 out_word) {
  // 0xFFFFFFFF stays in `out_index` unless the localised file exists, which lets a caller tell it
  // from the fallback. `out_word` receives nothing else here.
  if (out_index != 0) g.Write<u32>(out_index, 0xFFFFFFFF);
  if (out_word != 0) g.Write<u32>(out_word, 0xFFFFFFFF);
  const u32 d = use_value ? g.Read<u32>(guest::core::title::kLanguageValue) : g.Read<u32>(guest::core::title::kLanguageIndex);
  const u32 path_text = g.Call(guest::core::routine::LanguagePathText, d);
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), out, guest::core::title::kLocalisedFileFormat, guest::core::title::kDataRoot, name, path_text);
  if (g.CallAt<u32>(AddressOf(guest::core::routine::FileExists), out) & 0xFF) {
    if (out_index != 0) g.Write<u32>(out_index, d);
    return 1;
  }
  // Overwrites the first path, so `out` holds the fallback path even when the result is 0.
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), out, guest::core::title::kFallbackFileFormat, guest::core::title::kDataRoot, name, fallback);
  return g.CallAt<u32>(AddressOf(guest::core::routine::FileExists), out) & 0xFF;
}
GUEST_FUNCTION(0x82095058, FindLocalisedFile);

// ---------------------------------------------------------------------------
// Notifications

u32 HandlerListForId(u32 id) {
  static constexpr struct {
    u32 id;
    u32 list;
  } kLists[] = {{9, 0x8243ED40},         {10, 0x8243E490},        {11, 0x8243ED8C},        {14, 0x8243ED9C},
                {17, 0x8243ED08},        {18, 0x8243ED18},        {0x10013, 0x8243EBF4},   {0x2000001, 0x8243ED68},
                {0x2000002, 0x8243E4B8}, {0x2000003, 0x8243ED2C}, {0x2000009, 0x8243ED7C}, {0xA000003, 0x8243EBE0}};
  // Subscribing and polling share this lookup, so an id reaches the same list in both; an id
  // outside the table gives 0, which both treat as nothing to do.
  for (const auto& entry : kLists) {
    if (entry.id == id) return entry.list;
  }
  return 0;
}

u32 HandlerListNewNode(Guest& g, u32 handler_pointer) {
  const u32 node = g.Call(guest::console::routine::AlignedAlloc, u32{sizeof(HandlerNode)}, 4u);
  if (node == 0) return 0;
  // `handler_pointer` is the address of a word holding the handler, so the handler is read through
  // it.
  g.At<HandlerNode>(node).handler = g.Read<u32>(handler_pointer);
  g.At<HandlerNode>(node).previous = 0;
  g.At<HandlerNode>(node).next = 0;
  return node;
}
GUEST_FUNCTION(0x82096E30, HandlerListNewNode);

// A node that cannot be allocated subscribes nothing; the list stays as it was.
void HandlerListAppend(Guest& g, u32 out, Ptr<HandlerList> list, u32 handler_pointer) {
  const u32 node = g.Call(guest::core::routine::HandlerListNewNode, handler_pointer);
  g.Write<u32>(out, node);
  if (node == 0) return;
  // An empty list has no last node; the new node then becomes first as well as last.
  if (const u32 last = g[list].last) {
    g.At<HandlerNode>(last).next = node;
    g.At<HandlerNode>(node).previous = last;
  } else {
    g[list].first = node;
  }
  g[list].last = node;
  g[list].count = g[list].count + 1;
}
GUEST_FUNCTION(0x82098910, HandlerListAppend);

void AddNotificationHandler(Guest& g, u32 id, u32 handler) {
  const u32 list = HandlerListForId(id);
  if (list == 0) return;
  // The append takes the handler by address and reports its node the same way: the first word
  // holds the handler, the second receives the node and is not read.
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), handler);
  g.Call(guest::core::routine::HandlerListAppend, frame.Locals() + 4, list, frame.Locals());
}
GUEST_FUNCTION(0x8209A388, AddNotificationHandler);

void PollSystemNotifications(Guest& g) {
  GuestFrame frame(g, 8);
  const u32 id_out = frame.Locals();
  const u32 parameter_out = frame.Locals() + 4;
  const u32 listener = g.Read<u32>(guest::core::title::kSystemListener);
  // At most one notification is taken per call, so several waiting ones need several polls.
  if (g.Call(guest::platform::routine::XNotifyGetNext, listener, 0u, id_out, parameter_out) == 0) return;
  const u32 list = HandlerListForId(g.Read<u32>(id_out));
  if (list == 0) return;
  const u32 parameter = g.Read<u32>(parameter_out);
  // The next link is read after the handler returns, so a handler appended during the walk is
  // called too, and no handler may free the node it is called from.
  for (u32 node = g.At<HandlerList>(list).first; node != 0; node = g.At<HandlerNode>(node).next) {
    g.CallAt(g.At<HandlerNode>(node).handler.value(), parameter);
  }
}
GUEST_FUNCTION(0x8209A218, PollSystemNotifications);

u32 PumpSystemEvents(Guest& g) {
  // The flag is not cleared here, so the callback runs on each pump for as long as the flag stays
  // set.
  if (g.Read<u8>(guest::core::title::kReadFailure) != 0) {
    if (const u32 callback = g.Read<u32>(guest::core::title::kReadFailureHandler)) g.CallAt(callback);
  }
  g.Call(guest::core::routine::PollSystemNotifications);
  // Tested after the poll, so a request raised by a notification handler already counts in this
  // call.
  if (g.Read<u8>(guest::core::title::kShutdownRequest) != 0 || g.Read<u8>(guest::core::title::kSessionSwitchRequest) != 0) return 0;
  return 1;
}
GUEST_FUNCTION(0x8209B248, PumpSystemEvents);

}  // namespace corvale::guest::core
