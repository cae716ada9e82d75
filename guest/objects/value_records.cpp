// Small value records that loadable classes embed: their loads (field by
// field from the archive, older chunk versions included) and their trace and
// describe routines, which hand each field to the compiled-out trace hook.
#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

u32 StreamOfHandle(const Guest& g, u32 handle) { return g.Read<u32>(handle); }
u32 StreamOfReader(const Guest& g, u32 reader) { return StreamOfHandle(g, g.Read<u32>(reader)); }
u32 VersionOfReader(const Guest& g, u32 reader) { return g.Read<u32>(reader + offsetof(core::ChunkReader, version)); }

void Read(Guest& g, u32 stream, u32 destination, s32 count) {
  g.Call(guest::core::routine::BlockStreamRead, stream, destination, count);
}

void Trace(Guest& g, u32 target, u32 value) { g.Call(guest::script::routine::EmptyHook, target, value); }

constexpr u8 kStoredNone = 255;
constexpr u8 kStoredOther = 254;
constexpr u16 kMarkNone = 0xFFFF;
constexpr u16 kMarkOther = 0xFFFE;

u16 WidenMark(u8 stored) {
  if (stored == kStoredNone) return kMarkNone;
  if (stored == kStoredOther) return kMarkOther;
  return stored;
}

}  // namespace

// ---------------------------------------------------------------------------
// IndexTriple, BytePairFloat, PackedEntry (record, chunk reader)

// Version 1 stored single bytes; the marks of the second and third value
// widen to their 16-bit forms, the first value keeps 254 and 255.
void IndexTripleLoad(Guest& g, u32 record, u32 reader) {
  const u32 stream = StreamOfReader(g, reader);
  if (VersionOfReader(g, reader) != 1) {
    for (u32 at = 0; at < 6; at += 2) Read(g, stream, record + at, 2);
    return;
  }
  GuestFrame frame(g, 8);
  const u32 bytes = frame.Locals();
  for (u32 i = 0; i < 3; ++i) Read(g, stream, bytes + i, 1);
  IndexTriple& t = g.At<IndexTriple>(record);
  t.first = g.Read<u8>(bytes);
  t.second = WidenMark(g.Read<u8>(bytes + 1));
  t.third = WidenMark(g.Read<u8>(bytes + 2));
}
GUEST_FUNCTION(0x8209F708, IndexTripleLoad);

void IndexTripleTrace(Guest& g, u32 record, u32 target) {
  const IndexTriple& t = g.At<IndexTriple>(record);
  Trace(g, target, t.first);
  Trace(g, target, t.second);
  Trace(g, target, t.third);
}
GUEST_FUNCTION(0x8209F6B0, IndexTripleTrace);

void BytePairFloatLoad(Guest& g, u32 record, u32 reader) {
  const u32 stream = StreamOfReader(g, reader);
  Read(g, stream, record, 1);
  Read(g, stream, record + 1, 1);
  Read(g, stream, record + offsetof(BytePairFloat, value), 4);
}
GUEST_FUNCTION(0x820A0E40, BytePairFloatLoad);

void BytePairFloatTrace(Guest& g, u32 record, u32 target) {
  Trace(g, target, g.Read<u8>(record));
  Trace(g, target, g.Read<u8>(record + 1));
  Trace(g, target, g.Read<u32>(record + offsetof(BytePairFloat, value)));
}
GUEST_FUNCTION(0x820A0DE8, BytePairFloatTrace);

namespace {

// A 2-byte value shifted into bits 4-15 of a packed field; its top 4 bits
// are lost, the field's low 4 bits stay.
void ReadPacked(Guest& g, u32 stream, u32 field, u32 scratch) {
  Read(g, stream, scratch, 2);
  const u16 value = g.Read<u16>(scratch);
  g.Write<u16>(field, static_cast<u16>((value << 4) | (g.Read<u16>(field) & 0xF)));
}

}  // namespace

void PackedEntryLoad(Guest& g, u32 record, u32 reader) {
  const u32 stream = StreamOfReader(g, reader);
  const u32 version = VersionOfReader(g, reader);
  const u32 bytes = record + offsetof(PackedEntry, bytes);
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  if (version <= 5) {
    for (u32 i = 2; i < 6; ++i) Read(g, stream, bytes + i, 1);
    return;
  }
  if (version == 6) {
    // Four floats truncated to integers (the third as a 64-bit one); each
    // keeps only its low byte.
    for (u32 i = 0; i < 4; ++i) Read(g, stream, scratch + 4 * i, 4);
    EnterScalarFloatMode(g.ctx);
    for (u32 i = 0; i < 4; ++i) {
      const double value = g.Read<float>(scratch + 4 * i);
      const u64 integer = i == 2 ? ConvertToDoublewordTruncated(value) : ConvertToWordTruncated(value);
      g.Write<u8>(bytes + 2 + i, static_cast<u8>(integer));
    }
    return;
  }
  if (version >= 8) Read(g, stream, record, 2);
  ReadPacked(g, stream, record + offsetof(PackedEntry, packed_a), scratch);
  ReadPacked(g, stream, record + offsetof(PackedEntry, packed_b), scratch);
  for (u32 i = 0; i < 6; ++i) Read(g, stream, bytes + i, 1);
  if (version >= 8) Read(g, stream, bytes + 6, 1);
}
GUEST_FUNCTION(0x820A1B48, PackedEntryLoad);

void PackedEntryTrace(Guest& g, u32 record, u32 target) {
  const PackedEntry& e = g.At<PackedEntry>(record);
  Trace(g, target, e.value);
  Trace(g, target, e.packed_a >> 4);
  Trace(g, target, e.packed_b >> 4);
  for (u32 i = 0; i < 7; ++i) Trace(g, target, e.bytes[i]);
}
GUEST_FUNCTION(0x820A1A90, PackedEntryTrace);

}  // namespace corvale::guest::objects

// ---------------------------------------------------------------------------
// Plain serialised records (record, stream handle) and their describes
// (record, visitor)

namespace corvale::guest::objects {

namespace {

// One field of a plain record: `size` bytes at `offset`; a triple of u16 is
// read as one block and described by its count and address.
struct PlainField {
  u32 offset;
  u32 size;
};

constexpr PlainField kByteQuad[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
constexpr PlainField kByteTriple[] = {{0, 1}, {1, 1}, {2, 1}};
constexpr PlainField kTriIndexRecord[] = {{0, 6}, {6, 6}, {12, 2}, {14, 2}};
constexpr PlainField kFiveWordRecord[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 2}, {22, 2}};
constexpr PlainField kWordPair[] = {{0, 4}, {4, 4}};

constexpr u32 kTripleSize = 6;
constexpr u32 kTripleCount = 3;

template <const auto& Fields>
void LoadPlain(Guest& g, u32 record, u32 handle) {
  const u32 stream = StreamOfHandle(g, handle);
  for (const PlainField& f : Fields) Read(g, stream, record + f.offset, static_cast<s32>(f.size));
}

template <const auto& Fields>
void DescribePlain(Guest& g, u32 record, u32 visitor) {
  for (const PlainField& f : Fields) {
    const u32 at = record + f.offset;
    switch (f.size) {
      case 1: Trace(g, visitor, g.Read<u8>(at)); break;
      case 2: Trace(g, visitor, g.Read<u16>(at)); break;
      case 4: Trace(g, visitor, g.Read<u32>(at)); break;
      case kTripleSize: g.CallAt(AddressOf(guest::script::routine::EmptyHook), visitor, kTripleCount, at); break;
      default: break;
    }
  }
}

}  // namespace

GUEST_FUNCTION(0x820A6B68, LoadPlain<kByteQuad>);
GUEST_FUNCTION(0x820A6B00, DescribePlain<kByteQuad>);
GUEST_FUNCTION(0x820A6C48, LoadPlain<kByteTriple>);
GUEST_FUNCTION(0x820A6BF0, DescribePlain<kByteTriple>);
GUEST_FUNCTION(0x820A6F50, LoadPlain<kTriIndexRecord>);
GUEST_FUNCTION(0x820A6EE0, DescribePlain<kTriIndexRecord>);
GUEST_FUNCTION(0x820A7060, LoadPlain<kFiveWordRecord>);
GUEST_FUNCTION(0x820A6FD8, DescribePlain<kFiveWordRecord>);
GUEST_FUNCTION(0x820A7170, LoadPlain<kWordPair>);
GUEST_FUNCTION(0x820A7120, DescribePlain<kWordPair>);

// ---------------------------------------------------------------------------
// The owned-object holder and the embedded array view

// The sized form: the held object's own sized load inside one block; the two
// floats only go to the trace hook.
void OwnedObjectHolderLoad(Guest& g, u32 holder, u32 handle) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 1u);
  const OwnedObjectHolder& h = g.At<OwnedObjectHolder>(holder);
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, u32{h.object});
  Trace(g, reader, g.Read<u32>(holder + offsetof(OwnedObjectHolder, a)));
  Trace(g, reader, g.Read<u32>(holder + offsetof(OwnedObjectHolder, b)));
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820A6E68, OwnedObjectHolderLoad);

void OwnedObjectHolderDestroy(Guest& g, u32 holder) {
  OwnedObjectHolder& h = g.At<OwnedObjectHolder>(holder);
  h.vtable = guest::objects::title::kOwnedObjectHolderVtable;
  if (const u32 object = h.object) {
    g.CallVirtual(object, core::kSlotDeletingDestructor, 1u);
    g.At<OwnedObjectHolder>(holder).object = 0;
  }
  g.At<OwnedObjectHolder>(holder).vtable = title::kInterfaceVtable;
}
GUEST_FUNCTION(0x820A6E00, OwnedObjectHolderDestroy);

void BindEmbeddedArrayView(Guest& g, u32 view) {
  EmbeddedArrayView& v = g.At<EmbeddedArrayView>(view);
  const u32 source = v.source;
  v.data = source + kEmbeddedArrayData;
  v.count = g.Read<u32>(source + kEmbeddedArrayCount);
}
GUEST_FUNCTION(0x820A6EC8, BindEmbeddedArrayView);

}  // namespace corvale::guest::objects
