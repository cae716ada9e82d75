// Class165's evaluation with a recording effect start: the subject of the
// innermost frame, the strict threshold, the region reference and its class,
// the placement (the subject's matrix with its second row masked, or rebuilt
// from two angles), the flags and the arguments handed on.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/script/ops/class165.h"
#include "guest/script/ops/tests/op_run_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::ops {
namespace {

// Both are title addresses handed to Class165EvaluateWith as template arguments, so the tests
// choose the threshold and the mask by writing guest memory there.
constexpr u32 kThreshold = 0x82007900, kRowMask = 0x82007910;
constexpr u32 kClass61Type = 0x61610000;
constexpr u32 kRegionHandle = 0x00A1B2C3;
constexpr float kThresholdValue = 0.5f;

// What the effect start received.
struct Started {
  u32 owner, word, matrix_at;
  std::array<u32, 16> matrix;
  float value;
  u32 byte;
  float second;
  u32 word_b, word_c, handle, byte_g, flags;
};

// Runs the evaluation against faked callees. Each fake or element adds its name to the journal, so
// a test can check the order of the steps as well as the arguments. The fakes are installed once
// and read the fixture's members when called, so what Reset or a test changes later takes effect.
class Class165EvaluateTest : public testing::OpRunTest {
 protected:
  void SetUp() override {
    OpRunTest::SetUp();
    env.PutTitle<float>(kThreshold, kThresholdValue);
    // The mask flips the sign of x and the low bit of w only.
    for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(kRowMask + b, b == 0 ? 0x80 : b == 15 ? 0x01 : 0x00);
    services = env.Alloc(528);
    // The word at +524 is the one the effect start must receive as its first argument; it comes
    // back as owner.
    g.Write<u32>(services + 524, 0x0E6E0000);

    // A float argument uses up the general register of its position: f1 stands in place of r6 and
    // f2 in place of r8, which is why neither register is read. Arguments past the eighth come
    // from the stack, as positions 8 to 10.
    env.FakeAt(AddressOf(guest::effects::routine::ProjectRegionOntoBox), "start effect").Does([this](PPCContext& c, u8*) {
      journal.push_back("start");
      Started s{};
      s.owner = c.r3.u32;
      s.word = c.r4.u32;
      s.matrix_at = c.r5.u32;
      // The words are copied during the call because the placement is the caller's own copy;
      // afterwards only its address is compared.
      for (u32 i = 0; i < 16; ++i) s.matrix[i] = g.Read<u32>(c.r5.u32 + 4 * i);
      s.value = static_cast<float>(c.f[1]);
      s.byte = c.r7.u32 & 0xFF;
      s.second = static_cast<float>(c.f[2]);
      s.word_b = c.r9.u32;
      s.word_c = c.r10.u32;
      s.handle = g.Read<u32>(StackArgumentAddress(c.r1.u32, 8));
      s.byte_g = g.Read<u32>(StackArgumentAddress(c.r1.u32, 9)) & 0xFF;
      s.flags = g.Read<u32>(StackArgumentAddress(c.r1.u32, 10));
      started.push_back(s);
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromTwoAnglesA), "two angles").Does([this](PPCContext& c, u8*) {
      journal.push_back("angles " + std::to_string(c.f[1]) + " " + std::to_string(c.f[2]));
      // Only twelve words are written, so the last four still show what the caller had put there.
      for (u32 i = 0; i < 12; ++i) g.Write<u32>(c.r3.u32 + 4 * i, 0xA000 + i);
    });
    env.FakeAt(AddressOf(guest::script::routine::OwnedRefGetAsClass76), "as class76").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, op + 32);
      EXPECT_EQ(c.r4.u32, 1u);
      c.r3.u64 = resolved;
    });
    env.FakeAt(AddressOf(guest::world::routine::Class61GetType), "class61 type").Returns(kClass61Type);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([this](PPCContext& c, u8*) {
      // Accepts just one object, and only when asked about Class61's type. Clearing
      // region_of_class61 therefore makes a region that resolved fail the class check.
      c.r3.u64 = c.r3.u32 == region_of_class61 && c.r4.u32 == kClass61Type ? 1 : 0;
    });
    Reset();
  }

  // A subject, a region of Class61 and an op whose every step passes.
  void Reset() {
    // Runs from SetUp and again before each refusal case, so it must restore whatever a case
    // changes, including the services pointer that one case zeroes.
    journal.clear();
    started.clear();
    g.Write<u32>(guest::core::title::kSceneServices, services);
    region = env.Alloc(72);
    g.Write<u32>(region + 68, kRegionHandle);
    region_of_class61 = region;
    resolved = region;
    subject = env.Alloc(64);
    // Sixteen different bit patterns, so a word that is moved or altered shows up by its index.
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(subject + 4 * i, 0x3F800000 + i);
    args = env.Alloc(32);
    g.Write<u32>(args + 16, subject);

    op = NewOp(72, {12, 52, 60, 64});
    // 0.75 lies above the 0.5 threshold, and the same value is handed on as the effect's first
    // float.
    g.Write<u32>(op + 12, NewElement("trigger", 0.75f));
    g.Write<u32>(op + 16, 0xB0B0);
    g.Write<u32>(op + 20, 0xC0C0);
    g.Write<u32>(op + 24, 0xD0D0);
    g.Write<u8>(op + 28, 1);
    g.Write<u32>(op + 52, NewElement("second", 2.25f));
    g.Write<u8>(op + 56, 0x5A);
    g.Write<u32>(op + 60, NewElement("heading", 1.5f));
    g.Write<u32>(op + 64, NewElement("pitch", -0.25f));
    g.Write<u8>(op + 68, 1);
    g.Write<u8>(op + 69, 1);
    OpenWithArgs(args);
  }

  // Opens a further frame on top of the one Reset opened. With a zero argument the evaluation must
  // stop there and not fall back to the subject of the frame below.
  void OpenWithArgs(u32 argument) {
    OpenFrame();
    g.Write<u32>(frame + offsetof(EvaluationFrame, args), argument);
  }
  float Evaluate() { return Class165EvaluateWith<kThreshold, kRowMask>(g, op); }

  u32 services = 0, region = 0, region_of_class61 = 0, resolved = 0, subject = 0, args = 0, op = 0;
  std::vector<Started> started;
};

// Every way to start nothing: false, and nothing evaluated past the step
// that refused.
TEST_F(Class165EvaluateTest, StartsNothingWithoutSubjectTriggerServicesOrRegion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> evaluated;
  };
  // The expected journals fix the order of the checks: frame, argument and subject are tested
  // before the trigger is evaluated, services and region after it. The second value is evaluated
  // only once all of these pass.
  const std::vector<Case> cases = {
      {"no frame", [this] { CloseFrame(); }, {}},
      // What lies at guest address 16 is never taken for the subject.
      {"zero argument", [this] { OpenWithArgs(0); g.Write<u32>(16, subject); }, {}},
      {"no subject", [this] { g.Write<u32>(args + 16, 0); }, {}},
      {"trigger equal to the threshold", [this] { elements[g.Read<u32>(op + 12)].value = kThresholdValue; },
       {"trigger"}},
      {"trigger below", [this] { elements[g.Read<u32>(op + 12)].value = -3.0f; }, {"trigger"}},
      {"trigger NaN", [this, nan] { elements[g.Read<u32>(op + 12)].value = nan; }, {"trigger"}},
      {"no trigger element (false is not above the threshold)",
       [this] { g.Write<u32>(op + 12, op | 1); }, {}},
      {"no effect services", [this] { g.Write<u32>(guest::core::title::kSceneServices, 0); }, {"trigger"}},
      {"reference resolves to nothing", [this] { resolved = 0; }, {"trigger"}},
      {"reference of another class", [this] { region_of_class61 = 0; }, {"trigger"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before set, since it allocates a new op and new arguments, and the case's lambda
    // reads those members when it runs.
    Reset();
    c.set();
    EXPECT_EQ(Evaluate(), 0.0f);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(journal, c.evaluated);
  }
}

TEST_F(Class165EvaluateTest, StartsAtTheSubjectWithItsSecondRowMasked) {
  // One float step under 0.75, so a comparison with any tolerance would fail here.
  g.Write<float>(kThreshold, 0.74999994f);  // just below the trigger: strictly above starts
  EXPECT_EQ(Evaluate(), 1.0f);
  ASSERT_EQ(started.size(), 1u);
  const Started& s = started[0];
  EXPECT_EQ(journal, (std::vector<std::string>{"trigger", "second", "start"}));
  EXPECT_EQ(s.owner, 0x0E6E0000u);
  EXPECT_EQ(s.word, 0xD0D0u);
  EXPECT_EQ(s.value, 0.75f);
  EXPECT_EQ(s.byte, 1u);
  EXPECT_EQ(s.second, 2.25f);
  EXPECT_EQ(s.word_b, 0xB0B0u);
  EXPECT_EQ(s.word_c, 0xC0C0u);
  EXPECT_EQ(s.handle, kRegionHandle);
  EXPECT_EQ(s.byte_g, 0x5Au);
  EXPECT_EQ(s.flags, 3u);
  EXPECT_NE(s.matrix_at, subject) << "the placement is a copy";
  EXPECT_EQ(s.matrix_at % 16, 0u);
  for (u32 i = 0; i < 16; ++i) {
    // The mask is XORed into words 4 to 7. Word 4 goes from 0x3F800004 to 0xBF800004, word 7 from
    // 0x3F800007 to 0x3F800006; words 5 and 6 meet zero bytes and stay.
    const u32 mask = i == 4 ? 0x80000000u : i == 7 ? 0x00000001u : 0u;
    EXPECT_EQ(s.matrix[i], (0x3F800000u + i) ^ mask) << "word " << i;
    EXPECT_EQ(g.Read<u32>(subject + 4 * i), 0x3F800000u + i) << "the subject is left alone";
  }
}

TEST_F(Class165EvaluateTest, StartsAtTheMatrixRebuiltFromTwoAngles) {
  // A non-zero byte at +57 selects the rebuilt matrix; only then are the heading and pitch
  // elements evaluated.
  g.Write<u8>(op + 57, 1);
  // The set low bit marks a word that owns no element, so "second" is missing from the journal and
  // 0.0 is passed.
  g.Write<u32>(op + 52, op | 1);  // no second value: false is passed
  EXPECT_EQ(Evaluate(), 1.0f);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"trigger", "heading", "pitch", "angles 1.500000 -0.250000", "start"}));
  EXPECT_EQ(started[0].second, 0.0f);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(started[0].matrix[i], i < 12 ? 0xA000u + i : 0x3F800000u + i) << "word " << i << ": the rows rebuilt, the position kept";
  }
}

TEST_F(Class165EvaluateTest, FlagsComeFromTheTwoOptionBytes) {
  struct Case {
    u8 a, b;
    u32 flags;
  };
  // The byte at +68 gives bit 0 and the byte at +69 gives bit 1. The last case shows that any
  // non-zero byte counts: 0x80 and 0x02 give 3, though neither has its low bit set.
  for (const Case c : {Case{1, 0, 1}, Case{0, 1, 2}, Case{1, 1, 3}, Case{0, 0, 0}, Case{0x80, 0x02, 3}}) {
    SCOPED_TRACE(::testing::Message() << int{c.a} << " " << int{c.b});
    // The rounds share one op without a Reset, so the earlier start has to be dropped for the size
    // check to hold.
    started.clear();
    g.Write<u8>(op + 68, c.a);
    g.Write<u8>(op + 69, c.b);
    EXPECT_EQ(Evaluate(), 1.0f);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].flags, c.flags);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
