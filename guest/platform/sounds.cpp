// Sound playback: a sound in memory gets a free voice record with one buffer
// and is started, a streamed sound goes to the stream worker of its channel;
// the parameter record then sets the voice's frequency ratio, routing,
// output matrices and volume. A category's volume is set on its submix.
#include <cmath>

#include "guest/console/audio_library.h"
#include "guest/console/c_runtime_math.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/platform/audio.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {
namespace audio = console::audio;

constexpr u32 kEndOfStream = 0x40;
// Must stay a power of two, because PlaySound rounds sample positions by masking with
// ~(kSampleAlign - 1).
constexpr u32 kSampleAlign = 128;
// Stands for no send category. It cannot collide with a real one, since SendCategory passes
// through values below kSubmixCount and turns the rest into this.
constexpr u32 kNoCategory = 0xFFFFFFFF;
constexpr u32 kNameRoom = 256;

// The index is not checked here. ApplyVoiceParams rejects a main category outside the table before
// calling, and a send category reaches this point after SendCategory has let it through.
u32 SubmixVoice(Guest& g, u32 category) {
  return g.Read<u32>(guest::core::title::kSubmixEntries + SubmixEntry::kSize * category + SubmixEntry::kVoice);
}

// A send category outside 0..9 counts as none.
u32 SendCategory(Guest& g, u32 params, u32 offset) {
  const u32 category = g.Read<u32>(params + offset);
  return category < kSubmixCount ? category : kNoCategory;
}

// Builds the file name in two steps, the definition's two name words into `inner` and that text
// into the path, then hands the request to the worker. The result is whatever JobWorkerStart
// returns, or 0 for a channel without a worker.
u32 PlayStreamed(Guest& g, u32 definition, u32 start_time, u32 params) {
  const u32 channel = g.Read<u8>(definition + SoundDefinition::kStreamChannel);
  if (channel >= kStreamWorkerCount) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: streamed sound on channel {} not played", channel);
    return 0;
  }
  // One frame holds both texts, `inner` in the first 256 bytes and `name` in the next 256. Each
  // formatted text must fit its half with its terminator.
  GuestFrame frame(g, 2 * kNameRoom);
  const u32 inner = frame.Locals();
  const u32 name = inner + kNameRoom;
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), inner, guest::core::title::kIdPairFormat,
         g.Read<u32>(definition + SoundDefinition::kStreamName1), g.Read<u32>(definition + SoundDefinition::kStreamName2));
  g.CallAt(AddressOf(guest::core::routine::StrFormat), name, guest::platform::title::kStreamPathFormat, inner);
  // A channel does not index the workers directly: a table of words maps it to a worker number,
  // and that number picks the record in the stream set.
  const u32 worker_number = g.Read<u32>(guest::core::title::kChannelWorkers + 4 * channel);
  const u32 worker = guest::core::title::kStreamSet + StreamWorker::kSize * worker_number;
  return g.Call(guest::objects::routine::JobWorkerStart, worker, name, start_time, definition, params);
}
}  // namespace

// Raises the title's pitch base to `pitch` and clamps the result to the title's two bounds. The
// comparisons are negated so that a NaN fails the first one and yields the low bound instead of
// reaching the voice.
float FrequencyRatio(Guest& g, float pitch) {
  EnterScalarFloatMode(g.ctx);
  const float ratio = static_cast<float>(console::Power(g, g.Read<double>(guest::core::title::kPitchBase), pitch));
  const float low = g.Read<float>(guest::platform::title::kMinFrequencyRatio);
  const float high = g.Read<float>(guest::core::title::kFloatFour);
  if (!(ratio > low)) return low;
  if (!(ratio < high)) return high;
  return ratio;
}

// A stream channel outside 0..3 or a category outside 0..9 plays nothing.
u32 PlaySound(Guest& g, u32 handle_ref, u32 start_time, u32 params) {
  const u32 definition = g.Call(guest::core::routine::ResolveHandleAt, handle_ref);
  if (definition == 0) return 0;
  if (g.Read<u32>(params + SoundParams::kCategory) >= kSubmixCount) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: sound of category {} not played",
            g.Read<u32>(params + SoundParams::kCategory));
    return 0;
  }
  // Streamed sounds leave here, so the wave data, the free record search and the voice parameters
  // below concern sounds in memory. The category check above covers both kinds.
  if (g.Read<u8>(definition + SoundDefinition::kStreamed) != 0) return PlayStreamed(g, definition, start_time, params);

  const u32 wave = g.Read<u32>(definition + SoundDefinition::kWaveData);
  if (wave == 0 || g.Read<u32>(wave + WaveData::kData) == 0) return 0;
  const u32 format = g.Read<u32>(wave + WaveData::kFormat);
  const float ratio = FrequencyRatio(g, g.Read<float>(params + SoundParams::kPitch));

  EnterScalarFloatMode(g.ctx);
  // The start time and the length are brought to the same scale, and fmod wraps a start past the
  // end back into the sound. For a scaled position of 2.5, a length of 2, a rate of 48000 and a
  // ratio of 0.5, t is 0.5, `at` is 24000 and the start sample is 12000.
  const float k = g.Read<float>(guest::core::title::kTickScale);
  const float position = static_cast<float>(start_time) * k;
  const float length = static_cast<float>(g.Read<u32>(definition + SoundDefinition::kLength)) * k;
  const float t = static_cast<float>(std::fmod(static_cast<double>(position), static_cast<double>(length)));
  const float at = static_cast<float>(g.Read<u32>(format + WaveFormat::kSampleRate)) * t;
  const u32 start_sample = static_cast<u32>(ConvertToDoublewordTruncated(at * ratio));

  // The last kStreamVoiceRecords records of the table are kept out of the search, so a sound in
  // memory cannot occupy them. The first record without the in-use flag is taken; when there is
  // none the sound is dropped and no playing voice is stopped for it.
  const s32 usable = g.Read<s32>(guest::core::title::kVoiceCount) - static_cast<s32>(kStreamVoiceRecords);
  if (usable <= 0) return 0;
  u32 record = 0;
  for (s32 i = 0; i < usable; ++i) {
    const u32 candidate = guest::platform::title::kVoiceTable + VoiceRecord::kSize * static_cast<u32>(i);
    if ((g.Read<u32>(candidate + VoiceRecord::kFlags) & VoiceRecord::kInUse) == 0) {
      record = candidate;
      break;
    }
  }
  if (record == 0) return 0;
  if (SoundVoice::Create(g, record, g.Read<u8>(definition + SoundDefinition::kVoiceFlag), format) < 0) return 0;

  GuestFrame frame(g, 36);
  const u32 buffer = frame.Locals();
  // The whole descriptor is cleared first because each branch below fills in just some of its
  // fields. A looping sound keeps a zero play region and zero flags, and a sound played from its
  // start keeps a zero play region.
  for (u32 i = 0; i < 36; i += 4) g.Write<u32>(buffer + i, 0);
  g.Write<u32>(buffer + 4, g.Read<u32>(wave + WaveData::kBytes));
  g.Write<u32>(buffer + 8, g.Read<u32>(wave + WaveData::kData));
  // A looping sound takes its loop region from the wave format; the start sample has no effect on
  // it.
  if (g.Read<u8>(definition + SoundDefinition::kLoop) != 0) {
    g.Write<u32>(buffer + 28, audio::kLoopForever);
    g.Write<u32>(buffer + 20, g.Read<u32>(format + WaveFormat::kLoopBegin));
    g.Write<u32>(buffer + 24, g.Read<u32>(format + WaveFormat::kLoopLength));
  } else {
    g.Write<u32>(buffer, kEndOfStream);
    if (start_sample != 0) {
      // Rounds the start down to a multiple of 128 samples and cuts the remaining length down
      // likewise. A start of 1000 begins at 896, and with a play length of 2000 the remaining 1104
      // samples become 1024.
      const u32 begin = start_sample & ~(kSampleAlign - 1);
      u32 play_begin = begin;
      u32 play_length = (g.Read<u32>(format + WaveFormat::kPlayLength) - begin) & ~(kSampleAlign - 1);
      // Fewer than 128 samples were left after the start, so the region moves back by one step to
      // have something to play. With a begin of 896 and a play length of 1000, the 104 left round
      // to 0 and the region becomes 768 to 896.
      if (play_length == 0) {
        play_begin = begin - kSampleAlign;
        play_length = kSampleAlign;
      }
      g.Write<u32>(buffer + 12, play_begin);
      g.Write<u32>(buffer + 16, play_length);
    }
  }
  const u32 voice = g.Read<u32>(record + VoiceRecord::kVoice);
  // The buffer is submitted before the voice starts, and the playing flag is set after both calls
  // have succeeded.
  if (g.CallVirtual<s32>(voice, audio::kVoiceSubmitBuffer, buffer, 0u) < 0) return 0;
  if (g.CallVirtual<s32>(voice, audio::kVoiceStart, 0u, 0u) < 0) return 0;
  g.Write<u32>(record + VoiceRecord::kFlags, g.Read<u32>(record + VoiceRecord::kFlags) | VoiceRecord::kPlaying);
  ApplyVoiceParams(g, record, params);
  return record;
}

// Sets the ratio first, then the routing, the output matrices and last the volume. The matrices
// must follow the routing because they belong to the outputs it selects. A record without a voice
// is skipped silently, and a category out of range leaves the voice wholly unchanged, its pitch
// included.
void ApplyVoiceParams(Guest& g, u32 record, u32 params) {
  const u32 voice = g.Read<u32>(record + VoiceRecord::kVoice);
  if (voice == 0) return;
  const u32 category = g.Read<u32>(params + SoundParams::kCategory);
  if (category >= kSubmixCount) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: voice parameters of category {} not applied", category);
    return;
  }
  g.CallVirtual(voice, audio::kVoiceSetFrequencyRatio, FrequencyRatio(g, g.Read<float>(params + SoundParams::kPitch)),
                0u);

  GuestFrame frame(g, 8 + 12);
  const u32 level = frame.Locals();
  // The volume is held as a level while the optional modifier is added to it; EvalFloatWithCrtMath
  // turns the sum into the voice volume at the end.
  g.Call(guest::objects::routine::StoreLevelFromGain, level, g.Read<float>(params + SoundParams::kVolume));
  EnterScalarFloatMode(g.ctx);
  if (const u32 modifier = g.Read<u32>(params + SoundParams::kModifier); modifier != 0) {
    g.Write<float>(level, static_cast<float>(g.Read<float>(level) + g.Read<float>(modifier + kModifierLevelOffset)));
  }

  const float send = g.Read<float>(params + SoundParams::kSendAmount);
  // A send amount of zero switches both sends off, whatever categories the parameters name.
  const bool sending = send != g.Read<float>(guest::core::title::kFloatZero);
  const u32 send_a = SendCategory(g, params, SoundParams::kSendA);
  const u32 send_b = SendCategory(g, params, SoundParams::kSendB);
  const bool use_a = sending && send_a != kNoCategory;
  const bool use_b = sending && send_b != kNoCategory;
  const u32 outputs = 1 + u32{use_a} + u32{use_b};
  // The outputs are set again when their number differs from the one stored in the record. A
  // change of category that keeps the number the same takes effect here when the parameters carry
  // kRerouteAlways.
  if ((g.Read<u32>(params + SoundParams::kFlags) & SoundParams::kRerouteAlways) != 0 ||
      g.Read<u32>(record + VoiceRecord::kOutputs) != outputs) {
    g.Write<u32>(record + VoiceRecord::kOutputs, outputs);
    const u32 list = level + 4;
    const u32 voices = list + 8;
    u32 n = 0;
    g.Write<u32>(voices + 4 * n++, SubmixVoice(g, category));
    if (use_a) g.Write<u32>(voices + 4 * n++, SubmixVoice(g, send_a));
    if (use_b) g.Write<u32>(voices + 4 * n++, SubmixVoice(g, send_b));
    g.Write<u32>(list, n);
    g.Write<u32>(list + 4, voices);
    g.CallVirtual(voice, audio::kVoiceSetOutputVoices, list);
  }

  EnterScalarFloatMode(g.ctx);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  const float balance = g.Read<float>(params + SoundParams::kSendBalance);
  g.Call(guest::objects::routine::UploadScaledColumns, record, params, 0u, unit);
  // The balance divides the send amount between the two sends. A send of 0.5 with a balance of
  // 0.75 gives 0.375 to the first and 0.125 to the second.
  if (use_a) g.Call(guest::objects::routine::UploadScaledColumns, record, params, 1u, send * balance);
  if (use_b) g.Call(guest::objects::routine::UploadScaledColumns, record, params, 2u, send * (unit - balance));
  g.CallVirtual(voice, audio::kVoiceSetVolume, g.Call(guest::objects::routine::EvalFloatWithCrtMath, level), 0u);
}

void ApplyCategoryVolume(Guest& g, u32 category, u32 count, u32 modifiers, float volume, float plain_volume) {
  if (category >= kSubmixCount) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: volume of category {} not set", category);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  float product = volume;
  bool modified = false;
  for (u32 i = 0; i < count; ++i) {
    const u32 modifier = g.Read<u32>(modifiers + 4 * i);
    // Entries of other kinds neither change the product nor count as a modification, so a list
    // made up of them ends at the plain volume.
    if (!IsLevelModifier(g, modifier)) continue;
    modified = true;
    const float gain = g.Call(guest::objects::routine::EvalFloatWithCrtMath, modifier + kModifierLevelOffset);
    // The gain came from a guest routine, so scalar mode is entered again before the
    // multiplication.
    EnterScalarFloatMode(g.ctx);
    product = product * gain;
  }
  const u32 entry = guest::core::title::kSubmixEntries + SubmixEntry::kSize * category;
  const u32 effect_voice = g.Read<u32>(entry + SubmixEntry::kEffectVoice);
  if (modified && effect_voice != 0) {
    g.CallVirtual(effect_voice, audio::kVoiceSetVolume, product, 0u);
    return;
  }
  // A category whose submix voice was never made has nothing to set: the
  // title's code would call through a null object here.
  const u32 voice = g.Read<u32>(entry + SubmixEntry::kVoice);
  if (voice == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: the volume of category {} was not set: it has no submix voice", category);
    return;
  }
  g.CallVirtual(voice, audio::kVoiceSetVolume, plain_volume, 0u);
}

}  // namespace corvale::guest::platform
