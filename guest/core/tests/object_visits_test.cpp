/*
 * Checks how guest routines follow references between objects. VisitTest puts a recording fake in
 * the load slot of the test class, calls a serialising routine with an archive handle, and
 * compares the recorded loads with the objects expected. The handle's visit list is shared state:
 * it holds what the stream has already visited, so tests restart it to get a new stream.
 * PartHostTest works on real host objects made by the guest's create routine, loading them from
 * images built with a Writer or adding parts along a chain of owners. Both rest on a graph fixture
 * that supplies heap, manager, container and type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/tests/graph_fixture.h"
#include "guest/core/threads.h"
#include "runtime/base/testing/test_support.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using namespace graph_testing;

// The graph world with a recording sized Load (slot 4) on the test class and
// an archive handle whose kind, flags and id list a test sets.
class VisitTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    env.PutTitleVtable(kThingVtable, {object_type.address(), 0, 0, 0, sized_load.address(), 0x82100700, 0, 0, 0,
                                      destroy.address(), 0, 0x82100600, 0, name_changed.address()});
    // The image is a header and one zero word. The recording load takes nothing from it, so the
    // handle serves just for its flags and visit list.
    Writer w;
    w.Header();
    w.Word(0);
    handle = OpenArchive(w.bytes);
    ASSERT_NE(handle, 0u);
  }
  // A fresh visit list on the handle: nothing visited yet.
  void Restart(u32 flags) {
    // The flags are assigned, not added, so nothing from the case before survives. The trailer
    // flag therefore has to be put back each time.
    g.At<StreamHandle>(handle).flags = kArchiveHasTrailer | flags;
    g.At<StreamHandle>(handle).id_count = 0;
    // A new block, because a test may have set the list to 0 before restarting. With four bytes
    // for an id, 256 bytes hold 64 of them.
    g.At<StreamHandle>(handle).id_list = env.Alloc(256);
  }
  // Gives the loaded objects in call order, starting at call number `from`. The fake keeps its
  // calls for the whole test, so a caller notes the count before its action and passes it here.
  // Each call must also have been given this fixture's handle.
  std::vector<u32> Visited(size_t from = 0) {
    std::vector<u32> out;
    for (size_t i = from; i < sized_load.calls().size(); ++i) {
      EXPECT_EQ(sized_load.calls()[i].r[1], handle);
      out.push_back(static_cast<u32>(sized_load.calls()[i].r[0]));
    }
    return out;
  }
  // Makes a reference to `target` that lies in the arena of `in_heap`. The slot holds the target's
  // handle rather than its address, and its own location is what makes a case "same heap" or
  // "other heap".
  u32 HandleSlotIn(u32 in_heap, u32 target) {
    const u32 slot = world.Alloc(world.ArenaOf(in_heap), 8);
    g.Write<u32>(slot, g.At<ManagedObject>(target).handle);
    return slot;
  }

  u32 handle = 0;
  testing::FakeFunction& sized_load = env.AddFake("sized load");
};

// The rows show the conditions for following a reference. On the same heap both archive kinds
// follow a plain class; on another heap the second kind follows it when the class bit and the root
// bit are both 1. Object bit 0x100 or 0x200 blocks the visit unless the handle carries 0x4, which
// lets even 0x300 through.
TEST_F(VisitTest, HandleTargetsAreVisitedByArchiveKindHeapAndClass) {
  const u32 other_heap = world.NewBinnedHeap(0x10000, 0, "other");
  struct Case {
    const char* what;
    u32 handle_flags;
    bool same_heap;
    u32 type_flags;
    u32 root_bit;
    u32 object_flags;
    bool visited;
  };
  const Case cases[] = {
      {"first kind, same heap", 0, true, 0, 0, 0, true},
      {"first kind, other heap", 0, false, 0, 1, 0, false},
      {"first kind, own-file class", 0, true, 1, 1, 0, false},
      {"second kind, same heap", kArchiveSecondKind, true, 1, 0, 0, true},
      {"second kind, other heap, both bits", kArchiveSecondKind, false, 1, 1, 0, true},
      {"second kind, other heap, no class bit", kArchiveSecondKind, false, 0, 1, 0, false},
      {"second kind, other heap, no root bit", kArchiveSecondKind, false, 1, 0, 0, false},
      {"restricted (bit 8)", 0, true, 0, 0, 0x100, false},
      {"restricted (bit 9)", 0, true, 0, 0, 0x200, false},
      {"restricted, handle allows it", 0x4, true, 0, 0, 0x300, true},
  };
  u32 id = 10;
  for (const Case& c : cases) {
    Restart(c.handle_flags);
    // The type descriptor is shared by all objects of the test class, so this setting outlasts the
    // case. It is put back to 0 after the loop.
    g.At<TypeDescriptor>(thing_type).flags = c.type_flags;
    g.Write<u32>(container + kContainerFlags88, c.root_bit);
    // A new id for each case, 10 to 19, keeps the target apart from those registered by earlier
    // cases.
    const u32 target = Registered(id, id);
    ++id;
    // The case's bits are added to the flags the object already has, so registration state is left
    // alone.
    g.At<ManagedObject>(target).flags = g.At<ManagedObject>(target).flags | c.object_flags;
    const u32 slot = HandleSlotIn(c.same_heap ? heap : other_heap, target);
    const size_t before = sized_load.calls().size();
    env.Call(AddressOf(guest::core::routine::SerializeHandleTarget), slot, ReaderOver(handle));
    EXPECT_EQ(Visited(before), c.visited ? std::vector<u32>{target} : std::vector<u32>{}) << c.what;
  }
  g.At<TypeDescriptor>(thing_type).flags = 0;

  // Once per stream: a second reference to the same target is not followed.
  Restart(0);
  // The loop used ids from 10 up, so the pair (1, 1) is still free here.
  const u32 target = Registered(1, 1);
  const u32 slot = HandleSlotIn(heap, target);
  // A second slot with the same handle: what is remembered is the target, not the place it was
  // referred to from.
  const u32 second_slot = HandleSlotIn(heap, target);
  const size_t before = sized_load.calls().size();
  env.Call(AddressOf(guest::core::routine::SerializeHandleTarget), slot, ReaderOver(handle));
  env.Call(AddressOf(guest::core::routine::SerializeHandleTarget), second_slot, ReaderOver(handle));
  EXPECT_EQ(Visited(before), std::vector<u32>{target});
  // A stream without a visit list follows nothing; neither does a stale handle.
  g.At<StreamHandle>(handle).id_list = 0;
  env.Call(AddressOf(guest::core::routine::SerializeHandleTarget), slot, ReaderOver(handle));
  // The list must be back before the stale handle is tried. Otherwise the missing list alone would
  // explain why nothing is visited.
  Restart(0);
  // Destroys the target through its own vtable while `slot` still holds its handle, which then no
  // longer leads to an object.
  g.CallVirtual(target, kSlotDeletingDestructor, 1u);
  env.Call(AddressOf(guest::core::routine::SerializeHandleTarget), slot, ReaderOver(handle));
  // One visit in total since `before`: the first call made it, and the repeated, listless and
  // stale calls added none.
  EXPECT_EQ(sized_load.calls().size(), before + 1);
}

// Objects `a` and `c` get the serialise flag and `b` does not, so a walk over the ring of three
// must load two. The expected list is filtered from the ring itself, so the test does not depend
// on where registration inserts a new object.
TEST_F(VisitTest, RingVisitsFollowSerialisedObjectsOncePerStream) {
  const u32 a = Registered(1, 1);
  const u32 b = Registered(2, 2);
  const u32 c = Registered(3, 3);
  for (u32 o : {a, c}) g.At<ManagedObject>(o).flags = g.At<ManagedObject>(o).flags | kObjectSerialised;
  const std::vector<u32> ring = Ring();
  ASSERT_EQ(ring.size(), 3u);
  std::vector<u32> expected;
  for (u32 o : ring) {
    if (o != b) expected.push_back(o);
  }

  Restart(0);
  env.Call(AddressOf(guest::core::routine::SerializeRingObjects), manager, handle);
  EXPECT_EQ(Visited(), expected) << "ring order, only objects flagged for serialisation";
  // The first child is null, so the routine has to step over it to reach the manager behind it.
  SetChildren(container, {0, manager});
  size_t before = sized_load.calls().size();
  env.Call(AddressOf(guest::core::routine::SerializeChildRings), container, ReaderOver(handle));
  EXPECT_EQ(Visited(before), std::vector<u32>{}) << "already visited through this stream";
  Restart(0);
  env.Call(AddressOf(guest::core::routine::SerializeChildRings), container, ReaderOver(handle));
  // `before` can be used again because the previous call added no loads. What follows it belongs
  // to the new stream alone.
  EXPECT_EQ(Visited(before), expected) << "a new stream visits them again";

  // An empty manager visits nothing.
  g.At<Manager>(manager).head = 0;
  // With an empty visit list, the missing head is the one reason left for visiting nothing.
  Restart(0);
  before = sized_load.calls().size();
  env.Call(AddressOf(guest::core::routine::SerializeRingObjects), manager, handle);
  EXPECT_EQ(sized_load.calls().size(), before);
}

// Records the edges reported while walking from a manager. Option bit 1 asks the manager for
// consent, and the walk stops at it if consent is given and the manager is not persistent. Option
// 2 alone does not ask. The edge from the referrer to the manager is reported in each row, even
// where the walk stops.
TEST_F(VisitTest, ManagersStopOnlyWhenAskedConsentingAndNotPersistent) {
  const u32 x = Registered(1, 1);
  const u32 y = NewThing();  // reached only through x
  g.Write<u32>(x + kRefOffset, y);
  auto& edges = env.AddFake("edges");
  // The mark bit of the pass under test. The last row uses 0x00200000, a different bit, to stand
  // for a mark of some other pass.
  constexpr u32 kMask = 0x00100000;
  constexpr u32 kReferrer = 0x4444;
  struct Case {
    u32 options;
    u32 consent;
    u8 persistent;
    u32 x_marks;
    std::vector<std::pair<u32, u32>> edges;
    size_t consent_asked;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, 0, {{kReferrer, manager}, {manager, x}, {x, y}}, 0},
      {1, 1, 0, 0, {{kReferrer, manager}}, 1},
      {3, 1, 0, 0, {{kReferrer, manager}}, 1},
      {1, 0, 0, 0, {{kReferrer, manager}, {manager, x}, {x, y}}, 1},
      {1, 1, 1, 0, {{kReferrer, manager}, {manager, x}, {x, y}}, 1},
      {2, 1, 0, 0, {{kReferrer, manager}, {manager, x}, {x, y}}, 0},
      // Marked by this pass: reported, not descended into.
      {0, 1, 0, kMask, {{kReferrer, manager}, {manager, x}}, 0},
      // Marked by another pass only: descended into.
      {0, 1, 0, 0x00200000, {{kReferrer, manager}, {manager, x}, {x, y}}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    consent.Returns(c.consent);
    g.At<Manager>(manager).persistent = c.persistent;
    // Plain assignment drops any marks left on `x` by the case before.
    g.At<ManagedObject>(x).flags = c.x_marks;
    const size_t first_edge = edges.calls().size();
    const size_t first_consent = consent.calls().size();
    // The value 0x99 has no meaning to the walk. It must come back unchanged as the third argument
    // of each edge callback.
    env.Call(AddressOf(guest::core::routine::CoreAuxVisitMembers), manager, kMask, kReferrer, edges.address(), 0x99u, c.options);
    std::vector<std::pair<u32, u32>> seen;
    for (size_t k = first_edge; k < edges.calls().size(); ++k) {
      seen.emplace_back(edges.calls()[k].r[0], edges.calls()[k].r[1]);
      EXPECT_EQ(edges.calls()[k].r[2], 0x99u) << i;
    }
    // The comparison covers order as well: the edge into an object comes before the edges out of
    // it, so {manager, x} precedes {x, y}.
    EXPECT_EQ(seen, c.edges) << "case " << i;
    // A persistent manager is still asked once, though its consent does not stop the walk.
    EXPECT_EQ(consent.calls().size() - first_consent, c.consent_asked) << "case " << i;
  }
}

// ---------------------------------------------------------------------------
// Part hosts

class PartHostTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // The vtable names the real routines for type, load, destroy and visit. Only the after-load
    // and name-changed slots hold fakes, so loading runs the real code and its final callback can
    // be counted.
    env.PutTitleVtable(guest::core::title::kCoreClassCVtable,
                       {AddressOf(guest::core::routine::CoreClassCObjectType), 0, 0, 0, AddressOf(guest::core::routine::CoreClassCLoadSized),
                        AddressOf(guest::core::routine::CoreClassCLoad), after_load.address(), 0, 0, AddressOf(guest::core::routine::CoreClassCDeletingDestructor),
                        0, AddressOf(guest::core::routine::CoreClassCVisitMembers), 0, name_changed.address()});
  }
  // Creates a host through the guest routine. With `a` at 0 the host stays unregistered and `b` is
  // ignored; otherwise the ids are written before the register call, which has to find them in the
  // object.
  u32 NewHost(u32 a = 0, u32 b = 0) {
    const u32 host = env.Call<u32>(AddressOf(guest::core::routine::CoreClassCCreate), heap, 0u);
    EXPECT_NE(host, 0u);
    if (a != 0) {
      g.At<ManagedObject>(host).id_a = a;
      g.At<ManagedObject>(host).id_b = b;
      EXPECT_NE(env.CallAt<u32>(AddressOf(guest::core::routine::HandleTableRegister), host), 0u);
    }
    return host;
  }
  CoreClassC& H(u32 host) { return g.At<CoreClassC>(host); }
  // Copies the part pointers out of guest memory, four bytes apart, in array order. The count is
  // found from the data pointer, not from a field of the host.
  std::vector<u32> Parts(u32 host) {
    std::vector<u32> out;
    const u32 data = H(host).parts.data;
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }

  testing::FakeFunction& after_load = env.AddFake("after load");
};

// Version 1 holds the base and the parts, version 2 adds the flags byte and the slot count, and
// version 3 adds the owner. Versions 0 and 4 are unknown: Load returns 0 and leaves the fields
// alone, yet the stream must still end up behind the chunk.
TEST_F(PartHostTest, LoadReadsWhatItsChunkVersionHolds) {
  struct Case {
    u32 version;
    u32 result;
    bool reads_part_fields;
    bool reads_owner;
  };
  const Case cases[] = {{1, 1, false, false}, {2, 1, true, false}, {3, 1, true, true}, {0, 0, false, false},
                        {4, 0, false, false}};
  u32 id = 5;
  for (const Case& c : cases) {
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    const size_t base = w.Begin(1);
    const size_t name = w.Begin(1);
    w.Name("host");
    w.End(name);
    w.End(base);
    w.Word(0);  // no parts
    const bool known = c.result != 0;
    // Unknown versions get the full set of fields, so a Load that went on reading would change the
    // host and be noticed.
    if (!known || c.version >= 2) {
      w.Byte(kPartKeysWithoutRandom);
      w.Word(7);
    }
    if (!known || c.version >= 3) Record(w, id, id, false, 0);  // the owner: a placeholder
    w.End(chunk);
    // A marker directly behind the chunk. Reading it back shows that Load ended exactly at the
    // chunk's end, for known and unknown versions alike.
    w.Word(0xC0DEC0DE);
    const u32 h = OpenArchive(w.bytes);
    ASSERT_NE(h, 0u);

    const u32 host = NewHost();
    // These three values differ from those in the image, so a field that was not read can be told
    // from one that was.
    H(host).part_flags = 0xA0;
    H(host).slot_count = -5;
    H(host).owner = 0x1234;
    const size_t loads = after_load.calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CoreClassCLoad), host, h, heap), c.result) << c.version;
    const ManagedObject& o = g.At<ManagedObject>(host);
    EXPECT_EQ(std::string(o.name.text), c.result ? "host" : "") << c.version;
    EXPECT_EQ(H(host).part_flags, c.reads_part_fields ? kPartKeysWithoutRandom : 0xA0) << c.version;
    EXPECT_EQ(H(host).slot_count, c.reads_part_fields ? 7 : -5) << c.version;
    if (c.reads_owner) {
      // The owner field holds a handle. It must resolve to a registered object with the id from
      // the record, though no such host was made by the test.
      const u32 owner = ResolveHandle(g, H(host).owner);
      ASSERT_NE(owner, 0u) << c.version;
      EXPECT_EQ(g.At<ManagedObject>(owner).id_a, id);
    } else {
      EXPECT_EQ(H(host).owner, 0x1234u) << c.version;
    }
    if (c.result) {
      ASSERT_EQ(after_load.calls().size(), loads + 1) << c.version;
      EXPECT_EQ(after_load.calls().back().r[0], host);
      EXPECT_EQ(after_load.calls().back().r[1], heap);
      EXPECT_EQ(after_load.calls().back().r[2], 0u);
    } else {
      // A refused chunk must not reach the after-load callback, which would treat the host as
      // loaded.
      EXPECT_EQ(after_load.calls().size(), loads) << c.version;
    }
    EXPECT_EQ(NextWord(ReaderOver(h)), 0xC0DEC0DEu) << c.version << ": the stream is past the chunk";
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), h, false);
    ++id;
  }
}

// Part hosts whose parts are part hosts again, `levels` deep: a damaged
// archive nests them until a guest stack runs out.
void NestedHosts(Writer& w, u32 levels, u32 host_class) {
  const size_t chunk = w.Begin(1);
  const size_t base = w.Begin(1);
  const size_t name = w.Begin(1);
  w.Name("h");
  w.End(name);
  w.End(base);
  // Levels above the innermost write a part count of 1, the class word and the nested chunk; the
  // innermost writes a count of 0. For 3 levels that is two chunks with one part each and a last
  // one with none. Each outer chunk is ended after the inner one, so it encloses it.
  if (levels > 1) {
    w.Word(1);
    w.Word(host_class);
    NestedHosts(w, levels - 1, host_class);
  } else {
    w.Word(0);
  }
  w.End(chunk);
}

TEST_F(PartHostTest, OwnersNestedTooDeepAreSteppedOverInStep) {
  constexpr u32 kHostClass = 950;
  // Registers the host class under the id written in the image, with the create routine, so that
  // Load can make a host from a class word.
  env.Call<u32>(address::kRegisterType, 0u, 0u, kHostClass, env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)),
                AddressOf(guest::core::routine::CoreClassCCreate), 0u, 0u, 0u);
  // The hosts loaded along the chain of first parts, the outermost counted.
  auto depth = [&](u32 host) {
    u32 n = 1;
    for (std::vector<u32> parts = Parts(host); !parts.empty() && parts[0] != 0; parts = Parts(host)) {
      host = parts[0];
      ++n;
    }
    return n;
  };
  struct Case {
    u32 levels;
    u32 depth;
    int refusals;
  };
  // At the limit itself nothing is refused. With 500 levels the chain is one longer than the
  // limit, because the refused host is still attached, and there is one warning, since its chunk
  // is stepped over whole and deeper levels are never met.
  for (const Case& c : {Case{kMaxNestedOwners, kMaxNestedOwners, 0}, Case{500, kMaxNestedOwners + 1, 1}}) {
    qel::testing::LogCapture log;
    Writer w;
    w.Header();
    NestedHosts(w, c.levels, kHostClass);
    w.Word(0xC0DEC0DE);
    const u32 h = OpenArchive(w.bytes);
    ASSERT_NE(h, 0u);
    const u32 host = NewHost();
    // A refusal far down does not fail the outermost Load, which still returns 1.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CoreClassCLoad), host, h, heap), 1u) << c.levels;
    // The refused host is made, but loads nothing: its parts stay empty.
    EXPECT_EQ(depth(host), c.depth) << c.levels;
    EXPECT_EQ(log.Count(qel::log::kWarning, {"nested deeper than 64 owners"}), c.refusals) << c.levels;
    EXPECT_EQ(NextWord(ReaderOver(h)), 0xC0DEC0DEu) << c.levels;
    EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << c.levels;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), h, false);
  }
}

// A key is made of random bits 17 to 30, the tag 0x10000 and the part's index. With all random
// bits set and index 0 it is 0x7FFE0000 | 0x10000, which is 0x7FFF0000.
TEST_F(PartHostTest, PartsGoToTheRootHostAndGetKeys) {
  env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Returns(0xFFFFFFFF);
  const u32 root = NewHost(1, 1);
  const u32 middle = NewHost(2, 2);
  const u32 host = NewHost(3, 3);
  // The owners form a chain from `host` over `middle` to `root`. They are handles, so a destroyed
  // owner can be recognised later.
  H(middle).owner = H(root).base.handle.value();
  H(host).owner = H(middle).base.handle.value();
  const u32 out = env.Alloc(8);

  const u32 first = NewThing();
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), host, first, out);
  EXPECT_EQ(Parts(root), std::vector<u32>{first});
  EXPECT_EQ(Parts(middle), std::vector<u32>{});
  EXPECT_EQ(Parts(host), std::vector<u32>{});
  EXPECT_EQ(g.At<ManagedObject>(first).id_b, 0x7FFE0000u | 0x10000u) << "index 0, random bits 17-30";
  EXPECT_EQ(g.At<HandleRef>(out).handle, H(host).base.handle.value()) << "the first host's own handle";
  EXPECT_EQ(g.At<HandleRef>(out).key, g.At<ManagedObject>(first).id_b.value());

  // Without random bits the third part's key is its index with the tag.
  H(root).part_flags = kPartKeysWithoutRandom;
  // Added through `middle`, this part becomes number 1 in the root's array, so the next one has
  // index 2 and the key 0x10002.
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), middle, NewThing(), out);
  const u32 third = NewThing();
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), root, third, out);
  EXPECT_EQ(Parts(root).size(), 3u);
  EXPECT_EQ(g.At<ManagedObject>(third).id_b, 0x10002u);
  EXPECT_EQ(g.At<HandleRef>(out).handle, H(root).base.handle.value());
  EXPECT_EQ(g.At<HandleRef>(out).key, 0x10002u);

  // A stale owner handle makes the host a root of its own.
  const u32 gone = NewHost(9, 9);
  // The handle is copied first, because the host it belongs to is destroyed on the next line.
  const u32 stale = H(gone).base.handle;
  g.CallVirtual(gone, kSlotDeletingDestructor, 1u);
  ASSERT_EQ(ResolveHandle(g, stale), 0u);
  H(host).owner = stale;
  const u32 own = NewThing();
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), host, own, out);
  EXPECT_EQ(Parts(host), std::vector<u32>{own});
  EXPECT_EQ(Parts(root).size(), 3u);
  // The random bits are back: the flag that turns them off was set on `root`, and `host` is now
  // its own root with an empty array.
  EXPECT_EQ(g.At<HandleRef>(out).key, 0x7FFE0000u | 0x10000u);

  // No host: an empty reference.
  g.At<HandleRef>(out).handle = 0xFFFFFFFF;
  g.At<HandleRef>(out).key = 0xFFFFFFFF;
  // Both words were filled with ones before this call, so zeros afterwards must have been written
  // by it.
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), 0u, NewThing(), out);
  EXPECT_EQ(g.At<HandleRef>(out).handle, 0u);
  EXPECT_EQ(g.At<HandleRef>(out).key, 0u);
}

// The part must be in the array before it gets a key and a reference. When the array cannot grow,
// the part keeps its old id and the caller gets an empty reference.
TEST_F(PartHostTest, APartThatFindsNoRoomGetsNoKeyAndAnEmptyReference) {
  const u32 host = NewHost(1, 1);
  H(host).part_flags = kPartKeysWithoutRandom;
  const u32 out = env.Alloc(8);
  const u32 first = NewThing();
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), host, first, out);
  ASSERT_EQ(g.At<HandleRef>(out).key, 0x10000u);

  // The part array cannot grow (its heap is full).
  env.FakeAt(AddressOf(guest::core::routine::ResizeOwnedPtrArray));
  const u32 second = NewThing();
  g.At<ManagedObject>(second).id_b = 0x5555;
  // `out` still holds the handle and the key 0x10000 of the first part here, so a call that left
  // it alone would hand back the wrong part.
  env.Call(AddressOf(guest::core::routine::PartHostAddPart), host, second, out);
  EXPECT_EQ(Parts(host), std::vector<u32>{first});
  EXPECT_EQ(g.At<ManagedObject>(second).id_b, 0x5555u) << "no key for a part that was not added";
  EXPECT_EQ(g.At<HandleRef>(out).handle, 0u);
  EXPECT_EQ(g.At<HandleRef>(out).key, 0u) << "never the key of the part before it";
}

}  // namespace
}  // namespace corvale::guest::core
