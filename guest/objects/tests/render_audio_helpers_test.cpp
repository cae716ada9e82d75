/*
 * Checks render and audio helpers by giving them objects whose virtual calls land in recording
 * fakes. Object builds a function table for a named object; a call through it adds one entry to
 * log and one to calls, then runs slot_action if the test has set one. Tests compare log for the
 * order of calls, calls for the arguments and guest memory for the results. Helpers that make no
 * virtual calls are checked through guest memory or through fakes placed at fixed routine
 * addresses.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using guest::testing::FakeFunction;

// Objects whose virtual slots are recording fakes that log "<object> <slot>".
class HelpersTest : public guest::testing::GuestTest {
 protected:
  // An object at a scratch address whose table sends every slot to a logging fake.
  u32 Object(const std::string& name) {
    const u32 object = env.Alloc(64);
    // Tables lie 0x100 apart and 20 slots take 0x50 bytes, so they do not overlap. The count is
    // taken before the name is added, so the first object gets 0x82004000.
    const u32 table = 0x82004000 + 0x100 * static_cast<u32>(names_.size());
    names_.push_back(name);
    std::vector<u32> slots;
    for (u32 slot = 0; slot < 20; ++slot) {
      FakeFunction& fake = SlotFake(slot);
      slots.push_back(fake.address());
    }
    for (u32 slot = 0; slot < 20; ++slot) env.PutTitle<u32>(table + 4 * slot, slots[slot]);
    // The first word of the object leads to its table, which is what a virtual call loads.
    g.Write<u32>(object, table);
    objects_.push_back(object);
    return object;
  }
  // Makes the fake for a slot on first use and then shares it among all objects. Because of this
  // sharing the fake must find out from r3 which object was called.
  FakeFunction& SlotFake(u32 slot) {
    if (slot_fakes_.size() <= slot) slot_fakes_.resize(slot + 1, nullptr);
    if (slot_fakes_[slot] == nullptr) {
      slot_fakes_[slot] = &env.AddFake("slot " + std::to_string(slot));
      // The slot is captured by value because the fake runs long after this call has returned.
      slot_fakes_[slot]->Does([this, slot](PPCContext& c, u8*) {
        // Stays "?" when r3 matches no known object, so a call on a wrong pointer shows up in the
        // log comparison.
        std::string name = "?";
        for (size_t i = 0; i < objects_.size(); ++i) {
          if (objects_[i] == c.r3.u32) name = names_[i];
        }
        log.push_back(name + " " + std::to_string(slot));
        // Index 0 is r3, the object itself, so the first real argument (r4) is at index 1 and r7
        // is at index 4.
        std::array<u64, 8> r;
        for (unsigned i = 0; i < 8; ++i) r[i] = c.Gpr(3 + i).u64;
        calls.push_back(r);
        // Runs during the call, so a test can store a result through a guest pointer or read data
        // that exists only while the call lasts.
        if (slot_action) slot_action(c, slot);
      });
    }
    return *slot_fakes_[slot];
  }

  // Entry i here and entry i of calls describe the same call. Neither is cleared within a test, so
  // later steps look at later indexes or at the total size.
  std::vector<std::string> log;
  std::vector<std::array<u64, 8>> calls;
  std::function<void(PPCContext&, u32)> slot_action;

 private:
  // Runs parallel to objects_: the same index gives an object's name and its address.
  std::vector<std::string> names_;
  std::vector<u32> objects_;
  std::vector<FakeFunction*> slot_fakes_;
};

TEST_F(HelpersTest, EdramTileCountAndFindSegment) {
  // The counts fit tiles of 80 by 16 pixels with both sides rounded up: 1280x720 gives 16 x 45 =
  // 720, and 1x1 still takes one tile. Mode 1 doubles the count, mode 2 quadruples it and -1 acts
  // like 0. Format 21 (here with 0x40 set), 32 and 37 need twice the tiles of 6 and 22: 640x480 is
  // 8 x 30 = 240, or 480.
  struct Tiles {
    u32 width, height, format;
    s32 mode;
    u32 tiles;
  } tiles[] = {
      {1280, 720, 6, 0, 720},  {1280, 720, 6, 2, 2880}, {1280, 720, 6, 1, 1440}, {1280, 720, 6, -1, 720},
      {1280, 720, 0x40 | 21, 0, 1440}, {640, 480, 32, 0, 480}, {640, 480, 37, 0, 480}, {640, 480, 22, 0, 240},
      {1, 1, 6, 0, 1}, {0, 0, 6, 0, 0},
  };
  for (const Tiles& t : tiles) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::EdramTileCount), t.width, t.height, t.format, t.mode), t.tiles)
        << t.width << "x" << t.height << " format " << t.format << " mode " << t.mode;
  }

  // The table holds the running end of each segment, not its length. 25 lies between 20 and 30, so
  // it is at offset 5 of segment 2, and 10 is already the start of segment 1.
  const u32 table = env.Alloc(12), out = env.Alloc(8);
  g.Write<u32>(table, 10);
  g.Write<u32>(table + 4, 20);
  g.Write<u32>(table + 8, 30);
  struct Segment {
    u32 value, count, index, offset;
  } segments[] = {{5, 3, 0, 5}, {25, 3, 2, 5}, {30, 3, 0, 0}, {10, 3, 1, 0}, {0xFFFFFFFF, 3, 0, 0}, {5, 0, 0, 0}};
  for (const Segment& s : segments) {
    SCOPED_TRACE(s.value);
    // Nonzero beforehand, because a value past the last end, or an empty table, must store 0 in
    // both outputs and not leave them alone.
    g.Write<u32>(out, 0x5555);
    g.Write<u32>(out + 4, 0x5555);
    env.Call(AddressOf(guest::objects::routine::FindSegment), s.value, table, s.count, out, out + 4);
    EXPECT_EQ(g.Read<u32>(out), s.index);
    EXPECT_EQ(g.Read<u32>(out + 4), s.offset);
  }
}

TEST_F(HelpersTest, ReleaseBindingSlotsUnbindsAndReleasesEachBoundObject) {
  const u32 owner = Object("owner"), first = Object("first"), second = Object("second");
  // Records are 44 bytes long: the owner is at offset 8, and eight bound objects fill offsets 12
  // to 43.
  const u32 record = guest::core::title::kSubmixEntries + 44 * 3;
  g.Write<u32>(record + 8, owner);
  env.Call(AddressOf(guest::objects::routine::ReleaseBindingSlots), 3u);
  EXPECT_TRUE(log.empty()) << "no bound objects: nothing is called";
  g.Write<u32>(record + 12 + 4 * 1, first);
  g.Write<u32>(record + 12 + 4 * 6, second);
  env.Call(AddressOf(guest::objects::routine::ReleaseBindingSlots), 3u);
  // Each bound object is first unbound through its owner and only then released, in ascending slot
  // order. Empty slots cause no calls.
  EXPECT_EQ(log, (std::vector<std::string>{"owner 4", "first 2", "owner 4", "second 2"}));
  // In the owner's calls r4 is the slot index and r5 is 0 in place of an object.
  EXPECT_EQ(calls[0][1], 1u);
  EXPECT_EQ(calls[2][1], 6u);
  EXPECT_EQ(calls[2][2], 0u);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(record + 12 + 4 * i), 0u);
}

TEST_F(HelpersTest, UploadScaledColumnsGathersColumnsAndCapsTheRows) {
  const u32 device = Object("device");
  const u32 object = env.Alloc(16), source = env.Alloc(200);
  g.Write<u32>(object + 4, device);
  for (u32 r = 0; r < 8; ++r) {
    // Each level spells out its place, 10 x row + column, so a wrong order is visible in the
    // uploaded numbers.
    for (u32 c = 0; c < 6; ++c) g.Write<float>(source + 12 + 24 * r + 4 * c, static_cast<float>(10 * r + c));
  }
  // Must come after the loop, whose row 6 covers offsets 156 to 179 and would overwrite this word.
  // The levels proper are the six rows before offset 156.
  g.Write<u32>(source + 156 + 4 * 2, 5);  // slot 2 uses binding record 5
  g.Write<u32>(guest::core::title::kSubmixEntries + 44 * 5, 0xB0B0);
  std::vector<float> uploaded;
  // Copies the levels while the call is running, because the buffer they are in belongs to the
  // routine's own stack frame.
  slot_action = [&](PPCContext& c, u32) {
    uploaded.clear();
    for (u32 i = 0; i < c.r5.u32 * c.r6.u32; ++i) uploaded.push_back(g.Read<float>(c.r7.u32 + 4 * i));
  };
  g.Write<u32>(object + 12, 2u << 16);  // the channel count in the word's upper half
  env.Call(AddressOf(guest::objects::routine::UploadScaledColumns), object, source, 2u, 0.5f);
  ASSERT_EQ(log, (std::vector<std::string>{"device 14"}));
  EXPECT_EQ(calls[0][1], 0xB0B0u);
  EXPECT_EQ(calls[0][2], 2u);
  EXPECT_EQ(calls[0][3], 6u);
  EXPECT_EQ(calls[0][5], 0u) << "the levels, then the operation set 0";
  // Columns follow one another, each with its rows scaled by 0.5: column 0 holds 0 and 10, giving
  // 0 and 5, and column 1 holds 1 and 11, giving 0.5 and 5.5.
  EXPECT_EQ(uploaded, (std::vector<float>{0, 5, 0.5f, 5.5f, 1, 6, 1.5f, 6.5f, 2, 7, 2.5f, 7.5f}));

  // Asks for eight rows. With six columns that would be 48 floats, while the cap leaves 36.
  g.Write<u32>(object + 12, 8u << 16);
  const u32 sentinel = ctx.r1.u32;  // the caller's frame starts right above the buffer
  g.Write<u32>(sentinel, 0x13579BDF);
  env.Call(AddressOf(guest::objects::routine::UploadScaledColumns), object, source, 2u, 1.0f);
  EXPECT_EQ(calls[1][2], 6u) << "eight rows are capped at six";
  ASSERT_EQ(uploaded.size(), 36u);
  EXPECT_EQ(uploaded[6], 1.0f) << "column 1 starts after six rows";
  // The last float is row 5 of column 5, or 10 x 5 + 5.
  EXPECT_EQ(uploaded[35], 55.0f);
  EXPECT_EQ(g.Read<u32>(sentinel), 0x13579BDFu) << "nothing written into the caller's frame";
}

TEST_F(HelpersTest, JobWorkersStartAndFinish) {
  FakeFunction& format = env.FakeAt(AddressOf(guest::core::routine::StrFormat256));
  // Workers lie 896 bytes apart; this is the one with index 2, so a search that looks only at the
  // first worker would not pass.
  const u32 worker = guest::core::title::kStreamSet + 896 * 2;
  const u32 job = env.Alloc(16), definition = env.Alloc(128), parameters = env.Alloc(184);
  g.Write<u32>(worker + 836, job);
  g.Write<u32>(job + 8, 0x10);
  g.Write<u8>(definition + 104, 0xAA);
  g.Write<u8>(definition + 105, 0xBB);
  // Each byte holds its own offset, and 184 offsets fit in a byte without repeating, so a shifted
  // copy would not match.
  for (u32 i = 0; i < 184; ++i) g.Write<u8>(parameters + i, static_cast<u8>(i));
  // Set beforehand so that the start has to clear it; finishing the job later sets it again.
  g.Write<u8>(worker + 562, 1);
  const u32 text = env.AddText("stream %d");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::JobWorkerStart), worker, text, 1234u, definition, parameters), job);
  ASSERT_EQ(format.calls().size(), 1u);
  EXPECT_EQ(format.calls()[0].r[0], worker + 36);
  EXPECT_EQ(format.calls()[0].r[1], text);
  EXPECT_EQ(format.calls()[0].r[2], 1234u);
  EXPECT_EQ(g.Read<u32>(worker + 296), 1234u);
  EXPECT_EQ(g.Read<u8>(worker + 292), 0xAA);
  EXPECT_EQ(g.Read<u8>(worker + 300), 0xBB);
  EXPECT_EQ(std::memcmp(g.Host(worker + 304), g.Host(parameters), 184), 0);
  EXPECT_EQ(g.Read<u8>(worker + 561), 1);
  EXPECT_EQ(g.Read<u8>(worker + 562), 0);
  // The start adds 0x01000000 and keeps the 0x10 that was there before.
  EXPECT_EQ(g.Read<u32>(job + 8), 0x01000010u);

  const u32 target = Object("target");
  const u32 holder = env.Alloc(8);
  // The holder names only the job. The worker is found because its word at offset 836 holds the
  // same job address.
  g.Write<u32>(holder + 4, job);
  g.Write<u32>(job + 4, target);
  env.Call(AddressOf(guest::objects::routine::FinishPendingJob), holder);
  EXPECT_EQ(g.Read<u8>(worker + 562), 1) << "the worker holding the job is done";
  EXPECT_EQ(log, (std::vector<std::string>{"target 16"}));
  EXPECT_EQ(g.Read<u32>(job + 4), 0u);
  EXPECT_EQ(g.Read<u32>(job + 8), 0u);
  // The job's words at offsets 4 and 8 are 0 by now, so a second finish must neither mark the
  // worker nor call the target again.
  g.Write<u8>(worker + 562, 0);
  env.Call(AddressOf(guest::objects::routine::FinishPendingJob), holder);
  EXPECT_EQ(g.Read<u8>(worker + 562), 0) << "a job not handed to a worker";
  EXPECT_EQ(log.size(), 1u);
  // With no job in the holder, the call has only to return.
  g.Write<u32>(holder + 4, 0);
  env.Call(AddressOf(guest::objects::routine::FinishPendingJob), holder);
}

TEST_F(HelpersTest, ThePoolIsDestroyedHeapFirstThenWorkersLastToFirst) {
  std::vector<std::string> order;
  // Replaces a destroy routine and logs its argument as an offset from the start of the pool. Four
  // workers of 896 bytes come first, so the heap is at 3584 and the last worker at 2688.
  const auto record = [&](const char* what, u32 address) {
    env.FakeAt(address).Does([&order, what](PPCContext& c, u8*) {
      order.push_back(what + std::string(" ") + std::to_string(c.r3.u32 - guest::core::title::kStreamSet));
    });
  };
  record("allocator", AddressOf(guest::core::routine::HeapArenaDestroy));
  record("heap", AddressOf(guest::core::routine::HeapDestroy));
  record("worker", AddressOf(guest::core::routine::WorkerThreadDestroy));
  env.Call(AddressOf(guest::objects::routine::DestroyJobWorkerPool), guest::core::title::kStreamSet);
  EXPECT_EQ(order, (std::vector<std::string>{"allocator 3740", "heap 3584", "worker 2688", "worker 1792",
                                             "worker 896", "worker 0"}));
  // HeapDestroy is a fake that writes nothing, so this word has to come from the pool's own code.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kStreamSet + 3584), guest::core::title::kLinearHeapVtable);
}

TEST_F(HelpersTest, TheReverbSubmixIsCreatedAndRoutedInOrder) {
  const u32 engine = Object("engine"), source = Object("source"), submix = Object("submix");
  const u32 output = Object("output");
  g.Write<u32>(guest::core::title::kAudioEngine, engine);
  g.Write<u32>(guest::core::title::kMasteringVoice, output);
  const u32 object = env.Alloc(16);
  g.Write<u32>(object, source);
  u32 sends_count = 0, sends_voice = 0;
  // Plays the engine and listens to the source. Slot 9 hands back the new voice through the
  // pointer in r4, and slot 1 passes a send list, a count followed by a pointer to the entries,
  // which is read here while the call still runs.
  slot_action = [&](PPCContext& c, u32 slot) {
    if (slot == 9) g.Write<u32>(c.r4.u32, submix);
    if (slot == 1) {
      sends_count = g.Read<u32>(c.r4.u32);
      sends_voice = g.Read<u32>(g.Read<u32>(c.r4.u32 + 4));
    }
  };
  env.Call(AddressOf(guest::objects::routine::CreateReverbSubmix), object);
  // The voice must exist before the source can send to it, and the source is connected before
  // levels are set on that route.
  EXPECT_EQ(log, (std::vector<std::string>{"engine 9", "source 1", "source 14", "submix 14"}));
  EXPECT_EQ(g.Read<u32>(object + 8), submix);
  // The result pointer is the object's own word at offset 8, so the voice is stored there by the
  // engine call itself.
  const std::array<u64, 8> create{engine, object + 8, 1, 48000, 0, 2, 0, 0};
  EXPECT_EQ(calls[0], create);
  EXPECT_EQ(sends_count, 1u);
  EXPECT_EQ(sends_voice, submix);
  // The two level calls mirror each other: 6 to 1 from the source into the submix, then 1 to 6
  // from the submix to the output, each with its own level table.
  EXPECT_EQ(calls[2][1], submix);
  EXPECT_EQ(calls[2][2], 6u);
  EXPECT_EQ(calls[2][3], 1u);
  EXPECT_EQ(calls[2][4], guest::objects::title::kSubmixLevels);
  EXPECT_EQ(calls[3][1], output);
  EXPECT_EQ(calls[3][2], 1u);
  EXPECT_EQ(calls[3][3], 6u);
  EXPECT_EQ(calls[3][4], guest::objects::title::kOutputLevels);

  env.Call(AddressOf(guest::objects::routine::CreateReverbSubmix), object);
  EXPECT_EQ(log.size(), 4u) << "a submix voice is there already";

  const u32 failing = env.Alloc(16);
  g.Write<u32>(failing, source);
  // Without the action slot 9 stores nothing, so the word at offset 8 stays 0. Only the engine
  // call is added to the four entries already logged.
  slot_action = nullptr;
  env.Call(AddressOf(guest::objects::routine::CreateReverbSubmix), failing);
  EXPECT_EQ(log.size(), 5u) << "no voice was made: nothing is routed";
}

// The published conversion, computed here in double from the formula.
TEST_F(HelpersTest, NativeReverbParametersFollowThePublishedConversion) {
  env.PutTitle<float>(guest::core::title::kCubeDepthBias, 100.0f);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 settings = env.Alloc(136), native = env.Alloc(64);
  struct Case {
    float room, room_hf, decay, ratio, reflections, reflections_delay, reverb, reverb_delay, diffusion, density, hf;
    // Expected native values.
    float main, main_hf, decay_out, reflections_gain, reverb_gain;
    // Delays go from seconds to whole milliseconds and are limited: 0.5 s is 500 but gives 299,
    // and 0.2 s is 200 but gives 84. A delay of 0 becomes 1 for the reflections but stays 0 for
    // the reverb.
    u32 reflections_ms;
    // Diffusion maps 0 to 100 onto 0 to 15 and drops the fraction, so 50 gives 7.5 and then 7.
    u8 reverb_ms, early_diffusion, low_eq, high_eq;
  } cases[] = {
      // ratio 0.5: 4 log10(0.5) = -1.204 -> -1 -> high gain 7.
      {-10.0f, -2.5f, 1.49f, 0.5f, -26.02f, 0.007f, 2.0f, 0.011f, 100.0f, 100.0f, 5000.0f,
       -10.0f, -2.5f, 1.49f, -26.02f, 2.0f, 7, 11, 15, 8, 7},
      // ratio 2: -4 log10(2) = -1.204 -> -1 -> low gain 7; decay scaled by the ratio.
      {0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.5f, 0.0f, 0.2f, 50.0f, 60.0f, 1000.0f,
       0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 299, 84, 7, 7, 8},
      // ratio 0.001: 4 log10 = -12 -> -8 -> gain 0; delays below one millisecond.
      {-100.0f, -100.0f, 0.1f, 0.001f, -100.0f, 0.0f, -100.0f, 0.0f, 0.0f, 0.0f, 20.0f,
       -100.0f, -100.0f, 0.1f, -100.0f, -100.0f, 1, 0, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    const float fields[] = {c.room, c.room_hf, c.decay, c.ratio, c.reflections, c.reflections_delay,
                            c.reverb, c.reverb_delay, c.diffusion, c.density, c.hf};
    // The eleven inputs are consecutive floats from offset 92 and end exactly at 136, the size of
    // the settings, so the order of fields must follow the guest layout.
    for (u32 i = 0; i < 11; ++i) g.Write<float>(settings + 92 + 4 * i, fields[i]);
    // Fills more than the routine may write, so that the word at offset 52 can show where it
    // stopped.
    std::memset(g.Host(native), 0xEE, 64);
    env.Call(AddressOf(guest::objects::routine::BuildNativeReverbParameters), settings, native);
    const auto& n = g.At<NativeReverb>(native);
    EXPECT_EQ(n.wet_dry_mix, 100.0f);
    // Levels are whole hundredths after the conversion to integers.
    EXPECT_EQ(n.room_filter_main, static_cast<float>(static_cast<int>(c.main * 100.0f)) / 100.0f);
    EXPECT_EQ(n.room_filter_hf, static_cast<float>(static_cast<int>(c.main_hf * 100.0f)) / 100.0f);
    EXPECT_EQ(n.reflections_gain, static_cast<float>(static_cast<int>(c.reflections_gain * 100.0f)) / 100.0f);
    EXPECT_EQ(n.reverb_gain, static_cast<float>(static_cast<int>(c.reverb_gain * 100.0f)) / 100.0f);
    // Allows a few units in the last place, because the decay can be a product: above a ratio of 1
    // it is multiplied by it, 1.0 x 2 = 2.0.
    EXPECT_FLOAT_EQ(n.decay_time, c.decay_out);
    EXPECT_EQ(n.reflections_delay, c.reflections_ms);
    EXPECT_EQ(n.reverb_delay, c.reverb_ms);
    EXPECT_EQ(n.early_diffusion, c.early_diffusion);
    // One diffusion setting feeds both the early and the late value.
    EXPECT_EQ(n.late_diffusion, c.early_diffusion);
    EXPECT_EQ(n.low_eq_gain, c.low_eq);
    EXPECT_EQ(n.high_eq_gain, c.high_eq);
    // The cutoffs, the rear delay and the positions are the same in all three cases, whatever the
    // settings hold.
    EXPECT_EQ(n.low_eq_cutoff, 4);
    EXPECT_EQ(n.high_eq_cutoff, 6);
    EXPECT_EQ(n.rear_delay, 5);
    EXPECT_EQ(n.position_left, 6);
    EXPECT_EQ(n.position_matrix_right, 27);
    EXPECT_EQ(n.density, c.density);
    EXPECT_EQ(n.room_filter_freq, c.hf);
    EXPECT_EQ(n.room_size, 100.0f);
    EXPECT_EQ(g.Read<u32>(native + 52), 0xEEEEEEEEu) << "52 bytes";
  }
}

}  // namespace
}  // namespace corvale::guest::objects
