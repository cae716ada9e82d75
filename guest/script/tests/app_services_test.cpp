#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/app_services/app_services.h"
#include "runtime/kernel/kernel.h"
#include "guest/app/routines.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::app_services {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Every addressed routine of the script areas that the game application
// calls, with what a call on an idle world answers.
struct Entry {
  u32 address;
  u32 answer;
};
constexpr Entry kIdleAnswers[] = {
    // Session services.
    {0x8217ADF8, 1}, {0x821688A8, 0}, {0x821735C0, 0}, {0x821752C0, 0xFFFFFFFF},
    {0x82175618, 0}, {0x82170D00, 0}, {0x82171268, 0},
    // Registry objects and the first script ops.
    {0x8217D720, 0}, {0x8217A9B0, 0}, {0x82179708, 0}, {0x821A6760, 0}, {0x821AAFB8, 0},
    {0x8218E6A0, 0}, {0x8218ED38, 0}, {0x8217AA78, 0}, {0x8217D830, 0},
    {0x821A5AF0, 0}, {0x8218ABE8, 0}, {0x8218F098, 0},
    {0x8217A7F8, 0}, {0x8217A898, 0}, {0x8217A960, 0}, {0x8217ADA0, 0},
    // Element helpers.
    {0x821D0648, 0}, {0x821A4148, 0},
    {0x821A0A10, 0}, {0x821D6338, 0},
    {0x821A2E28, 1}, {0x821A2940, 0}, {0x821A2A20, 0},
    // Script classes, save data and command handlers.
    {0x821CD740, 0}, {0x82238A28, 0}, {0x822350C8, 0}, {0x8222D9A0, 0},
    {0x821C6898, 0}, {0x821B8778, 0}, {0x821C6730, 0},
    {0x821C6900, 0}, {0x821CFCF0, 0}, {0x821C6CB8, 1}, {0x821CFC80, 0}, {0x82200C98, 0},
    {0x82200BF8, 0},
    {0x8222FAD8, 0},
    {0x8223CAF8, 0},
    // Save/profile op and save-data element classes under the game-flow classes.
    {0x82232410, 0}, {0x82180C38, 0}, {0x821B8818, 0},
    {0x821F4D18, 0}, {0x821B88A8, 0}, {0x821BAD70, 0}, {0x821BADC8, 0},
    // The neighbours of the parameter records.
    {0x821AA7D8, 0},
    // The world registry's heap release (guest/world).
    {0x820EA938, 0},
};

// Bound, but not called on an idle world here: they need records, objects or
// the heap (their effects are tested below).
constexpr u32 kBoundWithEffects[] = {
    // Game-flow core: the session's transitions, timed nodes, cine steps and
    // spawns (tested with the game flow).
    0x82240FF0, 0x822475C8, 0x82246FF8, 0x82247108, 0x82246718, 0x822467D8, 0x82248188, 0x82247960,
    0x82247ED0, 0x82247330, 0x82248768, 0x82247CB0, 0x82247E20, 0x82247658,
    0x82203E38, 0x82171418, 0x82171578, 0x82168130, 0x82167FD8, 0x82167DC8, 0x82168BB8, 0x8216B9E0,
    0x821753B8, 0x8216C640, 0x82168670, 0x82167C40, 0x8219B418, 0x8217A340, 0x821796B8, 0x8217F418,
    0x821A2B88, 0x821A0880, 0x82206BD8, 0x822341C0,
    // The world change notice (tested with the session state).
    0x821A1E28,
    // The focus host tree's update (tested with the focus hosts).
    0x82233748,
    0x821C67B0, 0x82175AD0, 0x82206988, 0x82173548, 0x821711C0, 0x82171778, 0x82175470,
    0x821769E0, 0x82175820, 0x82175EF8,
    // The save-wait frames (tested with the save manager's completions).
    0x82238288,
    // Message-type getters.
    0x822078B0, 0x821CF1E0, 0x821CF398, 0x821CF820, 0x821CF7C8, 0x821CEE50, 0x821CEEA8, 0x82204DF0,
    0x82204E48, 0x821CD6E8, 0x821CEC88, 0x821CF878, 0x821CF290, 0x821CEF00, 0x821CF340, 0x821CF238,
    0x821CF2E8, 0x822077C0, 0x82207768, 0x82207840, 0x82204EA8, 0x82204D90, 0x821C8998, 0x821C89F0,
    0x821CF8D0, 0x821CF928,
    // Class8CCAB06D's type getter (tested with the object model's rows).
    0x82203350,
    // The camera stacks' reset (tested with the camera stacks).
    0x821AAED8,
    // The registry's message creators (tested with the registry hubs).
    0x82179E50, 0x8217A020, 0x8217A4B8, 0x8217A478, 0x82179C78, 0x82179CF8, 0x82179A78, 0x8217A698,
    0x82179EC0, 0x82179D70, 0x82179F40, 0x82179E88, 0x82179F00, 0x8217A788, 0x8217A7C8,
    // The script world's entry keys (tested with the registry hubs).
    0x821794F8, 0x82179548,
    // The pending-record list readers and the object form's writer (tested
    // with the pending records), and the cue sequences' state writer (tested
    // with the cue sequences).
    0x821A11A8, 0x821A1288, 0x821A18C8, 0x821A1218, 0x8219CCB0,
    // The save request (tested with the save steps).
    0x8217B618,
    // The session's per-frame save step (tested with the completion service).
    0x82239AC0,
    // The state query and the arena factories of the message codes 5, 12,
    // 13, 25, 26, 27 and 29 (tested with the session messages).
    0x821A1FE8, 0x821A25A0, 0x8219C898, 0x8219C8F8, 0x821A17A0, 0x821A18F0, 0x8219C958, 0x8219C830,
    // The keyed Class399's activation (tested with the threaded service's
    // requests) and the world's presence list and its comparison (tested
    // with the snapshots).
    0x8221D260, 0x82231F90, 0x822320A0,
    // The float cell setter and the heap walk step (tested with the cell
    // tables and the single members).
    0x821FC1D8, 0x822038B8,
    // The world entry lookup and the per-world object's file load (tested
    // with the world-key routines).
    0x82226368, 0x82228098,
    // The screen's focus ring (tested with the widgets).
    0x8221EFD0, 0x8221F0D0,
    // The world heap reset (tested with the game session's life).
    0x82226B30,
    // The focus hosts' copies, selection and node events, the text node's
    // copy, the attachment holders' starts and matrix update and the held
    // host's start (tested with the widgets).
    0x8222F1B8, 0x82233520, 0x82234E80, 0x8221FB18, 0x8221FED0, 0x822207D0, 0x82232E60, 0x82232EC0, 0x8223AD28,
    0x82237920,
    // The script event dispatch, the world entity's event entry point,
    // copy and leaf search, the ClassB48D79DF family's copies and
    // constructors, the composite record's and the focus host's
    // constructors (tested with the world entities).
    0x8221E6A0, 0x8222D858, 0x8222C3F0, 0x8222DD78, 0x8222AB80, 0x8223B3B0, 0x8223B6B8, 0x8223B9F8, 0x8223B0E8,
    0x8223B660, 0x8223B908, 0x8223C150, 0x8223B4E0,
    // The deferred deletions' flush and the attachment configuration (tested
    // with the world entities).
    0x8218B008, 0x8218AD90,
};

class AppServicesTest : public GuestTest {
 protected:
  // A counted array of words in scratch memory; returns its first element.
  u32 Counted(std::vector<u32> words, u32 count_bits = 0) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()) | count_bits);
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  // An object whose virtual slots are recording fakes.
  u32 ObjectWithSlots(std::initializer_list<std::pair<u32, FakeFunction*>> slots) {
    const u32 vtable = env.Alloc(4 * 32);
    for (const auto& [slot, fake] : slots) g.Write<u32>(vtable + 4 * slot, fake->address());
    const u32 object = env.Alloc(2200);
    g.Write<u32>(object, vtable);
    return object;
  }
};

TEST_F(AppServicesTest, EveryEntryIsBoundAndAnIdleWorldGetsItsAnswer) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  for (const Entry& entry : kIdleAnswers) {
    SCOPED_TRACE(::testing::Message() << std::hex << entry.address);
    ASSERT_NE(env.LinkedBody(entry.address), nullptr);
    ctx.r3.u64 = ctx.r4.u64 = ctx.r5.u64 = ctx.r6.u64 = 0;
    EXPECT_EQ(env.Call<u32>(entry.address, 0u, 0u, 0u, 0u), entry.answer);
  }
  for (const u32 address : kBoundWithEffects) {
    EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
  }
  EXPECT_TRUE(env.traps().empty());
}

// Every addressed routine that the game-flow core takes from the script
// node classes, the second op classes and the save/profile classes.
constexpr u32 kFlowCoreNeighbours[] = {
    // Script node classes and system-UI ops.
    0x82197CC0, 0x821C2090,
    // Script op classes, second part.
    0x821F50E0, 0x821F4D18, 0x821F4B38,
    // Save/profile op and save-data element classes.
    0x8223AD28, 0x8222F428, 0x82238628, 0x8223C150, 0x822383B8, 0x8222FBF0, 0x82237B08, 0x8223B0E8, 0x8223B4E0,
    0x8223B660, 0x8223B908, 0x82236F58, 0x8222FAD8, 0x82236A20, 0x8223CF70, 0x8223C990, 0x82238830, 0x822386B0,
    0x8222AB80, 0x8222F1B8, 0x82232410, 0x8222C3F0, 0x82234E80, 0x8223A1B0, 0x82232C38, 0x8223C800, 0x8223CB58,
    0x8222DD78, 0x8223C708, 0x8222D858, 0x82238038, 0x8223C770, 0x8223B3B0, 0x82233520, 0x8223B6B8, 0x8223B9F8,
    0x8223AC80, 0x8223C250, 0x8223A558, 0x82238B68, 0x82236218, 0x82237CA0, 0x82237D90, 0x822389B0, 0x82237EF0,
    0x82237FC8, 0x82238D70,
};

TEST_F(AppServicesTest, EveryRoutineTheFlowCoreTakesFromItsNeighboursIsBound) {
  for (const u32 address : kFlowCoreNeighbours) EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
}

TEST_F(AppServicesTest, EntryWithKeyPairIsTheFirstWhoseWordsMatch) {
  auto entry = [&](u32 a, u32 b) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + 8, a);
    g.Write<u32>(e + 12, b);
    return e;
  };
  const u32 miss = entry(1, 3), hit = entry(1, 2), later = entry(1, 2), swapped = entry(2, 1);
  struct Case {
    std::vector<u32> entries;
    u32 count_bits;
    u32 want;
  };
  const Case cases[] = {
      {{miss, 0, hit, later}, 0, hit},
      {{swapped, miss}, 0, 0},
      {{miss, hit}, 0xC0000000, 0},  // the count word is read whole: a set top bit is empty
      {{}, 0, 0},
  };
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 1);
  g.Write<u32>(key + 4, 2);
  for (const Case& c : cases) {
    const u32 object = env.Alloc(256);
    g.Write<u32>(object + 128, Counted(c.entries, c.count_bits));
    EXPECT_EQ(env.Call<u32>(0x821806F8, object, key), c.want);
  }
  const u32 empty = env.Alloc(256);
  g.Write<u32>(empty + 128, 0);
  EXPECT_EQ(env.Call<u32>(0x821806F8, empty, key), 0u) << "no array";
}

TEST_F(AppServicesTest, ServiceRequestsAreResetStartedAndReleased) {
  FakeFunction& begin = env.AddFake("slot 1");
  FakeFunction& wait = env.AddFake("slot 2");
  FakeFunction& remove = env.AddFake("slot 9");
  const u32 service = ObjectWithSlots({{1, &begin}, {2, &wait}});
  std::memset(g.Host(service + 4), 0xAB, 2116);
  const u32 key = env.Alloc(8);
  g.Write<u64>(key, 0x1122334455667788ull);

  env.Call(AddressOf(guest::script::routine::RequestPair), service, key);
  ASSERT_EQ(begin.calls().size(), 1u);
  EXPECT_EQ(begin.calls()[0].r[0], service);
  EXPECT_EQ(g.Read<u32>(service + 4), 0xABABABABu) << "the worker's words stay";
  EXPECT_EQ(g.Read<u8>(service + 42), 0xAB);
  for (u32 offset : {36u, 40u, 41u, 44u, 72u, 84u, 2083u, 2084u, 2116u, 2117u}) {
    EXPECT_EQ(g.Read<u8>(service + offset), 0) << offset;
  }
  EXPECT_EQ(g.Read<u64>(service + 76), 0x1122334455667788ull);

  // Release: the kick first, then each held object deleted in order and cleared.
  std::vector<u32> held;
  for (u32 offset : {2084u, 2096u, 2100u, 2088u, 2092u}) {
    const u32 object = ObjectWithSlots({{9, &remove}});
    g.Write<u32>(service + offset, object);
    held.push_back(object);
  }
  g.Write<u32>(service + 2096, 0);
  held.erase(held.begin() + 1);
  env.Call(AddressOf(guest::script::routine::ClearOwnedObjects), service);
  EXPECT_EQ(wait.calls().size(), 1u);
  ASSERT_EQ(remove.calls().size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(remove.calls()[i].r[0], held[i]);
    EXPECT_EQ(remove.calls()[i].r[1], 1u);
  }
  for (u32 offset : {2084u, 2088u, 2092u, 2096u, 2100u}) EXPECT_EQ(g.Read<u32>(service + offset), 0u);
}

TEST_F(AppServicesTest, SessionStartUpFailureIsRecordedInTheService) {
  FakeFunction& start = env.AddFake("slot 15");
  const u32 session = ObjectWithSlots({{15, &start}});
  const u32 service = env.Alloc(2120);
  struct Case {
    u32 session;
    u64 result;
    u8 failed;
  };
  for (const Case c : {Case{session, 0x100, 1}, Case{session, 1, 0}, Case{0, 1, 1}}) {
    g.Write<u32>(guest::core::title::kCurrentSession, c.session);
    g.Write<u8>(service + 2116, 0);
    start.Returns(c.result);
    env.Call(AddressOf(guest::script::routine::MarkSessionFlagWhenIdle), service);
    EXPECT_EQ(g.Read<u8>(service + 2116), c.failed) << c.result;
  }
}

TEST_F(AppServicesTest, NestedListsAndSnapshotsRefuseBadIndexesAndNullLinks) {
  auto entry = [&](std::vector<u32> list) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + offsetof(KeyTableEntry, list), list.empty() ? 0 : Counted(list, 0xC0000000));
    return e;
  };
  const u32 w0 = entry({0x6000});
  const u32 object = env.Alloc(900);
  g.Write<u32>(object + 832, Counted({w0, 0}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), object, 0, 0), 0x6000u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), object, 1, 0), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), object, 0, 1), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), object, -1, 0), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), 0u, 0, 0), 0u);

  const u32 block = env.Alloc(200);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetSnapshotCapacity), block), 0u);
  g.Write<u32>(block + 104, Counted({0}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetSnapshotCapacity), block), 0u);
  const u32 bytes = env.Alloc(64);
  g.Write<u32>(bytes, 0xC0000000 | 52);
  g.Write<u32>(block + 104, Counted({bytes + 4}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetSnapshotCapacity), block), 52u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(AppServicesTest, SmallQueriesAndRecords) {
  // Pad index of a player.
  const u32 player = env.Alloc(600);
  g.Write<s32>(player + 512, 2);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::GetPadIndexOrOwner), player, 0u), 2);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::GetPadIndexOrOwner), 0u, 0u), -1);
  // The snapshot notice.
  const u32 notice = env.Alloc(32);
  std::memset(g.Host(notice), 0xEE, 32);
  const u32 block = env.Alloc(16);
  for (u32 i = 0; i < 16; ++i) g.Write<u8>(block + i, static_cast<u8>(i + 1));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::InitKeyPairMessage), notice, block, 0x101u), notice);
  EXPECT_EQ(g.Read<u32>(notice), guest::script::title::kKeyPairMessage);
  EXPECT_EQ(std::memcmp(g.Host(notice + 4), g.Host(block), 16), 0);
  EXPECT_EQ(g.Read<u32>(notice + 20), 0x01000000u);
  // The index table.
  const u32 object = env.Alloc(400);
  g.Write<u32>(object + 376, Counted({1, 2, 3}, 0x80000000));
  g.Write<u32>(object + 384, 3);
  env.Call(AddressOf(guest::script::routine::ResetIndexTable), object);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<s32>(g.Read<u32>(object + 376) + 4 * i), -1);
  EXPECT_EQ(g.Read<u32>(object + 384), 0u);
  // The wide description, narrowed and cut to the destination.
  FakeFunction& describe = env.AddFake("slot 14").Does([](PPCContext& c, u8* b) {
    const char text[] = "element one";
    for (u32 i = 0; i < sizeof(text); ++i) {
      b[c.r4.u32 + 2 * i] = 0;
      b[c.r4.u32 + 2 * i + 1] = static_cast<u8>(text[i]);
    }
  });
  const u32 element = ObjectWithSlots({{14, &describe}});
  const u32 text = env.Alloc(16);
  env.Call(AddressOf(guest::script::routine::DescribeToString), element, text, 8u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(text)), "element");
  // Keys stored by the scan.
  const u32 session = env.Alloc(6440);
  const u32 keys = env.Alloc(16);
  g.Write<u64>(keys, 1);
  g.Write<u64>(keys + 8, 2);
  env.Call(AddressOf(guest::script::routine::SetSessionIdentity), session, keys, keys + 8, 0u);
  EXPECT_EQ(g.Read<u64>(session + offsetof(KeySession, pending_keys)), 1u);
  EXPECT_EQ(g.Read<u64>(session + offsetof(KeySession, pending_keys) + 8), 2u);
}

TEST_F(AppServicesTest, NetworkingEndsAndNoSessionIsEverReached) {
  FakeFunction& destroy = env.FakeAt(AddressOf(guest::app::routine::DestroyNetSession));
  FakeFunction& update = env.FakeAt(AddressOf(guest::app::routine::UpdateNetwork));
  // End of a session's networking, only with bit 0x1.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1E);
  g.Write<u32>(guest::script::title::kLocalParticipant, 7);
  env.Call(AddressOf(guest::script::routine::ReleaseRegistryIfActive));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kNetModeWord), 0x1Eu);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLocalParticipant), 7u);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x3F);
  env.Call(AddressOf(guest::script::routine::ReleaseRegistryIfActive));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kNetModeWord), 0x28u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLocalParticipant), 0u);
  EXPECT_TRUE(destroy.calls().empty());
  // With a current session it is destroyed.
  const u32 session = env.Alloc(64);
  g.Write<u32>(session + 16, 0x12340001);
  g.Write<u32>(guest::core::title::kRegistryTable, session);
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0x12340001);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1);
  env.Call(AddressOf(guest::script::routine::ReleaseRegistryIfActive));
  ASSERT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(destroy.calls()[0].r[0], session);
  g.Write<u32>(guest::core::title::kRegistryTable, 0);

  // The registry session opening on the idle registry: its mode bits set, no
  // session current and no entry (its launch-option start has its own tests).
  const u32 config = env.Alloc(96);
  g.Write<u8>(config + 20, 1);
  g.Write<u32>(guest::core::title::kLiveNetConfig, config);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x40);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::OpenRegistrySession), 0u, 0u, 0u), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kNetModeWord), 0x4Bu);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSessionId), 0u);
  g.Write<u8>(config + 20, 0);
  env.Call(AddressOf(guest::script::routine::OpenRegistrySession), 0u, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kNetModeWord), 0x43u);
  // Peers are ready while networked without a session.
  g.Write<u8>(guest::script::title::kNetModeByte, 0x1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckPeersReady)), 1u);

  // The session frame step hands its argument to the network update, which
  // runs only with a mode and a session (guest/app's net tests).
  env.Call(AddressOf(guest::script::routine::UpdateRegisteredFloatState), 33u);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[0], 33u);

  // The peer interest bit: the peer of the global id, matched on all 32 bits.
  g.Write<u32>(guest::core::title::kRegistryTable, session);
  const u32 peer = env.Alloc(64);
  g.Write<u32>(peer + 4, 0x7FFF0002);
  g.Write<u32>(peer + 40, 0x1);
  const u32 peers = env.Alloc(16);
  g.Write<u32>(peers + 8, peer);
  g.Write<s32>(session + 8, 3);
  g.Write<u32>(session + 12, peers);
  g.Write<u32>(guest::core::title::kGlobalPeerId, 0x7FFF0002);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsLocalEntryFlagged)), 1u);
  for (u32 id : {0x7FFE0002u, 0x7FFF0003u, 0x7FFF0102u, 0u}) {
    g.Write<u32>(guest::core::title::kGlobalPeerId, id);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsLocalEntryFlagged)), 0u) << std::hex << id;
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(AppServicesTest, MessageTypeGettersDefineTheirCodes) {
  FakeFunction& define = env.FakeAt(AddressOf(guest::app::routine::DefineTypeSlot)).Returns(0x825E65B0 + 12 * 5);
  EXPECT_EQ(env.Call<u32>(0x822078B0), 0x825E65B0u + 60);
  ASSERT_EQ(define.calls().size(), 1u);
  EXPECT_EQ(define.calls()[0].r[0], 5u);
  EXPECT_EQ(define.calls()[0].r[1], 0u);
  EXPECT_EQ(define.calls()[0].r[2], 0x82015268u);
  EXPECT_EQ(define.calls()[0].r[3], 0x821A25A0u);
  env.Call<u32>(0x821CF2E8);
  EXPECT_EQ(define.calls()[1].r[0], 23u);
  EXPECT_EQ(define.calls()[1].r[1], 1u);
  EXPECT_EQ(define.calls()[1].r[3], 0x82179F00u);

  // Type 0 has no factory and is cached.
  define.Returns(0x825E65B0);
  EXPECT_EQ(env.Call<u32>(0x82168670), 0x825E65B0u);
  EXPECT_EQ(env.Call<u32>(0x82168670), 0x825E65B0u);
  ASSERT_EQ(define.calls().size(), 3u);
  EXPECT_EQ(define.calls()[2].r[0], 0u);
  EXPECT_EQ(define.calls()[2].r[2], guest::script::title::kLazyTypedSlotName);
  EXPECT_EQ(define.calls()[2].r[3], 0u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLazyTypedSlot), 0x825E65B0u);
}

// The service on a real worker thread: a request runs the work slot once,
// with the busy mask set from the start until that run ends.
class ServiceTest : public AppServicesTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    env.PutTitleVtable(guest::script::title::kServiceVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), AddressOf(guest::app::routine::WaitThenProcess), 0,
                        AddressOf(guest::app::routine::DispatchRequest), AddressOf(guest::objects::routine::ReturnZero)});
  }
  void TearDown() override {
    const u32 service = guest::script::title::kThreadedService;
    if (g.Read<u32>(guest::script::title::kThreadedServiceGuard) & 1) env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), service);
    kernel.reset();
  }
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(ServiceTest, ABeginRequestRunsTheDispatchOnceWhileBusy) {
  std::vector<u32> flags_seen;
  FakeFunction& dispatch = env.FakeAt(AddressOf(guest::app::routine::DispatchRequest)).Does([&](PPCContext& c, u8* b) {
    Guest worker(c, b);
    flags_seen.push_back(worker.Read<u32>(c.r3.u32 + 4));
  });
  const u32 service = env.Call<u32>(AddressOf(guest::script::routine::ThreadedServiceInstance));
  EXPECT_EQ(service, guest::script::title::kThreadedService);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ThreadedServiceInstance)), service);
  const u32 vtable = g.Read<u32>(service);
  EXPECT_EQ(g.Read<u32>(vtable + 4), AddressOf(guest::core::routine::WorkerThreadSignal));
  EXPECT_EQ(g.Read<u32>(vtable + 8), AddressOf(guest::app::routine::WaitThenProcess));
  EXPECT_EQ(g.Read<u32>(vtable + 16), AddressOf(guest::app::routine::DispatchRequest));
  for (u32 offset = 36; offset < 2120; ++offset) ASSERT_EQ(g.Read<u8>(service + offset), 0) << offset;

  const u32 key = env.Alloc(8);
  g.Write<u64>(key, 0xABCDEF);
  env.Call(AddressOf(guest::script::routine::RequestPair), service, key);
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), service);
  EXPECT_EQ(dispatch.calls().size(), 1u);
  ASSERT_EQ(flags_seen.size(), 1u);
  EXPECT_NE(flags_seen[0] & kServiceBusy, 0u);
  EXPECT_EQ(g.Read<u32>(service + 4) & kServiceBusy, 0u);
  EXPECT_EQ(g.Read<u64>(service + 76), 0xABCDEFu);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::app_services
