// A guest fixture for the game application: recording fakes at the
// neighbours' addresses that note their calls in one shared order, and the
// title's end caught where a test calls a body that may end it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/app/app.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::app {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;

inline constexpr u32 kReturnZero = AddressOf(guest::objects::routine::ReturnZero);
inline constexpr u32 kWorkerThreadDestroy = AddressOf(guest::core::routine::WorkerThreadDestroy);
inline constexpr u32 kServiceInstance = guest::script::title::kThreadedService;
inline constexpr u32 kServiceGuard = guest::script::title::kThreadedServiceGuard;

class AppTest : public guest::testing::GuestTest {
 protected:
  // A fake at `address` that notes `name` in `order` and answers `result`,
  // or runs `then` (which sees the arguments and sets any result) instead.
  FakeFunction& Track(u32 address, std::string name, u64 result = 0,
                      std::function<void(PPCContext&, u8*)> then = {}) {
    return env.FakeAt(address, name).Does([this, name, result, then](PPCContext& c, u8* b) {
      order.push_back(name);
      if (then) {
        then(c, b);
      } else {
        c.r3.u64 = result;
      }
    });
  }

  // Runs a guest address; false when the title's end stopped the call.
  bool RunUntilEnd(u32 address, u32 argument = 0) {
    try {
      env.Call(address, argument);
      return true;
    } catch (const qel::kernel::GuestThreadExit&) {
      return false;
    }
  }

  // What a run of the title's main function needs before it starts: the
  // heaps' title data with the platform routines the kernel's; the language
  // and audio start-up answered (the language table and the platform's sound
  // heaps are not laid out; those areas have their own tests); a session heap
  // in `world` and the configuration record of the session's heaps; the
  // top-level objects' tables, the application object and the game root's
  // slot containers.
  void PrepareTitleRun(core::testing::HeapWorld& world) {
    for (u32 address : {AddressOf(guest::console::routine::PhysicalAlloc), AddressOf(guest::console::routine::PhysicalFree),
                        AddressOf(guest::console::routine::GetCurrentThreadId),
                        AddressOf(guest::platform::routine::RtlInitializeCriticalSection),
                        AddressOf(guest::platform::routine::RtlEnterCriticalSection),
                        AddressOf(guest::platform::routine::RtlLeaveCriticalSection), AddressOf(guest::console::routine::AtExit),
                        AddressOf(guest::console::routine::AlignedFree), AddressOf(guest::core::routine::SharedBaseDynamicCast)}) {
      env.RestoreLinked(address);
    }
    env.PutTitleText(guest::core::title::kDataRootFormat, "game:");
    env.PutTitleText(guest::core::title::kEmptyText, "default");
    env.PutTitleText(guest::app::title::kSessionNameFormat, "Session");
    env.Call(AddressOf(guest::core::routine::InitGlobalHeapOnce));
    env.FakeAt(AddressOf(guest::core::routine::InitLanguage), "language").Returns(1);
    env.FakeAt(AddressOf(guest::platform::routine::InitAudio), "audio start-up").Returns(1);

    // The session heap and the input pool (whose arena the audio release's
    // entry table release lets go of), which the start-up's objects are when
    // a run starts with the initialisers.
    const u32 session_heap = world.NewBinnedHeap(0, 0, "session");
    g.Write<u32>(guest::app::title::kSessionHeap, world.ArenaOf(session_heap));
    g.Write<u32>(guest::input::title::kPoolArena, world.ArenaOf(world.NewBinnedHeap(0, 0, "input pool")));
    const u32 config = Zeroed(128);
    g.Write<u32>(config + 8, 0x40000);
    for (u32 offset : {12u, 20u, 24u, 28u, 36u}) g.Write<u32>(config + offset, 0x1000);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);

    // The scene hub that the renderer's start-up makes: its two heaps, already
    // made (a run from the initialisers sizes the start-up's pools instead:
    // SizeHubHeaps), and the hub's table of the title (every slot answers 0).
    g.Write<u32>(guest::effects::title::kHubHeap, world.ArenaOf(world.NewBinnedHeap(0x4000, 0, "hub")));
    g.Write<u32>(guest::effects::title::kSecondHubHeap, world.ArenaOf(world.NewBinnedHeap(0x1000, 0, "hub b")));
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::input::title::kHubVtable + 4 * i, kReturnZero);

    // The threaded service's table of the title: the worker's signal, the
    // wait, the request dispatch; the other slots answer 0.
    std::vector<u32> service(16, kReturnZero);
    service[1] = AddressOf(guest::core::routine::WorkerThreadSignal);
    service[2] = AddressOf(guest::app::routine::WaitThenProcess);
    service[4] = AddressOf(guest::app::routine::DispatchRequest);
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::script::title::kServiceVtable + 4 * i, service[i]);

    // The application object's start-up (slot 15) succeeds; the game root
    // object's attach virtual (slot 13) does nothing.
    const u32 zero = AddressOf(guest::objects::routine::ReturnZero), one = AddressOf(guest::objects::routine::ReturnOne);
    env.PutTitleVtable(guest::script::title::kSessionMembersVtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero,
                                                                    zero, zero, zero, zero, one});
    env.PutTitleVtable(guest::script::managed::title::kClass99Vtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero,
                                                                      AddressOf(guest::script::routine::Class99DeletingDestructor),
                                                                      zero, zero, zero, zero});
    env.PutTitleVtable(guest::core::title::kClass172Vtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero, zero});
    // The Class399 that the service's start-key job makes: every slot of its
    // table answers 0 (its start step fails, and its deletion frees nothing).
    env.PutTitleVtable(guest::script::managed::title::kClass399Vtable,
                       {zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero});
    // The slot containers of the game root object are not translated yet.
    env.FakeAt(AddressOf(guest::script::routine::CreateSlotContainer)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    // The application object's own construction is another area's: an
    // object with the table above stands in for it.
    env.FakeAt(AddressOf(guest::script::routine::CreateGameServices)).Does([this](PPCContext& c, u8*) {
      const u32 app = env.Alloc(104);
      g.Write<u32>(app, guest::script::title::kSessionMembersVtable);
      g.Write<u32>(guest::script::title::kGameServices, app);
      c.r3.u64 = app;
    });
  }

  // A zeroed block of scratch memory.
  u32 Zeroed(u32 size) {
    const u32 block = env.Alloc(size);
    std::memset(g.Host(block), 0, size);
    return block;
  }

  // A counted array of 8-byte keys {first, second}.
  u32 KeyArray(const std::vector<std::pair<u32, u32>>& keys) {
    const u32 block = Zeroed(4 + 8 * static_cast<u32>(keys.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
      g.Write<u32>(block + 4 + 8 * static_cast<u32>(i), keys[i].first);
      g.Write<u32>(block + 8 + 8 * static_cast<u32>(i), keys[i].second);
    }
    return block + 4;
  }

  // An object whose table of `slots` entries is all 0 until Slot binds one.
  u32 ObjectWithTable(u32 size = 64, u32 slots = 20) {
    const u32 object = Zeroed(size);
    const u32 table = Zeroed(4 * slots);
    g.Write<u32>(object, table);
    tables[object] = table;
    return object;
  }
  // Binds slot `slot` of an object made by ObjectWithTable to a tracked fake.
  FakeFunction& Slot(u32 object, u32 slot, std::string name, u64 result = 0,
                     std::function<void(PPCContext&, u8*)> then = {}) {
    FakeFunction& fake = env.AddFake(name).Does([this, name, result, then](PPCContext& c, u8* b) {
      order.push_back(name);
      if (then) {
        then(c, b);
      } else {
        c.r3.u64 = result;
      }
    });
    g.Write<u32>(tables.at(object) + 4 * slot, fake.address());
    return fake;
  }

  // The names noted in `order` that are in `wanted`, in their order.
  std::vector<std::string> OrderOf(const std::vector<std::string>& wanted) const {
    std::vector<std::string> out;
    for (const auto& name : order) {
      for (const auto& w : wanted) {
        if (name == w) out.push_back(name);
      }
    }
    return out;
  }
  size_t CountOf(const std::string& name) const {
    size_t n = 0;
    for (const auto& entry : order) n += entry == name;
    return n;
  }

  std::vector<std::string> order;
  std::map<u32, u32> tables;
};

}  // namespace corvale::guest::app
