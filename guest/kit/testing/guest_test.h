#pragma once

#include <gtest/gtest.h>

#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::testing {

// Base of guest tests: a fresh guest environment per test.
class GuestTest : public ::testing::Test {
 protected:
  GuestEnvironment env;
  PPCContext& ctx = env.ctx();
  u8* base = env.base();
  Guest& g = env.g();
};

}  // namespace corvale::guest::testing
