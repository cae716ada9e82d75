// The item list (Class534) and its neighbours in the object model: the loads,
// destructors and type words of Class182 and Class534, the destructor of
// Class515, the text slot objects with the text setter, and the update that
// gives a handle's target a flag byte and a text.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/element_owners.h"
#include "guest/script/elements/small_managed_classes.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/item_lists.h"
#include "guest/script/elements/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

constexpr u32 kDeleteSlot = 9;
constexpr u32 kObjectHandle = 88;

// Class182: the handle, the reference with its word, three owned arrays.
constexpr u32 kClass182Reference = 92, kClass182Entries = 100, kClass182Second = 108, kClass182Third = 116;
// An entry record of the version-4 table: 68 bytes; its word, reference and word.
constexpr u32 kEntrySize = 68, kEntryWord = 48, kEntryReference = 52;

// Class515's counted array.
constexpr u32 kClass515Array = 36;

// The flag record: its handle and flag byte; the flag byte of the target.
constexpr u32 kFlagRecordHandle = 8, kFlagRecordByte = 12, kTargetFlag = 96;

// The text slot object: 36 bytes; its text, second array and own handle.
constexpr u32 kTextSlotSize = 36, kTextSlotHandle = 32;
constexpr u32 kTextTable = 88;

u32 AllocateIn(Guest& g, u32 heap, u32 size) {
  return g.CallVirtual<u32>(g.Read<u32>(heap + classes::kHeapArenaOffset), classes::kArenaAllocSlot, size, 4u, 0u, 0u);
}

void DeleteObject(Guest& g, u32 object) { g.CallVirtual(object, kDeleteSlot, 1u); }

// The version-4 entry table at +100: a count, then a presence flag per entry
// and, for a present one, its word and reference. Each entry takes at least
// its flag byte: a count the rest of the chunk cannot hold is refused.
bool LoadEntryTable(Guest& g, Chunk& chunk, u32 object, u32 heap) {
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals(), flag = word + 4, spare = word + 8;
  g.Write<u32>(word, 0);
  chunk.Raw(word);
  const u32 count = g.Read<u32>(word);
  const u32 here = g.Call(cr::Stream_Tell, chunk.stream());
  const u32 end = g.At<core::ChunkReader>(chunk.reader()).end;
  if (count > (end > here ? end - here : 0)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a Class182 entry table holds a count of {} that its chunk cannot hold", count);
    return false;
  }
  g.Call(cr::ResizeOwnedPtrArray, object + kClass182Entries, count);
  for (u32 i = 0; i < count; ++i) {
    chunk.Bool(flag);
    const u32 slot = g.Read<u32>(object + kClass182Entries) + 4 * i;
    if (g.Read<u8>(flag) != 0) {
      if (g.Read<u32>(slot) == 0) {
        // No record is made while the link record's table is not known.
        const bool makes = guest::classes::MakesObjects(guest::script::title::kClass181Vtable, "Class181");
        if (const u32 block = makes ? AllocateIn(g, heap, kEntrySize) : 0) {
          g.Call(sr::Class181Construct, block, object);
          g.Write<u32>(slot, block);
        }
      }
      // An entry that could not be made still takes its data from the stream.
      const u32 entry = g.Read<u32>(slot) != 0 ? g.Read<u32>(slot) : spare - kEntryWord;
      chunk.Raw(entry + kEntryWord);
      g.Call(sr::ReadObjectRefAndU32, chunk.reader(), entry + kEntryReference);
    } else if (const u32 entry = g.Read<u32>(slot)) {
      DeleteObject(g, entry);
      g.Write<u32>(slot, 0);
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Class182

u32 Class182Load(Guest& g, u32 object, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 4);
  if (!chunk.Takes(3, 4, [&] { return g.Call(cr::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  if (chunk.version() == 4 && !LoadEntryTable(g, chunk, object, heap)) return chunk.Refuse();
  g.Call(cr::ReadObjectInOwnerHeap, object + kObjectHandle, chunk.reader());
  g.Call(sr::ReadObjectRefAndU32, chunk.reader(), object + kClass182Reference);
  for (const u32 at : {kClass182Entries, kClass182Second, kClass182Third}) {
    g.Call(cr::LoadOwnedPtrArray, object + at, chunk.reader());
  }
  g.Call(sr::Class182BuildElementTable, object);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82208910, Class182Load);

GUEST_DELETING_DESTRUCTOR(0x822088C0, {.destructor = AddressOf(sr::Class182DestroyMembers),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class182
GUEST_TYPE_WORD(0x82208870, AddressOf(sr::Class182GetType), 20);  // Class182
GUEST_TYPE_WORD(0x82208898, AddressOf(sr::Class182GetType), 24);  // Class182

// ---------------------------------------------------------------------------
// Class534

u32 Class534Load(Guest& g, u32 object, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(cr::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  g.Call(cr::ReadObjectInOwnerHeap, object + kObjectHandle, chunk.reader());
  g.Call(cr::LoadOwnedPtrArray, object + kListItems, chunk.reader());
  g.Call(guest::render::routine::LoadPointerArrayRawB, object + kListNumbers, chunk.reader());
  g.CallVirtual(object, classes::kAfterLoadSlot, heap, 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82209558, Class534Load);

// The destructor body is Class534's own (its table, +100, +92, the base).
u32 Class534Delete(Guest& g, u32 object, u32 flags) {
  g.Call(guest::script::elements::routine::Class534DestroyMembers, object);
  return elements::FreeWhenFlagged(g, object, flags);
}
GUEST_FUNCTION(0x82209508, Class534Delete);
GUEST_TYPE_WORD(0x82209278, 0x82206210, 20);  // Class534
GUEST_TYPE_WORD(0x822092A0, 0x82206210, 24);  // Class534

// ---------------------------------------------------------------------------
// Class515 and the text slot objects

u32 Class515Delete(Guest& g, u32 object, u32 flags) {
  g.Call(cr::FreeCountedArray, object + kClass515Array);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  return elements::FreeWhenFlagged(g, object, flags);
}
GUEST_FUNCTION(0x82206E88, Class515Delete);

void TextSlotDestroyMembers(Guest& g, u32 object) { elements::DestroyClass135(g, object, title::kTextSlotVtable); }
GUEST_FUNCTION(0x821D1D80, TextSlotDestroyMembers);

u32 TextSlotDelete(Guest& g, u32 object, u32 flags) {
  g.Call(routine::TextSlotDestroyMembers, object);
  return elements::FreeWhenFlagged(g, object, flags);
}
GUEST_FUNCTION(0x82208E08, TextSlotDelete);

// An index outside the table, or an owner without a table, changes nothing.
void SetObjectText(Guest& g, u32 owner, u32 index, u32 text) {
  const u32 table = g.Read<u32>(owner + kTextTable);
  if (index >= core::CountedArrayCount(g, table)) return;
  const u32 length = g.Call(cr::WStrLen, text);
  const u32 slot = table + 4 * index;
  const u32 object = g.Read<u32>(slot);
  if (length == 0) {
    if (object != 0) {
      DeleteObject(g, object);
      g.Write<u32>(slot, 0);
    }
    return;
  }
  if (object != 0) {
    g.Call(sr::TextSlotSetText, object, text);
    return;
  }
  const u32 made = AllocateIn(g, g.Call(cr::FindHeapForPointer, owner), kTextSlotSize);
  if (made == 0) return;
  g.Write<u32>(made + 4, owner);
  g.Write<u32>(made, title::kTextSlotVtable);
  for (u32 at = 8; at < kTextSlotSize; at += 4) g.Write<u32>(made + at, 0);
  g.Call(sr::TextSlotSetText, made, text);
  g.Call(sr::MakeObjectHandle, made + kTextSlotHandle, index, u8{0});
  g.Write<u32>(slot, made);
}
GUEST_FUNCTION(0x82208FF0, SetObjectText);

// (record {+8 handle, +12 flag byte}, slot index, text, skip): unless the
// skip byte is set, the handle's live object takes the flag byte at +96 and
// the text in its slot; a dead handle changes nothing.
void ApplyFlagByteToHandleTarget(Guest& g, u32 record, u32 index, u32 text, u32 skip) {
  if ((skip & 0xFF) != 0) return;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(record + kFlagRecordHandle));
  if (object == 0) return;
  g.Write<u8>(object + kTargetFlag, g.Read<u8>(record + kFlagRecordByte));
  g.Call(routine::SetObjectText, object, index, text);
}
GUEST_FUNCTION(0x8221C368, ApplyFlagByteToHandleTarget);

}  // namespace corvale::guest::script::tracks
