// The core runtime's own registered classes and their operations: the named
// CoreObject, Class170, Class239, the part host CoreClassC and the class-level
// operations of the language table, the deleting destructors of the memory
// and text classes, and two small routines (formatting, cleared arrays).
#include <cstring>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/language.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/kit/varargs.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::core {

namespace {

// Allocates through the virtual table of the heap's arena, with alignment 4 and no source text or
// line. It can return 0, which each creating function below tests before it writes. The memory is
// not cleared here, so the creators must set every field that is read later.
u32 ArenaAlloc(Guest& g, u32 heap, u32 size) {
  return g.CallVirtual<u32>(g.At<Heap>(heap).arena.value(), kArenaSlotAlloc, size, 4u, 0u, 0u);
}

// No type is checked: the address must already be known to be that of a CoreClassC.
CoreClassC& Host(const Guest& g, u32 object) { return g.At<CoreClassC>(object); }

// Reports or enters one object referred to by `o`. A target that passes the cast and shares a high
// enough flag bit with the mask is only reported to the callback, and its members are not entered,
// so cycles through such targets are not followed. Any other target is visited through its own
// virtual method, with `o` as the referrer.
void VisitTarget(Guest& g, u32 o, u32 target, u32 mask, u32 callback, u32 extra, u32 options) {
  const bool shared = g.Call(guest::core::routine::SharedBaseDynamicCast, target) != 0;
  // With mask 0x300000, flags of 0x100001 leave 0x100000 and the target is only reported; flags of
  // 0x0FFFFF leave 0 and it is entered. The cast result is tested first because the flags are read
  // as those of a ManagedObject.
  if (shared && (g.At<ManagedObject>(target).flags & mask) >= 0x100000) {
    if (callback != 0) g.CallAt(callback, o, target, extra);
  } else {
    g.CallVirtual(target, kSlotVisitMembers, mask, o, callback, extra, options);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// CoreObject, Class170, Class239

u32 CoreObjectCreate(Guest& g, u32 heap, u32 context) {
  // The table pointer is at offset 0, the context at 4 and the name from 8 on.
  const u32 object = ArenaAlloc(g, heap, 48);
  if (object == 0) return 0;
  g.Write<u32>(object, guest::core::title::kCoreObjectVtable);
  g.Write<u32>(object + 4, context);
  ObjectName& name = g.At<ObjectName>(object + 8);
  // A zero first byte, length and key make an empty name; the other text bytes keep whatever the
  // allocation held.
  name.text[0] = 0;
  name.length = 0;
  name.key = 0;
  return object;
}
GUEST_FUNCTION(0x82094260, CoreObjectCreate);

void CoreObjectCopyFrom(Guest& g, u32 object, u32 source) {
  const u32 s = g.Call(guest::core::routine::CoreObjectDynamicCast, source);
  if (s == 0) return;  // a source of another class copies nothing
  // Only the name is copied: the table pointer and context in the first 8 bytes belong to the
  // destination. memmove also allows an object to be copied onto itself.
  std::memmove(g.Host(object + 8), g.Host(s + 8), sizeof(ObjectName));
}
GUEST_FUNCTION(0x8209C420, CoreObjectCopyFrom);

// Loads the name and two fields from a version 2 chunk and returns 1. On another version or a
// failed name it skips the rest of the chunk and returns 0, so that the caller can go on with the
// next one.
u32 Class170Load(Guest& g, u32 object, u32 handle, u32) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 2u, u8{1});
  // The chunk reader stores the version it finds without comparing it with the expected one, so
  // the test belongs here. It precedes the name load, which would otherwise read data of another
  // layout. The mask keeps the low byte, where the routine's truth value is returned.
  if (g.At<ChunkReader>(reader).version == 2 && (g.Call(guest::core::routine::LoadNameChunk, object, handle) & 0xFF)) {
    // The stream holds the word before the byte, the reverse of their order in the object.
    g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + static_cast<u32>(offsetof(Class170, word52)));
    g.Call(guest::core::routine::ChunkReaderReadU8, reader, object + static_cast<u32>(offsetof(Class170, byte48)));
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    return 1;
  }
  SkipRestOfChunk(g, reader);
  return 0;
}
GUEST_FUNCTION(0x8209A9A0, Class170Load);

void Class170CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 s = g.Call(guest::core::routine::Class170DynamicCast, source);
  if (s == 0) return;
  std::memmove(g.Host(object + 8), g.Host(s + 8), sizeof(ObjectName));
  // Beyond the name, just these two fields are copied; the destination keeps its own table pointer
  // and context.
  g.At<Class170>(object).byte48 = g.At<Class170>(s).byte48;
  g.At<Class170>(object).word52 = g.At<Class170>(s).word52.value();
}
GUEST_FUNCTION(0x8209C4D0, Class170CopyFrom);

// The title's constructor of Class239 is the listener record's, with the
// class's own table stored after it.
u32 Class239Create(Guest& g, u32 heap, u32 context) {
  const u32 object = ArenaAlloc(g, heap, sizeof(ListenerRecord));
  if (object == 0) return 0;
  g.Call(guest::core::routine::ListenerRecordConstruct, object, context);
  // This store must follow the constructor call, which would otherwise overwrite it with the
  // listener record's table.
  g.At<ListenerRecord>(object).vtable = guest::core::title::kClass239Vtable;
  return object;
}
GUEST_FUNCTION(0x82097FC0, Class239Create);

void Class239CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 s = g.Call(guest::core::routine::Class239DynamicCast, source);
  if (s == 0) return;
  ListenerRecord& d = g.At<ListenerRecord>(object);
  const ListenerRecord& r = g.At<ListenerRecord>(s);
  // The active mark is copied as plain data: this function makes no call to link or unlink the
  // destination in the object list.
  d.active = r.active;
  d.word20 = r.word20.value();
  d.word24 = r.word24.value();
  d.word28 = r.word28.value();
  d.word32 = r.word32.value();
}
GUEST_FUNCTION(0x8209CA00, Class239CopyFrom);

// The link call is made on a repeated activation too; only the write of the mark is skipped.
void Class239Activate(Guest& g, u32 object) {
  if (g.At<ListenerRecord>(object).active == 0) g.At<ListenerRecord>(object).active = 1;
  g.Call(guest::core::routine::ObjectList0Link, 0u, object);
}
GUEST_FUNCTION(0x82095170, Class239Activate);

void Class239Deactivate(Guest& g, u32 object) {
  g.Call(guest::core::routine::ObjectList0Unlink, 0u, object);
  ListenerRecord& r = g.At<ListenerRecord>(object);
  // The words go back to their idle values only when the record was active; a second call leaves
  // them alone, though it repeats the unlink call.
  if (r.active) {
    r.word24 = 0xFFFFFFFF;
    r.word20 = 0xFFFFFFFF;
    r.word28 = 0;
    r.active = 0;
  }
}
GUEST_FUNCTION(0x82095190, Class239Deactivate);

// The first argument is dropped, and the value and result pass through unchanged.
s32 ForwardPositionOfLanguage(Guest& g, u32, u32 value) {
  return g.Call(guest::core::routine::LanguageTablePositionOfLanguage, value);
}
GUEST_FUNCTION(0x82095160, ForwardPositionOfLanguage);

u32 ForwardLanguageAtPosition(Guest& g, u32, u32 value) {
  return g.Call(guest::core::routine::LanguageTableLanguageAtPosition, value);
}
GUEST_FUNCTION(0x82095168, ForwardLanguageAtPosition);

// A zero object gives an empty text. The copy carries no length, so the buffer must have room for
// the whole name and its ending zero.
void CopyObjectName(Guest& g, u32 object, u32 buffer) {
  if (object == 0) {
    g.Write<u8>(buffer, 0);
    return;
  }
  g.Call(guest::core::routine::StrCpy, buffer, object + 8);
}
GUEST_FUNCTION(0x820942E0, CopyObjectName);

// ---------------------------------------------------------------------------
// CoreClassC: the part host

u32 CoreClassCCreate(Guest& g, u32 heap, u32 context) {
  const u32 object = ArenaAlloc(g, heap, sizeof(CoreClassC));
  if (object == 0) return 0;
  // Clearing the whole object gives it an empty part array, no owner and zero flags, so only the
  // nonzero fields are set below.
  std::memset(g.Host(object), 0, sizeof(CoreClassC));
  CoreClassC& c = Host(g, object);
  c.base.context = context;
  // The context of the part array is the host object itself, unlike the base's context, which
  // comes from the caller.
  c.parts.context = object;
  c.base.vtable = guest::core::title::kCoreClassCVtable;
  return object;
}
GUEST_FUNCTION(0x8209D660, CoreClassCCreate);

// The parts are deleted first, while the base object still exists; the base is then destroyed, and
// bit 0 of the flags decides whether the memory is freed. The returned address is just a value and
// must not be used as an object once that bit was set.
u32 CoreClassCDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kPartArrayOffset);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x8209D790, CoreClassCDeletingDestructor);

u32 CoreClassCCopyFields(Guest& g, u32 destination, u32 source) {
  if (source == 0) return destination;  // a source of another class copies nothing
  CoreClassC& d = Host(g, destination);
  std::memmove(g.Host(destination + 8), g.Host(source + 8), sizeof(ObjectName));
  // Only the bits in kObjectKeptByCopies come over, and they are added: flags already set in the
  // destination stay set.
  d.base.flags = d.base.flags | (Host(g, source).base.flags & kObjectKeptByCopies);
  // The destructor deletes the parts a host holds, so the copy needs its own clones; with shared
  // pointers both hosts would delete the same parts.
  g.Call(guest::core::routine::CloneOwnedPtrArray, destination + kPartArrayOffset, source + kPartArrayOffset);
  Host(g, destination).part_flags = Host(g, source).part_flags;
  Host(g, destination).slot_count = Host(g, source).slot_count.value();
  // The owner is copied as a handle, so both hosts then refer to the same owner.
  Host(g, destination).owner = Host(g, source).owner.value();
  return destination;
}
GUEST_FUNCTION(0x8209D078, CoreClassCCopyFields);

// A failed cast passes 0 on, which CoreClassCCopyFields answers by returning the destination
// unchanged.
u32 CoreClassCCopyFrom(Guest& g, u32 object, u32 source) {
  return g.Call(guest::core::routine::CoreClassCCopyFields, object, g.Call(guest::core::routine::CoreClassCDynamicCast, source));
}
GUEST_FUNCTION(0x8209DBA8, CoreClassCCopyFrom);

void CoreClassCLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 3u);
  // It works on the handle's stream, the same one the reader uses, and ignores the object. Its
  // seeks end at the next multiple of 4, so from position 10 the parts are read from 12. The calls
  // below must stay in this order, which is the order of the data.
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kPartArrayOffset, reader);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kPartOwnerOffset, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8209AA40, CoreClassCLoadSized);

namespace {

// Part hosts load their parts, which may be part hosts again: the depth of
// that nesting on this thread (each guest thread runs on a host thread).
thread_local u32 t_part_host_depth = 0;

// Raises the depth for as long as the object lives, so every return path of the load lowers it
// again. Copying is disabled because a copy would lower the depth without having raised it.
struct NestingLevel {
  NestingLevel() { ++t_part_host_depth; }
  ~NestingLevel() { --t_part_host_depth; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

}  // namespace

// A part host nested deeper than kMaxNestedOwners (a damaged archive: the
// title's data never gets near) is stepped over with its whole chunk, before
// its nesting could run the guest stack out.
u32 CoreClassCLoad(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  // The chunk must be begun before the depth test, since skipping it needs the end that the header
  // gives.
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 3u, u8{1});
  const NestingLevel level;
  // This host is already counted, so kMaxNestedOwners levels load normally and the next one is
  // skipped.
  if (t_part_host_depth > kMaxNestedOwners) {
    QEL_LOG(g_archive_log, qel::log::kWarning,
            "guest.archives: object {:08X} is nested deeper than {} owners; its chunk is skipped", object,
            kMaxNestedOwners);
    SkipRestOfChunk(g, reader);
    return 0;
  }
  const u32 v = g.At<ChunkReader>(reader).version;
  // Versions 1 to 3 are accepted. The name and flags come first in the chunk, and a failure there,
  // seen in the low byte of the result, abandons the rest.
  if (v >= 1 && v <= 3 && (g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, heap) & 0xFF)) {
    g.Call(guest::core::routine::LoadOwnedPtrArray, object + kPartArrayOffset, reader);
    // Version 1 ends after the parts, version 2 adds the part flags and slot count, and version 3
    // adds the owner. Fields that an older version does not store keep the values they had before
    // the load.
    if (v >= 2) {
      g.Call(guest::core::routine::ChunkReaderReadU8, reader, object + kPartFlagsOffset);
      g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kPartSlotCountOffset);
    }
    if (v >= 3) g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + kPartOwnerOffset, reader);
    // Called once every stored field has been read, so the object's own handling sees the complete
    // data.
    g.CallVirtual(object, kSlotAfterLoad, heap, 0u);
    // Aligns the stream and reads the chunk's trailing word, which leaves the position after the
    // chunk.
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    return 1;
  }
  SkipRestOfChunk(g, reader);
  return 0;
}
GUEST_FUNCTION(0x8209D838, CoreClassCLoad);

// Handles the object itself first, then its parts in array order, then its owner. Each part and
// the owner go through VisitTarget with this object as the referrer.
void CoreClassCVisitMembers(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, referrer, callback, extra);
  const u32 data = Host(g, object).parts.data;
  // The array address and count are taken once, so a callback must not add or remove parts of this
  // host during the loop. Empty entries are passed over.
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 part = g.Read<u32>(data + 4 * i)) VisitTarget(g, object, part, mask, callback, extra, options);
  }
  // The owner is held as a handle, and one that no longer resolves to an object is skipped.
  if (const u32 owner = ResolveHandle(g, Host(g, object).owner)) {
    VisitTarget(g, object, owner, mask, callback, extra, options);
  }
}
GUEST_FUNCTION(0x8209D0F8, CoreClassCVisitMembers);

// Adds the part to the outermost owner rather than to the host given: a host whose owner resolves
// passes the part up until one without an owner appends it. `out` receives a handle and a key that
// identify the part, or zeros when nothing was added.
void PartHostAddPart(Guest& g, u32 host, u32 part, Ptr<HandleRef> out) {
  if (host != 0) {
    if (const u32 owner = ResolveHandle(g, Host(g, host).owner)) {
      g.Call(guest::core::routine::PartHostAddPart, owner, part, out);
      // The key from the owner's call is kept, but the handle is replaced by this host's. As each
      // level does so on the way back, the caller ends up with the handle of the host it named.
      g[out].handle = Host(g, host).base.handle.value();
      return;
    }
  }
  if (host == 0) {  // nothing to add to
    g[out].handle = 0;
    g[out].key = 0;
    return;
  }
  // Taken before the append, so that a failed growth can be detected afterwards.
  const u32 count = CountedArrayCount(g, Host(g, host).parts.data);
  g.Call(guest::core::routine::AppendOwnedPtr, host + kPartArrayOffset, part);
  u32 key = 0;
  // A zero part is appended like any other, but it has no id to fill in, so the key stays 0.
  if (part != 0) {
    const u32 n = CountedArrayCount(g, Host(g, host).parts.data);
    if (n != count + 1) {  // the array could not grow: the part was not added
      g[out].handle = 0;
      g[out].key = 0;
      return;
    }
    const u8 keep = (Host(g, host).part_flags & kPartKeysWithoutRandom) ? 1 : 0;
    // The id is made from the part's position: the third part gives n = 3 and position 2. The id
    // is written into the part itself, and the key is then read back from there.
    g.Call(guest::script::routine::MakeObjectHandle, part + static_cast<u32>(offsetof(ManagedObject, id_b)), n - 1, keep);
    key = g.At<ManagedObject>(part).id_b;
  }
  g[out].handle = Host(g, host).base.handle.value();
  g[out].key = key;
}
GUEST_FUNCTION(0x8209AAB0, PartHostAddPart);

// The text comes from the type descriptor and not from the object, so the argument is unused and
// the answer is the same for every instance.
u32 CoreClassCClassDirectoryText(Guest& g, u32) {
  return g.At<TypeDescriptor>(g.Call(guest::core::routine::CoreClassCGetType)).word_a;
}
GUEST_FUNCTION(0x8209D7E8, CoreClassCClassDirectoryText);

u32 CoreClassCClassExtensionText(Guest& g, u32) {
  return g.At<TypeDescriptor>(g.Call(guest::core::routine::CoreClassCGetType)).word_b;
}
GUEST_FUNCTION(0x8209D810, CoreClassCClassExtensionText);

// Bit 0 of the descriptor's flags, returned as 0 or 1.
u32 CoreClassCIsOwnFileClass(Guest& g, u32) {
  return g.At<TypeDescriptor>(g.Call(guest::core::routine::CoreClassCGetType)).flags & 1;
}
GUEST_FUNCTION(0x8209DB80, CoreClassCIsOwnFileClass);

// ---------------------------------------------------------------------------
// The language table's class operations

void LanguageTableLoadSized(Guest& g, u32 table, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 1u);
  // Both calls advance the same stream, so they must stay in the order in which the blocks are
  // stored.
  g.Call(guest::core::routine::SkipSizedTextBlock, table + static_cast<u32>(offsetof(LanguageTable, first)), reader);
  g.Call(guest::core::routine::SkipSizedTextBlock, table + static_cast<u32>(offsetof(LanguageTable, second)), reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8209A8F0, LanguageTableLoadSized);

void LanguageTableCopyFromAny(Guest& g, u32 table, u32 source) {
  // The cast result is passed on even when it is 0, so a source of another class reaches the copy
  // routine as a zero source.
  g.Call(guest::core::routine::LanguageTableCopyFrom, table, g.Call(guest::core::routine::LanguageTableDynamicCast, source));
}
GUEST_FUNCTION(0x8209C3D8, LanguageTableCopyFromAny);

u32 LoadEmptyTwoLevel(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  // The version is tested before the second load runs, and the chunk is ended only when that load
  // reports success in its low byte; otherwise the rest is skipped and the result is 0.
  if (g.At<ChunkReader>(reader).version == 1 &&
      (g.CallAt<u32>(AddressOf(guest::core::routine::LoadEmptyVersion1Chunk), object, handle, heap) & 0xFF)) {
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    return 1;
  }
  SkipRestOfChunk(g, reader);
  return 0;
}
GUEST_FUNCTION(0x8209AD70, LoadEmptyTwoLevel);

// (buffer, format, arguments...) -> the count, or -1 without a buffer or format.
void StrFormatV(PPCContext& ctx, u8* base) {
  // Two arguments are named, the buffer and the format, so the variable ones start after r4.
  const u32 list = SpillVariadicArguments(ctx, base, 2);
  Guest g(ctx, base);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  if (buffer == 0 || format == 0) {
    // Written as a signed 64-bit value so that the whole register holds -1; a 32-bit store would
    // leave the upper half without the sign.
    ctx.r3.s64 = -1;
    return;
  }
  const s32 n = g.Call(guest::console::routine::Format, buffer, format, list);
  ctx.r3.s64 = n;
}
GUEST_FUNCTION(0x8209DDE0, StrFormatV);

u32 AllocZeroedArray(Guest& g, u32 arena, u32 count, u32 size, s32 alignment, u32 text, s32 line) {
  // The product is kept in 32 bits, so callers must keep the total below 4 GB.
  const u32 total = count * size;
  const u32 p = g.CallVirtual<u32>(arena, kArenaSlotAlloc, total, alignment, text, line);
  // A failed allocation is returned as 0 without a write, and a total of 0 needs no clearing.
  if (p != 0 && total != 0) std::memset(g.Host(p), 0, total);
  return p;
}
GUEST_FUNCTION(0x8209DE28, AllocZeroedArray);

// ---------------------------------------------------------------------------
// Deleting destructors of the memory, thread and text classes

namespace {

// Only bit 0 of the flags asks for the memory to be freed. The address is returned in either case,
// as a value for the caller and not as a usable object.
u32 FreeIf(Guest& g, u32 object, u32 flags) {
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, object);
  return object;
}

}  // namespace

u32 RootObjectDeletingDestructor(Guest& g, u32 object, u32 flags) {
  // Stores the table of this class as its destruction step, replacing that of any derived class;
  // no other cleanup is needed before the memory is freed.
  g.Write<u32>(object, guest::core::title::kRootVtable);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x82098050, RootObjectDeletingDestructor);

u32 HeapArenaDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, guest::core::title::kHeapArenaVtable);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x82098118, HeapArenaDeletingDestructor);

u32 LinearHeapDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, guest::core::title::kLinearHeapVtable);
  // The object carries a second table pointer right after its Heap part. Both are set before
  // HeapDestroy, so that virtual calls made during it find the tables of this class.
  g.Write<u32>(object + sizeof(Heap), guest::core::title::kHeapArenaVtable);
  g.Call(guest::core::routine::HeapDestroy, object);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x820982C0, LinearHeapDeletingDestructor);

u32 HeapDeletingDestructor(Guest& g, u32 object, u32 flags) {
  // Destruction must come before FreeIf, because it still works on the object's memory; the two
  // destructors below keep the same order.
  g.Call(guest::core::routine::HeapDestroy, object);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x82099188, HeapDeletingDestructor);

u32 ThreadObjectBaseDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::ThreadObjectBaseDestroy, object);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x82098728, ThreadObjectBaseDeletingDestructor);

u32 HeapStringDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::HeapStringDestroy, object);
  return FreeIf(g, object, flags);
}
GUEST_FUNCTION(0x8209A110, HeapStringDeletingDestructor);

}  // namespace corvale::guest::core
