// A world for the tests of running a world and of its requests: the world
// object with its own table, a session, the threaded service and the frame
// worker, each slot a tracked fake where a test binds one.
#pragma once

#include <utility>
#include <vector>

#include "guest/app/tests/app_fixture.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

class WorldTest : public AppTest {
 protected:
  void SetUp() override {
    world = ObjectWithTable(sizeof(GlobalStateObject), 24);
    session = ObjectWithTable(sizeof(GameSession), 24);
    service = ObjectWithTable(sizeof(ThreadedService), 16);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    g.Write<s32>(guest::core::title::kScriptRunMode, 1);
    env.FakeAt(AddressOf(guest::script::routine::ThreadedServiceInstance)).Returns(service);
  }

  // A tracked fake that Fake finds again by its address.
  FakeFunction& Tracked(u32 address, std::string name, u64 result = 0,
                        std::function<void(PPCContext&, u8*)> then = {}) {
    FakeFunction& fake = Track(address, std::move(name), result, std::move(then));
    fakes[address] = &fake;
    return fake;
  }
  // Tracked fakes at each address, answering 0.
  void TrackAll(const std::vector<std::pair<u32, std::string>>& list) {
    for (const auto& [address, name] : list) Tracked(address, name);
  }
  FakeFunction& Fake(u32 address) { return *fakes.at(address); }

  u32 Flags() const { return g.At<GlobalStateObject>(world).flags; }
  void SetFlags(u32 flags) { g.At<GlobalStateObject>(world).flags = flags; }
  ThreadedService& Service() { return g.At<ThreadedService>(service); }

  std::map<u32, FakeFunction*> fakes;
  u32 world = 0;
  u32 session = 0;
  u32 service = 0;
};

}  // namespace corvale::guest::app
