// Audio start-up and release, and the effect chains of the submix entries.
#include <bit>
#include <string>
#include <vector>

#include "guest/platform/tests/audio_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform::testing {
namespace {

using AudioStartTest = AudioFixture;

// Drops the arguments, so that a stretch of the log can be compared by call order alone.
std::vector<std::string> Names(const std::vector<audio::AudioCall>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.name);
  return names;
}

TEST_F(AudioStartTest, InitAudioMakesTheEngineMasteringAndTenSubmixVoices) {
  // Marks a word in the first and the last of the 124 records the set-up fake counts (20 bytes
  // each, index 123 the last), so that a clear that stops short at either end shows up below.
  g.Write<u32>(guest::platform::title::kVoiceTable + 8, 0xFF);
  g.Write<u32>(guest::platform::title::kVoiceTable + 20 * 123 + 8, 0xFF);
  StartAudio();
  const u32 engine = Engine();
  ASSERT_NE(engine, 0u);
  const auto log = audio::CallLog();
  // One engine, one mastering voice, ten submix voices and one query: 1 + 1 + 10 + 1. The submix
  // calls therefore sit at log[2] to log[11] and the query at log[12].
  ASSERT_EQ(log.size(), 13u);
  EXPECT_EQ(log[0], (audio::AudioCall{"AudioCreateEngine", {guest::core::title::kAudioEngine, 0, 16}}));
  EXPECT_EQ(log[1],
            (audio::AudioCall{"AudioEngine::CreateMasteringVoice", {engine, guest::core::title::kMasteringVoice, 6, 48000, 0, 0, 0}}));
  for (u32 k = 0; k < 10; ++k) {
    // Submix entries are 44 bytes apart and channel records 80, so voice 3 is stored 132 bytes
    // into the entries and its channel record lies 240 bytes into the other table.
    EXPECT_EQ(log[2 + k], (audio::AudioCall{"AudioEngine::CreateSubmixVoice",
                                            {engine, guest::core::title::kSubmixEntries + 44 * k, 6, 48000, 0, 1, 0, 0}}))
        << k;
    EXPECT_NE(SubmixVoice(k), 0u);
    EXPECT_EQ(channel_reset->calls().at(k).r[0], guest::core::title::kSubmixChannelRecords + 80 * k);
  }
  EXPECT_EQ(log[12], (audio::AudioCall{"PlatformAudioQuery", {guest::core::title::kAudioQueryRecord, 0}}));
  ASSERT_EQ(notification->calls().size(), 1u);
  EXPECT_EQ(notification->calls()[0].r[0], 0xA000003u);
  EXPECT_EQ(notification->calls()[0].r[1], AddressOf(guest::objects::routine::SetAudioInitWord));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kVoiceTable + 8), 0u) << "voice records cleared";
  ASSERT_EQ(slot_tables->calls().size(), 1u) << "the slot tables are set up once";
  EXPECT_EQ(slot_tables->calls()[0].r[0], 0u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kVoiceTable + 20 * 123 + 8), 0u) << "as many records as the set-up counts";
}

// Through its own address: each channel record is reset just before its
// submix voice is made, and the first failed voice ends the loop.
TEST_F(AudioStartTest, CreateSubmixVoicesResetsEachChannelBeforeItsVoiceAndStopsAtAFailure) {
  // The routine is called directly below, so the engine it makes voices on has to exist first.
  // This start also leaves ten calls in the reset fake's list.
  StartAudio();
  std::vector<size_t> voices_before_reset;
  // Notes at each reset how many voice creations are already logged. If the k-th reset sees
  // exactly k of them, each reset falls between the voice before it and its own.
  channel_reset->Does([&](PPCContext&, u8*) {
    voices_before_reset.push_back(audio::CallsNamed("AudioEngine::CreateSubmixVoice").size());
  });
  for (const u32 failing : {10u, 0u, 3u, 9u}) {  // 10: none fails
    // The fake's call list grows over all rounds and is not cleared with the audio log, so each
    // round reads its own resets from this offset on. The first round starts at 10.
    const size_t resets = channel_reset->calls().size();
    audio::ClearCallLog();
    voices_before_reset.clear();
    if (failing < 10) audio::FailCall("AudioEngine::CreateSubmixVoice", failing);
    // Occurrences count from zero and the failing call is logged too: failing at 3 means three
    // voices made and a fourth attempted, so four calls and four resets.
    const size_t made = failing < 10 ? failing + 1 : 10;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::CreateSubmixVoices)), failing < 10 ? 0u : 1u) << failing;
    ASSERT_EQ(audio::CallsNamed("AudioEngine::CreateSubmixVoice").size(), made) << failing;
    ASSERT_EQ(voices_before_reset.size(), made) << failing;
    for (size_t k = 0; k < made; ++k) {
      EXPECT_EQ(voices_before_reset[k], k) << failing;
      EXPECT_EQ(channel_reset->calls()[resets + k].r[0], guest::core::title::kSubmixChannelRecords + 80 * k) << failing;
    }
  }

  // The start-up calls whatever is bound at the address.
  auto& submix = env.FakeAt(AddressOf(guest::platform::routine::CreateSubmixVoices), "submix voices").Returns(0);
  // The bound fake reports 0, which start-up must take as a failure: it returns 0 itself and never
  // gets to the audio query. The empty submix log shows that the real loop did not run behind the
  // fake.
  audio::ClearCallLog();
  g.Write<u32>(guest::core::title::kAudioEngine, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::InitAudio)), 0u);
  EXPECT_EQ(submix.calls().size(), 1u);
  EXPECT_TRUE(audio::CallsNamed("AudioEngine::CreateSubmixVoice").empty());
  EXPECT_TRUE(audio::CallsNamed("PlatformAudioQuery").empty());
}

TEST_F(AudioStartTest, InitAudioStopsAtTheFirstFailedCreation) {
  // The last field counts the submix creations logged, including the one that fails, so it is the
  // occurrence plus one for the submix rows and 0 where start-up ends earlier.
  struct Case {
    const char* failing;
    u32 occurrence;
    u32 submix_calls;
  };
  const Case cases[] = {
      {"AudioCreateEngine", 0, 0},
      {"AudioEngine::CreateMasteringVoice", 0, 0},
      {"AudioEngine::CreateSubmixVoice", 0, 1},
      {"AudioEngine::CreateSubmixVoice", 4, 5},
      {"AudioEngine::CreateSubmixVoice", 9, 10},
  };
  for (const Case& c : cases) {
    audio::ClearCallLog();
    // Clears the voice words and the engine word the previous row left behind, so that what is
    // read after the call comes from this row.
    for (u32 k = 0; k < 10; ++k) g.Write<u32>(guest::core::title::kSubmixEntries + 44 * k, 0);
    g.Write<u32>(guest::core::title::kAudioEngine, 0);
    audio::FailCall(c.failing, c.occurrence);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::InitAudio)), 0u) << c.failing << " " << c.occurrence;
    EXPECT_EQ(audio::CallsNamed("AudioEngine::CreateSubmixVoice").size(), c.submix_calls) << c.failing;
    EXPECT_TRUE(audio::CallsNamed("PlatformAudioQuery").empty()) << c.failing;
    // Rows that never reach a submix voice are left out: the first has no engine to find, and 0 -
    // 1 would wrap to a huge entry index.
    if (c.submix_calls > 0) {
      EXPECT_NE(Engine(), 0u) << "nothing made before the failure is undone";
      EXPECT_EQ(SubmixVoice(c.submix_calls - 1), 0u) << "the failed entry stays empty";
    }
  }
  // Checked once for all rows: the handler is not registered by any start-up that fails.
  EXPECT_TRUE(notification->calls().empty());
}

TEST_F(AudioStartTest, StreamBuffersAreCarvedFromOneAlignedBlock) {
  struct Case {
    u32 block;
    u32 base;
  };
  // The buffers start at the next multiple of 2048. 0x40001000 is one already and stays, while
  // 0x40000001 moves up by 0x7FF to 0x40000800.
  for (const Case& c : {Case{0x40001000, 0x40001000}, Case{0x40000001, 0x40000800}}) {
    arena_alloc->Returns(c.block);
    const u32 set = guest::core::title::kStreamSet;
    EXPECT_EQ(StreamSet::AllocateBuffers(g, set), 1u);
    // Four workers with five buffers of 0x8000 bytes need 0xA0000; the further 0x800 leaves room
    // for moving the start up to the boundary.
    EXPECT_EQ(arena_alloc->calls().back().r[1], 0xA0800u);
    // The address kept is the one the arena returned, not the rounded one, because the release
    // hands this word back to the arena's free.
    EXPECT_EQ(g.Read<u32>(set + StreamSetLayout::kBufferBlock), c.block);
    for (u32 k = 0; k < 4; ++k) {
      // Workers are 896 bytes apart and take voice records downwards from 143. Worker 2 gets index
      // 141, whose record lies 20 * 141 = 2820 bytes into the table.
      const u32 worker = set + 896 * k;
      EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kVoiceIndex), 143 - k);
      EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kVoiceRecord), guest::platform::title::kVoiceTable + 20 * (143 - k));
      for (u32 i = 0; i < 5; ++i) {
        // Five buffers of 0x8000 make 0x28000 per worker, so buffer 2 of worker 1 starts at
        // 0x28000 + 0x10000 = 0x38000 from the base.
        EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kBuffers + 4 * i), c.base + 0x28000 * k + 0x8000 * i);
      }
    }
    // The very last buffer starts at 0x98000 and ends at 0xA0000. Even with the start moved by
    // 0x7FF it ends at 0xA07FF, inside the 0xA0800 asked for.
    EXPECT_EQ(g.Read<u32>(set + 896 * 3 + StreamWorker::kBuffers + 16), c.base + 0x78000 + 0x20000);
  }
}

TEST_F(AudioStartTest, ReleaseAudioFreesTheBuffersThenStopsAndReleasesTheEngine) {
  StartAudio();
  // Both words are read before the release, which sets them to zero; the checks below need the old
  // values.
  const u32 engine = Engine();
  const u32 block = g.Read<u32>(guest::core::title::kStreamSet + StreamSetLayout::kBufferBlock);
  const u32 heap = env.Alloc(64);
  // The free goes through the heap that the lookup returns: its word at 40 leads to the arena, and
  // the arena's table leads to the fake.
  g.Write<u32>(heap + 40, arena);
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(heap);
  size_t calls_at_free = 0;
  // Takes the log's length at the moment of the free. If it still equals the length before the
  // release, neither engine call had been made by then.
  arena_free->Does([&](PPCContext&, u8*) { calls_at_free = audio::CallLog().size(); });
  const size_t before = audio::CallLog().size();

  env.Call(AddressOf(guest::platform::routine::ReleaseAudio));
  ASSERT_EQ(arena_free->calls().size(), 1u);
  EXPECT_EQ(arena_free->calls()[0].r[1], block);
  EXPECT_EQ(calls_at_free, before) << "the buffers are freed first";
  const auto log = audio::CallLog();
  // Only the calls added since the release began are compared, which leaves the start-up calls
  // out.
  EXPECT_EQ(Names({log.begin() + static_cast<long>(before), log.end()}),
            (std::vector<std::string>{"AudioEngine::Stop", "AudioEngine::Release"}));
  EXPECT_EQ(log.back().args, std::vector<u32>{engine});
  EXPECT_EQ(Engine(), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kStreamSet + StreamSetLayout::kBufferBlock), 0u);
  ASSERT_EQ(entry_table_release->calls().size(), 1u);
  EXPECT_EQ(calls_at_entry_table_release, log.size()) << "the slot table goes after the engine";
}

TEST_F(AudioStartTest, ReleaseAudioWithoutAnEngineCallsNothingThroughIt) {
  // Nothing started the audio here, so the engine word is zero. The release has to test it before
  // calling through it, or the call would go through a null object.
  ASSERT_EQ(Engine(), 0u);
  const size_t before = audio::CallLog().size();
  env.Call(AddressOf(guest::platform::routine::ReleaseAudio));
  EXPECT_EQ(audio::CallLog().size(), before);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(AudioStartTest, SourceVoiceReplacesTheOldVoiceAndKeepsTheChannelCount) {
  StartAudio();
  const u32 holder = env.Alloc(20);
  const u32 format = env.Alloc(52);
  // The half word at 2 is the channel count, which comes back in the upper half of the holder's
  // word at 12: 2 << 16.
  g.Write<u16>(format + 2, 2);
  g.Write<u32>(format + 4, 44100);
  env.PutTitle<float>(guest::core::title::kFloatFour, 4.0f);
  ASSERT_EQ(SoundVoice::Create(g, holder, 0, format), 0);
  const u32 first = g.Read<u32>(holder + 4);
  // Soils the word so that the second creation is seen to set it back to zero.
  g.Write<u32>(holder + 16, 3);
  ASSERT_EQ(SoundVoice::Create(g, holder, 1, format), 0);
  // The second creation overwrites the word at 4, so the old voice can only be recognised by the
  // value saved above.
  EXPECT_EQ(audio::CallsNamed("Voice::Destroy").at(0).args, std::vector<u32>{first});
  EXPECT_EQ(g.Read<u32>(holder + 12), 2u << 16);
  EXPECT_EQ(g.Read<u32>(holder + 16), 0u);
  EXPECT_EQ(g.Read<u32>(holder + 8), 0x20u);
  const auto created = audio::CallsNamed("AudioEngine::CreateSourceVoice");
  ASSERT_EQ(created.size(), 2u);
  // The engine writes the new voice straight into holder + 4. The fourth argument follows the flag
  // passed to Create: 8 for 0 here, 16 for 1 in the second call.
  EXPECT_EQ(created[0].args, (std::vector<u32>{Engine(), holder + 4, format, 8, Bits(4.0f), holder, 0, 0}));
  EXPECT_EQ(created[1].args[3], 16u) << "the alternate flag";
  EXPECT_EQ(audio::LiveVoiceCount(), 1u + 10u + 1u) << "mastering, ten submixes and the one source voice";
}

// ---------------------------------------------------------------------------
// Effect chains

class EffectChainTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    // The block's first word names the element whose parameters fill it.
    env.FakeAt(AddressOf(guest::objects::routine::BuildNativeReverbParameters), "fill block").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r4.u32, c.r3.u32);
    });
    // Comes after the base set-up, which binds the fakes that start-up runs into. The log is then
    // cleared so that the tests count only the calls of the effect chains.
    StartAudio();
    audio::ClearCallLog();
  }
  // Lays the list out as guest words. The count is passed separately by the caller; the spare word
  // keeps the allocation above zero bytes for an empty list.
  u32 Elements(const std::vector<u32>& list) {
    const u32 elements = env.Alloc(4 * static_cast<u32>(list.size()) + 4);
    for (size_t i = 0; i < list.size(); ++i) g.Write<u32>(elements + 4 * static_cast<u32>(i), list[i]);
    return elements;
  }
  // An entry holds its submix voice at 0, the effect voice at 8 and eight effect words from 12 on,
  // which fill its 44 bytes exactly.
  u32 EffectVoice(u32 k) { return g.Read<u32>(guest::core::title::kSubmixEntries + 44 * k + 8); }
};

TEST_F(EffectChainTest, OnlyLevelModifiersBecomeEffects) {
  // Plain objects that are not in the fixture's modifier set, so the type test answers 0 for both.
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  ApplyEffectChain(g, 2, 2, Elements({a, b}));
  EXPECT_NE(EffectVoice(2), 0u) << "the effect voice is made on demand";
  EXPECT_TRUE(audio::CallsNamed("AudioCreateEffect").empty());
  EXPECT_TRUE(audio::CallsNamed("Voice::SetEffectChain").empty());
  EXPECT_TRUE(audio::CallsNamed("Voice::SetEffectParameters").empty());

  // The effect groups reach it at its guest address.
  const u32 m = Modifier();
  env.Call(AddressOf(guest::platform::routine::BuildEffectChain), 3u, 3u, Elements({a, m, b}));
  const u32 voice = EffectVoice(3);
  const auto chain = audio::CallsNamed("Voice::SetEffectChain");
  ASSERT_EQ(chain.size(), 1u);
  const u32 effect = g.Read<u32>(guest::core::title::kSubmixEntries + 44 * 3 + 12);
  EXPECT_EQ(chain[0].args, (std::vector<u32>{voice, 1, effect}));
  EXPECT_EQ(audio::CallsNamed("AudioCreateEffect").at(0).args.at(1), 1u);
  const auto parameters = audio::CallsNamed("Voice::SetEffectParameters");
  ASSERT_EQ(parameters.size(), 1u);
  // The modifier is second in the list but sends to index 0, since elements that are not modifiers
  // take no index. The fifth value is the block's first word, where the fill fake left the
  // element's address.
  EXPECT_EQ((std::vector<u32>{parameters[0].args.begin(), parameters[0].args.begin() + 5}),
            (std::vector<u32>{voice, 0, 52, 0, m}));
}

TEST_F(EffectChainTest, NineModifiersMakeEightEffects) {
  std::vector<u32> list;
  for (int i = 0; i < 9; ++i) list.push_back(Modifier());
  // A ninth effect would go to 12 + 4 * 8 = 44, which is the first word of the next entry, so this
  // word tells whether the limit holds.
  const u32 sentinel = guest::core::title::kSubmixEntries + 44 * 5;  // the next entry's submix voice
  const u32 next_voice = g.Read<u32>(sentinel);
  ApplyEffectChain(g, 4, 9, Elements(list));
  EXPECT_EQ(audio::CallsNamed("AudioCreateEffect").size(), 8u);
  EXPECT_EQ(audio::CallsNamed("Voice::SetEffectChain").at(0).args.at(1), 8u);
  const auto parameters = audio::CallsNamed("Voice::SetEffectParameters");
  ASSERT_EQ(parameters.size(), 8u);
  EXPECT_EQ(parameters[7].args[1], 7u);
  // The last set sent belongs to the eighth modifier: the surplus one is dropped from the end of
  // the list.
  EXPECT_EQ(parameters[7].args[4], list[7]);
  EXPECT_EQ(g.Read<u32>(sentinel), next_voice) << "nothing written past the entry's eight effects";
}

TEST_F(EffectChainTest, AFailedEffectKeepsTheParameterIndexOfEveryModifier) {
  const u32 m1 = Modifier(), m2 = Modifier();
  audio::FailCall("AudioCreateEffect", 0);
  ApplyEffectChain(g, 1, 2, Elements({m1, m2}));
  EXPECT_EQ(audio::CallsNamed("Voice::SetEffectChain").at(0).args.at(1), 1u);
  const auto parameters = audio::CallsNamed("Voice::SetEffectParameters");
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[1].args[1], 1u) << "the second modifier sends to index 1";
  EXPECT_EQ(parameters[1].args[4], m2);

  audio::ClearCallLog();
  // The same modifiers produced calls for entry 1, so the empty log shows that the index is tested
  // before anything is made.
  ApplyEffectChain(g, 10, 2, Elements({m1, m2}));
  EXPECT_TRUE(audio::CallLog().empty()) << "an entry index outside 0..9 does nothing";
}

}  // namespace
}  // namespace corvale::guest::platform::testing
