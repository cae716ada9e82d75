// Session records in bit streams: the states of a handle array's targets,
// written and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "guest/app/net/net.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/services/session_state.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Checks session records in bit streams by writing one, setting the cursor back to 0 and reading
// it again, so that both the values and the number of bits used are compared. Objects live in
// simulated guest memory and are mostly named by handles, while fake functions in their slots or
// at routine addresses log the calls. A read that is declined or cannot continue moves the cursor
// to the stream's end, and the tests take that position as its sign. The gate, missing-target and
// free checks work without a stream.
class SessionRecordsTest : public testing::ObjectWorldTest {
 protected:
  // The capacity is in bytes and the data is cleared first, so bits that no writer touched read as
  // 0. The result is the address of the stream structure, not of its data.
  u32 NewStream(s32 capacity) {
    const u32 data = env.Alloc(static_cast<u32>(capacity));
    std::memset(g.Host(data), 0, static_cast<u32>(capacity));
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    app::net::InitStream(g, stream, data, capacity);
    return stream;
  }
  core::BitStream& S(u32 stream) { return g.At(Ptr<core::BitStream>(stream)); }
  // The array routines take the address of a word that holds the array's address. Passing 0 here
  // makes a valid slot with no array behind it.
  u32 Slot(u32 array) {
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, array);
    return slot;
  }
  // A live object with the given elements at +92.
  u32 Parent(u32 index, const std::vector<u32>& children = {}, std::initializer_list<std::pair<u32, FakeFunction*>> slots = {}) {
    // The result is a handle and not the object's address. An empty child list still gets an array
    // with count 0 at +92, so the count is written for it too.
    const u32 object = Object(slots);
    g.Write<u32>(object + 92, Counted(children));
    return Live(object, index);
  }
  // Bits as written: the compact count, then the presence bits and what follows.
  s32 CountBits(u32 n) {
    // Measures the width of a count by writing it to a scratch stream, so the expected lengths
    // below do not hard-code how many bits the compact form takes.
    const u32 stream = NewStream(16);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 32, u8{1});
    return S(stream).cursor;
  }
};

// A stream holds the count, then one presence bit per element, and behind a set bit the target's
// own element count. A zero or dead handle is written as a clear bit.
TEST_F(SessionRecordsTest, HandleArrayStatesRoundTrip) {
  // Missing and empty arrays write the count 0 alone.
  for (const u32 array : {0u, Counted({})}) {
    const u32 stream = NewStream(16);
    WriteHandleArrayStates(g, stream, Slot(array));
    EXPECT_EQ(S(stream).cursor, CountBits(0));
  }

  // Live targets without children, a zero and a dead handle (one 0 bit each).
  const u32 a = Parent(10);
  const u32 b = Parent(11);
  // The added bit lies above the low 17 bits, so the low part still equals that of a, yet the
  // handle no longer names a live object.
  const u32 dead = a + (1u << 17);
  const u32 array = Counted({a, 0, dead, b});
  const u32 stream = NewStream(64);
  WriteHandleArrayStates(g, stream, Slot(array));
  const s32 written = S(stream).cursor;
  // The count 4, four presence bits, and for a and b an element count of 0 each. The other two
  // handles add nothing beyond their bit.
  EXPECT_EQ(written, CountBits(4) + 4 + 2 * CountBits(0));
  struct Case {
    const char* what;
    std::vector<u32> local;
    s32 end;  // -1: the capacity
  };
  // In the second row the last element's bit is set but the local handle is 0, so the count behind
  // it stays unread and the cursor stops that much earlier. In the third row the set bit of b
  // meets a local array of two, and the reader gives up.
  const Case cases[] = {
      {"the same array", {a, 0, dead, b}, written},
      {"a present element with a zero local handle reads nothing more", {a, 0, dead, 0}, written - CountBits(0)},
      {"a present element past the local count ends the read", {a, 0}, -1},
  };
  for (const Case& c : cases) {
    // The same written stream serves the three rows, so the cursor has to return to the start each
    // time.
    S(stream).cursor = 0;
    ReadHandleArrayStates(g, stream, Slot(Counted(c.local)));
    EXPECT_EQ(S(stream).cursor, c.end < 0 ? S(stream).capacity * 8 : c.end) << c.what;
  }
  // Absent elements past the local count cost their bit alone.
  const u32 short_stream = NewStream(64);
  // The two trailing zeros are clear bits. A reader with one local element can pass over them,
  // because a clear bit has nothing behind it.
  WriteHandleArrayStates(g, short_stream, Slot(Counted({a, 0, 0})));
  const s32 short_written = S(short_stream).cursor;
  S(short_stream).cursor = 0;
  ReadHandleArrayStates(g, short_stream, Slot(Counted({a})));
  EXPECT_EQ(S(short_stream).cursor, short_written);
  S(short_stream).cursor = 0;
  ReadHandleArrayStates(g, short_stream, Slot(0));
  EXPECT_EQ(S(short_stream).cursor, S(short_stream).capacity * 8) << "no local array: a's set bit ends the read";
}

TEST_F(SessionRecordsTest, EachTargetsElementArrayCodesItsOwnStatesAndADisagreementEndsTheRead) {
  // A target's +92 array holds its elements; each writes and reads its own
  // state (slots 13 and 14) behind its presence bit.
  FakeFunction& writer = env.AddFake("element write").Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Call(guest::core::routine::BitStreamWriteU32, c.r4.u32, 0x2Au, 8, u8{0});
  });
  u32 read_back = 0;
  FakeFunction& reader = env.AddFake("element read").Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 out = env.Alloc(4);
    guest.Call(guest::core::routine::BitStreamReadU32, c.r4.u32, out, 8, u8{0});
    read_back = guest.Read<u32>(out);
  });
  const u32 element = Object({{13, &writer}, {14, &reader}});
  // One real element and one 0, so the inner array shows both a set and a clear presence bit.
  const u32 target = Parent(21, {element, 0});
  const u32 stream = NewStream(64);
  WriteHandleArrayStates(g, stream, Slot(Counted({target})));
  ASSERT_EQ(writer.calls().size(), 1u);
  EXPECT_EQ(writer.calls()[0].r[0], element);
  const s32 written = S(stream).cursor;
  // Outer count 1, the target's bit, inner count 2, the element's bit, its 8 bits of state, and
  // the clear bit of the empty element.
  EXPECT_EQ(written, CountBits(1) + 1 + CountBits(2) + 1 + 8 + 1);

  S(stream).cursor = 0;
  ReadHandleArrayStates(g, stream, Slot(Counted({target})));
  ASSERT_EQ(reader.calls().size(), 1u);
  EXPECT_EQ(reader.calls()[0].r[0], element);
  EXPECT_EQ(read_back, 0x2Au);
  EXPECT_EQ(S(stream).cursor, written);
  // An element count that differs from the target's own ends the read.
  const u32 other = Parent(22, {0, 0, 0});
  S(stream).cursor = 0;
  ReadHandleArrayStates(g, stream, Slot(Counted({other})));
  EXPECT_EQ(S(stream).cursor, S(stream).capacity * 8);
  EXPECT_EQ(reader.calls().size(), 1u);
}

// Covers a writer that turns a handle into a group and a reader that fills one of eight slots. The
// two share no data.
TEST_F(SessionRecordsTest, ObjectGroupsAndSlotRecords) {
  const u32 object = Object();
  g.Write<u8>(object + 150, 7);
  // The two words have no bit in common and come back combined as 0x33, followed by the byte at
  // +150.
  g.Write<u32>(object + 48, 0x30);
  g.Write<u32>(object + 52, 0x03);
  const u32 handle = Live(object, 30);
  for (const u32 h : {handle, 0u}) {
    const u32 record = env.Alloc(8);
    g.Write<u32>(record + 4, h);
    const u32 stream = NewStream(16);
    PackObjectGroup(g, record, stream);
    S(stream).cursor = 0;
    EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), h != 0 ? 0x33u : 0u);
    EXPECT_EQ(app::net::ReadStreamBits(g, stream, 8, true), h != 0 ? 7u : 0u) << "a zero handle writes group 0";
  }

  FakeFunction& query = env.FakeAt(AddressOf(guest::script::routine::QueryGlobalStateObject));
  FakeFunction& evaluate = env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatParams));
  // Eight slots of 68 bytes. In a slot the text is at +12, the id at +32 and the changed flag at
  // +52.
  const u32 table = env.Alloc(68 * 8);
  std::memset(g.Host(table), 0, 68 * 8);
  struct Case {
    const char* what;
    u32 active;
    u32 id;
    u32 index;
    s32 id_before;
    s32 id_after;
    u8 changed_after;
  };
  // An id equal to the stored one leaves the changed flag at 0, though the text is still stored
  // and the parameters still evaluated. Index 8 is the first one outside the table.
  const Case cases[] = {
      {"a new id", 1, 9, 3, 4, 9, 1},
      {"the same id leaves the changed flag", 1, 9, 3, 9, 9, 0},
      {"slot 7", 1, 2, 7, 0, 2, 1},
      {"slot 8 updates nothing", 1, 2, 8, 0, 0, 0},
      {"inactive: skipped", 0, 2, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::memset(g.Host(table), 0, 68 * 8);
    // The previous id goes into all eight slots, so a case works whichever index it uses.
    for (u32 i = 0; i < 8; ++i) g.Write<s32>(table + 68 * i + 32, c.id_before);
    query.Returns(c.active);
    evaluate.Returns(0);
    // The fake keeps its calls across cases, so the check compares the growth from here and not
    // the total.
    const size_t calls = evaluate.calls().size();
    const u32 stream = NewStream(64);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, c.id, 5, u8{1});
    g.Call(guest::core::routine::BitStreamWriteU32, stream, c.index, 5, u8{1});
    // This writer takes the address of the reference first and the stream second, unlike the
    // writers around it.
    g.Call(guest::core::routine::BitStreamWriteObjectRef, env.Alloc(4), stream);
    g.Call(guest::core::routine::BitStreamWriteString, stream, env.AddText("slot"));
    S(stream).cursor = 0;
    const u32 record = env.Alloc(40);
    std::memset(g.Host(record), 0, 40);
    UnpackSlotRecord(g, record, stream, table);
    // For index 8 the mask gives slot 0, so the check would notice an index that wrapped round to
    // the first slot.
    const u32 slot = table + 68 * (c.index & 7);
    EXPECT_EQ(g.Read<s32>(slot + 32), c.id_after) << c.what;
    EXPECT_EQ(g.Read<u8>(slot + 52), c.changed_after) << c.what;
    const bool updated = c.active != 0 && c.index < 8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(slot + 12))), updated ? "slot" : "") << c.what;
    EXPECT_EQ(evaluate.calls().size(), calls + (updated ? 1 : 0)) << c.what;
    if (c.active == 0) {
      EXPECT_EQ(S(stream).cursor, S(stream).capacity * 8) << c.what;
    }
  }
}

TEST_F(SessionRecordsTest, ObjectStatesQueryRecordsAndRunThenFree) {
  std::vector<RegistryRecord> handed;  // copied while the record is on the stack
  // Copies the record inside the call; the checks after packing look at the copy.
  FakeFunction& state_slot = env.AddFake("slot 18").Does([&](PPCContext& c, u8*) {
    handed.push_back(g.At(Ptr<RegistryRecord>(c.r4.u32)));
  });
  const u32 object = Object({{18, &state_slot}});
  const u32 entry = env.Alloc(64);
  // Answers with an entry for the id 0x1299 alone, the one passed to the packing call below.
  env.FakeAt(AddressOf(guest::app::routine::Lookup), "lookup").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == 0x1299 ? entry : 0;
  });
  g.Write<u32>(object + 48, 0x50);
  g.Write<u32>(object + 52, 0x05);
  const u32 other = Object();
  g.Write<u32>(other + 48, 0x100);
  g.Write<u32>(other + 52, 0x001);
  // The second object is reached through this handle. Its two words combine to 0x101, which cannot
  // be confused with the first object's 0x55.
  g.Write<u32>(object + 88, Live(other, 32));
  const u32 handle = Live(object, 31);
  struct Case {
    const char* what;
    u32 handle;
    u8 group;
    u8 value;
    u32 flags;
    bool written;
  };
  // The group bytes 127 and 128 sit on both sides of the limit: 127 is written, while 128 and 200
  // are refused, as is a handle that is no longer live.
  const Case cases[] = {
      {"a dead handle", handle + (1u << 17), 7, 1, 0, false},
      {"group byte 200", handle, 200, 1, 0, false},
      {"group byte 128", handle, 128, 1, 0, false},
      {"plain flags", handle, 127, 0, 0, true},
      {"flag 0x80 and the sign bit: the handle +88 follows", handle, 7, 1, 0x80000080, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u8>(object + 150, c.group);
    g.Write<u32>(object + 140, c.flags);
    const u32 record = env.Alloc(20);
    g.Write<u32>(record + 4, c.handle);
    g.Write<u8>(record + 8, c.value);
    // Starts at 1 so that a refusal can be seen clearing it. A refused record also leaves the
    // stream untouched and makes no slot call.
    g.Write<u8>(record + 17, 1);
    const u32 stream = NewStream(32);
    const size_t calls = state_slot.calls().size();
    PackObjectState(g, record, stream, 0, 0, 0x1299);
    if (!c.written) {
      EXPECT_EQ(g.Read<u8>(record + 17), 0);
      EXPECT_EQ(S(stream).cursor, 0);
      EXPECT_EQ(state_slot.calls().size(), calls);
      continue;
    }
    S(stream).cursor = 0;
    // Reading follows the writing order: the value bit, the combined word, a bit for flag 0x80,
    // and then, for a negative flags word, the combined word of the object behind +88.
    EXPECT_EQ(app::net::ReadStreamBits(g, stream, 1), c.value);
    EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0x55u);
    EXPECT_EQ(app::net::ReadStreamBits(g, stream, 1), (c.flags & 0x80) != 0 ? 1u : 0u);
    if (static_cast<s32>(c.flags) < 0) {
      EXPECT_EQ(app::net::ReadStreamBits(g, stream, 32, true), 0x101u);
    }
    ASSERT_EQ(state_slot.calls().size(), calls + 1);
    // The newest copy belongs to this case, since the line above has confirmed that exactly one
    // call was added.
    const RegistryRecord& r = handed.back();
    EXPECT_EQ(state_slot.calls().back().r[0], object);
    EXPECT_EQ(r.kind, kObjectStateRecordKind);
    EXPECT_EQ(r.minus_one, 0xFFFFFFFFu);
    // The registry lookup's part: the stream, the id's low byte (its entry
    // exists), +24 kept at 1 and the value byte at +25.
    EXPECT_EQ(r.zero[0], stream);
    // Of the id 0x1299 the low byte, 0x99, is what arrives in the record.
    EXPECT_EQ(r.value, 0x99u);
    EXPECT_EQ(r.one, 1);
    EXPECT_EQ(r.pad[0], c.value);
  }

  // The expectations run inside the fake, while the record is in place. The call count below then
  // proves that they ran once.
  FakeFunction& query_slot = env.AddFake("slot 22").Does([this](PPCContext& c, u8*) {
    const RegistryRecord& r = g.At(Ptr<RegistryRecord>(c.r4.u32));
    EXPECT_EQ(r.kind, kQueryRecordKind);
    EXPECT_EQ(r.minus_one, 0xFFFFFFFFu);
    EXPECT_EQ(r.value, 0x77u);
    EXPECT_EQ(r.one, 1);
  });
  const u32 queried = Object({{22, &query_slot}});
  SendQueryRecord(g, queried, 0x77);
  SendQueryRecord(g, 0, 0x77);
  EXPECT_EQ(query_slot.calls().size(), 1u) << "no object, no record";

  FakeFunction& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  // The last argument decides: with 0 the object is kept, with 3 it is freed once.
  RunThenFree(g, object, 0);
  EXPECT_TRUE(free.calls().empty());
  RunThenFree(g, object, 3);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], object);
}

// Two yes-or-no checks, each run over a table. The first decides whether sending is allowed, the
// second whether a reference has lost its target.
TEST_F(SessionRecordsTest, SendGateAndMissingTargets) {
  FakeFunction& cameras = env.FakeAt(AddressOf(guest::script::routine::IsAnyCameraStackBusy));
  const u32 state = env.Alloc(sizeof(SessionState));
  std::memset(g.Host(state), 0, sizeof(SessionState));
  const u32 entry = env.Alloc(64);
  std::memset(g.Host(entry), 0, 64);
  // Knows one id, 0x10003, so a row picks between a found and a missing local entry through its
  // local id.
  env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([entry](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == 0x10003 ? entry : 0; });
  struct Gate {
    const char* what;
    u32 camera;
    bool state;
    u32 flags;
    u8 net_mode;
    u32 local_id;
    u32 entry_status;
    u32 expected;
  };
  // The rows show which condition wins. A busy camera stack refuses even with state flag 0x2, and
  // that flag allows sending with no local entry. With net mode 0x1 the entry's bit 0 decides, so
  // status 2 fails. Bit 0x4 makes the entry unnecessary.
  const Gate gates[] = {
      {"a camera stack is busy", 1, true, 0x2, 0, 0, 0, 0},
      {"state flag 0x2", 0, true, 0x2, 0x1, 0, 0, 1},
      {"networked, no local entry", 0, true, 0, 0x1, 0x10009, 1, 0},
      {"networked, local entry bit 0 clear", 0, true, 0, 0x1, 0x10003, 2, 0},
      {"networked, local entry bit 0 set", 0, false, 0, 0x3, 0x10003, 1, 1},
      {"filter bit 0x4 set", 0, true, 0, 0x5, 0x10009, 0, 1},
      {"not networked", 0, true, 0, 0x0, 0x10009, 0, 1},
  };
  for (const Gate& c : gates) {
    cameras.Returns(c.camera);
    // A row can run without a state object; the flags written next then have no effect, because
    // the global no longer leads to them.
    g.Write<u32>(guest::core::title::kGlobalStateObject, c.state ? state : 0);
    g.At(Ptr<SessionState>(state)).flags = c.flags;
    g.Write<u8>(guest::script::title::kNetModeByte, c.net_mode);
    g.Write<u32>(guest::core::title::kGlobalPeerId, c.local_id);
    g.Write<u32>(entry + kEntryStatus, c.entry_status);
    EXPECT_EQ(IsSendAllowed(g), c.expected) << c.what;
  }

  FakeFunction& test = env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart));
  const u32 live = Live(Object(), 40);
  // The word at +8 decides whether an owned element counts as a target, so one element has it set
  // and the other has it 0.
  const u32 owned = env.Alloc(16);
  g.Write<u32>(owned + 8, 1);
  const u32 empty_owned = env.Alloc(16);
  g.Write<u32>(empty_owned + 8, 0);
  struct Ref {
    const char* what;
    u32 target_ok;
    u32 kind;
    u32 handle;
    u32 tagged;
    u32 expected;
  };
  // Kind 0 looks at the word at +24 and treats a set lowest bit as no target. Kind 1 looks at the
  // handle at +20. Kind 2 is present with neither, and kind 3 is missing even with both filled in.
  // A failing slot target makes the result 1 before the kind matters.
  const Ref refs[] = {
      {"the slot's target fails", 0, 2, 0, 0, 1},
      {"kind 0, an owned element with +8", 1, 0, 0, owned, 0},
      {"kind 0, an owned element without +8", 1, 0, 0, empty_owned, 1},
      {"kind 0, a tagged word", 1, 0, 0, owned | 1, 1},
      {"kind 0, none", 1, 0, 0, 0, 1},
      {"kind 1, live handle", 1, 1, live, 0, 0},
      {"kind 1, stale handle", 1, 1, live + (1u << 17), 0, 1},
      {"kind 2", 1, 2, 0, 0, 0},
      {"kind 3", 1, 3, live, owned, 1},
  };
  for (const Ref& c : refs) {
    test.Returns(c.target_ok);
    const u32 element = env.Alloc(32);
    std::memset(g.Host(element), 0, 32);
    g.Write<u32>(element + 16, c.kind);
    g.Write<u32>(element + 20, c.handle);
    g.Write<u32>(element + 24, c.tagged);
    EXPECT_EQ(IsRefTargetMissing(g, element), c.expected) << c.what;
    // The first test is asked about the part of the element that starts at +8.
    EXPECT_EQ(test.calls().back().r[0], element + 8);
  }
}

// The payload is a 5-bit number, a name, a float and a state word. The record is filled while the
// session is active, and the value is passed on when its state word equals the state object's
// query_word.
TEST_F(SessionRecordsTest, NamedValuesAreReadOnlyWhileTheSessionIsActive) {
  FakeFunction& query = env.FakeAt(AddressOf(guest::script::routine::QueryGlobalStateObject));
  // A named value of this session goes into a free registry record; only a
  // filled record is applied to the registry's entry.
  u32 free_record = 1;
  // One list for both fakes, so the order is checked as well: filling comes before the lookup.
  std::vector<std::string> steps;
  env.FakeAt(AddressOf(guest::script::routine::FillRegistryRecord)).Does([&](PPCContext& c, u8*) {
    steps.push_back(fmt::format("fill {:X} {} {} {}", c.r3.u32, c.r4.u32,
                                std::string(reinterpret_cast<const char*>(g.Host(c.r5.u32))), c.f[1]));
    c.r3.u64 = free_record;
  });
  env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([&](PPCContext& c, u8*) {
    steps.push_back(fmt::format("lookup {:X}", c.r3.u32));
    // No entry is found, so the log shows that applying was begun without needing an entry to
    // change.
    c.r3.u64 = 0;
  });
  const u32 state = env.Alloc(sizeof(SessionState));
  std::memset(g.Host(state), 0, sizeof(SessionState));
  g.At(Ptr<SessionState>(state)).query_word = 0x77;
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  // The active pass comes first. The log is compared after both passes, so it also proves that the
  // inactive pass added nothing.
  for (const u32 active : {1u, 0u}) {
    query.Returns(active);
    const u32 stream = NewStream(64);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, 21u, 5, u8{1});
    g.Call(guest::core::routine::BitStreamWriteString, stream, env.AddText("name"));
    g.Call(guest::core::routine::BitStreamWriteFloat, stream, 1.5f, u8{1});
    g.Call(guest::core::routine::BitStreamWriteU32, stream, 0x77u, 32, u8{1});
    const s32 written = S(stream).cursor;
    S(stream).cursor = 0;
    const u32 record = env.Alloc(36);
    std::memset(g.Host(record), 0, 36);
    UnpackNamedValue(g, record, stream, 0, 0, 0x10001);
    if (active == 0) {
      EXPECT_EQ(S(stream).cursor, S(stream).capacity * 8);
      // The word at +0 is left out of the check; the fields begin at +4.
      for (u32 at = 4; at < 36; ++at) EXPECT_EQ(g.Read<u8>(record + at), 0u) << "no field changes: " << at;
      continue;
    }
    EXPECT_EQ(S(stream).cursor, written);
    EXPECT_EQ(g.Read<u32>(record + 4), 21u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(record + 8))), "name");
    EXPECT_EQ(g.Read<float>(record + 28), 1.5f);
    EXPECT_EQ(g.Read<u32>(record + 32), 0x77u);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"fill 10001 21 name 1.5", "lookup 10001"}));

  // No free record (the low byte answers): nothing is applied; another
  // session's value is not filled.
  for (const auto& [answer, state_id, want] :
       {std::tuple{0x100u, 0x77u, std::vector<std::string>{"fill 10001 21 name 1.5"}},
        std::tuple{1u, 0x78u, std::vector<std::string>{}}}) {
    // The answer 0x100 is not zero as a word but its low byte is, and it counts as no free record,
    // so the lookup is missing. With the state word 0x78 against 0x77 not even the filling is
    // tried.
    steps.clear();
    free_record = answer;
    query.Returns(1);
    const u32 stream = NewStream(64);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, 21u, 5, u8{1});
    g.Call(guest::core::routine::BitStreamWriteString, stream, env.AddText("name"));
    g.Call(guest::core::routine::BitStreamWriteFloat, stream, 1.5f, u8{1});
    g.Call(guest::core::routine::BitStreamWriteU32, stream, state_id, 32, u8{1});
    S(stream).cursor = 0;
    // Not cleared here, as the log is what gets compared and not the record's fields.
    const u32 record = env.Alloc(36);
    UnpackNamedValue(g, record, stream, 0, 0, 0x10001);
    EXPECT_EQ(steps, want) << answer << " " << state_id;
  }
}

}  // namespace
}  // namespace corvale::guest::script
