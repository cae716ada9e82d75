#pragma once

// The fixture of the audio and movie tests: a kernel over the guest memory
// with a temporary game folder mounted as "game", a scripted performance
// counter, the title's audio constants, and fakes for the neighbours whose
// bodies live elsewhere (the submix channel reset, the notification list,
// the level-modifier type test, the stream heap's arena).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>


#include "guest/console/audio_library.h"
#include "guest/console/platform.h"
#include "guest/core/objects.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/audio.h"
#include "runtime/base/testing/files.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::platform::testing {

namespace fs = std::filesystem;
namespace audio = console::audio;
using guest::testing::FakeFunction;

inline std::atomic<u64> g_counter{0};
inline u64 ScriptedCounter() { return g_counter.load(); }

class AudioFixture : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kModifierType = 0x40F00000;

  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    previous_counter = console::SetPerformanceCounterSource(&ScriptedCounter);
    g_counter = 1000;
    audio::Reset();
    // A folder of its own for each test: a process id names no folder
    // uniquely where the system hands the same id out again (wine does).
    folder = qel::testing::MakeUniqueFolder(fs::temp_directory_path(), "corvale-platform-audio-");
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));

    env.PutTitle<double>(guest::core::title::kPitchBase, 2.0);
    env.PutTitle<float>(guest::platform::title::kMinFrequencyRatio, 0.25f);
    env.PutTitle<float>(guest::core::title::kFloatFour, 4.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitleText(guest::core::title::kEmptyText, "");

    channel_reset = &env.FakeAt(AddressOf(guest::world::routine::SoundChannelReset), "submix channel reset");
    notification = &env.FakeAt(AddressOf(guest::core::routine::AddNotificationHandler), "add notification handler");
    env.FakeAt(AddressOf(guest::render::routine::Class782GetType), "Class782 type").Returns(kModifierType);
    env.FakeAt(core::address::kIsKindOf, "is kind of").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == kModifierType && modifiers.count(c.r3.u32) ? 1 : 0;
    });
    // The effect area's slot tables and the render objects' release of them:
    // the voice count of 4 + 120 records and a table word, set and cleared.
    slot_tables = &env.FakeAt(AddressOf(guest::effects::routine::InitSlotTables), "slot tables").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(guest::core::title::kVoiceCount, 124);
      g.Write<u32>(guest::core::title::kSlotTable, kSlotTableBlock);
      c.r3.u64 = 1;
    });
    entry_table_release = &env.FakeAt(AddressOf(guest::render::routine::ReleaseEntryTable), "entry table release").Does([this](PPCContext&, u8*) {
      calls_at_entry_table_release = audio::CallLog().size();
      g.Write<u32>(guest::core::title::kSlotTable, 0);
    });
    arena_alloc = &env.AddFake("arena alloc");
    arena_free = &env.AddFake("arena free");
    arena = Object({{core::kArenaSlotAlloc, arena_alloc->address()}, {core::kArenaSlotFree, arena_free->address()}});
    g.Write<u32>(guest::core::title::kStreamSet + StreamSetLayout::kArena, arena);
    arena_alloc->Returns(env.Alloc(StreamSetLayout::kBlockSize + 2048));
  }
  void TearDown() override {
    kernel.reset();
    console::SetPerformanceCounterSource(previous_counter);
    qel::testing::RemoveTestFolder(folder);
  }

  // An object whose table sends the listed slots to the given addresses.
  u32 Object(std::initializer_list<std::pair<u32, u32>> slots) {
    const u32 object = env.Alloc(64);
    const u32 table = env.Alloc(4 * 32);
    for (const auto& [slot, target] : slots) g.Write<u32>(table + 4 * slot, target);
    g.Write<u32>(object, table);
    return object;
  }
  // A level modifier (a Class782 to the type test) with a level offset.
  u32 Modifier(float offset = 0) {
    const u32 object = env.Alloc(136);
    g.Write<float>(object + kModifierLevelOffset, offset);
    modifiers.insert(object);
    return object;
  }
  // Starts the audio engine; the slot tables' set-up counts 4 + 120 voice
  // records.
  void StartAudio() {
    ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::InitAudio)), 1u);
  }
  u32 Engine() { return g.Read<u32>(guest::core::title::kAudioEngine); }
  u32 SubmixVoice(u32 k) { return g.Read<u32>(guest::core::title::kSubmixEntries + SubmixEntry::kSize * k); }
  static u32 Bits(float f) { return std::bit_cast<u32>(f); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  console::CounterSource previous_counter = nullptr;
  fs::path folder;
  std::set<u32> modifiers;
  static constexpr u32 kSlotTableBlock = 0x41220000;
  FakeFunction* slot_tables = nullptr;
  FakeFunction* entry_table_release = nullptr;
  size_t calls_at_entry_table_release = 0;
  FakeFunction* channel_reset = nullptr;
  FakeFunction* notification = nullptr;
  FakeFunction* arena_alloc = nullptr;
  FakeFunction* arena_free = nullptr;
  u32 arena = 0;
};

}  // namespace corvale::guest::platform::testing
