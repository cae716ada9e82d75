// Object messages and the owned-object sync between two synthetic worlds
// (a sender's and a receiver's id tables over the core's real bit streams),
// template spawning, the object-reference member sync and instance tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/flow/session.h"
#include "guest/script/services/services.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace ca = core::address;
using Log = std::vector<std::string>;
using guest::testing::FakeFunction;

// Stream buffer size in bytes. A skipped message leaves the cursor at kBytes * 8 = 2048 bits, and
// that position is how the tests tell a discarded message from one that was read only as far as
// its own fields.
constexpr u32 kBytes = 256;

// Runs the message routines over a guest bit stream while their neighbours (id lookup, creation,
// registry, kill, apply) are fakes. A test writes a message with the stream writers, rewinds,
// hands it to a routine through Receive, and then checks four things: the log of fake calls, the
// copied records, the fields left in the message and the cursor. The fakes capture the fixture, so
// changing a member such as query or world takes effect on the next call.
class MessagesTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    testing::PutSyncTitleData(env);
    data = env.Alloc(kBytes);
    stream = env.Alloc(sizeof(core::BitStream));
    testing::ResetStream(g, stream, data, kBytes);
    sync = env.Alloc(sizeof(BitSyncContext));
    message = env.Alloc(128);
    names[message] = "msg";
    session = env.Alloc(1024);
    // Bit 0 of the session flags has to be set for the handlers to read a message. Together with
    // the session pointer and the defaults of query and flag_set it leaves the gate open, so a
    // test closes it by changing a single one of them.
    g.Write<u32>(session + offsetof(flow::Session, flags), 0x1);
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    env.FakeAt(AddressOf(guest::script::routine::QueryGlobalStateObject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = query ? 1 : 0; });
    env.FakeAt(AddressOf(guest::script::routine::IsGlobalStateFlagSet)).Does([this](PPCContext& c, u8*) { c.r3.u64 = flag_set; });
    // Leaves r3 as it came in, so the cast hands back its argument and every object passes it.
    env.FakeAt(AddressOf(guest::script::routine::Class140DynamicCast)).Does([](PPCContext&, u8*) {});
    // r3 comes in as the address of an id and goes out as the object of that id in the current
    // world, or 0. Switching `world` therefore changes what the same stream refers to.
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8*) {
      const auto& ids = worlds[world];
      const auto it = ids.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == ids.end() ? 0 : it->second;
    });
    // Stands in for the registry: the one registered sender number gives the entry 0xE000, any
    // other number gives 0.
    env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == registered_sender ? 0xE000 : 0;
    });
    // r3 is the owner, r4 points at the id followed by a zero word, r5 at eight zero bytes, and r6
    // is the participant slot. The new object is entered in the current world's id table, so a
    // later lookup of the same id finds it, as it would after a true creation.
    Logged(AddressOf(guest::script::routine::CreateObjectForId), "create").Does([this](PPCContext& c, u8*) {
      const u32 id = g.Read<u32>(c.r4.u32);
      log.push_back("create " + NameOf(c.r3.u32) + " slot " + std::to_string(c.r6.s32));
      EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), 0u);
      EXPECT_EQ(g.Read<u64>(c.r5.u32), 0u);
      EXPECT_EQ(c.r7.u32, 0u);
      c.r3.u64 = refuse_create ? 0 : Mirror("new" + std::to_string(id), id);
    });
    Logged(AddressOf(guest::script::routine::KillObject), "kill", 0, 0, 2);
    Logged(AddressOf(guest::script::routine::LookupRegisteredAndCall), "pass", 0, 0, 3);
    Logged(AddressOf(guest::app::routine::PackMessage), "reply");
    env.FakeAt(AddressOf(guest::script::routine::IsObjectActive)).Does([this](PPCContext& c, u8*) { c.r3.u64 = active.count(c.r3.u32); });
    // This fake is placed in the slot table of the objects Mirror makes, so it has to exist before
    // the first Mirror call. It copies the 26 bytes of the record at the time of the call, so the
    // checks made later do not depend on what the guest memory holds by then.
    apply = &Logged(0, "apply").Does([this](PPCContext& c, u8*) {
      log.push_back("apply " + NameOf(c.r3.u32));
      records.push_back(std::vector<u8>(g.Host(c.r4.u32), g.Host(c.r4.u32) + 26));
    });
  }

  // A world object of the current world with an id, a live handle, mirrored
  // (+56 bit 0x10) and taking messages.
  u32 Mirror(const std::string& name, u32 id, u32 flags = 0) {
    const u32 object = Object({{flow::kSlotApplyRecord, apply}}, 1024);
    names[object] = name;
    // The id is kept as two words that give it back when XORed: for id 5, 0x5A5A0005 ^ 0x5A5A0000
    // = 5. A plain id at +48 with a nonzero word at +52 would be read as a different id.
    g.Write<u32>(object + 48, id ^ 0x5A5A0000);
    g.Write<u32>(object + 52, 0x5A5A0000);
    g.Write<u32>(object + 56, 0x10);
    g.Write<u32>(object + offsetof(flow::WorldObject, accepts), 1);
    g.Write<u32>(object + offsetof(flow::WorldObject, flags), flags);
    // The slot number keeps rising over both worlds, so the sender's and the receiver's objects
    // have different handles. A routine that sent a raw handle instead of an id would not reach
    // the receiver's object.
    Live(object, next_slot++);
    worlds[world][id] = object;
    return object;
  }
  u32 Handle(u32 object) { return g.Read<u32>(object + 68); }

  // Stream writers.
  void Begin() {
    testing::ResetStream(g, stream, data, kBytes);
    std::memset(g.Host(data), 0, kBytes);
  }
  void Bit(u32 b) { env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, b); }
  void Id(u32 id) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, id, 32u, 1u); }
  // The reference writer takes the address of a handle and not the handle itself, and it takes the
  // stream as its second argument, unlike the other writers. The value therefore has to be put
  // into guest memory first.
  void Ref(u32 handle) {
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, handle);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteObjectRef), slot, stream);
  }
  // Rewinds for reading the `bytes` written (at least one).
  s32 Rewind() {
    const s32 bits = g.Read<s32>(stream + 8);
    g.Write<s32>(stream + 8, 0);
    return bits;
  }
  s32 Cursor() { return g.Read<s32>(stream + 8); }
  // The handlers take the message, the stream, two zeros and the sender number, so the sender
  // arrives in r7.
  void Receive(u32 routine, u32 sender) { env.Call(routine, message, stream, 0u, 0u, sender); }

  u32 data = 0, stream = 0, sync = 0, message = 0, session = 0;
  bool query = true;
  u32 flag_set = 0;
  bool refuse_create = false;
  // No test sends from 0xFFFF, so no sender is registered until a test names one.
  u32 registered_sender = 0xFFFF;
  int world = 0;
  u32 next_slot = 40;
  // One table from id to object for each world; index 0 serves as the sender's side and index 1 as
  // the receiver's where a test uses both.
  std::map<u32, u32> worlds[2];
  std::set<u32> active;
  FakeFunction* apply = nullptr;
  std::vector<std::vector<u8>> records;
};

// Reads a big-endian word, the guest's byte order, out of a copied record: the bytes 00 00 08 02
// give 0x802.
u32 Word(const std::vector<u8>& r, u32 at) { return (u32{r[at]} << 24) | (u32{r[at + 1]} << 16) | (u32{r[at + 2]} << 8) | r[at + 3]; }

// Five handlers share the same entry conditions. When one condition fails the handler moves the
// cursor to the end of the stream, calls nothing and leaves the message's +4 word as it was, which
// the marker 0x4444 makes visible.
TEST_F(MessagesTest, AClosedGateSkipsTheWholeMessage) {
  struct Reason {
    bool query, with_session;
    u32 session_flags, flag_set, sender;
  };
  // Each row breaks one condition and keeps the others good: the query fails, there is no session,
  // session bit 0 is clear, the global flag is set, and the sender is 8 or 9. Sender 7 is accepted
  // in the ensure test below, so these last two rows fix the upper limit at 7.
  const Reason reasons[] = {{false, true, 1, 0, 0}, {true, false, 1, 0, 0}, {true, true, 0, 0, 0},
                            {true, true, 1, 1, 0},  {true, true, 1, 0, 8},  {true, true, 1, 0, 9}};
  for (const u32 routine : {AddressOf(guest::script::routine::HandleObjectRemoveMessage), AddressOf(guest::script::routine::HandleObjectEnsureMessage),
                            AddressOf(guest::script::routine::HandleObjectUpdateMessage), AddressOf(guest::script::routine::HandleObjectLinkMessage),
                            AddressOf(guest::script::routine::HandleObjectEventMessage)}) {
    for (const Reason& r : reasons) {
      SCOPED_TRACE(::testing::Message() << std::hex << routine << " sender " << r.sender);
      log.clear();
      query = r.query;
      flag_set = r.flag_set;
      g.Write<u32>(guest::core::title::kGlobalStateObject, r.with_session ? session : 0);
      g.Write<u32>(session + offsetof(flow::Session, flags), r.session_flags);
      Begin();
      g.Write<u32>(message + 4, 0x4444);
      Receive(routine, r.sender);
      EXPECT_EQ(Cursor(), static_cast<s32>(kBytes * 8));
      EXPECT_EQ(g.Read<u32>(message + 4), 0x4444u);
      EXPECT_TRUE(log.empty());
    }
  }
}

// The id is stored in the message in every case, while the kill depends on the filter, the state
// byte and the object. With the filter off, state 0x80 is needed and the message is passed on
// before the kill. With kFilterOn alone the kill happens without passing on, and adding
// kFilterSlots stops it for state 0.
TEST_F(MessagesTest, RemovalPassesOnAndKillsByTheFilterAndTheObjectsState) {
  struct Case {
    u32 filter;
    u8 state;
    bool accepts, is_active;
    u32 flags;
    Log expected;
  };
  const Case cases[] = {
      {0, 0x00, true, false, 0, {}},
      {0, 0x80, true, false, 0, {"pass 2 msg 1", "kill O 0"}},
      {flow::kFilterOn, 0x00, true, false, 0, {"kill O 0"}},
      {flow::kFilterOn | flow::kFilterSlots, 0x00, true, false, 0, {}},
      {flow::kFilterOn, 0x00, false, false, 0, {}},
      {flow::kFilterOn, 0x00, true, true, 0, {}},
      {flow::kFilterOn, 0x00, true, false, flow::kFlagRemoving, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    worlds[0].clear();
    // A fresh object per case keeps the cases apart: the entry that the active case leaves in
    // `active` names its own object and does not affect the one that follows.
    const u32 object = Mirror("O", 77, c.flags);
    g.Write<u8>(object + offsetof(flow::WorldObject, state_byte), c.state);
    g.Write<u32>(object + offsetof(flow::WorldObject, accepts), c.accepts ? 1 : 0);
    if (c.is_active) active.insert(object);
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    Begin();
    Id(77);
    Rewind();
    Receive(AddressOf(guest::script::routine::HandleObjectRemoveMessage), 3);
    EXPECT_EQ(log, c.expected) << c.filter << " " << int{c.state};
    EXPECT_EQ(g.Read<u32>(message + 4), 77u);
  }
  // The fourth argument of the pass-on call is the sender number, 3 here, which the log line does
  // not show.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::LookupRegisteredAndCall)).calls()[0].r[3], 3u);
}

// An id that is already known is returned without a creation, and an unknown id is created through
// its owner. If the owner reference is empty nothing is created and the message's handle becomes
// 0.
TEST_F(MessagesTest, EnsureFindsOrHasTheOwnerCreateTheObject) {
  const u32 owner = Mirror("Own", 5);
  const u32 existing = Mirror("E", 6);
  struct Case {
    u32 owner_handle, id, filter, sender;
    std::string created;
    bool found;
  };
  // The slot given to the creation is the sender number plus one, so sender 0 gives 1 and sender 7
  // gives 8. With kFilterConfirm set it is 0 whatever the sender is, as the row with sender 4
  // shows.
  const Case cases[] = {
      {Handle(owner), 6, 0, 0, "", true},
      {Handle(owner), 7, 0, 0, "create Own slot 1", true},
      {Handle(owner), 8, flow::kFilterConfirm, 4, "create Own slot 0", true},
      {Handle(owner), 9, 0, 7, "create Own slot 8", true},
      {0, 10, 0, 0, "", false},
  };
  for (const Case& c : cases) {
    log.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    Begin();
    Ref(c.owner_handle);
    Id(c.id);
    Rewind();
    Receive(AddressOf(guest::script::routine::HandleObjectEnsureMessage), c.sender);
    EXPECT_EQ(log, c.created.empty() ? Log{} : Log{c.created}) << c.id;
    // The count comes first because operator[] on the map would add an entry for an id that was
    // not created.
    const u32 object = worlds[0].count(c.id) ? worlds[0][c.id] : 0;
    EXPECT_EQ(g.Read<u32>(message + 4), c.found ? Handle(object) : 0u) << c.id;
  }
  // The id still leads to the object that was there before, so the first case did not replace it.
  EXPECT_EQ(worlds[0][6], existing);
}

// The wire order is a flag bit, the id, a bit telling whether an owner reference follows, the
// reference if so, and then data that belongs to the object. The handler reads up to that data and
// leaves it to the object's apply slot, which receives the stream inside the record.
TEST_F(MessagesTest, UpdateDeliversTheEventThenMarksAConfirmedObject) {
  const u32 owner = Mirror("Own", 5);
  const u32 other_owner = Mirror("Other", 4);
  const u32 object = Mirror("O", 6);
  g.Write<u32>(object + offsetof(flow::WorldObject, attached), Handle(owner));
  registered_sender = 2;
  auto send = [&](u32 flag, u32 id, bool with_ref, u32 ref, u32 sender = 2) {
    log.clear();
    records.clear();
    Begin();
    Bit(flag);
    Id(id);
    Bit(with_ref ? 1 : 0);
    if (with_ref) Ref(ref);
    Id(0xABCD);  // the object's own data follows
    Rewind();
    // The marker separates the two ways of doing nothing: 0x4444 still there means the object was
    // found but passed over, and 0 means that no object was found.
    g.Write<u32>(message + 4, 0x4444);
    Receive(AddressOf(guest::script::routine::HandleObjectUpdateMessage), sender);
  };
  // Delivered with the flag: the record, then bit 0x20000.
  apply->Does([&](PPCContext& c, u8*) {
    log.push_back("apply " + NameOf(c.r3.u32));
    records.push_back(std::vector<u8>(g.Host(c.r4.u32), g.Host(c.r4.u32) + 26));
    // Checked inside the call, because the order matters: the object must not be marked as
    // confirmed until its data has been delivered. Afterwards the flag would be set in either
    // order.
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + offsetof(flow::WorldObject, flags)) & flow::kFlagConfirmed, 0u);
    EXPECT_EQ(Word(records.back(), 8), stream);
  });
  // The reference matches the object's attached owner, so the event is delivered. The record holds
  // the event code 0x802 at +0, the stream at +8, the sender at +16 and the flag at +24.
  send(1, 6, true, Handle(owner));
  EXPECT_EQ(log, (Log{"apply O"}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Word(records[0], 0), 0x802u);
  EXPECT_EQ(Word(records[0], 12), 0xFFFFFFFFu);
  EXPECT_EQ(Word(records[0], 16), 2u);
  EXPECT_EQ(records[0][24], 1);
  EXPECT_EQ(records[0][25], 1);
  EXPECT_EQ(g.Read<u32>(object + offsetof(flow::WorldObject, flags)), flow::kFlagConfirmed);
  EXPECT_EQ(g.Read<u32>(message + 4), Handle(object));
  EXPECT_EQ(g.Read<u8>(message + 8), 1u);
  // The cursor stops short of 2048 bits, so the object's own data was left in the stream and not
  // thrown away.
  EXPECT_LT(Cursor(), static_cast<s32>(kBytes * 8));
  // Without the flag, from a sender without a registry entry.
  g.Write<u32>(object + offsetof(flow::WorldObject, flags), 0);
  send(0, 6, false, 0, 3);
  // Sender 3 has no registry entry, so the record names 0xFFFFFFFF in place of the sender number.
  EXPECT_EQ(Word(records[0], 16), 0xFFFFFFFFu);
  EXPECT_EQ(records[0][24], 0);
  EXPECT_EQ(g.Read<u32>(object + offsetof(flow::WorldObject, flags)), 0u);
  // Another owner: skipped, +4 kept.
  send(1, 6, true, Handle(other_owner));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(message + 4), 0x4444u);
  EXPECT_EQ(Cursor(), static_cast<s32>(kBytes * 8));
  // Unknown without an owner: +4 cleared; with one: created and delivered.
  send(1, 60, false, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(message + 4), 0u);
  // Sender 2 gives slot 3, the same sender-plus-one rule as in the ensure message. The new object
  // then receives the event within the same message.
  send(0, 61, true, Handle(owner), 2);
  EXPECT_EQ(log, (Log{"create Own slot 3", "apply new61"}));
  EXPECT_EQ(g.Read<u32>(message + 4), Handle(worlds[0][61]));
  // A mirrored object that takes no messages counts as missing; an active
  // one held by its ownership bit is left alone.
  g.Write<u32>(object + offsetof(flow::WorldObject, accepts), 0);
  send(0, 6, false, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(message + 4), 0u);
  // Taking messages is switched on again, so that the ownership bit together with the active state
  // is what stops the delivery in this last case.
  g.Write<u32>(object + offsetof(flow::WorldObject, accepts), 1);
  g.Write<u32>(object + offsetof(flow::WorldObject, flags), flow::kFlagOwnershipA);
  active.insert(object);
  send(0, 6, false, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(message + 4), 0x4444u);
}

// The update handler is replaced by a fake, so this covers the relay alone: it runs the update
// first and then passes on a message holding the handle the update left at +4. The fake writes
// 0x1234 there, and the pass-on must see that value, which fails if the two steps are swapped.
TEST_F(MessagesTest, RelayPassesTheUpdateOnUnlessTheFilterAloneIsOn) {
  Logged(AddressOf(guest::script::routine::HandleObjectUpdateMessage), "update").Does([this](PPCContext& c, u8*) {
    log.push_back("update");
    EXPECT_EQ(c.r7.u32, 5u);
    g.Write<u32>(message + 4, 0x1234);
  });
  Fake(AddressOf(guest::script::routine::LookupRegisteredAndCall)).Does([this](PPCContext& c, u8*) {
    log.push_back("pass " + std::to_string(c.r3.u32));
    EXPECT_EQ(g.Read<u32>(c.r4.u32), guest::script::title::kOwnershipMessage);
    EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), 0x1234u);
    EXPECT_EQ(g.Read<u8>(c.r4.u32 + 8), 1u);
    EXPECT_EQ(c.r5.u32, 1u);
    EXPECT_EQ(c.r6.u32, 5u);
  });
  for (const u32 filter : {0u, flow::kFilterOn, flow::kFilterOn | flow::kFilterSlots}) {
    log.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, filter);
    Receive(AddressOf(guest::script::routine::RelayObjectMessage), 5);
    // The update runs under each of the three filters. The pass-on is dropped for kFilterOn
    // without kFilterSlots and returns when both bits are set.
    EXPECT_EQ(log, filter == flow::kFilterOn ? Log{"update"} : (Log{"update", "pass 0"})) << filter;
  }
}

// A link message carries two references, a signed nine-bit number, a bit, and a bit that selects
// the default matrix. The 64 matrix bytes follow in the stream only when that last bit is 0;
// otherwise the handler copies them from the constants.
TEST_F(MessagesTest, LinkMessagesWithAndWithoutTheDefaultMatrix) {
  const u32 a = Mirror("A", 1);
  const u32 b = Mirror("B", 2);
  const u32 vmx = env.Alloc(64);
  // Sixteen different values, 0.5 to 15.5, so that a copy that is short or shifted does not
  // compare equal.
  for (u32 i = 0; i < 16; ++i) g.Write<float>(vmx + 4 * i, static_cast<float>(i) + 0.5f);
  env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Returns(vmx);
  FakeFunction& link = Logged(AddressOf(guest::script::routine::LinkObjects), "link").Does([this](PPCContext& c, u8*) {
    log.push_back("link " + NameOf(c.r3.u32) + " " + NameOf(c.r4.u32));
    EXPECT_EQ(c.r5.s32, -3);
    EXPECT_EQ(c.r6.u32, message + 32);
  });
  for (const u32 default_matrix : {1u, 0u}) {
    log.clear();
    Begin();
    Ref(Handle(a));
    Ref(Handle(b));
    // A negative number shows that the sign survives the nine-bit field and the 16-bit store at
    // +16.
    env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, static_cast<u32>(-3), 9u, 1u);
    Bit(1);
    Bit(default_matrix);
    std::vector<u8> rows(64);
    for (u32 i = 0; i < 64; ++i) rows[i] = static_cast<u8>(i * 3);
    const u32 source = env.Alloc(64);
    std::memcpy(g.Host(source), rows.data(), 64);
    if (default_matrix == 0) env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 64u, source);
    // A marker placed directly after the message. If the handler read one bit too few or too many,
    // the 0x77 would come back as another number.
    Id(0x77);
    const s32 end = Rewind();
    Receive(AddressOf(guest::script::routine::HandleObjectLinkMessage), 1);
    EXPECT_EQ(log, (Log{"link A B"}));
    EXPECT_EQ(g.Read<u32>(message + 4), Handle(a));
    EXPECT_EQ(g.Read<u32>(message + 12), Handle(b));
    EXPECT_EQ(g.Read<s16>(message + 16), -3);
    EXPECT_EQ(g.Read<u8>(message + 18), 1u);
    EXPECT_EQ(g.Read<u8>(message + 19), default_matrix);
    if (default_matrix != 0) {
      EXPECT_EQ(std::memcmp(g.Host(message + 32), g.Host(vmx), 64), 0);
    } else {
      EXPECT_EQ(std::memcmp(g.Host(message + 32), rows.data(), 64), 0);
    }
    // Exactly the message is consumed: what follows is left for the next
    // reader.
    const u32 next = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, next, 32u, 1u);
    EXPECT_EQ(g.Read<u32>(next), 0x77u);
    // Reading the marker brings the cursor to the exact number of bits written, for the short form
    // as well as for the one with 64 more bytes.
    EXPECT_EQ(Cursor(), end);
  }
  // The last call is the one with an explicit matrix, so this 1 cannot be the default-matrix bit,
  // which was 0.
  EXPECT_EQ(link.calls().back().r[4], 1u);
  // A stale second object links nothing.
  log.clear();
  Begin();
  Ref(Handle(a));
  Ref(0);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, 1u, 9u, 1u);
  Bit(0);
  Bit(1);
  Rewind();
  Receive(AddressOf(guest::script::routine::HandleObjectLinkMessage), 1);
  EXPECT_TRUE(log.empty());
}

// The wire order is the id, a bit, a bit telling whether a reference follows, the reference if so,
// and the event's own data. A matching owner gets the event with code 0x1002, another owner makes
// the handler discard the rest, and an unknown id is answered with a reply that names it.
TEST_F(MessagesTest, EventMessagesDeliverDiscardOrAnswerNotFound) {
  const u32 owner = Mirror("Own", 5);
  const u32 object = Mirror("O", 6);
  g.Write<u32>(object + offsetof(flow::WorldObject, attached), Handle(owner));
  registered_sender = 4;
  auto send = [&](u32 id, u32 f1, bool f2, u32 ref, u32 sender) {
    log.clear();
    records.clear();
    Begin();
    Id(id);
    Bit(f1);
    Bit(f2 ? 1 : 0);
    if (f2) Ref(ref);
    Id(0x99);
    Rewind();
    g.Write<u32>(message + 4, 0x4444);
    Receive(AddressOf(guest::script::routine::HandleObjectEventMessage), sender);
  };
  send(6, 1, true, Handle(owner), 4);
  EXPECT_EQ(log, (Log{"apply O"}));
  EXPECT_EQ(Word(records[0], 0), 0x1002u);
  EXPECT_EQ(Word(records[0], 16), 4u);
  EXPECT_EQ(records[0][24], 0);
  EXPECT_EQ(records[0][25], 1);
  EXPECT_EQ(g.Read<u32>(message + 4), Handle(object));
  EXPECT_LT(Cursor(), static_cast<s32>(kBytes * 8));
  // Another owner: discarded, the handle still written.
  send(6, 0, true, Handle(object), 4);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Cursor(), static_cast<s32>(kBytes * 8));
  EXPECT_EQ(g.Read<u32>(message + 4), Handle(object));
  // Not found: the reply to a registered sender.
  Fake(AddressOf(guest::app::routine::PackMessage)).Does([this](PPCContext& c, u8*) {
    log.push_back("reply");
    EXPECT_EQ(c.r3.u32, 0xE000u);
    EXPECT_EQ(c.r4.u32, 2u);
    EXPECT_EQ(g.Read<u32>(c.r5.u32), guest::script::title::kNotFoundReply);
    EXPECT_EQ(g.Read<u32>(c.r5.u32 + 4), 66u);
    EXPECT_EQ(c.r6.u32, 1u);
  });
  // Sender 4 is registered and gets the reply. Sender 3 has no entry to send it to, yet the stream
  // is still skipped to its end and the handle is still cleared.
  for (const u32 sender : {4u, 3u}) {
    send(66, 0, false, 0, sender);
    EXPECT_EQ(log, sender == 4 ? Log{"reply"} : Log{});
    EXPECT_EQ(Cursor(), static_cast<s32>(kBytes * 8));
    EXPECT_EQ(g.Read<u32>(message + 4), 0u);
  }
}

// Feeds one byte sequence to five handlers with different layouts, shortened to each length from 0
// bytes to the full message. The values they read do not matter here; the condition is that no run
// leaves a trap behind.
TEST_F(MessagesTest, StreamsCutAtEveryLengthEndWithinTheirData) {
  const u32 owner = Mirror("Own", 5);
  const u32 object = Mirror("O", 6);
  g.Write<u32>(object + offsetof(flow::WorldObject, attached), Handle(owner));
  env.FakeAt(AddressOf(guest::script::routine::LinkObjects));
  env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Returns(0);
  Begin();
  Ref(Handle(owner));
  Id(6);
  Bit(1);
  Bit(1);
  Ref(Handle(owner));
  env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 64u, data + 128);
  // Rounds the bit count up to whole bytes, so a last byte that is partly used still counts: 9
  // bits give (9 + 7) / 8 = 2.
  const u32 bytes = static_cast<u32>((Rewind() + 7) / 8);
  for (const u32 routine : {AddressOf(guest::script::routine::HandleObjectRemoveMessage), AddressOf(guest::script::routine::HandleObjectEnsureMessage),
                            AddressOf(guest::script::routine::HandleObjectUpdateMessage), AddressOf(guest::script::routine::HandleObjectLinkMessage),
                            AddressOf(guest::script::routine::HandleObjectEventMessage)}) {
    for (u32 cut = 0; cut <= bytes; ++cut) {
      // The word at +4 is the stream's length in bytes, so this shortens the stream without
      // touching its data. The cursor has to go back to 0 for each run because the one before
      // moved it.
      g.Write<s32>(stream + 4, static_cast<s32>(cut));
      g.Write<s32>(stream + 8, 0);
      Receive(routine, 1);
    }
  }
  EXPECT_TRUE(env.traps().empty());
  // The owned-object read ends with its stream: zeros past the data.
  for (u32 cut = 0; cut <= bytes; ++cut) {
    // The context is set up again for each length, so that nothing an earlier cut read carries
    // over into the next.
    testing::ResetContext(g, sync, stream, sync_mode::kRead);
    g.Write<s32>(stream + 4, static_cast<s32>(cut));
    g.Write<s32>(stream + 8, 0);
    env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 1u);
  }
  EXPECT_TRUE(env.traps().empty());
}

// Pass 0 carries the list of objects, and pass 1 carries their state through the apply slot. Both
// passes run on the same stream one after the other, so the reader must run them in the writer's
// order without rewinding in between.
TEST_F(MessagesTest, OwnedObjectsTravelCreatedInPassZeroAndStatedInPassOne) {
  Logged(AddressOf(guest::script::routine::KillMarkedObjects), "kill marked", 0, 0, 0);
  Logged(AddressOf(guest::script::routine::PrepareOwnedObjectsRead), "prepare", 0, 0, 0);
  g.Write<s32>(guest::script::title::kLocalParticipant, 2);
  // The sender's world: A qualifies, B's owner is not written, C is not
  // marked, D belongs to another participant.
  const u32 owner = Mirror("Own", 5);
  const u32 quiet = Mirror("Quiet", 4);
  g.Write<u8>(quiet + offsetof(flow::MessageOwner, not_written), 0x2);
  const u32 a = Mirror("A", 10, flow::kObjectMarked);
  const u32 b = Mirror("B", 11, flow::kObjectMarked);
  const u32 c = Mirror("C", 12, 0);
  const u32 d = Mirror("D", 13, flow::kObjectMarked);
  // An object travels when it is marked, belongs to the local participant (2) and has an owner
  // that is written. B, C and D each miss exactly one of these, so a rule that was dropped would
  // show up as an extra apply line.
  for (const u32 o : {a, c, d}) g.Write<u32>(o + offsetof(flow::WorldObject, attached), Handle(owner));
  g.Write<u32>(b + offsetof(flow::WorldObject, attached), Handle(quiet));
  for (const u32 o : {a, b, c}) g.Write<s8>(o + offsetof(flow::WorldObject, participant), 2);
  g.Write<s8>(d + offsetof(flow::WorldObject, participant), 1);
  SetRing({a, b, c, d});
  Begin();
  testing::ResetContext(g, sync, stream, sync_mode::kWrite);
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 0u);
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 1u);
  EXPECT_EQ(log, (Log{"apply A"}));
  // In a sync the apply slot gets the sync context as its second argument, not an event record as
  // in the message handlers.
  EXPECT_EQ(apply->calls()[0].r[1], sync);
  Rewind();
  // The receiver's world: the owner exists there under its id; A does not.
  log.clear();
  // From here lookups use the receiver's table, while the bytes in the stream are still the
  // sender's. Id 5 now leads to TheirOwn, and id 10 leads to nothing until pass 0 creates it.
  world = 1;
  const u32 their_owner = Mirror("TheirOwn", 5);
  const u32 existing = Mirror("Had11", 11);
  (void)existing;
  g.Write<u32>(guest::script::title::kObjectRing, 0);
  g.Write<u32>(guest::core::title::kScriptRunMode, 1);
  testing::ResetContext(g, sync, stream, sync_mode::kRead);
  FakeFunction& create = Fake(AddressOf(guest::script::routine::CreateObjectForId));
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 0u);
  // The reader clears out its marked objects and prepares before it creates anything; in another
  // order the new objects could be caught by the clearing. The slot is -1 here, not one derived
  // from a sender number.
  EXPECT_EQ(log, (Log{"kill marked", "prepare", "create TheirOwn slot -1"}));
  EXPECT_EQ(create.calls().back().r[0], their_owner);
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 1u);
  EXPECT_EQ(log, (Log{"kill marked", "prepare", "create TheirOwn slot -1", "apply new10"}));
  // The run mode has to be the same after the read as before it.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kScriptRunMode), 1u);
  // An id the receiver has creates nothing.
  log.clear();
  Begin();
  // The list written by hand: a 1 bit announces an entry made of an owner reference and an id, and
  // a 0 bit ends the list. The context is still in read mode from above.
  Bit(1);
  Ref(Handle(their_owner));
  Id(11);
  Bit(0);
  Rewind();
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 0u);
  EXPECT_EQ(log, (Log{"kill marked", "prepare"}));
  // Nothing qualifies: a single 0 bit.
  world = 0;
  g.Write<u32>(guest::script::title::kObjectRing, 0);
  Begin();
  testing::ResetContext(g, sync, stream, sync_mode::kWrite);
  env.Call(AddressOf(guest::script::routine::SyncOwnedObjects), sync, 0u);
  // An empty list is just its end mark, so the cursor stands at 1 after the pass.
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(g.Read<u8>(data), 0u);
}

// ---------------------------------------------------------------------------
// Spawning

class SpawnTest : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    // One address passes the class test, and any other object gives 0, as a failed cast does.
    env.FakeAt(AddressOf(guest::script::routine::Class129DynamicCast)).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == templ ? templ : 0; });
    env.FakeAt(AddressOf(guest::script::routine::CheckObjectOrTrue)).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == refused ? 0 : 1; });
    Logged(AddressOf(guest::script::routine::InstantiateKeyedTemplate), "make").Does([this](PPCContext& c, u8*) {
      log.push_back("make " + NameOf(c.r3.u32));
      EXPECT_EQ(c.r4.u32, 0u) << "no key: random key words";
      EXPECT_EQ(g.Read<u32>(guest::script::title::kCurrentSpawner), spawner_expected);
      c.r3.u64 = made;
    });
    Logged(AddressOf(guest::script::routine::InitialiseSpawned), "init").Does([this](PPCContext& c, u8*) {
      log.push_back("init " + NameOf(c.r3.u32));
      EXPECT_EQ(g.Read<u32>(guest::script::title::kCurrentSpawner), spawner_expected);
      EXPECT_EQ(g.Read<u32>(c.r7.u32), c.r3.u32) << "the block names the object";
      // Copies the 28-byte block during the call, which lets a test look at what the routine
      // passed and not at the caller's own block.
      block_copy.assign(g.Host(c.r7.u32), g.Host(c.r7.u32) + 28);
    });
    templ = env.Alloc(64);
    names[templ] = "Tpl";
    made = env.Alloc(1024);
    names[made] = "New";
    g.Write<u32>(guest::script::title::kCurrentSpawner, 0x5151);
  }
  u32 templ = 0, made = 0, refused = 0x7777, spawner_expected = 0;
  std::vector<u8> block_copy;
};

// The cases stop one step later each time: no template, an object of another class, a refused
// check, a template that makes nothing, and a full spawn. The spawner word must be restored after
// each of them, including the one that fails between make and init.
TEST_F(SpawnTest, SpawnsOnlyFromAClass129TemplateAndRestoresTheSpawner) {
  const u32 owner = NewObject("Owner");
  spawner_expected = owner;
  const u32 block = env.Alloc(32);
  for (u32 i = 0; i < 28; ++i) g.Write<u8>(block + i, static_cast<u8>(i + 1));
  const u32 params = env.Alloc(96);
  const u32 other = env.Alloc(64);
  struct Case {
    u32 templ, a;
    bool makes;
    u32 result;
    Log expected;
  };
  const Case cases[] = {
      {0, 0, true, 0, {}},
      {other, 0, true, 0, {}},
      {templ, refused, true, 0, {}},
      {templ, 0, false, 0, {"make Tpl"}},
      {templ, 0x1234, true, made, {"make Tpl", "init New"}},
  };
  for (const Case& c : cases) {
    log.clear();
    const u32 saved = made;
    // The make fake returns `made`, so a 0 here plays the failed creation. The saved address is
    // put back before the next case, whose expected result was fixed when the table was built.
    if (!c.makes) made = 0;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SpawnFromTemplate), owner, c.templ, c.a, 0x22u, block, params), c.result);
    made = saved;
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(g.Read<u32>(guest::script::title::kCurrentSpawner), 0x5151u);
  }
  // Only the last case reaches init, so its first call is the one to look at. Argument 4, the
  // block, is left out of the comparison and checked through its copied bytes.
  const auto& init = Fake(AddressOf(guest::script::routine::InitialiseSpawned)).calls()[0].r;
  EXPECT_EQ((std::vector<u64>{init[1], init[2], init[3], init[5]}), (std::vector<u64>{owner, 0x1234, 0x22, params}));
  // The first four bytes of the block now name the new object, so the comparison with the pattern
  // starts at byte 4. Byte 0 of the caller's block still being 1 shows that the name went into a
  // copy.
  for (u32 i = 4; i < 28; ++i) EXPECT_EQ(block_copy[i], i + 1) << i;
  EXPECT_EQ(g.Read<u8>(block), 1u) << "the caller's block is left alone";
}

// The record takes the new object at +0 and a byte at +4. The spawner during this call is the wait
// screen source, not an owner passed in by the caller.
TEST_F(SpawnTest, SpawnIntoARecordReleasesTheLinkMarksTheObjectAndFollowsUp) {
  spawner_expected = guest::core::title::kWaitScreenSource;
  Logged(AddressOf(guest::script::ui::routine::WidgetScreenRemoveFromFocusRing), "release");
  Logged(AddressOf(guest::script::routine::RenderWaitFrame), "follow");
  const u32 record = env.Alloc(8);
  names[record] = "rec";
  const u32 link = env.Alloc(256);
  names[link] = "L";
  g.Write<u32>(made + 468, link);
  // The link points back at the new object, and that is the condition for the release; the second
  // half of the test breaks it with 0x999.
  g.Write<u32>(link + 208, made);
  g.Write<u32>(made + 464, 0x5);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SpawnFromTemplateInto), record, templ, 1u), record);
  EXPECT_EQ(log, (Log{"make Tpl", "init New", "release L", "follow rec", "follow rec"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::ui::routine::WidgetScreenRemoveFromFocusRing)).calls()[0].r[1], made)
      << "the spawned widget leaves its screen's focus ring";
  EXPECT_EQ(g.Read<u32>(record), made);
  EXPECT_EQ(g.Read<u8>(record + 4), 1u);
  // Bit 0x20000000 is added to the word, and the 0x5 that was there is kept.
  EXPECT_EQ(g.Read<u32>(made + 464), 0x20000005u);
  EXPECT_EQ(block_copy[24], 1);
  // A link that names another object stays; no template, no flag: nothing.
  log.clear();
  g.Write<u32>(link + 208, 0x999);
  env.Call(AddressOf(guest::script::routine::SpawnFromTemplateInto), record, templ, 0u);
  EXPECT_EQ(log, (Log{"make Tpl", "init New"}));
  log.clear();
  // A nonzero filler, so that the 0 read back shows the record is cleared even when nothing is
  // spawned.
  g.Write<u32>(record, 0xFFFF);
  env.Call(AddressOf(guest::script::routine::SpawnFromTemplateInto), record, 0u, 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(record), 0u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kCurrentSpawner), 0x5151u);
}

// ---------------------------------------------------------------------------
// Object-reference members

TEST_F(MessagesTest, ReferenceMembersTravelThroughTheirOwnerAndKey) {
  Logged(AddressOf(guest::script::routine::EvaluateFloatParams), "params");
  Logged(AddressOf(guest::script::routine::SetFlagAndPackMessage), "group");
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterQuiet);
  g.Write<u32>(guest::core::title::kScriptRunMode, 1);
  const u32 owner = Mirror("Own", 5);
  const u32 marked = Mirror("M", 20, flow::kObjectMarked);
  g.Write<u32>(marked + offsetof(flow::WorldObject, attached), Handle(owner));
  g.Write<u8>(marked + offsetof(flow::WorldObject, participant), 3);
  const u32 plain = Mirror("P", 21, 0);
  auto member = [&](u32 handle, const char* name) {
    const u32 m = env.Alloc(64);
    // The member holds the handle at +8 and a zero-terminated name from +12.
    g.Write<u32>(m + 8, handle);
    std::memcpy(g.Host(m + 12), name, std::strlen(name) + 1);
    return m;
  };
  struct Case {
    u32 handle;
    u32 write_mode, read_mode;
    std::string name_read;
  };
  const std::string long_name = "abcdefghijklmnopqrstuvwxyz";
  // The plain write and read modes leave the receiver's name as it was. The tracked and stamped
  // pair carries the name but cuts it to 20 characters, so the 26 letters arrive as
  // "abcdefghijklmnopqrst".
  const Case cases[] = {
      {Handle(marked), sync_mode::kWrite, sync_mode::kRead, "keep"},
      {Handle(plain), sync_mode::kWrite, sync_mode::kRead, "keep"},
      {Handle(marked), sync_mode::kWriteTracked, sync_mode::kReadStamp, long_name.substr(0, 20)},
      {Handle(plain), sync_mode::kWriteTracked, sync_mode::kReadStamp, long_name.substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.write_mode << " " << c.handle);
    log.clear();
    world = 0;
    const u32 source = member(c.handle, long_name.c_str());
    Begin();
    testing::ResetContext(g, sync, stream, c.write_mode);
    env.Call(AddressOf(guest::script::routine::SyncObjectRefMember), source, sync);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kScriptRunMode), 1u);
    Rewind();
    // The receiver names the same objects by their ids.
    world = 1;
    // The receiver's table is built anew for each case, so its objects get new handles that cannot
    // match those of an earlier case.
    worlds[1].clear();
    const u32 their_owner = Mirror("TheirOwn", 5);
    const u32 their_marked = Mirror("TheirM", 20);
    const u32 their_plain = Mirror("TheirP", 21);
    (void)their_owner;
    const u32 target = member(0, "keep");
    testing::ResetContext(g, sync, stream, c.read_mode);
    // A filler in the context word that the read must have set to 0 by the time it ends.
    g.Write<u32>(sync + 20, 0x1234);
    env.Call(AddressOf(guest::script::routine::SyncObjectRefMember), target, sync);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kScriptRunMode), 1u);
    const u32 expected = c.handle == Handle(marked) ? their_marked : their_plain;
    const auto& params = Fake(AddressOf(guest::script::routine::EvaluateFloatParams)).calls().back().r;
    EXPECT_EQ(params[0], target);
    EXPECT_EQ(params[1], Handle(expected));
    EXPECT_EQ(reinterpret_cast<const char*>(g.Host(target + 12)), c.name_read);
    EXPECT_EQ(g.Read<u32>(sync + 20), 0u);
    const bool with_group = c.write_mode == sync_mode::kWriteTracked;
    EXPECT_EQ(Count("group " + NameOf(expected)), with_group ? 1u : 0u);
    if (with_group) {
      // In the tracked modes the reader also reports a participant for the object it found: 3 for
      // the marked object, as set on the sender's side, and 0 for the plain one.
      EXPECT_EQ(Fake(AddressOf(guest::script::routine::SetFlagAndPackMessage)).calls().back().r[1], c.handle == Handle(marked) ? 3u : 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// Instance tables

TEST_F(MessagesTest, InstanceTablesAreRebuiltFromTheTemplateGroupOrReleased) {
  Logged(AddressOf(guest::effects::routine::ReleasePointerArray), "free");
  Logged(AddressOf(guest::core::routine::PointerArraySetCountB), "count");
  Logged(AddressOf(guest::script::routine::FindEnclosingClass4FFA0C5B), "enclosing");
  const u32 object = NewObject("X");
  names[object + 432] = "floats";
  names[object + 436] = "table436";
  names[object + 440] = "table440";
  g.Write<u32>(object + 88, 0x8 | 0x1);
  env.Call(AddressOf(guest::script::routine::RebuildInstanceTables), object, 0u);
  EXPECT_EQ(log, (Log{"free floats", "count floats", "free table436", "count table436", "free table440",
                      "count table440"}));
  for (const auto& call : Fake(AddressOf(guest::core::routine::PointerArraySetCountB)).calls()) EXPECT_EQ(call.r[1], 0u);
  // A synthetic template group: two float members, two and one pointer
  // members (one of them of the excluded category, one with a stale entry).
  log.clear();
  g.Write<u32>(object + 88, 0x6);
  const u32 templ = NewObject("Tpl");
  g.Write<u32>(object + 92, Live(templ, 50));
  env.FakeAt(AddressOf(guest::script::routine::TemplatePrepareA)).Returns(0);
  env.FakeAt(AddressOf(guest::script::routine::TemplatePrepareB)).Returns(1);
  // Counted arrays keep their length in the word before the first element, so the block starts
  // with the count and the pointer stored for the caller is block + 4.
  env.FakeAt(AddressOf(guest::world::routine::PointerArraySetCountAt)).Does([this](PPCContext& c, u8*) {
    const u32 n = c.r4.u32;
    const u32 block = env.Alloc(8 + 4 * n);
    g.Write<u32>(block, n);
    g.Write<u32>(c.r3.u32, block + 4);
  });
  // (list, wanted count, default element): the rows come in as copies of
  // the empty default.
  env.FakeAt(AddressOf(guest::script::routine::PointerArrayAssignResized)).Does([this](PPCContext& c, u8*) {
    const u32 n = c.r4.u32;
    EXPECT_EQ(g.Read<u32>(c.r5.u32), 0u) << "the default element is an empty array";
    const u32 block = env.Alloc(8 + 4 * n);
    g.Write<u32>(block, n);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(block + 4 + 4 * i, 0);
    g.Write<u32>(c.r3.u32, block + 4);
    c.r3.u64 = 1;
  });
  std::vector<std::pair<u32, u32>> assigned;
  env.FakeAt(AddressOf(guest::input::routine::FloatArrayAssign)).Does([&](PPCContext& c, u8*) { assigned.emplace_back(c.r3.u32, c.r4.u32); });
  env.FakeAt(0x820E81B8).Returns(3);  // the count at the owner root
  auto member = [&](u32 target_handle, const std::vector<u32>& entries) {
    const u32 m = env.Alloc(32);
    g.Write<u32>(m + 8, target_handle);
    g.Write<u32>(m + 16, Counted(entries));
    return m;
  };
  const u32 f0 = member(0, {}), f1 = member(0, {});
  g.Write<u32>(templ + 108, Counted({f0, f1}));
  const u32 e1 = NewObject("e1"), e2 = NewObject("e2");
  const u32 t1 = NewObject("t1"), t2 = NewObject("t2");
  g.Write<u32>(t2 + 56, 0x8000000);
  // Four entries, the second of them stale and the last a repeat of the first. The count fake
  // returns 3, which is also the length expected of the row below.
  const u32 p0 = member(Live(t1, 51), {Live(e1, 52), 0x70053, Live(e2, 54), Live(e1, 52)});
  const u32 p1 = member(Live(t2, 55), {Live(e2, 54)});
  const u32 q0 = member(0x70056, {Live(e1, 52)});
  g.Write<u32>(templ + 116, Counted({p0, p1}));
  g.Write<u32>(templ + 124, Counted({q0}));
  env.Call(AddressOf(guest::script::routine::RebuildInstanceTables), object, 0u);
  // The word goes from 0x6 to 0x3: bit 2 is cleared, bit 0 is set and bit 1 stays.
  EXPECT_EQ(g.Read<u32>(object + 88), 0x3u);
  ASSERT_EQ(assigned.size(), 2u);
  const u32 floats = g.Read<u32>(object + 432);
  // Each float member's array at +12 is assigned to its own four-byte element of the table, in the
  // order of the template's list.
  EXPECT_EQ(assigned[0], (std::pair<u32, u32>{floats, f0 + 12}));
  EXPECT_EQ(assigned[1], (std::pair<u32, u32>{floats + 4, f1 + 12}));
  const u32 table440 = g.Read<u32>(object + 440);
  ASSERT_EQ(core::CountedArrayCount(g, table440), 2u);
  const u32 row = g.Read<u32>(table440);
  ASSERT_EQ(core::CountedArrayCount(g, row), 3u);
  // The stale entry keeps its place as a 0, so e2 stays at index 2 and positions in the row still
  // match those in the template.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(row), g.Read<u32>(row + 4), g.Read<u32>(row + 8)}),
            (std::vector<u32>{e1, 0, e2}));
  // The second member's entry is live, so the missing row comes from its target's category bit and
  // not from the entry.
  EXPECT_EQ(g.Read<u32>(table440 + 4), 0u) << "the excluded category has no row";
  const u32 table436 = g.Read<u32>(object + 436);
  EXPECT_EQ(g.Read<u32>(table436), 0u) << "a stale member has no row";
  EXPECT_EQ(Count("enclosing X"), 1u) << "not after a release";
}

}  // namespace
}  // namespace corvale::guest::script
