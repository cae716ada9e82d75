#pragma once

// Script UI widgets in guest memory for the widget tests: widgets with
// handler objects entered in the handle table, a screen, a world with its
// default handlers, and a journal of the calls the widget code makes to its
// neighbours (bindings, default handlers, observers, queued messages, events).
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/model/routines.h"
#include "guest/script/tests/element_tree_fixture.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::testing {

class WidgetTest : public ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    world = env.Alloc(512);
    env.PutTitle<u32>(guest::core::title::kCurrentSession, world);
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject), "event key").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0xE7E7);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      c.r3.u64 = c.r3.u32;
    });
    env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "bindings").Does([this](PPCContext& c, u8*) {
      Note("bindings " + std::to_string(g.Read<u32>(c.r4.u32 + 4)) + Name(c.r3.u32));
      c.f[1] = answer;
    });
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "default").Does([this](PPCContext& c, u8*) {
      Note("default " + std::to_string(c.r3.u32 - world));
      c.f[1] = 0.0;
    });
    env.FakeAt(AddressOf(ui::routine::WidgetScreenQueueMessage), "queue").Does([this](PPCContext& c, u8*) {
      messages.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), g.Read<u32>(c.r4.u32 + 8)});
    });
  }

  // A widget on `screen` (0: none) with a live handler object whose word
  // +352 holds `handler_flags`.
  u32 Widget(u32 screen = 0, u32 handler_flags = 0, std::string name = {}) {
    const u32 w = Object({}, 1024);
    family_.insert(w);
    g.Write<u32>(w + 468, screen);
    const u32 h = env.Alloc(512);
    g.Write<u32>(h + 352, handler_flags);
    g.Write<u32>(w + 92, Live(h, next_slot++));
    if (!name.empty()) names.emplace_back(w, std::move(name));
    return w;
  }
  u32 HandlerOf(u32 w) { return g.Read<u32>(guest::core::title::kHandleTable + 4 * (g.Read<u32>(w + 92) & 0xFFFF)); }
  std::string Name(u32 object) const {
    for (const auto& [o, n] : names) {
      if (o == object) return " " + n;
    }
    return {};
  }
  void Note(std::string line) { log.push_back(std::move(line)); }
  // The ring from `head`'s word through the links at `next`.
  std::vector<u32> Ring(u32 head, u32 next) {
    std::vector<u32> out;
    for (u32 m = g.Read<u32>(head); m != 0 && out.size() < 16; m = g.Read<u32>(m + next)) {
      out.push_back(m);
      if (g.Read<u32>(m + next) == g.Read<u32>(head)) break;
    }
    return out;
  }

  struct Message {
    u32 code, first, second;
    bool operator==(const Message&) const = default;
  };
  u32 world = 0;
  u32 next_slot = 40;
  double answer = 0.0;
  std::vector<std::string> log;
  std::vector<Message> messages;
  std::vector<std::pair<u32, std::string>> names;
};

}  // namespace corvale::guest::script::testing
