// The shared Load levels that the script node, op and element classes and
// the small parameter classes stand on: the data-less version-1 level over
// the root, the five-float level over the scalar level, the script node
// levels, Class627's and Class746's levels over the word level, a data-less level over the
// container level, and ManagedFloatObject with its version history.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// A level without data of its own over the root level, chunk version 1.
constexpr LoadTableRow kVersion1Level{.base_load = AddressOf(guest::objects::routine::RootObjectLoad)};

// Five floats over the scalar level; the second stored float goes to +100
// and the third to +96.
constexpr LoadField kFiveFloatFields[] = {{.offset = 92}, {.offset = 100}, {.offset = 96}, {.offset = 104}, {.offset = 108}};
constexpr LoadTableRow kFiveFloatLevel{.base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                       .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                       .fields = kFiveFloatFields};

// A script node level with one word at +436; only its sized form exists.
constexpr LoadField kScriptNodeWordFields[] = {{.offset = 436}};
constexpr LoadTableRow kScriptNodeWordLevel{.version = 5,
                                            .base_sized = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase),
                                            .fields = kScriptNodeWordFields};

// The data-less level below the script node classes.
constexpr LoadTableRow kScriptNodeBaseLevel{.base_load = AddressOf(guest::render::routine::LoadVersion1Chunk),
                                            .base_sized = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase)};

// The parameter block of Class627 and Class746 over the word level: the
// versions before `First` hold nothing of the level and are passed over to
// their end; from `First` two words, the switch, a word and three floats,
// then the after-load slot with flag 1. Class627's version 6 alone holds one
// more flag byte, which is dropped.
template <u32 First, u32 DropVersion>
constexpr LoadField kParamBlockFields[] = {
    {.offset = 0, .kind = FieldKind::kStep, .first = 1, .last = First - 1, .step = classes::PassOverRestOfChunk},
    {.offset = 96, .first = First},
    {.offset = 104, .kind = FieldKind::kBool, .first = First},
    {.offset = 100, .first = First},
    {.offset = 108, .first = First},
    {.offset = 112, .first = First},
    {.offset = 116, .first = First},
    {.kind = FieldKind::kDiscardBytes, .first = DropVersion, .last = DropVersion, .bytes = 1},
    {.kind = FieldKind::kStep, .first = First, .step = classes::BindAfterLoad<1>},
};
constexpr LoadTableRow kClass627Level{.version = 7,
                                      .first = 1,
                                      .last = 7,
                                      .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                      .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                      .fields = kParamBlockFields<5, 6>};
// Class746: versions 1-3, the block in version 3 (no version drops a byte:
// version 0 is refused before the fields).
constexpr LoadTableRow kClass746Level{.version = 3,
                                      .first = 1,
                                      .last = 3,
                                      .base_load = AddressOf(guest::render::routine::LoadVersion22WithWord),
                                      .base_sized = AddressOf(guest::render::routine::LoadSizedWithWord),
                                      .fields = kParamBlockFields<3, 0>};

// A data-less level over the version-1 container level.
constexpr LoadTableRow kOverContainerLevel{.base_load = AddressOf(guest::objects::routine::LoadContainerChunkV1),
                                           .base_sized = AddressOf(guest::objects::routine::SkipFourSizedPlain)};

// ManagedFloatObject, versions 6-10 over the object container. Versions 7-9
// hold one word for +100 and +104; versions 6 and 7 hold no seed.
inline constexpr u32 kStoredSeed = 0xABCD1234;

void ReadSharedWord(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
  const u32 value = g.Read<u32>(word);
  g.Write<u32>(object + 100, value);
  g.Write<u32>(object + 104, value);
}

void StoreFixedSeed(Guest& g, u32 object, u32, u32, u32, u32) { g.Write<u32>(object + 116, kStoredSeed); }

constexpr u32 kTextOffset = 120;

void SkipSizedText(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::core::routine::SkipSizedTextBlock, object + kTextOffset, reader);
}

constexpr LoadField kFloatObjectFields[] = {
    {.offset = 88},
    {.offset = 92},
    {.offset = 108},
    {.offset = 112},
    {.offset = 96, .first = 7},
    {.kind = FieldKind::kStep, .first = 7, .last = 9, .step = &ReadSharedWord},
    {.offset = 100, .first = 10},
    {.offset = 104, .first = 10},
    {.kind = FieldKind::kStep, .last = 7, .step = &StoreFixedSeed},
    {.offset = 116, .first = 8},
    // The core's text reader keeps at most 255 bytes and its terminator.
    {.offset = kTextOffset, .kind = FieldKind::kStep, .first = 9,
     .step = [](Guest& g, u32 object, u32, u32, u32 reader, u32) {
       g.Call(guest::core::routine::ReadTextField, object + kTextOffset, reader);
     }},
};
constexpr LoadTableRow kFloatObjectLevel{.version = 10,
                                         .first = 6,
                                         .last = 10,
                                         .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                         .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                         .fields = kFloatObjectFields,
                                         .after_sized = &SkipSizedText};

}  // namespace

GUEST_VERSIONED_LOAD(0x820D3428, kVersion1Level);  // LoadVersion1Chunk
GUEST_VERSIONED_LOAD(0x820D3990, kFiveFloatLevel);
GUEST_SIZED_LOAD(0x820D3900, kFiveFloatLevel);
GUEST_SIZED_LOAD(0x820D46E8, kScriptNodeWordLevel);
GUEST_VERSIONED_LOAD(0x820D6738, kScriptNodeBaseLevel);
GUEST_SIZED_LOAD(0x820D66E0, kScriptNodeBaseLevel);
// Class627's getter (under Class91, its 120-byte creator, no flags) and creator.
GUEST_TYPE_GETTER(0x820D9CB0, {.cache = 0x824B96D8, .parent = 0x820B4CB0, .id = 627, .creator = 0x820D9C48,
                               .name = 0x82004514, .sort = 0x82004500});
GUEST_CREATOR(0x820D9C48, {.size = 120, .alignment = 4, .constructor = AddressOf(guest::objects::routine::SmallRecordEConstruct)});
GUEST_VERSIONED_LOAD(0x820DA0A8, kClass627Level);
GUEST_SIZED_LOAD(0x820DA008, kClass627Level);
GUEST_SIZED_LOAD(0x820DCFA0, kClass746Level);
GUEST_VERSIONED_LOAD(0x820DD040, kClass746Level);
GUEST_VERSIONED_LOAD(0x820D9BC8, kOverContainerLevel);
GUEST_SIZED_LOAD(0x820D9B70, kOverContainerLevel);
GUEST_VERSIONED_LOAD(0x820D88F0, kFloatObjectLevel);  // ManagedFloatObject::Load
GUEST_SIZED_LOAD(0x820D8830, kFloatObjectLevel);

// ManagedFloatObject::Construct (memory, owner): the managed-object base, the
// class's table and its defaults, a fresh seed at +116, an empty text;
// +380..+395 are left as they are.
u32 ManagedFloatObjectConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::render::title::kClass14EndVtable);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, zero);
  g.Write<u32>(object + 96, g.Read<u32>(guest::effects::title::kConfigFloat300));
  g.Write<u32>(object + 100, 0);
  g.Write<u32>(object + 104, 0);
  g.Write<u32>(object + 108, zero);
  g.Write<u32>(object + 112, zero);
  g.Write<u32>(object + 116, g.Call(guest::core::routine::RandomInt));
  g.Write<u8>(object + kTextOffset, 0);
  g.Write<u32>(object + 376, 0);
  g.Write<u32>(object + 396, g.Read<u32>(guest::core::title::kFloatMinusOne));
  return object;
}
GUEST_FUNCTION(0x820D8748, ManagedFloatObjectConstruct);

}  // namespace corvale::guest::render
