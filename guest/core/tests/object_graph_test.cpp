/*
 * Runs the guest's object graph, archive, document, notification and language routines on a
 * simulated guest heap and checks the memory they leave behind. Routines are entered by address
 * through env, and results are read back from guest memory through g. Class behaviour such as
 * creating or destroying objects comes from fakes that record their calls, so a test can check
 * both the outcome and the calls that led to it. Archive tests build bytes with a Writer, open and
 * load them, and usually read one marker word afterwards to show where the stream stopped. Fakes,
 * objects, ids and stream positions carry over between the steps of one test, so the order of
 * those steps matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/language.h"
#include "guest/core/notifications.h"
#include "guest/core/documents.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/text.h"
#include "guest/core/tests/graph_fixture.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {
namespace {

using namespace graph_testing;

// ---------------------------------------------------------------------------
// Marking, sweeping, children by class

TEST_F(GraphTest, CollectionDeletesExactlyTheUnreachableObjects) {
  // Root's reference field makes a reachable through root alone, while nothing points at b or c.
  // The ring therefore splits into two kept and two deleted objects, and the survivors keep their
  // order.
  const u32 root = Registered(1, 1);
  const u32 a = Registered(2, 2);
  const u32 b = Registered(3, 3);
  const u32 c = Registered(4, 4);
  g.Write<u32>(root + kRefOffset, a);
  SetChildren(container, {manager, 0});
  // This reference is what makes root live. Membership of the manager's ring alone does not keep
  // an object, or b and c would survive too.
  g.Write<u32>(container + 100, root);
  g.Write<u32>(container + kContainerMarkMask, 0x00100000);
  // Stale marks from an earlier pass are cleared first.
  g.At<ManagedObject>(c).flags = 0x00300000;

  env.Call(AddressOf(guest::core::routine::CollectGarbage), container, u8{0});
  EXPECT_EQ(deleted, (std::vector<u32>{b, c}));
  EXPECT_EQ(Ring(), (std::vector<u32>{root, a}));
  EXPECT_EQ(g.At<ManagedObject>(root).flags & kObjectMarks, 0u) << "the sweep takes the marks off";
  EXPECT_EQ(g.At<ManagedObject>(a).flags & kObjectMarks, 0u);

  // With keep set nothing changes; a veto stops the sweep and reports 0.
  const u32 d = Registered(5, 5);
  // The sweep decides by the marks it finds, so marking has to run first with the same mask. The
  // collection above took the marks off root and a, and without a new pass they would look as
  // unreachable as d.
  env.Call(AddressOf(guest::core::routine::MarkTree), container, 0x00100000u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SweepManagers), container, 0x00100000u, u8{1}, u8{0}), 1u);
  EXPECT_EQ(deleted.size(), 2u);
  // The sweep with keep set left the marks of root and a in place, so d is the one object put to
  // the veto. Its answer of 0 ends the sweep before d is deleted.
  auto& veto = env.AddFake("veto").Returns(0);
  env.PutTitle<u32>(guest::core::title::kSweepVeto, veto.address());
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SweepManagers), container, 0x00100000u, u8{0}, u8{0}), 0u);
  ASSERT_EQ(veto.calls().size(), 1u);
  EXPECT_EQ(veto.calls()[0].r[0], d);
  EXPECT_EQ(deleted.size(), 2u);
  // A persistent manager is left alone.
  g.At<Manager>(manager).persistent = 1;
  // The result is 1 although d is still unmarked and the veto still answers 0, so the persistent
  // check comes before objects are put to the veto. The ring keeps root, a and d.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SweepObjectRing), manager, 0x00100000u, u8{0}), 1u);
  EXPECT_EQ(Ring().size(), 3u);
}

// Marking calls back once per edge, passing parent and child, even when the child is already
// marked. An object with two referrers therefore shows up twice, once under each parent.
TEST_F(GraphTest, MarkingReportsSharedObjectsOnceAndSubListsStayWithinEight) {
  const u32 shared = Registered(1, 1);
  const u32 x = Registered(2, 2);
  // Nothing points at y, so it has to stay unreported and unmarked although it refers to shared:
  // references are followed from parent to child, not back.
  const u32 y = Registered(3, 3);
  g.Write<u32>(x + kRefOffset, shared);
  g.Write<u32>(y + kRefOffset, shared);
  const u32 unregistered = NewThing(0);  // no handle: reported, never marked
  SetChildren(container, {x, shared, unregistered});
  auto& edges = env.AddFake("edges");
  env.Call(AddressOf(guest::core::routine::MarkAndVisitChildren), container, 0x00200000u, 0u, edges.address(), 0u, 1u);
  std::vector<std::pair<u32, u32>> seen;
  for (const auto& call : edges.calls()) seen.emplace_back(call.r[0], call.r[1]);
  // The container itself comes first, under parent 0. The walk is depth first: x is followed down
  // to shared before the container's second child is taken, which fixes this order.
  EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{
                      {0, container}, {container, x}, {x, shared}, {container, shared}, {container, unregistered}}));
  EXPECT_EQ(g.At<ManagedObject>(shared).flags & kObjectMarks, 0x00200000u);
  EXPECT_EQ(g.At<ManagedObject>(unregistered).flags & kObjectMarks, 0u);
  EXPECT_EQ(g.At<ManagedObject>(y).flags & kObjectMarks, 0u);

  // A class that lists twelve sub-objects with no room given: only eight are
  // taken, and the caller's frame is intact.
  std::vector<u32> subs;
  for (int i = 0; i < 12; ++i) subs.push_back(Registered(10 + i, 0));
  for (u32 s : subs) g.At<ManagedObject>(s).flags = 0x00F00000;
  // The fake ignores the room it is offered. It writes twelve addresses, 48 bytes, to the list in
  // r4 and stores 12 as the count through r5, so a caller that took the count at face value would
  // walk past its eighth entry.
  no_subs.Does([&](PPCContext& ctx, u8* base) {
    Guest gg(ctx, base);
    for (u32 i = 0; i < subs.size(); ++i) gg.Write<u32>(ctx.r4.u32 + 4 * i, subs[i]);
    gg.Write<u32>(ctx.r5.u32, static_cast<u32>(subs.size()));
  });
  auto& child_subs = env.AddFake("none");
  env.PutTitleVtable(kThingVtable, {object_type.address(), 0, 0, 0, 0, 0x82100700, 0, 0, 0, destroy.address(), 0,
                                    0x82100600, 0, name_changed.address(), 0, 0, 0, 0, child_subs.address()});
  // r1 is the guest stack pointer, so an equal value after the call shows that the routine's frame
  // was taken down to where it began.
  const u32 sp = ctx.r1.u32;
  env.Call(AddressOf(guest::core::routine::ClearMarksRecursive), container, 0xFFF00000u);
  EXPECT_EQ(ctx.r1.u32, sp);
  for (size_t i = 0; i < subs.size(); ++i) {
    // Entries 0 to 7 lose their marks, while 8 to 11 keep 0x00F00000 because the walk does not get
    // to them.
    EXPECT_EQ(g.At<ManagedObject>(subs[i]).flags & kObjectMarks, i < 8 ? 0u : 0x00F00000u) << i;
  }
  EXPECT_EQ(no_subs.calls().back().r[3], kSubObjectListRoom) << "the room is passed along";
}

// The lookup compares the wanted class with the class a manager serves, and accepts that class or
// one derived from it. An unrelated class and a null type both give 0 rather than the first child.
TEST_F(GraphTest, ChildrenAreFoundByClass) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindChildForType), container, thing_type), manager);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindChildForType), container, sub_type), manager) << "a derived class matches";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindChildForType), container, env.Call<u32>(address::kCoreAuxGetType)), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindChildForType), container, 0u), 0u);
  serves.Returns(sub_type);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindChildForType), container, thing_type), 0u) << "a base class does not";

  // Children are deleted in place; the array stays.
  const u32 thing = NewThing();
  // The null first child has to be passed over, since the object to delete lies behind it.
  SetChildren(container, {0, thing});
  env.Call(AddressOf(guest::core::routine::DeleteChildObjects), container);
  EXPECT_EQ(deleted, std::vector<u32>{thing});
  // Reading through the container's pointer again shows that the array is still attached and that
  // the entry was set to 0. A stale address here would be followed by later walks over the
  // children.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(container + kContainerChildrenOffset) + 4), 0u);
}

// ---------------------------------------------------------------------------
// Archives

// Three owned objects: a known class, a class id of no class, and a known
// class in a chunk version it does not know; then a trailing word.
Writer OwnedArchive() {
  // The header fills bytes 0 to 7, so the element count sits at byte 8 and the first class id at
  // byte 12. Later tests seek to 12 or overwrite fixed offsets in these bytes, so adding, removing
  // or reordering a word here means updating them as well.
  Writer w;
  w.Header();
  w.Word(3);
  w.Word(900);
  size_t c = w.Begin(1);
  w.Word(0x1234);
  w.End(c);
  w.Word(4242);  // no class
  c = w.Begin(1);
  w.Word(0xDEAD);
  w.Word(0xBEEF);
  w.End(c);
  w.Word(900);
  c = w.Begin(7);  // unknown version
  w.Word(0x5555);
  w.End(c);
  w.Word(0xC0DEC0DE);
  return w;
}

// An element that cannot be loaded must cost only itself. The array keeps three entries, so
// positions still match the archive, and the end word of a chunk lets the reader go on without
// knowing the layout of the body.
TEST_F(GraphTest, UnknownClassesAndVersionsAreSteppedOver) {
  const u32 handle = OpenArchive(OwnedArchive().bytes);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(g.At<StreamHandle>(handle).flags, kArchiveHasTrailer);
  const u32 reader = ReaderOver(handle);
  const u32 data = LoadOwnedArray(reader, 0x777);
  ASSERT_EQ(CountedArrayCount(g, data), 3u);
  const u32 first = g.Read<u32>(data);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(g.Read<u32>(first + kWordOffset), 0x1234u);
  EXPECT_EQ(g.Read<u32>(first + 4), 0x777u) << "created with the holder's context";
  EXPECT_EQ(g.Read<u32>(data + 4), 0u) << "no class: no object";
  const u32 third = g.Read<u32>(data + 8);
  ASSERT_NE(third, 0u);
  EXPECT_EQ(g.Read<u32>(third + kWordOffset), 0u) << "unknown version: created, not loaded";
  EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << "the rest of the archive stays readable";

  // A slot already holding an object of the archived class keeps it.
  env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), 12u);
  // Byte 12 is the first element's class id, so the same element is read a second time, now into a
  // slot that already holds first.
  const u32 slot = env.Alloc(8);
  g.Write<u32>(slot, first);
  env.Call(AddressOf(guest::core::routine::CreateAndLoadObject), reader, heap, 0u, slot);
  EXPECT_EQ(g.Read<u32>(slot), first);
  // Class id 0xFFFFFFFF deletes the slot's object.
  Writer none;
  none.Header();
  none.Word(kNoClassId);
  // The first archive is still open, so this one gets a file name of its own. Its class id has no
  // chunk after it, which means there is no end word to look for.
  const u32 h2 = OpenArchive(none.bytes, "n.arc");
  env.Call(AddressOf(guest::core::routine::CreateObjectFromStream), ReaderOver(h2), heap, 0u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(deleted.back(), first);
}

// A creator that makes nothing (a failed allocation, or a class that makes no
// objects while its table is not known) leaves its object's chunk unread:
// it is stepped over, and what follows is read as it stands.
TEST_F(GraphTest, ObjectsThatTheirCreatorsDoNotMakeAreSteppedOver) {
  // r3 carries the return value, so this is a creator that answers with a null object.
  creator.Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = 0; });
  const u32 handle = OpenArchive(OwnedArchive().bytes);
  ASSERT_NE(handle, 0u);
  const u32 reader = ReaderOver(handle);
  const u32 data = LoadOwnedArray(reader, 0x777);
  ASSERT_EQ(CountedArrayCount(g, data), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(data + 4 * i), 0u) << i;
  // There are two calls for three elements: both elements of class 900 ask for an object,
  // including the one in version 7, while 4242 has no creator to ask.
  EXPECT_EQ(creator.calls().size(), 2u);
  EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << "the rest of the archive stays readable";

  // An owned slot: an object of another class that it held is deleted.
  const u32 old = NewThing();
  const u32 slot = env.Alloc(8);
  g.Write<u32>(slot, old);
  // From here on objects report sub_type, so old does not match archived class 900. If it did, the
  // slot would keep it and the deletion could not be seen.
  object_type.Returns(sub_type);
  env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), 12u);
  env.Call(AddressOf(guest::core::routine::CreateAndLoadObject), reader, heap, 0u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(deleted.back(), old);
  EXPECT_EQ(NextWord(reader), 4242u) << "the next object's class id";
}

// The chunk that is stepped over (of a class no one registered, or of an
// object its creator did not make) deletes what the slot held, and a
// damaged end word (before the chunk's body, or past the file) takes the
// stream to the file's end.
TEST_F(GraphTest, ASteppedOverChunkEmptiesItsSlotAndADamagedEndGoesToTheFilesEnd) {
  // These ends lie on both sides of the legal range. An end equal to the start of the body is a
  // valid empty body, one byte less is damage, and so is one byte more than the file size.
  enum class End { kSound, kEmptyBody, kJustBeforeBody, kFarBeforeBody, kJustPastFile, kFarPastFile };
  struct Case {
    const char* what;
    u32 id;
    End end;
  };
  const Case cases[] = {{"no class, a sound end", 4242, End::kSound},
                        {"no class, an empty body", 4242, End::kEmptyBody},
                        {"no class, an end just before the body", 4242, End::kJustBeforeBody},
                        {"no class, an end far before the body", 4242, End::kFarBeforeBody},
                        {"no class, an end just past the file", 4242, End::kJustPastFile},
                        {"nothing made, an end far past the file", 900, End::kFarPastFile}};
  creator.Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = 0; });
  // The object in the slot must not be of the archived class, or in the case with id 900 it would
  // be kept and loaded instead of deleted.
  object_type.Returns(sub_type);
  u32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Writer w;
    w.Header();
    w.Word(c.id);
    const size_t end = w.Begin(1);
    const u32 body = static_cast<u32>(end + 8);  // past the end word and the version
    if (c.end != End::kEmptyBody) w.Word(0x1234);
    w.End(end);
    w.Word(0xC0DEC0DE);
    const u32 size = static_cast<u32>(w.bytes.size());
    // End has already stored the correct offset, so the damage has to be patched in after it.
    switch (c.end) {
      case End::kSound:
      case End::kEmptyBody: break;
      case End::kJustBeforeBody: w.PutAt(end, body - 1); break;
      case End::kFarBeforeBody: w.PutAt(end, 1); break;
      case End::kJustPastFile: w.PutAt(end, size + 1); break;
      // 0x7FFFFFF0 is still positive as a signed 32-bit number, so it cannot pass for a negative
      // offset, yet adding 16 to it already overflows.
      case End::kFarPastFile: w.PutAt(end, 0x7FFFFFF0); break;
    }
    const u32 handle = OpenArchive(w.bytes, "skip" + std::to_string(n++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 reader = ReaderOver(handle);
    const u32 old = NewThing(), slot = env.Alloc(8);
    g.Write<u32>(slot, old);
    env.Call(AddressOf(guest::core::routine::CreateObjectFromStream), reader, heap, 0u, slot);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(deleted.back(), old);
    if (c.end == End::kSound || c.end == End::kEmptyBody) {
      EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu);
    } else {
      // A damaged end must not move the stream backwards, where the same bytes would be read
      // again, nor beyond the file. The file size is a position that is in range whatever the end
      // word says.
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), size);
    }
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }
}

// The cases differ in when the damage is found. A wrong magic, a wrong header version or a short
// header fails at opening, while damage behind the header shows only during loading, where the
// loader has to stay within the file and the heap.
TEST_F(GraphTest, DamagedArchivesAreRefusedWithoutReachingOutside) {
  struct Case {
    const char* what;
    std::function<void(Writer&)> damage;
    bool opens;
  };
  // The offsets follow the layout of OwnedArchive: 0 and 4 are the header's magic and version, 8
  // is the element count and 44 is an end word. The count 0x40000001 is an extreme of its own
  // kind: multiplied by 4 bytes per entry, it wraps in 32 bits to 4.
  const std::vector<Case> cases = {
      {"another magic", [](Writer& w) { w.PutAt(0, 0x12345678); }, false},
      {"header version 1", [](Writer& w) { w.PutAt(4, 1); }, false},
      {"file cut inside the header", [](Writer& w) { w.bytes.resize(6); }, false},
      {"second-kind magic", [](Writer& w) { w.PutAt(0, kArchiveMagicSecond); }, true},
      {"element count past the file", [](Writer& w) { w.PutAt(8, 0x40000001); }, true},
      {"end word past the file", [](Writer& w) { w.PutAt(44, 0xFFFFFF00); }, true},
      {"end word pointing back", [](Writer& w) { w.PutAt(44, 8); }, true},
      {"file cut inside a chunk", [](Writer& w) { w.bytes.resize(50); }, true},
  };
  for (const Case& c : cases) {
    Writer w = OwnedArchive();
    c.damage(w);
    const u32 handle = OpenArchive(w.bytes);
    EXPECT_EQ(handle != 0, c.opens) << c.what;
    if (handle == 0) continue;
    // A stray write into this block shows up as a byte other than 0xAB, while world.Check below
    // looks at the heap itself.
    const u32 guarded = env.Alloc(32);
    std::memset(g.Host(guarded), 0xAB, 32);
    const u32 array = world.Alloc(world.ArenaOf(heap), 8);
    // The holder starts as an empty array. Its first word becomes the data pointer, from which the
    // count is read below.
    g.Write<u32>(array, 0);
    g.Write<u32>(array + 4, 0);
    const u32 reader = ReaderOver(handle);
    env.Call(AddressOf(guest::core::routine::LoadOwnedPtrArray), array, reader);
    EXPECT_LE(CountedArrayCount(g, g.Read<u32>(array)), 3u) << c.what;
    for (u32 i = 0; i < 32; ++i) ASSERT_EQ(g.Read<u8>(guarded + i), 0xAB) << c.what;
    EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << c.what;
    // Two outcomes are accepted. If the chunks stayed in step, the trailing word comes next; if
    // the loader ran to the end of the file, a read there gives 0.
    const u32 next = NextWord(reader);
    EXPECT_TRUE(next == 0xC0DEC0DE || next == 0) << c.what;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }

  // Names longer than their field: the text keeps at most 35 characters,
  // nothing past the name is written, and the bytes past the field are
  // stepped over in a few reads, even when the length word is damaged.
  struct NameCase {
    const char* what;
    u32 stored_length;
    u32 next;  // the word after the chunk: the archive's, or 0 at the end of the file
  };
  struct TooManyReads {};
  u32 reads = 0;
  // The fake counts the call and then does the work through BlockStream::Read, so loading behaves
  // as usual. The limit turns a nearly endless skip over a length such as 0x7FFFFFFF into a failed
  // check instead of a test that hangs.
  env.FakeAt(AddressOf(guest::core::routine::BlockStreamRead)).Does([&](PPCContext& ctx, u8* base) {
    if (++reads > 64) throw TooManyReads{};
    Guest guest(ctx, base);
    const s32 got = BlockStream::Read(guest, Ptr<BlockStream>(ctx.r3.u32), ctx.r4.u32, static_cast<s32>(ctx.r5.u32));
    // The result is sign-extended to the whole 64-bit register, so a negative result stays
    // negative: -1 becomes 0xFFFFFFFFFFFFFFFF and not 0x00000000FFFFFFFF.
    ctx.r3.u64 = static_cast<u64>(static_cast<s64>(got));
  });
  for (const NameCase& c : {NameCase{"a name longer than its field", 300, 0xC0DEC0DE},
                            NameCase{"huge name length", 0x7FFFFFFF, 0}}) {
    Writer names;
    names.Header();
    const size_t chunk = names.Begin(1);
    names.Word(c.stored_length);
    // Both cases hold only 300 name bytes. With 300 stored, length and bytes agree and the chunk
    // can be finished; with 0x7FFFFFFF the skip runs out of file, so the next word reads as 0.
    names.bytes.resize(names.bytes.size() + 300, 'n');
    names.Half(300);
    names.Half(0);
    names.End(chunk);
    names.Word(0xC0DEC0DE);
    const u32 object = NewThing();
    const u32 after = object + 96;
    const u32 h = OpenArchive(names.bytes);
    // The counter is reset after opening, so the limit applies to the reads of this load alone.
    reads = 0;
    try {
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadNameChunk), object, h), 1u) << c.what;
    } catch (const TooManyReads&) {
      ADD_FAILURE() << c.what << ": the name is still being read after 64 reads";
    }
    EXPECT_LE(g.At<ManagedObject>(object).name.length, 35) << c.what;
    EXPECT_EQ(g.Read<u32>(after - 8), 0u) << c.what << ": nothing written past the name";
    EXPECT_EQ(NextWord(ReaderOver(h)), c.next) << c.what;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), h, false);
  }
  // The fake refers to the local counter and can throw. The real routine has to be back before the
  // language load, which has no catch around it.
  env.RestoreLinked(AddressOf(guest::core::routine::BlockStreamRead));

  Writer lang;
  lang.Header();
  const size_t chunk = lang.Begin(1);
  for (int i = 0; i < 2; ++i) {
    lang.Align();
    const u32 start = static_cast<u32>(lang.bytes.size());
    lang.Word(kTextFieldMarker);
    // The end word is an absolute offset. Four words, 16 bytes, stand before the 400 characters,
    // so a field that starts at s has its text from s + 16 up to s + 416, where the closing word
    // follows.
    lang.Word(start + 16 + 400);
    lang.Word(1);
    lang.Word(400);  // longer than the 256-byte field
    lang.bytes.resize(lang.bytes.size() + 400, 'x');
    lang.Word(0x7EA11E55);
  }
  // 13 is the smallest count that is refused. It stands behind the two texts, so the loader has
  // already met both oversized fields when it gets here.
  lang.Word(13);
  lang.End(chunk);
  // The 16 extra bytes lie directly behind the table, so a text running off its end would first
  // change the byte that is checked below.
  const u32 table = world.Alloc(world.ArenaOf(heap), sizeof(LanguageTable) + 16);
  std::memset(g.Host(table + sizeof(LanguageTable)), 0xCD, 16);
  env.Call(AddressOf(guest::core::routine::LanguageTableConstruct), table, 0u);
  const u32 lh = OpenArchive(lang.bytes, "lang.arc");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageTableLoad), table, lh), 0u);
  EXPECT_EQ(g.At<LanguageTable>(table).enabled[0], 1) << "a count above 12 keeps the table";
  EXPECT_EQ(g.Read<u8>(table + sizeof(LanguageTable)), 0xCD);
}

// ---------------------------------------------------------------------------
// Base parts, containers and owned slots

// A named object's base chunk holding a name chunk, and at version 2 a u16
// of flags.
void NamedBase(Writer& w, u32 version, u32 name_version, u16 flags) {
  // The name chunk is nested in the base chunk, so its End has to come before the flags and the
  // outer End last. For versions other than 2 the flags argument is not written.
  const size_t c = w.Begin(version);
  const size_t n = w.Begin(name_version);
  w.Name("nm");
  w.End(n);
  if (version == 2) w.Half(flags);
  w.End(c);
}

// On success a second-kind archive also sets bit 0 of the flags. When either chunk is refused, the
// result is 0 and both flags and name stay as they were, yet the stream still moves past the whole
// base chunk.
TEST_F(GraphTest, LoadNameAndFlagsMergesTheLowHalfAtVersion2) {
  // At version 2 the low half 0x12F6 is what remains of this value. Clearing bits 5 and 6 (0x60)
  // gives 0x1296, and merging the archived 0x0100 gives 0x1396; a second-kind archive turns that
  // into 0x1397.
  constexpr u32 kOld = 0xABC012F6;
  struct Case {
    const char* what;
    u32 version;
    u32 name_version;
    bool second_kind;
    u32 result;
    u32 flags;
  } cases[] = {
      {"version 1", 1, 1, false, 1, kOld},
      {"version 1, second kind", 1, 1, true, 1, kOld | 1},
      {"version 2: bits 5 and 6 and the upper half go", 2, 1, false, 1, 0x1396},
      {"version 2, second kind", 2, 1, true, 1, 0x1397},
      {"version 3", 3, 1, false, 0, kOld},
      {"a name chunk of version 2", 1, 2, true, 0, kOld},
  };
  for (const Case& c : cases) {
    Writer w;
    w.Header(c.second_kind ? kArchiveMagicSecond : kArchiveMagicFirst);
    NamedBase(w, c.version, c.name_version, 0x0100);
    w.Word(0xC0DEC0DE);
    const u32 handle = OpenArchive(w.bytes);
    ASSERT_NE(handle, 0u) << c.what;
    const u32 object = NewThing();
    g.At<ManagedObject>(object).flags = kOld;
    // The yes or no answer is in the low byte, so the rest of the register is masked off.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle) & 0xFF, c.result) << c.what;
    EXPECT_EQ(g.At<ManagedObject>(object).flags, c.flags) << c.what;
    EXPECT_EQ(std::string(g.At<ManagedObject>(object).name.text), c.result ? "nm" : "") << c.what;
    EXPECT_EQ(NextWord(ReaderOver(handle)), 0xC0DEC0DEu) << c.what;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }
}

// Emptying depends on the base part: when its name chunk is refused, the objects stay. A
// second-kind archive succeeds and keeps them too, so the return value alone does not say what
// happened to the ring.
TEST_F(GraphTest, Version1ContainersEmptyTheirRingsOnlyFromFirstKindArchives) {
  // A named container whose children are the manager, after an empty slot.
  const u32 holder = world.Alloc(world.ArenaOf(heap), 128);
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), holder, 0u);
  // The vtable is written after construction, so nothing the constructor stores in that word can
  // replace it.
  g.Write<u32>(holder, kThingVtable);
  SetChildren(holder, {0, manager});
  struct Case {
    const char* what;
    u32 version;
    u32 name_version;
    bool second_kind;
    u32 result;
    bool emptied;
  } cases[] = {
      {"first kind", 1, 1, false, 1, true},
      {"second kind", 1, 1, true, 1, false},
      {"version 2", 2, 1, false, 0, false},
      {"a refused base part", 1, 3, false, 0, false},
  };
  u32 id = 1;
  for (const Case& c : cases) {
    // Each round starts with two objects in the ring, so a size of 2 means untouched and 0 means
    // emptied. DeleteObjectRing at the end of the round restores the empty ring that this count
    // depends on.
    Registered(id, 0);
    Registered(id + 1, 0);
    id += 2;
    Writer w;
    w.Header(c.second_kind ? kArchiveMagicSecond : kArchiveMagicFirst);
    const size_t chunk = w.Begin(c.version);
    NamedBase(w, 1, c.name_version, 0);
    w.End(chunk);
    w.Word(0xC0DEC0DE);
    const u32 handle = OpenArchive(w.bytes);
    ASSERT_NE(handle, 0u) << c.what;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadVersion1Container), holder, handle) & 0xFF, c.result) << c.what;
    EXPECT_EQ(Ring().size(), c.emptied ? 0u : 2u) << c.what;
    EXPECT_EQ(NextWord(ReaderOver(handle)), 0xC0DEC0DEu) << c.what;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
    env.Call(AddressOf(guest::core::routine::DeleteObjectRing), manager);
  }
}

// A slot has three states, told apart by its value: 0 is empty, an odd value is a context with bit
// 0 set, and an even non-zero value is the address of an object. The routine takes the context
// from the slot or from the object in it, and the heap from where the slot itself lies.
TEST_F(GraphTest, InstantiateOwnedRefFillsTheSlotFromItsHeapAndContext) {
  const u32 other_heap = world.NewBinnedHeap(0x10000, 0, "other");
  enum Start { kEmpty, kTagged, kHolding };
  enum Outcome { kTaggedAgain, kSameObject, kNewObject };
  struct Case {
    const char* what;
    Start start;
    u32 class_id;
    bool slot_in_other_heap;
    Outcome outcome;
  } cases[] = {
      {"tagged slot, no class", kTagged, kNoClassId, false, kTaggedAgain},
      {"tagged slot, unknown class", kTagged, 4242, false, kTaggedAgain},
      {"tagged slot, known class", kTagged, 900, true, kNewObject},
      {"empty slot, no class", kEmpty, kNoClassId, false, kTaggedAgain},
      {"empty slot, known class", kEmpty, 900, false, kNewObject},
      {"object of the archived class", kHolding, 900, false, kSameObject},
      {"object of another class", kHolding, 901, true, kNewObject},
      {"object, no class", kHolding, kNoClassId, false, kTaggedAgain},
  };
  u32 word = 0x100;
  for (const Case& c : cases) {
    ++word;
    Writer w;
    w.Header();
    w.Word(c.class_id);
    // kNoClassId ends the entry, while an unknown class such as 4242 still has a chunk that must
    // be stepped over.
    if (c.class_id != kNoClassId) {
      const size_t chunk = w.Begin(1);
      w.Word(word);
      w.End(chunk);
    }
    w.Word(0xC0DEC0DE);
    const u32 handle = OpenArchive(w.bytes);
    ASSERT_NE(handle, 0u) << c.what;
    const u32 slot_heap = c.slot_in_other_heap ? other_heap : heap;
    // No heap is passed to InstantiateOwnedRef, so the slot has to be allocated in the heap where
    // the new object is expected.
    const u32 slot = world.Alloc(world.ArenaOf(slot_heap), 8);
    const u32 existing = c.start == kHolding ? NewThing(0x6000) : 0;
    // This is the context a replacement must inherit: 0x6000 from the old object, 0x5000 from the
    // tagged value 0x5001, or 0 from an empty slot.
    const u32 context = c.start == kHolding ? 0x6000 : c.start == kTagged ? 0x5000 : 0;
    g.Write<u32>(slot, c.start == kHolding ? existing : c.start == kTagged ? 0x5001 : 0);
    deleted.clear();

    env.Call(AddressOf(guest::core::routine::InstantiateOwnedRef), slot, ReaderOver(handle));
    const u32 result = g.Read<u32>(slot);
    EXPECT_EQ(NextWord(ReaderOver(handle)), 0xC0DEC0DEu) << c.what;
    // The old object goes when it is replaced or dropped. It stays when the archive names its own
    // class, because it is then loaded again in place.
    EXPECT_EQ(deleted.size(), existing != 0 && c.outcome != kSameObject ? 1u : 0u) << c.what;
    switch (c.outcome) {
      case kTaggedAgain:
        // With no new object to hold the context, the slot goes back to the tagged form: 0x5000 is
        // stored as 0x5001, the deleted object's 0x6000 as 0x6001, and an empty slot becomes 1.
        EXPECT_EQ(result, context | 1) << c.what;
        break;
      case kSameObject:
        EXPECT_EQ(result, existing) << c.what;
        EXPECT_EQ(g.Read<u32>(result + kWordOffset), word) << c.what << ": loaded again";
        break;
      case kNewObject:
        ASSERT_NE(result, 0u) << c.what;
        ASSERT_EQ(result & 1, 0u) << c.what;
        EXPECT_NE(result, existing) << c.what;
        EXPECT_EQ(g.At<ManagedObject>(result).context, context) << c.what;
        EXPECT_EQ(g.Read<u32>(result + kWordOffset), word) << c.what;
        EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), result), slot_heap) << c.what;
        break;
    }
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }
}

// ---------------------------------------------------------------------------
// Adding objects to the manager of their class

TEST_F(GraphTest, AddedObjectsAreRegisteredCopiesInTheManagersHeap) {
  // Adding does not move the source into the ring. A new object is made and given the id pair, and
  // both objects go to the class's copy routine, which is a fake here so that its arguments can be
  // checked.
  auto& copy = env.AddFake("copy from");
  env.PutTitleVtable(kThingVtable, {object_type.address(), 0, 0, 0, 0, 0x82100700, 0, 0, 0, destroy.address(), 0,
                                    0x82100600, copy.address(), name_changed.address(), 0, own_content.address()});
  const u32 other_heap = world.NewBinnedHeap(0x10000, 0, "other");
  const u32 source = NewThing(0, other_heap);
  g.At<ManagedObject>(source).flags = 0x6;

  const u32 added = env.Call<u32>(AddressOf(guest::core::routine::AddObjectToManager), container, source, Pair(5, 6));
  ASSERT_NE(added, 0u);
  EXPECT_NE(added, source);
  EXPECT_EQ(Ring(), std::vector<u32>{added});
  EXPECT_EQ(g.At<ManagedObject>(added).id_a, 5u);
  EXPECT_EQ(g.At<ManagedObject>(added).id_b, 6u);
  // The copy fake was given no action, so these bits are carried over by the adding code and not
  // by the copy routine.
  EXPECT_EQ(g.At<ManagedObject>(added).flags & 0x6, 0x6u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), added), heap) << "the manager's heap, not the source's";
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(copy.calls()[0].r[0], added);
  EXPECT_EQ(copy.calls()[0].r[1], source);

  // Adopting goes to the root that the heap serves, under a fresh id pair.
  env.FakeAt(AddressOf(guest::core::routine::MakeRandomIdPair)).Does([this](PPCContext& ctx, u8*) {
    // The pair is returned through the pointer in r3 as two consecutive words. Fixed values make
    // the ids of the adopted object predictable.
    g.Write<u32>(ctx.r3.u32, 0x11);
    g.Write<u32>(ctx.r3.u32 + 4, 0x22);
  });
  const u32 adopted = env.Call<u32>(AddressOf(guest::core::routine::AdoptObjectIntoHeapRoot), source, heap);
  ASSERT_NE(adopted, 0u);
  EXPECT_EQ(Ring(), (std::vector<u32>{added, adopted}));
  EXPECT_EQ(g.At<ManagedObject>(adopted).id_a, 0x11u);
  EXPECT_EQ(g.At<ManagedObject>(adopted).id_b, 0x22u);

  // No manager of the container serves the object's class.
  serves.Returns(sub_type);
  // The manager now serves a class that the source does not belong to, so both routes return 0,
  // and neither leaves a half-added copy in the ring.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::AddObjectToManager), container, source, Pair(7, 8)), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::AdoptObjectIntoHeapRoot), source, heap), 0u);
  EXPECT_EQ(Ring().size(), 2u);
}

// ---------------------------------------------------------------------------
// Object records

TEST_F(GraphTest, ReadObjectFindsByIdPairOrCreatesRegistersAndLoads) {
  Writer w;
  w.Header();
  Record(w, 5, 6, true, 0xAAAA);
  Record(w, 5, 6, true, 0xBBBB);  // the same object again
  Record(w, 7, 8, false, 0);      // a placeholder
  w.Half(0xFFFF);                 // no object
  w.Half(0);
  w.Word(0xC0DEC0DE);
  const u32 handle = OpenArchive(w.bytes);
  const u32 reader = ReaderOver(handle);
  const u32 slot = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  // The slot receives a handle and not an address, so it has to be resolved before the object's
  // fields can be read.
  const u32 first = ResolveHandle(g, g.Read<u32>(slot));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Ring(), std::vector<u32>{first});
  EXPECT_EQ(g.At<ManagedObject>(first).id_a, 5u);
  EXPECT_EQ(g.Read<u32>(first + kWordOffset), 0xAAAAu);
  EXPECT_EQ(g.At<ManagedObject>(first).flags & kObjectFromRecord, kObjectFromRecord);

  // Clearing the slot ensures that the next value comes from the next read. The second record
  // carries 0xBBBB, so a body loaded over the existing object would show in its word.
  g.Write<u32>(slot, 0);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  EXPECT_EQ(ResolveHandle(g, g.Read<u32>(slot)), first) << "found again by class and id pair";
  EXPECT_EQ(g.Read<u32>(first + kWordOffset), 0xAAAAu) << "its body skipped";

  g.Write<u32>(slot, 0);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  const u32 placeholder = ResolveHandle(g, g.Read<u32>(slot));
  ASSERT_NE(placeholder, 0u);
  EXPECT_EQ(g.At<ManagedObject>(placeholder).flags & kObjectNoContent, kObjectNoContent);
  EXPECT_EQ(Ring().size(), 2u);

  g.Write<u32>(slot, 0);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu);
}

// In a first-kind archive a record creates its object and loads it unless the class is own-file.
// In a second-kind archive the load size decides: 0 creates nothing, and another value creates and
// loads even an own-file class. Format 0 stores no load size, which there has the same effect as
// 0.
TEST_F(GraphTest, RecordsOfEveryFormatAndArchiveKindKeepTheStreamInStep) {
  // Bodies that nothing loads (an own-file class's in a first-kind archive, a
  // second-kind record's with load size 0) are stepped over all the same.
  g.At<TypeDescriptor>(sub_type).flags = kTypeOwnFile;
  struct Case {
    s16 format;
    bool second_kind;
    bool own_file;
    u32 load_size;  // written from format 1 on
    bool creates;
    bool loads;
  };
  const Case cases[] = {
      {0, false, false, 0, true, true},
      {1, false, false, 0x40, true, true},
      {2, false, false, 0x40, true, true},
      {0, false, true, 0, true, false},  // own-file: a placeholder, the body is not its content
      {1, false, true, 0x40, true, false},
      {2, false, true, 0x40, true, false},
      {0, true, false, 0, false, false},  // second kind, no load size: nothing is created
      {1, true, false, 0x40, true, true},
      {2, true, false, 0, false, false},
      {2, true, false, 0x40, true, true},
      {0, true, true, 0, false, false},
      {1, true, true, 0x40, true, true},  // in a second-kind archive the body is the content
      {2, true, true, 0, false, false},
  };
  // Objects of earlier rounds stay in the ring and are found again by class and id pair. Each
  // round therefore takes two new ids, or a record would match an old object and have its body
  // skipped.
  u32 id = 10;
  for (const Case& c : cases) {
    const std::string what = "format " + std::to_string(c.format) + (c.second_kind ? ", second kind" : ", first kind") +
                             (c.own_file ? ", own-file class" : ", ordinary class") + ", load size " +
                             std::to_string(c.load_size);
    Writer w;
    w.Header(c.second_kind ? kArchiveMagicSecond : kArchiveMagicFirst);
    Record(w, id, id, true, 0xB0D1,
           {.class_id = c.own_file ? 901u : 900u, .format = c.format, .load_size = c.load_size,
            .named = !c.second_kind});
    // This record has a load size, so it is created in both kinds of archive. If the one before it
    // were left too early or too late, the ids and the word read here would come out wrong.
    Record(w, id + 1, id + 1, true, 0x600D, {.load_size = 0x40, .named = !c.second_kind});
    w.Word(0xC0DEC0DE);
    const u32 handle = OpenArchive(w.bytes);
    ASSERT_NE(handle, 0u) << what;
    const u32 reader = ReaderOver(handle);
    const u32 slot = env.Alloc(8);

    env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
    const u32 object = ResolveHandle(g, g.Read<u32>(slot));
    EXPECT_EQ(object != 0, c.creates) << what;
    if (object != 0) {
      EXPECT_EQ(g.At<ManagedObject>(object).id_a, id) << what;
      EXPECT_EQ(g.Read<u32>(object + kWordOffset), c.loads ? 0xB0D1u : 0u) << what;
      // Flag and content must agree: a placeholder has the flag and a zero word, while a loaded
      // object has its word and no flag.
      EXPECT_EQ((g.At<ManagedObject>(object).flags & kObjectNoContent) != 0, !c.loads) << what;
    }
    g.Write<u32>(slot, 0);
    env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
    const u32 next = ResolveHandle(g, g.Read<u32>(slot));
    EXPECT_NE(next, 0u) << what << ": the next record";
    if (next != 0) {
      EXPECT_EQ(g.At<ManagedObject>(next).id_a, id + 1) << what;
      EXPECT_EQ(g.Read<u32>(next + kWordOffset), 0x600Du) << what;
    }
    EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << what;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
    id += 2;
  }
}

// ---------------------------------------------------------------------------
// Documents

class DocumentTest : public HeapTest {
 protected:
  // The path routines read their delimiters from title data, so these have to be in place before
  // the first query. With them, a path such as a/b[1]@k is split into names at the slash, an index
  // up to the closing bracket and an attribute name after the @.
  void SetUp() override {
    env.PutTitleText(guest::core::title::kPathNameStop, "/[@");
    env.PutTitleText(guest::core::title::kPathNameSkip, " ");
    env.PutTitleText(guest::core::title::kPathIndexStop, "]");
    env.PutTitleText(guest::core::title::kPathFilterNameStop, "=");
    env.PutTitleText(guest::core::title::kPathFilterEquals, "=");
    env.PutTitleText(guest::core::title::kPathFilterQuote, "\"");
    env.PutTitleText(guest::core::title::kPathSeparators, "/");
    env.PutTitleText(guest::core::title::kEmptyText, "");
    env.PutTitleVtable(guest::core::title::kTextElementVtable, {AddressOf(guest::core::routine::TextElementDeletingDestructor)});
    env.PutTitleVtable(guest::core::title::kHeapStringVtable, {0x8209A110});
    heap = world.NewBinnedHeap(0x40000);
    // The document is set up by hand: all fields are zero except the status and the heap of its
    // name set, which has to be there before a query creates names.
    doc = world.Alloc(world.ArenaOf(heap), sizeof(TextDocument));
    std::memset(g.Host(doc), 0, sizeof(TextDocument));
    g.At<TextDocument>(doc).status = 1;
    g.At<TextDocument>(doc).names.heap = heap;
  }
  // Gives the address of the element or attribute that the path names, or 0. With create set,
  // missing parts of the path are made on the way.
  u32 Resolve(const std::string& path, bool create) {
    return env.Call<u32>(AddressOf(guest::core::routine::TextDocumentResolvePath), doc, env.AddText(path), u8{create});
  }
  u32 heap = 0;
  u32 doc = 0;
};

TEST_F(DocumentTest, PathQueriesFindAndCreateElementsAndAttributes) {
  EXPECT_EQ(Resolve("a/b[2]", false), 0u);
  // Indexes count from 0, so b[2] needs three elements named b. Creating it also makes a, b[0] and
  // b[1].
  const u32 third = Resolve("a/b[2]", true);
  ASSERT_NE(third, 0u);
  const u32 a = g.At<TextDocument>(doc).first;
  ASSERT_NE(a, 0u);
  const u32 first_b = g.At<TextElement>(a).children;
  const u32 same = g.At<TextElement>(first_b).same_named;
  // The first b holds the others of its name in an array, in order: entry 0 is b[1] and entry 1,
  // at byte 4, is b[2]. Three elements therefore give a count of 2.
  ASSERT_EQ(CountedArrayCount(g, same), 2u);
  EXPECT_EQ(g.Read<u32>(same + 4), third);
  EXPECT_EQ(Resolve("a/b[2]", false), third);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextDocumentCountMatches), doc, env.AddText("a/b")), 3u);

  EXPECT_EQ(g.Read<u8>(env.CallAt<u32>(AddressOf(guest::core::routine::TextDocumentGetText), doc, env.AddText("a/b"))), 0)
      << "no text reads as the empty text";
  EXPECT_EQ(Resolve("a/b[1]@k", false), 0u);
  // The last argument allows creation, which is needed because the query above showed that k does
  // not exist yet.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextDocumentSetText), doc, env.AddText("a/b[1]@k"), env.AddText("v"), u8{1}),
            1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextDocumentIsAttributePath), doc, env.AddText("a/b[1]@k")), 1u);
  // The script nodes' flagged-entry test of a text table is the same query.
  EXPECT_TRUE(TextTableHasFlaggedEntry(g, doc, env.AddText("a/b[1]@k")));
  EXPECT_FALSE(TextTableHasFlaggedEntry(g, doc, env.AddText("a/b[1]"))) << "an element is no flagged entry";
  EXPECT_FALSE(TextTableHasFlaggedEntry(g, doc, env.AddText("a/b[1]@none")));
  // Counting is for elements: the path of an attribute gives 0 even though the attribute exists by
  // now.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::TextDocumentCountMatches), doc, env.AddText("a/b[1]@k")), 0u);
  const u32 text = env.Call<u32>(AddressOf(guest::core::routine::TextDocumentGetText), doc, env.AddText("a/b[1]@k"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), "v");
  EXPECT_EQ(Resolve("a/b[@k=\"v\"]", false), g.Read<u32>(same)) << "found by its attribute";
  // No b has k equal to w, so a fourth b is made. It must also get the attribute, or the same
  // query would fail again and add one more element.
  const u32 made = Resolve("a/b[@k=\"w\"]", true);
  ASSERT_NE(made, 0u);
  EXPECT_NE(made, g.Read<u32>(same));
  EXPECT_EQ(Resolve("a/b[@k=\"w\"]", false), made) << "made with its filter attribute";
  // Creation is allowed here, yet the missing closing bracket still ends the query, and the
  // document's status stays 1.
  EXPECT_EQ(Resolve("a/b[2x", true), 0u) << "a malformed index resolves to nothing";
  EXPECT_EQ(g.At<TextDocument>(doc).status, 1);

  // The name set is a red-black tree: black root, no red node with a red child.
  for (const char* name : {"c", "d", "e", "f", "g", "h"}) Resolve(name, true);
  const TextTree& tree = g.At<TextDocument>(doc).names;
  // The set holds distinct names: b names four elements and k two attributes, yet each counts
  // once. A name that was only asked for, such as none, does not enter it.
  EXPECT_EQ(tree.count, 9u);  // a, b, k and c-h
  EXPECT_EQ(g.At<TextTreeNode>(tree.root).parent & 1, 1u);
  // Counts the black nodes from n down, with a null child as 1, and checks that both sides agree:
  // a red leaf gives 1 and a black leaf 2. The low bit of the parent field is the colour, 1 for
  // black. The names c to h arrive in rising order between b and k, which would form a chain in a
  // tree that is not rebalanced.
  std::function<int(u32)> black_height = [&](u32 n) -> int {
    if (n == 0) return 1;
    const TextTreeNode& node = g.At<TextTreeNode>(n);
    const bool red = (node.parent & 1) == 0;
    for (u32 child : {node.left.value(), node.right.value()}) {
      if (red && child != 0) {
        EXPECT_EQ(g.At<TextTreeNode>(child).parent & 1, 1u);
      }
    }
    const int l = black_height(node.left);
    EXPECT_EQ(l, black_height(node.right));
    return l + (red ? 0 : 1);
  };
  black_height(tree.root);
}

// ---------------------------------------------------------------------------
// Notifications and the event pump

TEST_F(GraphTest, PumpDispatchesOneNotificationAndStopsOnShutdown) {
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r3.u32); });
  std::vector<std::pair<u32, u32>> pending = {{18, 0x55}, {99, 1}, {18, 0x66}};
  env.FakeAt(AddressOf(guest::platform::routine::XNotifyGetNext)).Does([&](PPCContext& c, u8* base) {
    Guest gg(c, base);
    if (pending.empty()) {
      c.r3.u64 = 0;
      return;
    }
    // XNotifyGetNext hands back the id and the parameter through its third and fourth arguments,
    // r5 and r6, and a non-zero result says that there was one. Each call takes one entry off the
    // queue.
    gg.Write<u32>(c.r5.u32, pending.front().first);
    gg.Write<u32>(c.r6.u32, pending.front().second);
    pending.erase(pending.begin());
    c.r3.u64 = 1;
  });
  auto& h1 = env.AddFake("h1");
  auto& h2 = env.AddFake("h2");
  env.Call(AddressOf(guest::core::routine::AddNotificationHandler), 18u, h1.address());
  env.Call(AddressOf(guest::core::routine::AddNotificationHandler), 18u, h2.address());
  env.Call(AddressOf(guest::core::routine::AddNotificationHandler), 12345u, h1.address());  // not handled: ignored
  EXPECT_EQ(g.At<HandlerList>(HandlerListForId(18)).count, 2u);

  auto& on_failure = env.AddFake("read failure");
  // The failure byte is set before a handler address is stored. The first pump has to cope with
  // that and leave the failure pending, since the second pump still reports it.
  g.Write<u8>(guest::core::title::kReadFailure, 1);
  // One pump takes one notification, and both handlers of id 18 get its parameter 0x55. The later
  // 18 stays in the queue behind 99.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PumpSystemEvents)), 1u);
  ASSERT_EQ(h1.calls().size(), 1u);
  ASSERT_EQ(h2.calls().size(), 1u);
  EXPECT_EQ(h1.calls()[0].r[0], 0x55u);
  EXPECT_EQ(h2.calls()[0].r[0], 0x55u);
  g.Write<u32>(guest::core::title::kReadFailureHandler, on_failure.address());
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PumpSystemEvents)), 1u);  // id 99 is dropped
  EXPECT_EQ(on_failure.calls().size(), 1u);
  EXPECT_EQ(h1.calls().size(), 1u);
  // The request turns the pump's result into 0, but the pump still takes 0x66 from the queue and
  // calls the handlers before it returns.
  g.Write<u8>(guest::core::title::kShutdownRequest, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PumpSystemEvents)), 0u);
  EXPECT_EQ(h1.calls().size(), 2u) << "the last notification is still delivered";
  // The shutdown byte is cleared so that the 0 below comes from the session switch.
  g.Write<u8>(guest::core::title::kShutdownRequest, 0);
  g.Write<u8>(guest::core::title::kSessionSwitchRequest, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PumpSystemEvents)), 0u);
}

// ---------------------------------------------------------------------------
// Languages

TEST_F(GraphTest, LanguageSelectionAndPositions) {
  // SelectLanguage takes no table argument and works on the one created here, so this call has to
  // come first.
  const u32 table = env.Call<u32>(AddressOf(guest::core::routine::LanguageTableCreate), heap, 0u);
  ASSERT_NE(table, 0u);
  env.Call(AddressOf(guest::core::routine::SelectLanguage), 3);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLanguageIndex), 0u) << "only language 0 is enabled";
  LanguageTable& t = g.At<LanguageTable>(table);
  t.enabled[0] = 0;
  t.enabled[2] = 1;
  t.enabled[5] = 1;
  t.value[2] = 0x22;
  // Language 7 is not enabled, so the choice falls on 2, the lowest enabled index, and the value
  // stored for it is published with it. Language 0 had to be switched off first, or it would be
  // chosen again.
  env.Call(AddressOf(guest::core::routine::SelectLanguage), 7);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLanguageIndex), 2u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLanguageValue), 0x22u);
  // 12 and -1 lie just outside the indexes 0 to 11. Neither may be used to reach into the table,
  // and the selection stays at 2.
  env.Call(AddressOf(guest::core::routine::SelectLanguage), 12);
  env.Call(AddressOf(guest::core::routine::SelectLanguage), -1);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLanguageIndex), 2u);
  t.enabled[0] = 1;
  // These two routines use language numbers that count from 1 and travel as the bits of a float.
  // With indexes 0, 2 and 5 enabled, language 3 is index 2 and stands at position 1, while
  // position 2 is index 5 and gives 6.0.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::LanguageTablePositionOfLanguage), std::bit_cast<u32>(3.0f)), 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageTableLanguageAtPosition), 2), std::bit_cast<u32>(6.0f));
  // Three enabled languages fill positions 0 to 2, so position 3 has none. The 0 it gives cannot
  // be mistaken for a language, since the numbers start at 1.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageTableLanguageAtPosition), 3), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageTableValueAt), 40u), 0u) << "an index past the table reads nothing";
}

}  // namespace
}  // namespace corvale::guest::core
