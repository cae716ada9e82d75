// The sized and versioned loads of the element block's classes, as load
// tables; the hand-written steps between their fields (nested empty blocks,
// embedded records that load themselves, member chunks) are the tables' own
// steps. Also the handle-word element's base loads, which several rows run
// first, and the two loads through the record at +8.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/embedded_record_loads.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// An empty sized block of version 1: nothing read, the stream aligned.
void EmptyNestedBlock(Guest& g, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 nested = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, nested, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, nested);
}

}  // namespace

namespace {

// The handle-word element: its handle at +8 (the sized form also passes the
// word +12, which the chunk does not hold).
constexpr LoadField kHandleWordFields[] = {
    {.offset = 8, .kind = FieldKind::kHandle},
    {.offset = 12, .sized_only = true},
};
constexpr LoadTableRow kHandleWordElement{.fields = kHandleWordFields};

// The embedded-object level of the family-base classes: version 2 only, the
// record at +8 loading its own sized form or its chunk (in the heap that
// holds it).
void LoadSizedRecordAt8(Guest& g, u32 object, u32 handle, u32) { RecordLoadsSized<8>(g, object, handle); }
constexpr LoadField kRecordAt8[] = {{.kind = FieldKind::kStep, .step = &RecordLoads<8>}};
constexpr LoadTableRow kViaVirtual{.version = 2, .first = 2, .last = 2, .fields = kRecordAt8, .after_sized = &LoadSizedRecordAt8};

// One chunk level of version 1 around the target reference record's loads
// (their own chunks have version 5).
constexpr LoadTableRow kVersion5Wrapper{.base_load = AddressOf(guest::script::elements::routine::TargetRefRecordLoad),
                                        .base_sized = AddressOf(guest::script::elements::routine::TargetRefRecordLoadSized)};

// An empty nested block, then the record at +8's sized form.
void NestedThenRecordAt8(Guest& g, u32 object, u32 handle, u32) {
  EmptyNestedBlock(g, handle);
  RecordLoadsSized<8>(g, object, handle);
}
constexpr LoadTableRow kNestedRecordSized{.version = 3, .after_sized = &NestedThenRecordAt8};

// An empty nested block, the word +8 to the hook, the pair array at +12 to
// its trace step.
void NestedThenPairArray(Guest& g, u32 object, u32 handle, u32 reader) {
  EmptyNestedBlock(g, handle);
  g.Call(guest::script::routine::EmptyHook, object + 8, reader);
  g.Call(guest::world::routine::TracePairArray, object + 12, reader);
}
constexpr LoadTableRow kNestedPairArraySized{.version = 3, .after_sized = &NestedThenPairArray};

// After the handle-word element: the word +16, the handle +20, the word +24.
constexpr LoadField kHandleWordMembersSized[] = {
    {.offset = 16, .sized_only = true},
    {.offset = 20, .kind = FieldKind::kHandle, .sized_only = true},
    {.offset = 24, .sized_only = true},
};
constexpr LoadTableRow kHandleWordMembersSizedRow{.base_sized = AddressOf(guest::script::routine::HandleWordElementLoadSized),
                                                  .fields = kHandleWordMembersSized};

// After the handle-word element's chunk: a raw word into +16.
constexpr LoadField kHandleWordWord[] = {{.offset = 16}};
constexpr LoadTableRow kHandleWordWordRow{.base_load = AddressOf(guest::script::routine::HandleWordElementLoad),
                                          .fields = kHandleWordWord};

// After the handle-word element's chunk: an object record and a word at +16.
constexpr LoadField kHandleWordRecord[] = {
    {.offset = 16, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::script::routine::ReadObjectRefAndU32),
     .reader_first = true},
};
constexpr LoadTableRow kHandleWordRecordRow{.base_load = AddressOf(guest::script::routine::HandleWordElementLoad),
                                            .fields = kHandleWordRecord};

// Through the record at +8, then the flag-pair reference at +32.
void MemberAt32Sized(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::script::routine::FlagPairRefLoadSized, object + 32, reader);
}
constexpr LoadTableRow kViaVirtualMemberSized{.base_sized = AddressOf(guest::script::routine::LoadSizedViaVirtual),
                                              .after_sized = &MemberAt32Sized};

// The node base's sized block, then the handle +120 and the word +124.
constexpr LoadField kNodeHandleWord[] = {
    {.offset = 120, .kind = FieldKind::kHandle, .sized_only = true},
    {.offset = 124, .sized_only = true},
};
constexpr LoadTableRow kNodeHandleWordSized{.version = 4,
                                            .base_sized = AddressOf(guest::render::routine::Class38LoadSized),
                                            .fields = kNodeHandleWord};

// The op base, the record at +12, the words +56 and +68, the member +72, the
// word +64 and the member +60, in that order.
void OpRecordAndMembersSized(Guest& g, u32 object, u32 handle, u32 reader) {
  RecordLoadsSized<12>(g, object, handle);
  g.Call(guest::script::routine::EmptyHook, object + 56, reader);
  g.Call(guest::script::routine::EmptyHook, object + 68, reader);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 72, reader);
  g.Call(guest::script::routine::EmptyHook, object + 64, reader);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 60, reader);
}
constexpr LoadTableRow kOpRecordAndMembersSized{.version = 4,
                                                .base_sized = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                                                .after_sized = &OpRecordAndMembersSized};

// The holder op's load, then the owned reference at +76 and the record at
// +96, each in its own heap.
constexpr LoadField kHolderRecords[] = {
    {.kind = FieldKind::kStep, .step = &RecordLoads<76>},
    {.kind = FieldKind::kStep, .step = &RecordLoads<96>},
};
constexpr LoadTableRow kHolderRecordsRow{.base_load = AddressOf(guest::script::routine::HolderOpLoad),
                                         .fields = kHolderRecords};

}  // namespace

GUEST_SIZED_LOAD(0x821D3C50, kHandleWordElement);  // HandleWordElement::LoadSized
GUEST_VERSIONED_LOAD(0x821D3CA8, kHandleWordElement);  // HandleWordElement::Load
GUEST_SIZED_LOAD(0x8217B1A0, kViaVirtual);  // LoadSizedViaVirtual
GUEST_VERSIONED_LOAD(0x8217B1F8, kViaVirtual);  // LoadVersion2Object

GUEST_SIZED_LOAD(0x821D0AB8, kVersion5Wrapper);
GUEST_VERSIONED_LOAD(0x821D0B10, kVersion5Wrapper);
GUEST_SIZED_LOAD(0x821D1FA8, kNestedRecordSized);
GUEST_SIZED_LOAD(0x821D2280, kNestedPairArraySized);
GUEST_SIZED_LOAD(0x821D3A30, kHandleWordMembersSizedRow);
GUEST_VERSIONED_LOAD(0x821D3D88, kHandleWordWordRow);
GUEST_VERSIONED_LOAD(0x821D3F80, kHandleWordRecordRow);
GUEST_SIZED_LOAD(0x821D51E0, kViaVirtualMemberSized);
GUEST_SIZED_LOAD(0x821D6440, kNodeHandleWordSized);
GUEST_VERSIONED_LOAD(0x821D7630, kHolderRecordsRow);
GUEST_SIZED_LOAD(0x821D8EF8, kOpRecordAndMembersSized);


}  // namespace corvale::guest::script
