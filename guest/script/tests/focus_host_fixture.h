#pragma once

// Focus hosts (widgets) and their elements in guest memory for the focus
// tests: elements whose virtual slots are shared fakes that journal what
// they hear (slot 19 events, slot 22 updates, slot 24 placements, slot 29
// activation), the event services faked to journal their calls, the pad
// state blocks and the pointer device's buttons written as the input update
// leaves them, and a second journal for the neighbouring routines a test
// fakes at their addresses.
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/input/controller.h"
#include "guest/input/update.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/widget_fixture.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::testing {

class FocusHostTest : public WidgetTest {
 protected:
  static constexpr u32 kSlotEvent = 19, kSlotUpdate = 22, kSlotPlace = 24, kSlotSetActive = 29;

  void SetUp() override {
    WidgetTest::SetUp();
    slot19 = &env.AddFake("slot 19").Does([this](PPCContext& c, u8*) {
      Note(fmt::format("event {}{}", g.Read<u32>(c.r4.u32 + 4), Name(c.r3.u32)));
      c.f[1] = answer;
    });
    slot22 = &env.AddFake("slot 22").Does([this](PPCContext& c, u8*) { Note(fmt::format("update{} {}", Name(c.r3.u32), c.r4.u32)); });
    slot24 = &env.AddFake("slot 24").Does([this](PPCContext& c, u8*) {
      placed.clear();
      for (u32 i = 0; i < 16; ++i) placed.push_back(g.Read<float>(c.r4.u32 + 4 * i));
      Note(fmt::format("place {}", c.f[1]));
    });
    slot29 = &env.AddFake("slot 29").Does([this](PPCContext& c, u8*) {
      Note(fmt::format("{}{} {}", c.r4.u32 != 0 ? "attach" : "detach", Name(c.r3.u32), c.r5.u32));
    });
    // The bound record's refresh and the pending entries' pass, which a
    // host's updates end with.
    NeighbourAt(AddressOf(elements::routine::Class7ABC85D2Refresh), "refresh", 2);
    NeighbourAt(AddressOf(guest::script::routine::RunPendingPass), "entries", 2);
    // The elements' table owner: its slot 19 hears of their flag changes.
    id_owner = Object({{kSlotEvent, &env.AddFake("owner").Does([this](PPCContext& c, u8*) {
      Note(fmt::format("owner{} {:X} {:X}", Name(c.r4.u32), c.r5.u32, c.r6.u32));
    })}});
  }

  // A BaseClassA element named `name` with the given flags and the shared
  // slot fakes.
  u32 Item(const std::string& name, u32 flags = 0x15) {
    const u32 e = Node(flags, {{kSlotEvent, slot19}, {kSlotUpdate, slot22}, {kSlotPlace, slot24}, {kSlotSetActive, slot29}});
    names.emplace_back(e, name);
    return e;
  }
  // A host (widget) named `name` whose root element's slots are the shared
  // fakes too.
  u32 Host(const std::string& name, u32 screen = 0) {
    const u32 w = Widget(screen, 0, name);
    const u32 root_table = env.Alloc(4 * 40);
    for (const auto& [slot, fake] : {std::pair{kSlotEvent, slot19}, {kSlotUpdate, slot22}, {kSlotPlace, slot24}, {kSlotSetActive, slot29}})
      g.Write<u32>(root_table + 4 * slot, fake->address());
    g.Write<u32>(w + ui::widget::kRoot, root_table);
    names.emplace_back(w + ui::widget::kRoot, name + " root");
    g.Write<s32>(w + offsetof(ui::FocusHost, pad_user), -1);
    return w;
  }
  // Journals "name" and its first `args` registers (names where known, else
  // numbers) for each call at `address`.
  void JournalAt(u32 address, const std::string& name, int args) {
    env.FakeAt(address, name).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) line += Word(static_cast<u32>(c.Gpr(3 + i).u64));
      Note(line);
    });
  }
  // The same into `neighbours`, for the routines around the one under test.
  void NeighbourAt(u32 address, const std::string& name, int args) {
    env.FakeAt(address, name).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) line += Word(static_cast<u32>(c.Gpr(3 + i).u64));
      neighbours.push_back(line);
    });
  }
  std::string Word(u32 v) const {
    const std::string n = Name(v);
    return n.empty() ? fmt::format(" {}", static_cast<s32>(v)) : n;
  }
  // A pad user's event record (0 or 1) and the shared user's four.
  u32 PadEvents(u32 user, u32 record) const {
    return guest::core::title::kControllerStates + guest::input::kPadStateBlockSize * user + 768 + 24 * record;
  }
  u32 SharedEvents(u32 record) const {
    return guest::core::title::kGlobalStateRecord + offsetof(guest::input::PointerState, buttons) + 24 * record;
  }
  // The element's neighbour in `direction` is `to` (through id `id` of the
  // id table the fake below answers from).
  void Neighbour(u32 from, u32 direction, u32 to) {
    if (g.Read<u32>(from + 12) == 0) g.Write<u32>(from + 12, env.Alloc(128));
    g.Write<u32>(from + 16, id_owner);
    const u32 id = 0x100 + static_cast<u32>(ids.size());
    ids.push_back(to);
    g.Write<u32>(g.Read<u32>(from + 12) + 80 + 4 * direction, id);
  }
  void FakeIdTable() {
    env.FakeAt(AddressOf(guest::script::routine::IdTableFind), "id table").Does([this](PPCContext& c, u8*) {
      ++id_lookups;
      const u32 i = c.r4.u32 - 0x100;
      c.r3.u64 = c.r3.u32 == id_owner && i < ids.size() ? ids[i] : 0;
    });
  }

  FakeFunction *slot19 = nullptr, *slot22 = nullptr, *slot24 = nullptr, *slot29 = nullptr;
  std::vector<std::string> neighbours;
  std::vector<float> placed;
  std::vector<u32> ids;
  u32 id_owner = 0;
  u32 id_lookups = 0;
};

}  // namespace corvale::guest::script::testing
