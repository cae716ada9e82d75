// The bodies behind the further class row forms of classes.h.
#include "guest/kit/classes.h"

#include <mutex>
#include <set>
#include <string>

#include "runtime/base/log.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::classes {

namespace {

qel::log::LogCategory g_log("guest.classes", "Registered-class boilerplate of the guest code");

// Logs once per cast routine that a copy found its source refused by.
void ReportRefusedSource(u32 cast, u32 source) {
  // The set lasts as long as the program and the lock lets several threads report at once; the log
  // call itself stands outside the lock.
  static std::mutex mutex;
  static std::set<u32> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(cast).second) return;
  }
  QEL_LOG(g_log, qel::log::kWarning,
          "corvale: a copy got a source of another class ({:08X} refused by the cast at {:08X}); nothing copied",
          source, cast);
}

// Two reads: the reader's first word is the stream handle, and the handle's first word is the
// stream.
u32 StreamOfReader(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

// Both ends count: a field with first 2 and last 4 is present in versions 2, 3 and 4.
bool FieldInVersion(const LoadField& field, u32 version) { return version >= field.first && version <= field.last; }

// An embedded record's own loads.
constexpr u32 kRecordSizedSlot = 4;
constexpr u32 kRecordLoadSlot = 5;

}  // namespace

// Each step uses one offset for both sides, so source and destination must share a layout from the
// addresses given. Steps run in table order, and a kEnd step stops the copy before the rest of the
// span.
void RunCopySteps(Guest& g, std::span<const CopyStep> steps, u32 destination, u32 source) {
  for (const CopyStep& step : steps) {
    const u32 to = destination + step.offset;
    const u32 from = source + step.offset;
    switch (step.kind) {
      case CopyKind::kEnd:
        return;
      case CopyKind::kCall:
        // A host function, when the step has one, takes the place of the guest routine.
        if (step.host != nullptr) {
          step.host(g, to, from);
        } else {
          g.CallAt(step.routine, to, from);
        }
        break;
      case CopyKind::kByte:
        g.Write<u8>(to, g.Read<u8>(from));
        break;
      case CopyKind::kWord:
        g.Write<u32>(to, g.Read<u32>(from));
        break;
      case CopyKind::kVector:
        // The 16 bytes move as they lie in guest memory, with no byte swapping, and memmove allows
        // an object to be copied onto itself.
        std::memmove(g.Host(to), g.Host(from), 16);
        break;
      case CopyKind::kHalf:
        g.Write<u16>(to, g.Read<u16>(from));
        break;
      case CopyKind::kWords:
        // A count of 3 at offset 16 copies the words at 16, 20 and 24.
        for (u32 i = 0; i < step.count; ++i) g.Write<u32>(to + 4 * i, g.Read<u32>(from + 4 * i));
        break;
    }
  }
}

// Checks the source's class before touching the object. The copy reads from the address the cast
// gives, not from `source`, so the step offsets count from there. The result is that cast address,
// or 0 when the source was refused and the object left as it was.
u32 CastAndCopy(Guest& g, const CopyRow& row, u32 object, u32 source) {
  const u32 cast = row.host_cast != nullptr ? row.host_cast(g, source) : g.CallAt<u32>(row.cast, source);
  if (cast == 0) {
    ReportRefusedSource(row.cast, source);
    return 0;
  }
  RunCopySteps(g, row.steps, object, cast);
  return cast;
}

// Makes the destination array equal to the source array. The member word points at the first
// element and the count sits in the word before it. Storage is replaced only when the counts
// differ; otherwise the elements are overwritten in place. Elements are copied as bytes and no
// element routine runs.
void AssignCountedArray(Guest& g, u32 destination, u32 source, u32 element_size) {
  const u32 from = g.Read<u32>(source);
  const u32 count = CountedArrayCount(g, from);
  u32 to = g.Read<u32>(destination);
  if (CountedArrayCount(g, to) != count) {
    u32 data = 0;
    if (count != 0) {
      const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, destination);
      // The size in 64 bits: a request past 32 bits allocates nothing.
      const u64 bytes = 4 + u64{count} * element_size;
      // Three elements of 12 bytes ask for 4 + 36 = 40 bytes, and the data then starts 4 bytes
      // into the block.
      const u32 block = heap != 0 && bytes <= 0xFFFFFFFFu ? AllocateInHeap(g, heap, static_cast<u32>(bytes), 0) : 0;
      if (block == 0) {
        QEL_LOG(g_log, qel::log::kWarning, "corvale: no room for a copy of {} array elements at {:08X}; kept",
                count, destination);
        return;
      }
      g.Write<u32>(block, count);
      data = block + 4;
    }
    // The old array is freed only once the new block exists, so a failed allocation above leaves
    // the destination whole. For an empty source the member becomes 0.
    g.Call(guest::core::routine::FreeCountedArray, destination);
    g.Write<u32>(destination, data);
    to = data;
  }
  if (count != 0) std::memmove(g.Host(to), g.Host(from), count * element_size);
}

// Gives the word stored in the type, while TypeWordAddress gives where that word lies; both answer
// 0 when the getter has no type.
u32 ReadTypeWord(Guest& g, u32 getter, u32 offset) {
  const u32 type = g.CallAt<u32>(getter);
  return type != 0 ? g.Read<u32>(type + offset) : 0;
}

u32 TypeWordAddress(Guest& g, u32 getter, u32 offset) {
  const u32 type = g.CallAt<u32>(getter);
  return type != 0 ? type + offset : 0;
}

// Registers the type on the first call and answers from the cache word later. The row's flags are
// passed on only if bit 0 is set in the flags of the type named by flags_from, or of the parent
// when that is 0.
u32 GetParentFlagType(Guest& g, const ParentFlagTypeRow& row) {
  if (const u32 cached = g.Read<u32>(row.cache)) return cached;
  const u32 parent = g.CallAt<u32>(row.parent);
  const u32 source = row.flags_from != 0 ? g.CallAt<u32>(row.flags_from) : parent;
  const bool flagged = source != 0 && (g.Read<u32>(source + kTypeFlagsOffset) & 1) != 0;
  const u32 type = g.Call(guest::core::routine::RegisterType, row.name, row.sort, row.id, parent, row.creator, 0u, 0u,
                               flagged ? row.flags : 0u);
  // Without a parent the result is not cached, so the next call asks for the parent and registers
  // again.
  if (parent != 0) g.Write<u32>(row.cache, type);
  return type;
}

// Answers whether a class's table is known. The warning comes once per class name, but the answer
// stays false on later calls, so creators must test it each time.
bool MakesObjects(u32 table, const char* class_name) {
  if (table != kNoTable) return true;
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.emplace(class_name).second) return false;
  }
  QEL_LOG(g_log, qel::log::kWarning,
          "corvale: {}'s class table is not known, so no {} object is made; a file that holds one loads without it",
          class_name, class_name);
  return false;
}

// Goes through the arena's virtual allocator, with size before alignment; the creators here take a
// result of 0 as no memory.
u32 AllocateInHeap(Guest& g, u32 heap, u32 size, u32 alignment) {
  const u32 arena = g.Read<u32>(heap + kHeapArenaOffset);
  return g.CallVirtual<u32>(arena, kArenaAllocSlot, size, alignment, 0u, 0u);
}

// zero_args is the number of zero words passed after the owner; a value of 2 or more passes two.
u32 RunConstructor(Guest& g, u32 constructor, u32 object, u32 owner, u32 zero_args) {
  switch (zero_args) {
    case 0:
      return g.CallAt<u32>(constructor, object, owner);
    case 1:
      return g.CallAt<u32>(constructor, object, owner, 0u);
    default:
      return g.CallAt<u32>(constructor, object, owner, 0u, 0u);
  }
}

// Both class tables are tested before the allocation, so a refused class takes no memory from the
// heap. A row with flag_argument passes its flag and ignores zero_args. With constructor_result
// the caller gets what the constructor returned, otherwise the allocated address.
u32 CreateOver(Guest& g, const CreatorRow& row, u32 table, u32 member_table, u32 heap, u32 owner) {
  if (row.table.name != nullptr && !MakesObjects(table, row.table.name)) return 0;
  if (row.member_table.name != nullptr && !MakesObjects(member_table, row.member_table.name)) return 0;
  const u32 object = AllocateInHeap(g, heap, row.size, row.alignment);
  if (object == 0) return 0;
  const u32 constructed = row.flag_argument ? g.CallAt<u32>(row.constructor, object, owner, row.flag)
                                            : RunConstructor(g, row.constructor, object, owner, row.zero_args);
  return row.constructor_result ? constructed : object;
}

// Builds an object from a list of stores in place of a full constructor. The base constructor runs
// first, so a store to the same offset, such as the class table, replaces what the base wrote.
u32 CreateInlineOver(Guest& g, const InlineCreatorRow& row, u32 table, u32 heap, u32 owner) {
  using stores::Put;
  if (row.table.name != nullptr && !MakesObjects(table, row.table.name)) return 0;
  const u32 object = AllocateInHeap(g, heap, row.size, row.alignment);
  if (object == 0) return 0;
  if (row.base_constructor != 0) g.CallAt(row.base_constructor, object, owner);
  for (const stores::Store& s : row.stores) {
    const u32 at = object + s.offset;
    switch (s.put) {
      // Ends the list early: the unused rest of the stores is not visited.
      case Put::kNone: return object;
      case Put::kOwner: g.Write<u32>(at, owner); break;
      case Put::kU32: g.Write<u32>(at, s.value); break;
      case Put::kU16: g.Write<u16>(at, static_cast<u16>(s.value)); break;
      case Put::kU8: g.Write<u8>(at, static_cast<u8>(s.value)); break;
      case Put::kSelf: g.Write<u32>(at, object + s.value); break;
      // The address is marked in its lowest bit: an object at 0x40001000 with value 0x20 stores
      // 0x40001021, where kSelf stores 0x40001020.
      case Put::kTagged: g.Write<u32>(at, (object + s.value) | 1); break;
      case Put::kTitleWord: g.Write<u32>(at, g.Read<u32>(s.value)); break;
      // Constructs an embedded member in place, with the new object as its second argument.
      case Put::kConstruct: g.CallAt(s.value, at, object); break;
      case Put::kTable: g.Write<u32>(at, table); break;
    }
  }
  return object;
}

// Takes memory from the row's own allocator if it names one, otherwise from the heap. The
// constructor, the vtable and the words follow in that order, so each later store wins over an
// earlier one. The stores go to the allocated address even when the constructor's result is
// returned.
u32 CreateAndStore(Guest& g, const StoringCreatorRow& row, u32 heap, u32 owner) {
  const u32 object = row.allocate != 0 ? g.CallAt<u32>(row.allocate, row.size, row.alignment)
                                       : AllocateInHeap(g, heap, row.size, row.alignment);
  if (object == 0) return 0;
  u32 result = object;
  if (row.constructor != 0) {
    const u32 constructed = RunConstructor(g, row.constructor, object, owner, row.zero_args);
    if (row.constructor_result) result = constructed;
  }
  if (row.vtable != 0) g.Write<u32>(object, row.vtable);
  for (const WordStore& store : row.words) {
    // A pair of zeros ends the list, so a zero word at offset 0 cannot be written through it.
    if (store.offset == 0 && store.value == 0) break;
    g.Write<u32>(object + store.offset, store.value);
  }
  return result;
}

// Puts this class's vtable back before the bodies run, so that virtual calls made from them find
// this class's table. Bodies run in row order up to the first 0. Bit 0 of the flags also frees the
// memory; the returned address is then no longer an object.
u32 DestroyWithBodies(Guest& g, const BodyDestructorRow& row, u32 object, u32 flags) {
  if (row.vtable != 0) g.Write<u32>(object, row.vtable);
  for (const u32 body : row.bodies) {
    if (body == 0) break;
    g.CallAt(body, object);
  }
  if (flags & 1) g.CallAt(row.free, object);
  return object;
}

// A nonzero flag settles the byte at 8 without calling the partner getter. With a flag of 0, the
// byte becomes 1 if there is no partner type or bit 0 of its flags is clear, and 0 if that bit is
// set.
u32 ConstructHolder(Guest& g, const HolderRow& row, u32 memory, u32 owner, u8 flag) {
  bool set = flag != 0;
  if (!set) {
    const u32 partner = g.CallAt<u32>(row.partner);
    set = partner == 0 || (g.Read<u32>(partner + kTypeFlagsOffset) & 1) == 0;
  }
  g.Write<u32>(memory, row.vtable);
  g.Write<u32>(memory + 4, owner);
  g.Write<u8>(memory + 8, set ? 1 : 0);
  g.Write<u32>(memory + 12, 0);
  return memory;
}

// Moves the stream to the end that the reader holds for its chunk, never backwards while the
// position lies within the file.
void SeekToChunkEnd(Guest& g, u32 reader) {
  const u32 stream = StreamOfReader(g, reader);
  u32 end = g.Read<u32>(reader + kChunkReaderEndOffset);
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 size = g.Read<u32>(stream + kBlockStreamFileSizeOffset);
  // At position 200 in a file of 1000 bytes, an end of 600 is kept, while 150 or 1200 becomes
  // 1000.
  if (end < here || end > size) end = size;  // a damaged end word ends the file
  g.Call(guest::core::routine::Stream_Seek, stream, end);
}

// Has the parameters of a load step, so a table can name it as a field's step to leave the
// remaining bytes of a chunk unread.
void PassOverRestOfChunk(Guest& g, u32, u32, u32, u32 reader, u32) { SeekToChunkEnd(g, reader); }

// Takes the id first and the name and sort last, then puts them in RegisterType's order. Nothing
// is cached here, so each call registers.
u32 RegisterById(Guest& g, u32 parent_getter, u32 id, u32 creator, u32 word_a, u32 word_b, u32 flags, u32 name,
                 u32 sort) {
  const u32 parent = parent_getter != 0 ? g.CallAt<u32>(parent_getter) : 0;  // 0: a root class
  return g.Call(guest::core::routine::RegisterType, name, sort, id, parent, creator, word_a, word_b, flags);
}

void SkipChunkToEnd(Guest& g, u32 reader) {
  SeekToChunkEnd(g, reader);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
}

// Loads an object's fields from one chunk, in row order, which must match the order of the data in
// the stream. The version comes from the chunk and decides which fields are present. Returns 1
// after a load and 0 when the version or the base load refused it; both ways the reader is closed.
u32 LoadByTable(Guest& g, const LoadTableRow& row, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, kChunkReaderSize + 12);
  const u32 reader = frame.Locals();
  const u32 scratch = reader + kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, row.version, u8{1});
  const u32 version = g.Read<u32>(reader + kChunkReaderVersionOffset);
  // The base load runs only for a version in range, since it reads from the same handle. Just the
  // low byte of its answer counts.
  const bool accepted = version >= row.first && version <= row.last &&
                        (row.base_load == 0 || (g.CallAt<u32>(row.base_load, object, handle, context) & 0xFF) != 0);
  if (!accepted) {
    // Passing over the refused chunk leaves the stream where the following data starts.
    SkipChunkToEnd(g, reader);
    return 0;
  }
  for (const LoadField& field : row.fields) {
    if (field.sized_only || !FieldInVersion(field, version)) continue;
    const u32 to = object + field.offset;
    switch (field.kind) {
      case FieldKind::kRaw4:
        g.Call(guest::core::routine::ChunkReader_ReadU32, reader, to);
        break;
      case FieldKind::kRaw2:
        g.Call(guest::core::routine::ChunkReaderReadU16, reader, to);
        break;
      case FieldKind::kRaw8:
        g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, to);
        break;
      case FieldKind::kRaw12:
        // Twelve bytes are read as a pair into offsets 0 and 4 and a single word into offset 8.
        g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, to);
        g.Call(guest::core::routine::ChunkReader_ReadU32, reader, to + 8);
        break;
      case FieldKind::kBool:
        g.Call(guest::core::routine::ChunkReaderReadBool, reader, to);
        break;
      case FieldKind::kObjectRef:
        g.Call(guest::core::routine::ReadObjectInOwnerHeap, to, reader);
        break;
      case FieldKind::kDiscardWord:
        // The word goes to the scratch area so the stream advances while the object stays
        // unchanged.
        g.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch);
        break;
      case FieldKind::kStep:
        field.step(g, object, handle, context, reader, version);
        break;
      case FieldKind::kHandle:
        g.Call(guest::world::routine::ObjectHandleLoad, to, reader);
        break;
      // Handle arrays, object arrays and sized visits take nothing from the stream here;
      // LoadSizedByTable handles them.
      case FieldKind::kHandleArray:
        break;
      case FieldKind::kPlacement:
        g.Call(guest::world::routine::PlacementReadPosition, to, reader);
        break;
      case FieldKind::kName:
        g.Call(guest::core::routine::ObjectNameReadFromChunk, to, reader);
        break;
      case FieldKind::kRaw1:
        g.Call(guest::core::routine::ChunkReaderReadU8, reader, to);
        break;
      case FieldKind::kObjectArray:
      case FieldKind::kSizedVisit:
        break;
      case FieldKind::kMemberReader:
        if (field.reader_first) {
          g.CallAt(field.routine, reader, to);
        } else {
          g.CallAt(field.routine, to, reader);
        }
        break;
      case FieldKind::kTitleWord:
        // Filled from title data, or with 0 when the field names no address; no stream bytes are
        // used.
        g.Write<u32>(to, field.routine != 0 ? g.Read<u32>(field.routine) : 0);
        break;
      case FieldKind::kDiscardBytes:
        // Each byte lands on the same scratch address, so the length may exceed the scratch area.
        for (u32 i = 0; i < field.bytes; ++i) g.Call(guest::core::routine::ChunkReaderReadU8, reader, scratch);
        break;
      case FieldKind::kRecord:
        // An embedded record loads itself from the handle, not from this reader, and gets the heap
        // that its own address lies in.
        g.CallVirtual(to, kRecordLoadSlot, handle, g.Call(guest::core::routine::FindHeapForPointer, to));
        break;
      case FieldKind::kNestedSkip:
        g.CallAt(field.routine, reader);
        break;
    }
  }
  // Runs while the reader is still open, so it can read more of the chunk before the optional seek
  // to the end.
  if (row.after_load != nullptr) row.after_load(g, object, handle, context, reader, version);
  if (row.seek_on_success) SeekToChunkEnd(g, reader);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}

// The sized pass over the same table. Here the row's own version selects the fields, not one read
// from the stream, and sized_only fields take part. The base's pass runs inside this object's
// Begin and End pair, before the fields.
void LoadSizedByTable(Guest& g, const LoadTableRow& row, u32 object, u32 handle) {
  GuestFrame frame(g, kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, row.version);
  if (row.base_sized != 0) g.CallAt(row.base_sized, object, handle);
  for (const LoadField& field : row.fields) {
    if (!FieldInVersion(field, row.version)) continue;
    const u32 member = object + field.offset;
    switch (field.kind) {
      case FieldKind::kObjectRef:
      case FieldKind::kHandle:
        g.Call(guest::core::routine::SerializeHandleTarget, member, reader);
        break;
      case FieldKind::kHandleArray:
        g.Call(guest::render::routine::SerializeHandleArray, member, reader);
        break;
      case FieldKind::kPlacement:
        g.Call(guest::world::routine::PlacementSetPosition, member, reader);
        break;
      case FieldKind::kObjectArray:
        g.Call(guest::core::routine::LoadPolymorphicArray, member, reader);
        break;
      case FieldKind::kRecord:
        // The reader's first word is its stream handle, which is what an embedded record expects.
        g.CallVirtual(member, kRecordSizedSlot, g.Read<u32>(reader));
        break;
      case FieldKind::kSizedVisit:
        g.CallAt(field.routine, member, reader);
        break;
      // These kinds act only during a load and have nothing to visit here.
      case FieldKind::kDiscardWord:
      case FieldKind::kStep:
      case FieldKind::kTitleWord:
      case FieldKind::kDiscardBytes:
      case FieldKind::kNestedSkip:
        break;
      default:
        g.Call(guest::script::routine::EmptyHook, member, reader);
        break;
    }
  }
  // Must come before the reader is ended, because it is handed that reader.
  if (row.after_sized != nullptr) row.after_sized(g, object, handle, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

}  // namespace corvale::guest::classes
