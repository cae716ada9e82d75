// The host occlusion query the back ends share: the events that pair, and a
// query's parts across submissions.

#include "gpu/core/occlusion_query.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::gpu {
namespace {

using Event = HostOcclusionQuery::Event;
constexpr uint32_t kNone = HostOcclusionQuery::kNoIndex;

TEST(HostOcclusionQueryTest, EventsPairByTheRecordAddress) {
  HostOcclusionQuery query(16);
  struct Case {
    bool open;
    uint32_t address;
    bool finished;
    Event event;
  } cases[] = {
      {false, 0x100, false, Event::kBegin},
      // The begin that finds one open at its own record is refused there.
      {true, 0x100, false, Event::kBegin},
      {true, 0x200, false, Event::kAbandon},
      {true, 0x100, true, Event::kEnd},
      {true, 0x200, true, Event::kAbandon},
      {false, 0x100, true, Event::kAbandon},
  };
  for (const Case& c : cases) {
    query.Reset();
    if (c.open) query.Begin(0x100, 3);
    EXPECT_EQ(query.Decide(c.address, c.finished), c.event)
        << "open " << c.open << " address " << c.address << " finished " << c.finished;
  }
}

TEST(HostOcclusionQueryTest, AQueryGoesOnInPartsAcrossSubmissions) {
  HostOcclusionQuery query(16);
  EXPECT_EQ(query.Suspend(), kNone) << "nothing open, nothing to end";
  EXPECT_FALSE(query.WantsResume());

  query.Begin(0x100, 5);
  EXPECT_FALSE(query.WantsResume()) << "open in this submission";
  EXPECT_EQ(query.Suspend(), 5u);
  EXPECT_EQ(query.Suspend(), kNone) << "its part ended once";
  EXPECT_TRUE(query.active());
  EXPECT_EQ(query.index(), kNone);
  ASSERT_TRUE(query.WantsResume());
  query.Resume(6);
  EXPECT_EQ(query.Suspend(), 6u);
  query.Resume(7);
  EXPECT_EQ(query.guest_address(), 0x100u);
  EXPECT_EQ(query.TakeParts(), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_FALSE(query.active());
  EXPECT_TRUE(query.parts().empty());

  // Ended while suspended (no part open in this submission): nothing to
  // read, and the query is gone.
  query.Begin(0x100, 1);
  query.Suspend();
  EXPECT_TRUE(query.TakeParts().empty());
  EXPECT_FALSE(query.active());

  // Reset gives the part to end only when one is open here.
  query.Begin(0x100, 2);
  EXPECT_EQ(query.Reset(), 2u);
  query.Begin(0x100, 2);
  query.Suspend();
  EXPECT_EQ(query.Reset(), kNone);
  EXPECT_EQ(query.guest_address(), 0u);
}

TEST(HostOcclusionQueryTest, AQueryThatWouldUseUpTheIndicesStaysSuspended) {
  HostOcclusionQuery query(4);
  query.Begin(0x100, 0);
  for (uint32_t i = 1; i < 3; ++i) {
    query.Suspend();
    ASSERT_TRUE(query.WantsResume()) << i;
    query.Resume(i);
  }
  query.Suspend();
  EXPECT_FALSE(query.WantsResume()) << "three parts held: the last index stays free";
  EXPECT_TRUE(query.TakeParts().empty()) << "its end gets the fixed count";
}

}  // namespace
}  // namespace qel::gpu
