#include "title/autoplay/harness.h"

#include <gtest/gtest.h>

namespace corvale::autoplay {
namespace {

TEST(HarnessTest, Placeholder) {}

}  // namespace
}  // namespace corvale::autoplay
