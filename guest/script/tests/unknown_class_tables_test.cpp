// How the program meets a script class whose table is not known (Class593's
// and Class594's here): a creation by its id gets no object, and a file that
// holds such an object loads without it, the rest read as it stands; each
// class says so in the log once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "guest/core/tests/graph_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/log_lines.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::core::graph_testing {
namespace {

constexpr u32 kClass593GetType = 0x8220E110, kClass593Create = 0x8220E0A8;
constexpr u32 kClass594GetType = 0x8220E1E8;
constexpr u32 kClass593Id = 593, kClass594Id = 594;

static_assert(guest::script::ops::title::kClass593Vtable == kNoTable, "the test stands while the table is not known");
static_assert(guest::script::ops::title::kClass594Vtable == kNoTable, "the test stands while the table is not known");

// The log's lines that name the class (each test meets a class of its own,
// so that its first refusal falls in the test).
size_t LinesNaming(const std::vector<std::string>& lines, std::string_view name) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(name) != std::string::npos; }));
}

class UnknownClassTablesTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    class593 = env.Call<u32>(kClass593GetType);
    class594 = env.Call<u32>(kClass594GetType);
    ASSERT_NE(class593, 0u);
    ASSERT_NE(class594, 0u);
  }
  guest::testing::LogLines log;
  u32 class593 = 0, class594 = 0;
};

TEST_F(UnknownClassTablesTest, ACreationByIdGetsNoObject) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindTypeById), kClass593Id), class593);
  EXPECT_EQ(g.At<TypeDescriptor>(class593).creator, kClass593Create);
  EXPECT_EQ(env.Call<u32>(kClass593Create, heap, container), 0u);
  serves.Returns(class593);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CreateRegisteredObject), manager, class593, Pair(1, 2), heap,
                            u8{0}, u8{0}),
            0u);
  EXPECT_TRUE(Ring().empty()) << "nothing registered";
  EXPECT_EQ(env.Call<u32>(kClass593Create, heap, container), 0u);
  EXPECT_EQ(LinesNaming(log.lines, "Class593"), 1u) << "said once";
}

TEST_F(UnknownClassTablesTest, AFileThatHoldsOneLoadsWithoutIt) {
  Writer w;
  w.Header();
  // An owned-pointer array: a Class594 op, then a test object.
  w.Word(2);
  w.Word(kClass594Id);
  size_t c = w.Begin(3);
  w.Word(0xDEAD);
  w.Word(0xBEEF);
  w.End(c);
  w.Word(900);
  c = w.Begin(1);
  w.Word(0x1234);
  w.End(c);
  // Two object records with bodies: Class594's, then a test object's.
  Record(w, 5, 6, true, 0xAAAA, {.class_id = kClass594Id});
  Record(w, 7, 8, true, 0xBBBB);
  w.Word(0xC0DEC0DE);
  const u32 handle = OpenArchive(w.bytes);
  ASSERT_NE(handle, 0u);
  const u32 reader = ReaderOver(handle);

  const u32 data = LoadOwnedArray(reader, container);
  ASSERT_EQ(CountedArrayCount(g, data), 2u);
  EXPECT_EQ(g.Read<u32>(data), 0u) << "no Class594 op";
  const u32 thing = g.Read<u32>(data + 4);
  ASSERT_NE(thing, 0u);
  EXPECT_EQ(g.Read<u32>(thing + kWordOffset), 0x1234u) << "the next object read from its own chunk";

  const u32 slot = env.Alloc(8);
  serves.Returns(class594);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  serves.Returns(thing_type);
  env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
  const u32 recorded = ResolveHandle(g, g.Read<u32>(slot));
  ASSERT_NE(recorded, 0u);
  EXPECT_EQ(g.Read<u32>(recorded + kWordOffset), 0xBBBBu);
  EXPECT_EQ(Ring(), std::vector<u32>{recorded});
  EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << "the rest of the file stays readable";
  // Said once, as a class whose table is not known (not as an object made
  // and then refused for want of a load).
  EXPECT_EQ(LinesNaming(log.lines, "594"), 1u);
  EXPECT_EQ(LinesNaming(log.lines, "Class594's class table is not known"), 1u);
}

}  // namespace
}  // namespace corvale::guest::core::graph_testing
