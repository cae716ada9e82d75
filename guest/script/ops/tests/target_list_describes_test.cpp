// The target list's description in each mode, with path arrays whose count
// word carries header bits, and the description through an own name block.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

constexpr u32 kDescribeTargetList = 0x821AC6B0, kDescribeOwnPath = 0x821AC390;
constexpr u32 kRecordVtable = 0x82007F40;

class TargetListDescribesTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    for (const auto& [at, s] : std::vector<std::pair<u32, std::string>>{
             {0x8200A5AC, "<%s:"}, {0x8200E434, "S[%s]"}, {0x8200E444, "U[%s]"}, {0x8200E420, "F%s"},
             {0x8200E40C, "T%s"}, {0x82000ACC, "!"}, {0x8200E3E8, "("}, {0x8200E3DC, "%s"}, {0x8200E3D4, "+%s"},
             {0x8200E3E0, "|%s"}, {0x8200E3D0, ")"}, {0x8200E3FC, "#"}, {0x8200907C, ">"}}) {
      env.PutTitleText(at, s);
    }
    // Paths name their entry's first word; the records their +4.
    env.FakeAt(AddressOf(guest::render::routine::DescribeObjectPath)).Does([this](PPCContext& c, u8*) {
      const std::string s = fmt::format("p{}/{}{}", g.Read<u32>(c.r3.u32), c.r5.u32 & 0xFF, c.r6.u32 & 0xFF);
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(s));
    });
    const u32 describe = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(fmt::format("R{}", g.Read<u32>(c.r3.u32 + 4))));
    }).address();
    const u32 name = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(fmt::format("N{}", g.Read<u32>(c.r3.u32 + 4))));
    }).address();
    // The name getter is entry 7 and the describer entry 14, so R and N in the output tell which
    // one was called.
    env.PutTitleVtable(kRecordVtable, {0, 0, 0, 0, 0, 0, 0, name, 0, 0, 0, 0, 0, 0, describe});
  }

  // An object with its two records and `paths` entries (count word with
  // header bits 30 and 31 set).
  u32 Object(u32 mode, u32 selector, u32 paths) {
    const u32 object = env.Alloc(104);
    // Zeroing also leaves the path pointer at +96 null, the state behind the empty "()" case.
    for (u32 b = 0; b < 104; b += 4) g.Write<u32>(object + b, 0);
    g.Write<u32>(object + 12, selector);
    g.Write<u32>(object + 16, kRecordVtable);
    g.Write<u32>(object + 20, 16);
    // Each record carries its own offset as its number: R16 is the first one described, N72 the
    // second one named.
    g.Write<u32>(object + 60, mode);
    g.Write<u32>(object + 72, kRecordVtable);
    g.Write<u32>(object + 76, 72);
    if (paths != 0) {
      const u32 block = env.Alloc(4 + 8 * paths);
      // For three paths the word is 0xC0000003; the header bits must be masked off, or the walk
      // would run far beyond the three entries.
      g.Write<u32>(block, 0xC000'0000 | paths);
      for (u32 i = 0; i < paths; ++i) g.Write<u32>(block + 4 + 8 * i, 10 + i);
      g.Write<u32>(object + 96, block + 4);
    }
    return object;
  }
  std::string Describe(u32 object, u32 flag) {
    const u32 out = env.Alloc(512);
    // Text is appended, so the buffer must begin with a terminator.
    g.Write<u8>(out, 0);
    env.Call(kDescribeTargetList, object, out, env.AddText("L"), flag);
    return reinterpret_cast<const char*>(g.Host(out));
  }
};

// Selector 0 gives U and 1 gives S. Mode 0 joins paths with "|", mode 1 with "+", mode 2 names the
// second record, and mode 3 adds nothing. Flag 0x100 shows no "F!" while 1 does, so the low byte
// alone decides.
TEST_F(TargetListDescribesTest, ModesZeroToTwoAndOthers) {
  struct Case {
    u32 mode, selector, paths, flag;
    const char* text;
  };
  for (const Case c : {
           Case{0, 0, 3, 0, "<L:U[R16]T!(p10/01|p11/01|p12/01)>"},
           Case{1, 1, 3, 0x100, "<L:S[R16]T!(p10/01+p11/01+p12/01)>"},
           Case{1, 0, 0, 1, "<L:U[R16]F!T!()>"},
           Case{2, 0, 3, 0, "<L:U[R16]T!#N72>"},
           Case{3, 0, 3, 0, "<L:U[R16]T!>"},
       }) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(Describe(Object(c.mode, c.selector, c.paths), c.flag), c.text);
  }
}

TEST_F(TargetListDescribesTest, OwnPathDescribesThroughTheNameBlockAtEight) {
  const u32 object = env.Alloc(48);
  // The word 77 at +8 comes back as "p77", which shows that the address handed on is object + 8,
  // not the object.
  g.Write<u32>(object + 8, 77);
  const u32 out = env.Alloc(64);
  g.Write<u8>(out, 0);
  env.Call(kDescribeOwnPath, object, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), "p77/01");
}

}  // namespace
}  // namespace corvale::guest::script::ops
