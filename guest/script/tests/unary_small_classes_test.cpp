// Small element classes through their guest addresses: Class194's slot
// array, Class23CD4D67's construction, destruction and load, the numbered
// reference element's description, Class103's copy and Class284's loads.
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;

// Calls routines by their guest addresses through env.Call, then reads the objects' fields back
// from guest memory at fixed offsets. Several callees are swapped for fakes that note their
// arguments or return a set answer, so a fake has to be installed before the call it is meant to
// catch. The load tests write an archive image with Writer, open it and run the load over it; the
// marker word written last then shows that the stream stopped exactly where the chunks end.
constexpr u32 kMarker = 0x5E5E5E5E;
// Nonzero in each byte, so a word or byte that a constructor must clear can be told from one it
// never wrote.
constexpr u32 kFill = 0xEEEEEEEE;

class UnarySmallClassesTest : public ScriptLoadTest {
 protected:
  // Takes the object from the fixture heap's arena and fills it word by word. The size should be a
  // multiple of 4, since the last write covers a whole word.
  u32 NewObject(u32 size = 128) {
    const u32 o = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(o + b, kFill);
    return o;
  }
  // Makes `handle` name `object` in the handle table.
  void Register(u32 handle, u32 object) {
    // The low 16 bits of a handle pick the table entry, and the object keeps the full handle at
    // +68. So 0x00010005 and 0x00020005 both reach entry 5, but only the one that equals the word
    // at +68 is live.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    g.Write<u32>(object + 68, handle);
  }
  // Filled by the fakes in call order, with offsets instead of addresses so the expected strings
  // don't depend on where the object was allocated.
  std::vector<std::string> events;
};

// The constructor sizes the array to four slots; an index from script data
// outside 0-3 reads 0 and stores nothing (the neighbouring words stay).
TEST_F(UnarySmallClassesTest, Class194SlotsTakeIndexesZeroToThreeOnly) {
  const u32 object = NewObject(40);
  EXPECT_EQ(env.Call<u32>(0x821AB210, object, 0x4444u), object);
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kClass194Vtable);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x4444u);
  // An owned pointer that holds nothing keeps its owner's address with the low bit set, as here
  // and at +32; both words are handed to OwnedPtrReset by the destructor below.
  EXPECT_EQ(g.Read<u32>(object + 20), object | 1);
  EXPECT_EQ(g.Read<u32>(object + 28), object);
  EXPECT_EQ(g.Read<u32>(object + 32), object | 1);
  const u32 data = g.Read<u32>(object + 24);
  ASSERT_NE(data, 0u);
  // The count sits in the word before the first slot, and its two top bits are not part of the
  // number, hence the mask.
  EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 4u);
  // These two words are where indexes -1 and 4 would land: data - 4 and data + 4 * 4. They are
  // saved before the loop so that a stray store shows up afterwards.
  const u32 before = g.Read<u32>(data - 4), after = g.Read<u32>(data + 16);
  struct Case {
    s32 index;
    bool held;
  };
  // 0x40000000 times 4 wraps to 0 in 32 bits, so without a range check on the index itself it
  // would reach slot 0, which still holds 0x1000 from the first case, and the read would not give
  // 0.
  for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{-1, false}, Case{0x40000000, false}}) {
    SCOPED_TRACE(c.index);
    // Stores first and reads back next. The value carries the index's low byte, so index 3 stores
    // 0x1003 and index -1 tries to store 0x10FF.
    env.Call(0x821AB290, object, c.index, 0x1000u + static_cast<u32>(c.index & 0xFF));
    EXPECT_EQ(env.Call<u32>(0x821AB280, object, c.index), c.held ? 0x1000u + static_cast<u32>(c.index & 0xFF) : 0u);
  }
  EXPECT_EQ(g.Read<u32>(data - 4), before) << "the count word before the slots";
  EXPECT_EQ(g.Read<u32>(data + 16), after) << "the word after the slots";
  // The destructor body: +32, the array, +20, then the root table.
  events.clear();
  // Installed only now, so that the constructor above ran with the real routines. The fakes
  // release nothing; they show just the order and the member each call was given.
  for (const auto& [address, what] : {std::pair{AddressOf(guest::core::routine::OwnedPtrReset), "reset"},
                                      std::pair{AddressOf(guest::core::routine::DeleteOwnedPtrArray), "array"}}) {
    env.FakeAt(address).Does([this, what, object](PPCContext& c, u8*) { events.push_back(fmt::format("{} +{}", what, c.r3.u32 - object)); });
  }
  env.Call(0x821AB620, object);
  EXPECT_EQ(events, (std::vector<std::string>{"reset +32", "array +24", "reset +20"}));
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
}

// Construction: a record and a reference that own nothing; destruction
// releases the reference's element, then the record's; the load takes
// version 1 only and leaves the members untouched otherwise.
TEST_F(UnarySmallClassesTest, Class23CD4D67IsBuiltEmptyReleasedFromTheBackAndLoadsVersionOne) {
  const u32 object = NewObject(68);
  // The second argument, 0x4444, is passed as for the other constructors here, but this test does
  // not look at where it ends up.
  EXPECT_EQ(env.Call<u32>(0x821A8368, object, 0x4444u), object);
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kClass23CD4D67Vtable);
  EXPECT_EQ(g.Read<u32>(object + 8), guest::script::title::kRefRecordCVtable);
  EXPECT_EQ(g.Read<u32>(object + 12), object);
  // The record's empty pointer is tagged with the record's own address, object + 8, while the
  // reference's pointer at +64 is tagged with the outer object's.
  EXPECT_EQ(g.Read<u32>(object + 16), (object + 8) | 1);
  EXPECT_EQ(g.Read<u32>(object + 20), 1u);
  EXPECT_EQ(g.Read<u32>(object + 44), guest::script::title::kElementRefVtable);
  EXPECT_EQ(g.Read<u32>(object + 48), object);
  EXPECT_EQ(g.Read<u32>(object + 64), object | 1);

  const u32 table = env.Alloc(64);
  auto& load = env.AddFake("member load").Returns(1);
  // Slot 5 of the table, byte 20, is the virtual load. The record and the reference are given the
  // same table, so one fake sees both calls and their order.
  g.Write<u32>(table + 4 * 5, load.address());
  env.FakeAt(AddressOf(guest::render::routine::LoadVersion1Chunk)).Returns(1);
  Writer w;
  w.Header();
  // The chunks have empty bodies and are read in the order they are written. A refused version
  // must still be skipped, or the next load would start inside the wrong chunk.
  for (const u32 version : {1u, 2u, 0u}) {
    const size_t at = w.Begin(version);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const u32 version : {1u, 2u, 0u}) {
    SCOPED_TRACE(version);
    const u32 loaded = NewObject(68);
    // The object is not constructed here; these two tables are what the load needs to reach its
    // members.
    g.Write<u32>(loaded + 8, table);
    g.Write<u32>(loaded + 44, table);
    // The fake's call list grows over the whole loop, so each round compares with the count at its
    // start.
    const size_t calls = load.calls().size();
    // The answer is a byte; the rest of the register is masked off and not compared.
    EXPECT_EQ(env.Call<u32>(0x821A8480, loaded, handle, heap) & 0xFF, version == 1 ? 1u : 0u);
    ASSERT_EQ(load.calls().size() - calls, version == 1 ? 2u : 0u);
    if (version == 1) {
      EXPECT_EQ(load.calls()[calls].r[0], loaded + 8);
      EXPECT_EQ(load.calls()[calls + 1].r[0], loaded + 44);
    }
  }
  EXPECT_EQ(NextWord(handle), kMarker);

  // Leaves log their number when deleted, so each is numbered after the offset it is stored at.
  // They replace the tagged empty words, which gives the destructor something to release.
  g.Write<u32>(object + 16, NewLeaf(16));
  g.Write<u32>(object + 64, NewLeaf(64));
  log.events.clear();
  env.Call(0x821A8608, object, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 64 deleted", "leaf 16 deleted"}));
  // The outer object, the record and the reference each end on the root table.
  for (const u32 at : {0u, 8u, 44u}) EXPECT_EQ(g.Read<u32>(object + at), guest::core::title::kRootVtable) << at;
}

// The record's description starts the text afresh; the number follows only
// in mode 1.
TEST_F(UnarySmallClassesTest, NumberedReferenceDescribesItsRecordAndItsNumberInModeOne) {
  // The separator and the number format are read from title data, so the test supplies them; the
  // expected strings below depend on these two texts.
  env.PutTitleText(guest::script::title::kNumberedRefSeparator, "#");
  env.PutTitleText(guest::script::title::kNumberedRefNumberFormat, "%d");
  const u32 table = env.Alloc(64);
  // Four bytes include the terminating zero, so the buffer holds a complete string before the
  // separator is added.
  auto& record = env.AddFake("record").Does([](PPCContext& c, u8* b) { std::memcpy(b + c.r4.u32, "rec", 4); });
  // Slot 14 is byte 56, which still fits the 64-byte table.
  g.Write<u32>(table + 4 * 14, record.address());
  // Mode 2 shows that the number depends on the mode being 1, not merely nonzero.
  for (const auto& [mode, text] : {std::pair{0u, "rec#"}, std::pair{1u, "rec#42"}, std::pair{2u, "rec#"}}) {
    const u32 object = NewObject(52);
    g.Write<u32>(object + 8, table);
    g.Write<u32>(object + 44, mode);
    g.Write<u32>(object + 48, 42);
    const u32 out = env.Alloc(64);
    // Earlier text in the buffer, which must not survive into the result.
    std::memcpy(g.Host(out), "old", 4);
    env.Call(0x821AA678, object, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), text) << mode;
  }
}

// Class103's copy: the managed part, the handle and the value, the binding
// made again, the node matrix (refreshed first when the source node asks),
// and a unique name from a target that is still there.
TEST_F(UnarySmallClassesTest, Class103CopyRebindsAndNamesFromALiveTargetOnly) {
  const u32 table = env.Alloc(128);
  auto& bind = env.AddFake("bind");
  auto& refresh = env.AddFake("refresh");
  // One table serves two objects: slot 6 is called on the copy for the binding, slot 26 on the
  // source's node for the refresh.
  g.Write<u32>(table + 4 * 6, bind.address());
  g.Write<u32>(table + 4 * 26, refresh.address());
  // With the managed copy faked, the words checked at +88 and +96 can only have been copied by the
  // routine under test.
  auto& managed = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "managed copy");
  auto& matrix = env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix), "matrix");
  auto& unique = env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique), "unique");
  const u32 target = NewObject(80);
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    Register(0x00010005, target);
    const u32 source = NewObject(104), copy = NewObject(104);
    g.Write<u32>(copy, table);
    // The second handle shares entry 5 with the target but differs in its upper half, so it finds
    // the object and fails the comparison with +68.
    g.Write<u32>(source + 88, live ? 0x00010005u : 0x00020005u);
    // The bits of 0.5f, compared below as a plain word.
    g.Write<u32>(source + 96, 0x3F000000);
    const u32 node = NewObject(256), from = NewObject(256);
    g.Write<u32>(from, table);
    // The value 4 in this halfword asks for the refresh and 0 does not. It changes together with
    // the handle, so the live round expects both a refresh and a name.
    g.Write<u16>(from + 200, live ? 4 : 0);
    // The two objects hold different nodes: the matrix is read at +128 of the source's node and
    // set on the copy's own.
    g.Write<u32>(copy + 92, node);
    g.Write<u32>(source + 92, from);
    const size_t binds = bind.calls().size(), refreshes = refresh.calls().size(), uniques = unique.calls().size();
    EXPECT_EQ(env.Call<u32>(0x8217C288, copy, source), copy);
    EXPECT_EQ(managed.calls().back().r[0], copy);
    EXPECT_EQ(g.Read<u32>(copy + 88), g.Read<u32>(source + 88));
    EXPECT_EQ(g.Read<u32>(copy + 96), 0x3F000000u);
    ASSERT_EQ(bind.calls().size(), binds + 1);
    EXPECT_EQ(bind.calls().back().r[2], 0u);
    EXPECT_EQ(refresh.calls().size() - refreshes, live ? 1u : 0u);
    EXPECT_EQ(matrix.calls().back().r[0], node);
    EXPECT_EQ(matrix.calls().back().r[1], from + 128);
    ASSERT_EQ(unique.calls().size() - uniques, live ? 1u : 0u) << "a stale handle leaves the name";
    if (live) {
      // The name handed on is the target's, at +8, not the source object's.
      EXPECT_EQ(unique.calls().back().r[1], target + 8);
    }
  }
  // The constructor's fields.
  const u32 made = NewObject(104);
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct), "managed");
  // The constructor takes the value for +96 from this title word, so it has to be in place before
  // the call.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  EXPECT_EQ(env.Call<u32>(0x8217C1E0, made, 0x4444u), made);
  EXPECT_EQ(g.Read<u32>(made), guest::script::title::kOwnedMemberObjectVtable);
  EXPECT_EQ(g.Read<u32>(made + 88), 0u);
  EXPECT_EQ(g.Read<u32>(made + 92), 0u);
  EXPECT_EQ(g.Read<float>(made + 96), 1.0f);
  // The fill left 0xEE here, so the zero was stored by the constructor.
  EXPECT_EQ(g.Read<u8>(made + 100), 0u);
}

// Class284's load: versions 1 and 2 over the container base, the array,
// the flag byte only from version 2; version 3 is skipped whole. The sized
// form passes the array's elements and traces the flag.
TEST_F(UnarySmallClassesTest, Class284LoadsTheFlagFromVersionTwoOnly) {
  // The faked base succeeds without reading, which is why the chunks below hold nothing for it.
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
  auto& array = env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray), "array");
  Writer w;
  w.Header();
  for (const u32 version : {1u, 2u, 3u}) {
    const size_t at = w.Begin(version);
    // The flag in the file is 0 and the object's is preset to 1, so a flag that was read can be
    // told from one left alone.
    if (version == 2) w.Byte(0);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  struct Case {
    u32 version;
    bool loads;
    u8 flag;
  };
  // Version 1 succeeds and keeps the preset 1, version 2 takes the 0 from the file, version 3
  // fails and changes nothing.
  for (const Case c : {Case{1, true, 1}, Case{2, true, 0}, Case{3, false, 1}}) {
    SCOPED_TRACE(c.version);
    const u32 object = NewObject(100);
    g.Write<u8>(object + 96, 1);
    const size_t arrays = array.calls().size();
    EXPECT_EQ(env.Call<u32>(0x8217CBF0, object, handle, heap) & 0xFF, c.loads ? 1u : 0u);
    EXPECT_EQ(array.calls().size() - arrays, c.loads ? 1u : 0u);
    if (c.loads) {
      EXPECT_EQ(array.calls().back().r[0], object + 88);
    }
    EXPECT_EQ(g.Read<u8>(object + 96), c.flag);
  }
  EXPECT_EQ(NextWord(handle), kMarker);

  std::vector<std::string> sized;
  // Three fakes write to one list, so the comparison covers their order as well as the number of
  // calls.
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does([&](PPCContext&, u8*) { sized.push_back("base"); });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext&, u8*) { sized.push_back("array"); });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext&, u8*) { sized.push_back("trace"); });
  Writer s;
  s.Header();
  // An empty sized block: with the three callees faked, the marker is next only if the routine
  // reads the block's bounds and nothing more.
  s.BeginSized();
  s.EndSized();
  s.Word(kMarker);
  const u32 sized_handle = Open(s);
  env.Call(0x8217CB80, NewObject(100), sized_handle);
  EXPECT_EQ(sized, (std::vector<std::string>{"base", "array", "trace"}));
  EXPECT_EQ(NextWord(sized_handle), kMarker);
}

// ResizeTargetArray resizes the array of the object its handle names, and
// does nothing for a stale handle.
TEST_F(UnarySmallClassesTest, ResizeTargetArrayFollowsALiveHandleOnly) {
  auto& resize = env.FakeAt(AddressOf(guest::core::routine::ResizeOwnedPtrArray), "resize");
  const u32 target = NewObject(100), holder = NewObject(16);
  Register(0x00030007, target);
  // The holder keeps the handle at +8, and the routine looks the target up on each call.
  g.Write<u32>(holder + 8, 0x00030007);
  env.Call(0x8217CF80, holder, 6u);
  ASSERT_EQ(resize.calls().size(), 1u);
  EXPECT_EQ(resize.calls()[0].r[0], target + 88);
  EXPECT_EQ(resize.calls()[0].r[1], 6u);
  // Entry 7 still points at the target, whose +68 holds 0x00030007. The mismatch has to stop the
  // resize, so the call count stays at 1.
  g.Write<u32>(holder + 8, 0x00040007);
  env.Call(0x8217CF80, holder, 6u);
  EXPECT_EQ(resize.calls().size(), 1u);
}

// Class354: the base part (the managed object and Class38's members with
// their defaults), then its table and the two words.
TEST_F(UnarySmallClassesTest, Class354IsBuiltOverItsBase) {
  auto& base = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct), "base");
  // Set to 1.5 instead of 1 so that the check at +100 proves the value was read from title data
  // and not built into the constructor.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.5f);
  const u32 object = NewObject(128);
  // The faked base writes nothing here, so zeros found from +88 on come from the constructor under
  // test.
  for (u32 at = 88; at < 128; at += 4) g.Write<u32>(object + at, 0xA5A5A5A5);
  EXPECT_EQ(env.Call<u32>(0x821AB020, object, 0x4444u), object);
  for (const u32 at : {88u, 92u, 96u, 112u, 116u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  EXPECT_EQ(g.Read<float>(object + 100), 1.5f);
  // Five single bytes; the three that pad them to the next word are not checked.
  for (u32 at = 104; at <= 108; ++at) EXPECT_EQ(g.Read<u8>(object + at), 0u) << at;
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[0], object);
  EXPECT_EQ(base.calls()[0].r[1], 0x4444u);
  EXPECT_EQ(g.Read<u32>(object), guest::script::elements::title::kClass354Vtable);
  EXPECT_EQ(g.Read<u32>(object + 120), 0u);
  EXPECT_EQ(g.Read<u32>(object + 124), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::testing
