// The per-world object's member visit (seven slots, the element array, two
// handles), the Class363 owner test and registry lookup, and the keyed
// Class399 activation.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/op_deletion.h"
#include "guest/script/flow/world_lookups.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;

// One category bit. An object is picked out when its category shares this bit with the visit's
// mask.
constexpr u32 kSelected = 0x00100000;

class WorldObjectLookupsTest : public guest::testing::GuestTest {
 protected:
  // An object whose visitor (slot 11) and deletion (slot 9) are logged under
  // its name, in category `category`.
  u32 Object(const std::string& name, u32 category = 0, u32 at = 0) {
    const u32 object = at != 0 ? at : env.Alloc(96);
    const u32 vtable = env.Alloc(64);
    for (u32 slot = 0; slot < 16; ++slot) g.Write<u32>(vtable + 4 * slot, 0);
    FakeFunction& visit = env.AddFake().Does([this, name](PPCContext& c, u8*) {
      log.push_back(fmt::format("visit {} owner {:X}", name, c.r5.u32));
    });
    g.Write<u32>(vtable + 4 * members::kSlotVisitMembers, visit.address());
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + members::kObjectFlagsOffset, category);
    names[object] = name;
    return object;
  }
  // The handle of a live object in table slot `slot`.
  u32 Handle(u32 object, u32 slot, u32 generation = 0x10000) {
    const u32 handle = generation | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + members::kObjectHandleOffset, handle);
    return handle;
  }
  std::vector<std::string> log;
  // Lets the report callback, which gets only an address, log the object's name.
  std::map<u32, std::string> names;
};

TEST_F(WorldObjectLookupsTest, Class101VisitReachesSlotsArrayAndLiveHandles) {
  // The base visit receives the caller's own arguments: the mask in r4, the owner in r5 and the
  // last argument in r8.
  env.FakeAt(AddressOf(sr::Class179VisitMembers)).Does([this](PPCContext& c, u8*) {
    log.push_back(fmt::format("base mask {:X} owner {:X} extra {}", c.r4.u32, c.r5.u32, c.r8.u32));
  });
  // The cast hands back the object it was given, so resolving a handle depends here only on the
  // handle table.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
  const u32 world = env.Alloc(944);
  // The slots must be set up in ascending order. Object() also writes a category word, which for a
  // 28-byte slot falls into a later slot: slot 0's lands on +216, the vtable word of slot 2, and
  // is overwritten when slot 2 is made.
  for (u32 i = 0; i < 7; ++i) Object(fmt::format("slot{}", i), 0, world + 160 + 28 * i);
  // A slot's category word lies past its 28 bytes: slot 6's is the object's
  // +384 (the others' are the next slots' vtable words).
  g.Write<u32>(world + 328 + members::kObjectFlagsOffset, kSelected);
  // Four extra bytes in front hold the count, so the three elements fit the 16-byte block exactly.
  // The middle element is 0 and has to be passed over.
  const u32 array = env.Alloc(16) + 4;
  g.Write<u32>(array - 4, 3);
  g.Write<u32>(array, Object("e0", kSelected));
  g.Write<u32>(array + 4, 0);
  g.Write<u32>(array + 8, Object("e2"));
  g.Write<u32>(world + 832, array);
  const u32 h0 = Object("h0");
  g.Write<u32>(world + 368, Handle(h0, 7));
  // A stale handle: its slot now holds an object of another generation.
  const u32 h1 = Object("h1");
  // The table still holds h1 under 0x10008, but the stored handle is 0x20008. The slot matches and
  // the generation does not, so h1 must not be visited.
  g.Write<u32>(world + 372, Handle(h1, 8) + 0x10000);

  FakeFunction& callback = env.AddFake().Does([this](PPCContext& c, u8*) {
    log.push_back(fmt::format("report {} by {:X} ctx {}", names[c.r4.u32], c.r3.u32, c.r5.u32));
  });
  const auto run = [&](u32 mask, u32 cb) {
    log.clear();
    env.Call(AddressOf(guest::script::classes::routine::Class101VisitMembers), world, mask, 0x1111u, cb, 5u, 9u);
    return log;
  };
  const std::string w = fmt::format("{:X}", world);
  // The caller's owner 0x1111 reaches the base alone; the members are visited with the world
  // object as their owner.
  std::vector<std::string> all = {"base mask 0 owner 1111 extra 9"};
  for (const char* n : {"slot0", "slot1", "slot2", "slot3", "slot4", "slot5", "slot6", "e0", "e2", "h0"}) {
    all.push_back(fmt::format("visit {} owner {}", n, w));
  }
  EXPECT_EQ(run(0, callback.address()), all);

  std::vector<std::string> reported = all;
  reported[0] = "base mask 100000 owner 1111 extra 9";
  // Index 0 is the base, so slot6 is at 7 and e0 at 8. With a matching category they are reported
  // to the callback instead of being visited.
  reported[7] = fmt::format("report slot6 by {} ctx 5", w);
  reported[8] = fmt::format("report e0 by {} ctx 5", w);
  EXPECT_EQ(run(kSelected, callback.address()), reported);

  std::vector<std::string> silent = reported;
  // Without a callback the two matches are neither reported nor visited. Index 8 is erased before
  // 7 because erasing 7 first would move e0 down.
  silent.erase(silent.begin() + 8);
  silent.erase(silent.begin() + 7);
  EXPECT_EQ(run(kSelected, 0), silent);

  // The other way round: the handle at +368 stale, the one at +372 live.
  g.Write<u32>(world + 368, Handle(h0, 7) + 0x10000);
  g.Write<u32>(world + 372, Handle(h1, 8));
  std::vector<std::string> swapped = all;
  swapped.back() = fmt::format("visit h1 owner {}", w);
  EXPECT_EQ(run(0, callback.address()), swapped);

  g.Write<u32>(world + 832, 0);
  g.Write<u32>(world + 368, 0);
  g.Write<u32>(world + 372, 0);
  EXPECT_EQ(run(0, 0).size(), 8u);  // the base and the seven slots
}

TEST_F(WorldObjectLookupsTest, RegistryLookupAndOwnerTest) {
  constexpr u32 kType = 0x4000FF00;
  env.FakeAt(AddressOf(guest::script::classes::routine::Class363GetType)).Returns(kType);
  const u32 manager = env.Alloc(16);
  // Answers 1 for just this manager and type pair, so the test depends on the routine passing the
  // owner and not the object itself.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([manager](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == manager && c.r4.u32 == kType ? 1 : 0;
  });
  // Objects owned by the manager, by another object, and by none.
  const u32 managed = env.Alloc(16), plain = env.Alloc(16), orphan = env.Alloc(16);
  g.Write<u32>(managed + 4, manager);
  g.Write<u32>(plain + 4, env.Alloc(16));
  for (const auto& [object, want] : {std::pair{managed, 1u}, {plain, 0u}, {orphan, 0u}}) {
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::OwnerIsClass363), object), want);
  }

  // Fields the walk uses: the object at +4, the key at +8 and the link to the next entry at +84.
  const auto entry = [&](u32 key, u32 object) {
    const u32 e = env.Alloc(88);
    g.Write<u32>(e + 4, object);
    g.Write<u32>(e + 8, key);
    return e;
  };
  const u32 a = entry(5, plain), b = entry(5, managed), c = entry(6, managed);
  const auto link = [&](u32 from, u32 to) { g.Write<u32>(from + 84, to); };
  link(a, b);
  link(b, c);
  link(c, a);
  const u32 lone = entry(5, managed);
  link(lone, lone);
  const u32 open_a = entry(1, plain), open_b = entry(1, plain);
  link(open_a, open_b);  // open_b's link stays 0
  const u32 spin_a = entry(1, plain), spin_b = entry(1, plain);
  link(spin_a, spin_b);
  link(spin_b, spin_b);  // a ring that never comes back to spin_a
  struct Case {
    const char* name;
    u32 head, key;
    u8 wanted;
    u32 found;
  } cases[] = {
      {"no registry", 0, 5, 0, 0},
      {"first match plain", a, 5, 0, a},
      {"first match managed", a, 5, 1, b},
      {"match past the head", b, 5, 0, a},
      {"other key", a, 6, 1, c},
      {"key without the wanted owner", a, 6, 0, 0},
      {"absent key", a, 7, 0, 0},
      {"one entry, matching", lone, 5, 1, lone},
      {"one entry, examined once", lone, 5, 0, 0},
      {"a 0 link ends the walk", open_a, 2, 0, 0},
      {"a ring off its head ends at the limit", spin_a, 2, 0, 0},
  };
  for (const Case& k : cases) {
    g.Write<u32>(guest::core::title::kRegisteredEntryRing, k.head);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::FindClass363RegistryEntry), k.key, u32{k.wanted}), k.found) << k.name;
  }
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, a);
  // 0x100 has a low byte of 0 and so asks for an entry that is not managed, which is a. Were the
  // whole word tested, b would be found.
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::FindClass363RegistryEntry), 5u, 0x100u), a) << "only the flag's low byte counts";
}

TEST_F(WorldObjectLookupsTest, Class399ActivationByKey) {
  const u32 session = env.Alloc(16);
  const u32 active = env.Alloc(104);
  g.Write<u32>(active + 48, 3);
  g.Write<u32>(active + 52, 4);
  struct Case {
    const char* name;
    u32 first, second;
    u32 active;
    bool made, started;
    u32 creates, deletes;
    bool found;  // else 0
    bool is_new;
  } cases[] = {
      {"empty key", 0, 0, 0, true, true, 0, 0, false, false},
      {"the active key", 3, 4, active, true, true, 0, 0, true, false},
      {"half of the active key", 3, 5, active, true, true, 1, 0, true, true},
      {"no active object", 3, 4, 0, true, true, 1, 0, true, true},
      {"start fails", 0, 9, active, true, false, 1, 1, false, false},
      {"no memory", 0, 9, active, false, true, 1, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(guest::core::title::kHeldManagerObject, k.active);
    const u32 made = env.Alloc(104);
    // Both answers are non-zero and differ in the low byte alone, so 0x100 counts as a failed
    // start.
    FakeFunction& start = env.AddFake().Returns(k.started ? 0x101 : 0x100);
    FakeFunction& remove = env.AddFake();
    const u32 vtable = env.Alloc(64);
    // Slot 9 is the deletion and slot 15 the start-up. An object that was made but did not start
    // must be deleted through its own vtable.
    g.Write<u32>(vtable + 4 * 9, remove.address());
    g.Write<u32>(vtable + 4 * 15, start.address());
    g.Write<u32>(made, vtable);
    FakeFunction& create = env.FakeAt(AddressOf(sr::CreateClass399)).Returns(k.made ? made : 0);
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, k.first);
    g.Write<u32>(key + 4, k.second);
    const u32 got = env.Call<u32>(AddressOf(sr::ActivateClass399ForKey), session, key);
    EXPECT_EQ(got, k.found ? (k.is_new ? made : active) : 0u);
    ASSERT_EQ(create.calls().size(), k.creates);
    if (k.creates != 0) {
      EXPECT_EQ((std::vector<u64>{create.calls()[0].r[0], create.calls()[0].r[1]}), (std::vector<u64>{session, key}));
    }
    ASSERT_EQ(remove.calls().size(), k.deletes);
    if (k.deletes != 0) {
      // The deletion is called with 1, whose bit 0 asks for the memory to be freed as well.
      EXPECT_EQ(remove.calls()[0].r[1], 1u);
    }
  }
}

TEST_F(WorldObjectLookupsTest, Class113DeletionReleasesItsMembersAndFreesOnlyWithBit0) {
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(flags);
    log.clear();
    const u32 op = env.Alloc(28);
    // Any value other than the root vtable will do: it makes the later replacement visible.
    g.Write<u32>(op, 0x82001234);
    env.FakeAt(AddressOf(guest::core::routine::DeleteOwnedPtrArray)).Does([&](PPCContext& c, u8*) {
      log.push_back(fmt::format("array +{}", c.r3.u32 - op));
    });
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8*) {
      log.push_back(fmt::format("text +{}", c.r3.u32 - op));
    });
    env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
      // Logging the vtable word at the moment of the free shows that the root vtable was stored
      // before the memory was given back, not after.
      log.push_back(fmt::format("free +{} vtable {:X}", c.r3.u32 - op, g.Read<u32>(op)));
    });
    EXPECT_EQ(Class113DeletingDestructor(g, op, flags), op);
    std::vector<std::string> want = {"array +20", "text +16"};
    // Only bit 0 decides: flags 2 destroy the members without freeing, and flags 3 free just as 1
    // does.
    if ((flags & 1) != 0) want.push_back(fmt::format("free +0 vtable {:X}", guest::core::title::kRootVtable));
    EXPECT_EQ(log, want);
    // The object can still be read after the free because the free is a fake that only logs.
    EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
