// Loads of three small record levels (an owned object with words, a
// string, an owned array with words) and of the flag-word and scale levels built on them, whose older chunks
// nest the current body inside an inner chunk.
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

using classes::FieldKind;

// The parameter list follows the step slot of the field table, so the unused positions stay
// unnamed. Only the record's address and the open reader matter here.
void LoadArrayAt8(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + 8), reader);
}

// The owned object at +8, made in the heap that holds the record and owned
// by it.
void LoadObjectAt8(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  // The heap is looked up from the record's own address, so the child lands beside its owner
  // whichever heap the record came from.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  g.Call(guest::core::routine::CreateAndLoadObject, reader, heap, object, object + 8);
}

constexpr classes::LoadField kObjectAndWordsFields[] = {
    {.kind = FieldKind::kStep, .step = &LoadObjectAt8},
    {.offset = 12},
    {.offset = 16},
};
// Only version 1 is in range, and the object step stands before the two words, as the object
// precedes them in the chunk.
constexpr classes::LoadTableRow kObjectAndWordsLoad{.version = 1, .first = 1, .last = 1, .fields = kObjectAndWordsFields};

constexpr classes::LoadField kStringFields[] = {{.offset = 8, .kind = FieldKind::kName}};
constexpr classes::LoadTableRow kStringRecordLoad{.version = 1, .first = 1, .last = 1, .fields = kStringFields};

// Versions 3 and 4 carried one and two words that are dropped; 5 keeps the
// two and adds +16; 7 adds +20.
constexpr classes::LoadField kArrayAndWordsFields[] = {
    {.kind = FieldKind::kStep, .step = &LoadArrayAt8},
    {.kind = FieldKind::kDiscardWord, .first = 3, .last = 5},
    {.kind = FieldKind::kDiscardWord, .first = 4, .last = 5},
    {.offset = 16, .first = 5},
    {.offset = 20, .first = 7},
};
// Both ends of a range count. Version 4 gives the array and two dropped words; version 5 the
// array, two dropped words and +16; version 6 the array and +16; version 7 adds +20.
constexpr classes::LoadTableRow kArrayAndWordsLoad{.version = 7, .first = 3, .last = 7, .fields = kArrayAndWordsFields};

// The version stored in the reader, so it has a meaning only after Begin on that same reader.
u32 Version(Guest& g, u32 reader) { return g.Read<u32>(reader + classes::kChunkReaderVersionOffset); }
void Begin(Guest& g, u32 reader, u32 handle, u32 version) {
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle), version, u8{1});
}
void End(Guest& g, u32 reader) { g.Call(guest::core::routine::ChunkReaderEnd, Ptr<core::ChunkReader>(reader)); }
// The word is written to a guest address, so even a word that is dropped needs guest memory to
// land in.
void ReadWord(Guest& g, u32 reader, u32 to) { g.Call(guest::core::routine::ChunkReader_ReadU32, reader, to); }

}  // namespace

GUEST_VERSIONED_LOAD(0x820CB3E0, kObjectAndWordsLoad);  // ObjectAndWordsRecord::Load
GUEST_VERSIONED_LOAD(0x820CCBF0, kStringRecordLoad);   // StringRecord::Load
GUEST_VERSIONED_LOAD(0x820CCD20, kArrayAndWordsLoad);  // ArrayAndWordsRecord::Load

// StringRecord::LoadSized (record, handle): the block is passed over.
void StringRecordLoadSized(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(handle), 1u);
  // Nothing is read between the two calls; the end call alone deals with the block's contents.
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820CCBA8, StringRecordLoadSized);

// ArrayAndWordsRecord::LoadSized (record, handle): the polymorphic array at
// +8; the words are not in the block.
void ArrayAndWordsRecordLoadSized(Guest& g, u32 record, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(handle), 7u);
  // The chunked load of this array uses LoadOwnedPtrArray instead, so the two forms are not
  // interchangeable.
  g.Call(guest::core::routine::LoadPolymorphicArray, record + 8, reader.address);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820CCCC0, ArrayAndWordsRecordLoadSized);

namespace {
// Bit 0 and bit 1 are what the chunks before inner version 6 carried as two separate bools.
inline constexpr u32 kFlagWord = 48;
inline constexpr u32 kOwner = 4;
inline constexpr u32 kOwnerLegacyWord = 16;
inline constexpr u32 kScale = 28;
}  // namespace

// FlagWordRecord::Load (object, handle, context) -> 1 loaded, 0 failed. A
// failed chunk seeks to its end and closes every chunk opened.
u32 FlagWordRecordLoad(Guest& g, u32 object, u32 handle, u32 context) {
  // Room for two chunk readers and a scratch area that takes the words and bools read only to be
  // dropped or converted.
  GuestFrame frame(g, 2 * classes::kChunkReaderSize + 16);
  const u32 outer = frame.Locals(), inner = outer + classes::kChunkReaderSize, scratch = inner + classes::kChunkReaderSize;
  Begin(g, outer, handle, 9);
  const u32 v = Version(g, outer);
  if (v < 1 || v > 9) {
    classes::SkipChunkToEnd(g, outer);
    return 0;
  }
  // The current layout has no inner chunk: the string level is loaded straight from the handle,
  // then the flag word follows in the outer chunk.
  if (v == 9) {
    if ((g.Call(guest::world::routine::StringRecordLoad, object, handle, context) & 0xFF) == 0) {
      classes::SkipChunkToEnd(g, outer);
      return 0;
    }
    ReadWord(g, outer, object + kFlagWord);
    End(g, outer);
    return 1;
  }
  Begin(g, inner, handle, 8);
  // The inner chunk has its own version, and from here on w alone picks the layout; v only told
  // that an inner chunk exists.
  const u32 w = Version(g, inner);
  // The range test comes first, so the string level is not touched when the inner version is
  // unknown. On failure the inner chunk is left before the outer one is ended.
  if (w < 1 || w > 8 || (g.Call(guest::world::routine::StringRecordLoad, object, handle, context) & 0xFF) == 0) {
    classes::SkipChunkToEnd(g, inner);
    End(g, outer);
    return 0;
  }
  if (w == 8) {
    ReadWord(g, inner, object + kFlagWord);
  } else {
    // Versions 1 to 3 skip 3 + 1 + 1 = 5 words, and versions 4 to 7 skip 3 + 2 + 1 + 1 + 1 = 8.
    const u32 skipped = 3 + (w >= 4 ? 2 : 0) + 1 + (w >= 4 ? 1 : 0) + 1;
    for (u32 i = 0; i < skipped; ++i) ReadWord(g, inner, scratch);
    if (w <= 6) {
      // Read even when there is no owner, since the stream must move past it to reach the flags.
      ReadWord(g, inner, scratch);
      // The legacy word goes to the owner; a record without one has none to fix.
      const u32 owner = g.Read<u32>(object + kOwner);
      // Only an owner word equal to 1 is replaced; another value stays as it is. The copy has to
      // happen before the next read reuses scratch.
      if (owner != 0 && g.Read<u32>(owner + kOwnerLegacyWord) == 1) g.Write<u32>(owner + kOwnerLegacyWord, g.Read<u32>(scratch));
    }
    // Version 6 has both the legacy word and a whole flag word; version 7 has the flag word alone.
    if (w >= 6) {
      ReadWord(g, inner, object + kFlagWord);
    } else {
      // Version 1 has no bools, so both stay 0 and the flag word is written as 0.
      u8 b1 = 0, b2 = 0;
      if (w >= 2) {
        g.Call(guest::core::routine::ChunkReaderReadBool, inner, scratch);
        b1 = g.Read<u8>(scratch);
        g.Call(guest::core::routine::ChunkReaderReadBool, inner, scratch);
        b2 = g.Read<u8>(scratch);
      }
      // Version 3 drops one bool, version 4 two and version 5 three, after the two that are kept.
      const u32 dropped = (w >= 3 ? 1 : 0) + (w >= 5 ? 1 : 0) + (w >= 4 ? 1 : 0);
      for (u32 i = 0; i < dropped; ++i) g.Call(guest::core::routine::ChunkReaderReadBool, inner, scratch);
      // The first bool becomes bit 0 and the second bit 1: false then true gives 2, both true give
      // 3.
      g.Write<u32>(object + kFlagWord, (b2 != 0 ? 2u : 0u) | (b1 != 0 ? 1u : 0u));
    }
  }
  End(g, inner);
  End(g, outer);
  return 1;
}
GUEST_FUNCTION(0x820CEF40, FlagWordRecordLoad);

void FlagWordRecordLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(handle), 9u);
  // The string level opens its own sized block from the same handle, inside this one. The flag
  // word is not read in this form.
  g.Call(guest::world::routine::StringRecordLoadSized, object, handle);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820CEEE0, FlagWordRecordLoadSized);

// ScaleRecord::Load (object, handle, context) -> 1 loaded, 0 failed.
u32 ScaleRecordLoad(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals(), inner = outer + classes::kChunkReaderSize;
  Begin(g, outer, handle, 7);
  const u32 v = Version(g, outer);
  if (v < 2 || v > 7) {
    classes::SkipChunkToEnd(g, outer);
    return 0;
  }
  u32 reader = outer;
  // Outer versions 2 to 6 wrap the body in an inner chunk, which must be exactly version 6.
  if (v < 7) {
    Begin(g, inner, handle, 6);
    if (Version(g, inner) != 6) {
      classes::SkipChunkToEnd(g, inner);
      End(g, outer);
      return 0;
    }
    // From here reader is the chunk that holds the body, so both layouts share the code below.
    reader = inner;
  }
  if ((g.Call(guest::world::routine::ArrayAndWordsRecordLoad, object, handle, context) & 0xFF) == 0) {
    classes::SkipChunkToEnd(g, reader);
    // In the nested layout the skip covers the inner chunk only, so the outer one still has to be
    // ended.
    if (reader != outer) End(g, outer);
    return 0;
  }
  // The scale follows the array level in the same chunk, so it can be read only after that level
  // has loaded.
  ReadWord(g, reader, object + kScale);
  if (reader != outer) End(g, inner);
  End(g, outer);
  return 1;
}
GUEST_FUNCTION(0x820CF270, ScaleRecordLoad);

void ScaleRecordLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(handle), 7u);
  // Only the array level is loaded here; the scale at +28 is left untouched.
  g.Call(guest::world::routine::ArrayAndWordsRecordLoadSized, object, handle);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820CF210, ScaleRecordLoadSized);

}  // namespace corvale::guest::world
