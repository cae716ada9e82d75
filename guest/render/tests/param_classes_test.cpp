// The small parameter classes: constructors against their defaults (title
// data set by the test), copies field by field with the bytes between the
// fields kept, the accessors, Class763's slot query and its two Loads over
// archives that the test writes, Class644's Loads and destructor body, the
// member container's Loads and look-ups, and Class32's type virtuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {
namespace {

using core::testing::Writer;

// Guest code addresses that the tests pass straight to env.Call. The other routines are named
// either by such an address or through AddressOf.
constexpr u32 kClass763Construct = 0x820D2E00, kClass763Sized = 0x820D2E48, kClass763Load = 0x820D2EA8;
constexpr u32 kIsSlotOccupied = 0x820D2F38;
// Every byte of this word is 0xEE, so the same fill serves word checks (kUntouched) and byte
// checks (0xEE) for memory that a routine must leave alone.
constexpr u32 kUntouched = 0xEEEEEEEE;

// One expected field: its byte offset from the start of the object, its width and its value. A
// width of 1 is read as a byte, and anything else as a 32-bit word.
struct Default {
  u32 offset, width, value;
};

// Shared fixture. It seeds the title data that the constructors read and replaces the
// managed-object copy with a recorder, so the tests see what the class's own code does to an
// object.
class ParamClassesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Apart from the first entry, each value is the low half of its own address. A field that ends
    // up as 0x2134 must therefore have been loaded from 0x82002134, which shows a constructor
    // reading the wrong title word.
    const std::pair<u32, u32> title[] = {{0x82000A10, 0x3F800000}, {0x82000A0C, 0x00000A0C}, {0x82002134, 0x00002134},
                                         {0x82001A38, 0x00001A38}, {0x82002948, 0x00002948}, {0x82002944, 0x00002944},
                                         {0x82001C24, 0x00001C24}, {0x82001C9C, 0x00001C9C}, {0x82003A84, 0x00003A84},
                                         {0x820025D4, 0x000025D4}, {0x820046E8, 0x000046E8}, {0x820046E4, 0x000046E4},
                                         {0x820046E0, 0x000046E0}, {0x82000A08, 0x00000A08}, {0x8200275C, 0x0000275C},
                                         {0x82002404, 0x00002404}, {0x82004444, 0x00004444}};
    for (const auto& [at, value] : title) env.PutTitle<u32>(at, value);
    // The fake notes destination and source but moves no bytes. The first 88 bytes of a copied
    // object thus keep their fill unless the routine under test writes them itself.
    env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom)).Does([this](PPCContext& c, u8*) {
      copies.push_back({c.r3.u32, c.r4.u32});
    });
  }
  // Allocates a guest object and fills it word by word, so that later checks can tell a stored
  // value from memory nobody wrote. The size must be a multiple of 4, or the last word would run
  // past the block.
  u32 Object(u32 size, u32 fill = kUntouched) {
    const u32 object = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(object + i, fill);
    return object;
  }
  // Compares raw bits, floats included, and uses EXPECT so that one run reports every wrong field
  // with its class name and offset.
  void ExpectDefaults(u32 object, const std::vector<Default>& defaults, const char* name) {
    for (const Default& d : defaults) {
      const u32 got = d.width == 1 ? g.Read<u8>(object + d.offset) : g.Read<u32>(object + d.offset);
      EXPECT_EQ(got, d.value) << name << " +" << d.offset;
    }
  }
  // A kernel for the managed-object base and the archives.
  core::testing::ArchiveFiles files{env, "param-classes"};
  // Destination and source of each managed-object copy, in call order. It collects across calls,
  // so a test that runs several copies has to clear it between them.
  std::vector<std::pair<u32, u32>> copies;
  // The object that the deleting-destructor test is working on. The fakes there compare their
  // argument with it, so it has to be set before the routine is called.
  u32 last = 0;
};

// Each constructor runs on memory filled with 0xEE, so an expected zero proves that zero was
// stored rather than found there.
TEST_F(ParamClassesTest, ConstructorsStoreTheirTablesAndDefaults) {
  struct Case {
    const char* name;
    u32 routine, size, vtable;
    std::vector<Default> defaults;
  };
  // Entries of width 1 are often followed by one expecting 0xEE at the next offset: the flag must
  // be stored as a byte, without spilling into the padding. For example {104, 1, 0} with {105, 1,
  // 0xEE} fails if a whole word is written at +104. An entry of kUntouched states that the
  // constructor leaves that word alone.
  const Case cases[] = {
      {"Class76090933", 0x820D30F0, 108, 0x82004250,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0x3F800000}, {100, 4, 0x3F800000}, {104, 4, 0x3F800000}}},
      {"Class4240F7C5", 0x820D32F8, 120, 0x820042B8,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 128}, {104, 1, 0}, {105, 1, 0xEE},
        {108, 4, 0x1A38}, {112, 4, 0x2948}, {116, 4, 0x2944}}},
      {"Class467", 0x820D6538, 144, 0x82004398,
       {{88, 4, 0x1C24}, {92, 4, 0}, {96, 4, 10}, {100, 4, 0x1C9C}, {104, 1, 1}, {105, 1, 0xEE}, {108, 4, 0x3F800000},
        {112, 4, 0x3F800000}, {116, 4, 0x3F800000}, {120, 4, 0xA0C}, {124, 4, 0xA0C}, {128, 4, 0}, {132, 1, 0},
        {133, 1, 0xEE}, {136, 4, 0xA0C}, {140, 4, 1}}},
      {"Class631", 0x820DBE48, 128, 0x82004580,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 128}, {104, 1, 0}, {108, 4, 0x1A38},
        {112, 4, 0x2948}, {116, 4, 0x2944}, {120, 1, 0}, {121, 1, 0xEE}, {124, 4, 0}}},
      {"Class73CEB6A4", 0x820DC500, 132, 0x820045E8,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 0}, {104, 4, 128}, {108, 4, 128}, {112, 1, 0},
        {113, 1, 0}, {114, 1, 0xEE}, {116, 4, 0x1A38}, {120, 4, 0x2948}, {124, 4, 0x2944}, {128, 4, 0}}},
      {"Class794", 0x820DD380, 144, 0x820029C0,
       {{88, 4, 0}, {92, 4, 0xFF333333}, {96, 4, 0xFF333333}, {100, 4, 0xFF000000}, {104, 4, 0}, {108, 4, 0x25D4},
        {112, 4, 0x46E8}, {116, 4, 0x3F800000}, {120, 4, 0x0FFFF0D0}, {124, 1, 0}, {125, 1, 0xEE}, {128, 4, 0x46E4},
        {132, 4, 0x46E0}, {136, 4, 0xFFFFFFFF}, {140, 4, 0}}},
      {"Class74", 0x820DD490, 144, 0x820046F0,
       {{88, 4, kUntouched}, {96, 4, kUntouched}, {104, 4, kUntouched}, {112, 4, 0}, {116, 4, 0}, {120, 4, 0},
        {124, 4, 0}, {128, 4, 0}}},
      {"Class636", 0x820D80E0, 196, 0x82004448,
       {{88, 4, 0}, {92, 4, 0xFFFFFFFF}, {96, 4, 0x3F800000}, {100, 4, 0x275C}, {104, 4, 0x2404}, {108, 4, 0x3F800000},
        {112, 4, 0x275C}, {116, 4, 0x2404}, {120, 4, 0xA08}, {124, 4, 0xA08}, {128, 4, 0x4444}, {132, 1, 0},
        {133, 1, 0xEE}, {136, 4, 0}, {140, 4, 0}, {144, 4, 0}, {148, 4, 0}, {152, 1, 1}, {153, 1, 0}, {154, 1, 1},
        {155, 1, 0xEE}, {156, 4, 0}, {160, 4, 0x3F800000}, {164, 4, 0x3F800000}, {168, 4, 0}, {172, 4, 0},
        {176, 4, 0}, {180, 4, 0}, {184, 4, 0xA0C}, {188, 4, 0x3F800000}, {192, 1, 0}, {193, 1, 0xEE}}},
      {"Class53", 0x820D6C48, 124, 0x820043E8,
       {{88, 4, 0x1C24}, {92, 4, 0}, {96, 4, 0}, {100, 4, 8}, {104, 4, 3}, {108, 4, 0x1C9C}, {112, 4, 0x3A84},
        {116, 1, 1}, {117, 1, 0xEE}, {120, 4, 0}}},
  };
  for (const Case& c : cases) {
    const u32 object = Object(c.size);
    // The constructor must hand back the object it was given. The second argument, 0x44, has to
    // turn up unchanged at +4.
    EXPECT_EQ(env.Call<u32>(c.routine, object, 0x44), object) << c.name;
    EXPECT_EQ(g.Read<u32>(object), c.vtable) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 4), 0x44u) << c.name;
    ExpectDefaults(object, c.defaults, c.name);
  }
  // Class763 starts with an empty table pointer at +88 and with its own address at +92, so its
  // expected defaults depend on where the object was allocated and can't sit in the constant list
  // above.
  const u32 table = Object(96);
  EXPECT_EQ(env.Call<u32>(kClass763Construct, table, 0x44), table);
  ExpectDefaults(table, {{0, 4, 0x82004208}, {88, 4, 0}, {92, 4, table}}, "Class763");
  // A fresh Class4240F7C5 through its accessors.
  const u32 settings = Object(120);
  env.Call(0x820D32F8, settings, 0);
  // The three answers agree with the constructor defaults listed for +96, +100 and +104 of this
  // class.
  EXPECT_EQ(env.Call<u32>(0x820D3370, settings), 0u);
  EXPECT_EQ(env.Call<u32>(0x820D3378, settings), 128u);
  EXPECT_EQ(env.Call<u32>(0x820D3380, settings), 0u);
  // A fresh Class73CEB6A4 through its per-set accessors, then set 1 alone.
  const u32 sets = Object(132);
  env.Call(0x820DC500, sets, 0);
  // Both sets start out equal, so this round covers the defaults for index 0 and index 1. The
  // writes that follow are what tell the two sets apart.
  for (const u32 set : {0u, 1u}) {
    EXPECT_EQ(env.Call<u32>(0x820DC588, sets, set), 0u);
    EXPECT_EQ(env.Call<u32>(0x820DC598, sets, set), 128u);
    EXPECT_EQ(env.Call<u32>(0x820DC5A8, sets, set), 0u);
  }
  // Word fields are 4 bytes apart per set and flag bytes 1 byte apart: set 1 is found at 96 + 4 =
  // +100, 104 + 4 = +108 and 112 + 1 = +113.
  g.Write<u32>(sets + 100, 7);
  g.Write<u32>(sets + 108, 9);
  g.Write<u8>(sets + 113, 0xFF);
  EXPECT_EQ(env.Call<u32>(0x820DC588, sets, 1), 7u);
  EXPECT_EQ(env.Call<u32>(0x820DC598, sets, 1), 9u);
  // 0xFF has to come back as 0xFF and not as 0xFFFFFFFF, so the flag byte is widened without its
  // sign.
  EXPECT_EQ(env.Call<u32>(0x820DC5A8, sets, 1), 0xFFu);
}

// Pairs a destination of 0xDD with a source whose bytes are numbered, so one pass over the object
// shows missed fields, swapped fields and overwritten padding.
TEST_F(ParamClassesTest, CopiesTakeEachListedFieldAndKeepTheBytesBetween) {
  struct Case {
    const char* name;
    u32 routine, size;
    std::vector<u32> kept;  // bytes of the destination the copy leaves alone
  };
  const Case cases[] = {
      {"Class76090933", 0x820D3158, 108, {}},
      {"Class4240F7C5", 0x820D33A8, 120, {105, 106, 107}},
      {"Class467", 0x820D65D8, 144, {105, 106, 107, 133, 134, 135}},
      {"Class53", 0x820D6CD0, 124, {117, 118, 119}},
      {"Class631", 0x820DBEC8, 128, {105, 106, 107, 121, 122, 123}},
      {"Class73CEB6A4", 0x820DC5D8, 132, {114, 115}},
  };
  for (const Case& c : cases) {
    const u32 d = Object(c.size, 0xDDDDDDDD), s = Object(c.size);
    // From +88 on, each source byte holds its own offset. The sizes stay below 256, so no two
    // bytes are alike, and a field copied from the wrong place gives a wrong number: byte 100 must
    // arrive as 100.
    for (u32 i = 88; i < c.size; ++i) g.Write<u8>(s + i, static_cast<u8>(i));
    copies.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, d, s), d) << c.name;
    // The whole list is compared, so the base copy must run exactly once, with the destination as
    // its first argument and the source as its second.
    EXPECT_EQ(copies, (std::vector<std::pair<u32, u32>>{{d, s}})) << c.name << ": the managed-object part first";
    for (u32 i = 88; i < c.size; ++i) {
      // Padding after a byte field must still hold the destination's 0xDD. In Class4240F7C5 the
      // flag at +104 is copied while +105 to +107 stay, so copying that flag as a word would fail
      // here.
      const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      EXPECT_EQ(g.Read<u8>(d + i), kept ? 0xDDu : static_cast<u8>(i)) << c.name << " +" << i;
    }
    // The faked base copy moved nothing, so the part below +88 has to be as it was filled. ASSERT
    // stops at the first difference instead of reporting up to 88 of them.
    for (u32 i = 0; i < 88; ++i) ASSERT_EQ(g.Read<u8>(d + i), 0xDDu) << c.name << " +" << i;
  }
}

// The accessors write through three out pointers. Small distinct bit patterns are used instead of
// real floats, and the checks compare words, so a changed bit or a swapped pointer shows.
TEST_F(ParamClassesTest, ThreeFloatAccessors) {
  const u32 object = Object(120), out = Object(16);
  g.Write<u32>(object + 108, 0x11);
  g.Write<u32>(object + 112, 0x22);
  g.Write<u32>(object + 116, 0x33);
  env.Call(0x820D3388, object, 0, out, out + 4, out + 8);
  // The fourth word is a guard: it must keep its fill, which shows that just three words were
  // written.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)}),
            (std::vector<u32>{0x11, 0x22, 0x33, kUntouched}));
  // The same output words are used again without a reset. They still hold 0x11, 0x22 and 0x33, so
  // the new values can only come from this call.
  const u32 sets = Object(132);
  g.Write<u32>(sets + 116, 0x44);
  g.Write<u32>(sets + 120, 0x55);
  g.Write<u32>(sets + 124, 0x66);
  env.Call(0x820DC5B8, sets, 0, out, out + 4, out + 8);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8)}),
            (std::vector<u32>{0x44, 0x55, 0x66}));
  // Class76090933's answers the title's 0.0 whatever it holds.
  env.Call(0x820D3140, object, 0, out, out + 4, out + 8);
  // The object still holds 0x11, 0x22 and 0x33 at +108 to +116, and none of them may show through.
  // 0xA0C is what SetUp stored at 0x82000A0C.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)}),
            (std::vector<u32>{0xA0C, 0xA0C, 0xA0C, kUntouched}));
}

// The query takes an id and a delta. The id's low half picks a slot, the element there must carry
// the same full id at +60, and the answer tells whether the slot at that index plus delta is
// filled.
TEST_F(ParamClassesTest, SlotQueryMatchesTheIdAndStaysInsideTheTable) {
  const u32 object = Object(96);
  // Four slots: 0 and 2 hold elements, 1 and 3 are empty; then a guard element.
  const u32 data = env.Alloc(4 + 4 * 5) + 4;
  // The low half names slot 2 and the upper half, 7, must match too. Element b sits in slot 2 and
  // stores this id, so it is the starting point of most cases.
  const u32 id = 0x00070002;
  const u32 a = Object(64), b = Object(64), guard = Object(64);
  g.Write<u32>(a + 60, 0x00070000);
  g.Write<u32>(b + 60, id);
  // The guard in slot 4 is not null, so a query that runs past a count of 4 would answer 1 instead
  // of 0.
  const u32 slots[] = {a, 0, b, 0, guard};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(data + 4 * i, slots[i]);
  struct Case {
    const char* name;
    u32 count_word, id;
    s32 delta;
    u32 result;
  };
  // With id 0x00070002, delta -2 goes from slot 2 to slot 0 and gives 1, and -1 reaches empty slot
  // 1 and gives 0. Delta -3 would land on the count word, which is not zero, so the lower bound
  // matters. With a count of 2, the starting slot itself is out of range, although slot 0 is
  // filled. Count word 0x40000003 means three slots, so slot 2 is still valid.
  for (const Case c : {Case{"id 0", 4, 0, 0, 0}, Case{"delta 0", 4, id, 0, 1}, Case{"to slot 0", 4, id, -2, 1},
                       Case{"to an empty slot", 4, id, -1, 0}, Case{"below slot 0", 4, id, -3, 0},
                       Case{"past the count", 4, id, 2, 0}, Case{"upper half differs", 4, 0x00080002, 0, 0},
                       Case{"empty slot i", 4, 0x00070001, 1, 0}, Case{"i past the count", 2, id, -2, 0},
                       Case{"flag bit 30 is not count", 0x40000004, id, 2, 0},
                       Case{"flag bits kept off the count", 0x40000003, id, -2, 1}}) {
    // The count word lies directly before the first slot, and the object's pointer at +88
    // addresses the slots, not the count.
    g.Write<u32>(data - 4, c.count_word);
    g.Write<u32>(object + 88, data);
    EXPECT_EQ(env.Call<u32>(kIsSlotOccupied, object, c.id, c.delta), c.result) << c.name;
  }
  // A null table pointer must answer 0 before the count word at pointer - 4 is read.
  g.Write<u32>(object + 88, 0);
  EXPECT_EQ(env.Call<u32>(kIsSlotOccupied, object, id, 0), 0u) << "no table";
}

TEST_F(ParamClassesTest, Class763LoadsItsTableOverTheContainerLevel) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  // The base level reads nothing from the archive and returns whatever the current case asks for,
  // so a failing base can be tested with a valid chunk.
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  std::vector<u32> tables;
  // Takes one word from the chunk and stores it through the member pointer it was given. The
  // word's arrival at +88 then proves that the load passed both the right field and a usable
  // reader.
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    tables.push_back(c.r3.u32);
    const u32 member = c.r3.u32, word = env.Alloc(4);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
    guest.Write<u32>(member, guest.Read<u32>(word));
  });
  struct Case {
    u32 version, base, result;
  };
  unsigned n = 0;
  // Version 1 over a working base succeeds. An unknown version or a failed base must each give 0
  // on its own.
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 0}, Case{1, 0, 0}}) {
    base = c.base;
    tables.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    w.Word(0x12345678);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "t" + std::to_string(n++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = Object(96);
    EXPECT_EQ(env.Call<u32>(kClass763Load, object, handle, 0), c.result) << c.version;
    // The stream must stand at the end of the chunk after a refusal too, so that whatever follows
    // in an archive can still be read.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    // A refused load must not reach the array reader at all, which is why the recorded list is
    // empty and +88 keeps its fill.
    EXPECT_EQ(tables, c.result ? std::vector<u32>{object + 88} : std::vector<u32>{});
    EXPECT_EQ(g.Read<u32>(object + 88), c.result ? 0x12345678u : kUntouched);
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
  // The sized form runs each element's sized form through the polymorphic
  // array and reads nothing itself.
  std::vector<u32> visited;
  // This fake leaves the archive and the object alone, so a change seen after the sized call would
  // come from the sized routine itself.
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    visited.push_back(c.r3.u32);
  });
  Writer w;
  w.Header();
  const u32 handle = files.OpenArchive(w.bytes, "sized.arc");
  const u32 object = Object(96);
  env.Call(kClass763Sized, object, handle);
  EXPECT_EQ(visited, std::vector<u32>{object + 88});
  EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
}

// Versions 1 to 6 are the accepted range. The cases take both ends and the first value outside
// each, and the payload is the same three words throughout.
TEST_F(ParamClassesTest, Class74ReadsTheSameTwelveBytesInEveryVersion) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  auto& slot6 = env.AddFake("after load");
  std::vector<std::vector<u32>> after;
  slot6.Does([&](PPCContext& c, u8*) { after.push_back({c.r3.u32, c.r4.u32, c.r5.u32}); });
  const u32 vtable = env.Alloc(64);
  // All 16 entries lead to the same fake, so the virtual call made after a load is caught
  // whichever entry it goes through.
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(vtable + 4 * i, slot6.address());
  struct Case {
    u32 version, base, result;
  };
  unsigned n = 0;
  for (const Case c : {Case{1, 1, 1}, Case{6, 1, 1}, Case{0, 1, 0}, Case{7, 1, 0}, Case{3, 0, 0}}) {
    base = c.base;
    after.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    for (u32 word : {0x11111111u, 0x22222222u, 0x33333333u}) w.Word(word);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "c74-" + std::to_string(n++) + ".arc");
    const u32 object = Object(144);
    // The fill pattern is no valid table address, so the object needs this table before a load
    // that ends in a virtual call.
    g.Write<u32>(object, vtable);
    EXPECT_EQ(env.Call<u32>(0x820DD550, object, handle, 0x0C0C), c.result) << c.version;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    const bool ok = c.result == 1;
    // The three words belong at +96, +100 and +104. The word at +108 is a guard against reading a
    // fourth, and after a refusal all four must keep their fill.
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(object + 96), g.Read<u32>(object + 100), g.Read<u32>(object + 104),
                                g.Read<u32>(object + 108)}),
              (std::vector<u32>{ok ? 0x11111111u : kUntouched, ok ? 0x22222222u : kUntouched,
                                ok ? 0x33333333u : kUntouched, kUntouched}))
        << c.version;
    // The virtual gets the object, the load's third argument (0x0C0C) and 0. It must run once
    // after a successful load and not at all after a refused one.
    const std::vector<std::vector<u32>> expected =
        ok ? std::vector<std::vector<u32>>{{object, 0x0C0C, 0}} : std::vector<std::vector<u32>>{};
    EXPECT_EQ(after, expected) << c.version;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

// Both fakes log whether they were given the object under test, so "destroy 1" means the right
// pointer and "destroy 0" a wrong one.
TEST_F(ParamClassesTest, DeletingDestructorsResetTheTableAndFreeOnBitZero) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    calls.push_back("destroy " + std::to_string(c.r3.u32 == last));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
    calls.push_back("free " + std::to_string(c.r3.u32 == last));
  });
  for (const auto& [routine, vtable] : {std::pair<u32, u32>{0x820DD438, 0x820029C0}, {0x820D87D8, 0x82002800}}) {
    // Flags 0 destroys the object in place, while flags 1 also frees its memory, and the free has
    // to come after the base destructor.
    for (const u32 flags : {0u, 1u}) {
      calls.clear();
      last = Object(144);
      EXPECT_EQ(env.Call<u32>(routine, last, flags), last);
      // The object can still be read after flags 1 because ObjectFree is faked and the memory
      // stays allocated.
      EXPECT_EQ(g.Read<u32>(last), vtable);
      const std::vector<std::string> expected =
          flags ? std::vector<std::string>{"destroy 1", "free 1"} : std::vector<std::string>{"destroy 1"};
      EXPECT_EQ(calls, expected);
    }
  }
  // The two empty virtuals leave the registers as they were.
  for (const u32 routine : {0x820D45DCu, 0x820D46E0u}) {
    const u32 object = Object(16);
    // The first argument and the result share register r3, so a routine that does nothing appears
    // to return the object it was given.
    EXPECT_EQ(env.Call<u32>(routine, object, 5, 6), object);
    EXPECT_EQ(g.Read<u32>(object + 4), kUntouched);
  }
}

// The virtuals are called with a null object: their answers come from the type descriptor alone,
// namely the descriptor itself and its words at +20 and +24.
TEST_F(ParamClassesTest, Class32VirtualsAnswerItsDescriptor) {
  const u32 type = env.Call<u32>(0x820B4BC8);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(env.Call<u32>(0x820D6688, 0), type);
  EXPECT_EQ(env.Call<u32>(0x820D6690, 0), g.Read<u32>(type + 20));
  EXPECT_EQ(env.Call<u32>(0x820D66B8, 0), g.Read<u32>(type + 24));
}

// Class644: the word and the flag after the small record's level, then the
// owned record's own chunk, read only when the chunk was taken.
TEST_F(ParamClassesTest, Class644LoadsItsWordFlagAndOwnedRecord) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  env.FakeAt(AddressOf(guest::objects::routine::SquareExtentRecordLoad)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  std::vector<std::vector<u32>> records;
  env.FakeAt(AddressOf(guest::platform::routine::CubeTextureResourceLoadBits)).Does([&](PPCContext& c, u8*) {
    records.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
  });
  struct Case {
    u32 version, base, result;
  };
  unsigned n = 0;
  // Only version 1 is accepted here. Versions 0 and 2 bracket it, and the last case fails through
  // the base level although its version is right.
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 0}, Case{0, 1, 0}, Case{1, 0, 0}}) {
    base = c.base;
    records.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    w.Word(0x12345678);
    // The flag is written as 0 because the object's byte at +112 starts as 0xEE. A zero there can
    // only have come from the archive.
    w.Byte(0);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "c644-" + std::to_string(n++) + ".arc");
    const u32 object = Object(120);
    EXPECT_EQ(env.Call<u32>(0x820DD2D0, object, handle, 0x0C0C), c.result) << c.version << " " << c.base;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    const bool ok = c.result == 1;
    EXPECT_EQ(g.Read<u32>(object + 108), ok ? 0x12345678u : kUntouched);
    EXPECT_EQ(g.Read<u8>(object + 112), ok ? 0u : 0xEEu);
    EXPECT_EQ(g.Read<u32>(object + 116), kUntouched);
    // The record's loader receives the object, the same archive handle and the same third argument
    // as the outer load, and it is not called when the outer load is refused.
    const std::vector<std::vector<u32>> expected =
        ok ? std::vector<std::vector<u32>>{{object, handle, 0x0C0C}} : std::vector<std::vector<u32>>{};
    EXPECT_EQ(records, expected) << c.version << " " << c.base;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
  // The sized form hands the word and the flag to the trace hook after the
  // base level's sized form, and changes nothing.
  std::vector<std::string> calls;
  // Allocated before the fakes are set up because they log addresses as offsets from it: "trace
  // +108" is the word and "trace +112" the flag.
  const u32 object = Object(120);
  env.FakeAt(AddressOf(guest::objects::routine::RecordLevelLoadSized)).Does([&](PPCContext& c, u8*) {
    calls.push_back("base " + std::to_string(c.r3.u32 - object));
  });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    calls.push_back("trace +" + std::to_string(c.r3.u32 - object));
  });
  Writer w;
  w.Header();
  const u32 handle = files.OpenArchive(w.bytes, "c644-sized.arc");
  env.Call(0x820DD260, object, handle);
  // The archive holds just its header, so a position equal to the file size shows that the sized
  // form read nothing.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
  EXPECT_EQ(calls, (std::vector<std::string>{"base 0", "trace +108", "trace +112"}));
  for (u32 at = 0; at < 120; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << "+" << at;
  // The last loop case was refused and left this list empty, so an entry here would mean that the
  // sized form had called the record's loader.
  EXPECT_TRUE(records.empty());
}

// Each fake logs the object's table word at the moment it is called. The object starts with the
// fill pattern there, so the body must store its own table before the release and the base table
// before the base destructor.
TEST_F(ParamClassesTest, Class644DestructorReleasesTheRecordUnderItsOwnTable) {
  std::vector<std::string> calls;
  const u32 object = Object(120);
  env.FakeAt(AddressOf(guest::platform::routine::CubeTextureResourceRelease)).Does([&](PPCContext& c, u8*) {
    calls.push_back("release " + std::to_string(c.r3.u32 == object) + " table " + std::to_string(g.Read<u32>(object)));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    calls.push_back("destroy " + std::to_string(c.r3.u32 == object) + " table " + std::to_string(g.Read<u32>(object)));
  });
  env.Call(AddressOf(guest::render::routine::Class644DestroyBody), object);
  EXPECT_EQ(calls, (std::vector<std::string>{"release 1 table " + std::to_string(0x82004680u),
                                             "destroy 1 table " + std::to_string(0x82002A08u)}));
}

// The member container: members of 40 bytes with their keys, value, keep
// flag and handle; the array's count word carries a flag bit besides the
// count, which the look-ups do not take as part of it.
class MemberContainerTest : public ParamClassesTest {
 protected:
  // The upper part of a handle, to which a test adds the entry index. Bit 16 is set in it, so a
  // handle for index 0 has 0x10000 in its low 17 bits.
  static constexpr u32 kHandleTag = 0x12350000;
  static constexpr u32 kCountFlag = 0x40000000;
  // Builds one member with the deleter table in its first word, so that releasing it through a
  // virtual is recorded. SetUp must have run, since deleter_table is 0 before that.
  u32 Member(u32 key_a, u32 key_b, u32 value, u8 keep, u32 handle) {
    const u32 m = Object(40);
    g.Write<u32>(m, deleter_table);
    g.Write<u32>(m + 8, key_a);
    g.Write<u32>(m + 12, key_b);
    g.Write<u32>(m + 24, value);
    g.Write<u8>(m + 32, keep);
    g.Write<u32>(m + 36, handle);
    return m;
  }
  // The array's entries, then a word that is no entry: a look-up that reads
  // past the count finds it.
  u32 Array(const std::vector<u32>& entries, u32 flags = kCountFlag) {
    const u32 n = static_cast<u32>(entries.size());
    // Room for the count word, n entries and one word beyond them. The returned pointer addresses
    // the first entry, so the count is found at pointer - 4.
    const u32 block = env.Alloc(4 + 4 * n + 4);
    g.Write<u32>(block, n | flags);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(block + 4 + 4 * i, entries[i]);
    // A test that wants a real member in this place has to set past_the_end before it calls Array.
    // Otherwise the word is 0.
    g.Write<u32>(block + 4 + 4 * n, past_the_end);
    return block + 4;
  }
  u32 Container(u32 members) {
    const u32 c = Object(112);
    // A recognisable word that the key look-up is expected to hand back as the first half of its
    // answer.
    g.Write<u32>(c + 68, 0x00C0FFEE);
    g.Write<u32>(c + 100, members);
    return c;
  }
  void SetUp() override {
    ParamClassesTest::SetUp();
    auto& deleter = env.AddFake("delete").Does([this](PPCContext& c, u8*) {
      // Keeps the object and the second argument, so the release test can check both which members
      // were deleted and that 1 was passed with them.
      deleted.push_back({c.r3.u32, c.r4.u32});
    });
    deleter_table = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(deleter_table + 4 * i, deleter.address());
    scratch_ = env.Alloc(4);
  }
  u32 deleter_table = 0;
  u32 scratch_ = 0;
  u32 past_the_end = 0;
  std::vector<std::pair<u32, u32>> deleted;
};

TEST_F(MemberContainerTest, LoadsGiveEachMemberTheHandleOfItsIndex) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::core::routine::LoadVersion1Container)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  // Logs the third argument, which the test expects to be the 7 it put at +108 of the container.
  env.FakeAt(AddressOf(guest::core::routine::LoadObjectList)).Does([&](PPCContext& c, u8*) {
    calls.push_back("list " + std::to_string(c.r5.u32));
  });
  // Consumes one word, so "optional 99" proves that the call came at the right place in the
  // stream, after the members.
  env.FakeAt(AddressOf(guest::core::routine::SkipOptionalObject)).Does([&](PPCContext& c, u8*) {
    g.Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, scratch_);
    calls.push_back("optional " + std::to_string(g.Read<u32>(scratch_)));
  });
  std::vector<u32> members;
  // The owned array's reader: the stored count, then the members made for it
  // (entry 1 empty).
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([&](PPCContext& c, u8*) {
    const u32 field = c.r3.u32;
    g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, scratch_);
    members.clear();
    // Entry 1 is left null so that numbering has to go by position: the third entry gets index 2,
    // not 1. The handles start as kUntouched, which the load must replace.
    for (u32 i = 0; i < g.Read<u32>(scratch_); ++i) members.push_back(i == 1 ? 0 : Member(0, 0, 0, 0, kUntouched));
    g.Write<u32>(field, Array(members));
    calls.push_back("members " + std::to_string(members.size()));
  });
  struct Case {
    u32 version, base, result;
    std::vector<std::string> calls;
  };
  // Versions 1 to 3 load the list and then the members, and version 2 alone goes on to an optional
  // object. Versions 0 and 4, or a failed base, must stop before the first of these calls.
  const Case cases[] = {
      {1, 1, 1, {"list 7", "members 3"}},
      {2, 1, 1, {"list 7", "members 3", "optional 99"}},
      {3, 1, 1, {"list 7", "members 3"}},
      {4, 1, 0, {}},
      {0, 1, 0, {}},
      {3, 0, 0, {}},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    base = c.base;
    calls.clear();
    members.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    w.Word(3);
    if (c.version == 2) w.Word(99);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "mc" + std::to_string(n++) + ".arc");
    const u32 container = Container(0);
    g.Write<u32>(container + 108, 7);
    EXPECT_EQ(env.Call<u32>(0x820D8AE8, container, handle, 0x0C0C), c.result) << c.version;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size()) << c.version;
    EXPECT_EQ(calls, c.calls) << c.version;
    for (u32 i = 0; i < members.size(); ++i) {
      if (members[i] == 0) continue;
      const u32 h = g.Read<u32>(members[i] + 36);
      // The low 17 bits are the index with bit 16 set, so entry 2 gives 0x10002. The remaining
      // upper bits are left open, except that the top bit must be clear.
      EXPECT_EQ(h & 0x1FFFF, 0x10000 | i) << c.version;
      EXPECT_EQ(h & 0x80000000, 0u);
      const u32 lookup = AddressOf(guest::render::routine::MemberContainerGetMemberByHandle);
      EXPECT_EQ(env.Call<u32>(lookup, container, h, 0), members[i]);
      // With three entries and a null second one, member 0 plus 1 finds the empty entry and member
      // 2 plus 1 is past the count, so both give 0.
      EXPECT_EQ(env.Call<u32>(lookup, container, h, 1), i + 1 < members.size() ? members[i + 1] : 0u);
    }
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
  // The sized form: the three data-less levels, the child list, then each
  // member's sized form; no field changes.
  calls.clear();
  const u32 container = Container(Array({Member(0, 0, 0, 0, 1)}));
  env.FakeAt(AddressOf(guest::objects::routine::SkipThreeSized)).Does([&](PPCContext& c, u8*) {
    calls.push_back("base " + std::to_string(c.r3.u32 - container));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeChildRings)).Does([&](PPCContext& c, u8*) {
    calls.push_back("children " + std::to_string(c.r3.u32 - container));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    calls.push_back("members +" + std::to_string(c.r3.u32 - container));
  });
  // The container holds a pointer and a marker besides the fill, so its bytes are saved for
  // comparison instead of being checked against a single pattern.
  std::vector<u8> before;
  for (u32 i = 0; i < 112; ++i) before.push_back(g.Read<u8>(container + i));
  Writer w;
  w.Header();
  const u32 handle = files.OpenArchive(w.bytes, "mc-sized.arc");
  env.Call(0x820D8A78, container, handle);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
  EXPECT_EQ(calls, (std::vector<std::string>{"base 0", "children 0", "members +100"}));
  for (u32 i = 0; i < 112; ++i) EXPECT_EQ(g.Read<u8>(container + i), before[i]) << "+" << i;
}

TEST_F(MemberContainerTest, HandleAndKeyLookUps) {
  // m2 and m3 share key and value, so the order of the search decides between them, while their
  // handles differ in the index.
  const u32 m0 = Member(1, 2, 5, 0, kHandleTag | 0), m2 = Member(1, 2, 6, 1, kHandleTag | 2),
            m3 = Member(1, 2, 6, 0, kHandleTag | 3);
  // This member would satisfy a look-up for index 4 or for value 7, so a search that goes one
  // entry too far finds it and fails the test.
  past_the_end = Member(1, 2, 7, 0, kHandleTag | 4);
  const u32 container = Container(Array({m0, 0, m2, m3}));
  struct ByHandle {
    const char* name;
    u32 handle;
    s32 offset;
    u32 want;
  };
  const ByHandle by_handle[] = {
      {"head", kHandleTag | 0, 0, m0},          {"next entry empty", kHandleTag | 0, 1, 0},
      {"two on", kHandleTag | 0, 2, m2},        {"last entry", kHandleTag | 0, 3, m3},
      {"past the count", kHandleTag | 0, 4, 0}, {"negative offset", kHandleTag | 0, -1, 0},
      {"handle 0", 0, 0, 0},                    {"other generation", (kHandleTag ^ 0x00020000) | 0, 0, 0},
      {"empty head", kHandleTag | 1, 0, 0},     {"from a later head", kHandleTag | 2, 1, m3},
      {"index past the count", kHandleTag | 4, 0, 0},
  };
  // A handle must pick an entry within the count whose stored handle is identical, and only then
  // is the offset applied. 0x12370000 points to index 0, but m0 stores 0x12350000, so it gives 0.
  // Index 0 plus 2 steps over the empty entry and gives m2.
  for (const ByHandle& c : by_handle) {
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::MemberContainerGetMemberByHandle), container, c.handle, c.offset),
              c.want)
        << c.name;
  }
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::MemberContainerGetMemberByHandle), Container(0), kHandleTag, 0), 0u);

  struct ByKey {
    const char* name;
    u32 container, key_a, key_b, value, want;
  };
  // Both key words and the value must match. Looking for value 6 has to pass the null entry 1 and
  // stop at m2, the first of the two matches.
  const ByKey by_key[] = {
      {"first member", container, 1, 2, 5, kHandleTag | 0},
      {"first of two matches", container, 1, 2, 6, kHandleTag | 2},
      {"second key word differs", container, 1, 3, 5, 0},
      {"first key word differs", container, 2, 2, 5, 0},
      {"value differs", container, 1, 2, 7, 0},
      {"no array", Container(0), 1, 2, 5, 0},
  };
  const u32 out = env.Alloc(8), key = env.Alloc(8);
  for (const ByKey& c : by_key) {
    g.Write<u32>(key, c.key_a);
    g.Write<u32>(key + 4, c.key_b);
    // Both halves are reset in each round, so an answer left by the previous case can't satisfy
    // the checks.
    g.Write<u32>(out, kUntouched);
    g.Write<u32>(out + 4, kUntouched);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::MemberContainerFindMemberByKey), out, c.container, key, c.value), out);
    // The first half is the container's word at +68 on a hit and on a miss alike, so the result
    // has to be judged by the second half, where 0 means not found.
    EXPECT_EQ(g.Read<u32>(out), 0x00C0FFEEu) << c.name;
    EXPECT_EQ(g.Read<u32>(out + 4), c.want) << c.name;
  }
}

// Members whose keep byte is 0 are deleted in index order and their entries set to null. The array
// is not compacted, so m2 stays at index 2, the place that a handle's index refers to.
TEST_F(MemberContainerTest, ReleasingUnflaggedMembersKeepsTheLength) {
  const u32 m0 = Member(0, 0, 0, 0, 0), m2 = Member(0, 0, 0, 1, 0), m3 = Member(0, 0, 0, 0, 0);
  const u32 array = Array({m0, 0, m2, m3});
  const u32 container = Container(array);
  env.Call(AddressOf(guest::render::routine::MemberContainerReleaseUnflaggedMembers), container);
  EXPECT_EQ(deleted, (std::vector<std::pair<u32, u32>>{{m0, 1}, {m3, 1}}));
  EXPECT_EQ(g.Read<u32>(container + 100), array);
  // The whole count word is compared, so the count of 4 and the flag bit must both survive the
  // release.
  EXPECT_EQ(g.Read<u32>(array - 4), 4u | kCountFlag);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(array), g.Read<u32>(array + 4), g.Read<u32>(array + 8), g.Read<u32>(array + 12)}),
            (std::vector<u32>{0, 0, m2, 0}));
  deleted.clear();
  // A container without an array must be accepted and must delete nothing.
  env.Call(AddressOf(guest::render::routine::MemberContainerReleaseUnflaggedMembers), Container(0));
  EXPECT_TRUE(deleted.empty());
}

}  // namespace
}  // namespace corvale::guest::render
