// Class142 in guest memory: the getter row, construction and creation, the
// deep copy that outlives its source, the checked assignment, the attach
// steps with and without the sub-array bit, the deleting destructor, the
// descriptor queries, Class143's flag byte and the sized pass of the
// NodeLinkSet members in their order (recording fakes) and over an empty
// object (real routines, nothing read).
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/class142.h"
#include "guest/script/routines.h"
#include "guest/script/tests/record_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::Writer;
constexpr u32 kGetType = 0x8222FBF0, kClass143Construct = 0x82237B08;
constexpr u32 kClass142Vtable = 0x82007A00;  // slot 0: the getter
// Written after the data a load may consume. Reading it as the next word shows that the stream
// stands exactly there.
constexpr u32 kMarker = 0x5E5E5E5E;

// Objects, arrays and sub-arrays all come from one arena, so the tests can count its live blocks
// and check its consistency after copies and deletions.
class Class142Test : public testing::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    // Slot 0 must hold the getter, because the class of an object built by NewClass142 is told
    // through this table.
    env.PutTitleVtable(kClass142Vtable, {kGetType});
  }
  u32 Arena() { return world.ArenaOf(heap); }
  // The class's own table is not known: the tests build objects over a
  // table of their own.
  u32 NewClass142() {
    const u32 object = Class142Construct(g, world.Alloc(Arena(), 268), 0x4444);
    // Comes after construction, which stores a table of its own at +0 and would overwrite this
    // one.
    g.Write<u32>(object, kClass142Vtable);
    return object;
  }
  // Counted arrays in the heap: words, leaves, 8-byte pairs, and a list of
  // word arrays.
  u32 Words(std::vector<u32> words) {
    const u32 block = world.Alloc(Arena(), 4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }
  // Makes one new leaf per value and returns a counted array of their addresses. An object given
  // this array owns the leaves too, and deleting it deletes them.
  u32 Leaves(std::vector<u32> values) {
    std::vector<u32> leaves;
    for (const u32 v : values) leaves.push_back(NewLeaf(v));
    return Words(leaves);
  }
  std::vector<u32> WordsOf(u32 data) {
    std::vector<u32> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  // Counts the arena's blocks in use. Tests take it before and after an operation, so a leaked
  // block shows as a difference.
  size_t Used() {
    size_t n = 0;
    for (const auto& b : world.Blocks(Arena())) n += b.free ? 0 : 1;
    return n;
  }
  // A live object behind handle slot `index` whose owner-root count is the
  // count of its member table (+88), and its handle.
  u32 Live(u32 index, u32 members, u32 flags = 0) {
    const u32 object = env.Alloc(128);
    const u32 handle = 0x00010000 | index;
    g.Write<u32>(object + 56, flags);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 88, Words(std::vector<u32>(members, 7)));
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return handle;
  }
  // Gives the members distinct contents, so that a swapped or skipped member shows in
  // ExpectFilled. Array i gets leaves 10i + 1 and 10i + 2: the one at +116 (i = 2) holds 21 and
  // 22. The two routines share these offsets and values and must change together.
  void Fill(u32 object) {
    const u32 arrays[] = {100, 108, 116, 132, 140, 152, 160};
    for (u32 i = 0; i < 7; ++i) g.Write<u32>(object + arrays[i], Leaves({10 * i + 1, 10 * i + 2}));
    std::strcpy(reinterpret_cast<char*>(g.Host(object + 8)), "definition");
    for (const u32 at : {88u, 92u, 96u, 124u, 128u, 264u}) g.Write<u32>(object + at, 0x1000 + at);
    g.Write<u8>(object + 148, 0x34);
    g.Write<u32>(object + 168, Words({0x168}));
    g.Write<u32>(object + 172, Words({0x172, 0x173}));
    g.Write<u32>(object + 176, Words({0x176, 0x177}));  // one 8-byte pair
    // Words counted two words, but this member counts eight-byte pairs, so the count word before
    // the data is lowered to 1.
    g.Write<u32>(g.Read<u32>(object + 176) - 4, 1);
    // The outer array holds the addresses of two inner arrays, of sizes 2 and 1, so a deep copy
    // has three blocks to duplicate here.
    g.Write<u32>(object + 180, Words({Words({1, 2}), Words({3})}));
    std::strcpy(reinterpret_cast<char*>(g.Host(object + 184)), "first");
    std::strcpy(reinterpret_cast<char*>(g.Host(object + 224)), "second");
  }
  // Checks what Fill stored. With a source given, it also requires the first leaf of each array to
  // be a different object from the source's. Once the source is deleted the argument is left at 0,
  // since its memory may no longer be read.
  void ExpectFilled(u32 object, u32 source_for_pointers = 0) {
    const u32 arrays[] = {100, 108, 116, 132, 140, 152, 160};
    for (u32 i = 0; i < 7; ++i) {
      // Qualified because this class's own Leaves, which builds arrays, hides the fixture's, which
      // reads them.
      EXPECT_EQ(RecordTest::Leaves(g.Read<u32>(object + arrays[i])), (std::vector<u32>{10 * i + 1, 10 * i + 2})) << arrays[i];
      EXPECT_EQ(g.Read<u32>(object + arrays[i] + 4), object) << "the array's owner word stays the object's";
      if (source_for_pointers != 0) {
        EXPECT_NE(g.Read<u32>(g.Read<u32>(object + arrays[i])), g.Read<u32>(g.Read<u32>(source_for_pointers + arrays[i])));
      }
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(object + 8))), "definition");
    for (const u32 at : {88u, 92u, 96u, 124u, 128u, 264u}) EXPECT_EQ(g.Read<u32>(object + at), 0x1000 + at) << at;
    EXPECT_EQ(g.Read<u8>(object + 148), 0x34);
    EXPECT_EQ(WordsOf(g.Read<u32>(object + 168)), (std::vector<u32>{0x168}));
    EXPECT_EQ(WordsOf(g.Read<u32>(object + 172)), (std::vector<u32>{0x172, 0x173}));
    const u32 pairs = g.Read<u32>(object + 176);
    EXPECT_EQ(core::CountedArrayCount(g, pairs), 1u);
    // The second word of the only pair, which shows that a pair is copied over its full eight
    // bytes although the count is 1.
    EXPECT_EQ(g.Read<u32>(pairs + 4), 0x177u);
    const u32 list = g.Read<u32>(object + 180);
    // Stops here on a wrong count, because the lines below follow the addresses held in both
    // entries.
    ASSERT_EQ(core::CountedArrayCount(g, list), 2u);
    EXPECT_EQ(WordsOf(g.Read<u32>(list)), (std::vector<u32>{1, 2}));
    EXPECT_EQ(WordsOf(g.Read<u32>(list + 4)), (std::vector<u32>{3}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(object + 184))), "first");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(object + 224))), "second");
  }
};

TEST_F(Class142Test, TheGetterRegistersId142UnderSharedBaseWithFlags5Once) {
  const u32 type = env.Call<u32>(kGetType);
  ASSERT_NE(type, 0u);
  const auto& d = g.At<core::TypeDescriptor>(type);
  EXPECT_EQ(d.id, 142u);
  EXPECT_EQ(d.parent, env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)));
  EXPECT_EQ(d.flags, 5u);
  EXPECT_EQ(d.creator, 0u) << "the creator has no known address";
  // Taken after the first call, which may register the type. The second call must return the same
  // descriptor and leave this count alone.
  const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
  EXPECT_EQ(env.Call<u32>(kGetType), type);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), count) << "nothing is registered again";
  // The three queries are passed 0 as the object: they answer from the type's descriptor alone.
  // Flags 5 has bit 0 set, hence 1.
  EXPECT_EQ(Class142HasTypeFlag1(g, 0), 1u);
  EXPECT_EQ(Class142GetExtraWordA(g, 0), d.word_a);
  EXPECT_EQ(Class142GetExtraWordB(g, 0), d.word_b);
}

TEST_F(Class142Test, ConstructBuildsTheEmptyRecordAndCreateMakesNothingWithoutItsTable) {
  // Calls the constructor directly instead of NewClass142, which would replace the table word
  // checked next.
  const u32 object = Class142Construct(g, world.Alloc(Arena(), 268), 0x4444);
  EXPECT_EQ(g.Read<u32>(object), model::title::kClass142Vtable);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x4444u);
  // Each of the seven arrays is a data word, null while empty, followed by an owner word that
  // points back to the object.
  for (const u32 at : {100u, 108u, 116u, 132u, 140u, 152u, 160u}) {
    EXPECT_EQ(g.Read<u32>(object + at), 0u);
    EXPECT_EQ(g.Read<u32>(object + at + 4), object);
  }
  for (const u32 at : {88u, 92u, 96u, 124u, 128u, 168u, 172u, 176u, 180u, 264u}) EXPECT_EQ(g.Read<u32>(object + at), 0u);
  EXPECT_EQ(g.Read<u8>(object + 148), 0u);
  // Each name takes 40 bytes, 184 to 223 and 224 to 263. The text starts with a terminator, and
  // the block's last word, at +36, is zero as well.
  for (const u32 name : {184u, 224u}) {
    EXPECT_EQ(g.Read<u8>(object + name), 0u);
    EXPECT_EQ(g.Read<u32>(object + name + 36), 0u);
  }
  // While Class142's table is not known its creator makes nothing.
  const size_t before = Used();
  EXPECT_EQ(Class142Create(g, heap, 0x4444), 0u);
  EXPECT_EQ(Used(), before) << "nothing allocated";
}

TEST_F(Class142Test, TheDestructorBodyStoresTheClassTableBeforeTheBase) {
  const u32 object = NewClass142();
  // A start value that stays if the base destructor is never reached. NewClass142 has put the
  // test's table in the object, so the class's table seen by the fake was stored by the destructor
  // body.
  u32 table_at_base = 0xFFFFFFFF;
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) { table_at_base = g.Read<u32>(c.r3.u32); });
  Class142Destroy(g, object);
  EXPECT_EQ(table_at_base, model::title::kClass142Vtable);
}

TEST_F(Class142Test, ADeepCopyOutlivesItsSource) {
  // Counted before either object exists, so the equality at the end covers both objects and
  // everything they came to own.
  const size_t before = Used();
  const u32 source = NewClass142(), copy = NewClass142();
  Fill(source);
  Class142CopyFrom(g, copy, source);
  ExpectFilled(copy, source);
  // Bit 0 frees the source along with its members. A copy that shared any array or leaf with it
  // would now point into freed blocks.
  Class142DeletingDestructor(g, source, 1);
  EXPECT_EQ(world.Check(Arena()), "");
  ExpectFilled(copy);
  // Copied onto itself, nothing changes.
  const u32 first = g.Read<u32>(copy + 100);
  // A copy that released the destination's arrays before reading the source would destroy its own
  // data here. The unchanged address at +100 shows that the array is not even rebuilt.
  Class142CopyFrom(g, copy, copy);
  EXPECT_EQ(Class142Assign(g, copy, copy), copy);
  EXPECT_EQ(g.Read<u32>(copy + 100), first);
  ExpectFilled(copy);
  // Deleting the copy frees everything the two objects held: the leaves the
  // test made for the source went with it.
  Class142DeletingDestructor(g, copy, 1);
  EXPECT_EQ(world.Check(Arena()), "");
  EXPECT_EQ(Used(), before);
}

TEST_F(Class142Test, AssignCopiesFromAClass142AndNothingFromAnotherClass) {
  const u32 source = NewClass142(), object = NewClass142();
  Fill(source);
  // The rejected sources, a leaf and then null, come first while the object is still empty, so a
  // null array at +100 proves that nothing was taken. The object is returned all the same.
  EXPECT_EQ(Class142Assign(g, object, NewLeaf(5)), object);
  EXPECT_EQ(g.Read<u32>(object + 100), 0u) << "another class copies nothing";
  EXPECT_EQ(Class142Assign(g, object, 0), object);
  EXPECT_EQ(Class142DynamicCast(g, source), source);
  EXPECT_EQ(Class142DynamicCast(g, 0), 0u);
  EXPECT_EQ(Class142Assign(g, object, source), object);
  ExpectFilled(object, source);
}

// The sub-arrays are assigned by the array list's assignment at its own
// address, handed the two members.
TEST_F(Class142Test, AssignCopiesTheSubArraysThroughTheListAssignment) {
  std::vector<std::vector<u32>> heard;
  // The fake answers at the routine's own address and does no copying. The log must hold exactly
  // one call, with destination and source both at +180.
  env.FakeAt(AddressOf(guest::script::routine::OwnedArrayAssign), "list assignment").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 source = NewClass142(), object = NewClass142();
  EXPECT_EQ(Class142Assign(g, object, source), object);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{object + 180, source + 180}}));
}

// Expects the records to be attached in the order +152, +160, +132, +140, whatever the feature
// byte. The sub-arrays are rebuilt in either case, but get entries only with bit 0x04.
TEST_F(Class142Test, AttachRunsTheElementsAttachAndSizesTheSubArraysToTheHandles) {
  const u32 dead = 0x00010000 | 9;  // slot 9 holds nothing
  struct Case {
    u8 features;
    std::vector<u32> sizes;  // of the sub-arrays afterwards (0 also for none)
  };
  // The five sizes follow the five handles below: three members give 3; a null handle, a dead
  // handle and an object with flag 0x08 give 0, the last despite its five members; two members
  // give 2.
  for (const Case& c : {Case{0x00, {}}, Case{0x04, {3, 0, 0, 0, 2}}}) {
    SCOPED_TRACE(static_cast<int>(c.features));
    const u32 object = NewClass142();
    g.Write<u32>(object + 132, Words({NewRecord(0, 1)}));
    // The null entry ahead of the record must be skipped without ending the walk.
    g.Write<u32>(object + 140, Words({0, NewRecord(0, 2)}));
    g.Write<u32>(object + 152, Words({NewRecord(0, 3)}));
    g.Write<u32>(object + 160, Words({NewRecord(0, 4)}));
    g.Write<u8>(object + 148, c.features);
    g.Write<u32>(object + 172, Words({Live(1, 3), 0, dead, Live(2, 5, 0x08), Live(3, 2)}));
    // If this array survived, the first case would report a size of 1 where it expects no
    // sub-arrays.
    g.Write<u32>(object + 180, Words({Words({1})}));  // what a previous attach left
    // Drops what was logged before the attach, so the comparison sees this pass's attach calls
    // alone.
    log.events.clear();
    Class142Attach(g, object, 0xC0DE);
    EXPECT_EQ(RecordEvents(), (std::vector<std::string>{"record 3 attach C0DE 1", "record 4 attach C0DE 1",
                                                        "record 1 attach C0DE 1", "record 2 attach C0DE 1"}));
    const u32 list = g.Read<u32>(object + 180);
    std::vector<u32> sizes;
    for (const u32 sub : WordsOf(list)) sizes.push_back(core::CountedArrayCount(g, sub));
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(world.Check(Arena()), "");
  }
}

TEST_F(Class142Test, DeletingDestructorFreesTheObjectOnlyForFlagBit0) {
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    // Retaken in each pass, because the pass with flags 0 leaves its object allocated.
    const size_t before = Used();
    const u32 object = NewClass142();
    g.Write<u32>(object + 100, Leaves({1, 2}));
    g.Write<u32>(object + 172, Words({5}));
    // The nested array adds a second level of ownership: the inner block has to be freed as well
    // as the outer one, or Used() ends too high.
    g.Write<u32>(object + 180, Words({Words({1})}));
    log.events.clear();
    EXPECT_EQ(Class142DeletingDestructor(g, object, flags), object);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted"}));
    // With flags 0 the one block left over is the object itself; with flags 1 nothing remains.
    EXPECT_EQ(Used(), before + (flags == 0 ? 1 : 0)) << "the members go either way";
    EXPECT_EQ(world.Check(Arena()), "");
  }
}

TEST_F(Class142Test, Flag40AndClass143sFlagByte) {
  const u32 object = NewClass142();
  EXPECT_EQ(Class142IsFlag40Set(g, object), 0u);
  // Only the 0x40 bit is set at +56, so the 1 expected next can come from no other flag.
  g.Write<u32>(object + 56, 0x40);
  EXPECT_EQ(Class142IsFlag40Set(g, object), 1u);
  // Class142's flags are 5 (odd): the byte is 1 only when forced.
  for (const u8 force : {u8{0}, u8{1}}) {
    const u32 holder = env.Alloc(16);
    // Non-zero filler makes the zeros expected at +8 and +12 count as stores and not as leftovers.
    std::memset(g.Host(holder), 0xEE, 16);
    EXPECT_EQ(env.Call<u32>(kClass143Construct, holder, 0x5555u, force), holder);
    EXPECT_EQ(g.Read<u32>(holder + 4), 0x5555u);
    EXPECT_EQ(g.Read<u8>(holder + 8), force);
    EXPECT_EQ(g.Read<u32>(holder + 12), 0u);
    EXPECT_EQ(g.Read<u32>(holder), model::title::kClass143Vtable) << "its own table";
  }
}

TEST_F(Class142Test, NodeLinkSetSizedPassReachesItsMembersInArchiveOrder) {
  std::vector<std::string> calls;
  u32 base = 0;
  // Installs a fake that logs its name, with an offset when r3 lies inside the object. `name` is
  // captured by value because the parameter is gone when the fake runs; `base` is captured by
  // reference because it is set only later.
  const auto note = [&](u32 address, std::string name) {
    env.FakeAt(address, name).Does([&, name](PPCContext& c, u8*) {
      const u32 v = c.r3.u32;
      calls.push_back(v >= base && v < base + 268 ? fmt::format("{} +{}", name, v - base) : name);
    });
  };
  note(AddressOf(guest::core::routine::SerializeHandleTarget), "target");
  note(AddressOf(guest::core::routine::LoadPolymorphicArray), "objects");
  note(AddressOf(guest::render::routine::SerializeHandleArray), "handles");
  note(AddressOf(guest::script::routine::HandleArrayVisit), "pairs");
  note(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "base");
  base = NewClass142();
  // The two inner arrays lie outside the object, so their visits are logged as bare "handles",
  // once for each.
  const u32 list = Words({Words({1}), Words({2})});
  g.Write<u32>(base + 180, list);
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  NodeLinkSetLoadSized(g, base, handle);
  // The order is not that of the offsets: +108 and +116 follow +168, and +88 comes near the end. A
  // reader must take the members in the order the archive holds them.
  EXPECT_EQ(calls, (std::vector<std::string>{"base +0", "target +96", "objects +100", "objects +132", "objects +140",
                                             "objects +152", "objects +160", "handles +168", "objects +108",
                                             "objects +116", "handles +172", "pairs +176", "handles", "handles",
                                             "target +88", "target +124"}));
  // The fakes read nothing, so the marker is still the next word once the sized framing is done.
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);
}

TEST_F(Class142Test, AnEmptyNodeLinkSetReadsNothing) {
  // Uses the real member routines: with null arrays and zero words they must find nothing to do
  // and leave the stream on the marker.
  const u32 object = NewClass142();
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  NodeLinkSetLoadSized(g, object, handle);
  EXPECT_EQ(NextWord(handle), kMarker) << "only the sized framing touches the stream";
  Close(handle);
}

}  // namespace
}  // namespace corvale::guest::script
