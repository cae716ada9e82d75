#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::objects::testing {

// Runs a copy routine (destination, source) -> destination over a patterned
// source and a sentinel destination of `size` bytes and checks that exactly
// the byte ranges [first, end) were copied; a managed object's name block
// (+8..+47) is copied too and its flag word (+56) is not compared.
inline void ExpectCopiesExactly(guest::testing::GuestEnvironment& env, u32 copy, u32 size, bool managed,
                                std::vector<std::pair<u32, u32>> copied) {
  Guest& g = env.g();
  const u32 source = env.Alloc(size);
  for (u32 i = 0; i < size; ++i) g.Write<u8>(source + i, static_cast<u8>(i * 7 + 1));
  const u32 destination = env.Alloc(size);
  std::memset(g.Host(destination), 0xCD, size);
  EXPECT_EQ(env.Call<u32>(copy, destination, source), destination);
  std::vector<u8> expected(size, 0xCD);
  if (managed) copied.push_back({8, 48});
  for (const auto& [first, end] : copied) {
    for (u32 i = first; i < end; ++i) expected[i] = static_cast<u8>(i * 7 + 1);
  }
  std::vector<u8> actual(g.Host(destination), g.Host(destination) + size);
  if (managed) std::copy(expected.begin() + 56, expected.begin() + 60, actual.begin() + 56);
  EXPECT_EQ(actual, expected);
}

}  // namespace corvale::guest::objects::testing
