// The node classes' boilerplate: getters over a recording registry (and the
// real one for a cast over siblings, a parent and a derived class), creators
// over filled blocks, holders, casts, copies, deleting destructors and
// type-flag queries. Bound rows are called through their address, the host
// rows directly.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/title_data.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/model/title_data.h"
#include "guest/script/model/value_class_copies.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/placement/family_f11.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/classes/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

using guest::testing::FakeFunction;

// Checks the small routines that the node classes repeat: type getters, creators, holders, casts,
// copies, destructors and flag queries. Most tests walk a table with one row per class and replace
// the registry, the kind test or the arena with fakes whose answers the row's expectation depends
// on. Objects are built in blocks filled with 0xA5 and compared byte by byte, so a missing store,
// an extra one or an overrun shows up. Fakes and their call counts last through a test, so counts
// are compared with a value read beforehand.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

// These two base getters are the usual parents in the tables below. Tests compare a row's parent
// with kNode to decide which base gives a real descriptor and which gives a wrong one.
const u32 kNode = A(guest::script::routine::ScriptNodeGetType);
const u32 kNodeB = A(guest::script::routine::ScriptNodeBGetType);

// A row sets either getter or host, and Get picks between them. The cache is the address of the
// guest word that keeps the descriptor. The other fields are the expected arguments of the
// registration, which takes name, second, id and parent first and flags last.
struct GetterCase {
  u32 getter;  // guest address, or 0 with `host`
  HostGetter host;
  u32 cache, parent, id, flags, name, second;
};
// Row 477, for example, must register as 0x8200F564, 0x8200F554, 477, the parent's descriptor,
// three zeros and flags 0. CheckCastRange also uses this table to clear the caches, so a new
// getter with a cache needs its row here for that test too.
const GetterCase kGetters[] = {
    {0x821BC978, nullptr, 0x824FE3D0, kNode, 111, 2, 0x8200F544, 0x8200F538},
    {0x821C0620, nullptr, 0x824FA810, kNode, 112, 2, 0x8200FB60, 0x8200FB54},
    {0x821C1DD8, nullptr, 0x824FA85C, kNodeB, 157, 0, 0x82010210, 0x8200A6F8},
    {0x821BCF08, nullptr, 0x824FA7F4, kNode, 158, 0, 0x8200F59C, 0x8200A498},
    {0, Class159GetType, 0x824FA788, kNodeB, 159, 0, 0x8200C55C, 0x8200C54C},
    {0, Class202GetType, 0x824FDA38, kNodeB, 202, 0, 0x8200C33C, 0x8200C314},
    {0x821BFBD0, nullptr, 0x824FE720, kNodeB, 232, 0, 0x8200FA34, 0x8200FA1C},
    {0, Class279GetType, 0x824FA764, kNodeB, 279, 0, 0x8200CD0C, 0x8200CD00},
    {0x821BF780, nullptr, 0x824FE754, kNode, 282, 0, 0x8200F9E8, 0x8200F9D8},
    {0x821BE410, nullptr, 0x824FA6F4, kNode, 292, 0, 0x8200F814, 0x8200F7FC},
    {0x821BE970, nullptr, 0x824FDA48, kNode, 295, 0, 0x8200F84C, 0x8200F830},
    {0x821BEEA0, nullptr, 0x824FE2E8, kNode, 321, 0, 0x8200F8C0, 0x8200F8B0},
    {0x821BEDB8, nullptr, 0x824FE698, kNode, 330, 0, 0x8200F89C, 0x8200F88C},
    {0, Class386GetType, 0x824FA69C, kNode, 386, 0, 0x8200C640, 0x8200C628},
    {0x821BE198, nullptr, 0x824FE318, kNode, 390, 0, 0x8200F7C4, 0x8200F7B4},
    {0, Class400GetType, 0x824FE6B4, kNode, 400, 0, 0x8200C9F8, 0x8200C9F0},
    {0x821BF878, nullptr, 0x824FE6F4, kNode, 438, 0, 0x8200FA0C, 0x8200F9FC},
    {0x821BE0A0, nullptr, 0x824FA7F8, kNode, 453, 0, 0x8200F79C, 0x8200F788},
    {0x821BEAE8, nullptr, 0x824FA6D0, kNode, 458, 0, 0x8200F878, 0x8200F868},
    {0x821BCB80, nullptr, 0x824FA7EC, kNode, 477, 0, 0x8200F564, 0x8200F554},
    {0, Class484GetType, 0x824FE2E4, kNodeB, 484, 0, 0x8200C80C, 0x8200C7FC},
    {0x821BFF98, nullptr, 0x824FE278, kNode, 492, 0, 0x8200FA58, 0x8200FA48},
    {0x821BE2C8, nullptr, 0x824FA7FC, kNode, 500, 0, 0x8200F7E8, 0x8200F7D8},
    {0, Class510GetType, 0x824FE460, kNodeB, 510, 0, 0x8200C5E8, 0x8200C5E0},
    {0, Class525GetType, 0x824FE380, kNode, 525, 0, 0x8200C608, 0x8200C5F8},
    {0, Class526GetType, 0x824FE7C8, kNode, 526, 0, 0x8200CA38, 0x8200CA2C},
    {0, ClassF454D2D2GetType, 0x824FE750, kNode, 0xF454D2D2, 0, 0x8200CE3C, 0x8200CE28},
    {0, Class244GetType, 0x824FE320, A(guest::script::routine::FamilyF12BaseGetType), 244, 0, 0x8200C258, 0x8200C23C},
};

class NodeClassesTest : public guest::testing::ClassRowTest {
 protected:
  const u32 kRegisterType = A(guest::core::routine::RegisterType);
  const u32 kIsKindOf = A(guest::core::routine::IsKindOf);

  u32 Get(const GetterCase& c) { return c.host != nullptr ? c.host(g) : env.Call<u32>(c.getter); }
  // Returns the eight arguments of the latest registration, cut to 32 bits. At least one call must
  // have been recorded, because back() has no meaning on an empty list.
  std::vector<u32> Registration(FakeFunction& registry) {
    const auto& r = registry.calls().back().r;
    return {u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])};
  }
  // A block of `size` bytes filled with 0xA5.
  u32 Filled(u32 size) {
    // The alignment of 16 meets the strictest request among the creators tested here, so the block
    // can stand in for what the arena would return.
    const u32 block = env.Alloc(size, 16);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(block + i, 0xA5);
    return block;
  }
  void CheckCastRange(size_t first, size_t count);
  // Reads byte by byte, which makes the result independent of the host's byte order and lets it
  // cover odd ranges such as the 11 bytes from +97.
  std::vector<u8> Bytes(u32 at, u32 size) {
    std::vector<u8> out;
    for (u32 i = 0; i < size; ++i) out.push_back(g.Read<u8>(at + i));
    return out;
  }
};

TEST_F(NodeClassesTest, GettersRegisterOnceUnderTheirParentAndRetryAfterAFullPool) {
  for (const GetterCase& c : kGetters) {
    const std::string label = std::to_string(c.id);
    const u32 parent = Descriptor(4);
    Answer(c.parent, parent);
    // A getter that asked the wrong base would pass 0xBAD0 as its parent and fail the registration
    // check below.
    Answer(c.parent == kNode ? kNodeB : kNode, 0xBAD0);  // the other base is never asked
    // The cache must be empty here, or the getter would answer from it and never reach the
    // registry.
    g.Write<u32>(c.cache, 0);

    // A full pool: 0 is cached and the next call registers again.
    FakeFunction& full = Answer(kRegisterType, 0);
    // The count is read before the first call because the full-pool fake and the later one are the
    // same fake with one running list of calls.
    const size_t before = full.calls().size();
    EXPECT_EQ(Get(c), 0u) << label;
    EXPECT_EQ(g.Read<u32>(c.cache), 0u) << label;

    const u32 type = Descriptor(0);
    FakeFunction& registry = Answer(kRegisterType, type);
    EXPECT_EQ(Get(c), type) << label;
    EXPECT_EQ(Get(c), type) << label;
    // The three calls to the getter lead to two registrations: the first meets the full pool, the
    // second succeeds and fills the cache, and the third is answered from the cache.
    EXPECT_EQ(registry.calls().size(), before + 2) << label << ": one retry, then the cache";
    EXPECT_EQ(Registration(registry), (std::vector<u32>{c.name, c.second, c.id, parent, 0, 0, 0, c.flags})) << label;
    EXPECT_EQ(g.Read<u32>(c.cache), type) << label;
  }
}

TEST_F(NodeClassesTest, GettersWithoutACacheRegisterByIdUnderTheScriptNodeOnEveryCall) {
  const std::pair<HostGetter, u32> cases[] = {{Class207GetType, 207}, {Class389GetType, 389}, {Class414GetType, 414},
                                              {Class449GetType, 449}, {Class496GetType, 496}, {Class523GetType, 523}};
  // Ties the list here to the program's own table, so a getter added there without a row here
  // fails the test.
  ASSERT_EQ(std::size(kNodeClassGettersById), std::size(cases));
  for (const auto& [getter, id] : cases) {
    const u32 parent = Descriptor(4);
    FakeFunction& node = Answer(kNode, parent);
    const size_t parent_calls = node.calls().size();
    Answer(kNodeB, 0xBAD0);
    Answer(kRegisterType, 0);
    EXPECT_EQ(getter(g), 0u) << id;
    const u32 type = Descriptor(0);
    FakeFunction& registry = Answer(kRegisterType, type);
    // Read after the failed attempt, so the two calls counted below are the two successful ones. A
    // getter with a cache would add only one.
    const size_t before = registry.calls().size();
    EXPECT_EQ(getter(g), type) << id << ": a full pool is asked again";
    EXPECT_EQ(getter(g), type) << id;
    EXPECT_EQ(registry.calls().size(), before + 2) << id << ": no cache, the registry answers";
    // These getters register with no name and no second text, and the id is the one thing that
    // tells their classes apart.
    EXPECT_EQ(Registration(registry), (std::vector<u32>{0, 0, id, parent, 0, 0, 0, 0})) << id;
    // The parent is asked in all three calls, including the one that met the full pool.
    EXPECT_EQ(node.calls().size(), parent_calls + 3) << id << ": the parent first, each time";
  }
}

TEST_F(NodeClassesTest, SlotZeroVirtualsAnswerTheirGettersDescriptor) {
  Answer(kNode, Descriptor(0));
  Answer(kNodeB, Descriptor(0));
  const std::pair<u32 (*)(Guest&, u32), HostGetter> cases[] = {
      {Class202GetDynamicType, Class202GetType}, {Class279GetDynamicType, Class279GetType},
      {Class400GetDynamicType, Class400GetType}, {Class484GetDynamicType, Class484GetType},
      {Class510GetDynamicType, Class510GetType}, {Class525GetDynamicType, Class525GetType},
      {Class526GetDynamicType, Class526GetType}, {Class159GetDynamicType, Class159GetType},
      {Class386GetDynamicType, Class386GetType}, {ClassF454D2D2GetDynamicType, ClassF454D2D2GetType},
      {Class207GetDynamicType, Class207GetType}, {Class389GetDynamicType, Class389GetType},
      {Class414GetDynamicType, Class414GetType}, {Class449GetDynamicType, Class449GetType},
      {Class496GetDynamicType, Class496GetType}, {Class523GetDynamicType, Class523GetType}};
  u32 id = 1;
  for (const auto& [virtual_fn, getter] : cases) {
    // A new descriptor for each row means that an answer left over from the class before cannot
    // pass for this one.
    const u32 type = Descriptor(0);
    Answer(kRegisterType, type);
    // The object's address is made up and differs from row to row. The virtual has to answer from
    // its class alone, without reading the object.
    EXPECT_EQ(virtual_fn(g, 0x40000000 + id++), type);
    EXPECT_EQ(getter(g), type);
  }
  // Class284's and Class479's virtuals continue in their bound getters.
  const u32 type = Descriptor(0);
  Answer(A(guest::script::routine::Class284GetType), type);
  EXPECT_EQ(Class284GetDynamicType(g, 0x40000100), type);
  // Adding 4 gives this getter an answer of its own, so a virtual that went on to the wrong getter
  // would be noticed.
  Answer(A(guest::script::routine::Class479GetType), type + 4);
  EXPECT_EQ(Class479GetDynamicType(g, 0x40000100), type + 4);
  const std::pair<u32 (*)(Guest&, u32), u32> bound[] = {
      {BaseClassAGetDynamicType, A(guest::script::routine::BaseClassAGetType)},
      {Class587GetDynamicType, 0x82174DC0},
      {Class357GetDynamicType, A(guest::script::routine::Class357GetType)},
      {Class460GetDynamicType, 0x82177150},
      {Class163GetDynamicType, 0x821AAE68}};
  // The answer moves up by 4 after each row, so no two of these getters return the same value.
  u32 answer = type + 8;
  for (const auto& [virtual_fn, getter] : bound) {
    Answer(getter, answer);
    EXPECT_EQ(virtual_fn(g, 0x40000100), answer) << std::hex << getter;
    answer += 4;
  }
}

// One byte image per creator: the block starts as 0xA5 and the row's stores
// go over it; kSelf is the object's own address with bit 0 set.
constexpr u32 kSelf = 0xFFFFFFFF;
// These markers stand for addresses known only once the block exists, and the creator test
// replaces them while it builds the expected bytes. A row there therefore cannot ask for the plain
// value 0xFFFFFFFF, because it would be read as kSelf.
constexpr u32 kOwn = 0xFFFFFFFE;  // the object's own address, untagged
constexpr u32 kRecord8 = 0xFFFFFFFD;  // the address of the record at +8 with bit 0 set
// One expected write: the width is in bytes, and the value's low bytes are laid out with the
// highest first. A store of width 1 and value 1 sets a single byte and leaves its neighbours as
// filler.
struct Store {
  u32 offset, width, value;
};
// The stores leave out the vtable at +0 and the owner at +4, which the test adds to each row. The
// size is both the amount the arena must be asked for and the end of the object.
struct CreatorCase {
  HostCreator create;  // or nullptr with `address`
  u32 size, vtable;
  std::vector<Store> stores;
  u32 address = 0;
};

TEST_F(NodeClassesTest, CreatorsStoreTheirDefaultsAndNothingWhenTheArenaFails) {
  constexpr u32 kOwner = 0x4F000010;
  // Bytes that no store names must keep the filler. Class400 has a one-byte store at +12, so its
  // last four bytes are 00 A5 A5 A5. A creator that cleared the whole word would fail.
  const CreatorCase cases[] = {
      {Class202Create, 8, 0x820098A8, {}},
      {Class279Create, 8, 0x8200A060, {}},
      {ClassF454D2D2Create, 12, 0x8200A0E0, {{8, 4, 0}}},
      {Class525Create, 16, 0x82009B60, {{8, 4, 0}, {12, 4, 72}}},
      {Class386Create, 12, 0x82009BD0, {{8, 4, 1}}},
      {Class484Create, 12, 0x82009CD8, {{8, 4, 0}}},
      {Class414Create, 12, 0x82009D60, {{8, 4, 0}}},
      {Class496Create, 16, 0x82009DE8, {{8, 4, 0}, {12, 4, 0}}},
      {Class400Create, 16, 0x82009E70, {{8, 4, 0}, {12, 1, 0}}},
      {Class449Create, 16, 0x82009EF0, {{8, 4, 6}, {12, 4, 0}}},
      {Class358Create, 12, 0x8200C570, {{8, 4, 0}}},
      {Class477Create, 20, 0x8200C388, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}}},
      {Class390Create, 20, 0x8200C6E8, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, 5}}},
      {Class292Create, 40, 0x8200C820, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}, {20, 4, kSelf}, {24, 4, kSelf},
                                        {28, 4, kSelf}, {32, 4, kSelf}, {36, 4, kSelf}}},
      {Class295Create, 28, 0x8200C8A0, {{8, 4, 0}, {12, 4, 0}, {16, 4, kSelf}, {20, 4, kSelf}, {24, 4, kSelf}}},
      {Class458Create, 20, 0x8200C978, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, 0}}},
      {Class330Create, 16, 0x8200CA50, {{8, 4, 0}, {12, 4, kSelf}}},
      {Class282Create, 24, 0x8200CBE8, {{8, 4, 1}, {12, 4, kSelf}, {16, 4, kSelf}, {20, 1, 0}}},
      {Class232Create, 20, 0x8200CD20, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}}},
      {Class492Create, 20, 0x8200CD98, {{8, 4, kSelf}, {12, 4, kSelf}, {16, 1, 1}, {17, 1, 1}}},
      {Class110Create, 16, 0x8200CEC0, {{8, 4, 0}, {12, 4, kSelf}}},
      {Class157Create, 12, 0x8200CF40, {{8, 4, 0}}},
      {Class480Create, 24, 0x8200C3F8, {{8, 4, 0}, {12, 4, 0}, {16, 4, kSelf}, {20, 4, kSelf}}},
      {Class321Create, 16, 0x8200CAD0, {{8, 4, kSelf}, {12, 4, kSelf}}},
      {Class438Create, 24, 0x8200CC78, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}, {20, 4, kSelf}}},
      {Class649Create, 16, 0x8200A158, {{8, 4, 6}, {12, 4, kSelf}}},
      {nullptr, 16, 0x8200A7EC, {{8, 4, kSelf}, {12, 4, 0}}, 0x8219FFD8},  // Class452
      {nullptr, 16, 0x8200A890, {{8, 4, kSelf}, {12, 4, 0}}, 0x821A01C0},  // Class503
      {nullptr, 28, 0x8200A8D8, {{8, 4, kSelf}, {12, 4, kSelf}, {16, 4, 0}, {20, 4, 0}, {24, 4, kSelf}}, 0x821A02B0},  // Class293
      {nullptr, 16, 0x8200A92C, {{8, 4, kSelf}, {12, 4, 0}}, 0x821A0600},  // Class296
      {nullptr, 16, 0x8200A97C, {{8, 4, kSelf}, {12, 4, 0}}, 0x821A06F0},  // Class396
      {nullptr, 28, 0x8200A9C4, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, 0}, {24, 4, kSelf}}, 0x82199898},  // Class278
      {nullptr, 24, 0x8200A1F8, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, 0}}, 0x82199F90},  // ClassFBE08691
      {nullptr, 56, 0x8200AB5C, {{8, 1, 0}, {44, 2, 0}, {46, 2, 0}, {48, 4, 0}, {52, 4, kOwn}}, 0x8219AF98},  // Class276
      {nullptr, 56, 0x8200A39C, {{8, 1, 0}, {44, 2, 0}, {46, 2, 0}, {48, 4, 0}, {52, 4, kOwn}}, 0x8219B168},  // Class275
      {nullptr, 20, 0x8200A838, {{8, 4, 1}, {12, 4, kSelf}, {16, 4, 0}}, 0x821A00C8},  // Class388
      {nullptr, 16, 0x8200AA28, {{8, 4, kSelf}, {12, 4, 0}}, 0x821A2F50},  // Class248
      {nullptr, 40, 0x8200BC08, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}, {20, 4, 1}, {24, 4, kSelf}, {28, 4, kSelf},
                                 {32, 4, kSelf}, {36, 1, 0}}, 0x821B3388},  // Class971FC82D
      {nullptr, 20, 0x8200BD10, {{8, 4, 0}, {12, 4, 0}, {16, 4, kSelf}}, 0x821B6DE0},  // Class648
      {nullptr, 36, 0x8200ADD0, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, kSelf}, {24, 4, kSelf}, {28, 4, kSelf},
                                 {32, 4, kSelf}}, 0x821AB670},  // Class479
      {nullptr, 16, 0x8200BE5C, {{8, 4, 0}, {12, 4, 0}}, 0x821B78F0},  // Class767 (its base stores +8)
      {nullptr, 24, 0x8200F450, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 1, 0}, {22, 2, 0}}, 0x821DBAF0},  // Class262
      {nullptr, 20, 0x8200AAD0, {{8, 4, 0}, {12, 4, kSelf}, {16, 4, kSelf}}, 0x821A5958},  // Class233
      {nullptr, 16, 0x8200AD20, {{8, 4, kSelf}, {12, 4, 0}}, 0x821AADE8},  // Class163
      {nullptr, 44, 0x8200B288, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, kSelf}, {24, 4, kSelf}, {28, 4, kSelf},
                                 {32, 4, kSelf}, {36, 4, kSelf}, {40, 4, kSelf}}, 0x821AE378},  // Class291
      {nullptr, 24, 0x8200B380, {{8, 4, 0}, {12, 4, 0}, {16, 4, kSelf}, {20, 4, kSelf}}, 0x821AEEA0},  // Class424
      {nullptr, 28, 0x8200BD80, {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, 0}, {24, 4, kSelf}}, 0x821B6ED0},  // Class169
      {nullptr, 52, 0x8200E188, {{8, 4, 0x8200D9D8}, {12, 4, kOwn}, {16, 4, kRecord8}, {20, 4, 1}, {24, 1, 1}, {25, 1, 0},
                                 {28, 4, 0}, {32, 4, 0}, {36, 1, 1}, {37, 1, 0}, {40, 4, 0}, {44, 4, 0}, {48, 4, 0}}, 0x821D5758},  // Class378
  };
  for (const CreatorCase& c : cases) {
    const std::string label = std::to_string(c.vtable);
    const u32 o = Filled(c.size + 8);  // 8 bytes past the object show an overrun
    journal.clear();
    // Host creators take the guest state as an extra first argument, while the others go through
    // their address. The lambda hides this, so both kinds meet the same checks.
    auto create = [&](u32 heap) { return c.create != nullptr ? c.create(g, heap, kOwner) : env.Call<u32>(c.address, heap, kOwner); };
    EXPECT_EQ(create(Heap(o)), o) << label;
    // The allocation must be the one journaled call, with the row's exact size and an alignment of
    // 4.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})})) << label;
    std::vector<u8> expected(c.size + 8, 0xA5);
    auto put = [&](u32 offset, u32 width, u32 value) {
      // Guest memory holds the highest byte first. For 0x820098A8 and width 4 the shifts are 24,
      // 16, 8 and 0, which give 82 00 98 A8. For width 1 the shift is 0.
      for (u32 i = 0; i < width; ++i) expected[offset + i] = u8(value >> (8 * (width - 1 - i)));
    };
    put(0, 4, c.vtable);
    put(4, 4, kOwner);
    // With a block at 0x1000, kSelf becomes 0x1001, kOwn becomes 0x1000 and kRecord8 becomes
    // 0x1009. Bit 0 is free to serve as a tag because the blocks are aligned to 16.
    for (const Store& s : c.stores) put(s.offset, s.width, s.value == kSelf ? (o | 1) : s.value == kOwn ? o : s.value == kRecord8 ? ((o + 8) | 1) : s.value);
    EXPECT_EQ(Bytes(o, c.size + 8), expected) << label;

    journal.clear();
    // The heap now hands out address 0. The creator must pass that 0 back and store nothing, since
    // there is no object to fill.
    EXPECT_EQ(create(Heap(0)), 0u) << label;
    EXPECT_EQ(journal.size(), 1u) << label << ": the allocation alone";
  }
}

TEST_F(NodeClassesTest, CreatorsWithTitleFloatsCopyTheTitlesFalseAndTrueWords) {
  // Test values that no default would give.
  g.Write<u32>(guest::core::title::kFloatZero, 0x3E000001);
  // The usual bits of 1.0 are 0x3F800000. The changed last digit shows that the creator reads the
  // title's word and does not use a constant of its own.
  g.Write<u32>(guest::core::title::kFloatOne, 0x3F800003);
  constexpr u32 kOwner = 0x4F000050;
  // The alignment is a column here because the 128-byte class asks the arena for 16, while the
  // other two ask for 4.
  const struct {
    u32 address, size, alignment, vtable;
    std::vector<Store> stores;  // kFalse / kTrue mark the title words
  } cases[] = {
      {0x8219D100, 128, 16, 0x8200BF58,  // the named-record family base
       {{8, 4, 0}, {12, 1, 0}, {48, 2, 0}, {50, 2, 0}, {52, 4, 0}, {64, 4, 0x3E000001}, {68, 4, 0x3E000001},
        {72, 4, 0x3E000001}, {80, 4, 0x3E000001}, {84, 4, 0x3E000001}, {88, 4, 0x3E000001}, {96, 4, 0x3F800003},
        {100, 4, 0x3F800003}, {104, 4, 0x3F800003}, {112, 1, 0}}},
      {0x821AC3A0, 64, 4, 0x8200AE68,  // Class242
       {{8, 1, 0}, {44, 2, 0}, {46, 2, 0}, {48, 4, 0}, {52, 1, 0}, {53, 1, 0}, {56, 1, 0}, {57, 1, 0}, {60, 4, 0x3E000001}}},
      {0x821DACF0, 60, 4, 0x8200F2E4,  // Class241
       {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, 0}, {24, 4, 0x3E000001}, {28, 4, 0x3F800003}, {32, 4, 0x3E000001},
        {36, 4, 0x3E000001}, {40, 4, 0x3E000001}, {44, 4, 0xFFFFFFFF}, {48, 1, 0}, {52, 4, 0}, {56, 4, 0}}},
  };
  for (const auto& c : cases) {
    const u32 o = Filled(c.size + 8);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.address, Heap(o), kOwner), o);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0})}));
    std::vector<u8> expected(c.size + 8, 0xA5);
    auto put = [&](u32 offset, u32 width, u32 value) {
      for (u32 i = 0; i < width; ++i) expected[offset + i] = u8(value >> (8 * (width - 1 - i)));
    };
    put(0, 4, c.vtable);
    put(4, 4, kOwner);
    // Values are stored as they stand, without the markers of the test before. Class241 needs
    // this, because its word at +44 really is 0xFFFFFFFF.
    for (const Store& s : c.stores) put(s.offset, s.width, s.value);
    EXPECT_EQ(Bytes(o, c.size + 8), expected) << std::hex << c.address;
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.address, Heap(0), kOwner), 0u);
    EXPECT_EQ(journal.size(), 1u) << "the allocation alone";
  }
}

// The classes whose own table is not known are built whole by their
// constructors, their table datum in its place, but their creators make
// nothing: no allocation, 0. Class670's creator runs its constructor.
TEST_F(NodeClassesTest, HostConstructorsOfTheNamedRecordsAndValueClassesStoreTheirDefaults) {
  g.Write<u32>(guest::core::title::kFloatZero, 0x3E000001);
  g.Write<u32>(guest::core::title::kFloatOne, 0x3F800003);
  constexpr u32 kOwner = 0x4F000070;
  // The floats come in groups of three, at +64, +80 and +96, and the fourth word of each group is
  // not stored. It must therefore still hold the filler after construction.
  const std::vector<Store> named_record = {{8, 4, 0}, {12, 1, 0}, {48, 2, 0}, {50, 2, 0}, {52, 4, 0},
                                           {64, 4, 0x3E000001}, {68, 4, 0x3E000001}, {72, 4, 0x3E000001},
                                           {80, 4, 0x3E000001}, {84, 4, 0x3E000001}, {88, 4, 0x3E000001},
                                           {96, 4, 0x3F800003}, {100, 4, 0x3F800003}, {104, 4, 0x3F800003}, {112, 1, 0}};
  std::vector<Store> class505 = named_record;
  // Class505 uses the same defaults and adds one float at +128, past the 128 bytes of the shared
  // part, which is why its size is 144.
  class505.push_back({128, 4, 0x3F800003});
  using HostConstructor = void (*)(Guest&, u32, u32);
  const struct {
    const char* name;
    HostCreator create;
    HostConstructor construct;
    u32 size, table;
    std::vector<Store> stores;
  } cases[] = {
      {"Class505", placement::Class505Create, placement::Class505Construct, 144, placement::title::kClass505Vtable, class505},
      {"Class597", placement::Class597Create, placement::Class597Construct, 128, placement::title::kClass597Vtable, named_record},
      {"Class234", Class234Create, Class234Construct, 32, model::title::kClass234Vtable,
       {{8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, kOwn}, {24, 4, 0}, {28, 4, kOwn}}},
      {"Class581", classes::Class581Create, classes::Class581Construct, 16, classes::title::kClass581Vtable, {{8, 4, 0}, {12, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = Filled(c.size + 8);
    journal.clear();
    // The heap could supply the block, so the 0 comes from the creator's own decision and not from
    // a failed allocation.
    EXPECT_EQ(c.create(g, Heap(o), kOwner), 0u);
    EXPECT_TRUE(journal.empty()) << "no allocation while the class's table is not known";
    EXPECT_EQ(Bytes(o, c.size + 8), std::vector<u8>(c.size + 8, 0xA5));
    // The creator has left the block untouched, so the constructor can run on the same filler and
    // be checked against a full image.
    c.construct(g, o, kOwner);
    std::vector<u8> expected(c.size + 8, 0xA5);
    auto put = [&](u32 offset, u32 width, u32 value) {
      for (u32 i = 0; i < width; ++i) expected[offset + i] = u8(value >> (8 * (width - 1 - i)));
    };
    put(0, 4, c.table);
    put(4, 4, kOwner);
    // Only kOwn is replaced here. A row that used kSelf or kRecord8 would be compared with the
    // marker's raw value.
    for (const Store& s : c.stores) put(s.offset, s.width, s.value == kOwn ? o : s.value);
    EXPECT_EQ(Bytes(o, c.size + 8), expected);
  }

  // Class670: its constructor over 208 bytes aligned to 16.
  const u32 built = Filled(216), made = Filled(216);
  // Constructing one block directly gives the image that the creator's block has to match. Both
  // blocks start from the same filler, and a stored own address would make them differ, so the
  // match also shows that the object holds none.
  flow::Class670Construct(g, built, kOwner);
  journal.clear();
  EXPECT_EQ(flow::Class670Create(g, Heap(made), kOwner), made);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 208, 16, 0, 0})}));
  EXPECT_EQ(Bytes(made, 216), Bytes(built, 216));
  EXPECT_EQ(g.Read<u32>(made), 0x8200C088u);
  EXPECT_EQ(flow::Class670Create(g, Heap(0), kOwner), 0u);
}

// Class116: the managed object's constructor, the class's table datum, then
// the list holder at +88 that the object owns; its creator makes nothing
// while that table is not known.
TEST_F(NodeClassesTest, Class116sConstructorBuildsTheManagedObjectAndItsListHolder) {
  const u32 construct = A(guest::core::routine::ManagedObjectConstruct);
  Track(construct, 2);
  // The list holder at +88 takes seven words, which ends the object at +116. The other 8 bytes are
  // there to catch an overrun.
  const u32 o = Filled(124);
  journal.clear();
  EXPECT_EQ(Class116Create(g, Heap(o), 0x4F000080), 0u);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(Class116Construct(g, o, 0x4F000080), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(construct, {o, 0x4F000080})}));
  EXPECT_EQ(g.Read<u32>(o), model::title::kClass116Vtable);
  // The holder's second word, at +92, is the object that owns it, and its fourth, at +100, is the
  // holder's own address, o + 88. The remaining words start at 0.
  const std::vector<u32> holder = {guest::app::title::kListVtable, o, 0, o + 88, 0, 0, 0};
  for (u32 w = 0; w < 7; ++w) EXPECT_EQ(g.Read<u32>(o + 88 + 4 * w), holder[w]) << w;
  EXPECT_EQ(Bytes(o + 116, 8), std::vector<u8>(8, 0xA5)) << "nothing past the object";
}

TEST_F(NodeClassesTest, Class284sCreatorBuildsItsObjectThroughItsConstructor) {
  const u32 construct = A(guest::core::routine::ManagedObjectConstruct);
  Track(construct, 2);
  const u32 o = Filled(108);
  // The base constructor is only tracked here, so the test puts the flag word in place first.
  // Setting bit 8 turns 0x21 into 0x121, and the two old bits must survive.
  g.Write<u32>(o + 56, 0x00000021);  // the base's flag word, kept but for bit 8
  journal.clear();
  EXPECT_EQ(Class284Create(g, Heap(o), 0x4F000060), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 100, 4, 0, 0}), Line(construct, {o, 0x4F000060})}));
  EXPECT_EQ(g.Read<u32>(o), guest::script::title::kOwnedArrayObjectVtable);
  EXPECT_EQ(g.Read<u32>(o + 56), 0x00000121u);
  // The array's first word is 0, and the word after it is the object's plain address, without the
  // tag bit.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o + 88), g.Read<u32>(o + 92)}), (std::vector<u32>{0, o}));
  EXPECT_EQ(g.Read<u8>(o + 96), 1);
  // The range covers the three unused bytes at the end of the 100-byte object and the 8 bytes
  // after it.
  EXPECT_EQ(Bytes(o + 97, 11), std::vector<u8>(11, 0xA5)) << "nothing past the flag byte";
  journal.clear();
  EXPECT_EQ(Class284Create(g, Heap(0), 0x4F000060), 0u);
  EXPECT_EQ(journal.size(), 1u) << "no construction after a failed allocation";
}

// A member that starts as the object's own address, untagged, beside an
// unset slot (own address | 1) and a plain default.
GUEST_MEMBER_TABLE(kOwnAddressTable, {.size = 20, .vtable = 0x82007000, .head = 8,
                                      .members = {{{8, members::Kind::kU32, 0, 0, 0, 0, {}, false, true},
                                                   {12, members::Kind::kElementSlot},
                                                   {16, members::Kind::kU32, 0, 9}}}});

TEST_F(NodeClassesTest, AnOwnAddressMemberStartsAsTheUntaggedObjectAddress) {
  const u32 o = Filled(20);
  EXPECT_EQ((members::Create<kOwnAddressTable>(g, Heap(o), 0x4F000040)), o);
  // The two address members differ only in bit 0: the plain member at +8 holds o, and the empty
  // slot at +12 holds o | 1.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 12), g.Read<u32>(o + 16)}),
            (std::vector<u32>{0x82007000, 0x4F000040, o, o | 1, 9}));
}

TEST_F(NodeClassesTest, HoldersSetTheirFlagFromTheArgumentOrAClearOrMissingDescriptorBit) {
  const struct {
    u32 (*construct)(Guest&, u32, u32, u8);
    u32 getter, vtable;
  } holders[] = {{Class121Construct, A(guest::script::routine::Class121GetType), 0x8200CFC8},
                 {Class123Construct, 0x82173740, 0x8200D010},
                 {Class357Construct, A(guest::script::routine::Class357GetType), 0x8200D058}};
  for (const auto& h : holders) {
    // Descriptor flags: bit 0 set, clear, and no descriptor at all.
    for (const int descriptor : {1, 0, -1}) {
      for (const u8 force : {u8{0}, u8{1}}) {
        // Flags 5 have bit 0 set and flags 4 do not, while bit 2 is set in both, so only bit 0 can
        // change the result. The value -1 makes the getter answer 0, as it does when there is no
        // descriptor.
        FakeFunction& getter = Answer(h.getter, descriptor < 0 ? 0 : Descriptor(descriptor == 1 ? 5 : 4));
        const size_t asked = getter.calls().size();
        const u32 memory = Filled(20);
        EXPECT_EQ(h.construct(g, memory, 0x4F000020, force), memory);
        // The holder's flag stays 0 in one case only: no force, and a descriptor whose bit 0 is
        // set. A missing descriptor counts like a clear bit and gives 1.
        const u8 expected = force != 0 || descriptor != 1 ? 1 : 0;
        // The image is the vtable, the owner, the flag byte at +8 and a zero word at +12. The
        // three bytes after the flag and the four after the object keep the filler.
        EXPECT_EQ(Bytes(memory, 20), (std::vector<u8>{u8(h.vtable >> 24), u8(h.vtable >> 16), u8(h.vtable >> 8), u8(h.vtable),
                                                     0x4F, 0x00, 0x00, 0x20, expected, 0xA5, 0xA5, 0xA5, 0, 0, 0, 0,
                                                     0xA5, 0xA5, 0xA5, 0xA5}))
            << std::hex << h.vtable << " descriptor " << descriptor << " force " << int(force);
        // The force argument is tested first, so the getter is called once without it and not at
        // all with it.
        EXPECT_EQ(getter.calls().size(), asked + (force != 0 ? 0 : 1)) << "a set flag asks no descriptor";
      }
    }
  }

  // Class122's creator: 16 bytes, Class121's holder with flag 0.
  Answer(A(guest::script::routine::Class121GetType), Descriptor(1));
  const u32 o = Filled(16);
  journal.clear();
  EXPECT_EQ(Class122Create(g, Heap(o), 0x4F000030), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 16, 4, 0, 0})}));
  // The descriptor's bit 0 is set and no flag is forced, so the byte at +8 is 0 and the word there
  // reads 0x00A5A5A5. The vtable is that of Class121's holder.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 12)}),
            (std::vector<u32>{0x8200CFC8, 0x4F000030, 0x00A5A5A5, 0}));
  EXPECT_EQ(Class122Create(g, Heap(0), 0x4F000030), 0u);
}

// The casts from `first` on, up to `count` of them (each getter takes one of
// the environment's fakes, so the table is checked in two parts).

TEST_F(NodeClassesTest, CastsAskTheirGetterAndAnswerTheObjectOnlyForItsClass) { CheckCastRange(0, 40); }
// The count is only an upper limit, since the loop stops at the end of the table. Together the two
// tests cover the casts as long as there are no more than 1040 of them.
TEST_F(NodeClassesTest, TheLaterCastsAskTheirGetterAndAnswerTheObjectOnlyForItsClass) { CheckCastRange(40, 1000); }

// Each cast is tried with a null object and then with three answers from the kind test. The bound
// casts, reached by address, are appended to the program's own table, so one index runs over both
// and the range may cross from one to the other.
void NodeClassesTest::CheckCastRange(size_t first, size_t count) {
  const u32 object = env.Alloc(16);
  std::vector<std::pair<u32, u32>> bound = {{0x82198428, A(guest::script::routine::Class132GetType)},
                                            {0x821C4CE8, 0x821BC978}, {0x821C4D38, 0x821BCB80}, {0x821C4DD8, 0x821BCF08},
                                            {0x821C4E28, 0x821BDA18}, {0x821C4E78, 0x821BE0A0}, {0x821C4EC8, 0x821BE198},
                                            {0x821C4F18, 0x821BE2C8}, {0x821C4F68, 0x821BE410}, {0x821C4FB8, 0x821BE970},
                                            {0x821C5008, 0x821BEAE8}, {0x821C5058, 0x821BEDB8}, {0x821C50A8, 0x821BEEA0},
                                            {0x821C50F8, 0x821BF688}, {0x821C5148, 0x821BF780}, {0x821C5198, 0x821BF878},
                                            {0x821C51E8, 0x821BFBD0}, {0x821C5238, 0x821BFF98}, {0x821C5288, 0x821C0620},
                                            {0x821C52D8, 0x821C1BF8}, {0x821C5328, 0x821C1DD8}};
  std::vector<NodeCast> casts(kNodeCasts, kNodeCasts + kNodeCastCount);
  // A row without a cast function marks a bound cast. Its address is found again below by taking
  // kNodeCastCount from the index, so these rows must stay at the end and in order.
  for (const auto& [at, getter] : bound) casts.push_back({getter, nullptr, nullptr});
  Answer(kNode, Descriptor(0));
  Answer(kNodeB, Descriptor(0));
  for (size_t i = first; i < casts.size() && i < first + count; ++i) {
    const NodeCast& c = casts[i];
    const u32 cast_at = i >= kNodeCastCount ? bound[i - kNodeCastCount].first : 0;
    auto cast = [&](u32 o) { return cast_at != 0 ? env.Call<u32>(cast_at, o) : c.cast(g, o); };
    // A host getter goes through the (fake) registry; a guest one is faked.
    const u32 type = Descriptor(0);
    Answer(kRegisterType, type);
    // Clearing the caches makes each host getter register again and so return this round's
    // descriptor instead of one from an earlier round.
    for (const GetterCase& gc : kGetters) g.Write<u32>(gc.cache, 0);
    // For a host getter the registry's calls are counted in place of the getter's own, because the
    // getter runs as real code and keeps no record.
    FakeFunction* getter = c.getter != 0 ? &Answer(c.getter, type) : &F(kRegisterType);
    const size_t asked = getter->calls().size();
    EXPECT_EQ(cast(0), 0u) << i;
    EXPECT_EQ(getter->calls().size(), asked) << i << ": a null object asks no getter";
    // The kind 0x100 has a nonzero register but a zero low byte, and the cast must refuse it. This
    // shows that only the low byte of the kind test's answer counts.
    for (const auto& [kind, expected] : std::vector<std::pair<u32, u32>>{{1, object}, {0, 0}, {0x100, 0}}) {
      FakeFunction& is_kind_of = Answer(kIsKindOf, kind);
      EXPECT_EQ(cast(object), expected) << i << " kind " << kind;
      EXPECT_EQ(is_kind_of.calls().back().r[0], object) << i;
      // The cast must test against its own getter's descriptor. Without this check, a cast that
      // asked about some other class would still pass on the faked answer.
      EXPECT_EQ(is_kind_of.calls().back().r[1], type) << i;
    }
  }
}

TEST_F(NodeClassesTest, ACastOverTheRealKindTestTakesItsClassAndDerivedOnesOnly) {
  // Descriptors chained by their parent words under the script node base;
  // objects whose slot 0 answers their class.
  auto chained = [&](u32 parent) {
    const u32 d = Descriptor(0);
    g.Write<u32>(d + offsetof(core::TypeDescriptor, parent), parent);
    return d;
  };
  // The chain is node above c330 and c321, with derived below c330. One parent step leads from
  // derived to c330, while c321 and c330 meet only at node.
  const u32 node = chained(0), c330 = chained(node), c321 = chained(node), derived = chained(c330);
  // With the caches filled in advance, the getters return these descriptors without going to the
  // registry, so the chain built here is the one the kind test sees.
  g.Write<u32>(0x824FE698, c330);  // the getters' caches
  g.Write<u32>(0x824FE2E8, c321);
  g.Write<u32>(0x824FE3D0, chained(node));
  // Each object's type function needs a fake at an address of its own. The addresses go up by 8 so
  // that one object's answer does not replace another's.
  u32 fake = 0x823F9800;
  // The object's first word points to a table whose first entry is the fake, so asking slot 0 for
  // the type gives the wanted descriptor.
  auto object_of = [&](u32 type) {
    const u32 o = env.Alloc(16), table = env.Alloc(16);
    g.Write<u32>(o, table);
    g.Write<u32>(table, Answer(fake, type).address());
    fake += 8;
    return o;
  };
  const u32 of330 = object_of(c330), of321 = object_of(c321), of_derived = object_of(derived), of_node = object_of(node);
  auto cast = [&](u32 o) { return env.Call<u32>(0x821C5058, o); };  // Class330's
  EXPECT_EQ(cast(of330), of330);
  EXPECT_EQ(cast(of_derived), of_derived);
  EXPECT_EQ(cast(of321), 0u) << "a sibling";
  EXPECT_EQ(cast(of_node), 0u) << "the parent";
  // Going up from c330 leads to node and then ends, so the descriptor put in Class111's cache is
  // never met.
  EXPECT_EQ(env.Call<u32>(0x821C4CE8, of330), 0u) << "Class111's cast refuses a Class330";
}

TEST_F(NodeClassesTest, CopiesTakeTheirFieldsFromASourceOfTheirClassAndNothingFromAnother) {
  // The list names only the ranges that a copy may take. Class279 has none, so its copy returns
  // the object unchanged even when the source is of its class.
  const struct {
    HostCopy copy;
    std::vector<std::pair<u32, u32>> fields;  // offset, width
  } cases[] = {{Class400AssignFrom, {{8, 4}, {12, 1}}},
               {Class526AssignFrom, {{8, 4}, {12, 4}}},
               {Class279AssignFrom, {}},
               {ClassF454D2D2AssignFrom, {{8, 4}}},
               {Class114CopyFrom, {{8, 4}}},
               {Class460CopyFrom, {{8, 4}}},
               {Class510AssignFrom, {{8, 4}}},
               {Class389AssignFrom, {{8, 4}}},
               {Class159AssignFrom, {{8, 4}, {12, 4}}},
               {Class525AssignFrom, {{8, 4}, {12, 4}}},
               {Class496AssignFrom, {{8, 4}, {12, 4}}}};
  Answer(0x82174A20, Descriptor(0));  // Class114's and Class460's getters
  Answer(0x82177150, Descriptor(0));
  Answer(kNode, Descriptor(0));
  Answer(kNodeB, Descriptor(0));
  Answer(kRegisterType, Descriptor(0));
  for (const auto& c : cases) {
    const u32 source = env.Alloc(16);
    // Each byte's value gives away its offset, so a field read from the wrong place in the source
    // shows up.
    for (u32 i = 0; i < 16; ++i) g.Write<u8>(source + i, u8(0x10 + i));
    for (const u32 kind : {0u, 1u}) {
      Answer(kIsKindOf, kind);
      const u32 object = Filled(16);
      // The object is returned whether or not anything was copied, so the return value does not
      // tell a caller that the source was refused.
      EXPECT_EQ(c.copy(g, object, source), object);
      std::vector<u8> expected(16, 0xA5);
      // For Class400 the fields {8, 4} and {12, 1} give 18 19 1A 1B 1C from +8 and then filler.
      // The vtable and owner in the first 8 bytes are never copied.
      if (kind == 1) {
        for (const auto& [offset, width] : c.fields) {
          for (u32 i = 0; i < width; ++i) expected[offset + i] = u8(0x10 + offset + i);
        }
      }
      EXPECT_EQ(Bytes(object, 16), expected) << "kind " << kind;
    }
  }
}

// Class357's and Class121's copies: the managed-object part through its own
// copy, then the word at +88; a source of another class copies nothing.
TEST_F(NodeClassesTest, ManagedObjectCopiesTakeTheirBaseThenTheirWordAt88) {
  const std::pair<HostCopy, u32> cases[] = {{Class357CopyFrom, A(guest::script::routine::Class357GetType)},
                                            {Class121CopyFrom, A(guest::script::routine::Class121GetType)}};
  for (const auto& [copy, getter] : cases) {
    const u32 type = Descriptor(0);
    Answer(getter, type);
    FakeFunction& base = Answer(A(guest::core::routine::ManagedObjectCopyFrom), 0);
    const u32 source = Filled(96);
    // The source needs a value other than the filler here, or a skipped copy would look the same
    // as a finished one.
    g.Write<u32>(source + 88, 0x88888888);
    for (const u32 kind : {1u, 0u}) {
      FakeFunction& is_kind_of = Answer(kIsKindOf, kind);
      const size_t copies = base.calls().size();
      const u32 object = Filled(96);
      EXPECT_EQ(copy(g, object, source), object);
      EXPECT_EQ(is_kind_of.calls().back().r[1], type);
      EXPECT_EQ(g.Read<u32>(object + 88), kind == 1 ? 0x88888888u : 0xA5A5A5A5u) << "kind " << kind;
      // The kind is added as a number: a matching source must bring exactly one base copy, and a
      // source of another class none, so the base part is not copied before the class is checked.
      ASSERT_EQ(base.calls().size(), copies + kind) << "kind " << kind;
      if (kind == 1) {
        EXPECT_EQ(base.calls().back().r[0], object);
        EXPECT_EQ(base.calls().back().r[1], source);
      }
    }
  }
}

// Class587's argument cast: 0 asks nothing; otherwise the argument only when
// it is a Class587. The name text: empty without a text, else a copy of it.
TEST_F(NodeClassesTest, Class587sArgumentCastAndTheNameTextVirtual) {
  const u32 type = Descriptor(0);
  FakeFunction& getter = Answer(0x82174DC0, type);
  const u32 argument = env.Alloc(16);
  // A null argument must be answered before the getter is called, which the empty call list on the
  // next line confirms.
  EXPECT_EQ(Class587CastArgument(g, 0x40000100, 0), 0u);
  EXPECT_TRUE(getter.calls().empty());
  for (const auto& [kind, expected] : std::vector<std::pair<u32, u32>>{{1, argument}, {0, 0}}) {
    FakeFunction& is_kind_of = Answer(kIsKindOf, kind);
    EXPECT_EQ(Class587CastArgument(g, 0x40000100, argument), expected);
    EXPECT_EQ(is_kind_of.calls().back().r[0], argument);
    EXPECT_EQ(is_kind_of.calls().back().r[1], type);
  }

  const u32 object = Filled(20), buffer = Filled(16), text = env.Alloc(16);
  const char kText[] = "gate";
  // sizeof counts the terminator, so five bytes are written and the guest text is properly ended.
  for (u32 i = 0; i < sizeof(kText); ++i) g.Write<u8>(text + i, u8(kText[i]));
  // The word at +16 is the address of the text. With 0 there, the call must still end the buffer,
  // so that a caller can read it as an empty string.
  g.Write<u32>(object + 16, 0);
  DescribeNameText(g, object, buffer);
  EXPECT_EQ(g.Read<u8>(buffer), 0u);
  EXPECT_EQ(g.Read<u8>(buffer + 1), 0xA5u) << "only the terminator is written";
  g.Write<u32>(object + 16, text);
  DescribeNameText(g, object, buffer);
  // The sixth byte is still filler, which shows that the copy stops after the terminator.
  EXPECT_EQ(Bytes(buffer, 6), (std::vector<u8>{'g', 'a', 't', 'e', 0, 0xA5}));
}

// Class163's copy: the child through the owned-pointer assignment and the
// word at +12; nothing from another class.
TEST_F(NodeClassesTest, Class163sCopyAssignsItsChildAndTakesItsWord) {
  const u32 type = Descriptor(0);
  Answer(0x821AAE68, type);
  // The child is owned, so it has to go through the assignment routine. The fake records that
  // call, which must receive the addresses of both slots at +8 and not the values in them.
  FakeFunction& assign = Answer(A(guest::objects::routine::OwnedPtrAssign), 0);
  const u32 source = Filled(16);
  g.Write<u32>(source + 12, 0x12121212);
  for (const u32 kind : {1u, 0u}) {
    Answer(kIsKindOf, kind);
    const size_t assigns = assign.calls().size();
    const u32 object = Filled(16);
    EXPECT_EQ(Class163AssignFrom(g, object, source), object);
    EXPECT_EQ(g.Read<u32>(object + 12), kind == 1 ? 0x12121212u : 0xA5A5A5A5u);
    EXPECT_EQ(g.Read<u32>(object + 4), 0xA5A5A5A5u) << "the owner stays";
    // With a source of another class the count must not move, so the object keeps both its child
    // and its word.
    ASSERT_EQ(assign.calls().size(), assigns + kind);
    if (kind == 1) {
      EXPECT_EQ(assign.calls().back().r[0], object + 8);
      EXPECT_EQ(assign.calls().back().r[1], source + 8);
    }
  }
}

TEST_F(NodeClassesTest, Class242sCopyTakesItsBlockWordsBytesAndFloatFromASourceOfItsClass) {
  Answer(0x821AC440, Descriptor(0));  // its getter
  const u32 source = env.Alloc(64);
  for (u32 i = 0; i < 64; ++i) g.Write<u8>(source + i, u8(0x10 + i));
  for (const u32 kind : {1u, 0u}) {
    Answer(kIsKindOf, kind);
    const u32 object = Filled(64);
    EXPECT_EQ(Class242AssignFrom(g, object, source), object);
    std::vector<u8> expected(64, 0xA5);
    if (kind == 1) {
      for (u32 i = 8; i < 52; ++i) expected[i] = u8(0x10 + i);  // the block and +48
      // The byte members are copied one at a time and the float as a whole. The gaps between them
      // keep the filler, so a single copy of all 64 bytes would fail.
      for (const u32 i : {52u, 53u, 56u, 57u, 60u, 61u, 62u, 63u}) expected[i] = u8(0x10 + i);
    }
    EXPECT_EQ(Bytes(object, 64), expected) << "kind " << kind << ": +54/+55 and +58/+59 are not copied";
  }
}

TEST_F(NodeClassesTest, DeletingDestructorsReleaseInOrderAndFreeOnBitZero) {
  const u32 kRoot = guest::core::title::kRootVtable;
  Track(A(guest::core::routine::OwnedPtrReset), 1, 0);
  Track(A(guest::script::routine::DestroyOwnedPair), 1);
  Track(A(guest::objects::routine::ObjectFree), 1);
  const u32 reset = A(guest::core::routine::OwnedPtrReset), pair = A(guest::script::routine::DestroyOwnedPair);
  // The calls are listed in the order they must happen, with the member at the higher offset
  // released first. For Class152 and flags 3 the journal reads reset at +76, the pair at +12, then
  // the free of the object.
  const struct {
    HostDestructor destroy;
    std::vector<std::pair<u32, u32>> calls;  // routine, offset
    std::vector<u32> root_at;                // embedded records left with the root vtable
  } cases[] = {{ChildRefNodeDeletingDestructor, {{reset, 32}, {reset, 8}}, {12}},
               {RefModeNodeDeletingDestructor, {{reset, 32}, {reset, 16}}, {8}},
               {RecordValueChildNodeDeletingDestructor, {{reset, 48}, {reset, 16}}, {8}},
               {Class152DeletingDestructor, {{reset, 76}, {pair, 12}}, {56}},
               {RefNodeDeletingDestructor, {{reset, 16}}, {8}},
               {Class438DestroyAndFree, {{reset, 20}, {reset, 16}, {reset, 12}}, {}},
               {NodeDestroyAndFree, {}, {}}};
  for (const auto& c : cases) {
    // Flags 2 and 3 show that bit 1 has no effect: 2 behaves like 0 and 3 like 1.
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      // Each pass gets a new block, so a root vtable found afterwards was written by this call.
      // The 96 bytes take in the highest member used, at +76.
      const u32 object = Filled(96);
      journal.clear();
      EXPECT_EQ(c.destroy(g, object, flags), object);
      std::vector<std::string> expected;
      for (const auto& [routine, offset] : c.calls) expected.push_back(Line(routine, {object + offset}));
      if (flags & 1) expected.push_back(Line(A(guest::objects::routine::ObjectFree), {object}));
      EXPECT_EQ(journal, expected) << "flags " << flags;
      // The block can be read after the free because ObjectFree is only journaled here. The object
      // must end with the root vtable whether or not it is freed.
      EXPECT_EQ(g.Read<u32>(object), kRoot);
      for (const u32 at : c.root_at) EXPECT_EQ(g.Read<u32>(object + at), kRoot);
    }
  }
}

TEST_F(NodeClassesTest, TypeFlagQueriesAnswerBitZeroOfTheirClassesDescriptor) {
  const std::pair<u32 (*)(Guest&, u32), u32> cases[] = {
      {Class103HasTypeFlag0, A(guest::script::routine::Class103GetType)},
      {Class121HasTypeFlag0, A(guest::script::routine::Class121GetType)},
      {Class710HasTypeFlag0, 0x821718C0},
      {Class124TargetTypeFlag, 0x82173740},
      {Class359TargetTypeFlag, A(guest::script::routine::Class357GetType)}};
  for (const auto& [query, getter] : cases) {
    // The value 0xFFFFFFFE has all bits but bit 0 set, so a query that only tested for a nonzero
    // word would fail on it.
    for (const auto& [flags, expected] : std::vector<std::pair<u32, u32>>{{5, 1}, {4, 0}, {0xFFFFFFFE, 0}}) {
      Answer(getter, Descriptor(flags));
      EXPECT_EQ(query(g, 0), expected) << std::hex << getter << " flags " << flags;
    }
    Answer(getter, 0);
    // A missing descriptor counts as a clear flag here. The holders treat the same case
    // differently, setting their own flag to 1, so the two must not be merged without care.
    EXPECT_EQ(query(g, 0x40000000), 0u) << "no descriptor";
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
