#pragma once

// Objects of chosen classes for the command tests: a class's type getter
// answers a marker descriptor and the kind test answers yes for an object
// only when the test gave it that class.
#include <set>
#include <utility>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::script::commands::testing {

class ClassKinds {
 public:
  explicit ClassKinds(guest::testing::GuestEnvironment& env) : env_(env) {
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = kinds_.contains({c.r3.u32, c.r4.u32}) ? 1 : 0;
    });
  }
  // The getter at `getter` answers `type`.
  void Type(u32 getter, u32 type) { env_.FakeAt(getter, "type").Returns(type); }
  void Give(u32 object, u32 type) { kinds_.insert({object, type}); }
  void Take(u32 object, u32 type) { kinds_.erase({object, type}); }

 private:
  guest::testing::GuestEnvironment& env_;
  std::set<std::pair<u32, u32>> kinds_;
};

}  // namespace corvale::guest::script::commands::testing
