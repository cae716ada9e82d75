// The script model's member loads: the calls each makes.
#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/class_row_test.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script {
namespace {

// Checks which reader calls two guest routines make, in what order and with which arguments. The
// calls named to Track end up in a journal; every case clears it, runs its routine and compares
// the whole journal with the expected lines.
class MemberLoadsTest : public guest::testing::ClassRowTest {};

TEST_F(MemberLoadsTest, EachRoutineMakesItsCallsAndAnswers) {
  Track(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), 2);
  Track(AddressOf(guest::core::routine::ChunkReader_ReadU32), 2);
  Track(AddressOf(guest::core::routine::ChunkReaderBeginSized), 3);
  Track(AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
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
         // The outer reader's address is known only after the run, so it is parsed from eight
         // hexadecimal digits of the first journal entry. The inner reader lies one reader size
         // above it and is ended first.
         outer = static_cast<u32>(std::stoul(journal.at(0).substr(9, 8), nullptr, 16));
         const u32 inner = outer + classes::kChunkReaderSize;
         return std::vector<std::string>{Line(AddressOf(guest::core::routine::ChunkReaderBeginSized), {outer, b, 1}),
                                         Line(AddressOf(guest::core::routine::ChunkReaderBeginSized), {inner, b, 1}),
                                         Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {inner}), Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {outer})};
       }},
  };
  for (const Case& c : cases) {
    journal.clear();
    EXPECT_EQ(c.run(), c.result) << c.name;
    // The expected lines are built after the run, because the second case takes an address from
    // the journal.
    EXPECT_EQ(journal, c.calls()) << c.name;
  }
}

}  // namespace
}  // namespace corvale::guest::script
