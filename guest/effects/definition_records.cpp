// Loadable definition records: ClassD7E6D82A (Load, copy, deleting
// destructor), Class776 (constructor and Load of versions 1 to 8), Class46
// (Load, deleting destructor and copy) and Class82A6432D (creator and copy).
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/definition_classes.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
using members::Kind;

constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);
constexpr u32 kBaseLoad = AddressOf(guest::core::routine::LoadNameAndFlags);

u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }
u32 Tell(Guest& g, u32 reader) { return g.Call(guest::core::routine::Stream_Tell, StreamOf(g, reader)); }
void SkipBytes(Guest& g, u32 reader, u32 bytes) {
  g.Call(guest::core::routine::Stream_Seek, StreamOf(g, reader), Tell(g, reader) + bytes);
}
u32 ReadWord(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

// ---- ClassD7E6D82A -------------------------------------------------------------------------

inline constexpr u32 kSlots = 100, kSlotCount = 5;

// The slot count and slots, then the float: the member holds five slots, so
// at most five are read and the words of any more are passed over. A count
// whose words the rest of the file cannot hold moves the stream to the
// chunk's end and reads no slot and no float. A count of 0 or below reads
// no slot.
void ReadSlotsAndFloat(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  const s32 n = static_cast<s32>(ReadWord(g, reader));
  if (n > 0 && !core::CountFitsInFile(g, reader, static_cast<u32>(n), 4)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a slot count of {} at {:08X} does not fit its file; the chunk is skipped", n, object);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  const u32 count = n > 0 ? static_cast<u32>(n) : 0;
  for (u32 i = 0; i < std::min(count, kSlotCount); ++i) {
    g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kSlots + 4 * i);
  }
  if (count > kSlotCount) SkipBytes(g, reader, 4 * (count - kSlotCount));
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + 120);
}

constexpr LoadField kClassD7E6D82AFields[] = {
    {.offset = 88},
    {.offset = 92, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.offset = 96, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::LoadFloatArray)},
    {.kind = FieldKind::kStep, .step = ReadSlotsAndFloat},
};
constexpr LoadTableRow kClassD7E6D82ALevel{.version = 1,
                                           .first = 1,
                                           .last = 1,
                                           .base_load = kBaseLoad,
                                           .fields = kClassD7E6D82AFields,
                                           .after_load = classes::BindAfterLoad<0>};

GUEST_MEMBER_TABLE(kClassD7E6D82ATable, {.size = 124, .head = 88, .members = {{
    {88, Kind::kU32},
    {92, Kind::kCountedArray, 4, 0, AddressOf(guest::script::routine::PointerArrayAssign), kFree},
    {96, Kind::kCountedArray, 4, 0, AddressOf(guest::input::routine::FloatArrayAssign), kFree},
    {kSlots, Kind::kRecord, 4 * kSlotCount, 0, 0, 0, {.plain = true}},
    {120, Kind::kF32},
}}});

// ---- Class776 ------------------------------------------------------------------------------

inline constexpr u32 kIntegers = 112;

// Version 6 holds the integer list as floats: each is scaled by the title's
// integer at its address (as a float, in single precision) and truncated
// toward zero with saturation (NaN gives -2^31). A count the rest of the
// file cannot hold empties the list and moves the stream to the chunk's end.
void ReadScaledIntegers(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  const u32 slot = object + kIntegers;
  const s32 n = static_cast<s32>(ReadWord(g, reader));
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals(), value = fill + 4;
  g.Write<u32>(fill, 0);
  if (n > 0 && !core::CountFitsInFile(g, reader, static_cast<u32>(n), 4)) {
    GUEST_LOG_ONCE(kWarning, "corvale: an integer count of {} at {:08X} does not fit its file; the chunk is skipped", n, object);
    g.Call(guest::world::routine::PointerArraySetCountAt, slot, 0, fill);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  g.Call(guest::world::routine::PointerArraySetCountAt, slot, std::max(n, 0), fill);
  const u32 data = g.Read<u32>(slot);
  const u32 held = CountedArrayCount(g, data);
  const float scale = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  for (u32 i = 0; i < static_cast<u32>(std::max(n, 0)); ++i) {
    g.Call(guest::core::routine::ChunkReader_ReadU32, reader, value);
    if (i >= held) continue;
    const double product = MultiplySingle(g.Read<float>(value), scale);
    g.Write<u32>(data + 4 * i, static_cast<u32>(ConvertToWordTruncated(product)));
  }
}

constexpr u32 kOwnedArrayLoad = AddressOf(guest::core::routine::LoadOwnedPtrArray);

constexpr LoadField kClass776Fields[] = {
    {.offset = 88},
    {.offset = 96, .kind = FieldKind::kMemberReader, .routine = kOwnedArrayLoad},
    {.offset = 104},
    {.offset = 108, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::LoadFloatArray)},
    {.offset = kIntegers, .kind = FieldKind::kMemberReader, .first = 7, .routine = AddressOf(guest::render::routine::LoadPointerArrayRaw)},
    {.kind = FieldKind::kStep, .first = 6, .last = 6, .step = ReadScaledIntegers},
    {.kind = FieldKind::kStep, .first = 1, .last = 2, .step = classes::PassOverRestOfChunk},
    {.offset = 116, .kind = FieldKind::kMemberReader, .first = 3, .routine = kOwnedArrayLoad},
    {.offset = 124, .kind = FieldKind::kTitleWord, .first = 3, .last = 3, .routine = guest::core::title::kShapeParameterC},
    {.offset = 128, .kind = FieldKind::kTitleWord, .first = 3, .last = 3, .routine = guest::objects::title::kFloat2408},
    {.offset = 124, .first = 4},
    {.offset = 128, .first = 4},
    {.offset = 132, .first = 8},
    {.offset = 92, .first = 5},
    {.offset = 140, .kind = FieldKind::kMemberReader, .first = 7, .routine = AddressOf(guest::render::routine::LoadVec3Array)},
};
constexpr LoadTableRow kClass776Level{.version = 8, .first = 1, .last = 8, .base_load = kBaseLoad, .fields = kClass776Fields};

// ---- Class46 -------------------------------------------------------------------------------

inline constexpr u32 kRecordCount = 96, kByteCount = 98, kRecordSwitch = 103;

// Reads `count` elements of `width` bytes into the array at `slot` when the
// array holds them; the size is taken in 64 bits.
void ReadElements(Guest& g, u32 object, u32 slot, u32 reader, s32 count, u32 width) {
  if (count <= 0) return;
  const u32 data = g.Read<u32>(object + slot);
  const u64 bytes = u64{static_cast<u32>(count)} * width;
  if (CountedArrayCount(g, data) != static_cast<u32>(count)) {
    SkipBytes(g, reader, static_cast<u32>(bytes));
    return;
  }
  g.Call(guest::core::routine::BlockStreamRead, StreamOf(g, reader), data, static_cast<s32>(bytes));
}

// Everything after the four switches. The counts of the first four arrays
// and of the 4-byte records are taken signed (a negative count empties its
// array and reads nothing) and sized in 64 bits; counts whose bytes the rest
// of the file cannot hold empty every array they size and move the stream to
// the chunk's end.
void ReadClass46Arrays(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  const s32 a = static_cast<s32>(ReadWord(g, reader));
  const s32 b = static_cast<s32>(ReadWord(g, reader));
  const s32 c = static_cast<s32>(ReadWord(g, reader));
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + 104);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + 108);
  const s32 k = g.Read<s16>(object + kByteCount);
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(fill + i, 0);
  const auto positive = [](s32 n) { return static_cast<u64>(std::max(n, 0)); };
  const u64 wanted = positive(k) + 8 * positive(a) + 6 * positive(b) + 6 * positive(c);
  const bool fits = wanted <= u64{0xFFFFFFFF} && core::CountFitsInFile(g, reader, static_cast<u32>(wanted), 1);
  const auto count = [&](s32 n) { return fits ? std::max(n, 0) : 0; };
  g.Call(guest::render::routine::ByteArrayResize, object + 112, count(k), 0u);
  g.Call(guest::world::routine::Array8Resize, object + 116, count(a), fill);
  g.Call(guest::render::routine::Array6Resize, object + 120, count(b), fill);
  g.Call(guest::render::routine::Array6Resize, object + 124, count(c), fill);
  if (!fits) {
    GUEST_LOG_ONCE(kWarning, "corvale: array counts at {:08X} do not fit their file; the chunk is skipped", object);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  ReadElements(g, object, 112, reader, k, 1);
  ReadElements(g, object, 116, reader, a, 8);
  ReadElements(g, object, 120, reader, b, 6);
  ReadElements(g, object, 124, reader, c, 6);
  for (const u32 list : {128u, 132u, 136u}) g.Call(guest::script::routine::ChunkReaderReadU16Array, object + list, reader);
  // The 4-byte records, only with switch 4 set.
  const s32 r = g.Read<u8>(object + kRecordSwitch) != 0 ? g.Read<s16>(object + kRecordCount) : 0;
  const bool records_fit = r <= 0 || core::CountFitsInFile(g, reader, static_cast<u32>(r), 4);
  g.Call(guest::world::routine::ResizeArray4, object + 140, records_fit ? std::max(r, 0) : 0, fill);
  if (!records_fit) {
    GUEST_LOG_ONCE(kWarning, "corvale: a record count at {:08X} does not fit its file; the chunk is skipped", object);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  ReadElements(g, object, 140, reader, r, 4);
  g.Call(guest::render::routine::LoadByteArray, object + 144, reader);
  g.Call(guest::script::routine::ChunkReaderReadU16Array, object + 148, reader);
}

constexpr LoadField kClass46Fields[] = {
    {.offset = 92},
    {.offset = 88},
    {.offset = kRecordCount, .kind = FieldKind::kRaw2},
    {.offset = kByteCount, .kind = FieldKind::kRaw2},
    {.offset = 100, .kind = FieldKind::kBool},
    {.offset = 101, .kind = FieldKind::kBool},
    {.offset = 102, .kind = FieldKind::kBool},
    {.offset = kRecordSwitch, .kind = FieldKind::kBool},
    {.kind = FieldKind::kStep, .step = ReadClass46Arrays},
};
constexpr LoadTableRow kClass46Level{.version = 3, .first = 3, .last = 3, .base_load = kBaseLoad, .fields = kClass46Fields};

constexpr u32 kU16Assign = AddressOf(guest::input::routine::U16ArrayAssign);
constexpr u32 kByteAssign = AddressOf(guest::render::routine::ByteArrayAssign);
constexpr u32 kTripleAssign = AddressOf(guest::input::routine::U16TripleArrayAssign);
GUEST_MEMBER_TABLE(kClass46Table, {.size = 152, .vtable = guest::input::title::kVtable_82006178, .head = 88, .members = {{
    {88, Kind::kU32},
    {92, Kind::kU32},
    {96, Kind::kU16},
    {98, Kind::kU16},
    {100, Kind::kU8},
    {101, Kind::kU8},
    {102, Kind::kU8},
    {103, Kind::kU8},
    {104, Kind::kU32},
    {108, Kind::kU32},
    {112, Kind::kCountedArray, 1, 0, kByteAssign, kFree},
    {116, Kind::kCountedArray, 8, 0, AddressOf(guest::world::routine::AssignArray8), kFree},
    {120, Kind::kCountedArray, 6, 0, kTripleAssign, kFree},
    {124, Kind::kCountedArray, 6, 0, kTripleAssign, kFree},
    {128, Kind::kCountedArray, 2, 0, kU16Assign, kFree},
    {132, Kind::kCountedArray, 2, 0, kU16Assign, kFree},
    {136, Kind::kCountedArray, 2, 0, kU16Assign, kFree},
    {140, Kind::kCountedArray, 4, 0, AddressOf(guest::input::routine::U16PairArrayAssign), kFree},
    {144, Kind::kCountedArray, 1, 0, kByteAssign, kFree},
    {148, Kind::kCountedArray, 2, 0, kU16Assign, kFree},
}}});

// ---- Class82A6432D -------------------------------------------------------------------------

constexpr u32 kRecord40Assign = AddressOf(guest::input::routine::RawArray40Assign);
GUEST_MEMBER_TABLE(kClass82A6432DTable, {.size = 76, .vtable = guest::input::title::kPartRecordVtable, .head = 8, .members = {{
    {8, Kind::kRecord, 40, 0, 0, 0, {.plain = true}},
    {48, Kind::kCountedArray, 40, 0, kRecord40Assign, kFree},
    {52, Kind::kCountedArray, 40, 0, kRecord40Assign, kFree},
    {56, Kind::kU32},
    {60, Kind::kF32},
    {64, Kind::kF32},
    {68, Kind::kU32},
    {72, Kind::kU32},
}}});

}  // namespace

GUEST_VERSIONED_LOAD(0x821286E0, kClassD7E6D82ALevel);
GUEST_MEMBER_ASSIGN(0x821285F8, kClassD7E6D82ATable, {.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)});
GUEST_FUNCTION(0x82128680, (definitions::DeleteManaged<96, 92>));

// Class776::Class776 (memory, owner) -> the object.
u32 Class776Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object, guest::input::title::kVtable_82005D08);
  g.Write<u32>(object + 92, 0);
  g.Write<u32>(object + 96, 0), g.Write<u32>(object + 100, object);
  g.Write<u32>(object + 104, 1);
  g.Write<u32>(object + 108, 0);
  g.Write<u32>(object + kIntegers, 0);
  g.Write<u32>(object + 116, 0), g.Write<u32>(object + 120, object);
  g.Write<u32>(object + 124, g.Read<u32>(guest::core::title::kShapeParameterC));
  g.Write<u32>(object + 128, g.Read<u32>(guest::objects::title::kFloat2408));
  g.Write<u32>(object + 132, 1);
  g.Write<s32>(object + 136, -1);
  g.Write<u32>(object + 140, 0);
  return object;
}
GUEST_FUNCTION(0x8212A5B0, Class776Construct);
GUEST_VERSIONED_LOAD(0x8212A690, kClass776Level);

GUEST_VERSIONED_LOAD(0x8212D518, kClass46Level);
GUEST_DELETING_DESTRUCTOR(0x8212D4C8, {.destructor = AddressOf(guest::input::routine::Class46Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_MEMBER_ASSIGN(0x82126520, kClass46Table, {.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)});
// Class46's getter (id 46 under SharedBase, flags 1, its creator, texts and
// both extra words the title's) and the accessor of the first word.
GUEST_TYPE_GETTER(0x821264A8, {.cache = 0x82450C6C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 46,
                               .flags = 1, .creator = 0x82126440, .name = 0x820065F8, .sort = 0x820065D8,
                               .word_a = guest::effects::title::kClass46TypeWordA, .word_b = guest::effects::title::kClass46TypeWordB});
GUEST_TYPE_WORD(0x8212D478, AddressOf(guest::effects::routine::Class46GetType), classes::kTypeWordA);

// The creator of Class82A6432D (factory, owner) -> the object or 0: 76 bytes
// from the factory's allocator; the table, the owner and the creator's
// values (the rest of the 40-byte block is not written).
u32 Class82A6432DCreate(Guest& g, u32 factory, u32 owner) {
  const u32 arena = g.Read<u32>(factory + members::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, members::kArenaAllocSlot, 76u, 4u, 0u, 0u);
  if (object == 0) return 0;
  g.Write<u32>(object, guest::input::title::kPartRecordVtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  g.Write<u32>(object + 48, 0);
  g.Write<u32>(object + 52, 0);
  g.Write<u32>(object + 56, 10);
  g.Write<u32>(object + 60, g.Read<u32>(guest::core::title::kDepthOffsetScale2));
  g.Write<u32>(object + 64, g.Read<u32>(guest::core::title::kDepthOffsetScale1));
  g.Write<u32>(object + 68, 0);
  g.Write<u32>(object + 72, 0);
  return object;
}
GUEST_FUNCTION(0x821268F8, Class82A6432DCreate);
GUEST_MEMBER_ASSIGN(0x82126A20, kClass82A6432DTable, {});

}  // namespace corvale::guest::effects
