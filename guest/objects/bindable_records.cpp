// SmallRecordA, the bindable record under the render resources: bound to
// one source at a time, counting its users, unbound and stamped when the
// last one leaves, answering an extent query; SmallRecordB, five words and
// two flags with four load versions. Their loads are load tables of the kit.
#include "guest/core/stream.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

void Unbind(Guest& g, u32 record) {
  SmallRecordA& r = g.At<SmallRecordA>(record);
  r.bind_flags = r.bind_flags & ~kRecordBound;
  r.source_key = 0;
  g.CallVirtual(record, kSlotRecordUnbind);
}

// Writes an extent output when its pointer is set.
void Put(Guest& g, u32 out, u32 value) {
  if (out != 0) g.Write<u32>(out, value);
}

// 4 when the title's parameters ask for the wide format, else 1.
u32 FormatCode(Guest& g) {
  const u32 params = g.Read<u32>(guest::core::title::kCameraSettings);
  return params != 0 && g.Read<u8>(params + kTitleParamsWideFormat) != 0 ? 4 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// SmallRecordA

u32 SmallRecordAConstruct(Guest& g, u32 record, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, record, owner);
  SmallRecordA& r = g.At<SmallRecordA>(record);
  r.base.vtable = guest::core::title::kSmallRecordAVtable;
  r.first = 0;
  r.second = 1;
  r.bind_flags = 0;
  r.users = 0;
  r.release_stamp = 0;
  r.source_key = 0;
  r.size_a = 0;
  r.size_b = 0;
  return record;
}
GUEST_FUNCTION(0x820ABAC8, SmallRecordAConstruct);

// Binds the record to a source: a bound record moves only when it may
// rebind and the source is another one.
void SmallRecordABind(Guest& g, u32 record, u32 source, u32 context) {
  const u32 key = g.Read<u32>(source + kSourceKey);
  const SmallRecordA& r = g.At<SmallRecordA>(record);
  if (r.bind_flags & kRecordBound) {
    if (!(r.bind_flags & kRecordRebindable) || r.source_key == key) return;
    Unbind(g, record);
  }
  SmallRecordA& bound = g.At<SmallRecordA>(record);
  bound.source_key = key;
  bound.bind_flags = bound.bind_flags | kRecordBound;
  g.CallVirtual(record, kSlotRecordBind, source, context);
}
GUEST_FUNCTION(0x820ABC88, SmallRecordABind);

// The title's count wraps: a release at 0 leaves 0xFFFFFFFF and answers 0.
u32 SmallRecordARelease(Guest& g, u32 record) {
  const u32 users = g.At<SmallRecordA>(record).users - 1;
  g.At<SmallRecordA>(record).users = users;
  if (users == 0) {
    Unbind(g, record);
    g.At<SmallRecordA>(record).release_stamp =
        static_cast<u16>(g.Read<u32>(guest::core::title::kFrameCounter) + 0xFFFF);
  }
  return users == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820ABD48, SmallRecordARelease);

u32 SmallRecordACopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  SmallRecordA& d = g.At<SmallRecordA>(destination);
  const SmallRecordA& s = g.At<SmallRecordA>(source);
  d.first = s.first;
  d.second = s.second;
  d.bind_flags = s.bind_flags;
  d.users = s.users;
  d.release_stamp = s.release_stamp;
  d.source_key = s.source_key;
  d.size_a = s.size_a;
  d.size_b = s.size_b;
  return destination;
}
GUEST_FUNCTION(0x820A0730, SmallRecordACopyFrom);

namespace {

void ReadSmallRecordA(Guest& g, u32 record, u32, u32, u32 reader, u32) {
  g.Call(guest::core::routine::ChunkReaderReadU8, reader, record + offsetof(SmallRecordA, first));
  g.Call(guest::core::routine::ChunkReaderReadU8, reader, record + offsetof(SmallRecordA, second));
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, record + offsetof(SmallRecordA, size_a));
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, record + offsetof(SmallRecordA, size_b));
}

}  // namespace

constexpr LoadTableRow kSmallRecordARow{.version = 3, .first = 3, .last = 3,
                                        .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                        .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                        .after_load = &ReadSmallRecordA};
GUEST_VERSIONED_LOAD(0x820ABBB8, kSmallRecordARow);
GUEST_SIZED_LOAD(0x820ABB30, kSmallRecordARow);

// Extent queries (record, context, a, b, c, d): each output only when its
// pointer is set. The record's overrides answer its two sizes (the first
// unsigned, the second sign-extended; the 16-bit sizes read so) with a fixed
// or a parameter-chosen format code and a fixed flag.
namespace {

template <bool kFormatFromParams, u32 kCode, u32 kFlag>
void GetRecordExtent(Guest& g, u32 record, u32, u32 a, u32 b, u32 c, u32 d) {
  const SmallRecordA& r = g.At<SmallRecordA>(record);
  Put(g, a, r.size_a);
  Put(g, b, static_cast<u32>(static_cast<s32>(static_cast<s16>(u16{r.size_b}))));
  if (c != 0) Put(g, c, kFormatFromParams ? FormatCode(g) : kCode);
  Put(g, d, kFlag);
}

}  // namespace

GUEST_FUNCTION(0x820AB428, (GetRecordExtent<false, 1, 0>));
GUEST_FUNCTION(0x820ABA58, (GetRecordExtent<true, 0, 1>));

// The context's own size.
void GetExtentOfContext(Guest& g, u32, u32 context, u32 a, u32 b, u32 c, u32 d) {
  if (a != 0) Put(g, a, g.Read<u32>(context + kExtentContextWidth));
  if (b != 0) Put(g, b, g.Read<u32>(context + kExtentContextHeight));
  if (c != 0) Put(g, c, FormatCode(g));
  Put(g, d, 0);
}
GUEST_FUNCTION(0x820AB9E8, GetExtentOfContext);

// ---------------------------------------------------------------------------
// SmallRecordB

u32 SmallRecordBConstruct(Guest& g, u32 record, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, record, owner);
  SmallRecordB& r = g.At<SmallRecordB>(record);
  r.base.vtable = guest::objects::title::kSmallRecordBVtable;
  static constexpr u32 kDefaults[5] = {0, 2, 2, 1, 2};
  for (u32 i = 0; i < 5; ++i) r.words[i] = kDefaults[i];
  r.flag_a = 0;
  r.flag_b = 0;
  return record;
}
GUEST_FUNCTION(0x820ABDC8, SmallRecordBConstruct);

u32 SmallRecordBCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  SmallRecordB& d = g.At<SmallRecordB>(destination);
  const SmallRecordB& s = g.At<SmallRecordB>(source);
  for (u32 i = 0; i < 5; ++i) d.words[i] = u32{s.words[i]};
  d.flag_a = s.flag_a;
  d.flag_b = s.flag_b;
  return destination;
}
GUEST_FUNCTION(0x820ABE30, SmallRecordBCopyFrom);

void SmallRecordBDestroyBody(Guest& g, u32 record) {
  g.Write<u32>(record, guest::objects::title::kSmallRecordBVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, record);
}
GUEST_FUNCTION(0x820ABEA8, SmallRecordBDestroyBody);

constexpr LoadField kSmallRecordBFields[] = {
    {.offset = 88},
    {.offset = 92, .first = 2},
    {.offset = 96, .first = 2},
    {.offset = 100, .first = 2},
    {.offset = 104, .first = 2},
    {.offset = 108, .kind = FieldKind::kBool, .first = 3},
    {.offset = 109, .kind = FieldKind::kBool, .first = 4},
};
constexpr LoadTableRow kSmallRecordBRow{.version = 4, .first = 1, .last = 4,
                                        .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                        .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                        .fields = kSmallRecordBFields};
GUEST_VERSIONED_LOAD(0x820ABF60, kSmallRecordBRow);
GUEST_SIZED_LOAD(0x820ABEB8, kSmallRecordBRow);

// ---------------------------------------------------------------------------
// SmallRecordA subclass levels

// Every user after the first leaves the stamp as it is.
u32 SmallRecordAAcquire(Guest& g, u32 record) {
  SmallRecordA& r = g.At<SmallRecordA>(record);
  const u32 users = r.users;
  if (users == 0) r.release_stamp = static_cast<u16>(g.Read<u32>(guest::core::title::kFrameCounter));
  r.users = users + 1;
  return users == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820AC888, SmallRecordAAcquire);

// The unit-sized override; the surface class's context override is the
// SmallRecordA one.
void GetExtentOfUnit(Guest& g, u32, u32, u32 a, u32 b, u32 c, u32 d) {
  Put(g, a, 1);
  Put(g, b, 1);
  Put(g, c, 4);
  Put(g, d, 0);
}
GUEST_FUNCTION(0x820AC708, GetExtentOfUnit);

GUEST_FUNCTION(0x820AC810, GetExtentOfContext);

// The level with no members of its own: versioned and sized forms.
constexpr LoadTableRow kRecordLevelRow{.version = 1, .base_load = AddressOf(guest::objects::routine::SmallRecordALoad),
                                       .base_sized = AddressOf(guest::objects::routine::SmallRecordALoadSized)};
GUEST_VERSIONED_LOAD(0x820AC3F0, kRecordLevelRow);
GUEST_SIZED_LOAD(0x820AC470, kRecordLevelRow);

namespace {

void MakeSquare(Guest& g, u32 record, u32, u32, u32, u32) {
  SmallRecordA& r = g.At<SmallRecordA>(record);
  r.size_b = u16{r.size_a};
}

}  // namespace

constexpr LoadTableRow kSquareExtentRow{.version = 1, .base_load = AddressOf(guest::objects::routine::SmallRecordALoad),
                                        .after_load = &MakeSquare};
GUEST_VERSIONED_LOAD(0x820AC4C8, kSquareExtentRow);

constexpr LoadField kSizedSurfaceFields[] = {{.offset = offsetof(SizedSurfaceRecord, size)}};
constexpr LoadTableRow kSizedSurfaceRow{.version = 1, .base_load = AddressOf(guest::objects::routine::SmallRecordALoad),
                                        .base_sized = AddressOf(guest::objects::routine::SmallRecordALoadSized), .fields = kSizedSurfaceFields};
GUEST_VERSIONED_LOAD(0x820AC600, kSizedSurfaceRow);
GUEST_SIZED_LOAD(0x820AC5A0, kSizedSurfaceRow);

// The sized form of a four-word class with no base level.
constexpr LoadField kFourWordFields[] = {{.offset = 8}, {.offset = 12}, {.offset = 16}, {.offset = 20}};
constexpr LoadTableRow kFourWordRow{.version = 2, .first = 2, .last = 2, .fields = kFourWordFields};
GUEST_SIZED_LOAD(0x820AC698, kFourWordRow);

u32 SizedSurfaceRecordConstruct(Guest& g, u32 record, u32 owner) {
  g.Call(guest::objects::routine::SmallRecordAConstruct, record, owner);
  SizedSurfaceRecord& r = g.At<SizedSurfaceRecord>(record);
  r.size = 0;
  r.base.base.vtable = guest::objects::title::kSizedSurfaceRecordVtable;
  r.base.bind_flags = r.base.bind_flags | kRecordSurface;
  return record;
}
GUEST_FUNCTION(0x820AC550, SizedSurfaceRecordConstruct);

// The tint's fourth lane is left as it was.
u32 TintedSurfaceRecordConstruct(Guest& g, u32 record, u32 owner) {
  g.Call(guest::objects::routine::SmallRecordAConstruct, record, owner);
  TintedSurfaceRecord& r = g.At<TintedSurfaceRecord>(record);
  r.base.base.vtable = guest::objects::title::kTintedSurfaceRecordVtable;
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  const u32 tint = record + offsetof(TintedSurfaceRecord, tint);
  g.Write<u32>(tint, zero);
  g.Write<u32>(tint + 4, zero);
  g.Write<u32>(tint + 8, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(record + offsetof(TintedSurfaceRecord, level), zero);
  r.word = 0;
  r.base.bind_flags = r.base.bind_flags | kRecordSurface;
  return record;
}
GUEST_FUNCTION(0x820AC748, TintedSurfaceRecordConstruct);

u32 TintedSurfaceRecordCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::SmallRecordACopyFrom, destination, source);
  for (u32 at = offsetof(TintedSurfaceRecord, tint); at < sizeof(TintedSurfaceRecord); at += 4) {
    g.Write<u32>(destination + at, g.Read<u32>(source + at));
  }
  return destination;
}
GUEST_FUNCTION(0x820AC7B8, TintedSurfaceRecordCopyFrom);

}  // namespace corvale::guest::objects
