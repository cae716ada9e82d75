#pragma once

// The ClassB48D79DF family of save-data objects: ClassB48D79DF (352 bytes:
// three arrays of owned children, handle tables, a list of per-handle word
// arrays sized at run time and an embedded composite record), Class129 over
// it, and Class7F6A2594 and ClassD908849F over the text node Class6B1A8F96;
// with the descriptor words and type thunks of these classes and of the
// world entity. The assignments of all four and the constructors of the last
// three are bound at their addresses (classes/routines.h, routines.h); the
// rest have no known address and are host functions registered nowhere. No
// class of the family has a known table address: each constructor leaves the
// table its base level set.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/model/composite_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

struct ClassB48D79DF {
  core::ManagedObject base;
  be<u32> options;  // kBuildWordArrays
  be<u32> word92;
  be<u32> related;  // ObjectHandle
  core::OwnedPtrArray children_a;
  core::OwnedPtrArray children_b;
  be<u32> handles116;   // counted ObjectHandle array
  be<u32> word_arrays;  // list of counted word arrays, one per handle of +116
  be<u32> handles124;   // counted ObjectHandle array
  core::OwnedPtrArray children_c;
  be<u32> run_words;    // counted word array, sized only
  u8 pad140[4];
  CompositeRecord record;
  be<float> float336;
  be<float> float340;
  u8 pad344[8];
};
GUEST_SIZE(ClassB48D79DF, 352);
GUEST_OFFSET(ClassB48D79DF, options, 88);
GUEST_OFFSET(ClassB48D79DF, related, 96);
GUEST_OFFSET(ClassB48D79DF, children_a, 100);
GUEST_OFFSET(ClassB48D79DF, children_b, 108);
GUEST_OFFSET(ClassB48D79DF, handles116, 116);
GUEST_OFFSET(ClassB48D79DF, word_arrays, 120);
GUEST_OFFSET(ClassB48D79DF, handles124, 124);
GUEST_OFFSET(ClassB48D79DF, children_c, 128);
GUEST_OFFSET(ClassB48D79DF, run_words, 136);
GUEST_OFFSET(ClassB48D79DF, record, 144);
GUEST_OFFSET(ClassB48D79DF, float336, 336);
inline constexpr u32 kBuildWordArrays = 0x1;  // of +88
inline constexpr u32 kUnsetRecordId = 0x7FFFFFFF;

struct Class129 {
  ClassB48D79DF base;
  be<u32> word352;
  be<u32> word356;
  be<u32> handle360;
  be<u32> handle364;
};
GUEST_SIZE(Class129, 368);
GUEST_OFFSET(Class129, word352, 352);
GUEST_OFFSET(Class129, handle360, 360);

// The words of Class7F6A2594 and ClassD908849F after the 496-byte text node.
inline constexpr u32 kTextNodeSize = 496;
inline constexpr u32 kDerivedTextNodeWords = 6;  // Class7F6A2594: +496..+516
inline constexpr u32 kFloatNodeWords = 7;        // ClassD908849F: +496, six floats +500..+520
inline constexpr u32 kFloatPair = 508;           // ClassD908849F's float pair

// --- ClassB48D79DF ---------------------------------------------------------------

// (object, owner) -> object.
u32 ClassB48D79DFConstruct(Guest& g, u32 object, u32 owner);
// (destination, source) -> destination; onto itself nothing is done.
u32 ClassB48D79DFAssign(Guest& g, u32 destination, u32 source);
// Slot 6 (object, heap): the children of +108 and +128 attach, the word
// arrays of +120 follow the handles of +116 (bit 0 of +88) or are emptied,
// the embedded record attaches and +136 loses its trailing zero words.
void ClassB48D79DFAttach(Guest& g, u32 object, u32 heap);
// Slot 11: self through InvokeCallbackAndFlag, then +96, +100, the record
// at +144, +108, +116, each array of +120, +124, +128.
void ClassB48D79DFVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void ClassB48D79DFDestroy(Guest& g, u32 object);
u32 ClassB48D79DFDeletingDestructor(Guest& g, u32 object, u32 flags);
// Slot 5 (object, stream handle, context): versions 1 and 2.
u32 ClassB48D79DFLoad(Guest& g, u32 object, u32 handle, u32 context);

// --- Class129 ----------------------------------------------------------------------

u32 Class129Construct(Guest& g, u32 object, u32 owner);
u32 Class129Assign(Guest& g, u32 destination, u32 source);
// Slot 5: versions 11 and 12 over ClassB48D79DF's own chunk.
u32 Class129Load(Guest& g, u32 object, u32 handle, u32 heap);
// Slot 11: ClassB48D79DF's visit, then the handles +360 and +364.
void Class129VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// --- Class7F6A2594 and ClassD908849F -----------------------------------------------------

u32 Class7F6A2594Construct(Guest& g, u32 object, u32 owner);
u32 Class7F6A2594Assign(Guest& g, u32 destination, u32 source);
u32 ClassD908849FConstruct(Guest& g, u32 object, u32 owner);
u32 ClassD908849FAssign(Guest& g, u32 destination, u32 source);
// (hidden result, object) -> result: {f32 +508, f32 +512}.
u32 ClassD908849FGetFloatPair(Guest& g, u32 result, u32 object);
// (object, pair) -> 1 when the pair was stored (and the flags propagated),
// 0 when it equals the stored one (a NaN never does). The second virtual
// entry is the same routine.
u32 ClassD908849FSetFloatPair(Guest& g, u32 object, u32 pair);
inline constexpr auto ClassD908849FSetFloatPairEntry = &ClassD908849FSetFloatPair;

// --- Descriptor words and type thunks -----------------------------------------------------

inline constexpr auto ClassB48D79DFGetExtraWordA =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::ClassB48D79DFGetType), guest::classes::kTypeWordA>;
inline constexpr auto ClassB48D79DFGetExtraWordB =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::ClassB48D79DFGetType), guest::classes::kTypeWordB>;
inline constexpr auto Class7ABC85D2GetExtraWordA =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::Class7ABC85D2GetType), guest::classes::kTypeWordA>;
inline constexpr auto Class7ABC85D2GetExtraWordB =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::Class7ABC85D2GetType), guest::classes::kTypeWordB>;
inline constexpr auto WorldEntityGetExtraWordA =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::Class140GetType), guest::classes::kTypeWordA>;
inline constexpr auto WorldEntityGetExtraWordB =
    &guest::classes::TypeWord<AddressOf(guest::script::routine::Class140GetType), guest::classes::kTypeWordB>;
inline constexpr auto Class7ABC85D2GetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class7ABC85D2GetType)>;
inline constexpr auto Class6B1A8F96GetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class6B1A8F96GetType)>;
inline constexpr auto WorldEntityGetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class140GetType)>;

}  // namespace corvale::guest::script::flow
