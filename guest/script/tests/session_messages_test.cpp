// The session messages read from streams that their writers filled: key
// tables, state requests and queries, keyed, slot and entry flags and the
// state report; and the records placed by byte counter in a block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/app/tests/net_fixture.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/save/save.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/services/session_state.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Drives the session message handlers against simulated guest memory. The stream tests write a
// payload, set the cursor back and let a handler read it, then compare message fields, session
// state, posted events and the final cursor. Setup builds what they share: a state object, a
// current session with one registered peer, and a fake listener whose calls are kept as events;
// the cases then change a few of these fields. The last two tests use no stream. They place
// records in a block that carries its own byte counter and check addresses, written bytes and
// refusals.
constexpr u32 kService = guest::script::title::kThreadedService;
// The query's table (no address known: none).
constexpr u32 kQueryVtable = guest::script::title::kStateQueryVtable;

// Handlers find the state object and the session through guest globals, not through arguments, so
// a test steers them by changing what setup installed there.
class SessionMessagesTest : public app::net::NetTest {
 protected:
  // Order matters here: the state object must exist before S() is used, and the session must be
  // installed before the peer is put into it.
  void SetUp() override {
    // The service counts as built and idle: the state queries answer from the state object.
    g.Write<u32>(guest::script::title::kThreadedServiceGuard, 1);
    // Clearing comes before the write of the first word below; the other way round the pointer
    // would be wiped.
    std::memset(g.Host(kService), 0, sizeof(app_services::ThreadedService));
    g.Write<u32>(kService, env.Alloc(64));
    state = Zeroed(1024);
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    S().active_flags = kStateActive;
    S().key[0] = 7;
    S().key[1] = 8;
    S().query_word = 0x55;
    listener = &env.AddFake("state listener").Does([this](PPCContext& c, u8* b) { Seen(c, b); });
    // The first word of the state object points to its function table, so a call through
    // kListenerSlot lands in the fake and from there in Seen.
    g.Write<u32>(state, Vtable(kListenerSlot, listener->address()));
    reference = Zeroed(8192);
    g.Write<u32>(guest::core::title::kCurrentSession, reference);
    const u32 session = MakeSession(2, 0x10000 | 0x100);
    Install(session);
    peer = PutPeer(session, 1, kSender);
  }

  // Tests compare untouched fields with 0 and read counters from fresh blocks, so the memory is
  // cleared explicitly instead of relying on what Alloc leaves there.
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // Builds a table of 32 four-byte entries, 128 bytes, with one entry filled. The slot must be
  // below 32; the other entries stay 0, so a call through a wrong slot does not reach the fake.
  u32 Vtable(u32 slot, u32 function) {
    const u32 table = Zeroed(4 * 32);
    g.Write<u32>(table + 4 * slot, function);
    return table;
  }
  // Gives a reference into guest memory, so an assignment through it is what the handler reads
  // next. Valid once setup has filled in the address.
  SessionState& S() { return g.At(Ptr<SessionState>(state)); }
  // Copies the posted record's fields during the call, so later checks do not depend on how long
  // the record lives. The receiver comes from r3 and the record's address from r4; the words at +4
  // and +20 are not captured.
  void Seen(PPCContext& c, u8* b) {
    Guest guest(c, b);
    events.push_back({c.r3.u32, guest.Read<u32>(c.r4.u32), guest.Read<u32>(c.r4.u32 + 8), guest.Read<u32>(c.r4.u32 + 12),
                      guest.Read<u32>(c.r4.u32 + 16), guest.Read<u8>(c.r4.u32 + 24), guest.Read<u8>(c.r4.u32 + 25)});
  }

  // Writers of the payloads.
  void Pair(u32 stream, u32 a, u32 b) {
    // The order of the two writes is the order in which a handler reads a key: first word, then
    // second.
    g.Call(guest::core::routine::BitStreamWriteU32, stream, a, 32, u8{1});
    g.Call(guest::core::routine::BitStreamWriteU32, stream, b, 32, u8{1});
  }
  void Bits(u32 stream, u32 value, s32 width) { g.Call(guest::core::routine::BitStreamWriteU32, stream, value, width, u8{1}); }
  void Bit(u32 stream, u32 bit) { g.Call(guest::core::routine::BitStreamPutBit, stream, static_cast<u8>(bit)); }
  core::BitStream& Stream(u32 stream) { return g.At(Ptr<core::BitStream>(stream)); }
  // Writing and reading share one cursor, so without this a handler would start behind the payload
  // just written.
  void Rewind(u32 stream) { Stream(stream).cursor = 0; }
  // The cursor counts bits and the capacity counts bytes: a stream of 8 bytes is at its end when
  // the cursor is 64. Handlers that decline a message leave the cursor here.
  bool AtEnd(u32 stream) { return Stream(stream).cursor == Stream(stream).capacity * 8; }

  // The field order must match the braces in Seen and in the expected values, as both fill it by
  // position. The sender field holds a peer index, 1 for kSender, or 0xFFFFFFFF for an
  // unregistered sender.
  struct Event {
    u32 listener, code, stream, minus_one, sender;
    u8 bit24, bit25;
    bool operator==(const Event&) const = default;
  };

  static constexpr u32 kSender = 0x10001;  // index 1
  u32 state = 0;
  u32 reference = 0;
  u32 peer = 0;
  FakeFunction* listener = nullptr;
  // Grows with each posted record, so cases that count events clear it first.
  std::vector<Event> events;
};

// The stored word is compared with query_word, 0x55 from setup. Sending 0x56 with flags 0x1 gives
// 0x1 | 0x2 = 0x3, unless the faked state flag answers 1, which leaves 0x1.
TEST_F(SessionMessagesTest, KeyTableStoresTheKeysAndMarksADifferentWord) {
  FakeFunction& flag_set = env.FakeAt(AddressOf(guest::script::routine::IsGlobalStateFlagSet));
  struct Case {
    const char* what;
    u32 value;
    u32 flags_before;
    u32 flag_set;
    u32 flags_after;
  };
  // The third row starts with 0x2 already set and shows that the mark is set rather than toggled.
  const Case cases[] = {
      {"the same word leaves the flags", 0x55, 0x1, 0, 0x1},
      {"a different word sets 0x2", 0x56, 0x1, 0, 0x3},
      {"even when it was set before", 0x56, 0x2, 0, 0x2},
      {"not while the state flag is set", 0x56, 0x1, 1, 0x1},
  };
  for (const Case& c : cases) {
    S().flags = c.flags_before;
    flag_set.Returns(c.flag_set);
    // Starts as a nonzero value so that the clearing done by the handler can be seen in each case.
    g.Write<u16>(peer + kEntryPending, 0xABCD);
    const u32 stream = NewStream(64);
    // The compared word sits between the first and second key, so it has to be written after this
    // pair and before the next.
    Pair(stream, 1, 2);
    Bits(stream, c.value, 32);
    Pair(stream, 3, 4);
    Pair(stream, 5, 6);
    Pair(stream, 7, 8);
    Rewind(stream);
    const u32 message = Zeroed(40);
    KeyTableMessageReceive(g, message, stream, 0, 0, kSender);
    EXPECT_EQ(S().flags, c.flags_after) << c.what;
    EXPECT_EQ(g.Read<u32>(message + 12), c.value);
    // The word at +12 splits the keys: values 1 and 2 lie at +4 and +8, and values 3 to 8 at +16
    // to +36. For i = 2 the offset is 8 + 8 = 16.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(message + (i < 2 ? 4 + 4 * i : 8 + 4 * i)), i + 1) << i;
    // The session takes key A and key B; the sender's pending word is cleared.
    EXPECT_EQ(g.Read<u32>(reference + offsetof(save::SaveSession, identity_keys)), 1u);
    // The second key starts 8 bytes after the first, so its first word is 3, the third number
    // written.
    EXPECT_EQ(g.Read<u32>(reference + offsetof(save::SaveSession, identity_keys) + 8), 3u);
    EXPECT_EQ(g.Read<u32>(reference + offsetof(save::SaveSession, identity_number)), c.value);
    EXPECT_EQ(g.Read<u16>(peer + kEntryPending), 0u) << c.what;
  }
}

// Each of the first four rows spoils one condition and leaves the others good, so a refusal can be
// traced to that condition. The last two rows pass and differ in the net mode byte.
TEST_F(SessionMessagesTest, StateRequestAnswersWithAStateQuery) {
  FakeFunction& flag_b = env.FakeAt(AddressOf(guest::script::routine::IsGlobalStateFlagSetB));
  std::vector<std::vector<u32>> sent;
  // Stands in for the sending routine and copies the registers and the message behind r5 while the
  // call is running, so the comparison needs nothing from the handler afterwards.
  env.FakeAt(AddressOf(guest::app::routine::PackMessage)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 m = c.r5.u32;
    sent.push_back({c.r3.u32, c.r4.u32, guest.Read<u32>(m), guest.Read<u8>(m + 4), guest.Read<u32>(m + 8),
                    guest.Read<u32>(m + 12), guest.Read<u32>(m + 16), guest.Read<u32>(m + 20), guest.Read<u8>(m + 36), c.r6.u32,
                    c.r7.u32});
  });
  struct Case {
    const char* what;
    u32 flag_b;
    u32 sender;
    u32 active;
    u32 word;
    u8 net_mode;
    bool answered;
  };
  const Case cases[] = {
      {"state flag B", 1, kSender, kStateActive, 0x55, 0, false},
      {"unregistered sender", 0, 0x10005, kStateActive, 0x55, 0, false},
      {"inactive state", 0, kSender, 0, 0x55, 0, false},
      {"word +364 zero", 0, kSender, kStateActive, 0, 0, false},
      {"answered, flag 0", 0, kSender, kStateActive, 0x55, 0x1, true},
      {"answered, flag 1", 0, kSender, kStateActive, 0x55, 0x2, true},
  };
  for (const Case& c : cases) {
    sent.clear();
    flag_b.Returns(c.flag_b);
    S().active_flags = c.active;
    S().query_word = c.word;
    // Flags are cleared because they reach the query's byte at +36, which the expected list has as
    // 0.
    S().flags = 0;
    g.Write<u8>(guest::script::title::kNetModeByte, c.net_mode);
    StateRequestMessageReceive(g, Zeroed(8), NewStream(8), 0, 0, c.sender);
    // Stops the test on a wrong count, since the first sent entry is indexed below.
    ASSERT_EQ(sent.size(), c.answered ? 1u : 0u) << c.what;
    if (!c.answered) continue;
    // Follows the order of the capture: two registers, the message fields, then r6 and r7. The
    // flag is bit 0x2 of the net mode, so 0x1 gives 0 and 0x2 gives 1; 7 and 8 are the state's
    // key.
    const std::vector<u32> expected = {peer, kStateChannel, kQueryVtable, (c.net_mode & 2) != 0 ? 1u : 0u, 0x55, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(sent[0], expected) << c.what;
  }
}

// Runs the builder first with no state object and then with one. In both runs the output starts as
// 0xEE bytes, so a field the builder forgot would show up as that pattern instead of a plausible
// zero.
TEST_F(SessionMessagesTest, StateQueryFillsFromTheStateObject) {
  const u32 out = env.Alloc(40);
  std::memset(g.Host(out), 0xEE, 40);
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::BuildStateQuery), out, 1u), out);
  EXPECT_EQ(g.Read<u32>(out), kQueryVtable);
  EXPECT_EQ(g.Read<u8>(out + 4), 1u);
  // Starts at 8 because bytes 5 to 7, between the flag and the first word, are not part of the
  // check.
  for (u32 at = 8; at < 37; ++at) EXPECT_EQ(g.Read<u8>(out + at), 0u) << "without a state object only the flag: " << at;

  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  const u32 member = Zeroed(64);
  g.Write<u32>(member + kMemberKey, 0x11);
  g.Write<u32>(member + kMemberKey + 4, 0x12);
  // Fills the second member and leaves the first at 0, so one build covers both an absent and a
  // present member.
  S().members[1] = member;
  for (const u32 flags : {0x0u, 0x1u}) {
    std::memset(g.Host(out), 0xEE, 40);
    S().flags = flags;
    env.Call(AddressOf(guest::script::routine::BuildStateQuery), out, 0u);
    EXPECT_EQ(g.Read<u32>(out + 8), 0x55u);
    // The first key word is at the lower address and so forms the high half of the 64-bit read: 7
    // << 32 | 8.
    EXPECT_EQ(g.Read<u64>(out + 12), (u64{7} << 32) | 8);
    EXPECT_EQ(g.Read<u64>(out + 20), 0u) << "an absent member gives a zero key";
    // The member's key is copied with flags 0x1 only. With flags 0 the field is zero although the
    // member is present.
    EXPECT_EQ(g.Read<u64>(out + 28), flags != 0 ? (u64{0x11} << 32) | 0x12 : 0u) << flags;
    EXPECT_EQ(g.Read<u8>(out + 36), flags);
  }
}

// Both message kinds carry a key and a bit. The keyed form compares the key with the state
// object's own and posts to that object; the entry form looks for a member with the key and posts
// to the member, provided it is listening.
TEST_F(SessionMessagesTest, KeyedAndEntryFlagsPostToTheirListeners) {
  // The member entry with key {3, 4} listens when bit 0 of its +100 is set.
  FakeFunction& entry_listener = env.AddFake("entry listener").Does([this](PPCContext& c, u8* b) { Seen(c, b); });
  const u32 entry = Zeroed(128);
  g.Write<u32>(entry, Vtable(kListenerSlot, entry_listener.address()));
  g.Write<u32>(entry + kMemberKey, 3);
  g.Write<u32>(entry + kMemberKey + 4, 4);
  S().members[0] = entry;
  struct Case {
    const char* what;
    bool entry_message;
    u32 a, b;
    u32 entry_bit;
    u32 active;
    u32 sender;
    bool posted;
  };
  // The inactive rows keep a matching key, so the missing event comes from the state alone. An
  // unregistered sender is no reason to decline a keyed flag.
  const Case cases[] = {
      {"keyed: equal key", false, 7, 8, 0, kStateActive, kSender, true},
      {"keyed: first word differs", false, 6, 8, 0, kStateActive, kSender, false},
      {"keyed: second word differs", false, 7, 9, 0, kStateActive, kSender, false},
      {"keyed: inactive", false, 7, 8, 0, 0, kSender, false},
      {"keyed: unregistered sender still posts", false, 7, 8, 0, kStateActive, 0x10007, true},
      {"entry: found and listening", true, 3, 4, 1, kStateActive, kSender, true},
      {"entry: not listening", true, 3, 4, 0, kStateActive, kSender, false},
      {"entry: no such member", true, 3, 5, 1, kStateActive, kSender, false},
      {"entry: inactive", true, 3, 4, 1, 0, kSender, false},
  };
  for (const Case& c : cases) {
    events.clear();
    S().active_flags = c.active;
    g.Write<u32>(entry + 100, c.entry_bit);
    const u32 stream = NewStream(24);
    Pair(stream, c.a, c.b);
    Bit(stream, 1);
    // Taken before the extra bits are added, so an accepted message can be checked for stopping
    // exactly at its own end, not at the end of the stream.
    const s32 message_end = Stream(stream).cursor;
    Bits(stream, 0x3FF, 10);  // what follows the message
    Rewind(stream);
    const u32 message = Zeroed(16);
    if (c.entry_message) {
      EntryFlagMessageReceive(g, message, stream, 0, 0, c.sender);
    } else {
      KeyedFlagMessageReceive(g, message, stream, 0, 0, c.sender);
    }
    if (!c.posted) {
      EXPECT_TRUE(events.empty()) << c.what;
      EXPECT_TRUE(AtEnd(stream)) << c.what << ": a declined message is skipped to its end";
      continue;
    }
    const u32 to = c.entry_message ? entry : state;
    // The final two fields are the record's bytes at +24 and +25. Both are 1 here; the slot flags
    // below post a 0 at +24 and put the message's bit at +25.
    const Event expected{to, kEventKeyedFlag, stream, 0xFFFFFFFF, c.sender == kSender ? 1u : 0xFFFFFFFF, 1, 1};
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0], expected) << c.what;
    EXPECT_EQ(g.Read<u8>(message + 4), 1u);
    EXPECT_EQ(Stream(stream).cursor, message_end) << c.what;
  }
}

// The index travels in 4 bits and can therefore be 0 to 15, while events are posted for 0 to 7.
// The values tried are both ends of the accepted range and both ends of the refused one.
TEST_F(SessionMessagesTest, SlotFlagsPostOnlyForSlotsZeroToSeven) {
  FakeFunction& slot_listener = env.AddFake("slot listener").Does([this](PPCContext& c, u8* b) { Seen(c, b); });
  const u32 slots = Zeroed(kSlotEntrySize * kSlotEntries);
  const u32 table = Vtable(kSlotListenerSlot, slot_listener.address());
  // The entries share one function table, so it is the receiver's address in the event that tells
  // which slot was picked.
  for (u32 i = 0; i < kSlotEntries; ++i) g.Write<u32>(slots + kSlotEntrySize * i, table);
  for (const u32 index : {0u, 7u, 8u, 15u}) {
    for (const u32 bit : {0u, 1u}) {
      events.clear();
      const u32 stream = NewStream(8);
      Bits(stream, index, 4);
      Bit(stream, bit);
      // Unlike a declined keyed flag, a refused index still leaves the cursor here, right behind
      // the payload, so a following message could be read.
      const s32 written = Stream(stream).cursor;
      Rewind(stream);
      const u32 message = Zeroed(8);
      SlotFlagMessageReceive(g, message, stream, 0, 0, kSender, slots);
      EXPECT_EQ(g.Read<u32>(message + 4), index);
      EXPECT_EQ(Stream(stream).cursor, written) << "the payload is read whatever the index";
      if (index > 7) {
        EXPECT_TRUE(events.empty()) << index;
        continue;
      }
      const Event expected{slots + kSlotEntrySize * index, kEventSlotFlag, stream, 0xFFFFFFFF, 1, 0, static_cast<u8>(bit)};
      ASSERT_EQ(events.size(), 1u) << index;
      EXPECT_EQ(events[0], expected) << index;
    }
  }
  // Index 8 and above cover the signed test too: a 4-bit read gives no negative word.
  // While the session is inactive the message is skipped unread.
  S().active_flags = 0;
  const u32 stream = NewStream(8);
  SlotFlagMessageReceive(g, Zeroed(8), stream, 0, 0, kSender, slots);
  EXPECT_TRUE(AtEnd(stream));
  // Needs no clearing first: the loop's last pass used index 15, which posted nothing.
  EXPECT_TRUE(events.empty());
}

// Reads the fields back by hand in the order they were written, which differs from their order in
// the message: the word for +24 comes before the one for +16.
TEST_F(SessionMessagesTest, StateReportIsReadBackAsWritten) {
  for (const u32 word : {0u, 1u, 2u}) {
    for (const u8 byte20 : {u8{0}, u8{1}}) {
      // Primed again for each combination, because a report with word 1 and byte +20 set clears
      // it.
      g.Write<u16>(peer + kEntryPending, 0xABCD);
      const u32 message = Zeroed(32);
      g.Write<u32>(message + 4, word);
      g.Write<u32>(message + 8, 0x1234);
      g.Write<u32>(message + 12, 0x5678);
      g.Write<u8>(message + 20, byte20);
      g.Write<u8>(message + 21, 1);
      g.Write<float>(message + 28, 2.5f);
      const u32 stream = NewStream(64);
      StateReportMessageWrite(g, message, stream, 0, 0, kSender);
      const s32 written = Stream(stream).cursor;
      Rewind(stream);
      // The lowest bit of the word goes out first. Word 2 therefore sends 0 and ends after that
      // one bit, the same as word 0.
      EXPECT_EQ(core::ReadRawBit(g, Ptr<core::BitStream>(stream)), word & 1);
      if (word != 1) {
        EXPECT_EQ(written, 1) << word;
        EXPECT_EQ(g.Read<u16>(peer + kEntryPending), 0xABCDu);
        continue;
      }
      EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0x1234u);
      EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0x5678u);
      EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0u) << "no target at +24";
      EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0u) << "no target at +16";
      EXPECT_EQ(core::ReadRawBit(g, Ptr<core::BitStream>(stream)), byte20);
      EXPECT_EQ(core::ReadRawBit(g, Ptr<core::BitStream>(stream)), 1u);
      const u32 f = env.Alloc(4);
      g.Call(guest::core::routine::BitStreamReadFloat, stream, f, u8{1});
      EXPECT_EQ(g.Read<float>(f), 2.5f);
      // Equal cursors show that the reads above took up the whole report, with no bit left over.
      EXPECT_EQ(Stream(stream).cursor, written);
      EXPECT_EQ(g.Read<u16>(peer + kEntryPending), byte20 != 0 ? 0u : 0xABCDu);
    }
  }
}

// A payload cut at every length reads as if the bytes past its end were zero.
TEST_F(SessionMessagesTest, CutPayloadsReadNothingPastTheirData) {
  const u32 full = NewStream(64);
  Pair(full, 1, 2);
  Bits(full, 0x56, 32);
  Pair(full, 3, 4);
  Pair(full, 5, 6);
  Pair(full, 7, 8);
  // Rounds the bit count up to whole bytes, so a payload of 9 bits counts as 2 bytes and its last
  // bit is not lost.
  const s32 bytes = (Stream(full).cursor + 7) / 8;
  // Receives the first length bytes of the full payload with a chosen byte behind the cut.
  // Lowering the capacity after the copy is what makes the cut; results for 0xFF and 0x00 must
  // agree.
  auto receive = [&](s32 length, u8 tail) {
    const u32 stream = NewStream(64, tail);
    std::memcpy(g.Host(Stream(stream).buffer), g.Host(Stream(full).buffer), static_cast<size_t>(length));
    Stream(stream).capacity = length;
    const u32 message = Zeroed(40);
    KeyTableMessageReceive(g, message, stream, 0, 0, kSender);
    std::vector<u8> fields(g.Host(message), g.Host(message) + 40);
    return fields;
  };
  for (s32 length = 0; length <= bytes; ++length) {
    EXPECT_EQ(receive(length, 0xFF), receive(length, 0x00)) << length;
  }
  // Flags in the same way: a keyed flag cut inside its key or before its bit.
  for (s32 length = 0; length <= 9; ++length) {
    auto keyed = [&](u8 tail) {
      const u32 stream = NewStream(16, tail);
      const u32 writer = NewStream(16);
      Pair(writer, 7, 8);
      Bit(writer, 1);
      std::memcpy(g.Host(Stream(stream).buffer), g.Host(Stream(writer).buffer), static_cast<size_t>(length));
      Stream(stream).capacity = length;
      // The number of events is part of the compared result, so it has to start from zero for both
      // tail bytes.
      events.clear();
      const u32 message = Zeroed(16);
      KeyedFlagMessageReceive(g, message, stream, 0, 0, kSender);
      return std::vector<u32>{g.Read<u32>(message + 4), g.Read<u32>(message + 8), g.Read<u32>(message + 12),
                              static_cast<u32>(events.size())};
    };
    EXPECT_EQ(keyed(0xFF), keyed(0x00)) << length;
  }
}

// ---------------------------------------------------------------------------
// Records placed by byte counter.

TEST_F(SessionMessagesTest, PlacedRecordsAdvanceTheCounterAndStopAtTheBlockEnd) {
  // The counter is raised by the record's size first, and the result is the block plus the new
  // counter. From 0 a 24-byte record thus lands at +24 and the next at +48.
  const u32 block = Zeroed(1204);
  EXPECT_EQ(PlaceRecordD(g, block, 0xD), block + 24);
  EXPECT_EQ(PlaceRecordD(g, block, 0xD), block + 48);
  EXPECT_EQ(g.Read<u32>(block + kPlacementCounter), 48u);

  // Fills 1200 bytes with a pattern so that bytes a record leaves alone can be told from bytes it
  // sets to 0. The counter word lies behind the filled part and is reset separately.
  std::memset(g.Host(block), 0xAB, 1200);
  g.Write<u32>(block + kPlacementCounter, 0);
  const u32 b = PlaceRecordB(g, block, 0xB);
  ASSERT_EQ(b, block + 40);
  EXPECT_EQ(g.Read<u32>(b), 0xBu);
  EXPECT_EQ(g.Read<u32>(b + 12), 0xABABABABu) << "+12 is left as it was";
  for (const u32 at : {4u, 8u, 16u, 20u, 24u, 28u, 32u, 36u}) EXPECT_EQ(g.Read<u32>(b + at), 0u) << at;

  const u32 a = PlaceRecordA(g, block, 0xA);
  // The step is the size of the record being placed: 40 for the first, then 32, so this one is at
  // 72 and the next, again 40, at 112.
  ASSERT_EQ(a, block + 40 + 32);
  EXPECT_EQ(g.Read<u32>(a + 4), 1u);
  EXPECT_EQ(g.Read<u64>(a + 8), 0u);
  EXPECT_EQ(g.Read<u32>(a + 16), 0u);
  EXPECT_EQ(g.Read<u16>(a + 20), 0u);
  EXPECT_EQ(g.Read<u32>(a + 24), 0u);
  EXPECT_EQ(g.Read<float>(a + 28), g.Read<float>(guest::core::title::kFloatZero));
  EXPECT_EQ(g.Read<u8>(a + 22), 0xABu) << "bytes not listed are not written";

  const u32 c = PlaceRecordC(g, block, 0xC);
  ASSERT_EQ(c, block + 40 + 32 + 40);
  EXPECT_EQ(g.Read<u8>(c + 4), 0u);
  EXPECT_EQ(g.Read<u8>(c + 5), 0xABu);
  EXPECT_EQ(g.Read<u8>(c + 36), 0u);

  // A record that would end past the counter word is refused: 0, the counter unchanged.
  g.Write<u32>(block + kPlacementCounter, 1200 - 48);
  EXPECT_EQ(PlaceRecordD(g, block, 0xD), block + 1200 - 24) << "ends at +1200 exactly";
  EXPECT_EQ(PlaceRecordD(g, block, 0xD), 0u);
  EXPECT_EQ(g.Read<u32>(block + kPlacementCounter), 1200u - 24);
  // Adding 24 to this value in 32 bits gives 8, which would pass a plain comparison with the
  // block's end.
  g.Write<u32>(block + kPlacementCounter, 0xFFFFFFF0);
  EXPECT_EQ(PlaceRecordD(g, block, 0xD), 0u) << "a counter that would wrap";
}

// The first place in each buffer is one record size in. Eleven 96-byte records take +96 to +1152,
// and a twelfth would end at 1248, past 1200.
TEST_F(SessionMessagesTest, ArenasHoldElevenRecordsAndNamedMessagesFitTheirBuffer) {
  const u32 arena = Zeroed(1204);
  for (u32 i = 0; i < 11; ++i) {
    // Alternating the two kinds shows that they use the same counter and the same step.
    const u32 r = i % 2 == 0 ? CreateArenaRecordA(g, arena, 0xA) : CreateArenaRecordB(g, arena, 0xB);
    ASSERT_EQ(r, arena + 96 + 96 * i) << i;
  }
  EXPECT_EQ(CreateArenaRecordA(g, arena, 0xA), 0u) << "the twelfth is refused";
  EXPECT_EQ(CreateArenaRecordB(g, arena, 0xB), 0u);
  EXPECT_EQ(g.Read<u32>(arena + kPlacementCounter), 96u * 11);
  const u32 rb = arena + 96 + 96;
  EXPECT_EQ(g.Read<u32>(rb), 0xBu);
  EXPECT_EQ(g.Read<u16>(rb + 16), 0xFFFFu);
  EXPECT_EQ(g.Read<u8>(rb + 18), 0u);
  EXPECT_EQ(g.Read<u8>(rb + 19), 1u);

  const u32 buffer = Zeroed(1204);
  std::memset(g.Host(buffer), 0xAB, 1200);
  g.Write<u32>(buffer + kPlacementCounter, 0);
  u32 placed = 0;
  u32 last = 0;
  // Runs until creation answers 0. The seventeenth message starts at 1088 and ends at 1152; an
  // eighteenth would end at 1216 and is refused.
  for (u32 m; (m = NamedMessageCreate(g, buffer, 0x5)) != 0; ++placed) last = m;
  EXPECT_EQ(placed, 17u) << "64-byte messages from +64 up to +1152";
  EXPECT_EQ(last, buffer + 64 * 17);
  EXPECT_EQ(g.Read<u32>(last), 0x5u);
  EXPECT_EQ(g.Read<u8>(last + 4), 0u) << "an empty name";
  EXPECT_EQ(g.Read<u32>(last + 4 + 36), 0u) << "length and key";
  EXPECT_EQ(g.Read<u8>(last + 44), 0u);
  EXPECT_EQ(g.Read<u64>(last + 48), 0u);
  EXPECT_EQ(g.Read<u32>(last + 56), 0xABABABABu);
  EXPECT_EQ(g.Read<u32>(last + 60), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
