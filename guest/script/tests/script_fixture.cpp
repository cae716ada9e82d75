/*
 * Implements a small element class as host functions bound at guest addresses, plus the fixture
 * that sets it up in guest memory. SetUp registers the class and fills its vtable with those
 * addresses, so guest code that calls through a leaf's vtable lands in the functions here. What
 * they do is appended to the fixture's log through one shared pointer, which lets a test check
 * both the results and the order of events.
 */
#include "guest/script/tests/script_fixture.h"

#include "guest/script/model/chunk_frames.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {

// Null unless a ScriptLoadTest is running: SetUp points it at the fixture's log and TearDown
// clears it, hence the null checks in Note and LeafGetType.
LeafLog* leaf_log = nullptr;

namespace {

void Note(std::string event) {
  if (leaf_log != nullptr) leaf_log->events.push_back(std::move(event));
}

u32 ValueOf(Guest& g, u32 leaf) { return g.Read<u32>(leaf + kLeafValue); }

u32 LeafGetType(Guest&) { return leaf_log != nullptr ? leaf_log->type : 0; }
GUEST_FUNCTION(0x823FD000, LeafGetType);

u32 LeafCreate(Guest& g, u32 heap, u32 owner) {
  // The arena is read from heap + 40 and allocates through its own vtable. A zero result returns
  // before any write, so a failed allocation never touches guest address 0.
  const u32 leaf = g.CallVirtual<u32>(g.Read<u32>(heap + 40), core::kArenaSlotAlloc, kLeafSize, 4u, 0u, 0u);
  if (leaf == 0) return 0;
  for (u32 b = 0; b < kLeafSize; b += 4) g.Write<u32>(leaf + b, 0);
  g.Write<u32>(leaf, kLeafVtable);
  g.Write<u32>(leaf + 4, owner);
  return leaf;
}
GUEST_FUNCTION(0x823FD01C, LeafCreate);

u32 LeafClone(Guest& g, u32 leaf, u32 heap, u32 owner) {
  // The copy's link word stays 0 from LeafCreate, so a clone starts outside its source's chain.
  // The event is noted even when the allocation failed.
  const u32 copy = LeafCreate(g, heap, owner);
  if (copy != 0) g.Write<u32>(copy + kLeafValue, ValueOf(g, leaf));
  Note(fmt::format("clone {}", ValueOf(g, leaf)));
  return copy;
}
GUEST_FUNCTION(0x823FD004, LeafClone);

void LeafSized(Guest& g, u32 leaf, u32) { Note(fmt::format("leaf {} sized", ValueOf(g, leaf))); }
GUEST_FUNCTION(0x823FD008, LeafSized);

u32 LeafLoad(Guest& g, u32 leaf, u32 handle, u32) {
  Chunk chunk(g, handle, 1);
  // A refused version leaves the leaf's value as it was and logs nothing.
  if (chunk.version() != 1) return chunk.Refuse();
  chunk.Raw(leaf + kLeafValue);
  // Noted after the read, so the event carries the loaded word and not the earlier value.
  Note(fmt::format("leaf {} loaded", ValueOf(g, leaf)));
  return chunk.Accept();
}
GUEST_FUNCTION(0x823FD00C, LeafLoad);

void LeafAfterLoad(Guest& g, u32 leaf, u32 a, u32 b) {
  Note(fmt::format("leaf {} after load {:X} {:X}", ValueOf(g, leaf), a, b));
}
GUEST_FUNCTION(0x823FD010, LeafAfterLoad);

u32 LeafDelete(Guest& g, u32 leaf, u32 flags) {
  Note(fmt::format("leaf {} deleted", ValueOf(g, leaf)));
  // A destroyed leaf's link no longer names its next element.
  g.Write<u32>(leaf + 8, kPoisonedLink);
  // Bit 0 of the flags asks for the storage to be released too. The value was noted beforehand,
  // while the leaf could still be read.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, leaf);
  return leaf;
}
GUEST_FUNCTION(0x823FD014, LeafDelete);

float LeafEvaluate(Guest& g, u32 leaf) {
  Note(fmt::format("leaf {} evaluated", ValueOf(g, leaf)));
  return 0.0f;
}
GUEST_FUNCTION(0x823FD018, LeafEvaluate);

}  // namespace

void ScriptLoadTest::SetUp() {
  leaf_log = &log;
  ASSERT_TRUE(files.ready());
  heap = world.NewBinnedHeap(0x80000, 0, "script");
  log.type = env.Call<u32>(core::address::kRegisterType, 0u, 0u, kLeafClassId,
                           env.Call<u32>(AddressOf(guest::core::routine::RootObjectGetType)), kLeafCreate, 0u, 0u, 0u);
  // Position decides the slot: the link getter is entry 20, at byte offset 80, so adding or
  // dropping a zero shifts every later routine.
  env.PutTitleVtable(kLeafVtable, {kLeafGetType, kLeafClone, 0, 0, kLeafSized, kLeafLoad, kLeafAfterLoad, 0, 0,
                                   kLeafDelete, 0, 0, 0, kLeafEvaluate, 0, 0, 0, 0, 0, 0, AddressOf(guest::script::routine::ElementGetNext),
                                   AddressOf(guest::script::routine::ElementSetNext)});
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
}

u32 ScriptLoadTest::NewLeaf(u32 value, u32 in_heap, u32 owner) {
  const u32 leaf = env.Call<u32>(kLeafCreate, in_heap != 0 ? in_heap : heap, owner);
  g.Write<u32>(leaf + kLeafValue, value);
  return leaf;
}

u32 ScriptLoadTest::Chain(const std::vector<u32>& values, u32 in_heap) {
  // An empty list returns 0. For {5, 6} the leaf of 5 is returned and its link word, at + 8, names
  // the leaf of 6.
  u32 first = 0, last = 0;
  for (const u32 v : values) {
    const u32 leaf = NewLeaf(v, in_heap);
    if (last == 0) {
      first = leaf;
    } else {
      g.Write<u32>(last + 8, leaf);
    }
    last = leaf;
  }
  return first;
}

std::vector<u32> ScriptLoadTest::Values(u32 first) {
  std::vector<u32> out;
  // The low two bits of a link are flags and are masked off before it is followed. The limit of 64
  // ends the walk on a chain that loops.
  for (u32 e = first; e != 0 && out.size() < 64; e = g.Read<u32>(e + 8) & ~3u) out.push_back(g.Read<u32>(e + kLeafValue));
  return out;
}

u32 ScriptLoadTest::ReaderOver(u32 handle) {
  const u32 reader = env.Alloc(sizeof(core::ChunkReader));
  g.Write<u32>(reader, handle);
  return reader;
}

u32 ScriptLoadTest::NextWord(u32 handle) {
  const u32 out = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), ReaderOver(handle), out);
  return g.Read<u32>(out);
}

u8 ScriptLoadTest::NextByte(u32 handle) {
  const u32 out = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::ChunkReaderReadU8), ReaderOver(handle), out);
  return g.Read<u8>(out);
}

// A version other than 1 gives a chunk that LeafLoad refuses.
void ScriptLoadTest::LeafChunk(Writer& w, u32 value, u32 version) {
  const size_t c = w.Begin(version);
  w.Word(value);
  w.End(c);
}

}  // namespace corvale::guest::script::testing
