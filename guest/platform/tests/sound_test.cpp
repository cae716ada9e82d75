// Sound playback, voice parameters and category volumes.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "guest/platform/tests/audio_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform::testing {
namespace {

// Plays one sound definition through the audio fixture. SetUp lays out the definition, its wave
// data, format and parameter block, and a test changes single fields before it plays. The results
// are read from the audio call log and from the voice records in guest memory.
class SoundTest : public AudioFixture {
 protected:
  // The low 16 bits, 7, are the entry in the handle table. The definition carries the same whole
  // value at +68, which is what the lookup compares.
  static constexpr u32 kHandle = 0x00010007;

  void SetUp() override {
    AudioFixture::SetUp();
    // Levels are the volumes themselves here, and gains the levels.
    env.FakeAt(AddressOf(guest::objects::routine::StoreLevelFromGain), "to level").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r3.u32, static_cast<float>(c.f[1]));
    });
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath), "gain").Does([this](PPCContext& c, u8*) {
      c.f[1] = g.Read<float>(c.r3.u32);
    });
    StartAudio();
    // Drops whatever starting the audio has logged, so that at(0) and size() in the tests count
    // from their own first call.
    audio::ClearCallLog();

    definition = env.Alloc(136);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), definition);
    g.Write<u32>(definition + 68, kHandle);
    handle_ref = env.Alloc(4);
    g.Write<u32>(handle_ref, kHandle);
    wave = env.Alloc(16);
    format = env.Alloc(52);
    g.Write<u32>(definition + SoundDefinition::kWaveData, wave);
    // Start times wrap at this length, so 13 becomes 3. At the sample rate of 1000 set below, a
    // start time of 3 is sample 3000.
    g.Write<u32>(definition + SoundDefinition::kLength, 10);
    g.Write<u32>(wave + WaveData::kFormat, format);
    g.Write<u32>(wave + WaveData::kBytes, 96000);
    g.Write<u32>(wave + WaveData::kData, 0x40200000);
    g.Write<u16>(format + WaveFormat::kChannels, 2);
    g.Write<u32>(format + WaveFormat::kSampleRate, 1000);
    g.Write<u32>(format + WaveFormat::kPlayLength, 48000);
    g.Write<u32>(format + WaveFormat::kLoopBegin, 100);
    g.Write<u32>(format + WaveFormat::kLoopLength, 4000);

    params = env.Alloc(SoundParams::kSize);
    g.Write<float>(params + SoundParams::kVolume, 0.5f);
    g.Write<float>(params + SoundParams::kPitch, 0.0f);
    for (u32 c = 0; c < 6; ++c) {
      // The level of source channel c for output o lies at +12 + 24c + 4o, and its value 10c + o +
      // 1 names its place: channel 1, output 3 is at +48 and holds 14.
      for (u32 o = 0; o < 6; ++o) g.Write<float>(params + 12 + 24 * c + 4 * o, static_cast<float>(10 * c + o + 1));
    }
    g.Write<u32>(params + SoundParams::kCategory, 2);
    // -1 is outside the categories 0 to 9, so both sends are off until a test sets one.
    g.Write<s32>(params + SoundParams::kSendA, -1);
    g.Write<s32>(params + SoundParams::kSendB, -1);
  }

  // Gives the address of the voice record used, or 0 if the sound was refused.
  u32 Play(u32 start_time) { return PlaySound(g, handle_ref, start_time, params); }
  // The one submitted buffer descriptor's nine words.
  std::vector<u32> Submitted() {
    const auto calls = audio::CallsNamed("Voice::SubmitBuffer");
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) return {};
    // Skips the call's first argument, which is not part of the descriptor.
    return {calls[0].args.begin() + 1, calls[0].args.begin() + 10};
  }
  // The matrix sent for one destination: the levels of source channels 0
  // and 1 for outputs 0..5, scaled by `factor`.
  std::vector<u32> Matrix(u32 record, u32 destination, float factor) {
    std::vector<u32> words{g.Read<u32>(record + 4), destination, 2, 6, 0};
    for (u32 o = 0; o < 6; ++o) {
      // The call takes the levels output by output, while the parameter block stores them channel
      // by channel, so the order is turned: 1, 11, 2, 12 and so on, times `factor`.
      for (u32 c = 0; c < 2; ++c) words.push_back(Bits(static_cast<float>(10 * c + o + 1) * factor));
    }
    return words;
  }

  u32 definition = 0, handle_ref = 0, wave = 0, format = 0, params = 0;
};

TEST_F(SoundTest, PitchBecomesALimitedFrequencyRatio) {
  struct Case {
    float pitch;
    float ratio;
  };
  // The ratio is 2 to the power of the pitch, held between 0.25 and 4: -3 would give 0.125 and 5
  // would give 32. NaN ends at the lower limit.
  const Case cases[] = {{0.0f, 1.0f},
                        {1.0f, 2.0f},
                        {-3.0f, 0.25f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.25f},
                        {5.0f, 4.0f},
                        {0.1f, static_cast<float>(std::pow(2.0, static_cast<double>(0.1f)))}};
  for (const Case& c : cases) {
    audio::ClearCallLog();
    // Clearing the word at +8 of the first record frees the voice taken by the case before, so the
    // next play gets the same record again.
    g.Write<u32>(guest::platform::title::kVoiceTable + 8, 0);
    g.Write<float>(params + SoundParams::kPitch, c.pitch);
    const u32 record = Play(0);
    ASSERT_EQ(record, guest::platform::title::kVoiceTable) << c.pitch;
    EXPECT_EQ(audio::CallsNamed("Voice::SetFrequencyRatio").at(0).args.at(1), Bits(c.ratio)) << c.pitch;
  }
}

TEST_F(SoundTest, OneShotBuffersStartOnA128SampleBoundary) {
  struct Case {
    const char* what;
    u32 start_time;
    u32 play_length;
    bool loop;
    std::vector<u32> descriptor;
  };
  // Words 3 and 4 are the first sample and the count. 1000 rounds down to 7 x 128 = 896, leaving
  // 48000 - 896 = 47104. With 1000 samples in all, 896 would leave just 104, less than one block,
  // so the start is a block earlier at 768 and 128 samples play. Time 13 means sample 3000,
  // rounded down to 23 x 128 = 2944.
  const Case cases[] = {
      {"from the start", 0, 48000, false, {0x40, 96000, 0x40200000, 0, 0, 0, 0, 0, 0}},
      // 1 x 1000 samples a second: sample 1000, rounded down to 896.
      {"from sample 1000", 1, 48000, false, {0x40, 96000, 0x40200000, 896, 47104, 0, 0, 0, 0}},
      {"a short remainder", 1, 1000, false, {0x40, 96000, 0x40200000, 768, 128, 0, 0, 0, 0}},
      {"looping ignores the start", 1, 48000, true, {0, 96000, 0x40200000, 0, 0, 100, 4000, 255, 0}},
      // 13 wraps to 3 in a sound 10 long.
      {"wrapped start", 13, 48000, false, {0x40, 96000, 0x40200000, 2944, 45056, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    audio::ClearCallLog();
    g.Write<u32>(guest::platform::title::kVoiceTable + 8, 0);
    g.Write<u32>(format + WaveFormat::kPlayLength, c.play_length);
    g.Write<u8>(definition + SoundDefinition::kLoop, c.loop ? 1 : 0);
    const u32 record = Play(c.start_time);
    ASSERT_EQ(record, guest::platform::title::kVoiceTable) << c.what;
    EXPECT_EQ(Submitted(), c.descriptor) << c.what;
    EXPECT_EQ(audio::CallsNamed("Voice::Start").size(), 1u) << c.what;
    // The bits of value 2 and 4 must both be set after a start, for looping and one-shot sounds
    // alike.
    EXPECT_EQ(g.Read<u32>(record + VoiceRecord::kFlags) & 6, 6u) << c.what;
  }
}

TEST_F(SoundTest, VoiceRoutingVolumeAndMatrices) {
  const u32 record = Play(0);
  ASSERT_NE(record, 0u);
  const u32 voice = g.Read<u32>(record + 4);
  EXPECT_EQ(audio::CallsNamed("Voice::SetOutputVoices").at(0).args, (std::vector<u32>{voice, 1, SubmixVoice(2)}));
  EXPECT_EQ(audio::CallsNamed("Voice::SetOutputMatrix").at(0).args, Matrix(record, SubmixVoice(2), 1.0f));
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args, (std::vector<u32>{voice, Bits(0.5f), 0}));

  // Send B alone: two outputs, and its matrix still goes as output 2.
  audio::ClearCallLog();
  // Send B's share is 0.5 x (1 - 0.25) = 0.375, the factor expected in its matrix. Send A is still
  // -1 and adds no output.
  g.Write<float>(params + SoundParams::kSendAmount, 0.5f);
  g.Write<float>(params + SoundParams::kSendBalance, 0.25f);
  g.Write<u32>(params + SoundParams::kSendB, 5);
  // Level and volume are the same number under the fakes, so the modifier simply adds: 0.5 + 0.125
  // = 0.625.
  const u32 modifier = Modifier(0.125f);
  g.Write<u32>(params + SoundParams::kModifier, modifier);
  ApplyVoiceParams(g, record, params);
  EXPECT_EQ(audio::CallsNamed("Voice::SetOutputVoices").at(0).args,
            (std::vector<u32>{voice, 2, SubmixVoice(2), SubmixVoice(5)}));
  const auto matrices = audio::CallsNamed("Voice::SetOutputMatrix");
  ASSERT_EQ(matrices.size(), 2u);
  EXPECT_EQ(matrices[1].args, Matrix(record, SubmixVoice(5), 0.375f));
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args.at(1), Bits(0.625f)) << "the modifier's level offset";

  // The same outputs again: no new routing.
  audio::ClearCallLog();
  ApplyVoiceParams(g, record, params);
  EXPECT_TRUE(audio::CallsNamed("Voice::SetOutputVoices").empty());
  g.Write<u32>(params + SoundParams::kFlags, SoundParams::kRerouteAlways);
  ApplyVoiceParams(g, record, params);
  EXPECT_EQ(audio::CallsNamed("Voice::SetOutputVoices").size(), 1u) << "re-routed on every apply";
}

TEST_F(SoundTest, SendsOffOrOutOfRangeRouteToTheCategoryOnly) {
  struct Case {
    const char* what;
    float amount;
    s32 send_a;
    s32 send_b;
  };
  // The first case has valid categories but an amount of 0, the second an amount but categories
  // outside 0 to 9. Either is enough to switch the sends off, leaving one output voice and one
  // matrix.
  const Case cases[] = {{"send amount K0", 0.0f, 3, 4}, {"categories out of range", 0.5f, 12, -7}};
  for (const Case& c : cases) {
    audio::ClearCallLog();
    g.Write<u32>(guest::platform::title::kVoiceTable + 8, 0);
    g.Write<float>(params + SoundParams::kSendAmount, c.amount);
    g.Write<s32>(params + SoundParams::kSendA, c.send_a);
    g.Write<s32>(params + SoundParams::kSendB, c.send_b);
    const u32 record = Play(0);
    ASSERT_NE(record, 0u) << c.what;
    EXPECT_EQ(audio::CallsNamed("Voice::SetOutputVoices").at(0).args.at(1), 1u) << c.what;
    EXPECT_EQ(audio::CallsNamed("Voice::SetOutputMatrix").size(), 1u) << c.what;
  }
}

TEST_F(SoundTest, NothingPlaysWithoutAFreeVoiceOrWithBadIndices) {
  // Six records: two usable, both in use.
  g.Write<u32>(guest::core::title::kVoiceCount, 6);
  // Records are 20 bytes, so +8 and +28 are the same word of records 0 and 1. The other four of
  // the six are not handed out to a plain sound.
  g.Write<u32>(guest::platform::title::kVoiceTable + 8, 2);
  g.Write<u32>(guest::platform::title::kVoiceTable + 28, 2);
  // A refused play must not leave a half-filled record, so the 40 bytes of both records are
  // compared with this copy.
  std::vector<u8> before(2 * 20);
  std::memcpy(before.data(), g.Host(guest::platform::title::kVoiceTable), before.size());
  EXPECT_EQ(Play(0), 0u);
  EXPECT_EQ(std::memcmp(before.data(), g.Host(guest::platform::title::kVoiceTable), before.size()), 0) << "records untouched";
  EXPECT_TRUE(audio::CallLog().empty());

  // Frees a voice, so that the next refusal is down to the category alone.
  g.Write<u32>(guest::platform::title::kVoiceTable + 8, 0);
  g.Write<u32>(params + SoundParams::kCategory, 10);
  EXPECT_EQ(Play(0), 0u) << "category outside 0..9";
  EXPECT_TRUE(audio::CallLog().empty());

  // Puts the category back in range, leaving the stream channel as the one bad value.
  g.Write<u32>(params + SoundParams::kCategory, 2);
  g.Write<u8>(definition + SoundDefinition::kStreamed, 1);
  g.Write<u8>(definition + SoundDefinition::kStreamChannel, 4);
  EXPECT_EQ(Play(0), 0u) << "stream channel outside 0..3";
  EXPECT_EQ(g.Read<u8>(guest::core::title::kStreamSet + StreamWorker::kRequestPending), 0u);
  // 0x00020007 still picks entry 7, but the definition there carries 0x00010007. The streamed flag
  // is cleared next, so the handle is the one reason left to refuse.
  g.Write<u32>(handle_ref, kHandle + 0x10000);
  g.Write<u8>(definition + SoundDefinition::kStreamed, 0);
  EXPECT_EQ(Play(0), 0u) << "a stale handle";
}

TEST_F(SoundTest, CategoryVolumeGoesToTheEffectVoiceOnlyWhenModified) {
  ApplyEffectChain(g, 6, 0, 0);  // makes the entry's effect voice
  // Submix entries are 44 bytes, with the submix voice in the first word and the effect voice at
  // +8.
  const u32 effect_voice = g.Read<u32>(guest::core::title::kSubmixEntries + 44 * 6 + 8);
  ASSERT_NE(effect_voice, 0u);
  // A record without a modifier. A count of 1 makes the call see this record alone; a count of 3
  // takes in the two modifiers as well.
  const u32 plain = env.Alloc(64);
  const u32 list = env.Alloc(16);
  g.Write<u32>(list, plain);
  g.Write<u32>(list + 4, Modifier(0.5f));
  g.Write<u32>(list + 8, Modifier(0.25f));

  audio::ClearCallLog();
  ApplyCategoryVolume(g, 6, 1, list, 0.8f, 0.3f);
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args, (std::vector<u32>{SubmixVoice(6), Bits(0.3f), 0}))
      << "no modifier: the plain volume on the submix voice";
  audio::ClearCallLog();
  // The modifiers multiply the first volume, 0.8 x 0.5 x 0.25 = 0.1, and the 0.3 is not used.
  // Scaling by 0.5 and 0.25 is exact in floating point, so the expected bits do not depend on the
  // order of the products.
  ApplyCategoryVolume(g, 6, 3, list, 0.8f, 0.3f);
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args,
            (std::vector<u32>{effect_voice, Bits(0.8f * 0.5f * 0.25f), 0}));
  audio::ClearCallLog();
  ApplyCategoryVolume(g, 7, 3, list, 0.8f, 0.3f);
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args.at(0), SubmixVoice(7)) << "no effect voice yet";
  // A category whose submix voice was never made sets nothing.
  g.Write<u32>(guest::core::title::kSubmixEntries + 44 * 7, 0);
  audio::ClearCallLog();
  ApplyCategoryVolume(g, 7, 3, list, 0.8f, 0.3f);
  EXPECT_TRUE(audio::CallsNamed("Voice::SetVolume").empty());
  EXPECT_TRUE(env.traps().empty()) << "no call through a null voice";
}

TEST_F(SoundTest, StreamedSoundsGoToTheirChannelsWorker) {
  const u32 text = 0x82000CB8;
  env.PutTitleText(text, "%d_%d");
  env.PutTitleText(0x82002094, "sound\\%s");
  // Channel 1 is served by worker 2, so taking the channel number itself for the worker would fill
  // the wrong block.
  g.Write<u32>(guest::core::title::kChannelWorkers + 4 * 1, 2);
  const u32 worker = guest::core::title::kStreamSet + 896 * 2;
  const u32 stream_record = guest::platform::title::kVoiceTable + 20 * 141;
  // The play must return the record named by the worker, here the one at index 141, instead of
  // looking for a free voice.
  g.Write<u32>(worker + StreamWorker::kVoiceRecord, stream_record);
  g.Write<u8>(definition + SoundDefinition::kStreamed, 1);
  g.Write<u8>(definition + SoundDefinition::kStreamChannel, 1);
  g.Write<u8>(definition + SoundDefinition::kLoop, 1);
  // The two numbers become 12_34 through the first text, and the second text puts the folder in
  // front of it.
  g.Write<u32>(definition + SoundDefinition::kStreamName1, 12);
  g.Write<u32>(definition + SoundDefinition::kStreamName2, 34);
  EXPECT_EQ(Play(77), stream_record);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(worker + StreamWorker::kRequestName)), "sound\\12_34");
  // 77 is handed on as given although the definition's length is 10: the start time is not wrapped
  // before it goes into the request.
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kRequestStart), 77u);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kRequestLoop), 1u);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kRequestPending), 1u);
  // Compares contents, because the worker's request holds its own copy of the parameter block and
  // not its address.
  EXPECT_EQ(std::memcmp(g.Host(worker + StreamWorker::kRequestParameters), g.Host(params), 184), 0);
  EXPECT_TRUE(audio::CallLog().empty()) << "no voice is made for a stream here";
}

}  // namespace
}  // namespace corvale::guest::platform::testing
