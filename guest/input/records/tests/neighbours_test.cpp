// The neighbouring areas' routines bound with the module's records: one table
// of calls and their effects, and the U16 array resize.
#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/class_row_test.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input {
namespace {


// Runs guest routines at fixed addresses through `env.Call` and checks what they return, call and
// write. The table test compares the `journal` left by tracked routines with expected lines built
// after the run. The link copy and the cast work on small scratch blocks made by `Words`.
// `U16ResizeTest` adds fake allocation and release routines over counted arrays, so that each
// resize can be checked for its answer, its contents and the array it released.
class RecordNeighboursTest : public guest::testing::ClassRowTest {
 protected:
  u32 Words(std::initializer_list<u32> words) {
    const u32 at = env.Alloc(64);
    u32 i = 0;
    for (const u32 w : words) g.Write<u32>(at + 4 * i++, w);
    return at;
  }
};

TEST_F(RecordNeighboursTest, EachRoutineMakesItsCallsAndAnswers) {
  constexpr u32 kCopyVectorBlock = 0x820A8DC0;
  Track(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), 2);
  Track(AddressOf(guest::core::routine::ChunkReader_ReadU32), 2);
  Track(AddressOf(guest::core::routine::ChunkReaderBeginSized), 3);
  Track(AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
  Track(kCopyVectorBlock, 2);
  const u32 a = 0x40100000, b = 0x40200000;
  struct Case {
    std::string name;
    std::function<u32()> run;
    u32 result;
    std::function<std::vector<std::string>()> calls;
  };
  u32 outer = 0;
  const std::vector<Case> cases = {
      {"object reference and word", [&] { env.Call(0x821C3C50, a, b); return 0u; }, 0,
       [&] { return std::vector<std::string>{Line(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), {b, a}), Line(AddressOf(guest::core::routine::ChunkReader_ReadU32), {a, b + 4})}; }},
      {"script node sized base", [&] { env.Call(0x8218E2D8, a, b); return 0u; }, 0,
       [&] {
         // The routine picks its readers' addresses itself, so they are known only from the
         // journal: the eight hex digits at offset 9 of the first line give the outer one. The
         // inner reader follows directly after it, and the two are ended in reverse order.
         outer = static_cast<u32>(std::stoul(journal.at(0).substr(9, 8), nullptr, 16));
         const u32 inner = outer + classes::kChunkReaderSize;
         return std::vector<std::string>{Line(AddressOf(guest::core::routine::ChunkReaderBeginSized), {outer, b, 1}),
                                         Line(AddressOf(guest::core::routine::ChunkReaderBeginSized), {inner, b, 1}),
                                         Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {inner}), Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {outer})};
       }},
      {"Class557 assign", [&] { return env.Call<u32>(0x820C6230, a, b); }, a,
       [&] { return std::vector<std::string>{Line(kCopyVectorBlock, {a, b})}; }},
      {"Class475 assign", [&] { return env.Call<u32>(0x820CBED0, a, b); }, a,
       [&] { return std::vector<std::string>{Line(kCopyVectorBlock, {a, b})}; }},
      {"Class555 assign", [&] { return env.Call<u32>(0x820CAD38, a, b); }, a,
       [&] { return std::vector<std::string>{Line(kCopyVectorBlock, {a, b})}; }},
      {"contact solver", [&] { return env.Call<u32>(0x820C8440, a, b, 0u, 0u, 0u, 0u, 1.0f, 2.0f); }, 0,
       [] { return std::vector<std::string>{}; }},
      {"shape extents", [&] { env.Call(0x820CD568, a); return 0u; }, 0, [] { return std::vector<std::string>{}; }},
  };
  // `run` has to come before `calls`, because the sized row takes its expected addresses from the
  // journal that its run has just filled. The last two rows expect no tracked call at all.
  for (const Case& c : cases) {
    journal.clear();
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(journal, c.calls()) << c.name;
  }
}

TEST_F(RecordNeighboursTest, LinkCopyTakesTheLinkAndThreeWords) {
  // The two blocks share no value, so each word tells its source: +8 becomes 13 and +16 to +24
  // become 15 to 17, while +0, +4 and +12 keep 1, 2 and 4.
  const u32 to = Words({1, 2, 3, 4, 5, 6, 7}), from = Words({11, 12, 13, 14, 15, 16, 17});
  env.Call(0x820CB4A8, to, from);
  for (const auto& [at, word] : std::vector<std::pair<u32, u32>>{{0, 1}, {4, 2}, {8, 13}, {12, 4}, {16, 15}, {20, 16}, {24, 17}}) {
    EXPECT_EQ(g.Read<u32>(to + at), word) << at;
  }
}

TEST_F(RecordNeighboursTest, Class85D09245CastAsksItsTypeAndRefusesOthers) {
  const u32 type = Descriptor(0);
  Answer(0x82105100, type);
  const u32 kind = Words({});
  const u32 other = Words({});
  // Says yes to one pair only, `kind` with the type that 0x82105100 answers, so the cast has to
  // pass on both. A match gives back the object's own address, and a refusal or a null object
  // gives 0.
  F(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == kind && c.r4.u32 == type ? 1 : 0; });
  EXPECT_EQ(env.Call<u32>(0x82198A10, kind), kind);
  EXPECT_EQ(env.Call<u32>(0x82198A10, other), 0u);
  EXPECT_EQ(env.Call<u32>(0x82198A10, 0u), 0u);
}

class U16ResizeTest : public RecordNeighboursTest {
 protected:
  // An array of `count` u16 values 1, 2, ... in scratch memory.
  u32 Array(u32 count) {
    // The count sits in the word just before the elements, and the address handed out is that of
    // the first element. A count of 2 takes 12 bytes, with the count at +0 and the elements at +4
    // and +6.
    const u32 data = env.Alloc(8 + 2 * count) + 4;
    g.Write<u32>(data - 4, count);
    for (u32 i = 0; i < count; ++i) g.Write<u16>(data + 2 * i, static_cast<u16>(i + 1));
    return data;
  }
  std::vector<u16> Values(u32 member) {
    const u32 data = g.Read<u32>(member);
    std::vector<u16> out;
    if (data == 0) return out;
    for (u32 i = 0; i < (g.Read<u32>(data - 4) & classes::kCountedArrayCountMask); ++i) out.push_back(g.Read<u16>(data + 2 * i));
    return out;
  }
  void SetUp() override {
    RecordNeighboursTest::SetUp();
    // The new block arrives with its count set and already holding 1, 2, 3 and so on, so a new
    // element that the resize did not fill would show its index plus one, not 0xEEEE.
    F(0x820E4928).Does([this](PPCContext& c, u8*) { c.r3.u64 = fail ? 0 : Array(c.r4.u32); });
    F(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8*) {
      freed.push_back(g.Read<u32>(c.r3.u32));
      g.Write<u32>(c.r3.u32, 0);
    });
  }
  bool fail = false;
  std::vector<u32> freed;
};

TEST_F(U16ResizeTest, KeepsElementsFillsNewOnesAndReportsAFailedAllocation) {
  const u32 fill = env.Alloc(4);
  g.Write<u16>(fill, 0xEEEE);
  struct Case {
    u32 old_count;
    s32 count;
    bool fail, result;
    std::vector<u16> values;
    bool replaced;
  };
  const Case cases[] = {
      {2, 4, false, true, {1, 2, 0xEEEE, 0xEEEE}, true},
      {3, 1, false, true, {1}, true},
      {3, 3, false, true, {1, 2, 3}, false},
      {2, 0, false, true, {}, true},
      {2, 5, true, false, {1, 2}, false},
      {0, 2, false, true, {0xEEEE, 0xEEEE}, true},
  };
  for (const Case& c : cases) {
    const u32 member = env.Alloc(4);
    const u32 old = c.old_count != 0 ? Array(c.old_count) : 0;
    g.Write<u32>(member, old);
    fail = c.fail;
    freed.clear();
    EXPECT_EQ(env.Call<u32>(0x821C1F00, member, c.count, fill) & 0xFF, c.result ? 1u : 0u) << c.old_count << "->" << c.count;
    EXPECT_EQ(Values(member), c.values) << c.old_count << "->" << c.count;
    // A null member asked for zero elements would stay null, so a changed pointer is expected only
    // where an array existed or elements are wanted.
    EXPECT_EQ(g.Read<u32>(member) != old, c.replaced && (old != 0 || c.count > 0));
    if (c.replaced && old != 0) {
      EXPECT_EQ(freed, std::vector<u32>{old});
    }
  }
}

}  // namespace
}  // namespace corvale::guest::input
