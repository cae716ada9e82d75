// Owned references and reference holders: the owned reference's copy between
// heaps, its creators and deleting destructor, the load of an embedded
// RefRecordC across its stored forms, the holder's constructor and deleting
// destructors, and the element-reference and element-array descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

using testing::ScriptLoadTest;
using testing::Writer;

constexpr u32 kRoot = guest::core::title::kRootVtable;
// Written straight after the payload of nearly every stream here. A load that consumed its chunk
// or inline words exactly leaves this as the next word, so a later NextWord(stream) comparison
// catches both under-reading and over-reading. One evaluation test also uses it to prefill result
// words.
constexpr u32 kSentinel = 0x5E5E5E5E;
// The mark takes up the whole top byte, so a payload cannot hold a real word of 0xFF000000 or
// above. For example, 0xFF000005 goes out as the single byte 05, while 0x00000107 goes out as a
// four-byte word.
constexpr u32 kByte = 0xFF000000;  // marks a payload entry written as one byte

// Writes a chunk payload: words, and single bytes marked by kByte.
void Payload(Writer& w, const std::vector<u32>& entries) {
  // Entries go out in order with no padding between bytes and words. {kByte | 5, kByte | 6, 0xA1}
  // therefore takes six bytes: two singles, then one word.
  for (const u32 entry : entries) {
    if ((entry & kByte) == kByte) {
      w.Byte(static_cast<u8>(entry));
    } else {
      w.Word(entry);
    }
  }
}

// Texts and routines of the descriptions, at spare fixture addresses.
constexpr u32 kLabelText = 0x82007B00;
constexpr u32 kSuffixFormat = 0x82007B20;
constexpr u32 kNullText = 0x82007B40;
constexpr u32 kSourceFormat = 0x82007B60;
// These structures hold guest addresses, not characters, which is what lets them be template
// arguments below. The characters are put at those addresses in SetUp, so a description run
// without that fixture would not find the expected texts.
constexpr RefDescriptorTexts kRefTexts{.label = kLabelText, .suffix_format = kSuffixFormat};
constexpr ElementArrayTexts kArrayTexts{.null_text = kNullText, .format = kSourceFormat, .reference = kRefTexts};
// The address is repeated as a literal in the matching GUEST_FUNCTION line, and the two must stay
// equal. A new binding needs an address that neither another binding nor a faked routine in this
// file uses.
constexpr u32 kDescribeIfSet = 0x823FB000;
constexpr u32 kDescribeArray = 0x823FB004;
GUEST_FUNCTION(0x823FB000, ElementRefDescribeIfSet<kRefTexts>);
GUEST_FUNCTION(0x823FB004, ElementArrayDescribe<kArrayTexts>);

// Owned-reference classes of both default kinds and the 24-byte form.
constexpr OwnedRefClass kKind7{.vtable = 0x82007B80, .kind = kOwnedRefKindHandle};
constexpr OwnedRefClass kKind1{.vtable = 0x82007B84, .kind = kOwnedRefKindHandleB};
// The 24-byte form has one more word than the others, at +20. Its creator is expected to leave the
// owner's address with bit 0 set there, so owner 0x4000 gives 0x4001.
constexpr OwnedRefClass kTwoOwned{.vtable = 0x82007B88, .kind = kOwnedRefKindHandle, .size = 24};
constexpr u32 kCreateKind7 = 0x823FB010;
constexpr u32 kCreateKind1 = 0x823FB014;
constexpr u32 kCreateTwoOwned = 0x823FB018;
constexpr u32 kOwnedRefDelete = 0x823FB01C;
constexpr u32 kRefHolderDelete = 0x823FB020;
constexpr u32 kRefSlotDelete = 0x823FB024;
constexpr u32 kClass533Assign = 0x823FB028;
constexpr u32 kClass533Delete = 0x823FB02C;
GUEST_FUNCTION(0x823FB010, OwnedRefCreate<kKind7>);
GUEST_FUNCTION(0x823FB014, OwnedRefCreate<kKind1>);
GUEST_FUNCTION(0x823FB018, OwnedRefCreate<kTwoOwned>);
// Serves purely as a recognisable number: the creator test compares the object's first word with
// it, and no table is built at the address.
constexpr u32 kElementRefClassVtable = 0x82007B8C;
constexpr u32 kCreateElementRef = 0x823FB058;
GUEST_FUNCTION(0x823FB058, ElementRefCreate<kElementRefClassVtable>);
GUEST_FUNCTION(0x823FB01C, OwnedRefDelete);
GUEST_FUNCTION(0x823FB020, RefHolderDelete);
GUEST_FUNCTION(0x823FB024, RefSlotDelete);
GUEST_FUNCTION(0x823FB028, Class533Assign);
GUEST_FUNCTION(0x823FB02C, Class533Delete);


constexpr u32 kTargetChunk = AddressOf(guest::script::routine::RefValueLoadTargetChunk);
constexpr u32 kSizedV2 = AddressOf(guest::script::routine::RefValueLoadSizedV2);

// Test vtables: an element whose slot 14 appends "E" and its +12 word, a text
// source whose slot 7 writes the character at its +12 as often as its +16
// word says, and a record whose slot 5 notes its arguments.
constexpr u32 kElementDescribe = 0x823FB030;
// Faked in SetUp and reached through source_vtable's slot 7. The slot class's description test
// also puts it in another table's operand slot, so a change to its argument layout affects both
// uses.
constexpr u32 kSourceName = 0x823FB034;
constexpr u32 kRecordLoad = 0x823FB038;

// Shared world for the tests below. Its central convention is the owning word: a plain pointer
// means an owned element, while a word with bit 0 set means nothing is owned, the other bits being
// the key. An empty word in an object at 0x5000 keyed by itself therefore reads 0x5001.
class OwnedRefsTest : public ScriptLoadTest {
 protected:
  // The base SetUp has to come first, since the fakes, texts and vtables are placed in the
  // environment it prepares.
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Replaces the object reader by a plain word read. It receives the destination in r3 and the
    // reader in r4, and hands them to ReadU32 the other way round. A stored reference such as 0xA1
    // then arrives in the member as 0xA1 and can be compared directly.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.PutTitleText(guest::script::title::kChildSeparator, ",");
    env.PutTitleText(guest::script::title::kElementRefLabel, "L:");
    env.PutTitleText(guest::script::title::kPlaceholderText, "-");
    env.PutTitleText(kLabelText, "<ref>");
    env.PutTitleText(kSuffixFormat, "!");
    env.PutTitleText(kNullText, "~");
    env.PutTitleText(kSourceFormat, "[%s]");
    // Answers the same name for whatever handle it is given. A dead handle therefore has to be
    // noticed by the describing code itself; if that check were lost, "obj" would turn up in an
    // expected text that lacks it.
    env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Returns(env.AddText("obj"));
    env.FakeAt(kElementDescribe).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      Append(guest, c.r4.u32, fmt::format("E{}", guest.Read<u32>(c.r3.u32 + 12)));
    });
    // Builds its text from the object's own fields: character 'x' at +12 and count 300 at +16
    // append 300 times 'x'. The count can thus be made longer than a local text buffer to exercise
    // the cut.
    env.FakeAt(kSourceName).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      Append(guest, c.r4.u32, std::string(guest.Read<u32>(c.r3.u32 + 16), static_cast<char>(guest.Read<u8>(c.r3.u32 + 12))));
    });
    element_vtable = VtableWith(14, kElementDescribe);
    source_vtable = VtableWith(7, kSourceName);
  }

  // Finds the terminator by walking from the start, so the guest text must already be terminated.
  // The write loop runs to what.size() inclusive; the extra round stores the new zero, without
  // which Text would read on into whatever follows.
  static void Append(Guest& guest, u32 text, const std::string& what) {
    u32 end = text;
    while (guest.Read<u8>(end) != 0) ++end;
    for (size_t i = 0; i <= what.size(); ++i) guest.Write<u8>(end + static_cast<u32>(i), i < what.size() ? what[i] : 0);
  }
  std::string Text(u32 text) const {
    std::string out;
    for (u32 i = 0; g.Read<u8>(text + i) != 0; ++i) out += static_cast<char>(g.Read<u8>(text + i));
    return out;
  }
  // The table has room for 32 slots, so a slot number must stay below 32. Just one slot is filled
  // here; a test that needs a second, such as both load slots, writes it into the returned table
  // afterwards.
  u32 VtableWith(u32 slot, u32 routine) {
    const u32 vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * slot, routine);
    return vtable;
  }  // The child element's load answers `element_loads`; the reference record's
  // load (the slot of the returned table) answers 1. Both note their
  // arguments in `calls`.
  u32 FakeElementAndRecordLoads(std::vector<std::string>& calls, const bool& element_loads) {
    // Both lambdas hold the caller's variables by reference. This lets a test flip element_loads
    // between cases without installing the fake again, but it also means the vector and the flag
    // must be named locals that outlive the last guest call.
    env.FakeAt(AddressOf(guest::script::routine::LoadVersionedChildMember)).Does([&](PPCContext& c, u8*) {
      calls.push_back(fmt::format("element {:X} {:X}", c.r3.u32, c.r4.u32));
      c.r3.u64 = element_loads ? 1 : 0;
    });
    env.FakeAt(kRecordLoad).Does([&](PPCContext& c, u8*) {
      calls.push_back(fmt::format("reference {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
      c.r3.u64 = 1;
    });
    return VtableWith(members::kSlotLoad, kRecordLoad);
  }
  // A stream of one chunk of `version` holding one nested chunk of
  // `nested_version` with the payload, then kSentinel.
  u32 NestedChunk(u32 version, u32 nested_version, const std::vector<u32>& payload) {
    // The nested chunk has to be closed before the outer one so that the outer chunk encloses it.
    // The sentinel follows both, outside either chunk, so even a load that refuses the chunk must
    // step over it to reach that word.
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    const size_t nested = w.Begin(nested_version);
    Payload(w, payload);
    w.End(nested);
    w.End(chunk);
    w.Word(kSentinel);
    return Open(w);
  }

  // Creates an element for the fake describe routine: Element(3) appends "E3". It takes 16 bytes,
  // just enough for the number at +12.
  u32 Element(u32 n) {
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, element_vtable);
    g.Write<u32>(element + 12, n);
    return element;
  }
  // Builds an element reference holding a value but no element. The owning word at +20 is the
  // reference's own address with bit 0 set; tests that need an element overwrite it. Nothing
  // registers the handle, so it counts as dead unless the test enters it. The indexed evaluation
  // tests use the by_name argument as the mode byte.
  u32 Reference(u8 kind, u8 by_name, u32 handle) {
    const u32 reference = env.Alloc(sizeof(ElementRef));
    g.Write<u8>(reference + 8, kind);
    g.Write<u8>(reference + 9, by_name);
    g.Write<u32>(reference + 12, handle);
    g.Write<u32>(reference + 20, reference | 1);
    return reference;
  }
  // Finds the arena through the heap and counts its blocks that are not free. Comparing the count
  // before and after a call shows how many blocks were released, including ones that write nothing
  // to the event log.
  u32 InUse(u32 in_heap) const {
    u32 n = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(in_heap))) n += b.free ? 0 : 1;
    return n;
  }
  // A 20-byte owned reference at +8 of a container in `in_heap`.
  u32 NewOwnedRef(u32 in_heap) {
    // The record starts inside a larger block, not at its beginning: eight bytes into a 32-byte
    // container, ending at +28. A routine that looks up the heap from the record's address is thus
    // given an interior pointer. The element word starts out empty, keyed by the record.
    const u32 container = world.Alloc(world.ArenaOf(in_heap), 32);
    const u32 record = container + 8;
    g.Write<u32>(record, kKind7.vtable);
    g.Write<u32>(record + 4, container);
    g.Write<u32>(record + 8, record | 1);
    g.Write<u32>(record + 12, 7);
    g.Write<u32>(record + 16, 0);
    return record;
  }
  // Calls the assignment through its guest address, destination first. Swapping the arguments
  // would still run but would delete the wrong element.
  u32 Assign(u32 to, u32 from) { return env.Call<u32>(AddressOf(guest::script::routine::OwnedRefAssign), to, from); }

  u32 element_vtable = 0;
  u32 source_vtable = 0;
};

// ---------------------------------------------------------------------------
// Owned references

TEST_F(OwnedRefsTest, AssignClonesIntoTheDestinationsHeapAndNeverCopiesABorrowedElement) {
  // The two records live in different heaps, so cloning into the source's heap by mistake would
  // show up in the later FindHeapForPointer comparison.
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 from = NewOwnedRef(heap), to = NewOwnedRef(heap_b);
  const u32 element = NewLeaf(1, heap, from);
  g.Write<u32>(from + 8, element);
  // Values other than the 7 and 0 that NewOwnedRef stores, so that finding 3 and 0x20007 in the
  // destination later proves these words were copied and not just left at their starting values.
  g.Write<u32>(from + 12, 3);
  g.Write<u32>(from + 16, 0x10007);

  // To itself: nothing is cloned or deleted, nothing changes.
  EXPECT_EQ(Assign(from, from), from);
  EXPECT_EQ(g.Read<u32>(from + 8), element);
  EXPECT_TRUE(log.events.empty());

  // Owned onto empty, then owned onto owned: the old clone is deleted once and
  // the new one is made in the destination's heap under its key.
  Assign(to, from);
  // Changed between the two assignments. Without this, a second assignment that skipped the plain
  // words would go unnoticed, because the first had already stored 0x10007.
  g.Write<u32>(from + 16, 0x20007);
  Assign(to, from);
  const u32 clone = g.Read<u32>(to + 8);
  // The first event belongs to the assignment onto an empty destination. The second assignment
  // gives the other two, in this order: the old clone goes before the new one is made. A clone
  // keeps its leaf's number, so "leaf 1 deleted" refers to the clone; the source element is still
  // in place, as checked below.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 1", "leaf 1 deleted", "clone 1"}));
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), heap_b);
  EXPECT_EQ(g.Read<u32>(clone + 4), to);
  EXPECT_EQ(g.Read<u32>(from + 8), element);
  EXPECT_EQ(g.Read<u32>(to + 12), 3u);
  EXPECT_EQ(g.Read<u32>(to + 16), 0x20007u);

  // Empty and borrowed sources: the destination's element is deleted and the
  // destination is keyed by itself, not by the source; the words come over.
  for (const u32 source_word : {from | 1, element | 1}) {
    // The two words differ in what lies under bit 0: the address of another record, or that of a
    // real live element. Neither may be cloned, and neither may end up in the destination.
    SCOPED_TRACE(fmt::format("source word {:X}", source_word));
    const u32 other = NewOwnedRef(heap);
    g.Write<u32>(other + 8, source_word);
    g.Write<u32>(other + 12, 9);
    // Gives the destination an owned clone again, because the previous round left it empty. The
    // log is cleared afterwards, so the single deletion expected below can come from the second
    // assignment alone.
    Assign(to, from);
    log.events.clear();
    Assign(to, other);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted"}));
    // The empty word is rebuilt from the destination's own address. Copying the source's word
    // instead would leave a key that refers to an object in another heap.
    EXPECT_EQ(g.Read<u32>(to + 8), to | 1);
    EXPECT_EQ(g.Read<u32>(to + 12), 9u);
  }
  // An empty string means that the arena check found nothing to report after the clones and
  // deletions in this heap.
  EXPECT_EQ(world.Check(world.ArenaOf(heap_b)), "");
}

TEST_F(OwnedRefsTest, CreatorsStoreTheDefaultKindAndRefuseWithoutMemory) {
  struct Case {
    u32 creator;
    // A reference is enough here because the three class descriptions are namespace constants and
    // outlive the table.
    const OwnedRefClass& type;
  };
  for (const Case& c : {Case{kCreateKind7, kKind7}, Case{kCreateKind1, kKind1}, Case{kCreateTwoOwned, kTwoOwned}}) {
    SCOPED_TRACE(fmt::format("creator {:X}", c.creator));
    // The owner 0x4000 is a number that the creators store and tag; the test places no object
    // there. It is also distinct from the new object's address, so +8, keyed by the object, and
    // +20, keyed by the owner, cannot be confused.
    const u32 object = env.Call<u32>(c.creator, heap, 0x4000u);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(g.Read<u32>(object), c.type.vtable);
    EXPECT_EQ(g.Read<u32>(object + 4), 0x4000u);
    EXPECT_EQ(g.Read<u32>(object + 8), object | 1);
    EXPECT_EQ(g.Read<u32>(object + 12), c.type.kind);
    EXPECT_EQ(g.Read<u32>(object + 16), 0u);
    if (c.type.size == 24) {
      EXPECT_EQ(g.Read<u32>(object + 20), 0x4000u | 1);
    }
  }
  // The element reference: an empty value and an owning word keyed by the owner.
  const u32 reference = env.Call<u32>(kCreateElementRef, heap, 0x4000u);
  ASSERT_NE(reference, 0u);
  // Six words at offsets 0 to 20. Unlike the owned reference's word at +8, the owning word at +20
  // is keyed by the owner, giving 0x4001, and not by the new reference.
  const std::vector<u32> words{kElementRefClassVtable, 0x4000, 0, 0, 0, 0x4000 | 1};
  for (u32 i = 0; i < words.size(); ++i) EXPECT_EQ(g.Read<u32>(reference + 4 * i), words[i]) << 4 * i;
  // An allocator that answers 0: the creator answers 0.
  const u32 arena_vtable = VtableWith(members::kArenaAllocSlot, 0x823FB03C);
  // The creators allocate through a chain: heap, its arena pointer, the arena's vtable, the
  // allocation slot. Setting up just these links with a routine that answers 0 imitates exhausted
  // memory without filling a real heap. The creator must then return before it stores any field
  // through address 0.
  env.FakeAt(0x823FB03C).Returns(0);
  const u32 arena = env.Alloc(16), empty_heap = env.Alloc(64);
  g.Write<u32>(arena, arena_vtable);
  g.Write<u32>(empty_heap + members::kHeapArenaOffset, arena);
  EXPECT_EQ(env.Call<u32>(kCreateKind7, empty_heap, 0x4000u), 0u);
  EXPECT_EQ(env.Call<u32>(kCreateElementRef, empty_heap, 0x4000u), 0u);
}

TEST_F(OwnedRefsTest, DeletingDestructorsReleaseMembersAndFreeOnlyForFlagBit0) {
  struct Case {
    u32 routine;
    u32 size;
    std::vector<u32> owned;  // offsets holding leaves, in their release order
    std::vector<u32> roots;  // offsets that end with the root vtable
  };
  // The holder's offsets are the slot's moved up by 12, as the slot is embedded at +12: elements
  // 40 and 8 become 52 and 20, and vtables 20 and 0 become 32 and 12. The holder adds its own
  // vtable at 0. In each row with two elements, the one at the higher offset goes first.
  const Case cases[] = {
      {kOwnedRefDelete, 20, {8}, {0}},
      {kRefSlotDelete, 44, {40, 8}, {20, 0}},
      {kRefHolderDelete, 56, {52, 20}, {32, 12, 0}},
      {kClass533Delete, 28, {24, 8}, {0}},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(fmt::format("routine {:X} flags {}", c.routine, flags));
      const u32 object = world.Alloc(world.ArenaOf(heap), c.size);
      std::vector<std::string> expected;
      for (const u32 at : c.owned) {
        // Each leaf is numbered with the offset it is stored at, so the log shows which member was
        // released and when. For the slot it must read "leaf 40 deleted", then "leaf 8 deleted".
        g.Write<u32>(object + at, NewLeaf(at, heap, object));
        expected.push_back(fmt::format("leaf {} deleted", at));
      }
      const u32 before = InUse(heap);
      log.events.clear();
      EXPECT_EQ(env.Call<u32>(c.routine, object, flags), object);
      EXPECT_EQ(log.events, expected);
      // The flag doubles as the count of blocks freed for the object itself. A slot with two
      // leaves loses two blocks with flags 0, and three with flags 1.
      EXPECT_EQ(InUse(heap), before - static_cast<u32>(c.owned.size()) - flags);
      // After flags 1 the block has been given back, so its words no longer mean anything. The
      // vtables left by the destructors can be read only while the object's memory is still held.
      if (flags == 0) {
        for (const u32 at : c.roots) EXPECT_EQ(g.Read<u32>(object + at), kRoot) << at;
      }
    }
  }
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

// ---------------------------------------------------------------------------
// The embedded RefRecordC's load

TEST_F(OwnedRefsTest, RefRecordMemberLoadsItsOldFormBelowItsFirstOwnVersion) {
  // The version of the container picks the form. Below first_own an older body follows as a chunk
  // of its own; from first_own on, the record's virtual load runs. With container 2 and first_own
  // 3 the old body is read; with 3 and 3 the virtual load is called.
  struct Case {
    u32 container_version, first_own;
    u32 body_version;  // 0: the member's own load runs
    std::vector<u32> body;  // words, or bytes marked by kByte
    u8 kind, qualifier;
    u32 reference, value;
  };
  const Case cases[] = {
      {1, 3, 2, {kByte | 5, kByte | 6, 0xA1, 0x1234}, 5, 6, 0xA1, 0x1234},
      {2, 3, 1, {0x00000107, 0xA2, 0x5678}, 7, 0, 0xA2, 0x5678},  // an older body: a word's low byte, qualifier 0
      {6, 7, 2, {kByte | 1, kByte | 2, 0xA3, 0x9}, 1, 2, 0xA3, 0x9},
      {3, 3, 0, {}, 0x44, 0x44, 0x44444444, 0x44444444},
      {0xFFFFFFFF, 2, 0, {}, 0x44, 0x44, 0x44444444, 0x44444444},  // unsigned: a huge version is new
  };
  std::vector<std::string> loads;
  env.FakeAt(kRecordLoad).Does([&](PPCContext& c, u8*) {
    loads.push_back(fmt::format("{:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
    c.r3.u64 = 1;
  });
  const u32 record_vtable = VtableWith(members::kSlotLoad, kRecordLoad);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("container {} first own {}", c.container_version, c.first_own));
    Writer w;
    // A stream for the new form holds no chunk, because the faked record load reads nothing. The
    // sentinel position is therefore checked in the old-form branch alone.
    w.Header();
    if (c.body_version != 0) {
      const size_t chunk = w.Begin(c.body_version);
      Payload(w, c.body);
      w.End(chunk);
    }
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 reader = ReaderOver(stream);
    // The version that the routine compares is the reader's word at +12. The stream carries no
    // container chunk here, so the test sets that word by hand.
    g.Write<u32>(reader + 12, c.container_version);
    const u32 member = world.Alloc(world.ArenaOf(heap), sizeof(RefRecordC));
    // Filled with 0x44 so that any field the routine does not write is recognisable; the new-form
    // rows expect exactly this pattern back. The vtable is written after the fill, which would
    // otherwise overwrite it.
    for (u32 b = 0; b < sizeof(RefRecordC); ++b) g.Write<u8>(member + b, 0x44);
    g.Write<u32>(member, record_vtable);
    loads.clear();
    env.Call(AddressOf(guest::script::routine::LoadRefRecordMember), member, reader, c.first_own);
    EXPECT_EQ(g.Read<u8>(member + 16), c.kind);
    EXPECT_EQ(g.Read<u8>(member + 17), c.qualifier);
    EXPECT_EQ(g.Read<u32>(member + 20), c.reference);
    EXPECT_EQ(g.Read<u32>(member + 24), c.value);
    if (c.body_version != 0) {
      EXPECT_TRUE(loads.empty());
      // The old form stores nothing for the second target, so these fields must be given the
      // values 1, 0 and 0. Leaving them alone would keep the 0x44 filling.
      EXPECT_EQ(g.Read<u8>(member + 28), 1u);
      EXPECT_EQ(g.Read<u8>(member + 29), 0u);
      EXPECT_EQ(g.Read<u32>(member + 32), 0u);
      EXPECT_EQ(NextWord(stream), kSentinel);
    } else {
      // The routine was given a reader, but the record's own load must receive the underlying
      // stream and a heap. Neither was passed directly, so both have to be worked out from the
      // arguments it did get.
      EXPECT_EQ(loads, (std::vector<std::string>{fmt::format("{:X} {:X} {:X}", member, stream, heap)}));
      EXPECT_EQ(g.Read<u32>(member + 32), 0x44444444u);
    }
  }
}


TEST_F(OwnedRefsTest, Class533LoadAsMemberReadsTheInlineFormBelowItsFirstOwnVersion) {
  struct Case {
    u32 container_version, first_own;
    u32 stored_reference;
    bool second_owned;
  };
  // The first two rows use the inline form with and without an owned second element. The third has
  // container version equal to first_own, which already counts as the new form. Stored references
  // are 0 and 0x10005, so a zero word is covered as well.
  const Case cases[] = {{1, 2, 0, true}, {1, 2, 0x10005, false}, {2, 2, 0, true}, {9, 2, 0, false}};
  std::vector<std::string> loads;
  env.FakeAt(kRecordLoad).Does([&](PPCContext& c, u8*) {
    loads.push_back(fmt::format("{:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
    c.r3.u64 = 1;
  });
  const u32 record_vtable = VtableWith(members::kSlotLoad, kRecordLoad);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("container {} stored {:X} owned {}", c.container_version, c.stored_reference, c.second_owned));
    Writer w;
    w.Header();
    // The inline form has no chunk around it: two bare words follow the header, the reference and
    // then the value for +20. The new form writes neither, as its load is faked.
    const bool inline_form = c.container_version < c.first_own;
    if (inline_form) {
      w.Word(c.stored_reference);
      w.Word(0x66);
    }
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 reader = ReaderOver(stream);
    g.Write<u32>(reader + 12, c.container_version);
    const u32 member = world.Alloc(world.ArenaOf(heap), sizeof(Class533Record));
    g.Write<u32>(member, record_vtable);
    g.Write<u32>(member + 4, 0x4000);
    g.Write<u32>(member + 8, member | 1);
    // Kind 3 and qualifier 2 are chosen to differ from the 7 and 0 that the inline form must set.
    // The same bytes must survive when the new form hands over to the faked load.
    g.Write<u8>(member + 12, 3);
    g.Write<u8>(member + 13, 2);
    g.Write<u32>(member + 16, 0x77);
    g.Write<u32>(member + 20, 0x88);
    // The leaf is made under the key 0x4000, not under the member's address. After its deletion
    // the word must read 0x4001, whereas a word that was already empty must stay the member's
    // address with bit 0 set.
    const u32 second = c.second_owned ? NewLeaf(24, heap, 0x4000) : (member | 1);
    g.Write<u32>(member + 24, second);
    loads.clear();
    log.events.clear();
    env.Call(AddressOf(guest::script::routine::Class533LoadAsMember), member, reader, c.first_own);
    if (inline_form) {
      EXPECT_TRUE(loads.empty());
      EXPECT_EQ(g.Read<u8>(member + 12), 7u);
      EXPECT_EQ(g.Read<u8>(member + 13), 0u);
      EXPECT_EQ(g.Read<u32>(member + 16), c.stored_reference);
      EXPECT_EQ(g.Read<u32>(member + 20), 0x66u);
      // Emptying keeps the key that the word had and does not build a new one. An inline record
      // stores no second element, so an element left from before has to be deleted and not kept.
      EXPECT_EQ(g.Read<u32>(member + 24), c.second_owned ? (0x4000u | 1) : (member | 1));
      EXPECT_EQ(log.events, c.second_owned ? std::vector<std::string>{"leaf 24 deleted"} : std::vector<std::string>{});
      EXPECT_EQ(NextWord(stream), kSentinel);
    } else {
      EXPECT_EQ(loads, (std::vector<std::string>{fmt::format("{:X} {:X} {:X}", member, stream, heap)}));
      EXPECT_EQ(g.Read<u8>(member + 12), 3u);
      EXPECT_EQ(g.Read<u32>(member + 24), second);
      EXPECT_TRUE(log.events.empty());
    }
  }
}

TEST_F(OwnedRefsTest, Class533CopyClonesBothOwnedElementsAndEmptiesForAnEmptySource) {
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 from = world.Alloc(world.ArenaOf(heap), 28), to = world.Alloc(world.ArenaOf(heap_b), 28);
  // Every source word holds a different value, so a field copied from the wrong offset shows. The
  // word at +12 becomes 0x01020310, which in guest byte order is 01, 02, 03, 10: kind 1, qualifier
  // 2 and two padding bytes. The zeroed destination then tells copied padding (0x0310) from
  // padding left alone (0).
  for (u32 b = 0; b < 28; b += 4) {
    g.Write<u32>(from + b, 0x01020304 + b);
    g.Write<u32>(to + b, 0);
  }
  // These replace the pattern words at +8 and +24. The routine would otherwise take even pattern
  // values for pointers to owned elements.
  g.Write<u32>(from + 8, NewLeaf(8, heap, from));
  g.Write<u32>(from + 24, NewLeaf(24, heap, from));
  g.Write<u32>(to + 8, to | 1);
  g.Write<u32>(to + 24, to | 1);
  EXPECT_EQ(env.Call<u32>(kClass533Assign, to, from), to);
  // The element at +8 is cloned before the one at +24. No deletion may appear, since both
  // destination words began empty.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 8", "clone 24"}));
  for (const u32 at : {8u, 24u}) {
    const u32 clone = g.Read<u32>(to + at);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), heap_b) << at;
    EXPECT_EQ(g.Read<u32>(clone + 4), to) << at;
  }
  EXPECT_EQ(g.Read<u8>(to + 12), 0x01u);
  EXPECT_EQ(g.Read<u8>(to + 13), 0x02u);
  EXPECT_EQ(g.Read<u16>(to + 14), 0u);  // the padding is not copied
  EXPECT_EQ(g.Read<u32>(to + 16), 0x01020314u);
  EXPECT_EQ(g.Read<u32>(to + 20), 0x01020318u);
  // An empty source element empties the destination's, keyed by the destination.
  g.Call(guest::core::routine::OwnedPtrReset, from + 24);
  // The reset has already deleted the source's leaf; this stores an empty word keyed by the
  // source. The log is cleared next so that the source's deletion is not mistaken for the
  // destination's.
  g.Write<u32>(from + 24, from | 1);
  log.events.clear();
  env.Call(kClass533Assign, to, from);
  // The first member goes from owned to owned, hence one deletion and one clone. The second has an
  // empty source, hence a deletion with no clone after it.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 8 deleted", "clone 8", "leaf 24 deleted"}));
  EXPECT_EQ(g.Read<u32>(to + 24), to | 1);
  EXPECT_EQ(world.Check(world.ArenaOf(heap_b)), "");
}

// ---------------------------------------------------------------------------
// Reference values

TEST_F(OwnedRefsTest, ValueLoadsReadEachStoredFormAndEmptyADeadHandleOnlyInOldChunks) {
  // The object-record reader and the handle loader each take their words as
  // stored; a live object under handle 0x10064.
  env.FakeAt(AddressOf(guest::script::routine::ReadObjectRefAndU32)).Does([](PPCContext& c, u8* b) {
    // Takes two consecutive words from the stream into the member's first two words. With member
    // at value + 4, this fills the value's words +4 and +8.
    Guest guest(c, b);
    const u32 reader = c.r3.u32, member = c.r4.u32;
    guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, member);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, member + 4);
  });
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleLoad)).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  constexpr u32 kLive = 0x10064, kDead = 0x20005;
  const u32 object = env.Alloc(80);
  // A handle is live when the table entry chosen by its low 16 bits holds an object whose +68 word
  // equals the whole handle. For 0x10064 that is entry 0x64. Handle 0x20005 points at entry 5,
  // which this test leaves unset.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kLive & 0xFFFF), object);
  g.Write<u32>(object + 68, kLive);

  constexpr u32 kUntouched = 0x44444444;
  enum class Form { kHandle, kObject, kTarget };
  struct Case {
    Form form;
    u32 container_version;  // the forms with a first own version: the reader's
    // Zero doubles as a switch: no chunk is opened and the payload is written bare. A real chunk
    // of version 0 can therefore not be expressed in this table.
    u32 chunk_version;      // 0: the old inline form, no chunk
    std::vector<u32> payload;  // words, or bytes marked by kByte
    u8 kind, mode;
    u32 word4, word8;
  };
  // For the handle form with first own version 5, kind 1 over the dead 0x20005 becomes 0 in a
  // version-1 chunk but stays 1 in version 2, and also stays 1 in the inline form of container
  // version 4. The handle word and the mode are kept in each case. Kind 2 is left alone even over
  // handle 0.
  const Case cases[] = {
      // Below the first own version (5): a word whose low byte is the kind.
      {Form::kHandle, 4, 0, {0x00000001, kDead}, 1, 0, kDead, kUntouched},
      {Form::kHandle, 5, 1, {kByte | 1, kByte | 1, kDead}, 0, 1, kDead, kUntouched},
      {Form::kHandle, 5, 2, {kByte | 1, kByte | 1, kDead}, 1, 1, kDead, kUntouched},
      {Form::kHandle, 5, 1, {kByte | 1, kByte | 0, kLive}, 1, 0, kLive, kUntouched},
      {Form::kHandle, 5, 1, {kByte | 1, kByte | 0, 0}, 0, 0, 0, kUntouched},
      {Form::kHandle, 5, 1, {kByte | 2, kByte | 0, 0}, 2, 0, 0, kUntouched},
      // The object form (first own version 1) also reads the word +8.
      {Form::kObject, 0, 0, {0x00000107, kDead, 0x99}, 7, 0, kDead, 0x99},
      {Form::kObject, 1, 1, {kByte | 1, kByte | 2, kDead, 9}, 0, 2, kDead, 9},
      {Form::kObject, 1, 2, {kByte | 1, kByte | 2, kDead, 9}, 1, 2, kDead, 9},
      // Target values: a word below version 3, and kind 7 is the checked one.
      {Form::kTarget, 0, 1, {0x00000007, 0, 5}, 0, 0, 0, 5},
      {Form::kTarget, 0, 1, {0x00000003, 0, 5}, 3, 0, 0, 5},
      {Form::kTarget, 0, 3, {kByte | 7, kByte | 1, 0, 1}, 7, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("form {} container {} chunk {}", static_cast<int>(c.form), c.container_version, c.chunk_version));
    Writer w;
    w.Header();
    const size_t chunk = c.chunk_version != 0 ? w.Begin(c.chunk_version) : 0;
    Payload(w, c.payload);
    if (c.chunk_version != 0) w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 value = env.Alloc(12);
    // The kind and mode bytes start as 0x44. A load that forgot to store them could therefore not
    // pass in the rows that expect 0.
    g.Write<u32>(value, 0x44440000);
    g.Write<u32>(value + 4, kUntouched);
    g.Write<u32>(value + 8, kUntouched);
    const u32 reader = ReaderOver(stream);
    g.Write<u32>(reader + 12, c.container_version);
    switch (c.form) {
      // The last argument is the first own version, fixed at 5 here and at 1 for the object form;
      // the cases' container versions are chosen around these. The target form takes the stream
      // directly, so its container version has no effect.
      case Form::kHandle: env.Call(AddressOf(guest::script::routine::RefValueLoadHandleForm), value, reader, 5u); break;
      case Form::kObject: env.Call(AddressOf(guest::script::routine::RefValueLoadObjectForm), value, reader, 1u); break;
      case Form::kTarget: env.Call(kTargetChunk, value, stream); break;
    }
    EXPECT_EQ(g.Read<u8>(value), c.kind);
    EXPECT_EQ(g.Read<u8>(value + 1), c.mode);
    EXPECT_EQ(g.Read<u32>(value + 4), c.word4);
    EXPECT_EQ(g.Read<u32>(value + 8), c.word8);
    EXPECT_EQ(NextWord(stream), kSentinel);
    // The stream layer keeps few files open at once.
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

TEST_F(OwnedRefsTest, SizedValuePassesTraceThePlainFieldsAroundTheHandle) {
  std::vector<std::string> events;
  // r4 carries the traced value, widened to a word. Recording it turns an otherwise invisible hook
  // call into an event whose order relative to the handle can be checked.
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("trace {:X}", c.r4.u32)); });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back(fmt::format("handle {:X}", guest.Read<u32>(c.r3.u32)));
  });
  for (const u32 routine : {kSizedV2, AddressOf(guest::script::routine::RefValueLoadSizedV3)}) {
    SCOPED_TRACE(fmt::format("{:X}", routine));
    Writer w;
    w.Header();
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 value = env.Alloc(12);
    // In guest byte order this word starts with the bytes 07 and 01, which are expected as the
    // separate events "trace 7" and "trace 1". The zero bytes after them must produce no event.
    g.Write<u32>(value, 0x07010000);
    g.Write<u32>(value + 4, 0x10005);
    g.Write<u32>(value + 8, 0x99);
    events.clear();
    env.Call(routine, value, stream);
    EXPECT_EQ(events, (std::vector<std::string>{"trace 7", "trace 1", "handle 10005", "trace 99"}));
    // The sized passes are expected to leave the value as it was and to take nothing from the
    // stream, which is why the sentinel is still the next word although no payload was written.
    EXPECT_EQ(g.Read<u32>(value), 0x07010000u);
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
}

// ---------------------------------------------------------------------------
// Loads of the element-reference classes and Class533

// Records each member step of the loads as "what offset-from-the-object
// channel", where the channel says whether the step got the stream itself or
// the class's own reader over it.
class ValueMemberLoadsTest : public OwnedRefsTest {
 protected:
  // The two chunk openers are wrapped and still run, because the loads need a real reader. The
  // member steps are replaced outright, so the tests see which step is called, on which field and
  // through which channel, without any payload to match.
  void SetUp() override {
    OwnedRefsTest::SetUp();
    PassOn(AddressOf(guest::core::routine::ChunkReaderBeginSized), [this](PPCContext& c) { Note(fmt::format("open {}", c.r5.u32)); });
    PassOn(AddressOf(guest::core::routine::ChunkReaderBegin), [this](PPCContext& c) { Note(fmt::format("open {}", c.r5.u32)); });
    Record(AddressOf(guest::script::routine::LoadSizedChildMember), "child");
    Record(AddressOf(guest::script::routine::LoadVersionedChildMember), "child");
    Record(AddressOf(guest::script::routine::RefValueLoadSizedV2), "sized-v2");
    Record(AddressOf(guest::script::routine::RefValueLoadSizedV3), "sized-v3");
    Record(AddressOf(guest::script::routine::RefValueLoadTargetChunk), "target");
    Record(AddressOf(guest::script::routine::RefValueLoadHandleForm), "handle-form");
    Record(AddressOf(guest::script::routine::RefValueLoadObjectForm), "object-form");
    Record(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "member");
    Record(AddressOf(guest::script::routine::LoadVersionedMemberChunk), "member");
  }
  void PassOn(u32 at, std::function<void(PPCContext&)> note) {
    // Fetched before the fake is installed, then called from inside it after the note is taken.
    // The copies captured by value keep both callables valid after this function returns.
    PPCFunc* body = env.LinkedBody(at);
    env.FakeAt(at).Does([body, note](PPCContext& c, u8* b) {
      note(c);
      body(c, b);
    });
  }
  // The value routines take (field, channel[, first own version]).
  void Record(u32 at, std::string what) {
    // The fake reads the object and stream members at call time, so a test must set both before it
    // calls the load. An old object address would turn the offset into a meaningless number.
    env.FakeAt(at).Does([this, what](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 channel = c.r4.u32;
      // A reader's first word is the stream it was opened over, which is how the two channels are
      // told apart. The equality with the stream is tried first; a channel that matches neither
      // way is written as "?" and fails the comparison.
      std::string line = fmt::format("{} +{} {}", what, c.r3.u32 - object, channel == stream ? "stream" : guest.Read<u32>(channel) == stream ? "reader" : "?");
      if (what == "handle-form" || what == "object-form") line += fmt::format(" {}", c.r5.u32);
      Note(line);
      // The answer of the child step alone varies; the value and member steps answer 0 throughout.
      // The versioned loads are still expected to return 1, so their result must not depend on
      // what those later steps answer.
      c.r3.u64 = what == "child" ? (child_loads ? 1 : 0) : 0;
    });
  }
  void Note(std::string line) { events.push_back(std::move(line)); }

  std::vector<std::string> events;
  u32 object = 0, stream = 0;
  bool child_loads = true;
};

TEST_F(ValueMemberLoadsTest, SizedPassesOpenTheirVersionAndPassTheValueAndTheElementInOrder) {
  struct Case {
    u32 routine;
    std::vector<std::string> events;
  };
  // In these three passes the value and child steps receive the stream itself, while the owned
  // member gets the reader. Class533 begins with its child at +0, so its value and member sit four
  // bytes higher, at +12 and +24, than the +8 and +20 of the element reference classes.
  const Case cases[] = {
      {AddressOf(guest::script::routine::ElementRefClassLoadSizedV5), {"open 5", "sized-v2 +8 stream", "member +20 reader"}},
      {AddressOf(guest::script::routine::ElementRefClassLoadSizedV1), {"open 1", "sized-v2 +8 stream", "member +20 reader"}},
      {AddressOf(guest::script::routine::Class533LoadSized), {"open 1", "child +0 stream", "sized-v3 +12 stream", "member +24 reader"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:X}", c.routine));
    Writer w;
    w.Header();
    w.Word(kSentinel);
    stream = Open(w);
    // 28 bytes reach just past the highest field in the table, Class533's member at +24.
    object = env.Alloc(28);
    events.clear();
    env.Call(c.routine, object, stream);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(NextWord(stream), kSentinel);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

TEST_F(ValueMemberLoadsTest, VersionedLoadsTakeOnlyTheirVersionsAndSkipAnyOtherChunkWhole) {
  const u32 v5 = AddressOf(guest::script::routine::ElementRefClassLoadV5);
  const u32 v1 = AddressOf(guest::script::routine::ElementRefClassLoadV1);
  const u32 c533 = AddressOf(guest::script::routine::Class533Load);
  // The opening event shows the version that the load asks for, not the one stored: a version-3
  // chunk still gives "open 5". The trailing 5 is the first own version handed to the handle form.
  const std::vector<std::string> taken_v5{"open 5", "handle-form +8 reader 5", "member +20 reader"};
  const std::vector<std::string> taken_v1{"open 1", "object-form +8 reader 1", "member +20 reader"};
  const std::vector<std::string> taken_533{"open 1", "child +0 stream", "target +12 stream", "member +24 reader"};
  struct Case {
    u32 routine, version;
    bool child_loads;
    u32 result;
    std::vector<std::string> events;
  };
  // The element reference load V5 is tried at both edges: versions 3 and 5 are taken, 2 and 6
  // refused. V1 and Class533 take version 1 and refuse their neighbours. In the last row the
  // version fits but the child fails, so the load stops after the child step and answers 0.
  const Case cases[] = {
      {v5, 3, true, 1, taken_v5},       {v5, 5, true, 1, taken_v5},           {v5, 2, true, 0, {"open 5"}},
      {v5, 6, true, 0, {"open 5"}},     {v1, 1, true, 1, taken_v1},           {v1, 0, true, 0, {"open 1"}},
      {v1, 2, true, 0, {"open 1"}},     {c533, 1, true, 1, taken_533},        {c533, 2, true, 0, {"open 1"}},
      {c533, 1, false, 0, {"open 1", "child +0 stream"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:X} version {} child {}", c.routine, c.version, c.child_loads));
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // The two words stand in for content that the load does not understand. They make the sentinel
    // check meaningful, because closing the chunk has to move past them even though no step was
    // recorded for them.
    if (c.result == 0) Payload(w, {0xAAAA, 0xBBBB});  // a refused chunk is stepped over, not read
    w.End(chunk);
    w.Word(kSentinel);
    stream = Open(w);
    object = env.Alloc(28);
    child_loads = c.child_loads;
    events.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, object, stream, heap), c.result);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(NextWord(stream), kSentinel);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

// ---------------------------------------------------------------------------
// Indexed evaluation

TEST_F(OwnedRefsTest, EvaluateIndexedSaturatesTheElementsFloatIntoTheIndex) {
  constexpr s32 kNone = 0x7EEEEEEE;  // an empty reference evaluates nothing
  struct Case {
    u8 kind;
    bool owned;
    double value;  // the element's result, or the default without an element
    s32 index;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The conversion drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. 3.0e9 is
  // above 2147483647 and stops there, -3.0e9 stops at the minimum, and NaN also gives the minimum.
  // The last row has no element and takes 7.5 from the title's constant, giving 7.
  const Case cases[] = {
      {0, true, 2.9, kNone},
      {1, true, 2.9, 2},
      {1, true, -2.9, -2},
      {3, true, nan, std::numeric_limits<s32>::min()},
      {1, true, 3.0e9, std::numeric_limits<s32>::max()},
      {1, true, -3.0e9, std::numeric_limits<s32>::min()},
      {1, false, 7.5, 7},
  };
  // The value's pair comes from the descriptor resolution (kind 1 its
  // literals; kind 3 nothing without a frame); the index from the element or
  // the title's zero float.
  std::vector<std::string> calls;
  // Stands in for the selection and passes the index back through the second result word, where
  // the test reads it. The first word becomes 0xABCD, showing that the result came from this call.
  env.FakeAt(AddressOf(guest::script::routine::HandleRefSelectIndexed)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    calls.push_back(fmt::format("select {:X} {:X}", guest.Read<u32>(c.r4.u32), guest.Read<u32>(c.r4.u32 + 4)));
    guest.Write<u32>(c.r3.u32, 0xABCD);
    guest.Write<u32>(c.r3.u32 + 4, c.r5.u32);
  });
  double element_value = 0;
  // The element returns its number in floating-point register 1. The variable is captured by
  // reference and set for each case that owns an element.
  env.FakeAt(0x823FB048).Does([&](PPCContext& c, u8*) { c.f[1] = element_value; });
  const u32 evaluate_vtable = VtableWith(kSlotEvaluate, 0x823FB048);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("kind {} owned {} value {}", c.kind, c.owned, c.value));
    const u32 reference = Reference(c.kind, 0, 0x10005);
    if (c.owned) {
      const u32 element = env.Alloc(16);
      g.Write<u32>(element, evaluate_vtable);
      g.Write<u32>(reference + 20, element);
      element_value = c.value;
    } else {
      // The title's zero constant is overwritten on purpose. With the real 0 an index taken from
      // the constant could not be told from one that was never computed.
      env.PutTitle<float>(guest::core::title::kFloatZero, static_cast<float>(c.value));
    }
    const u32 result = env.Alloc(8);
    g.Write<u32>(result, 0x5555);
    g.Write<u32>(result + 4, 0x5555);
    calls.clear();
    env.Call(AddressOf(guest::script::routine::ElementRefEvaluateIndexed), reference, result);
    // For an empty reference the result must be cleared to two zeros and the selection not
    // reached, even though this row owns an element that would evaluate to 2.9. The 0x5555 prefill
    // shows that the zeros were really written.
    if (c.index == kNone) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(g.Read<u32>(result), 0u);
      EXPECT_EQ(g.Read<u32>(result + 4), 0u);
      continue;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{c.kind == 1 ? "select 10005 0" : "select 0 0"}));
    EXPECT_EQ(g.Read<u32>(result), 0xABCDu);
    EXPECT_EQ(static_cast<s32>(g.Read<u32>(result + 4)), c.index);
  }
}

// ---------------------------------------------------------------------------
// The reference holder

TEST_F(OwnedRefsTest, RefHolderIsBuiltEmptyAndKeepsR4AndR5) {
  const u32 holder = world.Alloc(world.ArenaOf(heap), sizeof(RefHolder));
  // A filling other than zero, since much of the expected layout is zero. It also shows what the
  // constructor leaves alone: the word at +24 ends as 0x010000A5, three bytes set and the pad
  // untouched.
  for (u32 b = 0; b < sizeof(RefHolder); ++b) g.Write<u8>(holder + b, 0xA5);
  env.Call(AddressOf(guest::script::routine::RefHolderConstruct), holder, 0x4000u, 0x5555u);
  // The constructor answers the holder in r3, and r4 and r5 must still hold the values passed in.
  // A rewrite that uses either register as scratch would break this even with the layout correct.
  EXPECT_EQ(env.ctx().r3.u32, holder);
  EXPECT_EQ(env.ctx().r4.u32, 0x4000u);
  EXPECT_EQ(env.ctx().r5.u32, 0x5555u);
  // Both empty owning words, at +20 and +52, are keyed by the embedded slot and not by the holder.
  // The slot's own owner word at +16 is the holder, and the element reference's owner at +36 is
  // the slot.
  const u32 slot = holder + 12;
  const std::vector<std::pair<u32, u32>> words = {
      {0, kRefHolderVtable}, {4, 0x4000}, {8, 0}, {12, guest::script::title::kRefSlotVtable}, {16, holder}, {20, slot | 1},
      {24, 0x010000A5}, {28, 0}, {32, guest::script::title::kElementRefVtable}, {36, slot}, {40, 0}, {44, 0},
      {48, 0}, {52, slot | 1}};
  for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(holder + at), value) << at;
  // Both owning words are empty: destroying it deletes nothing.
  const u32 before = InUse(heap);
  env.Call(kRefHolderDelete, holder, 1u);
  EXPECT_TRUE(log.events.empty());
  // With nothing owned, flag bit 0 releases exactly one block, the holder itself.
  EXPECT_EQ(InUse(heap), before - 1);
}

// ---------------------------------------------------------------------------
// Descriptions

TEST_F(OwnedRefsTest, DescribeIfSetSkipsEmptyAndDeadReferences) {
  struct Case {
    u8 kind, by_name, pending, label;
    u32 result;
    const char* text;
  };
  // Pending asks for a separator and label for the "L:" prefix, but neither is written when the
  // reference is skipped. The third row gives label, name and suffix: "L:" + "obj" + "!". Kind 2
  // falls back to the "<ref>" text and is written without needing a live handle.
  const Case cases[] = {
      {0, 1, 1, 1, 0, ">"},              // kind 0 whatever the rest holds
      {1, 0, 1, 1, 0, ">"},              // a dead handle by path
      {1, 1, 0, 1, 1, ">L:obj!"},        // by name it is written
      {2, 0, 1, 0, 1, ">,<ref>"},        // separator, no label
      {2, 0, 0, 0, 1, "><ref>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("kind {} by name {} pending {} label {}", c.kind, c.by_name, c.pending, c.label));
    const u32 text = env.Alloc(256);
    // The leading '>' shows that the text is appended after what is there. The rest of the buffer
    // is taken to read as zero, which ends the string.
    g.Write<u8>(text, '>');
    const u32 reference = Reference(c.kind, c.by_name, 0x10005);
    // Just the low byte of the result register is compared, as the routine answers a byte-sized
    // truth value.
    EXPECT_EQ(env.Call<u32>(kDescribeIfSet, reference, text, c.pending, c.label) & 0xFF, c.result);
    EXPECT_EQ(Text(text), c.text);
  }
}

TEST_F(OwnedRefsTest, ElementArrayDescribesUpToTheLastSetEntryThenReferencesAndTheSource) {
  struct Case {
    std::vector<u32> elements;  // numbers of the elements at indices 0-3, 0 for none
    std::vector<u8> references;  // kinds of the two references (1: dead by path), 0 for none
    char source;  // 0: no source, '#': a borrowed source, else an owned one writing 300 of it
    u8 pending;
    u32 result;
    std::string text;
  };
  const std::string cut(255, 'x');
  // Nulls are written as "~" as far as the last set entry: index 3 set alone gives "~,~,~,E4",
  // while four nulls give nothing. A skipped reference takes no separator, so kinds {1, 2} give
  // "L:<ref>" with no comma before it. The result also passes on an incoming pending flag, hence 1
  // with an empty text in the '#' row.
  const Case cases[] = {
      {{0, 1, 0, 0}, {0, 0}, 0, 0, 1, "~,E1"},
      {{0, 0, 0, 0}, {0, 0}, 0, 0, 0, ""},
      {{0, 0, 0, 0}, {0, 0}, '#', 1, 1, ""},
      {{3, 0, 0, 0}, {0, 0}, 0, 1, 1, ",E3"},
      {{0, 0, 0, 4}, {0, 0}, 0, 0, 1, "~,~,~,E4"},
      {{0, 0, 0, 0}, {1, 2}, 0, 0, 1, "L:<ref>"},
      {{5, 0, 0, 0}, {2, 0}, 'x', 0, 1, "E5,L:<ref>,[" + cut + "]"},
      {{0, 0, 0, 0}, {0, 0}, 'x', 0, 1, "[" + cut + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The block points to its arrays at +8 and +16 and holds the owning word of the source at +24.
    // The arrays are sized for exactly four elements and two references, matching the entries the
    // cases list.
    const u32 block = env.Alloc(32), elements = env.Alloc(16), references = env.Alloc(8);
    g.Write<u32>(block + 8, elements);
    g.Write<u32>(block + 16, references);
    g.Write<u32>(block + 24, block | 1);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(elements + 4 * i, c.elements[i] != 0 ? Element(c.elements[i]) : 0);
    for (u32 i = 0; i < 2; ++i) g.Write<u32>(references + 4 * i, c.references[i] != 0 ? Reference(c.references[i], 0, 0x10005) : 0);
    if (c.source != 0) {
      const u32 source = env.Alloc(20);
      g.Write<u32>(source, source_vtable);
      g.Write<u8>(source + 12, static_cast<u8>(c.source));
      // Longer than the 255 characters that survive in the expected text. The source's text is cut
      // before the "[%s]" format is applied, so the closing bracket is still there.
      g.Write<u32>(source + 16, 300);
      // A borrowed source has its real address tagged with bit 0. It must contribute nothing,
      // although a valid object with a working name routine lies behind the tag.
      g.Write<u32>(block + 24, c.source == '#' ? source | 1 : source);
    }
    const u32 text = env.Alloc(1024);
    EXPECT_EQ(env.Call<u32>(kDescribeArray, block, text, c.pending) & 0xFF, c.result);
    EXPECT_EQ(Text(text), c.text);
  }
}

// The title's own element-array describe: a null entry below the last set
// one shows as the script layer's null text.
TEST_F(OwnedRefsTest, TheTitlesElementArrayDescribeShowsANullEntryAsTheNullText) {
  const u32 block = env.Alloc(32), elements = env.Alloc(16), references = env.Alloc(8);
  g.Write<u32>(block + 8, elements);
  g.Write<u32>(block + 16, references);
  g.Write<u32>(block + 24, block | 1);
  // Index 1 is set and index 0 left null, the smallest array in which a null comes before a set
  // entry. The expected "-" is the placeholder text from SetUp, not the "~" that the fixture's own
  // instantiation uses.
  g.Write<u32>(elements + 4, Element(1));
  const u32 text = env.Alloc(64);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::model::routine::DescribeElementArrayAt), block, text, u8{0}) & 0xFF, 1u);
  EXPECT_EQ(Text(text), "-,E1");
}

// ---------------------------------------------------------------------------
// Slot and owned-reference loads

// The loads the title image places nowhere, at spare fixture addresses.
constexpr u32 kRefSlotLoad = 0x823FB060;
constexpr u32 kRefSlotLoadSized = 0x823FB064;
constexpr u32 kOwnedRefLoad1 = 0x823FB068;
constexpr u32 kOwnedRefLoad2 = 0x823FB06C;
constexpr u32 kOwnedRefLoadSized = 0x823FB070;
// Unlike its neighbours this address gets no GUEST_FUNCTION. Tests fake it and put it in a
// vtable's sized-load slot, to see the virtual call made on the embedded reference.
constexpr u32 kRecordLoadSized = 0x823FB074;
GUEST_FUNCTION(0x823FB060, RefSlotLoad);
GUEST_FUNCTION(0x823FB064, RefSlotLoadSized);
GUEST_FUNCTION(0x823FB068, OwnedRefLoadVersion1);
GUEST_FUNCTION(0x823FB06C, OwnedRefLoadVersion2);
GUEST_FUNCTION(0x823FB070, OwnedRefLoadSized);

TEST_F(OwnedRefsTest, VersionedSlotAndOwnedRefLoadsTakeOnlyTheirVersionWithALoadedElement) {
  constexpr u32 kUntouched = 0x44444444;
  struct Case {
    u32 routine, chunk_version;
    bool element_loads;
    u32 result;
  };
  // The slot load is tried at version 3 and on both sides of it, and each owned-reference load is
  // given the other's version. The rows with false have the right version but an element that does
  // not load, which must also refuse the chunk.
  const Case cases[] = {
      {kRefSlotLoad, 3, true, 1},
      {kRefSlotLoad, 2, true, 0},  // reads nothing of the slot
      {kRefSlotLoad, 4, true, 0},
      {kRefSlotLoad, 3, false, 0},
      {kOwnedRefLoad1, 1, true, 1},
      {kOwnedRefLoad1, 2, true, 0},
      {kOwnedRefLoad2, 2, true, 1},
      {kOwnedRefLoad2, 1, true, 0},
      {kOwnedRefLoad2, 2, false, 0},
  };
  std::vector<std::string> calls;
  bool element_loads = true;
  const u32 reference_vtable = FakeElementAndRecordLoads(calls, element_loads);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:X} chunk {} element {}", c.routine, c.chunk_version, c.element_loads));
    const bool slot = c.routine == kRefSlotLoad;
    // The slot's nested flag record has version 2: three single bytes and then the object word.
    // The owned reference's nested record has version 1 and two full words, so its kind is stored
    // as the raw word 0x107.
    const u32 stream = slot ? NestedChunk(c.chunk_version, 2, {kByte | 0, kByte | 5, kByte | 6, 0xA1})
                            : NestedChunk(c.chunk_version, 1, {0x107, 0xA2});
    const u32 object = world.Alloc(world.ArenaOf(heap), 44);
    for (u32 b = 0; b < 44; ++b) g.Write<u8>(object + b, 0x44);
    // Written after the filling, as the slot load calls the embedded reference at +20 through this
    // table.
    g.Write<u32>(object + 20, reference_vtable);
    element_loads = c.element_loads;
    calls.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, object, stream, heap) & 0xFF, c.result);
    EXPECT_EQ(NextWord(stream), kSentinel);
    std::vector<std::string> expected;
    // The version is checked before the element is loaded: a wrong version must produce no call at
    // all. The element's call is expected even where it then fails, whereas the reference's call
    // needs the element to have succeeded.
    if (c.chunk_version == (slot ? 3u : c.routine == kOwnedRefLoad1 ? 1u : 2u)) {
      expected.push_back(fmt::format("element {:X} {:X}", object, stream));
    }
    if (c.result != 0 && slot) expected.push_back(fmt::format("reference {:X} {:X} {:X}", object + 20, stream, heap));
    EXPECT_EQ(calls, expected);
    if (c.result == 0) {
      // A refused load leaves the object's words exactly as filled. The nested record must
      // therefore not be read before the element has answered.
      EXPECT_EQ(g.Read<u32>(object + 12), kUntouched);
      EXPECT_EQ(g.Read<u32>(object + 16), kUntouched);
    } else if (slot) {
      EXPECT_EQ(g.Read<u32>(object + 12), 0x00050644u);  // three bytes, the pad untouched
      EXPECT_EQ(g.Read<u32>(object + 16), 0xA1u);
    } else {
      EXPECT_EQ(g.Read<u32>(object + 12), 0x107u);  // the raw word
      EXPECT_EQ(g.Read<u32>(object + 16), 0xA2u);
    }
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

// The one versioned load of both versions: version 2 holds the reference as
// it is now; version 1 an older one, which leaves kind 7 over which its
// stored word is read, and an object record read and dropped.
TEST_F(OwnedRefsTest, TheVersionedLoadTakesVersionTwoAsStoredAndVersionOneAsADroppedOldReference) {
  constexpr u32 kUntouched = 0x44444444;
  struct Case {
    u32 chunk_version;
    bool element_loads;
    u32 result, kind, object;
    bool dropped;
  };
  // The payload is the same for both versions, so the rows show how its second word is treated:
  // version 2 stores 0xA2, while version 1 stores 0 and reads 0xA2 just to discard it. Versions 0
  // and 3 leave both words as filled.
  const Case cases[] = {
      {2, true, 1, 0x107, 0xA2, false}, {1, true, 1, 0x107, 0, true},
      {3, true, 0, kUntouched, kUntouched, false}, {0, true, 0, kUntouched, kUntouched, false},
      {2, false, 0, kUntouched, kUntouched, false}, {1, false, 0, kUntouched, kUntouched, false},
  };
  std::vector<std::string> calls;
  bool element_loads = true;
  FakeElementAndRecordLoads(calls, element_loads);
  // Imitates an object read by taking one word and noting it together with the heap that was
  // passed. Taking the word matters, since the note proves which value was dropped from the old
  // form.
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectFromHeap)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 reader = c.r3.u32, at = c.r4.u32, word = env.Alloc(4);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
    calls.push_back(fmt::format("dropped {:X} heap {:X}", guest.Read<u32>(word), at));
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("chunk {} element {}", c.chunk_version, c.element_loads));
    const u32 stream = NestedChunk(c.chunk_version, 1, {0x107, 0xA2});
    const u32 object = world.Alloc(world.ArenaOf(heap), 20);
    for (u32 b = 0; b < 20; ++b) g.Write<u8>(object + b, 0x44);
    element_loads = c.element_loads;
    calls.clear();
    // Called directly on the host through the guest view, without a GUEST_FUNCTION address, so its
    // result is compared whole and not masked to a byte.
    EXPECT_EQ(OwnedRefLoadVersioned(g, object, stream, heap), c.result);
    EXPECT_EQ(NextWord(stream), kSentinel) << "the chunk is consumed whole";
    std::vector<std::string> expected;
    if (c.chunk_version == 1 || c.chunk_version == 2) expected.push_back(fmt::format("element {:X} {:X}", object, stream));
    if (c.dropped) expected.push_back(fmt::format("dropped A2 heap {:X}", heap));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(g.Read<u32>(object + 12), c.kind);
    EXPECT_EQ(g.Read<u32>(object + 16), c.object);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

TEST_F(OwnedRefsTest, ALiteralDescribesAHandlesObjectByNameAndAnyOtherKindByTheLabel) {
  // The element word decides first. Zero and the tagged 0x4001 both count as owning nothing, and
  // the literal is written; 0x4000 counts as an owned element and nothing is added. After that,
  // kind 7 gives the object's name and kind 1 the label.
  const u32 label = env.AddText("lit");
  const struct {
    u32 element, kind;
    std::string text;
  } cases[] = {{0, 7, "a:obj"}, {0, 1, "a:lit"}, {0x4001, 7, "a:obj"}, {0x4000, 7, "a:"}};
  for (const auto& c : cases) {
    const u32 record = env.Alloc(20);
    g.Write<u32>(record + 8, c.element);
    g.Write<u32>(record + 12, c.kind);
    g.Write<u32>(record + 16, 0x00030005);
    const u32 text = env.Alloc(64);
    g.Write<u8>(text, 0);
    // Begins the text with a prefix so that appending can be told from overwriting. It also makes
    // the owned case visible as an unchanged "a:".
    Append(g, text, "a:");
    OwnedRefDescribeLiteral(g, record, text, label);
    EXPECT_EQ(Text(text), c.text) << std::hex << c.element << " kind " << c.kind;
  }
}

TEST_F(OwnedRefsTest, SizedSlotAndOwnedRefPassesVisitTheElementTheTracedFieldsAndTheHandle) {
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("trace {:X}", c.r4.u32)); });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back(fmt::format("handle {:X}", guest.Read<u32>(c.r3.u32)));
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedChildMember)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("element {:X}", c.r3.u32)); });
  env.FakeAt(kRecordLoadSized).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("reference {:X}", c.r3.u32)); });
  const u32 reference_vtable = VtableWith(members::kSlotLoadSized, kRecordLoadSized);
  for (const u32 routine : {kRefSlotLoadSized, kOwnedRefLoadSized}) {
    SCOPED_TRACE(fmt::format("{:X}", routine));
    Writer w;
    w.Header();
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 object = env.Alloc(44);
    // The same bytes are seen in two ways: the slot traces 01, 02 and 03 one at a time, while the
    // owned reference traces the whole word, 1020300. The slot's fourth byte is padding and must
    // give no event.
    g.Write<u32>(object + 12, 0x01020300);
    g.Write<u32>(object + 16, 0x10005);
    g.Write<u32>(object + 20, reference_vtable);
    events.clear();
    env.Call(routine, object, stream);
    const std::vector<std::string> expected =
        routine == kRefSlotLoadSized
            ? std::vector<std::string>{fmt::format("element {:X}", object), "trace 1", "trace 2", "trace 3", "handle 10005",
                                       fmt::format("reference {:X}", object + 20)}
            : std::vector<std::string>{fmt::format("element {:X}", object), "trace 1020300", "handle 10005"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(NextWord(stream), kSentinel);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

// The slot's flag record loads through the flag record's own loads, at their
// addresses: its chunk on the slot chunk's stream handle, its sized block in
// the slot's.
TEST_F(OwnedRefsTest, TheSlotsFlagRecordLoadsThroughTheFlagRecordsOwnLoads) {
  std::vector<std::string> events;
  // The element has to answer 1, or the versioned slot load would stop before reaching its flag
  // record.
  env.FakeAt(AddressOf(guest::script::routine::LoadVersionedChildMember)).Returns(1);
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedChildMember));
  // This fake receives the stream handle itself in r4, whereas the sized one below receives a
  // reader whose first word is that handle. Both therefore log the same stream value although
  // their arguments differ in kind.
  env.FakeAt(AddressOf(guest::script::model::routine::ReadByteTripleRecord)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("flags {:X} {:X}", c.r3.u32, c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::script::routine::HandleFlagsRecordLoadSized)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back(fmt::format("sized flags {:X} {:X}", c.r3.u32, guest.Read<u32>(c.r4.u32)));
  });
  env.FakeAt(kRecordLoadSized);
  env.FakeAt(kRecordLoad).Returns(1);
  const u32 reference_vtable = VtableWith(members::kSlotLoadSized, kRecordLoadSized);
  // The helper filled one slot, so the versioned load is added to the same table by hand. Both
  // slot loads in this test work on the same object and need one slot each.
  g.Write<u32>(reference_vtable + 4 * members::kSlotLoad, kRecordLoad);
  Writer w;
  w.Header();
  // An empty version-3 chunk is enough: the faked flag load and the faked reference load read
  // nothing from it.
  w.End(w.Begin(3));
  w.Word(kSentinel);
  const u32 stream = Open(w);
  const u32 object = world.Alloc(world.ArenaOf(heap), 44);
  g.Write<u32>(object + 20, reference_vtable);
  EXPECT_EQ(env.Call<u32>(kRefSlotLoad, object, stream, heap) & 0xFF, 1u);
  env.Call(kRefSlotLoadSized, object, stream);
  EXPECT_EQ(events, (std::vector<std::string>{fmt::format("flags {:X} {:X}", object + 12, stream),
                                              fmt::format("sized flags {:X} {:X}", object + 12, stream)}));
  env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
}

// ---------------------------------------------------------------------------
// Value evaluation

TEST_F(OwnedRefsTest, EvaluateResolvesEachKindThroughTheFrameAndItsPathModes) {
  // Objects under handles 0x10000 + n; those below 0x100 are CoreClassC.
  const auto object_for = [&](u32 n) {
    // Makes the object live by setting both halves of the lookup, the handle at +68 and the table
    // entry at its index. For n = 5 the handle is 0x10005 and the entry is number 5.
    const u32 object = env.Alloc(80);
    g.Write<u32>(object + 68, 0x10000 + n);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * n, object);
    return object;
  };
  std::vector<u32> core;
  // A cast that succeeds for the objects listed in core and answers 0 otherwise. It searches the
  // list at call time, so objects added further down are still recognised.
  env.FakeAt(AddressOf(guest::core::routine::CoreClassCDynamicCast)).Does([&](PPCContext& c, u8*) {
    const bool is_core = std::find(core.begin(), core.end(), c.r3.u32) != core.end();
    c.r3.u64 = is_core ? c.r3.u32 : 0;
  });
  env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot)).Returns(4);
  // Writes the target's handle marked with 0xAA in the top byte, followed by the level it was
  // given. A result of 0xAA010001 thus proves that the path mode was taken, while the plain
  // 0x10001 means the pair was used as stored.
  env.FakeAt(AddressOf(guest::core::routine::HandleRefMake)).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<u32>(c.r3.u32, 0xAA000000 | guest.Read<u32>(c.r4.u32 + 68));
    guest.Write<u32>(c.r3.u32 + 4, c.r5.u32);
  });
  const u32 args = env.Alloc(24), record = env.Alloc(84);
  // The frame's four argument words supply kinds 4 to 7 in order, so kind 6 reads the word at args
  // + 8. These kind numbers belong to this routine; the indexed evaluation further down numbers
  // its sources differently.
  for (u32 k = 4; k <= 7; ++k) {
    const u32 object = object_for(k);
    core.push_back(object);
    g.Write<u32>(args + 4 * (k - 4), object);
  }
  // Kinds 8 to 12 come from the record's words at +48 to +64. Kind 9 gets handle 0x10109 and stays
  // out of the core list, so the cast fails and the result must be two zeros.
  for (u32 k = 8; k <= 12; ++k) {
    const u32 object = object_for(k == 9 ? 0x109 : k);  // kind 9 names an object of another class
    if (k != 9) core.push_back(object);
    g.Write<u32>(record + 48 + 4 * (k - 8), object);
  }
  // Four plain words at +68 to +80, read in pairs: kind 2 takes 0x21 and 0x22, and kind 3 takes
  // 0x23 and 0x24, with no handle lookup involved.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(record + 68 + 4 * i, 0x21 + i);
  const u32 frame = env.Alloc(20);
  g.Write<u32>(frame + 12, args);
  g.Write<u32>(frame + 16, record);
  // The literal handle 0x10001 is made live but its object is not in the core list. Kind 1 is
  // still expected to resolve, so the literal must not go through the cast.
  object_for(1);

  struct Case {
    u8 kind, mode;
    u32 first, second;   // with the frame
    u32 bare_first, bare_second;  // without a frame
  };
  // With the owner-root count faked as 4, mode 2 gives level 3 and mode 1 gives level 0. Kind 1
  // needs no frame and resolves alike in both passes; the others come out as 0, 0 without one. A
  // path mode over a source that failed, as with kind 9, stays 0, 0 too.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {1, 0, 0x10001, 0x77, 0x10001, 0x77},
      {2, 0, 0x21, 0x22, 0, 0},
      {3, 0, 0x23, 0x24, 0, 0},
      {4, 0, 0x10004, 0, 0, 0},
      {5, 0, 0x10005, 0, 0, 0},
      {6, 0, 0x10006, 0, 0, 0},
      {7, 0, 0x10007, 0, 0, 0},
      {8, 0, 0x10008, 0, 0, 0},
      {9, 0, 0, 0, 0, 0},
      {10, 0, 0x1000A, 0, 0, 0},
      {11, 0, 0x1000B, 0, 0, 0},
      {12, 0, 0x1000C, 0, 0, 0},
      {13, 0, 0, 0, 0, 0},
      // Path modes on a live handle: level 0, or the owner-root count less 1.
      {1, 1, 0xAA010001, 0, 0xAA010001, 0},
      {1, 2, 0xAA010001, 3, 0xAA010001, 3},
      {4, 2, 0xAA010004, 3, 0, 0},
      {9, 1, 0, 0, 0, 0},
  };
  for (const bool with_frame : {true, false}) {
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, with_frame ? frame : 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("kind {} mode {} frame {}", c.kind, c.mode, with_frame));
      const u32 value = env.Alloc(12), result = env.Alloc(8);
      g.Write<u8>(value, c.kind);
      g.Write<u8>(value + 1, c.mode);
      g.Write<u32>(value + 4, 0x10001);
      g.Write<u32>(value + 8, 0x77);
      // Both words are prefilled so that the cases expecting zeros prove that the routine cleared
      // them.
      g.Write<u32>(result, kSentinel);
      g.Write<u32>(result + 4, kSentinel);
      env.Call(AddressOf(guest::script::routine::ResolveRefRecord), value, result);
      EXPECT_EQ(g.Read<u32>(result), with_frame ? c.first : c.bare_first);
      EXPECT_EQ(g.Read<u32>(result + 4), with_frame ? c.second : c.bare_second);
    }
  }
  // A path mode on a dead handle keeps the value.
  g.Write<u32>(guest::core::title::kHandleTable + 4, 0);
  const u32 value = env.Alloc(12), result = env.Alloc(8);
  g.Write<u32>(value, 0x01010000);
  g.Write<u32>(value + 4, 0x10001);
  g.Write<u32>(value + 8, 0x77);
  env.Call(AddressOf(guest::script::routine::ResolveRefRecord), value, result);
  EXPECT_EQ(g.Read<u32>(result), 0x10001u);
  EXPECT_EQ(g.Read<u32>(result + 4), 0x77u);
}

// ---------------------------------------------------------------------------
// The title's indexed evaluation

// Through its guest address: the value at +8 is resolved as a reference
// descriptor through the innermost evaluation frame (kind 1 the literal
// pair; kind 2 the frame's first argument word when it is a Class696
// object, as its own handle; kind 6 the run record's +48 word), the mode
// byte then picking the first (1) or last (2) entry of the target's +88
// array; the index comes from the element, or from the title's zero float
// without one.
TEST_F(OwnedRefsTest, TitleIndexedEvaluationResolvesTheValueThroughTheFrame) {
  std::vector<std::string> selected;
  std::vector<s32> indices;
  env.FakeAt(AddressOf(guest::script::routine::HandleRefSelectIndexed)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    selected.push_back(fmt::format("{:X} {:X}", guest.Read<u32>(c.r4.u32), guest.Read<u32>(c.r4.u32 + 4)));
    indices.push_back(static_cast<s32>(c.r5.u32));
    guest.Write<u32>(c.r3.u32, 0xABCD);
    guest.Write<u32>(c.r3.u32 + 4, 0x1234);
  });
  constexpr u32 kType696 = 0x00696000;
  env.FakeAt(AddressOf(guest::world::routine::Class696GetType)).Returns(kType696);
  const u32 argument_object = env.Alloc(128), parameter_object = env.Alloc(128), other = env.Alloc(128);
  // Answers 1 for just the two registered objects and just the type that the fake Class696GetType
  // returns. The third object is live but fails this test, which separates a wrong class from a
  // dead handle.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 == kType696 && (c.r3.u32 == argument_object || c.r3.u32 == parameter_object) ? 1 : 0;
  });
  const u32 argument_handle = testing::EnterLive(g, argument_object, 21);
  const u32 parameter_handle = testing::EnterLive(g, parameter_object, 22);
  testing::EnterLive(g, other, 23);
  const u32 first = env.Alloc(64), last = env.Alloc(64);
  g.Write<u32>(first + 56, 0x501);
  g.Write<u32>(last + 56, 0x502);
  // The array pointer at +88 is aimed one word into this block, so the count 2 lies directly
  // before the first entry. The last entry is then found as index count - 1, and an array set up
  // without the leading count would give the wrong one.
  const u32 entries = env.Alloc(12);
  g.Write<u32>(entries, 2);
  g.Write<u32>(entries + 4, first);
  g.Write<u32>(entries + 8, last);
  g.Write<u32>(argument_object + 88, entries + 4);
  const u32 args = env.Alloc(16), params = env.Alloc(84), frame = env.Alloc(20);
  g.Write<u32>(args, argument_object);
  g.Write<u32>(args + 4, other);  // kind 3: not a Class696 object
  g.Write<u32>(params + 48, parameter_object);
  g.Write<u32>(frame + 12, args);
  g.Write<u32>(frame + 16, params);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  env.FakeAt(0x823FB048).Does([&](PPCContext& c, u8*) { c.f[1] = -2.9; });
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 evaluate_vtable = VtableWith(kSlotEvaluate, 0x823FB048);
  struct Case {
    u8 kind, mode;
    bool owned;
    std::string pair;  // what the selection is handed (an empty reference hands nothing)
  };
  const std::string argument = fmt::format("{:X}", argument_handle);
  // The mode picks an entry, and that entry's +56 word becomes the second half of the pair: mode 1
  // gives 501 and mode 2 gives 502, while mode 0 leaves 0. The literal kind passes both stored
  // words, 10005 and 4242. A source that fails the class test still reaches the selection, with 0
  // 0.
  const Case cases[] = {
      {0, 0, true, ""},
      {1, 0, false, "10005 4242"},
      {2, 0, true, argument + " 0"},
      {2, 1, false, argument + " 501"},
      {2, 2, false, argument + " 502"},
      {3, 0, false, "0 0"},
      {6, 0, false, fmt::format("{:X} 0", parameter_handle)},
      {11, 0, false, "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("kind {} mode {}", c.kind, c.mode));
    const u32 reference = Reference(c.kind, c.mode, 0x10005);
    g.Write<u32>(reference + 16, 0x4242);
    if (c.owned) {
      const u32 element = env.Alloc(16);
      g.Write<u32>(element, evaluate_vtable);
      g.Write<u32>(reference + 20, element);
    }
    const u32 result = env.Alloc(8);
    g.Write<u32>(result, 0x5555);
    g.Write<u32>(result + 4, 0x5555);
    selected.clear();
    indices.clear();
    env.Call(AddressOf(guest::script::routine::ElementRefEvaluateIndexed), reference, result);
    if (c.kind == 0) {
      EXPECT_TRUE(selected.empty());
      EXPECT_EQ(g.Read<u32>(result), 0u);
      EXPECT_EQ(g.Read<u32>(result + 4), 0u);
      continue;
    }
    EXPECT_EQ(selected, (std::vector<std::string>{c.pair}));
    // The element answers -2.9, which is cut to -2; without an element the title's constant 0.0
    // gives 0. The index does not depend on how the reference itself was resolved.
    EXPECT_EQ(indices, (std::vector<s32>{c.owned ? -2 : 0}));
    EXPECT_EQ(g.Read<u32>(result), 0xABCDu);
    EXPECT_EQ(g.Read<u32>(result + 4), 0x1234u);
  }
}

// ---------------------------------------------------------------------------
// The reference-slot and reference-record classes

constexpr u32 kClass494Vtable = 0x82007BB0;
constexpr u32 kCreateRefSlotClass = 0x823FB078;
constexpr u32 kCreateClass489 = 0x823FB07C;
constexpr u32 kCreateClass494 = 0x823FB080;
constexpr u32 kRefSlotClassLoad = 0x823FB084;
constexpr u32 kRefSlotClassLoadSized = 0x823FB088;
constexpr u32 kClass489Load = 0x823FB08C;
constexpr u32 kClass489LoadSized = 0x823FB090;
constexpr u32 kClass530LoadSized = 0x823FB094;
constexpr u32 kRefSlotClassDescribe = 0x823FB098;
GUEST_FUNCTION(0x823FB078, RefSlotClassCreate);
GUEST_FUNCTION(0x823FB07C, Class489Create);
GUEST_FUNCTION(0x823FB080, Class494Create<kClass494Vtable>);
GUEST_FUNCTION(0x823FB084, RefSlotClassLoad);
GUEST_FUNCTION(0x823FB088, RefSlotClassLoadSized);
GUEST_FUNCTION(0x823FB08C, Class489Load);
GUEST_FUNCTION(0x823FB090, Class489LoadSized);
GUEST_FUNCTION(0x823FB094, Class530LoadSized);
constexpr u32 kKindText = 0x82007BC0;
constexpr u32 kQualifierOne = 0x82007BD0;
constexpr u32 kQualifierOther = 0x82007BE0;
constexpr u32 kSlotFormat = 0x82007BF0;
// The texts are nested by the part that uses them: the target's kind and qualifier texts, the
// shared reference texts, and the format put around the reference's own text.
constexpr RefSlotClassTexts kSlotTexts{
    .target = {.kind_text = kKindText, .qualifier_one = kQualifierOne, .qualifier_other = kQualifierOther},
    .reference = kRefTexts,
    .format = kSlotFormat};
GUEST_FUNCTION(0x823FB098, RefSlotClassDescribe<kSlotTexts>);

TEST_F(OwnedRefsTest, SlotAndRecordClassCreatorsBuildTheirEmptyLayoutsAndRefuseWithoutMemory) {
  constexpr u32 kSelf = 0x1;  // "the object's address with bit 0 set"
  struct Field {
    u32 offset, width, value;
    // Marks a field whose expected value depends on the new object's address. The stated value is
    // combined into that address, so 0 means the plain address and kSelf the tagged, empty owning
    // word.
    bool self = false;
  };
  struct Case {
    u32 creator, size;
    std::vector<Field> fields;
  };
  const u32 element_ref = guest::script::title::kElementRefVtable;
  // The rows are lists of offset, width and value. In the slot class the embedded element
  // reference starts at +20 and its owning word is at +40; in Class494 it starts at +16 with the
  // word at +36, the same distance of 20. Both are keyed by the whole object. The 0x44 at +14 is
  // padding, which the creator must not touch.
  const Case cases[] = {
      {kCreateRefSlotClass, 44,
       {{0, 4, guest::script::title::kRefRecordEVtable}, {4, 4, 0x4000}, {8, 4, kSelf, true}, {12, 1, 1}, {13, 1, 0},
        {14, 1, 0x44}, {16, 4, 0}, {20, 4, element_ref}, {24, 4, 0, true}, {28, 1, 0}, {29, 1, 0}, {32, 4, 0},
        {36, 4, 0}, {40, 4, kSelf, true}}},
      {kCreateClass489, 36,
       {{0, 4, guest::script::title::kRefRecordCVtable}, {4, 4, 0x4000}, {8, 4, kSelf, true}, {12, 4, 1}, {16, 1, 1},
        {17, 1, 0}, {20, 4, 0}, {24, 4, 0}, {28, 1, 1}, {29, 1, 0}, {32, 4, 0}}},
      {kCreateClass494, 40,
       {{0, 4, kClass494Vtable}, {4, 4, 0x4000}, {8, 4, kSelf, true}, {12, 4, 0}, {16, 4, element_ref}, {20, 4, 0, true},
        {24, 1, 0}, {25, 1, 0}, {28, 4, 0}, {32, 4, 0}, {36, 4, kSelf, true}}},
  };
  // Fresh blocks are filled with 0x44 first, so a field left unset shows.
  env.FakeAt(0x823FB09C).Does([&](PPCContext& c, u8* b) {
    // Allocates from the real heap with the size that the creator asked for in r4, then fills the
    // block. A fresh block might happen to read as zero and hide a field that was never
    // initialised.
    Guest guest(c, b);
    const u32 block = world.Alloc(world.ArenaOf(heap), c.r4.u32);
    for (u32 i = 0; i < c.r4.u32; ++i) guest.Write<u8>(block + i, 0x44);
    c.r3.u64 = block;
  });
  const u32 filling_arena = env.Alloc(16), filling_heap = env.Alloc(64);
  g.Write<u32>(filling_arena, VtableWith(members::kArenaAllocSlot, 0x823FB09C));
  g.Write<u32>(filling_heap + members::kHeapArenaOffset, filling_arena);
  const u32 arena_vtable = VtableWith(members::kArenaAllocSlot, 0x823FB03C);
  env.FakeAt(0x823FB03C).Returns(0);
  const u32 arena = env.Alloc(16), empty_heap = env.Alloc(64);
  g.Write<u32>(arena, arena_vtable);
  g.Write<u32>(empty_heap + members::kHeapArenaOffset, arena);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("creator {:X}", c.creator));
    const u32 object = env.Call<u32>(c.creator, filling_heap, 0x4000u);
    ASSERT_NE(object, 0u);
    for (const Field& f : c.fields) {
      const u32 expected = f.self ? object | f.value : f.value;
      EXPECT_EQ(f.width == 1 ? g.Read<u8>(object + f.offset) : g.Read<u32>(object + f.offset), expected) << f.offset;
    }
    // The same creator is run again over a heap whose arena answers 0 and must answer 0 as well,
    // without writing to any address derived from it.
    EXPECT_EQ(env.Call<u32>(c.creator, empty_heap, 0x4000u), 0u);
  }
}

// The older inline body and Class489's body load through the flag-pair
// reference's versioned load at its own address, handed the record (+12 of
// the member, the object's body) and the chunk's reader.
TEST_F(OwnedRefsTest, InlineAndClass489BodiesLoadThroughTheFlagPairLoadsAddress) {
  std::vector<std::vector<u32>> heard;  // record, the reader's version
  // Records the record's address and the version word of the reader it was given, and reads
  // nothing. The version tells the two callers apart: 2 comes from the hand-set reader, 1 from the
  // chunk opened over the stream.
  env.FakeAt(AddressOf(guest::script::model::routine::FlagPairRefBLoadVersioned), "body").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, g.Read<u32>(c.r4.u32 + 12)});
  });
  const u32 reader = env.Alloc(64), member = env.Alloc(64);
  g.Write<u32>(reader + 12, 2);
  // Version 2 is below the first own version 3, so the inline form is taken and the faked load is
  // handed member + 12, not the member itself.
  env.Call(AddressOf(guest::script::routine::LoadRefRecordMember), member, reader, 3u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{member + 12, 2}}));
  EXPECT_EQ(g.Read<u8>(member + 28), 1u);
  heard.clear();
  std::vector<std::string> calls;
  bool element_loads = true;
  FakeElementAndRecordLoads(calls, element_loads);
  const u32 stream = NestedChunk(1, 2, {kByte | 3, kByte | 1, 0xA1, 0xA2});
  const u32 object = world.Alloc(world.ArenaOf(heap), 44);
  // The faked body consumes none of the nested chunk, yet the load still has to answer 1.
  EXPECT_EQ(env.Call<u32>(kClass489Load, object, stream, 0x1234u) & 0xFF, 1u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{object + 12, 1}}));
}

TEST_F(OwnedRefsTest, SlotAndRecordClassLoadsTakeOnlyTheirVersionsWithALoadedElement) {
  constexpr u32 kUntouched = 0x44;
  struct Case {
    u32 routine, version;
    bool element_loads;
    u32 result;
  };
  // The slot class takes version 1 alone, Class489 versions 1 and 2. Each is tried one version
  // below and above its range, and once with a fitting version but an element that does not load.
  const Case cases[] = {
      {kRefSlotClassLoad, 1, true, 1},  {kRefSlotClassLoad, 0, true, 0}, {kRefSlotClassLoad, 2, true, 0},
      {kRefSlotClassLoad, 1, false, 0}, {kClass489Load, 2, true, 1},     {kClass489Load, 1, true, 1},
      {kClass489Load, 0, true, 0},      {kClass489Load, 3, true, 0},     {kClass489Load, 2, false, 0},
  };
  std::vector<std::string> calls;
  bool element_loads = true;
  const u32 reference_vtable = FakeElementAndRecordLoads(calls, element_loads);
  for (const Case& c : cases) {
    const bool slot = c.routine == kRefSlotClassLoad;
    SCOPED_TRACE(fmt::format("{} version {} element {}", slot ? "Class9FF938D2" : "Class489", c.version, c.element_loads));
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // Class489 writes its body chunk first and, except in version 1, a second target chunk after
    // it. The slot class writes just the target. The order must match the reads, as the chunks
    // follow one another without names.
    if (!slot) {
      const size_t body = w.Begin(2);
      Payload(w, {kByte | 3, kByte | 1, 0xA1, 0xA2});
      w.End(body);
    }
    if (slot || c.version != 1) {
      // The older target has version 3 and holds full words: from 0x0306 the low byte 6 is the
      // kind and the rest is ignored. The slot's version-4 target stores kind and qualifier as
      // single bytes.
      const size_t target = w.Begin(slot ? 4 : 3);  // an older target: a word whose low byte is the kind
      Payload(w, slot ? std::vector<u32>{kByte | 7, kByte | 2, 0x10005} : std::vector<u32>{0x0306, 0xB1});
      w.End(target);
    }
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 object = world.Alloc(world.ArenaOf(heap), 44);
    for (u32 b = 0; b < 44; ++b) g.Write<u8>(object + b, kUntouched);
    g.Write<u32>(object + 20, slot ? reference_vtable : 0x44444444);
    element_loads = c.element_loads;
    calls.clear();
    // The heap argument 0x1234 is deliberately not a real heap. The embedded reference is
    // nevertheless expected to be loaded with the fixture's heap, so the load must find that by
    // some other way than this argument.
    EXPECT_EQ(env.Call<u32>(c.routine, object, stream, 0x1234u) & 0xFF, c.result);
    EXPECT_EQ(NextWord(stream), kSentinel);
    const bool known = slot ? c.version == 1 : (c.version == 1 || c.version == 2);
    std::vector<std::string> expected;
    if (known) expected.push_back(fmt::format("element {:X} {:X}", object, stream));
    if (c.result != 0 && slot) expected.push_back(fmt::format("reference {:X} {:X} {:X}", object + 20, stream, heap));
    EXPECT_EQ(calls, expected);
    const std::vector<u32> offsets = slot ? std::vector<u32>{12, 13, 16} : std::vector<u32>{16, 17, 20, 24, 28, 29, 32};
    const auto is_byte = [&](u32 at) { return slot ? at != 16 : (at == 16 || at == 17 || at == 28 || at == 29); };
    std::vector<u32> loaded;
    if (c.result == 0) {
      loaded.assign(offsets.size(), 0);
    } else if (slot) {
      loaded = {7, 2, 0x10005};
    } else if (c.version == 2) {
      loaded = {3, 1, 0xA1, 0xA2, 6, kUntouched, 0xB1};  // an older target stores no qualifier
    } else {
      loaded = {3, 1, 0xA1, 0xA2, 0, 0, 0};  // a version-1 record stores no second target
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
      const u32 at = offsets[i];
      const bool byte = is_byte(at);
      const u32 untouched = byte ? kUntouched : 0x44444444u;
      // Three situations leave a field as filled: a refused load, the second target of a version-1
      // record (offsets 28 and up), and, through the loaded list itself, the qualifier at +29 of
      // an older target. The byte fields compare with 0x44 and the word fields with 0x44444444.
      const u32 want = (c.result == 0 || (!slot && c.version == 1 && at >= 28)) ? untouched : loaded[i];
      EXPECT_EQ(byte ? g.Read<u8>(object + at) : g.Read<u32>(object + at), want) << at;
    }
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

TEST_F(OwnedRefsTest, SlotAndRecordClassSizedPassesVisitTheirFieldsInOrder) {
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("trace {:X}", c.r4.u32)); });
  env.FakeAt(AddressOf(guest::script::routine::TraceTwoValues)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back(fmt::format("two {:X} {:X}", guest.Read<u32>(c.r3.u32), guest.Read<u32>(c.r3.u32 + 4)));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back(fmt::format("handle {:X}", guest.Read<u32>(c.r3.u32)));
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedChildMember)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("element {:X}", c.r3.u32)); });
  env.FakeAt(kRecordLoadSized).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("reference {:X}", c.r3.u32)); });
  const u32 reference_vtable = VtableWith(members::kSlotLoadSized, kRecordLoadSized);
  struct Case {
    u32 routine;
    std::vector<std::string> events;  // "O" stands for the object's address
  };
  // Class489 visits its body's two bytes, handle and value, and then its second target's two bytes
  // and handle. Class530 gives the handle at +8 first and then passes the pair starting at +12 to
  // the two-value trace in one call.
  const Case cases[] = {
      {kRefSlotClassLoadSized, {"element O", "trace 7", "trace 2", "handle 10005", "reference O+20"}},
      {kClass489LoadSized,
       {"element O", "trace 7", "trace 2", "handle 10005", "trace A0", "trace 3", "trace 1", "handle 20006"}},
      {kClass530LoadSized, {"handle 8888", "two 7020000 10005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:X}", c.routine));
    Writer w;
    w.Header();
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 object = env.Alloc(44);
    g.Write<u32>(object + 8, 0x8888);
    g.Write<u32>(object + 12, 0x07020000);
    // One object layout serves three classes, so +16 and +20 change meaning with the routine. For
    // Class489 they are the kind bytes and the handle; otherwise +16 is a handle or second value,
    // and +20 holds the vtable of the embedded reference.
    g.Write<u32>(object + 16, c.routine == kClass489LoadSized ? 0x07020000 : 0x10005);
    g.Write<u32>(object + 20, c.routine == kClass489LoadSized ? 0x10005 : reference_vtable);
    g.Write<u32>(object + 24, 0xA0);
    g.Write<u32>(object + 28, 0x03010000);
    g.Write<u32>(object + 32, 0x20006);
    events.clear();
    env.Call(c.routine, object, stream);
    std::vector<std::string> expected;
    for (std::string e : c.events) {
      // The longer placeholder is replaced first, so the second step sees just the lines that end
      // in " O". With an object at 0x9000, "reference O+20" becomes "reference 9014" and "element
      // O" becomes "element 9000".
      if (const size_t at = e.find("O+20"); at != std::string::npos) e.replace(at, 4, fmt::format("{:X}", object + 20));
      if (const size_t at = e.find(" O"); at != std::string::npos && at + 2 == e.size()) e.replace(at + 1, 1, fmt::format("{:X}", object));
      expected.push_back(e);
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(NextWord(stream), kSentinel);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), stream, u8{0});
  }
}

TEST_F(OwnedRefsTest, SlotClassDescribesItsTargetAndItsReferenceUnlessItOwnsItsElement) {
  env.PutTitleText(kKindText, "K");
  env.PutTitleText(kQualifierOne, "Q1");
  env.PutTitleText(kQualifierOther, "Q*");
  env.PutTitleText(kSlotFormat, "[%s]");
  const u32 live = 0x10000 + 90;
  const u32 named = env.Alloc(80);
  // Handle 0x1005A is live through entry 90. Its neighbour, entry 91, stays empty, so handle
  // 0x1005B in the cases names no live object.
  g.Write<u32>(named + 68, live);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 90, named);
  const u32 long_vtable = VtableWith(describe::kSlotOperand, kSourceName);
  struct Case {
    const char* name;
    bool owns;
    u8 kind, qualifier;
    u32 handle;
    u8 reference_kind;
    u32 long_text;  // characters the reference's element writes (0: no element)
    std::string text;
  };
  // A kind-7 target writes the object's name if it is live and nothing if it is dead, yet the
  // qualifier keeps its comma: ",Q1". Qualifier 0 adds no text, 1 has its own text and 5 falls to
  // the other one. An owned element suppresses the whole description, even with a live target and
  // a set reference.
  const Case cases[] = {
      {"owns its element", true, 7, 1, live, 2, 0, ""},
      {"named object, empty reference", false, 7, 0, live, 0, 0, "obj"},
      {"dead object, qualifier 1", false, 7, 1, 0x10000 + 91, 0, 0, ",Q1"},
      {"other kind, other qualifier, reference", false, 3, 5, 0, 2, 0, "K,Q*[<ref>]"},
      {"reference text over a local text", false, 3, 0, 0, 2, 300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = env.Alloc(44);
    g.Write<u32>(object + 8, c.owns ? Element(1) : object | 1);
    g.Write<u8>(object + 12, c.kind);
    g.Write<u8>(object + 13, c.qualifier);
    g.Write<u32>(object + 16, c.handle);
    // Offset +28 is the kind of the embedded reference: it starts at +20 and has its kind at +8.
    // Its owning word likewise lies at +40, which is 20 + 20.
    g.Write<u8>(object + 28, c.reference_kind);
    g.Write<u32>(object + 40, object | 1);
    if (c.long_text != 0) {
      const u32 element = env.Alloc(20);
      g.Write<u32>(element, long_vtable);
      g.Write<u8>(element + 12, 'z');
      g.Write<u32>(element + 16, c.long_text);
      g.Write<u32>(object + 40, element);
    }
    const u32 text = env.Alloc(1024);
    g.Write<u8>(text, 0);
    env.Call(kRefSlotClassDescribe, object, text);
    if (c.long_text == 0) {
      EXPECT_EQ(Text(text), c.text);
      continue;
    }
    // The reference's text is staged whole and cut to 255 characters.
    const std::string out = Text(text);
    // Checked as an assertion because the lines below take the last character and compare sizes;
    // with an empty text back() would be undefined.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(0, 7), "K[<ref>");
    // One character for "K", one for the opening bracket, 255 of the reference's text and one for
    // the closing bracket, 258 in all. The reference writes 5 characters of "<ref>" and 300 of its
    // element, so 250 of those 300 survive the cut.
    EXPECT_EQ(out.size(), 1 + 1 + 255 + 1u);
    EXPECT_EQ(out.back(), ']');
  }
}

}  // namespace
}  // namespace corvale::guest::script
