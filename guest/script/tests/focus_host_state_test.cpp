// Focus host trees and the hosts attached to holders over the core's real
// bit stream: trees written in one game session and read into the other
// (the base level, saved flags only, ticks, selection ids, entry lists,
// children left out), records naming an object of another class or one that
// is gone (the stream ends there, nothing written into the object), the
// three record forms over the global and the five camera-stack holders, and
// streams cut at every bit length or with flipped bytes, which read without
// a crash or a read past their data.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/element_stream_fixture.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace title = guest::core::title;
constexpr u32 kFlags = 464, kFirstChild = 476, kNext = 484, kTicks = 516, kInputTicks = 520, kQueue = 524, kSelected = 592;
// The base level: its header word, its reference record's first word and
// its embedded element.
constexpr u32 kBaseHeader = 88, kBaseRecordWord = 452, kBaseElement = 112;
constexpr u32 kStackSize = 18912, kStackHolder = 6208;

// What a reader host holds after a read.
struct HostState {
  u32 flags, ticks, input_ticks, selected, entries;
  bool operator==(const HostState&) const = default;
};

class FocusHostStateTest : public testing::ElementStreamTest {
 protected:
  void SetUp() override {
    ElementStreamTest::SetUp();
    F(AddressOf(routine::Class8CCAB06DDynamicCast)).Returns(0);
    F(AddressOf(routine::AllocatePendingRecord)).Does([this](PPCContext& c, u8*) {
      const u32 block = env.Alloc(32);
      std::memset(g.Host(block), 0, 32);
      c.r3.u64 = block;
    });
    F(AddressOf(guest::core::routine::FreeToOwningHeap)).Returns(0);
    // A host's id table answers the selections set up for it; the run mode
    // the look-up runs in is kept.
    F(AddressOf(routine::IdTableFind)).Does([this](PPCContext& c, u8*) {
      lookups.push_back(fmt::format("{:08X} {} mode {}", c.r3.u32, c.r4.u32, g.Read<s32>(title::kScriptRunMode)));
      const auto it = selections.find({c.r3.u32, c.r4.u32});
      c.r3.u64 = it != selections.end() ? it->second : 0;
    });
    // The focus hosts are the hosts made below; any other object is of
    // another class.
    F(AddressOf(routine::Class4FFA0C5BDynamicCast)).Does([this](PPCContext& c, u8*) {
      if (c.r3.u32 == 0) ++casts_of_none;
      c.r3.u64 = hosts.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
    F(AddressOf(routine::ClearAttachments)).Does([this](PPCContext& c, u8*) {
      cleared.push_back(fmt::format("{:08X} {}", c.r3.u32, c.r4.u32));
    });
    env.PutTitle<s32>(title::kScriptRunMode, 3);
    path_root = Live(30, 0x3030);
    // The embedded elements' own state (their slots 34 and 35) holds no bits.
    element_table = env.Alloc(4 * 40);
    const u32 none = env.AddFake("element state").address();
    g.Write<u32>(element_table + 4 * 34, none);
    g.Write<u32>(element_table + 4 * 35, none);
  }

  // A host of the session being built whose persistent id is `id` and
  // which serves a live object (unless `bound` is false).
  u32 Host(u32 id, bool bound = true) {
    const u32 host = Live(next_index++, 0, 720);
    hosts.insert(host);
    by_session[id] = host;
    if (bound) g.Write<u32>(host + 92, Handle(Live(next_index++)));
    g.At<core::ManagedObject>(host).id_a = id ^ 0x5A5A0000;
    g.Write<u32>(host + kBaseElement, element_table);
    return host;
  }
  // Links `children` into the host's child ring in order.
  void Children(u32 host, const std::vector<u32>& children) {
    g.Write<u32>(host + kFirstChild, children.empty() ? 0 : children[0]);
    for (size_t i = 0; i < children.size(); ++i) g.Write<u32>(children[i] + kNext, children[(i + 1) % children.size()]);
  }
  // A selected element with id `id` for a writer host.
  void Select(u32 host, u32 id) {
    const u32 element = env.Alloc(16);
    g.Write<u32>(element + 8, id);
    g.Write<u32>(host + kSelected, element);
  }
  // One pending entry in a writer host's queue.
  void Entry(u32 host, u32 value) {
    const u32 e = env.Alloc(32);
    std::memset(g.Host(e), 0, 32);
    g.Write<u32>(e, value);
    // Its element is a root object (a path of no element levels): the
    // reader's path of a null element is not the writer's.
    g.Write<u32>(e + 20, path_root);
    g.Write<u32>(e + 24, e);
    g.Write<u32>(e + 28, e);
    g.Write<u32>(host + kQueue + 4, e);
  }
  // Switches the object ids over to the session being read into: from now
  // on an id names that session's host.
  void ReadInto(const std::map<u32, u32>& session) {
    by_id.clear();
    for (const auto& [id, host] : session) by_id[id] = host;
    by_id[0x3030] = path_root;
  }
  // The bits of a host's base level alone.
  s32 BaseBits(u32 host) {
    const s32 before = Cursor();
    elements::SlotTableObjectPackState(g, host, stream);
    const s32 bits = Cursor() - before;
    g.At<core::BitStream>(stream).cursor = before;
    return bits;
  }
  HostState State(u32 host) {
    const u32 first = g.Read<u32>(host + kQueue + 4);
    return {g.Read<u32>(host + kFlags), g.Read<u32>(host + kTicks), g.Read<u32>(host + kInputTicks), g.Read<u32>(host + kSelected),
            first != 0 && g.Read<u32>(first + 20) == path_root ? g.Read<u32>(first) : 0xDEAD};
  }
  void Write(u32 host) { ui::FocusHostWriteState(g, host, stream); }
  void ReadTree(u32 host) { ui::FocusHostReadState(g, host, stream); }
  s32 End() { return g.At<core::BitStream>(stream).capacity * 8; }
  // A live object of another class that has persistent id `id`: 512 bytes
  // of a pattern and 256 more after them, all to stay as they are.
  u32 Plain(u32 id) {
    const u32 object = Live(next_index++, id, kPlainBytes);
    for (u32 at = sizeof(core::ManagedObject); at < kPlainBytes; ++at) g.Write<u8>(object + at, static_cast<u8>(0xC3 ^ at));
    return object;
  }
  std::vector<u8> Bytes(u32 object) const {
    const u8* at = g.Host(object);
    return {at, at + kPlainBytes};
  }
  static constexpr u32 kPlainBytes = 512 + 256;

  // The writer's tree: root W {A {E}, B (serves a dead object), C (not saved), D}.
  struct Trees {
    std::map<u32, u32> writer, reader;
  };
  Trees TwoSessions() {
    Trees t;
    const u32 w = Host(1), a = Host(2), b = Host(3, false), c = Host(4), d = Host(5), e = Host(6);
    g.Write<u32>(c + kFlags, 0x20);
    Children(w, {a, b, c, d});
    Children(a, {e});
    g.Write<u32>(w + kFlags, 0xFF);
    g.Write<u32>(w + kBaseHeader, 0xABCD);
    g.Write<u32>(w + kBaseRecordWord, 0x77);
    g.Write<u32>(w + kTicks, 0x12345678);
    g.Write<u32>(w + kInputTicks, 1);
    Select(w, 7);
    Entry(w, 0x4444);
    g.Write<u32>(a + kFlags, 0x02);
    g.Write<u32>(a + kTicks, 40);
    Select(a, 0);
    g.Write<u32>(e + kTicks, 9);
    g.Write<u32>(d + kInputTicks, 0xFFFFFFFF);
    t.writer = by_session;
    by_session.clear();
    // The other session: the same hosts by id, its rings in another order,
    // and flags of its own.
    const u32 rw = Host(1), ra = Host(2), rd = Host(5), re = Host(6);
    Children(rw, {rd, ra});
    Children(ra, {re});
    for (const u32 h : {rw, ra, rd, re}) g.Write<u32>(h + kFlags, 0x74);
    g.Write<u32>(rd + kFlags, 0x7D);  // saved bits that D's record clears
    selections[{rw, 7}] = 0xE1E1E1E0;
    selections[{ra, 0}] = 0xE2E2E2E0;
    t.reader = by_session;
    by_session.clear();
    return t;
  }

  u32 next_index = 40, path_root = 0, element_table = 0, casts_of_none = 0;
  std::map<u32, u32> by_session;
  std::map<std::pair<u32, u32>, u32> selections;
  std::set<u32> hosts;
  std::vector<std::string> lookups, cleared;
};

TEST_F(FocusHostStateTest, ATreeWrittenInOneSessionReadsIntoTheOther) {
  const Trees t = TwoSessions();
  Write(t.writer.at(1));
  const s32 end = Cursor();
  ReadInto(t.reader);
  Rewind();
  ReadTree(t.reader.at(1));
  EXPECT_EQ(Cursor(), end) << "every record read, in step";
  const auto& r = t.reader;
  // Only 0x01, 0x02 and 0x08 come from the stream; the selection is the
  // reader's id-table answer for the saved id.
  EXPECT_EQ(State(r.at(1)), (HostState{0x7F, 0x12345678, 1, 0xE1E1E1E0, 0x4444}));
  EXPECT_EQ(State(r.at(2)), (HostState{0x76, 40, 0, 0xE2E2E2E0, 0xDEAD}));
  EXPECT_EQ(State(r.at(5)), (HostState{0x74, 0, 0xFFFFFFFF, 0, 0xDEAD}));
  EXPECT_EQ(State(r.at(6)), (HostState{0x74, 9, 0, 0, 0xDEAD}));
  EXPECT_EQ(g.Read<u32>(r.at(1) + kBaseHeader), 0xABCDu) << "the base level is read first";
  EXPECT_EQ(g.Read<u32>(r.at(1) + kBaseRecordWord), 0x77u);
  EXPECT_EQ(g.Read<u32>(r.at(2) + kBaseHeader), 0u);
  // Stream order: W, then A and its E, then D (B and C left no trace).
  EXPECT_EQ(lookups, (std::vector<std::string>{fmt::format("{:08X} 7 mode 3", r.at(1)), fmt::format("{:08X} 0 mode 3", r.at(2)),
                                               fmt::format("{:08X} 0 mode 3", r.at(6)), fmt::format("{:08X} 0 mode 3", r.at(5))}));
}

TEST_F(FocusHostStateTest, AHostWithNothingToSaveIsItsBaseLevelAndTenBitsAndItsLeftOutChildrenLeaveNoTrace) {
  const u32 h = Host(1), dead = Host(2, false), unsaved = Host(3);
  g.Write<u32>(unsaved + kFlags, 0x20);
  g.Write<u32>(h + kFlags, 0x34);  // no saved bit set
  Clear();
  const s32 base = BaseBits(h);
  ASSERT_GT(base, 0);
  // After the base level: flags, ticks, input ticks and selection id 0 (two
  // bits each), the empty entry list, the end of the children.
  const std::vector<u32> bare = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
  for (const bool with_children : {false, true}) {
    SCOPED_TRACE(with_children);
    Clear();
    Children(h, with_children ? std::vector<u32>{dead, unsaved} : std::vector<u32>{});
    Write(h);
    EXPECT_EQ(Cursor(), base + 10);
    Rewind();
    Bits(base);
    EXPECT_EQ(Bits(10), bare);
  }
  // A child ring with a 0 link ends there.
  const u32 a = Host(4), b = Host(5);
  Clear();
  g.Write<u32>(h + kFirstChild, a);
  g.Write<u32>(a + kNext, b);
  g.Write<u32>(b + kNext, 0);
  Write(h);
  const s32 end = Cursor();
  ReadInto(by_session);
  Rewind();
  ReadTree(h);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(lookups.size(), 3u) << "h, a and b";
}

TEST_F(FocusHostStateTest, AChildOfAnotherClassOrNotHereEndsTheStreamAndIsLeftAsItIs) {
  const Trees t = TwoSessions();
  Write(t.writer.at(1));
  const auto& r = t.reader;
  // A's id names an object of another class in the reader's session (a save
  // naming any object by its id), then no object at all: A's record cannot
  // be read past (its base level is laid out by its own host), so the stream
  // ends there; nothing is written into the object, W keeps what it read,
  // and D and E after it read nothing.
  for (const bool here : {true, false}) {
    SCOPED_TRACE(here ? "of another class" : "not here");
    std::map<u32, u32> session = r;
    session.erase(2);
    const u32 plain = Plain(here ? 2 : 0);
    if (here) session[2] = plain;
    const std::vector<u8> before = Bytes(plain);
    for (const u32 h : {r.at(1), r.at(5), r.at(6)}) g.Write<u32>(h + kTicks, 0);
    lookups.clear();
    ReadInto(session);
    Rewind();
    ReadTree(r.at(1));
    EXPECT_EQ(Cursor(), End()) << "the stream ends at A's record";
    EXPECT_EQ(Bytes(plain), before) << "the object and what follows it are unchanged";
    EXPECT_EQ(State(r.at(1)), (HostState{0x7F, 0x12345678, 1, 0xE1E1E1E0, 0x4444}));
    EXPECT_EQ(State(r.at(5)), (HostState{0x7D, 0, 0, 0, 0xDEAD}));
    EXPECT_EQ(State(r.at(6)), (HostState{0x74, 0, 0, 0, 0xDEAD}));
    EXPECT_EQ(lookups, (std::vector<std::string>{fmt::format("{:08X} 7 mode 3", r.at(1))}));
    EXPECT_EQ(casts_of_none, 0u) << "a handle that names no object is not cast";
  }
}

TEST_F(FocusHostStateTest, NestingPast64EndsTheStream) {
  // 70 records with their base levels need a longer stream.
  constexpr u32 kLong = 8 * kBytes;
  stream = testing::NewStream(env, g, kLong);
  buffer = g.Read<u32>(stream);

  // A host that is its own child: written 64 levels deep, read in step.
  const u32 self = Host(9);
  Children(self, {self});
  lookups.clear();
  Write(self);
  ASSERT_LT(Cursor(), static_cast<s32>(8 * kLong));
  const s32 end = Cursor();
  ReadInto(by_session);
  Rewind();
  ReadTree(self);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(lookups.size(), ui::kMaxNestedHosts + 1);

  // A stream that nests it 70 deep ends after 64.
  std::memset(g.Host(buffer), 0, kLong);
  testing::ResetStream(g, stream, buffer, kLong);
  lookups.clear();
  for (u32 level = 0; level < 70; ++level) {
    elements::SlotTableObjectPackState(g, self, stream);
    for (int i = 0; i < 4; ++i) PutU32(0);
    PutBit(0);
    PutBit(1);
    PutRef(self);
  }
  Rewind();
  ReadTree(self);
  EXPECT_EQ(Cursor(), End());
  EXPECT_EQ(lookups.size(), ui::kMaxNestedHosts + 1);
}

class AttachmentSyncTest : public FocusHostStateTest {
 protected:
  void SetUp() override {
    FocusHostStateTest::SetUp();
    stacks = env.Alloc(5 * kStackSize);
    std::memset(g.Host(stacks), 0, 5 * kStackSize);
    env.PutTitle<u32>(title::kCameraStacks, stacks);
    env.PutTitle<u32>(title::kWaitScreenSource + 200, 0);
    sync = env.Alloc(sizeof(BitSyncContext));
    std::memset(g.Host(sync), 0, sizeof(BitSyncContext));
    g.Write<u32>(sync + 4, stream);
    g.Write<u32>(sync + 8, stream);
  }
  // The six holders: the global one, then stacks 0 to 4.
  u32 Holder(u32 i) { return i == 0 ? title::kWaitScreenSource : stacks + kStackSize * (i - 1) + kStackHolder; }
  void Attach(u32 holder, const std::vector<u32>& hosts) {
    g.Write<u32>(holder + 200, hosts.empty() ? 0 : hosts[0]);
    for (size_t i = 0; i < hosts.size(); ++i) g.Write<u32>(hosts[i] + kNext, hosts[(i + 1) % hosts.size()]);
  }
  // Per holder i: hosts with ids 10 i + 1.. (`counts`[i] of them, the last
  // one left out of saves when `counts`[i] > 1), ticks = the id.
  std::map<u32, u32> Session(const std::vector<u32>& counts, bool writer) {
    by_session.clear();
    for (u32 i = 0; i < 6; ++i) {
      std::vector<u32> hosts;
      for (u32 k = 1; k <= counts[i]; ++k) {
        const u32 h = Host(10 * i + k);
        if (writer) g.Write<u32>(h + kTicks, 10 * i + k);
        if (writer && k == counts[i] && k > 1) g.Write<u32>(h + kFlags, 0x20);
        hosts.push_back(h);
      }
      Attach(Holder(i), hosts);
    }
    return by_session;
  }
  // Through the address the game-flow core calls.
  void Sync(u32 mode, s32 form) {
    g.Write<u32>(sync, mode);
    env.Call(AddressOf(ui::routine::SyncCameraAttachments), sync, static_cast<u32>(form));
  }
  u32 stacks = 0, sync = 0;
};

TEST_F(AttachmentSyncTest, TheThreeFormsOverTheGlobalAndTheFiveStackHolders) {
  const std::vector<u32> counts = {2, 0, 1, 3, 0, 1};
  // Presence bits per holder: one 1 per saved host, then 0.
  const std::vector<u32> presence = {1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0};
  // Forms 0 and 2 write and read the presence bits alone here: the full
  // records' bits belong to the trees' routines, noted below.
  std::vector<std::string> written, read;
  F(AddressOf(routine::HostElementWriteTree)).Does([&](PPCContext& c, u8*) {
    written.push_back(fmt::format("{:08X} {}", c.r3.u32, c.r4.u32 == stream));
  });
  F(AddressOf(ui::routine::WidgetReadTree)).Does([&](PPCContext& c, u8*) {
    read.push_back(fmt::format("{} {:08X} {} mode {}", c.r3.u32 == stream, c.r4.u32, c.r5.u32, g.Read<s32>(title::kScriptRunMode)));
  });
  for (const s32 form : {0, 2}) {
    SCOPED_TRACE(form);
    Clear();
    cleared.clear();
    written.clear();
    read.clear();
    const std::map<u32, u32> writer = Session(counts, true);
    Sync(sync_mode::kWrite, form);
    EXPECT_EQ(Cursor(), 11);
    Rewind();
    EXPECT_EQ(Bits(11), presence);
    Rewind();
    Sync(sync_mode::kRead, form);
    EXPECT_EQ(Cursor(), 11);
    EXPECT_EQ(g.Read<s32>(title::kScriptRunMode), 3);
    // Form 0: each saved host's full record is its host element tree, and
    // each record is read back as a widget tree at the top of its holder,
    // which is cleared first.
    std::vector<std::string> want_written, want_read, want_cleared;
    if (form == 0) {
      for (const u32 id : {1u, 21u, 31u, 32u, 51u}) want_written.push_back(fmt::format("{:08X} true", writer.at(id)));
      for (const u32 h : {0u, 2u, 3u, 3u, 5u}) want_read.push_back(fmt::format("true {:08X} 0 mode 2", Holder(h)));
      for (u32 h = 0; h < 6; ++h) want_cleared.push_back(fmt::format("{:08X} 1", Holder(h)));
    }
    EXPECT_EQ(written, want_written);
    EXPECT_EQ(read, want_read) << "under each holder, with no parent, in the lowered run mode";
    EXPECT_EQ(cleared, want_cleared) << "form 0 clears each holder before reading it, in holder order";
  }

  // Form 1: handle and state, read into the other session in the lowered run mode.
  Clear();
  lookups.clear();
  Session(counts, true);
  Sync(sync_mode::kWrite, 1);
  const s32 end = Cursor();
  const std::map<u32, u32> reader = Session(counts, false);
  ReadInto(reader);
  Rewind();
  Sync(sync_mode::kRead, 1);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(g.Read<s32>(title::kScriptRunMode), 3);
  std::vector<std::string> want;
  for (const u32 id : {1u, 21u, 31u, 32u, 51u}) {
    EXPECT_EQ(State(reader.at(id)).ticks, id);
    want.push_back(fmt::format("{:08X} 0 mode 2", reader.at(id)));
  }
  EXPECT_EQ(lookups, want);
  EXPECT_EQ(State(reader.at(2)).ticks, 0u) << "left out of saves";

  // A handle naming an object of another class: the stream ends at its
  // record and the object is left as it is; the hosts after it read nothing.
  Rewind();
  lookups.clear();
  std::map<u32, u32> damaged = reader;
  const u32 plain = Plain(21);
  damaged[21] = plain;
  const std::vector<u8> before = Bytes(plain);
  g.Write<u32>(reader.at(31) + kTicks, 0);
  ReadInto(damaged);
  Sync(sync_mode::kRead, 1);
  EXPECT_GE(Cursor(), End()) << "at the stream's end";
  EXPECT_EQ(Bytes(plain), before);
  EXPECT_EQ(State(reader.at(31)).ticks, 0u);
  EXPECT_EQ(lookups, (std::vector<std::string>{want[0]})) << "the global holder's host, before it";

  // Neither mode bit: nothing.
  Rewind();
  Sync(0, 1);
  EXPECT_EQ(Cursor(), 0);

  // A holder ring with a 0 link ends there.
  Clear();
  Session({3, 0, 0, 0, 0, 0}, false);
  g.Write<u32>(g.Read<u32>(g.Read<u32>(Holder(0) + 200) + kNext) + kNext, 0);
  Sync(sync_mode::kWrite, 2);
  Rewind();
  EXPECT_EQ(Bits(8), (std::vector<u32>{1, 1, 0, 0, 0, 0, 0, 0})) << "the third host is past the 0 link";
}

TEST_F(AttachmentSyncTest, CutAndDamagedStreamsReadWithoutACrashOrAReadPastTheirData) {
  const std::vector<u32> counts = {2, 1, 0, 2, 1, 0};
  // Host 11 has a child host 99 in both sessions.
  const auto with_child = [&](bool writer) {
    std::map<u32, u32> session = Session(counts, writer);
    const u32 child = Host(99);
    Children(session.at(11), {child});
    session[99] = child;
    return session;
  };
  const std::map<u32, u32> written = with_child(true);
  for (const u32 id : {1u, 31u, 99u}) {
    Entry(written.at(id), 0x123);
    Select(written.at(id), 5);
    g.Write<u32>(written.at(id) + kTicks, 0x0BADF00D);
  }
  Sync(sync_mode::kWrite, 1);
  const s32 bits = Cursor();
  const std::vector<u8> data = Data();
  const std::map<u32, u32> reader = with_child(false);
  ReadInto(reader);
  g.Write<u32>(sync, sync_mode::kRead);
  // Past the data the buffer holds 0xFF: a read past it would read 1 bits,
  // presences and records that are not there.
  for (s32 cut = 0; cut <= bits; ++cut) {
    SCOPED_TRACE(cut);
    CutAt(data, cut, 0xFF);
    ui::SyncCameraAttachments(g, sync, 1);
    EXPECT_EQ(g.Read<s32>(title::kScriptRunMode), 3);
    for (const auto& [id, host] : reader) EXPECT_EQ(State(host).flags & ~0x0Bu, 0u) << id;
  }
  EXPECT_EQ(State(reader.at(99)).ticks, 0x0BADF00Du) << "the whole stream read at last";
  std::mt19937 random(237);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<u8> damaged = data;
    for (int k = 0; k < 3; ++k) damaged[random() % static_cast<u32>((bits + 7) / 8)] ^= static_cast<u8>(1u << (random() % 8));
    CutAt(damaged, bits, 0xFF);
    for (const s32 form : {0, 1, 2}) ui::SyncCameraAttachments(g, sync, form);
    EXPECT_EQ(g.Read<s32>(title::kScriptRunMode), 3);
  }
}

}  // namespace
}  // namespace corvale::guest::script
