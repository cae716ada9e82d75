/*
 * Routes guest calls to a fixed set of routine addresses, and to four slots of a node vtable, into
 * doubles that append a name and the argument registers to one log. After logging, a double runs
 * the entry of the answers map under its name, or puts 0 in r3. The map is searched at call time,
 * so a test can add answers up to the moment it runs the routine. It then compares the log, whole
 * or filtered by name, to check both arguments and call order.
 */
#pragma once
// Doubles of the services the node routines call, recording every call in
// one ordered log, and guest objects with live handles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/input/nodes/nodes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes::testing {

// Equality covers the name and the whole argument list, so an expected call must give as many
// arguments as its double records.
struct LoggedCall {
  std::string name;
  std::vector<u32> args;  // r3..r10
  bool operator==(const LoggedCall&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LoggedCall. A call with arguments 16 and 255 prints as name(0x10, 0xff).
inline void PrintTo(const LoggedCall& c, std::ostream* os) {
  *os << c.name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? ", " : "") << std::hex << "0x" << c.args[i];
  *os << ")";
}

class NodeTest : public guest::testing::GuestTest {
 protected:
  NodeTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    // The text beside an address is the name used in the log and as the key into answers, and it
    // need not match the routine: a call of QueryFirstLiveObject is found under Query.
    const std::pair<u32, const char*> services[] = {
        {AddressOf(guest::render::routine::BoundedRegionHandleIfContains), "ApplyVectorList"},   {AddressOf(guest::input::routine::QueryFirstLiveObject), "Query"},
        {AddressOf(guest::input::routine::KeepAttachedRecord), "Keep"},            {AddressOf(guest::input::routine::AttachMovingNode), "Attach"},
        {AddressOf(guest::objects::routine::DetachAllOwnerLinks), "DetachAll"},       {AddressOf(guest::objects::routine::ObjectRing5Remove), "RingRemove"},
        {AddressOf(guest::objects::routine::ObjectRing5AppendIfEnabled), "InitFloatParams"},   {AddressOf(guest::objects::routine::DetachAllOwnerLinksByFlag), "DetachNode"},
        {AddressOf(guest::objects::routine::ObjectRing7Remove), "NoteUnattached"}, {AddressOf(guest::objects::routine::ObjectRing7AppendIfEnabled), "PlaceUnattached"},
        {AddressOf(guest::render::routine::ClassifySpherePair), "Clamp"},             {AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing), "AddToOwnerRing"},
        {AddressOf(guest::objects::routine::SpatialNodeRemoveFromOwnerRing), "RemoveFromOwnerRing"},
        {AddressOf(guest::objects::routine::SpatialNodeRemoveFromSecondRing), "RemoveFromSecondRing"},
        {AddressOf(guest::objects::routine::NextSerialNumber), "NextSerial"},        {AddressOf(guest::world::routine::LinkUnpairedObjects), "Reclaim"},
        {AddressOf(guest::input::routine::ProbeRecordOnce), "ProbeRecord"},        {AddressOf(guest::input::routine::ProbeSlotObjectOnce), "ProbeSlot"},
        {AddressOf(guest::world::routine::SpatialNodeDetach), "RefreshSpatial"},     {AddressOf(guest::render::routine::ClaimTarget), "ClaimTarget"},
        {AddressOf(guest::platform::routine::EnvSlotRelease), "ReleaseRecord"},  {AddressOf(guest::core::routine::ManagedObjectDestroy), "ManagedDestroy"},
    };
    for (const auto& [at, name] : services) Service(at, name);
    node_table = 0x82003000;
    env.PutTitleVtable(node_table, {});
    // Slot doubles take their name from the number, so slot 7 would log as slot7. The bone slot
    // records r3 to r6, the other three r3 to r5.
    for (const u32 slot : {n_refresh, n_dirty, n_drain, n_bone}) {
      auto& fake = env.AddFake();
      const std::string name = "slot" + std::to_string(slot);
      fake.Does([this, name, slot](PPCContext& c, u8* b) { Record(name, c, b, slot == n_bone ? 4 : 3); });
      env.PutTitle<u32>(node_table + 4 * slot, fake.address());
    }
  }

  // A double at `at` that logs its call, then runs `answers[name]` when set
  // (which sets the result it gives).
  void Service(u32 at, const std::string& name, unsigned args = 5) {
    env.FakeAt(at).Does([this, name, args](PPCContext& c, u8* b) { Record(name, c, b, args); });
  }
  // The registers are copied before the answer runs, because an answer puts its result in r3 and
  // would overwrite the first argument. args may be 8 at most, the length of regs.
  void Record(const std::string& name, PPCContext& c, u8* b, unsigned args) {
    const u32 regs[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32};
    log.push_back({name, std::vector<u32>(regs, regs + args)});
    // Answers see the arguments; without one the call answers 0.
    if (auto it = answers.find(name); it != answers.end()) {
      // An answer that leaves r3 alone returns the call's first argument, since the same register
      // carries both.
      it->second(c, b);
    } else {
      c.r3.u64 = 0;
    }
  }
  // The calls logged under `name`.
  std::vector<LoggedCall> Calls(const std::string& name) const {
    std::vector<LoggedCall> out;
    for (const auto& c : log)
      if (c.name == name) out.push_back(c);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& c : log) out.push_back(c.name);
    return out;
  }

  // An object of `size` bytes whose handle is live.
  u32 Live(u32 size, u32 handle) {
    // The low 16 bits of the handle choose the table entry and the full handle is kept at +68.
    // Handle 0x10031 goes to entry 0x31, at byte 0xC4 of the table; 0x20031 would use the same
    // entry, so a second object with those low bits replaces the first.
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  u32 Node() {
    const u32 n = env.Alloc(400);
    g.Write<u32>(n, node_table);
    return n;
  }

  static constexpr u32 n_refresh = node::kRefreshSlot, n_dirty = node::kMarkDirtySlot, n_drain = node::kDrainSlot,
                       n_bone = node::kBoneSlot;
  u32 node_table = 0;
  std::vector<LoggedCall> log;
  std::map<std::string, std::function<void(PPCContext&, u8*)>> answers;
};

}  // namespace corvale::guest::input::nodes::testing
