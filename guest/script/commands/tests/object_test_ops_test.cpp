// The seven object tests: no object answers K0 for each; the flag, activity,
// link, definition-entry and attach-point tests on both sides.
#include <array>
#include <string>
#include <vector>

#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace kr = guest::script::keys::routine;

// The tests share one op block and one object, tied by the object reference at op +8. Tests write
// the fields an op reads, have the faked services answer, and compare the float that Run returns.
class ObjectTestOpsTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    op = env.Alloc(128);
    object = env.Alloc(1024);
    Names(op + 8, object);
  }
  float Run(u32 address) { return env.Call<float>(address, op); }

  u32 op = 0, object = 0;
};

struct TestOp {
  const char* name;
  u32 address;
  u32 flag;  // given to the object reference
};
// The last column is the second argument each op must give to the object reference. The
// linked-object test is the one that passes 0, so it cannot share an expectation with the rest.
const TestOp kTestOps[] = {
    {"ObjectFlagTestOp", AddressOf(routine::ObjectFlagTestOpExecute), 1},
    {"ObjectActiveTestOp", AddressOf(routine::ObjectActiveTestOpExecute), 1},
    {"LinkedObjectTestOp", AddressOf(routine::LinkedObjectTestOpExecute), 0},
    {"DefinitionEntryTestOpA", AddressOf(routine::DefinitionEntryTestOpAExecute), 1},
    {"DefinitionEntryTestOpB", AddressOf(routine::DefinitionEntryTestOpBExecute), 1},
    {"DefinitionEntryTestOpC", AddressOf(routine::DefinitionEntryTestOpCExecute), 1},
    {"AttachPointTestOp", AddressOf(routine::AttachPointTestOpExecute), 1},
};

TEST_F(ObjectTestOpsTest, NoObjectAnswersK0AndTheReferenceGetsTheOpsFlag) {
  // Every service a test could reach answers yes, so that only the missing
  // object can give K0.
  for (const u32 address : {AddressOf(sr::IsObjectActive), AddressOf(kr::HasRecordKeyA), AddressOf(kr::HasRecordKeyB),
                            AddressOf(kr::HasWordKeyA), AddressOf(guest::render::routine::ApplyQueryToFirstLiveObject)})
    env.FakeAt(address).Returns(1);
  // Bit 0 of +140 makes the flag test say yes, and the zero byte at op +52 switches the linked
  // test's comparison off, which makes it say yes for any object.
  g.Write<u32>(object + 140, 1);
  g.Write<u8>(op + 52, 0);
  // The pass with the object comes first and shows that the ops can say yes in this world. Without
  // it, K0 in the second pass could have some other cause.
  for (const bool present : {true, false}) {
    Names(op + 8, present ? object : 0);
    for (const TestOp& t : kTestOps) {
      if (present && t.address == AddressOf(routine::AttachPointTestOpExecute)) continue;  // needs a node
      SCOPED_TRACE(std::string(t.name) + (present ? "" : ", no object"));
      // Earlier runs leave their evaluations in the fake's record, so the mark is moved before
      // each op and the list below covers a single run.
      ForgetEvaluated();
      const float answer = Run(t.address);
      // Some ops answer a plain 1.0 and others K1, so with the object present it is enough that
      // the answer differs from K0.
      if (!present) EXPECT_EQ(answer, kK0);
      else EXPECT_NE(answer, kK0);
      EXPECT_EQ(Evaluated(), (std::vector<std::pair<u32, u32>>{{op + 8, t.flag}}));
    }
  }
}

TEST_F(ObjectTestOpsTest, FlagAndActivityTestsReadTheLowBits) {
  auto& active = env.FakeAt(AddressOf(sr::IsObjectActive), "active");
  struct Case {
    u32 value;
    float flag_expect, active_expect;
  };
  // The same value feeds both ops, and they read it differently. The flag test looks at bit 0 of
  // the word at +140, so 0x2 gives K0. The activity test looks at the low byte of the routine's
  // answer, so 0x2 gives K1 and 0x100 gives K0.
  const Case cases[] = {{0x0, kK0, kK0}, {0x1, kK1, kK1}, {0x2, kK0, kK1}, {0x3, kK1, kK1}, {0x100, kK0, kK0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    g.Write<u32>(object + 140, c.value);
    active.Returns(c.value);
    EXPECT_EQ(Run(AddressOf(routine::ObjectFlagTestOpExecute)), c.flag_expect);
    EXPECT_EQ(Run(AddressOf(routine::ObjectActiveTestOpExecute)), c.active_expect);
  }
  EXPECT_EQ(active.calls().back().r[0], object);
}

TEST_F(ObjectTestOpsTest, TheLinkedTestComparesTheDefinitionWithTheRecord) {
  const u32 linked = LiveObject(0x00040002), other = LiveObject(0x00050003);
  auto& record = env.FakeAt(AddressOf(sr::EvaluateClass142Ref), "record");
  struct Case {
    std::string name;
    u8 on;
    u32 handle, designated;
    float expect;
    size_t records;
  };
  // With the switch on, the op resolves the handle at object +88 and compares the result with what
  // the record reference designates. A handle that no longer resolves counts as 0. Hence
  // 0x00090002, whose upper half differs from the live 0x00040002, equals a record that designates
  // nothing and answers K1, while a live link against the same empty record answers K0.
  const Case cases[] = {
      {"switch off: any object, the record left alone", 0, 0x00040002, other, kK1, 0},
      {"the same object", 1, 0x00040002, linked, kK1, 1},
      {"another object", 1, 0x00040002, other, kK0, 1},
      {"a live link, the record designates nothing", 1, 0x00040002, 0, kK0, 1},
      {"a stale link matches nothing", 1, 0x00090002, 0, kK1, 1},
      {"no link, the record designates an object", 1, 0, linked, kK0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(op + 52, c.on);
    g.Write<u32>(object + 88, c.handle);
    record.Returns(c.designated);
    // The count taken before the run shows whether the record reference was evaluated at all; with
    // the switch off it must not be.
    const size_t records = record.calls().size();
    EXPECT_EQ(Run(AddressOf(routine::LinkedObjectTestOpExecute)), c.expect);
    EXPECT_EQ(record.calls().size() - records, c.records);
  }
  EXPECT_EQ(record.calls().back().r[0], op + 56);
}

TEST_F(ObjectTestOpsTest, DefinitionEntryTestsAnswerPlainOrTitleValues) {
  auto& a = env.FakeAt(AddressOf(kr::HasRecordKeyA), "A");
  auto& b = env.FakeAt(AddressOf(kr::HasRecordKeyB), "B");
  auto& c_key = env.FakeAt(AddressOf(kr::HasWordKeyA), "C");
  // The fake stands for the parameter that op C evaluates into a record on its way to the key
  // lookup. It checks on entry that the record's first eight bytes are zero and then fills in word
  // 0 alone.
  auto& parameter = env.FakeAt(AddressOf(sr::ElementRefEvaluate), "parameter").Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the record is cleared first";
    g.Write<u32>(c.r4.u32, 0x0000C0DE);
  });
  // A and B take this word itself as the id. C takes the address op +52 as a parameter to
  // evaluate, so its lookup must get 0xC0DE from the fake above and never 0x1234.
  g.Write<u32>(op + 52, 0x00001234);
  // 0x100 has an empty low byte and must count as no, which an op testing the whole register would
  // get wrong.
  for (const u32 answer : {0u, 1u, 0x100u}) {
    SCOPED_TRACE(answer);
    a.Returns(answer);
    b.Returns(answer);
    c_key.Returns(answer);
    const bool yes = (answer & 0xFF) != 0;
    // A and B: exactly 1.0 or 0.0, whatever the title's values.
    EXPECT_EQ(Run(AddressOf(routine::DefinitionEntryTestOpAExecute)), yes ? 1.0f : 0.0f);
    EXPECT_EQ(Run(AddressOf(routine::DefinitionEntryTestOpBExecute)), yes ? 1.0f : 0.0f);
    EXPECT_EQ(Run(AddressOf(routine::DefinitionEntryTestOpCExecute)), yes ? kK1 : kK0);
  }
  for (FakeFunction* fake : {&a, &b}) {
    EXPECT_EQ(fake->calls().back().r[0], object);
    EXPECT_EQ(fake->calls().back().r[1], 0x1234u) << "the id word at +52";
  }
  EXPECT_EQ(parameter.calls().back().r[0], op + 52);
  EXPECT_EQ(c_key.calls().back().r[0], object);
  EXPECT_EQ(c_key.calls().back().r[1], 0xC0DEu) << "word 0 of the evaluated record";
}

// Adds a node with a virtual table to the object and logs the order in which the op refreshes,
// looks up the attach point, fetches its matrix and tests the position. The order matters because
// a refresh can change the matrix a position is taken from.
class AttachPointTestOpTest : public ObjectTestOpsTest {
 protected:
  void SetUp() override {
    ObjectTestOpsTest::SetUp();
    auto& refresh = env.AddFake("refresh").Does([this](PPCContext&, u8*) { log.push_back("refresh"); });
    auto& index = env.AddFake("index").Does([this](PPCContext& c, u8*) {
      log.push_back("index");
      EXPECT_EQ(c.r3.u32, object + 176);
      EXPECT_EQ(c.r4.u32, op + 52) << "the name parameter";
      EXPECT_EQ(c.r5.u32, 0u);
      // The index is sign-extended to the full register, so that -1 is negative to the op
      // whichever width it tests.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(point));
    });
    auto& matrix = env.AddFake("matrix").Does([this](PPCContext& c, u8*) {
      log.push_back("matrix");
      EXPECT_EQ(c.r3.u32, object + 176);
      // The expected index is fixed at 2, so a row that reaches the matrix with another `point`
      // would fail here unless this check changes with it.
      EXPECT_EQ(c.r4.u32, 2u) << "the index found";
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, 100.0f + static_cast<float>(i));
    });
    g.Write<u32>(object + 176, Vtable({{26, refresh.address()}, {36, index.address()}, {37, matrix.address()}}));
    // The object's own matrix holds 0 to 15 and the attach point's 100 to 115. The position is the
    // last row, elements 12 to 15, so the numbers alone tell which matrix it came from.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 304 + 4 * i, static_cast<float>(i));
    g.Write<u32>(object + 380, 0x5E1EC7);
    g.Write<u32>(object + 420, 0x40AB0000);
    test = &env.FakeAt(AddressOf(guest::render::routine::ApplyQueryToFirstLiveObject), "position test")
                .Does([this](PPCContext& c, u8*) {
                  log.push_back("test");
                  // The four floats are copied during the call, since the position may lie in a
                  // buffer that does not outlive the op.
                  position = {g.Read<float>(c.r5.u32), g.Read<float>(c.r5.u32 + 4), g.Read<float>(c.r5.u32 + 8),
                              g.Read<float>(c.r5.u32 + 12)};
                  c.r3.u64 = answer;
                });
  }

  std::vector<std::string> log;
  std::array<float, 4> position{};
  s32 point = 2;
  u32 answer = 1;
  FakeFunction* test = nullptr;
};

TEST_F(AttachPointTestOpTest, ThePositionIsTheObjectsOrTheAttachPoints) {
  using Log = std::vector<std::string>;
  struct Case {
    std::string name;
    u16 selector, refresh_flags;
    s32 point;
    u32 answer;
    float expect;
    Log log;
    std::array<float, 4> position;
  };
  const std::array<float, 4> own{12, 13, 14, 15}, attach{112, 113, 114, 115};
  // Selector 0 takes the object's own position and a nonzero one the attach point's; 7 behaves
  // like 1. Bit 0x4 of the flags asks for refreshes and 0x3 does not. With the bit set, the own
  // position is refreshed twice, the attach point once after its matrix was read, and a negative
  // index ends the op before any refresh. The test's answer counts by its low byte, so 0x100 gives
  // K0.
  const Case cases[] = {
      {"own position", 0, 0, 2, 1, kK1, {"test"}, own},
      {"own position, refreshed before and after", 0, 0x0004, 2, 1, kK1, {"refresh", "refresh", "test"}, own},
      {"own position, the test fails", 0, 0x0003, 2, 0, kK0, {"test"}, own},
      {"the test's answer is a byte", 0, 0, 2, 0x100, kK0, {"test"}, own},
      {"an attach point", 1, 0, 2, 1, kK1, {"index", "matrix", "test"}, attach},
      {"an attach point, refreshed after", 7, 0x0004, 2, 1, kK1, {"index", "matrix", "refresh", "test"}, attach},
      {"a negative index: no test", 1, 0x0004, -1, 1, kK0, {"index"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u16>(op + 88, c.selector);
    g.Write<u16>(object + 376, c.refresh_flags);
    point = c.point;
    answer = c.answer;
    // Log and position are emptied for each row. In the row with the negative index the position
    // must still be zero, as no test ran to fill it.
    log.clear();
    position = {};
    EXPECT_EQ(Run(AddressOf(routine::AttachPointTestOpExecute)), c.expect);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(position, c.position);
  }
  // The last row makes no call, so these are the arguments of the row before it.
  EXPECT_EQ(test->calls().back().r[0], 0x40AB0000u) << "the query object";
  EXPECT_EQ(test->calls().back().r[1], 0x5E1EC7u) << "the query selector";
}

}  // namespace
}  // namespace corvale::guest::script::commands
