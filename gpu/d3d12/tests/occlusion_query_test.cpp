// Occlusion queries on lavapipe: guest sample-count records bracketing draws,
// answered by host queries, and the fake counts once the guest's events can
// no longer be paired.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/occlusion_packets.h"
#include "gpu/core/tests/triangle_stream.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::Records;
using Kind = RecordedCommandList::Kind;
namespace reg = xenos::reg;

// Two guest records, where the test's packets go, and the fake count.
constexpr uint32_t kRecord = 0x1000;
constexpr uint32_t kOther = 0x1040;
constexpr uint32_t kStream = 0x20000;
constexpr int32_t kFake = 77;

// A record as WriteSampleCounts leaves it.
std::vector<uint32_t> Filled(uint32_t count) {
  uint8_t bytes[32] = {};
  CommandProcessor::WriteSampleCounts(bytes, count);
  std::vector<uint32_t> words(8);
  std::memcpy(words.data(), bytes, 32);
  return words;
}

TEST(D3D12OcclusionCountTest, HostCountsAreScaledToTheNearestAndClampedTo32Bits) {
  struct Case {
    uint64_t host;
    uint32_t scale_x, scale_y;
    uint32_t written;
  };
  for (const Case& c : {Case{10, 2, 2, 3}, Case{0, 3, 3, 0}, Case{1, 2, 2, 0}, Case{2, 2, 2, 1}, Case{10, 1, 1, 10},
                        Case{0x100000000, 1, 1, 0xFFFFFFFF}, Case{0xFFFFFFFFFFFFFFFF, 3, 3, 0xFFFFFFFF},
                        Case{9 * uint64_t{0xFFFFFFFF}, 3, 3, 0xFFFFFFFF}}) {
    SCOPED_TRACE(::testing::PrintToString(c.host) + " at " + ::testing::PrintToString(c.scale_x) + "x" +
                 ::testing::PrintToString(c.scale_y));
    uint8_t record[32];
    std::memset(record, 0xCD, sizeof(record));
    D3D12CommandProcessor::WriteClampedSampleCount(
        record, CommandProcessor::ScaleHostSampleCount(c.host, c.scale_x, c.scale_y));
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), record, 32);
    EXPECT_EQ(words, Filled(c.written));
  }
  D3D12CommandProcessor::WriteClampedSampleCount(nullptr, 5);  // nowhere to write
}

class D3D12OcclusionQueryTest : public D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    // Bindful: lavapipe faults executing draws in the bindless layout.
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
    ASSERT_TRUE(driver_.occlusion_query_enable.Set(true));
    ASSERT_TRUE(driver_.query_occlusion_fake_sample_count.Set(kFake));
    ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    ASSERT_TRUE(processor_->AreHostQueriesUsable());
  }
  // The guest marks the record as a begin (no finished mark) or an end
  // (finished marks in the z-fail and z-pass words).
  static std::vector<uint32_t> Form(bool end) {
    std::vector<uint32_t> words(8, end ? 0 : 0x11111111);
    if (end) words[2] = words[3] = words[4] = words[5] = CommandProcessor::kQueryFinished;
    return words;
  }
  void Prepare(uint32_t address, bool end) { std::memcpy(memory_.data() + address, Form(end).data(), 32); }
  // An EVENT_WRITE_ZPD packet for the record at `address`, as the guest
  // sends it after setting RB_SAMPLE_COUNT_ADDR.
  void Event(uint32_t address) {
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    pm4.Type0(reg::RB_SAMPLE_COUNT_ADDR, {address}).Type3(xenos::pm4::EVENT_WRITE_ZPD, {0x15});
    processor_->ExecutePacket(kStream, pm4.words());
  }
  void Begin(uint32_t address) {
    Prepare(address, false);
    Event(address);
  }
  void End(uint32_t address) {
    Prepare(address, true);
    Event(address);
  }
  std::vector<uint32_t> Record(uint32_t address) {
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), memory_.data() + address, 32);
    return words;
  }
  void DrawTriangle() {
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
    processor_->ExecutePacket(kStream, pm4.words());
  }
  static uint32_t TriangleCoverage() {
    uint32_t covered = 0;
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 64; ++x) covered += gpu::testing::TriangleCovers(x, y);
    }
    return covered;
  }
  size_t Count(Kind kind) {
    size_t count = 0;
    for (const auto& record : Records(processor_->GetDeferredCommandList())) count += record.kind == kind;
    return count;
  }
};

TEST_F(D3D12OcclusionQueryTest, ADrawBetweenBeginAndEndWritesItsSampleCount) {
  Begin(kRecord);
  ASSERT_TRUE(processor_->GetActiveOcclusionQuery().active());
  EXPECT_EQ(processor_->GetActiveOcclusionQuery().guest_address(), kRecord);
  EXPECT_EQ(Count(Kind::kBeginQuery), 1u);
  EXPECT_EQ(Record(kRecord), Form(false)) << "a begin the host answers is left as the guest wrote it";
  DrawTriangle();
  EXPECT_EQ(Count(Kind::kDrawInstanced), 1u);
  End(kRecord);
  EXPECT_FALSE(processor_->GetActiveOcclusionQuery().active());
  EXPECT_FALSE(processor_->IsSubmissionOpen()) << "ended to read the result";
  EXPECT_TRUE(processor_->AreHostQueriesUsable());
  EXPECT_EQ(Record(kRecord), Filled(TriangleCoverage())) << TriangleCoverage() << " pixels covered";

  // The next query, at another record and around no draw, counts nothing.
  Begin(kOther);
  End(kOther);
  EXPECT_EQ(Record(kOther), Filled(0));
  EXPECT_TRUE(processor_->AreHostQueriesUsable());
}

// Events the host cannot pair turn host queries off for the context; the
// record then gets the fake count (0 for a begin).
class D3D12OcclusionQueryMismatchTest;
struct Mismatch {
  const char* name;
  void (*events)(D3D12OcclusionQueryMismatchTest&);
  uint32_t record;       // the record the last event wrote
  uint32_t expected;     // its fake count
  int warnings;          // begins while another query is open, same address
};

void PrintTo(const Mismatch& mismatch, std::ostream* out) { *out << mismatch.name; }

class D3D12OcclusionQueryMismatchTest : public D3D12OcclusionQueryTest,
                                        public ::testing::WithParamInterface<Mismatch> {
 public:
  using D3D12OcclusionQueryTest::Begin;
  using D3D12OcclusionQueryTest::End;
  D3D12CommandProcessor& processor() { return *processor_; }
};

TEST_P(D3D12OcclusionQueryMismatchTest, TurnsHostQueriesOffAndGivesFakeCounts) {
  const Mismatch& c = GetParam();
  qel::testing::LogCapture log;
  c.events(*this);
  EXPECT_FALSE(processor_->AreHostQueriesUsable());
  EXPECT_FALSE(processor_->GetActiveOcclusionQuery().active());
  EXPECT_FALSE(processor_->IsSubmissionOpen()) << "an open query is ended in a submission of its own";
  EXPECT_EQ(Record(c.record), Filled(c.expected));
  EXPECT_EQ(log.Count(log::kWarning, {"Occlusion query begin issued while another query is active"}), c.warnings);

  // From now on the core answers: fake counts, no host query.
  Begin(kRecord);
  EXPECT_FALSE(processor_->GetActiveOcclusionQuery().active());
  EXPECT_EQ(Record(kRecord), Filled(0));
  End(kRecord);
  EXPECT_EQ(Record(kRecord), Filled(kFake));
  // With the fake count at -1, records are never written. The setting's
  // range starts at 1; widened here to reach the case.
  driver_.query_occlusion_fake_sample_count.EditConstraints().SetRange(-1.0, 100000.0);
  ASSERT_TRUE(driver_.query_occlusion_fake_sample_count.Set(-1));
  Begin(kRecord);
  EXPECT_EQ(Record(kRecord), Form(false));
  End(kOther);
  EXPECT_EQ(Record(kOther), Form(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3D12OcclusionQueryMismatchTest,
    ::testing::Values(
        Mismatch{"BeginThenEndElsewhere",
                 [](D3D12OcclusionQueryMismatchTest& t) {
                   t.Begin(kRecord);
                   t.End(kOther);
                 },
                 kOther, uint32_t(kFake), 0},
        Mismatch{"EndWithoutBegin", [](D3D12OcclusionQueryMismatchTest& t) { t.End(kOther); }, kOther,
                 uint32_t(kFake), 0},
        Mismatch{"TwoBeginsAtOneRecord",
                 [](D3D12OcclusionQueryMismatchTest& t) {
                   t.Begin(kOther);
                   t.Begin(kOther);
                 },
                 kOther, 0, 1},
        Mismatch{"TwoBeginsAtTwoRecords",
                 [](D3D12OcclusionQueryMismatchTest& t) {
                   t.Begin(kRecord);
                   t.Begin(kOther);
                 },
                 kOther, 0, 0}),
    [](const ::testing::TestParamInfo<Mismatch>& info) { return std::string(info.param.name); });

// The packets of a query around the triangle in three buffers (the begin,
// the draw with what follows it, the end), each buffer a primary buffer whose
// end may end the submission (the default submit_on_primary_buffer_end): run
// in one submission, with the query across two or three, or around a resolve
// that reads its copy back at once (which ends the submission too). Every way
// counts the covered samples and leaves host queries on, so later queries
// still count.
TEST_F(D3D12OcclusionQueryTest, AQueryAcrossSubmissionsCountsAsInOne) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(driver_.d3d12_settings().submit_on_primary_buffer_end.Get());
  ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  constexpr uint32_t kBuffers[3] = {0x20000, 0x28000, 0x30000};
  constexpr uint32_t kRectangle = 0x2000, kDest = 0x100000;
  // The resolve's rectangle (0, 0) to (64, 32), big-endian floats.
  const float corners[6] = {0, 0, 64, 0, 0, 32};
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t bits = std::byteswap(std::bit_cast<uint32_t>(corners[i]));
    std::memcpy(memory_.data() + kRectangle + 4 * i, &bits, 4);
  }
  gpu::testing::Pm4Builder begin(memory_.data(), kBuffers[0]), end(memory_.data(), kBuffers[2]);
  gpu::testing::AppendOcclusionEvent(begin, kRecord, false);
  gpu::testing::AppendOcclusionEvent(end, kRecord, true);
  struct Case {
    const char* name;
    bool ends[2];  // a primary buffer end after the begin, after the draw
    bool resolve;  // the draw followed by the resolve of the rectangle
  };
  for (const Case& c : {Case{"one submission", {false, false}, false}, Case{"two submissions", {false, true}, false},
                        Case{"three submissions", {true, true}, false}, Case{"a resolve read back", {false, false}, true},
                        Case{"one submission again", {false, false}, false}}) {
    SCOPED_TRACE(c.name);
    gpu::testing::Pm4Builder middle(memory_.data(), kBuffers[1]);
    ASSERT_TRUE(gpu::testing::AppendTriangleDraw(middle, {1, 0, 1, 1}));
    if (c.resolve) {
      middle.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
          .Type0(reg::RB_MODECONTROL, {6})
          .Type0(reg::RB_COPY_CONTROL, {0})
          .Type0(reg::RB_COPY_DEST_INFO, {uint32_t(xenos::TextureFormat::k_8_8_8_8) << 7})
          .Type0(reg::RB_COPY_DEST_PITCH, {64 | 32u << 16})
          .Type0(reg::RB_COPY_DEST_BASE, {kDest})
          .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)})
          .Type0(reg::RB_MODECONTROL, {4});
    }
    std::memset(memory_.data() + kRecord, 0xCD, 32);
    std::memset(memory_.data() + kDest, 0, 64 * 32 * 4);
    const uint32_t words[3] = {begin.words(), middle.words(), end.words()};
    for (uint32_t i = 0; i < 3; ++i) {
      processor_->ExecutePacket(kBuffers[i], words[i]);
      if (i == 1 && c.resolve) {
        EXPECT_FALSE(processor_->IsSubmissionOpen()) << "ended to read the copy back";
        uint32_t texel;
        std::memcpy(&texel, memory_.data() + kDest, 4);
        EXPECT_NE(texel, 0u) << "the triangle's corner resolved";
      }
      if (i == 2 || !c.ends[i]) continue;
      processor_->OnPrimaryBufferEnd();
      EXPECT_FALSE(processor_->IsSubmissionOpen());
      ASSERT_TRUE(processor_->GetActiveOcclusionQuery().active()) << "the query goes on in the next submission";
    }
    processor_->OnPrimaryBufferEnd();
    EXPECT_EQ(Record(kRecord), Filled(TriangleCoverage())) << TriangleCoverage() << " pixels covered";
    EXPECT_TRUE(processor_->AreHostQueriesUsable());
    EXPECT_FALSE(processor_->GetActiveOcclusionQuery().active());
  }
}

TEST_F(D3D12OcclusionQueryTest, AnUntranslatableRecordEndsTheOpenQueryAndIsNotWritten) {
  Begin(kRecord);
  ASSERT_TRUE(processor_->GetActiveOcclusionQuery().active());
  // Past the fake memory's 16 MiB.
  Event(0x01F00000);
  EXPECT_FALSE(processor_->GetActiveOcclusionQuery().active());
  EXPECT_FALSE(processor_->AreHostQueriesUsable());
  EXPECT_FALSE(processor_->IsSubmissionOpen());
  EXPECT_EQ(Record(kRecord), Form(false)) << "the begin's record stays as the guest wrote it";
}

}  // namespace
}  // namespace qel::gpu::d3d12
