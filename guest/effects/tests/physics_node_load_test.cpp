// The physics node's versioned Load over archives written by the archive
// writer: skipped versions, the header-only switch, the option word, the
// legacy masks turned into rows (a short mask array, a failed holder), the
// legacy elements with a failed allocation, the scene node and the host's
// detach and reattach. Member readers are faked: the raw arrays read a count
// and words, the u16 array a count and halves, the others nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/zone_fixture.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

// The routine under test, called by its guest address. It takes the node, the stream handle and
// the context, and the tests read its result as 1 for a load and 0 for a chunk that was passed
// over.
constexpr u32 kLoad = 0x8215D038;

// The tests run Load on a real archive while its callees are fakes, and judge it by three things:
// the words it leaves in the node, the journal of calls, and the stream position at the end.
class PhysicsNodeLoadTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // archive files.
    ASSERT_TRUE(files.ready());
    // Default fakes: they journal the first three argument registers and read nothing from the
    // stream, so Open writes no data for them. A later Does on the same address replaces the body,
    // as happens below for LoadAttachment and in the scene node test.
    for (const u32 at : {AddressOf(render::routine::SceneObjectUnlink), AddressOf(input::routine::UpdateThreeSlots),
                         AddressOf(render::routine::OwnedMemberRelease), AddressOf(core::routine::InstantiateOwnedRef),
                         AddressOf(render::routine::ReadTwoVec3), AddressOf(routine::ArrayBundleLoadMembers),
                         AddressOf(core::routine::CreateAndLoadObject), AddressOf(core::routine::ReadObjectFromHeap),
                         AddressOf(routine::LoadRecordArray48), AddressOf(core::routine::FreeCountedArray),
                         AddressOf(world::routine::FreeAlignedCountedArray), AddressOf(core::routine::FreeToOwningHeap),
                         AddressOf(routine::ByteArrayArrayLoad), AddressOf(render::routine::LoadByteArray),
                         AddressOf(world::routine::PlacementReadPosition), AddressOf(routine::ReadRawArrayC),
                         AddressOf(core::routine::ReadObjectInOwnerHeap), AddressOf(routine::LoadAttachment),
                         AddressOf(core::routine::LoadOwnedPtrArray), AddressOf(core::routine::SkipOptionalObject),
                         AddressOf(core::routine::SkipChunk),
                         AddressOf(routine::PortalZoneAttach), AddressOf(input::routine::UpdateOwnerRings)}) {
      F(at).Does([this, at](PPCContext& c, u8*) { journal.push_back(Line(at, {c.r3.u32, c.r4.u32, c.r5.u32})); });
    }
    // The parent's load is not journalled, so a journal can still be expected empty after it has
    // run. Its answer is 1 unless a test sets parent_result to 0.
    F(AddressOf(core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = parent_result; });
    F(AddressOf(render::routine::ReadRawArrayA)).Does([this](PPCContext& c, u8* b) {
      // The arguments are taken first: the nested reads overwrite r3 and r4.
      Guest h(c, b);
      const u32 member = c.r3.u32, reader = c.r4.u32;
      journal.push_back(Line(AddressOf(render::routine::ReadRawArrayA), {member, reader, c.r5.u32}));
      // The first word read is the count and sizes the vector; the loop then replaces the zeros
      // with the words that follow. For Open's 2, 0x11, 0x22 the member gets an array of 0x11 and
      // 0x22.
      std::vector<u32> words(ReadWord(h, reader));
      for (auto& w : words) w = ReadWord(h, reader);
      h.Write<u32>(member, objects.Array(words));
    });
    // Builds the array as a count word followed by the halves, and gives the holder the address
    // past the count. Two masks make a block of 12 bytes with the data at +4.
    F(AddressOf(script::routine::ChunkReaderReadU16Array)).Does([this](PPCContext& c, u8* b) {
      Guest h(c, b);
      const u32 holder = c.r3.u32, reader = c.r4.u32;
      const u32 n = ReadWord(h, reader);
      const u32 block = env.Alloc(8 + 2 * n);
      h.Write<u32>(block, n);
      for (u32 i = 0; i < n; ++i) {
        // The halves come straight from the stream behind the fixture's handle, because ReadWord
        // takes four bytes at a time. The handle must therefore be the one last opened.
        h.Call(core::routine::BlockStreamRead, Ptr<core::BlockStream>(h.Read<u32>(handle)), block + 4 + 2 * i, 2);
      }
      h.Write<u32>(holder, block + 4);
      // Kept for two checks: a nonzero value shows that the masks were read at all, and the
      // address itself tells a heap holder from one in the frame.
      mask_holder = holder;
    });
    // Resizes: a fresh array of n zeroed rows (holders) or bytes.
    F(AddressOf(render::routine::ByteArrayListResize)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, objects.Array(std::vector<u32>(c.r4.u32, 0)));
    });
    F(AddressOf(render::routine::ByteArrayResize)).Does([this](PPCContext& c, u8* b) {
      // Filled with 0xEE and not with zeros, so that a byte Load fails to write shows up in the
      // comparison and does not pass for a cleared bit.
      Guest(c, b).Write<u32>(c.r3.u32, objects.Bytes(std::vector<u8>(c.r4.u32, 0xEE)));
    });
    F(AddressOf(core::routine::ResizeOwnedPtrArray)).Does([this](PPCContext& c, u8* b) {
      // The slots start at zero, which is what the slot of a refused element must still hold after
      // the load.
      Guest(c, b).Write<u32>(c.r3.u32, objects.Array(std::vector<u32>(c.r4.u32, 0)));
    });
    F(AddressOf(routine::LoadAttachment)).Does([this](PPCContext& c, u8* b) {
      // Takes the word at +4 at the moment of the call, so the element's link to its node has to
      // be in place before its loader runs.
      loaded_elements.push_back({c.r3.u32, Guest(c, b).Read<u32>(c.r3.u32 + 4)});
    });
    // The context's arena: slot 4 answers a block, or 0 for the sizes asked to fail.
    context = env.Alloc(64);
    const u32 arena = env.Alloc(16), table = env.Alloc(64);
    // Load reaches the allocator in three steps: the arena pointer in the context, the arena's
    // table in its first word, then the slot in that table.
    g.Write<u32>(context + classes::kHeapArenaOffset, arena);
    g.Write<u32>(arena, table);
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      const u32 size = c.r4.u32;
      // With fail_from 0 all requests of failing_size are refused; otherwise the refusals start at
      // that request, counted from 1. For size 20 and fail_from 2 the first request gets a block
      // and the second gets 0. Requests of other sizes are not counted.
      const bool fail = failing_size == size && (fail_from == 0 || ++size_count >= fail_from);
      c.r3.u64 = fail ? 0 : env.Alloc(size);
    });
    g.Write<u32>(table + 4 * classes::kArenaAllocSlot, alloc.address());
    // The node's own virtual slot 6.
    node_vtable = env.Alloc(128);
    // Does nothing until a test gives it a body; the scene node test makes it journal its calls.
    slot6 = &env.AddFake("node slot 6");
    g.Write<u32>(node_vtable + 4 * 6, slot6->address());
  }
  // Runs inside the fakes on their own guest context, so the call overwrites argument registers. A
  // fake must have copied what it needs from r3 and r4 before it comes here.
  u32 ReadWord(Guest& h, u32 reader) {
    const u32 at = env.Alloc(4);
    h.Call(core::routine::ChunkReader_ReadU32, reader, at);
    return h.Read<u32>(at);
  }
  u32 Tell() { return env.Call<u32>(AddressOf(core::routine::Stream_Tell), g.Read<u32>(handle)); }
  // Looks for a journal line that begins with the routine's address, whatever its arguments. It
  // sees just the fakes that journal: LoadNameAndFlags, the u16 array reader and LoadAttachment
  // would give false even after a call.
  bool Ran(u32 at) const {
    for (const auto& line : journal) {
      if (line.rfind(Hex(at), 0) == 0) return true;
    }
    return false;
  }

  // A chunk of a version with two handles, the given masks (versions below
  // 9) and elements (versions 2 and 3) and no scene node.
  u32 Open(u32 version, const std::vector<u16>& masks, u32 elements = 0, u32 option = 0x0F0F0F0F, u8 scene = 0) {
    // The archive files have five stream slots: the last chunk's is given back.
    // The journal starts after the close (which frees the handle's blocks).
    if (handle != 0 && g.Read<u32>(handle) != 0) env.Call(AddressOf(core::routine::StreamHandleClose), handle, 0u);
    journal.clear();
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    // Versions outside 1 to 10 get an empty chunk body. The order and the version conditions of
    // the words below must match what Load reads, or the final stream position comes out wrong.
    if (version >= 1 && version <= 10) {
      w.Word(option);
      // A raw array of two entries, 0x11 and 0x22. The tests expect two mask rows and two side
      // bytes even when fewer masks are written.
      w.Word(2);  // +216
      w.Word(0x11);
      w.Word(0x22);
      if (version < 6) w.Word(0);  // the dropped block's raw array
      w.Word(0);                   // +236
      if (version < 9) {
        w.Word(static_cast<u32>(masks.size()));
        for (const u16 m : masks) w.Half(m);
      }
      w.Word(0);  // +240
      // Just the count is written. The elements have no data of their own here, since
      // LoadAttachment and SkipChunk are fakes that read nothing.
      if (version == 2 || version == 3) w.Word(elements);
      w.Byte(scene);  // the scene node's flag (its data is read by its own fakes)
    }
    w.End(end);
    // The chunk is the last thing in the archive, so the archive's size is also the position at
    // which a load that consumed or skipped the whole chunk must stop.
    after = static_cast<u32>(w.bytes.size());
    // The running number gives each archive its own file name, also when one test opens several.
    handle = files.OpenArchive(w.bytes, "p" + std::to_string(opened++) + ".arc");
    return handle;
  }
  // A node with the fields the tests rely on: its table at +0, the host at +288 (0 for a node
  // without one) and at +280 a marker value that must come back as the third argument of
  // PortalZoneAttach.
  u32 Node(u32 host = 0) {
    const u32 node = env.Alloc(320);
    g.Write<u32>(node, node_vtable);
    g.Write<u32>(node + 288, host);
    g.Write<u32>(node + 280, 0x280);
    return node;
  }
  // The length is in the word before the data. A null array gives an empty vector, so a row that
  // was not made differs from a row of zeros.
  std::vector<u8> BytesOf(u32 data) {
    std::vector<u8> out;
    for (u32 i = 0; data != 0 && i < g.Read<u32>(data - 4); ++i) out.push_back(g.Read<u8>(data + i));
    return out;
  }

  core::testing::ArchiveFiles files{env, "physics-node"};
  testing::ZoneObjects objects{env, 80};
  u32 context = 0, handle = 0, after = 0, node_vtable = 0, mask_holder = 0;
  u32 failing_size = 0, fail_from = 0, size_count = 0, parent_result = 1;
  unsigned opened = 0;
  guest::testing::FakeFunction* slot6 = nullptr;
  std::vector<std::pair<u32, u32>> loaded_elements;
};

TEST_F(PhysicsNodeLoadTest, SkippedVersionsTheHeaderOnlySwitchAndTheOptionWord) {
  const u32 host = env.Alloc(64);
  for (const u32 version : {0u, 11u}) {
    journal.clear();
    const u32 node = Node(host);
    ASSERT_NE(Open(version, {}), 0u);
    EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 0u) << version;
    // Not even the unlink from the host may have run, so the version has to be checked before the
    // node is detached.
    EXPECT_TRUE(journal.empty()) << version;
    EXPECT_EQ(Tell(), after);
  }
  // Header only: steps 1-5, the node stays detached.
  journal.clear();
  // The switch is a byte in title data that outlasts the call. It is cleared again below, or the
  // version 6 and 7 loads would also stop after the header.
  g.Write<u8>(title::kPhysicsLoadHeaderOnly, 1);
  u32 node = Node(host);
  ASSERT_NE(Open(8, {0, 0}), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
  // The rest of the chunk is not read, yet the stream must still stand at its end.
  EXPECT_EQ(Tell(), after);
  EXPECT_TRUE(Ran(AddressOf(render::routine::SceneObjectUnlink)));
  EXPECT_TRUE(Ran(AddressOf(core::routine::InstantiateOwnedRef)));
  EXPECT_FALSE(Ran(AddressOf(render::routine::ReadTwoVec3)));
  EXPECT_FALSE(Ran(AddressOf(routine::PortalZoneAttach)));
  g.Write<u8>(title::kPhysicsLoadHeaderOnly, 0);
  // Version 6 forces the option word to 1; version 7 keeps it.
  for (const auto& [version, expected] : {std::pair{6u, 1u}, std::pair{7u, 0x0F0F0F0Fu}}) {
    journal.clear();
    node = Node(host);
    ASSERT_NE(Open(version, {0, 0}), 0u);
    EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
    EXPECT_EQ(Tell(), after) << version;
    EXPECT_EQ(g.Read<u32>(node + 160), expected) << version;
    // The default fake journals three registers while this line names one, so the two are compared
    // as a prefix. Being the last entry, it also shows that nothing journalled follows the
    // reattachment.
    EXPECT_EQ(journal.back().rfind(Line(AddressOf(input::routine::UpdateThreeSlots), {host}), 0), 0u) << "attached again";
    EXPECT_TRUE(Ran(AddressOf(routine::PortalZoneAttach)));
    EXPECT_FALSE(Ran(AddressOf(core::routine::InstantiateOwnedRef))) << "versions below 8 have no owned reference";
  }
}

TEST_F(PhysicsNodeLoadTest, LegacyMasksBecomeRowsAndSideBytes) {
  struct Case {
    std::vector<u16> masks;
    bool fail_holder;
    std::vector<u8> row0, row1, sides;
  };
  // Mask i gives row i, with bit j as byte j, and its bit 15 gives side byte i. 0x8003 has bits 0,
  // 1 and 15 set: row {1, 1}, side 1. 0x0002 gives row {0, 1}, side 0, and 0x8000 an empty row {0,
  // 0}, side 1.
  const Case cases[] = {
      {{0x8003, 0x0001}, false, {1, 1}, {1, 0}, {1, 0}},
      {{0x8003}, false, {1, 1}, {0, 0}, {1, 0}},  // the second row past the masks: zeros
      {{0x0002, 0x8000}, true, {0, 1}, {0, 0}, {0, 1}},  // the holder in the frame
  };
  for (const Case& k : cases) {
    // The trace number is ten times the mask count plus the failure flag: 20, 10 and 21 for the
    // three cases.
    SCOPED_TRACE(k.masks.size() * 10 + k.fail_holder);
    // The holder is a request of 4 bytes to the arena. The fixture's own 4-byte blocks come from
    // env.Alloc directly and are not refused.
    failing_size = k.fail_holder ? 4 : 0;
    const u32 node = Node();
    ASSERT_NE(Open(8, k.masks), 0u);
    EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
    EXPECT_EQ(Tell(), after);
    const u32 rows = g.Read<u32>(node + 220);
    EXPECT_EQ(BytesOf(g.Read<u32>(rows)), k.row0);
    EXPECT_EQ(BytesOf(g.Read<u32>(rows + 4)), k.row1);
    EXPECT_EQ(BytesOf(g.Read<u32>(node + 224)), k.sides);
    // The heap's blocks lie below 0x70000000 and the frame above it, so the address alone tells
    // where the holder was.
    EXPECT_EQ(mask_holder < 0x70000000u, !k.fail_holder) << "the holder is a frame word only when the heap refuses it";
  }
}

TEST_F(PhysicsNodeLoadTest, LegacyElementsAndSubObjectSurviveAFailedAllocation) {
  // Version 2: the 28-byte sub-object fails (loaded in the frame and
  // dropped), the second of two 20-byte elements fails likewise.
  failing_size = 28;
  const u32 node = Node();
  ASSERT_NE(Open(2, {0, 0}, 2), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
  EXPECT_EQ(Tell(), after);
  EXPECT_EQ(g.Read<u32>(node + 212), 0u);
  ASSERT_FALSE(journal.empty());
  bool sub_loaded = false;
  // The journal line is the routine's address and then its arguments, so " 7" matches a first
  // argument whose hex form starts with 7, a frame address. A null pointer would not match.
  for (const auto& line : journal) sub_loaded |= line.rfind(Hex(AddressOf(routine::ArrayBundleLoadMembers)) + " 7", 0) == 0;
  EXPECT_TRUE(sub_loaded) << "the sub-object's loader ran on a frame object, not on 0";
  failing_size = 20;
  fail_from = 2;
  // The count has to start from zero for fail_from 2 to pick the second element. The list is
  // cleared as well, because the version 2 load above added both of its elements.
  size_count = 0;
  loaded_elements.clear();
  const u32 second = Node();
  ASSERT_NE(Open(3, {0, 0}, 2), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad, second, handle, context), 1u);
  EXPECT_EQ(Tell(), after);
  ASSERT_EQ(loaded_elements.size(), 1u) << "the refused element is not loaded";
  EXPECT_EQ(loaded_elements[0].second, second);
  EXPECT_TRUE(Ran(AddressOf(core::routine::SkipChunk))) << "its chunk is skipped";
  const u32 elements = g.Read<u32>(second + 228);
  // The loaded element is in slot 0 and the refused one leaves slot 1 at zero: the array keeps its
  // full length and the elements keep their positions.
  EXPECT_EQ(g.Read<u32>(elements), loaded_elements[0].first);
  EXPECT_EQ(g.Read<u32>(elements + 4), 0u) << "the failed element's slot stays empty";
  EXPECT_TRUE(Ran(AddressOf(core::routine::SkipOptionalObject))) << "version 3 reads the optional object";
  EXPECT_FALSE(Ran(AddressOf(core::routine::LoadOwnedPtrArray)));
}

TEST_F(PhysicsNodeLoadTest, EachVersionReadsItsOwnFormsToTheChunkEnd) {
  // Which readers a version uses: the stream ends where the writer ended for
  // every version, so each form takes exactly its own data.
  const u32 owned_ref = AddressOf(core::routine::InstantiateOwnedRef), sub_object = AddressOf(routine::ArrayBundleLoadMembers);
  const u32 created = AddressOf(core::routine::CreateAndLoadObject), dropped = AddressOf(routine::LoadRecordArray48);
  const u32 rows = AddressOf(routine::ByteArrayArrayLoad), raw_c = AddressOf(routine::ReadRawArrayC);
  const u32 owned = AddressOf(core::routine::LoadOwnedPtrArray);
  const u32 optional = AddressOf(core::routine::SkipOptionalObject);
  for (u32 version = 1; version <= 10; ++version) {
    SCOPED_TRACE(version);
    journal.clear();
    loaded_elements.clear();
    // Reset for each version, since a holder left from the version before would make the mask
    // check below pass without a read.
    mask_holder = 0;
    const u32 node = Node();
    ASSERT_NE(Open(version, {0x8001, 0x0002}, 1, 0x0F0F0F0F), 0u);
    EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
    EXPECT_EQ(Tell(), after);
    EXPECT_EQ(g.Read<u32>(node + 160), version < 7 ? 1u : 0x0F0F0F0Fu);
    EXPECT_EQ(Ran(owned_ref), version >= 8);
    // Each version has exactly one way to its sub-object: the legacy loader below 4 and
    // CreateAndLoadObject from 4 on.
    EXPECT_EQ(Ran(sub_object), version < 4);
    EXPECT_EQ(Ran(created), version >= 4);
    EXPECT_EQ(Ran(dropped), version < 6);
    EXPECT_EQ(Ran(rows), version >= 9);
    EXPECT_EQ(mask_holder != 0, version < 9) << "the masks";
    EXPECT_EQ(Ran(raw_c), version >= 10);
    EXPECT_EQ(!loaded_elements.empty(), version == 2 || version == 3) << "the legacy elements";
    // The counterpart of the legacy elements: versions 2 and 3 read those, the others the owned
    // array. Version 4 is the one that reads both the owned array and the optional object.
    EXPECT_EQ(Ran(owned), version != 2 && version != 3);
    EXPECT_EQ(Ran(optional), version == 3 || version == 4);
    if (version < 4) {
      const u32 sub = g.Read<u32>(node + 212);
      ASSERT_NE(sub, 0u);
      EXPECT_EQ(g.Read<u32>(sub), render::title::kIndexedGeometryVtable);
      EXPECT_EQ(g.Read<u32>(sub + 4), node);
    }
    if (version < 9) {
      // 0x8001 has bits 0 and 15, giving row {1, 0} and side 1; 0x0002 has bit 1, giving row {0,
      // 1} and side 0.
      EXPECT_EQ(BytesOf(g.Read<u32>(g.Read<u32>(node + 220))), (std::vector<u8>{1, 0}));
      EXPECT_EQ(BytesOf(g.Read<u32>(g.Read<u32>(node + 220) + 4)), (std::vector<u8>{0, 1}));
      EXPECT_EQ(BytesOf(g.Read<u32>(node + 224)), (std::vector<u8>{1, 0}));
    }
  }
}

TEST_F(PhysicsNodeLoadTest, TheSceneNodeIsMadeLinkedAndLoadedBeforeTheNodeIsAttachedAgain) {
  // Each call journalled with the registers it takes; the scene node's maker
  // answers an object with an owner whose slots 5, 13 and 24 are journalled.
  const auto record = [this](guest::testing::FakeFunction& fake, u32 name, int count) {
    fake.Does([this, name, count](PPCContext& c, u8*) {
      std::vector<u32> args;
      for (int i = 0; i < count; ++i) args.push_back(c.Gpr(3 + i).u32);
      journal.push_back(Line(name, args));
    });
  };
  const u32 scene = env.Alloc(320), scene_vtable = env.Alloc(128), owner = env.Alloc(32), resource = env.Alloc(16);
  g.Write<u32>(scene, scene_vtable);
  g.Write<u32>(scene + 244, owner);
  // The slots are journalled under their slot numbers, so Line(5, ...) below stands for a call of
  // the scene node's slot 5.
  for (const auto& [slot, count] : {std::pair{5u, 3}, std::pair{13u, 3}, std::pair{24u, 1}}) {
    auto& fake = env.AddFake("scene slot");
    record(fake, slot, count);
    g.Write<u32>(scene_vtable + 4 * slot, fake.address());
  }
  record(*slot6, 6, 3);
  const std::pair<u32, int> calls[] = {
      {AddressOf(render::routine::SpatialNodeSetLinkedObject), 3}, {AddressOf(render::routine::SpatialNodeSetLocalMatrix), 2},
      {AddressOf(objects::routine::SpatialNodeAddToOwnerRing), 2}, {AddressOf(routine::PortalZoneAttach), 3},
      {AddressOf(input::routine::UpdateOwnerRings), 1},            {AddressOf(input::routine::UpdateThreeSlots), 1},
  };
  // These replace the default bodies, which would log three registers for calls that take one or
  // two.
  for (const auto& [at, count] : calls) record(F(at), at, count);
  // The maker returns its object through the address in r6, and the resource reader below through
  // the holder in r3. Neither is journalled, so they do not appear in the expected order.
  F(AddressOf(core::routine::CreateObjectFromStream)).Does([scene](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r6.u32, scene); });
  F(AddressOf(core::routine::ReadObjectInOwnerHeap)).Does([resource](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32, resource); });
  const u32 host = env.Alloc(64), node = Node(host);
  ASSERT_NE(Open(10, {}, 0, 0x0F0F0F0F, 1), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 1u);
  EXPECT_EQ(Tell(), after);
  EXPECT_EQ(g.Read<u32>(node + 260), scene);
  EXPECT_EQ(g.Read<u32>(scene + 204), node);
  EXPECT_EQ(g.Read<u32>(scene + 116), node);
  // The reader calls before the first link are passed over. From there to its end the journal must
  // match exactly, so an extra, missing or swapped call fails the test.
  const auto first = std::find(journal.begin(), journal.end(),
                               Line(AddressOf(render::routine::SpatialNodeSetLinkedObject), {scene, resource, 0}));
  ASSERT_NE(first, journal.end());
  EXPECT_EQ(std::vector<std::string>(first, journal.end()),
            (std::vector<std::string>{
                Line(AddressOf(render::routine::SpatialNodeSetLinkedObject), {scene, resource, 0}),
                Line(5, {scene, handle, context}),
                Line(AddressOf(render::routine::SpatialNodeSetLocalMatrix), {scene, node + 96}),
                Line(AddressOf(objects::routine::SpatialNodeAddToOwnerRing), {owner, scene}),
                Line(13, {scene, 0x4000, 0}),
                Line(24, {scene}),
                Line(6, {node, context, 0}),
                Line(AddressOf(routine::PortalZoneAttach), {node, host, 0x280}),
                Line(AddressOf(input::routine::UpdateOwnerRings), {host}),
                Line(AddressOf(input::routine::UpdateThreeSlots), {host}),
            }));
}

// The parent's load comes before the detaching: when it fails, Load returns 0, the host link at
// +288 is unchanged and no journalled routine has run, but the stream is still moved to the
// chunk's end.
TEST_F(PhysicsNodeLoadTest, AFailedParentLoadSkipsTheChunkAndTouchesNothing) {
  parent_result = 0;
  const u32 host = env.Alloc(64), node = Node(host);
  ASSERT_NE(Open(8, {0, 0}), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad, node, handle, context), 0u);
  EXPECT_EQ(Tell(), after);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(node + 288), host);
}

}  // namespace
}  // namespace corvale::guest::effects
