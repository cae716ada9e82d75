/*
 * Tabulates how JoinWidePath joins two parts: one separator between them, and an absolute right
 * side replaces the left.
 */
#include <gtest/gtest.h>

#include "title/hooks/path_helpers.h"

namespace corvale {
namespace {

TEST(PathHelpersTest, JoinWidePath) {
  struct Case {
    const char* left;
    const char* right;
    const char* joined;
  };
  // An empty right side leaves "/data" without a trailing slash, where operator/ of
  // std::filesystem would give "/data/".
  const Case cases[] = {
      {"/data", "patch", "/data/patch"},
      {"/data/", "patch", "/data/patch"},
      {"", "patch", "patch"},
      {"/data", "", "/data"},
      {"/data", "/x", "/x"},
      {"rel", "a/b", "rel/a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinWidePath(c.left, c.right).native(), c.joined) << c.left << " + " << c.right;
  }
}

}  // namespace
}  // namespace corvale
