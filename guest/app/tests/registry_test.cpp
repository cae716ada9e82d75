/*
 * Checks the network registry: finding sessions and peers by id, defining message types, and
 * starting, updating and ending the network. Most routines are called by guest address, and the
 * tests compare what they return with the words they leave in title data. A peer lookup goes from
 * the id to the session in the registry table, then to the slot, and last compares the whole id.
 * Ending a session depends on the table's session and the current id agreeing, so several tests
 * set those two words apart on purpose.
 */
#include <gtest/gtest.h>

#include "guest/app/tests/net_fixture.h"
#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::app::net {
namespace {

using RegistryTest = NetTest;

TEST_F(RegistryTest, LookupsAnswerZeroForEveryKindOfMiss) {
  const u32 session = MakeSession(8, 0x5550001);
  Install(session);
  // Id(7, 2) is 0xF0002: the slot in the low byte, the table index in the next one, then a set bit
  // 16 and the generation from bit 17 up.
  const u32 a = Id(7, 2);
  const u32 b = Id(9, 5);
  const u32 peer_a = PutPeer(session, 2, a);
  const u32 peer_b = PutPeer(session, 5, b);
  // The mode word sits where a second table slot would be: point it at the
  // session, so that an id with table byte 1 would find a peer if it were
  // used.
  g.Write<u32>(guest::core::title::kNetworkMode, session);
  // Each miss fails at a different step. Slot 8 is the first past a capacity of 8, slot 3 holds no
  // peer, and Id(8, 2) reaches peer a's slot but differs from it in generation.
  struct Case {
    const char* what;
    u32 id;
    u32 peer;
  } const cases[] = {
      {"id 0", 0, 0},
      {"live a", a, peer_a},
      {"live b", b, peer_b},
      {"index past capacity", Id(7, 8), 0},
      {"empty slot", Id(7, 3), 0},
      {"stale generation", Id(8, 2), 0},
      {"table byte not 0", a | 0x100, 0},
      {"invalid id", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(0x82265050, c.id), c.peer) << c.what;

  EXPECT_EQ(env.Call<s32>(0x822650D0, session), 8) << "Count counts slots, not peers";
  const u32 result = env.Alloc(4);
  struct IndexCase {
    s32 index;
    u32 id;
  } const indices[] = {{-1, 0}, {0, 0}, {2, a}, {5, b}, {7, 0}, {8, 0}, {1000, 0}};
  // Indices -1, 8 and 1000 lie outside the eight slots, while 0 and 7 are inside but empty; both
  // kinds must answer 0.
  for (const IndexCase& c : indices) {
    // The result goes through a pointer, so a nonzero value is put there first; a routine that
    // returned without writing on a miss would leave 0xDEAD.
    g.Write<u32>(result, 0xDEAD);
    env.Call(0x822650D8, result, session, c.index);
    EXPECT_EQ(g.Read<u32>(result), c.id) << "index " << c.index;
  }

  // A key is five words and all of them have to match. The peer in slot 6 has 0x42 in each, so its
  // id, 0x30006, is the answer.
  const u32 key = env.Alloc(20);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(key + 4 * i, 0x42);
  PutPeer(session, 6, Id(1, 6), 0x42);
  Peer(peer_b).key[4] = 0x42;  // only the last word matches: not equal
  env.Call(0x82265118, result, session, key);
  EXPECT_EQ(g.Read<u32>(result), Id(1, 6));
  // Changing one middle word is enough to lose the match, and the id found before is overwritten
  // with 0.
  g.Write<u32>(key + 8, 1);
  env.Call(0x82265118, result, session, key);
  EXPECT_EQ(g.Read<u32>(result), 0u);

  env.Call(0x82264D40, result);
  EXPECT_EQ(g.Read<u32>(result), 0x5550001u);
  EXPECT_EQ(env.Call<u32>(0x82265020, 0x5550001u), session);
  EXPECT_EQ(env.Call<u32>(0x82265020, 0x5550002u), 0u);
  EXPECT_EQ(env.Call<u32>(0x82265020, 0u), 0u);
}

TEST_F(RegistryTest, NoSessionFindsNothing) {
  EXPECT_EQ(env.Call<u32>(0x82265050, Id(1, 0)), 0u);
  EXPECT_EQ(env.Call<u32>(0x82265020, 0u), 0u);
  // Read as 64 bits because the answer without a session fills the whole register with ones, not
  // just its low word.
  EXPECT_EQ(env.Call<u64>(0x82265DB0), ~u64{0});
}

// The record for a code lies at 12 times the code, so code 9 is at byte 108. A second definition
// returns the same record and changes none of its fields.
TEST_F(RegistryTest, TypeSlotsKeepTheFirstDefinitionAndRefuseCodesPastTheArray) {
  const u32 first = env.Call<u32>(0x822666A0, 9u, 1u, 0x82010000u, 0x82170000u);
  EXPECT_EQ(first, guest::app::title::kTypeArray + 12 * 9);
  EXPECT_EQ(g.Read<u32>(guest::app::title::kTypeArrayPointer), guest::app::title::kTypeArray);
  EXPECT_EQ(env.Call<u32>(0x822666A0, 9u, 0u, 0x82011111u, 0x82171111u), first);
  const MessageTypeRecord& r = g.At(Ptr<MessageTypeRecord>(first));
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.name, 0x82010000u);
  EXPECT_EQ(r.factory, 0x82170000u);

  // Code 0 gets the address of its record like any other code, but nothing is stored there.
  EXPECT_EQ(env.Call<u32>(0x822666A0, 0u, 1u, 0x82010000u, 0x82170000u), guest::app::title::kTypeArray);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g.Read<u8>(guest::app::title::kTypeArray + i), 0) << "code 0 record byte " << i;

  // The pool that follows the array must stay as it was.
  g.Write<u32>(guest::app::title::kPool, 0xA5A5A5A5);
  // The array has 64 records, 768 bytes. Code 64 would land exactly behind the last one, so these
  // codes must answer 0 and write nothing; code 63, at byte 756, is the last that works.
  for (const u32 code : {64u, 65u, 255u}) {
    EXPECT_EQ(env.Call<u32>(0x822666A0, code, 1u, 0x82010000u, 0x82170000u), 0u) << code;
  }
  EXPECT_EQ(g.Read<u32>(guest::app::title::kPool), 0xA5A5A5A5u);
  EXPECT_EQ(env.Call<u32>(0x822666A0, 63u, 0u, 0x82010000u, 0x82170000u), guest::app::title::kTypeArray + 12 * 63);
}

TEST_F(RegistryTest, MessageTypeGettersDefineOnceAndTheirThunksForward) {
  // `cache` is the word where the getter keeps the record's address once the type is defined.
  struct Row {
    u32 getter, thunk, code, name, factory, cache;
  } const rows[] = {
      {0x82266E30, 0x82267698, 1, 0x82018540, 0x82266278, guest::app::title::kWelcomeType},
      {0x822673F0, 0x82267A60, 3, 0x82018558, 0x822667D0, guest::app::title::kUserDataType},
      {0x82266C88, 0x82267448, 4, 0x82018528, 0x82265EA8, guest::app::title::kStateType},
  };
  for (const Row& row : rows) {
    const u32 record = env.Call<u32>(row.getter);
    EXPECT_EQ(record, guest::app::title::kTypeArray + 12 * row.code);
    EXPECT_EQ(g.Read<u32>(row.cache), record);
    EXPECT_EQ(g.At(Ptr<MessageTypeRecord>(record)).factory, row.factory);
    EXPECT_EQ(g.At(Ptr<MessageTypeRecord>(record)).name, row.name);
    // The thunk is called with an object address in front, as a table slot would be, and has to
    // give the same record as the getter.
    EXPECT_EQ(env.Call<u32>(row.thunk, 0x40001000u), record);
  }
}

TEST_F(RegistryTest, StaticInitialisationSetsTheIntervalsFromTheTimeBase) {
  struct Case {
    // The intervals are t / 2, t / 15, 2t / 5 and 10t, with fractions cut toward zero: for -7 the
    // ping is -3 and not -4, and the ack is 0. For 1000 the ack is 66.
    s32 t, ping, ack, resend, silence;
  } const cases[] = {{1000, 500, 66, 400, 10000}, {-7, -3, 0, -2, -70}, {49999999, 24999999, 3333333, 19999999, 499999990}};
  for (const Case& c : cases) {
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, c.t);
    InitNetworkGlobals(g);
    EXPECT_EQ(g.Read<s32>(guest::app::title::kPingInterval), c.ping) << c.t;
    EXPECT_EQ(g.Read<s32>(guest::app::title::kAckInterval), c.ack) << c.t;
    EXPECT_EQ(g.Read<s32>(guest::app::title::kResendInterval), c.resend) << c.t;
    EXPECT_EQ(g.Read<s32>(guest::app::title::kSilenceTimeout), c.silence) << c.t;
  }
  EXPECT_EQ(g.Read<u32>(guest::app::title::kUnusedRecords + 56), 0xFFFFFFFFu);
  // Initialisation also defines type 4, whose code is the first byte of its record.
  EXPECT_EQ(g.Read<u8>(guest::app::title::kTypeArray + 12 * 4), 4);
}

TEST_F(RegistryTest, ShutdownDestroysOnlyTheMatchingSession) {
  auto& destroy = env.FakeAt(AddressOf(guest::app::routine::NetSessionDestroy));
  auto& free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  const u32 session = MakeSession(4, 0x1234);
  // The two words are written by hand because Install would copy the session's own id, 0x1234, and
  // the mismatch would be gone.
  g.Write<u32>(guest::core::title::kRegistryTable, session);
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0x9999);

  // The current id names no session in the table, so shutdown leaves both the session and the id
  // alone.
  env.Call(0x82267A68);
  EXPECT_TRUE(destroy.calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSessionId), 0x9999u);

  env.Call(0x82267B10, 2u);  // SetNetworkMode: same, then the mode
  EXPECT_TRUE(destroy.calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSessionId), 0x9999u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kNetworkMode), 2u);

  const u32 result = env.Alloc(4);
  // The 77 shows that EndNetworkSession writes its result even when there was nothing to destroy.
  g.Write<u32>(result, 77);
  env.Call(0x82267BA8, result);  // EndNetworkSession clears the id all the same
  EXPECT_TRUE(destroy.calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSessionId), 0u);
  EXPECT_EQ(g.Read<u32>(result), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kRegistryTable), session);

  // Now the ids agree, so the session is destroyed, its memory is freed and the current id is
  // cleared.
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0x1234);
  env.Call(0x82267A68);
  ASSERT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(destroy.calls()[0].r[0], session);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], session);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSessionId), 0u);

  // A null session is ignored, so the count stays at the one call from above.
  env.Call(0x82267450, 0u);  // DestroyNetSession of nothing
  EXPECT_EQ(destroy.calls().size(), 1u);
}

TEST_F(RegistryTest, UpdateNetworkRunsOnlyWithAModeAndASession) {
  auto& update = env.FakeAt(AddressOf(guest::app::routine::NetSessionUpdate));
  // Called with neither a mode nor a session; the call after Install has a session but still mode
  // 0. Only the third, with both, may reach the session's update.
  env.Call(0x82267F60, 5);
  const u32 session = MakeSession(2, 0x10);
  Install(session);
  env.Call(0x82267F60, 5);
  EXPECT_TRUE(update.calls().empty()) << "mode 0";
  g.Write<u32>(guest::core::title::kNetworkMode, 3);
  env.Call(0x82267F60, 17);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[0], session);
  EXPECT_EQ(update.calls()[0].r[1], 17u);
}

TEST_F(RegistryTest, FlagsClearTheStatusWord) {
  struct Step {
    u32 op;
    u8 a, b;
  } const steps[] = {{0x82265E00, 1, 0}, {0x82265E80, 1, 1}, {0x82265E38, 0, 0}, {0x82265E80, 0, 1}};
  // The steps build on each other: the second sets b and keeps a from the first, the third clears
  // both, and the fourth sets b alone. The status is put back to 5 each time, so every step has to
  // clear it itself.
  for (const Step& s : steps) {
    g.Write<u32>(guest::app::title::kStatus, 5);
    env.Call(s.op);
    EXPECT_EQ(g.Read<u32>(guest::app::title::kStatus), 0u);
    EXPECT_EQ(env.Call<u32>(0x82265DD0), s.a);
    EXPECT_EQ(env.Call<u32>(0x82265E70), s.b);
    // This getter answers the opposite of the first flag and does not depend on the second.
    EXPECT_EQ(env.Call<u32>(0x82265DB8), s.a == 0 ? 1u : 0u);
  }
}

TEST_F(RegistryTest, InitBuildsThePoolOnceFromTheLiveConfig) {
  auto& construct = env.FakeAt(AddressOf(guest::objects::routine::MemoryPoolConstruct));
  auto& at_exit = env.FakeAt(AddressOf(guest::console::routine::AtExit));
  const u32 config = env.Alloc(96);
  g.Write<u32>(config + 16, 0x4000);
  g.Write<u32>(guest::core::title::kLiveNetConfig, config);
  // A status left from earlier must be gone after the start.
  g.Write<u32>(guest::app::title::kStatus, 3);
  EXPECT_EQ(env.Call<u32>(0x82266810), 1u);
  // The second call also answers 1 but builds nothing. Constructing again would reset a pool in
  // use, and registering the exit routine again would destroy it twice.
  EXPECT_EQ(env.Call<u32>(0x82266810), 1u);
  EXPECT_EQ(g.Read<u32>(guest::app::title::kStatus), 0u);
  ASSERT_EQ(construct.calls().size(), 1u);
  EXPECT_EQ(construct.calls()[0].r[0], guest::app::title::kPool);
  EXPECT_EQ(construct.calls()[0].r[1], guest::app::title::kPoolName);
  EXPECT_EQ(construct.calls()[0].r[2], 0x1B000u);
  ASSERT_EQ(at_exit.calls().size(), 1u);
  EXPECT_EQ(at_exit.calls()[0].r[0], AddressOf(guest::app::routine::PoolDestructor));
  EXPECT_EQ(env.Call<u32>(0x82265ED8), guest::app::title::kPool);
}

// The pool's exit routine takes the pool out of the heap list and returns its
// memory, and frees nothing else: the pool record is static.
TEST_F(RegistryTest, ThePoolsExitRoutineDestroysThePoolInPlace) {
  core::testing::HeapWorld world(env);
  const u32 config = env.Alloc(96);
  g.Write<u32>(config + 16, 0x4000);
  g.Write<u32>(guest::core::title::kLiveNetConfig, config);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::app::routine::RegistryInit)), 1u);
  ASSERT_FALSE(world.at_exit.empty());
  ASSERT_EQ(world.at_exit.back(), AddressOf(guest::app::routine::PoolDestructor));
  const u32 pool = guest::app::title::kPool;
  // The base is noted before the exit routine runs, since the pool can't be relied on to keep it
  // afterwards.
  const u32 region = g.At<objects::MemoryPool>(pool).arena.common.base;
  ASSERT_NE(region, 0u);
  ASSERT_TRUE(world.Listed(pool));
  // Only the difference counts, so frees made while the pool was being built do not matter.
  const size_t frees_before = world.physical_frees.size();

  // The routine is taken from the recorded exit list, which also proves that the one registered is
  // the one that works.
  env.Call(world.at_exit.back());
  EXPECT_FALSE(world.Listed(pool));
  ASSERT_EQ(world.physical_frees.size(), frees_before + 1);
  EXPECT_EQ(world.physical_frees.back(), region) << "the pool's memory went back";
  EXPECT_TRUE(world.crt_frees.empty()) << "the static pool record is not freed";
  EXPECT_TRUE(world.AllLeft());
}

// The routine follows the holder to the object and the object to its table, then calls the entry
// at offset 4. The object takes the holder's place as first argument, the other two pass through,
// and the slot's answer is returned.
TEST_F(RegistryTest, HeldSlot1GetsTheObjectAndTheOtherArguments) {
  auto& slot1 = env.AddFake("slot 1").Returns(1);
  const u32 vtable = env.Alloc(8);
  g.Write<u32>(vtable + 4, slot1.address());
  const u32 object = env.Alloc(4);
  g.Write<u32>(object, vtable);
  const u32 holder = env.Alloc(4);
  g.Write<u32>(holder, object);
  EXPECT_EQ(env.Call<u32>(0x822650B8, holder, 0x11u, 0x22u), 1u);
  ASSERT_EQ(slot1.calls().size(), 1u);
  EXPECT_EQ(slot1.calls()[0].r[0], object);
  EXPECT_EQ(slot1.calls()[0].r[1], 0x11u);
  EXPECT_EQ(slot1.calls()[0].r[2], 0x22u);
}

TEST_F(RegistryTest, LaunchTextCopiesTakeTheirDestinationFromEitherPosition) {
  // Both routines copy from this title text, so it is given contents that show where a copy was
  // cut.
  env.PutTitleText(guest::core::title::kEmptyText, "-launch");
  const u32 a = env.Alloc(16);
  const u32 b = env.Alloc(16);
  env.Call(0x82265DE0, 0u, a, 16);
  // The size includes the terminator: 4 leaves room for three characters, "-la", while 16 holds
  // all seven.
  env.Call(0x82265DF0, b, 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(a)), "-launch");
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(b)), "-la");
}

}  // namespace
}  // namespace corvale::guest::app::net
