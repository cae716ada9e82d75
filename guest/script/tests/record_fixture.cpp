/*
 * Supplies a small record class for tests, living in guest memory with its methods at fixed guest
 * addresses, and the helpers to write such records to a stream and check them after loading. SetUp
 * registers the class and fills its method table, after which guest code can create, load, clone
 * and delete records through that table. Each record carries a tag word, and most of its methods
 * write that tag to the shared leaf log, so tests can follow what happened to which record and in
 * what order. Composite and ExpectComposite are a pair: one writes a form as a chunk, the other
 * compares the loaded record with the same form.
 */
#include "guest/script/tests/record_fixture.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {

// The running fixture, reachable from the guest functions below, which are free functions without
// a `this`. SetUp sets it.
RecordTest* record_world = nullptr;

namespace {

// Each address appears again as a literal in a GUEST_FUNCTION line below. The two must agree,
// because the method table and the registration use these constants.
constexpr u32 kRecordGetType = 0x823F8000;
constexpr u32 kRecordClone = 0x823F8004;   // (record, heap, owner) -> copy
constexpr u32 kRecordLoad = 0x823F8008;    // (record, handle, heap): a version-1 chunk of the tag
constexpr u32 kRecordDelete = 0x823F800C;  // (record, flags)
constexpr u32 kRecordNamed = 0x823F8010;   // (record)
constexpr u32 kRecordAttach = 0x823F8014;  // (record, context, flag)
constexpr u32 kRecordCreate = 0x823F8018;  // (heap, owner) -> record

// The descriptor that registration returned; it is 0 until SetUp has run.
u32 record_type = 0;

void Note(std::string event) {
  if (leaf_log != nullptr) leaf_log->events.push_back(std::move(event));
}
u32 TagOf(Guest& g, u32 record) { return g.Read<u32>(record + kRecordTag); }

u32 MakeRecord(Guest& g, u32 heap, u32 owner, u32 tag, u32 size) {
  const u32 record = g.CallVirtual<u32>(g.Read<u32>(heap + 40), core::kArenaSlotAlloc, size, 4u, 0u, 0u);
  // A failed allocation gives 0 before anything is written through the address.
  if (record == 0) return 0;
  // Clearing the block leaves the parent, child and sibling links null, so a new record is in no
  // list.
  std::memset(g.Host(record), 0, size);
  g.Write<u32>(record, kRecordVtable);
  g.Write<u32>(record + 48, owner);
  g.Write<u32>(record + 76, record);
  g.Write<u32>(record + kRecordTag, tag);
  return record;
}

u32 RecordGetType(Guest&) { return record_type; }
GUEST_FUNCTION(0x823F8000, RecordGetType);

// Starts with tag 0; RecordLoad reads the real tag from the stream.
u32 RecordCreate(Guest& g, u32 heap, u32 owner) { return MakeRecord(g, heap, owner, 0, kRecordSize); }
GUEST_FUNCTION(0x823F8018, RecordCreate);

u32 RecordClone(Guest& g, u32 record, u32 heap, u32 owner) {
  if (record_world != nullptr) ++record_world->clones;
  // `clones` counts every copy, while the log takes only the first 16, so a test that clones in
  // great numbers does not flood it.
  if (record_world != nullptr && record_world->clones <= 16) Note(fmt::format("clone {}", TagOf(g, record)));
  // The copy takes over the tag and nothing else. It has kRecordSize bytes whatever the size of
  // the source, and its children are not cloned.
  return MakeRecord(g, heap, owner, TagOf(g, record), kRecordSize);
}
GUEST_FUNCTION(0x823F8004, RecordClone);

u32 RecordLoad(Guest& g, u32 record, u32 handle, u32) {
  Chunk chunk(g, handle, 1);
  // Another version is refused before any of the payload is read, so the record keeps its old tag
  // and no load is logged.
  if (chunk.version() != 1) return chunk.Refuse();
  chunk.Raw(record + kRecordTag);
  Note(fmt::format("record {} loaded", TagOf(g, record)));
  return chunk.Accept();
}
GUEST_FUNCTION(0x823F8008, RecordLoad);

u32 RecordDelete(Guest& g, u32 record, u32 flags) {
  // Taken off its parent first, while its links can still be read; freed earlier, it would stay in
  // the parent's list as a dangling entry.
  g.Call(guest::script::elements::routine::Class132RemoveFromParent, record);
  Note(fmt::format("record {} deleted", TagOf(g, record)));
  // Bit 0 of the flags asks for the memory to be released. The tag is read for the log before
  // this, and the returned address must not be read afterwards if the bit was set.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, record);
  return record;
}
GUEST_FUNCTION(0x823F800C, RecordDelete);

void RecordNamed(Guest&, u32) { Note("named"); }
GUEST_FUNCTION(0x823F8010, RecordNamed);

void RecordAttach(Guest& g, u32 record, u32 context, u32 flag) {
  Note(fmt::format("record {} attach {:X} {}", TagOf(g, record), context, flag));
}
GUEST_FUNCTION(0x823F8014, RecordAttach);

}  // namespace

void RecordTest::SetUp() {
  ScriptLoadTest::SetUp();
  record_world = this;
  record_type = env.Call<u32>(core::address::kRegisterType, 0u, 0u, kRecordClassId,
                              env.Call<u32>(AddressOf(guest::script::routine::Class132GetType)), kRecordCreate, 0u, 0u, 0u);
  // The position in this list is the slot number: clone is 1, load 5, attach 6, delete 9 and named
  // 13. The zeros hold the places between them, and a call through one of those would find no
  // function.
  env.PutTitleVtable(kRecordVtable, {kRecordGetType, kRecordClone, 0, 0, 0, kRecordLoad, kRecordAttach, 0, 0,
                                     kRecordDelete, 0, 0, 0, kRecordNamed});
  // Object records are one word each here: read into the field, or into the
  // legacy reader's slot in the heap it is given (noted).
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  env.FakeAt(AddressOf(guest::core::routine::ReadObject)).Does([this](PPCContext& c, u8* b) {
    // Keeps the heap of each call in order, so a test can check which heap the reader was given.
    object_record_heaps.push_back(c.r5.u32);
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
}

u32 RecordTest::NewRecord(u32 owner, u32 tag, u32 size) { return MakeRecord(g, heap, owner, tag, size); }

u32 RecordTest::NewOwner() {
  const u32 owner = world.Alloc(world.ArenaOf(heap), 256);
  // Zeroed so that the table pointer at +136 starts out null.
  std::memset(g.Host(owner), 0, 256);
  return owner;
}

std::vector<u32> RecordTest::ChildTags(u32 record) {
  std::vector<u32> out;
  const u32 first = g.Read<u32>(record + 60);
  // The children form a ring through +68 that starts at +60. The walk ends at a null link or on
  // return to the first child; the limit of 64 stops it if a broken ring never comes back.
  for (u32 c = first; c != 0 && out.size() < 64;) {
    out.push_back(TagOf(g, c));
    EXPECT_EQ(g.Read<u32>(c + 4), record) << "a child names its parent";
    c = g.Read<u32>(c + 68);
    if (c == first) break;
  }
  return out;
}

std::vector<u32> RecordTest::Table(u32 owner) {
  std::vector<u32> out;
  const u32 data = g.Read<u32>(owner + 136);
  for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
  return out;
}

std::vector<u32> RecordTest::Leaves(u32 data) {
  std::vector<u32> out;
  for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) {
    const u32 e = g.Read<u32>(data + 4 * i);
    // An empty slot is reported as 0, so positions in the result match those in the array.
    out.push_back(e != 0 ? g.Read<u32>(e + kLeafValue) : 0);
  }
  return out;
}

std::vector<std::string> RecordTest::RecordEvents() {
  std::vector<std::string> out;
  for (const std::string& e : log.events) {
    // rfind with position 0 tests for a prefix. "named" carries no tag and has to match as a
    // whole.
    if (e.rfind("record", 0) == 0 || e.rfind("clone", 0) == 0 || e.rfind("attach", 0) == 0 || e == "named") {
      out.push_back(e);
    }
  }
  return out;
}

void RecordTest::Close(u32 handle) { env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0}); }

void RecordTest::Composite(Writer& w, const CompositeForm& f) {
  const size_t c = w.Begin(f.version);
  // The name has a nested chunk with its own version, closed before the remaining fields continue
  // in the outer one.
  const size_t n = w.Begin(f.name_version);
  w.Name(f.name);
  w.End(n);
  w.Word(f.word52);
  w.Word(f.id);
  w.Word(static_cast<u32>(f.objects.size()));
  for (const u32 v : f.objects) {
    w.Word(kLeafClassId);
    LeafChunk(w, v);
  }
  for (const u32 word : f.words) w.Word(word);
  w.Half(f.halves[0]);
  w.Half(f.halves[1]);
  w.Byte(f.byte108);
  for (const auto& vector : f.vectors) {
    for (const float x : vector) w.Word(std::bit_cast<u32>(x));
  }
  w.Word(std::bit_cast<u32>(f.scale));
  // A count of -100 stands for the true number of children. Another value is written as it is, so
  // a test can state a count that disagrees with the children that follow, even a negative one.
  w.Word(static_cast<u32>(f.count == -100 ? static_cast<s32>(f.children.size()) : f.count));
  for (const u32 tag : f.children) RecordObject(w, tag);
  w.End(c);
}

// Writes the class id and a version 1 chunk holding only the tag, which is what RecordLoad reads
// back.
void RecordTest::RecordObject(Writer& w, u32 tag) {
  w.Word(kRecordClassId);
  const size_t c = w.Begin(1);
  w.Word(tag);
  w.End(c);
}

void RecordTest::ExpectComposite(u32 record, const CompositeForm& f) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(record + 8))), f.name);
  EXPECT_EQ(g.Read<u32>(record + 52), f.word52);
  // A form with id 0 expects no particular id, so the field is left unchecked.
  if (f.id != 0) {
    EXPECT_EQ(g.Read<u32>(record + 56), f.id);
  }
  EXPECT_EQ(Leaves(g.Read<u32>(record + 72)), f.objects);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(record + 80 + 4 * i), f.words[i]) << i;
  EXPECT_EQ(g.Read<u16>(record + 104), f.halves[0]);
  EXPECT_EQ(g.Read<u16>(record + 106), f.halves[1]);
  EXPECT_EQ(g.Read<u8>(record + 108), f.byte108);
  for (u32 v = 0; v < 4; ++v) {
    // Each vector takes 16 bytes but only three floats are compared. The last float of vector 3 is
    // at 112 + 48 + 8 = 168, and the scale follows the four vectors at 176.
    for (u32 x = 0; x < 3; ++x) EXPECT_EQ(g.Read<float>(record + 112 + 16 * v + 4 * x), f.vectors[v][x]);
  }
  EXPECT_EQ(g.Read<float>(record + 176), f.scale);
  EXPECT_EQ(ChildTags(record), f.children);
}

}  // namespace corvale::guest::script::testing
