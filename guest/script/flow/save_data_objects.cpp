// The ClassB48D79DF family: ClassB48D79DF's construction, copy, attach,
// member visit, destruction and load; Class129's; and the construction,
// copies and float pair of the two text-node classes Class7F6A2594 and
// ClassD908849F.
#include "guest/script/flow/save_data_objects.h"

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/handles.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/model.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
using B = ClassB48D79DF;

constexpr u32 kSlotAttach = 6;
constexpr u32 kObjectNoHandleTables = 0x8;  // of a handle's object: its word array is left as it is
// The record is an object in its own right inside the larger one, with its own table at its first
// word, so calls on it take object + kRecord as their object.
constexpr u32 kRecord = offsetof(B, record);

u32 At(u32 object, size_t offset) { return object + static_cast<u32>(offset); }
// Moves the raw 32 bits, so floats keep their exact pattern and a handle is copied as a plain
// word, with no counting done here.
void CopyWord(Guest& g, u32 destination, u32 source, size_t offset) {
  g.Write<u32>(At(destination, offset), g.Read<u32>(At(source, offset)));
}
Ptr<core::OwnedPtrArray> Owned(u32 object, size_t offset) { return Ptr<core::OwnedPtrArray>(At(object, offset)); }

// The member visit: the handle +96, the children of +100, the record, the
// children of +108, the handles of +116, each word array of +120, the
// handles of +124 and the children of +128.
GUEST_MEMBER_TABLE(kClassB48D79DFMembers, {.size = sizeof(B), .alignment = 16, .head = 88, .members = {{
    {.offset = offsetof(B, related), .kind = members::Kind::kHandle},
    {.offset = offsetof(B, children_a), .kind = members::Kind::kOwnedPtrArray},
    {.offset = offsetof(B, children_b), .kind = members::Kind::kOwnedPtrArray},
    {.offset = offsetof(B, handles116), .kind = members::Kind::kCountedArray, .width = 4, .handles = true},
    {.offset = offsetof(B, word_arrays), .kind = members::Kind::kHandleArrayList},
    {.offset = offsetof(B, handles124), .kind = members::Kind::kCountedArray, .width = 4, .handles = true},
    {.offset = offsetof(B, children_c), .kind = members::Kind::kOwnedPtrArray},
    {.offset = offsetof(B, record), .kind = members::Kind::kRecord, .width = sizeof(CompositeRecord)},
}}});
// The order is kept apart from the member table: the record comes third here though the table
// lists it last. The run-time words are in neither, so the visit does not reach them.
constexpr members::VisitRow kClassB48D79DFVisit{
    .flag_self = true,
    .order = {offsetof(B, related), offsetof(B, children_a), offsetof(B, record), offsetof(B, children_b),
              offsetof(B, handles116), offsetof(B, word_arrays), offsetof(B, handles124), offsetof(B, children_c)}};

// The run-time words of +136 sized to `count`, new words 0.
void SizeRunWords(Guest& g, u32 object, u32 count) {
  // The resize takes its fill value by guest address, so the zero is placed in a guest stack frame
  // that stays alive until the call has returned.
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(cr::PointerArraySetCountB, At(object, offsetof(B, run_words)), count, frame.Locals());
}

}  // namespace

// ---------------------------------------------------------------------------
// ClassB48D79DF

u32 ClassB48D79DFConstruct(Guest& g, u32 object, u32 owner) {
  // The base constructor runs first and this class's table is stored after it, so the object ends
  // up with this table whatever the base put there.
  g.Call(cr::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  g.Write<u32>(object, guest::script::title::kClassB48D79DFVtable);
  B& o = g.At(Ptr<B>(object));
  o.options = 0;
  o.word92 = 0;
  o.related = 0;
  // The second word of each owned array is this object's own address. A plain word copy between
  // two objects would carry the wrong one along, so ClassB48D79DFAssign clones these arrays
  // instead.
  o.children_a = {0, object};
  o.children_b = {0, object};
  o.handles116 = 0;
  o.word_arrays = 0;
  o.handles124 = 0;
  o.children_c = {0, object};
  o.run_words = 0;
  g.Call(sr::CompositeRecordConstruct, object + kRecord, object);
  // The record's table must be stored after CompositeRecordConstruct, so that it is this one that
  // the name step below calls through.
  g.Write<u32>(object + kRecord, guest::script::title::kClassB48D79DFRecordVtable);
  const float standard = g.Read<float>(guest::core::title::kFloatZero);
  g.At(Ptr<B>(object)).float336 = standard;
  g.At(Ptr<B>(object)).float340 = standard;
  // The record's name from its fixed text (none while the text's address is
  // not known: the name stays empty), then the record's name step.
  if (guest::script::title::kClassB48D79DFRecordName != kNoText) {
    g.CallAt(AddressOf(cr::ObjectNameFormat), At(object, offsetof(B, record) + offsetof(CompositeRecord, name)),
             guest::script::title::kClassB48D79DFRecordName);
  }
  // Through the record's own table: no call while that table is not known
  // (and then no object is made either, so this is only a constructed one's).
  if (guest::script::title::kClassB48D79DFRecordVtable != kNoTable) g.CallVirtual(object + kRecord, core::kSlotNameChanged);
  // The id is set after the name step, so the object starts with the unset id whatever that step
  // did to the record.
  g.At(Ptr<B>(object)).record.id = kUnsetRecordId;
  return object;
}

u32 ClassB48D79DFAssign(Guest& g, u32 destination, u32 source) {
  // Copying an object onto itself has to stop here: the run-time words are sized to 0 further down
  // before the source's count is read, so they would be lost.
  if (destination == source) return destination;
  g.Call(cr::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  // `related` is copied as a handle, so both objects refer to the same target, while the three
  // child arrays are cloned.
  for (const size_t word : {offsetof(B, options), offsetof(B, word92), offsetof(B, related)}) CopyWord(g, destination, source, word);
  g.Call(cr::CloneOwnedPtrArray, Owned(destination, offsetof(B, children_a)), Owned(source, offsetof(B, children_a)));
  g.Call(cr::CloneOwnedPtrArray, Owned(destination, offsetof(B, children_b)), Owned(source, offsetof(B, children_b)));
  g.Call(sr::PointerArrayAssign, At(destination, offsetof(B, handles116)), At(source, offsetof(B, handles116)));
  g.Call(sr::OwnedArrayAssign, At(destination, offsetof(B, word_arrays)), At(source, offsetof(B, word_arrays)));
  g.Call(sr::PointerArrayAssign, At(destination, offsetof(B, handles124)), At(source, offsetof(B, handles124)));
  g.Call(cr::CloneOwnedPtrArray, Owned(destination, offsetof(B, children_c)), Owned(source, offsetof(B, children_c)));
  // As long as the source's run-time words, none of their values.
  SizeRunWords(g, destination, 0);
  // Sizing to 0 first makes each word a new one, and new words are 0. Going straight from five
  // words to a source's three would keep three old values; this way the destination ends with
  // three zeros.
  SizeRunWords(g, destination, CountedArrayCount(g, g.Read<u32>(At(source, offsetof(B, run_words)))));
  g.Call(sr::CompositeRecordAssign, destination + kRecord, source + kRecord);
  CopyWord(g, destination, source, offsetof(B, float336));
  CopyWord(g, destination, source, offsetof(B, float340));
  return destination;
}
GUEST_FUNCTION(0x8222AB80, ClassB48D79DFAssign);

void ClassB48D79DFAttach(Guest& g, u32 object, u32 heap) {
  // The children of children_b and children_c and the record are handed the heap in this method;
  // children_a gets no such call here.
  g.Call(cr::CallSlot6OnElements, At(object, offsetof(B, children_b)), heap);
  GuestFrame frame(g, 8);
  const u32 empty = frame.Locals();  // an empty fill array, and a zero fill word
  g.Write<u32>(empty, 0);
  const u32 list = At(object, offsetof(B, word_arrays));
  if ((g.Read<u32>(At(object, offsetof(B, options))) & kBuildWordArrays) != 0) {
    // The array's address is read again at each use, so a call inside the loop that replaces the
    // array cannot leave an old address behind.
    const auto handles = [&] { return g.Read<u32>(At(object, offsetof(B, handles116))); };
    // The list gets one entry for each handle of handles116, and the index ties them together:
    // entry i belongs to handle i.
    g.Call(sr::PointerArrayAssignResized, list, static_cast<s32>(CountedArrayCount(g, handles())), empty);
    // The frame word has served as the fill array; it is released as an array here before it
    // serves as the zero fill word in the loop.
    g.Call(cr::FreeCountedArray, empty);
    for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(list)) && i < CountedArrayCount(g, handles()); ++i) {
      const u32 target = handles::Resolve(g, g.Read<u32>(handles() + 4 * i));
      // A handle that no longer resolves, or whose object has the flag, is skipped without
      // removing its entry, so later indices still match. With three handles and the second one
      // dead, entries 0 and 2 are sized and entry 1 stays as the resize left it.
      if (target == 0 || (g.Read<u32>(At(target, offsetof(core::ManagedObject, flags))) & kObjectNoHandleTables) != 0) continue;
      // The address passed is that of the list's own entry, list + 4 * i, so that the resize can
      // store a new array there.
      g.Call(guest::world::routine::PointerArraySetCountAt, g.Read<u32>(list) + 4 * i,
             static_cast<s32>(g.Call(guest::world::routine::CountAtOwnerRoot, target)), empty);
    }
  } else {
    // Without the option the list is brought to length 0, so word arrays from an earlier attach do
    // not linger.
    g.Call(sr::PointerArrayAssignResized, list, 0, empty);
  }
  g.Call(cr::CallSlot6OnElements, At(object, offsetof(B, children_c)), heap);
  g.CallVirtual(object + kRecord, kSlotAttach, heap, 1u);
  const u32 words = g.Read<u32>(At(object, offsetof(B, run_words)));
  // Drops zero words from the end only. With 5, 0, 7, 0, 0 the count goes from 5 to 3 and the
  // words 5, 0, 7 stay, the inner zero among them. An array with 0 in each word ends empty, and
  // for an empty one no word is read.
  u32 n = CountedArrayCount(g, words);
  while (n > 0 && g.Read<u32>(words + 4 * (n - 1)) == 0) --n;
  SizeRunWords(g, object, n);
}

void ClassB48D79DFVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // A member added to the class needs both an entry in the table, for its kind, and a place in the
  // row's order.
  members::VisitMembers<kClassB48D79DFMembers, kClassB48D79DFVisit>(g, object, mask, parent, callback, user, extra);
}

void ClassB48D79DFDestroy(Guest& g, u32 object) {
  // Storing this class's table again means that virtual calls made during the destruction find
  // this class's methods, also when the object was built as a derived class such as Class129.
  g.Write<u32>(object, guest::script::title::kClassB48D79DFVtable);
  // Members are destroyed in the reverse of the constructor's order: the record, set up last, goes
  // first, then run_words back to children_a, and the base comes at the end.
  g.Call(sr::ElementWithArrayDestroy, object + kRecord);
  g.Call(cr::FreeCountedArray, At(object, offsetof(B, run_words)));
  g.Call(cr::DeleteOwnedPtrArray, Owned(object, offsetof(B, children_c)));
  g.Call(cr::FreeCountedArray, At(object, offsetof(B, handles124)));
  // The entries of this list are arrays themselves, so it goes through a different release routine
  // from the flat arrays around it.
  g.Call(guest::effects::routine::ReleasePointerArray, At(object, offsetof(B, word_arrays)));
  g.Call(cr::FreeCountedArray, At(object, offsetof(B, handles116)));
  g.Call(cr::DeleteOwnedPtrArray, Owned(object, offsetof(B, children_b)));
  g.Call(cr::DeleteOwnedPtrArray, Owned(object, offsetof(B, children_a)));
  g.Call(cr::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}

u32 ClassB48D79DFDeletingDestructor(Guest& g, u32 object, u32 flags) {
  return DeleteThroughHostBody<ClassB48D79DFDestroy>(g, object, flags);
}

u32 ClassB48D79DFLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  // Versions 1 and 2 are taken, and the base's name and flags are read as part of this test. On a
  // refusal none of this class's own members has been read.
  if (!chunk.Takes(1, 2, [&] { return g.Call(cr::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  const u32 reader = chunk.reader();
  // From here the reads follow the stream: each starts where the one before it ended, so their
  // order is part of the saved format and cannot be changed.
  chunk.Raw(At(object, offsetof(B, options)));
  chunk.Raw(At(object, offsetof(B, word92)));
  g.Call(cr::ReadObjectInOwnerHeap, At(object, offsetof(B, related)), reader);
  g.Call(cr::LoadOwnedPtrArray, Owned(object, offsetof(B, children_a)), reader);
  g.Call(cr::LoadOwnedPtrArray, Owned(object, offsetof(B, children_b)), reader);
  g.Call(guest::render::routine::ReadRawArrayA, At(object, offsetof(B, handles116)), reader);
  lists::RawArrayListLoad(g, At(object, offsetof(B, word_arrays)), reader);
  // A version 1 chunk holds neither of these two members. They keep what they had, which is empty
  // in a newly constructed object.
  if (chunk.version() >= 2) {
    g.Call(guest::render::routine::ReadRawArrayA, At(object, offsetof(B, handles124)), reader);
    g.Call(cr::LoadOwnedPtrArray, Owned(object, offsetof(B, children_c)), reader);
  }
  GuestFrame frame(g, 8);
  // Only the number of run-time words is stored, not the words. A stored 6 gives a new object six
  // words of 0.
  chunk.Raw(frame.Locals());
  SizeRunWords(g, object, g.Read<u32>(frame.Locals()));
  // The record's own chunk: a refused one does not refuse the object.
  g.CallVirtual(object + kRecord, kSlotLoad, handle, context);
  // Attaching waits until the members are loaded, because it walks the handles and children. It
  // goes through the object's own table, so a derived class's attach runs here, before that class
  // has read its own fields: Class129Load reads word352 and the rest only after this returns.
  g.CallVirtual(object, kSlotAttach, context, 0u);
  return chunk.Accept();
}

// ---------------------------------------------------------------------------
// Class129

u32 Class129Construct(Guest& g, u32 object, u32 owner) {
  ClassB48D79DFConstruct(g, object, owner);
  // The base constructor stores ClassB48D79DF's table, so this class's own has to be written after
  // it.
  g.Write<u32>(object, guest::script::title::kClass129Vtable);
  Class129& o = g.At(Ptr<Class129>(object));
  o.word352 = 2;
  o.word356 = 0;
  o.handle360 = 0;
  o.handle364 = 0;
  return object;
}
GUEST_FUNCTION(0x8223B0E8, Class129Construct);

u32 Class129Assign(Guest& g, u32 destination, u32 source) {
  if (destination == source) return destination;
  g.Call(guest::script::classes::routine::ClassB48D79DFAssign, destination, source);
  // Copies each word from word352 to the end of the class, the two handles included, so both
  // objects then refer to the same targets. A word added at the end of the class is copied without
  // a change here.
  for (u32 at = offsetof(Class129, word352); at < sizeof(Class129); at += 4) CopyWord(g, destination, source, at);
  return destination;
}
GUEST_FUNCTION(0x8223B3B0, Class129Assign);

u32 Class129Load(Guest& g, u32 object, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 12);
  // Class129 counts its versions separately: 11 and 12 here, while the base's load inside checks
  // its own chunk for 1 or 2.
  if (!chunk.Takes(11, 12, [&] { return ClassB48D79DFLoad(g, object, handle, heap); })) return chunk.Refuse();
  chunk.Raw(At(object, offsetof(Class129, word352)));
  chunk.Raw(At(object, offsetof(Class129, word356)));
  // Version 11 has no handles in the stream. They are left as they were, 0 after construction.
  if (chunk.version() == 12) {
    g.Call(cr::ReadObjectInOwnerHeap, At(object, offsetof(Class129, handle360)), chunk.reader());
    g.Call(cr::ReadObjectInOwnerHeap, At(object, offsetof(Class129, handle364)), chunk.reader());
  }
  return chunk.Accept();
}

void Class129VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  ClassB48D79DFVisitMembers(g, object, mask, parent, callback, user, extra);
  const members::VisitCall call{mask, callback, user, extra};
  for (const size_t member : {offsetof(Class129, handle360), offsetof(Class129, handle364)}) {
    // A handle that resolves to nothing is skipped. The target is visited with this object as its
    // parent; the `parent` argument goes to the base's visit alone.
    if (const u32 target = handles::Resolve(g, g.Read<u32>(At(object, member)))) members::VisitTarget(g, object, target, call);
  }
}

// ---------------------------------------------------------------------------
// Class7F6A2594 and ClassD908849F

u32 Class7F6A2594Construct(Guest& g, u32 object, u32 owner) {
  g.Call(ui::routine::Class6B1A8F96Construct, object, owner);
  g.Write<u32>(object, guest::script::title::kClass7F6A2594Vtable);
  // The class's own words start right after the text node. This first one begins as 1, and the
  // loop below starts at index 1 so as not to clear it.
  g.Write<u32>(object + kTextNodeSize, 1);
  // +512 is not set by the title's constructor; it starts as 0 here.
  for (u32 i = 1; i < kDerivedTextNodeWords; ++i) g.Write<u32>(object + kTextNodeSize + 4 * i, 0);
  return object;
}
GUEST_FUNCTION(0x8223B660, Class7F6A2594Construct);

u32 ClassD908849FConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(ui::routine::Class6B1A8F96Construct, object, owner);
  g.Write<u32>(object, guest::script::title::kClassD908849FVtable);
  g.Write<u32>(object + kTextNodeSize, 0);
  const u32 standard = g.Read<u32>(guest::core::title::kFloatZero);
  // The words after the first take the title's zero as raw bits, while the first is an integer 0.
  for (u32 i = 1; i < kFloatNodeWords; ++i) g.Write<u32>(object + kTextNodeSize + 4 * i, standard);
  return object;
}
GUEST_FUNCTION(0x8223B908, ClassD908849FConstruct);

namespace {

// The text node's copy, then the class's own words after it verbatim.
template <u32 Words>
u32 TextNodeClassAssign(Guest& g, u32 destination, u32 source) {
  if (destination == source) return destination;
  g.Call(guest::script::classes::routine::Class6B1A8F96Assign, destination, source);
  // The word count is the same constant that the class's constructor loops over, so raising it
  // extends the construction and the copy together.
  for (u32 i = 0; i < Words; ++i) CopyWord(g, destination, source, kTextNodeSize + 4 * i);
  return destination;
}

}  // namespace

u32 Class7F6A2594Assign(Guest& g, u32 destination, u32 source) {
  return TextNodeClassAssign<kDerivedTextNodeWords>(g, destination, source);
}
GUEST_FUNCTION(0x8223B6B8, Class7F6A2594Assign);

u32 ClassD908849FAssign(Guest& g, u32 destination, u32 source) {
  return TextNodeClassAssign<kFloatNodeWords>(g, destination, source);
}
GUEST_FUNCTION(0x8223B9F8, ClassD908849FAssign);

u32 ClassD908849FGetFloatPair(Guest& g, u32 result, u32 object) {
  // The caller supplies room for two words at `result`, and that address is also the answer. The
  // floats move as raw words, so their bits arrive unchanged.
  g.Write<u32>(result, g.Read<u32>(object + kFloatPair));
  g.Write<u32>(result + 4, g.Read<u32>(object + kFloatPair + 4));
  return result;
}

u32 ClassD908849FSetFloatPair(Guest& g, u32 object, u32 pair) {
  // Ordered comparisons: a NaN on either side counts as a change.
  if (g.Read<float>(pair) == g.Read<float>(object + kFloatPair) &&
      g.Read<float>(pair + 4) == g.Read<float>(object + kFloatPair + 4)) {
    // The answer 0 means that nothing was written and no flags were passed on. As floats, 0.0 and
    // -0.0 are equal, so setting -0.0 over a stored 0.0 ends here and the old sign stays.
    return 0;
  }
  // Both words are written even when only one differs: (1, 3) over a stored (1, 2) rewrites the 1
  // as well and answers 1.
  g.Write<u32>(object + kFloatPair, g.Read<u32>(pair));
  g.Write<u32>(object + kFloatPair + 4, g.Read<u32>(pair + 4));
  // The flags go to the children after the store, so code that they set off already finds the new
  // pair.
  g.Call(guest::script::elements::routine::PropagateFlagsToChildren, object);
  return 1;
}

}  // namespace corvale::guest::script::flow
