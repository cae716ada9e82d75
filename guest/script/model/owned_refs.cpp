// Owned references and reference holders: creation and deletion of the
// owned-reference classes, the load of an embedded RefRecordC, the holder's
// constructor and deleting destructors, and the descriptions of element
// references and element-array blocks.
#include "guest/script/model/owned_refs.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/kit/least_forms.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kRootVtable = guest::core::title::kRootVtable;
constexpr u32 kSecondOwnedOffset = 20;  // the 24-byte form's second owned pointer
constexpr u32 kSlotDescribeElement = 14;  // (element, text)
constexpr u32 kHandleRefKind = 7;  // a reference to an object by its handle

bool Owns(u32 word) { return word != 0 && (word & members::kUnsetTag) == 0; }

// A block of `size` bytes, alignment 4, from the heap's allocator, or 0.
u32 AllocateIn(Guest& g, u32 heap, u32 size) {
  const u32 arena = g.Read<u32>(heap + members::kHeapArenaOffset);
  return g.CallVirtual<u32>(arena, members::kArenaAllocSlot, size, 4u, 0u, 0u);
}

u32 FreeIfFlagged(Guest& g, u32 object, u32 flags) {
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// A member's own versioned load (slot 5) in the heap that holds it; its
// result is not examined.
void LoadInOwnHeap(Guest& g, u32 member, u32 reader) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, member);
  g.CallVirtual<u32>(member, members::kSlotLoad, g.Read<u32>(reader), heap);
}

}  // namespace

// ---------------------------------------------------------------------------
// Owned references

u32 CreateOwnedRef(Guest& g, u32 heap, u32 owner, const OwnedRefClass& type) {
  const u32 object = AllocateIn(g, heap, type.size);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + offsetof(OwnedRef, element), object | members::kUnsetTag);
  g.Write<u32>(object + 12, type.kind);
  g.Write<u32>(object + 16, 0);
  if (type.size > sizeof(OwnedRef)) g.Write<u32>(object + kSecondOwnedOffset, owner | members::kUnsetTag);
  g.Write<u32>(object, type.vtable);
  return object;
}

// An empty value (kind, mode and both words 0) and an empty owning word keyed
// by the owner.
u32 CreateElementRef(Guest& g, u32 heap, u32 owner, u32 vtable) {
  const u32 object = AllocateIn(g, heap, u32{sizeof(ElementRef)});
  if (object == 0) return 0;
  BuildEmptyElementRef(g, object, owner, vtable);
  return object;
}

u32 OwnedRefDelete(Guest& g, u32 record, u32 flags) {
  g.Call(guest::core::routine::OwnedPtrReset, record + offsetof(OwnedRef, element));
  g.Write<u32>(record, kRootVtable);
  return FreeIfFlagged(g, record, flags);
}

// Below the first own version the containing chunk holds the record's body
// inline (the flag-pair reference at +12 in its versioned chunk); the second
// target, which only the record's own chunk stores, takes its creation
// defaults. The member load's result is not examined.
void LoadRefRecordMember(Guest& g, u32 member, u32 reader, u32 first_own_version) {
  const u32 version = g.Read<u32>(reader + 12);
  if (version < first_own_version) {
    g.Call(model::routine::FlagPairRefBLoadVersioned, member + 12, reader);
    g.Write<u8>(member + 28, 1);
    g.Write<u8>(member + 29, 0);
    g.Write<u32>(member + 32, 0);
    return;
  }
  LoadInOwnHeap(g, member, reader);
}
GUEST_FUNCTION(0x821CC550, LoadRefRecordMember);

// Below the first own version the container holds the reference inline (its
// object and word); the kind becomes 7 whatever was stored, and the second
// owned element, which the old form lacks, is released.
void Class533LoadAsMember(Guest& g, u32 member, u32 reader, u32 first_own_version) {
  if (g.Read<u32>(reader + 12) >= first_own_version) {
    LoadInOwnHeap(g, member, reader);
    return;
  }
  g.Write<u8>(member + offsetof(Class533Record, kind), kOwnedRefKindHandle);
  g.Write<u8>(member + offsetof(Class533Record, mode), 0);
  // The reader goes first: the routine takes (reader, member).
  g.Call(guest::script::routine::ReadObjectRefAndU32, reader, member + offsetof(Class533Record, reference));
  const u32 second = member + offsetof(Class533Record, second);
  const u32 element = g.Read<u32>(second);
  if (Owns(element)) {
    g.Write<u32>(second, g.Read<u32>(element + 4) | members::kUnsetTag);
    g.CallVirtual<u32>(element, kSlotDeletingDestructor, 1u);
  }
}
GUEST_FUNCTION(0x821CB258, Class533LoadAsMember);

u32 Class533Assign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 8, source + 8);
  for (const u32 at : {u32{offsetof(Class533Record, kind)}, u32{offsetof(Class533Record, mode)}}) g.Write<u8>(destination + at, g.Read<u8>(source + at));
  for (const u32 at : {16u, 20u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 24, source + 24);
  return destination;
}
GUEST_FUNCTION(0x821CB178, Class533Assign);

u32 Class533Delete(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::OwnedPtrReset, object + offsetof(Class533Record, second));
  return OwnedRefDelete(g, object, flags);
}

// ---------------------------------------------------------------------------
// Loads of the element-reference classes and of Class533: the child element
// at +8 (Class533 only), the reference value, then the owned element after
// it. The value loads open their own chunk on the stream, so they are handed
// the stream that the class's reader reads (the same handle), not the reader.

namespace {

struct ValueMemberLoad {
  u32 version;  // the chunk the class opens (sized: the block's version argument)
  u32 first, last;  // accepted chunk versions
  bool child;   // Class533: the element at +8 first, which must load
  u32 value;    // offset of the reference value
  u32 element;  // offset of the owned element after it
  void (*sized_value)(Guest&, u32 value, u32 stream);
  void (*load_value)(Guest&, u32 value, u32 reader, u32 stream);
};

void SizedV2(Guest& g, u32 value, u32 stream) { g.Call(guest::script::routine::RefValueLoadSizedV2, value, stream); }
void SizedV3(Guest& g, u32 value, u32 stream) { g.Call(guest::script::routine::RefValueLoadSizedV3, value, stream); }
void HandleFormV5(Guest& g, u32 value, u32 reader, u32) { g.Call(guest::script::routine::RefValueLoadHandleForm, value, reader, 5u); }
void ObjectFormV1(Guest& g, u32 value, u32 reader, u32) { g.Call(guest::script::routine::RefValueLoadObjectForm, value, reader, 1u); }
void TargetChunk(Guest& g, u32 value, u32, u32 stream) { g.Call(guest::script::routine::RefValueLoadTargetChunk, value, stream); }

constexpr ValueMemberLoad kElementRefV5{.version = 5, .first = 3, .last = 5, .child = false, .value = 8, .element = 20,
                                        .sized_value = SizedV2, .load_value = HandleFormV5};
constexpr ValueMemberLoad kElementRefV1{.version = 1, .first = 1, .last = 1, .child = false, .value = 8, .element = 20,
                                        .sized_value = SizedV2, .load_value = ObjectFormV1};
constexpr ValueMemberLoad kClass533{.version = 1, .first = 1, .last = 1, .child = true, .value = 12, .element = 24,
                                    .sized_value = SizedV3, .load_value = TargetChunk};

u32 LoadValueMemberSized(Guest& g, u32 object, u32 stream, const ValueMemberLoad& form) {
  SizedBlock block(g, stream, form.version);
  if (form.child) g.Call(guest::script::routine::LoadSizedChildMember, object, stream);
  form.sized_value(g, object + form.value, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + form.element, block.reader());
  return block.Close();
}

// Only an accepted version (and, for Class533, a loaded child element) reads
// the value and the element; otherwise the chunk is skipped whole and the
// object keeps what it held.
u32 LoadValueMember(Guest& g, u32 object, u32 stream, const ValueMemberLoad& form) {
  Chunk chunk(g, stream, form.version);
  const u32 version = chunk.version();
  if (version < form.first || version > form.last ||
      (form.child && !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, object, stream)))) {
    return chunk.Refuse();
  }
  form.load_value(g, object + form.value, chunk.reader(), stream);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + form.element, chunk.reader());
  return chunk.Accept();
}

}  // namespace

u32 ElementRefClassLoadSizedV5(Guest& g, u32 object, u32 stream) { return LoadValueMemberSized(g, object, stream, kElementRefV5); }
GUEST_FUNCTION(0x82205440, ElementRefClassLoadSizedV5);
u32 ElementRefClassLoadV5(Guest& g, u32 object, u32 stream, u32) { return LoadValueMember(g, object, stream, kElementRefV5); }
GUEST_FUNCTION(0x82205498, ElementRefClassLoadV5);
u32 ElementRefClassLoadSizedV1(Guest& g, u32 object, u32 stream) { return LoadValueMemberSized(g, object, stream, kElementRefV1); }
GUEST_FUNCTION(0x82205B90, ElementRefClassLoadSizedV1);
u32 ElementRefClassLoadV1(Guest& g, u32 object, u32 stream, u32) { return LoadValueMember(g, object, stream, kElementRefV1); }
GUEST_FUNCTION(0x82205BE8, ElementRefClassLoadV1);
u32 Class533LoadSized(Guest& g, u32 object, u32 stream) { return LoadValueMemberSized(g, object, stream, kClass533); }
GUEST_FUNCTION(0x822059B8, Class533LoadSized);
u32 Class533Load(Guest& g, u32 object, u32 stream, u32) { return LoadValueMember(g, object, stream, kClass533); }
GUEST_FUNCTION(0x82205A28, Class533Load);

// ---------------------------------------------------------------------------
// Reference holders

// (holder, owner): only memory is written, so r3 still holds the holder and
// r4 and r5 are as the caller left them.
void RefHolderConstruct(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  BuildRefHolder(g, ctx.r3.u32, ctx.r4.u32,
                 {.holder = kRefHolderVtable, .record = guest::script::title::kRefSlotVtable,
                  .slot = guest::script::title::kElementRefVtable});
}
GUEST_FUNCTION(0x821C9698, RefHolderConstruct);

u32 RefHolderDelete(Guest& g, u32 holder, u32 flags) {
  g.Call(guest::script::routine::RefHolderDestroyBody, holder);
  return FreeIfFlagged(g, holder, flags);
}

u32 RefSlotDelete(Guest& g, u32 slot, u32 flags) {
  g.Call(guest::script::routine::DestroyOwnedPair, slot);
  return FreeIfFlagged(g, slot, flags);
}

// ---------------------------------------------------------------------------
// Loads of the slot and of the 20-byte owned references

// Version 3 only, and only when the owned element loads: the flags, then the
// element reference's own load in the heap that holds it. The heap argument
// is not needed: the element is created in the heap that holds its field.
u32 RefSlotLoad(Guest& g, u32 slot, u32 stream, u32) {
  Chunk chunk(g, stream, 3);
  if (chunk.version() != 3 || !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, slot, stream))) {
    return chunk.Refuse();
  }
  // The three flag bytes and the object record after them, in their own
  // chunk on the stream handle this chunk reads from.
  g.Call(guest::script::model::routine::ReadByteTripleRecord, slot + offsetof(RefRecordE, flags), chunk.handle());
  LoadInOwnHeap(g, slot + offsetof(RefRecordE, slot), chunk.reader());
  return chunk.Accept();
}

void RefSlotLoadSized(Guest& g, u32 slot, u32 stream) {
  SizedBlock block(g, stream, 3);
  g.Call(guest::script::routine::LoadSizedChildMember, slot, stream);
  g.Call(guest::script::routine::HandleFlagsRecordLoadSized, slot + offsetof(RefRecordE, flags), block.reader());
  g.CallVirtual(slot + offsetof(RefRecordE, slot), members::kSlotLoadSized, stream);
}

u32 LoadOwnedRefVersion(Guest& g, u32 record, u32 stream, u32 version) {
  Chunk chunk(g, stream, version);
  if (chunk.version() != version || !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, record, stream))) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadChunkWithObjectRecord, record + 12, chunk.reader());
  return chunk.Accept();
}

u32 OwnedRefLoadVersion1(Guest& g, u32 record, u32 stream, u32) { return LoadOwnedRefVersion(g, record, stream, 1); }
u32 OwnedRefLoadVersion2(Guest& g, u32 record, u32 stream, u32) { return LoadOwnedRefVersion(g, record, stream, 2); }

// Versions 1 and 2 in one load. Version 2 holds the reference as it is now
// (its kind, then the object record, in their own chunk); version 1 holds an
// older one that is read and dropped: the reference becomes kind 7 with no
// object, the kind word read over the 7, the object record read into the
// heap and kept nowhere.
u32 OwnedRefLoadVersioned(Guest& g, u32 record, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 2);
  const u32 version = chunk.version();
  if ((version != 1 && version != 2) || !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, record, stream))) {
    return chunk.Refuse();
  }
  if (version == 2) {
    g.Call(guest::script::routine::LoadChunkWithObjectRecord, record + 12, chunk.reader());
    return chunk.Accept();
  }
  g.Write<u32>(record + 12, kHandleRefKind);
  g.Write<u32>(record + 16, 0);
  {
    Chunk old(g, chunk.handle(), 3);
    old.Raw(record + 12);
    g.Call(guest::core::routine::ReadObjectFromHeap, old.reader(), heap);
    old.Accept();
  }
  return chunk.Accept();
}

void OwnedRefLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedChildMember, record, stream);
  LoadSizedObjectRecord(g, record + 12, block.reader());
}

// ---------------------------------------------------------------------------
// Descriptions

// Nothing for a reference that owns its element; else the name of the object
// a kind-7 reference's value names (by its handle), or the label text.
void OwnedRefDescribeLiteral(Guest& g, u32 record, u32 text, u32 label) {
  if (Owns(g.Read<u32>(record + offsetof(OwnedRef, element)))) return;
  if (g.Read<u32>(record + 12) == kHandleRefKind) {
    describe::AppendText(g, text, g.Call(guest::core::routine::GetObjectNameByHandle, record + 16));
  } else {
    describe::AppendText(g, text, label);
  }
}

namespace {

// The part of a set reference's description before its own text: the
// separator and the label as asked. An unset reference, or a kind-1
// reference by path whose object is gone, writes nothing and gives false;
// by name it is still written.
bool BeginSetElementRef(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label) {
  const u8 kind = g.Read<u8>(reference + offsetof(ElementRef, kind));
  if (kind == 0) return false;
  if (kind == 1 && g.Read<u8>(reference + offsetof(ElementRef, owner_selector)) == 0 &&
      members::LiveHandleTarget(g, g.Read<u32>(reference + offsetof(ElementRef, literal))) == 0) {
    return false;
  }
  if (separator_pending != 0) describe::AppendText(g, text, guest::script::title::kChildSeparator);
  if (with_label != 0) describe::AppendText(g, text, guest::script::title::kElementRefLabel);
  return true;
}

}  // namespace

u32 DescribeElementRefIfSet(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label,
                            const RefDescriptorTexts& texts) {
  if (!BeginSetElementRef(g, reference, text, separator_pending, with_label)) return 0;
  DescribeElementRef(g, reference, text, texts, 0);
  return 1;
}

// The title's own routine: the same test and prefixes, then
// ElementRef::Describe at its address with the path flag 0.
u32 DescribeSetElementRef(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label) {
  if (!BeginSetElementRef(g, reference, text, separator_pending, with_label)) return 0;
  g.Call(guest::script::model::routine::ElementRefDescribe, reference, text, u32{0});
  return 1;
}
GUEST_FUNCTION(0x821CA230, DescribeSetElementRef);

// Entries up to the last set one (empty ones below it as the null text), the
// set references, then the owned text source's text. The separator and the
// format belong to the text source's step only when it owns a source: an
// empty or borrowed source writes nothing, so a block with nothing set
// leaves the text as it was and answers the pending byte. The source writes into
// a staging text of kDescribeStaging bytes, of which at most
// kDescribeLocalChars characters are used.
u32 DescribeElementArray(Guest& g, u32 block, u32 text, u8 separator_pending, const ElementArrayTexts& texts) {
  const ElementArrayBlock& b = g.At(Ptr<ElementArrayBlock>(block));
  u32 count = separator_pending != 0 ? 1 : 0;
  const u32 elements = b.elements;
  s32 last = -1;
  for (s32 i = kElementArrayEntries - 1; i >= 0 && last < 0; --i) {
    if (g.Read<u32>(elements + 4 * i) != 0) last = i;
  }
  for (s32 i = 0; i <= last; ++i) {
    if (count > 0) describe::AppendText(g, text, texts.separator);
    const u32 entry = g.Read<u32>(elements + 4 * i);
    if (entry != 0) {
      g.CallVirtual(entry, kSlotDescribeElement, text);
    } else {
      describe::AppendText(g, text, texts.null_text);
    }
    ++count;
  }
  const u32 references = b.references;
  for (u32 i = 0; i < kElementArrayReferences; ++i) {
    const u32 reference = g.Read<u32>(references + 4 * i);
    if (reference != 0 && DescribeElementRefIfSet(g, reference, text, count > 0 ? 1 : 0, 1, texts.reference) != 0) ++count;
  }
  GuestFrame frame(g, describe::kDescribeStaging + 256);
  const u32 staging = frame.Locals(), local = staging + describe::kDescribeStaging;
  g.Write<u8>(staging, 0);
  const u32 source = b.text_source;
  if (Owns(source)) {
    g.CallVirtual(source, describe::kSlotName, staging);
    if (count > 0) describe::AppendText(g, text, texts.separator);
    describe::CopyBounded(g, local, staging);
    describe::AppendFormat(g, text, texts.format, local);
    ++count;
  }
  return count > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Reference values: {+0 kind, +1 mode, +4 handle or object word, +8 word}

namespace {

// One stored form of a value's nested chunk: the version its reader opens
// with, the versions below which the kind is a whole word (its low byte, mode
// 0), whether +4 is an object record with the word +8 after it (else a
// handle), and the kind that a dead +4 turns into kind 0 in chunks of
// version 0 or 1.
struct ValueChunkForm {
  u32 version;
  u32 word_kind_below;
  bool object;
  u8 checked_kind;
};
constexpr ValueChunkForm kHandleChunk{.version = 2, .word_kind_below = 0, .object = false, .checked_kind = 1};
constexpr ValueChunkForm kObjectChunk{.version = 2, .word_kind_below = 0, .object = true, .checked_kind = 1};
constexpr ValueChunkForm kTargetChunk{.version = 3, .word_kind_below = 3, .object = true, .checked_kind = 7};

void ReadKindWord(Guest& g, u32 value, u32 reader) {
  GuestFrame scratch(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch.Locals());
  g.Write<u8>(value, g.Read<u8>(scratch.Locals() + 3));
  g.Write<u8>(value + 1, 0);
}

void ReadTarget(Guest& g, u32 value, u32 reader, bool object) {
  if (object) {
    // The reader goes first: the routine takes (reader, member).
    g.Call(guest::script::routine::ReadObjectRefAndU32, reader, value + 4);
  } else {
    g.Call(guest::world::routine::ObjectHandleLoad, value + 4, reader);
  }
}

void LoadValueChunk(Guest& g, u32 value, u32 stream, const ValueChunkForm& form) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, stream, form.version, u8{1});
  const u32 version = g.Read<u32>(reader + 12);
  if (version < form.word_kind_below) {
    ReadKindWord(g, value, reader);
  } else {
    g.Call(guest::core::routine::ChunkReaderReadU8, reader, value);
    g.Call(guest::core::routine::ChunkReaderReadU8, reader, value + 1);
  }
  ReadTarget(g, value, reader, form.object);
  // Older chunks may name an object that is gone: the value becomes empty,
  // so that nothing refers to it after loading.
  if (version <= 1 && g.Read<u8>(value) == form.checked_kind && members::LiveHandleTarget(g, g.Read<u32>(value + 4)) == 0) {
    g.Write<u8>(value, 0);
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
}

void LoadValueForm(Guest& g, u32 value, u32 reader, u32 first_own_version, const ValueChunkForm& form) {
  if (g.Read<u32>(reader + 12) >= first_own_version) {
    LoadValueChunk(g, value, g.Read<u32>(reader), form);
    return;
  }
  ReadKindWord(g, value, reader);
  ReadTarget(g, value, reader, form.object);
}

void LoadValueSized(Guest& g, u32 value, u32 stream, u32 version) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, version);
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(value)});
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(value + 1)});
  g.Call(guest::core::routine::SerializeHandleTarget, value + 4, reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(value + 8));
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

}  // namespace

void RefValueLoadHandleForm(Guest& g, u32 value, u32 reader, u32 first_own_version) {
  LoadValueForm(g, value, reader, first_own_version, kHandleChunk);
}
GUEST_FUNCTION(0x821CA3B8, RefValueLoadHandleForm);

void RefValueLoadHandleChunk(Guest& g, u32 value, u32 stream) { LoadValueChunk(g, value, stream, kHandleChunk); }

void RefValueLoadObjectForm(Guest& g, u32 value, u32 reader, u32 first_own_version) {
  LoadValueForm(g, value, reader, first_own_version, kObjectChunk);
}
GUEST_FUNCTION(0x821CB5A8, RefValueLoadObjectForm);

void RefValueLoadObjectChunk(Guest& g, u32 value, u32 stream) { LoadValueChunk(g, value, stream, kObjectChunk); }
// The two routines named for the "reference record" with no version in the
// sized name are the only remaining forms: the sized pass whose name carries
// no version sits beside the object-form load that the element-reference
// classes pair it with (version 2), and the versioned load of version 3 is
// the target-value chunk (the only form of version 3) beside its sized pass
// of version 3, the pair Class533 loads with. Both take the stream, as their
// bound neighbour of the same line does.
void RefValueLoadTargetChunk(Guest& g, u32 value, u32 stream) { LoadValueChunk(g, value, stream, kTargetChunk); }
GUEST_FUNCTION(0x821CB368, RefValueLoadTargetChunk);
void RefValueLoadSizedV2(Guest& g, u32 value, u32 stream) { LoadValueSized(g, value, stream, 2); }
GUEST_FUNCTION(0x821CB458, RefValueLoadSizedV2);

void RefValueLoadSizedV3(Guest& g, u32 value, u32 stream) { LoadValueSized(g, value, stream, 3); }
GUEST_FUNCTION(0x821CB2F8, RefValueLoadSizedV3);

// ---------------------------------------------------------------------------
// Evaluation

// The indexed evaluation (the pair-key resolution): the value's pair through
// the reference descriptor's resolution (the value at +8 is a descriptor:
// kind, selector, two literals; kinds 1 to 10 over the evaluation frame),
// narrowed by the index that the owned float element at +20 (without one,
// the title's zero float) gives; the float becomes the index by truncation
// with saturation (NaN gives the lowest integer), never by a plain
// conversion.
void ElementRefEvaluateIndexedInTitle(Guest& g, u32 reference, u32 result) {
  if (g.Read<u8>(reference + offsetof(ElementRef, kind)) == 0) {
    g.Write<u32>(result, 0);
    g.Write<u32>(result + 4, 0);
    return;
  }
  ResolveRefDescriptor(g, reference + offsetof(ElementRef, kind), Ptr<core::HandleRef>(result));
  const u32 element = g.Read<u32>(reference + offsetof(ElementRef, element));
  const float value = Owns(element) ? g.CallVirtual<float>(element, kSlotEvaluate) : g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame stack(g, 8);
  const u32 pair = stack.Locals();
  g.Call(guest::script::routine::HandleRefSelectIndexed, pair, result, SaturatingIndex(value));
  g.Write<u32>(result, g.Read<u32>(pair));
  g.Write<u32>(result + 4, g.Read<u32>(pair + 4));
}
GUEST_FUNCTION(0x821C9960, ElementRefEvaluateIndexedInTitle);

// ---------------------------------------------------------------------------
// The reference-slot and reference-record classes

namespace {

// An object target as created: kind 1, qualifier 0, handle 0.
void NewObjectTarget(Guest& g, u32 target) {
  g.Write<u8>(target, 1);
  g.Write<u8>(target + 1, 0);
  g.Write<u32>(target + offsetof(ObjectTarget, handle), 0);
}

constexpr u32 kClass489Body = 12;
constexpr u32 kClass489FirstTarget = 16;
constexpr u32 kClass489SecondTarget = 28;
constexpr u32 kSlotTarget = 12;

}  // namespace

u32 RefSlotClassCreate(Guest& g, u32 heap, u32 owner) {
  const u32 object = AllocateIn(g, heap, kRefSlotClassSize);
  if (object == 0) return 0;
  BuildRefSlotRecord(g, object, owner, kRefRecordEVtable, guest::script::title::kElementRefVtable);
  return object;
}

u32 Class489Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = AllocateIn(g, heap, kClass489Size);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + offsetof(RefRecordC, element), object | members::kUnsetTag);
  g.Write<u32>(object + kClass489Body, 1);
  NewObjectTarget(g, object + kClass489FirstTarget);
  g.Write<u32>(object + 24, 0);
  NewObjectTarget(g, object + kClass489SecondTarget);
  g.Write<u32>(object, kRefRecordCVtable);
  return object;
}

u32 CreateClass494(Guest& g, u32 heap, u32 owner, u32 vtable) {
  const u32 object = AllocateIn(g, heap, kClass494Size);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, object | members::kUnsetTag);
  g.Write<u32>(object + 12, 0);
  BuildEmptyElementRef(g, object + kClass494Reference, object, guest::script::title::kElementRefVtable);
  g.Write<u32>(object, vtable);
  return object;
}

// The element, the target in its nested sized block, then the element
// reference's own sized load.
void RefSlotClassLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedChildMember, object, stream);
  g.Call(guest::script::routine::FlagPairRefLoadSized, object + kSlotTarget, block.reader());
  g.CallVirtual(object + offsetof(RefRecordE, slot), members::kSlotLoadSized, stream);
}

// Version 1 only, and only when the owned element loads; the target's
// nested chunk, then the element reference's own load in the heap that
// holds it.
u32 RefSlotClassLoad(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1 || !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, object, stream))) {
    return chunk.Refuse();
  }
  FlagPairRefLoadVersioned(g, object + kSlotTarget, chunk.reader());
  LoadInOwnHeap(g, object + offsetof(RefRecordE, slot), chunk.reader());
  return chunk.Accept();
}

// A slot that owns its element writes nothing; else the target, then the
// element reference's text (when it has one) through the format. The
// reference writes into a staging text of kDescribeStaging bytes, of which
// at most kDescribeLocalChars characters are used.
void DescribeRefSlotClass(Guest& g, u32 object, u32 text, const RefSlotClassTexts& texts) {
  if (Owns(g.Read<u32>(object + offsetof(RefRecordE, element)))) return;
  DescribeObjectTarget(g, object + kSlotTarget, text, texts.target);
  GuestFrame frame(g, describe::kDescribeStaging + 256);
  const u32 staging = frame.Locals(), local = staging + describe::kDescribeStaging;
  g.Write<u8>(staging, 0);
  if (DescribeElementRefIfSet(g, object + offsetof(RefRecordE, slot), staging, 0, 0, texts.reference) == 0) return;
  describe::CopyBounded(g, local, staging);
  describe::AppendFormat(g, text, texts.format, local);
}

// An object target names its object by its name (nothing when the handle is
// dead); any other kind writes the kind text. A qualifier of 0 adds nothing,
// so of the three qualifier texts the line gives only those of 1 and of any
// other value can be reached.
void DescribeObjectTarget(Guest& g, u32 target, u32 text, const ObjectTargetTexts& texts) {
  if (g.Read<u8>(target) == kTargetKindObject) {
    const u32 handle = target + offsetof(ObjectTarget, handle);
    if (members::LiveHandleTarget(g, g.Read<u32>(handle)) != 0) {
      GuestFrame frame(g, 256);
      describe::FormatWithoutArguments(g, frame.Locals(), g.Call(guest::core::routine::GetObjectNameByHandle, handle));
      describe::AppendText(g, text, frame.Locals());
    }
  } else {
    describe::AppendText(g, text, texts.kind_text);
  }
  const u8 qualifier = g.Read<u8>(target + 1);
  if (qualifier == 0) return;
  describe::AppendText(g, text, texts.separator);
  describe::AppendText(g, text, qualifier == 1 ? texts.qualifier_one : texts.qualifier_other);
}

void Class489LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 2);
  g.Call(guest::script::routine::LoadSizedChildMember, object, stream);
  FlagPairRefBLoadSized(g, object + kClass489Body, block.reader());
  g.Call(guest::script::routine::FlagPairRefLoadSized, object + kClass489SecondTarget, block.reader());
}

// Versions 1 and 2, with a loaded element; only version 2 stores the second
// target, which a version-1 record keeps as created.
u32 Class489Load(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 2);
  const u32 version = chunk.version();
  if (version < 1 || version > 2 || !Ok(g.Call(guest::script::routine::LoadVersionedChildMember, object, stream))) {
    return chunk.Refuse();
  }
  g.Call(model::routine::FlagPairRefBLoadVersioned, object + kClass489Body, chunk.reader());
  if (version == 2) FlagPairRefLoadVersioned(g, object + kClass489SecondTarget, chunk.reader());
  return chunk.Accept();
}

// The element in its nested block; the words +12 and +16 are only traced.
void Class530LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  // The element in its own sized block on the same stream handle.
  g.Call(guest::script::routine::HandleNodeLoadSized, object, stream);
  g.Call(guest::script::routine::TraceTwoValues, object + 12, block.reader());
}

}  // namespace corvale::guest::script
