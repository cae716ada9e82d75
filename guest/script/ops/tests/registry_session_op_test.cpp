// Class385's registry session: what reaches the session start with and
// without its members, and the session start's answer handed back.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

constexpr u32 kOpenSession = 0x821AE000;

// The base SetUp must run first, since the fakes are added to what it prepares. They turn register
// arguments into event strings, so one list shows both order and content.
class RegistrySessionOpTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::OpenRegistrySession)).Does([this](PPCContext& c, u8*) {
      std::string record;
      // Six words are joined as hex without separators, so an all-zero record reads "000000".
      for (u32 i = 0; i < 6; ++i) record += fmt::format("{:X}", g.Read<u32>(c.r4.u32 + 4 * i));
      log.events.push_back(fmt::format("open {} {} '{}'", c.r3.u32, record,
                                       reinterpret_cast<const char*>(g.Host(c.r5.u32))));
      // Read at call time through the captured fixture, so a test can change the answer between
      // two calls.
      c.r3.u64 = answer;
    });
    env.FakeAt(AddressOf(guest::script::routine::DescribeToString)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("text of leaf {} in {}", g.Read<u32>(c.r3.u32 + testing::kLeafValue), c.r5.u32));
      const char* s = "name";
      // Five bytes: the four letters and the terminator.
      for (u32 i = 0; i < 5; ++i) g.Write<u8>(c.r4.u32 + i, static_cast<u8>(s[i]));
    });
  }
  u32 answer = 1;
};

TEST_F(RegistrySessionOpTest, OpensWithRegistryIdZeroAnEmptyRecordAndTheMembersText) {
  const u32 op = NewOp(28, 0x8200B210, {16, 20, 24});
  g.Write<u32>(op + 12, 1);
  EXPECT_EQ(env.Call<u32>(kOpenSession, op), 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"open 0 000000 ''"})) << "no members: an empty text";

  g.Write<u32>(op + 16, NewLeaf(16, heap, op));
  g.Write<u32>(op + 24, NewLeaf(24, heap, op));
  answer = 0;
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kOpenSession, op), 0u) << "the session start's answer";
  // Leaf 16 is evaluated first, yet the id handed over is still 0. The 8 is the size passed for
  // the text, which "name" and its terminator fit.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 16 evaluated", "text of leaf 24 in 8", "open 0 000000 'name'"}));
}

}  // namespace
}  // namespace corvale::guest::script::ops
