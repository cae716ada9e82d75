// Versioned Loads and sized forms of the world's small loadable classes, as
// the kit's load tables: one table per class level gives both forms, with
// hand-written steps where a version derives or converts a field.

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/world/world_loads.h"
#include "guest/world/world_records.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr FieldKind kRef = FieldKind::kObjectRef;
constexpr FieldKind kBool = FieldKind::kBool;
constexpr FieldKind kVec3 = FieldKind::kRaw12;
constexpr FieldKind kPair = FieldKind::kRaw8;
constexpr FieldKind kDrop = FieldKind::kDiscardWord;
constexpr FieldKind kStep = FieldKind::kStep;

constexpr u32 kSkipTwoSized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);
constexpr auto BindWithFlag0 = classes::BindAfterLoad<0>;
constexpr auto BindWithFlag1 = classes::BindAfterLoad<1>;
// Slot 6 with 1 only for chunks from version First on.
template <u32 First>
void BindWithFlag1From(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32 version) {
  if (version >= First) BindWithFlag1(g, object, handle, context, reader, version);
}

// ---------------------------------------------------------------------------
// Class76090933: three floats over the word level; slot 6 with 1.
constexpr LoadField kClass76090933Fields[] = {{.offset = 96}, {.offset = 100}, {.offset = 104}};
constexpr LoadTableRow kClass76090933{.version = 1,
                                      .first = 1,
                                      .last = 1,
                                      .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                      .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                      .fields = kClass76090933Fields,
                                      .after_load = BindWithFlag1};

void DeriveClass53Value(Guest& g, u32 object, u32, u32, u32, u32) {
  const float base = static_cast<float>(g.Read<s32>(object + 100));
  const float scaled = base * g.Read<float>(guest::world::title::kClass53Scale);
  const float product = scaled * static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  g.Write<u32>(object + 120, static_cast<u32>(ConvertToWordTruncated(product)));  // saturating, as the title converts
}

constexpr LoadField kClass53Fields[] = {
    {.offset = 92, .kind = kRef}, {.offset = 96},  {.offset = 100}, {.offset = 104},
    {.offset = 108},              {.offset = 112}, {.offset = 116, .kind = kBool},
    {.offset = 120, .first = 2},
    {.offset = 120, .kind = kStep, .first = 1, .last = 1, .step = DeriveClass53Value},
};
constexpr LoadTableRow kClass53{.version = 2,
                                .first = 1,
                                .last = 2,
                                .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                .fields = kClass53Fields};

// ---------------------------------------------------------------------------
// Class467 over the scalar level: version 1 derives +108 from the count at
// +96 when the flag +104 is set.
void DeriveClass467Value(Guest& g, u32 object, u32, u32, u32, u32) {
  if (g.Read<u8>(object + 104) != 0) g.Write<float>(object + 108, static_cast<float>(g.Read<s32>(object + 96)));
}

constexpr LoadField kClass467Fields[] = {
    {.offset = 92, .kind = kRef},
    {.offset = 96},
    {.offset = 100},
    {.offset = 104, .kind = kBool},
    {.offset = 112},
    {.offset = 116},
    {.offset = 120},
    {.offset = 124},
    {.offset = 128},
    {.offset = 108, .kind = kStep, .first = 1, .last = 1, .step = DeriveClass467Value},
    {.offset = 108, .first = 2},
    {.offset = 132, .kind = kBool, .first = 3},
    {.offset = 136, .first = 3},
    {.offset = 140, .first = 3},
};
constexpr LoadTableRow kClass467{.version = 3,
                                 .first = 1,
                                 .last = 3,
                                 .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                 .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                 .fields = kClass467Fields};

// ---------------------------------------------------------------------------
// ParamObjectA over the scalar level, versions 8-13. Version 13 repeats
// +416, +424 and +428 (the second copy stays); version 8 converts +332 from
// +320 and +324 and drops a word.
void ConvertVersion8(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  if (core::ResolveHandle(g, g.Read<u32>(object + 324)) != 0) {
    g.Write<float>(object + 332, g.Read<float>(guest::core::title::kFloatOne));
  } else {
    // A plain single-precision division: a zero divisor gives an infinity or
    // a NaN, stored as it comes.
    g.Write<float>(object + 332, g.Read<float>(object + 332) / g.Read<float>(object + 320));
  }
  g.Write<u32>(object + 336, 0);
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
}

constexpr LoadField kParamObjectAFields[] = {
    {.offset = 92, .kind = FieldKind::kRaw2}, {.offset = 100}, {.offset = 104}, {.offset = 108, .first = 11},
    {.offset = 112}, {.offset = 128, .kind = kVec3}, {.offset = 144},
    {.offset = 148, .first = 12}, {.offset = 152, .kind = kRef, .first = 12}, {.offset = 156, .first = 12},
    {.offset = 160, .kind = kRef, .first = 12},
    {.offset = 180, .kind = kRef}, {.offset = 184}, {.offset = 188}, {.offset = 192}, {.offset = 196},
    {.offset = 200}, {.offset = 224}, {.offset = 228}, {.offset = 232}, {.offset = 236}, {.offset = 240},
    {.offset = 244}, {.offset = 248, .kind = kRef}, {.offset = 252}, {.offset = 256},
    {.offset = 260, .kind = kRef}, {.offset = 264},
    {.offset = 268, .first = 12},
    {.offset = 272}, {.offset = 276}, {.offset = 164}, {.offset = 168}, {.offset = 172}, {.offset = 176},
    {.offset = 280}, {.offset = 284, .kind = kRef}, {.offset = 288}, {.offset = 292}, {.offset = 296},
    {.offset = 300, .kind = kRef}, {.offset = 304}, {.offset = 308}, {.offset = 312},
    {.offset = 316, .kind = kRef}, {.offset = 340}, {.offset = 344, .kind = kRef}, {.offset = 320},
    {.offset = 324, .kind = kRef}, {.offset = 328}, {.offset = 332}, {.offset = 336, .kind = kRef},
    {.offset = 332, .kind = kStep, .first = 8, .last = 8, .step = ConvertVersion8},
    {.offset = 352, .kind = kVec3}, {.offset = 368}, {.offset = 372, .kind = kRef}, {.offset = 204},
    {.offset = 208, .kind = kVec3}, {.offset = 96}, {.offset = 376}, {.offset = 380},
    {.offset = 384, .first = 10},
    {.offset = 388}, {.offset = 392, .kind = kRef}, {.offset = 396}, {.offset = 400}, {.offset = 404},
    {.offset = 408}, {.offset = 416}, {.offset = 424}, {.offset = 428},
    {.offset = 412, .first = 13}, {.offset = 416, .first = 13}, {.offset = 420, .kind = kRef, .first = 13},
    {.offset = 424, .first = 13}, {.offset = 428, .first = 13}, {.offset = 432, .first = 13},
    {.offset = 436, .kind = kRef, .first = 13}, {.offset = 440, .first = 13}, {.offset = 444, .first = 13},
    {.offset = 448, .first = 13}, {.offset = 452, .first = 13}, {.offset = 456, .first = 13},
    {.offset = 460, .first = 13}, {.offset = 464, .first = 13}, {.offset = 468, .kind = kRef, .first = 13},
    {.offset = 472, .first = 13}, {.offset = 476, .first = 13}, {.offset = 480, .first = 13},
    {.offset = 484, .kind = kRef, .first = 13}, {.offset = 488, .first = 13}, {.offset = 492, .first = 13},
    {.offset = 496, .first = 13}, {.offset = 500, .kind = kRef, .first = 13}, {.offset = 504, .first = 13},
    {.offset = 508, .kind = kRef, .first = 13}, {.offset = 512, .first = 13}, {.offset = 516, .first = 13},
    {.offset = 520, .kind = kRef, .first = 13}, {.offset = 524, .first = 13},
    {.offset = 528, .kind = kRef, .first = 13},
};
constexpr LoadTableRow kParamObjectA{.version = 13,
                                     .first = 8,
                                     .last = 13,
                                     .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                     .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                     .fields = kParamObjectAFields,
                                     .after_load = BindWithFlag0};

// ---------------------------------------------------------------------------
// ParamObjectB over an object container, versions 1-7. Before version 7 the
// mode word +104 is a bool that loads as 2 (true) or 0 (false). Its sized
// form is also the sized form of the paired-handle class.
void ReadLegacyMode(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 16);
  g.Write<u8>(frame.Locals(), 0);
  g.Call(guest::core::routine::ChunkReaderReadBool, reader, frame.Locals());
  g.Write<u32>(object + 104, g.Read<u8>(frame.Locals()) != 0 ? 2 : 0);
}

constexpr LoadField kParamObjectBFields[] = {
    {.offset = 88, .kind = kRef, .first = 3},
    {.offset = 92},
    {.offset = 96},
    {.offset = 100, .first = 4},
    {.offset = 104, .kind = kStep, .first = 1, .last = 6, .step = ReadLegacyMode},
    {.offset = 104, .first = 7},
    {.offset = 108},
    {.offset = 112},
    {.offset = 116, .first = 2},
    {.offset = 120, .first = 2},
    {.offset = 124, .kind = kBool, .first = 5},
    {.offset = 128, .first = 5},
    {.offset = 132, .first = 5},
    {.offset = 136, .first = 5},
    {.offset = 140, .kind = kRef, .first = 6},
};
constexpr LoadTableRow kParamObjectB{.version = 7,
                                     .first = 1,
                                     .last = 7,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .base_sized = kSkipTwoSized,
                                     .fields = kParamObjectBFields,
                                     .after_load = BindWithFlag0};

// ---------------------------------------------------------------------------
// ParamObjectC and Class631 share their members over the word level; both
// hold them from version 9 on, and version 10 carries two words more. An
// older chunk is passed over to its end, so a body the class does not read
// leaves the stream in step.
constexpr LoadField kParamObjectCFields[] = {
    {.offset = 0, .kind = kStep, .first = 1, .last = 8, .step = classes::PassOverRestOfChunk},
    {.offset = 96, .first = 9},
    {.offset = 104, .kind = kBool, .first = 9},
    {.offset = 100, .first = 9},
    {.offset = 108, .first = 9},
    {.offset = 112, .first = 9},
    {.offset = 116, .first = 9},
    {.offset = 124, .kind = kRef, .first = 9},
    {.offset = 120, .kind = kBool, .first = 9},
    {.offset = 0, .kind = kDrop, .first = 10, .last = 10},
    {.offset = 0, .kind = kDrop, .first = 10, .last = 10},
};
constexpr LoadTableRow kParamObjectC{.version = 11,
                                     .first = 1,
                                     .last = 11,
                                     .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                     .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                     .fields = kParamObjectCFields,
                                     .after_load = BindWithFlag0};

// Class631 calls slot 6 (with 1) only when it read its members.
constexpr LoadTableRow kClass631{.version = 11,
                                 .first = 1,
                                 .last = 11,
                                 .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                 .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                 .fields = kParamObjectCFields,
                                 .after_load = BindWithFlag1From<9>};

// ---------------------------------------------------------------------------
// ParamObjectD's sized form: the members up to +116, the counted array at
// +120 through the two-value trace, then two floats.
constexpr LoadField kParamObjectDFields[] = {{.offset = 96},  {.offset = 104, .kind = kBool}, {.offset = 100},
                                             {.offset = 108}, {.offset = 112},                {.offset = 116}};
void TraceParamObjectDTail(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::script::routine::TraceTwoValues, object + 120, reader);
  g.Call(guest::script::routine::EmptyHook, object + 124, reader);
  g.Call(guest::script::routine::EmptyHook, object + 128, reader);
}
constexpr LoadTableRow kParamObjectD{.version = 5,
                                     .first = 1,
                                     .last = 5,
                                     .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                     .fields = kParamObjectDFields,
                                     .after_sized = TraceParamObjectDTail};

// ParamObjectD's versioned Load over the word level: versions 1-4 hold
// nothing of the class and are passed over to their end; version 5 holds the
// members in the sized form's order, its float array through the array
// reader, and binds with 1.
void ReadFloatArray(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::render::routine::LoadFloatArray, object + 120, reader);
}
constexpr LoadField kParamObjectDLoadFields[] = {
    {.offset = 0, .kind = kStep, .first = 1, .last = 4, .step = classes::PassOverRestOfChunk},
    {.offset = 96, .first = 5},
    {.offset = 104, .kind = kBool, .first = 5},
    {.offset = 100, .first = 5},
    {.offset = 108, .first = 5},
    {.offset = 112, .first = 5},
    {.offset = 116, .first = 5},
    {.offset = 120, .kind = kStep, .first = 5, .step = ReadFloatArray},
    {.offset = 124, .first = 5},
    {.offset = 128, .first = 5},
};
constexpr LoadTableRow kParamObjectDLoad{.version = 5,
                                         .first = 1,
                                         .last = 5,
                                         .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                         .fields = kParamObjectDLoadFields,
                                         .after_load = BindWithFlag1From<5>};

// ---------------------------------------------------------------------------
// The four-handle class's versioned Load over the version-1 container level,
// versions 6-9: +96 from version 9, the flags +108 and +109 from versions 7
// and 8. Version 6 ends with a float array the class no longer keeps: it is
// read into a holder taken from the load context's heap and freed again.
void DropObsoleteFloatArray(Guest& g, u32, u32, u32 context, u32 reader, u32) {
  const u32 arena = g.Read<u32>(context + classes::kHeapArenaOffset);
  const u32 holder = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, 4u, 4u, 0u, 0u);
  if (holder == 0) {
    // Nothing follows the array in this version: passing over the rest of
    // the chunk keeps the stream in step without a place to read it into.
    GUEST_LOG_ONCE(kWarning, "corvale: no memory for an old float array in a world object's chunk; it was passed over");
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  g.Write<u32>(holder, 0);
  g.Call(guest::render::routine::LoadFloatArray, holder, reader);
  g.Call(guest::core::routine::FreeCountedArray, holder);
  g.Call(guest::core::routine::FreeToOwningHeap, holder);
}
constexpr LoadField kFourHandleFields[] = {
    {.offset = 88, .kind = kRef},
    {.offset = 92, .kind = kRef},
    {.offset = 100, .kind = kRef},
    {.offset = 96, .kind = kRef, .first = 9},
    {.offset = 104},
    {.offset = 0, .kind = kStep, .first = 6, .last = 6, .step = DropObsoleteFloatArray},
    {.offset = 108, .kind = kBool, .first = 7},
    {.offset = 109, .kind = kBool, .first = 8},
};
constexpr LoadTableRow kFourHandleObject{.version = 9,
                                         .first = 6,
                                         .last = 9,
                                         .base_load = AddressOf(guest::objects::routine::LoadContainerChunkV1),
                                         .fields = kFourHandleFields,
                                         .after_load = BindWithFlag0};

// ---------------------------------------------------------------------------
// Class73CEB6A4 over the word level, version 1 only.
constexpr LoadField kClass73CEB6A4Fields[] = {
    {.offset = 96, .kind = kPair}, {.offset = 112, .kind = kBool}, {.offset = 113, .kind = kBool},
    {.offset = 104, .kind = kPair}, {.offset = 116}, {.offset = 120}, {.offset = 124},
    {.offset = 128, .kind = kRef},
};
constexpr LoadTableRow kClass73CEB6A4{.version = 1,
                                      .first = 1,
                                      .last = 1,
                                      .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                      .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                      .fields = kClass73CEB6A4Fields,
                                      .after_load = BindWithFlag1};

}  // namespace

GUEST_VERSIONED_LOAD(0x820FC518, kClass76090933);
GUEST_SIZED_LOAD(0x820FC4A0, kClass76090933);
GUEST_VERSIONED_LOAD(0x820FEEC0, kClass53);
GUEST_SIZED_LOAD(0x820FE938, kClass467);
GUEST_VERSIONED_LOAD(0x82102560, kParamObjectA);
GUEST_SIZED_LOAD(0x82102050, kParamObjectA);
GUEST_VERSIONED_LOAD(0x821047D0, kParamObjectB);
GUEST_SIZED_LOAD(0x821046D0, kParamObjectB);
GUEST_VERSIONED_LOAD(0x82102EB8, kParamObjectC);
GUEST_SIZED_LOAD(0x82102E00, kParamObjectC);
GUEST_SIZED_LOAD(0x82103828, kParamObjectD);
GUEST_VERSIONED_LOAD(0x82131950, kParamObjectDLoad);
GUEST_VERSIONED_LOAD(0x821317C0, kFourHandleObject);

u32 Class467Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass467, object, handle, context);
}
u32 Class631Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass631, object, handle, context);
}
u32 Class73CEB6A4Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass73CEB6A4, object, handle, context);
}
void Class53LoadSized(Guest& g, u32 object, u32 handle) { classes::LoadSizedByTable(g, kClass53, object, handle); }
void Class73CEB6A4LoadSized(Guest& g, u32 object, u32 handle) {
  classes::LoadSizedByTable(g, kClass73CEB6A4, object, handle);
}

void LoadSizedThreeBlocks(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals();
  const u32 inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  for (int i = 0; i < 3; ++i) {
    g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
    g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  }
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}

// The four-handle class: its handles are visited +88, +92, +100, +96.
void FourHandleObjectLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 9u);
  LoadSizedThreeBlocks(g, object, handle);
  for (const u32 at : {88u, 92u, 100u, 96u}) g.Call(guest::core::routine::SerializeHandleTarget, object + at, reader);
  for (const u32 at : {104u, 108u, 109u}) g.Call(guest::script::routine::EmptyHook, object + at, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// The packed-array class's sized form: its members and the lengths of its
// arrays go to the trace hook (it has no handles), so only the alignment of
// the stream is seen. A counted array's count is masked; a null one counts 0.
void PackedArrayObjectLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  const auto count = [&](u32 at) {
    const u32 data = g.Read<u32>(object + at);
    return core::CountedArrayCount(g, data);
  };
  const auto trace = [&](u32 first, u32 second) { g.Call(guest::script::routine::EmptyHook, first, second); };
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 3u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  for (const u32 at : {92u, 88u, 96u, 98u, 100u, 101u, 102u, 103u}) trace(object + at, reader);
  for (const u32 at : {116u, 120u, 124u}) trace(count(at), reader);
  for (const u32 at : {104u, 108u}) trace(object + at, reader);
  trace(g.Read<u16>(object + 98), g.Read<u32>(object + 112));
  trace(count(116) * 4, g.Read<u32>(object + 116));
  trace(count(120) * 3, g.Read<u32>(object + 120));
  trace(count(124) * 3, g.Read<u32>(object + 124));
  // Two-word members hand both words to the hook.
  for (const u32 at : {128u, 132u, 136u}) trace(g.Read<u32>(object + at), g.Read<u32>(object + at + 4));
  const u32 halves = g.Read<u8>(object + 103) != 0 ? 2u * g.Read<u16>(object + 96) : 0u;
  trace(halves, g.Read<u32>(object + 140));
  for (const u32 at : {144u, 148u}) trace(g.Read<u32>(object + at), g.Read<u32>(object + at + 4));
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820FB8D8, PackedArrayObjectLoadSized);

}  // namespace corvale::guest::world
