// The small loadable classes of the spatial-node range, each called through
// its guest address: getters over the real registry, creators over a fake
// arena, versioned loads over chunk files that the real stream and chunk
// reader read (the base level a fake), sized forms, the handle forwarders
// over the real handle table and the small result virtuals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using SmallLoadableClassesTest = ChunkFileTest<RenderTest>;

// Calls small guest routines at fixed addresses and checks their results, the guest bytes they
// write and the calls they make. Most tests replace the callees with fakes that write to a shared
// journal, fill the target memory with 0xEE so that an untouched byte can be told from a written
// zero, make the call and compare. Loops clear the journal on each pass, since its exact content
// is what proves the order of calls and the absence of extra ones. The owner-chain tests at the
// end build small linked objects instead and compare the text that comes back.
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kClass624 = AddressOf(guest::objects::routine::Class624GetType);

TEST_F(SmallLoadableClassesTest, GettersRegisterOnceWithTheirRows) {
  // The first column is the getter called, the third its parent's getter, the fourth the class
  // number and the sixth the creator, or 0 for none. Parents may be rows of this same table:
  // 0x820B4CB0 (91) has parent 0x820B4C40 (34), whose parent is 0x820B4BC8 (32), whose parent is
  // kShared.
  const GetterRow cases[] = {
      {0x820B3F98, 0x824B4BFC, kShared, 8, 5, 0, 0x82003374, 0x8200335C, 0x8200336C, 0x82003358},
      {0x820B44E8, 0x82450910, kClass624, 619, 0, 0x820B4468, 0x820034A8, 0x820034A0, 0, 0},
      {0x820B48D0, 0x8244E9E8, kClass624, 621, 0, 0x820B4858, 0x820034E8, 0x820034E0, 0, 0},
      {0x820B4CB0, 0x824B4BD0, 0x820B4C40, 91, 0, 0, 0x8200360C, 0x820035F4, 0, 0},
      {0x820B55D8, 0x824B4BDC, kShared, 38, 1, 0, 0x820036FC, 0x820036E8, 0x820036F4, 0x820036E4},
      {0x820B64B0, 0x8244FC4C, 0x820B63C0, 790, 2, 0x820B6430, 0x820037BC, 0x820037A8, 0, 0},
      // the loadable value classes
      {0x820B4BC8, 0x824B7B9C, kShared, 32, 5, 0, 0x820035B4, 0x82003594, 0x820035A4, 0x82003590},
      {0x820B63C0, 0x824BA5B8, 0x820B4BC8, 33, 0, 0, 0x82003794, 0x8200377C, 0, 0},
      {0x820B4C40, 0x824B7BA0, 0x820B4BC8, 34, 0, 0, 0x820035DC, 0x820035C4, 0, 0},
      {0x820B5180, 0x8244EA18, AddressOf(guest::core::routine::RootObjectGetType), 603, 0, 0x820B50F0, 0x82003664, 0x82003658, 0, 0},
      {0x820B4188, 0x824BD2FC, kClass624, 617, 0, 0x820B4110, 0x82003468, 0x82003460, 0, 0},
      {0x820B42F0, 0x8244DFB8, kClass624, 618, 0, 0x820B4268, 0x82003488, 0x82003480, 0, 0},
      {0x820B46E0, 0x82450C60, kClass624, 620, 0, 0x820B4660, 0x820034C8, 0x820034C0, 0, 0},
      {0x820B67D0, 0x824523B8, 0x820B3DB8, 635, 0, 0, 0x82003838, 0x82003828, 0, 0},
      {0x820B7C50, 0x824BD318, AddressOf(guest::objects::routine::Class551GetType), 725, 0, 0x820B7BE0, 0x82003970, 0x82003960, 0, 0},
      {0x820B3EC0, 0x824BA5BC, AddressOf(guest::core::routine::RootObjectGetType), 749, 0, 0x820B3E30, 0x82003344, 0x82003330, 0, 0},
      {0x820B58B0, 0x8244E9B8, 0x820B5650, 783, 5, 0x820B5848, 0x8200376C, 0x82003758, 0x82003718, 0x82003754},
  };
  for (const auto& c : cases) ExpectGetterRegistersItsRow(c);
}

TEST_F(SmallLoadableClassesTest, CreatorsStoreTheirFieldsOrConstructAndAFailingArenaWritesNothing) {
  // The title's zero constant is given the bits of 0.25, so a field loaded from that constant
  // reads 0x3E800000 while a field cleared with a literal reads 0. The table below depends on this
  // difference: a creator that swapped one source for the other would fail.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E800000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  constexpr u32 kZero = 0x3E800000, kOne = 0x3F800000, kOwner = 0x0E0E0E0E;
  struct Case {
    u32 creator, size, alignment, constructor;
    std::vector<std::pair<u32, u32>> words;  // offset, value after creation
  };
  // A constructor of 0 means that the creator stores the fields itself. Word 0 is the class's
  // table and word 4 the owner. A value such as 0x01EEEEEE shows a single byte store: guest memory
  // is big-endian, so the byte at the offset is the top one and the other three keep the fill.
  // Offsets left out of a row are not compared.
  const Case cases[] = {
      {0x820B3E30, 28, 4, 0, {{0, 0x82003130}, {4, kOwner}, {8, 0}, {12, 0}, {16, 3}, {20, 1}, {24, 0}}},
      {0x820B4268, 32, 16, 0, {{0, 0x82001AB8}, {4, kOwner}, {16, kZero}, {20, kZero}, {24, kZero}, {28, kZero}}},
      {0x820B4858, 12, 4, 0, {{0, 0x82001B90}, {4, kOwner}, {8, kZero}}},
      {0x820B6430, 88, 4, AddressOf(guest::core::routine::ManagedObjectConstruct), {{0, 0x82002890}}},
      {0x820B56C8, 136, 4, AddressOf(guest::objects::routine::Class782Construct), {}},
      {0x820B5848, 104, 4, AddressOf(guest::objects::routine::Class783Construct), {}},
      // the loadable value classes
      {0x820B4110, 12, 4, 0, {{0, 0x82001A70}, {4, kOwner}, {8, 0xFFFFFFFF}}},
      {0x820B4660, 16, 4, 0, {{0, 0x82001B48}, {4, kOwner}, {8, kZero}, {12, kZero}}},
      {0x820B4468, 32, 16, 0, {{0, 0x82001B00}, {4, kOwner}, {16, kZero}, {20, kZero}, {24, kZero}}},
      {0x820B50F0, 20, 4, 0, {{0, 0x82002270}, {4, kOwner}, {8, 0}, {12, kOne}, {16, kZero}}},
      {0x820B79A8, 72, 4, 0, {{0, 0x82002760}, {4, kOwner}, {8, 0x01EEEEEE}, {12, kZero}, {16, kZero}, {20, kZero}, {24, kZero},
                              {28, kZero}, {32, 0x00EEEEEE}, {68, 0}}},
      {0x820B7BE0, 272, 16, AddressOf(guest::objects::routine::Class551Construct), {{0, 0x82002530}}},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 block = env.Alloc(c.size + 16);
    for (u32 i = 0; i < c.size + 16; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    // The fake constructor only journals its call, so a table word listed for such a row has to
    // come from the creator, stored after the constructor returns.
    if (c.constructor != 0) Track(c.constructor, 2);
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), kOwner), block) << Hex(c.creator);
    // One journal line is the arena request, and a second is there only when a constructor runs.
    ASSERT_EQ(journal.size(), c.constructor != 0 ? 2u : 1u) << Hex(c.creator);
    EXPECT_TRUE(journal[0].ends_with(" " + Hex(c.size) + " " + Hex(c.alignment) + " 00000000 00000000")) << journal[0];
    if (c.constructor != 0) {
      EXPECT_EQ(journal[1], Line(c.constructor, {block, kOwner}));
    }
    for (const auto& [offset, value] : c.words) EXPECT_EQ(g.Read<u32>(block + offset), value) << Hex(c.creator) << " +" << offset;
    // The block is 16 bytes longer than the object, so a store just past the requested size lands
    // in filled memory and is seen here.
    EXPECT_EQ(g.Read<u32>(block + c.size), 0xEEEEEEEEu) << Hex(c.creator) << ": past the object";
    journal.clear();
    // A null block must be returned before any store or constructor call; otherwise the creator
    // would write to guest address 0.
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), kOwner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": nothing constructed";
  }
}

TEST_F(SmallLoadableClassesTest, VersionedLoadsReadVersion1AfterTheBaseAndSkipEveryOtherChunkUnchanged) {
  const u32 base = AddressOf(guest::objects::routine::RootObjectLoad);
  struct Case {
    u32 load, offset, bytes;
  };
  // Each case gives the routine, the offset of its field in the object and the field's size in
  // bytes.
  for (const Case& l : {Case{0x820B45C8, 16, 12}, Case{0x820B49B0, 8, 4}, Case{0x820B43D0, 16, 16}, Case{0x820B47C0, 8, 8}}) {
    struct Version {
      u32 version, base_answer;
    };
    // The last pair has the right version but a base that fails. The result is then 0 and the
    // object stays untouched, just as for a wrong version.
    for (const Version v : {Version{1, 1}, Version{2, 1}, Version{0, 1}, Version{1, 0}}) {
      Image image;
      std::vector<u8> body;
      // Rising values from 0x41 give every byte its own place. For 0x820B45C8, 12 bytes at +16,
      // the object must hold 0x41 at +16 through 0x4C at +27, in file order.
      for (u32 i = 0; i < l.bytes; ++i) body.push_back(static_cast<u8>(0x41 + i));
      const u32 end = image.Chunk(v.version, body);
      const u32 handle = Open(image);
      const u32 object = env.Alloc(32);
      for (u32 i = 0; i < 32; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
      journal.clear();
      // The base is faked again for each version because its answer differs between them.
      Track(base, 3, v.base_answer);
      const bool loads = v.version == 1 && v.base_answer == 1;
      EXPECT_EQ(env.Call<u32>(l.load, object, handle, 0x0C0Cu), loads ? 1u : 0u) << Hex(l.load) << " v" << v.version;
      EXPECT_EQ(journal.size(), v.version == 1 ? 1u : 0u) << Hex(l.load) << ": the base only for version 1";
      // The position is checked after refused and failed loads too. A caller reads the next chunk
      // from here, so a load that stopped inside the body would misplace everything after it.
      EXPECT_EQ(Tell(handle), end + 4) << Hex(l.load) << " v" << v.version << ": the stream continues after the chunk and its trailer";
      for (u32 i = 0; i < 32; ++i) {
        const bool field = loads && i >= l.offset && i < l.offset + l.bytes;
        EXPECT_EQ(g.Read<u8>(object + i), field ? static_cast<u8>(0x41 + i - l.offset) : 0xEE)
            << Hex(l.load) << " v" << v.version << " byte " << i;
      }
    }
  }
}

TEST_F(SmallLoadableClassesTest, SizedFormsFrameAnEmptyBaseBlockAndPassTheirValueToTheTraceHook) {
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 hook = AddressOf(guest::script::routine::EmptyHook);
  // The nonzero offsets, 16 and 8, are the ones at which the versioned loads store their fields.
  for (const auto& [sized, offset] : {std::pair{0x820B4360u, 16u}, std::pair{0x820B4940u, 8u}, std::pair{0x820B4558u, 16u},
                                      std::pair{0x820B4750u, 8u}, std::pair{0x820B41F8u, 0u}}) {
    std::vector<u32> readers;
    journal.clear();
    // The fake refers to this pass's reader list, so it has to be installed anew on every pass. r3
    // is the reader's address and r5 the version written to the journal.
    F(begin).Does([&](PPCContext& c, u8*) {
      readers.push_back(c.r3.u32);
      journal.push_back("begin " + Hex(c.r5.u32));
    });
    // Readers are told apart by address: the first one begun is the outer one, and it must be the
    // last to end.
    F(end).Does([&](PPCContext& c, u8*) { journal.push_back(c.r3.u32 == readers.at(0) ? "end outer" : "end inner"); });
    Track(hook, 2);
    const u32 object = env.Alloc(32), handle = env.Alloc(16);
    g.Write<u32>(object + 8, 0x00123456);
    env.Call(sized, object, handle);
    // Checked with ASSERT because the expected journal below uses readers[0].
    ASSERT_EQ(readers.size(), 2u);
    // Offset 0: Class617 hands the handle's value, not its address.
    EXPECT_EQ(journal, (std::vector<std::string>{"begin 00000001", "begin 00000001", "end inner",
                                                 Line(hook, {offset != 0 ? object + offset : 0x00123456, readers[0]}), "end outer"}))
        << Hex(sized);
  }
}

TEST_F(SmallLoadableClassesTest, ForwardersCallTheLiveTargetAndReturnWithoutACallForZeroOrStaleHandles) {
  constexpr u32 kSlot = 0x123;
  const u32 target = env.Alloc(128), table = env.Alloc(128), object = env.Alloc(16);
  g.Write<u32>(target, table);
  const u32 copy = AddressOf(guest::objects::routine::SmallRecordABind);
  auto& slot22 = F(0x82381100);
  auto& slot23 = F(0x82381110);
  auto& copier = F(copy);
  // Slots 22 and 23 lie at bytes 88 and 92 of the target's table. The third forwarder does not use
  // the table; it calls its routine directly.
  g.Write<u32>(table + 4 * 22, slot22.address());
  g.Write<u32>(table + 4 * 23, slot23.address());
  const std::pair<u32, guest::testing::FakeFunction*> forwarders[] = {
      {0x820B4078, &slot22}, {0x820B40B0, &slot23}, {0x820B40E8, &copier}};
  struct HandleCase {
    const char* what;
    u32 handle, entry, own;
    bool calls;
  };
  // The low half of a handle selects the table entry and the high half tells successive users of
  // that entry apart. Here the entry is 0x123 and the high half is 5.
  const u32 live = 0x00050000 | kSlot;
  // A call needs a nonzero handle, a filled entry, and a target whose own handle equals the one
  // held. In the stale case the target's high half is 6 instead of 5, so the entry is in use but
  // belongs to another object.
  for (const HandleCase& h : {HandleCase{"live", live, target, live, true}, HandleCase{"zero", 0, target, live, false},
                              HandleCase{"empty entry", live, 0, live, false},
                              HandleCase{"stale", live, target, live + 0x10000, false}}) {
    g.Write<u32>(guest::core::title::kHandleTable + 4 * kSlot, h.entry);
    g.Write<u32>(target + members::kObjectHandleOffset, h.own);
    g.Write<u32>(object + 8, h.handle);
    for (const auto& [forwarder, callee] : forwarders) {
      // The fakes live through all four cases, so only the growth in their call count belongs to
      // this one.
      const size_t calls = callee->calls().size();
      ctx.r4.u64 = 0x4444;
      ctx.r5.u64 = 0x5555;
      env.Call(forwarder, object, 0x4444u, 0x5555u);
      ASSERT_EQ(callee->calls().size() - calls, h.calls ? 1u : 0u) << Hex(forwarder) << " " << h.what;
      if (h.calls) {
        // The forwarder replaces its own object in r3 with the resolved target and passes the next
        // two arguments on unchanged.
        EXPECT_EQ(callee->calls().back().r[0], target);
        EXPECT_EQ(callee->calls().back().r[1], 0x4444u);
        EXPECT_EQ(callee->calls().back().r[2], 0x5555u);
      }
    }
  }
}

TEST_F(SmallLoadableClassesTest, HandleAndZeroVectorResults) {
  const u32 other = env.Alloc(128), place = env.Alloc(16);
  g.Write<u32>(other + members::kObjectHandleOffset, 0x00070042);
  // The result is written through the first argument, whose address is also the return value. The
  // other object comes third here and fourth in 0x820B4EF8, which takes one more argument before
  // it.
  EXPECT_EQ(env.Call<u32>(0x820B4F18u, place, 0x1111u, other), place);
  EXPECT_EQ(g.Read<u32>(place), 0x00070042u);
  EXPECT_EQ(env.Call<u32>(0x820B4F18u, place, 0x1111u, 0u), place);
  EXPECT_EQ(g.Read<u32>(place), 0u) << "a null other object stores 0";
  g.Write<u32>(place, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x820B4EF8u, place, 0x1111u, 0x2222u, other), place);
  EXPECT_EQ(g.Read<u32>(place), 0x00070042u);
  EXPECT_EQ(env.Call<u32>(0x820B4EF8u, place, 0x1111u, 0x2222u, 0u), place);
  EXPECT_EQ(g.Read<u32>(place), 0u);

  const u32 vector = env.Alloc(48);
  for (u32 i = 0; i < 48; i += 4) g.Write<u32>(vector + i, 0xEEEEEEEE);
  // The pointer is aimed at the middle 16 bytes of the 48, so a store that ran over at either end
  // would change the fill around them.
  env.Call(0x820B5C38u, 0x1111u, 1u, 2u, vector + 16);
  for (u32 i = 0; i < 48; i += 4) EXPECT_EQ(g.Read<u32>(vector + i), i >= 16 && i < 32 ? 0u : 0xEEEEEEEEu) << i;
}

// ---------------------------------------------------------------------------
// Registrations and object virtuals

TEST_F(SmallLoadableClassesTest, RegistrationGettersRegisterOnceWithTheirRows) {
  constexpr u32 kRoot = AddressOf(guest::core::routine::RootObjectGetType);
  // Three rows have creators that are tested elsewhere or next: 0x820B79A8 of class 72 in the
  // creator table above, and 0x820B66F8 of class 641 in the following test. Rows 634 and 641 share
  // the parent 0x820B3DB8.
  const GetterRow cases[] = {
      {0x820B6688, 0x824BAA28, 0x820B3DB8, 634, 0, 0, 0x820037F4, 0x820037E8, 0, 0},
      {0x820B6760, 0x824B96C4, 0x820B3DB8, 641, 0, 0x820B66F8, 0x82003814, 0x82003800, 0, 0},
      {0x820B77A0, 0x8244DFB0, kShared, 76, 5, 0, 0x820038CC, 0x820038BC, 0x820038C4, 0x820038B8},
      {0x820B7A48, 0x82451D84, kRoot, 72, 0, 0x820B79A8, 0x82003944, 0x82003924, 0, 0},
      {0x820BA338, 0x824523BC, kRoot, 196, 0, 0x820BA2B0, 0x82003994, 0x8200398C, 0, 0},
  };
  for (const auto& c : cases) ExpectGetterRegistersItsRow(c);
}

TEST_F(SmallLoadableClassesTest, Class641CreatorThunkAndThePlainDeletingDestructor) {
  ExpectCreatorConstructs(0x820B66F8, 112, 4, AddressOf(guest::objects::routine::SizedSurfaceRecordConstruct));

  const std::pair<u32, u32> thunk[] = {{0x820B7518, AddressOf(guest::objects::routine::Class762GetType)}};
  ExpectThunksContinueInTheirTargets(thunk);

  const u32 destroy = AddressOf(guest::core::routine::ManagedObjectDestroy);
  const u32 free = AddressOf(guest::objects::routine::ObjectFree);
  // Bit 0 asks for the free, so 1 and 3 free the object while 0 and 2 only destroy it. The
  // object's address is returned in all four cases, even after the free.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    journal.clear();
    const u32 object = env.Alloc(96);
    F(destroy).Does([&, object](PPCContext& c, u8*) {
      // The object's first word is read while the destroy call is running. This proves that the
      // table 0x82001D48 was stored before the call, which a check after the return could not
      // show.
      journal.push_back(Line(destroy, {c.r3.u32, g.Read<u32>(object)}));
    });
    Track(free, 1);
    EXPECT_EQ(env.Call<u32>(0x820B78D8u, object, flags), object);
    std::vector<std::string> expected{Line(destroy, {object, 0x82001D48})};
    if (flags & 1) expected.push_back(Line(free, {object}));
    EXPECT_EQ(journal, expected) << "flags " << flags << ": the table first, the free on bit 0 only";
  }
}

TEST_F(SmallLoadableClassesTest, HolderSizedFormsFrameTheirBasesAndMembersAndReadNothing) {
  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 skip_two = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);
  const u32 dataless = AddressOf(guest::objects::routine::LoadSizedSkipTwo);
  const u32 array = AddressOf(guest::core::routine::LoadPolymorphicArray);
  const u32 hook = AddressOf(guest::script::routine::EmptyHook);
  u32 reader = 0;
  // The reader's address is chosen by the routine under test, so the fake keeps it for the
  // expected lines, which are built after the call.
  F(begin).Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    journal.push_back("begin " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  Track(end, 1);
  Track(skip_two, 2);
  Track(dataless, 2);
  Track(array, 2);
  Track(hook, 2);
  const u32 object = env.Alloc(128), handle = env.Alloc(16);
  // The sequence is a version 5 frame, the base, the array at +88, the value at +96 and the end.
  // The base gets the handle, while the array and the hook get the reader.
  env.Call(0x820B7010u, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin " + Hex(handle) + " 00000005", Line(skip_two, {object, handle}),
                                               Line(array, {object + 88, reader}), Line(hook, {object + 96, reader}),
                                               Line(end, {reader})}));
  // The member holder: the data-less base, then the embedded object's own sized form.
  journal.clear();
  const u32 table = env.Alloc(32);
  g.Write<u32>(object + 88, table);
  // Byte 16 is slot 4 of the embedded object's table. The call must receive object + 88, the
  // address of the embedded object, and not that of its holder.
  g.Write<u32>(table + 16, Track(0x82381200, 2).address());
  env.Call(0x820B7270u, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin " + Hex(handle) + " 00000001", Line(dataless, {object, handle}),
                                               Line(0x82381200, {object + 88, handle}), Line(end, {reader})}));
}

TEST_F(SmallLoadableClassesTest, ValueClassVirtuals) {
  // Class617's flag: bit 1 of the byte at +90 of a live target, 0 otherwise.
  constexpr u32 kSlot = 0x222;
  const u32 target = env.Alloc(128), object = env.Alloc(16);
  const u32 live = 0x00030000 | kSlot;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * kSlot, target);
  g.Write<u32>(target + members::kObjectHandleOffset, live);
  // The byte 0xFD has every bit set except bit 1, so a test of any other bit would answer 1. The
  // other handles keep 0x02 in the byte and differ only in the handle: a changed high half,
  // 0xFFFFFFFF, which is the value the class 617 creator stores, and 0. The positive answer is 1,
  // not the masked 2.
  for (const auto& [handle, byte, expected] : {std::tuple{live, u8{0x02}, 1u}, std::tuple{live, u8{0xFD}, 0u},
                                               std::tuple{live + 0x10000, u8{0x02}, 0u}, std::tuple{0xFFFFFFFFu, u8{0x02}, 0u},
                                               std::tuple{0u, u8{0x02}, 0u}}) {
    g.Write<u32>(object + 8, handle);
    g.Write<u8>(target + 90, byte);
    EXPECT_EQ(env.Call<u32>(0x820B4010u, object), expected) << Hex(handle) << " " << int(byte);
  }
  const std::pair<u32, u32> thunk[] = {{0x820B7AB8, AddressOf(guest::objects::routine::Class559GetType)}};
  ExpectThunksContinueInTheirTargets(thunk);
  // The getter is made to answer a descriptor with two recognisable words, and the two routines
  // after it must each return one of them.
  Answer(AddressOf(guest::render::routine::Class8GetType), Descriptor(5, 0xAAAA0020, 0xBBBB0024));
  EXPECT_EQ(env.Call<u32>(0x820B92C0u, 0u), 0xAAAA0020u);
  EXPECT_EQ(env.Call<u32>(0x820B92E8u, 0u), 0xBBBB0024u);
  EXPECT_EQ(env.Call<u32>(0x820B4BC4u, 0x12345678u), 0x12345678u);
}

TEST_F(SmallLoadableClassesTest, TheObjectArrayHolderLoadsVersion5Only) {
  const u32 container = AddressOf(guest::core::routine::LoadNameAndFlags);
  const u32 array = AddressOf(guest::core::routine::LoadOwnedPtrArray);
  // Tries the accepted version and its neighbours on both sides, so a check for "at least" or "at
  // most" 5 would fail.
  for (const u32 version : {5u, 4u, 6u}) {
    Image image;
    // The body is the single byte 0x07. Any nonzero value would do, but one other than 1 shows
    // that the flag is normalised and not copied.
    const u32 end = image.Chunk(version, {0x07});
    const u32 handle = Open(image);
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 96, 0xEEEEEEEE);
    journal.clear();
    Track(container, 3, 1u);
    Track(array, 1);
    EXPECT_EQ(env.Call<u32>(0x820B7080u, object, handle, 0x0Cu), version == 5 ? 1u : 0u) << version;
    std::vector<std::string> expected;
    // The base takes the object, the handle and the third argument, and the array at +88 is loaded
    // after it. With another version neither is called and the byte at +96 keeps its fill.
    if (version == 5) expected = {Line(container, {object, handle, 0x0C}), Line(array, {object + 88})};
    EXPECT_EQ(journal, expected) << version;
    EXPECT_EQ(g.Read<u8>(object + 96), version == 5 ? 1u : 0xEEu) << version << ": a bool stored as 1";
    EXPECT_EQ(Tell(handle), end + 4);
  }
}

// Builds chains of small objects for the name routine: +0 is the table, +4 the owner and +8 the
// inline name of a core object. The members `written` and `named` are read when the fakes run, so
// a test changes them between calls without installing anything again.
class OwnerChainNameTest : public SmallLoadableClassesTest {
 protected:
  static constexpr u32 kName = 0x820B9310;
  void SetUp() override {
    SmallLoadableClassesTest::SetUp();
    class_text = env.AddText("ClassText");
    // The class text that serves as the last fallback sits in the descriptor answered by slot 0 of
    // every object built here.
    const u32 type = Descriptor(0);
    g.At<TypeDescriptor>(type).sort_text = class_text;
    core_object = env.Call<u32>(AddressOf(guest::core::routine::CoreObjectGetType));
    // IsKindOf: only the objects marked here are CoreObjects.
    F(kIsKindOf).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == core_object && named.count(c.r3.u32) ? 1 : 0; });
    type_slot = Answer(0x82381300, type).address();
    writes = F(0x82381310).Does([this](PPCContext& c, u8*) { WriteText(c.r4.u32, written); }).address();
  }
  void WriteText(u32 at, const std::string& text) {
    // The loop runs one step past the text to write the terminating zero; an empty string
    // therefore writes exactly one byte.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u8>(at + static_cast<u32>(i), i < text.size() ? static_cast<u8>(text[i]) : 0);
  }
  std::string ReadText(u32 at) {
    std::string text;
    for (u8 c = g.Read<u8>(at); c != 0; c = g.Read<u8>(++at)) text.push_back(static_cast<char>(c));
    return text;
  }
  // An object whose slot 0 answers the class descriptor and whose slot 7 is
  // the routine under test, or the fake that writes `written`.
  u32 Object(u32 owner, bool writes_name = false) {
    const u32 object = env.Alloc(64), table = env.Alloc(64);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 4, owner);
    g.Write<u32>(table, type_slot);
    // Byte 28 is slot 7. An object whose slot holds kName passes the question on to its own owner,
    // while one with the fake ends the chain with `written`.
    g.Write<u32>(table + 28, writes_name ? writes : kName);
    return object;
  }
  std::string Run(u32 object) {
    const u32 buffer = env.Alloc(64);
    // The buffer starts as an empty string, so a routine that writes nothing gives "" instead of
    // leftover bytes.
    g.Write<u8>(buffer, 0);
    env.Call(kName, object, buffer);
    return ReadText(buffer);
  }
  u32 class_text = 0, core_object = 0, type_slot = 0, writes = 0;
  std::string written;
  std::set<u32> named;
};

TEST_F(OwnerChainNameTest, TheOwnersNameThenTheNearestCoreObjectThenTheClassText) {
  // No owner: the class text, whatever an ancestor would say.
  EXPECT_EQ(Run(Object(0)), "ClassText");
  // An owner that writes a name.
  written = "OwnerName";
  EXPECT_EQ(Run(Object(Object(0, true))), "OwnerName");
  // An owner that writes nothing: the nearest CoreObject up the chain.
  written = "";
  // The chain is the tested object, then middle, then top. Middle answers with an empty string and
  // is not in `named`, so the search has to pass it and take the text at +8 of top.
  const u32 top = Object(0, true);
  WriteText(top + 8, "TopName");
  named.insert(top);
  const u32 middle = Object(top, true);
  EXPECT_EQ(Run(Object(middle)), "TopName");
  // ... and without one, the class text.
  named.clear();
  EXPECT_EQ(Run(Object(middle)), "ClassText");
}

TEST_F(OwnerChainNameTest, AnOwnerCycleEnds) {
  // b needs a's address as its owner, so a is allocated first and its fields are filled in by hand
  // once b exists.
  const u32 a = env.Alloc(64), b = Object(a);
  const u32 table = env.Alloc(64);
  g.Write<u32>(a, table);
  g.Write<u32>(a + 4, b);
  g.Write<u32>(table, type_slot);
  g.Write<u32>(table + 28, kName);
  EXPECT_EQ(Run(a), "ClassText") << "each level asks its owner up to the cap, then the fallbacks answer";
  // The search for a core object has to cope with the same loop: from a it reaches b on the first
  // step.
  named.insert(b);
  WriteText(b + 8, "Named");
  EXPECT_EQ(Run(a), "Named");
}

}  // namespace
}  // namespace corvale::guest::render
