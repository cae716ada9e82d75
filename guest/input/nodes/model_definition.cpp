// Model definitions (Class44), their part binding records (Class82A6432D)
// and the readers of the model file's bone, locator and item records.
#include <cstring>

#include "guest/input/nodes/model_common.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::nodes {

namespace {

namespace d = definition;
namespace m = model;

// Part binding record fields.
constexpr u32 kRecordOwner = 4, kRecordName = 8, kRecordBones = 48, kRecordItems = 52, kRecordWord = 56,
              kRecordFloatA = 60, kRecordFloatB = 64, kRecordHandleA = 68, kRecordHandleB = 72;
// The last field starts at 72 and takes 4 bytes. Class44BindModel allocates and zeroes this many,
// so a new field must raise it.
constexpr u32 kRecordSize = 76;
// Also the stride of the name arrays. In a part record the name fills bytes 8 to 47, right up to
// the bone name array at 48.
constexpr u32 kNameSize = 40;

void ReadWords(Guest& g, u32 stream, u32 at, u32 count) {
  for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::ChunkReader_ReadU32, stream, at + 4 * i);
}
// Rows lie 16 bytes apart but take three words each, so the words at 12, 28 and 44 keep what they
// held.
void ReadRows(Guest& g, u32 stream, u32 at) {
  for (u32 row = 0; row < 3; ++row) ReadWords(g, stream, at + 16 * row, 3);
}

// The allocator is the object whose address lies at heap + 40. The answer can be 0, and callers
// test for it.
u32 Allocate(Guest& g, u32 heap, u32 size) {
  return g.CallVirtual<u32>(g.Read<u32>(heap + 40), 4, size, 4u, 0u);
}

// Stores a name text into a 40-byte name block: at most 35 characters, the
// length, then the key. The text is taken as it stands, never as a format.
void SetName(Guest& g, u32 block, u32 text) {
  u32 length = 0;
  if (text != 0) {
    while (length < core::kNameMaxLength && g.Read<u8>(text + length) != 0) ++length;
  }
  // Clearing the text first ends it with a zero and removes the old name's tail: "arm" written
  // over "shoulder" would otherwise read "armulder".
  std::memset(g.Host(block), 0, core::kNameTextSize);
  if (length != 0) std::memmove(g.Host(block), g.Host(text), length);
  g.Write<s16>(block + 36, static_cast<s16>(length));
  // The key is updated last, once the text and length it belongs to are in place.
  g.Call(guest::core::routine::ObjectNameUpdateKey, block);
}

// Copies text, length and key together, so the key needs no update afterwards.
void CopyName(Guest& g, u32 to, u32 from) { std::memmove(g.Host(to), g.Host(from), kNameSize); }

void LogOutOfRange(const char* what) {
  GUEST_LOG_ONCE(kWarning, "corvale: a model part names a {} the model does not have; the fixed name is used", what);
}

}  // namespace

void detail::VisitMember(Guest& g, u32 object, u32 target, u32 mask, u32 callback, u32 argument, u32 extra) {
  const u32 shared = g.Call(guest::core::routine::SharedBaseDynamicCast, target);
  // The cast is tested first because the word at 56 holds marks in shared objects alone; in a part
  // record it is an ordinary field that starts at 10. The top 12 bits count: mask 0x00100000
  // matches a word of 0x00300000, while a mask of 0x000FFFFF matches nothing and the target is
  // walked.
  if (shared != 0 && (g.Read<u32>(target + 56) & mask & 0xFFF00000u) != 0) {
    if (callback != 0) g.CallAt(callback, object, target, argument);
    return;
  }
  // The visited object is passed on as the parent of its target's own walk.
  g.CallVirtual(target, 11, mask, object, callback, argument, extra);
}

// The calls must keep this order, since they take their values from the stream one after another.
// The name lands at 80, where PartRecordFillFromModel looks for it. Note that the word reader
// takes the stream first and the placement reader takes it last.
void ReadBoneRecord(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::ChunkReader_ReadU32, stream, record);
  g.Call(guest::world::routine::PlacementReadPosition, record + 16, stream);
  g.Call(guest::core::routine::ObjectNameReadFromChunk, record + 80, stream);
}
GUEST_FUNCTION(0x82118948, ReadBoneRecord);

// The name comes first in the record, which lets Class44BindModel use the record's address as the
// name text. The three rows at 112 end within the 160-byte record.
void ReadLocatorRecord(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::ObjectNameReadFromChunk, record, stream);
  g.Call(guest::core::routine::ChunkReader_ReadU32, stream, record + 40);
  g.Call(guest::world::routine::PlacementReadPosition, record + 48, stream);
  ReadRows(g, stream, record + 112);
}
GUEST_FUNCTION(0x821189A8, ReadLocatorRecord);

// Values are read back to back but stored with gaps: the word reads leave the bytes at 184 to 191,
// 204 to 207 and 220 to 223 alone.
void ReadItemRecord(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::ObjectNameReadFromChunk, record, stream);
  g.Call(guest::core::routine::ChunkReader_ReadU32, stream, record + 40);
  g.Call(guest::world::routine::PlacementReadPosition, record + 48, stream);
  g.Call(guest::world::routine::PlacementReadPosition, record + 112, stream);
  ReadWords(g, stream, record + 176, 2);
  ReadWords(g, stream, record + 192, 3);
  ReadWords(g, stream, record + 208, 3);
  g.Call(guest::core::routine::ChunkReaderReadBool, stream, record + 224);
}
GUEST_FUNCTION(0x82118A10, ReadItemRecord);

// Brings a definition's arrays into line with its model: locator names, one binding record for
// each part, and a map from the definition's bone names to the model's bones. It can run again on
// a bound definition, because the companion and existing part records are kept and their names are
// written anew.
void Class44BindModel(Guest& g, u32 definition, u32 heap) {
  if (g.Read<u32>(definition + d::kCompanion) == 0) {
    const u32 companion = Allocate(g, heap, 28);
    if (companion != 0) {
      // Seven words fill the 28 bytes; the fourth is the companion's own address. If the
      // allocation gave 0, the field stays 0 and the next bind tries again.
      const u32 words[7] = {guest::input::title::kClass569Vtable, definition, 0, companion, 1, 0, 0};
      for (u32 i = 0; i < 7; ++i) g.Write<u32>(companion + 4 * i, words[i]);
    }
    g.Write<u32>(definition + d::kCompanion, companion);
  }
  const u32 model_object = detail::ResolveAt(g, definition + d::kModel);
  if (model_object == 0) {
    // Without a live model the locators and parts are emptied, while the names and the bone map
    // stay as they are.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, definition + d::kLocators, 0u);
    g.Call(guest::core::routine::ResizeOwnedPtrArray, definition + d::kParts, 0u);
    return;
  }
  // A model with this bit set leaves the definition's arrays untouched; the companion has already
  // been made by then.
  if ((g.Read<u32>(model_object + offsetof(ModelDefinition, flags)) & 0x8) != 0) return;

  const u32 locators = g.Read<u32>(model_object + offsetof(ModelDefinition, locators));
  g.Call(guest::core::routine::ResizeOwnedPtrArray, definition + d::kLocators, core::CountedArrayCount(g, locators));
  // Read after the resize, and the loop takes its count from this array, so it stays within what
  // the resize produced.
  const u32 named = g.Read<u32>(definition + d::kLocators);
  for (u32 i = 0; i < core::CountedArrayCount(g, named); ++i) {
    const u32 element = g.Read<u32>(named + 4 * i);
    if (element != 0) SetName(g, element + 32, locators + m::kLocatorSize * i);
  }

  const u32 parts = g.Read<u32>(model_object + offsetof(ModelDefinition, parts));
  g.Call(guest::core::routine::ResizeOwnedPtrArray, definition + d::kParts, core::CountedArrayCount(g, parts));
  const u32 records = g.Read<u32>(definition + d::kParts);
  for (u32 i = 0; i < core::CountedArrayCount(g, records); ++i) {
    u32 element = g.Read<u32>(records + 4 * i);
    if (element == 0) {
      element = Allocate(g, heap, kRecordSize);
      if (element != 0) {
        // Zeroing gives the record empty name arrays and null handles, which the fill and the
        // member walk rely on.
        std::memset(g.Host(element), 0, kRecordSize);
        g.Write<u32>(element, guest::input::title::kPartRecordVtable);
        g.Write<u32>(element + kRecordOwner, definition);
        g.Write<s32>(element + kRecordWord, 10);
        // The two floats are moved as raw words, so their bits arrive unchanged.
        g.Write<u32>(element + kRecordFloatA, g.Read<u32>(guest::core::title::kDepthOffsetScale2));
        g.Write<u32>(element + kRecordFloatB, g.Read<u32>(guest::core::title::kDepthOffsetScale1));
      }
      // Stored even when the allocation gave 0: the slot then stays null, the fill is skipped, and
      // a later bind tries again.
      g.Write<u32>(g.Read<u32>(definition + d::kParts) + 4 * i, element);
    }
    if (element != 0) g.Call(guest::input::routine::PartRecordFillFromModel, element, model_object, i);
  }

  const u16 fill = 0;
  GuestFrame frame(g, 16);
  // The resize takes its fill value by guest address, so the zero has to lie in guest memory.
  g.Write<u16>(frame.Locals(), fill);
  const u32 names = g.Read<u32>(definition + d::kNames);
  const u32 count = core::CountedArrayCount(g, names);
  g.Call(guest::input::routine::U16ArrayResize, definition + d::kBoneMap, count, frame.Locals());
  const u32 map = g.Read<u32>(definition + d::kBoneMap);
  // A map the resize could not make holds fewer entries: write only those.
  const u32 entries = core::CountedArrayCount(g, map) < count ? core::CountedArrayCount(g, map) : count;
  for (u32 i = 0; i < entries; ++i) {
    const s32 bone = g.Call(guest::render::routine::FindResourceEntryByName, model_object, names + kNameSize * i, 0u);
    // Entries are 16 bits wide, so an answer of -1 is stored as 0xFFFF. Entry 3 pairs the name at
    // byte 120 with the map word at byte 6.
    g.Write<u16>(map + 2 * i, static_cast<u16>(bone));
  }
}
GUEST_FUNCTION(0x82119C08, Class44BindModel);

// One name list of a part binding record: for each index of the part's list,
// the name of that model record, or the fixed text for an index outside the
// records (a negative item index means "none"; any other miss is logged).
struct NameSource {
  // The first three are byte offsets: of the index list in the part, of the name array in the
  // binding record, and of the records in the model. Stride and name_offset then locate a name:
  // for bones, index 2 gives 2 * 128 + 80 = 336.
  u32 list_field, record_field, records_field, stride, name_offset;
  const char* what;
  bool negative_means_none;
};

void FillNames(Guest& g, u32 record, u32 model_object, u32 part, u32 empty, const NameSource& source) {
  const u32 list = g.Read<u32>(part + source.list_field);
  // The array gets one name for each list index, and the blank name at empty is handed over for
  // the resize to use.
  g.Call(guest::input::routine::RawArray40Resize, record + source.record_field, core::CountedArrayCount(g, list), empty);
  const u32 records = g.Read<u32>(model_object + source.records_field);
  const u32 names = g.Read<u32>(record + source.record_field);
  // Both counts are checked because the resized array may be shorter than the list.
  for (u32 j = 0; j < core::CountedArrayCount(g, names) && j < core::CountedArrayCount(g, list); ++j) {
    // Read as signed so that a negative index is told apart from one past the end; the unsigned
    // compare below then sees no negative value.
    const s32 index = g.Read<s32>(list + 4 * j);
    if (index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, records)) {
      CopyName(g, names + kNameSize * j, records + source.stride * static_cast<u32>(index) + source.name_offset);
    } else {
      if (index >= 0 || !source.negative_means_none) LogOutOfRange(source.what);
      SetName(g, names + kNameSize * j, guest::core::title::kNoObjectText);
    }
  }
}

// Copies the part's name and resolves its bone and item indices into names, so the record refers
// to them by name instead of by position in the model. The index must be below the model's part
// count, because the part's address is formed from it directly; Class44BindModel sizes its loop
// accordingly.
void PartRecordFillFromModel(Guest& g, u32 record, u32 model_object, u32 index) {
  const u32 part = g.Read<u32>(model_object + offsetof(ModelDefinition, parts)) + sizeof(ModelPart) * index;
  SetName(g, record + kRecordName, part);
  GuestFrame frame(g, kNameSize);
  const u32 empty = frame.Locals();
  // An all-zero block is a blank name with length 0. It is passed by address, so the frame must
  // stay open through both fills.
  std::memset(g.Host(empty), 0, kNameSize);
  FillNames(g, record, model_object, part, empty,
            {offsetof(ModelPart, bones), kRecordBones, offsetof(ModelDefinition, bones), m::kBoneSize, 80, "bone", false});
  // Item names start their records, unlike bone names at 80, and a negative item index is accepted
  // without a log line.
  FillNames(g, record, model_object, part, empty,
            {offsetof(ModelPart, items), kRecordItems, offsetof(ModelDefinition, items), m::kItemSize, 0, "item", true});
}
GUEST_FUNCTION(0x821194E0, PartRecordFillFromModel);

// Reports the definition itself, then its model, the handle array and the three pointer arrays.
// Array addresses are read once before their loops, unlike in the hub's walk, so the arrays have
// to stay in place while callbacks run; the counts are read again on each turn.
void Class44VisitMembers(Guest& g, u32 definition, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra) {
  g.CallAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), definition, mask, parent, callback, argument, extra);
  if (const u32 target = detail::ResolveAt(g, definition + d::kModel); target != 0) {
    detail::VisitMember(g, definition, target, mask, callback, argument, extra);
  }
  const u32 handles = g.Read<u32>(definition + d::kHandles);
  for (u32 i = 0; i < core::CountedArrayCount(g, handles); ++i) {
    if (const u32 target = detail::ResolveAt(g, handles + 4 * i); target != 0) {
      detail::VisitMember(g, definition, target, mask, callback, argument, extra);
    }
  }
  // These arrays hold addresses, not handles, so an element is tested for null but not resolved.
  for (const u32 field : {d::kLocators, d::kParts, d::kThird}) {
    const u32 array = g.Read<u32>(definition + field);
    for (u32 i = 0; i < core::CountedArrayCount(g, array); ++i) {
      if (const u32 element = g.Read<u32>(array + 4 * i); element != 0) {
        detail::VisitMember(g, definition, element, mask, callback, argument, extra);
      }
    }
  }
}
GUEST_FUNCTION(0x82119738, Class44VisitMembers);

void PartRecordVisitMembers(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra) {
  // The record is reported under its parent, while the targets of its two handles are visited with
  // the record as their parent.
  if (callback != 0) g.CallAt(callback, parent, record, argument);
  for (const u32 field : {kRecordHandleA, kRecordHandleB}) {
    if (const u32 target = detail::ResolveAt(g, record + field); target != 0) {
      detail::VisitMember(g, record, target, mask, callback, argument, extra);
    }
  }
}
GUEST_FUNCTION(0x821190F8, PartRecordVisitMembers);

// The buffer needs room for 36 bytes: up to 35 characters and the ending zero.
u32 PartRecordGetName(Guest& g, u32 record, u32 buffer) { return g.Call(guest::core::routine::StrCpy, buffer, record + kRecordName); }
GUEST_FUNCTION(0x821190E8, PartRecordGetName);

// Frees the two name arrays but not the record's own memory. The objects behind its two handles
// are left alone, as the record merely refers to them.
void PartRecordDestroy(Guest& g, u32 record) {
  g.Write<u32>(record, guest::input::title::kPartRecordVtable);
  g.Call(guest::core::routine::FreeCountedArray, record + kRecordItems);
  g.Call(guest::core::routine::FreeCountedArray, record + kRecordBones);
  g.Write<u32>(record, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82119490, PartRecordDestroy);

void Class44Destroy(Guest& g, u32 definition) {
  g.Write<u32>(definition, guest::input::title::kClass44Vtable);
  if (const u32 companion = g.Read<u32>(definition + d::kCompanion); companion != 0) {
    // The companion holds the definition's address, so it is destroyed while the definition's
    // arrays still exist.
    g.CallVirtual(companion, 9, 1u);
    g.Write<u32>(definition + d::kCompanion, 0);
  }
  g.Call(guest::core::routine::FreeCountedArray, definition + d::kBoneMap);
  g.Call(guest::core::routine::FreeCountedArray, definition + d::kNames);
  // These three arrays own their elements, so the elements go with them. The bone map, names and
  // handles are plain values, for which freeing the array is enough.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, definition + d::kThird);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, definition + d::kParts);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, definition + d::kLocators);
  g.Call(guest::core::routine::FreeCountedArray, definition + d::kHandles);
  // The base vtable is set once the class's own members are gone, before the base destruction
  // runs.
  g.Write<u32>(definition, guest::core::title::kRootClassAVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, definition);
}
GUEST_FUNCTION(0x82119698, Class44Destroy);

}  // namespace corvale::guest::input::nodes
