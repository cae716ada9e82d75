// The typed registry's hubs over a synthetic root table (entry tests, flag
// changes, the state gate, the reseed broadcast, the forwards to the table's
// send, pack and update), and the registry's message objects (arena
// placements up to a full arena, bit-stream round trips and the event records
// their listeners receive).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
namespace app = guest::app::routine;
using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// MakeRegistry stores this in the root table and in the title's current-id word. The lookups
// accept a root table only while the two agree, so a test can switch the root off by changing one
// of them.
constexpr u32 kSessionId = 0x00C0FFEE;

// Lays out guest structures by hand at the offsets the routines read, then calls the routines by
// address. The helpers leave unset fields alone and count on fresh allocations being zero; a test
// that needs to prove a zero was written fills the memory with a pattern first.
class RegistryHubsTest : public GuestTest {
 protected:
  // A root table of `states.size()` slots; slot i holds an entry of id
  // 0x00050000 + i with the given state (a negative state leaves it empty).
  u32 MakeRegistry(std::vector<s32> states) {
    // Root layout as used here: the slot count at +8, the pointer to the slot array at +12 and the
    // table's own id at +16.
    root = env.Alloc(48);
    // The extra word keeps the allocation from being empty when `states` has no elements.
    const u32 slots = env.Alloc(4 * static_cast<u32>(states.size()) + 4);
    g.Write<s32>(root + 8, static_cast<s32>(states.size()));
    g.Write<u32>(root + 12, slots);
    g.Write<u32>(root + 16, kSessionId);
    entries.clear();
    for (size_t i = 0; i < states.size(); ++i) {
      u32 entry = 0;
      if (states[i] >= 0) {
        entry = env.Alloc(64);
        // An entry carries its full id at +4, so a lookup can tell a stale id from a live one in
        // the same slot. The state is at +32, and the flag word that some tests write is at +40.
        g.Write<u32>(entry + 4, Id(static_cast<u32>(i)));
        g.Write<s32>(entry + 32, states[i]);
      }
      g.Write<u32>(slots + 4 * static_cast<u32>(i), entry);
      // Empty slots are recorded as 0, which keeps entries[i] in step with slot i. Loops over
      // `entries` must therefore skip zeros before they touch guest memory.
      entries.push_back(entry);
    }
    g.Write<u32>(guest::core::title::kRegistryTable, root);
    g.Write<u32>(guest::core::title::kCurrentSessionId, kSessionId);
    return root;
  }
  // The low part selects the slot and the high half must match the entry's stored id. With this
  // scheme 0x00060001 points at slot 1 but is not Id(1), so it finds nothing.
  static u32 Id(u32 slot) { return 0x00050000 + slot; }
  void SetLocal(u32 id) { g.Write<u32>(guest::core::title::kGlobalPeerId, id); }
  void SetStateWord(u32 flags) { g.Write<u32>(guest::core::title::kNetModeWord, flags); }
  u32 StateWord() { return g.Read<u32>(guest::core::title::kNetModeWord); }

  // An object whose virtual slot `slot` is `fake`.
  u32 Listener(u32 slot, FakeFunction& fake) {
    // Room for 32 virtual slots of four bytes. Slots other than the faked one stay zero, so a
    // routine under test must call exactly the slot that the test names.
    const u32 vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * slot, fake.address());
    const u32 object = env.Alloc(68);
    g.Write<u32>(object, vtable);
    return object;
  }
  // A fake that keeps a copy of each 28-byte record it is handed (second argument).
  FakeFunction& RecordingListener(std::vector<std::array<u8, 28>>& records) {
    // The bytes are copied during the call because the record's memory belongs to the caller and
    // may be reused afterwards. The lambda holds `records` by reference, so the vector has to
    // outlive every call to the fake.
    return env.AddFake("listener").Does([this, &records](PPCContext& c, u8*) {
      std::array<u8, 28> r{};
      std::memcpy(r.data(), g.Host(c.r4.u32), r.size());
      records.push_back(r);
    });
  }
  // A bit stream over a zeroed buffer of `bytes`.
  u32 Stream(s32 bytes) {
    // The stream's first word points to its data, +4 holds the size in bytes and +8 the current
    // position in bits. The position starts at zero from the fresh allocation.
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    g.Write<u32>(stream, env.Alloc(static_cast<u32>(bytes)));
    g.Write<s32>(stream + 4, bytes);
    return stream;
  }
  // Moves the position only. The size and the data stay, which lets a test read back what it has
  // just written through the same stream.
  void Rewind(u32 stream) { g.Write<s32>(stream + 8, 0); }
  u32 ReadU32(u32 stream, s32 bits) {
    const u32 out = env.Alloc(4);
    // The last argument has to match the one the writers use, as `Write` in BitTablesTest does.
    // The encoded length can be shorter than `bits`: a 32-bit zero takes two bits, as the float
    // table test shows.
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, out, bits, 1u);
    return g.Read<u32>(out);
  }
  u32 ReadBit(u32 stream) {
    const u32 out = env.Alloc(4);
    // One bit arrives as the value 0 or 1 in the first byte of the output, so a byte is read back
    // and not a word.
    env.Call(AddressOf(guest::core::routine::BitStreamReadBits), stream, out, 1);
    return g.Read<u8>(out);
  }

  u32 root = 0;
  std::vector<u32> entries;
};

TEST_F(RegistryHubsTest, EntryTestsCountsAndFlagChangesFollowTheLocalEntryAndTheRootTable) {
  // Without a root table nothing is found.
  SetLocal(Id(1));
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CountActiveEntries)), 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsLocalEntryFlagged)), 0u);

  // Slots 0, 1, 3 and 4 are filled and slot 2 is empty. The local id is still Id(1), whose state
  // is 2, so a local entry is found and the count is 1 although three entries have a non-zero
  // state.
  MakeRegistry({0, 2, -1, 1, 3});
  // The local entry counts 1 whatever the others' states.
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CountActiveEntries)), 1);
  SetLocal(Id(2));  // an empty slot: no local entry
  // States 2, 1 and 3 count. The entry of state 0 and the empty slot do not.
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CountActiveEntries)), 3) << "entries of non-zero state";
  // A root table whose id is not the current one is not the root.
  g.Write<u32>(root + 16, kSessionId + 1);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CountActiveEntries)), 0);
  g.Write<u32>(root + 16, kSessionId);

  struct Case {
    u32 local;
    u32 flags;
    u32 one_or_three, two, flagged;
  };
  // The states come from MakeRegistry above: Id(0) has 0, Id(1) has 2, Id(3) has 1 and Id(4) has
  // 3. The flag test looks at bit 0 alone, so flags 0x2 on Id(1) give 0 while 0x3 on Id(3) gives
  // 1.
  const Case cases[] = {
      {Id(0), 0x1, 0, 0, 1}, {Id(1), 0x2, 0, 1, 0}, {Id(3), 0x3, 1, 0, 1}, {Id(4), 0x0, 1, 0, 0},
      {Id(2), 0x1, 0, 0, 0} /* empty slot */, {0x00060001, 0x1, 0, 0, 0} /* stale id */, {0, 0x1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.local);
    SetLocal(c.local);
    // The flags go to the slot that the low byte selects, even for ids that must not resolve. For
    // 0x00060001 the entry in slot 1 does get bit 0 set, so the expected 0 can come only from the
    // id mismatch and not from a clear flag.
    const u32 entry = (c.local & 0xFF) < entries.size() ? entries[c.local & 0xFF] : 0;
    if (entry != 0) g.Write<u32>(entry + 40, c.flags);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsLocalEntryState1Or3)), c.one_or_three);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsLocalEntryState2)), c.two);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsLocalEntryFlagged)), c.flagged);
  }

  // Flag changes reach every listed entry; a bit in both arguments ends clear.
  for (const u32 entry : entries) {
    if (entry != 0) g.Write<u32>(entry + 40, 0x9);
  }
  SetLocal(Id(1));
  // The first argument is set and then the second is cleared: 0x9 | 0x6 is 0xF, and without 0x5
  // that leaves 0xA. The opposite order would give 0xE. A local entry exists here, yet the others
  // change as well.
  env.Call(AddressOf(routine::ChangeEntryFlags), 0x6u, 0x5u);
  for (const u32 entry : entries) {
    if (entry != 0) {
      EXPECT_EQ(g.Read<u32>(entry + 40), 0xAu) << std::hex << entry;
    }
  }
}

TEST_F(RegistryHubsTest, TheStateGateAsksTheStateObjectOnlyWhileActiveWithoutTheSecondBit) {
  // The fake stands in for the guest routine at its address, so the test picks the answer and can
  // count how often the gate asks for it.
  FakeFunction& state = env.FakeAt(AddressOf(routine::IsGlobalStateFlagSet), "state flag");
  struct Case {
    u32 flags;
    u64 answer;
    u32 open;
    size_t asked;
  };
  // Bit 0 means active and 0x4 is the second gate bit. Flags 0 and 5 open the gate without a
  // question. Flag 1 alone passes the decision to the state routine, whose answer 0x100 counts as
  // no because its low byte is zero.
  const Case cases[] = {{0, 0, 1, 0}, {5, 0, 1, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}, {1, 0x100, 0, 1} /* only the low byte */};
  size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SetStateWord(c.flags);
    state.Returns(c.answer);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CheckStateGate)), c.open);
    // The fake's call list grows over the whole test, so the expectation is a running total: 0, 0,
    // 1, 2, 3.
    asked += c.asked;
    EXPECT_EQ(state.calls().size(), asked);
  }
}

TEST_F(RegistryHubsTest, TheReseedBroadcastsItsMessageAndMarksTheStateWord) {
  // The routine returns its result through the pointer in the first argument, so the fake writes
  // the time there.
  FakeFunction& time = env.FakeAt(AddressOf(guest::core::routine::GetTimeSeconds)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 1234567);
  });
  FakeFunction& seed = env.FakeAt(AddressOf(guest::core::routine::SeedRandom));
  std::vector<std::array<u32, 3>> messages;
  FakeFunction& send = env.FakeAt(AddressOf(routine::LookupRegisteredAndCall)).Does([&](PPCContext& c, u8*) {
    // The three message words are read while the call runs, since the message's memory is the
    // caller's and need not hold them later.
    messages.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), g.Read<u32>(c.r4.u32 + 8)});
  });
  // Bit 1 is set as well, which shows that it does not count as the second gate bit.
  SetStateWord(0x3);  // active, second gate bit clear: nothing
  env.Call(AddressOf(routine::ReseedAndBroadcast));
  EXPECT_TRUE(time.calls().empty());
  EXPECT_TRUE(send.calls().empty());
  EXPECT_EQ(StateWord(), 0x3u);
  // These are the two flag values that open the gate without asking the state routine. The mark
  // 0x10 is added to what is there: 0x0 becomes 0x10 and 0x5 becomes 0x15.
  for (const u32 flags : {0x0u, 0x5u}) {
    SetStateWord(flags);
    env.Call(AddressOf(routine::ReseedAndBroadcast));
    EXPECT_EQ(StateWord(), flags | 0x10u);
  }
  ASSERT_EQ(seed.calls().size(), 2u);
  EXPECT_EQ(seed.calls()[0].r[0], 1234567u);
  EXPECT_EQ(seed.calls()[0].r[1], 0u);
  ASSERT_EQ(send.calls().size(), 2u);
  EXPECT_EQ(send.calls()[0].r[0], 2u) << "channel";
  EXPECT_EQ(send.calls()[0].r[2], 1u) << "mask";
  EXPECT_EQ(send.calls()[0].r[3], 0u) << "no excluded id";
  // The message carries its table and two zero words. The seed value 1234567 is not part of what
  // is sent.
  EXPECT_EQ(messages[0], (std::array<u32, 3>{guest::script::title::kReseedMessage, 0, 0}));
}

TEST_F(RegistryHubsTest, SendsPacksAndUpdatesReachTheTableAndTheEntriesThatExist) {
  FakeFunction& broadcast = env.FakeAt(AddressOf(app::Broadcast));
  FakeFunction& pack = env.FakeAt(AddressOf(app::PackMessage));
  FakeFunction& update = env.FakeAt(AddressOf(app::NetSessionUpdate));
  // No root table: nothing is sent or updated.
  env.Call(AddressOf(routine::LookupRegisteredAndCall), 2u, 0x1000u, 1u, 7u);
  env.Call(AddressOf(routine::CallRegistryIfSet), 16u);
  EXPECT_TRUE(broadcast.calls().empty());
  EXPECT_TRUE(update.calls().empty());

  MakeRegistry({0, 2, 2});
  // The root table is put in front and the four arguments move up one place. The message 0x1000 is
  // passed on as a bare address, so no message has to exist there.
  env.Call(AddressOf(routine::LookupRegisteredAndCall), 2u, 0x1000u, 1u, 7u);
  ASSERT_EQ(broadcast.calls().size(), 1u);
  EXPECT_EQ(broadcast.calls()[0].r[0], root);
  EXPECT_EQ(broadcast.calls()[0].r[1], 2u);
  EXPECT_EQ(broadcast.calls()[0].r[2], 0x1000u);
  EXPECT_EQ(broadcast.calls()[0].r[3], 1u);
  EXPECT_EQ(broadcast.calls()[0].r[4], 7u);
  env.Call(AddressOf(routine::CallRegistryIfSet), 16u);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[0], root);
  EXPECT_EQ(update.calls()[0].r[1], 16u);

  // The id list: a stale id and a missing one are skipped.
  const u32 ids = env.Alloc(16);
  // Id(2) and Id(0) resolve. 0x00070001 has the wrong high half for slot 1, and Id(9) lies beyond
  // the three slots. The live ids are listed in descending order so that the checks below tell
  // list order from table order.
  for (const auto& [i, id] : std::vector<std::pair<u32, u32>>{{0, Id(2)}, {1, 0x00070001}, {2, Id(9)}, {3, Id(0)}}) {
    g.Write<u32>(ids + 4 * i, id);
  }
  // The second argument is the number of ids. The first, fourth and fifth reach the pack routine
  // unchanged, with the entry in front of them and a zero added at the end.
  env.Call(AddressOf(routine::PackMessageForEntries), 1u, 4u, ids, 0x2000u, 3u);
  ASSERT_EQ(pack.calls().size(), 2u);
  EXPECT_EQ(pack.calls()[0].r[0], entries[2]);
  EXPECT_EQ(pack.calls()[1].r[0], entries[0]);
  for (const auto& call : pack.calls()) {
    EXPECT_EQ(call.r[1], 1u);
    EXPECT_EQ(call.r[2], 0x2000u);
    EXPECT_EQ(call.r[3], 3u);
    EXPECT_EQ(call.r[4], 0u) << "no packed stream";
  }
  // The count is taken as signed: 0xFFFFFFFF is -1, so no id is read. Taken as unsigned, the loop
  // would run far past the four ids.
  env.Call(AddressOf(routine::PackMessageForEntries), 1u, 0xFFFFFFFFu, ids, 0x2000u, 3u);  // a negative count
  EXPECT_EQ(pack.calls().size(), 2u);
  SetLocal(Id(1));
  env.Call(AddressOf(routine::PackMessageForGlobalEntry), 2u, 0x3000u, 1u);
  ASSERT_EQ(pack.calls().size(), 3u);
  EXPECT_EQ(pack.calls()[2].r[0], entries[1]);
  // Id 0 resolves to no entry although slot 0 is filled, because the stored id is 0x00050000. The
  // pack count must stay at 3.
  SetLocal(0);
  env.Call(AddressOf(routine::PackMessageForGlobalEntry), 2u, 0x3000u, 1u);
  EXPECT_EQ(pack.calls().size(), 3u);
}

// ---------------------------------------------------------------------------
// Message objects.

TEST_F(RegistryHubsTest, CreatorsPlaceTheirMessagesAfterTheUsedCountAndRefuseAFullArena) {
  // A value other than zero, so that the word at +28 of the 821C message proves to be loaded from
  // the title's constant and is not a literal zero.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3F200000);
  env.PutTitleText(guest::core::title::kEmptyText, "");
  // One creator's expectations: the size it takes from the arena, the table it installs at +0 and
  // the payload fields it sets, as offset and value. Words and bytes are kept apart because a byte
  // field's neighbours are not checked.
  struct Creator {
    u32 address, size, vtable;
    std::vector<std::pair<u32, s32>> words;  // payload words
    std::vector<std::pair<u32, u8>> bytes;   // payload bytes
  };
  namespace st = guest::script::title;
  const std::vector<Creator> creators = {
      {AddressOf(routine::MakeMessage8210), 16, st::kSecondNotice, {{8, 0}, {12, 0}}, {{4, 0}}},
      {AddressOf(routine::MakeMessage821C), 36, st::kSlotPadMessage, {{4, -1}, {28, 0x3F200000}, {32, 0}}, {{8, 0}}},
      {AddressOf(routine::MakeMessage8228), 36, st::kSlotMessage, {{4, -1}, {8, -1}, {12, 0}}, {{16, 0}}},
      {AddressOf(routine::MakeMessage8234), 8, st::kFlagMessage, {}, {{4, 0}}},
      {AddressOf(routine::MakeMessage8240), 8, st::kPresenceMessage, {{4, 0}}, {}},
      {AddressOf(routine::MakeMessage824C), 8, st::kNotFoundReply, {{4, 0}}, {}},
      {AddressOf(routine::MakeMessage8258), 12, st::kOwnerMessage, {{4, 0}}, {{8, 0}}},
      {AddressOf(routine::MakeMessage8264), 12, st::kOwnershipMessage, {{4, 0}}, {{8, 1}}},
      {AddressOf(routine::MakeMessage8270), 8, st::kWordMessageB, {{4, 0}}, {}},
      {AddressOf(routine::MakeMessage827C), 8, st::kWordMessageC, {{4, 0}}, {}},
      {AddressOf(routine::MakeMessage8288), 12, st::kSlotStateMessage, {{4, 0}}, {{8, 0}}},
      {AddressOf(routine::MakeMessage8294), 8, st::kSlotPingMessage, {{4, 0}}, {}},
      {AddressOf(routine::MakeMessage82A0), 16, st::kFlagPairMessage, {{8, 0}, {12, 0}}, {{4, 0}}},
      {AddressOf(routine::MakeMessage82AC), 12, st::kReseedMessage, {{4, 0}, {8, 0}}, {}},
      {AddressOf(routine::MakeMessage82B8), 4, st::kEmptyMessage, {}, {}},
  };
  for (const Creator& c : creators) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address);
    // An arena is 1200 bytes of storage followed by the used count at +1200.
    const u32 arena = env.Alloc(1216);
    // The pattern makes the zero payload fields meaningful: a field the creator failed to set
    // would read 0x5A bytes.
    std::memset(g.Host(arena), 0x5A, 1200);
    g.Write<u32>(arena + 1200, 40);
    const u32 object = env.Call<u32>(c.address, arena);
    // The creator adds the size to the count first and places the object at the new count. For a
    // 16-byte message the count goes from 40 to 56 and the object starts at +56, so it occupies
    // the bytes after the count and not those before it.
    ASSERT_EQ(object, arena + 40 + c.size);
    EXPECT_EQ(g.Read<u32>(arena + 1200), 40 + c.size);
    EXPECT_EQ(g.Read<u32>(object), c.vtable);
    for (const auto& [at, value] : c.words) EXPECT_EQ(g.Read<s32>(object + at), value) << at;
    for (const auto& [at, value] : c.bytes) EXPECT_EQ(g.Read<u8>(object + at), value) << at;
    // The last creation that ends before the count word, then a refused one.
    g.Write<u32>(arena + 1200, 1200 - 2 * c.size);
    EXPECT_EQ(env.Call<u32>(c.address, arena), arena + 1200 - c.size);
    EXPECT_EQ(env.Call<u32>(c.address, arena), 0u);
    EXPECT_EQ(g.Read<u32>(arena + 1200), 1200u - c.size);
    // The addition wraps here: 0xFFFFFFF0 + 36 is 20, which looks like a valid count if only the
    // sum is checked. The creator has to refuse on the old count too.
    g.Write<u32>(arena + 1200, 0xFFFFFFF0);  // a damaged count
    EXPECT_EQ(env.Call<u32>(c.address, arena), 0u);
  }
  // Two 8-byte creations in an empty arena.
  const u32 arena = env.Alloc(1216);
  // In an empty arena the first object is at +8, so the leading eight bytes stay unused. The
  // second creation follows at +16 and the count ends there.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MakeMessage8240), arena), arena + 8);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MakeMessage8270), arena), arena + 16);
  EXPECT_EQ(g.Read<u32>(arena + 1200), 16u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(RegistryHubsTest, BitMessagesRoundTripAndTheirListenersGetTheEventRecords) {
  // Slot 3 alone holds an entry, so Id(3) gives entry number 3 in the records and Id(1) gives -1.
  MakeRegistry({-1, -1, -1, 2});
  std::vector<std::array<u8, 28>> records;
  FakeFunction& listener = RecordingListener(records);
  // The current session object acts as the listener, and the bit messages report to it through
  // virtual slot 20.
  g.Write<u32>(guest::core::title::kCurrentSession, Listener(20, listener));
  const u32 stream = Stream(8);
  const u32 message = env.Alloc(8);
  g.Write<u8>(message + 4, 1);
  env.Call(AddressOf(routine::WriteMessageBit4), message, stream, 0u, 0u, Id(3));
  g.Write<u8>(message + 4, 0);
  env.Call(AddressOf(routine::WriteMessageBit4), message, stream, 0u, 0u, Id(1));  // no such entry
  // The message byte is 0 at this point, so the 1 after the first read must have come from the
  // stream. The second read then has to turn it back to 0.
  Rewind(stream);
  env.Call(AddressOf(routine::ReadMessageBit4), message, stream, 0u, 0u, Id(3));
  EXPECT_EQ(g.Read<u8>(message + 4), 1);
  env.Call(AddressOf(routine::ReadMessageBit4), message, stream, 0u, 0u, Id(3));
  EXPECT_EQ(g.Read<u8>(message + 4), 0);
  ASSERT_EQ(records.size(), 4u);
  // The records are raw guest bytes and the guest is big-endian, so words are put together with
  // the most significant byte first instead of being copied into a host integer.
  const auto word = [](const std::array<u8, 28>& r, u32 at) {
    return static_cast<u32>(r[at]) << 24 | static_cast<u32>(r[at + 1]) << 16 | static_cast<u32>(r[at + 2]) << 8 | r[at + 3];
  };
  struct Want {
    u8 direction, detail;
    u32 written, read, entry;
    u8 value;
  };
  // Writes have direction 1 and name the stream at +4; reads have direction 2 and name it at +8,
  // with the other field zero. The second write used an id without an entry, so its entry number
  // is 0xFFFFFFFF, yet the record is still sent.
  const Want wants[] = {{1, 1, stream, 0, 3, 1}, {1, 1, stream, 0, 0xFFFFFFFF, 0}, {2, 8, 0, stream, 3, 1}, {2, 8, 0, stream, 3, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& r = records[i];
    EXPECT_EQ(r[0], wants[i].direction);
    EXPECT_EQ(r[1], wants[i].detail);
    EXPECT_EQ(word(r, 4), wants[i].written);
    EXPECT_EQ(word(r, 8), wants[i].read);
    EXPECT_EQ(word(r, 12), 0xFFFFFFFFu);
    EXPECT_EQ(word(r, 16), wants[i].entry);
    EXPECT_EQ(word(r, 20), 0u);
    EXPECT_EQ(r[24], wants[i].value);
    EXPECT_EQ(r[25], 1);
  }
  // Bit 13 is bit 5 of byte 1; past the stream's data the bit reads 0.
  g.Write<u8>(g.Read<u32>(stream) + 1, 0x20);
  g.Write<s32>(stream + 8, 13);
  env.Call(AddressOf(routine::ReadMessageBit4), message, stream, 0u, 0u, 0u);
  EXPECT_EQ(g.Read<u8>(message + 4), 1);
  EXPECT_EQ(g.Read<s32>(stream + 8), 14);
  // The byte is set to 1 first, so the 0 below shows that the read stores a value even without
  // data. Position 64 is the first bit after the eight bytes, and it still advances to 65.
  g.Write<u8>(message + 4, 1);
  g.Write<s32>(stream + 8, 64);
  env.Call(AddressOf(routine::ReadMessageBit4), message, stream, 0u, 0u, 0u);
  EXPECT_EQ(g.Read<u8>(message + 4), 0);
  EXPECT_EQ(g.Read<s32>(stream + 8), 65);
  // Without a listener the record goes nowhere.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  env.Call(AddressOf(routine::WriteMessageBit4), message, stream, 0u, 0u, 0u);
  // Four records from the round trip and two from the reads at bits 13 and 64. The write without a
  // listener adds none.
  EXPECT_EQ(records.size(), 6u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(RegistryHubsTest, SlotAndKeyMessagesWriteTheirPayloadsAndNotifyTheirListeners) {
  std::vector<std::array<u8, 28>> records;
  FakeFunction& listener = RecordingListener(records);
  // Eight slot records, each with the listener's table.
  const u32 slots = env.Alloc(8 * 68);
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * 13, listener.address());
  // The records are 68 bytes apart and start with their table pointer, so each can be called as an
  // object through virtual slot 13.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(slots + 68 * i, vtable);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, slots);
  const u32 message = env.Alloc(16);
  // A slot number travels in four bits: 2 stays 2, 8 stays 8 and -1 becomes 0xF. The number is
  // written whether or not it names a slot; only the notification depends on the range.
  for (const s32 number : {2, 8, -1}) {
    SCOPED_TRACE(number);
    records.clear();
    const u32 stream = Stream(8);
    g.Write<s32>(message + 4, number);
    g.Write<u8>(message + 8, 1);
    env.Call(AddressOf(routine::WriteSlotMessageBit), message, stream, 0u, 0u, 0u);
    Rewind(stream);
    EXPECT_EQ(ReadBit(stream), 1u);
    EXPECT_EQ(ReadU32(stream, 4), static_cast<u32>(number) & 0xF);
    if (number == 2) {
      ASSERT_EQ(records.size(), 1u);
      // The listener is called on the record of the slot that the message names, here the third
      // one, and not on the table's start.
      EXPECT_EQ(listener.calls().back().r[0], slots + 2 * 68);
      EXPECT_EQ(records[0][1], 1);
      EXPECT_EQ(records[0][24], 1);
    } else {
      EXPECT_TRUE(records.empty()) << "slot numbers outside 0-7 notify nobody";
    }
  }
  // The random bit: the generator's low bit, as the record's second value.
  env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Returns(0x7);
  records.clear();
  const u32 stream = Stream(8);
  g.Write<s32>(message + 4, 5);
  env.Call(AddressOf(routine::WriteSlotMessageRandomBit), message, stream, 0u, 0u, 0u);
  Rewind(stream);
  EXPECT_EQ(ReadU32(stream, 4), 5u);
  EXPECT_EQ(ReadBit(stream), 1u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][1], 2);
  EXPECT_EQ(records[0][24], 0);
  EXPECT_EQ(records[0][25], 1);

  // Key messages: the pair first, then the bit; B's listener is the state
  // object's list entry with that key.
  const u32 state = Listener(22, listener);
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  // A null result leaves B without a listener. It must still write its payload, which the loop
  // below checks for both routines.
  FakeFunction& find = env.FakeAt(AddressOf(routine::FindListEntryByKey)).Returns(0);
  const u32 key_message = env.Alloc(16);
  g.Write<u8>(key_message + 4, 1);
  g.Write<u32>(key_message + 8, 0x11223344);
  g.Write<u32>(key_message + 12, 0x55667788);
  records.clear();
  for (const u32 address : {AddressOf(routine::WriteMessageKeyBitA), AddressOf(routine::WriteMessageKeyBitB)}) {
    const u32 s = Stream(16);
    env.Call(address, key_message, s, 0u, 0u, 0u);
    Rewind(s);
    EXPECT_EQ(ReadU32(s, 32), 0x11223344u);
    EXPECT_EQ(ReadU32(s, 32), 0x55667788u);
    EXPECT_EQ(ReadBit(s), 1u);
  }
  ASSERT_EQ(records.size(), 1u) << "B finds no entry with the key";
  ASSERT_EQ(find.calls().size(), 1u);
  EXPECT_EQ(find.calls()[0].r[0], state);
  // The search receives a pointer to the key pair inside the message, not the key's value.
  EXPECT_EQ(find.calls()[0].r[1], key_message + 8);
}

TEST_F(RegistryHubsTest, FortyByteAndKeyPairMessagesWriteTheirFieldsInOrder) {
  const u32 message = env.Alloc(40);
  // Each word holds 0x1000 plus its own offset, so a value read from the stream tells which field
  // it came from.
  for (u32 at = 4; at < 40; at += 4) g.Write<u32>(message + at, 0x1000 + at);
  g.Write<u8>(message + 4, 1);
  g.Write<u8>(message + 36, 0);
  const u32 mixed = Stream(64);
  env.Call(AddressOf(routine::WriteMessageMixed40), message, mixed);
  Rewind(mixed);
  EXPECT_EQ(ReadBit(mixed), 1u);
  // The word at +8 comes after those at +12 and +16, so the stream order differs from the memory
  // order. The bits from +4 and +36 enclose the seven words.
  for (const u32 at : {12u, 16u, 8u, 20u, 24u, 28u, 32u}) EXPECT_EQ(ReadU32(mixed, 32), 0x1000u + at) << at;
  EXPECT_EQ(ReadBit(mixed), 0u);
  const u32 pairs = Stream(64);
  // The byte write to +4 changed the top byte of that word to 1, so it is restored. The word at
  // +36 needs no repair, because the byte written there was a zero over a zero.
  g.Write<u32>(message + 4, 0x1004);
  env.Call(AddressOf(routine::WriteMessagePairs40), message, pairs);
  Rewind(pairs);
  for (u32 at = 4; at < 40; at += 4) EXPECT_EQ(ReadU32(pairs, 32), 0x1000u + at) << at;

  // A key-pair message from keys, then from the state object's nested list.
  const u32 keys = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(keys + 4 * i, 0xA0 + i);
  const u32 pair = env.Alloc(24);
  // The last argument is passed as 0x101 and must end up as a plain 1 in the byte at +20.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::InitKeyPairMessage), pair, keys, 0x101u), pair);
  EXPECT_EQ(g.Read<u32>(pair), guest::script::title::kKeyPairMessage);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(pair + 4 + 4 * i), 0xA0 + i);
  EXPECT_EQ(g.Read<u8>(pair + 20), 1);
  const u32 stream = Stream(32);
  env.Call(AddressOf(routine::WriteKeyPairMessage), pair, stream);
  Rewind(stream);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(stream, 32), 0xA0 + i);
  EXPECT_EQ(ReadBit(stream), 1u);

  const u32 entry = env.Alloc(32);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(entry + 8 + 4 * i, 0xB0 + i);
  FakeFunction& nested = env.FakeAt(AddressOf(routine::GetNestedListEntry)).Returns(entry);
  // The message still holds the keys from 0xA0 on, so the zero shows that they were overwritten.
  // Without a state object the list routine must not be called, since it would get a null list
  // owner.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::InitKeyPairMessageFromList), pair, 1, 2, 0u), pair);
  EXPECT_EQ(g.Read<u32>(pair + 4), 0u) << "no state object: zero keys";
  EXPECT_TRUE(nested.calls().empty());
  const u32 state = env.Alloc(16);
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  env.Call<u32>(AddressOf(routine::InitKeyPairMessageFromList), pair, 1, 2, 1u);
  // The keys come from +8 to +20 of the list entry; its first two words are not copied.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(pair + 4 + 4 * i), 0xB0 + i);
  EXPECT_EQ(g.Read<u8>(pair + 20), 1);
  ASSERT_EQ(nested.calls().size(), 1u);
  EXPECT_EQ(nested.calls()[0].r[0], state);
  EXPECT_EQ(nested.calls()[0].r[1], 1u);
  EXPECT_EQ(nested.calls()[0].r[2], 2u);
  nested.Returns(0);
  // With a state object but no matching entry the result is the same as without one: the 0xB0 key
  // from the previous call is replaced by zero.
  env.Call<u32>(AddressOf(routine::InitKeyPairMessageFromList), pair, 1, 3, 0u);
  EXPECT_EQ(g.Read<u32>(pair + 4), 0u);
}

// ---------------------------------------------------------------------------
// Script world tables.

class WorldTablesTest : public RegistryHubsTest {
 protected:
  // Builds a counted array: the count is in the word before the data and the returned address is
  // that of the data. The top bit of the count word is set on purpose, so a routine that fails to
  // mask it would see a huge count or a negative one.
  u32 CountedWords(std::vector<s32> words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()) | 0x80000000);
    for (size_t i = 0; i < words.size(); ++i) g.Write<s32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  // Large enough for the highest world offset these tests use with it, +868. The entry script and
  // the registry tests need more and allocate their own.
  u32 World() { return env.Alloc(1024); }
};

TEST_F(WorldTablesTest, IndexSpansRunToTheNextGreaterStartOrTheTotal) {
  const u32 world = World();
  // The starts 0, 10 and 25 with the total 40 give 10 - 0 = 10, 25 - 10 = 15 and 40 - 25 = 15.
  g.Write<u32>(world + 376, CountedWords({0, 10, 25}));
  g.Write<s32>(world + 384, 40);
  struct Case {
    s32 index, span;
  };
  for (const Case c : {Case{0, 10}, Case{1, 15}, Case{2, 15}, Case{3, -1} /* past the table */, Case{-1, -1}, Case{1000000, -1}}) {
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::GetIndexedSpan), world, c.index), c.span) << c.index;
  }
  // The total is still 40. For index 2 the start is 0 and the next greater start is 25, found at
  // index 0, so the search covers the whole table and not just the entries after the index. An
  // entry of -1 marks an unused start.
  g.Write<u32>(world + 376, CountedWords({25, -1, 0}));
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::GetIndexedSpan), world, 1), -1) << "an unused start";
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::GetIndexedSpan), world, 2), 25) << "starts in any order";
  env.Call(AddressOf(routine::ResetIndexTable), world);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<s32>(g.Read<u32>(world + 376) + 4 * i), -1);
  EXPECT_EQ(g.Read<s32>(world + 384), 0);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::GetIndexedSpan), world, 0), -1);
  g.Write<u32>(world + 376, 0);
  // A total other than zero, so that the reset without a table visibly clears it.
  g.Write<s32>(world + 384, 9);
  env.Call(AddressOf(routine::ResetIndexTable), world);
  EXPECT_EQ(g.Read<s32>(world + 384), 0) << "without a table only the total is cleared";
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::GetIndexedSpan), world, 0), -1);
}

TEST_F(WorldTablesTest, EntryKeysComeFromTheKeyEntriesAndTheSlotKeys) {
  const u32 world = World();
  const u32 keys = env.Alloc(16);
  // The pattern proves that null entries produce written zeros and do not leave the caller's
  // buffer alone.
  std::memset(g.Host(keys), 0x5A, 16);
  env.Call(AddressOf(routine::CopyEntryKeys), world, keys);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(keys + i), 0u) << "both entries null";
  // The two entries fill a pair each from their words at +48 and +52: `a` gives the first eight
  // bytes of the keys and `b` the last eight.
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  g.Write<u32>(a + 48, 0xA1);
  g.Write<u32>(a + 52, 0xA2);
  g.Write<u32>(b + 48, 0xB1);
  g.Write<u32>(b + 52, 0xB2);
  g.Write<u32>(world + 392, a);
  g.Write<u32>(world + 396, b);
  env.Call(AddressOf(routine::CopyEntryKeys), world, keys);
  EXPECT_EQ(g.Read<u32>(keys), 0xA1u);
  EXPECT_EQ(g.Read<u32>(keys + 12), 0xB2u);
  // A slot key in use goes to its slot; the empty slot takes its entry's key.
  std::memset(g.Host(keys), 0, 16);
  g.Write<u32>(world + 844, 0xC1);
  g.Write<u32>(world + 848, 0xC2);
  g.Write<u32>(world + 852, 0xD1);  // in use, but its slot is negative
  g.Write<s32>(world + 860, 2);
  g.Write<s32>(world + 864, 1);
  // The pair C1, C2 has slot 1, so it goes to keys + 8 and takes the place of b's keys. The pair
  // with D1 has slot -1 and goes nowhere. Slot 0 is left empty and receives A1, A2 from entry `a`.
  g.Write<s32>(world + 868, -1);
  env.Call(AddressOf(routine::FillKeysBySlot), world, keys);
  EXPECT_EQ(g.Read<u32>(keys), 0xA1u);
  EXPECT_EQ(g.Read<u32>(keys + 4), 0xA2u);
  EXPECT_EQ(g.Read<u32>(keys + 8), 0xC1u);
  EXPECT_EQ(g.Read<u32>(keys + 12), 0xC2u);
}

TEST_F(WorldTablesTest, QueuedEventScriptsRunForEachValueThenOnceMoreAndEmptyTheQueue) {
  // 0.5 stands out from the event runs' numbers 0, 2 and 3, so the closing run can be seen to take
  // its first parameter from the title's constant.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  struct Run {
    u32 holder, value;
    float first;
    u8 produced;
  };
  std::vector<Run> runs;
  // A hook that runs inside the evaluation, which lets a case change the queue while it is being
  // worked through.
  std::function<void()> during;
  env.FakeAt(AddressOf(routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    runs.push_back({c.r3.u32, g.Read<u32>(c.r4.u32 + 4), g.Read<float>(c.r5.u32 + 8), g.Read<u8>(c.r4.u32 + 24)});
    if (during) during();
  });
  const u32 world = World();
  const u32 count = guest::core::title::kPendingBatchCount;
  const u32 queue = guest::core::title::kPendingEventBatch;
  env.Call(AddressOf(routine::RunQueuedEventScripts), world);
  EXPECT_TRUE(runs.empty()) << "an empty queue runs nothing";

  g.Write<s32>(count, 3);
  // Queue records are 20 bytes with the value at +4. The middle one gets the value 0 and must be
  // skipped.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(queue + 20 * i + 4, i == 1 ? 0 : 0x70 + i);
  // An event queued by the first run is run too.
  during = [&] {
    if (runs.size() == 1) {
      // The new record goes to index 3 and the count is raised to 4 while the first run is still
      // active. The routine has to read the count again on each pass; a count saved at the start
      // would lose this event.
      g.Write<u32>(queue + 20 * 3 + 4, 0x99);
      g.Write<s32>(count, 4);
    }
  };
  env.Call(AddressOf(routine::RunQueuedEventScripts), world);
  ASSERT_EQ(runs.size(), 4u);
  // The first parameter is the record's position in the queue, so the skipped record leaves a gap:
  // 0, 2, 3. The closing run has the value 0 and the constant 0.5.
  const Run wants[] = {{world + 216, 0x70, 0.0f, 1}, {world + 216, 0x72, 2.0f, 1}, {world + 216, 0x99, 3.0f, 1}, {world + 216, 0, 0.5f, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(runs[i].holder, wants[i].holder) << i;
    EXPECT_EQ(runs[i].value, wants[i].value) << i;
    EXPECT_EQ(runs[i].first, wants[i].first) << i;
    EXPECT_EQ(runs[i].produced, wants[i].produced) << i;
  }
  EXPECT_EQ(g.Read<s32>(count), 0);
  // 2000 bytes are the queue's 100 records of 20 bytes, so the whole queue is cleared and not just
  // the records that were used.
  for (u32 i = 0; i < 2000; i += 4) ASSERT_EQ(g.Read<u32>(queue + i), 0u) << i;

  // A damaged count: at most the queue's 100 records, then the closing run.
  during = nullptr;
  runs.clear();
  for (u32 i = 0; i < 100; ++i) g.Write<u32>(queue + 20 * i + 4, 1);
  // Guards the clearing as well as the loop: with a count of 500 an unbounded clear would write
  // over this word.
  g.Write<u32>(queue + 2000, 0x5A5A5A5A);  // the word after the queue
  g.Write<s32>(count, 500);
  env.Call(AddressOf(routine::RunQueuedEventScripts), world);
  EXPECT_EQ(runs.size(), 101u);
  EXPECT_EQ(g.Read<s32>(count), 0);
  EXPECT_EQ(g.Read<u32>(queue + 2000), 0x5A5A5A5Au);
}

TEST_F(WorldTablesTest, FloatSourcesByMode) {
  // Differs from the fake's 2.5 and from the preset -1, so the output tells which path produced
  // it.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  std::vector<u32> holders;
  u32 context = 0;
  const u32 params = env.Alloc(84);
  for (u32 i = 0; i < 84; i += 4) g.Write<u32>(params + i, 0x50000 + i);
  // The fake compares against the current case's `context`, which the loop assigns before the
  // call. It answers in the first floating-point register, as a guest routine returning a float
  // does.
  FakeFunction& evaluate = env.FakeAt(AddressOf(routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    holders.push_back(c.r3.u32);
    EXPECT_EQ(c.r4.u32, context);
    EXPECT_NE(c.r5.u32, params) << "a copy of the parameters";
    EXPECT_EQ(std::memcmp(g.Host(c.r5.u32), g.Host(params), 84), 0) << "a copy of the parameters";
    c.f[1] = 2.5;
  });
  const u32 object = env.Alloc(128);
  // The low half, 7, is the index in the handle table, and the whole value must equal the word at
  // +68 of the object found there. Adding 0x10000 keeps the index but fails that comparison.
  const u32 handle = 0x00030007;
  g.Write<u32>(object + 68, handle);
  env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * 7, object);
  const u32 holder = env.Alloc(32);
  struct Case {
    const char* name;
    u32 run_mode, mode, source_handle, source_holder;
    u8 produced_before;
    u32 answer;
    float out;  // -1: left alone
    u8 produced_after;
    u32 evaluated;  // the holder evaluated, or 0
  };
  // For a holder and for a live object the answer is the context's produced byte, so the object
  // case returns 0 although it stores 2.5. A failed handle and an unknown mode answer 0 and store
  // the constant. A holder with its low bit set is not evaluated.
  const Case cases[] = {
      {"not running", 0, 0, 0, holder, 1, 0, -1.0f, 1, 0},
      {"holder", 1, 0, 0, holder, 1, 1, 2.5f, 1, holder},
      {"empty holder", 1, 0, 0, 0, 1, 1, -1.0f, 1, 0},
      {"flagged holder", 1, 0, 0, holder | 1, 0, 0, -1.0f, 0, 0},
      {"object", 1, 1, handle, 0, 0, 0, 2.5f, 0, object + 88},
      {"stale handle", 1, 1, handle + 0x10000, 0, 1, 0, 0.25f, 1, 0},
      {"no handle", 1, 1, 0, 0, 1, 0, 0.25f, 1, 0},
      {"produced", 1, 2, 0, 0, 0, 1, -1.0f, 1, 0},
      {"other mode", 1, 3, 0, 0, 1, 0, 0.25f, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holders.clear();
    g.Write<u32>(guest::core::title::kScriptRunMode, c.run_mode);
    const u32 source = env.Alloc(32);
    g.Write<u32>(source + 16, c.mode);
    g.Write<u32>(source + 20, c.source_handle);
    g.Write<u32>(source + 24, c.source_holder);
    context = env.Alloc(28);
    g.Write<u8>(context + 24, c.produced_before);
    const u32 out = env.Alloc(4);
    g.Write<float>(out, -1.0f);
    // Only the low byte is the answer; the rest of the register is not checked.
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::EvaluateFloatSource), source, context, params, out) & 0xFF, c.answer);
    EXPECT_EQ(g.Read<float>(out), c.out);
    EXPECT_EQ(g.Read<u8>(context + 24), c.produced_after);
    EXPECT_EQ(holders, c.evaluated != 0 ? std::vector<u32>{c.evaluated} : std::vector<u32>{});
  }
  EXPECT_FALSE(evaluate.calls().empty());
}

TEST_F(WorldTablesTest, TheCurrentSlotEntryIsTheWordOfTheObjectsPositionInTheWorldRegistry) {
  const u32 slots = env.Alloc(8 * 68);
  // The word at +32 of record i is 0x100 + i, so the result shows which record was used.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(slots + 68 * i + 32, 0x100 + i);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, slots);
  std::vector<s32> objects;
  // Ten objects, two more than there are records, so that one can be listed and still have no
  // record.
  for (s32 i = 0; i < 10; ++i) objects.push_back(static_cast<s32>(env.Alloc(16)));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), u32(objects[2])), 0u) << "no world";
  const u32 world = env.Alloc(6400);
  g.Write<u32>(guest::core::title::kCurrentSession, world);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), u32(objects[2])), 0u) << "no list";
  // The list is the counted array at +84 of the registry, which lies at +6272 in the world. The
  // object's position in it is its record number: objects[7] gives 0x107, and objects[8] is found
  // but has no ninth record.
  g.Write<u32>(world + 6272 + 84, CountedWords(objects));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), u32(objects[2])), 0x102u);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), u32(objects[7])), 0x107u);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), u32(objects[8])), 0u) << "past the eight records";
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::GetCurrentSlotEntry), 0x1234u), 0u) << "not listed";
}

// ---------------------------------------------------------------------------
// Two-level tables.

class BitTablesTest : public WorldTablesTest {
 protected:
  // A counted array of `count` entries of `bytes` each; returns its data.
  u32 Inner(u32 count, u32 bytes) {
    // One word more than the entries need. It stays inside the allocation, so tests can put a
    // guard value right after the data. The flag 0x40000000 in the count word must be masked off
    // by readers, just like the top bit in CountedWords.
    const u32 block = env.Alloc(4 + count * bytes + 4);
    g.Write<u32>(block, count | 0x40000000);
    return block + 4;
  }
  // The word holding an outer array of the given inner arrays.
  u32 Table(std::vector<u32> inners) {
    // The outer array is itself a counted array whose entries are pointers. A zero in `inners`
    // makes a null inner array, which the routines have to accept.
    const u32 outer = Inner(static_cast<u32>(inners.size()), 4);
    for (size_t i = 0; i < inners.size(); ++i) g.Write<u32>(outer + 4 * static_cast<u32>(i), inners[i]);
    const u32 table = env.Alloc(4);
    g.Write<u32>(table, outer);
    return table;
  }
  void PutWide(u32 at, std::u16string_view text) {
    // Writes the text and a zero after it without a bound, so the caller must have room for size +
    // 1 units. One test relies on this to run past an entry.
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), text[i]);
    g.Write<u16>(at + 2 * static_cast<u32>(text.size()), 0);
  }
  std::u16string Wide(u32 at) {
    // Stops at the first zero unit, so the text must be terminated.
    std::u16string text;
    for (u32 i = 0; g.Read<u16>(at + 2 * i) != 0; ++i) text.push_back(g.Read<u16>(at + 2 * i));
    return text;
  }
  void Write(u32 stream, u32 value) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, value, 32, 1u); }
};

TEST_F(BitTablesTest, FloatTablesRoundTripIntoTheTablesOwnExtent) {
  // Three outer arrays written, read into a table of two (the second shorter).
  const u32 a = Inner(2, 4), b = Inner(1, 4), c = Inner(2, 4);
  g.Write<float>(a, 1.5f);
  g.Write<float>(a + 4, -2.0f);
  g.Write<float>(b, 3.25f);
  g.Write<float>(c, 7.0f);
  g.Write<float>(c + 4, 8.0f);
  const u32 stream = Stream(256);
  env.Call(AddressOf(routine::WriteFloatTable), stream, Table({a, b, c}));
  const s32 written = g.Read<s32>(stream + 8);
  Rewind(stream);
  // The stream has three inner arrays of 2, 1 and 2 values, while this table has room for two and
  // for none. The surplus values must still be read and dropped, or the position would not reach
  // `written` and whatever follows in a stream would be misread.
  const u32 x = Inner(2, 4), y = Inner(0, 4);
  g.Write<float>(x + 8, 99.0f);  // the word after x
  env.Call(AddressOf(routine::ReadFloatTable), stream, Table({x, y}));
  EXPECT_EQ(g.Read<float>(x), 1.5f);
  EXPECT_EQ(g.Read<float>(x + 4), -2.0f);
  EXPECT_EQ(g.Read<float>(x + 8), 99.0f);
  EXPECT_EQ(g.Read<u32>(y - 4), 0x40000000u) << "never resized";
  EXPECT_EQ(g.Read<s32>(stream + 8), written) << "every value read";
  // No outer array: only the count 0; a null inner array counts 0.
  const u32 empty = Stream(16);
  const u32 none = env.Alloc(4);
  env.Call(AddressOf(routine::WriteFloatTable), empty, none);
  Rewind(empty);
  EXPECT_EQ(ReadU32(empty, 32), 0u);
  // The zero count is encoded in two bits, and nothing follows it.
  EXPECT_EQ(g.Read<s32>(empty + 8), 2);
  const u32 holes = Stream(16);
  env.Call(AddressOf(routine::WriteFloatTable), holes, Table({0, b}));
  Rewind(holes);
  EXPECT_EQ(ReadU32(holes, 32), 2u);
  EXPECT_EQ(ReadU32(holes, 32), 0u);
  EXPECT_EQ(ReadU32(holes, 32), 1u);
}

TEST_F(BitTablesTest, TextTablesRoundTripAndCutAtTheEntry) {
  const u32 a = Inner(2, 512);
  // An entry is 512 bytes, which is 256 units or 255 characters with their terminator.
  PutWide(a, u"first");
  PutWide(a + 512, u"");
  // A 300-character text runs on into the second entry.
  const u32 b = Inner(2, 512);
  PutWide(b, std::u16string(300, u'x'));
  const u32 stream = Stream(2048);
  env.Call(AddressOf(routine::WriteTextTable), stream, Table({a, b}));
  Rewind(stream);
  const u32 x = Inner(2, 512), y = Inner(1, 512);
  // The old text must be replaced, so an empty text in the stream cannot be treated as nothing to
  // store.
  PutWide(x + 512, u"kept?");
  g.Write<u32>(y + 512, 0x5A5A5A5A);  // the word after y's entry
  env.Call(AddressOf(routine::ReadTextTable), stream, Table({x, y}));
  EXPECT_EQ(Wide(x), u"first");
  EXPECT_EQ(Wide(x + 512), u"") << "an empty text is read as empty";
  EXPECT_EQ(Wide(y), std::u16string(255, u'x')) << "cut to the entry with its terminator";
  EXPECT_EQ(g.Read<u32>(y + 512), 0x5A5A5A5Au);
}

TEST_F(BitTablesTest, DamagedCountsStopAtTheEndOfTheStream) {
  for (const u32 address : {AddressOf(routine::ReadFloatTable), AddressOf(routine::ReadTextTable)}) {
    SCOPED_TRACE(::testing::Message() << std::hex << address);
    const u32 stream = Stream(64);
    // The first value is the outer count and the second the first inner count. Followed literally
    // they would mean billions of reads, so the reader has to stop by the stream's end and not by
    // the counts.
    Write(stream, 0xFFFFFFFF);
    Write(stream, 0xFFFFFFFF);
    for (u32 i = 0; i < 4; ++i) Write(stream, 0x3F800000);
    Rewind(stream);
    const u32 x = Inner(1, 512);
    g.Write<u32>(x, 0x12345678);
    env.Call(address, stream, Table({x}));
    // Floats stop right after the data; a text may still read its count's
    // characters (at most 0xFFFF).
    const s32 bound = address == AddressOf(routine::ReadFloatTable) ? 64 * 8 + 64 : 64 * 8 + 64 + 0xFFFF * 16;
    EXPECT_GE(g.Read<s32>(stream + 8), 64 * 8);
    EXPECT_LT(g.Read<s32>(stream + 8), bound) << "stopped after the data";
    EXPECT_NE(g.Read<u32>(x), 0x12345678u) << "the first value was stored";
    // The table's own count still says one entry; the count from the stream must not be stored
    // into it.
    EXPECT_EQ(g.Read<u32>(x - 4), 0x40000001u);
  }
}

// ---------------------------------------------------------------------------
// Registry listeners.

TEST_F(WorldTablesTest, ListenersAttachWithAReplayOfTheirKindAndNumberTheirEntries) {
  std::vector<u32> replayed;
  FakeFunction& replay = env.AddFake("replay").Does([&](PPCContext& c, u8*) { replayed.push_back(c.r4.u32); });
  // A listener receives the replay through its virtual slot 18, with the id as the second
  // argument.
  const u32 listener = Listener(18, replay);
  // No world: nothing happens and every id is 0.
  env.Call(AddressOf(routine::Class495Attach), listener);
  EXPECT_EQ(g.Read<u8>(listener + 16), 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class495MakeEntryId), listener, 0), 0u);

  const u32 world = env.Alloc(6400);
  const u32 registry = world + 6272;
  g.Write<u32>(guest::core::title::kCurrentSession, world);
  g.Write<u32>(registry + 64, CountedWords({1, 2}));
  // The listed number, 3, is larger than the array's two words on purpose. The replay follows the
  // listed number and gives 0 for the position that the array does not have.
  g.Write<s32>(registry + 56, 3);
  g.Write<u32>(registry + 92, CountedWords({1, 2, 3, 4}));
  env.Call(AddressOf(routine::Class495Attach), listener);
  EXPECT_EQ(g.Read<u8>(listener + 16), 1);
  EXPECT_EQ(replayed, (std::vector<u32>{1, 2, 0})) << "three listed, two in the array";

  replayed.clear();
  const u32 other = Listener(18, replay);
  env.Call(AddressOf(routine::Class437Attach), other);
  // The other class has no separate number here: it replays the array at +92 by that array's own
  // count.
  EXPECT_EQ(replayed, (std::vector<u32>{1, 2, 3, 4}));

  struct Case {
    u32 routine;
    s32 index;
    u32 id;
  };
  // An id is the array's word at the index, and 0 for an index outside it. Index 2 gives 0 for the
  // first class although three entries are listed, because the array bounds the access.
  const Case cases[] = {{AddressOf(routine::Class495MakeEntryId), -1, 0}, {AddressOf(routine::Class495MakeEntryId), 0, 1},
                        {AddressOf(routine::Class495MakeEntryId), 1, 2},  {AddressOf(routine::Class495MakeEntryId), 2, 0},
                        {AddressOf(routine::Class437MakeEntryId), 3, 4},  {AddressOf(routine::Class437MakeEntryId), 4, 0},
                        {AddressOf(routine::Class437MakeEntryId), -5, 0}};
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(c.routine, listener, c.index), c.id) << std::hex << c.routine << " " << c.index;
}

// The listeners' creators: 36 bytes with alignment 4 from the heap's arena,
// the listener base with the owner, then the class's own table; no block, no
// object.
TEST_F(RegistryHubsTest, ListenerCreatorsBuildTheBaseWithTheOwnerUnderTheirOwnTable) {
  u32 block = 0;
  std::vector<std::pair<u32, u32>> requests;
  // The fake notes the size and the alignment and hands out whatever `block` holds at the time, so
  // the test can switch between a failed and a successful allocation.
  FakeFunction& alloc = env.AddFake("alloc").Does([&](PPCContext& c, u8*) {
    requests.emplace_back(c.r4.u32, c.r5.u32);
    c.r3.u64 = block;
  });
  // The heap points to its arena at +40, and the arena allocates through its virtual slot 4.
  const u32 arena = Listener(4, alloc);
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + 40, arena);
  const std::pair<u32, u32> creators[] = {{0x8217B7F8, guest::script::title::kClass495Vtable},
                                          {0x8217BCF8, guest::script::title::kClass437Vtable}};
  for (const auto& [creator, vtable] : creators) {
    block = 0;
    requests.clear();
    // With no memory the creator returns 0 after a single request and must not write through the
    // null block.
    EXPECT_EQ(env.Call<u32>(creator, heap, 0x4444u), 0u) << std::hex << creator;
    EXPECT_EQ(requests, (std::vector<std::pair<u32, u32>>{{36, 4}}));
    block = env.Alloc(36);
    for (u32 at = 0; at < 36; at += 4) g.Write<u32>(block + at, 0xEEEEEEEE);
    ASSERT_EQ(env.Call<u32>(creator, heap, 0x4444u), block) << std::hex << creator;
    // The owner goes to +4, and the words at +20 and +24 start at -1, not zero. The fill value
    // above shows any word the creator leaves out.
    const std::pair<u32, u32> words[] = {{0, vtable}, {4, 0x4444}, {8, 0}, {12, 0}, {20, 0xFFFFFFFF}, {24, 0xFFFFFFFF}, {28, 0}, {32, 0}};
    for (const auto& [at, want] : words) EXPECT_EQ(g.Read<u32>(block + at), want) << std::hex << creator << " +" << at;
    EXPECT_EQ(g.Read<u8>(block + 16), 0u) << "detached";
  }
}

// The parameter object and the matrix snapshot, built over fill bytes: only
// the fields named change, and the snapshot tells whether the other matrix
// is the identity.
TEST_F(RegistryHubsTest, ParameterObjectsAndMatrixSnapshotsSetTheirFields) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  const u32 object = env.Alloc(128);
  for (u32 at = 0; at < 128; at += 4) g.Write<u32>(object + at, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x82179DA8, object), object);
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kParamObjectVtable);
  for (const u32 at : {4u, 8u, 12u, 100u, 104u, 108u, 112u, 116u, 120u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  // The parameters are four floats from +24 on, set from the title's zero constant.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(object + 16 + 8 + 4 * i), 0.0f) << "parameter " << i;
  EXPECT_EQ(g.Read<u8>(object + 124), 1u);
  EXPECT_EQ(g.Read<u8>(object + 125), 0xEEu);

  // The comparison is handed the other matrix and the constant matrix.
  const u32 matrix = env.Alloc(64), identity = env.Alloc(64), other = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) {
    g.Write<float>(matrix + 4 * i, static_cast<float>(i) + 0.25f);
    // Ones at indexes 0, 5 and 10; index 15 stays 0.0, so the matrix compared against has a zero
    // in its last diagonal place.
    g.Write<float>(identity + 4 * i, i % 5 == 0 && i < 15 ? 1.0f : 0.0f);  // as the constants give it
  }
  std::vector<bool> against_constants;
  env.FakeAt(AddressOf(guest::render::routine::Mat44Compare)).Does([&](PPCContext& c, u8*) {
    // The first argument is the matrix to test and the second the constant one. The fake checks
    // the second by content, since the routine may build it anywhere, and answers by address,
    // which makes the result independent of the values.
    against_constants.push_back(std::memcmp(g.Host(c.r4.u32), g.Host(identity), 64) == 0);
    c.r3.u64 = c.r3.u32 == identity ? 1 : 0;
  });
  for (const auto& [compared, same] : {std::pair{identity, 1u}, std::pair{other, 0u}}) {
    const u32 snapshot = env.Alloc(96);
    for (u32 at = 0; at < 96; at += 4) g.Write<u32>(snapshot + at, 0xEEEEEEEE);
    // The arguments after the source matrix fill the word at +12, the half-word at +16 and the
    // byte at +18. The comparison's answer for the last argument goes to +19.
    EXPECT_EQ(env.Call<u32>(0x82179F78, snapshot, matrix, 0x12345678u, 0xABCDu, 0x5Au, compared), snapshot);
    EXPECT_EQ(g.Read<u32>(snapshot), guest::script::title::kMatrixSnapshotVtable);
    EXPECT_EQ(g.Read<u32>(snapshot + 4), matrix);
    EXPECT_EQ(g.Read<u8>(snapshot + 8), 1u);
    EXPECT_EQ(g.Read<u32>(snapshot + 12), 0x12345678u);
    EXPECT_EQ(g.Read<u16>(snapshot + 16), 0xABCDu);
    EXPECT_EQ(g.Read<u8>(snapshot + 18), 0x5Au);
    EXPECT_EQ(g.Read<u8>(snapshot + 19), same);
    EXPECT_EQ(g.Read<u32>(snapshot + 20), 0xEEEEEEEEu) << "the words before the copy are left";
    // The copy takes the last 64 of the 96 bytes, from +32 on. The pointer at +4 still refers to
    // the source matrix itself.
    EXPECT_EQ(std::memcmp(g.Host(snapshot + 32), g.Host(matrix), 64), 0);
  }
  EXPECT_EQ(against_constants, (std::vector<bool>{true, true}));
}

// The entry script: the slot record's number (1-8, -1 without one) as the
// first parameter, the reference to the part that the second argument
// numbers under the object of the game object's +104 handle as the record's
// value (that object's own handle, the part's key in its numbered slots or
// its part array), a produced context, the world's holder at +1108; the local
// entry's id releases the registry first. No world or no game object: nothing.
TEST_F(WorldTablesTest, TheEntryScriptRunsWithTheSlotNumberAndThePartsReference) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  MakeRegistry({1, 1, 1});
  SetLocal(Id(0));
  const u32 records = env.Alloc(8 * 68);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  // A slot record names its entry at +40. Id(1) is in record 2, so its number is 3; Id(0) is in no
  // record, so it gets -1.
  g.Write<u32>(records + 2 * 68 + 40, Id(1));
  const u32 world = env.Alloc(1200), game = env.Alloc(128), root_object = env.Alloc(128), part = env.Alloc(128);
  g.Write<u32>(root_object + 68, 0x00010007);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, root_object);
  g.Write<u32>(game + 104, 0x00010007);
  // With this flag the part number itself becomes the key: 0x10000 + 5. No part 5 has to exist in
  // the part array, which has three entries here.
  g.Write<u8>(root_object + guest::core::kPartFlagsOffset, guest::core::kPartNumberedSlots);
  const u32 parts = env.Alloc(16);
  g.Write<u32>(parts, 3);
  g.Write<u32>(parts + 4 + 4 * 2, part);
  g.Write<u32>(root_object + guest::core::kPartArrayOffset, parts + 4);
  g.Write<u32>(part + offsetof(guest::core::ManagedObject, id_b), 0x00420002);
  constexpr u32 kNumbered = 5, kListed = 2;
  struct Run {
    u32 holder;
    float first;
    u32 key[2];
    u8 produced;
  };
  std::vector<Run> runs;
  env.FakeAt(AddressOf(routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    // The first parameter is at +8 of the parameter block, and the part's reference takes the two
    // words at +68 and +72: the owning object's handle and the part's key.
    runs.push_back({c.r3.u32, g.Read<float>(c.r5.u32 + 8), {g.Read<u32>(c.r5.u32 + 68), g.Read<u32>(c.r5.u32 + 72)}, g.Read<u8>(c.r4.u32 + 24)});
  });
  u32 releases = 0;
  env.FakeAt(AddressOf(routine::ReleaseRegistryIfActive)).Does([&](PPCContext&, u8*) { ++releases; });

  env.Call(0x8217AB90, Id(1), kNumbered);
  EXPECT_TRUE(runs.empty()) << "no world";
  g.Write<u32>(guest::core::title::kCurrentSession, world);
  env.Call(0x8217AB90, Id(1), kNumbered);
  EXPECT_TRUE(runs.empty()) << "no game object";
  g.Write<u32>(guest::core::title::kGameObject, game);

  env.Call(0x8217AB90, Id(1), kNumbered);
  // Without the flag the number is an index in the part array, so part 2 is looked up and its own
  // id, 0x00420002, becomes the key.
  g.Write<u8>(root_object + guest::core::kPartFlagsOffset, 0);
  // Id(0) is the local entry, so this call is the one that releases the registry. The earlier
  // calls used Id(1) and must not.
  env.Call(0x8217AB90, Id(0), kListed);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(releases, 1u) << "only the local entry's id";
  const float firsts[] = {3.0f, -1.0f};
  const u32 keys[] = {0x10000 + kNumbered, 0x00420002};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i].holder, world + 1108) << i;
    EXPECT_EQ(runs[i].first, firsts[i]) << i;
    EXPECT_EQ(runs[i].key[0], 0x00010007u) << i;
    EXPECT_EQ(runs[i].key[1], keys[i]) << i;
    EXPECT_EQ(runs[i].produced, 1u) << i;
  }
}

}  // namespace
}  // namespace corvale::guest::script
