// An owner's render-buffer pair over a watched buffer creation.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kPrepare = 0x82125DD0;
constexpr u32 kCreate = 0x82121578;

// Runs the routine at kPrepare with the creation routine at kCreate faked, so the outcome shows in
// the arguments it passes and the words it leaves in the owner.
class RenderBufferPairTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Arguments are recorded before the refusal is decided, so a refused creation still counts in
    // made. The n-th success returns 0x40700000 + 0x100 * n: 0x40700100 first, 0x40700200 second.
    create = &env.FakeAt(kCreate).Does([this](PPCContext& c, u8*) {
      made.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
      const bool refused = refuse_from != 0 && made.size() >= refuse_from;
      c.r3.u64 = refused ? 0 : 0x40700000 + 0x100 * static_cast<u32>(made.size());
    });
    owner = env.Alloc(32);
    holder = env.Alloc(0x400);
    // The holder is reached through owner + 12; the current pair sits at +24 and +28, the previous
    // one at +16 and +20.
    g.Write<u32>(owner + 12, holder);
    g.Write<u32>(owner + 24, 0xA1);
    g.Write<u32>(owner + 28, 0xA2);
    settings = env.Alloc(64);
  }
  FakeFunction* create = nullptr;
  std::vector<std::vector<u32>> made;
  size_t refuse_from = 0;  // 0: every creation succeeds
  u32 owner = 0, holder = 0, settings = 0;
};

TEST_F(RenderBufferPairTest, APairMovesToPreviousAndMakesWhatTheSettingsAsk) {
  struct Case {
    const char* name;
    u8 keep;
    bool with_settings;
    u8 second, shared_flags;
    u32 shared;
    size_t refuse_from;
    u8 want;
    std::vector<std::vector<u32>> want_made;
    u32 want_first, want_second;
  };
  // A refused creation returns 0 and leaves the word it would have replaced. With the second
  // refused, the first is already stored, so the pair ends as 0x40700100 and 0xA2.
  const Case cases[] = {
      {"kept: nothing made", 1, true, 1, 1, 0, 0, 1, {}, 0xA1, 0xA2},
      {"no settings: the first only", 0, false, 0, 0, 0, 0, 1, {{2, 64, 32, 0, 1, 1}}, 0x40700100, 0xA2},
      {"a second buffer asked", 0, true, 1, 1, 0, 0, 1, {{2, 64, 32, 2, 1, 1}, {0, 64, 32, 0, 4, 1}}, 0x40700100,
       0x40700200},
      {"a shared second buffer", 0, true, 0, 0, 0xBEEF, 0, 1, {{2, 64, 32, 0, 1, 1}}, 0x40700100, 0xBEEF},
      {"the first refused", 0, true, 1, 0, 0, 1, 0, {{2, 64, 32, 0, 1, 1}}, 0xA1, 0xA2},
      {"the second refused", 0, true, 1, 0, 0, 2, 0, {{2, 64, 32, 0, 1, 1}, {0, 64, 32, 0, 4, 1}}, 0x40700100, 0xA2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The creation count drives both the refusals and the returned addresses, so each case has to
    // start from an empty list.
    made.clear();
    refuse_from = c.refuse_from;
    g.Write<u32>(owner + 24, 0xA1);
    g.Write<u32>(owner + 28, 0xA2);
    g.Write<u32>(guest::core::title::kCameraSettings, c.with_settings ? settings : 0);
    g.Write<u8>(settings + 0x30, c.second);
    g.Write<u8>(settings + 0x31, c.shared_flags);
    // This word becomes the second buffer in the case where settings exist but ask for no second
    // one: 0xBEEF replaces 0xA2.
    g.Write<u32>(holder + 0x3C8, c.shared);
    // The result is compared as a byte, so the upper bits of the register are ignored.
    EXPECT_EQ(env.Call<u32>(kPrepare, owner, u32{c.keep}, 64u, 32u) & 0xFF, c.want);
    EXPECT_EQ(made, c.want_made);
    // The old pair is expected here in every case, also when it is kept or a creation is refused.
    EXPECT_EQ(g.Read<u32>(owner + 16), 0xA1u) << "the previous pair";
    EXPECT_EQ(g.Read<u32>(owner + 20), 0xA2u);
    EXPECT_EQ(g.Read<u32>(owner + 24), c.want_first);
    EXPECT_EQ(g.Read<u32>(owner + 28), c.want_second);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
