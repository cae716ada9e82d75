// Copy-froms of the small value classes and the unary element classes (the
// listed members only, bit for bit, from an element of the class; nothing
// from one of another class), Class234's loads and destruction, the list
// holder's deleting destructor and Class116's type words.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/value_class_copies.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace r = guest::script::routine;

// Helpers that copy whole members are faked and only log their offset, so the bytes that change in
// the destination are those the copy-from wrote itself. A case therefore splits into a set of raw
// bytes and a list of helper calls.
class ValueClassCopiesTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    // The kind is looked up by exact descriptor. An object missing from the map, the null source
    // included, is of no kind and answers 0.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([this](PPCContext& c, u8*) {
      const auto it = kinds.find(c.r3.u32);
      c.r3.u64 = it != kinds.end() && it->second == c.r4.u32 ? 1 : 0;
    });
    RecordPair(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "managed");
    RecordPair(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone");
    RecordPair(AddressOf(guest::objects::routine::OwnedPtrAssign), "owned");
  }
  // Records "name +offset" of a (destination member, source member) call.
  void RecordPair(u32 address, const char* name) {
    env.FakeAt(address, name).Does([this, name](PPCContext& c, u8*) {
      // The offset is taken from the destination and the source must show the same one, so a copy
      // that pairs two different members fails here.
      const u32 offset = c.r3.u32 - destination;
      EXPECT_EQ(c.r4.u32 - source, offset) << name;
      calls.push_back(std::string(name) + " +" + std::to_string(offset));
      c.r3.u64 = c.r3.u32;
    });
  }
  // A block of `size` bytes, byte i = seed + i.
  u32 Patterned(u32 size, u8 seed) {
    // Seeds 0x10, 0x40 and 0x80 give the destination, the foreign source and the own source
    // different values at the same offset. A byte copied or left out by mistake is thus visible,
    // and its value tells where it came from.
    const u32 at = env.Alloc(size);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(at + i, static_cast<u8>(seed + i));
    return at;
  }
  // The end is exclusive and the third argument is merged in: Range(8, 12, Range(16, 20)) holds 8
  // to 11 and 16 to 19, leaving out the word at +12 that a helper takes.
  static std::set<u32> Range(u32 from, u32 to, std::set<u32> set = {}) {
    for (u32 i = from; i < to; ++i) set.insert(i);
    return set;
  }

  std::map<u32, u32> kinds;  // object -> the descriptor it is of
  u32 destination = 0, source = 0;
  std::vector<std::string> calls;
};

// Seventeen copy-froms run against three sources: one of their own class, one of another class and
// null. The answer is the destination in all three cases, even when nothing was taken.
TEST_F(ValueClassCopiesTest, CopyFromsTakeTheListedMembersFromTheirOwnClassOnly) {
  struct Case {
    const char* what;
    u32 (*copy)(Guest&, u32, u32);
    u32 getter;
    // Offsets whose bytes the copy-from moves itself. Class284's set is the single byte 96, so its
    // neighbours at 97 to 99 must keep the destination's pattern.
    std::set<u32> bytes;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"Class284", &Class284CopyFrom, AddressOf(r::Class284GetType), {96}, {"managed +0", "clone +88"}},
      {"Class278", &Class278CopyFrom, AddressOf(r::Class278GetType), Range(8, 24), {"owned +24"}},
      {"ClassA28D1B71", &ClassA28D1B71CopyFrom, AddressOf(r::ClassA28D1B71GetType), Range(88, 100),
       {"managed +0", "clone +100"}},
      {"ClassAC34E4D9", &ClassAC34E4D9CopyFrom, AddressOf(r::ClassAC34E4D9GetType), Range(8, 24), {}},
      {"ClassAD48A8B4", &ClassAD48A8B4CopyFrom, AddressOf(r::ClassAD48A8B4GetType), Range(8, 20), {}},
      {"Class422CD051", &Class422CD051CopyFrom, AddressOf(r::Class422CD051GetType), Range(8, 20), {}},
      {"ClassB1D5EE4C", &ClassB1D5EE4CCopyFrom, AddressOf(r::ClassB1D5EE4CGetType), Range(8, 56),
       {"clone +56", "clone +64"}},
      {"Class1DD1E51D", &Class1DD1E51DCopyFrom, AddressOf(r::Class1DD1E51DGetType), Range(88, 96),
       {"managed +0", "clone +96", "clone +104", "clone +112"}},
      {"Class276", &Class276CopyFrom, AddressOf(r::Class276GetType), Range(8, 48), {"clone +48"}},
      {"Class248", &Class248CopyFrom, AddressOf(r::Class248GetType), Range(12, 16), {"owned +8"}},
      {"Class293", &Class293CopyFrom, AddressOf(r::Class293GetType), Range(16, 24), {"owned +8", "owned +12", "owned +24"}},
      {"Class296", &Class296CopyFrom, AddressOf(r::Class296GetType), Range(12, 16), {"owned +8"}},
      {"Class388", &Class388CopyFrom, AddressOf(r::Class388GetType), Range(8, 12, Range(16, 20)), {"owned +12"}},
      {"Class396", &Class396CopyFrom, AddressOf(r::Class396GetType), Range(12, 16), {"owned +8"}},
      {"Class425", &Class425CopyFrom, AddressOf(r::Class425GetType), {}, {"owned +8"}},
      {"Class452", &Class452CopyFrom, AddressOf(r::Class452GetType), Range(12, 16), {"owned +8"}},
      {"Class503", &Class503CopyFrom, AddressOf(r::Class503GetType), Range(12, 16), {"owned +8"}},
  };
  constexpr u32 kSize = 128;
  const u32 other_type = env.Alloc(32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh descriptor per class, answered by that class's getter. A copy-from that asked
    // another class's getter would not find its source to be of the right kind.
    const u32 type = env.Alloc(32);
    env.FakeAt(c.getter, c.what).Returns(type);
    // A source of the class (or of a class under it: the cast tests the
    // kind), NaN patterns in the words; one of another class; none.
    const u32 own = Patterned(kSize, 0x80), foreign = Patterned(kSize, 0x40);
    // Words such as 0xFF800009 are signalling NaNs. A copy that passed through floating point
    // conversion could set the quiet bit and store 0xFFC00009; moving the bits as an integer keeps
    // them.
    for (u32 at = 8; at < 24; at += 4) g.Write<u32>(own + at, at == 16 ? 0x7FC00001u : 0xFF800001u + at);
    kinds[own] = type;
    kinds[foreign] = other_type;
    for (const u32 from : {own, foreign, 0u}) {
      // The destination is rebuilt for each source, so bytes taken from the own source cannot
      // linger and hide a wrong copy in the next pass.
      destination = Patterned(kSize, 0x10);
      source = from;
      calls.clear();
      EXPECT_EQ(c.copy(g, destination, from), destination);
      const bool takes = from == own;
      EXPECT_EQ(calls, takes ? c.calls : std::vector<std::string>{}) << "source " << from;
      for (u32 i = 0; i < kSize; ++i) {
        // Members handled by the fakes keep the destination's pattern too, since the fakes write
        // nothing. A raw copy over a member that belongs to a helper would show as a changed byte.
        const u8 want = takes && c.bytes.count(i) != 0 ? g.Read<u8>(own + i) : static_cast<u8>(0x10 + i);
        ASSERT_EQ(g.Read<u8>(destination + i), want) << "byte +" << i << " from " << from;
      }
    }
  }
}

// kEnd is 4660 in decimal, which is how it appears in the "seek 4660" lines below.
constexpr u32 kStream = 0x5000, kHeap = 0x6000, kEnd = 0x1234;

// All calls of the load, the sized load and the deletion go to one log. The chunk reader is faked
// through its fields, so a test picks the chunk's version and the root level's answer by setting
// two members.
class Class234Test : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    object = env.Alloc(32);
    // Offsets are logged for helpers whose first argument is a place in the object. The chunk
    // calls get a reader there instead, so for them a difference from the object would mean
    // nothing and is left out.
    const auto logged = [this](u32 address, std::string name, bool with_offset = true) {
      env.FakeAt(address, name.c_str()).Does([this, name, with_offset](PPCContext& c, u8*) {
        log.push_back(with_offset ? name + " +" + std::to_string(c.r3.u32 - object) : name);
        c.r3.u64 = 1;
      });
    };
    env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBegin), "begin").Does([this](PPCContext& c, u8*) {
      // The load learns the version and the chunk's end from the reader, not from a returned
      // value, so the fake has to fill these fields.
      core::ChunkReader& reader = g.At<core::ChunkReader>(c.r3.u32);
      reader.handle = c.r4.u32;
      reader.end = kEnd;
      reader.version = version;
      log.push_back("begin");
    });
    logged(AddressOf(guest::core::routine::ChunkReaderEnd), "end", false);
    logged(AddressOf(guest::core::routine::ChunkReaderBeginSized), "sized", false);
    logged(AddressOf(guest::core::routine::ChunkReaderEndSized), "sized end", false);
    StreamWithSeeks(kStream, log);
    env.FakeAt(AddressOf(guest::objects::routine::RootObjectLoad), "root").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, kStream);
      log.push_back("root");
      c.r3.u64 = root;
    });
    // This helper has the member as its second argument, hence r4 where the others use r3. The
    // sized form logs "child" too, but through another routine that takes the member first.
    env.FakeAt(AddressOf(r::ReadObjectRefAndU32), "child").Does([this](PPCContext& c, u8*) {
      log.push_back("child +" + std::to_string(c.r4.u32 - object));
    });
    logged(AddressOf(guest::core::routine::LoadOwnedPtrArray), "array");
    logged(AddressOf(r::LoadEmptySizedChunk), "base");
    logged(AddressOf(guest::core::routine::SerializeHandleTarget), "child");
    env.FakeAt(AddressOf(r::EmptyHook), "trace").Does([this](PPCContext& c, u8*) {
      log.push_back("trace " + std::to_string(c.r4.u32));
    });
    logged(AddressOf(guest::core::routine::LoadPolymorphicArray), "elements");
    logged(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "delete");
    logged(AddressOf(guest::objects::routine::ObjectFree), "free");
    logged(AddressOf(r::ListHolderDestroy), "holder");
  }
  u32 object = 0, version = 1, root = 1;
  std::vector<std::string> log;
};

// A refusal seeks to the chunk's end before ending the chunk, so that the stream stands at the
// next one; a complete load reads up to it and needs no seek. The version is tested before the
// root level: versions 0 and 2 show no "root" line.
TEST_F(Class234Test, OnlyVersion1WithItsRootLevelLoadsTheChildAndBothArrays) {
  struct Case {
    u32 version, root, result;
    std::vector<std::string> log;
  };
  const std::vector<std::string> refused_at_root = {"begin", "root", "seek 4660", "end"};
  const Case cases[] = {
      {0, 1, 0, {"begin", "seek 4660", "end"}},
      {1, 1, 1, {"begin", "root", "child +8", "array +16", "array +24", "end"}},
      {1, 0, 0, refused_at_root},
      {2, 1, 0, {"begin", "seek 4660", "end"}},
  };
  for (const Case& c : cases) {
    // Reads as two digits in a failure: 10 is version 1 with a failing root level.
    SCOPED_TRACE(c.version * 10 + c.root);
    version = c.version;
    root = c.root;
    log.clear();
    EXPECT_EQ(Class234Load(g, object, kStream, kHeap), c.result);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(Class234Test, TheSizedFormPassesTheWordToTheTraceAndLoadsBothArraysElements) {
  // The faked child load does not touch +12, so the 77 must travel from the object into the trace
  // call. The base level and the child come before it, the elements of both arrays after it.
  g.Write<u32>(object + 12, 77);
  Class234LoadSized(g, object, kStream);
  const std::vector<std::string> want = {"sized", "base +0", "child +8", "trace 77", "elements +16", "elements +24",
                                         "sized end"};
  EXPECT_EQ(log, want);
}

// The arrays go in reverse order of their offsets. The pointer at +8 is neither released nor
// cleared, so the object it names must be kept alive by someone else.
TEST_F(Class234Test, DeletionEmptiesBothArraysKeepsTheChildAndFreesWithBit0) {
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    log.clear();
    g.Write<u32>(object, 0x8200FFF0);
    g.Write<u32>(object + 8, 0x4000);
    EXPECT_EQ(Class234Delete(g, object, flags), object);
    std::vector<std::string> want = {"delete +24", "delete +16"};
    if (flags != 0) want.push_back("free +0");
    EXPECT_EQ(log, want);
    // The object can still be read after the pass with bit 0 set because the free is faked and
    // only logged.
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(object + 8), 0x4000u);
  }
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    log.clear();
    // The list holder follows the same convention: its destroy routine runs in both passes, the
    // free only with bit 0, and the object's address is answered either way.
    EXPECT_EQ(ListHolderDelete(g, object, flags), object);
    std::vector<std::string> want = {"holder +0"};
    if (flags != 0) want.push_back("free +0");
    EXPECT_EQ(log, want);
  }
}

TEST_F(ValueClassCopiesTest, Class116sDestructionDeletesItsListsObjectsThenTheManagedObject) {
  std::vector<std::string> log;
  const u32 object = env.Alloc(116);
  env.FakeAt(AddressOf(r::DeleteObjectList), "list").Does([&](PPCContext& c, u8*) {
    log.push_back("list +" + std::to_string(c.r3.u32 - object));
  });
  // The word at +88 is logged at the moment the base destructor is called. This pins the order:
  // the embedded holder already has the root table by then, and the list at +96 has been emptied.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy), "base").Does([&](PPCContext& c, u8*) {
    log.push_back("base +" + std::to_string(c.r3.u32 - object) + " holder " + std::to_string(g.Read<u32>(object + 88)));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free").Does([&](PPCContext& c, u8*) {
    log.push_back("free +" + std::to_string(c.r3.u32 - object));
  });
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    log.clear();
    // Written anew in each pass, because the previous deletion left the root table here and the
    // second pass would otherwise pass without the change.
    g.Write<u32>(object + 88, guest::app::title::kListVtable);
    EXPECT_EQ(Class116Delete(g, object, flags), object);
    std::vector<std::string> want = {"list +96", "base +0 holder " + std::to_string(guest::core::title::kRootVtable)};
    if (flags != 0) want.push_back("free +0");
    EXPECT_EQ(log, want);
  }
}

// The type words come from the descriptor that the class's getter answers, at +20 and +24. The
// shared base's descriptor holds other values, so an answer taken from the parent would be
// noticed.
TEST_F(ValueClassCopiesTest, Class116TypeWordsAreItsOwnDescriptorsWords) {
  const u32 own = env.Alloc(32), parent = env.Alloc(32);
  g.Write<u32>(own + 20, 0x82001111);
  g.Write<u32>(own + 24, 0x82002222);
  g.Write<u32>(parent + 20, 0x82003333);
  g.Write<u32>(parent + 24, 0x82004444);
  // Captured by reference, so changing it later changes what the same fake answers.
  u32 answer = own;
  env.FakeAt(AddressOf(r::Class116GetType), "Class116").Does([&](PPCContext& c, u8*) { c.r3.u64 = answer; });
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseGetType), "shared base").Returns(parent);
  EXPECT_EQ(Class116TypeWordA(g, 0x4000), 0x82001111u);
  EXPECT_EQ(Class116TypeWordB(g, 0x4000), 0x82002222u);
  // With a null descriptor the answer must be 0 and not whatever lies at addresses 20 and 24.
  answer = 0;  // no descriptor
  EXPECT_EQ(Class116TypeWordA(g, 0x4000), 0u);
  EXPECT_EQ(Class116TypeWordB(g, 0x4000), 0u);
}

// These tests compare the creator's calls with a journal of expected lines and then look at the
// block. Heap(block) sets up an allocator that hands out that block, Heap(0) one that fails.
class SmallCreatorsTest : public guest::testing::ClassRowTest {};

TEST_F(SmallCreatorsTest, Class243SetsItsTableOwnerAndWordsOrAnswers0WhenTheAllocatorFails) {
  const u32 block = env.Alloc(20), owner = 0x4242;
  // Filler in all five words, so that the zeros expected at +8 and +12 must have been written by
  // the creator.
  for (u32 i = 0; i < 20; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x821BC7B8, Heap(block), owner), block) << "through its guest address";
  const std::vector<std::string> asked = {Line(kArenaAlloc, {arena, 20, 4, 0, 0})};
  EXPECT_EQ(journal, asked);
  // By offset: the class table at +0, the owner at +4, zeros at +8 and +12, and 1 at +16.
  const u32 want[] = {0x8200C26C, owner, 0, 0, 1};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(block + 4 * i), want[i]) << "+" << 4 * i;
  EXPECT_EQ(Class243Create(g, Heap(0), owner), 0u);
}

TEST_F(SmallCreatorsTest, Class111StartsWithTwoEmptyOperandsOrAnswers0WhenTheAllocatorFails) {
  const u32 block = env.Alloc(20), owner = 0x4242;
  for (u32 i = 0; i < 20; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  // The resize is only recorded, so the array's pointer at +12 is still 0 when the words are
  // compared, although two elements were asked for. The order of the journal also shows the
  // allocation before the resize.
  Track(AddressOf(guest::core::routine::ResizeOwnedPtrArray), 2);
  EXPECT_EQ(Class111Create(g, Heap(block), owner), block);
  const std::vector<std::string> steps = {Line(kArenaAlloc, {arena, 20, 4, 0, 0}),
                                          Line(AddressOf(guest::core::routine::ResizeOwnedPtrArray), {block + 12, 2})};
  EXPECT_EQ(journal, steps);
  // The last word, at +16, is the address of the object itself.
  const u32 want[] = {guest::script::title::kClass111Vtable, owner, 0, 0, block};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(block + 4 * i), want[i]) << "+" << 4 * i;
  // Cleared so that the size check below counts the failing creation alone: one allocation and no
  // resize.
  journal.clear();
  EXPECT_EQ(Class111Create(g, Heap(0), owner), 0u);
  EXPECT_EQ(journal.size(), 1u) << "no constructor without an object";
}

TEST_F(SmallCreatorsTest, ClassA28D1B71IsATimelineBuiltByItsConstructorOrAnswers0WhenTheAllocatorFails) {
  const u32 block = env.Alloc(108), owner = 0x4242;
  // The constructor is faked, so the fields of the block are not examined here. What counts is
  // that it receives the new block and the owner, after a request for 108 bytes.
  Track(AddressOf(guest::script::elements::routine::TimelineConstruct), 2, block);
  EXPECT_EQ(ClassA28D1B71Create(g, Heap(block), owner), block);
  const std::vector<std::string> steps = {Line(kArenaAlloc, {arena, 108, 4, 0, 0}),
                                          Line(AddressOf(guest::script::elements::routine::TimelineConstruct), {block, owner})};
  EXPECT_EQ(journal, steps);
  journal.clear();
  EXPECT_EQ(ClassA28D1B71Create(g, Heap(0), owner), 0u);
  EXPECT_EQ(journal.size(), 1u) << "no constructor without an object";
}

}  // namespace
}  // namespace corvale::guest::script
