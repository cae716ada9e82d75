// Class24 references packed and unpacked through the core runtime's real bit
// writer and reader, Class24 creation, and the binding of a held instance.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Runs the routines under test inside an emulated guest, where each collaborator that is replaced
// by a fake records its arguments or hands back a prepared result. The Class24 tests pack a handle
// into a bit stream, point a second stream at the same buffer and unpack it, so the writer and the
// reader check each other. The fakes share state through the fixture: registering an object adds
// it to the id map, and the lookup reads that map during unpacking. The held instance tests bind
// one holder twice, to tell work done on each binding from work done once. Results are read
// straight from guest memory at fixed byte offsets.
constexpr u32 kBindHeldInstance = 0x82138038;

class Class24Test : public GuestTest {
 protected:
  void SetUp() override {
    env.PutTitleText(guest::render::title::kClass24NameFormat, "ref%08X");
    destroy = &env.AddFake("slot 9");
    vtable = env.Alloc(64);
    // Slots are four bytes wide, so offset 36 is slot 9. Every object NewObject builds shares this
    // table, which lets one fake count the destructions of them all.
    g.Write<u32>(vtable + 36, destroy->address());
    const u32 type = env.Alloc(44);
    FakeFunction& creator = env.AddFake("creator").Does([this](PPCContext& c, u8*) {
      // The arguments are recorded before the failure flag is looked at, so a refused creation
      // still counts as an attempt.
      creator_args.push_back({c.r3.u32, c.r4.u32});
      c.r3.u64 = creator_fails ? 0 : NewObject(0, 0, 0);
    });
    g.Write<u32>(type + 16, creator.address());
    env.FakeAt(AddressOf(routine::Class24GetType)).Returns(type);
    // The record lists: a fresh array of the count, new records from the default.
    env.FakeAt(AddressOf(routine::Array32ResizeB)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The first argument is the address of the list member, not the list itself, and the third
      // points at the 32-byte record to copy into each new entry.
      const u32 member = c.r3.u32, fill = c.r5.u32;
      const s32 n = static_cast<s32>(c.r4.u32);
      if (resize_fails) {
        c.r3.u64 = 0;
        return;
      }
      // The count sits in the word just before the first record, so the pointer handed out is four
      // bytes into the block. For two records the block is 68 bytes, with the count at 0 and
      // records at 4 and 36. At least one record's room is taken even when the count is 0.
      const u32 data = env.Alloc(4 + 32 * std::max(n, 1)) + 4;
      guest.Write<u32>(data - 4, static_cast<u32>(n));
      for (s32 i = 0; i < n; ++i) {
        for (u32 w = 0; w < 32; w += 4) guest.Write<u32>(data + 32 * i + w, guest.Read<u32>(fill + w));
      }
      // An empty list is stored as a null pointer, not as a pointer to a block with count 0.
      guest.Write<u32>(member, n > 0 ? data : 0);
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(guest::core::routine::HandleTableRegister)).Does([this](PPCContext& c, u8* b) {
      if (register_fails) {
        c.r3.u64 = 0;
        return;
      }
      Guest guest(c, b);
      const u32 object = c.r3.u32;
      guest.Write<u32>(object + 56, core::kObjectFromRecord);
      // The id is the exclusive or of the object's two words. 0x5A5A0000 and 0x5A5A0001, for
      // instance, publish the object under id 1. The words must therefore be set before
      // registration.
      Publish(object, guest.Read<u32>(object + 48) ^ guest.Read<u32>(object + 52));
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8* b) {
      // The argument is the address of the id, so the word is read through it first. An id that
      // was never published gives 0, which sends unpacking down the creation path.
      const auto it = by_id.find(Guest(c, b).Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(guest::objects::routine::RenameAndNotify)).Does([this](PPCContext& c, u8* b) {
      names.push_back(std::string(reinterpret_cast<const char*>(Guest(c, b).Host(c.r4.u32))));
    });
    checked = &env.FakeAt(AddressOf(routine::ResolveHandleChecked)).Does([this](PPCContext& c, u8* b) {
      // Records the handle as it stands in the slot at the moment of the call. That is how the
      // tests can tell that a release ran before the new handle was stored.
      checked_handles.push_back(Guest(c, b).Read<u32>(c.r3.u32));
    });
    lengths = &env.FakeAt(AddressOf(routine::PathFinish));
    random = &env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Does([this](PPCContext& c, u8*) {
      // The bounds-checked access makes a draw beyond the prepared list throw instead of passing
      // unnoticed.
      c.r3.u64 = draws.at(draw++);
    });
  }
  // A Class24 whose handle is live, registered under the id.
  u32 NewObject(u32 first, u32 second, u32 records) {
    // Only the memory is filled in here. The handle at +68 and the table entry come from Publish,
    // which has to run before a handle to this object can resolve.
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 48, first);
    g.Write<u32>(object + 52, second);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    if (records != 0) {
      const u32 data = env.Alloc(4 + 32 * records) + 4;
      g.Write<u32>(data - 4, records);
      for (u32 i = 0; i < 8 * records; ++i) g.Write<float>(data + 4 * i, 0.5f + static_cast<float>(i));
      g.Write<u32>(object + 88, data);
    }
    return object;
  }
  u32 Publish(u32 object, u32 id) {
    // The low half of a handle is the table index and the high half its generation. Indices start
    // at 40, so the first handle is 0x00010028. It resolves because the table entry leads to the
    // object and the object's own word at +68 repeats the full handle.
    const u32 handle = 0x00010000 | next_index++;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    g.Write<u32>(object + 68, handle);
    by_id[id] = object;
    return handle;
  }
  // Lays out a bit stream with the buffer pointer at +0, its size in bytes at +4 and the cursor,
  // counted in bits, at +8. The cursor is not written here, so the tests rely on new guest memory
  // being zero.
  u32 Stream(u32 bytes = 256) {
    const u32 stream = env.Alloc(24), buffer = env.Alloc(bytes);
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, static_cast<s32>(bytes));
    return stream;
  }
  s32 Cursor(u32 stream) { return g.Read<s32>(stream + 8); }
  u32 ReadWord(u32 stream) {
    const u32 word = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::ReadBitU32), word, stream);
    return g.Read<u32>(word);
  }

  u32 vtable = 0, next_index = 40;
  unsigned draw = 0;
  std::vector<u32> draws;
  bool creator_fails = false, resize_fails = false, register_fails = false;
  std::map<u32, u32> by_id;
  std::vector<std::string> names;
  std::vector<std::pair<u32, u32>> creator_args;
  std::vector<u32> checked_handles;
  FakeFunction *destroy = nullptr, *checked = nullptr, *lengths = nullptr, *random = nullptr;
};

TEST_F(Class24Test, AStaleHandlePacksOneBitAndUnpacksToARelease) {
  const u32 slot = env.Alloc(4), stream = Stream();
  const u32 object = NewObject(1, 2, 0);
  const u32 handle = Publish(object, 3);
  // Adding 0x20000 leaves the index alone and moves the generation from 1 to 3. The table entry is
  // still found, but the object's own handle no longer matches.
  g.Write<u32>(slot, handle + 0x20000);  // another generation
  env.Call(AddressOf(guest::effects::routine::Class24PackRef), slot, stream);
  EXPECT_EQ(Cursor(stream), 1);
  EXPECT_EQ(g.Read<u8>(g.Read<u32>(stream)) & 1, 0);
  const u32 reader = Stream();
  // The reader borrows the writer's buffer and keeps its own cursor, so it starts at bit 0 without
  // a rewind of the writer.
  g.Write<u32>(reader, g.Read<u32>(stream));
  // An unrelated handle goes into the slot first, so that the release seen below can be traced to
  // what the slot held before unpacking.
  g.Write<u32>(slot, 0x00050005);
  env.Call(AddressOf(routine::Class24UnpackRef), slot, reader);
  EXPECT_EQ(Cursor(reader), 1);
  EXPECT_EQ(checked_handles, std::vector<u32>{0x00050005});
  EXPECT_TRUE(lengths->calls().empty());
}

TEST_F(Class24Test, ALiveObjectPacksItsIdTwiceAndItsRecordsAndUnpacksIntoTheSameObject) {
  const u32 object = NewObject(0x11110000, 0x00002222, 2);
  const u32 slot = env.Alloc(4), stream = Stream();
  // The published id must equal the exclusive or of the object's words, here 0x11110000 and
  // 0x00002222, because that is the value the stream is expected to carry.
  g.Write<u32>(slot, Publish(object, 0x11112222));
  env.Call(AddressOf(guest::effects::routine::Class24PackRef), slot, stream);
  const s32 written = Cursor(stream);

  // The bits as the core runtime's readers take them.
  const u32 check = Stream();
  g.Write<u32>(check, g.Read<u32>(stream));
  EXPECT_EQ(core::ReadRawBit(g, Ptr<core::BitStream>(check)), 1u);
  EXPECT_EQ(ReadWord(check), 0x11112222u);
  EXPECT_EQ(ReadWord(check), 0x11112222u) << "the handle's object reference";

  // Read back into a slot of its own: the records' four floats come back.
  const u32 data = g.Read<u32>(object + 88);
  std::vector<float> sent;
  for (u32 i = 0; i < 2; ++i) {
    // Four floats of each 32-byte record are compared, at offsets 0, 4, 8 and 16. With the fill
    // from NewObject, the first record gives 0.5, 1.5, 2.5 and 4.5, and the second 8.5, 9.5, 10.5
    // and 12.5.
    for (const u32 at : {0u, 4u, 8u, 16u}) sent.push_back(g.Read<float>(data + 32 * i + at));
  }
  // The list is emptied before reading, so the records found afterwards can only have come from
  // the stream.
  g.Write<u32>(object + 88, 0);
  const u32 reader = Stream(), target = env.Alloc(4);
  g.Write<u32>(reader, g.Read<u32>(stream));
  env.Call(AddressOf(routine::Class24UnpackRef), target, reader);
  EXPECT_EQ(Cursor(reader), written) << "the reader ends where the writer did";
  EXPECT_EQ(g.Read<u32>(target), g.Read<u32>(slot));
  EXPECT_TRUE(creator_args.empty()) << "a known id makes nothing";
  const u32 read = g.Read<u32>(object + 88);
  ASSERT_EQ(core::CountedArrayCount(g, read), 2u);
  std::vector<float> got;
  for (u32 i = 0; i < 2; ++i) {
    for (const u32 at : {0u, 4u, 8u, 16u}) got.push_back(g.Read<float>(read + 32 * i + at));
  }
  EXPECT_EQ(got, sent);
  ASSERT_EQ(lengths->calls().size(), 1u);
  EXPECT_EQ(lengths->calls()[0].r[0], object);
}

TEST_F(Class24Test, AnUnknownIdMakesTheObjectNamedFromTheIdAndADamagedCountIsRefused) {
  // The stream of a live object whose id the reader's side does not know.
  const u32 object = NewObject(0x0000ABCD, 0, 1);
  const u32 slot = env.Alloc(4), stream = Stream();
  g.Write<u32>(slot, Publish(object, 0xABCD));
  env.Call(AddressOf(guest::effects::routine::Class24PackRef), slot, stream);
  const s32 written = Cursor(stream);
  // Forgetting the ids makes the lookup miss although the stream is intact, which stands for a
  // reader that has never seen this object.
  by_id.clear();
  const u32 reader = Stream(), target = env.Alloc(4);
  g.Write<u32>(reader, g.Read<u32>(stream));
  env.Call(AddressOf(routine::Class24UnpackRef), target, reader);
  EXPECT_EQ(Cursor(reader), written);
  ASSERT_EQ(creator_args.size(), 1u);
  EXPECT_EQ(creator_args[0], (std::pair<u32, u32>{g.Read<u32>(guest::world::title::kVectorNodeHeapB), 0u}));
  EXPECT_EQ(names, std::vector<std::string>{"ref0000ABCD"});
  const u32 made = core::ResolveHandle(g, g.Read<u32>(target));
  ASSERT_NE(made, 0u);
  EXPECT_NE(made, object);
  // The id goes whole into the first word and the second stays 0, so their exclusive or gives the
  // same id again. Registration thus publishes the new object under 0xABCD, and the damaged stream
  // below finds it without creating another.
  EXPECT_EQ(g.Read<u32>(made + 48), 0xABCDu);
  EXPECT_EQ(g.Read<u32>(made + 52), 0u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(made + 88)), 1u);

  // A count that the rest of the stream cannot hold is not taken.
  const u32 damaged = Stream(16);
  const u32 bytes = g.Read<u32>(damaged);
  const u32 shadow = Stream(16);
  // Two streams share one 16-byte buffer: the shadow's cursor moves as the damaged content is
  // written, while the other stays at bit 0 for the unpacking.
  g.Write<u32>(shadow, bytes);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), shadow, u8{1});
  const u32 id = env.Alloc(4);
  g.Write<u32>(id, 0xABCD);
  env.Call(AddressOf(guest::core::routine::WriteBitU32), id, shadow);
  env.Call(AddressOf(guest::core::routine::WriteBitU32), id, shadow);
  // At 32 bits a word, the leading bit, both ids and this count fill 97 of the 128 bits. The 31
  // left over could not hold even one float, let alone 0x3FFFFFFF records.
  g.Write<u32>(id, 0x3FFFFFFF);
  env.Call(AddressOf(guest::core::routine::WriteBitU32), id, shadow);
  const u32 before = g.Read<u32>(made + 88);
  env.Call(AddressOf(routine::Class24UnpackRef), target, damaged);
  EXPECT_EQ(g.Read<u32>(made + 88), before) << "the list keeps what it held";
  EXPECT_EQ(creator_args.size(), 1u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(Class24Test, CreationPublishesTheHandleAfterReleasingTheOldAndAFailureDestroysThePartialObject) {
  // The title's zero constant is given the value -3, so a default record that reads -3 proves the
  // float was loaded from the title data and was not simply cleared memory.
  env.PutTitle<float>(guest::core::title::kFloatZero, -3.0f);
  const u32 slot = env.Alloc(4), pair = env.Alloc(8);
  g.Write<u32>(slot, 0x00070007);
  g.Write<u32>(pair, 0x5A5A0000);
  g.Write<u32>(pair + 4, 0x5A5A0001);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class24Create), slot, pair, 2u) & 0xFF, 1u);
  EXPECT_EQ(checked_handles, std::vector<u32>{0x00070007}) << "the old handle is released first";
  const u32 made = core::ResolveHandle(g, g.Read<u32>(slot));
  ASSERT_NE(made, 0u);
  EXPECT_EQ(g.Read<u32>(made + 48), 0x5A5A0000u);
  EXPECT_EQ(g.Read<u32>(made + 52), 0x5A5A0001u);
  EXPECT_EQ(names, std::vector<std::string>{"ref00000001"});
  const u32 records = g.Read<u32>(made + 88);
  ASSERT_EQ(core::CountedArrayCount(g, records), 2u);
  // Checks the second record, 32 bytes in, so that the default is seen to reach past the first
  // entry.
  for (const u32 w : {0u, 1u, 2u, 4u, 5u}) EXPECT_EQ(g.Read<float>(records + 32 + 4 * w), -3.0f) << w;

  // A second creation releases the first object's handle.
  const u32 first = g.Read<u32>(slot);
  g.Write<u32>(pair + 4, 0x5A5A0000);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class24Create), slot, pair, 0u) & 0xFF, 1u);
  EXPECT_EQ(checked_handles.back(), first);
  EXPECT_EQ(names.back(), "ref00000000") << "equal words name the object from 0";

  // Breaks one stage per pass: the creator, then the list, then the registration. In each case the
  // slot keeps its old handle and nothing is released. The first pass has no object to destroy,
  // while the other two must destroy theirs exactly once, with 1 as the second argument.
  for (const int failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    creator_fails = failing == 0;
    resize_fails = failing == 1;
    register_fails = failing == 2;
    const u32 kept = g.Read<u32>(slot);
    const size_t destroyed = destroy->calls().size(), releases = checked_handles.size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class24Create), slot, pair, 1u) & 0xFF, 0u);
    EXPECT_EQ(g.Read<u32>(slot), kept);
    EXPECT_EQ(checked_handles.size(), releases);
    ASSERT_EQ(destroy->calls().size() - destroyed, failing == 0 ? 0u : 1u);
    if (failing != 0) {
      EXPECT_EQ(destroy->calls().back().r[1], 1u);
    }
  }
}

TEST_F(Class24Test, RandomCreationDrawsTwiceInOrder) {
  // The two draws differ in both halves, so swapping them between +48 and +52 would fail the test.
  draws = {0x0000BEEF, 0xC0DE0000};
  const u32 slot = env.Alloc(4);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class24CreateRandom), slot, 0u) & 0xFF, 1u);
  EXPECT_EQ(draw, 2u);
  const u32 made = core::ResolveHandle(g, g.Read<u32>(slot));
  ASSERT_NE(made, 0u);
  EXPECT_EQ(g.Read<u32>(made + 48), 0x0000BEEFu);
  EXPECT_EQ(g.Read<u32>(made + 52), 0xC0DE0000u);
}

// ---------------------------------------------------------------------------

class HeldInstanceTest : public GuestTest {
 protected:
  void SetUp() override {
    // An unusual value for the title's one constant makes the float at +196 of the instance
    // traceable to it.
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.25f);
    holder = env.Alloc(272);
    context = env.Alloc(64);
    const u32 allocator = env.Alloc(16), table = env.Alloc(32);
    // Memory is requested through slot 4 of the allocator's table, with the allocator first, then
    // the size and the alignment.
    allocate = &env.AddFake("allocate").Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r4.u32); });
    g.Write<u32>(table + 16, allocate->address());
    g.Write<u32>(allocator, table);
    g.Write<u32>(context + 40, allocator);
    dirty = &env.AddFake("slot 13");
    refresh = &env.AddFake("slot 24");
    instance_table = env.Alloc(128);
    g.Write<u32>(instance_table + 52, dirty->address());
    g.Write<u32>(instance_table + 96, refresh->address());
    owner = env.Alloc(32);
    source = env.Alloc(96);
    handle = 0x00010033;
    // Index 0x33 of the handle table leads to the source, whose word at +68 repeats the full
    // handle. Both are needed for the holder's template handle to count as live.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x33, source);
    g.Write<u32>(source + 68, handle);
    g.Write<u32>(holder + 256, handle);
    rebind = &env.FakeAt(AddressOf(guest::objects::routine::InstanceSlotRebind)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 instance = env.Alloc(256);
      guest.Write<u32>(instance, instance_table);
      // The resolved template is kept in the instance, so a test can see which object the handle
      // led to. The instance itself goes back through the pointer in the fourth argument.
      guest.Write<u32>(instance + 240, c.r5.u32);
      guest.Write<u32>(instance + 244, owner);
      guest.Write<u32>(c.r6.u32, instance);
    });
    matrix = &env.FakeAt(AddressOf(routine::SpatialNodeSetLocalMatrix));
    kept = &env.FakeAt(AddressOf(routine::SpatialNodeSetLinkedObject));
  }
  u32 holder = 0, context = 0, instance_table = 0, owner = 0, source = 0, handle = 0;
  FakeFunction *allocate = nullptr, *dirty = nullptr, *refresh = nullptr, *rebind = nullptr, *matrix = nullptr, *kept = nullptr;
};

TEST_F(HeldInstanceTest, BindingTwiceKeepsTheInstanceAndItsRingAndABorrowedClass797IsReplaced) {
  // The lowest address bit marks the Class797 as borrowed. The binding has to put an owned one in
  // its place, whose pointer has that bit clear.
  const u32 borrowed = env.Alloc(16) | 1;
  g.Write<u32>(holder + 248, borrowed);
  env.Call(kBindHeldInstance, holder, context);
  env.Call(kBindHeldInstance, holder, context);
  EXPECT_EQ(rebind->calls().size(), 1u) << "made once from the template";
  ASSERT_EQ(kept->calls().size(), 1u);
  const u32 instance = g.Read<u32>(holder + 260);
  EXPECT_EQ((std::vector<u64>{kept->calls()[0].r[0], kept->calls()[0].r[1], kept->calls()[0].r[2]}),
            (std::vector<u64>{instance, handle, 1}));
  EXPECT_EQ(g.Read<u32>(instance + 240), source);
  // The owner's ring holds the instance once.
  EXPECT_EQ(g.Read<u32>(owner + 12), instance);
  // A ring with a single member links to itself in both directions, so a second insertion by the
  // repeated binding would show up here or in the owner's head at +12.
  EXPECT_EQ(g.Read<u32>(instance + 224), instance);
  EXPECT_EQ(g.Read<u32>(instance + 228), instance);
  EXPECT_EQ(g.Read<float>(instance + 196), 1.25f);
  EXPECT_EQ(g.Read<u16>(instance + 200) & 0xE0, 0xE0);
  EXPECT_EQ(g.Read<u32>(instance + 204), holder);
  EXPECT_EQ(g.Read<u32>(instance + 116), holder);
  // The matrix, the slot 13 call and the slot 24 call happen on every binding, unlike the rebind
  // and the linked object, which happen only on the first.
  ASSERT_EQ(matrix->calls().size(), 2u);
  EXPECT_EQ(matrix->calls()[1].r[1], holder + 96u);
  ASSERT_EQ(dirty->calls().size(), 2u);
  EXPECT_EQ(dirty->calls()[0].r[1], 0x4000u);
  EXPECT_EQ(dirty->calls()[0].r[2], 0u);
  EXPECT_EQ(refresh->calls().size(), 2u);
  // The companion and the owned Class797, made once each.
  ASSERT_EQ(allocate->calls().size(), 2u);
  EXPECT_EQ(allocate->calls()[0].r[1], 272u);
  EXPECT_EQ(allocate->calls()[0].r[2], 16u);
  EXPECT_EQ(allocate->calls()[1].r[1], 16u);
  EXPECT_EQ(allocate->calls()[1].r[2], 4u);
  const u32 companion = g.Read<u32>(holder + 208);
  ASSERT_NE(companion, 0u);
  EXPECT_EQ(g.Read<u32>(companion + 256), holder);
  const u32 owned = g.Read<u32>(holder + 248);
  EXPECT_NE(owned, borrowed);
  EXPECT_EQ(owned & 1, 0u);
  EXPECT_EQ(g.Read<u32>(owned), guest::input::title::kArrayHolderVtable);
  EXPECT_EQ(g.Read<u32>(owned + 4), holder);
  EXPECT_EQ(g.Read<u32>(owned + 8), 0u);
  EXPECT_EQ(g.Read<u32>(owned + 12), 0u);
}

TEST_F(HeldInstanceTest, AStaleTemplateRebindsWithNoTemplateAndFailedAllocationsAreTriedAgain) {
  g.Write<u32>(holder + 256, handle + 0x20000);
  // Replaces the allocator's behaviour from SetUp while its call record keeps counting.
  allocate->Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  env.Call(kBindHeldInstance, holder, context);
  ASSERT_EQ(rebind->calls().size(), 1u);
  EXPECT_EQ(rebind->calls()[0].r[2], 0u) << "template 0";
  EXPECT_EQ(g.Read<u32>(holder + 208), 0u);
  EXPECT_EQ(g.Read<u32>(holder + 248), 0u);
  env.Call(kBindHeldInstance, holder, context);
  // Each binding asks for the companion and the Class797. Since both fields stayed 0 after the
  // first failure, the second binding asks again, which makes two requests twice.
  EXPECT_EQ(allocate->calls().size(), 4u) << "both tried again";
}

}  // namespace
}  // namespace corvale::guest::render
