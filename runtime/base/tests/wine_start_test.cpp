// The Windows build's programs as wine runs them for the tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/base/testing/fixtures.h"

namespace qel {
namespace {

// They run through cmake/wine-run without address randomisation, which keeps
// the wine loader's heap off the page of the shared user data (a start that
// met it ended with status 1 and nothing written, about once in 4,000). A
// host program that wine starts from this one inherits its personality, whose
// ADDR_NO_RANDOMIZE bit (0x0040000) the host shows.
TEST(WineStart, TheTestProgramRunsWithoutAddressRandomisation) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "Windows itself starts its programs: nothing of wine to check";
  const std::optional<std::string> personality = testing::HostShellOutput("cat /proc/self/personality");
  ASSERT_TRUE(personality) << "the host's shell did not run";
  ASSERT_FALSE(personality->empty());
  EXPECT_EQ(std::stoul(*personality, nullptr, 16) & 0x0040000u, 0x0040000u) << *personality;
}

}  // namespace
}  // namespace qel
