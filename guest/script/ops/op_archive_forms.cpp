// The versioned archive forms of the op classes, as load tables over the op
// base level: raw words, bools, member chunks, owning references and owned
// pointer arrays, each in the chunk versions that hold it.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace cls = ::corvale::guest::classes;
using cls::FieldKind;
using cls::LoadField;
using cls::LoadTableRow;

// Describes how twenty op classes are read from versioned chunks as constant data instead of
// twenty handwritten functions. Small builders make the field entries, each class lists its
// entries, and a row adds the accepted versions and the common base load. Each row is then a
// template argument, which gives every class its own load function, and the closing list pairs
// those functions with class names. Two hooks cover what plain entries cannot express: a step
// between fields and a pass after the load.
constexpr u32 kBase = AddressOf(guest::script::routine::ScriptOpLoadBase);

// The bounds are chunk versions, both inclusive, and the defaults let a field appear in every
// version its row accepts.
constexpr LoadField U32(u32 at, u32 first = 0, u32 last = 0xFFFFFFFF) { return {.offset = at, .kind = FieldKind::kRaw4, .first = first, .last = last}; }
// There is no upper bound here, nor in Ref: such a field, once introduced, stays in all later
// versions.
constexpr LoadField Bool(u32 at, u32 first = 0) { return {.offset = at, .kind = FieldKind::kBool, .first = first}; }
// Member, Ref and PtrArray all end up as this one kind of entry and differ only in the guest
// routine that does the reading.
constexpr LoadField Reader(u32 at, u32 routine, u32 first = 0, u32 last = 0xFFFFFFFF) {
  return {.offset = at, .kind = FieldKind::kMemberReader, .first = first, .last = last, .routine = routine};
}
constexpr LoadField Member(u32 at, u32 first = 0, u32 last = 0xFFFFFFFF) {
  return Reader(at, AddressOf(guest::script::routine::LoadVersionedMemberChunk), first, last);
}
constexpr LoadField Ref(u32 at, u32 first = 0) { return Reader(at, AddressOf(guest::core::routine::InstantiateOwnedRef), first); }
constexpr LoadField PtrArray(u32 at) { return Reader(at, AddressOf(guest::core::routine::LoadOwnedPtrArray)); }

// Class180's chunks of versions 3 to 5 hold two nested chunks that are
// stepped over whole.
void SkipTwoNestedChunks(Guest& g, u32, u32 handle, u32, u32, u32) {
  for (int i = 0; i < 2; ++i) {
    Chunk nested(g, handle, 1);
    nested.Refuse();
  }
}

// Class694's array ends with four slots, whatever the chunk held.
constexpr u32 kClass694Slots = 4;
// Runs after the fields, on the array that kClass694Fields loads at the same offset 12. A chunk
// with two entries and one with six both end with four.
void KeepFourSlots(Guest& g, u32 object, u32, u32, u32, u32) {
  g.Call(guest::core::routine::ResizeOwnedPtrArray, object + 12, kClass694Slots);
}

// Entries stand in the order of the chunk, not of the object: Class423 lists 20 before 16, and
// sorting them would swap those two members. The lists of Class612 and Class394 are equal, but
// their rows accept different versions.
constexpr LoadField kClass459Fields[] = {U32(12), U32(16), Member(20), Bool(24)};
// The reference at 20 came with version 3; a version 2 chunk stops after the member at 16.
constexpr LoadField kClass424Fields[] = {U32(12), Member(16), Ref(20, 3)};
constexpr LoadField kClass612Fields[] = {U32(12), Member(16)};
constexpr LoadField kClass331Fields[] = {U32(12), Member(16), Member(20)};
constexpr LoadField kClass168Fields[] = {Member(12), Member(16)};
constexpr LoadField kClass119Fields[] = {Ref(12)};
constexpr LoadField kClass423Fields[] = {U32(12), Member(20), Member(16), Member(24), Member(28)};
constexpr LoadField kClass246Fields[] = {U32(12), Ref(16)};
// The array takes the eight bytes from 16 to 23, which is why the next member sits at 24.
constexpr LoadField kClass509Fields[] = {U32(12), PtrArray(16), Member(24)};
constexpr LoadField kClass312Fields[] = {Ref(12), Ref(16)};
constexpr LoadField kClass120Fields[] = {U32(12), Ref(16), Ref(20)};
constexpr LoadField kClass694Fields[] = {PtrArray(12), Ref(20)};
constexpr LoadField kClass231Fields[] = {U32(12), Member(16), Member(20), Ref(24), Ref(28)};
// Version 3 holds the word, the two skipped chunks and the bool at 24. Version 4 adds the two
// members before the skipped chunks, version 5 adds the bool at 25, and version 6 drops the
// skipped chunks. The step therefore has to stay between the members and the bools.
constexpr LoadField kClass180Fields[] = {U32(12), Member(16, 4), Member(20, 4),
                                         {.kind = FieldKind::kStep, .first = 3, .last = 5, .step = &SkipTwoNestedChunks},
                                         Bool(24), Bool(25, 5)};
constexpr LoadField kClass394Fields[] = {U32(12), Member(16)};
constexpr LoadField kClass454Fields[] = {U32(12), Member(16), Bool(20)};
constexpr LoadField kClass499Fields[] = {U32(12), U32(16), Member(20)};
constexpr LoadField kClass385Fields[] = {U32(12), Member(16), Member(20), Ref(24)};
// The members at 36 and 40 exist from version 2 on, so a version 1 chunk leaves them untouched.
constexpr LoadField kClass291Fields[] = {U32(12), U32(16), Member(20), Member(24), Ref(28), Ref(32), Member(36, 2), Member(40, 2)};

// In every row the current version is also the last one accepted. Only the rows of Class424,
// Class180 and Class291 take older chunks as well.
constexpr LoadTableRow Row(u32 version, u32 first, u32 last, std::span<const LoadField> fields) {
  return {.version = version, .first = first, .last = last, .base_load = kBase, .fields = fields};
}

constexpr LoadTableRow kClass459Row = Row(2, 2, 2, kClass459Fields);
constexpr LoadTableRow kClass424Row = Row(3, 2, 3, kClass424Fields);
constexpr LoadTableRow kClass612Row = Row(1, 1, 1, kClass612Fields);
constexpr LoadTableRow kClass331Row = Row(5, 5, 5, kClass331Fields);
constexpr LoadTableRow kClass168Row = Row(4, 4, 4, kClass168Fields);
constexpr LoadTableRow kClass119Row = Row(1, 1, 1, kClass119Fields);
constexpr LoadTableRow kClass423Row = Row(7, 7, 7, kClass423Fields);
constexpr LoadTableRow kClass246Row = Row(4, 4, 4, kClass246Fields);
constexpr LoadTableRow kClass509Row = Row(1, 1, 1, kClass509Fields);
constexpr LoadTableRow kClass312Row = Row(4, 4, 4, kClass312Fields);
// Class384 has the same fields as Class312 and borrows its list, but accepts version 1 where
// Class312 wants version 4. A change to that list affects both.
constexpr LoadTableRow kClass384Row = Row(1, 1, 1, kClass312Fields);
constexpr LoadTableRow kClass120Row = Row(2, 2, 2, kClass120Fields);
// Written out in full because Row has no parameter for the pass after the load.
constexpr LoadTableRow kClass694Row = {.version = 1, .first = 1, .last = 1, .base_load = kBase, .fields = kClass694Fields,
                                       .after_load = &KeepFourSlots};
constexpr LoadTableRow kClass231Row = Row(1, 1, 1, kClass231Fields);
constexpr LoadTableRow kClass180Row = Row(6, 3, 6, kClass180Fields);
constexpr LoadTableRow kClass394Row = Row(2, 2, 2, kClass394Fields);
constexpr LoadTableRow kClass454Row = Row(2, 2, 2, kClass454Fields);
constexpr LoadTableRow kClass499Row = Row(1, 1, 1, kClass499Fields);
constexpr LoadTableRow kClass385Row = Row(5, 5, 5, kClass385Fields);
constexpr LoadTableRow kClass291Row = Row(2, 1, 2, kClass291Fields);

}  // namespace

// The list has static storage, so the returned reference stays valid for the whole run. A name and
// its row are matched only by being written side by side. The array size has to follow the number
// of entries: too many fail to compile, while too few leave value-initialised entries at the end.
const std::array<OpLoad, 20>& OpVersionedLoads() {
  static constexpr std::array<OpLoad, 20> loads = {{
      {"Class459", &cls::VersionedLoad<kClass459Row>}, {"Class424", &cls::VersionedLoad<kClass424Row>},
      {"Class612", &cls::VersionedLoad<kClass612Row>}, {"Class331", &cls::VersionedLoad<kClass331Row>},
      {"Class168", &cls::VersionedLoad<kClass168Row>}, {"Class119", &cls::VersionedLoad<kClass119Row>},
      {"Class423", &cls::VersionedLoad<kClass423Row>}, {"Class246", &cls::VersionedLoad<kClass246Row>},
      {"Class509", &cls::VersionedLoad<kClass509Row>}, {"Class312", &cls::VersionedLoad<kClass312Row>},
      {"Class384", &cls::VersionedLoad<kClass384Row>}, {"Class120", &cls::VersionedLoad<kClass120Row>},
      {"Class694", &cls::VersionedLoad<kClass694Row>}, {"Class231", &cls::VersionedLoad<kClass231Row>},
      {"Class180", &cls::VersionedLoad<kClass180Row>}, {"Class394", &cls::VersionedLoad<kClass394Row>},
      {"Class454", &cls::VersionedLoad<kClass454Row>}, {"Class499", &cls::VersionedLoad<kClass499Row>},
      {"Class385", &cls::VersionedLoad<kClass385Row>}, {"Class291", &cls::VersionedLoad<kClass291Row>},
  }};
  return loads;
}

}  // namespace corvale::guest::script::ops
