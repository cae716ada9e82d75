// A creation by id of the classes whose getters register their creators:
// the registry finds the class by its id, and the creator it holds makes the
// object, constructed, over the class's table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/init/class_getters.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::init {
namespace {

constexpr u32 kAtExit = 0x822DDE20;  // the C runtime's at-exit registration
// Marks fresh blocks, so a word that no constructor has written reads 0xCDCDCDCD.
constexpr u8 kFill = 0xCD;

// Provides a fake heap that a creator can allocate from, and a record of what was asked of it.
class CreationByIdTest : public guest::testing::GuestTest {
 protected:
  // A heap whose arena hands out blocks filled with kFill, each request
  // noted as (size, alignment).
  u32 Heap() {
    // The fake reads its arguments as a guest routine does: r3 would be the arena, r4 is the size
    // and r5 the alignment. The block's address goes back in r3.
    const u32 alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      requests.emplace_back(c.r4.u32, c.r5.u32);
      // Blocks get an alignment of at least 16, but requests keeps the value that was asked for,
      // so a request for 4 is still seen as 4.
      const u32 block = env.Alloc(c.r4.u32, c.r5.u32 < 16 ? 16 : c.r5.u32);
      std::memset(g.Host(block), kFill, c.r4.u32);
      c.r3.u64 = block;
    }).address();
    // A creator reaches the fake by three steps: the heap names its arena, the arena its table,
    // and the table's allocation slot the fake.
    const u32 table = env.Alloc(32), arena = env.Alloc(16), heap = env.Alloc(64);
    g.Write<u32>(table + 4 * classes::kArenaAllocSlot, alloc);
    g.Write<u32>(arena, table);
    g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
    return heap;
  }
  std::vector<std::pair<u32, u32>> requests;
};

TEST_F(CreationByIdTest, EachClassIsMadeByItsIdThroughTheCreatorItsGetterRegisters) {
  // Faked so that an at-exit registration made along the way ends in the fake.
  env.FakeAt(kAtExit);
  struct Case {
    const char* name;
    u32 (*getter)(Guest&);
    u32 id, creator, size, alignment;
  };
  // Each row gives the id, the creator's guest address, and the object's size and alignment.
  // Class101's getter is called as a host function, the other nine through their guest routines.
  const Case cases[] = {
      {"Class46", [](Guest& g) { return g.Call(guest::effects::routine::Class46GetType); }, 46, 0x82126440, 152, 4},
      {"Class727", [](Guest& g) { return g.Call(guest::effects::routine::Class727GetType); }, 727, 0x8212C8C0, 224, 16},
      {"Class600", [](Guest& g) { return g.Call(guest::render::routine::Class600GetType); }, 600, 0x820BB848, 112, 4},
      {"Class1DD1E51D", [](Guest& g) { return g.Call(guest::script::routine::Class1DD1E51DGetType); }, 0x1DD1E51D, 0x8219A900, 120, 4},
      {"Class103", [](Guest& g) { return g.Call(guest::script::routine::Class103GetType); }, 103, 0x821A3CF8, 104, 4},
      {"Class537", [](Guest& g) { return g.Call(guest::script::classes::routine::Class537GetType); }, 537, 0x821D20B8, 36, 4},
      {"Class130", [](Guest& g) { return g.Call(guest::script::classes::routine::Class130GetType); }, 130, 0x821D2C98, 13088, 16},
      {"Class165", [](Guest& g) { return g.Call(guest::script::classes::routine::Class165GetType); }, 165, 0x821D8AB8, 72, 4},
      {"Class281", [](Guest& g) { return g.Call(guest::script::classes::routine::Class281GetType); }, 281, 0x82222198, 324, 4},
      {"Class101", Class101GetType, 101, 0x82226140, 944, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The getter has to run before the lookup, because it is what registers the class.
    const u32 registered = c.getter(g);
    ASSERT_NE(registered, 0u);
    const u32 type = env.Call<u32>(AddressOf(guest::core::routine::FindTypeById), c.id);
    ASSERT_EQ(type, registered);
    const u32 creator = g.At<core::TypeDescriptor>(type).creator;
    ASSERT_EQ(creator, c.creator);
    // Emptied for each class, so that front() below is this creation's first request and not an
    // earlier class's.
    requests.clear();
    const u32 owner = env.Alloc(64);
    const u32 object = env.CallAt<u32>(creator, Heap(), owner);
    ASSERT_NE(object, 0u);
    // Only the first request is compared, which must be for the object itself. For Class130 that
    // is 13088 bytes aligned to 16.
    EXPECT_EQ(requests.front(), std::make_pair(c.size, c.alignment));
    EXPECT_EQ(object % c.alignment, 0u);
    EXPECT_EQ(g.Read<u32>(object + 4), owner) << "constructed for its owner";
    // Shows only that the first word was overwritten, not which table it holds.
    EXPECT_NE(g.Read<u32>(object), 0xCDCDCDCDu) << "its table stored";
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::init
