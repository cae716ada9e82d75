// The target-entry objects' on/off switching and state syncs: each object
// written in one synthetic game session's objects and read into another's
// over the core's bit streams and the real sync services, the neighbours
// that carry the handler block and the channel states, the least form and the
// element events journalled.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/target_entries.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
using Stream = Ptr<core::BitStream>;
using SyncFunction = void (*)(Guest&, u32, u32);

// One synthetic game session's side: its target-entry object, owner,
// descriptor and channel target.
// The reference and channel objects keep a pointer to their reference record
// at +56, where the single-entry objects keep a reference of their own.
struct Side {
  u32 object, owner, descriptor, target, record;
};

class TargetEntryTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutSyncTitleData(env);
    env.FakeAt(AddressOf(cr::LookupObjectById), "by id").Does([this](PPCContext& c, u8*) {
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(sr::IsObjectActive)).Returns(1);
    env.FakeAt(AddressOf(sr::AttachWorldPrimaryObject)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    env.FakeAt(AddressOf(sr::EvaluateInWorldContext)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("event {} from {}", g.Read<u32>(c.r4.u32 + 4), Name(g.Read<u32>(c.r5.u32))));
    });
    switch_on = &env.AddFake("on").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("slot 15 {:X} off bit {}", c.r4.u32, g.Read<u16>(c.r3.u32 + flow::kTargetFlags) & 1));
    });
    switch_off = &env.AddFake("off").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("slot 16 {:X} off bit {}", c.r4.u32, g.Read<u16>(c.r3.u32 + flow::kTargetFlags) & 1));
    });
    stream = testing::NewStream(env, g, 512);
    context = env.Alloc(sizeof(BitSyncContext));
    ref_a = Referenced(5, 0x00ABCDEF);
    ref_b = Referenced(6, 0x01234567);
    writer = NewSide(40);
    reader = NewSide(60);
  }

  u32 Referenced(u32 slot, u32 id) {
    const u32 object = env.Alloc(112);
    const u32 handle = Live(object, slot);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 52, 0);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id[id] = object;
    return handle;
  }
  Side NewSide(u32 slot) {
    Side s{};
    s.object = Object({{flow::kSlotSwitchOn, switch_on}, {flow::kSlotSwitchOff, switch_off}}, 512);
    s.owner = Object({}, 1024);
    s.descriptor = Object({}, 64);
    s.target = Object({}, 256);
    names[s.object] = slot == 40 ? "writer" : "reader";
    names[s.owner] = slot == 40 ? "writer's owner" : "reader's owner";
    g.Write<u32>(s.object + flow::kTargetOwner, s.owner);
    g.Write<u32>(s.object + flow::kTargetDescriptor, s.descriptor);
    g.Write<u32>(s.descriptor + 4, s.owner);
    g.Write<u32>(s.owner + 96, Live(s.target, slot));
    g.Write<s8>(s.descriptor + flow::kDescriptorChannel, 1);
    g.Write<s16>(s.descriptor + flow::kDescriptorChannelCount, 3);
    g.Write<u32>(s.target + 128, Counted({0, 1}));
    g.Write<u32>(s.target + 136, Counted({0, 1}));
    // Two 32-byte channel records (the count word counts records, not
    // words); record 1 holds 0.0 and 1.0.
    const u32 records = Counted(std::vector<u32>(16, 0));
    g.Write<u32>(records - 4, 2);
    g.Write<float>(records + 32 + 4, 1.0f);
    g.Write<u32>(s.owner + flow::kOwnerChannelRecords, records);
    s.record = env.Alloc(20);
    return s;
  }
  std::string Name(u32 v) {
    const auto it = names.find(v);
    return it != names.end() ? it->second : fmt::format("{:X}", v);
  }
  void SetOn(const Side& s, bool on) { g.Write<u16>(s.object + flow::kTargetFlags, on ? 0 : 1); }
  bool On(const Side& s) { return (g.Read<u16>(s.object + flow::kTargetFlags) & 1) == 0; }
  // Runs a sync over the stream from its start, in a fresh context.
  void Run(SyncFunction sync, const Side& s, u32 mode, u8 full) {
    g.Write<s32>(stream + 8, 0);
    testing::ResetContext(g, context, stream, mode, 0, full);
    sync(g, s.object, context);
  }
  s32 Cursor() { return g.Read<s32>(stream + 8); }
  // The bits that `write` puts into a scratch stream.
  template <class Write>
  s32 Bits(Write&& write) {
    const u32 scratch = testing::NewStream(env, g, 64);
    write(scratch);
    return g.Read<s32>(scratch + 8);
  }
  std::vector<std::string> Lines(const std::vector<std::string>& from, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : from) if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

  std::map<u32, u32> by_id;
  std::map<u32, std::string> names;
  std::vector<std::string> calls;
  guest::testing::FakeFunction *switch_on = nullptr, *switch_off = nullptr;
  u32 stream = 0, context = 0, ref_a = 0, ref_b = 0;
  Side writer{}, reader{};
};

// ---------------------------------------------------------------------------
// Switching

TEST_F(TargetEntryTest, SwitchingCallsItsSlotAndSendsItsEventOnlyOnAChange) {
  struct Case {
    bool from;
    u8 on;
    std::vector<std::string> want;
  };
  const std::string from_owner = "from writer's owner";
  for (const Case& c : {Case{false, 1, {"slot 15 7 off bit 0", "event 10 " + from_owner}},
                        Case{true, 0, {"slot 16 7 off bit 0", "event 11 " + from_owner}},
                        Case{true, 5, {}}, Case{false, 0, {}}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " " << int{c.on});
    calls.clear();
    SetOn(writer, c.from);
    env.Call<void>(AddressOf(sr::TargetBaseSetActive), writer.object, c.on, 7u);
    EXPECT_EQ(calls, c.want);
    EXPECT_EQ(On(writer), c.on != 0);
  }
}

// ---------------------------------------------------------------------------
// Round trips

TEST_F(TargetEntryTest, EachSyncCarriesTheOnOffBitAndItsMembersByFullnessAndState) {
  // The handler block is the object's event target record, carried by the
  // handle record's coders; the channel states are the owner's model layers
  // (+176): one layer record for the two-entry form, one layer for the
  // channel member. Each is journalled at its address.
  const auto journal = [this](const char* what) {
    return [this, what](PPCContext& c, u8*) {
      calls.push_back(fmt::format("{} {:X} {} {}", what, c.r3.u32, static_cast<s32>(c.r4.u32), c.r6.u32 & 0xFF));
    };
  };
  env.FakeAt(AddressOf(guest::script::tracks::routine::PackHandleRecord)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("handler write {:X}", c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::script::tracks::routine::UnpackHandleRecord)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("handler read {:X}", c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::world::routine::FadeEntrySetWriteRecord)).Does(journal("channel write"));
  env.FakeAt(AddressOf(guest::world::routine::NodeTableReadNodeBits)).Does(journal("channel read"));
  env.FakeAt(AddressOf(guest::render::routine::FadeEntrySetReadEntry)).Does(journal("channels read"));
  struct Method {
    const char* name;
    SyncFunction sync;
  };
  const Method methods[] = {{"two entries", &flow::SyncTwoEntryTargets},
                            {"one entry", &flow::SyncOneEntryTarget},
                            {"reference and channel", &flow::SyncRefAndChannel}};
  for (const Method& m : methods) {
    for (const u8 full : {u8{0}, u8{1}}) {
      for (const bool on : {true, false}) {
        SCOPED_TRACE(::testing::Message() << m.name << " full " << int{full} << " on " << on);
        calls.clear();
        SetOn(writer, on);
        SetOn(reader, !on);
        g.Write<float>(writer.object + flow::kTwoFloats, 2.5f);
        g.Write<float>(reader.object + flow::kTwoFloats, -9.0f);
        if (m.sync == &flow::SyncOneEntryTarget) {
          g.Write<u16>(writer.object + flow::kOneKind, 2);
          g.Write<u32>(writer.object + flow::kOneRefKind2, ref_a);
          g.Write<u16>(reader.object + flow::kOneKind, 0);
          g.Write<u32>(reader.object + flow::kOneRefKind2, 0);
        } else if (m.sync == &flow::SyncRefAndChannel) {
          for (const Side* s : {&writer, &reader}) g.Write<u32>(s->object + flow::kRefRecord, s->record);
          g.Write<u32>(writer.record, ref_b);
          g.Write<u32>(reader.record, 0x77);
        }
        Run(m.sync, writer, sync_mode::kWrite, full);
        const s32 written = Cursor();
        const std::vector<std::string> write_calls = calls;
        calls.clear();
        Run(m.sync, reader, sync_mode::kRead, full);
        EXPECT_EQ(Cursor(), written) << "the reader takes what the writer wrote";
        EXPECT_EQ(On(reader), on);
        const std::string owner = "from reader's owner";
        EXPECT_EQ(Lines(calls, "event"), std::vector<std::string>{on ? "event 10 " + owner : "event 11 " + owner});
        EXPECT_EQ(Lines(calls, "slot"), std::vector<std::string>{on ? "slot 15 FFFFFFFF off bit 0" : "slot 16 FFFFFFFF off bit 0"});
        EXPECT_EQ(Lines(write_calls, "handler"),
                  full ? std::vector<std::string>{fmt::format("handler write {:X}", writer.object + flow::kTargetHandlers)}
                       : std::vector<std::string>{})
            << "the handler block in full syncs only";
        EXPECT_EQ(Lines(calls, "handler"),
                  full ? std::vector<std::string>{fmt::format("handler read {:X}", reader.object + flow::kTargetHandlers)}
                       : std::vector<std::string>{});
        const bool ext = full != 0 || on;
        if (m.sync == &flow::SyncTwoEntryTargets) {
          EXPECT_EQ(Lines(write_calls, "channel write"),
                    std::vector<std::string>{fmt::format("channel write {:X} 1 {}", writer.owner + 176, full)})
              << "the descriptor's layer record, also while off";
          EXPECT_EQ(Lines(calls, "channel read"), std::vector<std::string>{fmt::format("channel read {:X} 1 {}", reader.owner + 176, full)});
          EXPECT_EQ(g.Read<float>(reader.object + flow::kTwoFloats), ext ? 2.5f : -9.0f);
        } else if (m.sync == &flow::SyncOneEntryTarget) {
          EXPECT_EQ(g.Read<u16>(reader.object + flow::kOneKind), ext ? 2 : 0);
          EXPECT_EQ(g.Read<u32>(reader.object + flow::kOneRefKind2), ext ? ref_a : 0u);
        } else {
          EXPECT_EQ(g.Read<u32>(reader.record), full ? ref_b : 0x77u)
              << "the reference in full syncs only";
          EXPECT_EQ(Lines(calls, "channels read").size(), ext ? 1u : 0u) << "nothing after the reference while off";
          if (ext) {
            EXPECT_EQ(Lines(calls, "channels read"), std::vector<std::string>{fmt::format("channels read {:X} 4 {}", reader.owner + 176, full)});
          }
        }
        // Read again: the state it already has changes nothing.
        calls.clear();
        g.Write<s32>(stream + 8, 0);
        testing::ResetContext(g, context, stream, sync_mode::kRead, 0, full);
        m.sync(g, reader.object, context);
        EXPECT_TRUE(Lines(calls, "event").empty());
      }
    }
  }
}

// A read on-off bit goes to the switch at its own address, handed (object,
// the bit, -1).
TEST_F(TargetEntryTest, AReadBitSwitchesThroughTheSwitchsAddress) {
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(sr::TargetBaseSetActive), "switch").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32 & 0xFF, c.r5.u32});
  });
  for (const bool on : {true, false}) {
    heard.clear();
    SetOn(writer, on);
    Run(&flow::SyncTwoEntryTargets, writer, sync_mode::kWrite, 0);
    Run(&flow::SyncTwoEntryTargets, reader, sync_mode::kRead, 0);
    EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{reader.object, on ? 1u : 0u, 0xFFFFFFFF}})) << on;
  }
}

// The channel member carries the owner's model layer that the descriptor
// names ((s16 +22) + 1): in a full sync the layer writer puts out its weight,
// its rate and its (empty) part ring, and the layer reader stores them in the
// reader's layer. A layer past the owner's table moves nothing on either side.
TEST_F(TargetEntryTest, TheChannelMemberCarriesTheOwnersLayerInAFullSync) {
  for (const s16 named : {s16{3}, s16{7}}) {
    SCOPED_TRACE(::testing::Message() << "layer " << named + 1);
    s32 written = 0;
    for (const Side* s : {&writer, &reader}) {
      g.Write<s16>(s->descriptor + flow::kDescriptorChannelCount, named);
      const u32 layers = Counted(std::vector<u32>(5 * 4, 0));  // five 16-byte layers
      g.Write<u32>(layers - 4, 5);
      g.Write<u32>(s->owner + flow::kOwnerChannelBlock + 504, layers);
    }
    const u32 from = g.Read<u32>(writer.owner + flow::kOwnerChannelBlock + 504) + 16 * 4;
    const u32 to = g.Read<u32>(reader.owner + flow::kOwnerChannelBlock + 504) + 16 * 4;
    g.Write<float>(from + 4, 0.5f);
    g.Write<float>(from + 8, 0.25f);
    g.Write<float>(to + 4, -2.0f);
    g.Write<float>(to + 8, -2.0f);
    // Through the sync's address, as the object's table reaches it.
    for (const auto& [side, mode] : {std::pair{&writer, sync_mode::kWrite}, std::pair{&reader, sync_mode::kRead}}) {
      if (side == &reader) written = Cursor();
      g.Write<s32>(stream + 8, 0);
      testing::ResetContext(g, context, stream, mode, 0, 1);
      env.Call<void>(0x82237768, side->object, context);
    }
    EXPECT_EQ(Cursor(), written) << "the reader takes what the writer wrote";
    const bool carried = named == 3;
    // The base (presence, on) and the member's presence bit, then the layer:
    // two packed values (11 and 17 bits) and the closing bit of its ring.
    EXPECT_EQ(written, 2 + 1 + (carried ? 11 + 17 + 1 : 0));
    EXPECT_EQ(g.Read<float>(to + 4), carried ? 0.5f : -2.0f);
    EXPECT_EQ(g.Read<float>(to + 8), carried ? 0.25f : -2.0f);
  }
}

TEST_F(TargetEntryTest, TheTwoEntriesTravelByKind) {
  const u32 w0 = writer.object + flow::kTwoEntries[0], w1 = writer.object + flow::kTwoEntries[1];
  const u32 r0 = reader.object + flow::kTwoEntries[0], r1 = reader.object + flow::kTwoEntries[1];
  // Entry 0 kind 1 (index -3, reference a), entry 1 kind 2 (reference b).
  g.Write<u16>(w0, 1);
  g.Write<u16>(w0 + 2, 5);
  g.Write<s16>(w0 + flow::kEntryIndex, -3);
  g.Write<u32>(w0 + flow::kEntryRefKind1, ref_a);
  g.Write<u16>(w1, 2);
  g.Write<u32>(w1 + flow::kEntryRefKind2, ref_b);
  Run(&flow::SyncTwoEntryTargets, writer, sync_mode::kWrite, 0);
  Run(&flow::SyncTwoEntryTargets, reader, sync_mode::kRead, 0);
  EXPECT_EQ(g.Read<u16>(r0), 1);
  EXPECT_EQ(g.Read<u16>(r0 + 2), 5);
  EXPECT_EQ(g.Read<s16>(r0 + flow::kEntryIndex), -3);
  EXPECT_EQ(g.Read<u32>(r0 + flow::kEntryRefKind1), ref_a);
  EXPECT_EQ(g.Read<u16>(r1), 2);
  EXPECT_EQ(g.Read<u32>(r1 + flow::kEntryRefKind2), ref_b);

  // Kind 3: three floats and a transform rebuilt from its three angles.
  g.Write<u16>(w0, 3);
  g.Write<u16>(w1, 3);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(w0 + flow::kEntryFloats + 4 * i, 1.5f * static_cast<float>(i + 1));
  env.Call<void>(AddressOf(guest::math::routine::MatrixFromThreeAngles), w0 + flow::kEntryTransform, 0.5f, -0.25f, 1.0f);
  env.Call<void>(AddressOf(guest::math::routine::MatrixFromThreeAngles), w1 + flow::kEntryTransform, 0.0f, 0.0f, 0.0f);
  std::memset(g.Host(r0 + flow::kEntryTransform), 0x7F, 48);
  Run(&flow::SyncTwoEntryTargets, writer, sync_mode::kWrite, 0);
  const s32 written = Cursor();
  Run(&flow::SyncTwoEntryTargets, reader, sync_mode::kRead, 0);
  EXPECT_EQ(Cursor(), written);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(r0 + flow::kEntryFloats + 4 * i), 1.5f * static_cast<float>(i + 1));
  // Three rows of four lanes; the fourth lane of a row is padding that the
  // rebuild does not write.
  for (u32 i = 0; i < 12; ++i) {
    if (i % 4 == 3) continue;
    EXPECT_NEAR(g.Read<float>(r0 + flow::kEntryTransform + 4 * i), g.Read<float>(w0 + flow::kEntryTransform + 4 * i), 1e-5f)
        << "the whole transform is rebuilt, lane " << i;
  }
}

TEST_F(TargetEntryTest, AKindZeroEntryCostsTwoAndTwoBits) {
  // Base (presence, on), member presence, ext bit, three floats, then the
  // two entries: kind 0 with code 0, and kind 0 with code 1.
  g.Write<u16>(writer.object + flow::kTwoEntries[1] + 2, 1);
  const float floats[3] = {2.5f, -1.0f, 0.125f};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(writer.object + flow::kTwoFloats + 4 * i, floats[i]);
  const s32 float_bits = Bits([&](u32 s) {
    for (const float f : floats) env.Call<void>(AddressOf(cr::BitStreamWriteFloat), s, f, u8{1});
  });
  Run(&flow::SyncTwoEntryTargets, writer, sync_mode::kWrite, 0);
  EXPECT_EQ(Cursor(), 2 + 1 + 1 + float_bits + (2 + 2) + (2 + 2));
}

// Kind 0 carries the channel's two values, and the reader hands them to
// Class270's value setter at its address: the reader's node entry takes
// them, and a read in a time-step mode (0x2000 or 0x4000) snaps them into the
// entry's kept copies too.
TEST_F(TargetEntryTest, TheSingleEntryTravelsByKindAndKindZeroCarriesTheChannelsTwoValues) {
  struct Case {
    u16 kind;
    s8 channel;    // the descriptor's index on both sides
    s32 bits;      // after the base's two bits: presence, ext, kind, then the kind's fields
    bool applied;
    u32 read_mode;
  };
  // Channel 1's record holds 0.0 and 1.0: two compact bits each.
  const Case cases[] = {
      {0, 1, 1 + 1 + 2 + 2 + 2, true, sync_mode::kRead},
      {0, 1, 1 + 1 + 2 + 2 + 2, true, sync_mode::kRead | 0x2000},
      {0, 1, 1 + 1 + 2 + 2 + 2, true, sync_mode::kRead | 0x4000},
      {0, 2, 1 + 1 + 2 + 2 + 2, false, sync_mode::kRead},  // outside the records: zeros, nothing applied
      {1, 1, 1 + 1 + 2 + 9 + 33, false, sync_mode::kRead},
      {2, 1, 1 + 1 + 2 + 33, false, sync_mode::kRead},
      {3, 1, 1 + 1 + 2 + 9, false, sync_mode::kRead},
  };
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const u32 entry = g.Read<u32>(reader.owner + flow::kOwnerChannelRecords) + flow::kChannelRecordSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " channel " << int{c.channel} << " mode " << std::hex << c.read_mode);
    for (const Side* s : {&writer, &reader}) {
      g.Write<s8>(s->descriptor + flow::kDescriptorChannel, c.channel);
      g.Write<u32>(s->target + 128, Counted({1, 1, 1}));
    }
    for (const u32 at : {0u, 4u, 8u, 16u, 20u}) g.Write<float>(entry + at, 7.0f);
    g.Write<u16>(entry + 24, 0x5);
    g.Write<u16>(writer.object + flow::kOneKind, c.kind);
    g.Write<s16>(writer.object + flow::kOneIndex, 0x2A);
    g.Write<u32>(writer.object + flow::kOneRefKind1, ref_a);
    g.Write<u32>(writer.object + flow::kOneRefKind2, ref_b);
    g.Write<u16>(reader.object + flow::kOneKind, 7);
    g.Write<s16>(reader.object + flow::kOneIndex, 0x77);
    g.Write<u32>(reader.object + flow::kOneRefKind1, 0);
    g.Write<u32>(reader.object + flow::kOneRefKind2, 0);
    Run(&flow::SyncOneEntryTarget, writer, sync_mode::kWrite, 0);
    EXPECT_EQ(Cursor(), 2 + c.bits);
    Run(&flow::SyncOneEntryTarget, reader, c.read_mode, 0);
    EXPECT_EQ(Cursor(), 2 + c.bits);
    EXPECT_EQ(g.Read<u16>(reader.object + flow::kOneKind), c.kind);
    EXPECT_EQ(g.Read<s16>(reader.object + flow::kOneIndex), c.kind == 1 || c.kind == 3 ? 0x2A : 0x77);
    EXPECT_EQ(g.Read<u32>(reader.object + flow::kOneRefKind1), c.kind == 1 ? ref_a : 0u);
    EXPECT_EQ(g.Read<u32>(reader.object + flow::kOneRefKind2), c.kind == 2 ? ref_b : 0u);
    const bool snapped = c.applied && c.read_mode != sync_mode::kRead;
    EXPECT_EQ(g.Read<float>(entry), c.applied ? 0.0f : 7.0f);
    EXPECT_EQ(g.Read<float>(entry + 4), c.applied ? 1.0f : 7.0f);
    EXPECT_EQ(g.Read<float>(entry + 8), c.applied ? zero : 7.0f);
    EXPECT_EQ(g.Read<float>(entry + 16), snapped ? 0.0f : 7.0f);
    EXPECT_EQ(g.Read<float>(entry + 20), snapped ? 1.0f : 7.0f);
    EXPECT_EQ(g.Read<u16>(entry + 24), c.applied ? 0x1 : 0x5);
  }
}

TEST_F(TargetEntryTest, AClosedChannelOrNoModeSyncsOnlyTheBase) {
  g.Write<u32>(writer.target + 136, Counted({1, 0}));
  g.Write<u32>(writer.target + 128, Counted({1, 0}));
  for (const SyncFunction sync : {&flow::SyncTwoEntryTargets, &flow::SyncOneEntryTarget}) {
    Run(sync, writer, sync_mode::kWrite, 0);
    EXPECT_EQ(Cursor(), 2) << "the base's presence and on bits";
  }
  calls.clear();
  Run(&flow::SyncRefAndChannel, writer, 0, 1);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TargetEntryTest, ACutStreamReadsOffWithoutReadingPastItsData) {
  // The base's presence bit is the last bit of the one-byte capacity, the on
  // bit the first past it; the byte past the data has every bit set.
  SetOn(reader, true);
  g.Write<u8>(g.Read<u32>(stream), 0xFF);
  g.Write<u8>(g.Read<u32>(stream) + 1, 0xFF);
  g.Write<s32>(stream + 4, 1);
  testing::ResetContext(g, context, stream, sync_mode::kRead, 0, 0);
  g.Write<s32>(stream + 8, 7);
  flow::TargetBaseSync(g, reader.object, context);
  EXPECT_FALSE(On(reader)) << "a bit past the data reads 0";
  EXPECT_EQ(Cursor(), 9);
}

}  // namespace
}  // namespace corvale::guest::script
